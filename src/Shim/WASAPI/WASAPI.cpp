/*
 * Stands in for the parts of COM and Win32 that WASAPI audio code relies on: object creation, task
 * memory, property values, events and device-change callbacks. CoCreateInstance picks a back end
 * from a table and lets it build the device enumerator, so a forced name must be set before that
 * call to affect it. Event handles are raw pointers checked against a registry on use, and a
 * period set on an event makes waits succeed without a signal. Events, the registry and the client
 * list each have their own mutex.
 */
#include "Shim/WASAPI/WASAPI_Backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IMMNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
const IID IID_IAudioCaptureClient = {0xC8ADBD64, 0xE71E, 0x48A0, {0xA4, 0xDE, 0x18, 0x5C, 0x39, 0x5C, 0xD3, 0x17}};
const PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
const CLSID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID IID_IMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID IID_IAudioClient = {0x726778CD, 0xF60A, 0x4EDA, {0x82, 0xDE, 0xE4, 0x76, 0x10, 0xCD, 0x78, 0xAA}};
const IID IID_IAudioRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
const GUID KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010,
                                              {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace {

// The one ordered table. The null back end is last but is never reached by
// falling through: it is only ever forced.
const WASAPIBackend* const kBackends[] = {&g_WASAPIBackendSdl, &g_WASAPIBackendNull};

// Null leaves the choice to the environment variable; otherwise it holds the name pointer of a
// table entry.
std::atomic<const char*> s_forced{nullptr};

const WASAPIBackend* Backend_Find(const char* name)
{
    for (const WASAPIBackend* backend : kBackends) {
        if (std::strcmp(backend->name, name) == 0)
            return backend;
    }
    return nullptr;
}

// The override beats QF_AUDIO, and an empty value counts as unset. An unknown name still yields
// the first table entry, with the mismatch written to report when there is room for one.
const WASAPIBackend* Backend_Choose(char* report, size_t size)
{
    if (report && size)
        report[0] = '\0';
    const char* forced = s_forced.load(std::memory_order_acquire);
    if (!forced)
        forced = std::getenv("QF_AUDIO");
    if (forced && *forced) {
        if (const WASAPIBackend* backend = Backend_Find(forced))
            return backend;
        if (report && size)
            std::snprintf(report, size, "forced: no back end named \"%s\"", forced);
    }
    return kBackends[0];
}

// ---- Events ----

struct WASAPIEvent {
    std::mutex lock;
    std::condition_variable wake;
    bool signalled = false;
    // Nanoseconds; above zero, a wait at least this long succeeds once the period has passed, even
    // without SetEvent.
    int64_t periodNs = 0;
};

// Live events, so that a stale handle fails instead of touching freed memory.
std::mutex s_eventsLock;
std::unordered_set<WASAPIEvent*> s_events;

// The handle is only compared as an address, so looking up a stale one never dereferences it.
WASAPIEvent* Event_Find(HANDLE handle)
{
    std::lock_guard<std::mutex> hold(s_eventsLock);
    auto* event = static_cast<WASAPIEvent*>(handle);
    return s_events.count(event) ? event : nullptr;
}

std::mutex s_clientsLock;
std::vector<IMMNotificationClient*> s_clients;

}  // namespace

void ShimWASAPI_RegisterClient(IMMNotificationClient* client)
{
    if (!client)
        return;
    // The list owns one reference per entry. Registering a client twice lists it twice, and it
    // then needs two unregister calls.
    client->AddRef();
    std::lock_guard<std::mutex> hold(s_clientsLock);
    s_clients.push_back(client);
}

void ShimWASAPI_UnregisterClient(IMMNotificationClient* client)
{
    IMMNotificationClient* found = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_clientsLock);
        for (auto it = s_clients.begin(); it != s_clients.end(); ++it) {
            if (*it == client) {
                found = client;
                s_clients.erase(it);
                break;
            }
        }
    }
    // Released after the lock is dropped, because the last Release may run client code that calls
    // back into registration.
    if (found)
        found->Release();
}

void ShimWASAPI_NotifyRenderRemoved()
{
    // Callbacks run on a snapshot with the lock free, so a client may unregister itself from
    // inside one. The extra reference keeps each client alive until its call returns, even if
    // another thread unregisters it meanwhile.
    std::vector<IMMNotificationClient*> clients;
    {
        std::lock_guard<std::mutex> hold(s_clientsLock);
        clients = s_clients;
        for (IMMNotificationClient* client : clients)
            client->AddRef();
    }
    for (IMMNotificationClient* client : clients) {
        client->OnDefaultDeviceChanged(eRender, eConsole, u"");
        client->Release();
    }
}

