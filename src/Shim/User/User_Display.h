// Display modes: the current mode of the primary display. Read from SDL once
// its video subsystem is running (a window exists on the desktop back end);
// before that, and on the headless back end, there is no mode to read.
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
};

// The device name must be null (the primary display). Mode numbers other
// than ENUM_CURRENT_SETTINGS enumerate the display's modes from 0; FALSE
// past the last one, or when no mode can be read.
BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode);
