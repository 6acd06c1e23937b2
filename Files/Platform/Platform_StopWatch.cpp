#include "Platform/Platform_StopWatch.h"
#include "Platform/Platform_Console.h"
#include "Host/OS/OS.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

std::atomic<uint32_t> OS_ProgressCount{0};

namespace
{
constexpr int64_t kSecond = 1000000000;
// How often the armed watch looks.
constexpr int64_t kTick = kSecond / 5;
// The main thread's busy time that counts as progress: a tenth of the time
// looked at (a long call of the game's, a large save copied out, is busy; a
// thread waiting on a driver, a pipe or a sleep is not).
constexpr int64_t kBusyShare = 10;

sem_t g_armed;
bool g_started = false;
volatile std::sig_atomic_t g_armedOnce = 0;
std::atomic<bool> g_ended{false};
std::atomic<bool> g_ending{false};
std::atomic<int64_t> g_endEventsStart{0};
std::atomic<bool> g_inEndEvents{false};
// The boxes' waits for the player: the time of those that have ended and
// counted, and the start of the one open now (while the depth is above 0).
std::mutex g_playerWaitLock;
int64_t g_playerWaited = 0, g_playerWaitSince = 0;
int g_playerWaitDepth = 0;
// Disk work under way (TDiskWork), and how many have ended.
std::atomic<int> g_diskBusy{0};
std::atomic<uint32_t> g_diskDone{0};
clockid_t g_mainClock;
bool g_haveMainClock = false;
// The saves queued and not yet made, in the order they were queued.
std::mutex g_savesLock;
std::map<uint64_t, std::string> g_unmadeSaves;
uint64_t g_lastSaveMark = 0;

int64_t Now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return (int64_t)t.tv_sec * kSecond + t.tv_nsec;
}

// The backstop of the last words: should a write of them block (a reader of
// standard output that no longer reads), the process ends all the same, and
// so does a program it waits for.
void EndNow(int)
{
    host::WaitedProgram_Kill();
    _exit(kStopWatchExitCode);
}

// The line on the saves left unmade ("" for none). The list is looked at
// only when the main thread lets go of it soon.
void DescribeUnmadeSaves(char* line, size_t size)
{
    line[0] = '\0';
    std::unique_lock<std::mutex> hold(g_savesLock, std::defer_lock);
    for (int i = 0; i < 20 && !hold.try_lock(); ++i)
        usleep(10 * 1000);
    if (!hold.owns_lock() || g_unmadeSaves.empty()) return;
    const size_t count = g_unmadeSaves.size();
    int n = std::snprintf(line, size, "%zu %s the game queued %s not made: ", count,
                          count == 1 ? "save" : "saves", count == 1 ? "was" : "were");
    int named = 0;
    for (auto it = g_unmadeSaves.begin(); it != g_unmadeSaves.end() && named < kSavesNamed; ++it, ++named)
        if (n >= 0 && (size_t)n < size)
            n += std::snprintf(line + n, size - n, "%s%s", named > 0 ? ", " : "", it->second.c_str());
    if (n >= 0 && (size_t)n < size && count > (size_t)named)
        n += std::snprintf(line + n, size - n, " and %zu more", count - named);
    if (n >= 0 && (size_t)n + 2 < size)
        std::strcat(line, ".\n");
    else if (size > 5)
        std::strcpy(line + size - 5, "...\n");
}

[[noreturn]] void EndProcess(const char* why)
{
    g_ending.store(true);
    alarm(3);
    char line[256];
    std::snprintf(line, sizeof line, "%s; the runner ends the process (exit code %d).\n", why, kStopWatchExitCode);
    char saves[1024];
    DescribeUnmadeSaves(saves, sizeof saves);
    char text[sizeof line + sizeof saves];
    std::snprintf(text, sizeof text, "%s%s", line, saves);
    Console_WriteLastWords(text);
    for (const char* said : {(const char*)line, (const char*)saves})
    {
        if (said[0] == '\0') continue;
        char out[sizeof saves + 16];
        std::snprintf(out, sizeof out, "zentravik: %s", said);
        ssize_t ignored = write(STDERR_FILENO, out, std::strlen(out));
        (void)ignored;
    }
    // A program the runner waits for ends with it, and what it started.
    host::WaitedProgram_End();
    _exit(kStopWatchExitCode);
}

// The time boxes have waited for the player until now, the open one's so far
// too; *open says whether one waits now.
int64_t PlayerWaited(int64_t now, bool* open)
{
    std::lock_guard<std::mutex> hold(g_playerWaitLock);
    *open = g_playerWaitDepth > 0;
    return g_playerWaited + (*open ? now - g_playerWaitSince : 0);
}

