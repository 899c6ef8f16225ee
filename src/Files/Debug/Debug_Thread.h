// The debugger polling thread that serves a connected debugger while a
// modal dialog blocks the main thread. Main thread only.
#pragma once

// Starts it; stop joins it. Without a debugger link there is nothing to
// poll, and both do nothing.
void Debug_StartThread();
void Debug_StopThread();
