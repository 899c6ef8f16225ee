// Sync groups: tracks that follow the first source, stopping with and
// without fades, refusals, the end of a group that ran out, and a play that
// cannot get every voice.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AudioFixture.h"
#include "InOwnProcess.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/SyncGroup.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

// Adds sync-group shorthands to the audio fixture. Get and State read the library's own records,
// so a test can check what a call changed and not only what it returned.
class ZralSyncGroups : public ZralAudio {
protected:
    // Adds sounds 0 to tracks - 1 in order, so Start must have made at least that many. The checks
    // are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    int32_t Group(int32_t loop, int32_t tracks)
    {
        int32_t group = -1, track = -1;
        EXPECT_EQ(ZRAL_SyncGroupCreate(loop, &group), ZRAL_OK);
        for (int32_t i = 0; i < tracks; ++i)
            EXPECT_EQ(ZRAL_SyncGroupAddSound(group, i, &track), ZRAL_OK);
        return group;
    }
    static SyncGroup* Get(int32_t id) { return AudioEngine_GetSyncGroup(id); }
    static int32_t State(int32_t source)
    {
        int32_t state = 0;
        zralGetSourcei(source, AL_SOURCE_STATE, &state);
        return state;
    }
};

TEST_F(ZralSyncGroups, TracksFollowTheFirstSourceAndThePositionReadsIt)
{
    Start({101, 101, 101});
    const int32_t id = Group(1, 3);
    ASSERT_EQ(ZRAL_SyncGroupPlay(id), ZRAL_OK);
    SyncGroup* group = Get(id);
    ASSERT_EQ(group->State(), SYNC_GROUP_PLAYING);
    const std::vector<int32_t>& sources = group->Sources();
    ASSERT_EQ(sources.size(), 3u);
    ALCcontext* context = ALCcontext_Current();
    const ALsource* first = ALCcontext_FindSource(context, sources[0]);
    ASSERT_NE(first, nullptr);
    // The group was created with loop 1, and the flag must reach the first source as well as its
    // followers.
    EXPECT_TRUE(first->looping);
    for (size_t i = 1; i < sources.size(); ++i) {
        const ALsource* s = ALCcontext_FindSource(context, sources[i]);
        ASSERT_NE(s, nullptr);
        // Compares pointers: each later source must refer to the very record of source 0, which
        // has no such check itself.
        EXPECT_EQ(s->syncMaster, first);
        EXPECT_TRUE(s->looping);
    }
    for (const SyncGroup::Track& track : group->Tracks()) {
        ASSERT_NE(track.voice, nullptr);
        // A track keeps both a voice pointer and an id. They must agree, or the track would be
        // pointing at a voice that now plays something else.
        EXPECT_EQ(track.voice->voiceId, track.voiceId);
        EXPECT_TRUE(track.voice->active);
    }
    // The offset is written to the first source alone, so reading 0.25 back from the group shows
    // where its position comes from.
    zralSourcef(sources[0], AL_SEC_OFFSET, 0.25f);
    float seconds = 0;
    ASSERT_EQ(ZRAL_SyncGroupGetPlaybackPosition(id, &seconds), ZRAL_OK);
    EXPECT_FLOAT_EQ(seconds, 0.25f);
    int32_t flag = 0;
    ASSERT_EQ(ZRAL_SyncGroupIsPlaying(id, &flag), ZRAL_OK);
    EXPECT_EQ(flag, 1);

    // Refusals: each logged, the state kept.
    ZralLogCapture::Clear();
    // A refused call still returns ZRAL_OK. Only the log line and the unchanged state tell a
    // refusal from a success, so both are checked from here on.
    ASSERT_EQ(ZRAL_SyncGroupResume(id), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count("Error: Cannot resume a sync group that isn't paused\n"), 1);
    ASSERT_EQ(ZRAL_SyncGroupPlay(id), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count("Error: Cannot play a sync group that isn't stopped\n"), 1);
    int32_t track = -1;
    ASSERT_EQ(ZRAL_SyncGroupAddSound(id, 0, &track), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count("Error: Cannot add assets to a sync group that isn't stopped\n"), 1);
    // Still the three tracks from Group: the refused add left nothing behind.
    EXPECT_EQ(group->TrackCount(), 3u);
    ASSERT_EQ(ZRAL_SyncGroupPause(id), ZRAL_OK);
    EXPECT_EQ(group->State(), SYNC_GROUP_PAUSED);
    ASSERT_EQ(ZRAL_SyncGroupIsPaused(id, &flag), ZRAL_OK);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(ZRAL_SyncGroupPause(id), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count("Error: Cannot pause a sync group that isn't playing\n"), 1);
    EXPECT_EQ(group->State(), SYNC_GROUP_PAUSED);

    // Paused sources stop at once: no fade, so the group is stopped and the voices free.
    ASSERT_EQ(ZRAL_SyncGroupStop(id), ZRAL_OK);
    EXPECT_EQ(group->State(), SYNC_GROUP_STOPPED);
    for (AudioNoise* voice : Audio_Voices())
        EXPECT_FALSE(voice->active);
    // The stop just before came from the paused state and was accepted. A count of exactly 1 after
    // this second stop shows that the first one logged no refusal.
    ASSERT_EQ(ZRAL_SyncGroupStop(id), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count("Error: Cannot stop a sync group that isn't playing\n"), 1);
}

