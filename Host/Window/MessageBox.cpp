// Message boxes. A box waits for the player inside the window system's own
// loop, where nothing of the game runs; shown by a process of its own (this
// program started again with kBoxSwitch), it leaves this one free to notice a
// termination signal or a close request of the game's window and take the box
// down at once, as if cancelled. The desktop's file chooser runs the same way.
#include "Host/Window/MessageBox.h"

#include "Host/OS/OS.h"
#include "Host/Window/Dialog.h"
#include "Host/Window/Window.h"
#include "Host/Window/X11.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace host
{
namespace
{
// This program started again to show one box, or to run one dialog program
// (the file chooser) tied to the game's process.
constexpr char kBoxSwitch[] = "--zk-message-box";
constexpr char kProgramSwitch[] = "--zk-dialog-program";
// This program started again to show one dialog while the game plays on
// (AsyncDialog_Open): the dialog's texts come on its standard input.
constexpr char kAsyncSwitch[] = "--zk-async-dialog";
// What a box process says when its box was shown and then killed from
// outside (its window, which ends the window system's process of the box)
// before it answered.
constexpr char kClosedLine[] = "closed\n";
std::string g_boxProgram; // this program, when its entry serves box processes
bool (*g_stopCheck)() = nullptr;
void (*g_waitBegan)() = nullptr;
void (*g_waitEnded)(bool shown) = nullptr;
void (*g_quitHandler)() = nullptr;

// Quit requests met while a dialog's process waits: a quit message, or a
// close request of the game's window. Both stay queued for the game's pump.
std::atomic<bool> g_quitSeen{false};
std::atomic<uint32_t> g_gameWindowId{0};
// In a process that shows a dialog for the game: the game window's X window
// id, which its boxes are kept with.
unsigned long g_gameWindowOfParent = 0;

bool IsQuitRequest(const SDL_Event& e)
{
    return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                                  e.window.windowID != 0 && e.window.windowID == g_gameWindowId);
}

int WatchQuit(void*, SDL_Event* e)
{
    if (IsQuitRequest(*e)) g_quitSeen = true;
    return 1;
}

// The game window's X window id as an argument ("0": none).
std::string OwnerArgument()
{
    return std::to_string(DialogOwnerWindow());
}

// The box in the other process: the game's process id and window, then the
// box's flags, title and message, then flags, id and text of each button.
std::vector<std::string> BoxArguments(const SDL_MessageBoxData& data)
{
    std::vector<std::string> args = {g_boxProgram,
                                     kBoxSwitch,
                                     std::to_string(getpid()),
                                     OwnerArgument(),
                                     std::to_string(data.flags),
                                     data.title ? data.title : "",
                                     data.message ? data.message : ""};
    for (int i = 0; i < data.numbuttons; ++i)
    {
        const SDL_MessageBoxButtonData& b = data.buttons[i];
        args.insert(args.end(), {std::to_string(b.flags), std::to_string(b.buttonid), b.text ? b.text : ""});
    }
    return args;
}

// Starts the program (args[0], a path) in a process group of its own, so
// that what it starts goes with it, with its standard output on a pipe (read
// end in *answer). It keeps standard input and error and nothing else of
// ours (no game file, save file or socket), and takes the stop signals as
// they come. False when it cannot be started. With input (a file), that is
// its standard input.
bool StartDialogProcess(const std::vector<std::string>& args, pid_t* pid, int* answer, int input = -1)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    Spawn_KeepOnlyStandardStreams(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&stops, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int rc = posix_spawn(pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0)
    {
        close(fds[0]);
        return false; // too long a text for an argument, or no process
    }
    *answer = fds[0];
    return true;
}

// Waits for the dialog's process, collecting its standard output. A quit
// request (a termination signal, a quit message, a close request of the
// game's window, the display gone) ends the process with its whole group at
// once: true then. *status gets how the process ended (a wait status).
bool WaitDialogProcess(pid_t pid, int answer, std::string* output, int* status)
{
    g_quitSeen = false;
    SDL_Window* game = static_cast<SDL_Window*>(GameWindow_Handle());
    g_gameWindowId = game != nullptr ? SDL_GetWindowID(game) : 0;
    SDL_AddEventWatch(WatchQuit, nullptr);
    // One already queued counts too.
    SDL_PumpEvents();
    SDL_Event queued[256];
    const int n = SDL_PeepEvents(queued, 256, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < n; ++i)
        if (IsQuitRequest(queued[i])) g_quitSeen = true;
    bool quit = false, open = true;
    for (;;)
    {
        if (g_quitSeen || StopRequested())
        {
            quit = true;
            break;
        }
        pollfd p{answer, POLLIN, 0};
        if (open && poll(&p, 1, 10) > 0)
        {
            char buffer[1024];
            const ssize_t got = read(answer, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) open = false;
            if (got > 0) output->append(buffer, (size_t)got);
        }
        else if (!open)
            usleep(10 * 1000);
        // Ended (its answer written, or killed from outside); left unreaped
        // for now, so that its group cannot be taken by another.
        siginfo_t info{};
        if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
        SDL_PumpEvents();
    }
    // Whatever of its group is left goes with it (a helper it started).
    kill(-pid, SIGKILL);
    // The answer it wrote before it ended.
    while (!quit && open)
    {
        pollfd p{answer, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        char buffer[1024];
        const ssize_t got = read(answer, buffer, sizeof buffer);
        if (got <= 0 && !(got < 0 && errno == EINTR)) break;
        if (got > 0) output->append(buffer, (size_t)got);
    }
    // A close request sent to every window at once also closes the dialog
    // itself: the game window's, read now, still makes it a quit, and so does
    // a display that went away with it.
    SDL_PumpEvents();
    if (g_quitSeen || StopRequested()) quit = true;
    if (quit) QuitAnswered();
    SDL_DelEventWatch(WatchQuit, nullptr);
    close(answer);
    *status = 0;
    while (waitpid(pid, status, 0) < 0 && errno == EINTR)
    {
    }
    return quit;
}

// Shows the box in a process of its own. False when that process cannot be
// started.
bool ShowBoxInProcess(const SDL_MessageBoxData& data, int* hit, BoxOutcome* outcome)
{
    pid_t pid = -1;
    int answer = -1;
    if (!StartDialogProcess(BoxArguments(data), &pid, &answer)) return false; // shown here
    std::string text;
    int status = 0;
    if (WaitDialogProcess(pid, answer, &text, &status))
    {
        *outcome = BoxOutcome::Quit;
        return true;
    }
    // Killed from outside (its process, or its box's window) before it answered.
    if (WIFSIGNALED(status) || text == kClosedLine)
    {
        *outcome = BoxOutcome::Closed;
        return true;
    }
    // The answer comes as "<id>\n"; none when the box could not be shown.
    char* end = nullptr;
    const long id = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\n')
    {
        *outcome = BoxOutcome::NotShown;
        return true;
    }
    *hit = (int)id;
    *outcome = BoxOutcome::Answered;
    return true;
}

// In a process started with one of the switches: it ends when the game's
// process does (after its start as well as before).
void EndWithGame(const char* gamePid)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != (pid_t)std::strtol(gamePid, nullptr, 10)) _exit(1);
}

