// The debugger polling thread that serves a connected debugger while a
// modal dialog blocks the main thread. The debugger link installs the
// routines when it exists; without it both do nothing. Main thread only.
#pragma once

void Debug_StartThread();
void Debug_StopThread();
using DebugThreadRoutine = void (*)();
void Debug_SetThreadRoutines(DebugThreadRoutine start, DebugThreadRoutine stop);
