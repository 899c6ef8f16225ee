/*
 * Answers the Direct3D device-creation, desktop-composition and error-text calls, and hands the
 * first two to one of two back ends, each a table of function pointers. Chosen() picks the back
 * end afresh at each call, from a forced name, the environment or the kind of the device window,
 * so these must be settled before D3D11CreateDevice if later calls are to reach the same one. The
 * device that comes back is the back end's own object. The remaining functions are independent of
 * the choice: they compare state descriptions, clip copies, size formats and place vertex
 * semantics.
 */
#include "Shim/D3D11/D3D11_Backend.h"
#include "Shim/D3D11/D3D11_Diagnostics.h"

#include <cstdlib>
#include <cstring>

ShimD3D11Counters g_ShimD3D11Counters{};

namespace {

// The write mask counts too: two targets that blend alike but write different channels need
// separate state objects.
bool SameTarget(const D3D11_RENDER_TARGET_BLEND_DESC& a, const D3D11_RENDER_TARGET_BLEND_DESC& b)
{
    return a.BlendEnable == b.BlendEnable && a.SrcBlend == b.SrcBlend && a.DestBlend == b.DestBlend &&
           a.BlendOp == b.BlendOp && a.SrcBlendAlpha == b.SrcBlendAlpha && a.DestBlendAlpha == b.DestBlendAlpha &&
           a.BlendOpAlpha == b.BlendOpAlpha && a.RenderTargetWriteMask == b.RenderTargetWriteMask;
}

bool SameFace(const D3D11_DEPTH_STENCILOP_DESC& a, const D3D11_DEPTH_STENCILOP_DESC& b)
{
    return a.StencilFailOp == b.StencilFailOp && a.StencilDepthFailOp == b.StencilDepthFailOp &&
           a.StencilPassOp == b.StencilPassOp && a.StencilFunc == b.StencilFunc;
}

// Floats by their bits, so that a NaN matches itself.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

bool ShimD3D11_SameDesc(const D3D11_BLEND_DESC& a, const D3D11_BLEND_DESC& b)
{
    if (a.AlphaToCoverageEnable != b.AlphaToCoverageEnable || a.IndependentBlendEnable != b.IndependentBlendEnable)
        return false;
    // All eight targets are compared even when independent blending is off. A difference in a
    // target that is then ignored costs a second state object, but two descriptions that differ
    // never share one.
    for (int i = 0; i < 8; ++i)
        if (!SameTarget(a.RenderTarget[i], b.RenderTarget[i]))
            return false;
    return true;
}

bool ShimD3D11_SameDesc(const D3D11_DEPTH_STENCIL_DESC& a, const D3D11_DEPTH_STENCIL_DESC& b)
{
    return a.DepthEnable == b.DepthEnable && a.DepthWriteMask == b.DepthWriteMask && a.DepthFunc == b.DepthFunc &&
           a.StencilEnable == b.StencilEnable && a.StencilReadMask == b.StencilReadMask &&
           a.StencilWriteMask == b.StencilWriteMask && SameFace(a.FrontFace, b.FrontFace) &&
           SameFace(a.BackFace, b.BackFace);
}

bool ShimD3D11_SameDesc(const D3D11_RASTERIZER_DESC& a, const D3D11_RASTERIZER_DESC& b)
{
    return a.FillMode == b.FillMode && a.CullMode == b.CullMode && a.FrontCounterClockwise == b.FrontCounterClockwise &&
           a.DepthBias == b.DepthBias && SameBits(a.DepthBiasClamp, b.DepthBiasClamp) &&
           SameBits(a.SlopeScaledDepthBias, b.SlopeScaledDepthBias) && a.DepthClipEnable == b.DepthClipEnable &&
           a.ScissorEnable == b.ScissorEnable && a.MultisampleEnable == b.MultisampleEnable &&
           a.AntialiasedLineEnable == b.AntialiasedLineEnable;
}

bool ShimD3D11_SameDesc(const D3D11_SAMPLER_DESC& a, const D3D11_SAMPLER_DESC& b)
{
    // By bits, 0.0 and -0.0 count as different here, which at worst makes one more sampler for the
    // same effect.
    for (int i = 0; i < 4; ++i)
        if (!SameBits(a.BorderColor[i], b.BorderColor[i]))
            return false;
    return a.Filter == b.Filter && a.AddressU == b.AddressU && a.AddressV == b.AddressV && a.AddressW == b.AddressW &&
           SameBits(a.MipLODBias, b.MipLODBias) && a.MaxAnisotropy == b.MaxAnisotropy &&
           a.ComparisonFunc == b.ComparisonFunc && SameBits(a.MinLOD, b.MinLOD) && SameBits(a.MaxLOD, b.MaxLOD);
}
bool g_ShimD3D11SingleLevelSamplers = true;

namespace {

// In order of preference; null is last and only taken when chosen.
const D3D11Backend* const kBackends[] = {&g_D3D11BackendGl, &g_D3D11BackendNull};
// The pointer is kept, not the text, so a forced name must outlive its use; null gives the choice
// back to the environment and the window.
const char* s_forced = nullptr;
HWND s_deviceWindow = nullptr;

// The order is the forced name, then the environment variable, then the window. Nothing is
// remembered between calls, so a change of any of them shows at the next call, while a device
// already made stays with the back end that made it.
const D3D11Backend& Chosen()
{
    const char* name = s_forced ? s_forced : std::getenv("QF_GRAPHICS");
    // The window is asked only when nothing named a back end, so a headless window gets the
    // headless device by itself, yet an explicit "gl" still wins over it.
    if (!name && s_deviceWindow) {
        const char* windowBackend = ShimWindow_BackendName(s_deviceWindow);
        if (windowBackend && std::strcmp(windowBackend, "null") == 0)
            name = "null";
    }
    // A name that matches neither entry is not an error: the loop runs out and the first back end,
    // gl, is taken.
    if (name)
        for (const D3D11Backend* b : kBackends)
            if (std::strcmp(b->name, name) == 0)
                return *b;
    return *kBackends[0];
}

struct MessageText {
    HRESULT code;
    const char16_t* text;
};
constexpr MessageText kMessages[] = {
    {S_OK, u"The operation completed successfully.\r\n"},
    {E_FAIL, u"Unspecified error\r\n"},
    {E_INVALIDARG, u"The parameter is incorrect.\r\n"},
    {E_NOINTERFACE, u"No such interface supported\r\n"},
    {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation.\r\n"},
    {E_NOTIMPL, u"Not implemented\r\n"},
    {DXGI_ERROR_INVALID_CALL, u"The application made a call that is invalid.\r\n"},
    {DXGI_ERROR_NOT_FOUND, u"Object was not found.\r\n"},
    {DXGI_ERROR_UNSUPPORTED, u"The requested functionality is not supported by the device or the driver.\r\n"},
    {DXGI_ERROR_DEVICE_REMOVED, u"The GPU device instance has been suspended.\r\n"},
    {DXGI_ERROR_DEVICE_HUNG, u"The GPU will not respond to more commands.\r\n"},
    {DXGI_ERROR_DEVICE_RESET, u"The GPU will not respond to more commands, most likely because some other "
                              u"application submitted invalid commands.\r\n"},
    {DXGI_ERROR_WAS_STILL_DRAWING, u"The GPU was busy at the moment when the call was made, and the call was "
                                   u"neither executed nor scheduled.\r\n"},
    {DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, u"The resource or request is not currently available.\r\n"},
};

}  // namespace

HRESULT D3D11CreateDevice(void* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* obtainedLevel, ID3D11DeviceContext** context)
{
    // Both results are cleared before the arguments are judged, so a caller that looks at them
    // after a failure finds null and not an old pointer.
    if (device)
        *device = nullptr;
    if (context)
        *context = nullptr;
    // The back ends choose their own adapter, so a caller's adapter or software module is refused.
    // They may rely on non-null device and context pointers and at least one feature level.
    if (adapter != nullptr || software != nullptr || sdkVersion != D3D11_SDK_VERSION || !device || !context ||
        !levels || levelCount == 0)
        return E_INVALIDARG;
    return Chosen().createDevice(driverType, flags, levels, levelCount, device, obtainedLevel, context);
}

HRESULT DwmGetCompositionTimingInfo(HWND window, DWM_TIMING_INFO* info)
{
    // The caller states the structure's size in cbSize; another size would mean another layout, so
    // nothing is written to it.
    if (!info || info->cbSize != sizeof(DWM_TIMING_INFO))
        return E_INVALIDARG;
    return Chosen().compositionTiming(window, info);
}

HRESULT DwmEnableMMCSS(BOOL) { return S_OK; }

// Only system messages from the table are known, and the language and insert arguments are
// ignored. The result is the number of characters without the terminator, and 0 for an unknown
// code, in which case the buffer is left as it was.
DWORD FormatMessageW(DWORD flags, const void*, DWORD messageId, DWORD, WCHAR* buffer, DWORD size, void*)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer || size == 0)
        return 0;
    for (const MessageText& m : kMessages) {
        // HRESULT is signed and failures are negative, so the code is turned into the unsigned
        // type of messageId before the comparison.
        if (DWORD(m.code) != messageId)
            continue;
        DWORD n = 0;
        // One place is held back for the terminator, so a long text is cut: with size 5 four
        // characters are copied, the zero goes to index 4 and 4 is returned.
        while (m.text[n] && n + 1 < size) {
            buffer[n] = m.text[n];
            ++n;
        }
        buffer[n] = 0;
        return n;
    }
    return 0;
}

