// The gun: its statistics from base values and modifiers, the shots it
// fires, its fire timer, its slots and its life with its owner.
#include "ObjectGame.h"

#include "utilities/QuesselSimpleCamera.h"

#include <cmath>

namespace gametest {
namespace {

using namespace qfl;

// One step at 60 steps per second, in seconds.
constexpr double kDt = 1.0 / 60;
constexpr double kPi = 3.14159265358979323846;

// Each test gets a player and a gun 40 px to its right, aimed at 30 degrees. Tests call the gun's
// stored methods or gun::Step and then read CreatedInstances() and Effects() for what came out.
class Gun : public ObjectGame {
protected:
    void SetUp() override
    {
        ObjectGame::SetUp();
        // The spread and the sound pitch are random; a fixed seed gives each test the same
        // sequence on each run.
        CallBuiltin("random_set_seed", {R(7)});
        owner = Make(oPlayer, 300, 300);
        gun = Make(oGun, 340, 300);
        gun::Create(gun, nullptr);
        SetVar(gun, var_owner, Value(owner));
        SetVar(gun, var_image_angle, R(30));
        // Set after the base set-up, which leaves the step to the derived fixture.
        Global(var_dt_steady) = R(kDt);
        // The camera's shake starts at rest.
        Member(Camera().obj, var_shake) = R(0);
    }
    // Goes through the game's own getter, so the struct is the one whose shake the gun changes.
    static RValue Camera()
    {
        RValue camera = RValue::Undefined();
        getQuessCamera(nullptr, nullptr, camera, 0, nullptr);
        return camera;
    }
    static double Shake() { return Member(Camera().obj, var_shake).AsReal(); }
    // Gives the gun the statistics of an entry in the global weapons struct, through its own
    // setStats.
    void Arm(const NameSlot& weapon) { Method(gun, var_setStats, {Entry(var_weapons, weapon)}); }
    // A modifier of its own: neutral but for these.
    static RValue Modifier(double typeOverride, double angle)
    {
        RValue m;
        Value_MakeStruct(&m);
        const std::pair<const NameSlot*, double> members[] = {
            {&var_damage_mult, 1},        {&var_speed_mult, 1},          {&var_fire_rate_mult, 1},
            {&var_spread_add, 0},         {&var_knockback_force, 0},     {&var_bullet_type_override, typeOverride},
            {&var_multishot_add, 0},      {&var_multishot_angle, angle}, {&var_grenade_lifetime_mult, 1},
            {&var_explosion_radius_mult, 1}, {&var_explosion_damage_mult, 1},
        };
        for (const auto& [slot, value] : members)
            SetMember(m.obj, *slot, R(value));
        return m;
    }
    static double Member_(const Created& c, const NameSlot& slot) { return Get(c.instance, slot).AsReal(); }
    // Turns a velocity into degrees counted anticlockwise. Room y grows downwards, hence the minus
    // sign: h = 1, v = -1 points up and to the right and gives 45.
    static double Angle(double h, double v) { return std::atan2(-v, h) * 180 / kPi; }
    // Returns copies of the records, so clearing CreatedInstances() later does not affect them.
    std::vector<Created> Bullets(double object)
    {
        std::vector<Created> out;
        for (const Created& c : CreatedInstances())
            if (c.object == object)
                out.push_back(c);
        return out;
    }
    // The muzzle lies 30 px from the gun's centre along the aim. The 30 degrees are fixed here, so
    // this holds only while image_angle is as SetUp left it: 340 + 25.98 = 365.98 across, 300 - 15
    // = 285 down.
    double MuzzleX() { return Num(gun, var_x) + 30 * std::cos(30 * kPi / 180); }
    double MuzzleY() { return Num(gun, var_y) - 30 * std::sin(30 * kPi / 180); }

