// The library through SDL2 audio, headless: SDL's dummy driver, its disk
// driver (whose file holds everything played) and a driver that is missing.
// Each runs in a process of its own (the binary started again for that test
// alone), as it would under ctest: SDL keeps the first driver it started,
// and the library keeps the first enumerator for the life of the process.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Shim/WASAPI/WASAPI.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"
#include "ZralTestSupport.h"

namespace {

// Each body hands its work to InOwnProcess and sets SDL_AUDIODRIVER there before its first library
// call, because the driver is chosen when SDL's audio starts and a later change would have no
// effect. The streaming fixture further down derives from this one and gets the same set-up.
class ZralSdl : public ::testing::Test {
protected:
    // Runs before the test body, so the back end is already chosen when ZRAL_Init or the capture
    // device list asks for one.
    void SetUp() override { ShimWASAPI_ForceBackend("sdl"); }
    void TearDown() override
    {
        ShimWASAPI_ForceBackend(nullptr);
        // setenv changes the whole process, so the variable would outlive the test if it were not
        // removed here.
        unsetenv("SDL_AUDIODRIVER");
    }
    // Looked up afresh through the current context on each call, so it is used only between
    // ZRAL_Init and ZRAL_Quit; the pointer is not kept across them.
    static ALCdevice_struct* Device() { return ALCcontext_GetDevice(ALCcontext_Current()); }
    // A member so that the capture spans the whole test; the bodies read it through the class's
    // static Count and Lines, not through this object.
    ZralLogCapture log;
};

TEST_F(ZralSdl, DummyDriverOpensWithoutFallback)
{
    InOwnProcess([&] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
        // The class of the device tells which path ZRAL_Init took: ALCdevice_wasapi when SDL
        // opened, ALCdevice_null after a fallback. The cast gives null for the wrong class.
        EXPECT_NE(dynamic_cast<ALCdevice_wasapi*>(Device()), nullptr);
        EXPECT_EQ(ZralLogCapture::Count(kZralFallbackWarning), 0);
        EXPECT_EQ(Device()->format, AL_FORMAT_STEREO_FLOAT32);
        EXPECT_EQ(ZRAL_Tick(), ZRAL_OK);
        EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
        // Wider than the count above: no line of any kind may be logged through init, tick and
        // quit.
        EXPECT_TRUE(ZralLogCapture::Lines().empty());
    });
}

TEST_F(ZralSdl, MissingDriverFallsBack)
{
    InOwnProcess([&] {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        // A driver that cannot be opened is no error to the caller: init still returns ZRAL_OK,
        // and what went wrong shows only in the device's class and the log.
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
        EXPECT_NE(dynamic_cast<ALCdevice_null*>(Device()), nullptr);
        // Exactly one of each, so a warning repeated for each attempt would fail as well as a
        // missing one.
        EXPECT_EQ(ZralLogCapture::Count(kZralFallbackWarning), 1);
        EXPECT_EQ(ZralLogCapture::Count(kZralFallbackNote), 1);
        EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
    });
}

