// oPlayer: walking with acceleration and exponential damping, the dash and
// its energy, knockback decay, aiming the held gun and the audio listener;
// health, hits and death; dropping and taking guns, modifiers and pickups;
// the drawing with the aim reticle. Every rate is per second, scaled by
// dt_steady read once per step.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"

namespace qfl {
namespace player {

namespace {

// Virtual-key codes and the mouse button.
constexpr double kKeyShift = 16, kKeyW = 87, kKeyA = 65, kKeyS = 83, kKeyD = 68, kKeyQ = 81, kKeyE = 69;
constexpr double kMouseLeft = 1;
constexpr double kWhite = 0xFFFFFF, kRed = 255;
constexpr int32_t kReticleSprite = 19;

bool Held(CInstance* self, CInstance* other, double key)
{
    const RValue k = Real(key);
    return Truth(Call(fn_keyboard_check, self, other, {&k}));
}
// True only in the step in which the key goes down, so holding it does not repeat the action. Held
// stays true for as long as the key is down.
bool Pressed(CInstance* self, CInstance* other, double key)
{
    const RValue k = Real(key);
    return Truth(Call(fn_keyboard_check_pressed, self, other, {&k}));
}
// The length of a vector, taken as the distance from (0, 0) to its tip.
RValue Length(CInstance* self, CInstance* other, const RValue& dx, const RValue& dy)
{
    const RValue zero = Real(0);
    return Call(fn_point_distance, self, other, {&zero, &zero, &dx, &dy});
}
// The factor that is left of a speed after dt, exp(-rate * dt). Two half steps shrink it as much
// as one whole step, so damping does not depend on the frame rate. With rate 8 and dt 1/60 it is
// about 0.875.
RValue Decay(CInstance* self, CInstance* other, const RValue& rate, const RValue& dt)
{
    const RValue exponent = (rate * dt).MulReal(-1);
    return Call(fn_exp, self, other, {&exponent});
}
// Degrees from the player's position to the mouse. It gives the facing and the direction of a dash
// from rest; the held gun is aimed separately, from its own position.
RValue AimAngle(CInstance* self, CInstance* other)
{
    const RValue x = Get(self, var_x), y = Get(self, var_y);
    const RValue mx = Builtin(var_mouse_x, self), my = Builtin(var_mouse_y, self);
    return Call(fn_point_direction, self, other, {&x, &y, &mx, &my});
}

}  // namespace

// Sets the plain fields first and then binds the methods to this instance. Step, the collision
// event and the methods themselves call them through these variables.
void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oPlayer_Create_0");
    const struct {
        int32_t line;
        const NameSlot* slot;
        RValue value;
    } variables[] = {
        {2, &var_hp, Real(100)},
        {3, &var_invulnerable, Bool(false)},
        {4, &var_invulnerable_timer, Real(0)},
        {5, &var_invulnerable_duration, Real(0.5)},
        {6, &var_faction, RValue::Int64(1)},
        {7, &var_is_dead, Bool(false)},
        {10, &var_move_speed, Real(1200)},
        {11, &var_acceleration, Real(5000)},
        {12, &var_friction, Real(8)},
        {13, &var_h_speed, Real(0)},
        {14, &var_v_speed, Real(0)},
        {17, &var_knockback_x, Real(0)},
        {18, &var_knockback_y, Real(0)},
        {19, &var_knockback_friction, Real(6)},
        {22, &var_dash_speed, Real(900)},
        {23, &var_dash_duration, Divide(Real(1), Real(12))},
        {24, &var_dash_timer, Real(0)},
        {25, &var_dash_dir_x, Real(0)},
        {26, &var_dash_dir_y, Real(0)},
        {27, &var_is_dashing, Bool(false)},
        {30, &var_dash_energy, Real(100)},
        {31, &var_dash_energy_max, Real(100)},
        {32, &var_dash_cost, Real(30)},
        {33, &var_energy_regen, Real(30)},
        {36, &var_gun, Real(-4)},
        {39, &var_bob_timer, Real(0)},
        {40, &var_image_y_offset, Real(0)},
    };
    // With these values a dash covers 900 / 12 = 75 pixels. Full energy pays for three dashes in a
    // row (100, 70, 40, leaving 10), and regeneration earns back one dash a second.
    for (const auto& v : variables) {
        frame.Line(v.line);
        Set(self, *v.slot, v.value);
    }
    const struct {
        int32_t line;
        const NameSlot* slot;
        CompiledScriptFunction function;
    } methods[] = {
        {43, &var_takeDamage, takeDamage}, {62, &var_startDash, startDash},
        {89, &var_dropGun, dropGun},       {101, &var_takeGun, takeGun},
        {119, &var_takeMod, takeMod},      {130, &var_pickupNearestItem, pickupNearestItem},
    };
    for (const auto& m : methods) {
        frame.Line(m.line);
        Set(self, *m.slot, MethodValue(m.function, Self(self)));
    }
}

namespace {

// Called once the gun or its modifiers have changed, so the callers finish their updates first.
void UpdateWeaponUI(CInstance* self, CInstance* other)
{
    CallOf(Real(oControl), var_updateWeaponUI, self, other);
}

}  // namespace

// Arguments are the damage, the x and y of the source, and the knockback strength. A hit that
// lands starts its own invulnerability, which spaces out contact damage: an enemy that keeps
// touching the player hurts at most once in each 0.5 seconds.
RValue& takeDamage(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@864@qfl_Object_oPlayer_Create_0", 43);
    ResultUndefined(result);
    CArgDefaults a(argc, args, 4);
    const RValue& damage = a[0];
    frame.Line(44);
    // Only the knockback has a default. The collision event passes three arguments, so a touch
    // hurts without pushing.
    if (IsUndefined(a[3]))
        a[3] = Real(0);
    frame.Line(46);
    // A dash sets the same flag, so it also blocks hits completely: no damage, no blood, no push
    // and no fresh timer.
    if (Truth(Get(self, var_invulnerable)))
        return result;
    frame.Line(48);
    Set(self, var_hp, Get(self, var_hp) - damage);
    frame.Line(49);
    const RValue x = Get(self, var_x), y = Get(self, var_y), spread = Real(30), span = Real(32);
    const RValue dir = Call(fn_point_direction, self, other, {&a[1], &a[2], &x, &y}) - Real(15) +
                       Call(fn_random, self, other, {&spread});
    frame.Line(50);
    const RValue slow = Real(1), fast = Real(15);
    // Drawn once, as is dir, so the drops of one hit share speed and direction and differ only in
    // where they start.
    const RValue speed = Call(fn_random_range, self, other, {&slow, &fast});
    // As many drops as half the damage, at most a tenth of what is left, at least one.
    frame.Line(51);
    const RValue half = Divide(damage, Real(2)), tenth = Divide(Get(self, var_hp), Real(10)), one = Real(1);
    const RValue fewer = Call(fn_min, self, other, {&half, &tenth});
    // The health has already been reduced here. A hit of 30 at 100 health leaves 70, so min(15, 7)
    // gives 7 drops. A killing hit makes the tenth 0 or less, and the lower bound still yields
    // one.
    const RValue count = Call(fn_max, self, other, {&one, &fewer});
    for (int32_t n = RepeatCount(count); n > 0; --n) {
        frame.Line(52);
        const RValue bx = Get(self, var_x) - Real(16) + Call(fn_irandom, self, other, {&span});
        const RValue by = Get(self, var_y) - Real(16) + Call(fn_irandom, self, other, {&span});
        CallScript(createBlood, self, other, {bx, by, speed, dir});
        frame.Line(51);
    }
    // A hit without knockback leaves the one under way.
    frame.Line(54);
    if (Greater(a[3], Real(0))) {
        frame.Line(55);
        Set(self, var_knockback_x, Call(fn_lengthdir_x, self, other, {&a[3], &dir}));
        frame.Line(56);
        Set(self, var_knockback_y, Call(fn_lengthdir_y, self, other, {&a[3], &dir}));
    }
    frame.Line(57);
    Set(self, var_invulnerable, Bool(true));
    Set(self, var_invulnerable_timer, Get(self, var_invulnerable_duration));
    frame.Line(58);
    // The red stays until Step ends the invulnerability and puts white back.
    Set(self, var_image_blend, Real(kRed));
    frame.Line(59);
    // The player is not destroyed, only marked dead. Step returns at once for a dead player, so
    // the invulnerability set above is not counted down and later hits stop at the test near the
    // top, which keeps this block from running again.
    if (LessEqual(Get(self, var_hp), Real(0))) {
        frame.Line(60);
        CallOwn(self, other, var_dropGun);
        Set(self, var_is_dead, Bool(true));
        CallScript(showDeathScreen, self, other, {});
    }
    return result;
}

// Fixes the direction, pays the energy and starts the timers; the movement itself is done by Step
// while dash_timer is above 0.
RValue& startDash(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@1867@qfl_Object_oPlayer_Create_0", 63);
    ResultUndefined(result);
    frame.Line(64);
    // Refuses while a dash is running or when the energy is below the cost. Energy equal to the
    // cost is enough.
    if (Greater(Get(self, var_dash_timer), Real(0)) || Less(Get(self, var_dash_energy), Get(self, var_dash_cost)))
        return result;
    frame.Line(67);
    // The direction comes from the current speeds and not from the keys. Damping shrinks the
    // speeds without setting them to 0, so a player who has let go of the keys still dashes along
    // the last drift.
    const RValue h = Get(self, var_h_speed), v = Get(self, var_v_speed);
    const RValue length = Length(self, other, h, v);
    RValue dx, dy;
    frame.Line(70);
    if (Greater(length, Real(0))) {
        frame.Line(71);
        // Scaled to length 1, so dash_speed alone sets the pace: speeds of 300 and 400 have length
        // 500 and give (0.6, 0.8). The test above keeps a zero length out of the division.
        dx = Divide(h, length);
        frame.Line(72);
        dy = Divide(v, length);
    } else {
        // At rest: towards the mouse. Knockback plays no part.
        frame.Line(74);
        const RValue angle = AimAngle(self, other), one = Real(1);
        frame.Line(75);
        dx = Call(fn_lengthdir_x, self, other, {&one, &angle});
        frame.Line(76);
        dy = Call(fn_lengthdir_y, self, other, {&one, &angle});
    }
    frame.Line(79);
    Set(self, var_dash_dir_x, dx);
    frame.Line(80);
    Set(self, var_dash_dir_y, dy);
    frame.Line(81);
    Set(self, var_dash_timer, Get(self, var_dash_duration));
    frame.Line(82);
    Set(self, var_dash_energy, Get(self, var_dash_energy) - Get(self, var_dash_cost));
    frame.Line(83);
    Set(self, var_is_dashing, Bool(true));
    frame.Line(84);
    Set(self, var_invulnerable, Bool(true));
    frame.Line(85);
    // Four times 1/12 is a third of a second, so the protection outlasts the dash by a quarter of
    // a second. The value replaces whatever a recent hit had left on the timer.
    Set(self, var_invulnerable_timer, Get(self, var_dash_duration).MulReal(4));
    frame.Line(86);
    // Tied to the invulnerability and not to the dash: Step restores the opacity when that timer
    // runs out.
    Set(self, var_image_alpha, Real(0.5));
    return result;
}

// Constructor of the small struct that Step hands to the fader. Its single argument becomes the
// sprite_index member; without a self nothing is written.
RValue& Literal128(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___128@qfl_Object_oPlayer_Step_0", 44);
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_oPlayer_struct128), "___struct___128", statics);
    if (!self)
        return result;
    SetMember(Self(self), var_sprite_index, Arg(argc, args, 0));
    return result;
}

