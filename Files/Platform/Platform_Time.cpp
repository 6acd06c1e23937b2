/*
 * Keeps a microsecond clock counted from the reading Time_Init stores, waits on it by sleeping and
 * then spinning, and breaks the calendar time down as UTC or local time.
 */
#include "Platform/Platform_Time.h"
#include "Host/OS/OS.h"

#include <ctime>

namespace
{
// The monotonic clock always exists here, so there is no tick-count fallback.
int64_t g_base = 0;
} // namespace

int (*Time_MessagePump)() = nullptr;

void Time_Init()
{
    g_base = host::ClockMicros();
}

int64_t Time_NowMicros()
{
    return host::ClockMicros() - g_base;
}

int64_t Time_BaseMicros()
{
    return g_base;
}

void Time_SleepMicros(int64_t t)
{
    if (t <= 0) return;
    if (t >= 3000000) t = 3000000;
    int64_t start = Time_NowMicros();
    // A sleep may overrun, so a millisecond or more is left to the loop: 5500 sleeps 4 ms and
    // spins about 1500 microseconds.
    if (t >= 2000) host::SleepMillis((t - 1000) / 1000);
    for (;;)
    {
        if (Time_MessagePump) Time_MessagePump();
        int64_t now = Time_NowMicros();
        if (now < start || now >= start + t) break;
    }
}

void RoomSpeedSync(int64_t micros)
{
    Time_SleepMicros(micros);
}

bool g_DateUTC = false;

const struct tm* date_now_tm()
{
    static struct tm s_now;
    const time_t now = std::time(nullptr);
    if (g_DateUTC)
        gmtime_r(&now, &s_now);
    else
        localtime_r(&now, &s_now);
    return &s_now;
}