pid_t g_boxPid = 0;

// Written to by the window system's process of the box once the box's
// window is there (read end, write end).
int g_shownPipe[2] = {-1, -1};

void SayShown()
{
    const ssize_t n = write(g_shownPipe[1], "", 1);
    (void)n;
}

bool WasShown()
{
    char byte = 0;
    return g_shownPipe[0] >= 0 && read(g_shownPipe[0], &byte, 1) == 1;
}

// The window system's helper that the box's process starts ends with that
// process in turn.
void EndWithBox()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != g_boxPid) _exit(1);
}
} // namespace

unsigned long DialogOwnerWindow()
{
    SDL_Window* game = static_cast<SDL_Window*>(GameWindow_Handle());
    return game != nullptr ? X11_WindowId(game) : g_gameWindowOfParent;
}

DialogProgramEnd RunDialogProgram(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& title, std::string* output, int* exitCode)
{
    *exitCode = -1;
    if (StopRequested()) return DialogProgramEnd::Quit;
    // Through this program where its entry serves dialog processes, so that
    // the program ends with the game's process and its window stays with
    // the game's.
    std::vector<std::string> command;
    if (!g_boxProgram.empty())
        command = {g_boxProgram, kProgramSwitch, std::to_string(getpid()), OwnerArgument(), title};
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    pid_t pid = -1;
    int answer = -1;
    PlayerWait wait;
    if (!StartDialogProcess(command, &pid, &answer))
    {
        wait.shown = false;
        return DialogProgramEnd::NotStarted;
    }
    int status = 0;
    if (WaitDialogProcess(pid, answer, output, &status)) return DialogProgramEnd::Quit;
    if (!WIFEXITED(status)) return DialogProgramEnd::Quit;
    *exitCode = WEXITSTATUS(status);
    return DialogProgramEnd::Exited;
}

