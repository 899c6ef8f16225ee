#include "Files/Debug/Debug_Thread.h"

// The link that would be polled grows with the remote debugger; until then
// there is no thread to run.
void Debug_StartThread() {}
void Debug_StopThread() {}
