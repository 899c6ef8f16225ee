/*
 * Answers the audio device calls from a script instead of hardware, all of them through one
 * process-wide state that the functions at the end fill and read back. An enumerator makes devices
 * and collections, a device makes an audio client, and that makes the render or capture client
 * which keeps a reference to it. A scripted method takes the state's lock, gets its count and
 * scripted failure from Null_Enter, does its work and ends in Null_Record before letting go of the
 * lock. The state outlives the objects, so one run's script and records last until
 * ShimWASAPINull_Reset.
 */
#include "Shim/WASAPI/null/WASAPI_Null.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "Shim/WASAPI/WASAPI_Backend.h"

namespace {

// The lock guards everything here except live. It is not recursive, so a method that holds it must
// not call another that takes it, such as NullClient::Simple.
struct NullState {
    std::mutex lock;
    std::condition_variable changed;
    // For each step, the zero-based number of the first call that fails. That call and the later
    // ones answer failWith, until the script or the counts change.
    uint32_t failFrom[size_t(ShimWASAPIStep::Count)];
    HRESULT failWith[size_t(ShimWASAPIStep::Count)];
    uint32_t calls[size_t(ShimWASAPIStep::Count)];
    WAVEFORMATEXTENSIBLE mixFormat;
    REFERENCE_TIME period;
    int64_t eventPeriodNs;  // how often a handed event ends its waits
    UINT32 bufferFrames;
    // Answers for GetCurrentPadding, used up from the front, one a call.
    std::deque<UINT32> padding;
    std::vector<ShimWASAPICall> records;
    std::vector<ShimWASAPIBlock> blocks;
    std::vector<std::string> captureNames;
    WAVEFORMATEXTENSIBLE captureFormat;
    std::deque<ShimWASAPIPacket> packets;
    // Atomic rather than guarded, because objects are also constructed while the lock is held and
    // taking it again would deadlock.
    std::atomic<int32_t> live{0};

