// QuiStyle: the constructor and its default offset struct. Every member
// takes the parameter's value under its own name unless that is undefined
// or a null pointer; the default is made only then, so each style that
// takes the default offset gets a struct of its own. Values are kept as
// given, struct and function values shared with the giver, so a style
// built from a style is a member-by-member copy.
#include "qui/QuiStyles.h"

#include "qui/Qui_Internal.h"

#include <cstring>

namespace qfl {

using namespace qui;

namespace {

ZRObjectBase* s_statics = nullptr;

enum class Default { Undefined, Real, Int64, Text, Offset };

struct StyleMember {
    const NameSlot* slot;
    Default kind;
    double number;
    const char* text;
};

const StyleMember kMembers[] = {
#define QFL_STYLE_MEMBER(name, kind, number, text) {&var_##name, Default::kind, number, text},
#include "qui/QuiStyle_Members.inc"
#undef QFL_STYLE_MEMBER
};
static_assert(sizeof kMembers / sizeof kMembers[0] == 68, "the style has 68 members");

// A text default: the file's constant of that text (the cursor or the
// password symbol).
const RValue& TextConstant(const char* text)
{
    return std::strcmp(Value_StringText(&str::QuiStyles_bar), text) == 0 ? str::QuiStyles_bar : str::QuiStyles_bullet;
}

RValue MakeDefault(const StyleMember& m, CInstance* self, CInstance* other)
{
    switch (m.kind) {
    case Default::Undefined:
        return RValue::Undefined();
    case Default::Real:
        return Real(m.number);
    case Default::Int64:
        return RValue::Int64(int64_t(m.number));
    case Default::Text:
        return TextConstant(m.text);
    case Default::Offset:
        return StructLiteral(var____struct___51, QuiStyle_struct51, self, other, {});
    }
    return RValue::Undefined();
}

}  // namespace

RValue& QuiStyle_struct51(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script____struct___51@QuiStyle@QuiStyles");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___51", statics);
    for (const NameSlot* side : {&var_left, &var_right, &var_top, &var_bottom})
        SetM(self, *side, Real(0));
    return result;
}

// setRenderRegionOffset's: the default offset, and one from an array's
// four items (left, right, top, bottom).
RValue& QuiStyle_struct52(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script____struct___52@setRenderRegionOffset@anon@16516@QuiStyle@QuiStyles");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___52", statics);
    for (const NameSlot* side : {&var_left, &var_right, &var_top, &var_bottom})
        SetM(self, *side, Real(0));
    return result;
}

RValue& QuiStyle_struct53(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___53@setRenderRegionOffset@anon@16516@QuiStyle@QuiStyles");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___53", statics);
    int i = 0;
    for (const NameSlot* side : {&var_left, &var_right, &var_top, &var_bottom})
        SetM(self, *side, Arg(argc, args, i++));
    return result;
}

RValue& QuiStyle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiStyle");
    if (ConstructorEnter(self, "QuiStyle", s_statics)) {
#define QFL_STYLE_SETTER(name, position) SetMember(s_statics, var_##name, MethodValue(quistyle::name, nullptr));
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER
    }
    RValue params = Arg(argc, args, 0);
    if (Equal(params, RValue::Undefined()))
        params = NewStruct();
    frame.Line(3);
    // Anything that is not a struct reads as undefined member by member.
    for (const StyleMember& m : kMembers) {
        const RValue hash = Real(m.slot->id);
        const RValue given = Call(fn_struct_get_from_hash, self, other, {&params, &hash});
        SetM(self, *m.slot, IsNullish(given) ? MakeDefault(m, self, other) : given);
    }
    return result;
}

RValue& QuiStyles_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiStyles");
    SetGlobal(var_QuiStyle, MethodValue(QuiStyle, nullptr, true));
    return result;
}

namespace quistyle {

namespace {

// The setters' frames, by their place in the table.
enum SetterIndex {
#define QFL_STYLE_SETTER(name, position) kSetter_##name,
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER
};
const char* const kFrames[] = {
#define QFL_STYLE_SETTER(name, position) "qfl_Script_" #name "@anon@" #position "@QuiStyle@QuiStyles",
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER
};
#define QFL_SETTER_FRAME(name) CScriptFrame frame(kFrames[kSetter_##name])

// One member from one argument; without a default a missing argument
// writes undefined.
struct Write {
    const NameSlot* member;
    int arg;
};
RValue& Assign(CInstance* self, RValue& result, int argc, RValue** args, std::initializer_list<Write> writes)
{
    for (const Write& w : writes)
        SetM(self, *w.member, Arg(argc, args, w.arg));
    return ReturnSelf(result, self);
}
// Colours and sizes with defaults: each argument that is missing or
// undefined takes its own before anything is written.
struct DefaultWrite {
    const NameSlot* member;
    double fallback;
};
RValue& AssignOr(CInstance* self, RValue& result, int argc, RValue** args, std::initializer_list<DefaultWrite> writes)
{
    RValue values[5];
    int i = 0;
    for (const DefaultWrite& w : writes) {
        values[i] = ArgOr(argc, args, i, Real(w.fallback));
        ++i;
    }
    i = 0;
    for (const DefaultWrite& w : writes)
        SetM(self, *w.member, values[i++]);
    return ReturnSelf(result, self);
}

constexpr double kWhite = 16777215, kSilver = 12632256, kGreen = 32768, kGrey = 8421504;

}  // namespace

RValue& setFonts(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setFonts);
    return Assign(self, result, argc, args, {{&var_font_default, 0}, {&var_font_buttons, 1}, {&var_font_debug, 2}});
}

