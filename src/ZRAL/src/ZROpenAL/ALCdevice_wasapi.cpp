// The render device: shared-mode, event-driven output through the system's
// default endpoint; the process-wide initialiser that owns the enumerator;
// and the notification client that follows the default endpoint.
#include <exception>

#include "Shim/WASAPI/WASAPI.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"

namespace {

// The process-wide owner of the enumerator and of the client an activation
// hands over. Built on the first open rather than during static
// initialisation, so that the back end is chosen (and SDL started) only
// when audio starts.
struct WASAPIInitialiser {
    enum State : int32_t { None = 0, Failed = 1, Activating = 2, Activated = 4 };
    // Null until creation succeeds, and Initialiser tries again on each call while it is null.
    IMMDeviceEnumerator* enumerator = nullptr;
    IAudioClient* client = nullptr;
    int32_t state = None;
    // Registered for the life of the process.
    NotificationClient notifications;
};

WASAPIInitialiser& Initialiser()
{
    static WASAPIInitialiser initialiser;
    if (!initialiser.enumerator) {
        void* enumerator = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                       &enumerator))) {
            initialiser.enumerator = static_cast<IMMDeviceEnumerator*>(enumerator);
            // This has to be set before registering: the client is a member of a static object, so
            // a reference count reaching zero must not lead to a delete.
            initialiser.notifications.embedded = true;
            IMMDevice* endpoint = nullptr;
            if (SUCCEEDED(initialiser.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint))) {
                LPWSTR id = nullptr;
                // The identifier is stored before the callback is registered, so a change reported
                // afterwards is not overwritten by this older value.
                if (SUCCEEDED(endpoint->GetId(&id)))
                    initialiser.notifications.SetDefaultId(id);
                CoTaskMemFree(id);
                endpoint->Release();
            }
            initialiser.enumerator->RegisterEndpointNotificationCallback(&initialiser.notifications);
        }
    }
    return initialiser;
}

bool Key_Is(const PROPERTYKEY& key, const GUID& fmtid, int64_t pid)
{
    // A negative pid accepts any property of the set. The parameter is 64 bits wide so that -1
    // cannot collide with a real unsigned 32-bit identifier.
    return key.fmtid == fmtid && (pid < 0 || key.pid == DWORD(pid));
}

// Activates a client on the default render endpoint (console role); it
// stays in the initialiser until the device takes it.
HRESULT Initialiser_Activate(WASAPIInitialiser& init)
{
    init.state = WASAPIInitialiser::Activating;
    if (!init.enumerator)
        return E_FAIL;
    // The stage only serves the exception message: 0 while finding the endpoint, 1 from activation
    // on.
    int stage = 0;
    try {
        IMMDevice* endpoint = nullptr;
        HRESULT hr = init.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint);
        if (FAILED(hr))
            return hr;
        stage = 1;
        void* client = nullptr;
        hr = endpoint->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &client);
        // The endpoint is needed only for the activation, so its reference is dropped before the
        // result is tested and neither outcome leaks it.
        endpoint->Release();
        if (FAILED(hr))
            return hr;
        init.client = static_cast<IAudioClient*>(client);
        init.state = WASAPIInitialiser::Activated;
    } catch (const std::exception& e) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Caught exception during audio endpoint init: (stage %d): %s\n", stage, e.what());
        init.state = WASAPIInitialiser::Activated;
    }
    return S_OK;
}

}  // namespace

// ---- Notifications ----

HRESULT NotificationClient::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMMNotificationClient) {
        // The caller receives a counted reference, which it must give back through Release.
        AddRef();
        *out = static_cast<IMMNotificationClient*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG NotificationClient::Release()
{
    // fetch_sub returns the count before the subtraction, hence the extra 1. Deciding on this
    // local value rather than rereading m_refs lets only the call that reached zero delete.
    int32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0 && !embedded)
        delete this;
    return ULONG(left);
}

void NotificationClient::SetDefaultId(LPCWSTR id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_defaultId = id ? id : u"";
}

