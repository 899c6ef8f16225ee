// A game file's compressed sound and a sound streamed from the bundle folder
// played through the front end into SDL's disk driver, decoded on the
// decoder threads: the file, all-zero frames left out, holds Tremor's decode
// of the same bytes / 32768 at the plain-sound gain.
#include "InOwnProcess.h"
#include "SoundFixture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include <SDL.h>

#include "DataWriter.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sound/Sound_Load.h"
#include "Shim/WASAPI/WASAPI.h"
#include "ZRAL/src/CompressedAudioStream.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

// Plays an Ogg Vorbis fixture as a game sound, once from AUDO data and once from a file in the
// bundle folder, and compares the disk driver's output with a direct decode of the same bytes.
// PlayGameSound loads the image, runs playback to the end event and returns the recorded frames,
// while Expected decodes without the mixer and applies the gain itself. Both results go through
// NonZeroFrames before ExpectSame compares them, so leading and trailing silence doesn't matter.
std::vector<uint8_t> Fixture()
{
    std::ifstream in(std::string(QF_OGG_FIXTURE_DIR) + "/sine440_48k_stereo.ogg", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Works on stereo pairs and drops a pair only when both channels are zero, so left and right stay
// aligned: {0, 0, 0.5, 0, 0, 0} becomes {0.5, 0}. Silent frames inside the decoded sound go too,
// which is why both sides of a comparison need the same filter.
std::vector<float> NonZeroFrames(const std::vector<float>& interleaved)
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

// Tremor's decode of the bytes, as the mixer plays a plain stereo sound.
std::vector<float> Expected(const std::vector<uint8_t>& ogg)
{
    VorbisMemoryStream stream(ogg.data(), int64_t(ogg.size()));
    stream.Open();
    std::vector<float> out;
    std::vector<int16_t> storage(8192);
    const float gain = float(1.0 / std::sqrt(2.0));
    while (stream.State() == STREAM_READY) {
        BufferBlock block;
        block.data = storage.data();
        // Capacity and filled are in bytes, not samples: 8192 samples make 16384 bytes, and the
        // loop below halves filled to get back to samples.
        block.capacity = int64_t(storage.size() * 2);
        stream.Decode(&block);
        for (int64_t i = 0; i < block.filled / 2; ++i)
            out.push_back(float(storage[size_t(i)]) / 32768.0f * gain);
    }
    return NonZeroFrames(out);
}

// Loads the game file, plays sound 0 until its end event and returns the
// disk file's frames.
std::vector<float> PlayGameSound(const std::vector<uint8_t>& image)
{
    char folder[] = "/tmp/qf_sound_stream_XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/out.raw";
    ShimWASAPI_ForceBackend("sdl");
    // SDL chooses its audio driver when the subsystem starts, so one already running would ignore
    // the variables set below.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string before = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    for (const char* tag : {"SOND", "AGRP", "AUDO"}) {
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(image.data(), image.size(), tag, &body, &length));
        bool ok = tag[1] == 'O'   ? Audio_LoadSONDChunk(body, length, image.data(), image.size())
                  : tag[1] == 'G' ? Audio_LoadAGRPChunk(body, length, image.data(), image.size())
                                  : Audio_LoadAUDOChunk(body, length, image.data(), image.size());
        EXPECT_TRUE(ok) << tag;
    }
    Audio_Init();
    AudioPlaySoundParams params;
    Audio_InitPlaySoundParams(&params);
    params.sound = 0;
    EXPECT_EQ(Audio_SoundPlay(&params), 400001);
    // Gives up after 800 x 5 ms, about four seconds; the event count checked further down then
    // fails.
    for (int i = 0; i < 800 && SoundEvents().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Audio_Tick();
    }
    // The end event can come while audio is still queued, and closing the device at once would cut
    // the tail off the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Audio_Quit();
    // Shuts the disk driver down so that the next start of SDL audio follows the restored
    // variable.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (before.empty())
        unsetenv("SDL_AUDIODRIVER");
    else
        setenv("SDL_AUDIODRIVER", before.c_str(), 1);
    ShimWASAPI_ForceBackend(nullptr);
    EXPECT_TRUE(SoundErrors().empty());
    EXPECT_EQ(SoundEvents().size(), 1u);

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

// Sizes are compared first, since one lost frame would shift everything after it and the loop
// indexes both vectors. Differences beyond one 16-bit step are counted, giving a single failure
// instead of one per sample.
void ExpectSame(const std::vector<float>& played, const std::vector<float>& expected)
{
    ASSERT_EQ(played.size(), expected.size());
    size_t wrong = 0;
    for (size_t i = 0; i < played.size(); ++i)
        wrong += std::fabs(played[i] - expected[i]) > 1.0f / 32768.0f;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(SoundTest, ACompressedGameSoundPlaysThroughItsDecodingTask)
{
    InOwnProcess([&] {
        const std::vector<uint8_t> ogg = Fixture();
        DataWriter w;
        w.WriteGEN8({});
        w.WriteOPTN({});
        std::vector<DataWriter::SoundEntry> sounds(1);
        sounds[0].name = "snd_music";
        sounds[0].kind = 102;
        w.WriteSOND(sounds);
        w.WriteAGRP({{"audiogroup_default", "", false}});
        w.WriteAUDO({{ogg}});
        ExpectSame(PlayGameSound(w.Finish()), Expected(ogg));
    });
}

TEST_F(SoundTest, ASoundStreamedFromTheBundleFolderPlaysThroughAFileStream)
{
    InOwnProcess([&] {
        // Set before loading, because the sound is given only a bare file name and has to be found
        // in this folder.
        LoadSave_SetBundleDirectory(QF_OGG_FIXTURE_DIR);
        DataWriter w;
        w.WriteGEN8({});
        w.WriteOPTN({});
        std::vector<DataWriter::SoundEntry> sounds(1);
        sounds[0].name = "snd_stream";
        sounds[0].kind = 100;
        sounds[0].fileName = "sine440_48k_stereo.ogg";
        w.WriteSOND(sounds);
        w.WriteAGRP({{"audiogroup_default", "", false}});
        // The table is empty because the sound's data is in the file, but the chunk must exist:
        // PlayGameSound expects to find all three.
        w.WriteAUDO({});
        const std::vector<float> played = PlayGameSound(w.Finish());
        LoadSave_SetBundleDirectory(nullptr);
        ExpectSame(played, Expected(Fixture()));
    });
}

}  // namespace
