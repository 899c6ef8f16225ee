// oPickup: the parent of every pickup. It is highlighted while the player
// is within its range, draws the highlight discs and the hint under and
// over its child's sprite, and gives a default onPickup that only reports.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace pickup {

namespace {

constexpr double kWhite = 0xFFFFFF;

}  // namespace

// Defaults for children to overwrite after the inherited event. pickup_range serves twice: Step
// compares it with the player's distance for the highlight, and the player's pickupNearestItem
// tests it before taking the item.
void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oPickup_Create_0");
    frame.Line(1);
    Set(self, var_pickup_hint, str::oPickup_hint);
    frame.Line(2);
    Set(self, var_pickup_range, Real(128));
    frame.Line(3);
    Set(self, var_is_highlighted, Bool(false));
    frame.Line(5);
    Set(self, var_onPickup, MethodValue(onPickup, Self(self)));
}

// The picker is not used.
RValue& onPickup(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@242@qfl_Object_oPickup_Create_0", 5);
    ResultUndefined(result);
    frame.Line(6);
    // object_index belongs to the actual instance, so the message names the child that has no
    // onPickup of its own. The pickup stays in the room.
    const RValue object = Get(self, var_object_index);
    const RValue text = str::oPickup_notImplemented + Call(fn_object_get_name, self, other, {&object});
    Call(fn_show_debug_message, self, other, {&text});
    return result;
}

// Works the highlight out afresh in every step. Without a player it is switched off, so it cannot
// stay lit after the player is gone.
void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oPickup_Step_0");
    frame.Line(1);
    const RValue player = Real(oPlayer);
    if (Truth(Call(fn_instance_exists, self, other, {&player}))) {
        frame.Line(2);
        const RValue x = Get(self, var_x), y = Get(self, var_y);
        // Reading through the object index needs a live instance, which the test above ensures.
        const RValue px = VariableOf(player, var_x, self, other), py = VariableOf(player, var_y, self, other);
        const RValue distance = Call(fn_point_distance, self, other, {&x, &y, &px, &py});
        // The limit counts as inside: at the default range a distance of exactly 128 still
        // highlights.
        Set(self, var_is_highlighted, Bool(LessEqual(distance, Get(self, var_pickup_range))));
    } else {
        frame.Line(4);
        Set(self, var_is_highlighted, Bool(false));
    }
}

void Draw(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oPickup_Draw_0");
    frame.Line(1);
    if (!Truth(Get(self, var_is_highlighted)))
        return;
    frame.Line(2);
    const RValue white = Real(kWhite);
    Call(fn_draw_set_colour, self, other, {&white});
    frame.Line(3);
    // current_time is in milliseconds, so the phase grows by 5 radians a second and a pulse lasts
    // about 1.26 seconds.
    const RValue now = Builtin(var_current_time, self).MulReal(0.005);
    // Shifts the sine from -1..1 to 0..1.
    const RValue pulse = (Call(fn_sin, self, other, {&now}) + Real(1)).MulReal(0.5);
    const RValue x = Get(self, var_x), y = Get(self, var_y), filled = Bool(false);
    frame.Line(4);
    {
        const RValue radius = Real(20);
        Call(fn_draw_circle_color, self, other, {&x, &y, &radius, &white, &white, &filled});
    }
    frame.Line(5);
    {
        // The outer disc breathes between 0.3 and 0.6; a pulse of 0.5 gives 0.45.
        const RValue alpha = Real(0.3) + pulse.MulReal(0.3), radius = Real(24);
        Call(fn_draw_set_alpha, self, other, {&alpha});
        frame.Line(6);
        Call(fn_draw_circle, self, other, {&x, &y, &radius, &filled});
    }
    frame.Line(7);
    const RValue opaque = Real(1), centre = Real(1), left = Real(0);
    // Back to opaque before the text; otherwise the hint and whatever is drawn next would keep the
    // disc's transparency.
    Call(fn_draw_set_alpha, self, other, {&opaque});
    frame.Line(8);
    Call(fn_draw_set_halign, self, other, {&centre});
    frame.Line(9);
    {
        const RValue ty = y - Real(30), hint = Get(self, var_pickup_hint);
        Call(fn_draw_text, self, other, {&x, &ty, &hint});
    }
    frame.Line(10);
    // Alignment is global draw state too, so left is set again for text drawn later.
    Call(fn_draw_set_halign, self, other, {&left});
}

}  // namespace pickup
}  // namespace qfl
