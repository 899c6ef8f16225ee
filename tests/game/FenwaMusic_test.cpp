// The music player on a recording audio fake.
#include "GameFixture.h"

#include "utilities/FenwaMusic.h"

#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Sound/Sound_Load.h"
#include "Files/Sound/Sound_Tick.h"
#include "Shim/WASAPI/WASAPI.h"

#include <chrono>
#include <map>
#include <thread>

namespace gametest {
namespace {

using namespace qfl;

// Tests the script music player twice: on replaced audio built-ins that log each call as text, and
// on the real audio front end with a dummy output. Each test runs the player's global script,
// constructs a new player and calls its methods through its members. On the fake, a test ends a
// track by clearing its entry in the playing map; on the mixer, real time has to pass. In both
// cases update notices the end and starts the next track.
struct AudioFake {
    std::vector<std::string> calls;
    std::map<int64_t, bool> playing;
    // Ids start at 100, so they cannot be mistaken for the sound numbers 7 to 9. The first play
    // returns 100, the second 101.
    int64_t nextId = 100;
    bool failPlay = false;
};
AudioFake& Audio()
{
    static AudioFake fake;
    return fake;
}

// The %g format drops trailing zeros, so 1.0 is logged as "1" and 0.5 as "0.5"; the expected
// strings depend on it.
std::string Num(const RValue& v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v.AsReal());
    return text;
}

void FakePlay(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Logged before the failure check, so a refused play still shows up in the calls.
    Audio().calls.push_back("play " + Num(args[0]) + " gain " + Num(args[3]));
    if (Audio().failPlay) {
        result = RValue::Real(-1);
        return;
    }
    const int64_t id = Audio().nextId++;
    Audio().playing[id] = true;
    result = RValue::Real(double(id));
}
// One template serves five built-ins. Each instantiation is a plain function that knows its own
// name by the index.
template <int Which>
void FakeTrackCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The order must match the template arguments used in SetUpTestSuite.
    static const char* const names[] = {"stop", "pause", "resume", "gain", "is_playing"};
    std::string call = std::string(names[Which]) + " " + Num(args[0]);
    // Gain also logs the level, and the fade time when one is passed.
    if (Which == 3)
        call += " " + Num(args[1]) + (argc > 2 ? " " + Num(args[2]) : "");
    // The query is answered but not logged, so polling by update does not disturb checks on the
    // last call. An id never played counts as not playing.
    if (Which == 4) {
        result = RValue::Bool(Audio().playing[int64_t(args[0].AsReal())]);
        return;
    }
    Audio().calls.push_back(call);
    result = RValue::Undefined();
}

class Music : public GameTest {
protected:
    static void SetUpTestSuite()
    {
        GameTest::SetUpTestSuite();
        // Replaced once for the whole suite; what changes from test to test is in Audio(), which
        // SetUp resets.
        Function_Replace("audio_play_sound", FakePlay);
        Function_Replace("audio_stop_sound", FakeTrackCall<0>);
        Function_Replace("audio_pause_sound", FakeTrackCall<1>);
        Function_Replace("audio_resume_sound", FakeTrackCall<2>);
        Function_Replace("audio_sound_gain", FakeTrackCall<3>);
        Function_Replace("audio_is_playing", FakeTrackCall<4>);
    }
    void SetUp() override
    {
        GameTest::SetUp();
        Audio() = AudioFake{};
        RValue unused;
        // Running the global script defines the FenwaMusic constructor that New looks up on the
        // next line, so it has to come first.
        FenwaMusic_GlobalScript(nullptr, nullptr, unused, 0, nullptr);
        player = New(Global(var_FenwaMusic), nullptr, nullptr, {});
        ASSERT_EQ(player.Kind(), VALUE_OBJECT);
    }
    // Calls the method through the player's member, as a script does.
    RValue Method(const NameSlot& slot, std::vector<RValue> args = {})
    {
        const RValue method = MemberGet(player.obj, slot);
        RValue result = RValue::Undefined();
        // Self and other are null, so the method has to find the player through its own binding.
        Method_CallBound(nullptr, nullptr, result, method, int(args.size()), args.data());
        return result;
    }
    RValue Get(const NameSlot& slot) { return MemberGet(player.obj, slot); }
    // Wraps the numbers in a script array, the form in which load takes its playlist.
    void LoadTracks(std::vector<double> sounds)
    {
        RValue list;
        std::vector<RValue> items;
        for (double s : sounds)
            items.push_back(R(s));
        F_NewQFLArray(list, nullptr, nullptr, int(items.size()), items.data());
        Method(var_load, {list});
    }
    RValue player;
};

