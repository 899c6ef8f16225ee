// oBulletProjectile: flies straight at its velocity and ends at the first
// enemy or player it touches, hurting it when the factions allow.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"

namespace qfl {
namespace projectile {

namespace {

// The body both collision events share; other is the touched instance.
void Hit(CScriptFrame& frame, CInstance* self, CInstance* other)
{
    frame.Line(2);
    const RValue target = SelfValue(other);
    // Faction and takeDamage are read only from a target that still exists.
    if (Truth(Call(fn_instance_exists, self, other, {&target}))) {
        frame.Line(3);
        // The decision takes both factions and the projectile's own friendly_fire flag; the
        // target's flag isn't asked.
        const RValue allowed = CallScript(canDamageTarget, self, other,
                                          {Get(self, var_faction), VariableOf(target, var_faction, self, other),
                                           Get(self, var_friendly_fire)});
        if (Truth(allowed)) {
            // The source is where the projectile was made, not where it is.
            frame.Line(4);
            const RValue damage = Get(self, var_damage), sx = Get(self, var_xstart), sy = Get(self, var_ystart),
                         knockback = Get(self, var_knockback);
            // The roles are swapped for this call: the touched instance is self and the projectile
            // is other. The arguments keep the order the beam uses too: damage, source x, source
            // y, knockback.
            CallValue(VariableOf(target, var_takeDamage, self, other), other, self, {&damage, &sx, &sy, &knockback});
        }
    }
    frame.Line(9);
    // Stands outside both tests, so the projectile is used up even by a target it may not hurt.
    Call(fn_instance_destroy, self, other);
}

}  // namespace

void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBulletProjectile_Create_0");
    frame.Line(2);
    // Adds nothing to the parent's defaults, among them damage 1 and a lifetime of 2 seconds,
    // which hold unless the shot overwrites them.
    Call(fn_event_inherited, self, other);
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBulletProjectile_Step_0");
    const RValue dt = GlobalRead(var_dt_steady);
    frame.Line(2);
    Set(self, var_life_timer, Get(self, var_life_timer) + dt);
    frame.Line(3);
    // Checked before the move, so an expired projectile doesn't travel in its last step. Speed
    // times lifetime bounds the range: 300 px/s for 2 s stays under 600 px.
    if (GreaterEqual(Get(self, var_life_timer), Get(self, var_lifetime))) {
        frame.Line(4);
        Call(fn_instance_destroy, self, other);
        frame.Line(5);
        return;
    }
    frame.Line(9);
    Set(self, var_x, Get(self, var_x) + Get(self, var_h_speed) * dt);
    frame.Line(10);
    Set(self, var_y, Get(self, var_y) + Get(self, var_v_speed) * dt);
    frame.Line(13);
    const RValue h = Get(self, var_h_speed), v = Get(self, var_v_speed);
    // A projectile without velocity has no heading, so it keeps the angle it has.
    if (NotEqual(h, Real(0)) || NotEqual(v, Real(0))) {
        frame.Line(14);
        const RValue zero = Real(0);
        Set(self, var_image_angle, Call(fn_point_direction, self, other, {&zero, &zero, &h, &v}));
    }
}

void CollisionParentEnemy(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBulletProjectile_Collision_oParentEnemy");
    Hit(frame, self, other);
}

void CollisionPlayer(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBulletProjectile_Collision_oPlayer");
    Hit(frame, self, other);
}

}  // namespace projectile
}  // namespace qfl
