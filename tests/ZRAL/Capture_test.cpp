/*
 * Tests microphone capture, device change notifications and the pace of the silent output device
 * against a scripted WASAPI. Capture packets are queued on the fake, converted to 16 kHz mono
 * 16-bit by the device and put in a ring, from which the test reads them. That happens in the
 * background, so the tests poll with a deadline and then wait a little longer to catch surplus
 * samples. The fake's state and the pending change flag are shared between tests and are cleared
 * before use.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Shim/Kernel/Kernel_Fake.h"
#include "Shim/WASAPI/null/WASAPI_Null.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"
#include "ZralTestSupport.h"

namespace {

// Derives the dependent fields from the arguments so that they agree. For 48000 Hz, 2 channels and
// 32 bits a frame is 8 bytes and a second 384000. cbSize is 22, the number of bytes that follow
// the plain WAVEFORMATEX.
WAVEFORMATEXTENSIBLE Format(int32_t rate, int32_t channels, int32_t bits, bool isFloat)
{
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = WORD(channels);
    f.Format.nSamplesPerSec = DWORD(rate);
    f.Format.wBitsPerSample = WORD(bits);
    f.Format.nBlockAlign = WORD(channels * bits / 8);
    f.Format.nAvgBytesPerSec = DWORD(rate * channels * bits / 8);
    f.Format.cbSize = 22;
    f.Samples.wValidBitsPerSample = WORD(bits);
    f.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

// frames is passed separately because samples counts single values: 480 stereo frames need 960 of
// them. The bytes are copied, so one vector can serve several packets.
template <class T>
ShimWASAPIPacket Packet(const std::vector<T>& samples, UINT32 frames, DWORD flags = 0)
{
    ShimWASAPIPacket packet{frames, flags, {}};
    packet.bytes.resize(samples.size() * sizeof(T));
    std::memcpy(packet.bytes.data(), samples.data(), packet.bytes.size());
    return packet;
}

class ZralCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShimWASAPINull_Reset();
        ZralLogCapture::Clear();
    }
    void TearDown() override
    {
        // The device is closed before the fake is reset, so it does not outlive the scripted
        // endpoint it reads from. A test that opened nothing has a null device here.
        if (device)
            zralcCaptureCloseDevice(device);
        ShimWASAPINull_Reset();
    }
    // Opens the one scripted microphone taking the given format.
    void Open(const WAVEFORMATEXTENSIBLE& format)
    {
        // The microphone and its format are scripted before the list is built and the device
        // opened, since the stream takes its format when it opens.
        ShimWASAPINull_SetCaptureDevices({"Microphone"});
        ShimWASAPINull_SetCaptureFormat(format);
        zralcCaptureDeviceList();
        device = zralcCaptureOpenDevice("Microphone", 16000, AL_FORMAT_MONO16, 32000);
        ASSERT_NE(device, nullptr);
    }
    // Waits until the ring holds samples (real time), then reads them all.
    std::vector<int16_t> Take(int32_t samples)
    {
        // The deadline keeps a lost packet from hanging the test. On a timeout the caller gets
        // whatever has arrived and fails on the count.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (device->AvailableSamples() < samples && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // nothing more comes
        std::vector<int16_t> out(size_t(device->AvailableSamples()));
        // The call takes a count of samples but returns bytes, hence the factor of 2.
        EXPECT_EQ(device->CaptureSamples(out.data(), int32_t(out.size())), int32_t(out.size() * 2));
        return out;
    }
    auto* Capture() { return static_cast<ALCdevice_capture_wasapi*>(device); }

    ZralLogCapture log;
    ALCdevice_struct* device = nullptr;
};

TEST_F(ZralCapture, TheListHoldsWhatFitsAndUnknownNamesAreRefused)
{
    ShimWASAPINull_SetCaptureDevices({"Mic A", "", "Mic C"});
    const char* list = zralcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The names are separated by zeros, so the length is given explicitly: 6 + 10 + 6 bytes, one
    // zero to end the list and the literal's own terminator make 24. A device without a name is
    // listed by its index.
    EXPECT_EQ(std::string(list, 24), std::string("Mic A\0capture-1\0Mic C\0\0", 24));

    // The first name and its zero take 601 bytes and the second no longer fits. The list ends
    // there: "c" is left out too, though it is short.
    ShimWASAPINull_SetCaptureDevices({std::string(600, 'a'), std::string(500, 'b'), "c"});
    list = zralcCaptureDeviceList();
    EXPECT_EQ(std::string(list), std::string(600, 'a'));
    EXPECT_EQ(list[601], '\0');
    EXPECT_EQ(ZralLogCapture::Count("out of space for device string 1\n"), 1);

    EXPECT_EQ(zralcCaptureOpenDevice("Mic Z", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_EQ(ZralLogCapture::Count("could not find device Mic Z\n"), 1);

    // A failure while listing must give an empty list, not the names from the call before.
    ShimWASAPINull_FailStep(ShimWASAPIStep::EnumAudioEndpoints);
    EXPECT_EQ(zralcCaptureDeviceList()[0], '\0');
    EXPECT_EQ(ZralLogCapture::Count("pEnumerator failed with return 0x80004005\n"), 1);
}

TEST_F(ZralCapture, TheRingKeepsOneByteFree)
{
    CaptureRingBuffer ring(64000);
    std::vector<uint8_t> in(64000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i * 7);
    // With all 64000 bytes filled, the read and write positions would be equal, which already
    // means empty. So one byte is turned away.
    EXPECT_EQ(ring.Write(in.data(), 64000), 63999u);
    EXPECT_EQ(ring.Available(), 63999u);
    std::vector<uint8_t> out(64000);
    EXPECT_EQ(ring.Read(out.data(), 100), 100u);
    EXPECT_EQ(ring.Write(in.data() + 63999, 1), 1u);  // wraps
    // Asks for more than there is and gets the rest: 63999 - 100 + 1 = 63900. Both reads together
    // must restore the input in order, across the wrap.
    EXPECT_EQ(ring.Read(out.data() + 100, 64000), 63900u);
    EXPECT_EQ(out, in);
    EXPECT_EQ(ring.Available(), 0u);
}

TEST_F(ZralCapture, SixteenKilohertzMono16PassesUnchanged)
{
    // The microphone already delivers the format asked for in Open, so neither rate nor sample
    // type needs converting.
    Open(Format(16000, 1, 16, false));
    EXPECT_EQ(Capture()->StreamBits(), 16);
    EXPECT_EQ(ZralLogCapture::Count(
                  "Using audio input with stream format: 16000 Hz - 1 channel(s) - 16 bits/sample\n"),
              1);
    zralcCaptureStart(device);
    // Runs from -15000 to 14900, which covers both signs without leaving the 16-bit range.
    std::vector<int16_t> samples(300);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 100 - 15000);
    ShimWASAPINull_QueueCapturePackets({Packet(samples, 300)});
    EXPECT_EQ(Take(300), samples);
}

TEST_F(ZralCapture, FloatPacketsAreResampledWithoutLosingSamples)
{
    Open(Format(48000, 1, 32, true));
    zralcCaptureStart(device);
    // A rising ramp gives the 480 frames distinct values, so a skipped or repeated frame would
    // show.
    std::vector<float> ramp(480);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 1000.0f;
    ShimWASAPINull_QueueCapturePackets(std::vector<ShimWASAPIPacket>(10, Packet(ramp, 480)));
    auto out = Take(1600);
    ASSERT_EQ(out.size(), 1600u);
    // 48000 to 16000 Hz keeps one frame in three. Output 160 comes from frame 480, the first of
    // the second packet, so the step must run on across packet borders.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], int16_t(ramp[(3 * i) % 480] * 32767.0f)) << i;

    // Larger than the scratch: every sample, with the phase carried.
    std::vector<float> big(4096, 0.5f);
    ShimWASAPINull_QueueCapturePackets({Packet(big, 4096)});
    EXPECT_EQ(Take(1366).size(), 1366u);  // frames 0, 3, ... 4095
}

TEST_F(ZralCapture, StereoAveragesAndSilenceOrNotCapturingGivesZeros)
{
    Open(Format(48000, 2, 32, true));
    std::vector<float> stereo(2 * 480);
    // The channels differ so that keeping just one of them, or summing without halving, would give
    // another result.
    for (size_t f = 0; f < 480; ++f) {
        stereo[2 * f] = 0.5f;
        stereo[2 * f + 1] = -0.25f;
    }
    // Not capturing yet: zeros at the capture rate.
    ShimWASAPINull_QueueCapturePackets({Packet(stereo, 480)});
    // 480 frames at 48 kHz still give 160 samples before the start call: time passes in the ring,
    // but the sound is withheld.
    auto out = Take(160);
    EXPECT_EQ(out, std::vector<int16_t>(160, 0));

    zralcCaptureStart(device);
    // The second packet carries the same loud samples. Its silent flag alone must turn them into
    // zeros.
    ShimWASAPINull_QueueCapturePackets({Packet(stereo, 480), Packet(stereo, 480, AUDCLNT_BUFFERFLAGS_SILENT)});
    out = Take(320);
    ASSERT_EQ(out.size(), 320u);
    // 16383.5 - 8191.75 halved is 4095.875, which the cast cuts to 4095.
    EXPECT_EQ(out[0], int16_t((0.5f * 32767.0f - 0.25f * 32767.0f) * 0.5f));
    EXPECT_EQ(out[159], out[0]);
    EXPECT_EQ(out[160], 0);
    EXPECT_EQ(out[319], 0);
}

TEST_F(ZralCapture, AnUnhandledFormatIsLogged)
{
    Open(Format(16000, 2, 16, false));
    zralcCaptureStart(device);
    ShimWASAPINull_QueueCapturePackets({Packet(std::vector<int16_t>(20), 10)});
    // Nothing reaches the ring, so Take waits out its full five seconds before it returns empty.
    EXPECT_TRUE(Take(1).empty());
    EXPECT_GE(ZralLogCapture::Count("Unhandled input format : 2 channels, 16 bits per sample\n"), 1);
}

// One table: each call on a client whose default is "default", and whether
// it signals a device change.
TEST(ZralNotifications, OnlyTheRulesSignalAChange)
{
    const GUID format = {0x1DA5D803, 0xD492, 0x4EDD, {0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F, 0x0E}};
    const GUID speakers = {0xF19F064D, 0x082C, 0x4E27, {0xBC, 0x73, 0x68, 0x82, 0xA1, 0xBB, 0x8E, 0x4C}};
    const GUID engine = {0xE4870E26, 0x3CC5, 0x4CD2, {0xBA, 0x46, 0xCA, 0x0A, 0x9A, 0x70, 0xED, 0x04}};
    struct Row {
        const char* name;
        bool defaultChange;  // else a property change
        EDataFlow flow;
        ERole role;
        LPCWSTR id;
        PROPERTYKEY key;
        bool signals;
        const char16_t* storedAfter;
    };
    // Only the console role of the render flow counts as a new default, and it also replaces the
    // stored id, with a null id stored as empty. A property change leaves the stored id alone and
    // signals only for a device other than the default, and only for certain keys.
    const Row rows[] = {
        {"capture flow", true, eCapture, eConsole, u"x", {}, false, u"default"},
        {"multimedia role", true, eRender, eMultimedia, u"x", {}, false, u"default"},
        {"communications role", true, eRender, eCommunications, u"x", {}, false, u"default"},
        {"render console", true, eRender, eConsole, u"new", {}, true, u"new"},
        {"null id", true, eRender, eConsole, nullptr, {}, true, u""},
        {"format of the default", false, eRender, eConsole, u"default", {format, 5}, false, u"default"},
        {"format of another", false, eRender, eConsole, u"other", {format, 5}, true, u"default"},
        {"speakers of another", false, eRender, eConsole, u"other", {speakers, 0}, true, u"default"},
        {"engine property of another", false, eRender, eConsole, u"other", {engine, 7}, true, u"default"},
        {"other format property", false, eRender, eConsole, u"other", {format, 4}, false, u"default"},
        {"friendly name", false, eRender, eConsole, u"other", PKEY_Device_FriendlyName, false, u"default"},
    };
    for (const Row& row : rows) {
        // Created with one reference and deleted by its last Release, so there is no delete in
        // this loop.
        auto* client = new NotificationClient;
        client->SetDefaultId(u"default");
        (void)Device_TakeChange();
        if (row.defaultChange)
            client->OnDefaultDeviceChanged(row.flow, row.role, row.id);
        else
            client->OnPropertyValueChanged(row.id, row.key);
        // Taking the change also clears it. The take before the call made sure that a signal left
        // from the row above is not counted here.
        EXPECT_EQ(Device_TakeChange(), row.signals) << row.name;
        EXPECT_EQ(client->DefaultId(), row.storedAfter) << row.name;
        void* out = nullptr;
        // A successful query adds a reference, so the Release below leaves 1. The refused query
        // for another interface adds none, and the next Release reaches 0.
        EXPECT_EQ(client->QueryInterface(IID_IMMNotificationClient, &out), S_OK);
        EXPECT_EQ(out, static_cast<IMMNotificationClient*>(client));
        EXPECT_EQ(client->Release(), 1u);
        EXPECT_EQ(client->QueryInterface(IID_IAudioClient, &out), E_NOINTERFACE);
        EXPECT_EQ(client->Release(), 0u);  // deleted
    }
}

TEST(ZralNotifications, ARemovedOutputDeviceSignalsAChange)
{
    ShimWASAPINull_Reset();
    // The client stays registered after the device is closed, so the removal below still reaches
    // it.
    zralcCloseDevice(zralcOpenDevice());  // registers the process's client
    (void)Device_TakeChange();
    ShimWASAPINull_RemoveRenderDevice();
    EXPECT_TRUE(Device_TakeChange());
    ShimWASAPINull_Reset();
}

// On the fake clock the silent device mixes a block only once its time has
// passed: none before, thirty for a second, and then no more.
TEST(ZralNullDevice, MixesAtRealTimePace)
{
    InOwnProcess([&] {
        ZralContextScope scope;
        // Two seconds of stereo at 48000 Hz. The test mixes 31 x 1600 = 49600 frames, so the
        // source cannot run out and lose its position.
        std::vector<int16_t> samples(2 * 96000, 100);
        int32_t source = 0, buffer = 0;
        zralGenSources(1, &source);
        zralGenBuffers(1, &buffer);
        zralBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), int64_t(samples.size() * 2), 48000);
        zralSourcei(source, AL_BUFFER, buffer);
        zralSourcePlay(source);

        // The fake clock is switched on before the device exists, so that the device does not
        // start from a real time.
        ShimFake_UseFakeClock(true);
        auto* device = new ALCdevice_null;
        ALCcontext_SetDevice(scope.context, device);
        device->StartPlayback();
        auto position = [&] {
            int32_t value = 0;
            zralGetSourcei(source, AL_SAMPLE_OFFSET, &value);
            return value;
        };
        // A real pause on a standing fake clock: it gives the mixing thread the chance to run
        // ahead, which it must not take.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(position(), 0);
        // One second in nanoseconds is 48000 frames, or 30 blocks of 1600.
        ShimFake_Advance(1000000000);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (position() < 30 * 1600 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Checked after one more pause, so that a block mixed beyond the time allowed would be
        // seen.
        EXPECT_EQ(position(), 30 * 1600);
        // The total is now 1.04 s or 49920 frames. That is 31.2 blocks, and only the 31 whole ones
        // may be mixed.
        ShimFake_Advance(40000000);  // one block more
        until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (position() < 31 * 1600 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(position(), 31 * 1600);
        zralcCloseDevice(device);
        // The context must not keep a pointer to the closed device when the scope tears it down.
        ALCcontext_SetDevice(scope.context, nullptr);
        ShimFake_UseFakeClock(false);
    });
}

}  // namespace
