// oEnemyBoss: ten times the base health; keeps a varying distance band
// around the player while strafing to one side or the other, and pulses its
// own gun, a copy of the player's weapon, at where the player just was.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/EnemyMotion.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace boss {

namespace {

constexpr double kRed = 255, kDarkGrey = 4210752;
// Half-width in pixels of the zone around the target distance where no approach or retreat is
// added. It keeps the boss from switching between the two on small differences.
constexpr double kDeadBand = 20;

RValue RandomRange(CInstance* self, CInstance* other, const RValue& low, const RValue& high)
{
    return Call(fn_random_range, self, other, {&low, &high});
}

}  // namespace

// The order matters: the inherited event comes before the overrides, the gun must exist before its
// owner and stats are written, and copyPlayerWeapon must be stored before it is called by name.
void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oEnemyBoss_Create_0");
    frame.Line(1);
    Call(fn_event_inherited, self, other);
    frame.Line(3);
    Set(self, var_max_hp, Real(1000));
    frame.Line(4);
    // Taken from max_hp after it is raised, so the boss starts at full health.
    Set(self, var_hp, Get(self, var_max_hp));
    frame.Line(5);
    Set(self, var_blood_color, Real(kRed));
    frame.Line(6);
    Set(self, var_image_blend, Real(kDarkGrey));
    frame.Line(8);
    Set(self, var_onDeath, MethodValue(onDeath, Self(self)));
    frame.Line(17);
    {
        const RValue x = Get(self, var_x), y = Get(self, var_y), layer = str::oEnemyBoss_layMobs,
                     object = Real(oGun);
        Set(self, var_gun, Call(fn_instance_create_layer, self, other, {&x, &y, &layer, &object}));
    }
    frame.Line(18);
    SetVariableOf(Get(self, var_gun), var_owner, Get(self, var_id));
    frame.Line(20);
    Set(self, var_copyPlayerWeapon, MethodValue(copyPlayerWeapon, Self(self)));
    frame.Line(29);
    CallOwn(self, other, var_copyPlayerWeapon);
    // Starting values, with times in seconds, distances in pixels and speeds in pixels per second.
    // The two intervals for strafing and distance hold for the first round, after which Step draws
    // random ones.
    const struct {
        int32_t line;
        const NameSlot* slot;
        double value;
    } fields[] = {
        {32, &var_strafe_direction, 1}, {33, &var_strafe_timer, 0},   {34, &var_strafe_interval, 3},
        {37, &var_target_distance, 200}, {38, &var_distance_timer, 0}, {39, &var_distance_interval, 4},
        {42, &var_strafe_speed, 350},   {43, &var_approach_speed, 300}, {44, &var_min_distance, 200},
        {45, &var_max_distance, 400},   {48, &var_shoot_cooldown, 0.1}, {49, &var_shoot_interval, 0.5},
    };
    for (const auto& f : fields) {
        frame.Line(f.line);
        Set(self, *f.slot, Real(f.value));
    }
    frame.Line(50);
    // Read back from the field written by the loop, so this has to come after it. The first shot
    // thus waits a full interval.
    Set(self, var_shoot_timer, Get(self, var_shoot_interval));
}

// Ends through the same routine as an ordinary enemy, so the boss counts as one kill and has the
// same pickup roll.
RValue& onDeath(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@226@qfl_Object_oEnemyBoss_Create_0", 8);
    ResultUndefined(result);
    enemy::Die(frame, 9, self, other);
    return result;
}