TEST_F(Music, ANewPlayerTakesEveryCallWithoutTracks)
{
    // Checks the script-visible type, since a real 0 would pass the value check below.
    const RValue type = CallBuiltin("typeof", {Get(var_state)});
    EXPECT_STREQ(Value_StringText(&type), "int64");
    EXPECT_EQ(Get(var_state).AsInt64(), 0);
    EXPECT_EQ(Get(var_current_volume).AsReal(), 1);
    Method(var_play);
    Method(var_pause);
    Method(var_update);
    Method(var_print_list);
    // With an empty playlist none of the four calls reaches the audio built-ins; only print_list
    // leaves a trace, its one debug line.
    EXPECT_TRUE(Audio().calls.empty());
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_EQ(DebugLines()[0], "Music list: [  ]");
    EXPECT_EQ(Get(var_state).AsInt64(), 0);
}

TEST_F(Music, NextAndPreviousWrapAround)
{
    LoadTracks({7, 8, 9});
    Method(var_play);
    Method(var_next);
    Method(var_next);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 2);
    // From the last track, 2, next goes to 0, and previous then goes back to 2, which is sound 9.
    Method(var_next);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 0);
    Method(var_previous);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 2);
    EXPECT_EQ(Audio().calls.back(), "play 9 gain 1");
    EXPECT_EQ(Get(var_state).AsInt64(), 1);
    // State must remain an int64 after it changes, not turn into a real.
    EXPECT_EQ(Get(var_state).Kind(), VALUE_INT64);
}

TEST_F(Music, ShuffleKeepsTheCurrentTrackAndDrawsANewOrderAtTheEnd)
{
    // A fixed seed gives the same shuffle on every run.
    CallBuiltin("random_set_seed", {R(3)});
    LoadTracks({7, 8, 9});
    Method(var_next);  // track 1
    Method(var_shuffle);
    EXPECT_TRUE(Get(var_shuffle_mode).AsBool());
    RValue order = Get(var_shuffle_order), index = Get(var_shuffle_index);
    // Shuffling must leave the index on the entry for the track already chosen, which is track 1.
    EXPECT_EQ(CallBuiltin("array_get", {order, index}).AsReal(), 1);
    // To the end of the order, then one more: a new order, index 0.
    const int remaining = 2 - int(index.AsReal());
    for (int i = 0; i < remaining; ++i)
        Method(var_next);
    Method(var_next);
    EXPECT_EQ(Get(var_shuffle_index).AsReal(), 0);
    EXPECT_EQ(Get(var_state).AsInt64(), 1);
    // previous before the start goes to the last entry of the same order.
    order = Get(var_shuffle_order);
    Method(var_previous);
    EXPECT_EQ(Get(var_shuffle_index).AsReal(), 2);
    // Compares the array objects themselves, so a newly drawn order with equal contents would also
    // fail.
    EXPECT_EQ(Get(var_shuffle_order).obj, order.obj);
}

TEST_F(Music, VolumeIsClampedAndNotSentWhilePaused)
{
    LoadTracks({7});
    // Values outside 0 to 1 are clamped: 1.5 becomes 1 and -0.5 becomes 0.
    Method(var_volume, {R(1.5)});
    EXPECT_EQ(Get(var_current_volume).AsReal(), 1);
    Method(var_volume, {R(-0.5)});
    EXPECT_EQ(Get(var_current_volume).AsReal(), 0);
    Method(var_play);
    Method(var_volume, {R(0.5)});
    // Voice 100, level 0.5 and a fade time of 0, so the change is immediate.
    EXPECT_EQ(Audio().calls.back(), "gain 100 0.5 0");
    Method(var_pause);
    Audio().calls.clear();
    Method(var_volume, {R(0.25)});
    EXPECT_TRUE(Audio().calls.empty());
    Method(var_play);
    // Play after a pause resumes the same voice instead of starting a new one.
    EXPECT_EQ(Audio().calls.back(), "resume 100");
}

TEST_F(Music, UpdateMovesOnWhenTheTrackEndsAndClearStops)
{
    LoadTracks({7, 8});
    Method(var_play);
    Method(var_update);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 0);
    // Ends the first voice as if the sound had run out; the update before this left the track
    // alone.
    Audio().playing[100] = false;
    Method(var_update);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 1);
    EXPECT_EQ(Audio().calls.back(), "play 8 gain 1");
    Method(var_clear);
    EXPECT_EQ(Get(var_state).AsInt64(), 0);
    EXPECT_EQ(Audio().calls.back(), "stop 101");
    // The playlist is empty after clear, so play has nothing to start and state stays 0.
    Method(var_play);
    EXPECT_EQ(Get(var_state).AsInt64(), 0);
}

TEST_F(Music, AFailedPlayLeavesStatePlayingWithNoTrack)
{
    // Kept as the player's own failure handling: update cannot advance.
    LoadTracks({7, 8});
    Audio().failPlay = true;
    Method(var_play);
    EXPECT_EQ(Get(var_state).AsInt64(), 1);
    // The -1 that FakePlay returns on failure is stored as the current track.
    EXPECT_EQ(Get(var_current_track).AsReal(), -1);
    Method(var_update);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 0);
}

