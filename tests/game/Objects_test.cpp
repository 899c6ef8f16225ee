// The start-up object, the steady time step and the preparation room.
#include "ObjectGame.h"

#include "Files/Code/Code_StackTrace.h"

#include <cmath>

namespace gametest {
namespace {

using namespace qfl;

// Runs oInit's Create event directly and looks at the globals and logged calls it leaves behind.
class StartUp : public ObjectGame {};

TEST_F(StartUp, BuildsTheGlobalStateAndMovesOn)
{
    CInstance* init = Make(oInit);
    oinit::Create(init, nullptr);
    EXPECT_EQ(Effects().randomize, 1);
    EXPECT_EQ(Get(Global(var_statistics), var_kills).AsReal(), 0);
    // Number of members of a global struct, counted through the built-ins the game's code would
    // use.
    auto count = [](const NameSlot& table) {
        RValue names = CallBuiltin("variable_struct_get_names", {Global(table)});
        return CallBuiltin("array_length", {names}).AsReal();
    };
    EXPECT_EQ(count(var_modifiers), 10);
    EXPECT_EQ(count(var_weapons), 15);
    // The player's playlist and volume.
    const RValue player = Global(var_music_player);
    EXPECT_DOUBLE_EQ(Get(player, var_current_volume).AsReal(), 0.25);
    const RValue playlist = Get(player, var_playlist);
    ASSERT_EQ(CallBuiltin("array_length", {playlist}).AsReal(), 2);
    // The tracks must be asset references, not plain numbers, with indices 3 and 4 in that order.
    for (int i = 0; i < 2; ++i) {
        const RValue track = CallBuiltin("array_get", {playlist, R(i)});
        EXPECT_EQ(track.Kind(), VALUE_REF);
        EXPECT_EQ(int32_t(track.v64), 3 + i);
    }
    EXPECT_EQ(Global(var_snd_Ref).Kind(), VALUE_REAL);
    EXPECT_EQ(Global(var_snd_Ref).AsReal(), 500);
    EXPECT_EQ(Global(var_snd_Max).Kind(), VALUE_REAL);
    EXPECT_EQ(Global(var_snd_Max).AsReal(), 2000);
    // Look-at vector 0, 0, 1000, then up vector 0, -1, 0. Comparing the whole list also proves
    // that the call was made exactly once.
    EXPECT_EQ(Effects().orientation, (std::vector<double>{0, 0, 1000, 0, -1, 0}));
    EXPECT_EQ(Effects().falloff, (std::vector<double>{4}));
    // The style's sizes, sprites and fonts.
    const RValue style = Global(var_game_ui_style);
    EXPECT_EQ(Get(style, var_min_width).AsReal(), 20);
    EXPECT_EQ(Get(style, var_min_height).AsReal(), 20);
    // Reads an asset member as its index, whether it is stored as a reference or as a number.
    auto index = [&](const NameSlot& slot) {
        const RValue v = Get(style, slot);
        return v.Kind() == VALUE_REF ? double(int32_t(v.v64)) : v.AsReal();
    };
    EXPECT_EQ(index(var_sprite_panel), 57);
    EXPECT_EQ(index(var_sprite_button), 57);
    EXPECT_EQ(index(var_sprite_progress_bar), 55);
    EXPECT_EQ(index(var_sprite_progress_bar_value), 56);
    EXPECT_EQ(index(var_font_default), 2);
    EXPECT_EQ(index(var_font_buttons), 2);
    EXPECT_EQ(index(var_font_debug), 3);
    // One room change and no other.
    EXPECT_EQ(Effects().rooms, (std::vector<std::string>{"next"}));
}

// Takes a method away from the style's shared statics, runs Create and checks which stack frame
// and line the first report finds.
TEST_F(StartUp, AMissingStyleMethodIsReportedAtItsStepLine)
{
    // This style serves only to reach the statics object. Styles made later share it, so a removal
    // there also hits the one Create builds.
    const RValue style = New(Global(var_QuiStyle), nullptr, nullptr, {});
    ZRObjectBase* statics = style.obj->protoObject;
    ASSERT_NE(statics, nullptr);
    // Kept before the removal, to be put back below.
    const RValue setFonts = MemberGet(statics, var_setFonts);
    RValue holder = RValue::Undefined();
    holder.FromObject(statics);
    CallBuiltin("variable_struct_remove", {holder, S("setFonts")});
    // Static because the hook can capture nothing.
    static std::vector<std::pair<std::string, int32_t>> where;
    where.clear();
    // The stack trace is read inside the hook, while the failing frame is still its head; after
    // Create returns it would be gone. This hook also keeps the expected reports out of the
    // fixture's error list.
    const ErrorHook saved = Error_SetHook([](const char*) {
        where.push_back({StackTraceHead ? StackTraceHead->name : "", StackTraceHead ? StackTraceHead->line : -1});
    });
    oinit::Create(Make(oInit), nullptr);
    Error_SetHook(saved);
    // Restored before the assertions: a failing ASSERT leaves the test at once, and later tests
    // would then miss setFonts.
    SetMember(statics, var_setFonts, setFonts);
    ASSERT_FALSE(where.empty());
    EXPECT_EQ(where[0].first, "qfl_Object_oInit_Create_0");
    // Only the first report counts, as others may follow it. The number is the line the frame held
    // at that moment, so it must change along with the line marks in oInit's Create.
    EXPECT_EQ(where[0].second, 22);
}

class SteadyDelta : public ObjectGame {
protected:
    // One frame of the given length: sets the clock, runs Begin Step and answers the step it
    // published, in seconds.
    double Frame(double microseconds, CInstance* steady)
    {
        Clock().delta = microseconds;
        steady::BeginStep(steady, nullptr);
        return Global(var_dt_steady).AsReal();
    }
};

TEST_F(SteadyDelta, LongFramesRepeatThePreviousStepThenClamp)
{
    CInstance* steady = Make(oSteadyDeltaTime);
    // A value other than 0, so that the 0 expected below can only come from Create.
    Global(var_dt_steady) = R(1);
    Clock().delta = 16667;
    steady::Create(steady, nullptr);
    EXPECT_EQ(Global(var_dt_steady).AsReal(), 0);  // until the first Begin Step
    struct Case {
        double microseconds, step;
        bool restored;
    };
    // The cases form one sequence and each depends on those before it. The limit is 1/15 s, about
    // 66,667 us. The first frame of 200,000 us repeats the 0.016667 before it; the second, coming
    // right after a repeated one, gets 1/15.
    const Case cases[] = {
        {16667, 0.016667, false},
        {16667, 0.016667, false},
        {200000, 0.016667, true},         // the previous step
        {200000, 1.0 / 15, true},         // then 1/15
        {16667, 0.016667, false},         // a normal frame is taken as it is
        {1000000.0 / 15, 1.0 / 15, false},  // exactly 1/15 s is not long
        {50000, 0.05, false},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Frame(c.microseconds, steady), c.step, 1e-9) << c.microseconds;
        EXPECT_EQ(Truth(Var(steady, var_dtRestored)), c.restored) << c.microseconds;
    }
    // The published step is scaled.
    SetVar(steady, var_scale, R(0.5));
    // Half of 0.016667 s; the frame before was 0.05 s, so this is no repeated value.
    EXPECT_NEAR(Frame(16667, steady), 0.0083335, 1e-9);
}

// Drives the preparation room's Step event and watches the logged room changes for the moment it
// leaves.
class Preparation : public ObjectGame {
protected:
    // Runs steps of 16,667 us until a room change is asked; answers the count.
    int StepsUntilLeaving(CInstance* prepare, int limit)
    {
        // Steps are counted from 1, and -1 means the limit was reached. The room log must be empty
        // on entry, or the first step would already look like the leaving one.
        for (int step = 1; step <= limit; ++step) {
            SetDt(0.016667);
            prepare::Step(prepare, nullptr);
            if (!Effects().rooms.empty())
                return step;
        }
        return -1;
    }
};

TEST_F(Preparation, CountsDownWithoutPickupsThenPlaysAndLeaves)
{
    CInstance* prepare = Make(oPrepare1, 640, 360);
    prepare::Create(prepare, nullptr);
    EXPECT_EQ(Num(prepare, var_start_timer), 60);
    EXPECT_FALSE(Truth(Var(prepare, var_start_timer_on)));
    SetDt(0.016667);
    // The first step both starts the timer and takes its time off. 60 s at 0.016667 s need 3,600
    // steps, because 3,599 cover only 59.98 s; with this one done, 3,599 remain.
    prepare::Step(prepare, nullptr);
    EXPECT_TRUE(Truth(Var(prepare, var_start_timer_on)));  // in the first step
    EXPECT_EQ(StepsUntilLeaving(prepare, 4000), 3599);      // 3,600 with the first
    EXPECT_EQ(Effects().rooms, (std::vector<std::string>{"goto 1"}));
    // Sound 0, priority 1, no loop, gain 0.25; once.
    EXPECT_EQ(Effects().sounds, (std::vector<std::vector<double>>{{0, 1, 0, 0.25}}));
}

TEST_F(Preparation, APickupHoldsTheCountdownUntilItIsGone)
{
    CInstance* prepare = Make(oPrepare1);
    CInstance* pickup = Make(oModifierPickup);
    prepare::Create(prepare, nullptr);
    // A hundred steps with the pickup there must leave the timer at its full 60, not merely
    // running late.
    EXPECT_EQ(StepsUntilLeaving(prepare, 100), -1);
    EXPECT_FALSE(Truth(Var(prepare, var_start_timer_on)));
    EXPECT_EQ(Num(prepare, var_start_timer), 60);
    // The same mark the fake instance_destroy sets: instance_exists answers false from here on.
    pickup->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(StepsUntilLeaving(prepare, 4000), 3600);
    // Once on, the timer stays on when a pickup appears again.
    prepare::Create(prepare, nullptr);
    // The room change logged above would otherwise end StepsUntilLeaving after a single step.
    Effects().rooms.clear();
    SetDt(0.016667);
    prepare::Step(prepare, nullptr);
    // Made only after the step that started the timer, so 3,599 more steps show that it is not
    // held again.
    Make(oModifierPickup);
    EXPECT_EQ(StepsUntilLeaving(prepare, 4000), 3599);
}

TEST_F(Preparation, AnyKeyLeavesInThatStepWithoutTheSound)
{
    // First with a pickup holding the countdown, then with the countdown free to run.
    for (bool counting : {false, true}) {
        CInstance* prepare = Make(oPrepare1);
        CInstance* pickup = counting ? nullptr : Make(oModifierPickup);
        prepare::Create(prepare, nullptr);
        Effects() = FakeEffects{};
        // The code itself does not matter, since any entry makes the any-key check true.
        Input().held = {90};
        SetDt(0.016667);
        prepare::Step(prepare, nullptr);
        EXPECT_EQ(Effects().rooms, (std::vector<std::string>{"goto 1"})) << counting;
        EXPECT_TRUE(Effects().sounds.empty());
        Input().held.clear();
        // Both passes share one test, so the first pass's instances are still in Live; left
        // unflagged, its pickup would hold the countdown in the second.
        prepare->m_Instflags |= INSTANCE_FLAG_DESTROYED;
        if (pickup)
            pickup->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    }
}

}  // namespace
}  // namespace gametest
