#include "Platform/Platform_OS.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_StopWatch.h"
#include "Host/OS/Registry.h"
#include "Host/OS/OS.h"
#include "Host/Window/Window.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

int (*OS_MessagePump)() = nullptr;
volatile std::sig_atomic_t OS_StopRequested = 0;
volatile std::sig_atomic_t OS_StopSignals = 0;
volatile std::sig_atomic_t OS_StopEnding = 0;
bool (*OS_StopTakenByCode)() = nullptr;

namespace
{
bool CodeStopTaken()
{
    return OS_StopTakenByCode != nullptr && OS_StopTakenByCode();
}

// Async-signal-safe: the first request also arms the stop watch.
void RequestStop()
{
    OS_StopRequested = 1;
    StopWatch_Arm();
}
} // namespace

void OS_WatchStop()
{
    StopWatch_Arm();
}

void OS_EndStopWatch()
{
    StopWatch_End();
}

void OS_CatchStopSignals()
{
    StopWatch_Start();
    struct sigaction action
    {
    };
    action.sa_handler = [](int)
    {
        // A program the game waits for is in the runner's process group: the
        // terminal's signals reach it as they reach the runner, and the wait
        // ends it should it not end by itself.
        OS_StopSignals = OS_StopSignals + 1;
        RequestStop();
    };
    sigemptyset(&action.sa_mask);
    // Sleeps and waits resume; the pumps look at the flag often enough.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A closed terminal asks the same.
    sigaction(SIGHUP, &action, nullptr);
    // A reader that went away (standard output through `head`, a log or a
    // recording into a pipe) fails the write instead of ending the game.
    std::signal(SIGPIPE, SIG_IGN);
    // A modal dialog asks the flags while it waits.
    host::Dialogs_SetStopCheck(
        [] { return OS_StopRequested != 0 || OS_StopEnding != 0 || CodeStopTaken(); });
    host::Dialogs_SetPlayerWaitMarks(OS_BeginWaitForPlayer, OS_EndWaitForPlayer);
    // A display that went away (the X server ended, or a logout closed it
    // first) ends the game as a termination signal does, without drawing.
    host::Display_SetLostHandler([] { RequestStop(); });
}

namespace
{
char* g_tempDirectory = nullptr;
char* g_tempBase = nullptr;
int g_tempLock = -1; // the lock file beside the directory, held while the run lives

constexpr char kTempPrefix[] = "zt_ttt_";
constexpr char kLockSuffix[] = ".lock";

inline bool IsSep(char c) { return c == '\\' || c == '/'; }

// Index of the last separator: the last '\' or, when there is none, the last '/'.
long LastSeparator(const char* path)
{
    const char* b = std::strrchr(path, '\\');
    if (b == nullptr) b = std::strrchr(path, '/');
    return b ? (long)(b - path) : -1;
}
} // namespace

namespace
{
// Removes what runs that were killed left in base: each "zt_ttt_<n>.lock"
// (or a draft of one, "zt_ttt_<n>.lock.XXXXXX") of this user that no live
// process holds locked, with the directory "zt_ttt_<n>" it stands for. Only
// a real directory is removed (a link of that name is not followed); a
// directory without a lock file (another program's, or made by a runner that
// did not mark its directory) is left alone.
void RemoveAbandonedTempDirectories(const char* base)
{
    std::vector<host::DirEntry> entries;
    if (!host::ListDirectory(base, entries)) return;
    const size_t prefix = sizeof kTempPrefix - 1;
    for (const host::DirEntry& e : entries)
    {
        if (!e.isRegular || e.name.compare(0, prefix, kTempPrefix) != 0) continue;
        const size_t digits = e.name.find_first_not_of("0123456789", prefix);
        if (digits == prefix || digits == std::string::npos ||
            e.name.compare(digits, sizeof kLockSuffix - 1, kLockSuffix) != 0)
            continue;
        const std::string lockPath = std::string(base) + "/" + e.name;
        const int fd = host::TakeAbandonedLock(lockPath.c_str());
        if (fd < 0) continue;
        // The lock file goes first: a directory found without one is never
        // removed, and while this lock is held no other start removes it.
        host::RemoveFile(lockPath.c_str());
        if (digits + sizeof kLockSuffix - 1 == e.name.size())
        {
            const std::string dir = std::string(base) + "/" + e.name.substr(0, digits);
            if (host::DirectoryExists(dir.c_str()) && !host::IsLink(dir.c_str()))
                Directory_DeleteTree(dir.c_str());
        }
        host::CloseLockedFile(fd);
    }
}
} // namespace

bool File_InitTempDirectory() { return File_InitTempDirectoryIn(host::TempBase().c_str()); }

