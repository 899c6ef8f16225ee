// The render endpoint over SDL2 audio in queue mode: SDL's own thread drains
// what ReleaseBuffer queues, and the padding is what is still queued. The
// capture endpoints are SDL's recording devices, also in queue mode: a
// packet is whatever SDL has queued since the last one.
//
// Device events: SDL queues them for whoever reads them; the render client
// takes the audio ones whenever it is asked for its padding. The open
// device's removal becomes a default-device change for the registered
// clients; additions are dropped (SDL announces every device at start and
// never says which is the default).
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Shim/WASAPI/WASAPI_Backend.h"

namespace {

// Turns an SDL failure into E_FAIL and logs SDL's own text for it. SDL_GetError holds the latest
// error message, so call this straight after the failing call, before another SDL call can replace
// the text.
HRESULT Sdl_Fail(const char* what)
{
    std::fprintf(stderr, "SDL audio: %s: %s\n", what, SDL_GetError());
    return E_FAIL;
}

// The number of speaker bits in a mask equals the channel count, in the order SDL interleaves
// them; 7 channels, for instance, take a single back centre plus two sides. A mask of 0 leaves the
// layout unspecified. The render side keeps to mapped counts, but a capture device may report
// another count, such as 3, and then gets 0.
DWORD Sdl_ChannelMask(int channels)
{
    switch (channels) {
    case 1:
        return SPEAKER_FRONT_CENTER;
    case 2:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    case 4:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    case 6:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY |
               SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    case 7:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY |
               SPEAKER_BACK_CENTER | SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;
    case 8:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY |
               SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT | SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;
    default:
        return 0;
    }
}

// The channel counts the caller's format mapping knows; any other count is
// reopened as stereo.
bool Sdl_ChannelsMapped(int channels)
{
    return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 7 || channels == 8;
}

// The render client. Its device is opened by Open before the caller sees the object, so the mix
// format and period are known from the start. Initialize then merely checks the caller's format
// against what was obtained and unlocks the calls that need an initialised client.
class SdlClient final : public ShimWASAPIObject<IAudioClient> {
public:
    SDL_AudioDeviceID device = 0;
    // What SDL actually granted, not what was asked for. Frame size, buffer size, period and mix
    // format are all derived from it, so it must not change once the client has been handed out.
    SDL_AudioSpec have{};
    bool initialised = false;
    HANDLE event = nullptr;

    ~SdlClient() override
    {
        // SDL uses 0 for no device, which is what remains after a failed open.
        if (device)
            SDL_CloseAudioDevice(device);
    }

    HRESULT Open()
    {
        // Zeroing leaves the callback null, which is what selects SDL's queue mode. With a
        // callback set, SDL_QueueAudio in ReleaseBuffer would be refused.
        SDL_AudioSpec want{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 480;
        // The sample format is never allowed to change: SDL converts float
        // for the hardware, so the caller always sees 32-bit float. Nor is
        // the period: SDL 2.26 sizes its queue-mode work buffer by the period
        // asked for and overruns it, on its own thread and at once, when a
        // driver picks another (the dummy driver rounds 480 up to 512);
        // with the period fixed SDL re-blocks for the driver itself.
        int allow = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allow);
        // A count outside the mapping is closed and reopened with channel changes disallowed. If
        // the hardware prefers 3 channels, the second open reports 2 in have and SDL converts
        // behind it. The frequency may still differ from 48000.
        if (device && !Sdl_ChannelsMapped(have.channels)) {
            SDL_CloseAudioDevice(device);
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allow & ~SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        }
        if (!device)
            return Sdl_Fail("SDL_OpenAudioDevice");
        // Period divides by have.freq, and a period of no samples would make the buffer 0 frames
        // long. Both are ruled out here so that later code need not check. The device stays set on
        // this path and is closed by the destructor.
        if (have.samples == 0 || have.freq <= 0)
            return Sdl_Fail("SDL_OpenAudioDevice gave an empty period");
        return S_OK;
    }

