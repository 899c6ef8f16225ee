// oDeathScreen: the end-of-run overlay. It takes the kill count once, veils
// the GUI in 75 % black with the message centred at twice the font size,
// and a Space press restarts the game from its first room.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace death_screen {

namespace {

constexpr double kKeySpace = 32;
constexpr double kBlack = 0, kWhite = 16777215;

}  // namespace

// The finished text is stored on the instance and DrawGui just reads it back, so a kill counted
// after this event does not change the message.
void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oDeathScreen_Create_0");
    frame.Line(1);
    const RValue pattern = str::oDeathScreen_kills;
    const RValue kills = VariableOf(GlobalRead(var_statistics), var_kills, self, other);
    // Given a template and a value, string puts the value into the template's placeholder, so the
    // wording around the number stays in the string constants.
    const RValue middle = Call(fn_string, self, other, {&pattern, &kills});
    Set(self, var_text, str::oDeathScreen_dead + middle + str::oDeathScreen_restart);
}

// keyboard_check_pressed is true in the step the key goes down, so a Space already held from play
// must be released and pressed again.
void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oDeathScreen_Step_0");
    frame.Line(1);
    const RValue space = Real(kKeySpace);
    if (Truth(Call(fn_keyboard_check_pressed, self, other, {&space}))) {
        frame.Line(2);
        Call(fn_game_restart, self, other);
    }
}

// Colour and alpha are draw state that lasts until changed. The veil therefore comes first, and
// both are set again before the text, which would otherwise be black at 0.75 alpha.
void DrawGui(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oDeathScreen_Draw_64");
    frame.Line(1);
    const RValue black = Real(kBlack), veil = Real(0.75);
    Call(fn_draw_set_colour, self, other, {&black});
    frame.Line(2);
    Call(fn_draw_set_alpha, self, other, {&veil});
    frame.Line(3);
    const RValue width = Call(fn_display_get_gui_width, self, other);
    const RValue height = Call(fn_display_get_gui_height, self, other);
    {
        const RValue zero = Real(0), outline = Bool(false);
        Call(fn_draw_rectangle, self, other, {&zero, &zero, &width, &height, &outline});
    }
    frame.Line(5);
    const RValue centre = Real(1), white = Real(kWhite), opaque = Real(1);
    Call(fn_draw_set_halign, self, other, {&centre});
    frame.Line(6);
    Call(fn_draw_set_valign, self, other, {&centre});
    frame.Line(7);
    Call(fn_draw_set_colour, self, other, {&white});
    frame.Line(8);
    Call(fn_draw_set_alpha, self, other, {&opaque});
    frame.Line(9);
    // With halign and valign at 1 this point is the middle of the text: a 640 by 360 GUI gives
    // 320, 180.
    const RValue x = Divide(width, Real(2)), y = Divide(height, Real(2)), text = Get(self, var_text);
    const RValue scale = Real(2), angle = Real(0);
    Call(fn_draw_text_transformed, self, other, {&x, &y, &text, &scale, &scale, &angle});
}

}  // namespace death_screen
}  // namespace qfl
