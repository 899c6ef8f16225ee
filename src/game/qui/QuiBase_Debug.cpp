// QuiBase: the debug drawing. Outlines of the box and the view region in a
// hue picked by the element's id, the margin, border and padding bands of
// the flex node with their labels, and the info box: the element described
// in white on black, held inside the GUI.
//
// Every layer puts back the colour and alpha it found. The font (the
// style's font_debug, when it has one) and, after a label or the info box,
// left and top alignment stay set for what draws next.
#include "qui/QuiBase.h"

#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

#define QFL_FRAME(name, position) CScriptFrame frame("qfl_Script_" #name "@anon@" #position "@QuiBase@QuiBase")

// The flex engine's selector of all four edges.
constexpr double kEdgeAll = 8;

constexpr double kMarginBand = 5093375, kMarginLabel = 20966;
constexpr double kBorderBand = 14798925, kBorderLabel = 9405184;
constexpr double kPaddingBand = 9593584, kPaddingLabel = 5970114;

RValue Origin(int argc, RValue** args, int i) { return ArgOr(argc, args, i, Real(0)); }

void UseDebugFont(CInstance* self, CInstance* other)
{
    const RValue font = Field(M(self, var_style), var_font_debug);
    if (!IsUndefined(font))
        Call(fn_draw_set_font, self, other, {&font});
}

// The colour and alpha in force on entry, put back when the layer ends.
class CKeptColour {
public:
    CKeptColour(CInstance* self, CInstance* other)
        : m_self(self), m_other(other), m_colour(Call(fn_draw_get_color, self, other)),
          m_alpha(Call(fn_draw_get_alpha, self, other))
    {
    }
    ~CKeptColour()
    {
        Call(fn_draw_set_colour, m_self, m_other, {&m_colour});
        Call(fn_draw_set_alpha, m_self, m_other, {&m_alpha});
    }
    CKeptColour(const CKeptColour&) = delete;
    CKeptColour& operator=(const CKeptColour&) = delete;

private:
    CInstance* m_self;
    CInstance* m_other;
    RValue m_colour, m_alpha;
};

void Colour(CInstance* self, CInstance* other, const RValue& colour, const RValue& alpha)
{
    Call(fn_draw_set_alpha, self, other, {&alpha});
    Call(fn_draw_set_colour, self, other, {&colour});
}

void Rectangle(CInstance* self, CInstance* other, const RValue& x1, const RValue& y1, const RValue& x2,
               const RValue& y2, bool outline)
{
    const RValue line = RValue::Bool(outline);
    Call(fn_draw_rectangle, self, other, {&x1, &y1, &x2, &y2, &line});
}

// Four filled rectangles in the band's colour at half alpha, then the label
// at top-left alignment.
struct Band {
    RValue corners[4][4];
};
void DrawBand(CInstance* self, CInstance* other, const Band& band, double colour, double labelColour,
              const RValue& label, const RValue& labelX, const RValue& labelY)
{
    CKeptColour kept(self, other);
    Colour(self, other, Real(colour), Real(0.5));
    for (const auto& r : band.corners)
        Rectangle(self, other, r[0], r[1], r[2], r[3], false);
    const RValue top = Real(0), left = Real(0);
    Call(fn_draw_set_valign, self, other, {&top});
    Call(fn_draw_set_halign, self, other, {&left});
    Colour(self, other, Real(labelColour), Real(0.75));
    Call(fn_draw_text, self, other, {&labelX, &labelY, &label});
}

// The node's uniform spacing: margin and padding are {value, unit} structs,
// border a number.
RValue SpacingValue(CInstance* self, CInstance* other, const NameSlot& getter)
{
    const RValue node = M(self, var_flex_node), edge = Real(kEdgeAll);
    return Field(Call(getter, self, other, {&node, &edge}), var_value);
}
RValue BorderWidth(CInstance* self, CInstance* other)
{
    const RValue node = M(self, var_flex_node), edge = Real(kEdgeAll);
    return Call(fn_flexpanel_node_style_get_border, self, other, {&node, &edge});
}

RValue Describe(CInstance* self, CInstance* other, const RValue& value)
{
    return Call(fn_string, self, other, {&value});
}
RValue Auto(CInstance* self, const NameSlot& flag) { return Truth(M(self, flag)) ? str::QuiBase_auto : str::QuiBase_empty; }

// A masked element's value as its mask characters, one a character.
RValue ShownValue(CInstance* self, CInstance* other)
{
    const RValue value = M(self, var_value);
    if (!Truth(M(self, var_is_masked)))
        return Describe(self, other, value);
    const RValue count = Call(fn_string_length, self, other, {&value});
    const RValue mask = Field(M(self, var_style), var_input_password);
    return Call(fn_string_repeat, self, other, {&mask, &count});
}

