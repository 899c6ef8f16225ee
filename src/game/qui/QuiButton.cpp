// QuiButton: a box from the style's button sprite, tinted by state, with a
// label and an optional icon centred in it and a click sound. The root
// decides hover, press and click; the button redraws on each change of them.
// Tabs, toggle buttons and the combo box derive from it and share
// _drawIconAndText.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// Member table shared by the buttons constructed here; the constructor fills it when InheritEnter
// returns true.
ZRObjectBase* s_statics = nullptr;

// Declares a local called frame, so it can stand once per scope, and later frame.Line calls in the
// same function depend on that name.
#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiButton@QuiButton")

// Guards the icon code: the descriptor starts with sprite -1, which is no sprite, so a button
// without an icon skips measuring and drawing.
bool SpriteExists(CInstance* self, const RValue& sprite)
{
    return Truth(Call(fn_sprite_exists, self, nullptr, {&sprite}));
}

RValue IconOf(CInstance* self) { return M(self, var_icon); }

// Event handlers receive the button as argument 0, so the icon is looked up there and not on self.
// _calcIconSize repeats the sprite test because setIcon and other callers reach it directly.
void SizeIconOf(CInstance* self, int argc, RValue** args)
{
    const RValue element = Arg(argc, args, 0);
    if (SpriteExists(self, Field(Field(element, var_icon), var_sprite)))
        CallMember(element, var__calcIconSize, self);
}

}  // namespace

namespace qui {

// The button's looks over a base tint: deactivated halves tint and label to
// black; hovered merges halfway to the hover colour, pressed too halves it.
void DrawButtonTinted(CInstance* self, RValue tint, CScriptFrame& frame)
{
    const RValue style = M(self, var_style);
    RValue textColour = Field(style, var_color_text);
    const RValue me = SelfValue(self);
    // Deactivation wins: hover and press are not looked at, so a disabled button looks the same
    // under the mouse.
    if (Truth(M(self, var_deactivated))) {
        tint = Darken(self, tint);
        textColour = Darken(self, textColour);
    } else if (Truth(CallMember(me, var_isMouseHovered, self))) {
        // With a base channel of 200 and a hover channel of 100, hovering gives 150, and pressing
        // as well gives 75. The label colour is left alone here.
        tint = Merge(self, tint, Field(style, var_color_hover), 0.5);
        // Tested only inside the hover branch, so a button still held after the mouse has left it
        // is drawn in its plain tint.
        if (Truth(M(self, var_is_pressed)))
            tint = Darken(self, tint);
    }
    frame.Line(14);
    const RValue two = Real(2);
    // The label is centred on this point: x 10 with width 100 gives 60.
    const RValue cx = M(self, var_x) + Divide(M(self, var_width), two);
    const RValue cy = M(self, var_y) + Divide(M(self, var_height), two);
    DrawStyleSprite(self, Field(style, var_sprite_button), tint);
    // Called as a member and not as a C++ function, so the element's own _drawIconAndText is the
    // one that runs. The full button width is the limit for icon and label together.
    CallMember(me, var__drawIconAndText, self, {&cx, &cy, &M(self, var_width), &textColour});
    // Drawn last so that the border lies over body and label. Its colour comes straight from the
    // style and does not follow the button's state.
    DrawStyleSprite(self, Field(style, var_sprite_button_border), Field(style, var_color_border));
}

}  // namespace qui