// Turns the held gun back into a pickup. The stats have to be read and the pickup created before
// the gun is destroyed, since they come from the gun instance. Without a live gun nothing happens,
// so callers need not check.
RValue& dropGun(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@2663@qfl_Object_oPlayer_Create_0", 89);
    ResultUndefined(result);
    frame.Line(90);
    const RValue gun = Get(self, var_gun);
    if (!Truth(Call(fn_instance_exists, self, other, {&gun})))
        return result;
    // 64 px along the player's facing, thrown at 9 to 11 times that a second.
    frame.Line(92);
    // image_angle is the facing towards the mouse that Step keeps up to date.
    const RValue reach = Real(64), angle = Get(self, var_image_angle);
    const RValue dx = Call(fn_lengthdir_x, self, other, {&reach, &angle});
    const RValue dy = Call(fn_lengthdir_y, self, other, {&reach, &angle});
    frame.Line(93);
    const RValue stats = CallOf(gun, var_getStats, self, other);
    const RValue pickup =
        CallScript(createGunPickup, self, other, {Get(self, var_x) + dx, Get(self, var_y) + dy, stats});
    frame.Line(94);
    const RValue low = Real(9), high = Real(11);
    // Facing right, dx is 64 and the speed falls between 576 and 704. Each axis draws its own
    // factor, so a diagonal throw veers a little from the facing.
    SetVariableOf(pickup, var_h_speed, dx * Call(fn_random_range, self, other, {&low, &high}));
    frame.Line(95);
    SetVariableOf(pickup, var_v_speed, dy * Call(fn_random_range, self, other, {&low, &high}));
    frame.Line(96);
    Call(fn_instance_destroy, self, other, {&gun});
    frame.Line(97);
    // Cleared before the display is refreshed, so the field no longer names the destroyed gun.
    Set(self, var_gun, Real(-4));
    frame.Line(98);
    UpdateWeaponUI(self, other);
    return result;
}

