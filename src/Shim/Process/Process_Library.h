// Windows-shaped library loading over dlopen (RTLD_NOW | RTLD_LOCAL), dlsym
// and dlclose. The caller gives a path: a name without a folder part is
// refused here (ERROR_MOD_NOT_FOUND), so the system's search path is never
// used. The last error follows Windows: 126 for a file or one of its
// dependencies not found, 193 for a file that is no loadable library.
#pragma once

#include "Shim/Process/Process.h"

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

constexpr DWORD LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x100;
constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x1000;

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

using FARPROC = void (*)();

// The flags are accepted; dependencies resolve as the system loader does.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
// Null with ERROR_PROC_NOT_FOUND when the module has no such symbol. The
// ELF linker reads '@' in a symbol as a version separator, so a library of
// this platform exports a decorated Windows name ("_f@8", "?f@@YAX...")
// with every '@' spelt '$': a name with '@' that is not found as given is
// looked up in that spelling.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// Only FORMAT_MESSAGE_FROM_SYSTEM texts of language 0x409 (or 0) for the
// codes above, with Windows' trailing CR LF; 0 (nothing written) for others.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments);
// Not Win32: the system loader's own text for the calling thread's last
// failed LoadLibraryExW ("" when none).
const char* Shim_GetLibraryLoadReason();
