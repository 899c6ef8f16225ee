// Display modes: the current mode of a display, read from the desktop the
// windows live on (SDL's displays; the headless back end's scripted ones),
// and the list of a display's modes, read from SDL once its video runs.
#pragma once

#include "Shim/Kernel/Kernel.h"

constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;

// Only the fields callers read; dmSize is checked, not the Windows layout.
struct DEVMODEA {
    WORD dmSize;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;  // Hz; 0 when the display does not say
    struct {
        LONG x, y;
    } dmPosition;  // the display's top-left on the desktop
};

// The device name is null (the primary display) or a name from
// EnumDisplayDevicesA ("\\\\.\\DISPLAY2"). ENUM_CURRENT_SETTINGS reads the
// display's current mode; other mode numbers enumerate its modes from 0
// (SDL only). FALSE past the last one, for an unknown name, or when no
// mode can be read.
BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode);
