// QuiToggleSwitch: a track twice as wide as high with a square knob that
// slides from the left end (off) to the right end (on) while the track's
// colour fades from the back colour to the accent, through the root's
// animations; a label stands right of the track.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// Holds setText and _updateSlider, which the constructor stores when InheritEnter returns true.
ZRObjectBase* s_statics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiToggleSwitch@QuiToggleSwitch")

// Shared by the create and size handlers. It calls the method by name on the element passed as
// first argument, so an element's own version would be used.
void RefitOf(CInstance* self, int argc, RValue** args)
{
    CallMember(Arg(argc, args, 0), var__updateSlider, self);
}

}  // namespace

namespace quitoggleswitch {

RValue& setText(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setText);
    // The track's size does not depend on the label, so no refit follows; draw measures the text
    // anew each time.
    SetM(self, var_text, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// The track at most as high as the box, half its width and its sprite; the
// knob and the colour straight at the value's end.
RValue& _updateSlider(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_updateSlider);
    const RValue track = Field(M(self, var_style), var_sprite_toggleswitch);
    const RValue height = M(self, var_height);
    // Without a track sprite the box height stands in, so the sprite sets no limit of its own.
    const RValue spriteHeight = IsUndefined(track) ? height : Call(fn_sprite_get_height, self, other, {&track});
    const RValue halfWidth = Divide(M(self, var_width), Real(2));
    // Half the width is a limit because the track is drawn twice as wide as high. A box 60 wide
    // and 40 high with a sprite 24 high gives the smallest of 40, 30 and 24, so the track is 48 by
    // 24 and the knob 24.
    const RValue h = Floor(fn_floor, self, other, Call(fn_min, self, other, {&height, &halfWidth, &spriteHeight}));
    SetM(self, var_draw_height, h);
    SetM(self, var_draw_width, Floor(fn_floor, self, other, h * Real(2)));
    SetM(self, var_knob_size, h);
    // Sets the end position directly, without an animation, so a new or resized switch shows its
    // state at once. In the example above the knob's offset is 0 when off and 48 - 24 = 24 when
    // on.
    if (Equal(M(self, var_value), RValue::Bool(false))) {
        SetM(self, var_slider_color_value, Real(0));
        SetM(self, var_knob_xoffset, Real(0));
    } else {
        SetM(self, var_slider_color_value, Real(1));
        // Reads back the track width and knob size, so both must be stored before this.
        SetM(self, var_knob_xoffset, M(self, var_draw_width) - M(self, var_knob_size));
    }
    return Done(result);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue style = M(self, var_style);
    const bool deactivated = Truth(M(self, var_deactivated));
    const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
    const RValue drawWidth = M(self, var_draw_width), drawHeight = M(self, var_draw_height);
    const RValue two = Real(2);
    // Centres the track in the box on a whole pixel: with y 10, height 40 and a track height of 24
    // the top is 18.
    const RValue top = Floor(fn_floor, self, other, y + Divide(height - drawHeight, two));
    const RValue track = Field(style, var_sprite_toggleswitch);
    if (!IsUndefined(track)) {
        const RValue back = Field(style, var_color_back), accent = Field(style, var_color_accent);
        // The animated amount runs from 0 for the back colour to 1 for the accent, so values in
        // between give the fade.
        RValue colour = Call(fn_merge_colour, self, other, {&back, &accent, &M(self, var_slider_color_value)});
        if (deactivated)
            colour = Darken(self, colour);
        DrawStretched(self, track, x, top, drawWidth, drawHeight, colour);
    }
    // The offset is what the animation moves. The knob is square, so one size serves for both its
    // width and height.
    const RValue knobX = x + M(self, var_knob_xoffset), knob = M(self, var_knob_size);
    const RValue slider = Field(style, var_sprite_toggleswitch_slider);
    if (!IsUndefined(slider)) {
        RValue colour = Field(style, var_color_primary);
        if (deactivated)
            colour = Darken(self, colour);
        else if (Truth(CallMember(SelfValue(self), var_isMouseHovered, self)))
            colour = Merge(self, colour, Field(style, var_color_hover), 0.5);
        DrawStretched(self, slider, knobX, top, knob, knob, colour);
    }
    // The borders are drawn after the track and knob so that they lie on top, and they keep their
    // colour when the switch is deactivated.
    const RValue border = Field(style, var_color_border);
    const RValue sliderBorder = Field(style, var_sprite_toggleswitch_slider_border);
    if (!IsUndefined(sliderBorder))
        DrawStretched(self, sliderBorder, knobX, top, knob, knob, border);
    const RValue trackBorder = Field(style, var_sprite_toggleswitch_border);
    if (!IsUndefined(trackBorder))
        DrawStretched(self, trackBorder, x, top, drawWidth, drawHeight, border);
    frame.Line(28);
    const RValue text = M(self, var_text);
    // An empty label skips the whole block, which also leaves the global drawing state as it was.
    if (!(text.Kind() == VALUE_STRING && Value_StringText(&text)[0] == 0)) {
        RValue colour = Field(style, var_color_text);
        if (deactivated)
            colour = Darken(self, colour);
        const RValue one = Real(1), zero = Real(0);
        Call(fn_draw_set_colour, self, other, {&colour});
        Call(fn_draw_set_alpha, self, other, {&one});
        Call(fn_draw_set_halign, self, other, {&zero});
        // Middle alignment goes with the anchor at half the box height computed below, so the
        // label lines up with the centred track.
        Call(fn_draw_set_valign, self, other, {&one});
        // Must come before the width is measured, as string_width uses the current font.
        const RValue font = Field(style, var_font_default);
        if (!IsUndefined(font))
            Call(fn_draw_set_font, self, other, {&font});
        const RValue gap = Field(style, var_gap);
        const RValue textWidth = Call(fn_string_width, self, other, {&text});
        // What remains right of the track and the gap. A width of 200 with a track of 48 and a gap
        // of 8 leaves 144, so a label of 180 is limited to 144 and one of 90 keeps its 90.
        const RValue room = width - drawWidth - gap;
        const RValue maxWidth = Call(fn_min, self, other, {&textWidth, &room});
        const RValue tx = x + drawWidth + gap, ty = y + Divide(height, two);
        CallMember(SelfValue(self), var__drawTruncatedText, self, {&tx, &ty, &text, &maxWidth});
    }
    return Done(result);
}

// ---- Handlers ----

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    // The constructor leaves the track size at zero, so this first refit gives the switch its real
    // size and puts the knob at the end matching the initial value.
    RefitOf(self, argc, args);
    return Done(result);
}

