// A started library with one audio group 0 of WAV sounds made in code,
// prepared by ZRAL_Init as the game file's sounds are.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Shim/WASAPI/WASAPI.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/ZRAL.h"
#include "ZralTestSupport.h"

// A u32 length then a 16-bit PCM WAV of frames x channels samples.
inline std::vector<uint8_t> ZralWavImage(int32_t frames, int32_t channels, int32_t rate, int16_t value = 1000)
{
    const uint32_t dataBytes = uint32_t(frames) * uint32_t(channels) * 2;
    std::vector<uint8_t> wav;
    wav.reserve(48 + dataBytes);  // also keeps g++ 12's false -Wstringop-overflow away
    auto u32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&wav](uint32_t v) {
        wav.push_back(uint8_t(v));
        wav.push_back(uint8_t(v >> 8));
    };
    auto tag = [&wav](const char* t) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(uint32_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint32_t(channels * 2));
    u16(16);
    tag("data");
    u32(dataBytes);
    for (uint32_t i = 0; i < dataBytes / 2; ++i)
        u16(uint16_t(value));
    // The length word in front; built in place (g++ 12 sees a false
    // overflow in a range insert after a 4-byte vector).
    const uint32_t length = uint32_t(wav.size());
    std::vector<uint8_t> image(4 + wav.size());
    std::memcpy(image.data(), &length, 4);
    std::memcpy(image.data() + 4, wav.data(), wav.size());
    return image;
}

class ZralAudio : public ::testing::Test {
protected:
    // Sounds: kind per entry; 101 ones get a 1 s stereo WAV.
    void Start(const std::vector<int32_t>& kinds, float duration = 1.0f)
    {
        int32_t group = -1;
        ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "unused.dat", &group), ZRAL_OK);
        ASSERT_EQ(group, 0);
        images.resize(kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i) {
            std::string name = "snd_" + std::to_string(i);
            ZRAL_SoundDescriptor d = {name.c_str(), nullptr, kinds[i], 1.0f, 0, int32_t(i), duration};
            int32_t id = -1;
            ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
            ASSERT_EQ(id, int32_t(i));
            if (kinds[i] == 101) {
                images[i] = ZralWavImage(48000, 2, 48000);
                ASSERT_EQ(ZRAL_GroupSetAssetData(0, int32_t(i), images[i].data()), ZRAL_OK);
            }
        }
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    }
    void TearDown() override
    {
        ZRAL_Quit();
        ShimWASAPI_ForceBackend(nullptr);
    }

    static int32_t Play(int32_t sound, double priority = 0, bool loop = true, double pitch = 1.0)
    {
        AudioPlaySoundParams p = {};
        p.sound = sound;
        p.priority = priority;
        p.loop = loop;
        p.gain = 1.0;
        p.offset = -1.0;
        p.pitch = pitch;
        p.listenerMask = 1;
        p.falloffFactor = 1.0f;
        p.emitter = -1;
        int32_t voice = -2;
        EXPECT_EQ(ZRAL_AudioPlay(&p, &voice), ZRAL_OK);
        return voice;
    }

    ZralLogCapture log;
    std::vector<std::vector<uint8_t>> images;
};
