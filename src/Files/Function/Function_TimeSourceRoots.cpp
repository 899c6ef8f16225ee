/*
 * Accumulates elapsed time in one file-local total per root; ticks add to a total until a clear
 * sets all three back to zero.
 */
#include "Files/Function/Function_TimeSourceRoots.h"

namespace {
int64_t s_pending[3] = {0, 0, 0};
}

void TimeSource_TickRoot(int32_t root, int64_t elapsed)
{
    if (root >= 0 && root < 3)
        s_pending[root] += elapsed;
}

int64_t TimeSource_GetPending(int32_t root) { return root >= 0 && root < 3 ? s_pending[root] : 0; }

void TimeSource_DestroyCallLaterSources() {}

void TimeSource_ClearPending()
{
    for (int64_t& pending : s_pending)
        pending = 0;
}
