// FACTIONS and GAME: one table per rule.
#include "LoadedGame.h"

#include "Game_Objects.h"
#include "scripts/GameScripts.h"

#include <cmath>
#include <set>

namespace gametest {
namespace {

using namespace qfl;

// Runs the game's rule scripts through the fixture's Run and checks the returned RValue, or what
// the call left in the recorders CreatedInstances() and PlayedSounds(). Those lists grow with each
// call, so a case clears them first and can then count its own entries and read them by index. The
// script that needs a calling instance takes its position from World(), which the test sets
// beforehand.
class Rules : public LoadedGame {};

TEST_F(Rules, CanDamageTarget)
{
    // Different factions may hurt each other, equal ones only when the third argument is true, and
    // faction 3 may hurt its own kind: (1, 1, false) gives false, (3, 3, false) true. Leaving out
    // the third argument gives undefined, not false.
    const struct {
        std::vector<RValue> args;
        int expected;  // 1 true, 0 false, -1 undefined
    } cases[] = {
        {{R(1), R(2), RValue::Bool(false)}, 1},
        {{R(2), R(1), RValue::Bool(false)}, 1},
        {{R(1), R(1), RValue::Bool(false)}, 0},
        {{R(1), R(1), RValue::Bool(true)}, 1},
        {{R(2), R(3), RValue::Bool(false)}, 1},
        {{R(3), R(3), RValue::Bool(false)}, 1},
        {{RValue::Int64(1), R(1.0), RValue::Bool(false)}, 0},  // one faction however it is held
        {{R(1), R(1)}, -1},
    };
    for (const auto& c : cases) {
        const RValue r = Run(canDamageTarget, c.args);
        // The label reads the first two arguments, so a row must hold at least two.
        const std::string what = std::to_string(c.args[0].AsReal()) + "," + std::to_string(c.args[1].AsReal());
        if (c.expected < 0) {
            EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << what;
        } else {
            // The kind is checked as well as the value, so a real 1 or 0 does not pass for a
            // boolean.
            EXPECT_EQ(r.Kind(), VALUE_BOOL) << what;
            EXPECT_EQ(r.AsBool(), c.expected == 1) << what;
        }
    }
}

TEST_F(Rules, GetColorByRarity)
{
    // Rarities 1 to 6 have their own colours; 0, -1, 7 and undefined share the fallback 8421504.
    // 1.0000001 still counts as 1, so the match has to be tolerant rather than exact.
    const struct {
        RValue rarity;
        double colour;
    } cases[] = {
        {R(0), 8421504},        {R(-1), 8421504},       {R(7), 8421504},       {U(), 8421504},
        {R(1.0000001), 11842740}, {R(1), 11842740},     {R(2), 65310},         {R(3), 14512128},
        {R(4), 15611299},       {R(5), 33023},          {R(6), 4210943},
    };
    for (const auto& c : cases) {
        const RValue r = Run(getColorByRarity, {c.rarity});
        EXPECT_EQ(r.Kind(), VALUE_REAL);
        EXPECT_DOUBLE_EQ(r.AsReal(), c.colour) << c.rarity.AsReal();
    }
}

TEST_F(Rules, PlaySoundAtPassesTheFalloffInNineArguments)
{
    // The optional fourth argument scales both distances: 0.5 turns 500 and 2000 into 250 and
    // 1000. Omitted or undefined, it acts as 1.
    const struct {
        std::vector<RValue> args;
        double reference, maximum;
    } cases[] = {
        {{R(2), R(10), R(20)}, 500, 2000},
        {{R(2), R(10), R(20), U()}, 500, 2000},
        {{R(2), R(10), R(20), R(0.5)}, 250, 1000},
    };
    for (const auto& c : cases) {
        PlayedSounds().clear();
        const RValue r = Run(playSoundAt, c.args);
        EXPECT_DOUBLE_EQ(r.AsReal(), 77);  // the playing sound's handle
        ASSERT_EQ(PlayedSounds().size(), 1u);
        const std::vector<RValue>& a = PlayedSounds()[0];
        ASSERT_EQ(a.size(), 9u);
        // The first three arguments pass through unchanged, the two distances sit at indexes 4 and
        // 5, and the rest are fixed.
        const double expected[] = {2, 10, 20, 0, c.reference, c.maximum, 1, 0, 0};
        for (size_t i = 0; i < 9; ++i)
            EXPECT_DOUBLE_EQ(a[i].AsReal(), expected[i]) << "argument " << i;
    }
}

TEST_F(Rules, CreateBloodSpawnMobAndTheDeathScreen)
{
    // The arguments are x, y, speed, direction and an optional blend that falls back to 255.
    // Screen y grows downward, so speed 4 at 90 degrees becomes (0, -4).
    const struct {
        std::vector<RValue> args;
        double blend, h, v;
    } cases[] = {
        {{R(5), R(6), R(3), R(0)}, 255, 3, 0},
        {{R(5), R(6), R(0), R(45), R(99)}, 99, 0, 0},
        {{R(5), R(6), R(4), R(90), U()}, 255, 0, -4},
    };
    for (const auto& c : cases) {
        CreatedInstances().clear();
        const RValue r = Run(createBlood, c.args);
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
        ASSERT_EQ(CreatedInstances().size(), 1u);
        const Created& made = CreatedInstances()[0];
        EXPECT_EQ(made.layer, "Instances");
        EXPECT_DOUBLE_EQ(made.object, oBlood);
        EXPECT_DOUBLE_EQ(made.x, 5);
        EXPECT_DOUBLE_EQ(Get(made.instance, var_image_blend).AsReal(), c.blend);
        EXPECT_NEAR(Get(made.instance, var_h_speed).AsReal(), c.h, 1e-9);
        EXPECT_NEAR(Get(made.instance, var_v_speed).AsReal(), c.v, 1e-9);
    }

    // Cleared once for two calls, so the mob is entry 0 and the death screen entry 1.
    CreatedInstances().clear();
    EXPECT_EQ(Run(spawnMob, {R(30), R(40), R(oEnemy)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Run(showDeathScreen, {}).Kind(), VALUE_UNDEFINED);
    ASSERT_EQ(CreatedInstances().size(), 2u);
    EXPECT_EQ(CreatedInstances()[0].layer, "layMobs");
    EXPECT_DOUBLE_EQ(CreatedInstances()[0].object, oEnemy);
    EXPECT_DOUBLE_EQ(CreatedInstances()[0].y, 40);
    EXPECT_EQ(CreatedInstances()[1].layer, "layUI");
    EXPECT_DOUBLE_EQ(CreatedInstances()[1].object, oDeathScreen);
}

TEST_F(Rules, CreateRandomPickupDropsATableModifierAtTheCaller)
{
    // The caller: an instance at (70, 80) as the built-in variables read it.
    World().selfX = 70;
    World().selfY = 80;
    std::set<ZRObjectBase*> seen;
    // If ten modifiers are equally likely, 200 draws miss one of them with a chance of about 10 *
    // 0.9^200, below one in a hundred million.
    for (int i = 0; i < 200; ++i) {
        CreatedInstances().clear();
        Run(createRandomPickup, {});
        ASSERT_EQ(CreatedInstances().size(), 1u);
        EXPECT_EQ(CreatedInstances()[0].layer, "layPickups");
        EXPECT_DOUBLE_EQ(CreatedInstances()[0].object, oModifierPickup);
        EXPECT_DOUBLE_EQ(CreatedInstances()[0].x, 70);
        EXPECT_DOUBLE_EQ(CreatedInstances()[0].y, 80);
        const RValue m = Get(CreatedInstances()[0].instance, var_modifier);
        ASSERT_EQ(m.Kind(), VALUE_OBJECT);
        seen.insert(m.obj);
    }
    World().selfX = World().selfY = 0;
    // Ten distinct objects, each matched below by pointer to an entry of the table, mean that all
    // ten keys were dropped and that the pickup holds the table's own struct, not a copy.
    EXPECT_EQ(seen.size(), 10u);
    for (ZRObjectBase* m : seen) {
        bool inTable = false;
        for (const NameSlot* key : {&var_power, &var_speed, &var_beam, &var_grenade, &var_projectile, &var_rapid,
                                    &var_accuracy, &var_multishot, &var_knockback, &var_heavy_hit})
            inTable = inTable || Entry(var_modifiers, *key).obj == m;
        EXPECT_TRUE(inTable);
    }
}

}  // namespace
}  // namespace gametest