bool File_InitTempDirectoryIn(const char* base)
{
    File_DeleteTempDirectory(); // a run has one
    ZK_FREE(g_tempBase);
    g_tempBase = ZK_STRDUP(base);
    ZK_FREE(g_tempDirectory);
    g_tempDirectory = nullptr;
    // The draws come from this process's own generator: the runtime library's
    // is the same in every run before the game seeds it, so each start would
    // walk the names of all earlier runs' leftover directories (and hang once
    // every name is taken), and runners started together would share one
    // directory, the first to end deleting it under the others. The directory
    // is made by this process alone: a name another made first is drawn again.
    // After a few draws the names are tried in turn from the last draw, so a
    // free name is found, or its absence known, in at most one pass.
    static std::mt19937 draws(std::random_device{}());
    if (!Directory_CreatePath(base)) return false;
    RemoveAbandonedTempDirectories(base);
    constexpr int kDraws = 64;
    int r = 0;
    for (int attempt = 0; attempt < kDraws + 32768; ++attempt)
    {
        // The name's formula takes a draw of 0..32767.
        r = attempt < kDraws ? static_cast<int>(draws() & 0x7FFF) : (r + 1) & 0x7FFF;
        const float f = (float)r / 32767.0f * 100000.0f;
        char name[32];
        std::snprintf(name, sizeof name, "%d", (int)f);
        const std::string path = std::string(base) + "/" + kTempPrefix + name;
        if (host::DirectoryExists(path.c_str())) continue;
        if (host::MakeNewDirectory(path.c_str()))
        {
            g_tempDirectory = ZK_STRDUP(path.c_str());
            // Without its lock file (a file system without locks) the
            // directory is only never removed by another start.
            g_tempLock = host::MakeLockedFile((path + kLockSuffix).c_str());
            return true;
        }
        if (!host::DirectoryExists(path.c_str())) return false; // cannot be made at all
    }
    return false;
}

char* File_GetTempDirectory() { return g_tempDirectory ? ZK_STRDUP(g_tempDirectory) : nullptr; }

void File_DeleteTempDirectory()
{
    if (g_tempDirectory == nullptr) return;
    Directory_DeleteTree(g_tempDirectory);
    if (g_tempLock >= 0)
    {
        host::RemoveFile((std::string(g_tempDirectory) + kLockSuffix).c_str());
        host::CloseLockedFile(g_tempLock);
        g_tempLock = -1;
    }
    ZK_FREE(g_tempDirectory);
    g_tempDirectory = nullptr;
    ZK_FREE(g_tempBase);
    g_tempBase = nullptr;
}

char* File_MakeTempName(const char* suffix)
{
    if (g_tempDirectory == nullptr) return nullptr;
    std::string name;
    do
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "/a%d", std::rand() % 100000);
        name = std::string(g_tempDirectory) + buf + (suffix ? suffix : "");
    } while (host::FileExists(name.c_str()));
    return ZK_STRDUP(name.c_str());
}

char* File_GetCurrentDirectory() { return ZK_STRDUP(host::CurrentDirectory().c_str()); }

bool File_Exists(const char* path) { return host::FileExists(path); }
bool Directory_Exists(const char* path) { return host::DirectoryExists(path); }

char* File_ExtractDirectory(const char* path)
{
    if (path == nullptr) return ZK_STRDUP("");
    long i = LastSeparator(path);
    if (i <= 0) return ZK_STRDUP("");
    std::string d(path, (size_t)i);
    return ZK_STRDUP(d.c_str());
}

char* File_ExtractDrive(const char* path)
{
    // No drive letters here; a "X:" prefix is still reported as the drive.
    if (path && std::strlen(path) >= 2 && path[1] == ':')
    {
        char d[3] = {path[0], ':', 0};
        return ZK_STRDUP(d);
    }
    return ZK_STRDUP("");
}

char* File_ExtractExt(const char* path)
{
    if (path == nullptr) return ZK_STRDUP("");
    const char* dot = std::strrchr(path, '.');
    long sep = LastSeparator(path);
    if (dot == nullptr || (long)(dot - path) < sep) return ZK_STRDUP("");
    return ZK_STRDUP(dot);
}

char* File_ExtractName(const char* path)
{
    if (path == nullptr) return ZK_STRDUP("");
    long i = LastSeparator(path);
    return ZK_STRDUP(path + i + 1);
}

bool Directory_CreatePath(const char* path)
{
    if (path == nullptr || *path == 0) return false;
    std::string p = path;
    if (p.size() >= 2 && IsSep(p.back())) p.pop_back();
    if (p.size() <= 2) return true; // a drive ("D:") or the root counts as existing
    if (host::DirectoryExists(p.c_str())) return true;
    char* parent = File_ExtractDirectory(p.c_str());
    bool ok = false;
    if (std::strcmp(parent, p.c_str()) != 0)
    {
        // An absolute path's first level has the root as parent, which always exists;
        // a relative name without any separator has no parent and is not created.
        bool parentOk = (parent[0] == 0) ? IsSep(p[0]) : Directory_CreatePath(parent);
        ok = parentOk && host::MakeDirectory(p.c_str());
    }
    ZK_FREE(parent);
    return ok;
}

