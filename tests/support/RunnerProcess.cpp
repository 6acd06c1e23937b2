/*
 * Runs the runner as a child process in a temporary directory and gathers what it prints through a
 * pipe. RunGameIn writes the files, builds the command line, forks, and then loops between the
 * caller's callback and the pipe until the output ends or the time limit passes. Only after the
 * child is reaped does it read the output file. RunGame does the same in a directory that lasts
 * for one run, and OnVirtualDisplay merely sets the options that make RunGameIn add a display.
 * Smaller helpers run a developer tool and pick a free port.
 */
#include "support/RunnerProcess.h"
#include "support/Support_TestEnvironment.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace zktest
{

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "zktest_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy;
    // the real path is read back from that buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir()
{
    // A process of the run may remove a file of its own meanwhile (the X
    // server its screen file as it ends): the removal stops at the entry it
    // no longer finds, and is made again.
    std::error_code ec;
    // With an error code, remove_all reports failure as the largest uintmax_t instead of throwing,
    // as a destructor needs. After ten failed tries the directory is left behind.
    for (int i = 0; i < 10 && std::filesystem::remove_all(m_path, ec) == static_cast<std::uintmax_t>(-1); ++i)
    {
    }
}

bool TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    std::filesystem::path p = std::filesystem::path(m_path) / name;
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, the stream fails to open
    // and the result is false.
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return (bool)f;
}

bool TempDir::Write(const std::string& name, const std::string& text) const
{
    return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string TempDir::Read(const std::string& name) const
{
    std::ifstream f(std::filesystem::path(m_path) / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

RunResult RunGameIn(const TempDir& dir, const std::vector<uint8_t>& gameFile, const RunOptions& options)
{
    RunResult result;
    dir.Write(options.gameName, gameFile);
    for (const auto& [name, text] : options.extraFiles)
        dir.Write(name, text);
    const std::string gamePath = dir.Path() + "/" + options.gameName;
    const std::string outPath = dir.Path() + "/out.txt";
    std::filesystem::create_directories(dir.Path() + "/home");

    std::vector<std::string> args;
    auto whileRunning = options.whileRunning;
    if (options.virtualDisplayWidth > 0)
    {
        // Held by shared pointers, because the callback below outlives this block and needs both
        // the display and the dialogs.
        auto display =
            std::make_shared<VirtualDisplay>(dir, options.virtualDisplayWidth, options.virtualDisplayHeight);
        args = display->Options().launcher;
        if (!whileRunning)
        {
            auto dialogs = std::make_shared<CodeErrorDialogs>(*display, std::vector<CodeErrorButton>{});
            whileRunning = [display, dialogs](int pid, const std::string& console)
            { return (*dialogs)(pid, console); };
        }
    }
    // On X a runner that finds no screen, window or GL context says so on
    // standard error and then waits on its modal error box: the run fails at
    // once instead of at its time limit.
    auto environment = options.environment.find("SDL_VIDEODRIVER");
    // This wraps whatever callback is set by now, so it must come after the default for dialogs.
    // With no inner callback it returns true and the search goes on for the whole run.
    if (environment != options.environment.end() && environment->second == "x11")
        whileRunning = [inner = std::move(whileRunning)](int pid, const std::string& console)
        {
            for (const char* line : {"The screen's size is not known", "The video system could not start",
                                     "The game window could not be made", "GL device: no context"})
                if (console.find(line) != std::string::npos)
                {
                    ADD_FAILURE() << "the runner could not start on the X display:\n" << console;
                    // The negative id signals the whole process group, launcher included. The pipe
                    // then closes, and the loop below ends by itself.
                    kill(-pid, SIGKILL);
                    return false;
                }
            return !inner || inner(pid, console);
        };
    // The test's own launcher runs inside the display's.
    args.insert(args.end(), options.launcher.begin(), options.launcher.end());
    // The final order is display launcher, test launcher, runner, leadingArgs, -game and -output
    // with their paths, then extraArgs. Each launcher takes all that follows it as the command to
    // start.
    args.push_back(options.runner.empty() ? std::string(ZK_RUNNER_PATH) : options.runner);
    args.insert(args.end(), options.leadingArgs.begin(), options.leadingArgs.end());
    for (const std::string& a : {std::string("-game"), gamePath, std::string("-output"), outPath})
        args.push_back(a);
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

    int pipeFds[2];
    // If the pipe or the fork fails, the result keeps its defaults, so exitCode is -1.
    if (pipe(pipeFds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0)
    {
        // A group of its own: a run that times out is ended with everything
        // it started (a launcher's X server included).
        setpgid(0, 0);
        // Both streams share one pipe, so the console text keeps the order in which they were
        // written.
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (chdir(dir.Path().c_str()) != 0) _exit(126);
        SetRunnerEnvironment(dir.Path(), options.environment);
        ExecArguments(args);
    }
    // The parent must drop its own write end, or read would never report the end of the output and
    // each run would last until its time limit.
    close(pipeFds[1]);
    if (pid < 0)
    {
        close(pipeFds[0]);
        return result;
    }
    setpgid(pid, pid); // as the child does, so that a kill never misses it
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    char buf[4096];
    bool watching = (bool)whileRunning;
    for (;;)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        // Once the callback returns false it is not called again, and the poll below may wait up
        // to 200 ms instead of 10.
        if (watching) watching = whileRunning((int)pid, result.console);
        pollfd p{pipeFds[0], POLLIN, 0};
        // The wait never goes past the deadline: with 50 ms left and no watcher it is 50, not 200.
        int r = poll(&p, 1, (int)std::min<long long>(left.count(), watching ? 10 : 200));
        if (r < 0 && errno != EINTR) break;
        if (r > 0)
        {
            ssize_t n = read(pipeFds[0], buf, sizeof buf);
            // Zero means that every process holding the write end has closed it, which is the
            // normal end of a run.
            if (n <= 0) break;
            result.console.append(buf, (size_t)n);
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit gives its own code; a run ended by SIGKILL gives 128 + 9 = 137.
    result.exitCode =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // Read after waitpid, when the runner can no longer be writing to the file.
    result.output = dir.Read("out.txt");
    return result;
}

RunOptions OnVirtualDisplay(RunOptions options, int width, int height)
{
    options.virtualDisplayWidth = width;
    options.virtualDisplayHeight = height;
    // Replaces the default dummy driver, and also switches on the check for X start-up errors in
    // RunGameIn.
    options.environment["SDL_VIDEODRIVER"] = "x11";
    return options;
}

RunResult RunGame(const std::vector<uint8_t>& gameFile, const RunOptions& options)
{
    // The directory goes away on return; the result holds its own copies of the texts.
    TempDir dir;
    return RunGameIn(dir, gameFile, options);
}

std::string RunTool(const std::string& name, const std::string& args, int* status)
{
    // The shell splits args, so one string can carry several arguments, and the caller quotes
    // those with spaces.
    std::string command = std::string(ZK_BINARY_DIR) + "/tools/" + name + " " + args + " 2>&1";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
    {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int s = pclose(p);
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which asks the system to choose a free one at bind; getsockname then tells
    // which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace zktest
