// oExplosion: told to explode once, it hurts what its faction may within
// its radius, plays its sound and stamps a scorch decal; it draws two
// growing, fading discs for 0.3 s.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"

namespace qfl {
namespace explosion {

namespace {

constexpr int32_t kSound = 1, kScorchSprite = 21;
// Colours hold blue in the high byte, then green, then red: 4235519 is red 255, green 160, blue
// 64.
constexpr double kOrange = 4235519, kYellow = 65535;

}  // namespace

// Sets defaults that the creator can replace before calling explode, which reads them at the time
// of the call. Damage reaches as far as radius while the drawing grows to max_radius, so a
// different size needs both changed to keep them in step.
void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oExplosion_Create_0");
    const struct {
        int32_t line;
        const NameSlot* slot;
        RValue value;
    } variables[] = {
        {1, &var_radius, Real(80)},         {2, &var_damage, Real(30)},
        {3, &var_owner, Real(-4)},          {4, &var_current_radius, Real(0)},
        {5, &var_max_radius, Real(80)},     {6, &var_lifetime, Real(0.3)},
        {7, &var_life_timer, Real(0)},      {8, &var_has_exploded, Bool(false)},
        {9, &var_faction, RValue::Int64(0)}, {10, &var_friendly_fire, Bool(false)},
        {11, &var_knockback, Real(0)},
    };
    for (const auto& v : variables) {
        frame.Line(v.line);
        Set(self, *v.slot, v.value);
    }
    frame.Line(13);
    Set(self, var_explode, MethodValue(explode, Self(self)));
}

// Runs in the calling code's own event and not from Step, so the damage is dealt at once. Step
// ages the instance whether or not this has run, so the call has to come before the lifetime is
// over.
RValue& explode(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@336@qfl_Object_oExplosion_Create_0", 13);
    ResultUndefined(result);
    frame.Line(14);
    if (Truth(Get(self, var_has_exploded)))
        return result;
    frame.Line(15);
    // Set before any damage is dealt, so a call that comes back here through a target's takeDamage
    // returns at once.
    Set(self, var_has_exploded, Bool(true));
    frame.Line(17);
    // A ds_list is not freed by itself. The early return above lies before its creation, and the
    // destroy at the end matches it.
    const RValue list = Call(fn_ds_list_create, self, other);
    frame.Line(18);
    {
        const RValue enemies = Real(oParentEnemy), player = Real(oPlayer);
        // Naming the parent object covers its child objects as well, so one query finds enemies
        // and the player.
        const RValue objects = ArrayLiteral({&enemies, &player});
        const RValue x = Get(self, var_x), y = Get(self, var_y), radius = Get(self, var_radius),
                     precise = Bool(false), notme = Bool(true), ordered = Bool(false);
        // With precise off, bounding boxes are tested, so a target whose box just touches the
        // circle is hit. notme leaves the explosion itself out, and the order of the list is
        // unspecified.
        Call(fn_collision_circle_list, self, other, {&x, &y, &radius, &objects, &precise, &notme, &list, &ordered});
    }
    frame.Line(19);
    for (RValue i = Real(0); Less(i, Call(fn_ds_list_size, self, other, {&list})); ++i) {
        frame.Line(20);
        const RValue target = Call(fn_ds_list_find_value, self, other, {&list, &i});
        // A target killed by an earlier entry's hit is gone by now.
        frame.Line(21);
        if (Truth(Call(fn_instance_exists, self, other, {&target}))) {
            frame.Line(22);
            const RValue allowed = CallScript(canDamageTarget, self, other,
                                              {Get(self, var_faction), VariableOf(target, var_faction, self, other),
                                               Get(self, var_friendly_fire)});
            if (Truth(allowed)) {
                frame.Line(23);
                const RValue damage = Get(self, var_damage), x = Get(self, var_x), y = Get(self, var_y),
                             knockback = Get(self, var_knockback);
                // Damage is passed on without falloff: by default a target at the centre and one
                // at the rim are both given 30. The explosion's position goes along with the
                // knockback.
                CallOf(target, var_takeDamage, self, other, {&damage, &x, &y, &knockback});
            }
        }
        frame.Line(19);
    }
    frame.Line(29);
    // Sound and decal follow the loop and do not depend on it, so an explosion that hits nobody
    // still has both.
    CallScript(playSoundAt, self, other, {SoundRef(kSound), Get(self, var_x), Get(self, var_y)});
    frame.Line(31);
    {
        const RValue sprite = SpriteRef(kScorchSprite), image = Real(0), x = Get(self, var_x), y = Get(self, var_y);
        const RValue one = Real(1), most = Real(1.5), turn = Real(360);
        // The two scales are drawn separately between 1 and 1.5, which together with the random
        // turn makes scorch marks differ in shape.
        const RValue xscale = Call(fn_random_range, self, other, {&one, &most});
        const RValue yscale = Call(fn_random_range, self, other, {&one, &most});
        const RValue angle = Call(fn_random, self, other, {&turn});
        const RValue blend = Get(self, var_image_blend);
        // The mark goes to the global decals and not to this instance, which is gone after its
        // lifetime.
        CallMember(GlobalRead(var_decals), var_Add, self, {&sprite, &image, &x, &y, &xscale, &yscale, &angle, &blend});
    }
    frame.Line(33);
    Call(fn_ds_list_destroy, self, other, {&list});
    return result;
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oExplosion_Step_0");
    frame.Line(1);
    Set(self, var_life_timer, Get(self, var_life_timer) + GlobalRead(var_dt_steady));
    frame.Line(2);
    if (GreaterEqual(Get(self, var_life_timer), Get(self, var_lifetime))) {
        frame.Line(3);
        Call(fn_instance_destroy, self, other);
        frame.Line(4);
        // instance_destroy does not end the running event, so the return is needed to skip the
        // growth below.
        return;
    }
    frame.Line(7);
    const RValue zero = Real(0), full = Get(self, var_max_radius);
    // The return above keeps t below 1. At 0.15 s of 0.3 it is 0.5, which gives a radius of 40 out
    // of 80.
    const RValue t = Divide(Get(self, var_life_timer), Get(self, var_lifetime));
    Set(self, var_current_radius, Call(fn_lerp, self, other, {&zero, &full, &t}));
}

void Draw(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oExplosion_Draw_0");
    frame.Line(1);
    // The fade is the counterpart of the growth in Step: halfway through it is 0.5, so the outer
    // disc has alpha 0.25 and the inner one 0.15.
    const RValue fade = Real(1) - Divide(Get(self, var_life_timer), Get(self, var_lifetime));
    // Passed as draw_circle's outline argument, where false means a solid disc.
    const RValue x = Get(self, var_x), y = Get(self, var_y), filled = Bool(false);
    frame.Line(3);
    {
        const RValue alpha = fade.MulReal(0.5), colour = Real(kOrange), radius = Get(self, var_current_radius);
        Call(fn_draw_set_alpha, self, other, {&alpha});
        frame.Line(4);
        Call(fn_draw_set_colour, self, other, {&colour});
        frame.Line(5);
        Call(fn_draw_circle, self, other, {&x, &y, &radius, &filled});
    }
    frame.Line(7);
    {
        // The smaller yellow disc is drawn second so that it blends over the orange one as a
        // brighter core.
        const RValue alpha = fade.MulReal(0.3), colour = Real(kYellow),
                     radius = Get(self, var_current_radius).MulReal(0.7);
        Call(fn_draw_set_alpha, self, other, {&alpha});
        frame.Line(8);
        Call(fn_draw_set_colour, self, other, {&colour});
        frame.Line(9);
        Call(fn_draw_circle, self, other, {&x, &y, &radius, &filled});
    }
    frame.Line(11);
    const RValue opaque = Real(1);
    // Draw alpha carries over to whatever is drawn next, so it is put back to opaque.
    Call(fn_draw_set_alpha, self, other, {&opaque});
}

}  // namespace explosion
}  // namespace qfl
