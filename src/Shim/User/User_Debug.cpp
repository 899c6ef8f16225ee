// The debugger calls, on Linux's view of a tracer.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Shim/User/User.h"

BOOL IsDebuggerPresent()
{
    // A tracer (gdb, lldb, strace) shows as a non-zero TracerPid.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return FALSE;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return tracer != 0 ? TRUE : FALSE;
}

void DebugBreak()
{
    // SIGTRAP with nobody to catch it would end the process.
    if (IsDebuggerPresent())
        std::raise(SIGTRAP);
}
