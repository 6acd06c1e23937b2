// Runs the real runner on a game file, headless, in a temporary directory with
// its own save area, and collects what it printed and wrote.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/Support_TestEnvironment.h"

namespace zktest
{

// A directory made for one test and removed with everything in it afterwards.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    // Writes a file (name relative to the directory; folders are made).
    bool Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    bool Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const; // empty when missing

  private:
    std::string m_path;
};

struct RunResult
{
    int exitCode = -1; // the process's exit code; 128 + signal when killed
    bool timedOut = false;
    std::string console; // standard output and standard error together
    std::string output;  // the -output file (the release console)
};

struct RunOptions
{
    std::vector<std::string> leadingArgs;          // before -game (switches such as -debug)
    std::vector<std::string> extraArgs;            // after -game and -output
    std::map<std::string, std::string> extraFiles; // written beside the game file
    std::string gameName = "game.win";
    // The run's limit, for a runner that never ends: generous, since a
    // sanitizer build on a small, busy machine is many times slower, and a
    // run that ends returns at once whatever the limit.
    int timeoutSeconds = 120;
    std::map<std::string, std::string> environment; // set (over the defaults) for the runner
    std::string runner; // the runner executable to start; empty: ZK_RUNNER_PATH
    // Called about every 10 ms while the runner runs, with its process id and
    // what it has printed so far; lets a test act on the running game (send
    // it a signal). Returns false once it wants no more calls.
    std::function<bool(int pid, const std::string& console)> whileRunning;
    // A program (found on the PATH) that starts the runner, with its own
    // arguments: the runner's command line follows them. Empty: none.
    std::vector<std::string> launcher;
    // The screen of the virtual X display the run is played on (0: none; set
    // by OnVirtualDisplay).
    int virtualDisplayWidth = 0, virtualDisplayHeight = 0;
};

// Options that play the game on a real X display: a virtual X server started
// by xvfb-run for this run alone, its screen kept in the run's directory as
// "Xvfb_screen0" (Support_XDisplay.h reads it), and SDL's x11 video driver.
// Unless the options watch the run themselves, a code-error dialog the X
// server shows is a failure of the test (and is answered with Ignore, so that
// the run goes on): a test whose game meets errors answers them itself
// (CodeErrorDialogs).
RunOptions OnVirtualDisplay(RunOptions options = {}, int width = 1280, int height = 1024);

// Writes the game file into a fresh temporary directory and runs
// ZK_RUNNER_PATH -game <file> -output out.txt there with SDL_VIDEODRIVER=dummy
// and HOME and the XDG folders of data, configuration, state and caches inside
// the directory.
RunResult RunGame(const std::vector<uint8_t>& gameFile, const RunOptions& options = {});
// The same in a directory the caller owns (for inspecting files afterwards).
RunResult RunGameIn(const TempDir& dir, const std::vector<uint8_t>& gameFile, const RunOptions& options = {});

// A port on 127.0.0.1 that no one listens on right now: the system gave it
// and it was closed again.
int FreeLoopbackPort();

// Runs one of the developer tools (tools/<name>) with the given arguments and
// returns what it printed (standard output and error); *status gets its exit code.
std::string RunTool(const std::string& name, const std::string& args, int* status);

} // namespace zktest