namespace quibutton {

// Only stores the label; the icon's size does not depend on it, and the fit of icon and label is
// worked out again at each draw.
RValue& setText(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setText);
    SetM(self, var_text, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// Writes button_color, the field draw reads. Passing undefined brings back the style's secondary
// colour.
RValue& setColor(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setColor);
    SetM(self, var_button_color, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// A sprite that does not exist is stored, the old size kept.
RValue& setIcon(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setIcon);
    // The descriptor made by the constructor is changed in place. Arguments left out go back to
    // their defaults and do not keep earlier values: setting a sprite with scale 2 and then
    // another with no scale leaves scale 1.
    const RValue icon = IconOf(self);
    const RValue sprite = Arg(argc, args, 0);
    SetField(icon, var_sprite, sprite);
    SetField(icon, var_scale, ArgOr(argc, args, 1, Real(1)));
    SetField(icon, var_angle, ArgOr(argc, args, 2, Real(0)));
    SetField(icon, var_color, ArgOr(argc, args, 3, Real(16777215)));
    SetField(icon, var_alpha, ArgOr(argc, args, 4, Real(1)));
    // Sizing comes after the fields are stored, because _calcIconSize reads sprite and scale from
    // the descriptor.
    if (SpriteExists(self, sprite))
        CallMember(SelfValue(self), var__calcIconSize, self);
    return ReturnSelf(result, self);
}

// Shrunk to the button's height, never enlarged, then scaled; each step
// floored.
RValue& _calcIconSize(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_calcIconSize);
    const RValue icon = IconOf(self);
    const RValue sprite = Field(icon, var_sprite);
    // Width and height keep their previous values here, which are -1 if no icon was ever sized.
    if (!SpriteExists(self, sprite))
        return Done(result);
    const RValue sw = Call(fn_sprite_get_width, self, other, {&sprite});
    const RValue sh = Call(fn_sprite_get_height, self, other, {&sprite});
    // For a 48 by 64 sprite in a button 32 high, fit is 0.5 and the icon becomes 24 by 32; a 16 by
    // 16 sprite has fit 2, which the minimum cuts to 1.
    const RValue one = Real(1), fit = Divide(M(self, var_height), sh);
    const RValue s = Call(fn_min, self, other, {&one, &fit});
    const RValue w = Floor(fn_floor, self, other, sw * s), h = Floor(fn_floor, self, other, sh * s);
    const RValue scale = Field(icon, var_scale);
    // The icon's own scale is applied after the fit, so it can take the icon past the button's
    // height: 24 by 32 at scale 1.5 is stored as 36 by 48. Drawing uses these stored sizes and
    // does not work them out again.
    SetField(icon, var_width, Floor(fn_floor, self, other, w * scale));
    SetField(icon, var_height, Floor(fn_floor, self, other, h * scale));
    return Done(result);
}

// The angle is kept with the icon but never applied.
RValue& _drawIcon(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_drawIcon);
    const RValue icon = IconOf(self);
    const RValue sprite = Field(icon, var_sprite);
    if (!SpriteExists(self, sprite))
        return Done(result);
    const RValue frame0 = Real(0), w = Field(icon, var_width), h = Field(icon, var_height);
    const RValue colour = Field(icon, var_color), alpha = Field(icon, var_alpha);
    // Arguments 0 and 1 are the top-left corner. Colour and opacity go in with the call, so the
    // draw colour set for the label is not changed by the icon.
    Call(fn_draw_sprite_stretched_ext, self, other,
         {&sprite, &frame0, &Arg(argc, args, 0), &Arg(argc, args, 1), &w, &h, &colour, &alpha});
    return Done(result);
}

// Icon, one space and label centred as one group when all three fit in
// max_width; otherwise the label alone, cut with "...". An empty label
// draws nothing, the icon neither.
RValue& _drawIconAndText(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_drawIconAndText);
    const RValue text = M(self, var_text);
    // Only an empty string stops here; a value of another kind goes on to be measured and drawn.
    if (text.Kind() == VALUE_STRING && Value_StringText(&text)[0] == 0)
        return Done(result);
    const RValue& cx = Arg(argc, args, 0);
    const RValue& cy = Arg(argc, args, 1);
    const RValue& maxWidth = Arg(argc, args, 2);
    const RValue font = Field(M(self, var_style), var_font_buttons);
    // Without a style font, the font already in use stays. This has to precede the string_width
    // calls below, which measure in the current font.
    if (!IsUndefined(font))
        Call(fn_draw_set_font, self, other, {&font});
    const RValue one = Real(1), zero = Real(0);
    Call(fn_draw_set_colour, self, other, {&Arg(argc, args, 3)});
    Call(fn_draw_set_alpha, self, other, {&one});
    // Value 1 is the vertical middle, so cy is the middle of the text line and not its top.
    Call(fn_draw_set_valign, self, other, {&one});

    frame.Line(10);
    const RValue me = SelfValue(self), icon = IconOf(self);
    // Stays false when there is no icon sprite, and then the widths are not measured because the
    // centred branch has no use for them.
    bool withIcon = false;
    RValue space = Real(0), textWidth = Real(0);
    if (SpriteExists(self, Field(icon, var_sprite))) {
        const RValue blank = str::QuiButton_space;
        space = Call(fn_string_width, self, other, {&blank});
        textWidth = Call(fn_string_width, self, other, {&text});
        // An icon of 20, a space of 5 and a label of 60 need 85: they fit a limit of 100, while at
        // 80 the icon is dropped. An exact fit counts as fitting.
        withIcon = LessEqual(Field(icon, var_width) + space + textWidth, maxWidth);
    }
    if (withIcon) {
        // Left alignment, because textX below is the label's left edge.
        Call(fn_draw_set_halign, self, other, {&zero});
        const RValue iconW = Field(icon, var_width), two = Real(2);
        const RValue total = iconW + space + textWidth;
        // Continuing with a total of 85 around cx 100: 100 minus 42.5 is floored to 57, and the
        // label starts at 57 + 20 + 5 = 82. Flooring keeps the icon on whole pixels.
        const RValue iconX = Floor(fn_floor, self, other, cx - Divide(total, two));
        const RValue iconY = Floor(fn_floor, self, other, cy - Divide(Field(icon, var_height), two));
        const RValue textX = iconX + iconW + space;
        CallMember(me, var__drawIcon, self, {&iconX, &iconY});
        // What the limit leaves beside icon and space, 75 in the example. Since the group has
        // passed the fit test, this is not less than the measured label.
        const RValue rest = maxWidth - iconW - space;
        CallMember(me, var__drawTruncatedText, self, {&textX, &cy, &text, &rest});
    } else {
        // Without the icon the label is centred on cx itself and may use the whole limit.
        Call(fn_draw_set_halign, self, other, {&one});
        CallMember(me, var__drawTruncatedText, self, {&cx, &cy, &text, &maxWidth});
    }
    return Done(result);
}

