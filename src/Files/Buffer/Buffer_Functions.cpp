#include "Files/Buffer/Buffer_Functions.h"

#include "Files/Buffer/Buffer_Lock.h"
#include "Platform/Platform_Mutex.h"

void Buffer_RegisterFunctions()
{
    if (g_pBufferMutex == nullptr)
        g_pBufferMutex = Mutex::Create("g_pBufferMutex");
    // Its built-ins arrive with their subsystem; none are registered yet.
}