namespace
{
// The dialog shown for the game while it plays on: its process and the read
// end of its answer.
struct AsyncDialogProcess
{
    pid_t pid = -1;
    int answer = -1;
    std::string output;
} g_async;

// Whatever the process wrote that can be read without waiting.
void ReadAvailable(int fd, std::string* output)
{
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        output->append(buffer, (size_t)got);
    }
}

// Ends the dialog's process (with what it started) and reaps it.
void EndAsyncDialogProcess()
{
    if (g_async.pid <= 0) return;
    kill(-g_async.pid, SIGKILL);
    close(g_async.answer);
    int status = 0;
    while (waitpid(g_async.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    g_async = AsyncDialogProcess{};
}

// The texts a dialog process reads from its standard input, each ended by a
// zero byte.
enum AsyncField
{
    kFieldKind,
    kFieldCapacity,
    kFieldCaption,
    kFieldPrompt,
    kFieldText,
    kFieldPassword,
    kFieldCount,
};

// In a dialog process: shows the dialog as the game's modal form does and
// writes the answer: "1" or "0" (OK or Yes, else Cancel or No), a line feed,
// the text, a zero byte and the password.
[[noreturn]] void ServeAsyncDialog(char** argv)
{
    EndWithGame(argv[2]);
    X11_KeepOnRequestErrors();
    g_gameWindowOfParent = std::strtoul(argv[3], nullptr, 10);
    // Its boxes are shown by processes of their own, as the game's are.
    g_boxProgram = ExecutablePath();
    // A form's window is drawn into its own frame buffer: the library is not
    // to start OpenGL (a slow start in software) to decide how.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::string in;
    for (;;)
    {
        char buffer[4096];
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        in.append(buffer, (size_t)got);
    }
    std::vector<std::string> field;
    for (size_t at = 0; at < in.size() && field.size() < kFieldCount;)
    {
        const size_t end = in.find('\0', at);
        if (end == std::string::npos) break;
        field.push_back(in.substr(at, end - at));
        at = end + 1;
    }
    if (field.size() != kFieldCount) _exit(2);
    const auto kind = static_cast<AsyncDialogKind>(std::atoi(field[kFieldKind].c_str()));
    const size_t capacity = std::strtoul(field[kFieldCapacity].c_str(), nullptr, 10);
    if (capacity == 0 || capacity > (1u << 20)) _exit(2);
    const char* caption = field[kFieldCaption].c_str();
    const char* prompt = field[kFieldPrompt].c_str();
    std::vector<char> text(capacity), password(capacity);
    CopyTextCut(text.data(), capacity, field[kFieldText].c_str());
    CopyTextCut(password.data(), capacity, field[kFieldPassword].c_str());
    bool ok = true;
    switch (kind)
    {
        case AsyncDialogKind::Input:
            ok = InputDialog(caption, prompt, text.data(), capacity);
            break;
        case AsyncDialogKind::Question:
            ok = QuestionDialog(caption, prompt);
            break;
        case AsyncDialogKind::Message:
            AcknowledgeDialog(caption, prompt);
            break;
        case AsyncDialogKind::Login:
            ok = LoginDialog(caption, text.data(), capacity, password.data(), capacity);
            break;
    }
    std::string out = ok ? "1\n" : "0\n";
    out += text.data();
    out += '\0';
    out += password.data();
    for (size_t at = 0; at < out.size();)
    {
        const ssize_t put = write(1, out.data() + at, out.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        at += (size_t)put;
    }
    _exit(0);
}
} // namespace

bool AsyncDialog_Open(AsyncDialogKind kind, const char* caption, const char* prompt, const char* text,
                      const char* password, size_t capacity)
{
    AsyncDialog_Close();
    if (g_boxProgram.empty() || !HasDisplay() || StopRequested()) return false;
    // The texts go on a file of the process's own, not its command line
    // (which every user can read): a login's password among them.
    const int input = memfd_create("zk-dialog", MFD_CLOEXEC);
    if (input < 0) return false;
    const std::string kindText = std::to_string(static_cast<int>(kind));
    const std::string capacityText = std::to_string(capacity);
    std::string fields;
    for (const char* f : {kindText.c_str(), capacityText.c_str(), caption, prompt, text, password})
    {
        fields += f != nullptr ? f : "";
        fields += '\0';
    }
    bool written = true;
    for (size_t at = 0; at < fields.size() && written;)
    {
        const ssize_t put = write(input, fields.data() + at, fields.size() - at);
        if (put < 0 && errno == EINTR) continue;
        written = put > 0;
        if (written) at += (size_t)put;
    }
    pid_t pid = -1;
    int answer = -1;
    const bool started =
        written && lseek(input, 0, SEEK_SET) == 0 &&
        StartDialogProcess({g_boxProgram, kAsyncSwitch, std::to_string(getpid()), OwnerArgument()}, &pid,
                           &answer, input);
    close(input);
    if (!started) return false;
    g_async.pid = pid;
    g_async.answer = answer;
    return true;
}

bool AsyncDialog_IsOpen()
{
    return g_async.pid > 0;
}

bool AsyncDialog_Answered(DialogAnswer* answer)
{
    if (g_async.pid <= 0) return false;
    ReadAvailable(g_async.answer, &g_async.output);
    siginfo_t info{};
    if (waitid(P_PID, (id_t)g_async.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != g_async.pid)
        return false;
    // It has ended: the rest of its answer, written before it ended.
    for (;;)
    {
        pollfd p{g_async.answer, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        char buffer[4096];
        const ssize_t got = read(g_async.answer, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        g_async.output.append(buffer, (size_t)got);
    }
    const std::string out = std::move(g_async.output);
    EndAsyncDialogProcess();
    // A process killed from outside answers as Cancel (No).
    *answer = DialogAnswer{};
    if (out.size() < 2 || out[1] != '\n') return true;
    answer->ok = out[0] == '1';
    const size_t zero = out.find('\0', 2);
    answer->text = out.substr(2, zero == std::string::npos ? std::string::npos : zero - 2);
    if (zero != std::string::npos) answer->password = out.substr(zero + 1);
    return true;
}

void AsyncDialog_Close()
{
    EndAsyncDialogProcess();
}

void Dialogs_SetStopCheck(bool (*stopRequested)())
{
    g_stopCheck = stopRequested;
}

bool StopRequested()
{
    return g_stopCheck != nullptr && g_stopCheck();
}

void Dialogs_SetPlayerWaitMarks(void (*began)(), void (*ended)(bool shown))
{
    g_waitBegan = began;
    g_waitEnded = ended;
}

PlayerWait::PlayerWait()
{
    if (g_waitBegan != nullptr) g_waitBegan();
}

PlayerWait::~PlayerWait()
{
    if (g_waitEnded != nullptr) g_waitEnded(shown);
}

void Dialogs_SetQuitHandler(void (*onQuit)())
{
    g_quitHandler = onQuit;
}

void QuitAnswered()
{
    if (g_quitHandler != nullptr) g_quitHandler();
}

BoxOutcome ShowBox(const SDL_MessageBoxData& data, int* hit)
{
    // Answered at once: no one is waited for.
    if (StopRequested()) return BoxOutcome::Quit;
    PlayerWait wait;
    BoxOutcome outcome = BoxOutcome::NotShown;
    if (!g_boxProgram.empty() && ShowBoxInProcess(data, hit, &outcome))
    {
        wait.shown = outcome != BoxOutcome::NotShown;
        return outcome;
    }
    int id = -1;
    if (SDL_ShowMessageBox(&data, &id) != 0)
    {
        wait.shown = false;
        return BoxOutcome::NotShown;
    }
    *hit = id;
    return BoxOutcome::Answered;
}

void MessageBox_ServeHelperProcess(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kAsyncSwitch) == 0) ServeAsyncDialog(argv);
    if (argc >= 6 && std::strcmp(argv[1], kProgramSwitch) == 0)
    {
        // A dialog program: the game's process id and window, the dialog's
        // title, then the program and its arguments. The program runs as a
        // child that ends with this process, which keeps its window with the
        // game's meanwhile and ends as it does.
        EndWithGame(argv[2]);
        const bool onX = X11_PrepareTransient(std::strtoul(argv[3], nullptr, 10), argv[4]);
        g_boxPid = getpid();
        const pid_t child = fork();
        if (child == 0)
        {
            EndWithBox();
            execv(argv[5], argv + 5);
            _exit(127);
        }
        if (child < 0) _exit(127);
        if (onX) X11_StartTransientWatch();
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (argc < 2 || std::strcmp(argv[1], kBoxSwitch) != 0)
    {
        g_boxProgram = ExecutablePath();
        return;
    }
    // A box process: the game's process id and window, flags, title,
    // message, then three arguments a button.
    if (argc < 7 || (argc - 7) % 3 != 0 || argc - 7 > 3 * 8) _exit(2);
    EndWithGame(argv[2]);
    X11_KeepOnRequestErrors();
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (int i = 7; i + 2 < argc; i += 3)
        buttons.push_back({(Uint32)std::strtoul(argv[i], nullptr, 10),
                           (int)std::strtol(argv[i + 1], nullptr, 10), argv[i + 2]});
    SDL_MessageBoxData data{};
    data.flags = (Uint32)std::strtoul(argv[4], nullptr, 10);
    data.title = argv[5];
    data.message = argv[6];
    data.numbuttons = (int)buttons.size();
    data.buttons = buttons.data();
    // The window system's own box, as a box shown in the game's process
    // would be: with the video driver the game uses. A termination signal
    // ends it (SDL would turn it into a quit event its box never reads).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    const char* driver = SDL_GetCurrentVideoDriver();
    // Where the X driver's box cannot open (an X server without its fonts)
    // the library falls back to a zenity box that it gives unwrapped text: a
    // report wider than the screen puts its buttons out of reach and the
    // game waits for ever. This process runs nothing else, so zenity is kept
    // out of its reach and the text goes to standard error as headless.
    if (driver == nullptr || std::strcmp(driver, "wayland") != 0) setenv("PATH", "/nonexistent", 1);
    // The box shows in a process the window system's box starts: that one
    // ends with this one, and its window is kept with the game's.
    g_boxPid = getpid();
    // It says so once the box is on the screen, so that a box killed from
    // outside is told from one that could not be shown.
    if (pipe2(g_shownPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_shownPipe[0] = g_shownPipe[1] = -1;
    const bool onX = driver != nullptr && std::strcmp(driver, "x11") == 0 &&
                     X11_PrepareTransient(std::strtoul(argv[3], nullptr, 10), data.title,
                                          g_shownPipe[1] >= 0 ? SayShown : nullptr);
    pthread_atfork(nullptr, onX ? X11_StartTransientWatch : nullptr, EndWithBox);
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) != 0)
    {
        if (WasShown())
        {
            std::fputs(kClosedLine, stdout);
            std::fflush(stdout);
            _exit(0);
        }
        std::fprintf(stderr, "%s: %s\n", data.title, SDL_GetError());
        _exit(1);
    }
    std::printf("%d\n", hit);
    std::fflush(stdout);
    _exit(0);
}

bool HasDisplay()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x) || (w != nullptr && *w);
}

int MessageBox(const char* caption, const char* text, int kind)
{
    int def = (kind == kMessageBoxYesNo) ? kIdYes : kIdOk;
    // After a stop no one answers, on a desktop or headless: as Escape.
    if (StopRequested())
        return kind == kMessageBoxYesNo ? kIdNo : kind == kMessageBoxOkCancel ? kIdCancel : kIdOk;
    if (!HasDisplay())
    {
        if (caption != nullptr && *caption)
            std::fprintf(stderr, "%s: %s\n", caption, text ? text : "");
        else
            std::fprintf(stderr, "%s\n", text ? text : "");
        std::fflush(stderr);
        return def;
    }
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    // A quit request, or closing the box, answers as Escape does.
    int cancel = kIdOk;
    if (kind == kMessageBoxYesNo)
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdYes, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdNo, "No"};
        count = 2;
        cancel = kIdNo;
    }
    else if (kind == kMessageBoxOkCancel)
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdOk, "OK"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdCancel, "Cancel"};
        count = 2;
        cancel = kIdCancel;
    }
    else
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                      kIdOk, "OK"};
        count = 1;
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = caption ? caption : "";
    data.message = text ? text : "";
    data.numbuttons = count;
    data.buttons = buttons;
    int hit = def;
    switch (ShowBox(data, &hit))
    {
        case BoxOutcome::NotShown:
            std::fprintf(stderr, "%s: %s\n", data.title, data.message);
            return def;
        case BoxOutcome::Quit:
        case BoxOutcome::Closed: // killed from outside: as its close button
            return cancel;
        default:
            // Closed with its own close button (the window manager's, or
            // Alt+F4): no button was pressed, and it answers as Escape does.
            return hit < 0 ? cancel : hit;
    }
}