// Builds a new gun from the pickup's stats, hands it to the player and removes the pickup. All
// reads from the pickup come before its destruction.
RValue& takeGun(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@3155@qfl_Object_oPlayer_Create_0", 101);
    ResultUndefined(result);
    const RValue& pickup = Arg(argc, args, 0);
    frame.Line(102);
    const RValue stats = VariableOf(pickup, var_weapon_stats, self, other);
    // A pickup without stats ends the call before the held gun is dropped, so the player loses
    // nothing.
    if (EqualQuiet(stats, Real(-4)))
        return result;
    frame.Line(104);
    const RValue held = Get(self, var_gun);
    if (Truth(Call(fn_instance_exists, self, other, {&held}))) {
        frame.Line(105);
        // Has to come before gun is overwritten below; otherwise the old gun would stay in the
        // room with nothing here pointing to it.
        CallOwn(self, other, var_dropGun);
    }
    frame.Line(107);
    {
        const RValue x = VariableOf(pickup, var_x, self, other), y = VariableOf(pickup, var_y, self, other),
                     layer = str::oPlayer_layPickups, object = Real(oGun);
        // The gun appears where the pickup lay, not at the player.
        Set(self, var_gun, Call(fn_instance_create_layer, self, other, {&x, &y, &layer, &object}));
    }
    const RValue gun = Get(self, var_gun);
    frame.Line(108);
    SetVariableOf(gun, var_owner, Get(self, var_id));
    frame.Line(109);
    const RValue weaponStats = VariableOf(pickup, var_weapon_stats, self, other);
    CallOf(gun, var_setStats, self, other, {&weaponStats});
    frame.Line(110);
    // Written after setStats, so this value stands. It comes from the pickup itself, while the
    // colour below uses the rarity inside the weapon stats; the two must agree for the tint to
    // match.
    SetVariableOf(gun, var_rarity, VariableOf(pickup, var_rarity, self, other));
    frame.Line(111);
    const RValue rarity = VariableOf(VariableOf(pickup, var_weapon_stats, self, other), var_rarity, self, other);
    SetVariableOf(gun, var_image_blend, CallScript(getColorByRarity, self, other, {rarity}));
    frame.Line(112);
    // The same faction that the player's own Create sets.
    SetVariableOf(gun, var_faction, RValue::Int64(1));
    frame.Line(113);
    SetVariableOf(gun, var_friendly_fire, Bool(true));
    frame.Line(115);
    Call(fn_instance_destroy, self, other, {&pickup});
    frame.Line(116);
    UpdateWeaponUI(self, other);
    return result;
}

