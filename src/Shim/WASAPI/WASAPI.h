// Windows-shaped audio for the audio library's device layer: the subset of
// the multimedia device API and WASAPI that an event-driven, shared-mode
// render stream, a polled capture stream, endpoint enumeration and default
// device notifications need, with Windows names, HRESULTs and
// WAVEFORMATEXTENSIBLE. The objects are plain reference-counted C++ objects
// (no COM runtime): CoCreateInstance makes the device enumerator of the
// chosen back end, and every other object comes from it.
//
// Back ends (one ordered table, WASAPI.cpp): sdl/ plays through SDL2 audio;
// null/ records every call for tests and is chosen only by QF_AUDIO=null or
// ShimWASAPI_ForceBackend, never as a fallback: when SDL fails, the failing
// HRESULT reaches the caller, which has its own silent device.
//
// Notifications: an enumerator's registered clients hear of the render
// endpoint's removal as a default-device change (render flow, console role,
// empty id); SDL reports removals only, and announces every device at start
// without saying which is the default, so additions are not passed on.
//
// Channel orders: for 4, 6, 7 and 8 channels the interleaving is SDL's
// (quad FL FR BL BR; 5.1 FL FR FC LFE BL BR; 6.1 FL FR FC LFE BC SL SR;
// 7.1 FL FR FC LFE BL BR SL SR), which is the order the caller assumes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Shim/Kernel/Kernel.h"

using HRESULT = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using REFERENCE_TIME = int64_t;  // 100-ns units

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = 0x08890001;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = static_cast<HRESULT>(0x88890009u);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = static_cast<HRESULT>(0x88890014u);

inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
bool operator==(const GUID& a, const GUID& b);
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

extern const IID IID_IUnknown;                     // {00000000-0000-0000-C000-000000000046}
extern const IID IID_IMMNotificationClient;        // {7991EEC9-7E89-4D85-8390-6C703CEC60C0}
extern const IID IID_IAudioCaptureClient;          // {C8ADBD64-E71E-48A0-A4DE-185C395CD317}
extern const CLSID CLSID_MMDeviceEnumerator;       // {BCDE0395-E52F-467C-8E3D-C4579291692E}
extern const IID IID_IMMDeviceEnumerator;          // {A95664D2-9614-4F35-A746-DE8DB63617E6}
extern const IID IID_IAudioClient;                 // {726778CD-F60A-4EDA-82DE-E47610CD78AA}
extern const IID IID_IAudioRenderClient;           // {F294ACFC-3146-4483-A7BF-ADDCA7C260E2}
extern const GUID KSDATAFORMAT_SUBTYPE_PCM;        // {00000001-0000-0010-8000-00AA00389B71}
extern const GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT; // {00000003-0000-0010-8000-00AA00389B71}

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;  // bytes after this header (22 for the extensible form)
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "the Windows layout");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "the Windows layout");

constexpr DWORD SPEAKER_FRONT_LEFT = 0x1;
constexpr DWORD SPEAKER_FRONT_RIGHT = 0x2;
constexpr DWORD SPEAKER_FRONT_CENTER = 0x4;
constexpr DWORD SPEAKER_LOW_FREQUENCY = 0x8;
constexpr DWORD SPEAKER_BACK_LEFT = 0x10;
constexpr DWORD SPEAKER_BACK_RIGHT = 0x20;
constexpr DWORD SPEAKER_BACK_CENTER = 0x100;
constexpr DWORD SPEAKER_SIDE_LEFT = 0x200;
constexpr DWORD SPEAKER_SIDE_RIGHT = 0x400;

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD STGM_READ = 0;
constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
};
using REFPROPERTYKEY = const PROPERTYKEY&;
extern const PROPERTYKEY PKEY_Device_FriendlyName;  // {A45C254E-DF1C-4EFD-8020-67D146A850E0}, 14

constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_LPWSTR = 31;
// Only the one kind of value the endpoints answer: a wide text from CoTaskMemAlloc.
struct PROPVARIANT {
    uint16_t vt;
    LPWSTR pwszVal;
};
void PropVariantInit(PROPVARIANT* value);
HRESULT PropVariantClear(PROPVARIANT* value);

