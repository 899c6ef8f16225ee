// The image, the progress bar and the button on a real root: fitting and
// state colours of the recorded draws, the bar's range, rounding and fill
// animation, the button's icon sizing, label cut and click sound.
#include <gtest/gtest.h>

#include "QuiHost.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

constexpr char kValueUpdate[] = "value_update";

// Every sprite field of the style set: sprite 3, the panel.
RValue FullStyle(std::initializer_list<std::pair<const char*, RValue>> extra = {})
{
    RValue s;
    Value_MakeStruct(&s);
    for (const char* field :
         {"sprite_panel", "sprite_panel_border", "sprite_button", "sprite_button_border", "sprite_progress_bar",
          "sprite_progress_bar_value", "sprite_progress_bar_border", "sprite_scroll_pin", "sprite_scroll_pin_border",
          "sprite_scroll_slider", "sprite_tab", "sprite_tab_border", "sprite_tabs", "sprite_tabs_border"})
        CallBuiltin("variable_struct_set", {s, R::S(field), R::R(3)});
    for (const auto& m : extra)
        CallBuiltin("variable_struct_set", {s, R::S(m.first), m.second});
    return s;
}

class QuiWidgetsTest : public QuiHostTest {
protected:
    void SetUp() override
    {
        QuiHostTest::SetUp();
        FakeAssets();
        root = MainUi();
        CallM(root, "setStyle", {Params({})});  // the default style: no sprites
    }
    RValue Add(const char* constructor, const RValue& params)
    {
        const RValue e = New(constructor, {params});
        CallM(root, "addContent", {e});
        StepWith(root, {});
        return e;
    }
    // The box as the layout would leave it.
    static void Place(const RValue& e, double x, double y, double w, double h)
    {
        Put(e, "x", R::R(x));
        Put(e, "y", R::R(y));
        Put(e, "width", R::R(w));
        Put(e, "height", R::R(h));
    }
    std::vector<std::string> DrawOf(const RValue& e)
    {
        Record();
        Host().calls.clear();
        CallM(e, "draw");
        return CallsOf("draw_sprite_stretched_ext ");
    }

    RValue root;
};

// ---- Image ----

TEST_F(QuiWidgetsTest, ImageFitTable)
{
    struct Case {
        double sprite, w, h;
        bool keep;
        const char* drawn;  // x, y, w, h as passed
    };
    const Case cases[] = {
        {1, 40, 40, true, "0,10,40,20"},   // 2:1 in a square: full width, half height, centred
        {1, 40, 80, true, "0,30,40,20"},   // in a tall box likewise
        {2, 80, 40, true, "30,0,20,40"},   // the tall sprite in a wide box: full height
        {1, 10, 4.5, true, "0,0,9,4.5"},   // 9 px in a 10-px box from x 0
        {1, 40, 20, true, "0,0,40,20"},    // w / aspect equal to the height: the first rule
        {1, 0, 40, true, "0,20,0,0"},      // a 0-size box passes 0 x 0
        {2, 40, 40, false, "0,0,40,40"},   // maintain_aspect false fills the box
    };
    for (const Case& c : cases) {
        const RValue img = Add("QuiImage", Params({{"value", R::R(c.sprite)}, {"maintain_aspect", RValue::Bool(c.keep)}}));
        Place(img, 0, 0, c.w, c.h);
        const std::vector<std::string> drawn = DrawOf(img);
        ASSERT_EQ(drawn.size(), 1u) << c.drawn;
        EXPECT_EQ(drawn[0], Num(c.sprite) + ",0," + c.drawn + ",16777215,1") << c.w << "x" << c.h;
        CallM(img, "destroy");
    }
}

