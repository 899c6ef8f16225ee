// The style object: its member table, defaults, parameters and copies.
#include "QuiFixture.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

class QuiStyleTest : public QuiTest {};

struct MemberRow {
    const char* name;
    const char* kind;
    double number;
    const char* text;
};
const MemberRow kMembers[] = {
#define QFL_STYLE_MEMBER(name, kind, number, text) {#name, #kind, number, text},
#include "qui/QuiStyle_Members.inc"
#undef QFL_STYLE_MEMBER
};

// The 68 members in construction order with their defaults, and the 30
// setters in binding order.
TEST_F(QuiStyleTest, TablesGolden)
{
    std::string rows;
    for (const MemberRow& m : kMembers) {
        rows += m.name;
        if (std::string(m.kind) == "Real")
            rows += "=" + std::to_string(int64_t(m.number));
        else if (std::string(m.kind) == "Text")
            rows += "=\"" + std::string(m.text) + "\"";
        else if (std::string(m.kind) != "Undefined")
            rows += std::string(":") + m.kind;
        rows += " ";
    }
    EXPECT_EQ(rows,
              "font_default font_buttons font_debug sprite_panel sprite_panel_border sprite_input "
              "sprite_input_border sprite_button sprite_button_border sprite_checkbox sprite_checkbox_pin "
              "sprite_checkbox_border sprite_progress_bar sprite_progress_bar_value sprite_progress_bar_border "
              "sprite_progress_ring sprite_progress_ring_value sprite_progress_ring_border sprite_slider_knob "
              "sprite_slider_knob_border sprite_scroll_pin sprite_scroll_pin_border sprite_scroll_slider "
              "sprite_combobox sprite_combobox_border sprite_combobox_item sprite_combobox_item_border "
              "sprite_combobox_arrow sprite_tab sprite_tab_border sprite_tabs sprite_tabs_border sprite_tooltip "
              "sprite_tooltip_border sprite_toggleswitch sprite_toggleswitch_slider sprite_toggleswitch_border "
              "sprite_toggleswitch_slider_border color_primary=16777215 color_secondary=16777215 "
              "color_accent=5425477 color_border=8421504 color_back=12632256 color_deactivated=8421504 "
              "color_text=0 color_text_hint=8421504 color_hover=8421504 color_semantic_success=5287756 "
              "color_semantic_warning=39167 color_semantic_error=3556340 color_shadow=0 sound_click min_width=1 "
              "min_height=1 margin=0 padding=0 gap=0 border=0 scroll_step=32 scroll_slider_width=16 "
              "render_region_offset:Offset input_cursor=\"|\" input_password=\"\xE2\x80\xA2\" "
              "sprite_render_function anim_on_create:Int64 anim_on_destroy:Int64 anim_on_mouse_enter:Int64 "
              "anim_on_mouse_leave:Int64 ");
    std::string setters;
#define QFL_STYLE_SETTER(name, position) setters += std::string(#name) + "@" #position " ";
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER
    EXPECT_EQ(setters,
              "setFonts@4928 setSprites@5411 setSpriteCheckbox@7324 setSpriteToggleSwitch@7915 "
              "setSpriteProgressBar@8569 setSpriteSliderKnob@9032 setSpriteTabs@9469 setSpriteComboBoxArrow@9845 "
              "setSpriteRing@10181 setSpriteScrollSlider@10654 setSpriteTooltip@11064 setColors@11787 "
              "setColorAccent@12312 setColorHover@12589 setColorText@12925 setColorTooltip@13379 "
              "setColorDeactivated@13760 setColorSemantic@14187 setColorShadow@14608 setSounds@14820 "
              "setMinSize@15089 setMargin@15329 setPadding@15507 setGap@15672 setBorder@15837 "
              "setScrollStep@16029 setScrollSliderWidth@16238 setRenderRegionOffset@16516 setTextCursor@17138 "
              "setSymbolPassword@17346 ");
}

void ExpectDefault(const RValue& style, const MemberRow& m)
{
    const RValue v = Get(style, m.name);
    const std::string kind = m.kind;
    if (kind == "Undefined") {
        EXPECT_TRUE(IsUndefinedValue(v)) << m.name;
    } else if (kind == "Real") {
        EXPECT_EQ(TypeOf(v), "number") << m.name;
        EXPECT_EQ(Num(v), m.number) << m.name;
    } else if (kind == "Int64") {
        EXPECT_EQ(TypeOf(v), "int64") << m.name;
        EXPECT_EQ(v.v64, 0) << m.name;
    } else if (kind == "Text") {
        EXPECT_EQ(Str(v), m.text) << m.name;
    } else {
        EXPECT_EQ(MemberNames(v), (std::set<std::string>{"left", "right", "top", "bottom"})) << m.name;
        for (const char* side : {"left", "right", "top", "bottom"})
            EXPECT_EQ(Num(Get(v, side)), 0) << side;
    }
}

