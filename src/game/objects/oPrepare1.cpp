// oPrepare1: the preparation room's controller. It waits until no modifier
// pickup is left, counts start_timer down, then plays the start sound and
// goes to the level room; any key held goes there at once, without sound.
// room_goto only requests the change, so both may ask in one step. Its
// Draw GUI shows the game's title, that any key starts, and the countdown.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace prepare {

namespace {

constexpr int32_t kLevelRoom = 1;
constexpr int32_t kStartSound = 0;
constexpr double kAnyKey = 1;
constexpr int32_t kFontLarge = 1, kFontUI = 2;
// Colours are 0xBBGGRR.
constexpr double kTitleColour = 0x7FD8F0, kWhite = 0xFFFFFF, kDim = 0xC0B0A0;

}  // namespace

void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oPrepare1_Create_0");
    frame.Line(1);
    Set(self, var_start_timer, Real(60));
    frame.Line(2);
    Set(self, var_start_timer_on, Bool(false));
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oPrepare1_Step_0");
    frame.Line(1);
    const RValue dt = GlobalRead(var_dt_steady);
    frame.Line(3);
    const RValue pickup = Real(oModifierPickup);
    if (!Truth(Call(fn_instance_exists, self, other, {&pickup})) && !Truth(Get(self, var_start_timer_on))) {
        frame.Line(4);
        Set(self, var_start_timer_on, Bool(true));
    }
    frame.Line(7);
    if (Truth(Get(self, var_start_timer_on))) {
        frame.Line(8);
        Set(self, var_start_timer, Get(self, var_start_timer) - dt);
        frame.Line(9);
        if (LessEqual(Get(self, var_start_timer), Real(0))) {
            frame.Line(10);
            const RValue sound = SoundRef(kStartSound), priority = Real(1), loop = Bool(false), gain = Real(0.25);
            Call(fn_audio_play_sound, self, other, {&sound, &priority, &loop, &gain});
            frame.Line(11);
            const RValue room = RoomRef(kLevelRoom);
            Call(fn_room_goto, self, other, {&room});
        }
    }
    frame.Line(15);
    const RValue key = Real(kAnyKey);
    if (Truth(Call(fn_keyboard_check, self, other, {&key}))) {
        frame.Line(16);
        const RValue room = RoomRef(kLevelRoom);
        Call(fn_room_goto, self, other, {&room});
    }
}

// Centred on the GUI: the title at three times the large font, the prompt
// and the whole seconds left below it. The draw state is left as the game
// starts with it (left, top, white, the default font), which later rooms
// draw from.
void DrawGui(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oPrepare1_Draw_64");
    frame.Line(1);
    const RValue width = Call(fn_display_get_gui_width, self, other);
    const RValue height = Call(fn_display_get_gui_height, self, other);
    const RValue x = Divide(width, Real(2)), middle = Divide(height, Real(2));
    const RValue centre = Real(1), opaque = Real(1), angle = Real(0);
    Call(fn_draw_set_halign, self, other, {&centre});
    Call(fn_draw_set_valign, self, other, {&centre});
    Call(fn_draw_set_alpha, self, other, {&opaque});
    frame.Line(3);
    {
        const RValue font = FontRef(kFontLarge), colour = Real(kTitleColour), scale = Real(3);
        const RValue y = middle - Real(110), title = str::oPrepare1_title;
        Call(fn_draw_set_font, self, other, {&font});
        Call(fn_draw_set_colour, self, other, {&colour});
        Call(fn_draw_text_transformed, self, other, {&x, &y, &title, &scale, &scale, &angle});
    }
    frame.Line(7);
    {
        const RValue font = FontRef(kFontUI), colour = Real(kWhite), scale = Real(2);
        const RValue y = middle + Real(20), prompt = str::oPrepare1_pressAnyKey;
        Call(fn_draw_set_font, self, other, {&font});
        Call(fn_draw_set_colour, self, other, {&colour});
        Call(fn_draw_text_transformed, self, other, {&x, &y, &prompt, &scale, &scale, &angle});
    }
    frame.Line(11);
    if (Truth(Get(self, var_start_timer_on))) {
        const RValue left = Get(self, var_start_timer);
        const RValue seconds = Call(fn_ceil, self, other, {&left});
        const RValue pattern = str::oPrepare1_countdown;
        const RValue text = Call(fn_string, self, other, {&pattern, &seconds});
        const RValue colour = Real(kDim), scale = Real(1.5), y = middle + Real(80);
        Call(fn_draw_set_colour, self, other, {&colour});
        Call(fn_draw_text_transformed, self, other, {&x, &y, &text, &scale, &scale, &angle});
    }
    frame.Line(16);
    const RValue start = Real(0), white = Real(kWhite), none = Real(-1);
    Call(fn_draw_set_halign, self, other, {&start});
    Call(fn_draw_set_valign, self, other, {&start});
    Call(fn_draw_set_colour, self, other, {&white});
    Call(fn_draw_set_font, self, other, {&none});
}

}  // namespace prepare
}  // namespace qfl
