#include "Shim/WASAPI/null/WASAPI_Null.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "Shim/WASAPI/WASAPI_Backend.h"

namespace {

struct NullState {
    std::mutex lock;
    std::condition_variable changed;
    uint32_t failFrom[size_t(ShimWASAPIStep::Count)];
    HRESULT failWith[size_t(ShimWASAPIStep::Count)];
    uint32_t calls[size_t(ShimWASAPIStep::Count)];
    WAVEFORMATEXTENSIBLE mixFormat;
    REFERENCE_TIME period;
    UINT32 bufferFrames;
    std::deque<UINT32> padding;
    std::vector<ShimWASAPICall> records;
    std::vector<ShimWASAPIBlock> blocks;
    std::atomic<int32_t> live{0};

    NullState() { Reset(); }
    void Reset()
    {
        for (size_t i = 0; i < size_t(ShimWASAPIStep::Count); ++i) {
            failFrom[i] = UINT32_MAX;
            failWith[i] = E_FAIL;
            calls[i] = 0;
        }
        std::memset(&mixFormat, 0, sizeof mixFormat);
        mixFormat.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        mixFormat.Format.nChannels = 2;
        mixFormat.Format.nSamplesPerSec = 48000;
        mixFormat.Format.wBitsPerSample = 32;
        mixFormat.Format.nBlockAlign = 8;
        mixFormat.Format.nAvgBytesPerSec = 48000 * 8;
        mixFormat.Format.cbSize = 22;
        mixFormat.Samples.wValidBitsPerSample = 32;
        mixFormat.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        mixFormat.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        period = 100000;
        bufferFrames = 960;
        padding.clear();
        records.clear();
        blocks.clear();
    }
};

NullState& State()
{
    static NullState state;
    return state;
}

// Counts the call and answers the scripted failure, or S_OK. Call with the lock held.
HRESULT Null_Enter(NullState& s, ShimWASAPIStep step)
{
    size_t i = size_t(step);
    uint32_t index = s.calls[i]++;
    return index >= s.failFrom[i] ? s.failWith[i] : S_OK;
}

void Null_Record(NullState& s, ShimWASAPIStep step, HRESULT hr, UINT32 frames = 0, DWORD flags = 0)
{
    s.records.push_back({step, frames, flags, hr});
    s.changed.notify_all();
}

template <class Interface>
class NullObject : public ShimWASAPIObject<Interface> {
public:
    NullObject() { State().live.fetch_add(1); }
    ~NullObject() override { State().live.fetch_sub(1); }
};

class NullClient final : public NullObject<IAudioClient> {
public:
    bool initialised = false;
    UINT32 blockAlign = 8;

    HRESULT Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME, const WAVEFORMATEX* format,
                       const GUID*) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::Initialize);
        if (SUCCEEDED(hr) && !format)
            hr = E_POINTER;
        if (SUCCEEDED(hr)) {
            initialised = true;
            blockAlign = format->nBlockAlign;
        }
        Null_Record(s, ShimWASAPIStep::Initialize, hr);
        return hr;
    }
    HRESULT GetBufferSize(UINT32* frames) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetBufferSize);
        if (SUCCEEDED(hr))
            *frames = s.bufferFrames;
        Null_Record(s, ShimWASAPIStep::GetBufferSize, hr, SUCCEEDED(hr) ? *frames : 0);
        return hr;
    }
    HRESULT GetCurrentPadding(UINT32* frames) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetCurrentPadding);
        if (SUCCEEDED(hr)) {
            if (s.padding.empty()) {
                *frames = s.bufferFrames;
            } else {
                *frames = s.padding.front();
                s.padding.pop_front();
            }
        }
        Null_Record(s, ShimWASAPIStep::GetCurrentPadding, hr, SUCCEEDED(hr) ? *frames : 0);
        return hr;
    }
    HRESULT GetMixFormat(WAVEFORMATEX** out) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetMixFormat);
        if (SUCCEEDED(hr)) {
            auto* format = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
            *format = s.mixFormat;
            *out = &format->Format;
        }
        Null_Record(s, ShimWASAPIStep::GetMixFormat, hr);
        return hr;
    }
    HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetDevicePeriod);
        if (SUCCEEDED(hr)) {
            if (defaultPeriod)
                *defaultPeriod = s.period;
            if (minimumPeriod)
                *minimumPeriod = s.period;
        }
        Null_Record(s, ShimWASAPIStep::GetDevicePeriod, hr);
        return hr;
    }
    HRESULT Start() override { return Simple(ShimWASAPIStep::Start); }
    HRESULT Stop() override { return Simple(ShimWASAPIStep::Stop); }
    HRESULT SetEventHandle(HANDLE event) override
    {
        HRESULT hr = Simple(ShimWASAPIStep::SetEventHandle);
        // A short pace keeps an idle render thread from spinning.
        if (SUCCEEDED(hr))
            ShimWASAPI_SetEventPeriod(event, 1000000);
        return hr;
    }
    HRESULT GetService(REFIID iid, void** out) override;

private:
    HRESULT Simple(ShimWASAPIStep step)
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, step);
        Null_Record(s, step, hr);
        return hr;
    }
};

