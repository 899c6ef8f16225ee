// The buffer-table lock, which is also the frame lock: the frame loop holds
// it while a frame runs, so extension buffer calls from other threads wait
// for a frame boundary. Made by Buffer_RegisterFunctions; null before.
#pragma once

class Mutex;

// Owner Buffer; written only there.
extern Mutex* g_pBufferMutex;
// Creates it when there is none yet.
void Buffer_EnsureMutex();
