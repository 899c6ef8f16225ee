// The device layer's pacing sleep; the clock module does the sleeping.
#pragma once

#include <cstdint>

// Sleeps the microseconds; precise spins out the end for frame pacing.
void Timing_SleepFor(int64_t microseconds, bool precise);
