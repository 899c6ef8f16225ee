// The Direct3D 11 and DXGI calls the device layer makes, with Windows'
// names, structures and HRESULT values. Interfaces are reference-counted
// objects reached through QueryInterface; an interface id is a ShimIID
// rather than a GUID. Two back ends: gl/ (OpenGL 3.3 core through libepoxy
// on the main window's SDL window, keeping Direct3D's conventions: top-left
// origin, depth 0..1, clockwise front faces, row-vector matrices, textures
// read back top row first) and null/ (records every call and answers from a
// script, see D3D11_Null.h). One ordered table picks the back end at device
// creation (see ShimD3D11_ChooseBackend). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Shim/User/User_Window.h"

using HRESULT = LONG;
using ULONG = uint32_t;

constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = HRESULT(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = HRESULT(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = HRESULT(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = HRESULT(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = HRESULT(0x887A0006u);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = HRESULT(0x887A0007u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = HRESULT(0x887A000Au);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = HRESULT(0x887A0022u);
constexpr HRESULT DXGI_STATUS_OCCLUDED = HRESULT(0x087A0001u);
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

enum class ShimIID : uint8_t {
    IUnknown,
    IDXGIObject,
    IDXGIDevice,
    IDXGIAdapter,
    IDXGIAdapter1,
    IDXGIOutput,
    IDXGIFactory,
    IDXGIFactory1,
    IDXGIFactory2,
    IDXGIFactory5,
    IDXGISwapChain,
    IDXGISwapChain1,
    ID3D11Device,
    ID3D11DeviceContext,
    ID3D11Resource,
    ID3D11Texture2D,
    ID3D11Buffer,
};

// ---- Enumerations and flags ----
enum D3D_DRIVER_TYPE : int32_t {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};
enum D3D_FEATURE_LEVEL : int32_t {
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_2 = 0x9200,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xa000,
    D3D_FEATURE_LEVEL_10_1 = 0xa100,
    D3D_FEATURE_LEVEL_11_0 = 0xb000,
    D3D_FEATURE_LEVEL_11_1 = 0xb100,
};
constexpr UINT D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
constexpr UINT D3D11_CREATE_DEVICE_VIDEO_SUPPORT = 0x800;
constexpr UINT D3D11_SDK_VERSION = 7;

enum DXGI_FORMAT : int32_t {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R8G8B8A8_UINT = 30,
    DXGI_FORMAT_R32_FLOAT = 41,
    DXGI_FORMAT_R32_UINT = 42,
    DXGI_FORMAT_R24G8_TYPELESS = 44,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
    DXGI_FORMAT_R8G8_UNORM = 49,
    DXGI_FORMAT_R16_FLOAT = 54,
    DXGI_FORMAT_R8_UNORM = 61,
    DXGI_FORMAT_BC1_UNORM = 71,
    DXGI_FORMAT_BC2_UNORM = 74,
    DXGI_FORMAT_BC3_UNORM = 77,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_BC7_UNORM = 98,
    DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};
// Bytes a pixel of an uncompressed format, bytes a 4 x 4 block of a
// block-compressed one (blockBytes 0 for the others); 0 and 0 for an
// unknown format. R24G8 and its views are 4 bytes: depth in the low 24 bits.
struct ShimFormatSize {
    UINT pixelBytes, blockBytes;
};
ShimFormatSize ShimD3D11_FormatSize(DXGI_FORMAT format);
enum DXGI_SWAP_EFFECT : int32_t {
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
    DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
    DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};
enum DXGI_SCALING : int32_t { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1 };
enum DXGI_ALPHA_MODE : int32_t { DXGI_ALPHA_MODE_UNSPECIFIED = 0, DXGI_ALPHA_MODE_IGNORE = 3 };
enum DXGI_FEATURE : int32_t { DXGI_FEATURE_PRESENT_ALLOW_TEARING = 0 };
constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING = 2048;
constexpr UINT DXGI_PRESENT_RESTART = 0x4;
constexpr UINT DXGI_PRESENT_DO_NOT_WAIT = 0x8;
constexpr UINT DXGI_PRESENT_ALLOW_TEARING = 0x200;
constexpr UINT DXGI_MWA_NO_ALT_ENTER = 0x2;

enum D3D11_USAGE : int32_t {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};
constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;
enum D3D11_MAP : int32_t {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
// CheckFormatSupport bits.
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x100;
constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
constexpr UINT D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
constexpr UINT D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;
constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000;
enum D3D11_SRV_DIMENSION : int32_t { D3D11_SRV_DIMENSION_TEXTURE2D = 4, D3D11_SRV_DIMENSION_TEXTURE2DMS = 6 };
enum D3D11_RTV_DIMENSION : int32_t { D3D11_RTV_DIMENSION_TEXTURE2D = 4, D3D11_RTV_DIMENSION_TEXTURE2DMS = 6 };
enum D3D11_DSV_DIMENSION : int32_t { D3D11_DSV_DIMENSION_TEXTURE2D = 3, D3D11_DSV_DIMENSION_TEXTURE2DMS = 4 };
enum D3D11_PRIMITIVE_TOPOLOGY : int32_t {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};
// Filters are sums: 0x1 linear mip, 0x4 linear magnification, 0x10 linear
// minification; 0x55 anisotropic.
enum D3D11_FILTER : int32_t {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
};
enum D3D11_TEXTURE_ADDRESS_MODE : int32_t { D3D11_TEXTURE_ADDRESS_WRAP = 1, D3D11_TEXTURE_ADDRESS_CLAMP = 3 };
enum D3D11_BLEND : int32_t {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15,
};
enum D3D11_BLEND_OP : int32_t {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5,
};
enum D3D11_COMPARISON_FUNC : int32_t {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};
enum D3D11_STENCIL_OP : int32_t {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8,
};
enum D3D11_DEPTH_WRITE_MASK : int32_t { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 };
enum D3D11_FILL_MODE : int32_t { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
enum D3D11_CULL_MODE : int32_t { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };
constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

// ---- Structures ----
struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};
struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    UINT ScanlineOrdering;
    UINT Scaling;
};
struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};
struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
};
struct DXGI_SWAP_CHAIN_DESC1 {
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    BOOL Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    DXGI_SCALING Scaling;
    DXGI_SWAP_EFFECT SwapEffect;
    DXGI_ALPHA_MODE AlphaMode;
    UINT Flags;
};
struct DXGI_OUTPUT_DESC {
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    UINT Rotation;
    HMONITOR Monitor;
};
struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    size_t DedicatedVideoMemory;
    size_t DedicatedSystemMemory;
    size_t SharedSystemMemory;
};
// SyncQPCTime is in performance-counter ticks (QueryPerformanceCounter).
struct DXGI_FRAME_STATISTICS {
    UINT PresentCount;
    UINT PresentRefreshCount;
    UINT SyncRefreshCount;
    int64_t SyncQPCTime;
    int64_t SyncGPUTime;
};
struct D3D11_VIEWPORT {
    float TopLeftX, TopLeftY, Width, Height, MinDepth, MaxDepth;
};
struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};
struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};
struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};
// The gl back end feeds vertex shader inputs by fixed attribute locations
// (see ShimD3D11_AttributeLocation); other semantics are not fed.
struct D3D11_INPUT_ELEMENT_DESC {
    const char* SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;  // DXGI_FORMAT_R32G32_FLOAT and friends below
    UINT InputSlot;
    UINT AlignedByteOffset;
    UINT InputSlotClass;
    UINT InstanceDataStepRate;
};
constexpr UINT D3D11_INPUT_PER_VERTEX_DATA = 0;
// Locations: POSITION 0, COLOR 1, NORMAL 2, TEXCOORD n 3 + n (n < 8),
// BLENDWEIGHT 11, BLENDINDICES 12, TANGENT 13, BINORMAL 14, PSIZE 15; -1
// for anything else.
int ShimD3D11_AttributeLocation(const char* semantic, UINT index);
struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU, AddressV, AddressW;
    float MipLODBias;
    UINT MaxAnisotropy;
    UINT ComparisonFunc;
    float BorderColor[4];
    float MinLOD, MaxLOD;
};
struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend, DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha, DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    uint8_t RenderTargetWriteMask;
};
struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp, StencilDepthFailOp, StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};
struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    uint8_t StencilReadMask, StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace, BackFace;
};
struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    int32_t DepthBias;
    float DepthBiasClamp, SlopeScaledDepthBias;
    BOOL DepthClipEnable, ScissorEnable, MultisampleEnable, AntialiasedLineEnable;
};
struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip, MipLevels;
};
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    D3D11_TEX2D_SRV Texture2D;
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    UINT MipSlice;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    UINT MipSlice;
};
using D3D11_RECT = RECT;
struct D3D11_BOX {
    UINT left, top, front, right, bottom, back;
};

