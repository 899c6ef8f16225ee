// The SDL key tables (User_WindowKeys.inc) and their lookups.
#include "Shim/User/sdl/User_WindowSdl.h"

namespace {

#include "Shim/User/sdl/User_WindowKeys.inc"

constexpr size_t kScanCount = sizeof kScanRows / sizeof kScanRows[0];
constexpr size_t kKeyCount = sizeof kKeyRows / sizeof kKeyRows[0];

// Scan codes index a flat table; key codes are sparse and searched.
struct ScanIndex {
    int16_t row[SDL_NUM_SCANCODES];
    constexpr ScanIndex() : row{}
    {
        for (auto& r : row)
            r = -1;
        for (size_t i = 0; i < kScanCount; ++i) {
            if (row[kScanRows[i].scancode] < 0)
                row[kScanRows[i].scancode] = int16_t(i);
        }
    }
};
constexpr ScanIndex kScanIndex;

}  // namespace

ShimSdlKey ShimWindowSdl_Key(SDL_Scancode scancode, SDL_Keycode keycode)
{
    ShimSdlKey key{0, 0, false};
    const ShimSdlScanRow* scan = nullptr;
    if (scancode >= 0 && scancode < SDL_NUM_SCANCODES && kScanIndex.row[scancode] >= 0)
        scan = &kScanRows[kScanIndex.row[scancode]];
    if (scan) {
        key.scanCode = scan->set1;
        key.extended = scan->extended != 0;
    }
    for (const ShimSdlKeyRow& row : kKeyRows) {
        if (row.keycode == keycode) {
            key.virtualKey = row.virtualKey;
            break;
        }
    }
    // Characters of other layouts and the shifted US ones: by position.
    if (!key.virtualKey && scan)
        key.virtualKey = scan->virtualKey;
    return key;
}

const ShimSdlScanRow* ShimWindowSdl_ScanRows(size_t& count)
{
    count = kScanCount;
    return kScanRows;
}

const ShimSdlKeyRow* ShimWindowSdl_KeyRows(size_t& count)
{
    count = kKeyCount;
    return kKeyRows;
}