RValue& draw(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    RValue tint = M(self, var_button_color);
    // Resolved at draw time and not stored, so a button without its own colour follows its current
    // style.
    if (IsUndefined(tint))
        tint = Field(M(self, var_style), var_color_secondary);
    DrawButtonTinted(self, tint, frame);
    return Done(result);
}

// ---- Handlers ----

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    SizeIconOf(self, argc, args);
    return Done(result);
}

RValue& onClick(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_click);
    // The style is taken from the clicked element in argument 0. A style without a click sound
    // makes the click silent.
    const RValue sound = Field(Field(Arg(argc, args, 0), var_style), var_sound_click);
    if (!IsUndefined(sound)) {
        const RValue priority = Real(1), loop = RValue::Bool(false);
        Call(fn_audio_play_sound, self, other, {&sound, &priority, &loop});
    }
    return Done(result);
}

// A new height changes the fit factor, and drawing relies on the stored icon size, so that size
// has to be renewed here.
RValue& onSizeUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_size_update);
    SizeIconOf(self, argc, args);
    return Done(result);
}

// Hover decides the tint in DrawButtonTinted, so a change of it needs a redraw. The leave, press
// and release handlers below do the same; none of them alters the state, which is read when
// drawing.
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
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onReleased(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_left_released);
    RedrawOf(self, argc, args);
    return Done(result);
}

}  // namespace quibutton

// The icon descriptor: no sprite, sizes to be computed, white and opaque.
RValue& QuiButton_struct18(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___18@QuiButton@QuiButton");
    // Kept apart from the button's own table, since the descriptor is a struct of its own.
    static ZRObjectBase* statics = nullptr;
    // Sprite -1 makes the existence checks fail until setIcon supplies a real sprite, so the -1
    // sizes are not used for drawing.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiButton_struct18), "___struct___18", statics,
                       {{&var_sprite, Real(-1)}, {&var_width, Real(-1)}, {&var_height, Real(-1)}, {&var_scale, Real(1)},
                        {&var_angle, Real(0)}, {&var_color, Real(16777215)}, {&var_alpha, Real(1)}});
}

RValue& QuiButton(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiButton");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    // The same parameter struct goes on to QuiBase, so one struct carries both the base's settings
    // and the button's.
    if (InheritEnter(self, other, "QuiButton", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var_setText, MethodValue(quibutton::setText, nullptr));
        SetMember(s_statics, var_setColor, MethodValue(quibutton::setColor, nullptr));
        SetMember(s_statics, var_setIcon, MethodValue(quibutton::setIcon, nullptr));
        SetMember(s_statics, var__calcIconSize, MethodValue(quibutton::_calcIconSize, nullptr));
        SetMember(s_statics, var__drawIcon, MethodValue(quibutton::_drawIcon, nullptr));
        SetMember(s_statics, var__drawIconAndText, MethodValue(quibutton::_drawIconAndText, nullptr));
    }
    frame.Line(2);
    SetM(self, var_text, ParamOr(params, var_text, str::QuiButton_empty));
    // The parameter is called color but the field is button_color. Undefined is kept as the mark
    // for using the style's colour.
    SetM(self, var_button_color, ParamOr(params, var_color, RValue::Undefined()));
    // Built during construction, so setIcon on one button does not touch the icon of another.
    SetM(self, var_icon, StructLiteral(var____struct___18, QuiButton_struct18, self, other, {}));
    // Set after InheritEnter, so this draw is the one the instance ends up with; a derived
    // constructor can replace it in the same way.
    SetM(self, var_draw, MethodValue(quibutton::draw, Self(self)));
    On(self, str::QuiButton_create, quibutton::onCreate);
    On(self, str::QuiButton_click, quibutton::onClick);
    On(self, str::QuiButton_size_update, quibutton::onSizeUpdate);
    On(self, str::QuiButton_mouse_enter, quibutton::onMouseEnter);
    On(self, str::QuiButton_mouse_leave, quibutton::onMouseLeave);
    On(self, str::QuiButton_mouse_left_pressed, quibutton::onPressed);
    On(self, str::QuiButton_mouse_left_released, quibutton::onReleased);
    return result;
}

RValue& QuiButton_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiButton");
    SetGlobal(var_QuiButton, MethodValue(QuiButton, nullptr, true));
    return result;
}

}  // namespace qfl
