// The headless device: answers every call from the script and records it;
// textures keep their description, views their resource, nothing draws.
#include "Shim/D3D11/D3D11_Backend.h"
#include "Shim/D3D11/D3D11_Null.h"

#include "Shim/Kernel/Kernel_Fake.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// One scripted answer. Call compares prefix with the start of the formatted line and gives hr back
// while times is above zero. A spent entry stays in its slot and is skipped, so the slots fill up
// until ShimD3D11Null_Reset.
struct Failure {
    char prefix[96];
    HRESULT hr;
    int times;
};

// Counts by call name, kept apart from the log: they go on while recording is off and survive
// ShimD3D11Null_TakeCalls. A name can have at most 39 characters, since the last byte holds the
// terminator.
struct CallCount {
    char name[40];
    int count;
};

// Everything the script sets and everything the device records, shared by all objects in the
// process. Objects read it at call time, so a setter also changes the answers of devices and
// chains that already exist.
struct NullState {
    Failure failures[16];
    int failureCount = 0;
    std::vector<std::string> calls;
    // Off stops the log, the draws and the uploads together, while the counts go on.
    bool recording = true;
    bool verticesOnProcessor = false;
    CallCount counts[64];
    int countUsed = 0;
    // Call formats already counted, by address (the unrecorded path counts
    // by format): index + 1 into counts.
    struct FormatSlot {
        // A null format marks a free slot and ends a probe. Index points into counts, so the two
        // tables must be emptied together.
        const char* format;
        int index;
    } formats[128]{};
    ShimNullOutput outputs[8];
    int outputCount = 1;
    int factoryVersion = 5;
    bool tearing = true;
    // Slot 0 stands for sample counts that are not listed, and CheckMultisampleQualityLevels
    // answers 0 for it whatever is stored there.
    UINT msaa[2][5];  // [colour, depth][2, 4, 8, 16 as 1..4]
    double refreshHz = 60.0, composeHz = 60.0;
    HRESULT timingResult = S_OK;
    DXGI_FRAME_STATISTICS stats{};
    // Answered by GetFrameStatistics before stats is looked at, so the numbers stay hidden until
    // the script sets a succeeding result.
    HRESULT statsResult = DXGI_ERROR_UNSUPPORTED;
    // How far WaitForVBlank moves a fake clock. Present takes its period from refreshHz instead,
    // so a test of both has to set both.
    int64_t vblankUs = 16667;
    bool virtualRefresh = true;
    // The performance counter's time, in microseconds, of the refresh the last waiting Present
    // landed on.
    int64_t lastRefresh = 0;
    // One flag for all swap chains: creating a chain sets it too, not just SetFullscreenState.
    BOOL fullscreen = FALSE;
    int clears = 0;
    float lastClear[4] = {0, 0, 0, 0};
    std::vector<ShimNullDraw> draws;
    std::vector<ShimNullUpload> uploads;
    // The last description of each kind passed to a Create call, kept even when the script made
    // that call fail.
    D3D11_BLEND_DESC blend{};
    D3D11_DEPTH_STENCIL_DESC depth{};
    D3D11_RASTERIZER_DESC raster{};
    D3D11_SAMPLER_DESC sampler{};
    // Starts at 1 so that 0 in a logged line can mean no buffer.
    int nextBufferId = 1;
    HRESULT removedReason = S_OK;
    // Overrides for CheckFormatSupport, searched before its default answer. An override of 0 bits
    // still succeeds.
    std::vector<std::pair<DXGI_FORMAT, UINT>> formatSupport;
};
NullState s;

// The count of the call a line names (its first word), made when new; -1
// when the table is full or the name too long.
int CountIndex(const char* line)
{
    // The name runs to the first space: for "Present 1 0x0" n is 7. A line without a space is a
    // name as a whole, and the same function therefore works on a finished line and on its format
    // string.
    size_t n = std::strcspn(line, " ");
    for (int i = 0; i < s.countUsed; ++i) {
        // Both length and bytes must agree, so that "Draw" is not taken for "DrawIndexed".
        if (std::strlen(s.counts[i].name) == n && std::strncmp(s.counts[i].name, line, n) == 0)
            return i;
    }
    // The name needs room for its terminator, hence less than and not equal.
    if (s.countUsed < 64 && n < sizeof s.counts[0].name) {
        CallCount& c = s.counts[s.countUsed];
        std::memcpy(c.name, line, n);
        c.name[n] = 0;
        c.count = 0;
        return s.countUsed++;
    }
    return -1;
}

void CountCall(const char* line)
{
    const int i = CountIndex(line);
    if (i >= 0)
        ++s.counts[i].count;
}

// The same for a call's format string, looked up by its address.
void CountFormat(const char* format)
{
    constexpr size_t kSlots = sizeof s.formats / sizeof s.formats[0];
    // String literals are often aligned, so the low three bits say little and are dropped before
    // the address is reduced to a slot.
    size_t h = (reinterpret_cast<uintptr_t>(format) >> 3) % kSlots;
    // Linear probing, at most once round the table. Slots are not freed one by one, so the first
    // empty slot proves that the format has not been seen.
    for (size_t probe = 0; probe < kSlots; ++probe, h = (h + 1) % kSlots) {
        NullState::FormatSlot& slot = s.formats[h];
        if (slot.format == format) {
            ++s.counts[slot.index].count;
            return;
        }
        if (!slot.format) {
            // Goes through the name, so two formats of one call at different addresses, such as
            // the two of CreateShaderResourceView, share one count.
            const int i = CountIndex(format);
            if (i < 0)
                return;
            slot = {format, i};
            ++s.counts[i].count;
            return;
        }
    }
    // All slots belong to other formats: count by name, which is slower but gives the same number.
    CountCall(format);
}

