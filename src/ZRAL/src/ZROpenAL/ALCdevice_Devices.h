// The concrete devices: the render device over the system's default
// endpoint, the silent device that keeps time without hardware, the capture
// device with its ring buffer and the capture endpoint list, and the
// notification client that reports default-device changes.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Shim/WASAPI/WASAPI.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"

class ALCdevice_wasapi final : public ALCdevice_struct {
public:
    ~ALCdevice_wasapi() override;
    void OpenPlayback(const char* name) override;
    void StartPlayback() override;
    void StopPlayback() override;

    // The endpoint's buffer in frames (0 until opened).
    uint32_t BufferFrames() const { return m_bufferFrames; }

private:
    static void RenderThread(void* argument);
    void Render();
    void Release();

    void* m_thread = nullptr;
    // Set by StopPlayback, which then wakes the thread from its wait for
    // the next period, so that the join does not wait for that period.
    std::atomic<bool> m_stopping{false};
    IAudioClient* m_client = nullptr;
    IAudioRenderClient* m_render = nullptr;
    void* m_event = nullptr;
    uint32_t m_bufferFrames = 0;
};

// Mixes blocks of updateSize frames on a timer thread at real-time pace and
// drops them, so that sources play on without hardware.
class ALCdevice_null final : public ALCdevice_struct {
public:
    ~ALCdevice_null() override;
    void StartPlayback() override;
    void StopPlayback() override;

private:
    static void TimerThread(void* argument);
    void Run();

    void* m_thread = nullptr;
    void* m_scratch = nullptr;
};

// Bytes between the capture thread (writer) and CaptureSamples (reader),
// each call under the ring's lock. One byte always stays free, so a full
// ring holds capacity - 1 bytes; what does not fit is dropped.
class CaptureRingBuffer {
public:
    explicit CaptureRingBuffer(uint64_t capacity);
    ~CaptureRingBuffer();
    CaptureRingBuffer(const CaptureRingBuffer&) = delete;
    CaptureRingBuffer& operator=(const CaptureRingBuffer&) = delete;

    uint32_t Available();
    uint32_t Read(void* destination, uint32_t bytes);
    uint32_t Write(const void* source, uint32_t bytes);

private:
    void* m_lock;
    uint8_t* m_area;
    uint64_t m_capacity;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
};

// Records from a capture endpoint and delivers 16 kHz mono 16-bit samples.
class ALCdevice_capture_wasapi final : public ALCdevice_struct {
public:
    explicit ALCdevice_capture_wasapi(IMMDevice* endpoint);  // takes the reference
    ~ALCdevice_capture_wasapi() override;
    void OpenCapture(int32_t frequency, int32_t bufferBytes) override;
    void CloseCapture() override;
    void StartCapture() override { m_capturing.store(true); }
    void StopCapture() override { m_capturing.store(false); }
    // Reads samples x 2 bytes; returns the bytes read.
    int32_t CaptureSamples(void* buffer, int32_t samples) override;
    int32_t AvailableSamples() override;

    bool Opened() const { return m_client && m_capture && m_endpoint; }
    // The stream as opened: frequency, channels, bits per sample.
    int32_t StreamFrequency() const { return m_streamFrequency; }
    int32_t StreamChannels() const { return m_streamChannels; }
    int32_t StreamBits() const { return m_streamBits; }

    // One packet's frames of the stream format through the conversion into
    // the ring; silent packets and packets while not capturing give zeros.
    // (The capture thread's step; tests call it directly.)
    void TakePacket(const uint8_t* data, uint32_t frames, bool silent);

    static constexpr uint32_t kScratchBytes = 8192;
    static constexpr uint32_t kOutputSamples = 2048;

private:
    static void CaptureThread(void* argument);
    void Run();
    void ConvertPiece(const uint8_t* bytes, uint32_t frames);
    void Deliver(int16_t sample);
    void Flush();

    void* m_thread = nullptr;
    CaptureRingBuffer* m_ring = nullptr;
    IMMDevice* m_endpoint;
    IAudioClient* m_client = nullptr;
    IAudioCaptureClient* m_capture = nullptr;
    int32_t m_streamFrequency = 16000;
    int32_t m_streamChannels = 1;
    int32_t m_streamBits = 32;
    std::atomic<bool> m_capturing{false};
    int64_t m_phase = 0;  // 14-bit fixed point, into the next piece; carried across packets
    uint8_t m_scratch[kScratchBytes];
    int16_t m_output[kOutputSamples];
    uint32_t m_outputCount = 0;
};

// The capture endpoints' names: UTF-8, each ended by NUL, the list by an
// empty name, in one 1024-byte area rebuilt by each call.
const char* zralcCaptureDeviceList();
// A capture device on the named endpoint, opened at 16 kHz, or null.
ALCdevice_struct* CaptureDevice_Open(const char* name);

// Hears the endpoint notifications on system threads: a default render
// endpoint change for the console role, or a change of a format-related
// property of another endpoint, signals a device change.
class NotificationClient final : public IMMNotificationClient {
public:
    NotificationClient() = default;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ULONG(m_refs.fetch_add(1) + 1); }
    ULONG Release() override;
    HRESULT OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
    HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override;

    void SetDefaultId(LPCWSTR id);
    std::u16string DefaultId();

    // Embedded clients are never deleted by their count; heap ones are.
    bool embedded = false;
    ~NotificationClient() override = default;

private:
    std::atomic<int32_t> m_refs{1};
    std::mutex m_lock;
    std::u16string m_defaultId;
};
