// The player's hits and death, its guns, modifiers and pickups, and its
// drawing with the aim reticle.
#include "CombatGame.h"

namespace gametest {
namespace {

using namespace qfl;

// Checks the player's combat and item handling on real instances. A test writes variables straight
// onto the player, calls one of its methods or a whole Step or Draw, and then reads back the live
// instances, the destroyed ones and what the Combat() fake recorded. The fixture makes a new
// player at (500, 500) for each test. Inside a test the state carries over from check to check, so
// the expected UI refresh counts add up and the order of the calls matters.
constexpr double kPi = 3.14159265358979323846;

class PlayerItems : public CombatGame {
protected:
    void SetUp() override
    {
        CombatGame::SetUp();
        // The UI struct stays empty: no test here holds the mouse button, and the player asks
        // isInteracting only while it is held.
        RValue ui;
        Value_MakeStruct(&ui);
        Global(var_game_ui) = ui;
        player = Spawn(oPlayer, 500, 500);
    }
    // Links both ways, as the game does: the gun stores the player's id as its owner and the
    // player stores the gun. A gun already held is simply overwritten, not dropped.
    CInstance* GiveGun()
    {
        CInstance* gun = Spawn(oGun, 540, 500);
        SetVar(gun, var_owner, Var(player, var_id));
        SetVar(player, var_gun, Value(gun));
        return gun;
    }
    // The source of the hit is at (400, 500), 100 px left of the player, so a knockback pushes to
    // the right.
    void Hit(double damage, double knockback = 0)
    {
        Method(player, var_takeDamage, {R(damage), R(400), R(500), R(knockback)});
    }

