#include "Files/Input/Input_SystemInfo.h"

#include "Platform/MemoryManager.h"
#include "Shim/Process/Process.h"

#include <cstring>
#include <string>

namespace {

char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, true));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

}  // namespace

char* OS_GetMachineGuid()
{
    HKEY key = nullptr;
    std::string guid;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY, &key) ==
        0) {
        char16_t value[512] = {};
        DWORD size = sizeof(value) - sizeof(char16_t);  // always room for a NUL of our own
        DWORD type = 0;
        if (RegQueryValueExW(key, u"MachineGuid", nullptr, &type, reinterpret_cast<uint8_t*>(value), &size) == 0 &&
            type == REG_SZ)
            guid = ShimProcess_ToUtf8(value);
        RegCloseKey(key);
    }
    return CopyText(guid.empty() ? "NOT SUPPORTED" : guid.c_str());
}
