/*
 * Keeps scripted controllers in one static list and serves them to the layer above through the
 * g_DInputBackendNull table. The setters write a device's stored reading and Read copies that
 * reading out, so a change shows at the next Read. Attach and Detach change the list itself, which
 * Find searches by instance number. Stop keeps the devices; Reset drops them.
 */
#include "Shim/DInput/null/DInput_Null.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Shim/DInput/DInput_Backend.h"
#include "Shim/XInput/XInput_Backend.h"

namespace {

struct Device {
    ShimDInputNullDevice info;
    DInputSourceState state{};
};

std::vector<Device> s_devices;
bool s_failStart = false;

// The pointer goes into s_devices, so it holds only until the next attach, detach or reset.
Device* Find(int32_t instance)
{
    for (Device& d : s_devices)
        if (d.info.instance == instance)
            return &d;
    return nullptr;
}

bool Start(char* why, size_t whySize)
{
    if (s_failStart) {
        std::snprintf(why, whySize, "scripted to fail");
        return false;
    }
    return true;
}

void Stop() {}

void List(std::vector<DInputSourceDevice>& out)
{
    out.clear();
    for (const Device& d : s_devices) {
        if (ShimXInputNull_ClaimsInstance(d.info.instance))
            continue;
        DInputSourceDevice s{};
        s.instance = d.info.instance;
        std::memcpy(s.product, d.info.product, 16);
        s.vendorId = d.info.vendorId;
        s.productId = d.info.productId;
        s.name = d.info.name;
        s.path = d.info.path;
        // A script may declare any count: 12 axes list as 8, and -1 as 0.
        s.axes = std::clamp(d.info.axes, 0, kDInputAxes);
        s.buttons = std::clamp(d.info.buttons, 0, kDInputButtons);
        s.povs = std::clamp(d.info.povs, 0, kDInputPovs);
        out.push_back(std::move(s));
    }
}

bool Open(int32_t instance) { return Find(instance) != nullptr; }
void Close(int32_t) {}

bool Read(int32_t instance, DInputSourceState& out)
{
    const Device* d = Find(instance);
    if (!d)
        return false;
    out = d->state;
    return true;
}

}  // namespace

const DInputBackend g_DInputBackendNull = {"null", Start, Stop, List, Open, Close, Read};

void ShimDInputNull_Reset()
{
    s_devices.clear();
    s_failStart = false;
}

void ShimDInputNull_FailStart(bool fail) { s_failStart = fail; }

// Detaching first keeps one entry per instance: attaching a known number again replaces its
// record, zeroes its reading and moves it to the end of the list.
void ShimDInputNull_Attach(const ShimDInputNullDevice& device)
{
    ShimDInputNull_Detach(device.instance);
    s_devices.push_back(Device{device, {}});
}

void ShimDInputNull_Detach(int32_t instance)
{
    s_devices.erase(std::remove_if(s_devices.begin(), s_devices.end(),
                                   [&](const Device& d) { return d.info.instance == instance; }),
                    s_devices.end());
}

// An unknown instance or an index out of range is ignored. The bound is the array's size, not the
// axis count the device declared.
void ShimDInputNull_SetAxis(int32_t instance, int32_t axis, int16_t value)
{
    if (Device* d = Find(instance); d && axis >= 0 && axis < kDInputAxes)
        d->state.axes[axis] = value;
}

void ShimDInputNull_SetButton(int32_t instance, int32_t button, bool down)
{
    if (Device* d = Find(instance); d && button >= 0 && button < kDInputButtons)
        d->state.buttons[button] = down ? 1 : 0;
}

void ShimDInputNull_SetHat(int32_t instance, int32_t hat, uint8_t mask)
{
    if (Device* d = Find(instance); d && hat >= 0 && hat < kDInputPovs)
        d->state.hats[hat] = mask;
}