// The flip's "value_update" (the slide) runs before the sound starts.
RValue& onClick(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_click);
    // Value and style are both taken from the element passed in, not from self.
    const RValue element = Arg(argc, args, 0);
    const RValue flipped = RValue::Bool(!Truth(CallMember(element, var_get, self)));
    CallMember(element, var_set, self, {&flipped});
    const RValue sound = Field(Field(element, var_style), var_sound_click);
    // A style without a click sound still toggles, only silently.
    if (!IsUndefined(sound)) {
        const RValue priority = Real(1), loop = RValue::Bool(false);
        Call(fn_audio_play_sound, self, other, {&sound, &priority, &loop});
    }
    return Done(result);
}

RValue& onSizeUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_size_update);
    // The track and knob sizes derive from the box, so they are stale after a resize until this
    // runs.
    RefitOf(self, argc, args);
    return Done(result);
}

// The knob tests for false, the colour for true.
RValue& onValueUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_value_update);
    RValue element = Arg(argc, args, 0);
    const RValue duration = Real(0.2);
    // The value is read from the element, so it must already hold the new state when this handler
    // runs.
    const RValue value = Field(element, var_value);
    // Depends on the sizes stored by _updateSlider: a track of 48 with a knob of 24 slides to 24
    // when on, and back to 0 when off.
    const RValue targetX = Equal(value, RValue::Bool(false))
                               ? Real(0)
                               : Field(element, var_draw_width) - Field(element, var_knob_size);
    const RValue root = Field(element, var_main_ui);
    const RValue knob = str::QuiToggleSwitch_knob_xoffset;
    // The animation is given the field by name, so the string has to match the field that draw
    // reads. Both animations share one duration, which keeps the knob and the colour in step.
    CallMember(root, var_animate, self, {&element, &knob, &targetX, &duration});
    const RValue targetColour = Real(Equal(value, RValue::Bool(true)) ? 1 : 0);
    const RValue colour = str::QuiToggleSwitch_slider_color_value;
    CallMember(root, var_animate, self, {&element, &colour, &targetColour, &duration});
    return Done(result);
}

RValue& onMouseEnter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_enter);
    // The knob's hover tint is worked out inside draw, so entering or leaving with the mouse needs
    // a redraw to show it.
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

}  // namespace quitoggleswitch

RValue& QuiToggleSwitch(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiToggleSwitch");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    // _updateSlider has to be reachable as a member, because the create and size handlers call it
    // by name.
    if (InheritEnter(self, other, "QuiToggleSwitch", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var_setText, MethodValue(quitoggleswitch::setText, nullptr));
        SetMember(s_statics, var__updateSlider, MethodValue(quitoggleswitch::_updateSlider, nullptr));
    }
    frame.Line(2);
    SetM(self, var_value, ParamOr(params, var_value, RValue::Bool(false)));
    SetM(self, var_text, ParamOr(params, var_text, str::QuiToggleSwitch_empty));
    // Starting values for the fields that _updateSlider computes. They describe the off position
    // even if the value is true; the refit on creation corrects that.
    SetM(self, var_knob_size, Real(32));
    SetM(self, var_knob_xoffset, Real(0));
    SetM(self, var_slider_color_value, Real(0));
    SetM(self, var_draw_width, Real(0));
    SetM(self, var_draw_height, Real(0));
    // Stored on the element itself and bound to it, whereas the two shared methods sit in the
    // statics.
    SetM(self, var_draw, MethodValue(quitoggleswitch::draw, Self(self)));
    On(self, str::QuiToggleSwitch_create, quitoggleswitch::onCreate);
    On(self, str::QuiToggleSwitch_click, quitoggleswitch::onClick);
    On(self, str::QuiToggleSwitch_size_update, quitoggleswitch::onSizeUpdate);
    // The slide hangs on the value event and not on the click, so the click handler only has to
    // call set.
    On(self, str::QuiToggleSwitch_value_update, quitoggleswitch::onValueUpdate);
    On(self, str::QuiToggleSwitch_mouse_enter, quitoggleswitch::onMouseEnter);
    On(self, str::QuiToggleSwitch_mouse_leave, quitoggleswitch::onMouseLeave);
    On(self, str::QuiToggleSwitch_mouse_left_pressed, quitoggleswitch::onPressed);
    On(self, str::QuiToggleSwitch_mouse_left_released, quitoggleswitch::onReleased);
    return result;
}

RValue& QuiToggleSwitch_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiToggleSwitch");
    // Publishes the constructor as a global, which makes it available to other scripts once this
    // has run.
    SetGlobal(var_QuiToggleSwitch, MethodValue(QuiToggleSwitch, nullptr, true));
    return result;
}

}  // namespace qfl