// The player's side of what onPickup does in oModifierPickup, with the pickup passed in. The
// pickup goes and the display is refreshed only if the gun accepts the modifier; in every other
// case nothing changes.
RValue& takeMod(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@3843@qfl_Object_oPlayer_Create_0", 119);
    ResultUndefined(result);
    const RValue& pickup = Arg(argc, args, 0);
    frame.Line(120);
    const RValue modifier = VariableOf(pickup, var_modifier, self, other);
    if (EqualQuiet(modifier, Real(-4)))
        return result;
    frame.Line(121);
    const RValue gun = Get(self, var_gun);
    if (!Truth(Call(fn_instance_exists, self, other, {&gun})))
        return result;
    frame.Line(123);
    if (Truth(CallOf(gun, var_addModifier, self, other, {&modifier}))) {
        frame.Line(124);
        Call(fn_instance_destroy, self, other, {&pickup});
        frame.Line(125);
        UpdateWeaponUI(self, other);
    }
    return result;
}

// Collects the pickups around the player, keeps the nearest one that is within its own range, and
// calls that one's onPickup with the player as the picker. What taking it means is left to the
// pickup.
RValue& pickupNearestItem(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@4298@qfl_Object_oPlayer_Create_0", 130);
    ResultUndefined(result);
    frame.Line(131);
    // Stays at -4 when nothing qualifies, and the call at the end is then skipped.
    RValue nearest = Real(-4);
    frame.Line(132);
    // Far above any distance the 128 pixel search can yield, so the first pickup in range always
    // beats it.
    RValue best = Real(999999);
    frame.Line(134);
    // GameMaker does not collect lists by itself, so the destroy call after the loop must be
    // reached; the loop therefore skips entries with continue and never returns.
    const RValue list = Call(fn_ds_list_create, self, other);
    frame.Line(135);
    {
        // Asking for oPickup also finds its children. The list need not be ordered, as the loop
        // looks for the nearest itself.
        const RValue x = Get(self, var_x), y = Get(self, var_y), reach = Real(128), object = Real(oPickup),
                     precise = Bool(false), notme = Bool(true), ordered = Bool(false);
        // The circle tests collision masks, while the loop measures from position to position. A
        // pickup_range above 128 therefore widens the highlight but does not bring in pickups the
        // circle misses.
        Call(fn_collision_circle_list, self, other, {&x, &y, &reach, &object, &precise, &notme, &list, &ordered});
    }
    frame.Line(137);
    for (RValue i = Real(0); Less(i, Call(fn_ds_list_size, self, other, {&list})); ++i) {
        frame.Line(138);
        const RValue item = Call(fn_ds_list_find_value, self, other, {&list, &i});
        frame.Line(139);
        if (!Truth(Call(fn_instance_exists, self, other, {&item})))
            continue;
        frame.Line(140);
        const RValue x = Get(self, var_x), y = Get(self, var_y), ix = VariableOf(item, var_x, self, other),
                     iy = VariableOf(item, var_y, self, other);
        const RValue d = Call(fn_point_distance, self, other, {&x, &y, &ix, &iy});
        // Strictly nearer: on a tie the earlier entry stays.
        frame.Line(141);
        // Both tests must hold, so a nearer pickup with a short range does not block a farther
        // one: at distance 50 with range 40 it is passed over, and one at 90 with range 128 is
        // taken.
        if (Less(d, best) && LessEqual(d, VariableOf(item, var_pickup_range, self, other))) {
            frame.Line(142);
            best = d;
            frame.Line(143);
            nearest = item;
        }
        frame.Line(137);
    }
    frame.Line(147);
    // Freed before onPickup runs, so the list is gone whatever the handler does.
    Call(fn_ds_list_destroy, self, other, {&list});
    frame.Line(149);
    if (!EqualQuiet(nearest, Real(-4))) {
        frame.Line(150);
        const RValue id = Get(self, var_id);
        CallOf(nearest, var_onPickup, self, other, {&id});
    }
    return result;
}