// Records the call and answers the script's result for it (S_OK when none).
HRESULT Call(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The order matters: the line is counted and logged before the script is asked, so a call that is
// made to fail still shows in the log and the count. The scripted result need not be a failure;
// DXGI_STATUS_OCCLUDED, for example, passes SUCCEEDED and lets the caller go on.
HRESULT Call(const char* format, ...)
{
    // Any unspent entry forces formatting, even one for another call, because a prefix may include
    // arguments and can be compared only with the finished line.
    bool scripted = false;
    for (int i = 0; i < s.failureCount && !scripted; ++i)
        scripted = s.failures[i].times > 0;
    // Every format starts with the call's name: with nothing to record or
    // answer, counting needs no formatting (benchmarks run this way).
    if (!s.recording && !scripted) {
        CountFormat(format);
        return S_OK;
    }
    char line[160];
    va_list args;
    va_start(args, format);
    // Lines are cut at 159 characters, and a cut line is what gets logged and compared.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    CountCall(line);
    if (s.recording)
        s.calls.emplace_back(line);
    // The first matching entry with times left wins, so entries for the same prefix play in the
    // order they were added: one with times 2 and then one with times 1 answer three calls.
    for (int i = 0; i < s.failureCount; ++i) {
        Failure& f = s.failures[i];
        if (f.times > 0 && std::strncmp(line, f.prefix, std::strlen(f.prefix)) == 0) {
            --f.times;
            return f.hr;
        }
    }
    return S_OK;
}

// Hands out a new reference, as QueryInterface must. The address stored is that of the concrete
// object and callers read it as an interface, so the interface has to lie at the start of the
// object.
template <class T>
void Out(void** object, T* value)
{
    value->AddRef();
    *object = value;
}

// A texture keeps its pixels, level by level, in Direct3D's layout (rows
// top first; block formats as their blocks), so that copies, maps and
// read-backs answer what was written.
struct NullTexture : ShimRefCounted<ID3D11Texture2D> {
    D3D11_TEXTURE2D_DESC desc{};
    std::vector<std::vector<uint8_t>> levels;
    // Each level halves the size and stops at 1: a width of 5 gives 5, 2, 1.
    UINT LevelWidth(UINT l) const { return std::max(1u, desc.Width >> l); }
    UINT LevelHeight(UINT l) const { return std::max(1u, desc.Height >> l); }
    // Bytes of a row of pixels (of blocks for block formats) and the rows.
    UINT Pitch(UINT l) const
    {
        const ShimFormatSize f = ShimD3D11_FormatSize(desc.Format);
        // Block formats round up to whole blocks: a width of 10 with 8-byte blocks is (10 + 3) / 4
        // = 3 blocks, so 24 bytes.
        return f.blockBytes ? (LevelWidth(l) + 3) / 4 * f.blockBytes : LevelWidth(l) * f.pixelBytes;
    }
    UINT Rows(UINT l) const
    {
        return ShimD3D11_FormatSize(desc.Format).blockBytes ? (LevelHeight(l) + 3) / 4 : LevelHeight(l);
    }
    // Needs desc filled in. Gives each mip level zeroed bytes, one sample per pixel whatever
    // SampleDesc says, which is why ResolveSubresource can copy level 0 as it stands.
    void Allocate()
    {
        // Zero levels asks for the full chain, as in Direct3D: 256x64 counts 256, 128 and so on
        // down to 1, which makes 9.
        UINT count = desc.MipLevels;
        if (count == 0)
            for (UINT side = std::max(desc.Width, desc.Height); side; side >>= 1)
                ++count;
        // Written back so that GetDesc and the loops over levels see the real count, not 0.
        desc.MipLevels = count;
        levels.assign(count, {});
        for (UINT l = 0; l < count; ++l)
            levels[l].assign(size_t(Pitch(l)) * Rows(l), 0);
    }
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::ID3D11Texture2D || iid == ShimIID::ID3D11Resource || iid == ShimIID::IUnknown) {
            Out(object, this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    void GetDesc(D3D11_TEXTURE2D_DESC* out) override { *out = desc; }
};

// A device object without behaviour. It answers to IUnknown alone, and TextureOf relies on this
// refusal to tell buffers from textures.
template <class Interface>
struct NullChild : ShimRefCounted<Interface> {
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IUnknown) {
            Out(object, this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
};

// A buffer keeps its bytes: maps write them, draws read them.
struct NullBuffer : NullChild<ID3D11Buffer> {
    D3D11_BUFFER_DESC desc{};
    std::vector<uint8_t> bytes;
    // The number that stands for this buffer in log lines and uploads, since addresses would
    // differ from run to run.
    int id = 0;
};

// Owns one reference to its resource. Whoever sets resource must call AddRef on it, as the
// destructor releases it; null is allowed.
template <class Interface>
struct NullViewOf : NullChild<Interface> {
    ID3D11Resource* resource = nullptr;
    ~NullViewOf() override
    {
        if (resource)
            resource->Release();
    }
};
using NullView = NullViewOf<ID3D11RenderTargetView>;
using NullShaderView = NullViewOf<ID3D11ShaderResourceView>;
using NullDepthView = NullViewOf<ID3D11DepthStencilView>;

// The texture behind a resource, or null when it is null or something else. The result is
// borrowed: the reference QueryInterface added is dropped at once, so the caller's own reference
// has to keep the texture alive.
NullTexture* TextureOf(ID3D11Resource* resource)
{
    void* p = nullptr;
    if (!resource || FAILED(resource->QueryInterface(ShimIID::ID3D11Texture2D, &p)))
        return nullptr;
    // Balances the AddRef made by the successful query; without it each clear, map or copy would
    // leak a reference.
    resource->Release();
    return static_cast<NullTexture*>(static_cast<ID3D11Texture2D*>(p));
}

// Copies a w x h pixel (block) rectangle between two levels' bytes.
void CopyRect(std::vector<uint8_t>& to, UINT toPitch, UINT toX, UINT toY, const uint8_t* from, UINT fromPitch,
              UINT rowBytes, UINT rows)
{
    for (UINT r = 0; r < rows; ++r)
        std::memcpy(&to[size_t(toY + r) * toPitch + toX], from + size_t(r) * fromPitch, rowBytes);
}

struct NullOutput : ShimRefCounted<IDXGIOutput> {
    // Index into the script's outputs. It stays 0 for the output GetContainingOutput makes.
    int index = 0;
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IDXGIOutput || iid == ShimIID::IUnknown || iid == ShimIID::IDXGIObject) {
            Out(object, this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetParent(ShimIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override
    {
        HRESULT hr = Call("IDXGIOutput::GetDesc %d", index);
        if (FAILED(hr))
            return hr;
        *desc = DXGI_OUTPUT_DESC{};
        const char16_t* name = s.outputs[index].name ? s.outputs[index].name : u"\\\\.\\DISPLAY1";
        // DeviceName holds 32 characters. Stopping at 31 leaves the last one at the zero set
        // above, so that a long name stays terminated.
        for (int i = 0; i < 31 && name[i]; ++i)
            desc->DeviceName[i] = name[i];
        desc->DesktopCoordinates = s.outputs[index].desktop;
        desc->AttachedToDesktop = TRUE;
        desc->Monitor = s.outputs[index].monitor;
        return S_OK;
    }
    HRESULT WaitForVBlank() override
    {
        HRESULT hr = Call("WaitForVBlank");
        // Moves a fake clock by one vertical blank, whatever the script answered. On the real
        // clock the call returns without waiting.
        if (ShimFake_IsFakeClock())
            ShimFake_Advance(s.vblankUs * 1000);
        return hr;
    }
};

struct NullFactory;
struct NullDevice;

struct NullSwapChain : ShimRefCounted<IDXGISwapChain1> {
    // The single back buffer, whatever count says. The chain owns one reference; callers of
    // GetBuffer get their own.
    NullTexture* buffer = nullptr;
    UINT count = 0;
    ~NullSwapChain() override
    {
        if (buffer)
            buffer->Release();
    }
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        // Goes through Call so that a script can hide the newer interface and send the caller down
        // its older path. Whatever failure is scripted, the answer is E_NOINTERFACE. The other
        // interfaces are answered without a log entry.
        if (iid == ShimIID::IDXGISwapChain1 && FAILED(Call("QueryInterface IDXGISwapChain1"))) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        if (iid == ShimIID::IDXGISwapChain || iid == ShimIID::IDXGISwapChain1 || iid == ShimIID::IUnknown) {
            Out(object, this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetParent(ShimIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOINTERFACE;
    }
    // Logs the call and, for a nonzero interval, waits for the next tick of a made-up refresh
    // grid, so that code paced by vertical sync runs at the scripted rate. With a fake clock the
    // wait moves that clock instead of sleeping.
    HRESULT Present(UINT interval, UINT flags) override
    {
        HRESULT hr = Call("Present %u 0x%x", interval, flags);
        if (SUCCEEDED(hr) && interval > 0 && s.virtualRefresh && s.refreshHz > 0.0) {
            // A missed refresh starts the grid again from now.
            const double period = std::clamp(1000000.0 / s.refreshHz, 1000.0, 1000000.0) * interval;
            const int64_t step = int64_t(std::min(period, 1000000.0));
            LARGE_INTEGER now, frequency;
            QueryPerformanceCounter(&now);
            QueryPerformanceFrequency(&frequency);
            // Multiplied as double because the counter times a million could overflow 64 bits.
            const int64_t nowUs = int64_t(double(now.QuadPart) * 1000000.0 / double(frequency.QuadPart));
            const int64_t next = s.lastRefresh + step;
            // The first test is the missed refresh. The second catches a clock that now reads
            // earlier than lastRefresh, as after a change of clock; without it the wait could be
            // far longer than one step.
            if (next <= nowUs || next - nowUs > step) {
                s.lastRefresh = nowUs;
            } else {
                // With lastRefresh at 100000, now at 105000 and a step of 16666, next is 116666
                // and the wait is 11666 us.
                if (ShimFake_IsFakeClock())
                    ShimFake_Advance((next - nowUs) * 1000);
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(next - nowUs));
                // Stores the planned time and not the time of waking, so that oversleeping does
                // not add up from frame to frame.
                s.lastRefresh = next;
            }
        }
        return hr;
    }
    HRESULT GetBuffer(UINT index, ShimIID iid, void** surface) override
    {
        HRESULT hr = Call("GetBuffer %u", index);
        // Buffer 0 is the one that exists. A scripted failure keeps its own code, and the other
        // cases give DXGI_ERROR_INVALID_CALL.
        if (FAILED(hr) || index != 0 || !buffer) {
            *surface = nullptr;
            return FAILED(hr) ? hr : DXGI_ERROR_INVALID_CALL;
        }
        return buffer->QueryInterface(iid, surface);
    }
    HRESULT SetFullscreenState(BOOL on, IDXGIOutput*) override
    {
        HRESULT hr = Call("SetFullscreenState %d", on ? 1 : 0);
        // DXGI_STATUS_OCCLUDED is a success code, yet it means the switch did not happen, so the
        // flag stays as it was.
        if (SUCCEEDED(hr) && hr != DXGI_STATUS_OCCLUDED)
            s.fullscreen = on;
        return hr;
    }
    // Not logged and not scriptable. Both pointers are optional, and the target is reported as
    // null even in full screen.
    HRESULT GetFullscreenState(BOOL* on, IDXGIOutput** target) override
    {
        if (on)
            *on = s.fullscreen;
        if (target)
            *target = nullptr;
        return S_OK;
    }
    HRESULT ResizeBuffers(UINT n, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override
    {
        HRESULT hr = Call("ResizeBuffers %u %ux%u %d 0x%x", n, width, height, int(format), flags);
        if (SUCCEEDED(hr) && buffer) {
            // Resizes the same texture object in place, so references still held see the new size
            // too. The format is logged but not stored.
            buffer->desc.Width = width;
            buffer->desc.Height = height;
            count = n;
        }
        return hr;
    }
    HRESULT GetContainingOutput(IDXGIOutput** output) override
    {
        *output = nullptr;
        HRESULT hr = Call("GetContainingOutput");
        if (FAILED(hr))
            return hr;
        if (s.outputCount == 0)
            return DXGI_ERROR_NOT_FOUND;
        // Index stays 0, so a window counts as being on the first output.
        NullOutput* o = new NullOutput;
        *output = o;
        return S_OK;
    }
    HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS* stats) override
    {
        HRESULT hr = Call("GetFrameStatistics");
        if (FAILED(hr))
            return hr;
        // Two ways to fail: the script's entry for this call comes first, then the lasting result
        // set with the statistics.
        if (FAILED(s.statsResult))
            return s.statsResult;
        *stats = s.stats;
        return S_OK;
    }
};

// The back buffer gets a description but no Allocate, so its levels stay empty. Clears and copies
// therefore skip its pixels, and ShimReadPixels gives zeros for it. The format is fixed, whatever
// the caller asked for.
NullSwapChain* MakeChain(UINT width, UINT height, UINT count)
{
    NullSwapChain* chain = new NullSwapChain;
    chain->buffer = new NullTexture;
    chain->buffer->desc.Width = width;
    chain->buffer->desc.Height = height;
    chain->buffer->desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    chain->buffer->desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    chain->count = count;
    return chain;
}

struct NullFactory : ShimRefCounted<IDXGIFactory5> {
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        *object = nullptr;
        // The lowest version that offers the interface. With factoryVersion 2 a query for
        // IDXGIFactory2 succeeds and one for IDXGIFactory5 is refused, which lets a test play an
        // older system.
        const int need = iid == ShimIID::IDXGIFactory5 ? 5 : iid == ShimIID::IDXGIFactory2 ? 2 : 1;
        const bool factory = iid == ShimIID::IDXGIFactory || iid == ShimIID::IDXGIFactory1 ||
                             iid == ShimIID::IDXGIFactory2 || iid == ShimIID::IDXGIFactory5 ||
                             iid == ShimIID::IUnknown;
        if (!factory || s.factoryVersion < need)
            return E_NOINTERFACE;
        Out(object, this);
        return S_OK;
    }
    HRESULT GetParent(ShimIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) override
    {
        *chain = nullptr;
        HRESULT hr = Call("CreateSwapChain %ux%u %u effect %d windowed %d 0x%x", desc->BufferDesc.Width,
                          desc->BufferDesc.Height, desc->BufferCount, int(desc->SwapEffect), desc->Windowed ? 1 : 0,
                          desc->Flags);
        if (FAILED(hr))
            return hr;
        *chain = MakeChain(desc->BufferDesc.Width, desc->BufferDesc.Height, desc->BufferCount);
        // Full screen only if the caller asked for it and the result was not DXGI_STATUS_OCCLUDED;
        // an occluded chain is still created, but starts windowed.
        s.fullscreen = desc->Windowed ? FALSE : (hr == DXGI_STATUS_OCCLUDED ? FALSE : TRUE);
        return hr;
    }
    HRESULT MakeWindowAssociation(HWND, UINT flags) override { return Call("MakeWindowAssociation 0x%x", flags); }
    HRESULT CreateSwapChainForHwnd(IUnknown*, HWND, const DXGI_SWAP_CHAIN_DESC1* desc, const void*,
                                   IDXGIOutput* output, IDXGISwapChain1** chain) override
    {
        *chain = nullptr;
        HRESULT hr = Call("CreateSwapChainForHwnd %ux%u %u effect %d 0x%x output %d", desc->Width, desc->Height,
                          desc->BufferCount, int(desc->SwapEffect), desc->Flags, output ? 1 : 0);
        if (FAILED(hr))
            return hr;
        *chain = MakeChain(desc->Width, desc->Height, desc->BufferCount);
        // Chains made this way start windowed, even when an output to restrict them to is given.
        s.fullscreen = FALSE;
        return hr;
    }
    HRESULT CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size) override
    {
        HRESULT hr = Call("CheckFeatureSupport %d", int(feature));
        if (FAILED(hr))
            return hr;
        // Tearing is the one feature known here, and its data must be exactly one BOOL. Anything
        // else is refused before data is written.
        if (feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING || size != sizeof(BOOL))
            return E_INVALIDARG;
        *static_cast<BOOL*>(data) = s.tearing ? TRUE : FALSE;
        return S_OK;
    }
};

struct NullAdapter : ShimRefCounted<IDXGIAdapter> {
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IDXGIAdapter || iid == ShimIID::IUnknown) {
            Out(object, this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetParent(ShimIID iid, void** parent) override
    {
        *parent = nullptr;
        HRESULT hr = Call("IDXGIAdapter::GetParent");
        if (FAILED(hr))
            return hr;
        // A fresh factory each time, so two calls give different objects; the state they share is
        // in s.
        NullFactory* factory = new NullFactory;
        hr = factory->QueryInterface(iid, parent);
        // Drops the reference from creation. After a successful query the caller's reference
        // remains; after a refused one this frees the factory.
        factory->Release();
        return hr;
    }
    HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override
    {
        *output = nullptr;
        HRESULT hr = Call("EnumOutputs %u", index);
        if (FAILED(hr))
            return hr;
        // Callers enumerate until DXGI_ERROR_NOT_FOUND, so with no outputs index 0 already ends
        // the loop.
        if (int(index) >= s.outputCount)
            return DXGI_ERROR_NOT_FOUND;
        NullOutput* o = new NullOutput;
        o->index = int(index);
        *output = o;
        return S_OK;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        HRESULT hr = Call("IDXGIAdapter::GetDesc");
        if (FAILED(hr))
            return hr;
        *desc = DXGI_ADAPTER_DESC{};
        const char16_t name[] = u"Null adapter";
        // The end of the array lies after the terminator, so the zero is copied as well.
        std::copy(std::begin(name), std::end(name), desc->Description);
        return S_OK;
    }
};

struct NullDxgiDevice : ShimRefCounted<IDXGIDevice> {
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IDXGIDevice || iid == ShimIID::IUnknown) {
            Out(object, this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetParent(ShimIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetAdapter(IDXGIAdapter** adapter) override
    {
        *adapter = nullptr;
        HRESULT hr = Call("IDXGIDevice::GetAdapter");
        if (FAILED(hr))
            return hr;
        *adapter = new NullAdapter;
        return S_OK;
    }
};

// Keeps just the bindings that recording a draw needs, the vertex and index buffers and the
// topology. The other state setters leave nothing but their log line.
struct NullContext : ShimRefCounted<ID3D11DeviceContext> {
    // Draw and DrawIndexed read bytes through this pointer, so a bound buffer must live until it
    // is replaced or ClearState is called.
    NullBuffer* vertexBuffer = nullptr;  // not counted, as Direct3D's binding is not ours to keep
    UINT stride = 0, offset = 0;
    NullBuffer* indexBuffer = nullptr;  // the same; 32-bit indices
    UINT indexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;

    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::ID3D11DeviceContext || iid == ShimIID::IUnknown) {
            Out(object, this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const*, ID3D11DepthStencilView* depth) override
    {
        Call("OMSetRenderTargets %u %d", count, depth ? 1 : 0);
    }
    // Fills level 0 of the view's texture and notes the colour. The count and the last colour are
    // updated for a null view or a texture without pixels as well, so tests can watch clears of
    // the back buffer.
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float c[4]) override
    {
        Call("ClearRenderTargetView %g %g %g %g", c[0], c[1], c[2], c[3]);
        NullTexture* t = view ? TextureOf(static_cast<NullView*>(view)->resource) : nullptr;
        // The fill writes four 8-bit channels, so it needs 4-byte pixels; R32_FLOAT has that size
        // but holds a single float.
        if (t && !t->levels.empty() && ShimD3D11_FormatSize(t->desc.Format).pixelBytes == 4 &&
            t->desc.Format != DXGI_FORMAT_R32_FLOAT) {
            uint8_t px[4];
            // Clamped, scaled and rounded to nearest: 0.5 gives 127.5 + 0.5 = 128, and 2.0 gives
            // 255.
            for (int i = 0; i < 4; ++i)
                px[i] = uint8_t(std::clamp(c[i], 0.0f, 1.0f) * 255.0f + 0.5f);
            // This format stores blue first, while the colour comes with red first.
            if (t->desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM)
                std::swap(px[0], px[2]);
            for (size_t i = 0; i + 4 <= t->levels[0].size(); i += 4)
                std::memcpy(&t->levels[0][i], px, 4);
        }
        ++s.clears;
        std::memcpy(s.lastClear, c, sizeof s.lastClear);
    }
    // Treats each pixel as 32 bits with depth in the low 24 and stencil in the high 8. Each flag
    // replaces its own part and keeps the other.
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) override
    {
        Call("ClearDepthStencilView %u %g %u", flags, depth, unsigned(stencil));
        NullTexture* t = view ? TextureOf(static_cast<NullDepthView*>(view)->resource) : nullptr;
        if (!t || t->levels.empty())
            return;
        // The largest 24-bit value, which a float holds exactly. Depth 1 gives 0xFFFFFF, and with
        // stencil 1 the pixel becomes 0x01FFFFFF.
        const uint32_t d = uint32_t(std::clamp(depth, 0.0f, 1.0f) * 16777215.0f);
        for (size_t i = 0; i + 4 <= t->levels[0].size(); i += 4) {
            uint32_t v;
            std::memcpy(&v, &t->levels[0][i], 4);
            if (flags & D3D11_CLEAR_DEPTH)
                v = (v & 0xFF000000u) | d;
            if (flags & D3D11_CLEAR_STENCIL)
                v = (v & 0xFFFFFFu) | uint32_t(stencil) << 24;
            std::memcpy(&t->levels[0][i], &v, 4);
        }
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* v) override
    {
        if (count > 0)
            Call("RSSetViewports %g,%g %gx%g", v->TopLeftX, v->TopLeftY, v->Width, v->Height);
    }
    // Gives out a pointer straight into the stored bytes, so what the caller writes is there for
    // the next draw or copy, before Unmap. Such writes do not appear among the uploads.
    HRESULT Map(ID3D11Resource* resource, UINT, D3D11_MAP type, UINT, D3D11_MAPPED_SUBRESOURCE* mapped) override
    {
        *mapped = D3D11_MAPPED_SUBRESOURCE{};
        if (NullTexture* t = TextureOf(resource)) {
            const HRESULT hr = Call("Map texture %d", int(type));
            // Of textures only staging ones with stored pixels can be mapped, and level 0 is what
            // is returned, whichever subresource was asked for.
            if (FAILED(hr) || t->desc.Usage != D3D11_USAGE_STAGING || t->levels.empty())
                return FAILED(hr) ? hr : E_INVALIDARG;
            mapped->pData = t->levels[0].data();
            mapped->RowPitch = t->Pitch(0);
            mapped->DepthPitch = UINT(t->levels[0].size());
            return hr;
        }
        // What is not a texture is taken to be a NullBuffer. A null resource arrives here too and
        // gets E_INVALIDARG below, after being logged.
        NullBuffer* b = static_cast<NullBuffer*>(static_cast<ID3D11Buffer*>(static_cast<ID3D11DeviceChild*>(resource)));
        const HRESULT hr = Call("Map %s", type == D3D11_MAP_WRITE_DISCARD ? "discard" : "no-overwrite");
        if (FAILED(hr) || !b)
            return FAILED(hr) ? hr : E_INVALIDARG;
        // The whole buffer, with its old contents even for a discard.
        mapped->pData = b->bytes.data();
        mapped->RowPitch = mapped->DepthPitch = UINT(b->bytes.size());
        return hr;
    }
    void Unmap(ID3D11Resource*, UINT) override { Call("Unmap"); }
    void IASetInputLayout(ID3D11InputLayout*) override { Call("IASetInputLayout"); }
    void IASetVertexBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override
    {
        // Draws are recorded from slot 0, so other slots leave the binding alone. The line logged
        // below prints the kept stride and offset, which for another slot are still those of slot
        // 0.
        if (slot == 0 && count > 0) {
            vertexBuffer = buffers ? static_cast<NullBuffer*>(buffers[0]) : nullptr;
            stride = strides ? strides[0] : 0;
            offset = offsets ? offsets[0] : 0;
        }
        Call("IASetVertexBuffers %u %u", stride, offset);
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override
    {
        topology = t;
        Call("IASetPrimitiveTopology %d", int(t));
    }
    void VSSetShader(ID3D11VertexShader*, void* const*, UINT) override { Call("VSSetShader"); }
    void PSSetShader(ID3D11PixelShader*, void* const*, UINT) override { Call("PSSetShader"); }
    void PSSetShaderResources(UINT slot, UINT count, ID3D11ShaderResourceView* const*) override
    {
        Call("PSSetShaderResources %u %u", slot, count);
    }
    void PSSetSamplers(UINT slot, UINT count, ID3D11SamplerState* const*) override
    {
        Call("PSSetSamplers %u %u", slot, count);
    }
    void OMSetBlendState(ID3D11BlendState* state, const float*, UINT mask) override
    {
        Call("OMSetBlendState %d 0x%x", state ? 1 : 0, mask);
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT ref) override
    {
        Call("OMSetDepthStencilState %d %u", state ? 1 : 0, ref);
    }
    void RSSetState(ID3D11RasterizerState* state) override { Call("RSSetState %d", state ? 1 : 0); }
    void RSSetScissorRects(UINT count, const D3D11_RECT* r) override
    {
        // The rectangle is logged as position and size, not as its four edges. Just the first one
        // is logged, and none for a count of zero.
        if (count > 0 && r)
            Call("RSSetScissorRects %d,%d %dx%d", int(r->left), int(r->top), int(r->right - r->left),
                 int(r->bottom - r->top));
    }
    // Textures take a rectangle of one level and buffers a range of bytes. In both cases data
    // points at the first byte for the box, not at the start of the resource.
    void UpdateSubresource(ID3D11Resource* resource, UINT level, const D3D11_BOX* box, const void* data, UINT pitch,
                           UINT) override
    {
        if (NullTexture* t = TextureOf(resource)) {
            Call("UpdateSubresource texture %u", level);
            if (!data || level >= t->levels.size())
                return;
            const ShimFormatSize f = ShimD3D11_FormatSize(t->desc.Format);
            UINT x = 0, y = 0, w = t->LevelWidth(level), h = t->LevelHeight(level);
            if (box) {
                // An empty box, or one that leaves the level, drops the update as a whole; it is
                // not clipped. The call has been logged by then.
                if (box->right <= box->left || box->bottom <= box->top || box->right > w || box->bottom > h)
                    return;
                x = box->left;
                y = box->top;
                w = box->right - box->left;
                h = box->bottom - box->top;
            }
            if (f.blockBytes)
                CopyRect(t->levels[level], t->Pitch(level), x / 4 * f.blockBytes, y / 4,
                         static_cast<const uint8_t*>(data), pitch, (w + 3) / 4 * f.blockBytes, (h + 3) / 4);
            else
                CopyRect(t->levels[level], t->Pitch(level), x * f.pixelBytes, y, static_cast<const uint8_t*>(data),
                         pitch, w * f.pixelBytes, h);
            return;
        }
        NullBuffer* b = static_cast<NullBuffer*>(static_cast<ID3D11Buffer*>(static_cast<ID3D11DeviceChild*>(resource)));
        if (!b || !data)
            return;
        const size_t size = b->bytes.size();
        // Clamped to the buffer: a box from 64 to 512 on 256 bytes copies 64 to 256, and the
        // logged size is the 192 bytes really copied.
        const size_t from = box ? std::min<size_t>(box->left, size) : 0;
        const size_t to = box ? std::min<size_t>(box->right, size) : size;
        Call("UpdateSubresource %d %zu", b->id, to > from ? to - from : 0);
        if (to <= from)
            return;
        std::memcpy(b->bytes.data() + from, data, to - from);
        // Stores a copy of the bytes, so later writes to the buffer do not alter the recorded
        // upload.
        if (s.recording)
            s.uploads.push_back({b->id, b->desc.BindFlags, std::vector<uint8_t>(b->bytes.begin() + long(from),
                                                                                  b->bytes.begin() + long(to))});
    }
    // Copies between the top levels of two textures; the subresource numbers are not looked at.
    // The call is logged even when nothing can be copied.
    void CopySubresourceRegion(ID3D11Resource* destination, UINT, UINT x, UINT y, UINT, ID3D11Resource* source, UINT,
                               const D3D11_BOX* box) override
    {
        Call("CopySubresourceRegion %u,%u", x, y);
        NullTexture* to = TextureOf(destination);
        NullTexture* from = TextureOf(source);
        // Copying a texture onto itself is left out because the rectangles could overlap, which
        // CopyRect does not allow.
        if (!to || !from || to == from || to->levels.empty() || from->levels.empty())
            return;
        const UINT bpp = ShimD3D11_FormatSize(from->desc.Format).pixelBytes;
        // Both need the same pixel size, since bytes are moved without conversion. A pixel size of
        // 0 ends the copy here.
        if (bpp == 0 || bpp != ShimD3D11_FormatSize(to->desc.Format).pixelBytes)
            return;
        ShimCopyRect r;
        if (!ShimD3D11_ClipCopy(from->desc, to->desc, x, y, box, &r))
            return;
        const UINT sx = r.sx, sy = r.sy, w = r.w, h = r.h;
        CopyRect(to->levels[0], to->Pitch(0), x * bpp, y, &from->levels[0][size_t(sy) * from->Pitch(0) + sx * bpp],
                 from->Pitch(0), w * bpp, h);
    }
    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override
    {
        Call("CopyResource");
        NullTexture* to = TextureOf(destination);
        NullTexture* from = TextureOf(source);
        // Levels are copied where their byte sizes agree; size and format are not compared
        // otherwise. Textures without storage have no levels, so nothing happens.
        if (to && from && to != from && to->levels.size() == from->levels.size())
            for (size_t l = 0; l < to->levels.size(); ++l)
                if (to->levels[l].size() == from->levels[l].size())
                    to->levels[l] = from->levels[l];
    }
    void ResolveSubresource(ID3D11Resource* destination, UINT, ID3D11Resource* source, UINT, DXGI_FORMAT format) override
    {
        Call("ResolveSubresource %d", int(format));
        NullTexture* to = TextureOf(destination);
        NullTexture* from = TextureOf(source);
        if (to && from && !to->levels.empty() && !from->levels.empty() &&
            to->levels[0].size() == from->levels[0].size())
            to->levels[0] = from->levels[0];
    }
    void VSSetConstantBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers) override
    {
        // Logs the id of the first buffer of the range, 0 standing for none.
        Call("VSSetConstantBuffers %u %u %d", slot, count,
             (buffers && buffers[0]) ? static_cast<NullBuffer*>(buffers[0])->id : 0);
    }
    void PSSetConstantBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers) override
    {
        Call("PSSetConstantBuffers %u %u %d", slot, count,
             (buffers && buffers[0]) ? static_cast<NullBuffer*>(buffers[0])->id : 0);
    }
    // Records the draw with a copy of the vertex bytes it would read, because the buffer may be
    // rewritten before the test looks.
    void Draw(UINT count, UINT start) override
    {
        Call("Draw %u %u", count, start);
        if (!s.recording)
            return;
        ShimNullDraw d{int(topology), count, start, stride, {}};
        if (vertexBuffer && stride > 0) {
            // With stride 20, start 4, count 3 and offset 0 this is bytes 80 to 140. The end is
            // cut at the buffer's size, and a start beyond it leaves bytes empty, while the draw
            // is recorded all the same.
            const size_t from = size_t(offset) + size_t(start) * stride;
            const size_t to = std::min(vertexBuffer->bytes.size(), from + size_t(count) * stride);
            if (to > from)
                d.bytes.assign(vertexBuffer->bytes.begin() + long(from), vertexBuffer->bytes.begin() + long(to));
        }
        s.draws.push_back(std::move(d));
    }
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT at) override
    {
        // Indices are read as 32-bit values, so another format counts as no index buffer and its
        // draws are logged but not recorded.
        indexBuffer = format == DXGI_FORMAT_R32_UINT ? static_cast<NullBuffer*>(buffer) : nullptr;
        indexOffset = at;
        Call("IASetIndexBuffer %d %u", indexBuffer ? indexBuffer->id : 0, at);
    }
    void DrawIndexed(UINT count, UINT startIndex, int32_t baseVertex) override
    {
        Call("DrawIndexed %u %u %d", count, startIndex, int(baseVertex));
        if (!s.recording || !indexBuffer)
            return;
        // Recorded as the list it stands for: the vertices in index order.
        ShimNullDraw d{int(topology), count, 0, stride, {}};
        if (vertexBuffer && stride > 0) {
            const std::vector<uint8_t>& ib = indexBuffer->bytes;
            for (UINT i = 0; i < count; ++i) {
                const size_t at = size_t(indexOffset) + (size_t(startIndex) + i) * 4;
                // An index beyond the buffer ends the list. The recorded count stays the one asked
                // for, so bytes may hold fewer than count vertices.
                if (at + 4 > ib.size())
                    break;
                uint32_t index;
                std::memcpy(&index, &ib[at], 4);
                // Signed 64-bit, so that a negative baseVertex can take the sum below zero and be
                // caught. Index 2 with base 10 is vertex 12; at stride 16 and offset 32 it starts
                // at byte 224.
                const int64_t vertex = int64_t(index) + baseVertex;
                const size_t from = size_t(offset) + size_t(vertex) * stride;
                if (vertex < 0 || from + stride > vertexBuffer->bytes.size())
                    break;
                d.bytes.insert(d.bytes.end(), vertexBuffer->bytes.begin() + long(from),
                               vertexBuffer->bytes.begin() + long(from + stride));
            }
        }
        s.draws.push_back(std::move(d));
    }
    void Flush() override { Call("Flush"); }
    void ClearState() override
    {
        // Later calls to Draw are recorded without bytes, and later calls to DrawIndexed are not
        // recorded at all.
        vertexBuffer = nullptr;
        indexBuffer = nullptr;
        Call("ClearState");
    }
};

struct NullD3DDevice : ShimRefCounted<ID3D11Device> {
    // Made with the device, which holds one reference until its destructor; GetImmediateContext
    // adds one for each caller.
    NullContext* context = new NullContext;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ShimStateCache<D3D11_SAMPLER_DESC, ID3D11SamplerState> samplers;
    ShimStateCache<D3D11_BLEND_DESC, ID3D11BlendState> blends;
    ShimStateCache<D3D11_DEPTH_STENCIL_DESC, ID3D11DepthStencilState> depths;
    ShimStateCache<D3D11_RASTERIZER_DESC, ID3D11RasterizerState> rasters;
    // The kept object for desc, or a new one kept from now on.
    template <class Desc, class State>
    static State* Shared(ShimStateCache<Desc, State>& cache, const Desc& desc)
    {
        if (State* kept = cache.Find(desc))
            return kept;
        State* made = new NullChild<State>;
        cache.Keep(desc, made);
        return made;
    }
    ~NullD3DDevice() override { context->Release(); }
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        *object = nullptr;
        if (iid == ShimIID::IDXGIDevice) {
            HRESULT hr = Call("QueryInterface IDXGIDevice");
            if (FAILED(hr))
                return hr;
            *object = static_cast<IDXGIDevice*>(new NullDxgiDevice);
            return S_OK;
        }
        if (iid == ShimIID::ID3D11Device || iid == ShimIID::IUnknown) {
            Out(object, this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                            ID3D11Texture2D** texture) override
    {
        *texture = nullptr;
        HRESULT hr = Call("CreateTexture2D %ux%u %d levels %u samples %u bind 0x%x usage %d", desc->Width,
                          desc->Height, int(desc->Format), desc->MipLevels, desc->SampleDesc.Count, desc->BindFlags,
                          int(desc->Usage));
        if (FAILED(hr))
            return hr;
        // 16384 is Direct3D 11's limit for a side of a 2D texture. A format with neither a pixel
        // nor a block size is refused too, as its levels would have no bytes.
        if (desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 || desc->Height > 16384 ||
            ShimD3D11_FormatSize(desc->Format).pixelBytes + ShimD3D11_FormatSize(desc->Format).blockBytes == 0)
            return E_INVALIDARG;
        NullTexture* t = new NullTexture;
        t->desc = *desc;
        // Must come before the initial data is copied, since it settles the number of levels and
        // gives them their bytes.
        t->Allocate();
        // initial has to hold an entry for each level, counted after a 0 in MipLevels has become
        // the full chain. An entry without data leaves its level zeroed.
        if (initial)
            for (UINT l = 0; l < t->desc.MipLevels; ++l)
                if (initial[l].pSysMem)
                    CopyRect(t->levels[l], t->Pitch(l), 0, 0, static_cast<const uint8_t*>(initial[l].pSysMem),
                             initial[l].SysMemPitch, t->Pitch(l), t->Rows(l));
        *texture = t;
        return S_OK;
    }
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override
    {
        *view = nullptr;
        HRESULT hr = Call("CreateDepthStencilView %d %d", desc ? int(desc->Format) : 0, desc ? int(desc->ViewDimension) : 0);
        if (FAILED(hr))
            return hr;
        NullDepthView* v = new NullDepthView;
        v->resource = resource;
        // The view's own reference, released by its destructor, so the texture outlives the
        // caller's reference while the view exists.
        resource->AddRef();
        *view = v;
        return S_OK;
    }
    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override
    {
        *support = 0;
        HRESULT hr = Call("CheckFormatSupport %d", int(format));
        if (FAILED(hr))
            return hr;
        for (const auto& [f, bits] : s.formatSupport)
            if (f == format) {
                *support = bits;
                return S_OK;
            }
        // Without an override, a format is supported exactly when its size is known.
        if (ShimD3D11_FormatSize(format).pixelBytes + ShimD3D11_FormatSize(format).blockBytes == 0)
            return E_FAIL;
        *support = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE |
                   D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE;
        return S_OK;
    }
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                   ID3D11RenderTargetView** view) override
    {
        *view = nullptr;
        HRESULT hr = Call("CreateRenderTargetView");
        if (FAILED(hr))
            return hr;
        NullView* v = new NullView;
        v->resource = resource;
        resource->AddRef();
        *view = v;
        return S_OK;
    }
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override
    {
        *view = nullptr;
        HRESULT hr = desc ? Call("CreateShaderResourceView %d %d", int(desc->Format), int(desc->ViewDimension))
                          : Call("CreateShaderResourceView");
        if (SUCCEEDED(hr)) {
            NullShaderView* v = new NullShaderView;
            v->resource = resource;
            // A view without a resource is allowed here, unlike in the other two view methods,
            // which call AddRef without a test.
            if (resource)
                resource->AddRef();
            *view = v;
        }
        return hr;
    }
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                         ID3D11Buffer** buffer) override
    {
        *buffer = nullptr;
        HRESULT hr = Call("CreateBuffer %u usage %d bind 0x%x", desc->ByteWidth, int(desc->Usage), desc->BindFlags);
        if (FAILED(hr))
            return hr;
        NullBuffer* b = new NullBuffer;
        b->desc = *desc;
        b->bytes.assign(desc->ByteWidth, 0);
        if (initial && initial->pSysMem)
            std::memcpy(b->bytes.data(), initial->pSysMem, desc->ByteWidth);
        // Taken after the script has been asked, so a failed creation uses no number and ids
        // follow the order of successful ones.
        b->id = s.nextBufferId++;
        *buffer = b;
        return hr;
    }
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** sampler) override
    {
        *sampler = nullptr;
        HRESULT hr = Call("CreateSamplerState 0x%x %d %d", int(desc->Filter), int(desc->AddressU), int(desc->AddressV));
        // Stored before the result is tested, so that a test can inspect a description whose
        // creation it made fail. The other state methods do the same.
        s.sampler = *desc;
        if (SUCCEEDED(hr))
            *sampler = Shared(samplers, *desc);
        return hr;
    }
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override
    {
        *state = nullptr;
        const D3D11_RENDER_TARGET_BLEND_DESC& t = desc->RenderTarget[0];
        HRESULT hr = Call("CreateBlendState %d %d %d %d %d %d %d %u", t.BlendEnable, int(t.SrcBlend), int(t.DestBlend),
                          int(t.BlendOp), int(t.SrcBlendAlpha), int(t.DestBlendAlpha), int(t.BlendOpAlpha),
                          unsigned(t.RenderTargetWriteMask));
        s.blend = *desc;
        if (SUCCEEDED(hr))
            *state = Shared(blends, *desc);
        return hr;
    }
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override
    {
        *state = nullptr;
        HRESULT hr = Call("CreateDepthStencilState %d %d %d %d", desc->DepthEnable, int(desc->DepthWriteMask),
                          int(desc->DepthFunc), desc->StencilEnable);
        s.depth = *desc;
        if (SUCCEEDED(hr))
            *state = Shared(depths, *desc);
        return hr;
    }
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override
    {
        *state = nullptr;
        HRESULT hr = Call("CreateRasterizerState %d %d", int(desc->FillMode), int(desc->CullMode));
        s.raster = *desc;
        if (SUCCEEDED(hr))
            *state = Shared(rasters, *desc);
        return hr;
    }
    HRESULT CreateVertexShader(const void*, size_t, void*, ID3D11VertexShader** shader) override
    {
        *shader = nullptr;
        HRESULT hr = Call("CreateVertexShader");
        if (SUCCEEDED(hr))
            *shader = new NullChild<ID3D11VertexShader>;
        return hr;
    }
    HRESULT CreatePixelShader(const void*, size_t, void*, ID3D11PixelShader** shader) override
    {
        *shader = nullptr;
        HRESULT hr = Call("CreatePixelShader");
        if (SUCCEEDED(hr))
            *shader = new NullChild<ID3D11PixelShader>;
        return hr;
    }
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT count, const void*, size_t,
                              ID3D11InputLayout** layout) override
    {
        *layout = nullptr;
        HRESULT hr = Call("CreateInputLayout %u", count);
        if (SUCCEEDED(hr))
            *layout = new NullChild<ID3D11InputLayout>;
        return hr;
    }
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT samples, UINT* levels) override
    {
        *levels = 0;
        HRESULT hr = Call("CheckMultisampleQualityLevels %d %u", int(format), samples);
        if (FAILED(hr))
            return hr;
        // Turns a sample count into a column. One sample, or a count not listed, gives column 0
        // and so the answer 0, meaning unsupported. Both 24-bit depth formats below read the depth
        // row.
        const int slot = samples == 2 ? 1 : samples == 4 ? 2 : samples == 8 ? 3 : samples == 16 ? 4 : 0;
        *levels = slot ? s.msaa[format == DXGI_FORMAT_D24_UNORM_S8_UINT || format == DXGI_FORMAT_R24G8_TYPELESS ? 1 : 0][slot] : 0;
        return S_OK;
    }
    void GetImmediateContext(ID3D11DeviceContext** out) override
    {
        context->AddRef();
        *out = context;
    }
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return level; }
    HRESULT GetDeviceRemovedReason() override { return s.removedReason; }
    HRESULT ShimSetShaderBindings(ID3D11DeviceChild* shader, const ShimShaderBinding* blocks, UINT blockCount,
                                  const ShimShaderBinding* samplers, UINT samplerCount) override
    {
        // Builds a line such as "ShimSetShaderBindings Name=b0 Other=s1", with b before the slots
        // of blocks and s before those of samplers; a null name is left empty.
        std::string line = "ShimSetShaderBindings";
        for (UINT i = 0; blocks && i < blockCount; ++i)
            line += std::string(" ") + (blocks[i].name ? blocks[i].name : "") + "=b" + std::to_string(blocks[i].slot);
        for (UINT i = 0; samplers && i < samplerCount; ++i)
            line += std::string(" ") + (samplers[i].name ? samplers[i].name : "") + "=s" +
                    std::to_string(samplers[i].slot);
        // Passed through "%s" so that a percent sign in a name is not read as a format. A null
        // shader is refused without being logged.
        return shader ? Call("%s", line.c_str()) : E_INVALIDARG;
    }
    // Not a call the log records.
    bool ShimWindowKeepsAlpha(ID3D11Resource*) override { return false; }
    bool ShimVerticesOnProcessor() override { return s.verticesOnProcessor; }
    // Fills width * 4 bytes in each of height rows of out, pitch bytes apart. When the texture has
    // no stored 4-byte pixels or the rectangle leaves it, the rows are zeroed and the call still
    // succeeds, so out holds no stale data.
    HRESULT ShimReadPixels(ID3D11Resource* resource, UINT x, UINT y, UINT width, UINT height, void* out,
                           UINT pitch) override
    {
        HRESULT hr = Call("ShimReadPixels %ux%u", width, height);
        if (FAILED(hr))
            return hr;
        NullTexture* t = TextureOf(resource);
        const bool kept = t && !t->levels.empty() && ShimD3D11_FormatSize(t->desc.Format).pixelBytes == 4 &&
                          x + width <= t->desc.Width && y + height <= t->desc.Height;
        for (UINT row = 0; row < height; ++row) {
            uint8_t* to = static_cast<uint8_t*>(out) + row * pitch;
            // The bytes keep the texture's own channel order; no conversion takes place.
            if (kept)
                std::memcpy(to, &t->levels[0][size_t(y + row) * t->Pitch(0) + x * 4], width * 4);
            else
                std::memset(to, 0, width * 4);
        }
        return hr;
    }
};

