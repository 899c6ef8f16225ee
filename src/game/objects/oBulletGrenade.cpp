// oBulletGrenade: slides with exponential damping and spins by the distance
// it travels, rests below 10 px/s, and at its fuse hands its values to an
// explosion and ends.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace grenade {

// Carries a thrown grenade from its slide to its explosion. Create takes the parent's bullet
// variables first, adds the fuse, blast and spin values, and stores explode as a method bound to
// this instance. Step checks the fuse before anything else, so a grenade at rest still goes off,
// and calls explode through that variable. The blast itself belongs to the oExplosion instance,
// which explode creates and fills before starting it.
void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBulletGrenade_Create_0");
    frame.Line(2);
    Call(fn_event_inherited, self, other);
    frame.Line(5);
    Set(self, var_grenade_lifetime, Real(2));
    frame.Line(6);
    Set(self, var_explosion_radius, Real(80));
    frame.Line(7);
    Set(self, var_explosion_damage, Real(30));
    frame.Line(8);
    Set(self, var_has_stopped, Bool(false));
    frame.Line(11);
    {
        // The friction differs per grenade, so equal throws spread out. The slide is roughly speed
        // / friction long: 400 px/s covers about 160 px at 2.5 and 80 px at 5.
        const RValue low = Real(2.5), high = Real(5);
        Set(self, var_friction, Call(fn_random_range, self, other, {&low, &high}));
    }
    frame.Line(12);
    {
        const RValue left = Real(-1), right = Real(1);
        // Gives -2 or 2, the degrees turned per pixel travelled; the sign picks the direction of
        // spin.
        Set(self, var_rotation_multiplier, Call(fn_choose, self, other, {&left, &right}).MulReal(2));
    }
    frame.Line(15);
    Set(self, var_explode, MethodValue(explode, Self(self)));
}

// Creates the explosion at the grenade's place, hands over the values, starts it and destroys the
// grenade. The result is undefined.
RValue& explode(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@365@qfl_Object_oBulletGrenade_Create_0", 15);
    ResultUndefined(result);
    frame.Line(17);
    const RValue x = Get(self, var_x), y = Get(self, var_y), layer = str::oBulletGrenade_layBullets,
                 object = Real(oExplosion);
    const RValue e = Call(fn_instance_create_layer, self, other, {&x, &y, &layer, &object});
    const struct {
        int32_t line;
        const NameSlot* to;
        const NameSlot* from;
    } handed[] = {
        {18, &var_radius, &var_explosion_radius}, {19, &var_damage, &var_explosion_damage},
        {20, &var_owner, &var_owner},             {21, &var_faction, &var_faction},
        {22, &var_friendly_fire, &var_friendly_fire}, {23, &var_knockback, &var_knockback},
    };
    // The new instance's Create has already run inside instance_create_layer, so these values
    // replace its defaults. Its damage comes from explosion_damage; the damage this grenade
    // inherited as a bullet isn't handed on.
    for (const auto& h : handed) {
        frame.Line(h.line);
        SetVariableOf(e, *h.to, Get(self, *h.from));
    }
    frame.Line(24);
    // Has to follow the loop, or the blast would run with the explosion's default radius, damage
    // and faction.
    CallOf(e, var_explode, self, other);
    frame.Line(26);
    Call(fn_instance_destroy, self, other);
    return result;
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBulletGrenade_Step_0");
    const RValue dt = GlobalRead(var_dt_steady);
    frame.Line(2);
    Set(self, var_life_timer, Get(self, var_life_timer) + dt);
    frame.Line(3);
    // The fuse is grenade_lifetime; the lifetime inherited from the parent isn't read here. The
    // return matters because explode has destroyed this instance.
    if (GreaterEqual(Get(self, var_life_timer), Get(self, var_grenade_lifetime))) {
        frame.Line(4);
        CallOwn(self, other, var_explode);
        frame.Line(5);
        return;
    }
    frame.Line(9);
    if (Truth(Get(self, var_has_stopped)))
        return;
    frame.Line(11);
    // The same step-rate independent damping as the blood's, exp(-friction * dt).
    const RValue exponent = (Get(self, var_friction) * dt).MulReal(-1);
    const RValue f = Call(fn_exp, self, other, {&exponent});
    frame.Line(12);
    Set(self, var_h_speed, Get(self, var_h_speed) * f);
    frame.Line(13);
    Set(self, var_v_speed, Get(self, var_v_speed) * f);
    frame.Line(16);
    const RValue h = Get(self, var_h_speed), v = Get(self, var_v_speed);
    const RValue squares = h * h + v * v;
    RValue s = Call(fn_sqrt, self, other, {&squares});
    frame.Line(19);
    // Exponential damping never quite reaches zero, so a threshold ends the slide. With the
    // velocity and s at 0 the lines below add nothing, and later steps return early at
    // has_stopped.
    if (Less(s, Real(10))) {
        frame.Line(20);
        Set(self, var_has_stopped, Bool(true));
        frame.Line(21);
        Set(self, var_h_speed, Real(0));
        frame.Line(22);
        Set(self, var_v_speed, Real(0));
        frame.Line(23);
        s = Real(0);
    }
    frame.Line(27);
    Set(self, var_x, Get(self, var_x) + Get(self, var_h_speed) * dt);
    frame.Line(28);
    Set(self, var_y, Get(self, var_y) + Get(self, var_v_speed) * dt);
    frame.Line(31);
    // s * dt is the distance covered in this step. At 300 px/s and dt 1/60 that is 5 px, a turn of
    // 10 degrees one way or the other.
    Set(self, var_image_angle, Get(self, var_image_angle) + s * dt * Get(self, var_rotation_multiplier));
}

}  // namespace grenade
}  // namespace qfl