TEST_F(ZralSyncGroups, PauseAllAndResumeAllTakeThePlayingGroups)
{
    Start({101, 101});
    const int32_t id = Group(1, 2);
    ASSERT_EQ(ZRAL_SyncGroupPlay(id), ZRAL_OK);
    ASSERT_EQ(ZRAL_AudioPauseAll(), ZRAL_OK);
    EXPECT_EQ(Get(id)->State(), SYNC_GROUP_PAUSED);
    ASSERT_EQ(ZRAL_AudioResumeAll(), ZRAL_OK);
    EXPECT_EQ(Get(id)->State(), SYNC_GROUP_PLAYING);
    // Quitting with the group playing leaves no error behind.
    ZralLogCapture::Clear();
    ASSERT_EQ(ZRAL_Quit(), ZRAL_OK);
    // Searches within each line, because ZralLogCapture::Count matches whole lines only and the
    // rest of the error text may vary.
    for (const ZralLogLine& line : ZralLogCapture::Lines())
        EXPECT_EQ(line.text.find("OpenAL Error"), std::string::npos) << line.text;
}

TEST_F(ZralSyncGroups, AStopWithFadesIsStoppingAndTakesTracksMeanwhile)
{
    InOwnProcess([&] {
        // The forced backend and the environment variable hold for the whole process, hence
        // InOwnProcess. Both are set before Start so that they are in place when audio comes up.
        ShimWASAPI_ForceBackend("sdl");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Start({101, 101});
        const int32_t id = Group(1, 2);
        ASSERT_EQ(ZRAL_SyncGroupPlay(id), ZRAL_OK);
        SyncGroup* group = Get(id);
        // A fade needs sources that play: the mixer takes them out of starved.
        for (int i = 0; i < 400 && State(group->Sources()[1]) != AL_PLAYING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The wait gives up after 400 rounds of 5 ms, about 2 s. Without this check a source that
        // never started would show up as a wrong group state below.
        ASSERT_EQ(State(group->Sources()[1]), AL_PLAYING);
        ASSERT_EQ(ZRAL_SyncGroupStop(id), ZRAL_OK);
        // Sources that play have something to fade, so the group passes through stopping; the
        // paused group in the first test went straight to stopped.
        EXPECT_EQ(group->State(), SYNC_GROUP_STOPPING);
        int32_t track = -1;
        ASSERT_EQ(ZRAL_SyncGroupAddSound(id, 0, &track), ZRAL_OK);
        // Tracks 0 and 1 exist already, so the new one is 2. Sound 0 is now in the group twice,
        // which is allowed.
        EXPECT_EQ(track, 2);
        // The fades end, the tick releases the voices and the group is stopped.
        for (int i = 0; i < 400 && group->State() != SYNC_GROUP_STOPPED; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
        }
        EXPECT_EQ(group->State(), SYNC_GROUP_STOPPED);
    });
}

TEST_F(ZralSyncGroups, ANonLoopingGroupStopsOnTheTickAfterItsLongestTrackEnded)
{
    InOwnProcess([&] {
        ShimWASAPI_ForceBackend("sdl");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Start({101});
        // A second, shorter track: 0.05 s against the first's 1 s.
        int32_t id = -1;
        std::vector<uint8_t> shortImage = ZralWavImage(2400, 2, 48000);
        // The 0 and 1 before the length are the same group and index that ZRAL_GroupSetAssetData
        // gets below; 2400 frames at 48000 Hz give the 0.05 s.
        ZRAL_SoundDescriptor d = {"short", nullptr, 101, 1.0f, 0, 1, 0.05f};
        ASSERT_EQ(ZRAL_AudioCreate(&d, &id), ZRAL_OK);
        ASSERT_EQ(ZRAL_GroupSetAssetData(0, 1, shortImage.data()), ZRAL_OK);
        // This sound and its data arrive after Start, so group 0's assets are prepared explicitly
        // before the group plays.
        Audio_PrepareGroupAssets(0);
        const int32_t group = Group(0, 2);
        ASSERT_EQ(ZRAL_SyncGroupPlay(group), ZRAL_OK);
        SyncGroup* g = Get(group);
        // Copied by value, so the source can still be asked for its state whatever the group does
        // with its list when it stops.
        const int32_t longSource = g->Sources()[0];
        const auto start = std::chrono::steady_clock::now();
        while (State(longSource) != AL_STOPPED && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // While the long track plays the group stays playing.
            if (State(longSource) != AL_STOPPED) {
                ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
                // The mixer may end the source between the check above and the tick. Only if it is
                // still not stopped after the tick was it alive throughout, and only then must the
                // group be playing.
                if (State(longSource) != AL_STOPPED) {
                    ASSERT_EQ(g->State(), SYNC_GROUP_PLAYING);
                }
            }
        }
        ASSERT_EQ(State(longSource), AL_STOPPED);
        // The last tick in the loop may have run before the source ended, so one more is needed
        // for the group to notice.
        ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
        EXPECT_EQ(g->State(), SYNC_GROUP_STOPPED);
    });
}

TEST_F(ZralSyncGroups, APlayThatCannotGetEveryVoiceGivesBackThoseItTook)
{
    Start({101, 101, 101});
    // Two voices for three tracks: the first two tracks can be served and the third cannot.
    ASSERT_EQ(ZRAL_EngineSetNumVoices(2), ZRAL_OK);
    const int32_t id = Group(1, 3);
    ZralLogCapture::Clear();
    ASSERT_EQ(ZRAL_SyncGroupPlay(id), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count("Error: Failed to play sync group - could not acquire voice for channel\n"), 1);
    SyncGroup* group = Get(id);
    EXPECT_EQ(group->State(), SYNC_GROUP_STOPPED);
    ASSERT_EQ(Audio_Voices().size(), 2u);
    for (AudioNoise* voice : Audio_Voices())
        EXPECT_FALSE(voice->active);
    // A pointer left here would tie the track to a voice that a later play may own.
    for (const SyncGroup::Track& track : group->Tracks())
        EXPECT_EQ(track.voice, nullptr);
    // Both voices play again.
    EXPECT_GT(Play(0), 0);
    // The first play still holds one voice, so this one succeeds only if the failed group gave
    // back both.
    EXPECT_GT(Play(1), 0);
    // No track at all.
    int32_t empty = -1;
    ASSERT_EQ(ZRAL_SyncGroupCreate(0, &empty), ZRAL_OK);
    ASSERT_EQ(ZRAL_SyncGroupPlay(empty), ZRAL_OK);
    EXPECT_EQ(ZralLogCapture::Count("Error: Cannot play a sync group that contains no tracks\n"), 1);
}

}  // namespace
