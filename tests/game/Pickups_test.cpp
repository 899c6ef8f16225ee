// Blood droplets and the pickups on real instances: when a droplet stamps
// its splat, the highlight range, a modifier the picker cannot take, the
// default onPickup, and the gun pickup's slide, cap and hand-over.
#include "CombatGame.h"
#include "utilities/QuesselUsefulFunctions.h"

namespace gametest {
namespace {

using namespace qfl;

class Pickups : public CombatGame {};

TEST_F(Pickups, ADropletStampsOnceItRestsOrItsAnimationEnds)
{
    struct Case {
        int sprite;
        double speed, dt;
        int stepsToStamp;  // the step in which it stamps
    };
    const Case cases[] = {
        {kDropletSprite, 0, 1.0 / 60, 1},    // at rest from the start
        {0, 300, 1.0 / 60, 1},               // one frame: its last at once
        {kDropletSprite, 300, 1.0 / 60, 21}, // seven advances, one every 3 steps
        {kDropletSprite, 300, 0.1, 7},       // below 20 steps a second: one advance a step
    };
    for (const Case& c : cases) {
        Combat().decals.clear();
        Effects().pitches.clear();
        SetDt(c.dt);
        CInstance* drop = Spawn(oBlood, 100, 100);
        SetVar(drop, var_sprite_index, SpriteRef(c.sprite));
        SetVar(drop, var_h_speed, R(c.speed));
        SetVar(drop, var_image_blend, R(0x3344AA));
        int steps = 0;
        while (!Destroyed(drop) && steps < 200) {
            blood::Step(drop, nullptr);
            ++steps;
            if (c.dt == 0.1 && steps == 1) {
                EXPECT_NEAR(Num(drop, var_anim_timer), 0.05, 1e-9);  // the surplus stays
            }
        }
        EXPECT_EQ(steps, c.stepsToStamp) << c.sprite << " " << c.speed << " " << c.dt;
        ASSERT_EQ(Combat().decals.size(), 1u);
        const std::vector<double>& d = Combat().decals[0];
        EXPECT_TRUE(d[0] == 13 || d[0] == 14 || d[0] == 16) << d[0];
        EXPECT_TRUE(d[1] >= 0 && d[1] <= 5 && d[1] == std::floor(d[1]));
        EXPECT_EQ(d[6], Num(drop, var_image_angle));
        EXPECT_EQ(d[7], 0x3344AA);
        ASSERT_EQ(Effects().pitches.size(), 1u);
        EXPECT_TRUE(Effects().pitches[0] >= 0.8 && Effects().pitches[0] <= 1.2);
    }
}

TEST_F(Pickups, HighlightRangeAndAModifierThePickerCannotTake)
{
    CInstance* pickup = Spawn(oModifierPickup, 628, 500);
    SetVar(pickup, var_modifier, Run(randomModifier, {}));
    pickup::Step(pickup, nullptr);
    EXPECT_FALSE(Truth(Var(pickup, var_is_highlighted)));  // no player
    CInstance* player = Spawn(oPlayer, 500, 500);
    pickup::Step(pickup, nullptr);
    EXPECT_TRUE(Truth(Var(pickup, var_is_highlighted)));  // exactly 128 px
    SetVar(pickup, var_x, R(628.5));
    pickup::Step(pickup, nullptr);
    EXPECT_FALSE(Truth(Var(pickup, var_is_highlighted)));
    // Without a gun it stays and nothing is refreshed.
    Method(pickup, var_onPickup, {Var(player, var_id)});
    EXPECT_FALSE(Destroyed(pickup));
    EXPECT_EQ(Combat().weaponUI, 0);
    // A gun with no free slot refuses it: it stays, the UI is refreshed.
    CInstance* gun = Spawn(oGun, 500, 500);
    SetVar(gun, var_owner, Var(player, var_id));
    SetVar(gun, var_modifiers, CallBuiltin("array_create", {R(0)}));
    SetVar(player, var_gun, Value(gun));
    Method(pickup, var_onPickup, {Var(player, var_id)});
    EXPECT_FALSE(Destroyed(pickup));
    EXPECT_EQ(Combat().weaponUI, 1);
}

TEST_F(Pickups, TheDefaultOnPickupNamesTheObject)
{
    CInstance* pickup = Spawn(oPickup, 0, 0);
    Method(pickup, var_onPickup, {R(-4)});
    ASSERT_FALSE(DebugLines().empty());
    EXPECT_EQ(DebugLines().back(), "ERROR: onPickup not implemented in oPickup") << DebugLines().back();
    EXPECT_FALSE(Destroyed(pickup));
}

TEST_F(Pickups, AThrownGunSlowsIsCappedAndHandsOverANewGun)
{
    SetDt(1.0 / 60);
    CInstance* thrown = Spawn(oGunPickup, 0, 0);
    SetVar(thrown, var_h_speed, R(700));
    int steps = 0;
    while (Num(thrown, var_h_speed) >= 10 && steps < 1000) {
        gun_pickup::Step(thrown, nullptr);
        ++steps;
    }
    EXPECT_NEAR(steps / 60.0, std::log(70.0) / 4, 0.02);
    // Above 1200 the speed is cut in that step; the spin takes the uncut one.
    CInstance* fast = Spawn(oGunPickup, 0, 0);
    SetVar(fast, var_h_speed, R(3000));
    SetVar(fast, var_image_angle, R(0));
    gun_pickup::Step(fast, nullptr);
    EXPECT_NEAR(Num(fast, var_h_speed), 1200, 1e-3);
    const double uncut = 3000 * std::exp(-4.0 / 60);
    EXPECT_NEAR(std::fabs(Num(fast, var_image_angle)), 5 * uncut / 60, 1e-3);  // angles are single precision
    // Taking one while holding a gun: the held one is thrown, the new one
    // starts at the pickup, on the player's side with friendly fire, also
    // from stats of another faction without it.
    const RValue cannon = Get(GlobalRead(var_weapons), var_omega_cannon);
    RValue foreign = Run(struct_copy, {cannon});
    SetMember(foreign.obj, var_faction, R(2));
    SetMember(foreign.obj, var_friendly_fire, RValue::Bool(false));
    for (const RValue& stats : {cannon, foreign}) {
        CInstance* player = Spawn(oPlayer, 500, 500);
        CInstance* held = Spawn(oGun, 500, 500);
        SetVar(held, var_owner, Var(player, var_id));
        SetVar(player, var_gun, Value(held));
        CInstance* pickup = Run(createGunPickup, {R(520), R(480), stats}).Kind() == VALUE_OBJECT
                                ? LiveOf(oGunPickup).back()
                                : nullptr;
        ASSERT_NE(pickup, nullptr);
        const int before = CountOf(oGunPickup);
        Method(pickup, var_onPickup, {Var(player, var_id)});
        EXPECT_TRUE(Destroyed(pickup));
        EXPECT_TRUE(Destroyed(held));
        EXPECT_EQ(CountOf(oGunPickup), before);  // the thrown one in its place
        CInstance* gun = Resolve(Var(player, var_gun));
        ASSERT_NE(gun, nullptr);
        EXPECT_EQ(Num(gun, var_x), 520);
        EXPECT_EQ(Var(gun, var_faction).AsInt64(), 1);
        EXPECT_TRUE(Truth(Var(gun, var_friendly_fire)));
    }
}

}  // namespace
}  // namespace gametest
