// Message boxes. A box waits for the player inside the window system's own
// loop, where nothing of the game runs; shown by a process of its own (this
// program started again with kBoxSwitch), it leaves this one free to notice a
// termination signal or a close request of the game's window and take the box
// down at once, as if cancelled.
#include "Host/Window/MessageBox.h"

#include "Host/OS/OS.h"
#include "Host/Window/Window.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace host
{
namespace
{
constexpr char kBoxSwitch[] = "--zk-message-box";
std::string g_boxProgram; // this program, when its entry serves box processes
bool (*g_stopCheck)() = nullptr;

// Quit requests met while a box waits: a quit message, or a close request of
// the game's window. Both stay queued for the game's pump.
std::atomic<bool> g_quitSeen{false};
std::atomic<uint32_t> g_gameWindowId{0};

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

// The box in the other process: its arguments are the box's flags, title and
// message, then flags, id and text of each button.
std::vector<std::string> BoxArguments(const SDL_MessageBoxData& data)
{
    std::vector<std::string> args = {g_boxProgram, kBoxSwitch, std::to_string(data.flags),
                                     data.title ? data.title : "", data.message ? data.message : ""};
    for (int i = 0; i < data.numbuttons; ++i)
    {
        const SDL_MessageBoxButtonData& b = data.buttons[i];
        args.insert(args.end(), {std::to_string(b.flags), std::to_string(b.buttonid), b.text ? b.text : ""});
    }
    return args;
}

// Shows the box in a process of its own (in a process group of its own, so
// that the window system's helper it starts goes with it). False when that
// process cannot be started.
bool ShowBoxInProcess(const SDL_MessageBoxData& data, int* hit, BoxOutcome* outcome)
{
    const std::vector<std::string> args = BoxArguments(data);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, g_boxProgram.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0)
    {
        close(fds[0]);
        return false; // too long a text for an argument, or no process: shown here
    }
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
    std::string answer;
    bool quit = false;
    for (;;)
    {
        if (g_quitSeen || StopRequested())
        {
            quit = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10) > 0)
        {
            char buffer[64];
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (got > 0) answer.append(buffer, (size_t)got);
        }
        SDL_PumpEvents();
    }
    // A close request sent to every window at once also closes the box
    // itself: the game window's, read now, still makes it a quit.
    SDL_PumpEvents();
    if (g_quitSeen) quit = true;
    SDL_DelEventWatch(WatchQuit, nullptr);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (quit)
    {
        *outcome = BoxOutcome::Quit;
        return true;
    }
    // The answer comes as "<id>\n"; none when the box could not be shown.
    char* end = nullptr;
    const long id = std::strtol(answer.c_str(), &end, 10);
    if (answer.empty() || end == answer.c_str() || *end != '\n')
    {
        *outcome = BoxOutcome::NotShown;
        return true;
    }
    *hit = (int)id;
    *outcome = BoxOutcome::Answered;
    return true;
}
} // namespace

void Dialogs_SetStopCheck(bool (*stopRequested)())
{
    g_stopCheck = stopRequested;
}

bool StopRequested()
{
    return g_stopCheck != nullptr && g_stopCheck();
}

BoxOutcome ShowBox(const SDL_MessageBoxData& data, int* hit)
{
    if (StopRequested()) return BoxOutcome::Quit;
    BoxOutcome outcome = BoxOutcome::NotShown;
    if (!g_boxProgram.empty() && ShowBoxInProcess(data, hit, &outcome)) return outcome;
    int id = -1;
    if (SDL_ShowMessageBox(&data, &id) != 0) return BoxOutcome::NotShown;
    *hit = id;
    return BoxOutcome::Answered;
}

void MessageBox_ServeHelperProcess(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], kBoxSwitch) != 0)
    {
        g_boxProgram = ExecutablePath();
        return;
    }
    // A box process: flags, title, message, then three arguments a button.
    if (argc < 5 || (argc - 5) % 3 != 0 || argc - 5 > 3 * 8) _exit(2);
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (int i = 5; i + 2 < argc; i += 3)
        buttons.push_back({(Uint32)std::strtoul(argv[i], nullptr, 10),
                           (int)std::strtol(argv[i + 1], nullptr, 10), argv[i + 2]});
    SDL_MessageBoxData data{};
    data.flags = (Uint32)std::strtoul(argv[2], nullptr, 10);
    data.title = argv[3];
    data.message = argv[4];
    data.numbuttons = (int)buttons.size();
    data.buttons = buttons.data();
    // The window system's own box, as a box shown in the game's process
    // would be: with the video driver the game uses.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    // Where the X driver's box cannot open (an X server without its fonts)
    // the library falls back to a zenity box that it gives unwrapped text: a
    // report wider than the screen puts its buttons out of reach and the
    // game waits for ever. This process runs nothing else, so zenity is kept
    // out of its reach and the text goes to standard error as headless.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "wayland") != 0) setenv("PATH", "/nonexistent", 1);
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) != 0)
    {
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
    // A quit request answers as Escape does.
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
            return cancel;
        default:
            return hit < 0 ? def : hit;
    }
}

int CodeErrorDialog(const char* text, bool canIgnore)
{
    const int def = canIgnore ? 0 : 1;
    if (!HasDisplay())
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
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAbort, "Abort"};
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
        // Closing the box without a button answers nothing: show it again.
    }
}
} // namespace host
