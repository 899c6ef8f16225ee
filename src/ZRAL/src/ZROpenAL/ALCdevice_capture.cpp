// Recording: the capture endpoint list, the capture device with its polling
// thread and the ring buffer it fills with 16 kHz mono 16-bit samples.
//
// The conversion works through each packet in pieces the size of the
// scratch and carries its resampling phase from piece to piece and packet
// to packet, so that every sample it makes is delivered: converting a
// packet whole into the fixed scratch would overrun it for large packets,
// and restarting the phase per packet loses samples at every boundary.
#include <algorithm>
#include <cstring>
#include <string>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"

namespace {

// Records from a system endpoint and hands the caller its samples through a locked ring.
// CaptureDevice_Open looks a name up in the list zralcCaptureDeviceList builds, creates a device
// and opens it, and a successful open starts the stream and then the thread. On that thread Run
// fetches packets and gives them to TakePacket, which copies them or sends them through
// ConvertPiece, Deliver and Flush; both routes end in the ring's Write. CaptureSamples reads the
// other end, so the ring's lock is what keeps the two threads apart. CloseCapture joins the thread
// before it releases the interfaces that thread uses.
constexpr size_t kListBytes = 1024;
constexpr int32_t kCaptureRate = 16000;

// The list and the collection it was built from (for opening by index);
// main thread only.
char s_list[kListBytes];
IMMDeviceCollection* s_collection = nullptr;

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(LPCWSTR text)
{
    std::string out;
    for (const char16_t* p = text; p && *p; ++p) {
        uint32_t c = *p;
        // Reading p[1] stays inside the string because *p is not the terminator. The pair D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step of p consumes
        // its second half.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // The shift binds tighter than the or: 0xE9 gives 0xC0 | 3 = 0xC3 here and then 0x80 |
            // 0x29 = 0xA9.
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool Format_IsFloat(const WAVEFORMATEX* format)
{
    // The tag is tested before the cast, since only an extensible format has the longer structure,
    // and so a SubFormat, behind the pointer.
    return format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
           (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
            reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

}  // namespace

// ---- Ring buffer ----

CaptureRingBuffer::CaptureRingBuffer(uint64_t capacity)
    : m_lock(ZRAL_MutexCreate()), m_area(static_cast<uint8_t*>(ZRAL_Allocate(size_t(capacity ? capacity : 1)))),
      m_capacity(m_area ? (capacity ? capacity : 1) : 1)
{
}

CaptureRingBuffer::~CaptureRingBuffer()
{
    ZRAL_FreeBlock(m_area);
    ZRAL_MutexDestroy(m_lock);
}

// Equal positions mean empty. Adding the capacity before subtracting keeps the sum from going
// below zero once the writer has wrapped: capacity 8, write 3, read 6 gives (8 + 3 - 6) % 8 = 5
// bytes.
uint32_t CaptureRingBuffer::Available()
{
    ZRAL_Hold hold(m_lock);
    return uint32_t((m_capacity + m_write - m_read) % m_capacity);
}

uint32_t CaptureRingBuffer::Read(void* destination, uint32_t bytes)
{
    ZRAL_Hold hold(m_lock);
    uint32_t available = uint32_t((m_capacity + m_write - m_read) % m_capacity);
    uint32_t count = std::min(available, bytes);
    auto* out = static_cast<uint8_t*>(destination);
    // At most two runs are copied, the second after a wrap. With capacity 8, read position 6 and 5
    // bytes to take, the first run is 2 bytes up to the end of the area and the second is 3 from
    // its start.
    for (uint32_t done = 0; done < count;) {
        uint32_t run = std::min<uint32_t>(count - done, uint32_t(m_capacity - m_read));
        std::memcpy(out + done, m_area + m_read, run);
        done += run;
        m_read = uint32_t((m_read + run) % m_capacity);
    }
    return count;
}

uint32_t CaptureRingBuffer::Write(const void* source, uint32_t bytes)
{
    ZRAL_Hold hold(m_lock);
    // One byte stays unused, because a completely full ring would have equal positions and look
    // empty. Capacity 8 with 5 bytes stored leaves 2, not 3. When the allocation failed the
    // capacity is 1, so the space is always 0 and the null area is not touched.
    uint32_t space = uint32_t((m_capacity + m_read - m_write - 1) % m_capacity);
    // What does not fit is dropped from the new data; unread bytes are not overwritten. The return
    // value tells how much was stored.
    uint32_t count = std::min(space, bytes);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t done = 0; done < count;) {
        uint32_t run = std::min<uint32_t>(count - done, uint32_t(m_capacity - m_write));
        std::memcpy(m_area + m_write, in + done, run);
        done += run;
        m_write = uint32_t((m_write + run) % m_capacity);
    }
    return count;
}

// ---- Capture device ----

ALCdevice_capture_wasapi::ALCdevice_capture_wasapi(IMMDevice* endpoint) : m_endpoint(endpoint)
{
    // These describe what the caller reads, not the endpoint's stream, whose own rate, channels
    // and width are kept in the m_stream fields.
    frequency = kCaptureRate;
    format = AL_FORMAT_MONO16;
    channels = 1;
}

ALCdevice_capture_wasapi::~ALCdevice_capture_wasapi()
{
    // The thread writes to the ring, so it has to be joined before the ring is deleted.
    CloseCapture();
    delete m_ring;
}

// Failures are logged and leave the device partly set up; CloseCapture copes with that because it
// tests each pointer. The caller finds out through Opened().
void ALCdevice_capture_wasapi::OpenCapture(int32_t rate, int32_t bufferBytes)
{
    void* client = nullptr;
    HRESULT hr = m_endpoint ? m_endpoint->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &client) : E_POINTER;
    if (FAILED(hr)) {
        ZRAL_Log(ZRAL_LOG_ERROR, "m_pDevice->Activate failed with return 0x%08x\n", uint32_t(hr));
        return;
    }
    m_client = static_cast<IAudioClient*>(client);

    // The request is mono float at the caller's rate. Shared mode may refuse it and name a closest
    // match instead, which is why the stream fields are set again from the format really used.
    WAVEFORMATEXTENSIBLE wanted{};
    wanted.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wanted.Format.nChannels = 1;
    wanted.Format.nSamplesPerSec = DWORD(rate);
    wanted.Format.wBitsPerSample = 32;
    wanted.Format.nBlockAlign = 4;
    wanted.Format.nAvgBytesPerSec = DWORD(rate) * 4;
    wanted.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    wanted.Samples.wValidBitsPerSample = 32;
    wanted.dwChannelMask = SPEAKER_FRONT_CENTER;
    wanted.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    m_streamFrequency = rate;
    m_streamChannels = 1;
    m_streamBits = 32;

    WAVEFORMATEX* closest = nullptr;
    hr = m_client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &wanted.Format, &closest);
    const WAVEFORMATEX* use = &wanted.Format;
    // S_FALSE is a success code that comes with a suggestion, so a FAILED test would not tell it
    // from S_OK. Any other result apart from S_OK ends the open.
    if (hr == S_FALSE && closest) {
        use = closest;
    } else if (hr != S_OK) {
        ZRAL_Log(ZRAL_LOG_ERROR, "m_pAudioClient->IsFormatSupported failed with return 0x%08x\n", uint32_t(hr));
        CoTaskMemFree(closest);
        return;
    }
    ZRAL_Log(ZRAL_LOG_INFO, "Using audio input with stream format: %d Hz - %d channel(s) - %d bits/sample\n",
             int32_t(use->nSamplesPerSec), int32_t(use->nChannels), int32_t(use->wBitsPerSample));
    m_streamFrequency = int32_t(use->nSamplesPerSec);
    m_streamChannels = use->nChannels;
    m_streamBits = use->wBitsPerSample;
    if (m_streamBits == 32 && !Format_IsFloat(use))
        m_streamBits = -32;  // 32-bit integers: no conversion handles them
    // The unit is 100 nanoseconds and the division is in whole numbers: 32000 / 16000 = 2, times
    // 10000000, asks for 20000000 units or two seconds. The rate test avoids dividing by zero.
    REFERENCE_TIME duration = REFERENCE_TIME(rate > 0 ? bufferBytes / rate : 0) * 10000000;
    hr = m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, duration, 0, use, nullptr);
    // The pointer use may refer to this block, so it is freed only once Initialize has read it.
    // Freeing null does nothing when there was no suggestion.
    CoTaskMemFree(closest);
    if (FAILED(hr)) {
        ZRAL_Log(ZRAL_LOG_ERROR, "m_pAudioClient->GetMixFormat failed with return 0x%08x\n", uint32_t(hr));
        return;
    }
    void* capture = nullptr;
    hr = m_client->GetService(IID_IAudioCaptureClient, &capture);
    if (FAILED(hr)) {
        ZRAL_Log(ZRAL_LOG_ERROR, "m_pAudioClient->GetService failed with return 0x%08x\n", uint32_t(hr));
        return;
    }
    m_capture = static_cast<IAudioCaptureClient*>(capture);
    m_client->Start();
    // The ring must exist before the thread starts, as TakePacket discards packets without one.
    // For 32000 bytes it gets 64000, about two seconds of 16-bit mono at 16000 Hz.
    m_ring = new CaptureRingBuffer(uint64_t(bufferBytes > 0 ? bufferBytes : 1) * 2);
    ZRAL_ThreadCreate(&m_thread, &ALCdevice_capture_wasapi::CaptureThread, this);
}