const char* LevelName(D3D_FEATURE_LEVEL level)
{
    switch (level) {
    case D3D_FEATURE_LEVEL_11_1: return "11.1";
    case D3D_FEATURE_LEVEL_11_0: return "11.0";
    case D3D_FEATURE_LEVEL_10_1: return "10.1";
    case D3D_FEATURE_LEVEL_10_0: return "10.0";
    case D3D_FEATURE_LEVEL_9_3: return "9.3";
    case D3D_FEATURE_LEVEL_9_2: return "9.2";
    case D3D_FEATURE_LEVEL_9_1: return "9.1";
    }
    return "?";
}

// Grants the first level in the list, so levels must hold at least one entry. The driver type and
// level are in the logged line, so a script can refuse "D3D11CreateDevice hardware" and let "warp"
// through, or refuse a single level. On failure the outputs are not written.
HRESULT Null_CreateDevice(D3D_DRIVER_TYPE type, UINT, const D3D_FEATURE_LEVEL* levels, UINT, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    HRESULT hr = Call("D3D11CreateDevice %s %s", type == D3D_DRIVER_TYPE_HARDWARE ? "hardware"
                                                 : type == D3D_DRIVER_TYPE_WARP   ? "warp"
                                                                                  : "other",
                      LevelName(levels[0]));
    if (FAILED(hr))
        return hr;
    NullD3DDevice* d = new NullD3DDevice;
    d->level = levels[0];
    *device = d;
    // Adds the caller's reference to the one the device holds.
    d->GetImmediateContext(context);
    if (level)
        *level = levels[0];
    return S_OK;
}