bool Directory_DeleteTree(const char* path)
{
    if (path == nullptr) return false;
    std::vector<host::DirEntry> entries;
    if (!host::ListDirectory(path, entries)) return false;
    std::string base = host::NormalisePath(path);
    for (const auto& e : entries)
    {
        std::string full = base + "/" + e.name;
        if (e.isDirectory)
        {
            if (!Directory_DeleteTree(full.c_str())) return false;
        }
        else
        {
            if (e.readOnly) host::MakeWritable(full.c_str());
            if (!host::RemoveFile(full.c_str())) return false;
        }
    }
    return host::RemoveDirectory(base.c_str());
}

bool OS_ShellExecute(const char* file, const char* parameters, const char* directory)
{
    return host::OpenDocument(file, parameters, directory);
}

bool OS_ExecuteProgram(const char* program, const char* arguments, const char* directory, bool wait)
{
    if (program == nullptr) return false;
    std::string cmd = host::NormalisePath(program);
    if (arguments != nullptr)
    {
        cmd += " ";
        cmd += arguments;
    }
    int64_t pid = host::SpawnProcess(cmd.c_str(), directory, wait);
    if (pid <= 0) return false;
    if (wait)
    {
        // Waited for to its end, after a stop too (the code after the call
        // relies on what it did): the wait is progress for the stop watch,
        // whose limit still bounds it (the watch then ends the program too).
        // A window close that comes meanwhile is taken once it ends. A stop
        // signal that comes meanwhile ends it and what it started: a moment
        // to end by itself (a short job finishes; Ctrl+C and a closed
        // terminal reach it directly), then a termination signal, then a
        // kill. What it started is looked up now and then, so that it is
        // still known once the program has ended (on Ctrl+C, say).
        constexpr int64_t kLookUp = 250000, kOwnEnd = 2000000, kAskedEnd = 1000000; // microseconds
        host::WaitedProgram_Set(pid);
        const std::sig_atomic_t signals = OS_StopSignals;
        host::ProgramTree tree(pid);
        enum
        {
            Waiting,
            OwnEnd,
            Asked,
            Killed
        } ending = Waiting;
        int64_t since = 0, lookedUp = host::ClockMicros();
        int code = 0;
        bool finished = false;
        for (;;)
        {
            finished = finished || host::ProcessFinished(pid, &code);
            const int64_t now = host::ClockMicros();
            if (ending == Waiting && OS_StopSignals != signals)
            {
                if (!finished) tree.Signal(0);
                ending = OwnEnd;
                since = now;
            }
            if (ending == OwnEnd && (finished || now - since >= kOwnEnd))
            {
                tree.Signal(SIGTERM);
                ending = Asked;
                since = now;
            }
            if (ending == Asked && now - since >= kAskedEnd)
            {
                tree.Kill();
                ending = Killed;
            }
            if (finished && (ending == Waiting || ending == Killed || !tree.Alive())) break;
            if (OS_MessagePump != nullptr) OS_MessagePump();
            OS_NoteProgress();
            if (ending == Waiting && now - lookedUp >= kLookUp)
            {
                tree.Signal(0);
                lookedUp = now;
            }
            host::SleepMillis(finished ? 20 : 50);
        }
        host::WaitedProgram_Set(0);
        // Ended by the watch as it ends the process: nothing more of the game runs.
        while (OS_StopWatchEnding())
            host::SleepMillis(1000);
        return true;
    }
    // Reap the child when it ends so it leaves no zombie behind.
    struct Reaper
    {
        static void* Run(void* arg)
        {
            int64_t p = (int64_t)(intptr_t)arg;
            int code;
            while (!host::ProcessFinished(p, &code))
                host::SleepMillis(100);
            return nullptr;
        }
    };
    uint64_t h;
    if (host::ThreadStart(&Reaper::Run, (void*)(intptr_t)pid, &h) == 0) host::ThreadDetach(h);
    return true;
}

int Text_HashToNewline(char* text)
{
    if (text == nullptr) return 0;
    char* out = text;
    int count = 0;
    for (const char* in = text; *in; ++in)
    {
        unsigned char c = (unsigned char)*in;
        if (c == '#')
        {
            if (out > text && out[-1] == '\\')
                out[-1] = '#'; // "\#" is a literal '#': the backslash was already counted
            else
            {
                *out++ = '\r';
                ++count;
            }
            continue;
        }
        *out++ = (char)c;
        if ((c & 0xC0) != 0x80) ++count; // count characters, not continuation bytes
    }
    *out = 0;
    return count;
}

void StringToFont() { ShowMessageBox("StringToFont() not implemented yet"); }

void Platform_PowerSaveEnable(bool) {}
void Platform_LockOrientation(bool, bool, bool, bool) {}

char* Platform_GetMachineId()
{
    std::string id;
    if (!host::RegistryReadMachineString("SOFTWARE\\Microsoft\\Cryptography", "MachineGuid", &id))
        id = "NOT SUPPORTED";
    return ZK_STRDUP(id.c_str());
}
