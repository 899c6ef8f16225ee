// The contract between the front (D3D11_Backend.cpp) and the back ends in
// gl/ and null/. Internal to Shim/D3D11.
#pragma once

#include "Shim/D3D11/D3D11.h"

struct D3D11Backend {
    const char* name;
    HRESULT (*createDevice)(D3D_DRIVER_TYPE driverType, UINT flags, const D3D_FEATURE_LEVEL* levels, UINT count,
                            ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);
    HRESULT (*compositionTiming)(HWND window, DWM_TIMING_INFO* info);
};

// The window of ShimD3D11_SetDeviceWindow.
HWND ShimD3D11_DeviceWindow();

// Owner Shim.D3D11; written only there.
extern const D3D11Backend g_D3D11BackendGl;
extern const D3D11Backend g_D3D11BackendNull;

// A region copy of a src-sized texture to (x, y) of a dst-sized one: the
// source rectangle, or false when the box is empty or either rectangle
// leaves its texture (Direct3D drops such a copy).
struct ShimCopyRect {
    UINT sx, sy, w, h;
};
bool ShimD3D11_ClipCopy(const D3D11_TEXTURE2D_DESC& src, const D3D11_TEXTURE2D_DESC& dst, UINT x, UINT y,
                        const D3D11_BOX* box, ShimCopyRect* out);

// Reference counting shared by every object of both back ends.
template <class Interface>
struct ShimRefCounted : Interface {
    ULONG refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
};
