// oPlayer: walking with acceleration and exponential damping, the dash and
// its energy, knockback decay, aiming the held gun and the audio listener.
// Every rate is per second, scaled by dt_steady read once per step.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace player {

namespace {

// Virtual-key codes and the mouse button.
constexpr double kKeyShift = 16, kKeyW = 87, kKeyA = 65, kKeyS = 83, kKeyD = 68, kKeyQ = 81, kKeyE = 69;
constexpr double kMouseLeft = 1;
constexpr double kWhite = 0xFFFFFF;

bool Held(CInstance* self, CInstance* other, double key)
{
    const RValue k = Real(key);
    return Truth(Call(fn_keyboard_check, self, other, {&k}));
}
bool Pressed(CInstance* self, CInstance* other, double key)
{
    const RValue k = Real(key);
    return Truth(Call(fn_keyboard_check_pressed, self, other, {&k}));
}
RValue Length(CInstance* self, CInstance* other, const RValue& dx, const RValue& dy)
{
    const RValue zero = Real(0);
    return Call(fn_point_distance, self, other, {&zero, &zero, &dx, &dy});
}
RValue Decay(CInstance* self, CInstance* other, const RValue& rate, const RValue& dt)
{
    const RValue exponent = (rate * dt).MulReal(-1);
    return Call(fn_exp, self, other, {&exponent});
}
RValue AimAngle(CInstance* self, CInstance* other)
{
    const RValue x = Get(self, var_x), y = Get(self, var_y);
    const RValue mx = Builtin(var_mouse_x, self), my = Builtin(var_mouse_y, self);
    return Call(fn_point_direction, self, other, {&x, &y, &mx, &my});
}
void CallOwn(CInstance* self, CInstance* other, const NameSlot& method)
{
    CallValue(Get(self, method), self, other, {});
}

}  // namespace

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
    for (const auto& v : variables) {
        frame.Line(v.line);
        Set(self, *v.slot, v.value);
    }
    frame.Line(62);
    Set(self, var_startDash, MethodValue(startDash, Self(self)));
}

RValue& startDash(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@1867@qfl_Object_oPlayer_Create_0", 63);
    ResultUndefined(result);
    frame.Line(64);
    if (Greater(Get(self, var_dash_timer), Real(0)) || Less(Get(self, var_dash_energy), Get(self, var_dash_cost)))
        return result;
    frame.Line(67);
    const RValue h = Get(self, var_h_speed), v = Get(self, var_v_speed);
    const RValue length = Length(self, other, h, v);
    RValue dx, dy;
    frame.Line(70);
    if (Greater(length, Real(0))) {
        frame.Line(71);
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
    Set(self, var_invulnerable_timer, Get(self, var_dash_duration).MulReal(4));
    frame.Line(86);
    Set(self, var_image_alpha, Real(0.5));
    return result;
}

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
        if (firing)
            firing = !Truth(CallMember(GlobalRead(var_game_ui), var_isInteracting, self));
        SetVariableOf(gun, var_is_firing, Bool(firing));
        frame.Line(8);
        const RValue gx = VariableOf(gun, var_x, self, other), gy = VariableOf(gun, var_y, self, other);
        const RValue mx = Builtin(var_mouse_x, self), my = Builtin(var_mouse_y, self);
        SetVariableOf(gun, var_image_angle, Call(fn_point_direction, self, other, {&gx, &gy, &mx, &my}));
    }

    // Invulnerability; its end restores white and full opacity.
    frame.Line(12);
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
        Set(self, var_dash_energy, Call(fn_min, self, other, {&cap, &gained}));
    }

    frame.Line(27);
    if (Pressed(self, other, kKeyShift)) {
        frame.Line(28);
        CallOwn(self, other, var_startDash);
    }

    frame.Line(32);
    if (Greater(Get(self, var_dash_timer), Real(0))) {
        frame.Line(33);
        Set(self, var_h_speed, Get(self, var_dash_dir_x) * Get(self, var_dash_speed));
        frame.Line(34);
        Set(self, var_v_speed, Get(self, var_dash_dir_y) * Get(self, var_dash_speed));
        frame.Line(36);
        Set(self, var_dash_timer, Get(self, var_dash_timer) - dt);
        // The after-image: the struct's sprite_index is set on the fader
        // before its Create event.
        frame.Line(39);
        {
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
            Set(self, var_is_dashing, Bool(false));
        }
    } else {
        // Walking: unit-length input, acceleration, damping, the cap.
        frame.Line(53);
        RValue ix = Real(double(Held(self, other, kKeyD)) - double(Held(self, other, kKeyA)));
        frame.Line(54);
        RValue iy = Real(double(Held(self, other, kKeyS)) - double(Held(self, other, kKeyW)));
        frame.Line(56);
        const RValue length = Length(self, other, ix, iy);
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
        const RValue f = Decay(self, other, Get(self, var_friction), dt);
        frame.Line(66);
        Set(self, var_h_speed, Get(self, var_h_speed) * f);
        frame.Line(67);
        Set(self, var_v_speed, Get(self, var_v_speed) * f);
        frame.Line(70);
        const RValue speed = Length(self, other, Get(self, var_h_speed), Get(self, var_v_speed));
        frame.Line(71);
        if (Greater(speed, Get(self, var_move_speed))) {
            frame.Line(72);
            Set(self, var_h_speed, Divide(Get(self, var_h_speed), speed) * Get(self, var_move_speed));
            frame.Line(73);
            Set(self, var_v_speed, Divide(Get(self, var_v_speed), speed) * Get(self, var_move_speed));
        }
        frame.Line(77);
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
    Set(self, var_x, Get(self, var_x) + (Get(self, var_h_speed) + Get(self, var_knockback_x)) * dt);
    frame.Line(97);
    Set(self, var_y, Get(self, var_y) + (Get(self, var_v_speed) + Get(self, var_knockback_y)) * dt);
    frame.Line(100);
    Set(self, var_image_angle, AimAngle(self, other));
    frame.Line(103);
    {
        const RValue x = Get(self, var_x), y = Get(self, var_y), z = Real(0);
        Call(fn_audio_listener_position, self, other, {&x, &y, &z});
    }

    frame.Line(106);
    const RValue held = Get(self, var_gun);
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

}  // namespace player
}  // namespace qfl
