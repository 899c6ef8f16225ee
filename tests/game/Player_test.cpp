// The player's walking, dash, energy, knockback and invulnerability, and
// how it drives its gun, at steps of 1/60 s under scripted input.
#include "ObjectGame.h"

#include <cmath>

namespace gametest {
namespace {

using namespace qfl;

// Runs the player's real Create and Step at a fixed 1/60 s with scripted keys and mouse, and
// compares speed, position, timers and energy with values worked out by hand. The fixture puts a
// fake isInteracting into the UI struct, which counts its calls and gives a preset answer. Keys
// passed to Step() count as pressed for that step only, while held keys and the mouse stay until
// the test changes them. Tests call Create again to reset speeds and timers, but that does not
// move the player back.
constexpr double kDt = 1.0 / 60;
// Virtual key codes: 16 is Shift, and a letter's code equals its upper-case ASCII value.
constexpr int kShift = 16, kW = 87, kA = 65, kS = 83, kD = 68, kQ = 81, kE = 69;

// The fake method is a plain function without access to the fixture, so its counter and answer
// live in function statics. They outlast a test, which is why SetUp resets them.
int& InteractingCalls()
{
    static int calls = 0;
    return calls;
}
bool& Interacting()
{
    static bool answer = false;
    return answer;
}
RValue& IsInteracting(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    ++InteractingCalls();
    result = RValue::Bool(Interacting());
    return result;
}

class Player : public ObjectGame {
protected:
    void SetUp() override
    {
        ObjectGame::SetUp();
        InteractingCalls() = 0;
        Interacting() = false;
        RValue ui;
        Value_MakeStruct(&ui);
        SetMember(ui.obj, var_isInteracting, MethodValue(IsInteracting, nullptr));
        Global(var_game_ui) = ui;
        player = Make(oPlayer, 500, 500);
        player::Create(player, nullptr);
        // Level with the player, so its aim is at angle 0 and a dash from rest goes along +x.
        Input().mouseX = 900;  // to the right
        Input().mouseY = 500;
    }
    // One step; keys in pressed are pressed this step only.
    void Step(std::set<int> pressed = {})
    {
        Input().pressed = pressed;
        SetDt(kDt);
        player::Step(player, nullptr);
        Input().pressed.clear();
    }
    double H() { return Num(player, var_h_speed); }
    double V() { return Num(player, var_v_speed); }
    double X() { return Num(player, var_x); }
    double Energy() { return Num(player, var_dash_energy); }
    bool Dashing() { return Truth(Var(player, var_is_dashing)); }
    // Counts in the log of created instances, so faders that are gone by now still count.
    int Faders()
    {
        int n = 0;
        for (const Created& c : CreatedInstances())
            n += c.object == double(oFader) && c.layer == "layPlayer";
        return n;
    }