    CInstance* owner = nullptr;
    CInstance* gun = nullptr;
};

// A gun without statistics has bullet type -1: its timer runs as if it had fired, but no bullet,
// sound, flash or shake follows.
TEST_F(Gun, DefaultsNeverFireAndResetTheTimerWithoutAShake)
{
    EXPECT_EQ(Num(gun, var_bullet_type), -1);
    EXPECT_EQ(Var(gun, var_faction).Kind(), VALUE_INT64);
    EXPECT_EQ(CallBuiltin("array_length", {Var(gun, var_modifiers)}).AsReal(), 1);
    SetVar(gun, var_is_firing, RValue::Bool(true));
    for (int i = 0; i < 3; ++i) {
        gun::Step(gun, nullptr);
        // The first step finds the timer run out and sets it to the default rate of 0.15; the next
        // two each take off 1/60, and no second reset falls within three steps.
        EXPECT_DOUBLE_EQ(Num(gun, var_fire_timer), i == 0 ? 0.15 : 0.15 - i * kDt);
    }
    EXPECT_TRUE(CreatedInstances().empty());
    EXPECT_TRUE(Effects().sounds.empty());
    EXPECT_TRUE(Effects().draws.empty());
    EXPECT_EQ(Shake(), 0);
    EXPECT_FALSE(Truth(Method(gun, var_fireWeapon)));
}

TEST_F(Gun, OneBulletLeavesTheMuzzleAlongTheAimWithinTheSpread)
{
    Arm(var_rusty_pistol);
    SetVar(gun, var_friendly_fire, RValue::Bool(true));
    // The spread is random, so one shot would prove little; twenty are checked against the same
    // limits.
    for (int shot = 0; shot < 20; ++shot) {
        CreatedInstances().clear();
        EXPECT_TRUE(Truth(Method(gun, var_fireWeapon)));
        const std::vector<Created> b = Bullets(oBulletProjectile);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].layer, "layBullets");
        EXPECT_NEAR(b[0].x, MuzzleX(), 1e-3);
        EXPECT_NEAR(b[0].y, MuzzleY(), 1e-3);
        const double h = Member_(b[0], var_h_speed), v = Member_(b[0], var_v_speed);
        EXPECT_NEAR(std::hypot(h, v), 2500, 1e-3);  // lengthdir in single precision
        // The pistol's spread is 8 degrees to either side of the 30 degree aim, so angles from 22
        // to 38 pass.
        EXPECT_LE(std::fabs(Angle(h, v) - 30), 8 + 1e-9);
        EXPECT_NEAR(Member_(b[0], var_image_angle), Angle(h, v), 1e-4);
        EXPECT_EQ(Member_(b[0], var_damage), 8);
        EXPECT_EQ(Member_(b[0], var_lifetime), 2);
        EXPECT_EQ(Member_(b[0], var_knockback), 100);  // the projectile modifier's
        EXPECT_TRUE(Truth(Get(b[0].instance, var_friendly_fire)));
    }
    // The flash: drawn at once at the muzzle, the colour left yellow.
    ASSERT_GE(Effects().draws.size(), 4u);
    // Each shot draws four entries, so the last four belong to the final shot. The third, the
    // shape itself, is not compared.
    const std::vector<std::string> last(Effects().draws.end() - 4, Effects().draws.end());
    EXPECT_EQ(last[0], "alpha 0.8");
    EXPECT_EQ(last[1], "colour 65535");
    EXPECT_EQ(last[3], "alpha 1");
}

TEST_F(Gun, MultishotSpreadsEvenlyAndEachBulletHasItsSound)
{
    Arm(var_rusty_shotgun);
    // Without random spread the angles are exact: three bullets 10 degrees apart around an aim of
    // 30 leave at 20, 30 and 40.
    SetVar(gun, var_base_spread, R(0));
    EXPECT_TRUE(Truth(Method(gun, var_fireWeapon)));
    const std::vector<Created> b = Bullets(oBulletProjectile);
    ASSERT_EQ(b.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Angle(Member_(b[i], var_h_speed), Member_(b[i], var_v_speed)), 20 + 10 * i, 1e-4);
        EXPECT_EQ(Member_(b[i], var_knockback), 200);
    }
    ASSERT_EQ(Effects().sounds.size(), 3u);
    for (const auto& s : Effects().sounds)
        EXPECT_EQ(s, (std::vector<double>{6, 1, 0}));
    ASSERT_EQ(Effects().pitches.size(), 3u);
    for (double p : Effects().pitches) {
        EXPECT_GE(p, 0.8);
        EXPECT_LE(p, 1.2);
    }
}

// The result of firing depends on the bullet type, not on the number of bullets: with a valid type
// and a count of 0 the flash, the shake and the timer reset still happen, but there is nothing to
// create or to sound.
TEST_F(Gun, NoBulletsStillFlashesReturnsTrueAndShakes)
{
    Arm(var_rusty_pistol);
    SetVar(gun, var_base_bullet_count, R(0));
    SetVar(gun, var_is_firing, RValue::Bool(true));
    gun::Step(gun, nullptr);
    EXPECT_TRUE(CreatedInstances().empty());
    EXPECT_TRUE(Effects().sounds.empty());
    EXPECT_EQ(Effects().draws.size(), 4u);
    EXPECT_EQ(Shake(), 6);
    EXPECT_DOUBLE_EQ(Member(Camera().obj, var_shake_length).AsReal(), 0.1);
    EXPECT_DOUBLE_EQ(Num(gun, var_fire_timer), 0.5);
}

