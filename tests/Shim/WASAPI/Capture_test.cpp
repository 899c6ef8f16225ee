/*
 * Drives the recording audio back end through the COM interfaces a client would use. The first
 * test goes from enumerator to device, client and capture service, feeds packets in and reads them
 * back, then releases every object and expects a live count of zero. The second registers a
 * listener and removes the output device before and after unregistering. The last checks text
 * conversion from UTF-8 to UTF-16.
 */
#include <gtest/gtest.h>

#include <string>

#include "Shim/WASAPI/WASAPI.h"
#include "Shim/WASAPI/WASAPI_Backend.h"
#include "Shim/WASAPI/null/WASAPI_Null.h"

namespace {

// The caller owns the returned reference and must release it. EXPECT is used because gtest's
// ASSERT macros return without a value and so cannot appear in a function that returns one.
IMMDeviceEnumerator* Enumerator()
{
    void* made = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &made), S_OK);
    return static_cast<IMMDeviceEnumerator*>(made);
}

TEST(ShimWASAPICapture, EndpointsNamesFormatsAndPackets)
{
    ShimWASAPI_ForceBackend("null");
    ShimWASAPINull_Reset();
    // Names go in as UTF-8: the bytes C3 A9 must come back from the property store as the single
    // unit U+00E9.
    ShimWASAPINull_SetCaptureDevices({"Mic \xC3\xA9", ""});
    IMMDeviceEnumerator* enumerator = Enumerator();
    IMMDeviceCollection* devices = nullptr;
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &devices), S_OK);
    UINT count = 0;
    devices->GetCount(&count);
    ASSERT_EQ(count, 2u);

    IMMDevice* mic = nullptr;
    ASSERT_EQ(devices->Item(0, &mic), S_OK);
    LPWSTR id = nullptr;
    ASSERT_EQ(mic->GetId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"capture-0");
    // The id string was allocated for the caller, who frees it with the COM allocator.
    CoTaskMemFree(id);
    IPropertyStore* store = nullptr;
    ASSERT_EQ(mic->OpenPropertyStore(STGM_READ, &store), S_OK);
    PROPVARIANT name;
    PropVariantInit(&name);
    ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &name), S_OK);
    EXPECT_EQ(std::u16string(name.pwszVal), u"Mic \u00e9");
    PropVariantClear(&name);
    store->Release();

    // Asked for 48 kHz, the endpoint offers its one format.
    void* made = nullptr;
    ASSERT_EQ(mic->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &made), S_OK);
    auto* client = static_cast<IAudioClient*>(made);
    // The derived fields must agree: one 32-bit channel gives 4 bytes per frame, and 48000 frames
    // of 4 bytes give 192000 bytes per second.
    WAVEFORMATEX wanted{WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 192000, 4, 32, 0};
    WAVEFORMATEX* closest = nullptr;
    // S_FALSE means the format is not supported as asked but a nearest match was allocated for the
    // caller.
    ASSERT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &wanted, &closest), S_FALSE);
    ASSERT_NE(closest, nullptr);
    EXPECT_EQ(closest->nSamplesPerSec, 16000u);
    // Uses the offered format, so closest can be freed only after this call.
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, closest, nullptr), S_OK);
    CoTaskMemFree(closest);
    ASSERT_EQ(client->GetService(IID_IAudioCaptureClient, &made), S_OK);
    auto* capture = static_cast<IAudioCaptureClient*>(made);
    // The first packet holds 3 frames in 12 bytes, 4 per frame, which makes data[11] its last
    // byte. The silent packet carries 2 frames and no bytes, so only its flag is checked.
    ShimWASAPINull_QueueCapturePackets({{3, 0, std::vector<BYTE>(12, 1)}, {2, AUDCLNT_BUFFERFLAGS_SILENT, {}}});
    UINT32 frames = 0;
    capture->GetNextPacketSize(&frames);
    EXPECT_EQ(frames, 3u);
    BYTE* data = nullptr;
    DWORD flags = 0;
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(data[11], 1);
    // Each packet is released with its full frame count before the next is fetched; that moves the
    // queue forward.
    capture->ReleaseBuffer(frames);
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    EXPECT_EQ(flags, AUDCLNT_BUFFERFLAGS_SILENT);
    capture->ReleaseBuffer(frames);
    EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_S_BUFFER_EMPTY);

    capture->Release();
    client->Release();
    mic->Release();
    devices->Release();
    enumerator->Release();
    // Any reference leaked above would keep this count over zero.
    EXPECT_EQ(ShimWASAPINull_LiveObjects(), 0);
    ShimWASAPI_ForceBackend(nullptr);
}

// Counts default changes.
class CountingClient final : public IMMNotificationClient {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Never deletes, because the client lives on the test's stack. The count starts at 1 for that
    // owner.
    ULONG Release() override { return --refs; }
    HRESULT OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override
    {
        // Adds 1 only for the console role of the render flow with an id that is non-null but
        // empty; any other notification adds 0.
        changes += flow == eRender && role == eConsole && id && !*id;
        return S_OK;
    }
    HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
    ULONG refs = 1;
    int changes = 0;
};

TEST(ShimWASAPICapture, RegisteredClientsHearARemovedOutput)
{
    ShimWASAPI_ForceBackend("null");
    CountingClient client;
    IMMDeviceEnumerator* enumerator = Enumerator();
    ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(&client), S_OK);
    // Registration holds its own reference, taking the count from 1 to 2, and unregistering gives
    // it back.
    EXPECT_EQ(client.refs, 2u);
    ShimWASAPINull_RemoveRenderDevice();
    EXPECT_EQ(client.changes, 1);
    enumerator->UnregisterEndpointNotificationCallback(&client);
    EXPECT_EQ(client.refs, 1u);
    // A second removal after unregistering must leave the count at 1.
    ShimWASAPINull_RemoveRenderDevice();
    EXPECT_EQ(client.changes, 1);
    enumerator->Release();
    ShimWASAPI_ForceBackend(nullptr);
}

TEST(ShimWASAPICapture, WideCopyIsUtf16)
{
    // The input has sequences of one, two, three and four bytes, then a stray FF. The four-byte
    // one becomes a surrogate pair and the stray byte U+FFFD, six UTF-16 units in all.
    LPWSTR text = ShimWASAPI_WideCopy("a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xFF");
    EXPECT_EQ(std::u16string(text), std::u16string(u"a\u00e9\u20ac\U0001D11E\uFFFD"));
    CoTaskMemFree(text);
}

}  // namespace