    // Bytes in one frame across its channels: 4 for a 32-bit float sample, so stereo gives 8.
    UINT32 BlockAlign() const { return 4u * have.channels; }
    UINT32 BufferFrames() const
    {
        // Two periods: with one, SDL's thread drains a whole period at a time
        // and the queue would run dry before the next wake-up refills it.
        return 2u * have.samples;
    }
    // In the 100-nanosecond units of REFERENCE_TIME: 480 samples at 48000 Hz give 480 * 10000000 /
    // 48000 = 100000, or 10 ms. The cast comes first so that the product is computed in 64 bits;
    // 4.8 thousand million does not fit in 32.
    REFERENCE_TIME Period() const { return REFERENCE_TIME(have.samples) * 10000000 / have.freq; }

    // The requested durations, stream flags and session are ignored: buffer and period were fixed
    // when the device was opened. The format must agree with the obtained one, so a caller should
    // pass on what GetMixFormat returned. A refused format leaves the client uninitialised and the
    // call can be repeated.
    HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD, REFERENCE_TIME, REFERENCE_TIME, const WAVEFORMATEX* format,
                       const GUID*) override
    {
        if (initialised)
            return AUDCLNT_E_ALREADY_INITIALIZED;
        if (!format)
            return E_POINTER;
        if (mode != AUDCLNT_SHAREMODE_SHARED || format->nChannels != have.channels ||
            format->nSamplesPerSec != DWORD(have.freq) || format->wBitsPerSample != 32)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        initialised = true;
        return S_OK;
    }
    HRESULT GetBufferSize(UINT32* frames) override
    {
        if (!frames)
            return E_POINTER;
        if (!initialised)
            return AUDCLNT_E_NOT_INITIALIZED;
        *frames = BufferFrames();
        return S_OK;
    }
    // Never offers an alternative: closest is cleared and a mismatch is an error rather than
    // S_FALSE. The capture client behaves differently and answers with its own format.
    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format, WAVEFORMATEX** closest) override
    {
        if (closest)
            *closest = nullptr;
        if (!format)
            return E_POINTER;
        if (mode != AUDCLNT_SHAREMODE_SHARED || format->nChannels != have.channels ||
            format->nSamplesPerSec != DWORD(have.freq) || format->wBitsPerSample != 32)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        return S_OK;
    }
    // Empties SDL's queue of audio device events, 16 at a time: 20 pending events are taken as 16,
    // then 4, and the next call returns 0 and ends the loop. Events for recording devices or other
    // outputs are consumed too and have no effect here. Other event types stay queued for their
    // own reader.
    void TakeDeviceEvents()
    {
        SDL_Event events[16];
        int count = 0;
        bool removed = false;
        while ((count = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED)) > 0) {
            for (int i = 0; i < count; ++i) {
                if (events[i].type == SDL_AUDIODEVICEREMOVED && !events[i].adevice.iscapture &&
                    events[i].adevice.which == device)
                    removed = true;
            }
        }
        // Notified after the queue has been drained and at most once per call. The notification is
        // issued on the thread that asked for the padding.
        if (removed)
            ShimWASAPI_NotifyRenderRemoved();
    }
    // This is also where device removal gets noticed, so a client that stops asking for its
    // padding stops hearing about it.
    HRESULT GetCurrentPadding(UINT32* frames) override
    {
        if (!frames)
            return E_POINTER;
        if (!initialised)
            return AUDCLNT_E_NOT_INITIALIZED;
        TakeDeviceEvents();
        // SDL counts bytes, the caller counts frames: 3840 queued bytes of stereo float are 480
        // frames. The answer is capped at the buffer size because GetBuffer checks a request
        // against the whole buffer, not the free part, so more can be queued; an uncapped value
        // would make the caller's buffer size minus padding wrap around.
        UINT32 queued = SDL_GetQueuedAudioSize(device) / BlockAlign();
        *frames = queued < BufferFrames() ? queued : BufferFrames();
        return S_OK;
    }
    // Works before Initialize, which needs this format. The block comes from CoTaskMemAlloc and
    // belongs to the caller, who frees it with CoTaskMemFree.
    HRESULT GetMixFormat(WAVEFORMATEX** out) override
    {
        if (!out)
            return E_POINTER;
        auto* format = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        if (!format)
            return E_OUTOFMEMORY;
        format->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format->Format.nChannels = have.channels;
        format->Format.nSamplesPerSec = DWORD(have.freq);
        format->Format.wBitsPerSample = 32;
        format->Format.nBlockAlign = WORD(BlockAlign());
        // Follows from rate and frame size: 48000 * 8 = 384000 bytes a second for stereo.
        format->Format.nAvgBytesPerSec = DWORD(have.freq) * BlockAlign();
        // Counts just the bytes that follow the basic WAVEFORMATEX header, which tells a reader
        // that the extensible fields are present.
        format->Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        format->Samples.wValidBitsPerSample = 32;
        format->dwChannelMask = Sdl_ChannelMask(have.channels);
        format->SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        *out = &format->Format;
        return S_OK;
    }
    HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override
    {
        if (defaultPeriod)
            *defaultPeriod = Period();
        if (minimumPeriod)
            *minimumPeriod = Period();
        return S_OK;
    }
    HRESULT Start() override
    {
        if (!initialised)
            return AUDCLNT_E_NOT_INITIALIZED;
        // SDL opens devices paused, so blocks queued before Start wait there and are played first.
        // This allows the buffer to be filled in advance.
        SDL_PauseAudioDevice(device, 0);
        return S_OK;
    }
    HRESULT Stop() override
    {
        if (!initialised)
            return AUDCLNT_E_NOT_INITIALIZED;
        // Pausing keeps what is queued: the padding stays as it was and a later Start carries on
        // from there.
        SDL_PauseAudioDevice(device, 1);
        return S_OK;
    }
    HRESULT SetEventHandle(HANDLE handle) override
    {
        if (!handle)
            return E_INVALIDARG;
        event = handle;
        // Queue mode has no period callback: a wait of one period stands in.
        ShimWASAPI_SetEventPeriod(handle, Period() * 100);
        return S_OK;
    }
    HRESULT GetService(REFIID iid, void** out) override;
};