int CodeErrorDialog(const char* text, bool canIgnore)
{
    const int def = canIgnore ? 0 : 1;
    // After a stop no one answers, on a desktop or headless: the default.
    // A fatal error's report, which asks nothing, still reaches standard
    // error as every report no box shows does.
    if (StopRequested() && canIgnore) return def;
    if (StopRequested() || !HasDisplay())
    {
        std::fprintf(stderr, "%s\n", text ? text : "");
        std::fflush(stderr);
        return def;
    }
    enum
    {
        kAbort = 3,
        kIgnore = 4,
        kCopy = 1063,
        kClear = 1064,
    };
    const char* shown = text ? text : "";
    bool cleared = false;
    for (;;)
    {
        SDL_MessageBoxButtonData buttons[4];
        int count = 0;
        // No button is the Return or Escape key's: only a button's own press
        // ends the dialog (Return pressed as it appears must not end the game).
        buttons[count++] = {0, kAbort, "Abort"};
        if (canIgnore) buttons[count++] = {0, kIgnore, "Ignore"};
        buttons[count++] = {0, kCopy, "Copy"};
        buttons[count++] = {0, kClear, "Clear"};
        SDL_MessageBoxData data{};
        data.flags = SDL_MESSAGEBOX_ERROR;
        data.title = "Code Error";
        data.message = shown;
        data.numbuttons = count;
        data.buttons = buttons;
        int hit = -1;
        const BoxOutcome outcome = ShowBox(data, &hit);
        if (outcome == BoxOutcome::NotShown)
        {
            std::fprintf(stderr, "%s\n", shown);
            return def;
        }
        // A quit request goes on as the default answer (Ignore where it is
        // offered), and the game ends as from any frame.
        if (outcome == BoxOutcome::Quit) return def;
        if (hit == kAbort) return 1;
        if (hit == kIgnore) return 0;
        if (hit == kCopy)
        {
            if (!cleared && text != nullptr) SDL_SetClipboardText(text);
            continue;
        }
        if (hit == kClear)
        {
            cleared = true;
            shown = " ";
        }
        // Closing the box without a button (or killing it from outside)
        // answers nothing: show it again.
    }
}
} // namespace host
