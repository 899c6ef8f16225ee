// QuiText: one string in the element's box, anchored by its alignments, in
// the style's default font and text colour, cut, wrapped, scaled or wrapped
// and shrunk when it does not fit.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

#include <algorithm>

namespace qfl {

using namespace qui;

namespace {

// Filled through InheritEnter in the constructor. The setters are stored here when that call
// returns true, while draw is bound to each element separately.
ZRObjectBase* s_statics = nullptr;

// A nullish value under the key counts as not given, so a 0 or false passed by the caller is kept.
RValue KeyOr(const RValue& params, const NameSlot& slot, const RValue& fallback)
{
    const RValue v = Field(params, slot);
    return IsNullish(v) ? fallback : v;
}

// Wrapped height of the text at a wrapping width.
double WrappedHeight(CInstance* self, CInstance* other, const RValue& text, double width)
{
    // A separation of -1 asks for the font's own line spacing. The height is measured in the font
    // currently set for drawing, so draw must choose the font before it calls this.
    const RValue separation = Real(-1), w = Real(width);
    return Call(fn_string_height_ext, self, other, {&text, &separation, &w}).AsReal();
}

}  // namespace

namespace quitext {

RValue& setText(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_setText@QuiText@QuiText");
    // Goes through the element's own set member instead of writing the value field directly, as
    // the alignment setters do with theirs.
    CallMember(SelfValue(self), var_set, self, {&Arg(argc, args, 0)});
    return ReturnSelf(result, self);
}

RValue& setTextHalign(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_setTextHalign@QuiText@QuiText");
    // draw gives an anchor to 0, 1 and 2, for left, centre and right; the argument is stored
    // unchecked.
    SetM(self, var_text_halign, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

RValue& setTextValign(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_setTextValign@QuiText@QuiText");
    // Read by draw as 0 for top, 1 for middle and 2 for bottom.
    SetM(self, var_text_valign, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

RValue& setScaleToFit(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_setScaleToFit@QuiText@QuiText");
    // Mode 2 is the branch of draw that shrinks the whole string without wrapping. It is set
    // through the setOverflow member, so both setters end in the same field.
    const RValue scale = Real(2);
    CallMember(SelfValue(self), var_setOverflow, self, {&scale});
    return ReturnSelf(result, self);
}

RValue& setOverflow(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_setOverflow@QuiText@QuiText");
    // The modes draw knows are 0 to cut the text at the box width, 1 to wrap it, 2 to scale it
    // down and 3 to wrap and shrink it. With another number no text is drawn.
    SetM(self, var_overflow, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// The font, colour, alpha and alignments are set first because the drawing state is global: the
// measuring calls further down use the current font, and the text is placed around the anchor by
// the current alignments.
RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_draw@QuiText@QuiText");
    const RValue style = M(self, var_style);
    const RValue font = Field(style, var_font_default);
    // A style without a font leaves the one already set, and the text is then both measured and
    // drawn in that.
    if (!IsUndefined(font))
        Call(fn_draw_set_font, self, other, {&font});
    RValue colour = Field(style, var_color_text);
    if (IsUndefined(colour))
        colour = Real(0);
    // Merging halfway to black halves each channel, so a red of 200 becomes 100.
    if (Truth(M(self, var_deactivated))) {
        const RValue black = Real(0), half = Real(0.5);
        colour = Call(fn_merge_colour, self, other, {&colour, &black, &half});
    }
    Call(fn_draw_set_colour, self, other, {&colour});
    const RValue one = Real(1);
    Call(fn_draw_set_alpha, self, other, {&one});
    const RValue halign = M(self, var_text_halign), valign = M(self, var_text_valign);
    Call(fn_draw_set_halign, self, other, {&halign});
    Call(fn_draw_set_valign, self, other, {&valign});

    frame.Line(10);
    const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
    const RValue two = Real(2);
    // The anchor has to match the alignment set above, since the text grows away from it. A box at
    // x 100 with width 80 gives 100 for left, 140 for centre and 180 for right.
    RValue ax = Real(0), ay = Real(0);
    if (Equal(halign, Real(0)))
        ax = x;
    else if (Equal(halign, Real(1)))
        ax = x + Divide(width, two);
    else if (Equal(halign, Real(2)))
        ax = x + width;
    if (Equal(valign, Real(0)))
        ay = y;
    else if (Equal(valign, Real(1)))
        ay = y + Divide(height, two);
    else if (Equal(valign, Real(2)))
        ay = y + height;

    // The kind is tested before the characters are read, because the value may be something other
    // than a string. Leaving on an empty string also keeps mode 2 from dividing by the width of
    // nothing.
    const RValue value = M(self, var_value);
    if (value.Kind() == VALUE_STRING && Value_StringText(&value)[0] == 0)
        return Done(result);
    frame.Line(30);
    const RValue overflow = M(self, var_overflow), separation = Real(-1), angle = Real(0);
    // Only the width is handed on, so the box height plays no part in this mode.
    if (Equal(overflow, Real(0))) {
        CallMember(SelfValue(self), var__drawTruncatedText, self, {&ax, &ay, &value, &width});
    } else if (Equal(overflow, Real(1))) {
        // Lines break at the box width, but the height is not checked, so a long text can run past
        // the bottom of the box.
        Call(fn_draw_text_ext, self, other, {&ax, &ay, &value, &separation, &width});
    } else if (Equal(overflow, Real(2))) {
        const RValue sw = Call(fn_string_width, self, other, {&value});
        const RValue sh = Call(fn_string_height, self, other, {&value});
        // The tighter of the two ratios wins, and the cap of 1 keeps short text from being
        // enlarged. Text of 200 by 16 in a box of 100 by 20 gives 0.5 and 1.25, so it is drawn at
        // 0.5.
        const double scale = std::min(std::min(width.AsReal() / sw.AsReal(), height.AsReal() / sh.AsReal()), 1.0);
        const RValue s = Real(scale);
        Call(fn_draw_text_transformed, self, other, {&ax, &ay, &value, &s, &s, &angle});
    } else if (Equal(overflow, Real(3))) {
        const double w = width.AsReal(), h = height.AsReal();
        double scale = 1;
        // Text that already fits when wrapped at full size skips the search and keeps scale 1.
        if (WrappedHeight(self, other, value, w) > h) {
            // The last probe when none fits, not 1: the block then overflows
            // least.
            double low = 0.1, high = 1, mid = 1;
            bool fitted = false;
            // Bisection between 0.1 and 1: a fitting probe raises the lower bound, a failing one
            // drops the upper. The first probe is 0.55, the next 0.775 or 0.325. Ten halvings
            // narrow the range of 0.9 to under 0.001, and scale holds the largest probe that
            // fitted.
            for (int i = 0; i < 10; ++i) {
                mid = (low + high) / 2;
                // Measuring happens at full size, so the wrapping width is enlarged and the height
                // scaled back. With a box width of 100 and a probe of 0.5, the text wraps at 200,
                // and a measured height of 60 counts as 30.
                if (WrappedHeight(self, other, value, w / mid) * mid <= h) {
                    scale = mid;
                    low = mid;
                    fitted = true;
                } else {
                    high = mid;
                }
            }
            if (!fitted)
                scale = mid;
        }
        // The drawing call scales the wrapping width along with the glyphs, so dividing by the
        // scale makes the lines fill the box width on screen.
        const RValue wrap = Real(w / scale), s = Real(scale);
        Call(fn_draw_text_ext_transformed, self, other, {&ax, &ay, &value, &separation, &wrap, &s, &s, &angle});
    }
    return Done(result);
}

}  // namespace quitext

RValue& QuiText(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiText");
    RValue params = Arg(argc, args, 0);
    // An empty struct lets the base constructor and the key lookups below work the same way when
    // no parameters are given.
    if (IsUndefined(params))
        params = NewStruct();
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiText", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var_setText, MethodValue(quitext::setText, nullptr));
        SetMember(s_statics, var_setTextHalign, MethodValue(quitext::setTextHalign, nullptr));
        SetMember(s_statics, var_setTextValign, MethodValue(quitext::setTextValign, nullptr));
        SetMember(s_statics, var_setScaleToFit, MethodValue(quitext::setScaleToFit, nullptr));
        SetMember(s_statics, var_setOverflow, MethodValue(quitext::setOverflow, nullptr));
    }
    const RValue value = KeyOr(params, var_value, str::QuiText_empty);
    // Converted to a string at construction, so a number such as 5 is stored as "5".
    SetM(self, var_value, Call(fn_string, self, other, {&value}));
    SetM(self, var_text_halign, KeyOr(params, var_text_halign, Real(0)));
    // Unlike the horizontal default of 0, this one is the middle, so plain text starts at the left
    // edge and is centred in the height.
    SetM(self, var_text_valign, KeyOr(params, var_text_valign, Real(1)));
    SetM(self, var_overflow, KeyOr(params, var_overflow, Real(0)));
    SetM(self, var_scale_to_fit, KeyOr(params, var_scale_to_fit, RValue::Bool(false)));
    // Bound to this element and set after InheritEnter, so it replaces a draw that the base
    // constructor may have stored.
    SetM(self, var_draw, MethodValue(quitext::draw, Self(self)));
    return result;
}

RValue& QuiText_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiText");
    SetGlobal(var_QuiText, MethodValue(QuiText, nullptr, true));
    return result;
}

}  // namespace qfl
