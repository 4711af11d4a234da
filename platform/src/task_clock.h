// The task clock's readings for the time calls (internal to the platform).
#pragma once

#include "nnotes/global.h"

namespace nn {
// While the manual clock is on: its reading as milliseconds since the epoch
// (*ms) and true; false when the real clock is in force.
bool ManualClockRealtimeMs(long long* ms);
// While the manual clock is on: its tick count (*ticks) and true.
bool ManualClockTicks(DWORD* ticks);
// Real milliseconds of the monotonic clock, for timing real waits whichever
// clock the task reads.
DWORD RealTicks();
} // namespace nn