    // Needs no lock: the static in State() is finished before any caller gets a reference to it.
    NullState() { Reset(); }
    // Once the state is shared, the caller must hold the lock. live is left alone, since objects
    // made before a reset still exist and will count themselves down later.
    void Reset()
    {
        for (size_t i = 0; i < size_t(ShimWASAPIStep::Count); ++i) {
            // A limit that the call counts do not reach in practice, so no step fails until one is
            // scripted.
            failFrom[i] = UINT32_MAX;
            failWith[i] = E_FAIL;
            calls[i] = 0;
        }
        // The default endpoint is stereo float at 48000 Hz: 2 channels of 4 bytes make a block of
        // 8, and 48000 * 8 gives 384000 bytes a second. These fields must be changed together, as
        // nothing derives one from another.
        std::memset(&mixFormat, 0, sizeof mixFormat);
        mixFormat.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        mixFormat.Format.nChannels = 2;
        mixFormat.Format.nSamplesPerSec = 48000;
        mixFormat.Format.wBitsPerSample = 32;
        mixFormat.Format.nBlockAlign = 8;
        mixFormat.Format.nAvgBytesPerSec = 48000 * 8;
        // The extensible form's 40 bytes less the 18 of the plain header.
        mixFormat.Format.cbSize = 22;
        mixFormat.Samples.wValidBitsPerSample = 32;
        mixFormat.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        mixFormat.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        // In 100-ns units, so 10 ms, or 480 frames at 48000 Hz. The buffer of 960 frames below
        // therefore holds two periods.
        period = 100000;
        // 1 ms, deliberately apart from period: this one paces the real waits, while period is
        // only the figure GetDevicePeriod reports.
        eventPeriodNs = 1000000;
        bufferFrames = 960;
        padding.clear();
        records.clear();
        blocks.clear();
        captureNames.clear();
        packets.clear();
        // The capture default is mono float at 16000 Hz with blocks of 4 bytes, so a client that
        // mixes up the two endpoints' formats gets a visible mismatch.
        std::memset(&captureFormat, 0, sizeof captureFormat);
        captureFormat.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        captureFormat.Format.nChannels = 1;
        captureFormat.Format.nSamplesPerSec = 16000;
        captureFormat.Format.wBitsPerSample = 32;
        captureFormat.Format.nBlockAlign = 4;
        captureFormat.Format.nAvgBytesPerSec = 16000 * 4;
        captureFormat.Format.cbSize = 22;
        captureFormat.Samples.wValidBitsPerSample = 32;
        captureFormat.dwChannelMask = SPEAKER_FRONT_CENTER;
        captureFormat.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
};

// Built on first use, so the order in which translation units initialise their globals does not
// decide whether the state exists.
NullState& State()
{
    static NullState state;
    return state;
}

// Counts the call and answers the scripted failure, or S_OK. Call with the lock held.
HRESULT Null_Enter(NullState& s, ShimWASAPIStep step)
{
    size_t i = size_t(step);
    // The number before the increment is compared, so with failFrom at 2 the first two calls pass
    // and the third fails. Failed calls are counted too.
    uint32_t index = s.calls[i]++;
    return index >= s.failFrom[i] ? s.failWith[i] : S_OK;
}

// Expects the lock to be held, like Null_Enter. Since the count and the record are made under one
// hold, a thread woken from ShimWASAPINull_WaitForCalls finds the record of the call it waited
// for.
void Null_Record(NullState& s, ShimWASAPIStep step, HRESULT hr, UINT32 frames = 0, DWORD flags = 0)
{
    s.records.push_back({step, frames, flags, hr});
    s.changed.notify_all();
}

// Counts the object in live for as long as it exists, so a reference that was never released shows
// up in ShimWASAPINull_LiveObjects.
template <class Interface>
class NullObject : public ShimWASAPIObject<Interface> {
public:
    NullObject() { State().live.fetch_add(1); }
    ~NullObject() override { State().live.fetch_sub(1); }
};

// Only channel count, rate and bits per sample are compared. The tag, sub-format and channel mask
// take no part, so a plain WAVEFORMATEX can match an extensible one without reading past its 18
// bytes.
bool Format_Same(const WAVEFORMATEX* a, const WAVEFORMATEX& b)
{
    return a->nChannels == b.nChannels && a->nSamplesPerSec == b.nSamplesPerSec &&
           a->wBitsPerSample == b.wBitsPerSample;
}

class NullClient final : public NullObject<IAudioClient> {
public:
    explicit NullClient(bool capture = false) : capture(capture) {}
    bool capture;
    bool initialised = false;
    // Bytes in a frame, taken over from the format given to Initialize. The render and capture
    // clients size their blocks with it; until then it is 8, the block of the default mix format.
    UINT32 blockAlign = 8;

    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX* format, WAVEFORMATEX** closest) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::IsFormatSupported);
        // Cleared before any outcome is known, so a caller may free it whatever the answer was.
        if (closest)
            *closest = nullptr;
        if (SUCCEEDED(hr) && !format)
            hr = E_POINTER;
        // Read from the state at each call, so a format scripted after the client was made takes
        // effect at once.
        const WAVEFORMATEXTENSIBLE& takes = capture ? s.captureFormat : s.mixFormat;
        if (SUCCEEDED(hr) && !Format_Same(format, takes.Format)) {
            // S_FALSE still passes SUCCEEDED, so callers must tell it from S_OK. It is answered
            // even when closest is null and no format can be handed back.
            hr = S_FALSE;
            if (closest) {
                // The whole extensible structure is allocated although the caller gets a pointer
                // to its header, so the fields that cbSize announces can be read. The caller frees
                // it with CoTaskMemFree.
                auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
                *copy = takes;
                *closest = &copy->Format;
            }
        }
        Null_Record(s, ShimWASAPIStep::IsFormatSupported, hr);
        return hr;
    }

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
            // The format is not compared with the scripted one here; whatever block size the
            // caller gives is used from now on.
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
        // On failure *frames was not written and may be uninitialised, so 0 is recorded without
        // reading it.
        Null_Record(s, ShimWASAPIStep::GetBufferSize, hr, SUCCEEDED(hr) ? *frames : 0);
        return hr;
    }
    HRESULT GetCurrentPadding(UINT32* frames) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetCurrentPadding);
        if (SUCCEEDED(hr)) {
            // With the script used up the buffer reads as full, which leaves a writer no room.
            // With 960 frames and a script of 0 and 480, the answers are 0, 480, then 960 from
            // there on, so a writer that fills the free space writes 960 frames, then 480, then
            // none.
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
        // Simple takes and releases the lock itself, so it has to finish before the lock is taken
        // again below.
        HRESULT hr = Simple(ShimWASAPIStep::SetEventHandle);
        // A short pace keeps an idle render thread from spinning.
        if (SUCCEEDED(hr)) {
            NullState& s = State();
            int64_t pace;
            {
                // The pace is copied under the lock and passed on after it is released, so the
                // front's event code is not entered with this lock held. An event keeps the pace
                // it got here; a later ShimWASAPINull_SetEventPeriod reaches only events handed
                // over afterwards.
                std::lock_guard<std::mutex> hold(s.lock);
                pace = s.eventPeriodNs;
            }
            ShimWASAPI_SetEventPeriod(event, pace);
        }
        return hr;
    }
    HRESULT GetService(REFIID iid, void** out) override;

