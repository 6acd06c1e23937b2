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
// The program's home, for the test programs it starts.
constexpr char kHomeVariable[] = "ZK_TEST_PROGRAM_HOME";

struct SealedEnvironment
{
    SealedEnvironment()
    {
        zktest::SealTestEnvironment();
        // What a desktop has and a bare server lacks stays out too: a
        // graphics card (the GL pixels are those of Mesa's llvmpipe
        // everywhere) and the user's own OpenAL configuration.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        unsetenv("ALSOFT_CONF");
        // A home of the program's own for this run, with its XDG folders
        // inside: the runner's code a test calls here (saves, its state, the
        // libraries' caches) writes there and never to the user's. A test
        // program that a test program started again (a death test's child,
        // which ends without its static clean-up) keeps the home it was given.
        const char* given = std::getenv(kHomeVariable);
        struct stat st;
        if (given != nullptr && *given == '/' && stat(given, &st) == 0 && S_ISDIR(st.st_mode))
            home = given;
        else
        {
            std::error_code ec;
            std::string made = (std::filesystem::temp_directory_path(ec) / "zktest_home_XXXXXX").string();
            if (ec || mkdtemp(made.data()) == nullptr) made = "/nonexistent/zentravik-tests-home";
            home = made;
            owner = getpid();
            mkdir((home + "/runtime").c_str(), 0700);
            setenv(kHomeVariable, home.c_str(), 1);
        }
        zktest::SetHomeFolders(home);
        setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    }
    ~SealedEnvironment()
    {
        // Only by the process that made it (a test's forked child may exit too).
        if (owner == 0 || getpid() != owner) return;
        zktest::RemoveTree(home);
    }
    std::string home;
    pid_t owner = 0;
} g_sealedEnvironment __attribute__((init_priority(101)));
} // namespace