TEST_F(QuiStyleTest, Defaults)
{
    std::set<std::string> names;
    for (const MemberRow& m : kMembers)
        names.insert(m.name);
    for (const RValue& style : {Style({}), Style({R::U()}), Style({Params({})})}) {
        EXPECT_EQ(MemberNames(style), names);
        EXPECT_EQ(Str(CallBuiltin("instanceof", {style})), "QuiStyle");
        for (const MemberRow& m : kMembers)
            ExpectDefault(style, m);
    }
    const RValue style = Style({});
    EXPECT_EQ(TypeOf(Get(style, "anim_on_create")), "int64");
    EXPECT_EQ(TypeOf(Get(style, "color_text")), "number");
    EXPECT_EQ(Str(Get(style, "input_cursor")), "|");
    EXPECT_EQ(Str(Get(style, "input_password")), "\xE2\x80\xA2");
    EXPECT_EQ(Num(CallBuiltin("string_length", {Get(style, "input_password")})), 1);
}

TEST_F(QuiStyleTest, Parameters)
{
    const RValue style = Style({Params({{"color_accent", R::R(255)}, {"margin", R::R(0)}, {"font_debug", R::S("")},
                                        {"padding", R::U()}, {"gap", RValue::Ptr(nullptr)},
                                        {"sprite_tab", R::R(-1)}, {"no_such_member", R::R(1)}})});
    for (const MemberRow& m : kMembers) {
        const std::string name = m.name;
        if (name == "color_accent")
            EXPECT_EQ(Num(Get(style, m.name)), 255);
        else if (name == "font_debug")
            EXPECT_EQ(Str(Get(style, m.name)), "");
        else if (name == "sprite_tab")
            EXPECT_EQ(Num(Get(style, m.name)), -1);
        else
            ExpectDefault(style, m);  // margin's 0 is its default too
    }
    EXPECT_EQ(MemberNames(style).count("no_such_member"), 0u);
    // A parameter that is not a struct reads as nothing.
    for (const MemberRow& m : kMembers)
        ExpectDefault(Style({R::S("text")}), m);
}

TEST_F(QuiStyleTest, OffsetStructsAndCopies)
{
    const RValue a = Style({}), b = Style({});
    EXPECT_NE(Get(a, "render_region_offset").obj, Get(b, "render_region_offset").obj);
    const RValue s = Params({{"left", R::R(3)}});
    const RValue f = qfl::MethodValue(qfl::quistyle::setFonts, nullptr);
    const RValue given = Style({Params({{"render_region_offset", s}, {"sprite_render_function", f}})});
    EXPECT_EQ(Get(given, "render_region_offset").obj, s.obj);
    EXPECT_EQ(Get(given, "sprite_render_function").obj, f.obj);

    Put(a, "color_text", R::R(77));
    Put(a, "font_default", R::S("f"));
    Put(a, "scroll_step", R::U());  // undefined in the source: the default again
    const RValue copy = Style({a});
    for (const MemberRow& m : kMembers) {
        if (std::string(m.name) == "scroll_step")
            EXPECT_EQ(Num(Get(copy, m.name)), 32);
        else
            EXPECT_TRUE(qfl::Equal(Get(copy, m.name), Get(a, m.name))) << m.name;
    }
    EXPECT_EQ(Get(copy, "render_region_offset").obj, Get(a, "render_region_offset").obj);
    EXPECT_EQ(Get(copy, "setColors").obj, Get(a, "setColors").obj);
}

// The setters are bound in the static struct and report until they are
// filled in.
TEST_F(QuiStyleTest, SettersBound)
{
    const RValue style = Style({});
    std::set<std::string> own = MemberNames(style);
#define QFL_STYLE_SETTER(name, position)                                  \
    EXPECT_TRUE(Truth(CallBuiltin("is_method", {Get(style, #name)}))) << #name; \
    EXPECT_EQ(own.count(#name), 0u) << #name;
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER
    CallM(style, "setColors");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"setColors() - not available yet"}));
}

}  // namespace
}  // namespace quitest