private:
    // The whole body of a step that has no result beyond its HRESULT. It takes the lock, so it
    // must not be called with the lock held.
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
    // The reference keeps the client, and with it blockAlign, alive even if the caller releases
    // the audio client first.
    explicit NullRenderClient(NullClient* client) : m_client(client) { m_client->AddRef(); }
    ~NullRenderClient() override { m_client->Release(); }

    HRESULT GetBuffer(UINT32 frames, BYTE** data) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetBuffer);
        if (SUCCEEDED(hr)) {
            // The block is zeroed on each call, so bytes the caller leaves unwritten show up as
            // zeros and not as the previous block. 480 frames of 8 bytes lend 3840 bytes. The next
            // successful GetBuffer may move the storage, which ends the use of the earlier
            // pointer.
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
            // Keeps the copy inside the lent block. Releasing 960 frames after borrowing 480 of 8
            // bytes asks for 7680 bytes and copies 3840, while the frame count is stored as the
            // caller gave it.
            if (bytes > m_block.size())
                bytes = m_block.size();
            // The bytes are kept as written, even when flags mark them silent, so a reader of the
            // blocks has to look at flags as well.
            s.blocks.push_back({frames, flags, std::vector<BYTE>(m_block.begin(), m_block.begin() + bytes)});
        }
        Null_Record(s, ShimWASAPIStep::ReleaseBuffer, hr, frames, flags);
        return hr;
    }

private:
    NullClient* m_client;
    std::vector<BYTE> m_block;
};

// Hands out the scripted packets in order.
class NullCaptureClient final : public NullObject<IAudioCaptureClient> {
public:
    explicit NullCaptureClient(NullClient* client) : m_client(client) { m_client->AddRef(); }
    ~NullCaptureClient() override { m_client->Release(); }

    HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition, UINT64* counterPosition) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::CaptureGetBuffer);
        // Being out of packets is a success code, not a failure, which is why the test below is
        // for S_OK and not SUCCEEDED.
        if (SUCCEEDED(hr) && s.packets.empty())
            hr = AUDCLNT_S_BUFFER_EMPTY;
        if (hr == S_OK) {
            // The packet is copied into the object because the queue drops it here. The lent
            // pointer stays good until the next packet is lent or this object is destroyed.
            m_lent = s.packets.front();
            s.packets.pop_front();
            // Fits the bytes to the frame count: 160 frames of 4 bytes need 640, so a shorter
            // packet is filled up with zeros and a longer one is cut. A script can thus give
            // frames alone and get silence.
            m_lent.bytes.resize(size_t(m_lent.frames) * m_client->blockAlign);
            *data = m_lent.bytes.data();
            *frames = m_lent.frames;
            *flags = m_lent.flags;
        } else {
            *data = nullptr;
            *frames = 0;
            *flags = 0;
        }
        if (devicePosition)
            *devicePosition = 0;
        if (counterPosition)
            *counterPosition = 0;
        // frames and flags are read back here, so both must be valid pointers on every path,
        // unlike the two positions, which may be null.
        Null_Record(s, ShimWASAPIStep::CaptureGetBuffer, hr, *frames, *flags);
        return hr;
    }
    // Only counts and records, as the packet already left the queue in GetBuffer. The frame count
    // is noted but not compared with what was lent.
    HRESULT ReleaseBuffer(UINT32 frames) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::CaptureReleaseBuffer);
        Null_Record(s, ShimWASAPIStep::CaptureReleaseBuffer, hr, frames);
        return hr;
    }
    HRESULT GetNextPacketSize(UINT32* frames) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        // Looks at the front packet without taking it, so repeated calls give the same size until
        // GetBuffer. A scripted failure reads as 0 frames.
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetNextPacketSize);
        *frames = SUCCEEDED(hr) && !s.packets.empty() ? s.packets.front().frames : 0;
        Null_Record(s, ShimWASAPIStep::GetNextPacketSize, hr, *frames);
        return hr;
    }

private:
    NullClient* m_client;
    ShimWASAPIPacket m_lent;
};

// Defined after both service classes because it constructs them. That happens under the lock,
// which works because their constructors touch only atomic counts. The new object's first
// reference belongs to the caller.
HRESULT NullClient::GetService(REFIID iid, void** out)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetService);
    if (SUCCEEDED(hr) && !(iid == (capture ? IID_IAudioCaptureClient : IID_IAudioRenderClient)))
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr) && capture)
        *out = static_cast<IAudioCaptureClient*>(new NullCaptureClient(this));
    else if (SUCCEEDED(hr))
        *out = static_cast<IAudioRenderClient*>(new NullRenderClient(this));
    Null_Record(s, ShimWASAPIStep::GetService, hr);
    return hr;
}

// Holds its own copy of the name and does not touch the scripted state, so reading a value is
// neither counted nor recorded, and its failures cannot be scripted through a step.
class NullPropertyStore final : public NullObject<IPropertyStore> {
public:
    explicit NullPropertyStore(std::string name) : m_name(std::move(name)) {}
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override
    {
        // Done before the key is checked, so the caller gets an initialised value on failure too.
        PropVariantInit(value);
        if (!(key.fmtid == PKEY_Device_FriendlyName.fmtid) || key.pid != PKEY_Device_FriendlyName.pid ||
            m_name.empty())
            return E_FAIL;
        value->vt = VT_LPWSTR;
        value->pwszVal = ShimWASAPI_WideCopy(m_name.c_str());
        return S_OK;
    }

private:
    std::string m_name;
};

class NullDevice final : public NullObject<IMMDevice> {
public:
    // A render endpoint, or the capture endpoint of that index.
    explicit NullDevice(int32_t captureIndex = -1) : m_capture(captureIndex) {}