// The order matters: timers and energy come first, then the dash or walk sets the speeds,
// knockback decays, and the position moves once. Facing, listener, dropping and picking up follow
// and so use the new position. A dead player does none of this.
void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oPlayer_Step_0");
    frame.Line(1);
    if (Truth(Get(self, var_is_dead)))
        return;
    frame.Line(3);
    const RValue dt = GlobalRead(var_dt_steady);

    // Aim and fire the held gun.
    frame.Line(6);
    const RValue gun = Get(self, var_gun);
    if (Truth(Call(fn_instance_exists, self, other, {&gun}))) {
        frame.Line(7);
        const RValue button = Real(kMouseLeft);
        bool firing = Truth(Call(fn_mouse_check_button, self, other, {&button}));
        // The interface is asked only while the button is down; using it holds fire.
        if (firing)
            firing = !Truth(CallMember(GlobalRead(var_game_ui), var_isInteracting, self));
        // Written in every step, also as false, so letting go of the button stops the gun.
        SetVariableOf(gun, var_is_firing, Bool(firing));
        frame.Line(8);
        const RValue gx = VariableOf(gun, var_x, self, other), gy = VariableOf(gun, var_y, self, other);
        const RValue mx = Builtin(var_mouse_x, self), my = Builtin(var_mouse_y, self);
        // Measured from the gun and not from the player, so its line passes through the mouse even
        // though the two positions differ.
        SetVariableOf(gun, var_image_angle, Call(fn_point_direction, self, other, {&gx, &gy, &mx, &my}));
    }

    // Invulnerability; its end restores white and full opacity.
    frame.Line(12);
    // Hits and dashes share this flag and timer, so the red tint and the transparency are both
    // cleared by the same expiry.
    if (Truth(Get(self, var_invulnerable))) {
        frame.Line(13);
        Set(self, var_invulnerable_timer, Get(self, var_invulnerable_timer) - dt);
        frame.Line(14);
        if (LessEqual(Get(self, var_invulnerable_timer), Real(0))) {
            frame.Line(15);
            Set(self, var_invulnerable, Bool(false));
            frame.Line(16);
            Set(self, var_image_blend, Real(kWhite));
            frame.Line(17);
            Set(self, var_image_alpha, Real(1));
        }
    }

    // Energy regenerates only outside dashes.
    frame.Line(22);
    if (!Truth(Get(self, var_is_dashing)) && Less(Get(self, var_dash_energy), Get(self, var_dash_energy_max))) {
        frame.Line(23);
        const RValue cap = Get(self, var_dash_energy_max);
        const RValue gained = Get(self, var_dash_energy) + Get(self, var_energy_regen) * dt;
        // The minimum stops an overshoot: 99.8 plus 30 / 60 would be 100.3 and becomes 100.
        Set(self, var_dash_energy, Call(fn_min, self, other, {&cap, &gained}));
    }

    frame.Line(27);
    // Comes before the dash branch, so a dash that starts now already moves the player in this
    // step.
    if (Pressed(self, other, kKeyShift)) {
        frame.Line(28);
        CallOwn(self, other, var_startDash);
    }

    frame.Line(32);
    // During a dash the speeds are written afresh from the stored direction, so keys, damping and
    // the speed cap have no effect.
    if (Greater(Get(self, var_dash_timer), Real(0))) {
        frame.Line(33);
        Set(self, var_h_speed, Get(self, var_dash_dir_x) * Get(self, var_dash_speed));
        frame.Line(34);
        Set(self, var_v_speed, Get(self, var_dash_dir_y) * Get(self, var_dash_speed));
        frame.Line(36);
        // At 60 steps a second, 1/12 of a second lasts about five steps.
        Set(self, var_dash_timer, Get(self, var_dash_timer) - dt);
        // The after-image: the struct's sprite_index is set on the fader
        // before its Create event.
        frame.Line(39);
        {
            // One image is left per dashing step, at the position from before this step's move.
            const RValue x = Get(self, var_x), y = Get(self, var_y);
            const RValue layer = str::oPlayer_layPlayer, fader = Real(oFader);
            frame.Line(44);
            const RValue sprite = Get(self, var_sprite_index);
            const RValue image = StructLiteral(var____struct___128, Literal128, self, other, {&sprite});
            frame.Line(39);
            Call(fn_instance_create_layer, self, other, {&x, &y, &layer, &fader, &image});
        }
        frame.Line(47);
        if (LessEqual(Get(self, var_dash_timer), Real(0))) {
            frame.Line(48);
            Set(self, var_dash_timer, Real(0));
            frame.Line(49);
            // The speeds are not cleared here. The player leaves the dash at 900 and the walking
            // branch damps that down from the next step on.
            Set(self, var_is_dashing, Bool(false));
        }
    } else {
        // Walking: unit-length input, acceleration, damping, the cap.
        frame.Line(53);
        // Opposite keys cancel out to 0. Below, S counts as positive because y grows downwards.
        RValue ix = Real(double(Held(self, other, kKeyD)) - double(Held(self, other, kKeyA)));
        frame.Line(54);
        RValue iy = Real(double(Held(self, other, kKeyS)) - double(Held(self, other, kKeyW)));
        frame.Line(56);
        const RValue length = Length(self, other, ix, iy);
        // Keeps diagonals from being faster: (1, 1) has length 1.414 and becomes about (0.707,
        // 0.707). With no key the length is 0 and the division is skipped.
        if (Greater(length, Real(0))) {
            frame.Line(57);
            ix = Divide(ix, length);
            frame.Line(58);
            iy = Divide(iy, length);
        }
        frame.Line(61);
        const RValue acceleration = Get(self, var_acceleration);
        Set(self, var_h_speed, Get(self, var_h_speed) + ix * acceleration * dt);
        frame.Line(62);
        Set(self, var_v_speed, Get(self, var_v_speed) + iy * acceleration * dt);
        frame.Line(65);
        // Damping follows the acceleration, so it also acts on the speed just gained. From rest at
        // 60 steps a second the first step gives 5000 / 60 = 83.3, times 0.875, about 73.
        const RValue f = Decay(self, other, Get(self, var_friction), dt);
        frame.Line(66);
        Set(self, var_h_speed, Get(self, var_h_speed) * f);
        frame.Line(67);
        Set(self, var_v_speed, Get(self, var_v_speed) * f);
        frame.Line(70);
        const RValue speed = Length(self, other, Get(self, var_h_speed), Get(self, var_v_speed));
        frame.Line(71);
        // With Create's values input alone settles below 5000 / 8 = 625, so this limit comes into
        // play when acceleration, friction or move_speed are changed. Both parts are scaled alike,
        // which keeps the direction.
        if (Greater(speed, Get(self, var_move_speed))) {
            frame.Line(72);
            Set(self, var_h_speed, Divide(Get(self, var_h_speed), speed) * Get(self, var_move_speed));
            frame.Line(73);
            Set(self, var_v_speed, Divide(Get(self, var_v_speed), speed) * Get(self, var_move_speed));
        }
        frame.Line(77);
        // Without input the timer and the offset keep their last values, so the sprite stops in
        // mid-bob instead of snapping back.
        if (NotEqual(ix, Real(0)) || NotEqual(iy, Real(0))) {
            frame.Line(78);
            Set(self, var_bob_timer, Get(self, var_bob_timer) + dt.MulReal(10));
            frame.Line(79);
            const RValue phase = Get(self, var_bob_timer);
            Set(self, var_image_y_offset, Call(fn_sin, self, other, {&phase}).MulReal(4));
        }
    }

    // Knockback: a short one is dropped after this step's decay.
    frame.Line(84);
    // Measured before the decay. At 60 steps a second a push of 1.05 shrinks to about 0.95 and
    // survives this step; the next step finds it below 1 and clears it. Without the cut it would
    // fade on in ever smaller amounts.
    const RValue kb = Length(self, other, Get(self, var_knockback_x), Get(self, var_knockback_y));
    frame.Line(85);
    if (Greater(kb, Real(0))) {
        frame.Line(86);
        const RValue k = Decay(self, other, Get(self, var_knockback_friction), dt);
        frame.Line(87);
        Set(self, var_knockback_x, Get(self, var_knockback_x) * k);
        frame.Line(88);
        Set(self, var_knockback_y, Get(self, var_knockback_y) * k);
        frame.Line(89);
        if (Less(kb, Real(1))) {
            frame.Line(90);
            Set(self, var_knockback_x, Real(0));
            frame.Line(91);
            Set(self, var_knockback_y, Real(0));
        }
    }

    frame.Line(96);
    // Knockback joins the speed only here, so walking friction and the speed cap do not touch it,
    // and startDash does not see it.
    Set(self, var_x, Get(self, var_x) + (Get(self, var_h_speed) + Get(self, var_knockback_x)) * dt);
    frame.Line(97);
    Set(self, var_y, Get(self, var_y) + (Get(self, var_v_speed) + Get(self, var_knockback_y)) * dt);
    frame.Line(100);
    // Set after the move, so the facing fits the new position; dropGun below throws along it.
    Set(self, var_image_angle, AimAngle(self, other));
    frame.Line(103);
    {
        const RValue x = Get(self, var_x), y = Get(self, var_y), z = Real(0);
        Call(fn_audio_listener_position, self, other, {&x, &y, &z});
    }

    frame.Line(106);
    const RValue held = Get(self, var_gun);
    // Handled before E, so when both are pressed in one step the pickup starts with empty hands.
    if (Pressed(self, other, kKeyQ) && Truth(Call(fn_instance_exists, self, other, {&held}))) {
        frame.Line(107);
        CallOwn(self, other, var_dropGun);
    }
    frame.Line(111);
    if (Pressed(self, other, kKeyE)) {
        frame.Line(112);
        CallOwn(self, other, var_pickupNearestItem);
    }
}