// If the player or the player's gun does not exist, it returns early and leaves the boss's gun as
// it was created.
RValue& copyPlayerWeapon(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@611@qfl_Object_oEnemyBoss_Create_0", 20);
    ResultUndefined(result);
    frame.Line(21);
    const RValue player = Real(oPlayer);
    if (!Truth(Call(fn_instance_exists, self, other, {&player})))
        return result;
    const RValue playerGun = VariableOf(player, var_gun, self, other);
    if (!Truth(Call(fn_instance_exists, self, other, {&playerGun})))
        return result;
    frame.Line(22);
    const RValue stats = CallOf(playerGun, var_getStats, self, other);
    CallOf(Get(self, var_gun), var_setStats, self, other, {&stats});
    frame.Line(23);
    // Faction and friendly fire are written after setStats, so they hold whatever the copied stats
    // contain.
    SetVariableOf(Get(self, var_gun), var_faction, RValue::Int64(2));
    frame.Line(24);
    SetVariableOf(Get(self, var_gun), var_friendly_fire, Bool(true));
    return result;
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oEnemyBoss_Step_0");
    const RValue dt = GlobalRead(var_dt_steady);
    frame.Line(2);
    Set(self, var_strafe_timer, Get(self, var_strafe_timer) + dt);
    frame.Line(3);
    Set(self, var_distance_timer, Get(self, var_distance_timer) + dt);
    frame.Line(6);
    if (GreaterEqual(Get(self, var_strafe_timer), Get(self, var_strafe_interval))) {
        frame.Line(7);
        // Starting again from zero drops the small overshoot of the last step, which does not
        // matter as the next interval is random.
        Set(self, var_strafe_timer, Real(0));
        frame.Line(8);
        // The direction is 1 or -1, so negating it swaps the strafing side.
        Set(self, var_strafe_direction, Get(self, var_strafe_direction).MulReal(-1));
        frame.Line(9);
        Set(self, var_strafe_interval, RandomRange(self, other, Real(2), Real(8)));
    }
    frame.Line(13);
    if (GreaterEqual(Get(self, var_distance_timer), Get(self, var_distance_interval))) {
        frame.Line(14);
        Set(self, var_distance_timer, Real(0));
        frame.Line(15);
        // The new target lies between 200 and 400 with the values from Create, and is held for 1
        // to 6 seconds.
        Set(self, var_target_distance, RandomRange(self, other, Get(self, var_min_distance), Get(self, var_max_distance)));
        frame.Line(16);
        Set(self, var_distance_interval, RandomRange(self, other, Real(1), Real(6)));
    }
    frame.Line(20);
    const RValue player = Real(oPlayer);
    const RValue x = Get(self, var_x), y = Get(self, var_y);
    const RValue px = VariableOf(player, var_x, self, other), py = VariableOf(player, var_y, self, other);
    const RValue dir = Call(fn_point_direction, self, other, {&x, &y, &px, &py});
    frame.Line(21);
    const RValue dist = Call(fn_point_distance, self, other, {&x, &y, &px, &py});
    frame.Line(24);
    // A right angle to the player's direction on either side, so strafing circles the player and
    // the approach below handles the distance.
    const RValue strafeAngle = dir + Get(self, var_strafe_direction).MulReal(90);
    frame.Line(27);
    // Inside the dead band the speed stays zero, so the angle of 0 adds nothing to the velocity.
    RValue moveAngle = Real(0), moveSpeed = Real(0);
    frame.Line(28);
    const RValue diff = dist - Get(self, var_target_distance);
    frame.Line(29);
    if (Greater(Call(fn_abs, self, other, {&diff}), Real(kDeadBand))) {
        frame.Line(30);
        // With a target of 200, a distance of 230 gives 30 and moves in, 170 gives -30 and backs
        // off by the opposite angle, and 215 gives 15 and leaves the distance alone.
        moveAngle = Greater(diff, Real(0)) ? dir : dir + Real(180);
        frame.Line(31);
        moveSpeed = Get(self, var_approach_speed);
    }
    frame.Line(35);
    const RValue strafe = Get(self, var_strafe_speed);
    // The two motions are perpendicular and their sum is not limited, so strafing at 350 while
    // approaching at 300 moves the boss at about 461 px/s.
    const RValue vx = Call(fn_lengthdir_x, self, other, {&strafe, &strafeAngle}) +
                      Call(fn_lengthdir_x, self, other, {&moveSpeed, &moveAngle});
    frame.Line(36);
    const RValue vy = Call(fn_lengthdir_y, self, other, {&strafe, &strafeAngle}) +
                      Call(fn_lengthdir_y, self, other, {&moveSpeed, &moveAngle});
    enemy::Move(frame, 39, self, other, vx, vy);
    frame.Line(61);
    {
        // Move has changed the position, so the angle is measured again from the new one. The
        // ordinary enemy keeps its earlier angle instead.
        const RValue nx = Get(self, var_x), ny = Get(self, var_y);
        const RValue qx = VariableOf(player, var_x, self, other), qy = VariableOf(player, var_y, self, other);
        Set(self, var_image_angle, Call(fn_point_direction, self, other, {&nx, &ny, &qx, &qy}));
    }
    // The gun: aimed at where the player was as the frame began, fired in
    // pulses while the player is in range.
    frame.Line(64);
    const RValue gun = Get(self, var_gun);
    // From here on both the gun and the player are read, so the step ends if either no longer
    // exists. The shoot timer then stands still.
    if (!Truth(Call(fn_instance_exists, self, other, {&gun})) ||
        !Truth(Call(fn_instance_exists, self, other, {&player})))
        return;
    frame.Line(65);
    Set(self, var_shoot_timer, Get(self, var_shoot_timer) - GlobalRead(var_dt_steady));
    frame.Line(66);
    {
        const RValue gx = VariableOf(gun, var_x, self, other), gy = VariableOf(gun, var_y, self, other);
        const RValue tx = VariableOf(player, var_xprevious, self, other),
                     ty = VariableOf(player, var_yprevious, self, other);
        SetVariableOf(gun, var_image_angle, Call(fn_point_direction, self, other, {&gx, &gy, &tx, &ty}));
    }
    frame.Line(67);
    // Cleared in every step that gets here and set again below when a shot is due, which makes a
    // pulse last one step.
    SetVariableOf(gun, var_is_firing, Bool(false));
    frame.Line(68);
    const RValue gap = Call(fn_distance_to_object, self, other, {&player});
    // The range is four times max_distance, 1600 px at the starting value. The timer counts from
    // 0.5 down to -0.1, so pulses come about 0.6 s apart. It keeps falling out of range, so a boss
    // that has waited long enough fires on the first step back in range.
    if (Less(gap, Get(self, var_max_distance).MulReal(4)) &&
        LessEqual(Get(self, var_shoot_timer), Get(self, var_shoot_cooldown).MulReal(-1))) {
        frame.Line(69);
        Set(self, var_shoot_timer, Get(self, var_shoot_interval));
        frame.Line(70);
        SetVariableOf(gun, var_is_firing, Bool(true));
    }
}

}  // namespace boss
}  // namespace qfl