// Lends a block to the writer with GetBuffer and queues it with ReleaseBuffer, strictly in turn.
// The block is private memory, not SDL's, so nothing reaches the device until it is released.
class SdlRenderClient final : public ShimWASAPIObject<IAudioRenderClient> {
public:
    // The reference keeps the client, and with it the open SDL device, alive for as long as this
    // object exists, even if the caller releases the client first.
    explicit SdlRenderClient(SdlClient* client) : m_client(client) { m_client->AddRef(); }
    ~SdlRenderClient() override { m_client->Release(); }

    HRESULT GetBuffer(UINT32 frames, BYTE** data) override
    {
        if (!data)
            return E_POINTER;
        // A second loan would reassign m_block while the writer may still hold a pointer into it.
        if (m_lent)
            return AUDCLNT_E_OUT_OF_ORDER;
        if (frames > m_client->BufferFrames())
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        // Zeroed, so a writer that leaves frames untouched plays silence.
        m_block.assign(size_t(frames) * m_client->BlockAlign(), 0);
        m_lent = true;
        m_lentFrames = frames;
        *data = m_block.data();
        return S_OK;
    }
    HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override
    {
        // Releasing fewer frames than were lent is allowed, and just those are queued. Asking for
        // too many leaves the loan open, so the caller can release again with a valid count.
        if (!m_lent || frames > m_lentFrames)
            return AUDCLNT_E_INVALID_SIZE;
        // The loan ends before the queueing is attempted, so a failed SDL_QueueAudio loses this
        // block but does not block the next GetBuffer.
        m_lent = false;
        size_t bytes = size_t(frames) * m_client->BlockAlign();
        // With the silent flag the writer's bytes do not count, so they are overwritten. The
        // silence must still be queued, since the padding and the timing of later blocks depend on
        // it.
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT)
            std::memset(m_block.data(), 0, bytes);
        // SDL copies the bytes into its queue, which is why m_block can be reused at once. A
        // release of 0 frames queues nothing and succeeds.
        if (bytes && SDL_QueueAudio(m_client->device, m_block.data(), Uint32(bytes)) != 0)
            return Sdl_Fail("SDL_QueueAudio");
        return S_OK;
    }