std::u16string NotificationClient::DefaultId()
{
    // The string is returned as a copy made under the lock, so a callback replacing the identifier
    // cannot change it while the caller compares it.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_defaultId;
}

HRESULT NotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id)
{
    // A change is reported separately for each role. Only console output matters, since
    // Initialiser_Activate opens the endpoint of that role.
    if (flow != eRender || role != eConsole)
        return S_OK;
    // The new identifier is stored before the signal, so code that reacts to the signal finds it
    // in place.
    SetDefaultId(id);
    Device_SignalChange();
    return S_OK;
}

HRESULT NotificationClient::OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key)
{
    if (DefaultId() == std::u16string(id ? id : u""))
        return S_OK;
    // The endpoint's format, its physical speakers, and any property of the
    // engine-format set.
    static const GUID kFormat = {0x1DA5D803, 0xD492, 0x4EDD, {0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F, 0x0E}};
    static const GUID kSpeakers = {0xF19F064D, 0x082C, 0x4E27, {0xBC, 0x73, 0x68, 0x82, 0xA1, 0xBB, 0x8E, 0x4C}};
    static const GUID kEngine = {0xE4870E26, 0x3CC5, 0x4CD2, {0xBA, 0x46, 0xCA, 0x0A, 0x9A, 0x70, 0xED, 0x04}};
    // The first two sets need the exact property number; -1 lets any number in the third through.
    if (Key_Is(key, kFormat, 5) || Key_Is(key, kSpeakers, 0) || Key_Is(key, kEngine, -1))
        Device_SignalChange();
    return S_OK;
}

// ---- Render device ----

ALCdevice_wasapi::~ALCdevice_wasapi()
{
    // The render thread uses the client, the render service and the event, so it must have ended
    // before they are released.
    StopPlayback();
    Release();
}

// Handles a device at any stage of opening, and clearing the pointers lets the destructor call it
// again after OpenPlayback has already cleaned up.
void ALCdevice_wasapi::Release()
{
    if (m_render) {
        m_render->Release();
        m_render = nullptr;
    }
    if (m_client) {
        m_client->Release();
        m_client = nullptr;
    }
    if (m_event) {
        ShimWASAPI_CloseEvent(m_event);
        m_event = nullptr;
    }
}

// The name is ignored and the default endpoint is used. There is no return value: a failure sets
// AL_INVALID_VALUE and leaves m_client null, which makes StartPlayback do nothing.
void ALCdevice_wasapi::OpenPlayback(const char*)
{
    int stage = 0;
    WAVEFORMATEX* mix = nullptr;
    auto fail = [&] {
        if (mix)
            CoTaskMemFree(mix);
        Release();
        AL_SetError(AL_INVALID_VALUE);
    };
    try {
        stage = 1;
        WASAPIInitialiser& init = Initialiser();
        if (FAILED(Initialiser_Activate(init)))
            return fail();
        // Activation is synchronous here, so it is never still under way.
        m_client = init.client;
        // Clearing the initialiser's pointer moves the single reference to the device, whose
        // Release gives it back.
        init.client = nullptr;
        // Initialiser_Activate also returns S_OK after catching an exception, with no client
        // stored, so its result alone does not prove there is one.
        if (!m_client)
            return fail();

        stage = 2;
        REFERENCE_TIME period = 0;
        if (FAILED(m_client->GetMixFormat(&mix)) || !mix)
            return fail();
        if (FAILED(m_client->GetDevicePeriod(&period, nullptr)))
            return fail();
        if (FAILED(m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period, 0, mix,
                                        nullptr)))
            return fail();

        stage = 3;
        if (FAILED(m_client->GetBufferSize(&m_bufferFrames)))
            return fail();
        // A client initialised for event callbacks needs its event handle before Start is called,
        // which Render does later on its thread.
        m_event = CreateEventExA(nullptr, nullptr, 0, 0);
        if (!m_event || FAILED(m_client->SetEventHandle(m_event)))
            return fail();
        void* render = nullptr;
        if (FAILED(m_client->GetService(IID_IAudioRenderClient, &render)))
            return fail();
        m_render = static_cast<IAudioRenderClient*>(render);

        // The endpoint starts full of silence, so the first wake-up asks only
        // for what has played since.
        stage = 4;
        // Padding is what is queued and not yet played. With 1056 frames in the buffer and 480
        // queued, 576 can be filled; the silent flag spares writing to them.
        UINT32 padding = 0;
        if (FAILED(m_client->GetCurrentPadding(&padding)))
            return fail();
        if (padding < m_bufferFrames) {
            UINT32 frames = m_bufferFrames - padding;
            BYTE* data = nullptr;
            if (FAILED(m_render->GetBuffer(frames, &data)) ||
                FAILED(m_render->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT)))
                return fail();
        }

        stage = 5;
        // The mix format is read out before it is freed, and only after every step that can fail
        // with a result code.
        frequency = int32_t(mix->nSamplesPerSec);
        channels = mix->nChannels;
        format = Device_FormatFromMix(mix);
        CoTaskMemFree(mix);
        // Cleared so that a later call of fail cannot free the block twice.
        mix = nullptr;
    } catch (const std::exception& e) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Caught exception while opening audio device: (stage %d): %s\n", stage,
                 e.what());
        fail();
    }
}