// The eleven lines of the info box, joined by line feeds.
RValue Description(CInstance* self, CInstance* other)
{
    auto s = [&](const NameSlot& member) { return Describe(self, other, M(self, member)); };
    const RValue me = SelfValue(self);
    const RValue parent = M(self, var_parent);
    const RValue lines[] = {
        str::QuiBase_idLabel + s(var_element_id),
        str::QuiBase_nameLabel + s(var_name),
        str::QuiBase_classLabel + Call(fn_instanceof, self, other, {&me}),
        str::QuiBase_xLabel + s(var_x) + Auto(self, var_auto_x) + str::QuiBase_yLabel + s(var_y) + Auto(self, var_auto_y),
        str::QuiBase_wLabel + s(var_width) + Auto(self, var_auto_width) + str::QuiBase_hLabel + s(var_height) +
            Auto(self, var_auto_height),
        str::QuiBase_min_wLabel + s(var_min_width) + str::QuiBase_min_hLabel + s(var_min_height) + str::QuiBase_max_wLabel +
            s(var_max_width) + str::QuiBase_max_hLabel + s(var_max_height),
        str::QuiBase_vLabel + ShownValue(self, other),
        str::QuiBase_contentLabel + Describe(self, other, Length(M(self, var_content))) + str::QuiBase_slash +
            Describe(self, other, Length(M(self, var_delayed_content))),
        str::QuiBase_parentLabel + (IsUndefined(parent) ? str::QuiBase_undefined : Field(parent, var_name)),
        str::QuiBase_zLabel + s(var_z) + str::QuiBase_space + s(var_depth_array),
        str::QuiBase_nesting_levelLabel + s(var_nesting_level),
    };
    RValue text = lines[0];
    for (size_t i = 1; i < sizeof lines / sizeof lines[0]; ++i)
        text = text + str::QuiBase_newline + lines[i];
    return text;
}

}  // namespace

namespace quibase {

RValue& _renderDebug(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_renderDebug, 38557);
    if (Truth(M(self, var_is_destroyed)) || !Truth(M(self, var_is_visible_in_region)))
        return Done(result);
    const RValue x = Origin(argc, args, 0), y = Origin(argc, args, 1);
    const bool recursive = Truth(ArgOr(argc, args, 2, RValue::Bool(false)));
    UseDebugFont(self, other);
    const RValue me = SelfValue(self);
    frame.Line(6);
    CallMember(me, var__renderDebugRectangles, self, {&x, &y});
    const RValue mode = Global(var_qui_debug_mode);
    if (Equal(mode, Real(2))) {
        CallMember(me, var__renderDebugRectMargin, self, {&x, &y});
        CallMember(me, var__renderDebugRectBorder, self, {&x, &y});
        CallMember(me, var__renderDebugRectPadding, self, {&x, &y});
    }
    if (Equal(mode, Real(3)))
        CallMember(me, var__renderDebugInfo, self, {&x, &y});
    if (!recursive)
        return Done(result);
    // Each child's own guard decides; a hook that shortens content leaves
    // later indices past its end, and those are skipped.
    frame.Line(16);
    const RValue content = M(self, var_content);
    const RValue count = Length(content), down = RValue::Bool(true);
    for (RValue i = Real(0); Less(i, count); i = i + Real(1)) {
        if (!Less(i, Length(content)))
            break;
        const RValue child = At(content, i);
        const RValue cx = Field(child, var_x), cy = Field(child, var_y);
        CallMember(child, var__renderDebug, self, {&cx, &cy, &down});
    }
    return Done(result);
}

RValue& _renderDebugRectangles(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_renderDebugRectangles, 30731);
    const RValue x = Origin(argc, args, 0), y = Origin(argc, args, 1);
    const RValue w = M(self, var_width), h = M(self, var_height);
    CKeptColour kept(self, other);
    RValue hue = M(self, var_element_id) * Real(20);
    hue %= Real(255);
    const RValue full = Real(255);
    const RValue colour = Call(fn_make_color_hsv, self, other, {&hue, &full, &full});
    const RValue me = SelfValue(self);
    if (Truth(CallMember(me, var_isMouseHovered, self)))
        Colour(self, other, Real(255), Real(1));
    else
        Colour(self, other, colour, Real(0.5));
    frame.Line(9);
    // Hovered: one pixel outside the box; otherwise on its last pixels.
    const RValue one = Real(1);
    if (Truth(CallMember(me, var_isMouseHovered, self)))
        Rectangle(self, other, x - one, y - one, x + w, y + h, true);
    else
        Rectangle(self, other, x, y, x + w - one, y + h - one, true);
    // The region where the element is, whatever origin was passed.
    Call(fn_draw_set_colour, self, other, {&colour});
    const RValue region = M(self, var_view_region);
    Rectangle(self, other, Field(region, var_x1), Field(region, var_y1), Field(region, var_x2), Field(region, var_y2),
              true);
    return Done(result);
}