LPWSTR ShimWASAPI_WideCopy(const char* text)
{
    // UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
    std::u16string wide;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        uint32_t c = *p++;
        // The lead byte gives the number of continuation bytes, and the mask below keeps its
        // payload bits. For E2 82 AC, more is 2, the mask is 0x0F, and c goes 0x2, 0x82, 0x20AC.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0)
            c = 0xFFFD;
        else if (more)
            c &= 0x3F >> more;
        for (; more > 0; --more) {
            // The terminating NUL fails this test too, so a truncated sequence stops at the end of
            // the string. The byte that failed is not consumed and starts the next character.
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = c << 6 | (*p++ & 0x3F);
        }
        // Beyond the BMP a surrogate pair is needed: U+1F600 leaves 0xF600, giving D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            wide += char16_t(0xD800 + (c >> 10));
            wide += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            wide += char16_t(c);
        }
    }
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
    if (out) {
        std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
        out[wide.size()] = 0;
    }
    return out;
}

void PropVariantInit(PROPVARIANT* value)
{
    if (value) {
        value->vt = VT_EMPTY;
        value->pwszVal = nullptr;
    }
}

HRESULT PropVariantClear(PROPVARIANT* value)
{
    if (!value)
        return E_POINTER;
    if (value->vt == VT_LPWSTR)
        CoTaskMemFree(value->pwszVal);
    // Resetting to VT_EMPTY makes a second clear free nothing.
    PropVariantInit(value);
    return S_OK;
}

void ShimWASAPI_ForceBackend(const char* name)
{
    const WASAPIBackend* backend = name ? Backend_Find(name) : nullptr;
    if (name && !backend)
        std::fprintf(stderr, "ShimWASAPI_ForceBackend: no back end named \"%s\"\n", name);
    // Stores the table entry's name, not the caller's pointer, so the caller's buffer need not
    // outlive the call. Null or an unknown name removes any earlier override.
    s_forced.store(backend ? backend->name : nullptr, std::memory_order_release);
}

const char* ShimWASAPI_ChosenBackend(char* report, size_t size)
{
    return Backend_Choose(report, size)->name;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Aggregation and every other class or interface are refused, with *out already null.
    if (outer || !(clsid == CLSID_MMDeviceEnumerator) || !(iid == IID_IMMDeviceEnumerator))
        return E_NOINTERFACE;
    IMMDeviceEnumerator* enumerator = nullptr;
    HRESULT hr = Backend_Choose(nullptr, 0)->createEnumerator(&enumerator);
    if (SUCCEEDED(hr))
        *out = enumerator;
    return hr;
}

// Zero bytes still gives a distinct block, so null means only that allocation failed. Blocks come
// zero-filled.
void* CoTaskMemAlloc(size_t bytes) { return std::calloc(bytes ? bytes : 1, 1); }
void CoTaskMemFree(void* block) { std::free(block); }

// The arguments are ignored: each event starts unsignalled and is reset by the wait that consumes
// it.
HANDLE CreateEventExA(void*, const char*, DWORD, DWORD)
{
    auto* event = new WASAPIEvent;
    std::lock_guard<std::mutex> hold(s_eventsLock);
    s_events.insert(event);
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    WASAPIEvent* event = Event_Find(handle);
    if (!event)
        return FALSE;
    {
        std::lock_guard<std::mutex> hold(event->lock);
        // A flag, not a count: two calls before a wait satisfy only one wait.
        event->signalled = true;
    }
    event->wake.notify_one();
    return TRUE;
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL)
{
    WASAPIEvent* event = Event_Find(handle);
    if (!event)
        return WAIT_FAILED;
    // The event stays alive while waited on: closing it during a wait is the
    // caller's error, as on Windows.
    std::unique_lock<std::mutex> hold(event->lock);
    using namespace std::chrono;
    int64_t limitNs = milliseconds == INFINITE ? INT64_MAX : int64_t(milliseconds) * 1000000;
    // With a 10 ms period, a 2000 ms wait returns WAIT_OBJECT_0 after 10 ms at the latest, while a
    // 5 ms wait keeps its own limit and can time out.
    bool paced = event->periodNs > 0 && event->periodNs <= limitNs;
    int64_t waitNs = paced ? event->periodNs : limitNs;
    // An unlimited wait takes the untimed path, since adding INT64_MAX nanoseconds to the current
    // time would overflow. The predicate covers spurious wakeups and a signal set before the wait
    // began.
    bool woke = waitNs == INT64_MAX ? (event->wake.wait(hold, [&] { return event->signalled; }), true)
                                    : event->wake.wait_for(hold, nanoseconds(waitNs), [&] { return event->signalled; });
    if (woke) {
        event->signalled = false;  // auto-reset
        return WAIT_OBJECT_0;
    }
    return paced ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void ShimWASAPI_CloseEvent(HANDLE handle)
{
    WASAPIEvent* event = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_eventsLock);
        event = static_cast<WASAPIEvent*>(handle);
        // Erasing under the lock decides ownership: of two closes of one handle, only the one that
        // removed the entry deletes it.
        if (!s_events.erase(event))
            return;
    }
    delete event;
}

// Zero or less turns pacing off. A wait already under way keeps the period it read at its start.
void ShimWASAPI_SetEventPeriod(HANDLE handle, int64_t nanoseconds)
{
    if (WASAPIEvent* event = Event_Find(handle)) {
        std::lock_guard<std::mutex> hold(event->lock);
        event->periodNs = nanoseconds;
    }
}
