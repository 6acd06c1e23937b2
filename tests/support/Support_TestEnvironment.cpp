// Compiled into every test program: its environment is sealed before any test
// starts, so that its results do not depend on the desktop, bus, locale or
// devices of the machine it runs on, and nothing a test does reaches the
// user's home.
#include "Support_TestEnvironment.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace
{
struct SealedEnvironment
{
    SealedEnvironment()
    {
        zktest::SealTestEnvironment();
        // A home of the program's own for this run, with its XDG folders
        // inside: the runner's code a test calls here (saves, its state, the
        // libraries' caches) writes there and never to the user's.
        std::error_code ec;
        std::string made = (std::filesystem::temp_directory_path(ec) / "zktest_home_XXXXXX").string();
        if (ec || mkdtemp(made.data()) == nullptr) made = "/nonexistent/zentravik-tests-home";
        home = made;
        zktest::SetHomeFolders(home);
        mkdir((home + "/runtime").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
        owner = getpid();
    }
    ~SealedEnvironment()
    {
        // Only by the process that made it (a test's forked child may exit too).
        if (getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    std::string home;
    pid_t owner = 0;
} g_sealedEnvironment __attribute__((init_priority(101)));
} // namespace