private:
    SdlClient* m_client;
    std::vector<BYTE> m_block;
    bool m_lent = false;
    UINT32 m_lentFrames = 0;
};

// Defined after SdlRenderClient because it constructs one. The out pointer is cleared first, so
// the error paths below leave null.
HRESULT SdlClient::GetService(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(iid == IID_IAudioRenderClient))
        return E_NOINTERFACE;
    if (!initialised)
        return AUDCLNT_E_NOT_INITIALIZED;
    *out = static_cast<IAudioRenderClient*>(new SdlRenderClient(this));
    return S_OK;
}

// Builds an extensible 32-bit float format for the capture side; 16 kHz mono gives a 4-byte frame
// and 64000 bytes a second. The caller owns the block, or gets null when the allocation fails.
WAVEFORMATEXTENSIBLE* Sdl_FloatFormat(int frequency, int channels)
{
    auto* format = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    if (!format)
        return nullptr;
    format->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format->Format.nChannels = WORD(channels);
    format->Format.nSamplesPerSec = DWORD(frequency);
    format->Format.wBitsPerSample = 32;
    format->Format.nBlockAlign = WORD(4 * channels);
    format->Format.nAvgBytesPerSec = DWORD(frequency) * 4u * DWORD(channels);
    format->Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format->Samples.wValidBitsPerSample = 32;
    format->dwChannelMask = Sdl_ChannelMask(channels);
    format->SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return format;
}

// A recording device: opened on the first format question asking for
// 16 kHz mono float and allowing any change, so that what SDL obtained is
// the one format this endpoint takes.
class SdlCaptureClient final : public ShimWASAPIObject<IAudioClient> {
public:
    explicit SdlCaptureClient(std::string name) : m_name(std::move(name)) {}
    ~SdlCaptureClient() override
    {
        if (device)
            SDL_CloseAudioDevice(device);
    }