// other is the enemy. Its position goes along as the source of the hit, so the blood flies away
// from it. No knockback is passed.
void CollisionParentEnemy(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oPlayer_Collision_oParentEnemy");
    frame.Line(1);
    const RValue enemy = SelfValue(other);
    const RValue damage = VariableOf(enemy, var_damage, self, other), x = VariableOf(enemy, var_x, self, other),
                 y = VariableOf(enemy, var_y, self, other);
    CallOwn(self, other, var_takeDamage, {&damage, &x, &y});
}

// Draws the player and, only while a live gun is held, four reticle marks around the mouse.
void Draw(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oPlayer_Draw_0");
    // Never rotated: the bob, the hit tint and the dash's transparency show.
    frame.Line(1);
    {
        const RValue sprite = Get(self, var_sprite_index), image = Get(self, var_image_index), x = Get(self, var_x),
                     y = Get(self, var_y) + Get(self, var_image_y_offset), xscale = Get(self, var_image_xscale),
                     yscale = Get(self, var_image_yscale), angle = Real(0), blend = Get(self, var_image_blend),
                     alpha = Get(self, var_image_alpha);
        Call(fn_draw_sprite_ext, self, other, {&sprite, &image, &x, &y, &xscale, &yscale, &angle, &blend, &alpha});
    }
    frame.Line(4);
    const RValue gun = Get(self, var_gun);
    if (!Truth(Call(fn_instance_exists, self, other, {&gun})))
        return;
    // The reticle frames the mouse at the width the gun's shots cover there.
    frame.Line(5);
    const RValue spread = VariableOf(gun, var_bullet_spread, self, other);
    frame.Line(6);
    RValue multi = Real(0);
    const RValue count = VariableOf(gun, var_bullet_count, self, other);
    // A volley of n bullets has n - 1 gaps: three bullets 10 degrees apart span 20.
    if (Greater(count, Real(1))) {
        frame.Line(7);
        multi = count.SubInt(1) * VariableOf(gun, var_multishot_angle, self, other);
    }
    frame.Line(9);
    // The spread counts on both sides of the aim, hence twice: a spread of 5 with the 20 from
    // above makes a cone of 30 degrees.
    const RValue cone = spread.MulReal(2) + multi;
    frame.Line(10);
    const RValue gx = VariableOf(gun, var_x, self, other), gy = VariableOf(gun, var_y, self, other);
    const RValue mx = Builtin(var_mouse_x, self), my = Builtin(var_mouse_y, self);
    const RValue dist = Call(fn_point_distance, self, other, {&gx, &gy, &mx, &my});
    frame.Line(11);
    const RValue halfCone = Divide(cone, Real(2));
    const RValue radians = Call(fn_degtorad, self, other, {&halfCone});
    // Half the cone's width at the mouse's distance: for 30 degrees at 200 pixels it is 200 *
    // tan(15), about 54.
    RValue r = dist * Call(fn_tan, self, other, {&radians});
    frame.Line(12);
    {
        const RValue least = Real(10);
        // Keeps the marks at least 10 pixels from the mouse when the gun is very accurate or the
        // mouse is close to it.
        r = Call(fn_max, self, other, {&r, &least});
    }
    frame.Line(14);
    const RValue a = VariableOf(gun, var_image_angle, self, other);
    const RValue sprite = SpriteRef(kReticleSprite), image = Real(0), one = Real(1), white = Real(kWhite);
    // The same sprite at quarter turns from the gun's angle: ahead, to both sides and behind. Each
    // mark is moved out by r and turned to match, so the whole reticle rotates with the aim.
    for (double turn : {0.0, 90.0, 180.0, -90.0}) {
        frame.Line(15);
        const RValue angle = a + Real(turn);
        const RValue x = mx + Call(fn_lengthdir_x, self, other, {&r, &angle});
        const RValue y = my + Call(fn_lengthdir_y, self, other, {&r, &angle});
        Call(fn_draw_sprite_ext, self, other, {&sprite, &image, &x, &y, &one, &one, &angle, &white, &one});
    }
}

}  // namespace player
}  // namespace qfl