TEST_F(QuiWidgetsTest, ImageMeasuresOnCreateAndValueUpdateOnly)
{
    const RValue img = New("QuiImage", {Params({{"value", R::R(1)}})});
    EXPECT_EQ(Num(Get(img, "aspect")), 1);
    EXPECT_EQ(Num(Get(img, "sprite_real_width")), 0);
    CallM(root, "addContent", {img});
    EXPECT_EQ(Num(Get(img, "aspect")), 2);
    CallM(img, "setSprite", {R::R(2)});
    EXPECT_EQ(Num(Get(img, "aspect")), 0.5);
    // A value that names no sprite keeps the last measurements and draws
    // nothing.
    CallM(img, "setSprite", {R::R(99)});
    EXPECT_EQ(Num(Get(img, "sprite_real_height")), 32);
    EXPECT_TRUE(DrawOf(img).empty());
    const RValue empty = Add("QuiImage", RValue::Undefined());
    EXPECT_TRUE(IsUndefinedValue(Get(empty, "value")));
    EXPECT_TRUE(DrawOf(empty).empty());
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(QuiWidgetsTest, ImageStatesAndRenderHook)
{
    const RValue img = Add("QuiImage", Params({{"value", R::R(1)}, {"alpha", R::R(0.25)}}));
    Place(img, 0, 0, 32, 16);
    Put(img, "deactivated", RValue::Bool(true));
    EXPECT_EQ(DrawOf(img), std::vector<std::string>{"1,0,0,0,32,16,8421504,0.25"});
    Put(img, "deactivated", RValue::Bool(false));

    // setSprite of the shown sprite: no event, no redraw.
    Listen<kValueUpdate>(img);
    Log().clear();
    const int queued = Length(Get(root, "rectangles_to_redraw"));
    EXPECT_EQ(CallM(img, "setSprite", {R::R(1)}).obj, img.obj);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(Length(Get(root, "rectangles_to_redraw")), queued);

    // The style's hook takes the eight arguments instead of the built-in.
    static std::vector<std::string> hooked;
    hooked.clear();
    auto hook = [](CInstance*, CInstance*, RValue& result, int argc, RValue** args) -> RValue& {
        std::vector<RValue> copies;
        for (int i = 0; i < argc; ++i)
            copies.push_back(*args[i]);
        hooked.push_back(std::to_string(argc) + ":" + Args(argc, copies.data()));
        result = RValue::Undefined();
        return result;
    };
    CallM(root, "setStyle", {Params({{"sprite_render_function", qfl::MethodValue(+hook, nullptr)}})});
    EXPECT_TRUE(DrawOf(img).empty());
    EXPECT_EQ(hooked, std::vector<std::string>{"8:1,0,0,0,32,16,16777215,0.25"});
}

// ---- Progress bar ----

TEST_F(QuiWidgetsTest, ProgressBarRangeAndRounding)
{
    const RValue plain = New("QuiProgressBar", {});
    EXPECT_EQ(Num(Get(plain, "min_value")), 0);
    EXPECT_EQ(Num(Get(plain, "max_value")), 100);
    EXPECT_EQ(Num(Get(plain, "bar_value")), 0);
    EXPECT_EQ(Num(Get(plain, "bar_height")), -1);
    EXPECT_TRUE(Truth(Get(plain, "display_value")));
    const RValue swapped = New("QuiProgressBar", {Params({{"min_value", R::R(50)}, {"max_value", R::R(10)}})});
    EXPECT_EQ(Num(Get(swapped, "min_value")), 10);
    EXPECT_EQ(Num(Get(swapped, "max_value")), 50);
    const RValue negative = New("QuiProgressBar", {Params({{"max_value", R::R(-5)}})});
    EXPECT_EQ(Num(Get(negative, "min_value")), -5);
    EXPECT_EQ(Num(Get(negative, "max_value")), 0);

    const RValue five = New("QuiProgressBar", {Params({{"rounding", R::R(5)}})});
    struct Case {
        double in, out;
    };
    for (const Case c : {Case{12.5, 10}, Case{17.5, 20}, Case{-3, 0}, Case{140, 100}, Case{51, 50}})
        EXPECT_EQ(Num(CallM(five, "_calculateValue", {R::R(c.in)})), c.out) << c.in;
    // Min equal to max: full at or above it, else empty.
    const RValue flat = New("QuiProgressBar", {Params({{"min_value", R::R(5)}, {"max_value", R::R(5)}, {"value", R::R(5)}})});
    EXPECT_EQ(Num(Get(flat, "bar_value")), 1);
    CallM(flat, "set", {R::R(4)});
    EXPECT_EQ(Num(Get(flat, "bar_value")), 0) << "no root: the fill jumps";
}

TEST_F(QuiWidgetsTest, ProgressBarTextAndAnimatedFill)
{
    const RValue bar = Add("QuiProgressBar", Params({{"rounding", R::R(1)}}));
    CallM(bar, "set", {R::R(42.6)});
    EXPECT_EQ(Num(Get(bar, "value")), 42.6);
    Record();
    Host().calls.clear();
    CallM(bar, "draw");
    const std::vector<std::string> texts = CallsOf("draw_text ");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(texts[0].rfind(',') + 1), "43");
    for (int i = 0; i < 6; ++i)
        StepWith(root, {});
    EXPECT_NEAR(Num(Get(bar, "bar_value")), 0.426, 1e-9);

    // A second change within 0.1 s starts from the fill as it stands.
    CallM(bar, "set", {R::R(100)});
    StepWith(root, {});
    StepWith(root, {});
    const double partway = Num(Get(bar, "bar_value"));
    EXPECT_GT(partway, 0.426);
    EXPECT_LT(partway, 1);
    CallM(bar, "set", {R::R(0)});
    const RValue tweens = Get(root, "active_animations");
    ASSERT_EQ(Length(tweens), 1);
    EXPECT_EQ(Num(Get(Item(tweens, 0), "start_value")), partway);
    EXPECT_EQ(Num(Get(Item(tweens, 0), "end_value")), 0);

    // setMaxValue below the value sets it to the maximum and fills to 1.
    CallM(bar, "set", {R::R(80)});
    CallM(bar, "setMaxValue", {R::R(60)});
    EXPECT_EQ(Num(Get(bar, "value")), 60);
    for (int i = 0; i < 7; ++i)
        StepWith(root, {});
    EXPECT_EQ(Num(Get(bar, "bar_value")), 1);
}

