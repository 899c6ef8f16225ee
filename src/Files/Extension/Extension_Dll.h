// Functions of native libraries defined at run time (external_define and
// external_call). A library name is resolved in the game's own folder only:
// never the save area and never the system's search path. Calls are made
// through libffi from the recorded argument and result types. Main thread
// only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// Argument types: 1 text, 0 number. At most 16 arguments, at most 4 when any
// is a text. The function table index, or -1 (library or symbol missing, a
// limit broken).
int32_t DLL_Define(const char* library, const char* function, int32_t convention, int32_t argc,
                   const bool* textArgs, bool textResult);
// result is real 0 unless the call produced something: an unknown index, a
// freed library or an argument count other than the defined one call
// nothing.
void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result);
// Gives the library back; its functions stay defined and call nothing.
void DLL_Free(const char* library);
// Frees every library and forgets every function (game end, tests).
void DLL_FreeAll();
