// The mixing thread beside the main thread's calls, for the thread sanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/AudioEmitter.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"
#include "ZralTestSupport.h"

namespace {

// The silent device's timer thread mixes and advances at real-time pace
// (a 160-frame block every 3.3 ms) while the main thread plays, stops,
// changes gains and moves the listener, and sets a bus's gain and bypass.
TEST(ZralThreads, TheTimerThreadMixesBesideMainThreadCalls)
{
    ZralContextScope scope;
    std::vector<int16_t> samples(2 * 4800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 31);
    int32_t buffer = 0;
    zralGenBuffers(1, &buffer);
    zralBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), int64_t(samples.size() * 2), 44100);
    int32_t sources[8] = {};
    zralGenSources(8, sources);
    for (int32_t name : sources)
        zralSourcei(name, AL_BUFFER, buffer);
    BusManager* buses = BusManager_Get();
    MixBus* bus = buses->FindBus(buses->CreateBus());
    AudioEmitter emitter;
    buses->SetEmitterBus(&emitter, bus);
    zralSourcePtr(sources[0], AL_SOURCE_BUS, bus);

    auto* device = new ALCdevice_null;
    device->updateSize = 160;
    ALCcontext_SetDevice(scope.context, device);
    device->StartPlayback();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        int32_t name = sources[i % 8];
        switch (i % 6) {
        case 0: zralSourcei(name, AL_BUFFER, buffer), zralSourcePlay(name); break;
        case 1: zralSourcef(name, AL_GAIN, float(i % 10) / 10.0f); break;
        case 2: Listener_Set3f(AL_POSITION, float(i % 7), 0, 0); break;
        case 3: zralSource3f(name, AL_POSITION, 0, float(i % 5), -1); break;
        case 4: bus->SetGain(double(i % 3)), bus->SetBypass(i % 2 == 0); break;
        case 5: if (i % 4 == 1) zralSourceStop(name); break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    zralcCloseDevice(device);
    ALCcontext_SetDevice(scope.context, nullptr);
    int32_t state = 0;
    zralGetSourcei(sources[0], AL_SOURCE_STATE, &state);
    EXPECT_NE(state, AL_INITIAL);
}

}  // namespace

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "AudioFixture.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/DecoderManager.h"

namespace {

std::vector<uint8_t> ImageOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Built in place: g++ 12 sees a false overflow in a range insert after
    // a 4-byte vector.
    const uint32_t length = uint32_t(bytes.size());
    std::vector<uint8_t> image(4 + bytes.size());
    std::memcpy(image.data(), &length, 4);
    if (!bytes.empty())
        std::memcpy(image.data() + 4, bytes.data(), bytes.size());
    return image;
}

// Eight compressed voices decoded by the four worker threads while the
// null device's thread mixes them and the main thread seeks, loops, stops,
// plays again and ticks.
TEST_F(ZralAudio, DecoderThreadsRunBesideTheMixerAndMainThreadMessages)
{
    // The fixture's images live until the library has quit.
    images.push_back(ImageOf(std::string(QF_OGG_FIXTURE_DIR) + "/sine440_48k_stereo.ogg"));
    const std::vector<uint8_t>& image = images.back();
    int32_t group = -1;
    ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
    for (int i = 0; i < 2; ++i) {
        const std::string name = "snd_" + std::to_string(i);
        ZRAL_SoundDescriptor d = {name.c_str(), nullptr, 102, 1.0f, 0, i, 1.0f};
        int32_t id = -1;
        ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
        ASSERT_EQ(ZRAL_GroupSetAssetData(0, i, image.data()), ZRAL_OK);
    }
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    ASSERT_TRUE(AudioEngine_Get()->decoder->Worker(0)->Threaded());
    std::vector<int32_t> voices;
    for (int i = 0; i < 8; ++i)
        voices.push_back(Play(i % 2, 0, i % 2 == 0));
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const int32_t voice = voices[size_t(i) % voices.size()];
        switch (i % 5) {
        case 0: ZRAL_AudioSetPlaybackPosition(voice, float(i % 7) / 10.0f); break;
        case 1: ZRAL_LoopSetState(voice, i % 2); break;
        case 2: ZRAL_LoopSetEnd(voice, 0.5 + double(i % 3) / 10.0); break;
        case 3:
            if (i % 20 == 3) {
                ZRAL_AudioStop(voice);
                voices[size_t(i) % voices.size()] = Play(i % 2, 0, true);
            }
            break;
        case 4: ZRAL_Tick(); break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    int32_t playing = 0;
    for (int32_t voice : voices) {
        int32_t p = 0;
        ZRAL_AudioIsPlaying(voice, &p);
        playing += p;
    }
    EXPECT_GT(playing, 0);
}

// A group's loader thread prepares its sounds while the main thread ticks,
// plays group 0's sound and reads the group's progress.
TEST_F(ZralAudio, TheLoaderThreadPreparesBesideMainThreadCalls)
{
    images.push_back(ImageOf(std::string(QF_OGG_FIXTURE_DIR) + "/sine440_44k_mono.ogg"));
    images.push_back(ZralWavImage(4800, 2, 48000));
    const std::vector<uint8_t>& ogg = images[0];
    const std::vector<uint8_t>& wav = images[1];
    int32_t group = -1;
    ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
    ASSERT_EQ(ZRAL_GroupCreate("level", "audiogroup1.dat", &group), ZRAL_OK);
    for (int i = 0; i < 6; ++i) {
        const std::string name = "snd_" + std::to_string(i);
        const int32_t kind = i == 0 ? 101 : (i % 2 ? 103 : 101);
        ZRAL_SoundDescriptor d = {name.c_str(), nullptr, kind, 1.0f, i == 0 ? 0 : 1, i, 1.0f};
        int32_t id = -1;
        ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
    }
    ASSERT_EQ(ZRAL_GroupSetAssetData(0, 0, wav.data()), ZRAL_OK);
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    for (int i = 1; i < 6; ++i)
        ASSERT_EQ(ZRAL_GroupSetAssetData(1, i, (i % 2 ? ogg : wav).data()), ZRAL_OK);
    int block = 0;
    ASSERT_TRUE(AudioGroup_Load(1, &block));
    double progress = 0;
    for (int i = 0; i < 400 && AudioGroup_Get(1)->state != AUDIO_GROUP_LOADED; ++i) {
        progress = AudioGroup_LoadProgress(1);
        EXPECT_GE(progress, 0.0);
        Play(0, 0, false);
        ZRAL_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_LOADED);
    for (int i = 1; i < 6; ++i)
        EXPECT_GT(Audio_GetAsset(i)->alBuffer, 0) << i;
}

}  // namespace