HRESULT Null_CompositionTiming(HWND, DWM_TIMING_INFO* info)
{
    Call("DwmGetCompositionTimingInfo");
    // The result comes from the timing setter; what Call answers is not used here.
    if (FAILED(s.timingResult))
        return s.timingResult;
    // A rate as a fraction over 1000, rounded to nearest: 59.94 Hz becomes 59940 / 1000.
    info->rateRefresh = {UINT(s.refreshHz * 1000.0 + 0.5), 1000};
    info->rateCompose = {UINT(s.composeHz * 1000.0 + 0.5), 1000};
    return S_OK;
}

}  // namespace

const D3D11Backend g_D3D11BackendNull = {"null", Null_CreateDevice, Null_CompositionTiming};

// Puts the script and the records back to their defaults. Objects already created are not touched,
// and as buffer ids start at 1 again, a buffer from before can share its number with a new one.
void ShimD3D11Null_Reset()
{
    s.failureCount = 0;
    s.calls.clear();
    s.recording = true;
    s.verticesOnProcessor = false;
    s.countUsed = 0;
    // Has to go with countUsed: a slot left behind would point at a count that now belongs to
    // another call or to none.
    std::fill(std::begin(s.formats), std::end(s.formats), NullState::FormatSlot{});
    // The other outputs can keep old values, since an outputCount of 1 puts them out of
    // EnumOutputs' reach.
    s.outputs[0] = {{0, 0, 1920, 1080}, MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), nullptr};
    s.outputCount = 1;
    s.factoryVersion = 5;
    s.tearing = true;
    for (auto& format : s.msaa)
        for (UINT& v : format)
            v = 1;
    s.refreshHz = s.composeHz = 60.0;
    s.timingResult = S_OK;
    s.stats = DXGI_FRAME_STATISTICS{};
    s.statsResult = DXGI_ERROR_UNSUPPORTED;
    s.vblankUs = 16667;
    s.virtualRefresh = true;
    s.lastRefresh = 0;
    s.fullscreen = FALSE;
    s.clears = 0;
    std::memset(s.lastClear, 0, sizeof s.lastClear);
    s.draws.clear();
    s.nextBufferId = 1;
    s.removedReason = S_OK;
    s.formatSupport.clear();
    s.uploads.clear();
    s.blend = D3D11_BLEND_DESC{};
    s.depth = D3D11_DEPTH_STENCIL_DESC{};
    s.raster = D3D11_RASTERIZER_DESC{};
    s.sampler = D3D11_SAMPLER_DESC{};
}

