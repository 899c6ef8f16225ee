/*
 * Holds the buffer mutex pointer and creates the mutex on request.
 */
#include "Files/Buffer/Buffer_Lock.h"

#include "Platform/Platform_Mutex.h"

Mutex* g_pBufferMutex = nullptr;

void Buffer_EnsureMutex()
{
    if (g_pBufferMutex == nullptr)
        g_pBufferMutex = Mutex::Create("g_pBufferMutex");
}