RValue& _renderDebugRectMargin(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_renderDebugRectMargin, 35065);
    const RValue m = SpacingValue(self, other, fn_flexpanel_node_style_get_margin);
    if (Equal(m, Real(0)))
        return Done(result);
    const RValue x = Origin(argc, args, 0), y = Origin(argc, args, 1);
    const RValue w = M(self, var_width), h = M(self, var_height);
    const Band band = {{{x - m, y - m, x + w + m, y},
                        {x - m, y + h, x + w + m, y + h + m},
                        {x - m, y, x, y + h},
                        {x + w, y, x + w + m, y + h}}};
    DrawBand(self, other, band, kMarginBand, kMarginLabel, str::QuiBase_margin, x - m, y - m);
    return Done(result);
}

RValue& _renderDebugRectBorder(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_renderDebugRectBorder, 33549);
    const RValue b = BorderWidth(self, other);
    if (Equal(b, Real(0)))
        return Done(result);
    const RValue x = Origin(argc, args, 0), y = Origin(argc, args, 1);
    const RValue w = M(self, var_width), h = M(self, var_height);
    const Band band = {{{x, y, x + w, y + b},
                        {x, y + h - b, x + w, y + h},
                        {x, y + b, x + b, y + h - b},
                        {x + w - b, y + b, x + w, y + h - b}}};
    DrawBand(self, other, band, kBorderBand, kBorderLabel, str::QuiBase_border, x + Real(2), y + Real(2));
    return Done(result);
}

RValue& _renderDebugRectPadding(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_renderDebugRectPadding, 31984);
    const RValue b = BorderWidth(self, other);
    const RValue p = SpacingValue(self, other, fn_flexpanel_node_style_get_padding);
    if (Equal(p, Real(0)))
        return Done(result);
    const RValue x = Origin(argc, args, 0), y = Origin(argc, args, 1);
    const RValue w = M(self, var_width), h = M(self, var_height);
    const Band band = {{{x + b, y + b, x + w - b, y + b + p},
                        {x + b, y + h - b - p, x + w - b, y + h - b},
                        {x + b, y + b + p, x + b + p, y + h - b - p},
                        {x + w - b - p, y + b + p, x + w - b, y + h - b - p}}};
    DrawBand(self, other, band, kPaddingBand, kPaddingLabel, str::QuiBase_padding, x + b + Real(2), y + b + Real(2));
    return Done(result);
}

RValue& _renderDebugInfo(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_renderDebugInfo, 36674);
    const RValue x = Origin(argc, args, 0), y = Origin(argc, args, 1);
    UseDebugFont(self, other);
    CKeptColour kept(self, other);
    const RValue me = SelfValue(self);
    // The hovered element's box is opaque, any other half transparent.
    const RValue alpha = Real(Truth(CallMember(me, var_isMouseHovered, self)) ? 1 : 0.5);
    Call(fn_draw_set_alpha, self, other, {&alpha});
    frame.Line(8);
    const RValue text = Description(self, other);
    CallMember(me, var__drawDebugText, self, {&x, &y, &text});
    return Done(result);
}

// Leaves the colour white and the alignment left and top; the alpha is the
// caller's.
RValue& _drawDebugText(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_drawDebugText, 39502);
    const RValue& text = Arg(argc, args, 2);
    const RValue w = Call(fn_string_width, self, other, {&text}), h = Call(fn_string_height, self, other, {&text});
    const RValue zero = Real(0);
    // The far edge wins: a text larger than the GUI starts before it.
    const RValue right = Call(fn_display_get_gui_width, self, other) - w;
    const RValue bottom = Call(fn_display_get_gui_height, self, other) - h;
    const RValue atLeastX = Call(fn_max, self, other, {&zero, &Arg(argc, args, 0)});
    const RValue atLeastY = Call(fn_max, self, other, {&zero, &Arg(argc, args, 1)});
    const RValue x = Call(fn_min, self, other, {&right, &atLeastX});
    const RValue y = Call(fn_min, self, other, {&bottom, &atLeastY});
    frame.Line(5);
    const RValue black = Real(0), white = Real(16777215), one = Real(1);
    Call(fn_draw_set_colour, self, other, {&black});
    Rectangle(self, other, x, y, x + w + one, y + h + one, false);
    Call(fn_draw_set_halign, self, other, {&zero});
    Call(fn_draw_set_valign, self, other, {&zero});
    Call(fn_draw_set_colour, self, other, {&white});
    const RValue tx = x + one, ty = y + one;
    Call(fn_draw_text, self, other, {&tx, &ty, &text});
    return Done(result);
}

}  // namespace quibase

}  // namespace qfl
