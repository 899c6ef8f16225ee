/*
 * Gathers facts about the host through the shim layer and hands them out in plain C forms: a heap
 * string, a packed integer, pointers into static buffers and floats. Language and region each
 * parse the locale name afresh through the same splitter, so they share its defaults, yet each
 * keeps its own buffer and reading one leaves the other's text intact. A query that fails yields a
 * fallback value, not an error. The string comparison at the end stands apart and shares no state
 * with the rest.
 */
#include "Files/Input/Input_SystemInfo.h"
#include "Files/Input/Input_Platform.h"

#include "Platform/MemoryManager.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_Shell.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr float kDefaultDpi = 96.0f;

char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    // The extra byte carries the terminator, which the copy below takes along; a failed allocation
    // comes back as null.
    char* copy = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, true));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// Splits "ll_RR.codeset@modifier" into its language and region; the C and
// POSIX locales (and none) stand for en_US.
void LocaleParts(std::string* language, std::string* region)
{
    std::string name = ShimProcess_LocaleName();
    // The cut comes before the test for defaults, so "C.UTF-8" shrinks to "C" and also ends as
    // en_US.
    const size_t end = name.find_first_of(".@");
    if (end != std::string::npos)
        name.resize(end);
    if (name.empty() || name == "C" || name == "POSIX") {
        *language = "en";
        *region = "US";
        return;
    }
    // Without an underscore the whole name is the language and the region stays empty.
    const size_t bar = name.find('_');
    *language = name.substr(0, bar);
    *region = bar == std::string::npos ? std::string() : name.substr(bar + 1);
}

// At most 15 bytes kept, as the routine's own buffer holds.
const char* Keep(char (&buffer)[16], const std::string& text)
{
    const size_t n = text.size() < sizeof buffer - 1 ? text.size() : sizeof buffer - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return buffer;
}

}  // namespace

char* OS_GetMachineGuid()
{
    HKEY key = nullptr;
    std::string guid;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY, &key) ==
        0) {
        char16_t value[512] = {};
        // The size is in bytes, not characters: 1024 - 2 = 1022.
        DWORD size = sizeof(value) - sizeof(char16_t);  // always room for a NUL of our own
        DWORD type = 0;
        if (RegQueryValueExW(key, u"MachineGuid", nullptr, &type, reinterpret_cast<uint8_t*>(value), &size) == 0 &&
            type == REG_SZ)
            guid = ShimProcess_ToUtf8(value);
        RegCloseKey(key);
    }
    return CopyText(guid.empty() ? "NOT SUPPORTED" : guid.c_str());
}

int32_t OS_GetVersion()
{
    const std::string release = ShimProcess_OsRelease();
    const char* p = release.c_str();
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return -1;
    int64_t major = 0, minor = 0;
    // The bound stops a long digit run before it can overflow; the range check below then rejects
    // the number.
    for (; std::isdigit(static_cast<unsigned char>(*p)) && major < 65536; ++p)
        major = major * 10 + (*p - '0');
    if (*p == '.')
        for (++p; std::isdigit(static_cast<unsigned char>(*p)) && minor < 65536; ++p)
            minor = minor * 10 + (*p - '0');
    // The largest accepted pair, 32767 and 65535, packs to exactly 2147483647, the top of int32_t.
    if (major > 32767 || minor > 65535)
        return -1;
    return int32_t(major * 65536 + minor);
}

const char* OS_GetLanguage()
{
    static char buffer[16];
    std::string language, region;
    LocaleParts(&language, &region);
    return Keep(buffer, language);
}

const char* OS_GetRegion()
{
    static char buffer[16];
    std::string language, region;
    LocaleParts(&language, &region);
    return Keep(buffer, region);
}

float OS_GetDpiX()
{
    float x = 0.0f, y = 0.0f;
    return ShimShell_GetDisplayDpi(&x, &y) ? x : kDefaultDpi;
}

float OS_GetDpiY()
{
    float x = 0.0f, y = 0.0f;
    return ShimShell_GetDisplayDpi(&x, &y) ? y : kDefaultDpi;
}

int32_t Str_CompareNoCaseN(const char* a, const char* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        // The cast matters because tolower is undefined for negative char values.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both strings end here, so the loop must not read past their terminators.
        if (ca == 0)
            break;
    }
    return 0;
}
