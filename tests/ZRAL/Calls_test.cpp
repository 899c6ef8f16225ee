// The listener, audio group and sync group calls: their checks, statuses
// and what they forward.
#include <gtest/gtest.h>

#include <cstring>

#include "AudioFixture.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Noise.h"

namespace {

// A class of its own gives these tests their own suite name while they keep the whole fixture.
class ZralCalls : public ZralAudio {};

TEST_F(ZralCalls, TheOneListener)
{
    Start({101});
    // The 99s are markers: a refused call must leave the caller's struct as it was, which the mask
    // shows.
    ZRAL_ListenerInfo info = {nullptr, 99, 99};
    EXPECT_EQ(ZRAL_ListenerGetInfo(1, &info), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Index did not map to an existing audio listener\n");
    EXPECT_EQ(info.mask, 99u);
    ASSERT_EQ(ZRAL_ListenerGetInfo(0, &info), ZRAL_OK);
    EXPECT_STREQ(info.name, "default");
    EXPECT_EQ(info.mask, 1u);
    EXPECT_EQ(info.index, 0);
    int32_t count = 0;
    ASSERT_EQ(ZRAL_ListenerGetCount(&count), ZRAL_OK);
    EXPECT_EQ(count, 1);

    // A negative gain is stored as 0. The 1 that gain starts with makes sure the 0 was really
    // written.
    ASSERT_EQ(ZRAL_ListenerSetGain(0, -3.0f), ZRAL_OK);
    float gain = 1;
    ASSERT_EQ(ZRAL_ListenerGetGain(0, &gain), ZRAL_OK);
    EXPECT_EQ(gain, 0.0f);
    EXPECT_EQ(ZRAL_ListenerSetGain(2, 1.0f), ZRAL_NO_SUCH_INDEX);
    // Listener 0 exists, so the null output pointer is what gets refused.
    EXPECT_EQ(ZRAL_ListenerGetGain(0, nullptr), ZRAL_NULL_ARGUMENT);

    // The twelve numbers all differ, so a swapped or misplaced component would show. They are read
    // back as position, velocity, then the six orientation values.
    ASSERT_EQ(ZRAL_ListenerSetPosition(0, 1.5, 2, 3), ZRAL_OK);
    ASSERT_EQ(ZRAL_ListenerSetVelocity(0, 4, 5, 6), ZRAL_OK);
    ASSERT_EQ(ZRAL_ListenerSetOrientation(0, 7, 8, 9, 10, 11, 12), ZRAL_OK);
    float data[12] = {};
    ASSERT_EQ(ZRAL_ListenerGetData(0, data), ZRAL_OK);
    const float expected[12] = {1.5f, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Comparing bytes is fair here because 1.5 and the small whole numbers are exact in a float.
    EXPECT_EQ(std::memcmp(data, expected, sizeof data), 0);
    EXPECT_EQ(ZRAL_ListenerGetData(1, data), ZRAL_NO_SUCH_INDEX);
}

TEST_F(ZralCalls, TheGlobalMaskIsWhatLaterVoicesStartWith)
{
    Start({101});
    // Started while the global mask is still 1, and it must keep that 1 after the change to 6.
    const int32_t before = Play(0);
    ASSERT_GT(before, 0);
    ASSERT_EQ(ZRAL_ListenerSetGlobalMask(6), ZRAL_OK);
    uint32_t mask = 0;
    ASSERT_EQ(ZRAL_ListenerGetGlobalMask(&mask), ZRAL_OK);
    EXPECT_EQ(mask, 6u);
    ASSERT_EQ(ZRAL_AudioGetListenerMask(before, &mask), ZRAL_OK);
    EXPECT_EQ(mask, 1u);
    // A record made now (the second slot) starts with the global mask.
    AudioNoise* fresh = Audio_GetSoundSourceToPlay(0, 0.0f);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(Audio_Voices().size(), 2u);
    EXPECT_EQ(fresh->listenerMask, 6);
    EXPECT_EQ(Audio_Voices()[0]->listenerMask, 1);
    ASSERT_EQ(ZRAL_AudioStopAll(1), ZRAL_OK);
}

TEST_F(ZralCalls, GroupCalls)
{
    double progress = -1;
    ASSERT_EQ(ZRAL_GroupGetLoadProgress(0, &progress), ZRAL_OK);
    EXPECT_EQ(progress, 100.0);  // before group 0 exists
    Start({101});
    int32_t music = -1;
    ASSERT_EQ(ZRAL_GroupCreate("music", "audiogroup1.dat", &music), ZRAL_OK);
    int32_t count = 0, state = -1;
    ASSERT_EQ(ZRAL_GroupGetCount(&count), ZRAL_OK);
    // Start already made group 0, so "music" is the second group.
    EXPECT_EQ(count, 2);
    ASSERT_EQ(ZRAL_GroupGetState(music, &state), ZRAL_OK);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(ZRAL_GroupGetState(7, &state), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Index did not map to an existing audio group\n");
    const char* text = nullptr;
    ASSERT_EQ(ZRAL_GroupGetName(music, &text), ZRAL_OK);
    EXPECT_STREQ(text, "music");
    ASSERT_EQ(ZRAL_GroupGetFileName(music, &text), ZRAL_OK);
    EXPECT_STREQ(text, "audiogroup1.dat");
    // Name and progress are lenient about an unknown group: they succeed with an empty text and 0,
    // whereas state and gain report a bad index.
    ASSERT_EQ(ZRAL_GroupGetName(7, &text), ZRAL_OK);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(ZRAL_GroupGetLoadProgress(7, &progress), ZRAL_OK);
    EXPECT_EQ(progress, 0.0);

    ASSERT_EQ(ZRAL_GroupSetGain(0, 0.5f, 0), ZRAL_OK);
    float gain = 0;
    ASSERT_EQ(ZRAL_GroupGetGain(0, &gain), ZRAL_OK);
    EXPECT_EQ(gain, 0.5f);
    EXPECT_EQ(ZRAL_GroupSetGain(7, 0.5f, 0), ZRAL_NO_SUCH_INDEX);

    // A group without sounds is refused, and nothing is kept.
    EXPECT_EQ(ZRAL_GroupLoad(music, images[0].data()), ZRAL_NOT_ALLOWED);
    EXPECT_STREQ(ZRAL_GetLastError(), "Failed to load audio group\n");
    // Group 0 cannot be unloaded, although it is a valid index.
    EXPECT_EQ(ZRAL_GroupUnload(0), ZRAL_NOT_ALLOWED);

    // With nothing pending, both pop calls must leave the output alone. The 42 and the address of
    // id are markers for that.
    int32_t id = 42;
    EXPECT_EQ(ZRAL_GroupPopLoadedEvent(&id), ZRAL_NOTHING_PENDING);
    EXPECT_EQ(id, 42);
    void* block = &id;
    EXPECT_EQ(ZRAL_GroupPopDataToFree(&block), ZRAL_NOTHING_PENDING);
    EXPECT_EQ(block, &id);
}

TEST_F(ZralCalls, SyncGroupCallsCheckInTheirOrder)
{
    int32_t group = -1, track = -1;
    EXPECT_EQ(ZRAL_SyncGroupCreate(0, &group), ZRAL_UNINITIALISED);
    EXPECT_STREQ(ZRAL_GetLastError(), "Audio engine is in an uninitialised state\n");
    // The null check comes before the engine check: the engine is just as uninitialised as in the
    // call above, yet the status is a different one.
    EXPECT_EQ(ZRAL_SyncGroupCreate(0, nullptr), ZRAL_NULL_ARGUMENT);

    // Sound 1 is of group 1, not loaded.
    int32_t g = -1;
    ASSERT_EQ(ZRAL_GroupCreate("audiogroup_default", "", &g), ZRAL_OK);
    ASSERT_EQ(ZRAL_GroupCreate("music", "audiogroup1.dat", &g), ZRAL_OK);
    // Makes sound 0 "now" in group 0 and sound 1 "later" in group 1. Start is not used because it
    // would not give this pair of groups.
    for (int32_t i = 0; i < 2; ++i) {
        ZRAL_SoundDescriptor d = {i ? "later" : "now", nullptr, 101, 1.0f, i, 0, 1.0f};
        int32_t id = -1;
        ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
    }
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    EXPECT_EQ(ZRAL_SyncGroupAddSound(0, 1, &track), ZRAL_NOT_ALLOWED);  // before the group is looked up
    EXPECT_STREQ(ZRAL_GetLastError(), "Audio group for asset has not been loaded\n");
    // Sound 9 does not exist. The asset is checked before the sync group, which does not exist at
    // this point either.
    EXPECT_EQ(ZRAL_SyncGroupAddSound(0, 9, &track), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Index did not map to an existing audio asset\n");
    // Sound 0 passes the asset checks, so the missing sync group is reported at last.
    EXPECT_EQ(ZRAL_SyncGroupAddSound(0, 0, &track), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Index did not map to an existing audio sync group\n");

    ASSERT_EQ(ZRAL_SyncGroupCreate(1, &group), ZRAL_OK);
    // Adding the same sound twice is allowed and makes two tracks, numbered from 0.
    ASSERT_EQ(ZRAL_SyncGroupAddSound(group, 0, &track), ZRAL_OK);
    EXPECT_EQ(track, 0);
    ASSERT_EQ(ZRAL_SyncGroupAddSound(group, 0, &track), ZRAL_OK);
    EXPECT_EQ(track, 1);
    int32_t flag = -1;
    ASSERT_EQ(ZRAL_SyncGroupIsPlaying(group, &flag), ZRAL_OK);
    EXPECT_EQ(flag, 0);
    // The five calls share one signature, so a single loop can hold them to the same answer for an
    // unknown group.
    for (auto call : {ZRAL_SyncGroupPlay, ZRAL_SyncGroupPause, ZRAL_SyncGroupResume, ZRAL_SyncGroupStop,
                      ZRAL_SyncGroupFree})
        EXPECT_EQ(call(group + 5), ZRAL_NO_SUCH_INDEX);
    ASSERT_EQ(ZRAL_SyncGroupFree(group), ZRAL_OK);
    EXPECT_EQ(ZRAL_SyncGroupFree(group), ZRAL_NO_SUCH_INDEX);
    // The freed slot is reused.
    ASSERT_EQ(ZRAL_SyncGroupCreate(0, &g), ZRAL_OK);
    EXPECT_EQ(g, group);
}

}  // namespace
