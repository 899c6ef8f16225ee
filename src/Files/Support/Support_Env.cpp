/*
 * Reads one environment variable through the wide-character system call and converts name and
 * value between UTF-8 and UTF-16. It asks for the size first and then fetches the value.
 */
#include "Files/Support/Support_Env.h"

#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Shim/Kernel/Kernel.h"
#include "Shim/Process/Process.h"

char* Platform_GetEnvUTF8(const char* name)
{
    if (!name)
        return nullptr;
    char16_t* wideName = Utf8_ToUtf16Alloc(name);
    if (!wideName)
        return nullptr;
    char* result = nullptr;
    char16_t empty = 0;
    DWORD needed = GetEnvironmentVariableW(wideName, &empty, 1);
    if (needed == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        MEM_FREE(wideName);
        return nullptr;
    }
    // The value may change between the calls: ask again until it fits.
    while (needed > 0) {
        auto* value = static_cast<char16_t*>(MEM_ALLOC(sizeof(char16_t) * needed));
        if (!value)
            break;
        const DWORD got = GetEnvironmentVariableW(wideName, value, needed);
        // Success returns the length without the terminator, a short buffer the size with it. For
        // "abc" the first call says 4 and the second 3; 4 or more would mean the value has grown.
        if (got < needed) {
            if (got > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND)
                result = Utf16_ToUtf8Alloc(value);
            MEM_FREE(value);
            break;
        }
        MEM_FREE(value);
        needed = got;
    }
    if (needed == 0)
        result = Utf16_ToUtf8Alloc(u"");
    MEM_FREE(wideName);
    return result;
}
