// The contract between the front (XInput.cpp) and the back ends in sdl/ and
// null/. Internal to Shim/XInput (the DirectInput stand-in asks the claim).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Shim/XInput/XInput.h"

struct XInputBackend {
    const char* name;
    // Starts the controller subsystem; false with the reason in why.
    bool (*start)(char* why, size_t whySize);
    void (*stop)();
    uint32_t (*getState)(uint32_t port, XINPUT_STATE* out);
    uint32_t (*getCapabilities)(uint32_t port, XINPUT_CAPABILITIES* out);
    uint32_t (*setState)(uint32_t port, const XINPUT_VIBRATION* vibration);
    int32_t (*mappingCount)();
    bool (*mapping)(int32_t index, std::string& line);
};

// Owner Shim.XInput; written only there.
extern const XInputBackend g_XInputBackendSdl;
extern const XInputBackend g_XInputBackendNull;

// The SDL device index is a controller these ports serve (an Xbox type),
// whether or not a port is free for it. For the DirectInput stand-in.
bool ShimXInputSdl_ClaimsDevice(int deviceIndex);
// A scripted port names this joystick instance (the null back ends' claim).
bool ShimXInputNull_ClaimsInstance(int32_t instance);