void* Watch(void*)
{
    while (sem_wait(&g_armed) != 0 && errno == EINTR)
    {
    }
    const int64_t stopAt = Now(CLOCK_MONOTONIC);
    int64_t lastProgress = stopAt, lastTick = stopAt;
    // The boxes' waits for the player when the limit's count began, and at the last look.
    bool open = false;
    int64_t waitedFrom = stopAt, waitedBase = PlayerWaited(stopAt, &open), waitedLast = waitedBase;
    uint32_t count = OS_ProgressCount.load(std::memory_order_relaxed), disk = g_diskDone.load();
    int64_t busy = g_haveMainClock ? Now(g_mainClock) : 0;
    for (;;)
    {
        timespec pause{0, (long)kTick};
        nanosleep(&pause, nullptr);
        if (g_ended.load()) return nullptr;
        const int64_t now = Now(CLOCK_MONOTONIC);
        const uint32_t nowCount = OS_ProgressCount.load(std::memory_order_relaxed);
        const int64_t nowBusy = g_haveMainClock ? Now(g_mainClock) : 0;
        const uint32_t nowDisk = g_diskDone.load();
        const int64_t waited = PlayerWaited(now, &open);
        if (nowCount != count || (nowBusy - busy) * kBusyShare >= now - lastTick || g_diskBusy.load() > 0 ||
            nowDisk != disk || open || waited != waitedLast)
            lastProgress = now;
        const int64_t limitFrom = std::max(stopAt, g_endEventsStart.load());
        if (limitFrom != waitedFrom) waitedBase = waited, waitedFrom = limitFrom;
        count = nowCount, busy = nowBusy, disk = nowDisk, lastTick = now, waitedLast = waited;
        if (now - limitFrom - (waited - waitedBase) >= kStopEndEventsSeconds * kSecond)
        {
            char why[160];
            std::snprintf(why, sizeof why, "The stopped game did not end within %d seconds", kStopEndEventsSeconds);
            EndProcess(why);
        }
        if (now - lastProgress >= kStopStallSeconds * kSecond)
        {
            char why[160];
            std::snprintf(why, sizeof why, "The stopped game made no progress for %d seconds", kStopStallSeconds);
            EndProcess(why);
        }
    }
}
} // namespace

void OS_SayFrameCut(int graceMillis)
{
    char line[200];
    std::snprintf(
        line, sizeof line,
        "The stopped game's frame ran on for %g seconds after the stop: its code was cut at a loop turn.",
        graceMillis / 1000.0);
    Console_Tell((std::string(line) + "\n").c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "zentravik: %s\n", line);
    std::fflush(stderr);
}

void OS_RunEndEvents(void (*endEvents)())
{
    g_endEventsStart.store(Now(CLOCK_MONOTONIC));
    g_inEndEvents.store(true);
    endEvents();
    g_inEndEvents.store(false);
}

TDiskWork::TDiskWork() noexcept
{
    g_diskBusy.fetch_add(1);
}

TDiskWork::~TDiskWork()
{
    g_diskDone.fetch_add(1);
    g_diskBusy.fetch_sub(1);
}

void OS_BeginWaitForPlayer()
{
    const int64_t now = Now(CLOCK_MONOTONIC);
    std::lock_guard<std::mutex> hold(g_playerWaitLock);
    if (g_playerWaitDepth++ == 0) g_playerWaitSince = now;
}

void OS_EndWaitForPlayer(bool shown)
{
    const int64_t now = Now(CLOCK_MONOTONIC);
    std::lock_guard<std::mutex> hold(g_playerWaitLock);
    if (g_playerWaitDepth == 0 || --g_playerWaitDepth > 0) return;
    if (shown) g_playerWaited += now - g_playerWaitSince;
}

uint64_t OS_SaveQueued(const char* name)
{
    std::lock_guard<std::mutex> hold(g_savesLock);
    g_unmadeSaves.emplace(++g_lastSaveMark, name != nullptr ? name : "");
    return g_lastSaveMark;
}

void OS_SaveEnded(uint64_t mark)
{
    if (mark == 0) return;
    std::lock_guard<std::mutex> hold(g_savesLock);
    g_unmadeSaves.erase(mark);
}

bool OS_StopWatchEnding()
{
    return g_ending.load();
}

bool OS_InEndEvents()
{
    return g_inEndEvents.load();
}

void StopWatch_Start()
{
    if (g_started) return;
    if (sem_init(&g_armed, 0, 0) != 0) return;
    g_haveMainClock = pthread_getcpuclockid(pthread_self(), &g_mainClock) == 0;
    struct sigaction backstop
    {
    };
    backstop.sa_handler = EndNow;
    sigemptyset(&backstop.sa_mask);
    sigaction(SIGALRM, &backstop, nullptr);
    // The watch takes no signal: the stop requests' handlers run on the game's threads.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    g_started = pthread_create(&thread, nullptr, Watch, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (g_started) pthread_detach(thread);
}

void StopWatch_Arm()
{
    if (!g_started || g_armedOnce) return;
    g_armedOnce = 1;
    sem_post(&g_armed);
}

void StopWatch_End()
{
    g_ended.store(true);
}
