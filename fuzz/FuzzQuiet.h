// Error reports and console lines go nowhere while a target runs: once a
// process, on the first input.
#pragma once

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"

inline void Fuzz_Quiet()
{
    static const bool quiet = [] {
        Error_SetHook([](const char*) {});
        Console_SetSink([](unsigned char, const char*) {});
        return true;
    }();
    (void)quiet;
}