TEST_F(QuiWidgetsTest, ProgressBarBoundVariableFollowsInOneUpdate)
{
    const RValue bar = Add("QuiProgressBar", Params({{"rounding", R::R(1)}}));
    const RValue player = Params({{"hp", R::R(100)}});
    CallM(bar, "bindVariable", {player, R::S("hp")});
    StepWith(root, {});
    EXPECT_EQ(Num(Get(bar, "value")), 100);
    Put(player, "hp", R::R(50));
    StepWith(root, {});
    EXPECT_EQ(Num(Get(bar, "value")), 50);
    const RValue tweens = Get(root, "active_animations");
    ASSERT_EQ(Length(tweens), 1);
    EXPECT_EQ(Num(Get(Item(tweens, 0), "end_value")), 0.5);
}

TEST_F(QuiWidgetsTest, ProgressBarLayers)
{
    CallM(root, "setStyle", {FullStyle()});
    struct Case {
        double barHeight, top;
    };
    for (const Case c : {Case{10, 10}, Case{11, 9}, Case{-1, 0}}) {
        const RValue bar = Add("QuiProgressBar", Params({{"bar_height", R::R(c.barHeight)}, {"value", R::R(50)}}));
        Place(bar, 0, 0, 64, 30);
        const double h = c.barHeight < 0 ? 30 : c.barHeight;
        const std::string rect = Num(c.top) + ",";
        const std::vector<std::string> drawn = DrawOf(bar);
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_EQ(drawn[0], "3,0,0," + rect + "64," + Num(h) + ",12632256,1");
        EXPECT_EQ(drawn[1], "3,0,0," + rect + "32," + Num(h) + ",5425477,1");
        EXPECT_EQ(drawn[2], "3,0,0," + rect + "64," + Num(h) + ",8421504,1");
        CallM(bar, "destroy");
    }
    // Past the range: the fill stops at the bar's width; deactivated: the
    // background and fill darkened, the border kept.
    const RValue bar = Add("QuiProgressBar", Params({{"value", R::R(150)}, {"display_value", RValue::Bool(false)}}));
    Place(bar, 0, 0, 64, 30);
    Put(bar, "deactivated", RValue::Bool(true));
    const std::vector<std::string> drawn = DrawOf(bar);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], "3,0,0,0,64,30,6316128,1");
    EXPECT_EQ(drawn[1], "3,0,0,0,64,30,2712610,1");
    EXPECT_EQ(drawn[2], "3,0,0,0,64,30,8421504,1");
    EXPECT_EQ(CallsStarting("draw_text"), 0);
}

// ---- Button ----

TEST_F(QuiWidgetsTest, ButtonTints)
{
    CallM(root, "setStyle", {FullStyle({{"color_hover", R::R(16777215)}})});
    const RValue b = Add("QuiButton", Params({{"color", R::R(16777215)}}));
    Place(b, 0, 0, 80, 20);
    struct Case {
        bool hovered, pressed, deactivated;
        const char* tint;
    };
    const Case cases[] = {
        {false, false, false, "16777215"},
        {true, true, false, "8421504"},    // hover keeps white, the press halves it
        {false, true, false, "16777215"},  // a press without hover changes nothing
        {false, false, true, "8421504"},   // deactivated: halved
        {true, false, true, "8421504"},    // hover ignored (it would keep white)
    };
    for (const Case& c : cases) {
        Put(b, "is_mouse_hovered", RValue::Bool(c.hovered));
        Put(b, "is_pressed", RValue::Bool(c.pressed));
        Put(b, "deactivated", RValue::Bool(c.deactivated));
        const std::vector<std::string> drawn = DrawOf(b);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0], std::string("3,0,0,0,80,20,") + c.tint + ",1");
        EXPECT_EQ(drawn[1], "3,0,0,0,80,20,8421504,1") << "the border keeps its colour";
    }
    // The label darkens with the deactivated look.
    CallM(b, "setText", {R::S("Go")});
    DrawOf(b);
    EXPECT_TRUE(Called("draw_set_colour 0"));
    const RValue style = Get(b, "style");
    Put(style, "color_text", R::R(16777215));
    DrawOf(b);
    EXPECT_TRUE(Called("draw_set_colour 8421504"));
    EXPECT_TRUE(Called("draw_text 40,10,Go"));
}