// Swapping hands over the list without copying and leaves an empty one, so each take returns what
// came after the previous one.
std::vector<ShimNullDraw> ShimD3D11Null_TakeDraws()
{
    std::vector<ShimNullDraw> out;
    out.swap(s.draws);
    return out;
}

std::vector<ShimNullUpload> ShimD3D11Null_TakeUploads()
{
    std::vector<ShimNullUpload> out;
    out.swap(s.uploads);
    return out;
}

// GetDeviceRemovedReason returns this without logging. Other calls go on working, so a full device
// loss also needs scripted failures.
void ShimD3D11Null_SetRemovedReason(HRESULT reason) { s.removedReason = reason; }

const D3D11_BLEND_DESC& ShimD3D11Null_LastBlendDesc() { return s.blend; }
const D3D11_DEPTH_STENCIL_DESC& ShimD3D11Null_LastDepthStencilDesc() { return s.depth; }
const D3D11_RASTERIZER_DESC& ShimD3D11Null_LastRasterizerDesc() { return s.raster; }
const D3D11_SAMPLER_DESC& ShimD3D11Null_LastSamplerDesc() { return s.sampler; }

// The prefix is compared with the start of the line, so "CreateSwapChain" also catches
// CreateSwapChainForHwnd and "Draw" catches DrawIndexed; a space at the end limits it to one call.
// Arguments can be included, as in "Present 1 ".
void ShimD3D11Null_Fail(const char* prefix, HRESULT hr, int times)
{
    // With all 16 slots used the request is dropped. Spent entries count as used until a reset.
    if (s.failureCount >= 16)
        return;
    Failure& f = s.failures[s.failureCount++];
    std::snprintf(f.prefix, sizeof f.prefix, "%s", prefix);
    f.hr = hr;
    f.times = times;
}

