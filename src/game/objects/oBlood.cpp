// oBlood: one droplet. It slides with exponential damping, faces its motion
// and plays its frames once at 20 a second (at most one a step); at its
// last frame it stops dead. Once slower than 5 px/s it stamps one of the
// three splats into the decal layer, plays a splat sound and goes.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"

namespace qfl {
namespace blood {

namespace {

// Runs a droplet from its defaults to its splat. Create leaves the velocity at zero, so the
// creator has to set h_speed and v_speed before the first Step, or the droplet counts as resting
// at once. Step then works in a fixed order: damp, move, advance the frame, test for rest, turn.
// Reaching the last frame zeroes the velocity, which makes the rest test of that same step
// succeed, so a droplet ends by slowing down or by finishing its animation, whichever comes first.
// The splat goes into the global decals object, which control::Create has to have made by then.
constexpr int32_t kSplat1 = 13, kSplat2 = 14, kSplat3 = 16;
constexpr int32_t kSplatSound1 = 7, kSplatSound2 = 8;
constexpr double kRestSpeed = 5;

}  // namespace

void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oBlood_Create_0");
    // Each entry pairs the script line to report with the variable and its default. An image_speed
    // of 0 turns off the engine's own animation, leaving the frames to Step. A friction of 4 takes
    // 200 px/s below the rest speed in about 0.92 s, as ln(200 / 5) / 4 = 0.92.
    const struct {
        int32_t line;
        const NameSlot* slot;
        RValue value;
    } variables[] = {
        {2, &var_h_speed, Real(0)},        {3, &var_v_speed, Real(0)},          {4, &var_friction, Real(4)},
        {7, &var_image_speed, Real(0)},    {8, &var_anim_timer, Real(0)},       {9, &var_frame_duration, Real(0.05)},
        {10, &var_anim_loop, Bool(false)},
    };
    for (const auto& v : variables) {
        frame.Line(v.line);
        Set(self, *v.slot, v.value);
    }
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBlood_Step_0");
    const RValue dt = GlobalRead(var_dt_steady);
    const RValue decals = GlobalRead(var_decals);
    frame.Line(2);
    // The factor is exp(-friction * dt), so the damping doesn't depend on the step rate: two steps
    // of dt / 2 multiply to the same factor as one of dt. With friction 4 and dt 1/60 it is about
    // 0.936.
    const RValue exponent = (Get(self, var_friction) * dt).MulReal(-1);
    const RValue f = Call(fn_exp, self, other, {&exponent});
    frame.Line(3);
    Set(self, var_h_speed, Get(self, var_h_speed) * f);
    frame.Line(4);
    Set(self, var_v_speed, Get(self, var_v_speed) * f);
    frame.Line(7);
    // The move uses the speed already damped in this step; swapping the two would lengthen the
    // slide slightly.
    Set(self, var_x, Get(self, var_x) + Get(self, var_h_speed) * dt);
    frame.Line(8);
    Set(self, var_y, Get(self, var_y) + Get(self, var_v_speed) * dt);
    frame.Line(11);
    const RValue last = Get(self, var_image_number) - Real(1);
    if (Less(Get(self, var_image_index), last)) {
        frame.Line(12);
        Set(self, var_anim_timer, Get(self, var_anim_timer) + dt);
        frame.Line(13);
        if (GreaterEqual(Get(self, var_anim_timer), Get(self, var_frame_duration))) {
            frame.Line(14);
            // Subtracting the duration keeps the remainder for later steps. A dt of 0.12 on an
            // empty timer advances one frame and leaves 0.07, which is enough for another frame in
            // the next step.
            Set(self, var_anim_timer, Get(self, var_anim_timer) - Get(self, var_frame_duration));
            frame.Line(15);
            Set(self, var_image_index, Floor(fn_floor, self, other, Get(self, var_image_index)) + Real(1));
            frame.Line(18);
            if (!Truth(Get(self, var_anim_loop)) && GreaterEqual(Get(self, var_image_index), last)) {
                frame.Line(19);
                Set(self, var_image_index, last);
            }
        }
    }
    frame.Line(24);
    // Also true for a sprite with a single frame, where last is 0: such a droplet becomes a splat
    // in its first step.
    if (Equal(Get(self, var_image_index), last)) {
        frame.Line(25);
        Set(self, var_h_speed, Real(0));
        frame.Line(26);
        Set(self, var_v_speed, Real(0));
    }
    frame.Line(30);
    // Read after the possible zeroing above, so the rest test sees the stop in the same step.
    const RValue h = Get(self, var_h_speed), v = Get(self, var_v_speed);
    const RValue squared = h * h + v * v;
    const RValue s = Call(fn_sqrt, self, other, {&squared});
    frame.Line(31);
    if (Less(s, Real(kRestSpeed))) {
        frame.Line(32);
        Set(self, var_image_speed, Real(0));
        frame.Line(33);
        {
            const RValue a = SpriteRef(kSplat1), b = SpriteRef(kSplat2), c = SpriteRef(kSplat3), most = Real(5);
            const RValue sprite = Call(fn_choose, self, other, {&a, &b, &c});
            // irandom includes its upper bound, so this picks one of six images, 0 to 5.
            const RValue image = Call(fn_irandom, self, other, {&most});
            const RValue x = Get(self, var_x), y = Get(self, var_y), one = Real(1);
            // The angle is the one an earlier step set, since this branch returns before the turn
            // at the end.
            const RValue angle = Get(self, var_image_angle), blend = Get(self, var_image_blend);
            CallMember(decals, var_Add, self, {&sprite, &image, &x, &y, &one, &one, &angle, &blend});
        }
        frame.Line(34);
        const RValue a = SoundRef(kSplatSound1), b = SoundRef(kSplatSound2);
        const RValue sound = Call(fn_choose, self, other, {&a, &b});
        const RValue snd = CallScript(playSoundAt, self, other, {sound, Get(self, var_x), Get(self, var_y)});
        frame.Line(35);
        // The pitch is set only if playSoundAt handed back a sound that exists. The random 0.8 to
        // 1.2 keeps many droplets from sounding identical.
        if (Truth(Call(fn_audio_exists, self, other, {&snd}))) {
            frame.Line(36);
            const RValue low = Real(0.8), high = Real(1.2);
            const RValue pitch = Call(fn_random_range, self, other, {&low, &high});
            Call(fn_audio_sound_pitch, self, other, {&snd, &pitch});
        }
        frame.Line(38);
        // Destroying the instance doesn't leave the function, so the return is needed to skip the
        // turn below.
        Call(fn_instance_destroy, self, other);
        return;
    }
    frame.Line(43);
    if (NotEqual(h, Real(0)) || NotEqual(v, Real(0))) {
        frame.Line(44);
        const RValue zero = Real(0);
        // The direction from the origin to (h, v) is the heading in degrees. With y growing
        // downwards, h = 10 and v = -10 give 45.
        Set(self, var_image_angle, Call(fn_point_direction, self, other, {&zero, &zero, &h, &v}));
    }
}

}  // namespace blood
}  // namespace qfl