    // May be called repeatedly: once a device is open it returns at once, so the obtained format
    // stays the same between the format question and Initialize. After a failure the next call
    // tries again.
    HRESULT Open()
    {
        if (device)
            return S_OK;
        // As on the render side, the null callback selects queue mode. The 512 samples asked for
        // are 32 ms at 16 kHz.
        SDL_AudioSpec want{};
        want.freq = 16000;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 512;
        device = SDL_OpenAudioDevice(m_name.c_str(), 1, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
        if (!device)
            return Sdl_Fail("SDL_OpenAudioDevice (capture)");
        return S_OK;
    }
    // Unlike the render side the sample size varies, since any change was allowed: 16-bit mono
    // gives 2 bytes. Before Open it is 0, so code that divides by it has to check.
    UINT32 BlockAlign() const { return UINT32(SDL_AUDIO_BITSIZE(have.format) / 8) * have.channels; }
    // Requires an opened device. An integer format is taken at 16 bits alone; without that last
    // condition a device recording 32-bit integers would match a caller's 32-bit float by width.
    bool Matches(const WAVEFORMATEX* format) const
    {
        return format->nChannels == have.channels && format->nSamplesPerSec == DWORD(have.freq) &&
               format->wBitsPerSample == SDL_AUDIO_BITSIZE(have.format) &&
               (SDL_AUDIO_ISFLOAT(have.format) || format->wBitsPerSample == 16);
    }
    WAVEFORMATEX* Obtained() const
    {
        WAVEFORMATEXTENSIBLE* format = Sdl_FloatFormat(have.freq, have.channels);
        // Starts from the float description and rewrites the fields that depend on the sample
        // type. For 16-bit mono at 16 kHz, the frame becomes 2 bytes and the rate 32000 bytes a
        // second.
        if (format && !SDL_AUDIO_ISFLOAT(have.format)) {
            format->Format.wBitsPerSample = WORD(SDL_AUDIO_BITSIZE(have.format));
            format->Format.nBlockAlign = WORD(BlockAlign());
            format->Format.nAvgBytesPerSec = DWORD(have.freq) * BlockAlign();
            format->Samples.wValidBitsPerSample = format->Format.wBitsPerSample;
            format->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        }
        return format ? &format->Format : nullptr;
    }

    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX* format, WAVEFORMATEX** closest) override
    {
        if (closest)
            *closest = nullptr;
        if (!format)
            return E_POINTER;
        // The device has to be open before the question can be answered, so this call can fail
        // with a device error as well as refuse a format.
        HRESULT hr = Open();
        if (FAILED(hr))
            return hr;
        if (Matches(format))
            return S_OK;
        if (closest)
            *closest = Obtained();
        return S_FALSE;
    }
    HRESULT Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME, const WAVEFORMATEX* format,
                       const GUID*) override
    {
        if (initialised)
            return AUDCLNT_E_ALREADY_INITIALIZED;
        if (!format)
            return E_POINTER;
        // Covers a caller that goes straight to Initialize without asking about formats first.
        HRESULT hr = Open();
        if (FAILED(hr))
            return hr;
        if (!Matches(format))
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        initialised = true;
        return S_OK;
    }
    HRESULT GetBufferSize(UINT32* frames) override
    {
        if (!frames)
            return E_POINTER;
        *frames = UINT32(have.freq);  // a second
        return S_OK;
    }
    // Does not require Initialize: with no device open it answers 0, and the frame-size test keeps
    // the division from dividing by zero. The stream below takes its packet sizes from here, so
    // this is the amount waiting to be read.
    HRESULT GetCurrentPadding(UINT32* frames) override
    {
        if (!frames)
            return E_POINTER;
        *frames = device && BlockAlign() ? SDL_GetQueuedAudioSize(device) / BlockAlign() : 0;
        return S_OK;
    }
    HRESULT GetMixFormat(WAVEFORMATEX** out) override
    {
        if (!out)
            return E_POINTER;
        HRESULT hr = Open();
        if (FAILED(hr))
            return hr;
        *out = Obtained();
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override
    {
        // Until the device is open there is no rate to divide by, and 100000 units (10 ms) is
        // reported. Afterwards it is the obtained period: 512 samples at 16000 Hz give 320000, or
        // 32 ms.
        REFERENCE_TIME period = have.freq > 0 ? REFERENCE_TIME(have.samples) * 10000000 / have.freq : 100000;
        if (defaultPeriod)
            *defaultPeriod = period;
        if (minimumPeriod)
            *minimumPeriod = period;
        return S_OK;
    }
    HRESULT Start() override
    {
        if (!initialised)
            return AUDCLNT_E_NOT_INITIALIZED;
        // Recording begins here, as SDL opens capture devices paused as well.
        SDL_PauseAudioDevice(device, 0);
        return S_OK;
    }
    HRESULT Stop() override
    {
        if (!initialised)
            return AUDCLNT_E_NOT_INITIALIZED;
        SDL_PauseAudioDevice(device, 1);
        return S_OK;
    }
    // Capture has no event mode. A caller has to poll GetNextPacketSize for data.
    HRESULT SetEventHandle(HANDLE) override { return E_INVALIDARG; }
    HRESULT GetService(REFIID iid, void** out) override;

    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    bool initialised = false;

private:
    std::string m_name;
};