// ---- Interfaces ----
struct IUnknown {
    virtual HRESULT QueryInterface(ShimIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

struct IDXGIObject : IUnknown {
    virtual HRESULT GetParent(ShimIID iid, void** parent) = 0;
};

struct IDXGIOutput : IDXGIObject {
    virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
    // Blocks until the output's next vertical blank.
    virtual HRESULT WaitForVBlank() = 0;
};

struct IDXGIAdapter : IDXGIObject {
    // DXGI_ERROR_NOT_FOUND past the last output.
    virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

struct IDXGIDevice : IDXGIObject {
    virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

struct IDXGISwapChain : IDXGIObject {
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    // Buffer 0 as ShimIID::ID3D11Texture2D.
    virtual HRESULT GetBuffer(UINT buffer, ShimIID iid, void** surface) = 0;
    virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
    virtual HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) = 0;
    virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
    virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
    virtual HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS* stats) = 0;
};
struct IDXGISwapChain1 : IDXGISwapChain {};

struct IDXGIFactory : IDXGIObject {
    virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) = 0;
    virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
};
struct IDXGIFactory1 : IDXGIFactory {};
struct IDXGIFactory2 : IDXGIFactory1 {
    // fullscreenDesc must be null (windowed chains only).
    virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const void* fullscreenDesc, IDXGIOutput* restrictToOutput,
                                           IDXGISwapChain1** chain) = 0;
};
struct IDXGIFactory5 : IDXGIFactory2 {
    virtual HRESULT CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size) = 0;
};

