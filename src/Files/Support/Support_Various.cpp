#include "Files/Support/Support_Various.h"

#include <cstring>

#include "Platform/MemoryManager.h"

char* Filename_GetDirectory(const char* path, bool keepSeparator)
{
    size_t end = 0;  // bytes kept
    if (path) {
        // UTF-8 continuation bytes are never '/' or '\\', so the last
        // separator byte is the last separator code point.
        for (size_t i = std::strlen(path); i > 0; --i) {
            if (path[i - 1] == '/' || path[i - 1] == '\\') {
                end = keepSeparator ? i : i - 1;
                break;
            }
        }
    }
    char* out = static_cast<char*>(MEM_ALLOC_NOZERO(end + 1));
    if (end)
        std::memcpy(out, path, end);
    out[end] = 0;
    return out;
}