// The friendly_fire flag is set on the gun and must not reach the beam, unlike the projectile,
// which takes it over.
TEST_F(Gun, ABeamIsNeverFriendlyAndEndsFromTheGunsCentre)
{
    Arm(var_makeshift_blaster);
    SetVar(gun, var_friendly_fire, RValue::Bool(true));
    EXPECT_TRUE(Truth(Method(gun, var_fireWeapon)));
    const std::vector<Created> b = Bullets(oBulletBeam);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FALSE(Truth(Get(b[0].instance, var_friendly_fire)));
    EXPECT_NEAR(Member_(b[0], var_start_x), MuzzleX(), 1e-3);
    EXPECT_NEAR(Member_(b[0], var_start_y), MuzzleY(), 1e-3);
    // Measured from the gun's centre, not from the muzzle where the beam starts: the end lies 1000
    // px from the centre, so the drawn beam is about 970 px long.
    const double dx = Member_(b[0], var_end_x) - Num(gun, var_x), dy = Member_(b[0], var_end_y) - Num(gun, var_y);
    EXPECT_NEAR(std::hypot(dx, dy), 1000, 1e-3);
    EXPECT_NEAR(Angle(dx, dy), Member_(b[0], var_direction), 1e-3);
    EXPECT_EQ(Effects().sounds, (std::vector<std::vector<double>>{{2, 1, 0, 4}}));
}

TEST_F(Gun, AGrenadeLeavesAtAQuarterSpeedWithTheGunsExplosion)
{
    Arm(var_scrap_cannon);
    EXPECT_TRUE(Truth(Method(gun, var_fireWeapon)));
    const std::vector<Created> b = Bullets(oBulletGrenade);
    ASSERT_EQ(b.size(), 1u);
    // The bullet speed of 2500 is cut to a quarter, 625, for a grenade.
    EXPECT_NEAR(std::hypot(Member_(b[0], var_h_speed), Member_(b[0], var_v_speed)), 2500 * 0.25, 1e-3);
    EXPECT_EQ(Member_(b[0], var_explosion_radius), 100);
    EXPECT_EQ(Member_(b[0], var_explosion_damage), 30);
    EXPECT_EQ(Member_(b[0], var_grenade_lifetime), 2);
    EXPECT_EQ(Member_(b[0], var_damage), 25);
    EXPECT_EQ(Effects().sounds.size(), 1u);
}

// Walks the slots in order: a later slot that sets a type or an angle replaces what an earlier one
// set, and a slot with a neutral value is passed over.
TEST_F(Gun, OverridesTheLastQualifyingSlotWins)
{
    Arm(var_pistol);  // projectile, then two free slots
    EXPECT_TRUE(Truth(Method(gun, var_addModifier, {Modifier(1, 10)})));
    EXPECT_TRUE(Truth(Method(gun, var_addModifier, {Modifier(2, 10)})));
    // Slot 1 asks for type 1 and slot 2 for type 2, so the gun ends with 2, the grenade.
    EXPECT_EQ(Num(gun, var_bullet_type), 2);
    EXPECT_TRUE(Truth(Method(gun, var_fireWeapon)));
    EXPECT_EQ(Bullets(oBulletGrenade).size(), 1u);
    // -1 keeps the type (the beam of slot 1), an angle of 0 keeps the angle.
    Method(gun, var_removeModifier, {R(2)});
    // A base angle of 12 differs from the 10 of slot 1 and the 0 of the new modifier, so the value
    // read below shows which of the three was used.
    SetVar(gun, var_base_multishot_angle, R(12));
    EXPECT_TRUE(Truth(Method(gun, var_addModifier, {Modifier(-1, 0)})));
    EXPECT_EQ(Num(gun, var_bullet_type), 1);
    EXPECT_EQ(Num(gun, var_multishot_angle), 10);
    EXPECT_TRUE(Truth(Method(gun, var_fireWeapon)));
    EXPECT_EQ(Bullets(oBulletBeam).size(), 1u);
}