struct ID3D11DeviceChild : IUnknown {};
struct ID3D11Resource : ID3D11DeviceChild {};
struct ID3D11Texture2D : ID3D11Resource {
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};
struct ID3D11Buffer : ID3D11Resource {};
struct ID3D11View : ID3D11DeviceChild {};
struct ID3D11RenderTargetView : ID3D11View {};
struct ID3D11DepthStencilView : ID3D11View {};
struct ID3D11ShaderResourceView : ID3D11View {};
struct ID3D11SamplerState : ID3D11DeviceChild {};
struct ID3D11BlendState : ID3D11DeviceChild {};
struct ID3D11DepthStencilState : ID3D11DeviceChild {};
struct ID3D11RasterizerState : ID3D11DeviceChild {};
struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};

struct ID3D11DeviceContext : ID3D11DeviceChild {
    // Up to 4 colour views and a depth view; null entries leave a slot empty.
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float colour[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    // Buffers (discard, no-overwrite) and staging textures (read, write,
    // read-write; rows top first, RowPitch bytes apart).
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IASetVertexBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                    const UINT* offsets) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    // 32-bit indices only (DXGI_FORMAT_R32_UINT); offset in bytes.
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void VSSetShader(ID3D11VertexShader* shader, void* const* classes, UINT classCount) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader, void* const* classes, UINT classCount) = 0;
    virtual void PSSetShaderResources(UINT slot, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void PSSetSamplers(UINT slot, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;
    // Rectangles in target pixels, top-left origin; only the first is used.
    virtual void RSSetScissorRects(UINT count, const D3D11_RECT* rects) = 0;
    // Buffers: bytes box->left .. box->right (the whole buffer without a
    // box). Textures: the box's pixels of mip level `subresource` (the whole
    // level without one), rows rowPitch bytes apart, top first; a
    // block-compressed box is whole blocks.
    virtual void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                                   UINT rowPitch, UINT depthPitch) = 0;
    // Level 0 of 2D textures of one format: the source box (all of it when
    // null) to (x, y) of the destination; either may be a staging texture.
    virtual void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y,
                                       UINT z, ID3D11Resource* source, UINT sourceSubresource,
                                       const D3D11_BOX* box) = 0;
    virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    // A multisampled texture into a single-sampled one of its size.
    virtual void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                                    UINT sourceSubresource, DXGI_FORMAT format) = 0;
    // Vertex and pixel slots 0..13 are separate uniform-block binding points;
    // a block binds to slot n of the stage that reads it, n being the trailing
    // number of its name ("VSMaterial_1" is vertex slot 1).
    virtual void VSSetConstantBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetConstantBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
    // indexCount indices of the bound index buffer from startIndex, each
    // plus baseVertex, into the bound vertex buffer.
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, int32_t baseVertex) = 0;
    virtual void Flush() = 0;
    virtual void ClearState() = 0;
};

