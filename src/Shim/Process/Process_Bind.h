// A system library that only some games use, opened at its first use
// rather than linked: by its soname, through the system's search path
// (RTLD_LAZY | RTLD_LOCAL), its functions bound by name into a table. Free
// of the Windows names of Process.h, so that any shim can include it.
#pragma once

#include <cstddef>
#include <string>

// One function of the table: its name in the library, and the address of
// the function pointer it goes into.
struct ShimLibraryFunction {
    const char* name;
    void* slot;
};

// True when the library opened and every function was found: the slots are
// filled and the library stays open for the run. Otherwise no slot is
// written, the library is closed again and *reason says why (the system
// loader's text, which names the soname, or "<soname>: no function
// <name>").
bool Shim_BindLibrary(const char* soname, const ShimLibraryFunction* functions, size_t count, std::string* reason);
