// oModifierPickup: a pickup carrying one weapon modifier. It floats, draws
// its sprite with the modifier's icon over it and the modifier's name, and
// adds the modifier to the picker's gun when the gun takes it.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace modifier_pickup {

namespace {

// GameMaker packs colours as blue, green, red from the high byte down; white reads the same in
// either order.
constexpr double kWhite = 0xFFFFFF;

}  // namespace

// The inherited event runs first, so the hint and the onPickup assigned here replace whatever it
// set. The bob fields feed Step, which leaves its result in image_y_offset for Draw to use.
void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oModifierPickup_Create_0");
    frame.Line(1);
    Call(fn_event_inherited, self, other);
    const struct {
        int32_t line;
        const NameSlot* slot;
        RValue value;
    } variables[] = {
        {3, &var_modifier, Real(-4)},       {4, &var_bob_timer, Real(0)},       {5, &var_bob_speed, Real(4)},
        {6, &var_bob_height, Real(4)},      {7, &var_image_y_offset, Real(0)},  {8, &var_pickup_hint, str::oModifierPickup_hint},
    };
    for (const auto& v : variables) {
        frame.Line(v.line);
        Set(self, *v.slot, v.value);
    }
    frame.Line(10);
    // Bound to this pickup, so self inside onPickup is the pickup whoever makes the call; the
    // caller passes itself as the argument.
    Set(self, var_onPickup, MethodValue(onPickup, Self(self)));
}

// Moves the modifier from the pickup to the picker's gun. A pickup without a modifier (-4,
// GameMaker's noone) or a picker without a live gun ends the call early, with the pickup left
// where it is.
RValue& onPickup(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@263@qfl_Object_oModifierPickup_Create_0", 10);
    ResultUndefined(result);
    const RValue& picker = Arg(argc, args, 0);
    frame.Line(11);
    const RValue modifier = Get(self, var_modifier);
    if (EqualQuiet(modifier, Real(-4)))
        return result;
    frame.Line(13);
    const RValue gun = VariableOf(picker, var_gun, self, other);
    if (!Truth(Call(fn_instance_exists, self, other, {&gun})))
        return result;
    frame.Line(15);
    // The gun decides. A false answer keeps the pickup in the room, so it can be tried again.
    const RValue ok = CallOf(gun, var_addModifier, self, other, {&modifier});
    frame.Line(16);
    if (Truth(ok)) {
        frame.Line(17);
        Call(fn_instance_destroy, self, other);
    }
    frame.Line(19);
    // Reached after a refusal as well as after a success, unlike takeMod in oPlayer, which
    // refreshes the display only when the gun took the modifier.
    CallOf(Real(oControl), var_updateWeaponUI, self, other);
    return result;
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oModifierPickup_Step_0");
    frame.Line(1);
    Call(fn_event_inherited, self, other);
    frame.Line(3);
    Set(self, var_bob_timer, Get(self, var_bob_timer) + GlobalRead(var_dt_steady) * Get(self, var_bob_speed));
    frame.Line(4);
    const RValue phase = Get(self, var_bob_timer);
    // Swings between -4 and 4 pixels: at a phase of 1.57 the sine is 1 and the sprite is drawn 4
    // pixels lower, as y grows downwards.
    Set(self, var_image_y_offset, Call(fn_sin, self, other, {&phase}) * Get(self, var_bob_height));
}

void Draw(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oModifierPickup_Draw_0");
    frame.Line(1);
    // Drawn first, so that whatever the parent paints lies beneath the sprite, the icon and the
    // name.
    Call(fn_event_inherited, self, other);
    const RValue x = Get(self, var_x), offset = Get(self, var_image_y_offset);
    const RValue y = Get(self, var_y) + offset;
    frame.Line(3);
    {
        const RValue sprite = Get(self, var_sprite_index), image = Get(self, var_image_index);
        Call(fn_draw_sprite, self, other, {&sprite, &image, &x, &y});
    }
    const RValue modifier = Get(self, var_modifier);
    frame.Line(5);
    const RValue icon = VariableOf(modifier, var_icon, self, other);
    // An icon of -1 means there is none to draw; the name is still written.
    if (!Equal(icon, Real(-1))) {
        frame.Line(6);
        const RValue zero = Real(0);
        const RValue left = x - Get(self, var_sprite_xoffset);
        // draw_sprite_stretched places the top left corner and not the origin, so the origin
        // offset is taken off. With an origin of (16, 16), a position of (100, 200) and a bob of
        // 4, the icon starts at (84, 188) and covers the sprite exactly.
        const RValue top = Get(self, var_y) - Get(self, var_sprite_yoffset) + offset;
        const RValue w = Get(self, var_sprite_width), h = Get(self, var_sprite_height);
        Call(fn_draw_sprite_stretched, self, other, {&icon, &zero, &left, &top, &w, &h});
    }
    frame.Line(9);
    const RValue white = Real(kWhite), centre = Real(1);
    Call(fn_draw_set_colour, self, other, {&white});
    frame.Line(10);
    Call(fn_draw_set_halign, self, other, {&centre});
    frame.Line(11);
    // Taken from the bobbing y, so the name stays 32 pixels below the sprite's origin and moves
    // with it.
    const RValue ty = y + Real(32), name = VariableOf(modifier, var_name, self, other);
    Call(fn_draw_text, self, other, {&x, &ty, &name});
}

}  // namespace modifier_pickup
}  // namespace qfl
