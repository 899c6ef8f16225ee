// The particle system's step and draw.
//
// step: the frame clock (delta-time mode only), the cap, the update gate,
// then one pass from the last particle down to the first. Particles added
// during the pass (children, extra death particles) lie above the walk and
// wait for the next update; a death particle put in place of its parent is
// not updated either, the walk having passed its index.
//
// Member values are copied out of a particle before any call that can add
// members (a step function, a constructor): a slot reference does not
// survive the particle's map growing.
#include "utilities/AdvancedParticleSystem_Internal.h"

#include "Files/Code/Code_Object.h"

namespace qfl {

using namespace apsdetail;

namespace {

// Runtime calls take their arguments by address, so constants used as arguments need named storage
// such as these.
const RValue kZero = RValue::Real(0);
const RValue kOne = RValue::Real(1);
const RValue kTrue = RValue::Bool(true);

// The exits of step and draw all go through here, so a caller gets undefined however early the
// call ends.
RValue& Done(RValue& result)
{
    result = RValue::Undefined();
    return result;
}

// The runtime's dcos and dsin take degrees, the unit the direction members are kept in.
RValue Dcos(const RValue& angle, CInstance* self, CInstance* other) { return Call(fn_dcos, self, other, {&angle}); }
RValue Dsin(const RValue& angle, CInstance* self, CInstance* other) { return Call(fn_dsin, self, other, {&angle}); }

// wiggle(-w, w, 0.2 t, life), the particle's static method called directly.
RValue Wiggle(const RValue& w, const RValue& t, const RValue& life, CInstance* self, CInstance* other)
{
    // The script interface wants pointers to mutable values, so the arguments are copied into
    // locals first. With w 5, t 1 and life 12 the call becomes wiggle(-5, 5, 0.2, 12).
    RValue low = Neg(w), high = w, duration = t.MulReal(0.2), phase = life;
    RValue* args[] = {&low, &high, &duration, &phase};
    RValue result = RValue::Undefined();
    aps::wiggle(self, other, result, 4, args);
    return result;
}

// The update of one particle (self) of the system (other) with time step t.
void UpdateParticle(ZRObjectBase* p, ZRObjectBase* sys, const RValue& t, const RValue& index, CInstance* self,
                    CInstance* other)
{
    // M yields a reference into the particle itself, so writing through it changes the particle.
    // Values needed across a call are copied into plain RValue locals instead.
    auto M = [p](const NameSlot& slot) -> RValue& { return Member(p, slot); };

    // Motion under speed, gravity and point gravity.
    const RValue direction = M(var_direction), speed = M(var_speed);
    // The displacement is summed in dx and dy and applied once below. Room y grows downward, hence
    // the negated sine: direction 90 at speed 4 with t 1 gives dx 0 and dy -4, which is up.
    RValue dx = Dcos(direction, self, other) * speed * t;
    RValue dy = Neg(Dsin(direction, self, other)) * speed * t;
    // Gravity builds up in its own member and leaves speed and direction alone. With gravity_speed
    // 0.1 and t 1, starting from 0, the pull adds 0.1, then 0.2, then 0.3 to successive moves. A
    // gravity_speed of 0 skips the block, so gravity already built up has no effect then.
    if (NotEqual(M(var_gravity_speed), kZero)) {
        M(var_gravity) += M(var_gravity_speed) * t;
        const RValue gd = M(var_gravity_direction), g = M(var_gravity);
        dx += Dcos(gd, self, other) * g * t;
        dy += Neg(Dsin(gd, self, other)) * g * t;
    }
    // This pull builds up like gravity, but its angle is worked out anew at each update, from the
    // position before this move towards the point.
    if (NotEqual(M(var_point_gravity_speed), kZero)) {
        M(var_point_gravity) += M(var_point_gravity_speed) * t;
        const RValue x = M(var_x), y = M(var_y), px = M(var_point_gravity_x), py = M(var_point_gravity_y);
        const RValue a = Call(fn_point_direction, self, other, {&x, &y, &px, &py});
        const RValue g = M(var_point_gravity);
        dx += Dcos(a, self, other) * g * t;
        dy += Neg(Dsin(a, self, other)) * g * t;
    }
    // The old position has to be stored before dx and dy are added, or previous and current would
    // be equal.
    M(var_x_previous) = M(var_x);
    M(var_y_previous) = M(var_y);
    M(var_x) += dx;
    M(var_y) += dy;
    // Life is counted in units of t and drops before the step function runs, so that function sees
    // the moved particle and its remaining life. The death test comes last, so a particle whose
    // life runs out here still gets the rest of this update.
    M(var_life) -= t;

    // The function is copied out and called with the particle as self and the system as other. A
    // value that is not a method is skipped.
    const RValue function = M(var_step_function);
    if (Truth(Call(fn_is_method, self, other, {&function})))
        CallValue(function, self, other, {});

    // Animation, colour and alpha over the life spent.
    const RValue type = M(var_part_type);
    // Stretching spreads the sprite's images over the whole life: with 8 images and life 15 of 20,
    // subimg is 8 - 0.75 * 8 = 2. Without it the image advances by one per update, whatever t is.
    if (Equal(Read(type, var_part_animate, self, other), kTrue)) {
        if (Equal(Read(type, var_part_stretch, self, other), kTrue)) {
            const RValue sprite = M(var_sprite);
            const RValue m = Call(fn_sprite_get_number, self, other, {&sprite});
            M(var_subimg) = m - Divide(M(var_life), M(var_life_max)) * m;
        } else {
            M(var_subimg) += kOne;
        }
    }
    if (Truth(M(var_colors_enabled))) {
        // The life spent runs from 0 at full life to 1 at life 0, and each half blends one pair of
        // colours. Spent 0.25 gives color1 to color2 at 0.5; spent 0.75 gives color2 to color3 at
        // 0.5. At exactly 0.5 the first pair is used at amount 1, which is color2, so the halves
        // join without a jump.
        const RValue spent = kOne - Divide(M(var_life), M(var_life_max));
        const bool first = LessEqual(spent, Real(0.5));
        const RValue a = first ? M(var_color1) : M(var_color2), b = first ? M(var_color2) : M(var_color3);
        const RValue amount = first ? spent.MulInt(2) : spent.MulInt(2).SubInt(1);
        M(var_color) = Call(fn_merge_colour, self, other, {&a, &b, &amount});
    }
    // Alpha uses the same two halves with a linear blend. For alphas 1, 1, 0 and spent 0.9 the
    // amount is 0.8 and the result 0.2.
    if (Truth(M(var_alpha_blend_enabled))) {
        const RValue spent = kOne - Divide(M(var_life), M(var_life_max));
        const bool first = LessEqual(spent, Real(0.5));
        const RValue a = first ? M(var_alpha1) : M(var_alpha2), b = first ? M(var_alpha2) : M(var_alpha3);
        const RValue amount = first ? spent.MulInt(2) : spent.MulInt(2).SubInt(1);
        M(var_alpha) = Call(fn_lerp, self, other, {&a, &b, &amount});
    }

    // Growth and wiggle of direction, speed, angle and size.
    if (NotEqual(M(var_direction_increase), kZero))
        M(var_direction) += M(var_direction_increase) * t;
    // The offset is added to the direction itself, so wiggles accumulate from update to update and
    // also steer later moves.
    if (NotEqual(M(var_direction_wiggle), kZero)) {
        const RValue w = Wiggle(M(var_direction_wiggle), t, M(var_life), self, other);
        M(var_direction) += w;
    }
    // A speed at 0 or below stays there.
    if (NotEqual(M(var_speed_increase), kZero) && Greater(M(var_speed), kZero))
        M(var_speed) += M(var_speed_increase) * t;
    // Speed is tested again because the increase above may just have brought it to 0 or below; the
    // wiggle must not lift it again in that case.
    if (NotEqual(M(var_speed_wiggle), kZero) && Greater(M(var_speed), kZero)) {
        const RValue w = Wiggle(M(var_speed_wiggle), t, M(var_life), self, other);
        M(var_speed) += w;
    }
    // A relative angle copies the direction after its growth and wiggle, and angle_increase is
    // ignored. Since the copy is renewed at each update, the angle wiggle below does not
    // accumulate in this mode.
    if (Truth(M(var_angle_relative)))
        M(var_angle) = M(var_direction);
    else if (NotEqual(M(var_angle_increase), kZero))
        M(var_angle) += M(var_angle_increase) * t;
    if (NotEqual(M(var_angle_wiggle), kZero)) {
        const RValue w = Wiggle(M(var_angle_wiggle), t, M(var_life), self, other);
        M(var_angle) += w;
    }
    if (NotEqual(M(var_size_increase), kZero)) {
        const RValue grow = M(var_size_increase) * t;
        M(var_x_size) += grow;
        M(var_y_size) += grow;
    }
    // Each axis makes its own wiggle call, whereas the growth above adds one shared amount to
    // both.
    if (NotEqual(M(var_size_wiggle), kZero)) {
        const RValue wx = Wiggle(M(var_size_wiggle), t, M(var_life), self, other);
        M(var_x_size) += wx;
        const RValue wy = Wiggle(M(var_size_wiggle), t, M(var_life), self, other);
        M(var_y_size) += wy;
    }

    // Children of the type's step emission, at this particle's position.
    const RValue stepNumber = Read(type, var_part_step_number, self, other);
    if (NotEqual(stepNumber, kZero)) {
        // The interval is the timer span per child: a step number of 4 gives 0.25. The division
        // relies on the test for 0 above.
        const RValue interval = Divide(kOne, stepNumber);
        if (Equal(MemberGet(sys, var_part_system_deltatime_is_enabled), kTrue))
            Write(type, var_spawn_timer,
                  Read(type, var_spawn_timer, self, other) + GlobalRead(var_particle_system_deltatime));
        // In delta-time mode the count is the whole intervals held by the timer: timer 0.6 over
        // interval 0.25 gives 2 children. Otherwise the step number itself is the count, cut to a
        // whole number, so 2.7 makes 2 and 0.5 makes none. The timer belongs to the type, so
        // particles of one type share it.
        const int32_t count =
            Truth(MemberGet(sys, var_part_system_deltatime_is_enabled))
                ? CreationCount(Floor(fn_floor, self, other, Divide(Read(type, var_spawn_timer, self, other), interval)))
                : CreationCount(stepNumber);
        for (int32_t n = 0; n < count; ++n) {
            const RValue child = NewParticle(Read(type, var_part_step_type, self, other), self, other);
            Write(child, var_x, MemberGet(p, var_x));
            Write(child, var_y, MemberGet(p, var_y));
            const RValue list = MemberGet(sys, var_particle_array);
            Call(fn_array_push, self, other, {&list, &child});
            // Taking the remainder removes the intervals just used and keeps the rest: 0.6 becomes
            // 0.1, and further rounds leave it at 0.1. With no child made the timer is untouched
            // and goes on growing.
            RValue timer = Read(type, var_spawn_timer, self, other);
            timer %= interval;
            Write(type, var_spawn_timer, timer);
        }
    }

    // Death: replaced in place by its first death particle, or removed.
    if (!LessEqual(MemberGet(p, var_life), kZero))
        return;
    const RValue deathType = MemberGet(p, var_death_part);
    if (NotEqual(deathType, RValue::Undefined())) {
        // The values the death particles inherit are copied before the first constructor call, so
        // each of them gets the same emitter and position.
        const RValue emitter = MemberGet(p, var_emitter), x = MemberGet(p, var_x), y = MemberGet(p, var_y);
        auto Make = [&] {
            const RValue made = NewParticle(deathType, self, other);
            Write(made, var_emitter, emitter);
            Write(made, var_x, x);
            Write(made, var_y, y);
            return made;
        };
        const RValue first = Make();
        const RValue list = MemberGet(sys, var_particle_array);
        // Overwriting the slot keeps the array's length and the other indexes as they are, so the
        // walk in step is not disturbed.
        Call(fn_array_set, self, other, {&list, &index, &first});
        // One death particle already exists, so a death_number of 3 pushes 2 more, and 1 or less
        // pushes none.
        const int32_t more = CreationCount(MemberGet(p, var_death_number).SubInt(1));
        for (int32_t n = 0; n < more; ++n) {
            const RValue made = Make();
            const RValue now = MemberGet(sys, var_particle_array);
            Call(fn_array_push, self, other, {&now, &made});
        }
        // Without this return the deletion below would remove the replacement just stored at this
        // index.
        return;
    }
    // Deleting shifts the higher elements down by one, which the downward walk tolerates: after
    // index 3 goes, the old 4 sits at 3 and the walk continues at 2.
    const RValue list = MemberGet(sys, var_particle_array);
    Call(fn_array_delete, self, other, {&list, &index, &kOne});
}

}  // namespace

namespace aps {

RValue& step(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_step@anon@2770@advanced_part_system@AdvancedParticleSystem");
    if (!self)
        return Done(result);
    ZRObjectBase* sys = Self(self);
    auto M = [sys](const NameSlot& slot) -> RValue& { return Member(sys, slot); };

    // The frame clock: the first long frame is replaced by the one before
    // it, every further long frame in a row is cut to 1 / minFPS.
    if (Truth(M(var_part_system_deltatime_is_enabled))) {
        M(var_dtPrevious) = M(var_dt);
        // delta_time is in microseconds, so dt is in seconds.
        M(var_dt) = Divide(Builtin(var_delta_time, self), Real(1000000));
        const RValue longest = Divide(kOne, M(var_minFPS));
        // With minFPS 20 the limit is 0.05. After a frame of 0.016, two frames of 0.3 in a row
        // give 0.016 and then 0.05; the next frame within the limit clears the flag.
        if (Greater(M(var_dt), longest)) {
            if (Truth(M(var_dtRestored))) {
                M(var_dt) = longest;
            } else {
                M(var_dt) = M(var_dtPrevious);
                M(var_dtRestored) = RValue::Bool(true);
            }
        } else {
            M(var_dtRestored) = RValue::Bool(false);
        }
        // The scaled time goes into a global that the step emission reads as well. Each system in
        // this mode rewrites it before its own particles are updated.
        SetGlobal(var_particle_system_deltatime, M(var_dt) * M(var_scale));
    }

    frame.Line(14);
    const RValue list = M(var_particle_array);
    RValue n = Call(fn_array_length, self, other, {&list});
    // With no particles the call ends before the update timer is advanced, so the gate's count
    // stands still meanwhile.
    if (!Greater(n, kZero))
        return Done(result);

    // The cap drops particles at random.
    if (Greater(n, M(var_part_system_max_count))) {
        const int32_t excess = RepeatCount(n - M(var_part_system_max_count));
        for (int32_t e = 0; e < excess; ++e) {
            // irandom includes its upper bound, so the bound is the last index. Lowering n with
            // each deletion keeps that bound right, and the walk below relies on the same n.
            const RValue last = n.SubInt(1);
            const RValue index = Call(fn_irandom, self, other, {&last});
            n = n.SubInt(1);
            const RValue now = M(var_particle_array);
            Call(fn_array_delete, self, other, {&now, &index, &kOne});
        }
    }

    frame.Line(22);
    RValue t = Truth(M(var_part_system_deltatime_is_enabled)) ? GlobalRead(var_particle_system_deltatime) : kOne;
    RValue i = n.SubInt(1);
    // At 60 fps and an update rate of 30, k is 2: one update per two calls, with t doubled to
    // cover both. At an update rate of 120 the quotient is 0.5 and the maximum raises k to 1, so a
    // call never runs more than one update.
    const RValue rate = Divide(Builtin(var_fps, self), M(var_part_system_update_fps));
    const RValue k = Call(fn_max, self, other, {&kOne, &rate});
    t = t * k;

    // The update gate: k calls per update.
    M(var_part_system_update_timer) += kOne;
    if (!GreaterEqual(M(var_part_system_update_timer), k))
        return Done(result);
    // Subtracting k instead of clearing the timer keeps the fraction. With k 1.5 the timer goes 1,
    // 2 (update, 0.5 left), 1.5 (update, 0 left): two updates in three calls.
    M(var_part_system_update_timer) -= k;

    frame.Line(30);
    // The number of rounds is fixed before the first update, so particles pushed during the pass
    // do not lengthen it.
    const int32_t walk = RepeatCount(n);
    for (int32_t w = 0; w < walk; ++w) {
        // The array is fetched again in each round because updates change it. The element is
        // tested before its object pointer is used.
        const RValue element = Element(MemberGet(sys, var_particle_array), i);
        if (Truth(Call(fn_is_struct, self, other, {&element})))
            UpdateParticle(element.obj, sys, t, i, reinterpret_cast<CInstance*>(element.obj), self);
        i = i.SubInt(1);
    }
    return Done(result);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_draw@anon@9768@advanced_part_system@AdvancedParticleSystem");
    if (!self)
        return Done(result);
    ZRObjectBase* sys = Self(self);
    const RValue white = Real(16777215);

    const RValue list = MemberGet(sys, var_particle_array);
    const RValue n = Call(fn_array_length, self, other, {&list});
    if (Greater(n, kZero)) {
        const int32_t count = RepeatCount(n);
        // Drawing runs from the first element up, so later particles cover earlier ones.
        for (int32_t i = 0; i < count; ++i) {
            const RValue element = Element(MemberGet(sys, var_particle_array), Real(i));
            if (!Truth(Call(fn_is_struct, self, other, {&element})))
                continue;
            // with the particle as self and the system as other.
            ZRObjectBase* p = element.obj;
            CInstance* ps = reinterpret_cast<CInstance*>(p);
            const RValue sprite = MemberGet(p, var_sprite), alpha = MemberGet(p, var_alpha);
            // Skipping comes before the blend mode is touched, so there is nothing to reset.
            if (Equal(sprite, RValue::Undefined()) || Equal(alpha, kZero))
                continue;
            frame.Line(9);
            if (Truth(MemberGet(p, var_additiveblend))) {
                const RValue additive = kOne;
                Call(fn_gpu_set_blendmode, ps, self, {&additive});
            }
            const RValue subimg = MemberGet(p, var_subimg), x = MemberGet(p, var_x), y = MemberGet(p, var_y);
            const RValue xs = MemberGet(p, var_x_size), ys = MemberGet(p, var_y_size), angle = MemberGet(p, var_angle);
            const RValue color = MemberGet(p, var_color);
            // The short call has no arguments for size, angle, colour or alpha, so it is used only
            // when all of them are neutral; one differing value needs the extended call.
            if (Equal(xs, kOne) && Equal(ys, kOne) && Equal(angle, kZero) && Equal(color, white) && Equal(alpha, kOne))
                Call(fn_draw_sprite, ps, self, {&sprite, &subimg, &x, &y});
            else
                Call(fn_draw_sprite_ext, ps, self, {&sprite, &subimg, &x, &y, &xs, &ys, &angle, &color, &alpha});
            // The blend mode outlasts the draw call, so it is put back to normal before the next
            // particle is drawn.
            if (Truth(MemberGet(p, var_additiveblend))) {
                const RValue normal = kZero;
                Call(fn_gpu_set_blendmode, ps, self, {&normal});
            }
        }
    }

    // Debug outlines of the emitters, in half-transparent red.
    frame.Line(30);
    // The outlines do not depend on live particles: an empty system in debug mode still shows its
    // emitters.
    if (!Truth(MemberGet(sys, var_part_system_debug_mode)))
        return Done(result);
    const RValue emitters = MemberGet(sys, var_emitters_array);
    const RValue count = Call(fn_array_length, self, other, {&emitters});
    if (!Greater(count, kZero))
        return Done(result);
    // The drawing colour and alpha are shared by all later drawing, so they are saved here and
    // restored after the loop. The returns above come before any change to them.
    const RValue colour = Call(fn_draw_get_color, self, other), alpha = Call(fn_draw_get_alpha, self, other);
    // Colours keep red in the lowest byte, so 255 is pure red.
    const RValue red = Real(255), half = Real(0.5), outline = RValue::Bool(true);
    Call(fn_draw_set_colour, self, other, {&red});
    Call(fn_draw_set_alpha, self, other, {&half});
    const int32_t outlines = RepeatCount(count);
    for (int32_t i = 0; i < outlines; ++i) {
        const RValue element = Element(MemberGet(sys, var_emitters_array), Real(i));
        if (!Truth(Call(fn_is_struct, self, other, {&element})))
            continue;
        CInstance* es = reinterpret_cast<CInstance*>(element.obj);
        const RValue l = MemberGet(element.obj, var_x_left), t = MemberGet(element.obj, var_y_top);
        const RValue r = MemberGet(element.obj, var_x_right), d = MemberGet(element.obj, var_y_down);
        Call(fn_draw_rectangle, es, self, {&l, &t, &r, &d, &outline});
        // The diagonals start one pixel outside the left and top edges. A region from (10, 20) to
        // (50, 60) gets lines (9, 19) to (50, 60) and (9, 60) to (50, 19).
        const RValue l1 = l.SubInt(1), t1 = t.SubInt(1);
        Call(fn_draw_line, es, self, {&l1, &t1, &r, &d});
        Call(fn_draw_line, es, self, {&l1, &d, &r, &t1});
    }
    Call(fn_draw_set_colour, self, other, {&colour});
    Call(fn_draw_set_alpha, self, other, {&alpha});
    return Done(result);
}

}  // namespace aps

}  // namespace qfl