    CInstance* player = nullptr;
};

TEST_F(Player, CreateSetsItsVariablesAndStartDash)
{
    EXPECT_EQ(Num(player, var_hp), 100);
    EXPECT_EQ(Var(player, var_faction).Kind(), VALUE_INT64);
    EXPECT_EQ(Num(player, var_faction), 1);
    EXPECT_EQ(Num(player, var_friction), 8);
    // 1/12 s is exactly five steps of 1/60 s, the length the dash test relies on.
    EXPECT_DOUBLE_EQ(Num(player, var_dash_duration), 1.0 / 12);
    EXPECT_EQ(Num(player, var_gun), -4);
    EXPECT_EQ(Var(player, var_startDash).Kind(), VALUE_OBJECT);
}

TEST_F(Player, WalkingFollowsTheHeldKeys)
{
    // Acceleration is added first and then damped with the rest: 5000 / 60 = 83.3, times
    // exp(-8/60) = 0.875, gives about 72.9 px/s after one step.
    const double f = std::exp(-8 * kDt), step = 5000 * kDt * f;
    struct Case {
        std::set<int> held;
        double h, v;  // after one step from rest, in units of step
        bool bob;
    };
    // The diagonal is normalised, so each axis gets 0.707 and not a full step. Opposite keys
    // cancel and count as standing still, without a bob.
    const Case cases[] = {
        {{kW, kD}, std::sqrt(0.5), -std::sqrt(0.5), true},
        {{kA, kD}, 0, 0, false},
        {{kS}, 0, 1, true},
        {{kA}, -1, 0, true},
        {{}, 0, 0, false},
    };
    for (const Case& c : cases) {
        player::Create(player, nullptr);
        Input().held = c.held;
        Step();
        EXPECT_NEAR(H() / step, c.h, 1e-4);
        EXPECT_NEAR(V() / step, c.v, 1e-4);
        EXPECT_EQ(Num(player, var_bob_timer) != 0, c.bob);
        // The bob timer advances by 10 a second and the sine is scaled by 4, so one step lifts the
        // offset to about 0.66.
        EXPECT_NEAR(Num(player, var_image_y_offset), c.bob ? std::sin(10 * kDt) * 4 : 0, 1e-9);
    }
    // Held D settles at the fixed point of adding 5000/60 and damping.
    player::Create(player, nullptr);
    Input().held = {kD};
    for (int i = 0; i < 300; ++i)
        Step();
    // The fixed point solves v = (v + 83.3) * 0.875, which is about 584; 300 steps are ample to
    // settle.
    EXPECT_NEAR(H(), 584, 1);
    EXPECT_EQ(V(), 0);
    // Without input the offset stays where it was.
    const double offset = Num(player, var_image_y_offset);
    Input().held.clear();
    Step();
    EXPECT_EQ(Num(player, var_image_y_offset), offset);
}

TEST_F(Player, ADashLastsFiveStepsAndThenWalksFromDashSpeed)
{
    const double x0 = X();
    Step({kShift});
    EXPECT_TRUE(Dashing());
    EXPECT_TRUE(Truth(Var(player, var_invulnerable)));
    EXPECT_DOUBLE_EQ(Num(player, var_image_alpha), 0.5);
    // The step with the key press already moves the dash, so it counts as the first of the five.
    int steps = 1;
    while (Dashing() && steps < 10) {
        Step();
        ++steps;
    }
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(Num(player, var_dash_timer), 0);
    // 900 px/s over five steps of 1/60 s is 75 px.
    EXPECT_NEAR(X() - x0, 75, 1);
    EXPECT_EQ(Faders(), 5);
    Step();
    // The dash leaves its 900 px/s as walking speed. With no key held, this step only damps it, to
    // about 788.
    EXPECT_NEAR(H(), 900 * std::exp(-8 * kDt), 1e-3);
}

TEST_F(Player, EnergyPaysForThreeDashesAndRegeneratesOutsideThem)
{
    std::vector<double> after;
    for (int dash = 0; dash < 3; ++dash) {
        Step({kShift});
        after.push_back(Energy());
        while (Dashing()) {
            EXPECT_EQ(Energy(), after.back());  // no regeneration while dashing
            Step();
        }
    }
    EXPECT_NEAR(after[0], 70, 1e-9);
    // A dash costs 30. Energy returns at 30 a second, 0.5 a step, so the tolerance of 1 allows for
    // a step or two outside the dashes.
    EXPECT_NEAR(after[1], 40, 1);
    EXPECT_NEAR(after[2], 10, 1);
    // A fourth dash waits for 20 more energy: 2/3 s outside dashes.
    int waited = 0;
    // Shift is pressed in every step. A refused press costs nothing and the step still
    // regenerates, so the dash starts once 30 is reached, after about 40 steps.
    for (Step({kShift}); !Dashing() && waited < 100; Step({kShift}))
        ++waited;
    EXPECT_NEAR(waited * kDt, 2.0 / 3, 3 * kDt);
    // Ten seconds would regenerate 300, so an exact 100 shows the cap.
    for (int i = 0; i < 600; ++i)
        Step();
    EXPECT_EQ(Energy(), 100);
}

TEST_F(Player, ADashHeadsAlongTheVelocityOrAtRestForTheMouse)
{
    Input().mouseX = 500;  // straight up
    Input().mouseY = 100;
    Step({kShift});
    EXPECT_NEAR(Num(player, var_dash_dir_x), 0, 1e-6);
    EXPECT_NEAR(Num(player, var_dash_dir_y), -1, 1e-6);
    // Just after releasing D the decaying velocity still leads.
    player::Create(player, nullptr);
    // The mouse is still above the player, so a dash to the right can only come from the velocity.
    Input().held = {kD};
    for (int i = 0; i < 20; ++i)
        Step();
    Input().held.clear();
    Step();
    Step({kShift});
    EXPECT_NEAR(Num(player, var_dash_dir_x), 1, 1e-6);
    EXPECT_NEAR(Num(player, var_dash_dir_y), 0, 1e-6);
    // Knockback plays no part in the choice.
    player::Create(player, nullptr);
    // The earlier steps moved the player right and Create left it there. Back at 500 the mouse is
    // straight above again, and any influence of the knockback would tilt the direction left.
    SetVar(player, var_x, R(500));
    SetVar(player, var_knockback_x, R(-300));
    Step({kShift});
    EXPECT_NEAR(Num(player, var_dash_dir_y), -1, 1e-6);
}

TEST_F(Player, KnockbackDecaysAndAShortOneIsDropped)
{
    SetVar(player, var_knockback_x, R(0.6));
    SetVar(player, var_knockback_y, R(0.6));  // length 0.85
    Step();
    EXPECT_EQ(Num(player, var_knockback_x), 0);
    EXPECT_EQ(Num(player, var_knockback_y), 0);
    SetVar(player, var_knockback_x, R(300));
    const double x0 = X();
    Step();
    // Knockback decays at a rate of 6, not the walking friction of 8, and moves the player with
    // the decayed value: 300 falls to about 271.5, which is 4.5 px in this step.
    const double k = 300 * std::exp(-6 * kDt);
    EXPECT_NEAR(Num(player, var_knockback_x), k, 1e-9);
    EXPECT_NEAR(X() - x0, k * kDt, 1e-3);
}

TEST_F(Player, InvulnerabilityEndsWhiteAndOpaqueAndADashReplacesItsTimer)
{
    SetVar(player, var_invulnerable, RValue::Bool(true));
    // Shorter than one step of 0.0167 s, so the invulnerability runs out within the next step.
    SetVar(player, var_invulnerable_timer, R(0.01));
    SetVar(player, var_image_blend, R(0x0000FF));
    SetVar(player, var_image_alpha, R(0.5));
    Step();
    EXPECT_FALSE(Truth(Var(player, var_invulnerable)));
    EXPECT_EQ(Num(player, var_image_blend), 0xFFFFFF);
    EXPECT_EQ(Num(player, var_image_alpha), 1);
    // A hit's 0.5 s replaced by the dash's 1/3 s.
    SetVar(player, var_invulnerable, RValue::Bool(true));
    SetVar(player, var_invulnerable_timer, R(0.5));
    Step({kShift});
    // The full 1/3 s is still there after the step, so the countdown runs before the dash sets the
    // timer. The dash overwrites the longer time instead of keeping the larger one.
    EXPECT_NEAR(Num(player, var_invulnerable_timer), 1.0 / 3, 1e-9);
}

TEST_F(Player, TheListenerFollowsAndADeadPlayerDoesNothing)
{
    Input().held = {kD};
    Step();
    ASSERT_EQ(Effects().listener.size(), 1u);
    // Compared with the position after the step: the listener is placed once the player has moved.
    EXPECT_NEAR(Effects().listener[0][0], X(), 1e-3);
    EXPECT_EQ(Effects().listener[0][1], 500);
    EXPECT_EQ(Effects().listener[0][2], 0);
    EXPECT_NEAR(Num(player, var_image_angle), 0, 0.01);  // towards the mouse

    SetVar(player, var_is_dead, RValue::Bool(true));
    const double x = X(), energy = Energy();
    Input().held = {kW, kA, kS, kD};
    Input().mouseHeld = true;
    // Clears the call recorded by the living step, so an empty list proves that the dead step
    // placed no listener.
    Effects() = FakeEffects{};
    Step({kShift, kQ, kE});
    EXPECT_EQ(X(), x);
    EXPECT_EQ(Energy(), energy);
    EXPECT_FALSE(Dashing());
    EXPECT_TRUE(Effects().listener.empty());
    EXPECT_EQ(InteractingCalls(), 0);
}

TEST_F(Player, TheGunFiresOnlyWithTheButtonHeldAndTheUiIdle)
{
    CInstance* gun = Make(oGun, 540, 500);
    gun::Create(gun, nullptr);
    SetVar(player, var_gun, Value(gun));
    struct Case {
        bool held, interacting;
        bool firing;
        int calls;
    };
    // The UI is asked only while the button is held, hence no calls in the first two rows.
    const Case cases[] = {
        {false, false, false, 0},
        {false, true, false, 0},
        {true, false, true, 1},
        {true, true, false, 1},
    };
    for (const Case& c : cases) {
        InteractingCalls() = 0;
        Input().mouseHeld = c.held;
        Interacting() = c.interacting;
        Step();
        EXPECT_EQ(Truth(Var(gun, var_is_firing)), c.firing) << c.held << c.interacting;
        EXPECT_EQ(InteractingCalls(), c.calls);
    }
    // Straight above the gun at x = 540. Measured from the player at x = 500 the angle would be
    // about 68 degrees, so 90 shows that the gun aims from its own position.
    Input().mouseX = 540;
    Input().mouseY = 400;
    Step();
    EXPECT_NEAR(Num(gun, var_image_angle), 90, 1e-3);
}

}  // namespace
}  // namespace gametest