    HRESULT Activate(REFIID iid, DWORD, void*, void** out) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::Activate);
        if (SUCCEEDED(hr) && !(iid == IID_IAudioClient))
            hr = E_NOINTERFACE;
        // The sign of the index decides the kind of client, which in turn picks the format it
        // accepts and the service it offers.
        if (SUCCEEDED(hr))
            *out = static_cast<IAudioClient*>(new NullClient(m_capture >= 0));
        Null_Record(s, ShimWASAPIStep::Activate, hr);
        return hr;
    }
    HRESULT GetId(LPWSTR* id) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetId);
        // The third capture endpoint, index 2, is named "capture-2". The id follows the position
        // in the list, not the scripted name, so it stays the same when names change.
        std::string text = m_capture >= 0 ? "capture-" + std::to_string(m_capture) : "render";
        *id = SUCCEEDED(hr) ? ShimWASAPI_WideCopy(text.c_str()) : nullptr;
        Null_Record(s, ShimWASAPIStep::GetId, hr);
        return hr;
    }
    HRESULT OpenPropertyStore(DWORD, IPropertyStore** store) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::OpenPropertyStore);
        // The name is looked up when the store is opened, not when the device was made. The list
        // may have been replaced by a shorter one since then, hence the bounds check.
        std::string name = m_capture >= 0 && size_t(m_capture) < s.captureNames.size() ? s.captureNames[size_t(m_capture)]
                           : m_capture < 0                                           ? "Null render"
                                                                                     : "";
        *store = SUCCEEDED(hr) ? new NullPropertyStore(name) : nullptr;
        Null_Record(s, ShimWASAPIStep::OpenPropertyStore, hr);
        return hr;
    }

private:
    int32_t m_capture;
};

// The count is fixed when the collection is made; scripting other devices later does not change
// it.
class NullCollection final : public NullObject<IMMDeviceCollection> {
public:
    explicit NullCollection(UINT count) : m_count(count) {}
    HRESULT GetCount(UINT* count) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetCount);
        *count = SUCCEEDED(hr) ? m_count : 0;
        Null_Record(s, ShimWASAPIStep::GetCount, hr, *count);
        return hr;
    }
    HRESULT Item(UINT index, IMMDevice** device) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::Item);
        // Valid indexes run from 0 to one below the count, so an empty collection refuses all of
        // them.
        if (SUCCEEDED(hr) && index >= m_count)
            hr = E_INVALIDARG;
        *device = SUCCEEDED(hr) ? new NullDevice(int32_t(index)) : nullptr;
        // The index goes into the record's frames field, so the records show which endpoint was
        // asked for.
        Null_Record(s, ShimWASAPIStep::Item, hr, index);
        return hr;
    }

private:
    UINT m_count;
};

class NullEnumerator final : public NullObject<IMMDeviceEnumerator> {
public:
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** endpoint) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::GetDefaultAudioEndpoint);
        // A request for a default capture endpoint is refused here; capture endpoints are reached
        // through EnumAudioEndpoints.
        if (SUCCEEDED(hr) && flow != eRender)
            hr = E_INVALIDARG;
        if (SUCCEEDED(hr))
            *endpoint = new NullDevice;
        Null_Record(s, ShimWASAPIStep::GetDefaultAudioEndpoint, hr);
        return hr;
    }
    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD, IMMDeviceCollection** devices) override
    {
        NullState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        HRESULT hr = Null_Enter(s, ShimWASAPIStep::EnumAudioEndpoints);
        if (SUCCEEDED(hr) && flow != eCapture)
            hr = E_INVALIDARG;
        *devices = SUCCEEDED(hr) ? new NullCollection(UINT(s.captureNames.size())) : nullptr;
        Null_Record(s, ShimWASAPIStep::EnumAudioEndpoints, hr);
        return hr;
    }
    // Registering and unregistering have no step of their own: they go straight to the list shared
    // by the back ends and leave no count or record.
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override
    {
        if (!client)
            return E_POINTER;
        ShimWASAPI_RegisterClient(client);
        return S_OK;
    }
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override
    {
        ShimWASAPI_UnregisterClient(client);
        return S_OK;
    }
};