std::vector<std::string> ShimD3D11Null_TakeCalls()
{
    std::vector<std::string> out;
    out.swap(s.calls);
    return out;
}

// Switching off keeps what has been gathered so far. Unrecorded calls avoid formatting unless an
// unspent failure is waiting.
void ShimD3D11Null_SetRecording(bool on) { s.recording = on; }

void ShimD3D11Null_SetVerticesOnProcessor(bool on) { s.verticesOnProcessor = on; }

// Needs the exact name, unlike the prefixes of ShimD3D11Null_Fail. A call that was not made, or
// that found no room in the table, gives 0.
int ShimD3D11Null_CallCount(const char* name)
{
    for (int i = 0; i < s.countUsed; ++i)
        if (std::strcmp(s.counts[i].name, name) == 0)
            return s.counts[i].count;
    return 0;
}

void ShimD3D11Null_SetOutputs(const ShimNullOutput* outputs, int count)
{
    // Limits the count to the table's 8 entries, and a negative one to 0, which stands for a
    // machine without outputs.
    s.outputCount = std::clamp(count, 0, 8);
    for (int i = 0; i < s.outputCount; ++i)
        s.outputs[i] = outputs[i];
}

void ShimD3D11Null_SetFactoryVersion(int version) { s.factoryVersion = version; }
void ShimD3D11Null_SetTearingSupported(bool on) { s.tearing = on; }

