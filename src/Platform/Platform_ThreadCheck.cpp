/*
 * Reports a call made off the main thread and returns; a null text is logged as empty.
 */
#include "Platform/Platform_Thread.h"

#include "Files/Base/Base_Console.h"

void Thread_CheckMain(const char* text)
{
    if (!Thread_IsMain())
        g_DebugOutputConsole.Output("THREAD SAFETY ERROR, this code can only be executed on the main thread:\n%s\n",
                                    text ? text : "");
}
