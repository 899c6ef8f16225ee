// A game file's WAV sound played through the front end into SDL's disk
// driver: the file holds exactly the samples at the plain-sound gain, and
// the voice's end comes as event 80.
#include "InOwnProcess.h"
#include "SoundFixture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "DataWriter.h"
#include "Files/Sound/Sound_Load.h"
#include "Shim/WASAPI/WASAPI.h"

namespace {

// Builds a one-sound game image in memory, passes its SOND, AGRP and AUDO chunks to the readers,
// plays sound 0 and compares what SDL wrote to disk with the samples that went in. The backend and
// the SDL variables are set before Audio_Init, and the output file is read only after Audio_Quit.
// Ticking the front end until an event arrives marks the end of playback. The samples are chosen
// so that silence around the sound can be told apart from the sound itself.
TEST_F(SoundTest, AGameSoundPlaysIntoTheDiskDriver)
{
    InOwnProcess([&] {
        char folder[] = "/tmp/qf_sound_disk_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string path = std::string(folder) + "/out.raw";
        ShimWASAPI_ForceBackend("sdl");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);

        const int frames = 4800;
        std::vector<int16_t> samples(size_t(frames) * 2);
        for (int f = 0; f < frames; ++f) {
            // Setting the low bit keeps the left sample odd and so never zero: frame 0 gives
            // -10000 | 1 = -9999. The filter below that drops all-zero frames therefore can't drop
            // a frame of the sound.
            samples[2 * size_t(f)] = int16_t(((f * 37) % 20000 - 10000) | 1);
            samples[2 * size_t(f) + 1] = int16_t(1 + f % 5000);
        }
        DataWriter w;
        w.WriteGEN8({});
        w.WriteOPTN({});
        std::vector<DataWriter::SoundEntry> sounds(1);
        sounds[0].name = "snd_tone";
        sounds[0].duration = 0.1f;
        w.WriteSOND(sounds);
        w.WriteAGRP({{"audiogroup_default", "", false}});
        w.WriteAUDO({{DataWriter_MakeWav(samples, 2, 48000)}});
        std::vector<uint8_t> image = w.Finish();
        for (const char* tag : {"SOND", "AGRP", "AUDO"}) {
            const uint8_t* body = nullptr;
            uint32_t length = 0;
            ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), tag, &body, &length));
            bool ok = tag[1] == 'O'   ? Audio_LoadSONDChunk(body, length, image.data(), image.size())
                      : tag[1] == 'G' ? Audio_LoadAGRPChunk(body, length, image.data(), image.size())
                                      : Audio_LoadAUDOChunk(body, length, image.data(), image.size());
            ASSERT_TRUE(ok) << tag;
        }

        Audio_Init();
        AudioPlaySoundParams params;
        Audio_InitPlaySoundParams(&params);
        params.sound = 0;
        EXPECT_EQ(Audio_SoundPlay(&params), 400001);
        // Waits at most 400 x 5 ms, about two seconds, so a lost end event fails the size check
        // below instead of hanging.
        for (int i = 0; i < 400 && SoundEvents().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Audio_Tick();
        }
        // What is still queued plays out before the device closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Audio_Quit();
        unsetenv("SDL_AUDIODRIVER");
        ShimWASAPI_ForceBackend(nullptr);
        EXPECT_TRUE(SoundErrors().empty());

        ASSERT_EQ(SoundEvents().size(), 1u);
        EXPECT_EQ(SoundEvents()[0].kind, 80);
        EXPECT_EQ(SoundEvents()[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                               {"sound_id", "400001"}, {"asset_id", "0"}, {"was_stopped", "0"}}));

        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<float> played;
        float frame[2];
        while (std::fread(frame, sizeof frame, 1, file) == 1) {
            // Silence written before and after the sound is dropped here, leaving only its own
            // frames.
            if (frame[0] != 0.0f || frame[1] != 0.0f) {
                played.push_back(frame[0]);
                played.push_back(frame[1]);
            }
        }
        std::fclose(file);
        std::remove(path.c_str());
        rmdir(folder);
        // Must hold before the loop below, which indexes played by the sample count.
        ASSERT_EQ(played.size(), samples.size());
        const float gain = float(1.0 / std::sqrt(2.0));
        size_t wrong = 0;
        // The tolerance is one 16-bit step. The first left sample, -9999, should come back as
        // -9999 / 32768 x 0.7071, about -0.2158.
        for (size_t i = 0; i < samples.size(); ++i)
            wrong += std::fabs(played[i] - samples[i] / 32768.0f * gain) > 1.0f / 32768.0f;
        EXPECT_EQ(wrong, 0u);
    });
}

}  // namespace