// a: panels, tabs, tab groups and scroll handles; b: every other widget;
// c and d: their borders.
RValue& setSprites(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSprites);
    return Assign(self, result, argc, args,
                  {{&var_sprite_panel, 0},
                   {&var_sprite_panel_border, 2},
                   {&var_sprite_tab, 0},
                   {&var_sprite_tab_border, 2},
                   {&var_sprite_tabs, 0},
                   {&var_sprite_tabs_border, 2},
                   {&var_sprite_scroll_pin, 0},
                   {&var_sprite_scroll_pin_border, 2},
                   {&var_sprite_input, 1},
                   {&var_sprite_button, 1},
                   {&var_sprite_checkbox, 1},
                   {&var_sprite_checkbox_pin, 1},
                   {&var_sprite_progress_bar, 1},
                   {&var_sprite_progress_bar_value, 1},
                   {&var_sprite_slider_knob, 1},
                   {&var_sprite_scroll_slider, 1},
                   {&var_sprite_combobox, 1},
                   {&var_sprite_combobox_item, 1},
                   {&var_sprite_tooltip, 1},
                   {&var_sprite_progress_ring, 1},
                   {&var_sprite_progress_ring_value, 1},
                   {&var_sprite_combobox_arrow, 1},
                   {&var_sprite_toggleswitch, 1},
                   {&var_sprite_toggleswitch_slider, 1},
                   {&var_sprite_input_border, 3},
                   {&var_sprite_button_border, 3},
                   {&var_sprite_checkbox_border, 3},
                   {&var_sprite_progress_bar_border, 3},
                   {&var_sprite_slider_knob_border, 3},
                   {&var_sprite_combobox_border, 3},
                   {&var_sprite_combobox_item_border, 3},
                   {&var_sprite_tooltip_border, 3},
                   {&var_sprite_progress_ring_border, 3},
                   {&var_sprite_toggleswitch_border, 3},
                   {&var_sprite_toggleswitch_slider_border, 3}});
}

RValue& setSpriteCheckbox(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSpriteCheckbox);
    return Assign(self, result, argc, args,
                  {{&var_sprite_checkbox, 0}, {&var_sprite_checkbox_pin, 1}, {&var_sprite_checkbox_border, 2}});
}

RValue& setSpriteToggleSwitch(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSpriteToggleSwitch);
    return Assign(self, result, argc, args,
                  {{&var_sprite_toggleswitch, 0},
                   {&var_sprite_toggleswitch_slider, 1},
                   {&var_sprite_toggleswitch_border, 2},
                   {&var_sprite_toggleswitch_slider_border, 3}});
}

RValue& setSpriteProgressBar(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSpriteProgressBar);
    return Assign(self, result, argc, args,
                  {{&var_sprite_progress_bar, 0}, {&var_sprite_progress_bar_value, 1}, {&var_sprite_progress_bar_border, 2}});
}

RValue& setSpriteSliderKnob(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSpriteSliderKnob);
    return Assign(self, result, argc, args, {{&var_sprite_slider_knob, 0}, {&var_sprite_slider_knob_border, 1}});
}

// Tab group, tab, then their borders: the members are written group first.
RValue& setSpriteTabs(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSpriteTabs);
    return Assign(self, result, argc, args,
                  {{&var_sprite_tabs, 0}, {&var_sprite_tabs_border, 2}, {&var_sprite_tab, 1}, {&var_sprite_tab_border, 3}});
}

RValue& setSpriteComboBoxArrow(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSpriteComboBoxArrow);
    return Assign(self, result, argc, args, {{&var_sprite_combobox_arrow, 0}});
}

RValue& setSpriteRing(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSpriteRing);
    return Assign(self, result, argc, args,
                  {{&var_sprite_progress_ring, 0},
                   {&var_sprite_progress_ring_value, 1},
                   {&var_sprite_progress_ring_border, 2}});
}