void ALCdevice_wasapi::StartPlayback()
{
    // No client means the open failed, and an existing thread means playback already runs.
    if (m_client && !m_thread)
        ZRAL_ThreadCreate(&m_thread, &ALCdevice_wasapi::RenderThread, this);
}

void ALCdevice_wasapi::StopPlayback()
{
    if (m_thread) {
        // The flag is set before the event, so the woken thread sees it at the loop test; without
        // the event it could sleep on for up to two seconds. It is reset only after the join,
        // ready for another StartPlayback.
        m_stopping.store(true);
        if (m_event)
            SetEvent(m_event);
        ZRAL_ThreadJoin(m_thread);
        m_thread = nullptr;
        m_stopping.store(false);
    }
}

void ALCdevice_wasapi::RenderThread(void* argument) { static_cast<ALCdevice_wasapi*>(argument)->Render(); }

void ALCdevice_wasapi::Render()
{
    int stage = 0;
    try {
        if (FAILED(m_client->Start())) {
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to start audio client\n");
            return;
        }
        while (!m_stopping.load() && !ZRAL_ThreadShouldStop(m_thread)) {
            // A time-out goes on as a signal would.
            WaitForSingleObjectEx(m_event, 2000, FALSE);
            stage = 1;
            UINT32 padding = 0;
            HRESULT hr = m_client->GetCurrentPadding(&padding);
            if (FAILED(hr)) {
                ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to get padding from audio client [%d\n", hr);
                break;
            }
            // A full buffer has no room to ask for, so the thread goes back to waiting.
            if (padding >= m_bufferFrames)
                continue;
            UINT32 frames = m_bufferFrames - padding;
            stage = 3;
            BYTE* data = nullptr;
            if (FAILED(m_render->GetBuffer(frames, &data))) {
                ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to acquire buffer from audio render client\n");
                break;
            }
            stage = 4;
            // The same frame count goes to catching up, mixing and advancing, so the sources move
            // on by exactly what is written. Advancing is left out when there is no current
            // context.
            Device_CatchUp(this, int32_t(frames));
            Device_MixSources(this, data, int32_t(frames), true);
            if (ALCcontext* context = ALCcontext_Current())
                Device_AdvanceSources(context, int32_t(frames));
            stage = 5;
            if (FAILED(m_render->ReleaseBuffer(frames, 0))) {
                ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to release buffer to audio render client\n");
                break;
            }
        }
        // Reached after a stop request and after a break on failure, so a started client is
        // stopped in both cases.
        stage = 6;
        if (FAILED(m_client->Stop()))
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: Failed to stop audio client\n");
    } catch (const std::exception& e) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Caught exception on audio thread (stage %d): %s\n", stage, e.what());
    }
}
