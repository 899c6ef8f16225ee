// Constructors and static structs of compiled code: the pending-new counter
// that tells a constructor entered through new from a direct call, class
// names of structs, and the static struct of each script function with its
// cache. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// new calls whose constructor has not been entered yet.
// Owner Code; other modules write it only through Struct_SetPendingNewCount
// (the resource built-ins' constructor scope).
extern int32_t g_PendingNewCount;
inline void Struct_SetPendingNewCount(int32_t count) { g_PendingNewCount = count; }

// new: one more constructor expected.
void Struct_BeginNew();
// A constructor's first action: takes one from the counter (a direct call
// finds it at 0 or less and is reported) and makes staticStruct the
// struct's prototype.
void Struct_ConstructorEnter(ZRObjectBase* structObject, ZRObjectBase* staticStruct);
// Stores the name unless the struct is null or its class name is fixed.
void Struct_SetClassName(ZRObjectBase* structObject, const char* name);

// The static struct of a script function index (100000 up), made on first
// use and cached (a null answer too); null for built-in indices.
ZRObjectBase* Function_GetStaticStruct(int32_t index);
// Forgets the cache (end of a run, tests).
void Code_FunctionClearStaticStructCache();

// "@@CopyStatic@@" (parent function index): the running frame's static
// struct takes the parent script's static struct as its prototype.
void F_CopyStatic(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
