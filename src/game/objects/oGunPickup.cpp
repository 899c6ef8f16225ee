// oGunPickup: a weapon lying on the floor. It floats, slows down
// exponentially with its speed capped at 1200 px/s, spins 5 degrees a pixel
// travelled, draws the weapon tinted with its rarity and its name; taken, it
// gives the picker a new gun built from its definition (the held one thrown
// away first).
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"

namespace qfl {
namespace gun_pickup {

namespace {

// Carries a weapon definition in weapon_stats until somebody takes it. Step moves the pickup and
// works out a bobbing offset that only Draw uses, so the bob never alters the real position.
// onPickup is bound to the instance for others to call; it creates an oGun, hands the definition
// to that gun's setStats and ends the pickup. Draw reads the weapon's name without testing for -4,
// so weapon_stats must be filled in before the first draw.
constexpr double kWhite = 16777215;

}  // namespace

void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oGunPickup_Create_0");
    frame.Line(2);
    // Comes before the table below, so that this object's values win where the parent sets the
    // same variable.
    Call(fn_event_inherited, self, other);
    frame.Line(19);
    const RValue minus = Real(-1), plus = Real(1);
    // The sign picks the direction of the spin at random, once per pickup; the size is always 5.
    const RValue spin = Call(fn_choose, self, other, {&minus, &plus}).MulReal(5);
    const struct {
        int32_t line;
        const NameSlot* slot;
        RValue value;
    } variables[] = {
        {5, &var_weapon_stats, Real(-4)}, {6, &var_rarity, Real(-1)},      {9, &var_move_speed, Real(1200)},
        {10, &var_h_speed, Real(0)},      {11, &var_v_speed, Real(0)},     {12, &var_friction, Real(4)},
        {15, &var_bob_timer, Real(0)},    {16, &var_bob_speed, Real(2)},   {17, &var_bob_height, Real(4)},
        {18, &var_image_y_offset, Real(0)}, {19, &var_rotation_speed, spin}, {22, &var_pickup_hint, str::oGunPickup_hint},
    };
    for (const auto& v : variables) {
        frame.Line(v.line);
        Set(self, *v.slot, v.value);
    }
    frame.Line(25);
    Set(self, var_onPickup, MethodValue(onPickup, Self(self)));
}

// Argument 0 is the instance that takes the weapon. With no definition stored, -4, it returns at
// once and the pickup stays where it is.
RValue& onPickup(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@433@qfl_Object_oGunPickup_Create_0", 25);
    ResultUndefined(result);
    const RValue& picker = Arg(argc, args, 0);
    frame.Line(26);
    const RValue stats = Get(self, var_weapon_stats);
    if (EqualQuiet(stats, Real(-4)))
        return result;
    frame.Line(29);
    {
        const RValue held = VariableOf(picker, var_gun, self, other);
        // Has to happen before the picker's gun variable is overwritten below, while it still
        // refers to the held gun. The test covers a picker with empty hands.
        if (Truth(Call(fn_instance_exists, self, other, {&held}))) {
            frame.Line(30);
            CallOf(picker, var_dropGun, self, other);
        }
    }
    frame.Line(34);
    {
        const RValue x = Get(self, var_x), y = Get(self, var_y), layer = str::oGunPickup_layPickups,
                     object = Real(oGun);
        SetVariableOf(picker, var_gun, Call(fn_instance_create_layer, self, other, {&x, &y, &layer, &object}));
    }
    const RValue gun = VariableOf(picker, var_gun, self, other);
    frame.Line(35);
    // A new gun's owner is -4, and oGun's Step destroys a gun whose owner does not exist, so this
    // must be set before the gun's next step.
    SetVariableOf(gun, var_owner, picker);
    frame.Line(36);
    CallOf(gun, var_setStats, self, other, {&stats});
    frame.Line(37);
    SetVariableOf(gun, var_image_blend,
                  CallScript(getColorByRarity, self, other, {VariableOf(stats, var_rarity, self, other)}));
    frame.Line(38);
    // After setStats on purpose: that call copies faction and friendly_fire from the definition
    // when it has them, and these two values are meant to replace them.
    SetVariableOf(gun, var_faction, RValue::Int64(1));
    frame.Line(39);
    SetVariableOf(gun, var_friendly_fire, Bool(true));
    frame.Line(42);
    CallOf(Real(oControl), var_updateWeaponUI, self, other);
    frame.Line(45);
    Call(fn_instance_destroy, self, other);
    return result;
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oGunPickup_Step_0");
    frame.Line(1);
    Call(fn_event_inherited, self, other);
    const RValue dt = GlobalRead(var_dt_steady);
    frame.Line(4);
    Set(self, var_bob_timer, Get(self, var_bob_timer) + dt * Get(self, var_bob_speed));
    frame.Line(5);
    {
        const RValue phase = Get(self, var_bob_timer);
        // The phase is in radians and grows by 2 a second, so one full bob takes about 3.1 s and
        // moves the picture up to 4 px either way.
        Set(self, var_image_y_offset, Call(fn_sin, self, other, {&phase}) * Get(self, var_bob_height));
    }
    frame.Line(9);
    const RValue exponent = (Get(self, var_friction) * dt).MulReal(-1);
    // Damping that depends on elapsed time, not on the number of steps. With friction 4 and a step
    // of 1/60 s, f is about 0.94, so 600 px/s drops to about 561.
    const RValue f = Call(fn_exp, self, other, {&exponent});
    frame.Line(10);
    Set(self, var_h_speed, Get(self, var_h_speed) * f);
    frame.Line(11);
    Set(self, var_v_speed, Get(self, var_v_speed) * f);
    frame.Line(14);
    const RValue zero = Real(0), h = Get(self, var_h_speed), v = Get(self, var_v_speed);
    const RValue s = Call(fn_point_distance, self, other, {&zero, &zero, &h, &v});
    frame.Line(15);
    const RValue cap = Get(self, var_move_speed);
    // Scales both parts by the same factor, which keeps the direction: 1500 and 2000 make a speed
    // of 2500 and become 720 and 960, a speed of 1200. The division is reached only when s is
    // above the cap, so a pickup at rest never divides by zero.
    if (Greater(s, cap)) {
        frame.Line(16);
        Set(self, var_h_speed, Divide(h, s) * cap);
        frame.Line(17);
        Set(self, var_v_speed, Divide(v, s) * cap);
    }
    frame.Line(21);
    Set(self, var_x, Get(self, var_x) + Get(self, var_h_speed) * dt);
    frame.Line(22);
    Set(self, var_y, Get(self, var_y) + Get(self, var_v_speed) * dt);
    // The spin takes the speed before the cap.
    frame.Line(25);
    // At 600 px/s and a step of 1/60 s this adds 50 degrees for 10 px of travel, and the spin dies
    // away along with the movement.
    Set(self, var_image_angle, Get(self, var_image_angle) + Get(self, var_rotation_speed) * s * dt);
}

void Draw(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oGunPickup_Draw_0");
    frame.Line(1);
    Call(fn_event_inherited, self, other);
    // The bob is added here once, so the sprite and the name below it move together.
    const RValue x = Get(self, var_x), y = Get(self, var_y) + Get(self, var_image_y_offset);
    frame.Line(4);
    const RValue sprite = Get(self, var_sprite_index);
    // A negative index means no sprite; the name is still drawn.
    if (GreaterEqual(sprite, Real(0))) {
        frame.Line(5);
        const RValue image = Get(self, var_image_index), one = Real(1), angle = Get(self, var_image_angle),
                     blend = Get(self, var_image_blend);
        Call(fn_draw_sprite_ext, self, other, {&sprite, &image, &x, &y, &one, &one, &angle, &blend, &one});
    }
    frame.Line(8);
    // Text takes its alpha, colour and alignment from shared drawing state, which earlier drawing
    // may have changed, as oGun's yellow flash does. All three are therefore set before the name
    // is drawn, and they stay set afterwards.
    const RValue opaque = Real(1), white = Real(kWhite), centre = Real(1);
    Call(fn_draw_set_alpha, self, other, {&opaque});
    frame.Line(9);
    Call(fn_draw_set_colour, self, other, {&white});
    frame.Line(10);
    Call(fn_draw_set_halign, self, other, {&centre});
    frame.Line(11);
    const RValue ty = y + Real(32), name = VariableOf(Get(self, var_weapon_stats), var_name, self, other);
    Call(fn_draw_text, self, other, {&x, &ty, &name});
}

}  // namespace gun_pickup
}  // namespace qfl