class IPropertyStore : public IUnknown {
public:
    // Only PKEY_Device_FriendlyName.
    virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
};

class IMMDevice : public IUnknown {
public:
    // Only IID_IAudioClient is offered.
    virtual HRESULT Activate(REFIID iid, DWORD clsCtx, void* activationParams, void** out) = 0;
    // The id from CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
    virtual HRESULT GetId(LPWSTR* id) = 0;
    virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
};

class IMMDeviceCollection : public IUnknown {
public:
    virtual HRESULT GetCount(UINT* count) = 0;
    virtual HRESULT Item(UINT index, IMMDevice** device) = 0;
};

// Implemented by the caller; the back ends call it on their own threads.
class IMMNotificationClient : public IUnknown {
public:
    virtual HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) = 0;
    virtual HRESULT OnDeviceAdded(LPCWSTR id) = 0;
    virtual HRESULT OnDeviceRemoved(LPCWSTR id) = 0;
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) = 0;
    virtual HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) = 0;
};

class IMMDeviceEnumerator : public IUnknown {
public:
    // Only the render flow has a default endpoint; every role names the same one.
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) = 0;
    // Only the capture flow's active endpoints are listed.
    virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) = 0;
    // The client is referenced until it is unregistered.
    virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};

class IAudioClient : public IUnknown {
public:
    virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                               REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const GUID* session) = 0;
    virtual HRESULT GetBufferSize(UINT32* frames) = 0;
    virtual HRESULT GetCurrentPadding(UINT32* frames) = 0;
    // The format comes from CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
    virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
    virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
    // S_OK, or S_FALSE with the nearest format the endpoint takes in
    // *closest (from CoTaskMemAlloc), or AUDCLNT_E_UNSUPPORTED_FORMAT.
    virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format, WAVEFORMATEX** closest) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    // The stream signals the event once a period (see WaitForSingleObjectEx).
    virtual HRESULT SetEventHandle(HANDLE event) = 0;
    // IID_IAudioRenderClient for a render endpoint, IID_IAudioCaptureClient for a capture one.
    virtual HRESULT GetService(REFIID iid, void** out) = 0;
};

class IAudioCaptureClient : public IUnknown {
public:
    // Lends the next packet until ReleaseBuffer; AUDCLNT_S_BUFFER_EMPTY when there is none.
    virtual HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                              UINT64* counterPosition) = 0;
    virtual HRESULT ReleaseBuffer(UINT32 frames) = 0;
    // Frames in the next packet, 0 when none waits.
    virtual HRESULT GetNextPacketSize(UINT32* frames) = 0;
};

class IAudioRenderClient : public IUnknown {
public:
    // Lends a block of frames x block-align bytes until ReleaseBuffer.
    virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) = 0;
    // AUDCLNT_BUFFERFLAGS_SILENT plays the frames as silence whatever the block holds.
    virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;
};

// Only CLSID_MMDeviceEnumerator with IID_IMMDeviceEnumerator.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsCtx, REFIID iid, void** out);
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);

// Wake-up events. The kernel shim's handle table does not hold these, so
// they are closed with ShimWASAPI_CloseEvent rather than CloseHandle. Only
// auto-reset, initially unsignalled events are made (flags and access are
// ignored). A wait also ends, as if signalled, once the period of the stream
// the event was handed to has passed: that is how the SDL stream, which has
// no period callback in queue mode, paces its writer.
HANDLE CreateEventExA(void* attributes, const char* name, DWORD flags, DWORD access);
BOOL SetEvent(HANDLE event);
// WAIT_OBJECT_0 when signalled or a period passed, WAIT_TIMEOUT, or WAIT_FAILED for a bad handle.
DWORD WaitForSingleObjectEx(HANDLE event, DWORD milliseconds, BOOL alertable);
void ShimWASAPI_CloseEvent(HANDLE event);

// Forces a back end by name ("sdl" or "null"), over QF_AUDIO; null returns
// to the table's choice.
void ShimWASAPI_ForceBackend(const char* name);
// The name of the back end that CoCreateInstance would use now, and in
// report why the forced one, if any, was passed over.
const char* ShimWASAPI_ChosenBackend(char* report, size_t size);