RValue& setSpriteScrollSlider(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSpriteScrollSlider);
    return Assign(self, result, argc, args,
                  {{&var_sprite_scroll_slider, 0}, {&var_sprite_scroll_pin, 1}, {&var_sprite_scroll_pin_border, 2}});
}

RValue& setSpriteTooltip(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSpriteTooltip);
    return Assign(self, result, argc, args, {{&var_sprite_tooltip, 0}, {&var_sprite_tooltip_border, 1}});
}

// Arguments primary, secondary, back, accent, border: back before accent,
// unlike the members' order.
RValue& setColors(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setColors);
    return AssignOr(self, result, argc, args,
                    {{&var_color_primary, kWhite},
                     {&var_color_secondary, kSilver},
                     {&var_color_back, kSilver},
                     {&var_color_accent, kGreen},
                     {&var_color_border, kGrey}});
}

RValue& setColorAccent(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setColorAccent);
    return AssignOr(self, result, argc, args, {{&var_color_accent, kGreen}});
}

RValue& setColorHover(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setColorHover);
    return AssignOr(self, result, argc, args, {{&var_color_hover, kGrey}});
}

RValue& setColorText(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setColorText);
    return AssignOr(self, result, argc, args, {{&var_color_text, 0}, {&var_color_text_hint, kGrey}});
}

// Kept for old callers: the tooltip takes the style's other colours.
RValue& setColorTooltip(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_SETTER_FRAME(setColorTooltip);
    Warn(self, str::QuiStyles_tooltipDeprecated);
    return ReturnSelf(result, self);
}

RValue& setColorDeactivated(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setColorDeactivated);
    return AssignOr(self, result, argc, args, {{&var_color_deactivated, kGrey}});
}

RValue& setColorSemantic(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setColorSemantic);
    return AssignOr(self, result, argc, args,
                    {{&var_color_semantic_success, 5287756},
                     {&var_color_semantic_warning, 39167},
                     {&var_color_semantic_error, 3556340}});
}

RValue& setColorShadow(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setColorShadow);
    return Assign(self, result, argc, args, {{&var_color_shadow, 0}});
}

RValue& setSounds(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSounds);
    return Assign(self, result, argc, args, {{&var_sound_click, 0}});
}

RValue& setMinSize(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setMinSize);
    return AssignOr(self, result, argc, args, {{&var_min_width, 32}, {&var_min_height, 32}});
}

RValue& setMargin(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setMargin);
    return Assign(self, result, argc, args, {{&var_margin, 0}});
}

RValue& setPadding(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setPadding);
    return Assign(self, result, argc, args, {{&var_padding, 0}});
}

RValue& setGap(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setGap);
    return Assign(self, result, argc, args, {{&var_gap, 0}});
}

RValue& setBorder(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setBorder);
    return Assign(self, result, argc, args, {{&var_border, 0}});
}

RValue& setScrollStep(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setScrollStep);
    return AssignOr(self, result, argc, args, {{&var_scroll_step, 32}});
}

RValue& setScrollSliderWidth(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setScrollSliderWidth);
    return AssignOr(self, result, argc, args, {{&var_scroll_slider_width, 16}});
}

// A struct is taken as it is, shared with the caller; an array is made four
// long in place and read as left, right, top, bottom.
RValue& setRenderRegionOffset(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setRenderRegionOffset);
    RValue offset = Arg(argc, args, 0);
    if (IsUndefined(offset))
        offset = StructLiteral(var____struct___52, QuiStyle_struct52, self, other, {});
    if (Truth(Call(fn_is_struct, self, other, {&offset}))) {
        SetM(self, var_render_region_offset, offset);
    } else if (IsArray(offset)) {
        frame.Line(6);
        const RValue four = Real(4);
        if (NotEqual(Length(offset), four))
            Call(fn_array_resize, self, other, {&offset, &four});
        const RValue left = At(offset, Real(0)), right = At(offset, Real(1));
        const RValue top = At(offset, Real(2)), bottom = At(offset, Real(3));
        SetM(self, var_render_region_offset,
             StructLiteral(var____struct___53, QuiStyle_struct53, self, other, {&left, &right, &top, &bottom}));
    } else {
        frame.Line(16);
        Warn(self, str::QuiStyles_wrongOffsetType);
    }
    return ReturnSelf(result, self);
}

RValue& setTextCursor(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setTextCursor);
    SetM(self, var_input_cursor, ArgOr(argc, args, 0, str::QuiStyles_bar));
    return ReturnSelf(result, self);
}

RValue& setSymbolPassword(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_SETTER_FRAME(setSymbolPassword);
    SetM(self, var_input_password, ArgOr(argc, args, 0, str::QuiStyles_bullet));
    return ReturnSelf(result, self);
}

}  // namespace quistyle

}  // namespace qfl
