// QuiImageButton: an image whose tint follows the mouse (halfway to the
// hover colour while hovered, halfway to black again while also pressed),
// with the style's click sound and a redraw on each hover or press change.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// Turns an image into a button by building on the QuiImage constructor and then replacing its draw
// method. The new draw works out a tint from the deactivated, hovered and pressed state at that
// moment and leaves the fitting and drawing to DrawImageTinted. The listeners keep no state of
// their own: four of them request a redraw so that draw runs again with the new state, and the
// click listener plays the style's sound.
ZRObjectBase* s_statics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiImageButton@QuiImageButton")

}  // namespace

namespace quiimagebutton {

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    RValue colour = M(self, var_color_blend);
    // The deactivated state comes first, so such a button shows no hover or press tint.
    if (Truth(M(self, var_deactivated))) {
        colour = Darken(self, colour);
    } else if (Truth(CallMember(SelfValue(self), var_isMouseHovered, self))) {
        // The tints build on each other: a channel of 200 mixed with a hover channel of 100 gives
        // 150, and a press then darkens that 150, not the original 200.
        colour = Merge(self, colour, Field(M(self, var_style), var_color_hover), 0.5);
        // Tested inside the hover branch, so a button that is still pressed while the mouse is
        // elsewhere shows its plain colour.
        if (Truth(M(self, var_is_pressed)))
            colour = Darken(self, colour);
    }
    DrawImageTinted(self, other, colour, frame);
    return Done(result);
}

// ---- Handlers ----

RValue& onClick(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_click);
    const RValue sound = Field(Field(Arg(argc, args, 0), var_style), var_sound_click);
    // A style without a click sound makes the button silent.
    if (!IsUndefined(sound)) {
        const RValue priority = Real(1), loop = RValue::Bool(false);
        Call(fn_audio_play_sound, self, other, {&sound, &priority, &loop});
    }
    return Done(result);
}

RValue& onMouseEnter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_enter);
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onMouseLeave(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_leave);
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onPressed(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_left_pressed);
    // The handler does not set is_pressed itself; it only asks for the redraw in which draw reads
    // it.
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onReleased(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_left_released);
    RedrawOf(self, argc, args);
    return Done(result);
}

}  // namespace quiimagebutton

RValue& QuiImageButton(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiImageButton");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    // The result is ignored because this constructor has no static methods to add. QuiImage
    // receives the same params and fills in the fields that draw reads.
    InheritEnter(self, other, "QuiImageButton", s_statics, QuiImage, 1, forwarded);
    frame.Line(2);
    // This must follow InheritEnter, since the QuiImage constructor stores its own draw in the
    // same member and would overwrite this one.
    SetM(self, var_draw, MethodValue(quiimagebutton::draw, Self(self)));
    On(self, str::QuiImageButton_click, quiimagebutton::onClick);
    On(self, str::QuiImageButton_mouse_enter, quiimagebutton::onMouseEnter);
    On(self, str::QuiImageButton_mouse_leave, quiimagebutton::onMouseLeave);
    On(self, str::QuiImageButton_mouse_left_pressed, quiimagebutton::onPressed);
    On(self, str::QuiImageButton_mouse_left_released, quiimagebutton::onReleased);
    return result;
}

RValue& QuiImageButton_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiImageButton");
    SetGlobal(var_QuiImageButton, MethodValue(QuiImageButton, nullptr, true));
    return result;
}

}  // namespace qfl