void ALCdevice_capture_wasapi::CloseCapture()
{
    if (m_client && m_capture) {
        HRESULT hr = m_client->Stop();
        if (FAILED(hr))
            ZRAL_Log(ZRAL_LOG_ERROR, "m_pAudioClient->Stop failed with return 0x%08x\n", uint32_t(hr));
    }
    // The join comes before the releases because Run calls m_capture without testing it. Each
    // pointer is cleared after use, so a second call does nothing.
    if (m_thread) {
        ZRAL_ThreadJoin(m_thread);
        m_thread = nullptr;
    }
    if (m_capture) {
        m_capture->Release();
        m_capture = nullptr;
    }
    if (m_client) {
        m_client->Release();
        m_client = nullptr;
    }
    if (m_endpoint) {
        m_endpoint->Release();
        m_endpoint = nullptr;
    }
}

int32_t ALCdevice_capture_wasapi::CaptureSamples(void* buffer, int32_t samples)
{
    // No ring means the open did not get that far, and a negative count would turn into a huge
    // unsigned one below.
    if (!m_ring || !buffer || samples <= 0)
        return 0;
    return int32_t(m_ring->Read(buffer, uint32_t(samples) * 2));
}

int32_t ALCdevice_capture_wasapi::AvailableSamples() { return m_ring ? int32_t(m_ring->Available() / 2) : 0; }