    CInstance* player = nullptr;
};

TEST_F(PlayerItems, TakeDamageSpillsBloodByDamageAndWhatIsLeft)
{
    struct Case {
        double hp, damage;
        int drops;
    };
    // The last case goes below zero, 10 - 40 = -30, and so also covers a lethal hit: health is not
    // clamped.
    const Case cases[] = {{100, 40, 6}, {100, 10, 5}, {100, 5, 2}, {10, 40, 1}};
    for (const Case& c : cases) {
        // Droplets of earlier cases are still in the list. New instances are appended, so counting
        // from this index sees only what this hit spawned.
        const int before = int(Live().size());
        SetVar(player, var_hp, R(c.hp));
        // Each hit leaves the player invulnerable and the lethal one leaves it dead, so both flags
        // are cleared before the next hit.
        SetVar(player, var_invulnerable, RValue::Bool(false));
        SetVar(player, var_is_dead, RValue::Bool(false));
        Hit(c.damage);
        int drops = 0;
        for (size_t i = size_t(before); i < Live().size(); ++i)
            drops += Live()[i]->i_objectindex == oBlood;
        EXPECT_EQ(drops, c.drops) << c.hp << " " << c.damage;
        EXPECT_EQ(Num(player, var_hp), c.hp - c.damage);
        EXPECT_TRUE(Truth(Var(player, var_invulnerable)));
        EXPECT_EQ(Num(player, var_invulnerable_timer), 0.5);
        // Colours are stored with red in the lowest byte, so 255 is pure red.
        EXPECT_EQ(Num(player, var_image_blend), 255);
    }
}

TEST_F(PlayerItems, KnockbackOnlyAboveZeroAndOneContactHitPerStep)
{
    // 7 is a marker: a hit with zero knockback must leave the old value alone instead of writing
    // zero over it.
    SetVar(player, var_knockback_x, R(7));
    Hit(10, 0);
    EXPECT_EQ(Num(player, var_knockback_x), 7);
    SetVar(player, var_invulnerable, RValue::Bool(false));
    Hit(10, 300);
    // From the left, within 15 degrees of straight right.
    const double kx = Num(player, var_knockback_x), ky = Num(player, var_knockback_y);
    // The strength is exact and only the direction varies, so length and angle are checked
    // separately.
    EXPECT_NEAR(std::hypot(kx, ky), 300, 1e-4);
    EXPECT_LE(std::abs(std::atan2(-ky, kx)) * 180 / kPi, 15 + 1e-9);
    // Two enemies touching in one step cost the first one's damage.
    SetVar(player, var_hp, R(100));
    SetVar(player, var_invulnerable, RValue::Bool(false));
    CInstance* a = Spawn(oEnemy, 510, 500);
    CInstance* b = Spawn(oEnemy, 490, 500);
    // The damages differ to show which contact counted. The first enemy's default 10 leaves 90;
    // the second alone would leave 75 and both together 65.
    SetVar(b, var_damage, R(25));
    player::CollisionParentEnemy(player, a);
    player::CollisionParentEnemy(player, b);
    EXPECT_EQ(Num(player, var_hp), 90);
}

TEST_F(PlayerItems, DeathDropsTheGunShowsTheScreenOnceAndEndsTheHits)
{
    GiveGun();
    SetVar(player, var_hp, R(10));
    // 10 - 30 leaves -20, the value that must still stand after the later hit on the dead player.
    Hit(30);
    EXPECT_TRUE(Truth(Var(player, var_is_dead)));
    // -4 is GameMaker's noone, the value for holding no gun.
    EXPECT_EQ(Num(player, var_gun), -4);
    EXPECT_EQ(CountOf(oGun), 0);
    EXPECT_EQ(CountOf(oGunPickup), 1);
    EXPECT_EQ(CountOf(oDeathScreen), 1);
    EXPECT_EQ(Combat().weaponUI, 1);
    // Dead: the step stops, invulnerability never ends.
    Input().pressed = {int('Q')};
    player::Step(player, nullptr);
    Hit(30);
    EXPECT_EQ(Num(player, var_hp), -20);
    EXPECT_EQ(CountOf(oDeathScreen), 1);
}

TEST_F(PlayerItems, DropGunThrowsAPickupAheadAndQWithoutAGunDoesNothing)
{
    Input().pressed = {int('Q')};
    player::Step(player, nullptr);
    EXPECT_EQ(CountOf(oGunPickup), 0);
    EXPECT_EQ(Combat().weaponUI, 0);

    CInstance* gun = GiveGun();
    // The throw follows the player's own image angle, so an oblique one tests both axes.
    SetVar(player, var_image_angle, R(30));
    Method(player, var_dropGun);
    EXPECT_TRUE(Destroyed(gun));
    EXPECT_EQ(Num(player, var_gun), -4);
    EXPECT_EQ(Combat().weaponUI, 1);
    const std::vector<CInstance*> pickups = LiveOf(oGunPickup);
    ASSERT_EQ(pickups.size(), 1u);
    CInstance* p = pickups[0];
    // 64 px ahead at 30 degrees is about (55.4, -32). The y part is negative because y grows
    // downwards while angles turn counter-clockwise.
    const double dx = 64 * std::cos(30 * kPi / 180), dy = -64 * std::sin(30 * kPi / 180);
    EXPECT_NEAR(Num(p, var_x), 500 + dx, 1e-3);
    EXPECT_NEAR(Num(p, var_y), 500 + dy, 1e-3);
    // Each speed is its offset times a factor from 9 up to 11, which gives about 499 to 610 px/s
    // across here. The factors are drawn separately for each axis, so the two must differ.
    const double hx = Num(p, var_h_speed) / dx, vy = Num(p, var_v_speed) / dy;
    EXPECT_TRUE(hx >= 9 && hx < 11) << hx;
    EXPECT_TRUE(vy >= 9 && vy < 11) << vy;
    EXPECT_NE(hx, vy);
    // The pickup carries the gun's statistics.
    EXPECT_EQ(Get(Var(p, var_weapon_stats), var_base_damage).AsReal(), 10);
}

TEST_F(PlayerItems, TakeGunAndTakeModChangeTheWeaponAndTellTheUi)
{
    CInstance* pickup = Make(oGunPickup, 600, 620);
    SetVar(pickup, var_weapon_stats, Entry(var_weapons, var_omega_cannon));
    // This rarity sits on the pickup, apart from the one inside the weapon's statistics. The gun
    // takes its rarity from here but its tint from the statistics.
    SetVar(pickup, var_rarity, R(5));
    Method(player, var_takeGun, {Value(pickup)});
    EXPECT_EQ(Combat().weaponUI, 1);
    EXPECT_TRUE(Destroyed(pickup));
    CInstance* gun = Resolve(Var(player, var_gun));
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(LayerOf(gun), "layPickups");
    EXPECT_EQ(Num(gun, var_x), 600);
    EXPECT_EQ(Num(gun, var_owner), Num(player, var_id));
    EXPECT_EQ(Var(gun, var_faction).Kind(), VALUE_INT64);
    EXPECT_EQ(Num(gun, var_faction), 1);
    EXPECT_TRUE(Truth(Var(gun, var_friendly_fire)));
    EXPECT_EQ(Num(gun, var_rarity), 5);
    EXPECT_EQ(Num(gun, var_image_blend), Run(getColorByRarity, {Get(Entry(var_weapons, var_omega_cannon), var_rarity)}).AsReal());
    // A second gun drops the first.
    CInstance* second = Make(oGunPickup, 610, 620);
    SetVar(second, var_weapon_stats, Entry(var_weapons, var_omega_cannon));
    Method(player, var_takeGun, {Value(second)});
    EXPECT_TRUE(Destroyed(gun));
    EXPECT_EQ(Combat().weaponUI, 3);  // the drop and the take
    // An empty pickup gives nothing.
    CInstance* empty = Make(oGunPickup, 0, 0);
    // noone instead of statistics: the take must stop before it drops the held gun, refreshes the
    // UI or destroys the pickup.
    SetVar(empty, var_weapon_stats, R(-4));
    Method(player, var_takeGun, {Value(empty)});
    EXPECT_FALSE(Destroyed(empty));
    EXPECT_EQ(Combat().weaponUI, 3);

    // A modifier into a free slot; a full gun keeps the pickup.
    CInstance* mod = Make(oModifierPickup, 0, 0);
    SetVar(mod, var_modifier, Entry(var_modifiers, var_power));
    Method(player, var_takeMod, {Value(mod)});
    EXPECT_TRUE(Destroyed(mod));
    EXPECT_EQ(Combat().weaponUI, 4);
    // A free slot holds a plain number and a filled one does not, so counting the real values
    // gives the free slots left after the first modifier.
    const RValue slots = Var(Resolve(Var(player, var_gun)), var_modifiers);
    int free = 0;
    for (int i = 0; i < int(CallBuiltin("array_length", {slots}).AsReal()); ++i)
        free += CallBuiltin("array_get", {slots, R(i)}).Kind() == VALUE_REAL;
    CInstance* last = nullptr;
    // One more than fits: the first ones fill the gun and the last must be refused. A refused
    // takeMod does not refresh the UI, so the count grows by the free slots only.
    for (int i = 0; i < free + 1; ++i) {
        last = Make(oModifierPickup, 0, 0);
        SetVar(last, var_modifier, Entry(var_modifiers, var_speed));
        Method(player, var_takeMod, {Value(last)});
    }
    EXPECT_EQ(Combat().weaponUI, 4 + free);
    EXPECT_FALSE(Destroyed(last));
}

TEST_F(PlayerItems, ENearestPickupInRangeTakesItEarlierEntryOnATie)
{
    // Each row is one onPickup call: the id of the pickup called, then the argument it was given.
    std::vector<std::vector<double>> taken;
    auto pickup = [&](double x, double y, double range) {
        CInstance* p = Make(oModifierPickup, x, y);
        SetVar(p, var_pickup_range, R(range));
        SetVar(p, var_onPickup, RecordingOf(&taken, p));
        return p;
    };
    // Distances from the player are 100, 30, 60 and 60 px against ranges of 200, 20, 100 and 100.
    // The closest one is therefore out of its own range, and two tie for the next place.
    CInstance* far = pickup(600, 500, 200);
    CInstance* outOfReach = pickup(530, 500, 20);  // nearer than its range allows
    CInstance* near = pickup(500, 560, 100);
    CInstance* tie = pickup(440, 500, 100);
    // The collision query returns this list in this order, which is what decides the tie.
    Combat().hits = {far, outOfReach, near, tie};
    Input().pressed = {int('E')};
    player::Step(player, nullptr);
    // near, at 60 px, over the tie at 60 px listed after it.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], (std::vector<double>{double(near->i_id), Num(player, var_id)}));
    ASSERT_EQ(Combat().queries.size(), 1u);
    EXPECT_EQ(Combat().queries[0][2].AsReal(), 128);
    EXPECT_EQ(Combat().queries[0][3].AsReal(), oPickup);
    taken.clear();
    // With a range of 10 the entry at 60 px drops out, and the tied one at 60 px beats the far one
    // at 100 px.
    SetVar(near, var_pickup_range, R(10));
    Method(player, var_pickupNearestItem);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0][0], double(tie->i_id));
    // Nothing in range: nothing taken.
    taken.clear();
    Combat().hits = {outOfReach};
    Method(player, var_pickupNearestItem);
    EXPECT_TRUE(taken.empty());
}

