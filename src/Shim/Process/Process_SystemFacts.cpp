// The kernel release and the locale name the OS queries read.
#include "Shim/Process/Process.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Answers two questions about the machine the process runs on, the kernel release and the locale
// name; a release set by hand is kept under a lock and wins over uname until null clears it.
std::mutex g_ReleaseLock;
std::optional<std::string> g_Release;

}  // namespace

std::string ShimProcess_OsRelease()
{
    {
        std::lock_guard<std::mutex> lock(g_ReleaseLock);
        if (g_Release)
            return *g_Release;
    }
    utsname name{};
    if (uname(&name) != 0)
        return std::string();
    return std::string(name.release);
}

void Shim_SetOsRelease(const char* release)
{
    std::lock_guard<std::mutex> lock(g_ReleaseLock);
    if (release)
        g_Release = std::string(release);
    else
        g_Release.reset();
}

std::string ShimProcess_LocaleName()
{
    // The POSIX order: LC_ALL beats LANG even when both are set, and an empty variable counts as
    // unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return std::string(value);
    }
    return std::string();
}
