// The extension packages named by the game data: name, version and options,
// looked up by name for the extension_* built-ins and the runner interface
// table. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

class ZRObjectBase;

// A package with its version; options are added to the last one. The
// package's index (the data reader and tests fill the table).
int32_t Extension_AddPackage(const char* name, const char* version);
void Extension_AddPackageOption(int32_t package, const char* name, const char* value);
void Extension_ClearPackages();

// Index of the first package whose name equals the text exactly; -1 if none.
int32_t Extension_FindPackage(const char* name);
// Each answers undefined for an index outside the table.
void Extension_GetVersion(int32_t package, RValue* result);
// Whether the index names a package.
bool Extension_PackageExists(int32_t package);
// One member per option into the caller's new struct (two options of one
// name both take the first one's value).
void Extension_GetOptions(int32_t package, ZRObjectBase* into);
void Extension_GetOptionCount(int32_t package, RValue* result);
void Extension_GetOptionNames(int32_t package, RValue* result);
// Undefined also when no option has that name.
void Extension_GetPackageOption(int32_t package, const char* option, RValue* result);

// The runner interface table's readers, by package and option name.
void Extension_GetOptionValue(RValue* result, const char* package, const char* option);
double Extension_GetOptionReal(const char* package, const char* option);
// Texts stay valid after the call.
const char* Extension_GetOptionString(const char* package, const char* option);
const char* Extension_GetVersionString(const char* package);
