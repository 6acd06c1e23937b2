// A program the game waits for, played in a terminal: the runner is the
// terminal's foreground job, as from a shell, and the program is part of it.
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zktest;

namespace
{
struct TerminalRun
{
    int exitCode = -1; // 128 + signal when killed
    bool timedOut = false;
    std::string screen;   // what the terminal was given to show
    double afterAct = -1; // from the act's last call (it returned false) to the runner's end
};

// The terminal's side: called every 10 ms with the runner's pid (its
// process group's leader, the terminal's foreground job), the terminal's master side
// (set it to -1 once closed) and what the terminal has shown; returns false
// once it wants no more calls.
using TerminalAct = std::function<bool(int pid, int& master, const std::string& screen)>;

// The terminal's shell, in the child that leads the terminal's session:
// the job's process group, once it is given SIGHUP by a closed terminal
// (which the shell takes), is given it too, as a shell passes it on to its jobs.
pid_t g_job = 0;
void PassHangUpOn(int)
{
    if (g_job > 0) kill(-g_job, SIGHUP);
}

// Runs the runner on the game in dir as a shell runs a job in a new
// pseudo-terminal: the session's leader (the shell) starts it in a process
// group of its own, the terminal's foreground group, with its standard
// streams the terminal, and waits for it; -output out.txt. The shell then
// takes the terminal back, as a shell does, and ends with the runner's exit
// code (128 + signal when killed); what the job left running is not hung up.
TerminalRun RunInTerminal(const TempDir& dir, const std::vector<uint8_t>& gameFile, const TerminalAct& act,
                          int timeoutSeconds = 60)
{
    TerminalRun run;
    dir.Write("game.win", gameFile);
    std::filesystem::create_directories(dir.Path() + "/home");
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int told[2];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || pipe(told) != 0)
    {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    const std::string slave = ptsname(master);
    const std::vector<std::string> args = {ZK_RUNNER_PATH, "-game", dir.Path() + "/game.win", "-output",
                                           dir.Path() + "/out.txt"};
    const auto start = std::chrono::steady_clock::now();
    const pid_t shell = fork();
    if (shell == 0)
    {
        // The terminal hangs up once the test's side is closed: the shell holds none of it.
        close(master);
        close(told[0]);
        setsid();
        const int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(126);
        // The terminal changes hands while the shell is in the background.
        sigset_t ttou, before;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &before);
        const pid_t job = fork();
        if (job == 0)
        {
            setpgid(0, 0);
            tcsetpgrp(fd, getpid());
            sigprocmask(SIG_SETMASK, &before, nullptr);
            for (int stream = 0; stream <= 2; ++stream)
                dup2(fd, stream);
            if (fd > 2) close(fd);
            close(told[1]);
            if (chdir(dir.Path().c_str()) != 0) _exit(126);
            SetRunnerEnvironment(dir.Path());
            ExecArguments(args);
        }
        setpgid(job, job);
        g_job = job;
        struct sigaction hangUp
        {
        };
        hangUp.sa_handler = PassHangUpOn;
        sigemptyset(&hangUp.sa_mask);
        sigaction(SIGHUP, &hangUp, nullptr);
        if (write(told[1], &job, sizeof job) != sizeof job) _exit(126);
        int jobStatus = 0;
        while (waitpid(job, &jobStatus, 0) < 0 && errno == EINTR)
        {
        }
        tcsetpgrp(fd, getpgrp());
        _exit(WIFEXITED(jobStatus) ? WEXITSTATUS(jobStatus)
                                   : 128 + (WIFSIGNALED(jobStatus) ? WTERMSIG(jobStatus) : 0));
    }
    close(told[1]);
    pid_t pid = -1; // the runner's, its group's too
    if (shell < 0 || read(told[0], &pid, sizeof pid) != sizeof pid) pid = -1;
    close(told[0]);
    if (pid <= 0)
    {
        ADD_FAILURE() << "the job did not start";
        if (shell > 0) kill(shell, SIGKILL), waitpid(shell, nullptr, 0);
        close(master);
        return run;
    }
    const auto deadline = start + std::chrono::seconds(timeoutSeconds);
    bool acting = true, ended = false;
    std::chrono::steady_clock::time_point actEnded;
    int status = 0;
    while (!ended)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            run.timedOut = true;
            kill(-pid, SIGKILL);
            kill(shell, SIGKILL);
            waitpid(shell, &status, 0);
            break;
        }
        if (acting && !(acting = act(pid, master, run.screen))) actEnded = std::chrono::steady_clock::now();
        if (master >= 0)
        {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) > 0)
            {
                char buf[4096];
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) run.screen.append(buf, static_cast<size_t>(n));
            }
        }
        else
            usleep(10 * 1000);
        ended = waitpid(shell, &status, WNOHANG) == shell;
    }
    const auto end = std::chrono::steady_clock::now();
    if (master >= 0) close(master);
    run.exitCode =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (!acting) run.afterAct = std::chrono::duration<double>(end - actEnded).count();
    return run;
}

