#include "Files/Buffer/Buffer_Lock.h"

Mutex* g_pBufferMutex = nullptr;