// Reads the recording in packets. The amount queued when GetBuffer is called becomes one packet,
// whatever its size; the reference to the client keeps the device open meanwhile.
class SdlCaptureStream final : public ShimWASAPIObject<IAudioCaptureClient> {
public:
    explicit SdlCaptureStream(SdlCaptureClient* client) : m_client(client) { m_client->AddRef(); }
    ~SdlCaptureStream() override { m_client->Release(); }

    HRESULT GetNextPacketSize(UINT32* frames) override
    {
        if (!frames)
            return E_POINTER;
        // An estimate for the moment of the call: SDL may queue more before GetBuffer, whose own
        // frame count is the one to use.
        return m_client->GetCurrentPadding(frames);
    }
    HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition, UINT64* counterPosition) override
    {
        if (!data || !frames || !flags)
            return E_POINTER;
        *flags = 0;
        if (devicePosition)
            *devicePosition = 0;
        if (counterPosition)
            *counterPosition = 0;
        UINT32 queued = 0;
        m_client->GetCurrentPadding(&queued);
        // Sized from a count rounded down to whole frames, so the dequeue below cannot split one.
        // Anything SDL adds after the count was taken stays queued for the next packet. The buffer
        // is reused, so a pointer handed out earlier is no longer valid after this.
        m_packet.resize(size_t(queued) * m_client->BlockAlign());
        Uint32 got = queued ? SDL_DequeueAudio(m_client->device, m_packet.data(), Uint32(m_packet.size())) : 0;
        *frames = m_client->BlockAlign() ? got / m_client->BlockAlign() : 0;
        *data = m_packet.data();
        // AUDCLNT_S_BUFFER_EMPTY is a success code and passes a FAILED test, so callers must
        // compare for it or look at the frame count.
        return *frames ? S_OK : AUDCLNT_S_BUFFER_EMPTY;
    }
    // Nothing to give back: GetBuffer already took the frames out of SDL's queue.
    HRESULT ReleaseBuffer(UINT32) override { return S_OK; }

private:
    SdlCaptureClient* m_client;
    std::vector<BYTE> m_packet;
};

HRESULT SdlCaptureClient::GetService(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(iid == IID_IAudioCaptureClient))
        return E_NOINTERFACE;
    if (!initialised)
        return AUDCLNT_E_NOT_INITIALIZED;
    *out = static_cast<IAudioCaptureClient*>(new SdlCaptureStream(this));
    return S_OK;
}

class SdlPropertyStore final : public ShimWASAPIObject<IPropertyStore> {
public:
    explicit SdlPropertyStore(std::string name) : m_name(std::move(name)) {}
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        PropVariantInit(value);
        // The friendly name is the one property held. For other keys the value has already been
        // initialised to empty, so the caller can clear it after the failure.
        if (!(key.fmtid == PKEY_Device_FriendlyName.fmtid) || key.pid != PKEY_Device_FriendlyName.pid)
            return E_INVALIDARG;
        value->vt = VT_LPWSTR;
        value->pwszVal = ShimWASAPI_WideCopy(m_name.c_str());
        return value->pwszVal ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::string m_name;
};

// A recording device known by its SDL name, which serves as id, friendly name and the key for
// opening it.
class SdlCaptureDevice final : public ShimWASAPIObject<IMMDevice> {
public:
    explicit SdlCaptureDevice(std::string name) : m_name(std::move(name)) {}
    // Makes the client without opening the device, so a device that cannot be opened still
    // activates; the error appears at the first format question or at Initialize.
    HRESULT Activate(REFIID iid, DWORD, void*, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IAudioClient))
            return E_NOINTERFACE;
        *out = static_cast<IAudioClient*>(new SdlCaptureClient(m_name));
        return S_OK;
    }
    // SDL names are the only ids it has.
    HRESULT GetId(LPWSTR* id) override
    {
        if (!id)
            return E_POINTER;
        *id = ShimWASAPI_WideCopy(m_name.c_str());
        return *id ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT OpenPropertyStore(DWORD, IPropertyStore** store) override
    {
        if (!store)
            return E_POINTER;
        *store = new SdlPropertyStore(m_name);
        return S_OK;
    }

private:
    std::string m_name;
};

