// oParentEnemy: the parent of every enemy. Health, faction, contact damage,
// blood colour and knockback state, the hit (blood, knockback, the hit
// sound, death at 0) and the drawing with the health bar.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"

namespace qfl {
namespace parent_enemy {

namespace {

constexpr int32_t kHitSound = 5;
// Colours are blue, green, red from the high byte down: 255 fills the low byte, which is red, and
// 65280 is 0x00FF00, green.
constexpr double kRed = 255, kGreen = 65280;

}  // namespace

// Gives the defaults. A child that runs this as its inherited event can overwrite them afterwards,
// the two methods included, because they are held in plain instance variables.
void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oParentEnemy_Create_0");
    frame.Line(2);
    Set(self, var_max_hp, Real(100));
    frame.Line(3);
    // Copies the value once. A child that changes max_hp later has to set hp too, or it starts at
    // 100 of the new maximum.
    Set(self, var_hp, Get(self, var_max_hp));
    frame.Line(4);
    // The player carries faction 1, so the two sides differ.
    Set(self, var_faction, RValue::Int64(2));
    frame.Line(5);
    Set(self, var_move_speed, Real(100));
    frame.Line(6);
    // The player's collision event reads this as the damage of a touch.
    Set(self, var_damage, Real(10));
    frame.Line(7);
    // Taken from the tint at creation; a later change of image_blend leaves the blood colour as it
    // was.
    Set(self, var_blood_color, Get(self, var_image_blend));
    frame.Line(10);
    Set(self, var_knockback_x, Real(0));
    frame.Line(11);
    Set(self, var_knockback_y, Real(0));
    frame.Line(12);
    Set(self, var_knockback_friction, Real(5));
    frame.Line(14);
    Set(self, var_gun, Real(-4));
    frame.Line(16);
    Set(self, var_bob_timer, Real(0));
    frame.Line(17);
    Set(self, var_image_y_offset, Real(0));
    frame.Line(19);
    Set(self, var_takeDamage, MethodValue(takeDamage, Self(self)));
    frame.Line(50);
    Set(self, var_onDeath, MethodValue(onDeath, Self(self)));
}

// Arguments are the damage, the x and y the hit came from, and the knockback strength. Health goes
// down first, then come the blood, the push and the sound, and death is tested last because the
// default onDeath destroys the instance.
RValue& takeDamage(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@323@qfl_Object_oParentEnemy_Create_0", 19);
    ResultUndefined(result);
    CArgDefaults a(argc, args, 4);
    // The loop starts at 1: the damage has no default and must be passed. A missing source becomes
    // the point (0, 0), so the blood then flies away from the room's origin, and a missing
    // knockback means no push.
    for (int i = 1; i < 4; ++i) {
        frame.Line(19 + i);
        if (IsUndefined(a[i]))
            a[i] = Real(0);
    }
    const RValue& damage = a[0];
    frame.Line(24);
    const RValue before = Get(self, var_hp);
    frame.Line(25);
    Set(self, var_hp, Get(self, var_hp) - damage);
    frame.Line(27);
    const RValue x = Get(self, var_x), y = Get(self, var_y), spread = Real(30), span = Real(32);
    // The direction runs from the source to the enemy, so it points away from the hit. Taking off
    // 15 and adding a random part of 30 turns it by up to 15 degrees either way.
    const RValue dir = Call(fn_point_direction, self, other, {&a[1], &a[2], &x, &y}) - Real(15) +
                       Call(fn_random, self, other, {&spread});
    // The health before the hit caps the drops.
    frame.Line(30);
    const RValue half = Divide(damage, Real(2)), one = Real(1);
    const RValue fewer = Call(fn_min, self, other, {&half, &before});
    // Half the damage, no more than the health before the hit, and at least one. A hit of 50 on an
    // enemy with 20 health gives min(25, 20) = 20 drops; a hit of 1 gives 0.5, raised to 1.
    const RValue count = Call(fn_max, self, other, {&one, &fewer});
    for (int32_t n = RepeatCount(count); n > 0; --n) {
        frame.Line(31);
        const RValue slow = Real(100), fast = Real(1500);
        const RValue speed = Call(fn_random_range, self, other, {&slow, &fast});
        frame.Line(32);
        // Each drop is turned again around dir, so the spray can stray 30 degrees from the true
        // line, while the knockback below uses dir itself.
        const RValue d = dir - Real(15) + Call(fn_random, self, other, {&spread});
        frame.Line(33);
        // irandom includes its upper bound, so a drop starts at a whole offset from -16 to 16
        // around the enemy.
        const RValue bx = Get(self, var_x) - Real(16) + Call(fn_irandom, self, other, {&span});
        const RValue by = Get(self, var_y) - Real(16) + Call(fn_irandom, self, other, {&span});
        CallScript(createBlood, self, other, {bx, by, speed, d, Get(self, var_blood_color)});
        frame.Line(30);
    }
    frame.Line(37);
    // A push replaces the one under way and does not add to it. A strength of 0 leaves the old
    // values alone.
    if (Greater(a[3], Real(0))) {
        frame.Line(38);
        Set(self, var_knockback_x, Call(fn_lengthdir_x, self, other, {&a[3], &dir}));
        frame.Line(39);
        Set(self, var_knockback_y, Call(fn_lengthdir_y, self, other, {&a[3], &dir}));
    }
    frame.Line(43);
    const RValue sound = CallScript(playSoundAt, self, other,
                                    {SoundRef(kHitSound), Get(self, var_x), Get(self, var_y), RValue::Undefined()});
    frame.Line(44);
    // The pitch is set on the sound instance that was just started, so it has to exist. Only this
    // playback changes, by up to a fifth either way.
    if (Truth(Call(fn_audio_exists, self, other, {&sound}))) {
        frame.Line(45);
        const RValue low = Real(0.8), high = Real(1.2);
        const RValue pitch = Call(fn_random_range, self, other, {&low, &high});
        Call(fn_audio_sound_pitch, self, other, {&sound, &pitch});
    }
    // No dead test: every hit at 0 or below calls onDeath.
    frame.Line(47);
    if (LessEqual(Get(self, var_hp), Real(0))) {
        frame.Line(48);
        // Goes through the instance variable, so an enemy that assigned its own onDeath gets that
        // one.
        CallOwn(self, other, var_onDeath);
    }
    return result;
}

// The default death only removes the instance. A replacement has to destroy the enemy itself if it
// is to disappear.
RValue& onDeath(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@1215@qfl_Object_oParentEnemy_Create_0", 50);
    ResultUndefined(result);
    frame.Line(51);
    Call(fn_instance_destroy, self, other);
    return result;
}

// The sprite is drawn upright whatever image_angle holds, and shifted by image_y_offset. The bar
// is placed from the plain y, so it does not move with that shift.
void Draw(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oParentEnemy_Draw_0");
    frame.Line(1);
    {
        const RValue sprite = Get(self, var_sprite_index), image = Get(self, var_image_index), x = Get(self, var_x),
                     y = Get(self, var_y) + Get(self, var_image_y_offset), xscale = Get(self, var_image_xscale),
                     yscale = Get(self, var_image_yscale), angle = Real(0), blend = Get(self, var_image_blend),
                     alpha = Get(self, var_image_alpha);
        Call(fn_draw_sprite_ext, self, other, {&sprite, &image, &x, &y, &xscale, &yscale, &angle, &blend, &alpha});
    }
    frame.Line(4);
    // At full health, or above it, no bar is shown.
    if (!Less(Get(self, var_hp), Get(self, var_max_hp)))
        return;
    frame.Line(5);
    const RValue x = Get(self, var_x);
    // For a sprite with a centred origin this is 10 pixels above its top edge: at y 200 and height
    // 48 the bar runs from 166 to 170.
    const RValue top = Get(self, var_y) - Divide(Get(self, var_sprite_height), Real(2)) - Real(10);
    // The last argument of draw_rectangle asks for an outline, so false gives a solid bar.
    const RValue left = x - Real(16), bottom = top + Real(4), filled = Bool(false);
    frame.Line(6);
    const RValue opaque = Real(1), red = Real(kRed), green = Real(kGreen);
    // Alpha is global draw state, so it is set here in case earlier drawing left it lower.
    Call(fn_draw_set_alpha, self, other, {&opaque});
    frame.Line(7);
    Call(fn_draw_set_colour, self, other, {&red});
    frame.Line(8);
    {
        const RValue right = x + Real(16);
        // The red bar takes the full 32 pixels; the green one painted over it leaves the lost
        // share visible.
        Call(fn_draw_rectangle, self, other, {&left, &top, &right, &bottom, &filled});
    }
    frame.Line(9);
    Call(fn_draw_set_colour, self, other, {&green});
    frame.Line(10);
    // Health as a share of 32 pixels: 25 of 100 gives 25 * 32 / 100 = 8 pixels of green from the
    // left edge.
    const RValue right = left + Divide(Get(self, var_hp).MulReal(32), Get(self, var_max_hp));
    Call(fn_draw_rectangle, self, other, {&left, &top, &right, &bottom, &filled});
}

}  // namespace parent_enemy
}  // namespace qfl