void ALCdevice_capture_wasapi::CaptureThread(void* argument)
{
    static_cast<ALCdevice_capture_wasapi*>(argument)->Run();
}

void ALCdevice_capture_wasapi::Run()
{
    while (!ZRAL_ThreadShouldStop(m_thread)) {
        UINT32 packet = 0;
        HRESULT hr = m_capture->GetNextPacketSize(&packet);
        if (FAILED(hr)) {
            ZRAL_Log(ZRAL_LOG_ERROR, "m_captureClient->GetNextPacketSize failed : 0x%08x\n", uint32_t(hr));
            packet = 0;
        }
        // Everything waiting is drained before the 10 ms sleep. A failed GetBuffer leaves the
        // inner loop, and the next pass tries again.
        while (packet != 0) {
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            hr = m_capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
            if (FAILED(hr)) {
                ZRAL_Log(ZRAL_LOG_ERROR, "m_captureClient->GetBuffer failed to read data : 0x%08x\n", uint32_t(hr));
                break;
            }
            if (frames != packet) {
                ZRAL_Log(ZRAL_LOG_ERROR,
                         "m_captureClient->GetBuffer returning pNumFramesToRead not as expected (%d != %d)\n",
                         int32_t(frames), int32_t(packet));
            }
            // Never more than the buffer lent.
            uint32_t used = std::min(frames, packet);
            // Null data counts as silence, so TakePacket does not copy from it.
            TakePacket(data, used, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || !data);
            // The release gives back the count GetBuffer reported, not the possibly smaller count
            // that was used.
            hr = m_capture->ReleaseBuffer(frames);
            if (FAILED(hr))
                ZRAL_Log(ZRAL_LOG_ERROR, "m_captureClient->ReleaseBuffer failed to release data : 0x%08x\n",
                         uint32_t(hr));
            hr = m_capture->GetNextPacketSize(&packet);
            if (FAILED(hr)) {
                ZRAL_Log(ZRAL_LOG_ERROR, "m_captureClient->GetNextPacketSize failed : 0x%08x\n", uint32_t(hr));
                packet = 0;
            }
        }
        ZRAL_ThreadSleep(10);
    }
}