// The fixed places fill locations 0 to 15 without overlap. TEXCOORD takes eight of them, so
// TEXCOORD3 is 3 + 3 = 6 and TEXCOORD7 is 10, just below BLENDWEIGHT at 11. COLOR has one index,
// so COLOR1 gives -1, as do unknown names; the comparison is case-sensitive.
int ShimD3D11_AttributeLocation(const char* semantic, UINT index)
{
    struct Location {
        const char* name;
        int location;
        UINT indices;
    };
    static const Location kLocations[] = {
        {"POSITION", 0, 1}, {"COLOR", 1, 1},         {"NORMAL", 2, 1},   {"TEXCOORD", 3, 8},
        {"BLENDWEIGHT", 11, 1}, {"BLENDINDICES", 12, 1}, {"TANGENT", 13, 1}, {"BINORMAL", 14, 1},
        {"PSIZE", 15, 1},
    };
    if (!semantic)
        return -1;
    for (const Location& l : kLocations)
        if (std::strcmp(l.name, semantic) == 0)
            return index < l.indices ? l.location + int(index) : -1;
    return -1;
}

void ShimD3D11_SetDeviceWindow(HWND window) { s_deviceWindow = window; }
HWND ShimD3D11_DeviceWindow() { return s_deviceWindow; }

