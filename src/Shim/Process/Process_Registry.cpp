// The read-only registry: the one key the runner reads, the machine GUID,
// served from the machine id that systemd and D-Bus keep.
#include "Shim/Process/Process.h"
#include "Shim/Process/Process_Internal.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

namespace {

constexpr LONG kSuccess = 0;
constexpr LONG kNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr LONG kInvalidHandle = 6;

// Guards g_MachineIdPath, which Shim_SetMachineIdPath may replace while another thread queries the
// value.
std::mutex g_PathLock;
std::string g_MachineIdPath = "/etc/machine-id";

// The only key handle handed out.
int g_CryptographyKey;

bool SameNoCase(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    // The casts matter: tolower is undefined for a negative char other than EOF, which a UTF-8
    // byte can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first line of the id file without surrounding blanks; empty when the
// file is missing or blank.
std::string ReadMachineId()
{
    std::string path;
    {
        // The path is copied so that the lock is not held while the file is read.
        std::lock_guard<std::mutex> lock(g_PathLock);
        path = g_MachineIdPath;
    }
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        return {};
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = line.find_last_not_of(" \t\r");
    line = line.substr(first, last - first + 1);
    // Only 32 hex digits are regrouped as 8-4-4-4-12: "0123456789abcdef0123456789abcdef" becomes
    // "01234567-89ab-cdef-0123-456789abcdef". Other text is returned trimmed but otherwise
    // unchanged.
    if (line.size() == 32 && line.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        return line.substr(0, 8) + "-" + line.substr(8, 4) + "-" + line.substr(12, 4) + "-" + line.substr(16, 4) +
               "-" + line.substr(20);
    return line;
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, DWORD, HKEY* result)
{
    // Once result is known to be usable it is nulled, so a failed open leaves no stale handle.
    if (!result)
        return kInvalidHandle;
    *result = nullptr;
    if (key != HKEY_LOCAL_MACHINE || !subKey)
        return kNotFound;
    std::string name = ShimProcess_ToUtf8(subKey);
    // Lets a key written with forward slashes match too.
    for (char& c : name)
        if (c == '/')
            c = '\\';
    if (!SameNoCase(name, "SOFTWARE\\Microsoft\\Cryptography"))
        return kNotFound;
    *result = &g_CryptographyKey;
    return kSuccess;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, uint8_t* data, DWORD* size)
{
    // The handle is known by its address, so only a key from RegOpenKeyExW gets past this.
    if (key != &g_CryptographyKey)
        return kInvalidHandle;
    if (!valueName || !SameNoCase(ShimProcess_ToUtf8(valueName), "MachineGuid"))
        return kNotFound;
    const std::string id = ReadMachineId();
    if (id.empty())
        return kNotFound;
    const std::u16string wide = ShimProcess_ToUtf16(id);
    // Counted in bytes with the NUL: a 36-character GUID needs 37 * 2 = 74.
    const DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t));
    if (type)
        *type = REG_SZ;
    // Without a size only the type can be asked for; a buffer of unknown size is refused.
    if (!size)
        return data ? kInvalidHandle : kSuccess;
    // The caller's size is saved before it is overwritten. A buffer that is too small thus still
    // learns the size needed, and the type, along with ERROR_MORE_DATA.
    const DWORD room = *size;
    *size = needed;
    if (!data)
        return kSuccess;
    if (room < needed)
        return ERROR_MORE_DATA;
    std::memcpy(data, wide.c_str(), needed);
    return kSuccess;
}

// Nothing is released, so the handle stays usable after closing.
LONG RegCloseKey(HKEY key) { return key == &g_CryptographyKey ? kSuccess : kInvalidHandle; }

void Shim_SetMachineIdPath(const char* path)
{
    std::lock_guard<std::mutex> lock(g_PathLock);
    g_MachineIdPath = path ? path : "/etc/machine-id";
}