// 0.1 s of stereo 16-bit at 48 kHz with no silent frame, played once at
// gain 1: the file, read as float stereo with its silent frames (pre-fill,
// underruns, tail) left out, is exactly the samples / 32768, in order.
TEST_F(ZralSdl, DiskDriverFileHoldsThePlayedSamples)
{
    InOwnProcess([&] {
        // mkdtemp writes the folder's real name over the six X's, so this must be a writable array
        // and not a pointer to a literal. A new folder for each run keeps parallel runs off each
        // other's file.
        char folder[] = "/tmp/qf_zral_disk_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        std::string path = std::string(folder) + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        // Must come before ZRAL_Init, like the driver's name: the disk driver takes its output
        // path from here when the device opens.
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
        ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(Device()), nullptr);
        // The exact comparison below holds only if nothing is resampled, so the device must run at
        // the buffer's own 48000 Hz; two channels let the file be read back in pairs.
        ASSERT_EQ(Device()->frequency, 48000);
        ASSERT_EQ(Device()->channels, 2);

        const int frames = 4800;
        std::vector<int16_t> samples(size_t(frames) * 2);
        for (int f = 0; f < frames; ++f) {
            samples[2 * size_t(f)] = int16_t((f * 37) % 20000 - 10000);
            // The right channel runs from 1 to 5000 and is never 0, so whatever the left holds, no
            // played frame can be taken for silence. Frame 0 is (-10000, 1) and frame 1 is (-9963,
            // 2).
            samples[2 * size_t(f) + 1] = int16_t(1 + f % 5000);
        }
        int32_t buffer = 0;
        zralGenBuffers(1, &buffer);
        // The size is in bytes, not samples or frames: 4800 frames x 2 channels x 2 bytes = 19200.
        zralBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), int64_t(samples.size() * 2), 48000);
        // ZRAL_Init has already made sources, so the test borrows the first one. Nothing has been
        // played yet, so it is idle.
        int32_t source = ALCcontext_Current()->sources.front()->id;
        zralSourcei(source, AL_BUFFER, buffer);
        zralSourcei(source, AL_SOURCE_UNPANNED, 1);  // every channel at the source's gain
        zralSourcePlay(source);
        // Checked once for the calls above, before waiting on a source that might not have
        // started.
        ASSERT_EQ(AL_TakeError(), 0);

        int32_t state = 0;
        // At most 400 x 5 ms, about 2 s, for a sound of 0.1 s. If it does not stop in time, the
        // assertion after the loop fails the test instead of letting it hang.
        for (int i = 0; i < 400; ++i) {
            zralGetSourcei(source, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(state, AL_STOPPED);
        // What is still queued plays out before the device closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        zralDeleteBuffers(1, &buffer);
        ASSERT_EQ(ZRAL_Quit(), ZRAL_OK);

        // Opened only after ZRAL_Quit, when the device is closed and the driver has nothing more
        // to write.
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<float> played;
        float frame[2];
        // Reads one whole frame of 8 bytes at a time, so a partial frame at the end of the file
        // ends the loop and is dropped.
        while (std::fread(frame, sizeof frame, 1, file) == 1) {
            // A frame is kept if either channel sounds, and then both values are kept. Dropping
            // single zeros would shift left and right against each other.
            if (frame[0] != 0.0f || frame[1] != 0.0f) {
                played.push_back(frame[0]);
                played.push_back(frame[1]);
            }
        }
        std::fclose(file);
        std::remove(path.c_str());
        // rmdir removes only an empty folder, so the file has to go first.
        rmdir(folder);
        // An assertion and not an expectation, because the loop below indexes played by the length
        // of samples.
        ASSERT_EQ(played.size(), samples.size());
        size_t wrong = 0;
        // Equality can be exact because a 16-bit integer divided by a power of two has an exact
        // float: -10000 / 32768 is -0.30517578125. Mismatches are counted so that a bad run gives
        // one failure and not up to 9600.
        for (size_t i = 0; i < samples.size(); ++i)
            wrong += played[i] != samples[i] / 32768.0f;
        EXPECT_EQ(wrong, 0u);
    });
}

}  // namespace

