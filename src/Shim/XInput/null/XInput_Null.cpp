/*
 * Answers the controller calls from static arrays that tests fill in, with no device behind them.
 * Scripts enter through the ShimXInputNull functions, and g_XInputBackendNull exposes the same
 * state to the front as a table of functions. Stop clears nothing, so ports, counts and mapping
 * lines outlast a load until they are overwritten or reset.
 */
#include "Shim/XInput/null/XInput_Null.h"

#include <cstdio>

#include "Shim/XInput/XInput_Backend.h"

namespace {

ShimXInputNullPort s_ports[XUSER_MAX_COUNT];
XINPUT_VIBRATION s_vibration[XUSER_MAX_COUNT];
uint32_t s_packets[XUSER_MAX_COUNT];
int32_t s_getCalls = 0;
int32_t s_setCalls = 0;
bool s_failStart = false;
std::vector<std::string> s_mappings;

bool Start(char* why, size_t whySize)
{
    if (s_failStart) {
        std::snprintf(why, whySize, "scripted to fail");
        return false;
    }
    return true;
}

void Stop() {}

uint32_t GetState(uint32_t port, XINPUT_STATE* out)
{
    // Counted before the connection check, so polls of an empty port count too.
    ++s_getCalls;
    if (!s_ports[port].connected)
        return XINPUT_ERROR_DEVICE_NOT_CONNECTED;
    out->Gamepad = s_ports[port].pad;
    // Rises on every successful read even if the pad is unchanged: the first read after a reset
    // gives 1, the next 2.
    out->dwPacketNumber = ++s_packets[port];
    return XINPUT_ERROR_SUCCESS;
}

uint32_t GetCapabilities(uint32_t port, XINPUT_CAPABILITIES* out)
{
    const ShimXInputNullPort& p = s_ports[port];
    // With capabilitiesFail set, a connected port refuses this query while GetState still serves
    // it.
    if (!p.connected || p.capabilitiesFail)
        return XINPUT_ERROR_DEVICE_NOT_CONNECTED;
    out->Type = XINPUT_DEVTYPE_GAMEPAD;
    out->SubType = p.subType;
    return XINPUT_ERROR_SUCCESS;
}

uint32_t SetState(uint32_t port, const XINPUT_VIBRATION* v)
{
    ++s_setCalls;
    if (!s_ports[port].connected)
        return XINPUT_ERROR_DEVICE_NOT_CONNECTED;
    s_vibration[port] = *v;
    return XINPUT_ERROR_SUCCESS;
}

int32_t MappingCount() { return int32_t(s_mappings.size()); }

bool Mapping(int32_t index, std::string& line)
{
    // A negative index becomes a huge size_t, so this one comparison refuses both ends: with three
    // lines, -1 fails just as 3 does.
    if (size_t(index) >= s_mappings.size())
        return false;
    line = s_mappings[size_t(index)];
    return true;
}

}  // namespace

const XInputBackend g_XInputBackendNull = {
    "null", Start, Stop, GetState, GetCapabilities, SetState, MappingCount, Mapping,
};

bool ShimXInputNull_ClaimsInstance(int32_t instance)
{
    // The test for >= 0 keeps a query for -1 from matching ports that name no instance.
    for (const ShimXInputNullPort& p : s_ports)
        if (p.connected && p.joystickInstance >= 0 && p.joystickInstance == instance)
            return true;
    return false;
}

void ShimXInputNull_Reset()
{
    for (uint32_t i = 0; i < XUSER_MAX_COUNT; ++i) {
        s_ports[i] = ShimXInputNullPort{};
        s_vibration[i] = XINPUT_VIBRATION{};
        s_packets[i] = 0;
    }
    s_getCalls = s_setCalls = 0;
    s_failStart = false;
    s_mappings.clear();
}

void ShimXInputNull_FailStart(bool fail) { s_failStart = fail; }

void ShimXInputNull_SetPort(uint32_t port, const ShimXInputNullPort& state)
{
    // Replaces the port's whole script, while its packet number and last vibration carry on.
    if (port < XUSER_MAX_COUNT)
        s_ports[port] = state;
}

XINPUT_VIBRATION ShimXInputNull_Vibration(uint32_t port)
{
    return port < XUSER_MAX_COUNT ? s_vibration[port] : XINPUT_VIBRATION{};
}

int32_t ShimXInputNull_GetStateCalls() { return s_getCalls; }
int32_t ShimXInputNull_SetStateCalls() { return s_setCalls; }
void ShimXInputNull_SetMappings(const std::vector<std::string>& lines) { s_mappings = lines; }
