/*
 * Takes audio groups through loading, unloading and gain ramps, with a loader thread doing the
 * preparation. StartGroups creates the groups and sounds and starts the library; GiveData then
 * attaches the wave images of one group before a test loads it. State changes made in the
 * background are awaited by calling ZRAL_Tick in bounded loops, after which the test asserts the
 * state. Finished loads and data blocks to free are popped one at a time until the pop has nothing
 * left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "AudioFixture.h"
#include "Shim/Kernel/Kernel_Fake.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

// Group 0 with one WAV sound, and groups 1 and 2 of two WAV sounds each,
// whose data comes with their loads.
class ZralGroups : public ZralAudio {
protected:
    void StartGroups()
    {
        // Overwritten by each create; the tests rely on ids following creation order, 0 to 3, with
        // the last group left without sounds.
        int32_t group = -1;
        ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &group), ZRAL_OK);
        ASSERT_EQ(ZRAL_GroupCreate("music", "audiogroup1.dat", &group), ZRAL_OK);
        ASSERT_EQ(ZRAL_GroupCreate("voices", "audiogroup2.dat", &group), ZRAL_OK);
        ASSERT_EQ(ZRAL_GroupCreate("empty", "audiogroup3.dat", &group), ZRAL_OK);
        // Read in pairs by sound: sound 3 is entry 0 of group 2, and sound 4 is entry 1.
        const int32_t groups[] = {0, 1, 1, 2, 2};
        const int32_t indexInGroup[] = {0, 0, 1, 0, 1};
        images.resize(5);
        for (int i = 0; i < 5; ++i) {
            const std::string name = "snd_" + std::to_string(i);
            ZRAL_SoundDescriptor d = {name.c_str(), nullptr, 101, 1.0f, groups[i], indexInGroup[i], 1.0f};
            int32_t id = -1;
            ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
            images[size_t(i)] = ZralWavImage(4800, 2, 48000);
        }
        // Only group 0 has its data before the start, so it counts as loaded straight after
        // ZRAL_Init.
        ASSERT_EQ(ZRAL_GroupSetAssetData(0, 0, images[0].data()), ZRAL_OK);
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    }
    // Picks the sounds by the group stored in each asset. Starts at 1 because StartGroups has
    // already served sound 0.
    void GiveData(int32_t group)
    {
        for (int i = 1; i < 5; ++i) {
            AudioAsset* asset = Audio_GetAsset(i);
            if (asset->groupId == group) {
                ASSERT_EQ(ZRAL_GroupSetAssetData(group, asset->indexInGroup, images[size_t(i)].data()), ZRAL_OK);
            }
        }
    }
    // Ticks until the group's loader is done and the tick has seen it.
    static void TickUntilLoaded(int32_t group)
    {
        // Gives up after 400 rounds of 5 ms, about 2 seconds, without failing, so callers assert
        // the state afterwards.
        for (int i = 0; i < 400 && AudioGroup_Get(group)->state != AUDIO_GROUP_LOADED; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ZRAL_Tick();
        }
    }
    // Only the addresses matter: a load takes one as the group's data block, and the unload hands
    // the same pointer back.
    int block1 = 1, block2 = 2;
};

TEST_F(ZralGroups, LoadsPrepareOnTheLoaderThreadAndReportInCompletionOrder)
{
    StartGroups();
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_EQ(AudioGroup_LoadProgress(0), 100.0);
    EXPECT_FALSE(AudioGroup_Unload(0));
    EXPECT_FALSE(AudioGroup_Load(3, &block1));  // no assets
    EXPECT_FALSE(AudioGroup_Load(9, &block1));  // no group
    EXPECT_FALSE(AudioGroup_IsLoaded(2));
    EXPECT_EQ(AudioGroup_LoadProgress(2), 0.0);
    EXPECT_EQ(Play(1), -1);  // not loaded

    // Group 2 loads before group 1, so the pops below can tell completion order from index order.
    GiveData(2);
    ASSERT_TRUE(AudioGroup_Load(2, &block2));
    EXPECT_FALSE(AudioGroup_Load(2, &block2));  // twice
    TickUntilLoaded(2);
    ASSERT_EQ(AudioGroup_Get(2)->state, AUDIO_GROUP_LOADED);
    GiveData(1);
    ASSERT_TRUE(AudioGroup_Load(1, &block1));
    TickUntilLoaded(1);
    ASSERT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_LOADED);
    EXPECT_EQ(AudioGroup_LoadProgress(1), 100.0);
    EXPECT_EQ(AudioGroup_PopLoaded(), 2);
    EXPECT_EQ(AudioGroup_PopLoaded(), 1);
    EXPECT_EQ(AudioGroup_PopLoaded(), -1);
    for (int i = 1; i < 5; ++i)
        EXPECT_GT(Audio_GetAsset(i)->alBuffer, 0) << i;
    int loadedLines = 0;
    for (const ZralLogLine& line : ZralLogCapture::Lines())
        loadedLines += line.level == ZRAL_LOG_DEBUG && line.text == "Audio group 1 -> Loaded\n";
    EXPECT_EQ(loadedLines, 1);
    EXPECT_EQ(ZralLogCapture::Count("Audio group 1 -> Loading...\n"), 1);
    EXPECT_GE(Play(1), ZRAL_VOICE_BASE);
}

TEST_F(ZralGroups, AnUnloadWaitsForTheFadeThenOffersTheDataOnce)
{
    StartGroups();
    GiveData(1);
    ASSERT_TRUE(AudioGroup_Load(1, &block1));
    TickUntilLoaded(1);
    const int32_t voice = Play(1, 0, true);
    ASSERT_GE(voice, ZRAL_VOICE_BASE);
    ZRAL_Tick();
    ASSERT_TRUE(AudioGroup_Unload(1));
    EXPECT_FALSE(AudioGroup_Unload(1));
    ZRAL_Tick();
    // The voice may already have faded out by this tick. The unloading state can be demanded only
    // while a voice still holds the group.
    if (!Audio_GroupHasNoActiveVoices(1)) {
        EXPECT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_UNLOADING);
        EXPECT_EQ(AudioGroup_PopDataToFree(), nullptr);
    }
    for (int i = 0; i < 400 && AudioGroup_Get(1)->state != AUDIO_GROUP_UNLOADED; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ZRAL_Tick();
    }
    ASSERT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_UNLOADED);
    EXPECT_EQ(AudioGroup_PopDataToFree(), &block1);
    EXPECT_EQ(AudioGroup_PopDataToFree(), nullptr);
    EXPECT_EQ(Audio_GetAsset(1)->alBuffer, -1);
    EXPECT_EQ(Audio_GetAsset(2)->alBuffer, -1);
    EXPECT_GT(Audio_GetAsset(0)->alBuffer, 0);
    ZRAL_Tick();
    EXPECT_EQ(AudioGroup_PopDataToFree(), nullptr);
    // It loads again.
    EXPECT_TRUE(AudioGroup_Load(1, &block1));
    // The wave images were not given again; those set before the first load still serve.
    TickUntilLoaded(1);
    EXPECT_EQ(AudioGroup_Get(1)->state, AUDIO_GROUP_LOADED);
}

TEST_F(ZralGroups, AGroupGainRampsIntoItsVoices)
{
    StartGroups();
    // Switched on before the ramp begins, so that its start and its later readings use one clock.
    ShimFake_UseFakeClock(true);
    const int32_t voice = Play(0, 0, true);
    ASSERT_GE(voice, ZRAL_VOICE_BASE);
    AudioGroup_SetGain(AudioGroup_Get(0), 0.5f, 100);
    // Nanoseconds: 50 ms is half of the 100 ms ramp from 1 to 0.5, hence 0.75.
    ShimFake_Advance(50000000);
    ZRAL_Tick();
    EXPECT_NEAR(Audio_EffectiveGain(Audio_FindVoice(voice)), 0.75f, 1e-4);
    // Now at 110 ms, past the end of the ramp, where the gain must rest on the target and not
    // overshoot.
    ShimFake_Advance(60000000);
    ZRAL_Tick();
    EXPECT_FLOAT_EQ(Audio_EffectiveGain(Audio_FindVoice(voice)), 0.5f);
    AudioGroup_SetGain(AudioGroup_Get(0), -3.0f, -10);  // raised to 0, at once
    EXPECT_EQ(AudioGroup_Get(0)->gain.Current(), 0.0f);
    ShimFake_UseFakeClock(false);
}

}  // namespace