void ALCdevice_capture_wasapi::TakePacket(const uint8_t* data, uint32_t frames, bool silent)
{
    if (!m_ring)
        return;
    const int32_t bits = m_streamBits, streamChannels = m_streamChannels;
    const bool mono16 = streamChannels == 1 && bits == 16;
    const bool float32 = (streamChannels == 1 || streamChannels == 2) && bits == 32;
    // Integer 32-bit streams arrive here as -32 and so match neither case; the message turns the
    // sign round again to show 32.
    if (!mono16 && !float32) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Unhandled input format : %d channels, %d bits per sample\n", streamChannels,
                 bits < 0 ? -bits : bits);
        return;
    }
    const uint32_t frameBytes = uint32_t(bits / 8 * streamChannels);
    // While capturing is off the packets are still taken, but zeros of the same length go into the
    // ring in their place.
    const bool zeros = silent || !m_capturing.load();
    // Dividing by the frame size rounds down to whole frames, so no frame is split between two
    // pieces. The tests above ensure frameBytes is not zero.
    const uint32_t piece = kScratchBytes / frameBytes;
    for (uint32_t done = 0; done < frames;) {
        uint32_t count = std::min(piece, frames - done);
        if (zeros)
            std::memset(m_scratch, 0, size_t(count) * frameBytes);
        else
            std::memcpy(m_scratch, data + size_t(done) * frameBytes, size_t(count) * frameBytes);
        if (mono16)
            m_ring->Write(m_scratch, count * 2);
        else
            ConvertPiece(m_scratch, count);
        done += count;
    }
    // The samples left from the last piece go out now instead of waiting for a later packet to
    // fill the block.
    Flush();
}

void ALCdevice_capture_wasapi::ConvertPiece(const uint8_t* bytes, uint32_t frames)
{
    // The nearest lower input sample, no interpolation, in 14-bit fixed point.
    const int64_t step = int64_t(double(m_streamFrequency) / kCaptureRate * 16384.0);
    if (step <= 0)
        return;
    const auto* samples = reinterpret_cast<const float*>(bytes);
    const int64_t end = int64_t(frames) << 14;
    for (; m_phase < end; m_phase += step) {
        int64_t frame = m_phase >> 14;
        float value = m_streamChannels == 2
                          ? (samples[2 * frame] * 32767.0f + samples[2 * frame + 1] * 32767.0f) * 0.5f
                          : samples[frame] * 32767.0f;
        // NaN is the one value unequal to itself and becomes 0. The clamp keeps the cast to 16
        // bits in range: an input of 1.5 scales to 49150.5 and is held at 32767.
        value = value == value ? std::clamp(value, -32768.0f, 32767.0f) : 0.0f;
        Deliver(int16_t(value));
    }
    // The remainder is the start within the next piece. Ten frames at 48000 Hz end at 163840;
    // frames 0, 3, 6 and 9 are taken, the phase stops at 196608, and the 32768 left over selects
    // frame 2 next, which is frame 12 of the stream.
    m_phase -= end;
}

void ALCdevice_capture_wasapi::Deliver(int16_t sample)
{
    m_output[m_outputCount++] = sample;
    // Flushing as soon as the block is full resets the count, which keeps the index above within
    // m_output.
    if (m_outputCount == kOutputSamples)
        Flush();
}

void ALCdevice_capture_wasapi::Flush()
{
    if (m_outputCount && m_ring)
        m_ring->Write(m_output, m_outputCount * 2);
    m_outputCount = 0;
}

// ---- The endpoint list ----

