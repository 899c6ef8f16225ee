#include "Files/Extension/Extension_Main.h"

namespace {
ExtensionLifecycleRoutine s_initialize = nullptr;
ExtensionLifecycleRoutine s_finalize = nullptr;
}  // namespace

ExtensionLifecycleRoutine Extension_SetInitializeRoutine(ExtensionLifecycleRoutine routine)
{
    ExtensionLifecycleRoutine old = s_initialize;
    s_initialize = routine;
    return old;
}

ExtensionLifecycleRoutine Extension_SetFinalizeRoutine(ExtensionLifecycleRoutine routine)
{
    ExtensionLifecycleRoutine old = s_finalize;
    s_finalize = routine;
    return old;
}

bool Extension_Initialize() { return s_initialize ? s_initialize() : true; }

bool Extension_Finalize() { return s_finalize ? s_finalize() : true; }