// The new enumerator starts with one reference, which passes to the caller. The first point where
// a failure can be scripted is a call on that enumerator.
HRESULT Null_CreateEnumerator(IMMDeviceEnumerator** out)
{
    *out = new NullEnumerator;
    return S_OK;
}

}  // namespace

const WASAPIBackend g_WASAPIBackendNull = {"null", Null_CreateEnumerator};

const char* ShimWASAPINull_StepName(ShimWASAPIStep step)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point to
    // a step added without a name. Count and values outside the enumeration fall through to the
    // "?" below.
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
    case ShimWASAPIStep::IsFormatSupported: return "IsFormatSupported";
    case ShimWASAPIStep::EnumAudioEndpoints: return "EnumAudioEndpoints";
    case ShimWASAPIStep::GetCount: return "GetCount";
    case ShimWASAPIStep::Item: return "Item";
    case ShimWASAPIStep::GetId: return "GetId";
    case ShimWASAPIStep::OpenPropertyStore: return "OpenPropertyStore";
    case ShimWASAPIStep::GetNextPacketSize: return "GetNextPacketSize";
    case ShimWASAPIStep::CaptureGetBuffer: return "CaptureGetBuffer";
    case ShimWASAPIStep::CaptureReleaseBuffer: return "CaptureReleaseBuffer";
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

// fromCall counts from the last reset, not from now: after three calls of a step, a value of 1
// makes the very next one fail. 0 fails it from the first call, and UINT32_MAX in effect lifts the
// failure again.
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

void ShimWASAPINull_SetEventPeriod(int64_t nanoseconds)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.eventPeriodNs = nanoseconds;
}

void ShimWASAPINull_SetPeriod(REFERENCE_TIME period)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.period = period;
}

// Also changes what GetCurrentPadding answers once its script has run out.
void ShimWASAPINull_SetBufferSize(UINT32 frames)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.bufferFrames = frames;
}

// Replaces whatever is left of an earlier script instead of adding to it.
void ShimWASAPINull_SetPadding(const std::vector<UINT32>& script)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.padding.assign(script.begin(), script.end());
}

// Returns a copy made under the lock, so the caller can walk it while a render thread goes on
// adding records.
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

// Includes the calls that failed, counted since the last reset.
uint32_t ShimWASAPINull_CallCount(ShimWASAPIStep step)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.calls[size_t(step)];
}

// count is the total since the last reset, not a number of further calls, so the wait ends at once
// if it was already reached. To wait for two more, pass ShimWASAPINull_CallCount plus 2. The lock
// is released while waiting, which lets the other threads make their calls; false means the time
// ran out first.
bool ShimWASAPINull_WaitForCalls(ShimWASAPIStep step, uint32_t count, uint32_t timeoutMs)
{
    NullState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    return s.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return s.calls[size_t(step)] >= count; });
}

// Covers the objects of all runs, as a reset does not clear it. It is back at 0 once the last
// reference to each one has been released.
int32_t ShimWASAPINull_LiveObjects() { return State().live.load(); }

void ShimWASAPINull_SetCaptureDevices(const std::vector<std::string>& names)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.captureNames = names;
}

void ShimWASAPINull_SetCaptureFormat(const WAVEFORMATEXTENSIBLE& format)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.captureFormat = format;
}

// Adds behind the packets still waiting, so a stream can be fed piece by piece while it is being
// polled.
void ShimWASAPINull_QueueCapturePackets(const std::vector<ShimWASAPIPacket>& packets)
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.packets.insert(s.packets.end(), packets.begin(), packets.end());
}

// A packet that is lent out is no longer counted, even before its ReleaseBuffer.
size_t ShimWASAPINull_PendingCapturePackets()
{
    NullState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.packets.size();
}

// Runs without the state's lock, so a client that calls back into these objects when notified does
// not deadlock on it. The script is unchanged: existing streams go on answering as before unless
// failures are scripted as well.
void ShimWASAPINull_RemoveRenderDevice() { ShimWASAPI_NotifyRenderRemoved(); }