TEST_F(Gun, SlotsAddRemoveAndSetStatsKeepMaxSlotsEntries)
{
    Arm(var_rusty_shotgun);  // both slots full
    // Kept to show that a refused modifier and a removal outside the slots leave the statistics as
    // they were.
    const double knockback = Num(gun, var_knockback), count = Num(gun, var_bullet_count);
    EXPECT_FALSE(Truth(Method(gun, var_addModifier, {Modifier(1, 10)})));
    EXPECT_EQ(Num(gun, var_knockback), knockback);
    EXPECT_EQ(Num(gun, var_bullet_count), count);
    // The two slots are 0 and 1, so -1 and 2 lie just outside at either end.
    for (double bad : {-1.0, 2.0}) {
        Method(gun, var_removeModifier, {R(bad)});
        EXPECT_EQ(Num(gun, var_knockback), knockback) << bad;
    }
    // Slot 1 held the modifier that adds a bullet, so removing it recalculates the count to one
    // less.
    Method(gun, var_removeModifier, {R(1)});
    EXPECT_EQ(Num(gun, var_bullet_count), count - 1);

    // getStats copies the slot array and shares the modifiers.
    RValue stats = Method(gun, var_getStats);
    const RValue mods = Get(stats, var_modifiers);
    EXPECT_NE(mods.arr, Var(gun, var_modifiers).arr);
    // Compares object pointers: the copied array still refers to the shared modifier in the global
    // table, so a change made to that struct would be seen through both arrays.
    EXPECT_EQ(CallBuiltin("array_get", {mods, R(0)}).obj, Get(Global(var_modifiers), var_projectile).obj);
    EXPECT_EQ(Get(stats, var_faction).Kind(), VALUE_INT64);

    // Four separate structs with equal contents, so that comparing pointers tells which one landed
    // in which slot.
    const RValue m1 = Modifier(-1, 10), m2 = Modifier(-1, 10), m3 = Modifier(-1, 10), m4 = Modifier(-1, 10);
    struct Case {
        std::vector<RValue> given;
        std::vector<bool> empty;  // per slot of 3
    };
    // With three slots, two modifiers leave the last slot empty, four lose the fourth, and none
    // leaves three empty slots.
    const Case cases[] = {
        {{m1, m2}, {false, false, true}},
        {{m1, m2, m3, m4}, {false, false, false}},
        {{}, {true, true, true}},
    };
    for (const Case& c : cases) {
        std::vector<RValue*> pointers;
        for (const RValue& g : c.given)
            pointers.push_back(const_cast<RValue*>(&g));
        RValue given;
        ValueArray_FromValues(&given, nullptr, int32_t(pointers.size()), pointers.data());
        SetVariableOf(stats, var_max_slots, R(3));
        SetVariableOf(stats, var_modifiers, given);
        Method(gun, var_setStats, {stats});
        const RValue slots = Var(gun, var_modifiers);
        ASSERT_EQ(CallBuiltin("array_length", {slots}).AsReal(), 3);
        for (int i = 0; i < 3; ++i) {
            const RValue slot = CallBuiltin("array_get", {slots, R(i)});
            EXPECT_EQ(slot.Kind() != VALUE_OBJECT, c.empty[i]) << c.given.size() << " " << i;
            // An empty slot holds the number -4 in place of a struct.
            if (c.empty[i])
                EXPECT_EQ(slot.AsReal(), -4);
            else
                EXPECT_EQ(slot.obj, c.given[i].obj);
        }
    }
    Method(gun, var_clearModifiers);
    EXPECT_EQ(CallBuiltin("array_get", {Var(gun, var_modifiers), R(0)}).AsReal(), -4);
}

// At 1/60 s a step, 0.15 s lasts 0.15 * 60 = 9 steps. The first step fires at once, as the timer
// starts run out, and the others follow at 10, 19, 28 and 37.
TEST_F(Gun, ContinuousFireAtPoint15ShootsEveryNineSteps)
{
    Arm(var_rusty_pistol);
    SetVar(gun, var_base_fire_rate, R(0.15));
    SetVar(gun, var_is_firing, RValue::Bool(true));
    std::vector<int> shots;
    for (int step = 1; step <= 40; ++step) {
        const size_t before = CreatedInstances().size();
        gun::Step(gun, nullptr);
        if (CreatedInstances().size() > before)
            shots.push_back(step);
    }
    EXPECT_EQ(shots, (std::vector<int>{1, 10, 19, 28, 37}));
}

TEST_F(Gun, ItFollowsItsOwnerAndEndsWithoutOne)
{
    SetVar(owner, var_image_angle, R(70));  // the gun's place: 40 px along 0 degrees
    gun::Step(gun, nullptr);
    // The share of the remaining distance covered in one step: 1 - exp(-40 / 60), about 0.487. The
    // gun already stands at its target of 340, so the expected x is 340.
    const double t = 1 - std::exp(-40 * kDt);
    EXPECT_NEAR(Num(gun, var_x), 340 + (340 - 340) * t, 1e-3);
    EXPECT_TRUE(Effects().destroyed.empty());
    // Flagged directly instead of through the destroy built-in, so that Effects().destroyed lists
    // only what the gun itself destroys.
    owner->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    gun::Step(gun, nullptr);
    EXPECT_EQ(Effects().destroyed, (std::vector<CInstance*>{gun}));

    // This gun is created but never given an owner, and its first step must end it in the same
    // way.
    CInstance* orphan = Make(oGun);
    gun::Create(orphan, nullptr);
    Effects().destroyed.clear();
    gun::Step(orphan, nullptr);
    EXPECT_EQ(Effects().destroyed, (std::vector<CInstance*>{orphan}));
}

}  // namespace
}  // namespace gametest
