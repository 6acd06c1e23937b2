// The microsecond clock and the precise frame wait.
#pragma once
#include <cstdint>

void Time_Init();
int64_t Time_NowMicros();
// Waits t microseconds (at most three seconds): sleeps whole milliseconds it
// can afford, then spins pumping window messages for the rest.
void Time_SleepMicros(int64_t t);
void RoomSpeedSync(int64_t micros);

// Pumps window messages during the spin; set by the runner (defaults to nothing).
extern int (*Time_MessagePump)();

// The current time broken down by the date functions' time-zone setting (local
// time until that setting exists). The record is shared and stays valid until
// the next call.
const struct tm* date_now_tm();
