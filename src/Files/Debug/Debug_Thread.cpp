/*
 * Forwards start and stop requests to two installable routines, each tested separately, so either
 * may be null without affecting the other.
 */
#include "Files/Debug/Debug_Thread.h"

namespace {
DebugThreadRoutine s_start = nullptr;
DebugThreadRoutine s_stop = nullptr;
}  // namespace

void Debug_SetThreadRoutines(DebugThreadRoutine start, DebugThreadRoutine stop)
{
    s_start = start;
    s_stop = stop;
}

void Debug_StartThread()
{
    if (s_start)
        s_start();
}

void Debug_StopThread()
{
    if (s_stop)
        s_stop();
}