namespace {

// A static scene, set up before anything plays so that no gain ramps: a
// mono 44.1 kHz source ten units to the listener's right and a stereo
// 48 kHz one at the listener, with positive samples so that only silence
// makes an all-zero frame.
struct Scene {
    // Both last 0.1 s: 4410 mono frames at 44.1 kHz, and 4800 stereo frames, hence 9600 values, at
    // 48 kHz.
    std::vector<int16_t> mono, stereo;
    Scene() : mono(4410), stereo(2 * 4800)
    {
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = int16_t(2000 + (i * 13) % 3000);
        // Left stays within 1000 to 1699 and right within 1500 to 2397, while the mono samples
        // stay within 2000 to 4999. With all of them above zero, the two sounds cannot cancel to a
        // silent frame when summed.
        for (size_t f = 0; f < 4800; ++f) {
            stereo[2 * f] = int16_t(1000 + f % 700);
            stereo[2 * f + 1] = int16_t(1500 + (f * 3) % 900);
        }
    }
    // On two sources of the current context; returns their names.
    std::vector<int32_t> Start(int32_t first, int32_t second)
    {
        int32_t buffers[2] = {};
        zralGenBuffers(2, buffers);
        zralBufferData(buffers[0], AL_FORMAT_MONO16, mono.data(), int64_t(mono.size() * 2), 44100);
        zralBufferData(buffers[1], AL_FORMAT_STEREO16, stereo.data(), int64_t(stereo.size() * 2), 48000);
        zralSourcei(first, AL_BUFFER, buffers[0]);
        zralSource3f(first, AL_POSITION, 10, 0, 0);
        zralSourcef(first, AL_GAIN, 0.8f);
        zralSourcei(second, AL_BUFFER, buffers[1]);
        zralSourcef(second, AL_GAIN, 0.5f);
        int32_t both[2] = {first, second};
        // One call starts both sources, after all their settings are in place. With two calls a
        // live mix could run in between and start the second sound a block late, which the offline
        // mix would not match.
        zralSourcePlayv(2, both);
        return {first, second};
    }
};

// Takes interleaved stereo and drops whole frames whose two values are both zero: {0, 0, 0.1, 0}
// becomes {0.1, 0}. An odd value at the end has no partner and is left out.
std::vector<float> WithoutSilence(const std::vector<float>& frames)
{
    std::vector<float> kept;
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        if (frames[i] != 0.0f || frames[i + 1] != 0.0f) {
            kept.push_back(frames[i]);
            kept.push_back(frames[i + 1]);
        }
    }
    return kept;
}

// The same Scene is rendered twice, once live through SDL into a file and once by calling the
// mixer by hand. How much silence surrounds the live sound depends on timing, so silent frames are
// dropped from both before they are compared.
TEST_F(ZralSdl, DiskDriverPlaysTheOfflineMixOfAScene)
{
    InOwnProcess([&] {
        char folder[] = "/tmp/qf_zral_scene_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        std::string path = std::string(folder) + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
        ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(Device()), nullptr);
        // The file is read back as raw floats, which is right only if the device was opened in
        // this format.
        ASSERT_EQ(Device()->format, AL_FORMAT_STEREO_FLOAT32);
        Scene scene;
        auto& sources = ALCcontext_Current()->sources;
        auto names = scene.Start(sources[0]->id, sources[1]->id);
        ASSERT_EQ(AL_TakeError(), 0);
        for (int i = 0; i < 400; ++i) {
            int32_t a = 0, b = 0;
            zralGetSourcei(names[0], AL_SOURCE_STATE, &a);
            zralGetSourcei(names[1], AL_SOURCE_STATE, &b);
            if (a == AL_STOPPED && b == AL_STOPPED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the queue plays out
        ASSERT_EQ(ZRAL_Quit(), ZRAL_OK);
        std::vector<float> played;
        // If the file cannot be opened, played stays empty and the size check further down fails.
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            float sample = 0;
            while (std::fread(&sample, sizeof sample, 1, file) == 1)
                played.push_back(sample);
            std::fclose(file);
        }
        std::remove(path.c_str());
        rmdir(folder);
        played = WithoutSilence(played);

        // The same scene mixed offline on a device of the same format.
        std::vector<float> offline;
        {
            // Made after ZRAL_Quit, so the live context is finished before this one is used. The
            // inner block ends the context's life before the comparison.
            ZralContextScope scope;
            ALCdevice_struct device;
            // No driver opens this device, so its fields are filled by hand, before
            // Device_InitPanning and the mixer are given it.
            device.format = AL_FORMAT_STEREO_FLOAT32;
            device.channels = 2;
            device.frequency = 48000;
            Device_InitPanning(&device);
            ALCcontext_SetDevice(scope.context, &device);
            int32_t two[2] = {};
            zralGenSources(2, two);
            // Built by the same formulas as the first Scene, so both runs get identical samples,
            // positions and gains.
            Scene again;
            again.Start(two[0], two[1]);
            // 20 blocks of 480 frames make 9600, or 0.2 s, about twice what the sounds need; the
            // silent rest is dropped below. Mixing and advancing are separate calls and must get
            // the same frame count, or the blocks would overlap or leave gaps.
            for (int block = 0; block < 20; ++block) {
                std::vector<float> out(480 * 2);
                Device_MixSources(&device, out.data(), 480, true);
                Device_AdvanceSources(scope.context, 480);
                offline.insert(offline.end(), out.begin(), out.end());
            }
            // The device is declared after the scope and so is destroyed before it. The context
            // has to let go of the pointer first, or it would be left pointing at a dead object.
            ALCcontext_SetDevice(scope.context, nullptr);
        }
        offline = WithoutSilence(offline);
        // The step per output frame is 44100 x 16384 / 48000 = 15052.8, cut to 15052. The cut
        // makes the sound a little longer, 4800.26 frames, so it ends one frame after the stereo
        // source's 4800.
        ASSERT_EQ(offline.size(), 2u * 4801);  // the 44.1 kHz source lasts 4410 x 16384 / 15052 frames, rounded up
        ASSERT_EQ(played.size(), offline.size());
        size_t wrong = 0;
        // Unlike the single unpanned sound, this mix goes through gains, panning and resampling in
        // floats, so a difference of one 16-bit step is allowed.
        for (size_t i = 0; i < offline.size(); ++i)
            wrong += std::fabs(played[i] - offline[i]) > 1.0f / 32768.0f;
        EXPECT_EQ(wrong, 0u);
    });
}

}  // namespace

