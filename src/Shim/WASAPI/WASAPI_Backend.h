// The contract between the front (WASAPI.cpp) and the back ends in sdl/ and
// null/. Internal to Shim/WASAPI.
#pragma once

#include <atomic>
#include <cstdint>

#include "Shim/WASAPI/WASAPI.h"

struct WASAPIBackend {
    const char* name;
    // A new enumerator holding one reference.
    HRESULT (*createEnumerator)(IMMDeviceEnumerator** out);
};

// Owner Shim.WASAPI; written only there.
extern const WASAPIBackend g_WASAPIBackendSdl;
extern const WASAPIBackend g_WASAPIBackendNull;

// The shared reference count of every object of the back ends.
template <class Interface>
class ShimWASAPIObject : public Interface {
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        // Nobody asks; the objects answer only for themselves through their makers.
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(m_refs.fetch_add(1) + 1); }
    ULONG Release() override
    {
        int32_t left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

private:
    std::atomic<int32_t> m_refs{1};
};

// The registered notification clients, for every back end's enumerators.
void ShimWASAPI_RegisterClient(IMMNotificationClient* client);
void ShimWASAPI_UnregisterClient(IMMNotificationClient* client);
// The render endpoint went away: every client hears a default change
// (render, console, empty id).
void ShimWASAPI_NotifyRenderRemoved();
// A wide copy of UTF-8 text from CoTaskMemAlloc.
LPWSTR ShimWASAPI_WideCopy(const char* text);

// The stream period that ends a wait on the event as if it were signalled
// (0: only a signal ends it).
void ShimWASAPI_SetEventPeriod(HANDLE event, int64_t nanoseconds);
