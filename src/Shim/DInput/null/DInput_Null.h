// The headless DirectInput device source: tests attach and detach scripted
// controllers and set their axes, buttons and hats.
#pragma once

#include <cstdint>
#include <string>

struct ShimDInputNullDevice {
    int32_t instance = 0;
    uint8_t product[16] = {};
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string name = "Null Controller";
    std::string path;
    int32_t axes = 4;
    int32_t buttons = 12;
    int32_t povs = 1;
};

// No devices, loads succeed.
void ShimDInputNull_Reset();
void ShimDInputNull_FailStart(bool fail);
// Attached devices list in attach order.
void ShimDInputNull_Attach(const ShimDInputNullDevice& device);
void ShimDInputNull_Detach(int32_t instance);
// Axes -32768..32767; hats as bit masks (1 up, 2 right, 4 down, 8 left).
void ShimDInputNull_SetAxis(int32_t instance, int32_t axis, int16_t value);
void ShimDInputNull_SetButton(int32_t instance, int32_t button, bool down);
void ShimDInputNull_SetHat(int32_t instance, int32_t hat, uint8_t mask);