TEST_F(QuiWidgetsTest, ButtonIconSizes)
{
    const RValue b = Add("QuiButton", Params({{"height", R::R(20)}, {"width", R::R(200)}, {"text", R::S("A")}}));
    StepWith(root, {});
    ASSERT_EQ(Num(Get(b, "height")), 20);
    const RValue icon = Get(b, "icon");
    struct Case {
        double sprite, scale, w, h;
    };
    // The tall icon shrinks to the height; the small one keeps its size;
    // scale 2 doubles the floored size; a missing sprite keeps the old one.
    for (const Case c : {Case{2, 1, 10, 20}, Case{1, 1, 32, 16}, Case{2, 2, 20, 40}, Case{99, 1, 20, 40}}) {
        EXPECT_EQ(CallM(b, "setIcon", {R::R(c.sprite), R::R(c.scale)}).obj, b.obj);
        EXPECT_EQ(Num(Get(icon, "width")), c.w) << c.sprite << " x" << c.scale;
        EXPECT_EQ(Num(Get(icon, "height")), c.h) << c.sprite << " x" << c.scale;
    }
    EXPECT_EQ(Num(Get(icon, "sprite")), 99);
    EXPECT_EQ(Num(Get(icon, "color")), 16777215);
    // Height 0 gives 0 x 0.
    Put(b, "height", R::R(0));
    CallM(b, "setIcon", {R::R(1)});
    EXPECT_EQ(Num(Get(icon, "width")), 0);
    EXPECT_EQ(Num(Get(icon, "height")), 0);
}

TEST_F(QuiWidgetsTest, ButtonIconAndLabel)
{
    const RValue b = Add("QuiButton", Params({{"text", R::S("Play")}}));
    Place(b, 0, 0, 100, 20);
    CallM(b, "setIcon", {R::R(1)});  // 32 x 16
    // Fits: 32 + 8 + 32 = 72 wide, centred on 50: the icon from 14, the text
    // from 54.
    DrawOf(b);
    EXPECT_EQ(CallsOf("draw_sprite_stretched_ext "), std::vector<std::string>{"1,0,14,2,32,16,16777215,1"});
    EXPECT_TRUE(Called("draw_set_halign 0"));
    EXPECT_TRUE(Called("draw_text 54,10,Play"));
    // Too wide for the icon: the label alone, cut with "...".
    CallM(b, "setText", {R::S("A label far too long")});
    DrawOf(b);
    EXPECT_TRUE(CallsOf("draw_sprite_stretched_ext ").empty());
    EXPECT_TRUE(Called("draw_set_halign 1"));
    const std::vector<std::string> texts = CallsOf("draw_text ");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "50,10,A label f...");
    // An empty label draws neither.
    CallM(b, "setText", {R::S("")});
    DrawOf(b);
    EXPECT_EQ(CallsStarting("draw_text"), 0);
    EXPECT_EQ(CallsStarting("draw_sprite"), 0);
}

TEST_F(QuiWidgetsTest, ButtonClickPlaysTheSoundBeforeTheUsersHandler)
{
    CallM(root, "setStyle", {Params({{"sound_click", R::R(9)}})});
    const RValue b = New("QuiButton", {Params({{"name", R::S("B")}, {"text", R::S("OK")}, {"width", R::R(60)},
                                               {"height", R::R(20)}})});
    CallM(b, "setPositionAbsolute");
    CallM(root, "addContent", {b});
    StepWith(root, {});
    auto user = [](CInstance*, CInstance*, RValue& result, int, RValue**) -> RValue& {
        Host().calls.push_back("user click");
        result = RValue::Undefined();
        return result;
    };
    CallM(b, "addEvent", {R::S("click"), qfl::MethodValue(+user, nullptr)});
    Record();
    Host().calls.clear();
    StepWith(root, At(10, 10));
    EXPECT_GT(Length(Get(root, "rectangles_to_redraw")), 0) << "mouse_enter asks for a redraw";
    StepWith(root, Press(10, 10));
    StepWith(root, Release(10, 10));
    std::vector<std::string> clicks;
    for (const std::string& c : Host().calls)
        if (c.rfind("audio_play_sound", 0) == 0 || c == "user click")
            clicks.push_back(c);
    EXPECT_EQ(clicks, (std::vector<std::string>{"audio_play_sound 9,1,0", "user click"}));
    // The default style has no sound: a silent click.
    CallM(root, "setStyle", {Params({})});
    Host().calls.clear();
    Click(root, 10, 10);
    EXPECT_EQ(CallsStarting("audio_play_sound"), 0);
    EXPECT_TRUE(Called("user click"));
}

}  // namespace
}  // namespace quitest