// A game that waits, in its second step, for the program (a shell
// command line), says so, then ends; its game end writes ended.txt.
std::vector<uint8_t> WaitingGame(const std::string& program)
{
    ObjectSource o{"obj_waiter", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "n = 0;"},
        {STEP, 0,
         "n += 1; if (n == 2) { show_debug_message(\"waiting\"); execute_program(\"true\", \"; " + program +
             "\", true); show_debug_message(\"waited\"); game_end(); }"},
        {OTHER, 3,
         "var f; f = file_text_open_write(\"ended.txt\"); file_text_write_string(f, \"end\"); "
         "file_text_close(f);"},
    };
    return BuildGameOrFail(OneRoomGame({o}));
}

// Whether the process whose number the file holds is gone (an ended one
// may take a moment to be reaped by the system).
bool Gone(const TempDir& dir, const std::string& file)
{
    const int pid = std::atoi(dir.Read(file).c_str());
    if (pid <= 0) return true;
    for (int i = 0; i < 300; ++i, usleep(10 * 1000))
        if (kill(pid, 0) != 0) return true;
    kill(pid, SIGKILL);
    return false;
}

// The shell's lines that start a background child (a sleep of ten minutes,
// which ignores SIGINT as a background job of a script does) and write its
// pid and the shell's own, each file written whole.
const std::string kKid = "sleep 600 & echo $! > kid.tmp; mv kid.tmp kid.pid; ";
const std::string kPid = "echo $$ > prog.tmp; mv prog.tmp prog.pid; ";
} // namespace

// A program the game waits for can use the terminal as from a shell: read
// a line typed into it, turn echo off to ask for a password, and write to it
// under `stty tostop`. Without it a program stopped by the terminal freezes
// the game.
TEST(GameStopTerminal, AWaitedProgramUsesTheTerminal)
{
    const struct
    {
        const char* name;
        const char* program;
        const char* prompt; // typed into once shown
        const char* typed;
        const char* answer; // what the program wrote to answer.txt
        const char* shown;  // on the terminal
        const char* hidden; // not on the terminal
    } cases[] = {
        {"reads a line", "printf 'name? '; read v; echo got $v > answer.txt", "name? ", "zed\n", "got zed\n",
         "name? ", "(none)"},
        {"turns echo off", "stty -echo; printf 'password? '; read v; stty echo; echo $v > answer.txt",
         "password? ", "hunter2\n", "hunter2\n", "password? ", "hunter2"},
        {"writes under tostop", "stty tostop; echo from the program; stty -tostop; echo ok > answer.txt",
         nullptr, nullptr, "ok\n", "from the program", "(none)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const TerminalRun run = RunInTerminal(
            dir, WaitingGame(c.program),
            [&](int, int& master, const std::string& screen)
            {
                if (c.prompt == nullptr) return false;
                if (screen.find(c.prompt) == std::string::npos) return true;
                const std::string typed = c.typed;
                return write(master, typed.data(), typed.size()) < 0;
            },
            30);
        EXPECT_FALSE(run.timedOut) << run.screen;
        EXPECT_EQ(run.exitCode, 0) << run.screen;
        EXPECT_EQ(dir.Read("answer.txt"), c.answer) << run.screen;
        EXPECT_NE(run.screen.find(c.shown), std::string::npos) << run.screen;
        EXPECT_EQ(run.screen.find(c.hidden), std::string::npos) << run.screen;
        const std::string output = dir.Read("out.txt");
        EXPECT_EQ(Occurrences(output, "waited\n"), 1) << output;
        EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
    }
}

