// The contract between the front (DInput.cpp, which is DirectInput's
// behaviour) and the device sources in sdl/ and null/. Internal to
// Shim/DInput.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kDInputAxes = 8;     // X, Y, Z, Rx, Ry, Rz, two sliders
constexpr int kDInputButtons = 128;
constexpr int kDInputPovs = 4;

struct DInputSourceDevice {
    int32_t instance;      // stable while attached
    uint8_t product[16];   // product GUID bytes
    uint16_t vendorId;
    uint16_t productId;
    std::string name;      // UTF-8
    std::string path;      // UTF-8, may be empty
    int32_t axes;          // at most kDInputAxes
    int32_t buttons;       // at most kDInputButtons
    int32_t povs;          // at most kDInputPovs
};

// A reading in source units: axes -32768..32767, buttons 0/1, hats as SDL's
// bit masks (1 up, 2 right, 4 down, 8 left).
struct DInputSourceState {
    int16_t axes[kDInputAxes];
    uint8_t buttons[kDInputButtons];
    uint8_t hats[kDInputPovs];
};

struct DInputBackend {
    const char* name;
    bool (*start)(char* why, size_t whySize);
    void (*stop)();
    // The attached game controllers the XInput ports do not serve.
    void (*list)(std::vector<DInputSourceDevice>& out);
    // Opens for reading; false when the instance is gone.
    bool (*open)(int32_t instance);
    void (*close)(int32_t instance);
    // The current reading; false once the device is unplugged.
    bool (*read)(int32_t instance, DInputSourceState& out);
};

// Owner Shim.DInput; written only there.
extern const DInputBackend g_DInputBackendSdl;
extern const DInputBackend g_DInputBackendNull;
