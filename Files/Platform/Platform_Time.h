// The microsecond clock and the precise frame wait.
#pragma once
#include <cstdint>

void Time_Init();
int64_t Time_NowMicros();
// The clock reading Time_NowMicros counts from (set by Time_Init).
int64_t Time_BaseMicros();
// Waits t microseconds (at most three seconds): sleeps whole milliseconds it
// can afford, then spins pumping window messages for the rest.
void Time_SleepMicros(int64_t t);
void RoomSpeedSync(int64_t micros);

// Pumps window messages during the spin; set by the runner (defaults to nothing).
extern int (*Time_MessagePump)();

// The date functions' time-zone setting: false local time, true UTC.
extern bool g_DateUTC;
// The current time broken down by the time-zone setting. The record is shared
// and stays valid until the next call.
const struct tm* date_now_tm();