// The binding table a Direct3D shader carries in its byte code, which GLSL
// 330 cannot spell: a uniform block by name at a register slot of the
// shader's stage, or a sampler by name at a texture unit.
struct ShimShaderBinding {
    const char* name;
    UINT slot;
};

struct ID3D11Device : IUnknown {
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                    ID3D11Texture2D** texture) = 0;
    // A null desc takes the resource's own format; views see level 0 (render
    // targets) or every level.
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    // On an R24G8_TYPELESS (or D24_UNORM_S8_UINT) texture.
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) = 0;
    // D3D11_FORMAT_SUPPORT_* bits of a format.
    virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** sampler) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
    // Shader "byte code" is GLSL 330 source; its length in bytes.
    virtual HRESULT CreateVertexShader(const void* code, size_t length, void* linkage, ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* code, size_t length, void* linkage, ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                      size_t length, ID3D11InputLayout** layout) = 0;
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT samples, UINT* levels) = 0;
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
    // S_OK while the device works; why it was removed after.
    virtual HRESULT GetDeviceRemovedReason() = 0;
    // Reads a 2D texture (render targets included) back, top row first, as
    // 4 bytes a pixel in the texture's format. Stands in for a staging copy
    // and Map: the rectangle is x, y, width, height; rowPitch bytes a row.
    virtual HRESULT ShimReadPixels(ID3D11Resource* resource, UINT x, UINT y, UINT width, UINT height, void* out,
                                   UINT rowPitch) = 0;
    // Gives a vertex or pixel shader its blocks' slots and its samplers'
    // units (names copied), before it is first drawn with. Blocks without
    // an entry keep the trailing-number rule, samplers "g_Texture<n>".
    virtual HRESULT ShimSetShaderBindings(ID3D11DeviceChild* shader, const ShimShaderBinding* blocks, UINT blockCount,
                                          const ShimShaderBinding* samplers, UINT samplerCount) = 0;
    // True when the swap chain's buffer stores 8 bits of each of red,
    // green, blue and alpha, so that drawing into it blends with its own
    // alpha as into an 8-bit RGBA texture (what the window shows is opaque).
    virtual bool ShimWindowKeepsAlpha(ID3D11Resource* windowBuffer) = 0;
    // True when the device's vertex and primitive stages run on the
    // processor, in the thread that draws (a software renderer): every
    // vertex handed over costs that thread time.
    virtual bool ShimVerticesOnProcessor() = 0;
};

// Creates the device on the default adapter (adapter must be null). The
// window the device presents into is the one its swap chain is made for;
// the gl back end makes its context then.
HRESULT D3D11CreateDevice(void* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* obtainedLevel, ID3D11DeviceContext** context);

// Loads "dwmapi.dll" style system libraries by name: only "dwmapi.dll" is
// known, with its entry "DwmEnableMMCSS" (a no-op here).
struct DWM_TIMING_INFO {
    UINT cbSize;
    DXGI_RATIONAL rateRefresh;
    DXGI_RATIONAL rateCompose;
};
// The compositor's timing for the window: the rates of its display's mode.
HRESULT DwmGetCompositionTimingInfo(HWND window, DWM_TIMING_INFO* info);
HRESULT DwmEnableMMCSS(BOOL enable);

// Texts of the HRESULTs above (FormatMessageW with FORMAT_MESSAGE_FROM_SYSTEM);
// 0 for an unknown code. Answers the length written without the NUL.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, WCHAR* buffer, DWORD size,
                     void* arguments);
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;

// ---- Not Direct3D ----
// The window the next device draws into (the gl back end makes its context
// on that window's SDL window). Set before D3D11CreateDevice.
void ShimD3D11_SetDeviceWindow(HWND window);
// The back end devices are created on: the one QF_GRAPHICS or
// ShimD3D11_ForceBackend names, else null for a window of the headless
// window back end (nothing could show a picture), else gl. The table is gl,
// then null; the null back end is only taken when chosen.
const char* ShimD3D11_BackendName();
// Null: back to QF_GRAPHICS, else "gl".
void ShimD3D11_ForceBackend(const char* name);
