// The enemy base's hit, death and health bar, the ordinary enemy's chase,
// push and knockback, and the boss's distance band, strafing and shots.
#include "CombatGame.h"

namespace gametest {
namespace {

using namespace qfl;

// Drives the enemy and boss routines directly, one Step or method call at a time, on spawned
// instances, and checks the variables, instances, sounds and draw calls they leave behind. Nothing
// runs between those calls, so each test sets timers, positions and grid entries itself. The Boss
// fixture makes the player before the boss, because the boss's create looks at the player's gun.
// Expected movement is a speed in px/s times kDt, the length of one step.
constexpr double kDt = 1.0 / 60;
constexpr double kPi = 3.14159265358979323846;

class Enemies : public CombatGame {
protected:
    // Counts blood by scanning the live list from a position the caller noted before the hit,
    // which relies on new instances being appended.
    int Drops(size_t from) const
    {
        int n = 0;
        for (size_t i = from; i < Live().size(); ++i)
            n += Live()[i]->i_objectindex == oBlood;
        return n;
    }
};

TEST_F(Enemies, TakeDamageSpillsByTheHealthBeforeAndCallsOnDeathAtZero)
{
    std::vector<std::vector<double>> deaths;
    struct Case {
        double hp, damage;
        int drops;
        bool dies;
    };
    // The expected drops fit half the damage, limited by the health before the hit, with at least
    // one drop. For 3 health and 20 damage, half is 10, limited to 3; for 1 damage, or health
    // already at -5, the minimum of one applies.
    const Case cases[] = {{100, 10, 5, false}, {100, 1, 1, false}, {3, 20, 3, true}, {-5, 10, 1, true}};
    for (const Case& c : cases) {
        CInstance* e = Spawn(oEnemy, 300, 300);
        // Stands in for the enemy's own onDeath, so a death is only counted.
        SetVar(e, var_onDeath, Recording(&deaths));
        SetVar(e, var_hp, R(c.hp));
        deaths.clear();
        PlayedSounds().clear();
        Effects().pitches.clear();
        // Noted after the spawn, so blood from earlier rows is not counted again.
        const size_t before = Live().size();
        Method(e, var_takeDamage, {R(c.damage), R(100), R(300)});
        EXPECT_EQ(Drops(before), c.drops) << c.hp << " " << c.damage;
        EXPECT_EQ(deaths.size(), c.dies ? 1u : 0u) << c.hp;
        // The hit sound at the enemy, at a pitch in [0.8, 1.2].
        ASSERT_EQ(PlayedSounds().size(), 1u);
        // Only the low 32 bits of the sound argument are compared.
        EXPECT_EQ(int32_t(PlayedSounds()[0][0].v64), 5);
        ASSERT_EQ(Effects().pitches.size(), 1u);
        EXPECT_TRUE(Effects().pitches[0] >= 0.8 && Effects().pitches[0] < 1.2);
        // No knockback argument: none applied.
        EXPECT_EQ(Num(e, var_knockback_x), 0);
    }
    // Blood in the enemy's own colour, knockback along the hit.
    CInstance* e = Spawn(oEnemy, 300, 300);
    const size_t before = Live().size();
    // The hit comes from (300, 400), below the enemy, so the push is upwards, towards negative y.
    Method(e, var_takeDamage, {R(4), R(300), R(400), R(50)});
    ASSERT_EQ(Drops(before), 2);
    EXPECT_EQ(Num(Live()[before], var_image_blend), 32768);
    // The tolerance allows the push to turn by up to 15 degrees: 50 * (1 - cos 15°) is about 1.7,
    // so y may lie between -50 and about -48.3.
    EXPECT_NEAR(Num(e, var_knockback_y), -50, 50 * (1 - std::cos(15 * kPi / 180)) + 1e-9);
}

TEST_F(Enemies, TheHealthBarShowsFromTheFirstDamage)
{
    CInstance* e = Spawn(oEnemy, 300, 300);
    // At full health only the sprite is drawn, without any bar.
    parent_enemy::Draw(e, nullptr);
    EXPECT_TRUE(Combat().rectangles.empty());
    ASSERT_EQ(Combat().sprites.size(), 1u);
    EXPECT_EQ(Combat().sprites[0][7], 32768);
    SetVar(e, var_hp, R(50));
    // Drops the log of the first Draw, so the order checked below belongs to the second one alone.
    Effects().draws.clear();
    parent_enemy::Draw(e, nullptr);
    const double top = 300 - Num(e, var_sprite_height) / 2 - 10;
    ASSERT_EQ(Combat().rectangles.size(), 2u);
    EXPECT_EQ(Combat().rectangles[0], (std::vector<double>{284, top, 316, top + 4, 0}));
    // The bar is 32 px wide, from 284 to 316. At 50 health half of it is filled: 284 + 16 = 300.
    EXPECT_EQ(Combat().rectangles[1], (std::vector<double>{284, top, 300, top + 4, 0}));
    // The order matters: the full-width red background comes first, then the green part over it.
    // Colours have red in the low byte, so 255 is red and 65280 green.
    EXPECT_EQ(Effects().draws, (std::vector<std::string>{"alpha 1", "colour 255", "rectangle", "colour 65280",
                                                         "rectangle"}));
}

TEST_F(Enemies, AnEnemyChasesThePlayerAndKeepsApart)
{
    // Level with the enemy and to its right, so the chase is purely along x and the expected image
    // angle is 0.
    CInstance* player = Spawn(oPlayer, 600, 300);
    (void)player;
    struct Case {
        double gap;   // the second enemy this far left of the first; < 0: none
        double push;  // px/s on the first, to the right
    };
    // With a neighbour 32 px to the left the first enemy moves (100 + 500) / 60 = 10 px in the
    // step, alone only about 1.67 px. At 64 px the push is already gone. At gap 0 the two
    // coincide, so there is no direction to push in, and none is expected.
    const Case cases[] = {{-1, 0}, {32, 500}, {64, 0}, {100, 0}, {0, 0}};
    for (const Case& c : cases) {
        // Empties the grid so the previous row's enemies are no longer found as neighbours; this
        // row's are then entered by hand.
        Run(grid_clear, {});
        CInstance* e = Spawn(oEnemy, 300, 300);
        Run(grid_insert, {Var(e, var_id)});
        if (c.gap >= 0) {
            CInstance* o = Spawn(oEnemy, 300 - c.gap, 300);
            Run(grid_insert, {Var(o, var_id)});
        }
        enemy::Step(e, nullptr);
        EXPECT_NEAR(Num(e, var_x), 300 + (100 + c.push) * kDt, 1e-4) << c.gap;
        EXPECT_NEAR(Num(e, var_y), 300, 1e-9) << c.gap;
        EXPECT_NEAR(Num(e, var_image_angle), 0, 1e-9);
        // After one step the vertical bob is sin(10 / 60) * 4, about 0.66 px.
        EXPECT_NEAR(Num(e, var_image_y_offset), std::sin(10 * kDt) * 4, 1e-9);
        // Ends this row's enemies so that the next row starts without them.
        for (CInstance* i : LiveOf(oEnemy))
            i->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    }
}

TEST_F(Enemies, KnockbackDecaysAndIsZeroedBelowOne)
{
    Spawn(oPlayer, 300, 900);
    CInstance* e = Spawn(oEnemy, 300, 300);
    // A 3-4-5 triangle, so the knockback starts with a length of exactly 50.
    SetVar(e, var_knockback_x, R(30));
    SetVar(e, var_knockback_y, R(40));
    // Decay per step is e^(-5/60), about 0.92. From 50 the length is about 1.08 after 46 steps and
    // 0.995 after 47, where both components become 0.
    const double f = std::exp(-5 * kDt);
    double length = 50;
    int steps = 0;
    // The limit of 1000 steps ends the loop even if the knockback never reaches zero.
    while (Num(e, var_knockback_x) != 0 && steps < 1000) {
        enemy::Step(e, nullptr);
        length *= f;
        ++steps;
        if (length >= 1) {
            EXPECT_NEAR(std::hypot(Num(e, var_knockback_x), Num(e, var_knockback_y)), length, 1e-6);
        }
    }
    EXPECT_LT(length, 1);
    // The length one step earlier was still at least 1, so together with the check above this pins
    // the zeroing to the first step below 1.
    EXPECT_GE(length / f, 1);
    EXPECT_EQ(Num(e, var_knockback_y), 0);
}

TEST_F(Enemies, OnDeathCountsOneKillAndDropsAPickupAboutOneTimeInTen)
{
    Spawn(oPlayer, 0, 0);
    // The count starts from zero here, so it can be compared with the number of deaths exactly.
    SetMember(Global(var_statistics).obj, var_kills, R(0));
    constexpr int kDeaths = 3000;
    for (int i = 0; i < kDeaths; ++i) {
        // Alternates both kinds, so the ordinary enemy and the boss are both held to the same kill
        // count and drop rate.
        CInstance* e = Spawn(i % 2 ? oEnemy : oEnemyBoss, 300, 300);
        Method(e, var_onDeath);
        EXPECT_TRUE(Destroyed(e));
    }
    EXPECT_EQ(Get(Global(var_statistics), var_kills).AsReal(), kDeaths);
    const double share = double(CountOf(oModifierPickup)) / kDeaths;
    // For a chance of 0.1 over 3000 deaths the standard deviation is about 0.0055, so 0.02 leaves
    // more than three and a half of them on each side.
    EXPECT_NEAR(share, 0.1, 0.02);
}

class Boss : public CombatGame {
protected:
    void SetUp() override
    {
        CombatGame::SetUp();
        player = Spawn(oPlayer, 1000, 500);
        boss = Spawn(oEnemyBoss, 700, 500);
        // The gap the boss is told, set apart from the real positions, which are 300 px apart.
        // Range tests change this number instead of moving anyone.
        Combat().objectGap = 100;
    }
    CInstance* player = nullptr;
    CInstance* boss = nullptr;
};

TEST_F(Boss, ItsCreateCopiesThePlayersWeaponOnlyWhenThereIsOne)
{
    EXPECT_EQ(Num(boss, var_hp), 1000);
    EXPECT_EQ(Num(boss, var_image_blend), 4210752);
    EXPECT_EQ(Num(boss, var_blood_color), 255);
    EXPECT_EQ(Num(boss, var_shoot_timer), 0.5);
    CInstance* gun = Resolve(Var(boss, var_gun));
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(LayerOf(gun), "layMobs");
    EXPECT_EQ(Num(gun, var_owner), Num(boss, var_id));
    EXPECT_EQ(Num(gun, var_bullet_type), -1);  // the player had no gun
    EXPECT_EQ(Num(gun, var_faction), 0);
    // With a player gun: its weapon, faction 2, friendly fire.
    CInstance* held = Spawn(oGun, 1000, 500);
    // The weapon must be set and the gun given to the player before the second boss is spawned,
    // since the copy is made in its create.
    Method(held, var_setStats, {Entry(var_weapons, var_omega_cannon)});
    SetVar(player, var_gun, Value(held));
    CInstance* second = Spawn(oEnemyBoss, 700, 500);
    CInstance* copy = Resolve(Var(second, var_gun));
    EXPECT_EQ(Num(copy, var_base_damage), Num(held, var_base_damage));
    // The kind is checked on its own because Num turns the value into a plain number and would
    // hide a change of type.
    EXPECT_EQ(Var(copy, var_faction).Kind(), VALUE_INT64);
    EXPECT_EQ(Num(copy, var_faction), 2);
    EXPECT_TRUE(Truth(Var(copy, var_friendly_fire)));
}

TEST_F(Boss, ItKeepsItsBandAroundThePlayerWhileStrafing)
{
    struct Case {
        double distance;
        double radial;  // px/s towards the player
    };
    // The target distance is 200. At 219 and 181 the boss is within 19 px of it and only strafes;
    // at 300 it closes in and at 150 it backs away.
    const Case cases[] = {{300, 300}, {219, 0}, {181, 0}, {150, -300}};
    for (const Case& c : cases) {
        SetVar(boss, var_x, R(1000 - c.distance));
        SetVar(boss, var_y, R(500));
        // Zeroed timers and a fixed target keep the random changes out of this single step.
        SetVar(boss, var_strafe_timer, R(0));
        SetVar(boss, var_distance_timer, R(0));
        SetVar(boss, var_target_distance, R(200));
        SetVar(boss, var_strafe_direction, R(1));
        boss::Step(boss, nullptr);
        // Strafe angle dir + 90 is straight up (y falls).
        EXPECT_NEAR(Num(boss, var_x) - (1000 - c.distance), c.radial * kDt, 1e-4) << c.distance;
        EXPECT_NEAR(Num(boss, var_y) - 500, -350 * kDt, 1e-4) << c.distance;
    }
}

TEST_F(Boss, StrafeAndDistanceChangeAtTheirIntervalsWithinTheirRanges)
{
    SetVar(boss, var_strafe_interval, R(0.5));
    int flippedAt = -1;
    for (int i = 1; i <= 40 && flippedAt < 0; ++i) {
        boss::Step(boss, nullptr);
        if (Num(boss, var_strafe_direction) == -1)
            flippedAt = i;
    }
    // An interval of 0.5 s at 60 steps a second is 30 steps.
    EXPECT_EQ(flippedAt, 30);
    for (int i = 0; i < 400; ++i) {
        // A timer at 100 is beyond the longest strafe interval (8) and distance interval (6), so
        // every step draws new values and the loop samples each range 400 times.
        SetVar(boss, var_strafe_timer, R(100));
        SetVar(boss, var_distance_timer, R(100));
        boss::Step(boss, nullptr);
        const double strafe = Num(boss, var_strafe_interval), target = Num(boss, var_target_distance),
                     interval = Num(boss, var_distance_interval);
        ASSERT_TRUE(strafe >= 2 && strafe < 8) << strafe;
        ASSERT_TRUE(target >= 200 && target < 400) << target;
        ASSERT_TRUE(interval >= 1 && interval < 6) << interval;
    }
}

TEST_F(Boss, ItPulsesItsGunInRangeAtThePlayersPreviousPosition)
{
    CInstance* gun = Resolve(Var(boss, var_gun));
    SetVar(player, var_xprevious, R(990));
    SetVar(player, var_yprevious, R(400));
    std::vector<int> pulses;
    for (int i = 1; i <= 80; ++i) {
        // Puts the boss back each frame, so its own movement cannot affect the result.
        SetVar(boss, var_x, R(700));
        SetVar(boss, var_y, R(500));
        boss::Step(boss, nullptr);
        if (Truth(Var(gun, var_is_firing)))
            pulses.push_back(i);
    }
    // Pulses are 36 steps or 0.6 s apart, although the timer is reset to 0.5 s. The flag is up for
    // just one step each time.
    EXPECT_EQ(pulses, (std::vector<int>{36, 72}));
    const double gx = Num(gun, var_x), gy = Num(gun, var_y);
    // Aims at the previous position (990, 400), not at the current (1000, 500). The y difference
    // is negated because screen y grows downwards, and the angle is brought into 0 to 360.
    EXPECT_NEAR(Num(gun, var_image_angle), std::fmod(std::atan2(-(400 - gy), 990 - gx) * 180 / kPi + 360, 360),
                1e-6);
    // Out of range the timer keeps falling; the first frame in range fires.
    Combat().objectGap = 1600;
    // Eight steps followed the last pulse, so the timer stood near 0.37; 100 more take it to about
    // -1.3.
    for (int i = 0; i < 100; ++i)
        boss::Step(boss, nullptr);
    EXPECT_FALSE(Truth(Var(gun, var_is_firing)));
    EXPECT_LT(Num(boss, var_shoot_timer), -1);
    // The limit is exclusive: at 1600 the boss holds its fire, at 1599 it fires.
    Combat().objectGap = 1599;
    boss::Step(boss, nullptr);
    EXPECT_TRUE(Truth(Var(gun, var_is_firing)));
    EXPECT_EQ(Num(boss, var_shoot_timer), 0.5);
    // Without its gun it only moves.
    gun->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    const double timer = Num(boss, var_shoot_timer);
    boss::Step(boss, nullptr);
    EXPECT_EQ(Num(boss, var_shoot_timer), timer);
}

// Boss and gun step in object order (the boss first) for a number of
// frames in range; the shots made are every bullet instance made.
TEST_F(Boss, WithoutAPlayerGunItPulsesButNeverFires)
{
    // Counts all three bullet kinds, so a weapon that fires another kind is not missed.
    const auto shots = [] {
        int n = 0;
        for (CInstance* i : Live())
            n += i->i_objectindex == oBulletProjectile || i->i_objectindex == oBulletBeam ||
                 i->i_objectindex == oBulletGrenade;
        return n;
    };
    // Steps the boss before its gun, so the gun sees a pulse in the same frame it is raised. The
    // flag is read between the two steps.
    const auto run = [&](CInstance* b, int frames) {
        CInstance* gun = Resolve(Var(b, var_gun));
        int pulses = 0;
        for (int i = 0; i < frames; ++i) {
            SetVar(b, var_x, R(700));
            SetVar(b, var_y, R(500));
            boss::Step(b, nullptr);
            pulses += Truth(Var(gun, var_is_firing));
            gun::Step(gun, nullptr);
        }
        return pulses;
    };
    EXPECT_EQ(run(boss, 600), 16);  // a pulse every 36 frames
    EXPECT_EQ(shots(), 0);
    EXPECT_TRUE(PlayedSounds().empty());
    // The same frames with the player's weapon copied do fire.
    CInstance* held = Spawn(oGun, 1000, 500);
    Method(held, var_setStats, {Entry(var_weapons, var_rusty_pistol)});
    SetVar(player, var_gun, Value(held));
    CInstance* armed = Spawn(oEnemyBoss, 700, 500);
    EXPECT_EQ(run(armed, 600), 16);
    // One shot per pulse, 600 / 36 rounded down. The total is this run's alone, because the
    // unarmed run left no bullets.
    EXPECT_EQ(shots(), 16);
}

// The boss's death leaves its gun alone; the gun's next Step ends it before
// anything fires, even in a pulse.
TEST_F(Boss, ItsGunEndsInTheStepAfterTheBossDies)
{
    CInstance* held = Spawn(oGun, 1000, 500);
    Method(held, var_setStats, {Entry(var_weapons, var_rusty_pistol)});
    SetVar(player, var_gun, Value(held));
    CInstance* armed = Spawn(oEnemyBoss, 700, 500);
    CInstance* gun = Resolve(Var(armed, var_gun));
    ASSERT_NE(gun, nullptr);
    // An overdue timer makes the very next Step pulse.
    SetVar(armed, var_shoot_timer, R(-1));
    boss::Step(armed, nullptr);
    ASSERT_TRUE(Truth(Var(gun, var_is_firing)));
    // With the gun's own timer at zero and the pulse still up, only its ending keeps it from
    // firing.
    SetVar(gun, var_fire_timer, R(0));
    Method(armed, var_takeDamage, {R(5000), R(1000), R(500)});
    EXPECT_TRUE(Destroyed(armed));
    EXPECT_FALSE(Destroyed(gun));
    // Noted after the death, so only what the gun's own step creates is checked.
    const size_t before = Live().size();
    gun::Step(gun, nullptr);
    EXPECT_TRUE(Destroyed(gun));
    for (size_t i = before; i < Live().size(); ++i)
        EXPECT_NE(Live()[i]->i_objectindex, oBulletProjectile);
    // The unarmed boss's gun is untouched by the other's death.
    CInstance* other = Resolve(Var(boss, var_gun));
    gun::Step(other, nullptr);
    EXPECT_FALSE(Destroyed(other));
}

}  // namespace
}  // namespace gametest
