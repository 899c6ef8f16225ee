/*
 * Loads shared libraries, looks up their symbols and turns loader failures into Windows error
 * codes and texts. A failed load leaves two records: the last error, which FormatMessageA can put
 * into words, and the loader's own text in a per-thread string that Shim_GetLibraryLoadReason
 * hands out. That pointer is good until the same thread's next load, which clears the string
 * first.
 */
#include "Shim/Process/Process_Library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

thread_local std::string t_reason;

}  // namespace

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD)
{
    const std::string path = ShimProcess_ToUtf8(fileName);
    t_reason.clear();
    if (path.find('/') == std::string::npos) {
        t_reason = path + ": not a path, the search path is not used";
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module)
        return module;
    const char* why = dlerror();
    // Copied at once, since the loader may reuse its text buffer on a later call.
    t_reason = why ? why : "";
    // A present file that does not load is a bad format unless the loader
    // names a dependency it could not find.
    struct stat info;
    const bool present = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    // The loader's text starts with the file it could not open. For a present "/a/x.so", "liby.so:
    // cannot open shared object file" gives 126, while "/a/x.so: invalid ELF header" gives 193.
    const bool dependency = t_reason.find("cannot open shared object file") != std::string::npos &&
                            t_reason.compare(0, path.size(), path) != 0;
    SetLastError(present && !dependency ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    dlerror();
    void* address = dlsym(module, name);
    if (!address && std::strchr(name, '@')) {
        std::string spelt = name;
        for (char& c : spelt)
            if (c == '@')
                c = '$';
        address = dlsym(module, spelt.c_str());
    }
    if (!address) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
    // function pointer.
    FARPROC function;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size, void*)
{
    const char* text = nullptr;
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) && (languageId == 0x409 || languageId == 0)) {
        switch (messageId) {
        case ERROR_MOD_NOT_FOUND: text = "The specified module could not be found.\r\n"; break;
        case ERROR_PROC_NOT_FOUND: text = "The specified procedure could not be found.\r\n"; break;
        // The "%1" is returned as it stands, whatever the flags say about inserts.
        case ERROR_BAD_EXE_FORMAT: text = "%1 is not a valid Win32 application.\r\n"; break;
        default: break;
        }
    }
    if (!text || !buffer || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(std::strlen(text));
    // The length leaves out the NUL: the 42 characters of the first text need a size of 43.
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, length + 1);
    return length;
}

const char* Shim_GetLibraryLoadReason() { return t_reason.c_str(); }
