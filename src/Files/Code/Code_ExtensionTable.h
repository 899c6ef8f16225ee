// The extension call table: one entry per extension function id (0 to the
// highest id), holding the kind of call and either the index of a native
// library function (the Extension module's function table) or a native
// routine. An extension function's index in the function table is its id
// plus 500000. Lookups by name and id go to the extension packages through
// the routines the Extension module installs, then to the names given with
// Code_ExtensionAddFunction. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// Call entry kinds: none, a library function, a library function of a file
// of kind 5 (recorded, never called from here).
constexpr int32_t EXTENSION_ENTRY_NONE = -1;
constexpr int32_t EXTENSION_ENTRY_LIBRARY = 0;
constexpr int32_t EXTENSION_ENTRY_KIND5 = 5;

// Id of the first function whose name matches; -1 when none (a null or
// empty name too).
int32_t Extension_FindFunction(const char* name);
// True when the id names a function that has a name.
bool Code_ExtensionFunctionExists(int32_t id);
// The function's name, null for an unknown id.
const char* Extension_GetFunctionName(int32_t id);
// Calls the function of an id with contiguous arguments when its entry is
// of kind 0; false (nothing called) for an id out of range or another kind.
// A library entry without a defined function sets the result to real 0.
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                            RValue* result);
// Appends an entry of kind 0 whose routine is native (the name is the
// caller's constant) and returns its id, or -1 when the table cannot grow.
int32_t Code_ExtensionAddFunction(const char* name, BuiltinRoutine routine);
// Empties the table.
void Code_ExtensionClearFunctions();

// The library loader's side: the table becomes count entries of kind -1;
// an entry gets a library function index and a kind.
void Code_ExtensionResetCallTable(int32_t count);
void Code_ExtensionSetCallEntry(int32_t id, int32_t libraryIndex, int32_t kind);
int32_t Code_ExtensionGetCallEntryCount();
int32_t Code_ExtensionGetCallEntryKind(int32_t id);

// Installed by the Extension module: the library call (DLL_Call) and the
// package lookups (null: none).
using ExtensionLibraryCall = void (*)(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args,
                                      RValue* result);
void Code_ExtensionSetLibraryCall(ExtensionLibraryCall call);
using ExtensionFindByName = int32_t (*)(const char* name);
using ExtensionNameById = const char* (*)(int32_t id);
void Code_ExtensionSetPackageLookup(ExtensionFindByName find, ExtensionNameById name);