void ShimD3D11Null_SetMultisampleLevels(DXGI_FORMAT format, UINT samples, UINT levels)
{
    const int slot = samples == 2 ? 1 : samples == 4 ? 2 : samples == 8 ? 3 : samples == 16 ? 4 : 0;
    // An unlisted sample count is ignored, which keeps column 0 out of use.
    if (slot)
        s.msaa[format == DXGI_FORMAT_D24_UNORM_S8_UINT ? 1 : 0][slot] = levels;
}

// refreshHz also sets the pace of Present, where zero or less turns the waiting off. The result
// affects the timing query alone.
void ShimD3D11Null_SetCompositionTiming(double refreshHz, double composeHz, HRESULT result)
{
    s.refreshHz = refreshHz;
    s.composeHz = composeHz;
    s.timingResult = result;
}

void ShimD3D11Null_SetFrameStatistics(const DXGI_FRAME_STATISTICS& stats, HRESULT result)
{
    s.stats = stats;
    s.statsResult = result;
}

void ShimD3D11Null_SetVBlankMicroseconds(int64_t microseconds) { s.vblankUs = microseconds; }
// Off makes Present return at once for any interval, which suits tests that do not measure pacing.
void ShimD3D11Null_SetVirtualRefresh(bool on) { s.virtualRefresh = on; }
// Changes the flag without a logged call, as when full screen is left from outside the program.
void ShimD3D11Null_SetFullscreenState(bool on) { s.fullscreen = on ? TRUE : FALSE; }
int ShimD3D11Null_ClearCount() { return s.clears; }
void ShimD3D11Null_LastClearColour(float colour[4]) { std::memcpy(colour, s.lastClear, sizeof s.lastClear); }

namespace {
// Runs the reset once at program start, since the msaa table has no initial values of its own. It
// works because s is defined earlier in the same file and is therefore constructed first.
struct NullStart {
    NullStart() { ShimD3D11Null_Reset(); }
} s_nullStart;
}  // namespace

void ShimD3D11Null_SetFormatSupport(DXGI_FORMAT format, UINT support)
{
    // A format has at most one entry, so setting it again replaces the old bits. Only a reset
    // removes it and brings the default answer back.
    for (auto& [f, bits] : s.formatSupport)
        if (f == format) {
            bits = support;
            return;
        }
    s.formatSupport.emplace_back(format, support);
}