// A stop while the game waits for a program, from the terminal (Ctrl+C
// typed, the terminal closed) or by a signal (SIGTERM to the runner while the
// program ignores it; SIGTERM or SIGKILL to the job's process group, as a
// launcher sends): the program and what it started end, the game ends soon
// with its game end (but after SIGKILL), and no process of the program is
// left. The line after the wait is printed once the wait has ended.
TEST(GameStopTerminal, AStopWhileAProgramIsWaitedForEndsItAndWhatItStarted)
{
    enum class Stop
    {
        CtrlC,
        Close,
        TermRunner,
        TermGroup,
        KillGroup,
        KillRunner,
    };
    const struct
    {
        const char* name;
        Stop stop;
        std::string program;
        int exitCode;
    } cases[] = {
        {"Ctrl+C while it reads the terminal", Stop::CtrlC, kKid + kPid + "read v", 0},
        {"Ctrl+C while it ignores SIGINT", Stop::CtrlC, "trap '' INT; " + kKid + kPid + "wait", 0},
        {"the terminal closed while it reads it", Stop::Close, kKid + kPid + "read v", 0},
        {"SIGTERM to the runner while it ignores SIGTERM", Stop::TermRunner,
         "trap '' TERM; " + kKid + kPid + "wait", 0},
        {"SIGTERM to the process group", Stop::TermGroup, kKid + kPid + "wait", 0},
        {"SIGTERM to the process group while it ignores SIGTERM", Stop::TermGroup,
         "trap '' TERM; " + kKid + kPid + "wait", 0},
        {"SIGKILL to the process group", Stop::KillGroup, "trap '' TERM; " + kKid + kPid + "wait",
         128 + SIGKILL},
        // Killed alone, the runner leaves its child to the system's kill:
        // the program here is that child (the shell runs it in its place).
        {"SIGKILL to the runner alone", Stop::KillRunner, kPid + "exec sleep 600", 128 + SIGKILL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const TerminalRun run = RunInTerminal(dir, WaitingGame(c.program),
                                              [&](int pid, int& master, const std::string&)
                                              {
                                                  if (dir.Read("prog.pid").empty()) return true;
                                                  // The program's last line is under way.
                                                  usleep(1000 * 1000);
                                                  switch (c.stop)
                                                  {
                                                      case Stop::CtrlC:
                                                          return write(master, "\x03", 1) < 0;
                                                      case Stop::Close:
                                                          close(master);
                                                          master = -1;
                                                          return false;
                                                      case Stop::TermRunner:
                                                          kill(pid, SIGTERM);
                                                          return false;
                                                      case Stop::TermGroup:
                                                          kill(-pid, SIGTERM);
                                                          return false;
                                                      case Stop::KillGroup:
                                                          kill(-pid, SIGKILL);
                                                          return false;
                                                      case Stop::KillRunner:
                                                          kill(pid, SIGKILL);
                                                          return false;
                                                  }
                                                  return false;
                                              });
        EXPECT_FALSE(run.timedOut) << run.screen;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.screen;
        // Within a few seconds of the stop however busy the machine (the
        // program would wait ten minutes).
        EXPECT_GE(run.afterAct, 0);
        EXPECT_LT(run.afterAct, 20) << run.screen;
        EXPECT_TRUE(Gone(dir, "prog.pid")) << "the program was left running";
        EXPECT_TRUE(Gone(dir, "kid.pid")) << "what the program started was left running";
        if (c.exitCode == 0)
        {
            const std::string output = dir.Read("out.txt");
            EXPECT_EQ(Occurrences(output, "waited\n"), 1) << output;
            EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
        }
    }
}

// Under `timeout -k 2 8`, which signals the job's whole process group (a
// termination signal at 8 s, time enough for a slow start; a kill 2 s
// later), a program the game waits
// for that ignores the termination signal, and what it started, are gone
// once the run has ended.
TEST(GameStopTerminal, NoWaitedProgramIsLeftAfterTimeout)
{
    TempDir dir;
    RunOptions options;
    options.launcher = {"timeout", "-k", "2", "8"};
    const RunResult r = RunGameIn(dir, WaitingGame("trap '' TERM; " + kKid + kPid + "wait"), options);
    EXPECT_FALSE(r.timedOut) << r.console;
    // timeout's own codes: the time ran out, and the kill came too or not
    // (the program has 2 s to end by itself after the termination signal).
    EXPECT_TRUE(r.exitCode == 124 || r.exitCode == 128 + SIGKILL) << r.exitCode << "\n" << r.console;
    EXPECT_FALSE(dir.Read("prog.pid").empty()) << r.console;
    EXPECT_TRUE(Gone(dir, "prog.pid")) << "the program was left running";
    EXPECT_TRUE(Gone(dir, "kid.pid")) << "what the program started was left running";
}
