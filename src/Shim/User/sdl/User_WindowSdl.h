// The desktop window back end's translation of SDL events and keys.
// Internal to Shim/User (and its tests, which feed it made-up events).
#pragma once

#include <SDL.h>

#include <cstddef>

#include "Shim/User/User_WindowBackend.h"

struct ShimSdlScanRow {
    SDL_Scancode scancode;
    uint8_t set1;      // the PC keyboard's set-1 scan code (0: none)
    uint8_t extended;  // the E0-prefixed keys
    UINT virtualKey;   // on a US layout
};

struct ShimSdlKeyRow {
    SDL_Keycode keycode;
    UINT virtualKey;  // 0: the key's position decides (see ShimWindowSdl_Key)
};

struct ShimSdlKey {
    UINT virtualKey;  // 0: a key Windows does not report
    UINT scanCode;
    bool extended;
};

// The virtual key for a key event: the key code's row, else the scan code's
// (the key's position on a US keyboard); the scan code and extended flag
// always from the scan code's row.
ShimSdlKey ShimWindowSdl_Key(SDL_Scancode scancode, SDL_Keycode keycode);
// The tables, for their golden test.
const ShimSdlScanRow* ShimWindowSdl_ScanRows(size_t& count);
const ShimSdlKeyRow* ShimWindowSdl_KeyRows(size_t& count);

// One SDL event of the window w, handed on as the messages Windows would
// queue for it. Events of other kinds are ignored.
void ShimWindowSdl_HandleEvent(const SDL_Event& event, ShimWindow& w);