TEST_F(PlayerItems, TheReticleFramesTheMouseAtTheSpreadsWidth)
{
    // The mouse is level with the gun made below at (540, 500) and 200 px from it, the distance in
    // the expected radii.
    Input().mouseX = 740;
    Input().mouseY = 500;
    player::Draw(player, nullptr);
    EXPECT_EQ(Combat().sprites.size(), 1u);  // no gun, no reticle
    CInstance* gun = GiveGun();
    SetVar(gun, var_image_angle, R(0));
    struct Case {
        double spread, count, angle, radius;
    };
    // Three bullets 10 degrees apart reach 10 degrees to either side, and the spread of 5 makes
    // 15: 200 * tan(15°) is about 53.6 px. One bullet leaves only the spread, about 17.5 px.
    // Without any spread the radius would be 0, and the minimum of 10 applies.
    const Case cases[] = {
        {5, 3, 10, 200 * std::tan(15 * kPi / 180)},
        {5, 1, 10, 200 * std::tan(5 * kPi / 180)},
        {0, 1, 10, 10},
    };
    for (const Case& c : cases) {
        SetVar(gun, var_bullet_spread, R(c.spread));
        SetVar(gun, var_bullet_count, R(c.count));
        SetVar(gun, var_multishot_angle, R(c.angle));
        Combat().sprites.clear();
        player::Draw(player, nullptr);
        ASSERT_EQ(Combat().sprites.size(), 5u);
        // The comparison is exact, so the last turn has to be -90 and not the equivalent 270.
        const double turns[] = {0, 90, 180, -90};
        for (int i = 0; i < 4; ++i) {
            // Entry 0 is the character and the reticle's four parts follow. Each row holds the
            // arguments of draw_sprite_ext: sprite at 0, position at 2 and 3, rotation at 6,
            // colour at 7.
            const std::vector<double>& s = Combat().sprites[size_t(1 + i)];
            EXPECT_EQ(s[0], 19);
            EXPECT_EQ(s[6], turns[i]);
            EXPECT_EQ(s[7], 0xFFFFFF);
            EXPECT_NEAR(s[2], 740 + c.radius * std::cos(turns[i] * kPi / 180), 1e-4);
            EXPECT_NEAR(s[3], 500 - c.radius * std::sin(turns[i] * kPi / 180), 1e-4);
        }
    }
    // The character: never rotated, at its bob, in its tint.
    SetVar(player, var_image_y_offset, R(3));
    SetVar(player, var_image_blend, R(255));
    SetVar(player, var_image_angle, R(45));
    Combat().sprites.clear();
    player::Draw(player, nullptr);
    EXPECT_EQ(Combat().sprites[0][3], 503);
    EXPECT_EQ(Combat().sprites[0][6], 0);
    EXPECT_EQ(Combat().sprites[0][7], 255);
}

}  // namespace
}  // namespace gametest
