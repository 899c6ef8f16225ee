// The music player on a recording audio fake.
#include "GameFixture.h"

#include "utilities/FenwaMusic.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Internal.h"

#include <map>

namespace gametest {
namespace {

using namespace qfl;

struct AudioFake {
    std::vector<std::string> calls;
    std::map<int64_t, bool> playing;
    int64_t nextId = 100;
    bool failPlay = false;
};
AudioFake& Audio()
{
    static AudioFake fake;
    return fake;
}

std::string Num(const RValue& v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v.AsReal());
    return text;
}

void FakePlay(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Audio().calls.push_back("play " + Num(args[0]) + " gain " + Num(args[3]));
    if (Audio().failPlay) {
        result = RValue::Real(-1);
        return;
    }
    const int64_t id = Audio().nextId++;
    Audio().playing[id] = true;
    result = RValue::Real(double(id));
}
template <int Which>
void FakeTrackCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static const char* const names[] = {"stop", "pause", "resume", "gain", "is_playing"};
    std::string call = std::string(names[Which]) + " " + Num(args[0]);
    if (Which == 3)
        call += " " + Num(args[1]) + (argc > 2 ? " " + Num(args[2]) : "");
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
        FenwaMusic_GlobalScript(nullptr, nullptr, unused, 0, nullptr);
        player = New(Global(var_FenwaMusic), nullptr, nullptr, {});
        ASSERT_EQ(player.Kind(), VALUE_OBJECT);
    }
    // Calls the method through the player's member, as a script does.
    RValue Method(const NameSlot& slot, std::vector<RValue> args = {})
    {
        const RValue method = MemberGet(player.obj, slot);
        RValue result = RValue::Undefined();
        Method_CallBound(nullptr, nullptr, result, method, int(args.size()), args.data());
        return result;
    }
    RValue Get(const NameSlot& slot) { return MemberGet(player.obj, slot); }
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
    const RValue type = CallBuiltin("typeof", {Get(var_state)});
    EXPECT_STREQ(Value_StringText(&type), "int64");
    EXPECT_EQ(Get(var_state).AsInt64(), 0);
    EXPECT_EQ(Get(var_current_volume).AsReal(), 1);
    Method(var_play);
    Method(var_pause);
    Method(var_update);
    Method(var_print_list);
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
    Method(var_next);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 0);
    Method(var_previous);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 2);
    EXPECT_EQ(Audio().calls.back(), "play 9 gain 1");
    EXPECT_EQ(Get(var_state).AsInt64(), 1);
    EXPECT_EQ(Get(var_state).Kind(), VALUE_INT64);
}

TEST_F(Music, ShuffleKeepsTheCurrentTrackAndDrawsANewOrderAtTheEnd)
{
    CallBuiltin("random_set_seed", {R(3)});
    LoadTracks({7, 8, 9});
    Method(var_next);  // track 1
    Method(var_shuffle);
    EXPECT_TRUE(Get(var_shuffle_mode).AsBool());
    RValue order = Get(var_shuffle_order), index = Get(var_shuffle_index);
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
    EXPECT_EQ(Get(var_shuffle_order).obj, order.obj);
}

TEST_F(Music, VolumeIsClampedAndNotSentWhilePaused)
{
    LoadTracks({7});
    Method(var_volume, {R(1.5)});
    EXPECT_EQ(Get(var_current_volume).AsReal(), 1);
    Method(var_volume, {R(-0.5)});
    EXPECT_EQ(Get(var_current_volume).AsReal(), 0);
    Method(var_play);
    Method(var_volume, {R(0.5)});
    EXPECT_EQ(Audio().calls.back(), "gain 100 0.5 0");
    Method(var_pause);
    Audio().calls.clear();
    Method(var_volume, {R(0.25)});
    EXPECT_TRUE(Audio().calls.empty());
    Method(var_play);
    EXPECT_EQ(Audio().calls.back(), "resume 100");
}

TEST_F(Music, UpdateMovesOnWhenTheTrackEndsAndClearStops)
{
    LoadTracks({7, 8});
    Method(var_play);
    Method(var_update);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 0);
    Audio().playing[100] = false;
    Method(var_update);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 1);
    EXPECT_EQ(Audio().calls.back(), "play 8 gain 1");
    Method(var_clear);
    EXPECT_EQ(Get(var_state).AsInt64(), 0);
    EXPECT_EQ(Audio().calls.back(), "stop 101");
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
    EXPECT_EQ(Get(var_current_track).AsReal(), -1);
    Method(var_update);
    EXPECT_EQ(Get(var_current_track_id).AsReal(), 0);
}

}  // namespace
}  // namespace gametest
