// The contract between the front (D3D11_Backend.cpp) and the back ends in
// gl/ and null/. Internal to Shim/D3D11.
#pragma once

#include "Shim/D3D11/D3D11.h"

#include <cstddef>
#include <vector>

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

// Field by field: the descriptions have padding bytes that callers leave as
// they were.
bool ShimD3D11_SameDesc(const D3D11_BLEND_DESC& a, const D3D11_BLEND_DESC& b);
bool ShimD3D11_SameDesc(const D3D11_DEPTH_STENCIL_DESC& a, const D3D11_DEPTH_STENCIL_DESC& b);
bool ShimD3D11_SameDesc(const D3D11_RASTERIZER_DESC& a, const D3D11_RASTERIZER_DESC& b);
bool ShimD3D11_SameDesc(const D3D11_SAMPLER_DESC& a, const D3D11_SAMPLER_DESC& b);

// A device's state objects by description. As from Direct3D, a description
// asked for again gets the object made for it before, so a frame that
// flips between a few states makes none. The cache holds one reference to
// each object until the device goes (Clear, or its destruction); past
// Direct3D's bound of 4096 objects a kind, new ones are made and not kept.
template <class Desc, class State>
class ShimStateCache {
public:
    ShimStateCache() = default;
    ShimStateCache(const ShimStateCache&) = delete;
    ShimStateCache& operator=(const ShimStateCache&) = delete;
    ~ShimStateCache() { Clear(); }
    // The object kept for an equal description with a reference added for
    // the caller; null when there is none.
    State* Find(const Desc& desc)
    {
        for (Entry& e : m_entries)
            if (ShimD3D11_SameDesc(e.desc, desc)) {
                e.state->AddRef();
                return e.state;
            }
        return nullptr;
    }
    void Keep(const Desc& desc, State* state)
    {
        if (m_entries.size() >= kMaxObjects)
            return;
        state->AddRef();
        m_entries.push_back({desc, state});
    }
    void Clear()
    {
        for (Entry& e : m_entries)
            e.state->Release();
        m_entries.clear();
    }

private:
    static constexpr size_t kMaxObjects = 4096;
    struct Entry {
        Desc desc;
        State* state;
    };
    std::vector<Entry> m_entries;
};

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