// The player on the audio front end, with SDL's dummy driver taking the
// mix as it plays and one update per 60 Hz step: a track of 50 ms ends, its
// voice goes (audio_exists turns false) and the update starts the next one.
class MusicOnTheMixer : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // 48000 frames a second times 0.05 s gives 2400 frames. With two interleaved channels that
        // is 4800 samples.
        const int frames = 2400;  // 50 ms at 48 kHz
        std::vector<int16_t> samples(size_t(frames) * 2, 1000);
        DataWriter w;
        w.WriteGEN8({});
        w.WriteOPTN({});
        std::vector<DataWriter::SoundEntry> sounds(2);
        sounds[0].name = "snd_first";
        sounds[1].name = "snd_second";
        for (DataWriter::SoundEntry& s : sounds)
            s.duration = 0.05f;
        // Points the second sound at the second AUDO entry; the first keeps its default.
        sounds[1].indexInGroup = 1;
        w.WriteSOND(sounds);
        w.WriteAGRP({{"audiogroup_default", "", false}});
        w.WriteAUDO({{DataWriter_MakeWav(samples, 2, 48000)}, {DataWriter_MakeWav(samples, 2, 48000)}});
        // Held in the fixture because the loaders are given pointers into these bytes, which must
        // stay in place during the test.
        m_image = w.Finish();
        for (const char* tag : {"SOND", "AGRP", "AUDO"}) {
            const uint8_t* body = nullptr;
            uint32_t length = 0;
            ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), tag, &body, &length));
            // The second letter tells the three tags apart: O for SOND, G for AGRP and U for AUDO.
            const bool ok = tag[1] == 'O'   ? Audio_LoadSONDChunk(body, length, m_image.data(), m_image.size())
                            : tag[1] == 'G' ? Audio_LoadAGRPChunk(body, length, m_image.data(), m_image.size())
                                            : Audio_LoadAUDOChunk(body, length, m_image.data(), m_image.size());
            ASSERT_TRUE(ok) << tag;
        }
        // The backend has to be chosen before Audio_Init opens the output.
        ShimWASAPI_ForceBackend("sdl");
        Option_SetNoAudio(false);
        Audio_Init();
        ASSERT_EQ(Audio_GetState(), AUDIO_RUNNING);
        RValue unused;
        FenwaMusic_GlobalScript(nullptr, nullptr, unused, 0, nullptr);
        player = New(Global(var_FenwaMusic), nullptr, nullptr, {});
        ASSERT_EQ(player.Kind(), VALUE_OBJECT);
    }
    void TearDown() override
    {
        // SetUp may have stopped at a failed assertion before audio was running, and then there is
        // nothing to quit. The backend choice is undone either way, for later tests.
        if (Audio_GetState() == AUDIO_RUNNING)
            Audio_Quit();
        ShimWASAPI_ForceBackend(nullptr);
    }
    void Call(const NameSlot& slot, std::vector<RValue> args = {})
    {
        const RValue method = MemberGet(player.obj, slot);
        RValue result = RValue::Undefined();
        Method_CallBound(nullptr, nullptr, result, method, int(args.size()), args.data());
    }
    RValue Get(const NameSlot& slot) { return MemberGet(player.obj, slot); }

    std::vector<uint8_t> m_image;
    RValue player;
};

TEST_F(MusicOnTheMixer, ATrackThatEndsGivesWayToTheNext)
{
    RValue list;
    std::vector<RValue> items = {R(0), R(1)};
    F_NewQFLArray(list, nullptr, nullptr, int(items.size()), items.data());
    Call(var_load, {list});
    Call(var_play);
    const RValue first = Get(var_current_track);
    // A negative handle would mean the play failed, and the rest would prove nothing.
    ASSERT_GE(first.AsReal(), 0);
    EXPECT_TRUE(CallBuiltin("audio_exists", {first}).AsBool());
    int steps = 0;
    // The 50 ms track should end after a few steps; 120 steps, or about two seconds, leave room
    // for a slow machine without hanging.
    for (; steps < 120 && Get(var_current_track_id).AsReal() == 0; ++steps) {
        // The driver takes the mix in real time, so the test has to wait in real time too.
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
        // Ticks before updating, so that a voice that has ended is already released when the
        // player asks about it.
        Audio_Tick();
        Call(var_update);
    }
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 1) << "after " << steps << " steps";
    EXPECT_FALSE(CallBuiltin("audio_exists", {first}).AsBool());
    const RValue second = Get(var_current_track);
    EXPECT_NE(second.AsReal(), first.AsReal());
    EXPECT_TRUE(CallBuiltin("audio_is_playing", {second}).AsBool());
    Call(var_stop);
}

}  // namespace
}  // namespace gametest