const char* ShimD3D11_BackendName() { return Chosen().name; }
void ShimD3D11_ForceBackend(const char* name) { s_forced = name; }

bool ShimD3D11_ClipCopy(const D3D11_TEXTURE2D_DESC& src, const D3D11_TEXTURE2D_DESC& dst, UINT x, UINT y,
                        const D3D11_BOX* box, ShimCopyRect* out)
{
    ShimCopyRect r{0, 0, src.Width, src.Height};
    if (box) {
        // The box edges are unsigned, so the order is checked before the widths are formed below;
        // a reversed box would otherwise wrap to a huge size.
        if (box->right <= box->left || box->bottom <= box->top || box->right > src.Width || box->bottom > src.Height)
            return false;
        r = {box->left, box->top, box->right - box->left, box->bottom - box->top};
    }
    // Summed in 64 bits so that a large x cannot wrap round to a small one. A 64-wide box at x =
    // 200 reaches 264 and is refused by a 256-wide texture. out is written only on success.
    if (uint64_t(x) + r.w > dst.Width || uint64_t(y) + r.h > dst.Height)
        return false;
    *out = r;
    return true;
}

// The first number is bytes per texel, the second bytes per 4x4 block for compressed formats, and
// one of them is 0. A row of blocks in a 64-wide BC1 texture is thus 16 x 8 = 128 bytes. Both are
// 0 for a format that is not listed, which callers must check before dividing.
ShimFormatSize ShimD3D11_FormatSize(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return {16, 0};
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R32G32_FLOAT: return {8, 0};
    case DXGI_FORMAT_R32G32B32_FLOAT: return {12, 0};
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UINT:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS: return {4, 0};
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_B4G4R4A4_UNORM: return {2, 0};
    case DXGI_FORMAT_R8_UNORM: return {1, 0};
    case DXGI_FORMAT_BC1_UNORM: return {0, 8};
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM:
    case DXGI_FORMAT_BC7_UNORM: return {0, 16};
    case DXGI_FORMAT_UNKNOWN: break;
    }
    return {0, 0};
}