class NullRenderClient final : public NullObject<IAudioRenderClient> {
public:
    explicit NullRenderClient(NullClient* client) : m_client(client) { m_client->AddRef(); }
    ~NullRenderClient() override { m_client->Release(); }

    HRESULT GetBuffer(UINT32 frames, BYTE** data) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetBuffer);
        if (SUCCEEDED(hr)) {
            m_block.assign(size_t(frames) * m_client->blockAlign, 0);
            *data = m_block.data();
        }
        Null_Record(s, ShimWASAPIStep::GetBuffer, hr, frames);
        return hr;
    }
    HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::ReleaseBuffer);
        if (SUCCEEDED(hr)) {
            size_t bytes = size_t(frames) * m_client->blockAlign;
            if (bytes > m_block.size())
                bytes = m_block.size();
            s.blocks.push_back({frames, flags, std::vector<BYTE>(m_block.begin(), m_block.begin() + bytes)});
        }
        Null_Record(s, ShimWASAPIStep::ReleaseBuffer, hr, frames, flags);
        return hr;
    }

private:
    NullClient* m_client;
    std::vector<BYTE> m_block;
};

HRESULT NullClient::GetService(REFIID iid, void** out)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetService);
    if (SUCCEEDED(hr) && !(iid == IID_IAudioRenderClient))
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr))
        *out = static_cast<IAudioRenderClient*>(new NullRenderClient(this));
    Null_Record(s, ShimWASAPIStep::GetService, hr);
    return hr;
}

class NullDevice final : public NullObject<IMMDevice> {
public:
    HRESULT Activate(REFIID iid, DWORD, void*, void** out) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::Activate);
        if (SUCCEEDED(hr) && !(iid == IID_IAudioClient))
            hr = E_NOINTERFACE;
        if (SUCCEEDED(hr))
            *out = static_cast<IAudioClient*>(new NullClient);
        Null_Record(s, ShimWASAPIStep::Activate, hr);
        return hr;
    }
};

class NullEnumerator final : public NullObject<IMMDeviceEnumerator> {
public:
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** endpoint) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetDefaultAudioEndpoint);
        if (SUCCEEDED(hr) && flow != eRender)
            hr = E_INVALIDARG;
        if (SUCCEEDED(hr))
            *endpoint = new NullDevice;
        Null_Record(s, ShimWASAPIStep::GetDefaultAudioEndpoint, hr);
        return hr;
    }
};

HRESULT Null_CreateEnumerator(IMMDeviceEnumerator** out)
{
    *out = new NullEnumerator;
    return S_OK;
}

}  // namespace

const WASAPIBackend g_WASAPIBackendNull = {"null", Null_CreateEnumerator};

const char* ShimWASAPINull_StepName(ShimWASAPIStep step)
{
    switch (step) {
    case ShimWASAPIStep::GetDefaultAudioEndpoint: return "GetDefaultAudioEndpoint";
    case ShimWASAPIStep::Activate: return "Activate";
    case ShimWASAPIStep::GetMixFormat: return "GetMixFormat";
    case ShimWASAPIStep::GetDevicePeriod: return "GetDevicePeriod";
    case ShimWASAPIStep::Initialize: return "Initialize";
    case ShimWASAPIStep::GetBufferSize: return "GetBufferSize";
    case ShimWASAPIStep::SetEventHandle: return "SetEventHandle";
    case ShimWASAPIStep::GetService: return "GetService";
    case ShimWASAPIStep::GetCurrentPadding: return "GetCurrentPadding";
    case ShimWASAPIStep::GetBuffer: return "GetBuffer";
    case ShimWASAPIStep::ReleaseBuffer: return "ReleaseBuffer";
    case ShimWASAPIStep::Start: return "Start";
    case ShimWASAPIStep::Stop: return "Stop";
    case ShimWASAPIStep::Count: break;
    }
    return "?";
}

void ShimWASAPINull_Reset()
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.Reset();
}

void ShimWASAPINull_FailStep(ShimWASAPIStep step, uint32_t fromCall, HRESULT hr)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.failFrom[size_t(step)] = fromCall;
    s.failWith[size_t(step)] = hr;
}

void ShimWASAPINull_SetMixFormat(const WAVEFORMATEXTENSIBLE& format)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.mixFormat = format;
}

void ShimWASAPINull_SetPeriod(REFERENCE_TIME period)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.period = period;
}

void ShimWASAPINull_SetBufferSize(UINT32 frames)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.bufferFrames = frames;
}

void ShimWASAPINull_SetPadding(const std::vector<UINT32>& script)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.padding.assign(script.begin(), script.end());
}

std::vector<ShimWASAPICall> ShimWASAPINull_Calls()
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.records;
}

std::vector<ShimWASAPIBlock> ShimWASAPINull_Blocks()
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.blocks;
}

uint32_t ShimWASAPINull_CallCount(ShimWASAPIStep step)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.calls[size_t(step)];
}

bool ShimWASAPINull_WaitForCalls(ShimWASAPIStep step, uint32_t count, uint32_t timeoutMs)
{
    NullState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    return s.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return s.calls[size_t(step)] >= count; });
}

int32_t ShimWASAPINull_LiveObjects() { return State().live.load(); }