// A snapshot of names taken when the endpoints were enumerated. Devices plugged in later need a
// new enumeration, and one that has gone still has an entry here.
class SdlCollection final : public ShimWASAPIObject<IMMDeviceCollection> {
public:
    std::vector<std::string> names;
    HRESULT GetCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = UINT(names.size());
        return S_OK;
    }
    HRESULT Item(UINT index, IMMDevice** device) override
    {
        if (!device)
            return E_POINTER;
        *device = nullptr;
        if (index >= names.size())
            return E_INVALIDARG;
        *device = new SdlCaptureDevice(names[index]);
        return S_OK;
    }
};

bool Sdl_AudioUp()
{
    // Checked each time: whoever else uses SDL may have shut audio down.
    if (SDL_WasInit(SDL_INIT_AUDIO))
        return true;
    // Has to precede the initialisation. Otherwise SDL may install its own SIGINT and SIGTERM
    // handlers and turn those signals into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// Stands for whatever output SDL treats as its default. The id is a fixed string, so it does not
// tell one physical device from another.
class SdlDevice final : public ShimWASAPIObject<IMMDevice> {
public:
    HRESULT GetId(LPWSTR* id) override
    {
        if (!id)
            return E_POINTER;
        *id = ShimWASAPI_WideCopy("sdl-default-output");
        return *id ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT OpenPropertyStore(DWORD, IPropertyStore** store) override
    {
        if (!store)
            return E_POINTER;
        *store = new SdlPropertyStore("Default output");
        return S_OK;
    }
    HRESULT Activate(REFIID iid, DWORD, void*, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IAudioClient))
            return E_NOINTERFACE;
        auto* client = new SdlClient;
        // Opened now rather than at Initialize, because the caller asks for mix format and period
        // first and these are known only from the opened device. Each activation opens an SDL
        // device of its own.
        HRESULT hr = client->Open();
        if (FAILED(hr)) {
            client->Release();
            return hr;
        }
        *out = static_cast<IAudioClient*>(client);
        return S_OK;
    }
};

class SdlEnumerator final : public ShimWASAPIObject<IMMDeviceEnumerator> {
public:
    // Serves render only; the default recording device cannot be asked for here and capture goes
    // through EnumAudioEndpoints.
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** endpoint) override
    {
        if (!endpoint)
            return E_POINTER;
        *endpoint = nullptr;
        if (flow != eRender)
            return E_INVALIDARG;
        if (!Sdl_AudioUp())
            return Sdl_Fail("SDL_InitSubSystem(SDL_INIT_AUDIO)");
        *endpoint = new SdlDevice;
        return S_OK;
    }
    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD, IMMDeviceCollection** devices) override
    {
        if (!devices)
            return E_POINTER;
        *devices = nullptr;
        if (flow != eCapture)
            return E_INVALIDARG;
        if (!Sdl_AudioUp())
            return Sdl_Fail("SDL_InitSubSystem(SDL_INIT_AUDIO)");
        auto* collection = new SdlCollection;
        // The argument 1 selects recording devices. SDL may answer -1 when it cannot list them;
        // the loop then does not run and the caller gets an empty collection with S_OK.
        int count = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 1);
            // A device without a name is left out, so collection indexes can differ from SDL's.
            // That has no effect later, as devices are opened by name.
            if (name)
                collection->names.push_back(name);
        }
        *devices = collection;
        return S_OK;
    }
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

HRESULT Sdl_CreateEnumerator(IMMDeviceEnumerator** out)
{
    *out = new SdlEnumerator;
    return S_OK;
}

}  // namespace

// The way into this back end: the factory makes an enumerator, which yields devices, which
// activate clients, whose GetService returns the render or capture stream.
const WASAPIBackend g_WASAPIBackendSdl = {"sdl", Sdl_CreateEnumerator};
