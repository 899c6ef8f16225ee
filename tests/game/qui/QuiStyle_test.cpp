// The style object: its member table, defaults, parameters and copies.
#include "QuiFixture.h"

#include <cmath>

namespace quitest {
namespace {

using R = gametest::GameTest;

// Checks the style object against two generated lists, one of its members and one of its setters,
// both pulled in by macro includes. The golden test pins the lists as text. The other tests walk
// the member table, so a member added to the include is covered without further code.
// ExpectDefault turns one table row into assertions and serves the tests of construction. The
// setter tests build new styles, call methods through the fixture and compare members, returned
// objects and debug lines. The debug lines live in one shared log, which is cleared before a call
// whose output is compared.
class QuiStyleTest : public QuiTest {};

// One row of the member table. The kind says which payload counts: number is read for Real, text
// for Text, and neither is checked for the other kinds.
struct MemberRow {
    const char* name;
    const char* kind;
    double number;
    const char* text;
};
// The include is expanded once per member with the macro defined just above it, so the table keeps
// the include's order. The kind is stringised and compared as text from here on. A kind with new
// spelling compiles, and then falls into the last branch of ExpectDefault.
const MemberRow kMembers[] = {
#define QFL_STYLE_MEMBER(name, kind, number, text) {#name, #kind, number, text},
#include "qui/QuiStyle_Members.inc"
#undef QFL_STYLE_MEMBER
};

// The 68 members in construction order with their defaults, and the 30
// setters in binding order.
TEST_F(QuiStyleTest, TablesGolden)
{
    // Renders the table as one string: an undefined member is its bare name, a Real is
    // name=number, a Text is quoted, and other kinds follow a colon. For example a Real row with
    // 32 gives "scroll_step=32", and the offset row gives "render_region_offset:Offset".
    std::string rows;
    for (const MemberRow& m : kMembers) {
        rows += m.name;
        // The cast to int64_t drops a fraction, so this string alone would not tell 16 from 16.5.
        // ExpectDefault compares the double itself and covers that.
        if (std::string(m.kind) == "Real")
            rows += "=" + std::to_string(int64_t(m.number));
        else if (std::string(m.kind) == "Text")
            rows += "=\"" + std::string(m.text) + "\"";
        else if (std::string(m.kind) != "Undefined")
            rows += std::string(":") + m.kind;
        // Every row ends in a space, the last one too, which is why the expected text ends in one.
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
    // Here the name and position are stringised and joined by the preprocessor, for example to
    // "setFonts@4928 ". Both the order and the positions are therefore pinned, and moving an entry
    // in the include fails the test.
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

// Asserts that one member holds its table default, type included. The type matters because a
// number and an int64 may hold the same 0 and still be different kinds of value.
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
        // Reads the raw 64-bit field, since the type has just been checked and no conversion to
        // double is wanted.
        EXPECT_EQ(v.v64, 0) << m.name;
    } else if (kind == "Text") {
        EXPECT_EQ(Str(v), m.text) << m.name;
    } else {
        // The set must match exactly, so a missing side and an extra field both fail. Any kind not
        // named above ends up here and is expected to be an offset struct.
        EXPECT_EQ(MemberNames(v), (std::set<std::string>{"left", "right", "top", "bottom"})) << m.name;
        for (const char* side : {"left", "right", "top", "bottom"})
            EXPECT_EQ(Num(Get(v, side)), 0) << side;
    }
}

TEST_F(QuiStyleTest, Defaults)
{
    // Collected as a set because the instance's names are compared without regard to order.
    std::set<std::string> names;
    for (const MemberRow& m : kMembers)
        names.insert(m.name);
    // No argument, an undefined argument and an empty struct must all give the same result.
    for (const RValue& style : {Style({}), Style({R::U()}), Style({Params({})})}) {
        // Equality of the sets also proves that nothing else, such as a setter, is stored on the
        // instance itself.
        EXPECT_EQ(MemberNames(style), names);
        EXPECT_EQ(Str(CallBuiltin("instanceof", {style})), "QuiStyle");
        for (const MemberRow& m : kMembers)
            ExpectDefault(style, m);
    }
    // These repeat a few defaults as literals, so they hold even if a table row is changed
    // together with the code that uses it.
    const RValue style = Style({});
    EXPECT_EQ(TypeOf(Get(style, "anim_on_create")), "int64");
    EXPECT_EQ(TypeOf(Get(style, "color_text")), "number");
    EXPECT_EQ(Str(Get(style, "input_cursor")), "|");
    EXPECT_EQ(Str(Get(style, "input_password")), "\xE2\x80\xA2");
    // The default password symbol is three bytes in UTF-8 but one character, and string_length
    // must count characters. A result of 3 would mean that bytes were counted.
    EXPECT_EQ(Num(CallBuiltin("string_length", {Get(style, "input_password")})), 1);
}

TEST_F(QuiStyleTest, Parameters)
{
    // Mixes values that must be kept with values that count as not given. The empty string and -1
    // are kept, although they might look like blanks, while undefined and a null pointer leave the
    // default in place.
    const RValue style = Style({Params({{"color_accent", R::R(255)}, {"margin", R::R(0)}, {"font_debug", R::S("")},
                                        {"padding", R::U()}, {"gap", RValue::Ptr(nullptr)},
                                        {"sprite_tab", R::R(-1)}, {"no_such_member", R::R(1)}})});
    // Walks all members rather than the ones passed, so a parameter that leaks into a neighbouring
    // member is caught as well.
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
    // Parameters are picked by the known member names. An unknown key is dropped and not copied
    // onto the style.
    EXPECT_EQ(MemberNames(style).count("no_such_member"), 0u);
    // A parameter that is not a struct reads as nothing.
    for (const MemberRow& m : kMembers)
        ExpectDefault(Style({R::S("text")}), m);
}

TEST_F(QuiStyleTest, OffsetStructsAndCopies)
{
    // Two styles built without parameters must not share one default offset struct, or a change of
    // a side in one would show in the other.
    const RValue a = Style({}), b = Style({});
    EXPECT_NE(Get(a, "render_region_offset").obj, Get(b, "render_region_offset").obj);
    const RValue s = Params({{"left", R::R(3)}});
    const RValue f = qfl::MethodValue(qfl::quistyle::setFonts, nullptr);
    // A struct or a method given as a parameter is stored as the same object, not as a copy, so
    // the pointers are compared.
    const RValue given = Style({Params({{"render_region_offset", s}, {"sprite_render_function", f}})});
    EXPECT_EQ(Get(given, "render_region_offset").obj, s.obj);
    EXPECT_EQ(Get(given, "sprite_render_function").obj, f.obj);

    // Changes two members away from their defaults. A copy that merely rebuilt the defaults would
    // then fail the comparison below.
    Put(a, "color_text", R::R(77));
    Put(a, "font_default", R::S("f"));
    Put(a, "scroll_step", R::U());  // undefined in the source: the default again
    // A style is itself accepted as the parameter struct, and that is how a copy is made. The
    // ordinary parameter rules apply: the undefined scroll_step comes back as 32.
    const RValue copy = Style({a});
    for (const MemberRow& m : kMembers) {
        if (std::string(m.name) == "scroll_step")
            EXPECT_EQ(Num(Get(copy, m.name)), 32);
        else
            EXPECT_TRUE(qfl::Equal(Get(copy, m.name), Get(a, m.name))) << m.name;
    }
    // The copy is shallow. Both styles now hold the same offset struct, so writing a side through
    // one of them changes the other.
    EXPECT_EQ(Get(copy, "render_region_offset").obj, Get(a, "render_region_offset").obj);
    // The setter found through the copy is the same method object, as it is not created anew for
    // each instance.
    EXPECT_EQ(Get(copy, "setColors").obj, Get(a, "setColors").obj);
}

// The setters live in the static struct.
TEST_F(QuiStyleTest, SettersBound)
{
    // Get finds a setter through the static struct although the name is not among the instance's
    // own members. The macro below makes both assertions for each setter.
    const RValue style = Style({});
    std::set<std::string> own = MemberNames(style);
#define QFL_STYLE_SETTER(name, position)                                  \
    EXPECT_TRUE(Truth(CallBuiltin("is_method", {Get(style, #name)}))) << #name; \
    EXPECT_EQ(own.count(#name), 0u) << #name;
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER
}

// What each setter writes, with its own defaults; "-" is undefined, and
// members not listed keep the value the test put there (7).
TEST_F(QuiStyleTest, Setters)
{
    // One call: the setter, its arguments and the members it must write. Members left out of
    // writes must keep their earlier value, so a case also lists what a setter may not touch.
    struct Case {
        const char* setter;
        std::vector<RValue> args;
        std::vector<std::pair<const char*, double>> writes;  // NaN: undefined
    };
    // NaN marks "must be undefined" in a field of type double, as no ordinary number could be
    // mistaken for it. It does not equal itself, so it has to be found with isnan and not with a
    // comparison.
    const double U = std::nan("");
    // A setter's own defaults can differ from those of the constructor: setColors without
    // arguments writes 0x008000 (32768) to color_accent, where a new style has 5425477. An omitted
    // argument also overwrites the member and does not leave it alone.
    const Case cases[] = {
        {"setColors", {}, {{"color_primary", 0xFFFFFF}, {"color_secondary", 0xC0C0C0}, {"color_back", 0xC0C0C0},
                           {"color_accent", 0x008000}, {"color_border", 0x808080}}},
        {"setColors", {R::R(5)}, {{"color_primary", 5}, {"color_secondary", 0xC0C0C0}, {"color_back", 0xC0C0C0},
                                  {"color_accent", 0x008000}, {"color_border", 0x808080}}},
        {"setColors", {R::R(1), R::U(), R::R(3), R::R(4), R::R(5)},
         {{"color_primary", 1}, {"color_secondary", 0xC0C0C0}, {"color_back", 3}, {"color_accent", 4}, {"color_border", 5}}},
        {"setColorAccent", {}, {{"color_accent", 32768}}},
        {"setColorHover", {}, {{"color_hover", 8421504}}},
        {"setColorText", {}, {{"color_text", 0}, {"color_text_hint", 8421504}}},
        {"setColorDeactivated", {R::R(9)}, {{"color_deactivated", 9}}},
        {"setColorSemantic", {}, {{"color_semantic_success", 5287756}, {"color_semantic_warning", 39167},
                                  {"color_semantic_error", 3556340}}},
        {"setColorShadow", {}, {{"color_shadow", U}}},
        {"setSounds", {R::R(4)}, {{"sound_click", 4}}},
        {"setMinSize", {}, {{"min_width", 32}, {"min_height", 32}}},
        {"setMinSize", {R::R(10)}, {{"min_width", 10}, {"min_height", 32}}},
        {"setMargin", {}, {{"margin", U}}},
        {"setPadding", {R::R(3)}, {{"padding", 3}}},
        {"setGap", {R::R(2)}, {{"gap", 2}}},
        {"setBorder", {}, {{"border", U}}},
        {"setScrollStep", {}, {{"scroll_step", 32}}},
        {"setScrollSliderWidth", {}, {{"scroll_slider_width", 16}}},
        {"setFonts", {R::R(1)}, {{"font_default", 1}, {"font_buttons", U}, {"font_debug", U}}},
        {"setSpriteCheckbox", {R::R(1), R::R(2), R::R(3)},
         {{"sprite_checkbox", 1}, {"sprite_checkbox_pin", 2}, {"sprite_checkbox_border", 3}}},
        {"setSpriteToggleSwitch", {R::R(1), R::R(2), R::R(3), R::R(4)},
         {{"sprite_toggleswitch", 1}, {"sprite_toggleswitch_slider", 2}, {"sprite_toggleswitch_border", 3},
          {"sprite_toggleswitch_slider_border", 4}}},
        {"setSpriteProgressBar", {R::R(1), R::R(2)},
         {{"sprite_progress_bar", 1}, {"sprite_progress_bar_value", 2}, {"sprite_progress_bar_border", U}}},
        {"setSpriteSliderKnob", {R::R(1), R::R(2)}, {{"sprite_slider_knob", 1}, {"sprite_slider_knob_border", 2}}},
        {"setSpriteTabs", {R::R(1), R::R(2), R::R(3), R::R(4)},
         {{"sprite_tabs", 1}, {"sprite_tab", 2}, {"sprite_tabs_border", 3}, {"sprite_tab_border", 4}}},
        {"setSpriteComboBoxArrow", {R::R(1)}, {{"sprite_combobox_arrow", 1}}},
        {"setSpriteRing", {R::R(1), R::R(2), R::R(3)},
         {{"sprite_progress_ring", 1}, {"sprite_progress_ring_value", 2}, {"sprite_progress_ring_border", 3}}},
        {"setSpriteScrollSlider", {R::R(1), R::R(2), R::R(3)},
         {{"sprite_scroll_slider", 1}, {"sprite_scroll_pin", 2}, {"sprite_scroll_pin_border", 3}}},
        {"setSpriteTooltip", {R::R(1)}, {{"sprite_tooltip", 1}, {"sprite_tooltip_border", U}}},
        // Deprecated: no member changes.
        {"setColorTooltip", {R::R(1), R::R(2)}, {}},
    };
    // Each case gets a new style, so the order of the cases has no influence.
    for (const Case& c : cases) {
        const RValue style = Style({});
        // Fills every member with 7, the offset and the animation ids included. An untouched
        // member is then told apart from one that was reset to its default.
        for (const MemberRow& m : kMembers)
            Put(style, m.name, R::R(7));
        DebugLines().clear();
        // The case is const while the call takes pointers to mutable values, so the arguments are
        // copied first. The pointers are taken after the vector is complete, because growing it
        // would move the elements.
        std::vector<RValue> args(c.args);
        RValue result = RValue::Undefined();
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        // Calls the method with the style as self. The argument count is passed as it is, so an
        // omitted argument is really absent and not an explicit undefined.
        Function_CallValue(reinterpret_cast<CInstance*>(style.obj), nullptr, result, int(pointers.size()),
                           Get(style, c.setter), pointers.data());
        // The setter must return the style it was called on, which is what makes chains possible.
        EXPECT_EQ(result.obj, style.obj) << c.setter;
        for (const MemberRow& m : kMembers) {
            // Starts from the filler value and is replaced if the case lists the member. For
            // setMinSize with 10, min_width expects 10, min_height 32 and the rest 7.
            double expected = 7;
            for (const auto& w : c.writes)
                if (std::string(w.first) == m.name)
                    expected = w.second;
            const RValue v = Get(style, m.name);
            if (std::isnan(expected))
                EXPECT_TRUE(IsUndefinedValue(v)) << c.setter << " " << m.name;
            else
                EXPECT_EQ(Num(v), expected) << c.setter << " " << m.name;
        }
        // The deprecated setter must log exactly one line, and the other setters must log nothing
        // at all.
        if (std::string(c.setter) == "setColorTooltip")
            EXPECT_EQ(DebugLines(), (std::vector<std::string>{
                                        "[14:7:9][QUESS_UI.WARNING.undefined.QuiStyle: setColorTooltip: function is "
                                        "deprecated!]: "}));
        else
            EXPECT_TRUE(DebugLines().empty()) << c.setter;
    }
}

// setSprites(a, b): a for panels, tabs, tab groups and scroll handles, b
// for the other sixteen, every border undefined.
TEST_F(QuiStyleTest, SetSprites)
{
    // Passing two arguments leaves the two border arguments out, so the border members must become
    // undefined.
    const RValue style = Style({});
    CallM(style, "setSprites", {R::S("a"), R::S("b")});
    const std::set<std::string> fromA = {"sprite_panel", "sprite_tab", "sprite_tabs", "sprite_scroll_pin"};
    // Counters for the three groups, so that the loop cannot pass by skipping members.
    int a = 0, b = 0, none = 0;
    for (const MemberRow& m : kMembers) {
        const std::string name = m.name;
        // rfind with position 0 is a prefix test. The render function shares the prefix but holds
        // a callable and not a sprite, so it is left out.
        if (name.rfind("sprite_", 0) != 0 || name == "sprite_render_function")
            continue;
        const RValue v = Get(style, m.name);
        // The length test must come first: size() is unsigned, and subtracting 7 from a shorter
        // length would wrap around.
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "_border") == 0) {
            EXPECT_TRUE(IsUndefinedValue(v)) << name;
            ++none;
        } else if (fromA.count(name)) {
            EXPECT_EQ(Str(v), "a") << name;
            ++a;
        } else {
            EXPECT_EQ(Str(v), "b") << name;
            ++b;
        }
    }
    // 4 from the first argument, 16 from the second and 15 borders make 35. A new sprite member
    // changes the sum and asks for a decision on its group.
    EXPECT_EQ(a + b + none, 35);
    EXPECT_EQ(b, 16);
    // The third argument goes to the borders of the first group and the fourth to the borders of
    // the other group. The toggle switch slider belongs to the second, so its border is 4.
    CallM(style, "setSprites", {R::R(1), R::R(2), R::R(3), R::R(4)});
    EXPECT_EQ(Num(Get(style, "sprite_tabs_border")), 3);
    EXPECT_EQ(Num(Get(style, "sprite_scroll_pin_border")), 3);
    EXPECT_EQ(Num(Get(style, "sprite_toggleswitch_slider_border")), 4);
    EXPECT_EQ(Num(Get(style, "sprite_tooltip")), 2);
}

TEST_F(QuiStyleTest, RenderRegionOffset)
{
    // Reads the sides in the order left, right, top, bottom, which is also the order of the array
    // form. An undefined side becomes -99, so that it cannot pass for a 0.
    auto sides = [](const RValue& offset) {
        std::vector<double> out;
        for (const char* side : {"left", "right", "top", "bottom"})
            out.push_back(IsUndefinedValue(Get(offset, side)) ? -99 : Num(Get(offset, side)));
        return out;
    };
    const RValue style = Style({});
    const RValue given = Array({R::R(1), R::R(2), R::R(3), R::R(4)});
    CallM(style, "setRenderRegionOffset", {given});
    EXPECT_EQ(sides(Get(style, "render_region_offset")), (std::vector<double>{1, 2, 3, 4}));
    // The array is turned into a plain struct with named sides; it is not stored as an array.
    EXPECT_EQ(Str(CallBuiltin("instanceof", {Get(style, "render_region_offset")})), "struct");

    const RValue before = Get(style, "render_region_offset");
    CallM(style, "setRenderRegionOffset");
    const RValue fresh = Get(style, "render_region_offset");
    // Calling without an argument stores a new struct of zeros. Clearing the old one in place
    // would change it for everyone else who holds it.
    EXPECT_NE(fresh.obj, before.obj);
    EXPECT_EQ(sides(fresh), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(MemberNames(fresh), (std::set<std::string>{"left", "right", "top", "bottom"}));

    // A struct is stored by reference and is not converted, even when it has just one of the four
    // sides.
    const RValue shared = Params({{"left", R::R(5)}});
    CallM(style, "setRenderRegionOffset", {shared});
    EXPECT_EQ(Get(style, "render_region_offset").obj, shared.obj);

    // Short and long arrays are resized in the caller's array.
    const RValue two = Array({R::R(1), R::R(2)});
    // Two entries are stretched to four, and the caller sees the new length because the array
    // itself is resized.
    CallM(style, "setRenderRegionOffset", {two});
    EXPECT_EQ(Length(two), 4);
    EXPECT_EQ(Num(Get(Get(style, "render_region_offset"), "left")), 1);
    EXPECT_EQ(Num(Get(Get(style, "render_region_offset"), "right")), 2);
    const RValue six = Array({R::R(1), R::R(2), R::R(3), R::R(4), R::R(5), R::R(6)});
    // Entries 5 and 6 are cut off, so the caller's array loses them as well.
    CallM(style, "setRenderRegionOffset", {six});
    EXPECT_EQ(Length(six), 4);
    EXPECT_EQ(sides(Get(style, "render_region_offset")), (std::vector<double>{1, 2, 3, 4}));

    // A wrong type is refused without an exception: the old struct stays, one warning is logged
    // and the style is still returned, so a chain goes on.
    const RValue kept = Get(style, "render_region_offset");
    DebugLines().clear();
    EXPECT_EQ(CallM(style, "setRenderRegionOffset", {R::R(5)}).obj, style.obj);
    EXPECT_EQ(Get(style, "render_region_offset").obj, kept.obj);
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{"[14:7:9][QUESS_UI.WARNING.undefined.QuiStyle: "
                                                      "setRenderRegionOffset: Wrong type appear, when struct or "
                                                      "array is expected!]: "}));
}

// Texts, and a chain applying in order.
TEST_F(QuiStyleTest, SymbolsAndChains)
{
    const RValue style = Style({});
    CallM(style, "setTextCursor", {R::S("_")});
    CallM(style, "setSymbolPassword", {R::S("*")});
    EXPECT_EQ(Str(Get(style, "input_cursor")), "_");
    EXPECT_EQ(Str(Get(style, "input_password")), "*");
    // Leaving the argument out and passing undefined must both bring back the default symbol.
    CallM(style, "setTextCursor");
    CallM(style, "setSymbolPassword", {R::U()});
    EXPECT_EQ(Str(Get(style, "input_cursor")), "|");
    EXPECT_EQ(Str(Get(style, "input_password")), "\xE2\x80\xA2");

    RValue chained = CallM(style, "setMinSize", {R::R(100), R::R(50)});
    // The second call gives just a width. The height of 50 set before is not kept but falls back
    // to the setter's default of 32.
    chained = CallM(chained, "setMinSize", {R::R(64)});
    chained = CallM(chained, "setColorAccent", {R::R(255)});
    // With one argument setColors also writes its default accent, which replaces the 255 set one
    // step earlier.
    chained = CallM(chained, "setColors", {R::R(1)});
    EXPECT_EQ(chained.obj, style.obj);
    EXPECT_EQ(Num(Get(style, "min_width")), 64);
    EXPECT_EQ(Num(Get(style, "min_height")), 32);
    EXPECT_EQ(Num(Get(style, "color_accent")), 32768);  // the later setColors
}

}  // namespace
}  // namespace quitest