namespace {

// The dummy driver's one recording device, by SDL's name: it records
// silence, which arrives as 16 kHz samples.
TEST_F(ZralSdl, DummyDriverRecords)
{
    InOwnProcess([&] {
        // There is no ZRAL_Init in this test: asking for the capture list is the first library
        // call, so the driver has to be set before it.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const char* list = zralcCaptureDeviceList();
        ASSERT_NE(list[0], '\0');
        // The string stops at the first NUL, so it holds the first name in the list, and it is a
        // copy that does not depend on the library's pointer.
        std::string name = list;
        ALCdevice_struct* device = zralcCaptureOpenDevice(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
        ASSERT_NE(device, nullptr);
        zralcCaptureStart(device);
        // Waits at most 200 x 5 ms, about 1 s, for 160 samples, which are 10 ms of sound at 16
        // kHz.
        for (int i = 0; i < 200 && device->AvailableSamples() < 160; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(device->AvailableSamples(), 160);
        // Filled with 7 so that samples the capture call did not write would differ from the
        // expected zeros.
        std::vector<int16_t> samples(160, 7);
        zralcCaptureSamples(device, samples.data(), 160);
        EXPECT_EQ(samples, std::vector<int16_t>(160, 0));
        EXPECT_TRUE(zralcCaptureCloseDevice(device));
    });
}

}  // namespace

#include <fstream>
#include <functional>
#include <iterator>

#include "ZRAL/src/CompressedAudioStream.h"
#include "ZRAL/src/ZRAL.h"

namespace {

// Decoded sounds through the disk driver with threaded decoding: what the
// file holds, all-zero frames left out, is the decoder's samples / 32768 at
// the gain of a plain stereo sound.
class ZralSdlStreams : public ZralSdl {
protected:
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
    // not an error.
    static std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string OggPath() { return std::string(QF_OGG_FIXTURE_DIR) + "/sine440_48k_stereo.ogg"; }
    // Used on the expected samples as well as on the file, since a decoded sound can hold all-zero
    // frames of its own; dropped from one side only, they would make the lengths differ.
    static std::vector<float> NonZeroFrames(const std::vector<float>& interleaved)
    {
        std::vector<float> out;
        for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
            if (interleaved[i] != 0.0f || interleaved[i + 1] != 0.0f) {
                out.push_back(interleaved[i]);
                out.push_back(interleaved[i + 1]);
            }
        }
        return out;
    }
    // Tremor's decode of the fixture, scaled as the mixer plays it.
    static std::vector<float> Expected(const std::vector<int16_t>& samples)
    {
        std::vector<float> out;
        // For example, a sample of 16384 becomes 0.5 and then, times 1 / sqrt(2), about 0.35355.
        for (int16_t s : samples)
            out.push_back(float(s) / 32768.0f * float(1.0 / std::sqrt(2.0)));
        return NonZeroFrames(out);
    }
    // Sets up the sounds, plays the one made by play and returns the file's frames.
    std::vector<float> PlayToDisk(const std::function<void()>& before, const std::function<int32_t()>& sound)
    {
        char folder[] = "/tmp/qf_zral_stream_XXXXXX";
        // The checks here are expectations because gtest's ASSERT macros return nothing and cannot
        // be used in a function that returns a vector.
        EXPECT_NE(mkdtemp(folder), nullptr);
        const std::string path = std::string(folder) + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        // The two callbacks run on either side of ZRAL_Init: before registers groups and sounds
        // ahead of it, while sound is called with the library running and may create a stream.
        before();
        EXPECT_EQ(ZRAL_Init(), ZRAL_OK);
        EXPECT_EQ(Device()->frequency, 48000);
        AudioPlaySoundParams p = {};
        p.sound = sound();
        p.gain = 1.0;
        p.offset = -1.0;
        p.pitch = 1.0;
        p.listenerMask = 1;
        p.falloffFactor = 1.0f;
        p.emitter = -1;
        int32_t voice = -1;
        EXPECT_EQ(ZRAL_AudioPlay(&p, &voice), ZRAL_OK);
        EXPECT_GE(voice, ZRAL_VOICE_BASE);
        int32_t playing = 1;
        // Ticks the library each round before asking whether the voice still plays, for at most
        // 800 x 5 ms, about 4 s. The check after the loop reports a voice that did not end in
        // time.
        for (int i = 0; i < 800 && playing; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ZRAL_Tick();
            ZRAL_AudioIsPlaying(voice, &playing);
        }
        EXPECT_EQ(playing, 0);
        // The voice ends before the device has played out its queue, so this pause lets the last
        // frames reach the file before ZRAL_Quit closes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
        std::vector<float> played;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            float frame[2];
            while (std::fread(frame, sizeof frame, 1, file) == 1)
                played.insert(played.end(), frame, frame + 2);
            std::fclose(file);
        }
        std::remove(path.c_str());
        rmdir(folder);
        return NonZeroFrames(played);
    }
    static void ExpectSame(const std::vector<float>& played, const std::vector<float>& expected)
    {
        // An assertion here leaves only this helper, which is enough to keep the loop from
        // indexing past the shorter vector.
        ASSERT_EQ(played.size(), expected.size());
        size_t wrong = 0;
        for (size_t i = 0; i < played.size(); ++i)
            wrong += std::fabs(played[i] - expected[i]) > 1.0f / 32768.0f;
        EXPECT_EQ(wrong, 0u);
    }
    // Decodes with the library's own VorbisMemoryStream, so the tests check the path from decoder
    // to file and not the decoder itself. If the stream is not ready after Open, the loop does not
    // run and the result is empty.
    std::vector<int16_t> TremorDecode(const std::vector<uint8_t>& ogg)
    {
        VorbisMemoryStream stream(ogg.data(), int64_t(ogg.size()));
        stream.Open();
        std::vector<int16_t> out;
        std::vector<uint8_t> storage(16384);
        while (stream.State() == STREAM_READY) {
            BufferBlock block;
            // The same storage serves each block, so its samples are copied to out before the next
            // Decode overwrites them.
            block.data = storage.data();
            block.capacity = int64_t(storage.size());
            stream.Decode(&block);
            const auto* s = reinterpret_cast<const int16_t*>(storage.data());
            // filled counts bytes, so a full block of 16384 gives 8192 samples. It is added before
            // the state is tested again, so a last, shorter block is not lost.
            out.insert(out.end(), s, s + block.filled / 2);
        }
        return out;
    }
    // Kept in the fixture because the library is given a bare pointer into it; the bytes must stay
    // in place until the sound has played.
    std::vector<uint8_t> image;
};

TEST_F(ZralSdlStreams, ACompressedSoundPlaysThroughItsDecodingTask)
{
    InOwnProcess([&] {
        const std::vector<uint8_t> ogg = ReadFile(OggPath());
        // The image is a four-byte length followed by the Ogg bytes. The length counts the Ogg
        // data alone, without its own four bytes.
        image.assign(4, 0);
        const uint32_t length = uint32_t(ogg.size());
        std::memcpy(image.data(), &length, 4);
        image.insert(image.end(), ogg.begin(), ogg.end());
        const auto played = PlayToDisk(
            [&] {
                int32_t group = -1;
                ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
                ZRAL_SoundDescriptor d = {"snd_music", nullptr, 102, 1.0f, 0, 0, 1.0f};
                int32_t id = -1;
                // The second callback plays sound 0, which relies on this being the first sound
                // created in the process.
                ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
                ASSERT_EQ(ZRAL_GroupSetAssetData(0, 0, image.data()), ZRAL_OK);
            },
            [] { return 0; });
        ExpectSame(played, Expected(TremorDecode(ogg)));
    });
}

TEST_F(ZralSdlStreams, AStreamedOggFilePlaysThroughAFileStream)
{
    InOwnProcess([&] {
        const std::string path = OggPath();
        const auto played = PlayToDisk(
            [&] {
                int32_t group = -1;
                ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
                // The descriptor carries a path where the compressed sound had null, and no asset
                // data is set. The path string belongs to the enclosing body and so outlives the
                // playback.
                ZRAL_SoundDescriptor d = {"snd_stream", path.c_str(), 100, 1.0f, 0, 0, -1.0f};
                int32_t id = -1;
                ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
            },
            [] { return 0; });
        ExpectSame(played, Expected(TremorDecode(ReadFile(path))));
    });
}

TEST_F(ZralSdlStreams, AWavStreamPlaysThroughAWavFileStream)
{
    InOwnProcess([&] {
        // 12000 stereo frames, or 0.25 s at 48 kHz, with values from -15000 to 14999.
        std::vector<int16_t> samples(2 * 12000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 97) % 30000 - 15000);
        std::vector<uint8_t> wav;
        // Writes the low byte first, as WAV requires, whatever the host's byte order: 48000 is
        // 0xBB80 and becomes 80 BB 00 00.
        auto u32 = [&wav](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                wav.push_back(uint8_t(v >> (8 * i)));
        };
        auto u16 = [&wav](uint32_t v) {
            wav.push_back(uint8_t(v));
            wav.push_back(uint8_t(v >> 8));
        };
        // Byte by byte: g++ 12 sees a false overflow in a range insert here.
        auto tag = [&wav](const char* t) {
            for (int i = 0; i < 4; ++i)
                wav.push_back(uint8_t(t[i]));
        };
        // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
        // data header make 36, plus 48000 bytes of samples, so 48036. Comma operators run left to
        // right, which fixes the order of the fields.
        tag("RIFF"), u32(36 + uint32_t(samples.size() * 2)), tag("WAVE");
        // A 16-byte fmt chunk: PCM, 2 channels, 48000 Hz, 192000 bytes per second, 4 bytes per
        // frame, 16 bits per sample.
        tag("fmt "), u32(16), u16(1), u16(2), u32(48000), u32(48000 * 4), u16(4), u16(16);
        tag("data"), u32(uint32_t(samples.size() * 2));
        for (int16_t s : samples)
            u16(uint16_t(s));
        const std::string path = testing::TempDir() + "/zral_stream.wav";
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before anything opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        const auto played = PlayToDisk(
            [] {
                int32_t group = -1;
                ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
            },
            [&] {
                // Created after ZRAL_Init, unlike the sounds of the other tests, and the returned
                // stream number is played as a sound.
                int32_t stream = -1;
                EXPECT_EQ(ZRAL_StreamCreate(path.c_str(), 0, &stream), ZRAL_OK);
                return stream;
            });
        // Nothing is decoded here, so the samples written to the file are themselves what is
        // expected.
        ExpectSame(played, Expected(samples));
    });
}

}  // namespace
