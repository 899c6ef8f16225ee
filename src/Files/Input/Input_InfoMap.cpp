// os_get_info's adapter facts, apart from the other system facts: the
// device's header and the process stand-in's both name E_FAIL.
#include "Files/Input/Input_SystemInfo.h"

#include <string>

#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Support/Support_Utf8Text.h"

// Builds a new map of the adapter's facts and the three Direct3D pointers and returns its id.
// Nothing here destroys the map, so that falls to whoever receives the id.
int32_t OS_GetInfoMap()
{
    DsMutexScope lock;
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    const DXGI_ADAPTER_DESC& a = g_AdapterDesc;
    // UTF-16 to UTF-8; a lone surrogate half stands for U+FFFD.
    char description[128 * 4 + 1];
    char* out = description;
    // Counts array elements, not bytes; the loop stops there even when the description has no
    // terminator.
    constexpr int32_t n = int32_t(sizeof a.Description / sizeof a.Description[0]);
    for (int32_t i = 0; i < n && a.Description[i] != 0; ++i) {
        uint32_t c = a.Description[i];
        // A valid pair is joined into one code point, and the ++i below consumes its second half.
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && a.Description[i + 1] >= 0xDC00 && a.Description[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (a.Description[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        UTF8_PutChar(&out, c);
    }
    *out = 0;
    DsMap_AddString(map, "video_adapter_description", description);
    // A double holds these 32-bit ids exactly, and the memory sizes below too up to 2^53 bytes.
    DsMap_AddReal(map, "video_adapter_vendorid", double(a.VendorId));
    DsMap_AddReal(map, "video_adapter_deviceid", double(a.DeviceId));
    DsMap_AddReal(map, "video_adapter_subsysid", double(a.SubSysId));
    DsMap_AddReal(map, "video_adapter_revision", double(a.Revision));
    DsMap_AddReal(map, "video_adapter_dedicatedvideomemory", double(a.DedicatedVideoMemory));
    DsMap_AddReal(map, "video_adapter_dedicatedsystemmemory", double(a.DedicatedSystemMemory));
    DsMap_AddReal(map, "video_adapter_sharedsystemmemory", double(a.SharedSystemMemory));
    // One RValue is refilled for each of the three entries.
    RValue pointer = RValue::Ptr(GR_D3D_Device);
    DsMap_AddValue(map, "video_d3d11_device", &pointer);
    pointer = RValue::Ptr(GR_D3D_Context);
    DsMap_AddValue(map, "video_d3d11_context", &pointer);
    pointer = RValue::Ptr(g_SwapChain);
    DsMap_AddValue(map, "video_d3d11_swapchain", &pointer);
    return map;
}