const char* zralcCaptureDeviceList()
{
    // The zeros also serve as terminators: names are copied in without one, and the gap of one
    // byte after each ends it. A failure below therefore returns a valid empty list.
    std::memset(s_list, 0, sizeof s_list);
    void* made = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &made);
    if (FAILED(hr)) {
        ZRAL_Log(ZRAL_LOG_ERROR, "CoCreateInstance failed with return 0x%08x\n", uint32_t(hr));
        return s_list;
    }
    auto* enumerator = static_cast<IMMDeviceEnumerator*>(made);
    // The enumeration overwrites this pointer, so the old collection's reference has to be given
    // up first.
    if (s_collection) {
        s_collection->Release();
        s_collection = nullptr;
    }
    hr = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &s_collection);
    if (FAILED(hr)) {
        ZRAL_Log(ZRAL_LOG_ERROR, "pEnumerator failed with return 0x%08x\n", uint32_t(hr));
        s_collection = nullptr;
        enumerator->Release();
        return s_list;
    }
    UINT count = 0;
    hr = s_collection->GetCount(&count);
    if (FAILED(hr)) {
        ZRAL_Log(ZRAL_LOG_ERROR, "gpCaptureDevice->GetCount has failed with return 0x%08x\n", uint32_t(hr));
        enumerator->Release();
        return s_list;
    }
    size_t used = 0;
    for (UINT i = 0; i < count; ++i) {
        IMMDevice* endpoint = nullptr;
        hr = s_collection->Item(i, &endpoint);
        if (FAILED(hr)) {
            ZRAL_Log(ZRAL_LOG_ERROR, "g_pCaptureDeviceCollection->Item %d failed with return 0x%08x\n", int32_t(i),
                     uint32_t(hr));
            continue;
        }
        LPWSTR id = nullptr;
        hr = endpoint->GetId(&id);
        if (FAILED(hr)) {
            ZRAL_Log(ZRAL_LOG_ERROR, "pEndpoint->GetId %d failed with return 0x%08x\n", int32_t(i), uint32_t(hr));
            endpoint->Release();
            continue;
        }
        std::string name;
        IPropertyStore* store = nullptr;
        PROPVARIANT value;
        // Initialising first makes the clear below valid even when the store could not be opened
        // or the value not read.
        PropVariantInit(&value);
        if (SUCCEEDED(endpoint->OpenPropertyStore(STGM_READ, &store)) &&
            SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR)
            name = Utf8(value.pwszVal);
        else
            name = Utf8(id);
        // Both strings are freed only after Utf8 has made its own copy of the one chosen.
        PropVariantClear(&value);
        if (store)
            store->Release();
        CoTaskMemFree(id);
        endpoint->Release();
        if (name.size() > kListBytes)
            name.resize(kListBytes);
        // The name, its NUL and the list's closing NUL must fit.
        if (used + name.size() + 2 > kListBytes) {
            ZRAL_Log(ZRAL_LOG_ERROR, "out of space for device string %d\n", int32_t(i));
            break;
        }
        std::memcpy(s_list + used, name.data(), name.size());
        used += name.size() + 1;
    }
    enumerator->Release();
    return s_list;
}

ALCdevice_struct* CaptureDevice_Open(const char* name)
{
    if (!s_collection)
        zralcCaptureDeviceList();
    int32_t index = 0;
    bool found = false;
    // An empty entry ends the walk. For a list holding Mic and then Line, the second starts at
    // offset 4 and has index 1. A null name matches nothing and is reported as not found.
    for (const char* entry = s_list; *entry; entry += std::strlen(entry) + 1, ++index) {
        if (name && std::strcmp(entry, name) == 0) {
            found = true;
            break;
        }
    }
    if (!found || !s_collection) {
        ZRAL_Log(ZRAL_LOG_ERROR, "could not find device %s\n", name ? name : "");
        return nullptr;
    }
    IMMDevice* endpoint = nullptr;
    if (FAILED(s_collection->Item(UINT(index), &endpoint))) {
        ZRAL_Log(ZRAL_LOG_ERROR, "g_pCaptureDeviceCollection->Item %d\n", index);
        return nullptr;
    }
    // The device takes over the endpoint reference and releases it in CloseCapture, which the
    // delete below also reaches through the destructor.
    auto* device = new ALCdevice_capture_wasapi(endpoint);
    device->OpenCapture(kCaptureRate, 32000);
    if (!device->Opened()) {
        delete device;
        return nullptr;
    }
    return device;
}
