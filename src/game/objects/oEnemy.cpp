// oEnemy: the ordinary enemy. It runs straight at the player at 100 px/s,
// keeps apart from the enemies near it, is pushed back by hits and bobs.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "objects/EnemyMotion.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"
#include "utilities/QuesselUsefulFunctions.h"

namespace qfl {
namespace enemy {

namespace {

constexpr double kChaseSpeed = 100;
constexpr double kPushRadius = 64, kPushForce = 1000;
constexpr double kGreen = 32768;

}  // namespace

// Shared by enemy::Step and boss::Step, which pass the velocity they want in pixels per second.
// The line argument is where this body starts in the caller's numbering, 9 and 39 there, and the
// offsets below are added to it.
void Move(CScriptFrame& frame, int32_t line, CInstance* self, CInstance* other, const RValue& vx, const RValue& vy)
{
    // The push from the enemies in the cells around: strongest at contact,
    // none at the radius or at the very same point.
    frame.Line(line);
    const RValue x = Get(self, var_x), y = Get(self, var_y), me = Get(self, var_id);
    const RValue nearby = CallScript(grid_get_nearby, self, other, {x, y});
    RValue sx = Real(0), sy = Real(0);
    const RValue n = Call(fn_array_length, self, other, {&nearby});
    for (RValue i = Real(0); Less(i, n); ++i) {
        frame.Line(line + 1);
        const RValue o = Call(fn_array_get_internal, self, other, {&nearby, &i});
        // The lookup around the own position can return this instance too, so it is skipped by id.
        if (EqualQuiet(o, me))
            continue;
        frame.Line(line + 2);
        const RValue dx = x - VariableOf(o, var_x, self, other), dy = y - VariableOf(o, var_y, self, other);
        const RValue d2 = dx * dx + dy * dy;
        frame.Line(line + 3);
        // Comparing squares spares the root for neighbours out of reach, and the test above zero
        // keeps the divisions by d below from dividing by zero.
        if (Greater(d2, Real(0)) && Less(d2, Real(kPushRadius * kPushRadius))) {
            frame.Line(line + 4);
            const RValue d = Call(fn_sqrt, self, other, {&d2});
            // A neighbour 16 px away gives 1000 * (1 - 16 / 64) = 750. The push equals the
            // ordinary chase speed of 100 at 57.6 px, so closer than that it outweighs the chase.
            const RValue s = Real(kPushForce) * (Real(1) - Divide(d, Real(kPushRadius)));
            frame.Line(line + 5);
            // dx / d and dy / d form a unit vector pointing away from the neighbour. Pushes are
            // summed without a cap, so opposite neighbours cancel and a crowd on one side adds up.
            sx = sx + Divide(dx, d) * s;
            sy = sy + Divide(dy, d) * s;
        }
        frame.Line(line + 1);
    }
    const RValue dt = GlobalRead(var_dt_steady);
    frame.Line(line + 8);
    if (NotEqual(Get(self, var_knockback_x), Real(0)) || NotEqual(Get(self, var_knockback_y), Real(0))) {
        frame.Line(line + 9);
        // Exponential decay makes the loss depend on elapsed time and not on the step count: two
        // steps of dt / 2 shrink the knockback as much as one of dt. A friction of 5 and a dt of
        // 0.02 keep exp(-0.1), about 90 %.
        const RValue exponent = (Get(self, var_knockback_friction) * dt).MulReal(-1);
        const RValue f = Call(fn_exp, self, other, {&exponent});
        frame.Line(line + 10);
        Set(self, var_knockback_x, Get(self, var_knockback_x) * f);
        Set(self, var_knockback_y, Get(self, var_knockback_y) * f);
        frame.Line(line + 11);
        const RValue kx = Get(self, var_knockback_x), ky = Get(self, var_knockback_y);
        const RValue squares = kx * kx + ky * ky;
        // The decay alone would never reach zero, so a remainder slower than 1 px/s is cleared and
        // the block is skipped from the next step on.
        if (Less(Call(fn_sqrt, self, other, {&squares}), Real(1))) {
            frame.Line(line + 12);
            Set(self, var_knockback_x, Real(0));
            Set(self, var_knockback_y, Real(0));
        }
    }
    frame.Line(line + 15);
    // Intent, push and knockback are all velocities, so they are added first and scaled by dt
    // once.
    Set(self, var_x, Get(self, var_x) + (vx + sx + Get(self, var_knockback_x)) * dt);
    frame.Line(line + 16);
    Set(self, var_y, Get(self, var_y) + (vy + sy + Get(self, var_knockback_y)) * dt);
    frame.Line(line + 18);
    Set(self, var_bob_timer, Get(self, var_bob_timer) + GlobalRead(var_dt_steady).MulReal(10));
    frame.Line(line + 19);
    const RValue phase = Get(self, var_bob_timer);
    // The timer gains 10 radians per second, so one bob takes about 0.63 s. The offset stays
    // within -4 and 4 and leaves y, which the movement and distances use, untouched.
    Set(self, var_image_y_offset, Call(fn_sin, self, other, {&phase}).MulReal(4));
}

// The common end of ordinary enemies and the boss, reached through their onDeath methods. The
// pickup call comes before the destroy, while the instance is still there to act as self. The kill
// goes into the global statistics that the death screen reads.
void Die(CScriptFrame& frame, int32_t line, CInstance* self, CInstance* other)
{
    frame.Line(line);
    if (Truth(CallScript(Chance, self, other, {Real(0.1)}))) {
        frame.Line(line + 1);
        CallScript(createRandomPickup, self, other, {});
    }
    frame.Line(line + 3);
    const RValue statistics = GlobalRead(var_statistics);
    SetVariableOf(statistics, var_kills, VariableOf(statistics, var_kills, self, other) + Real(1));
    frame.Line(line + 4);
    Call(fn_instance_destroy, self, other);
}

void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oEnemy_Create_0");
    frame.Line(1);
    // The parent's event runs first so that the values set below replace its own.
    Call(fn_event_inherited, self, other);
    frame.Line(3);
    Set(self, var_image_blend, Real(kGreen));
    frame.Line(4);
    // Copied from the blend, so it has to follow the tint above to become green as well.
    Set(self, var_blood_color, Get(self, var_image_blend));
    frame.Line(6);
    Set(self, var_onDeath, MethodValue(onDeath, Self(self)));
}

RValue& onDeath(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@124@qfl_Object_oEnemy_Create_0", 6);
    ResultUndefined(result);
    Die(frame, 7, self, other);
    return result;
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oEnemy_Step_0");
    frame.Line(2);
    const RValue player = Real(oPlayer);
    const RValue x = Get(self, var_x), y = Get(self, var_y);
    const RValue px = VariableOf(player, var_x, self, other), py = VariableOf(player, var_y, self, other);
    const RValue dir = Call(fn_point_direction, self, other, {&x, &y, &px, &py});
    frame.Line(5);
    const RValue speed = Real(kChaseSpeed);
    // The direction is in degrees and lengthdir splits the speed along it. A player 30 px right
    // and 40 px below gives vx 60 and vy 80.
    const RValue vx = Call(fn_lengthdir_x, self, other, {&speed, &dir});
    frame.Line(6);
    const RValue vy = Call(fn_lengthdir_y, self, other, {&speed, &dir});
    Move(frame, 9, self, other, vx, vy);
    frame.Line(31);
    // This is the direction measured before Move, so the facing ignores the displacement of this
    // step.
    Set(self, var_image_angle, dir);
}

}  // namespace enemy
}  // namespace qfl
