/*
 * Puts one controller back end behind a load, look up and free interface modelled on a system
 * library. The first load chooses and starts a back end, name lookup hands out the entry points as
 * untyped pointers, and the last free stops the back end. The load count and s_backend change
 * together, so s_backend is non-null exactly while the library is loaded. The entry points check
 * port, pointer and back end before forwarding, which is why the back ends index their port arrays
 * unchecked.
 */
#include "Shim/XInput/XInput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Shim/XInput/XInput_Backend.h"

// One module record serves every load: the library is loaded once, later
// loads only count.
struct ShimXInputModule {
    int32_t loads = 0;
};

namespace {

// Tried in order when nothing is forced; the null back end is chosen only
// by name (tests, headless runs), never as a fallback, so that a machine
// without controller support reports a failed load.
const XInputBackend* const kBackends[] = {&g_XInputBackendSdl, &g_XInputBackendNull};

ShimXInputModule s_module;
const XInputBackend* s_backend = nullptr;
std::string s_forced;

// QF_GAMEPAD is read only while s_forced is empty. A name that matches no table entry exactly,
// case included, falls through to the first entry without an error.
const XInputBackend* Choose()
{
    const char* forced = !s_forced.empty() ? s_forced.c_str() : std::getenv("QF_GAMEPAD");
    if (forced && *forced) {
        for (const XInputBackend* b : kBackends)
            if (std::strcmp(b->name, forced) == 0)
                return b;
    }
    return kBackends[0];
}

uint32_t GetCapabilities(uint32_t port, uint32_t, XINPUT_CAPABILITIES* out)
{
    // An entry point pointer kept past the last free is refused here, because s_backend is null
    // again by then.
    if (port >= XUSER_MAX_COUNT || out == nullptr || s_backend == nullptr)
        return XINPUT_ERROR_BAD_ARGUMENTS;
    *out = XINPUT_CAPABILITIES{};
    return s_backend->getCapabilities(port, out);
}

uint32_t GetState(uint32_t port, XINPUT_STATE* out)
{
    if (port >= XUSER_MAX_COUNT || out == nullptr || s_backend == nullptr)
        return XINPUT_ERROR_BAD_ARGUMENTS;
    *out = XINPUT_STATE{};
    // The SDL back end ORs button bits into wButtons, so without the zeroing above old bits would
    // read as pressed buttons.
    return s_backend->getState(port, out);
}

uint32_t SetState(uint32_t port, XINPUT_VIBRATION* vibration)
{
    if (port >= XUSER_MAX_COUNT || vibration == nullptr || s_backend == nullptr)
        return XINPUT_ERROR_BAD_ARGUMENTS;
    return s_backend->setState(port, vibration);
}

// Reporting is always on for these ports; the switch is accepted and kept
// nowhere.
void Enable(int) {}

}  // namespace

ShimXInputModule* ShimXInput_LoadLibrary(const char* name, char* why, size_t whySize)
{
    if (why && whySize)
        why[0] = '\0';
    if (name == nullptr || (strcasecmp(name, "xinput1_3.dll") != 0 && strcasecmp(name, "xinput1_4.dll") != 0)) {
        if (why && whySize)
            std::snprintf(why, whySize, "no library named \"%s\"", name ? name : "");
        return nullptr;
    }
    if (s_module.loads == 0) {
        const XInputBackend* backend = Choose();
        char reason[256] = "";
        // A failed start returns before the count or s_backend change, so a later load tries again
        // from the beginning.
        if (!backend->start(reason, sizeof reason)) {
            if (why && whySize)
                std::snprintf(why, whySize, "%s: %s", backend->name, reason);
            return nullptr;
        }
        s_backend = backend;
    }
    ++s_module.loads;
    return &s_module;
}

void* ShimXInput_GetProcAddress(ShimXInputModule* module, const char* name)
{
    if (module != &s_module || s_module.loads == 0 || name == nullptr)
        return nullptr;
    if (std::strcmp(name, "XInputGetCapabilities") == 0)
        return reinterpret_cast<void*>(&GetCapabilities);
    if (std::strcmp(name, "XInputGetState") == 0)
        return reinterpret_cast<void*>(&GetState);
    if (std::strcmp(name, "XInputSetState") == 0)
        return reinterpret_cast<void*>(&SetState);
    if (std::strcmp(name, "XInputEnable") == 0)
        return reinterpret_cast<void*>(&Enable);
    return nullptr;
}

void ShimXInput_FreeLibrary(ShimXInputModule* module)
{
    if (module != &s_module || s_module.loads == 0)
        return;
    // After two loads the count goes 2, 1, 0 over two frees, and only the step to 0 stops the back
    // end.
    if (--s_module.loads == 0) {
        s_backend->stop();
        s_backend = nullptr;
    }
}

// Uses the running back end when there is one; otherwise starts one just for the reading.
// s_backend stays null in that case, which is how the end of the function knows to stop it again.
void ShimXInput_ReadBuiltInMappings(std::vector<std::string>& out)
{
    out.clear();
    const XInputBackend* backend = s_backend;
    char why[256];
    if (backend == nullptr && !(backend = Choose())->start(why, sizeof why))
        return;
    const int32_t n = backend->mappingCount();
    std::string line;
    for (int32_t i = 0; i < n; ++i)
        if (backend->mapping(i, line))
            out.push_back(line);
    if (s_backend == nullptr)
        backend->stop();
}

// Only stores the name, so a running back end stays in use.
void ShimXInput_ForceBackend(const char* name) { s_forced = name ? name : ""; }
