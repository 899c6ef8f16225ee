/*
 * Hands both arguments unchanged to Timing_Sleep, which does the waiting.
 */
#include "Files/Graphics/Graphics_Timing.h"

#include "Files/Support/Support_Timing.h"

void Timing_SleepFor(int64_t microseconds, bool precise) { Timing_Sleep(microseconds, precise); }
