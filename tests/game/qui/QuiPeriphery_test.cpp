// The periphery widgets on a real root: the order of click sound and value
// change, the state tints and layouts of the recorded draws, the combo box's
// list, the ring's fit
// and sweep, the slider's wheel, drag and knob, the switch's slide and the
// surface view's fit.
#include <gtest/gtest.h>

#include "QuiHost.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

// Tests pass numbers and strings to builtins and methods through this alias: R::R wraps a real,
// R::S a string.
RValue StyleWith(std::initializer_list<std::pair<const char*, RValue>> fields)
{
    // A plain struct, not a QUI object. An empty field list still yields a valid struct, which is
    // how SetUp gives the root a style without sprites or a sound.
    RValue s;
    Value_MakeStruct(&s);
    for (const auto& m : fields)
        CallBuiltin("variable_struct_set", {s, R::S(m.first), m.second});
    return s;
}

// The blend comes from the runtime's own merge_colour instead of being worked out here, so an
// expected tint has the same rounding as the drawn one. The result is text because the recorded
// calls are text; a second blend on top has to turn it back into a number first.
std::string Merged(double a, double b, double amount)
{
    return Num(CallBuiltin("merge_colour", {R::R(a), R::R(b), R::R(amount)}).AsReal());
}

// A handler that logs its event's name among the recorded calls.
template <const char* kName>
RValue& LogEvent(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    // The name lands in the same list as the recorded builtin calls, so its place among them shows
    // whether the handler ran before or after a sound.
    Host().calls.push_back(kName);
    result = RValue::Undefined();
    return result;
}
// A template argument can't be a string literal, so the name needs an array with static storage.
// The same array serves as the event name in addEvent and as the text searched for in the log.
constexpr char kValueUpdate[] = "value_update";

// The last three are greys with equal channels of 128, 192 and 255. The styles in these tests set
// no colours, so these are the values the widgets fall back to.
constexpr double kAccent = 5425477, kHover = 8421504, kBack = 12632256, kPrimary = 16777215;

// Each test builds widgets under one root, sets their state fields and compares the recorded draw
// calls as text. Add is for widgets that need a layout step, Place and Look for fixing an exact
// geometry or state just before a draw, and ClickOrder for the order of a click's effects.
class QuiPeripheryTest : public QuiHostTest {
protected:
    void SetUp() override
    {
        QuiHostTest::SetUp();
        FakeAssets();
        root = MainUi();
        // Starts the root with an empty style. Tests that need a sprite, a sound or a gap set
        // their own style before they build the widget.
        CallM(root, "setStyle", {StyleWith({})});
    }
    // Absolute at (0, 0), 60 x 20 unless given, laid out by one step.
    RValue Add(const char* constructor, std::initializer_list<std::pair<const char*, RValue>> params)
    {
        const RValue e = New(constructor, {Params(params)});
        CallM(e, "setPositionAbsolute");
        CallM(root, "addContent", {e});
        // Without this step the widget would not be laid out yet, and a click sent right after Add
        // could miss it. The empty input keeps the mouse out of it.
        StepWith(root, {});
        return e;
    }
    // Writes the fields straight into the element, past setSize and the layout, so values derived
    // from the size are not refitted. A test that needs them calls the refit itself, as the ring
    // test does with _calcSpritePos.
    static void Place(const RValue& e, double x, double y, double w, double h)
    {
        Put(e, "x", R::R(x));
        Put(e, "y", R::R(y));
        Put(e, "width", R::R(w));
        Put(e, "height", R::R(h));
    }
    // A click leaves its mark on these flags, so tests call this after ClickOrder to get back to a
    // known look before they compare a tint.
    static void Look(const RValue& e, bool hovered, bool pressed, bool deactivated)
    {
        Put(e, "is_mouse_hovered", RValue::Bool(hovered));
        Put(e, "is_pressed", RValue::Bool(pressed));
        Put(e, "deactivated", RValue::Bool(deactivated));
    }
    // Returns the stretched sprite draws as "sprite,frame,x,y,width,height,colour,alpha". The log
    // is cleared before the draw and left filled after it, so the caller can go on to read the
    // text, alpha or plain sprite calls of the same draw.
    std::vector<std::string> DrawOf(const RValue& e)
    {
        Record();
        Host().calls.clear();
        CallM(e, "draw");
        return CallsOf("draw_sprite_stretched_ext ");
    }
    // The recorded sounds and value updates of one click at (10, 10).
    std::vector<std::string> ClickOrder(const RValue& e)
    {
        CallM(e, "addEvent", {R::S(kValueUpdate), qfl::MethodValue(LogEvent<kValueUpdate>, nullptr)});
        // Cleared after the handler is attached and before the click, so the list holds only what
        // this click causes.
        Host().calls.clear();
        Click(root, 10, 10);
        std::vector<std::string> order;
        // The loop keeps the order of the log and drops the rest. rfind with position 0 is a
        // starts-with test, needed because the recorded sound carries its arguments.
        for (const std::string& c : Host().calls)
            if (c.rfind("audio_play_sound", 0) == 0 || c == kValueUpdate)
                order.push_back(c);
        return order;
    }

    // Replaced by SetUp for each test, so widgets added in one test are not seen by the next.
    RValue root;
};

// ---- Toggle button ----

TEST_F(QuiPeripheryTest, ToggleButtonSoundsThenFlips)
{
    CallM(root, "setStyle", {StyleWith({{"sound_click", R::R(9)}, {"sprite_button", R::R(3)}})});
    const RValue t = Add("QuiToggleButton", {{"width", R::R(60)}, {"height", R::R(20)}});
    EXPECT_FALSE(qfl::Truth(CallM(t, "get")));
    // The sound comes first here. The checkbox and the toggle switch have it the other way round,
    // value first, and their tests hold them to that.
    EXPECT_EQ(ClickOrder(t), (std::vector<std::string>{"audio_play_sound 9,1,0", kValueUpdate}));
    EXPECT_TRUE(qfl::Truth(CallM(t, "get")));
    Look(t, false, false, false);
    // The button is on now, so the sprite is drawn in the accent colour over the full 60 x 20.
    EXPECT_EQ(DrawOf(t), std::vector<std::string>{"3,0,0,0,60,20," + Num(kAccent) + ",1"});
    // set from code flips it back without a sound.
    Host().calls.clear();
    CallM(t, "set", {RValue::Bool(false)});
    EXPECT_EQ(CallsStarting("audio_play_sound"), 0);
    EXPECT_FALSE(qfl::Truth(CallM(t, "get")));
}

TEST_F(QuiPeripheryTest, ToggleButtonLooks)
{
    CallM(root, "setStyle", {StyleWith({{"sprite_button", R::R(3)}})});
    const RValue t = Add("QuiToggleButton", {});
    Place(t, 0, 0, 80, 20);
    CallM(t, "setColor", {R::R(255)});
    struct Case {
        bool on, hovered, pressed, deactivated;
        std::string tint;
    };
    // Tints stack: hover blends the base half way to kHover, then a press blends that result half
    // way to black, which is why the pressed case nests two merges. Deactivated replaces both and
    // blends the base itself half way to black.
    const Case cases[] = {
        {false, false, false, false, "255"},  // setColor is the off look
        {true, false, false, false, Num(kAccent)},
        {true, false, false, true, Merged(kAccent, 0, 0.5)},
        {true, true, false, false, Merged(kAccent, kHover, 0.5)},
        {true, true, true, false, Merged(CallBuiltin("merge_colour", {R::R(kAccent), R::R(kHover), R::R(0.5)}).AsReal(), 0, 0.5)},
        {false, true, false, true, Merged(255, 0, 0.5)},  // deactivated ignores hover
    };
    // The button is set from code in each round, so the on state doesn't depend on the round
    // before.
    for (const Case& c : cases) {
        CallM(t, "set", {RValue::Bool(c.on)});
        Look(t, c.hovered, c.pressed, c.deactivated);
        EXPECT_EQ(DrawOf(t), std::vector<std::string>{"3,0,0,0,80,20," + c.tint + ",1"})
            << c.on << c.hovered << c.pressed << c.deactivated;
    }
}

// ---- Checkbox ----

TEST_F(QuiPeripheryTest, CheckboxFlipsBeforeTheSound)
{
    CallM(root, "setStyle", {StyleWith({{"sound_click", R::R(9)}, {"sprite_checkbox_pin", R::R(1)}})});
    const RValue c = Add("QuiCheckbox", {{"width", R::R(60)}, {"height", R::R(20)}});
    EXPECT_EQ(Str(Get(c, "text")), "");
    Look(c, false, false, false);
    // The mark is square, with its side taken from the smaller dimension: 60 x 20 gives 20 x 20.
    // It is drawn while the box is off too, in the primary colour; only the tint tells on from
    // off.
    EXPECT_EQ(DrawOf(c), std::vector<std::string>{"1,0,0,0,20,20," + Num(kPrimary) + ",1"});
    // The value has already changed when the sound plays, the reverse of the toggle button.
    EXPECT_EQ(ClickOrder(c), (std::vector<std::string>{kValueUpdate, "audio_play_sound 9,1,0"}));
    EXPECT_TRUE(qfl::Truth(CallM(c, "get")));
    Look(c, false, false, false);
    EXPECT_EQ(DrawOf(c), std::vector<std::string>{"1,0,0,0,20,20," + Num(kAccent) + ",1"});
    EXPECT_EQ(CallsStarting("draw_text"), 0) << "no label";
}

TEST_F(QuiPeripheryTest, CheckboxLayers)
{
    CallM(root, "setStyle", {StyleWith({{"sprite_checkbox", R::R(3)},
                                        {"sprite_checkbox_pin", R::R(1)},
                                        {"sprite_checkbox_border", R::R(2)},
                                        {"gap", R::R(4)}})});
    const RValue c = Add("QuiCheckbox", {{"text", R::S("Hi")}});
    struct Case {
        double x, y, w, h;
        bool hovered, deactivated;
        std::string side, box, mark;
        // Only the start of the recorded text call is compared. Where the label is cut, the
        // expected string stops after the coordinates, so the case doesn't depend on how much of
        // the text is left.
        const char* label;
        std::string colour;
    };
    const std::string dark = Merged(0, 0, 0.5);
    // The side is the smaller of width and height, the label starts one gap after the box and sits
    // at half the height. For the first case that is x = 10 + 24 + 4 = 38 and y = 5 + 24 / 2 = 17;
    // for 21 x 41 it is x = 21 + 4 = 25 and y = 20.
    const Case cases[] = {
        // The box is square at the top-left; the label after it and the gap.
        {10, 5, 200, 24, false, false, "24,24", Num(kBack), Num(kPrimary), "38,17,Hi", "0"},
        {0, 0, 20, 40, false, false, "20,20", Num(kBack), Num(kPrimary), "24,20,", "0"},  // no room: cut
        {0, 0, 21, 41, false, false, "21,21", Num(kBack), Num(kPrimary), "25,20,", "0"},  // 41 div 2
        // Hover tints only the mark; deactivated darkens all three, hover ignored.
        {0, 0, 100, 20, true, false, "20,20", Num(kBack), Merged(kPrimary, kHover, 0.5), "24,10,Hi", "0"},
        {0, 0, 100, 20, true, true, "20,20", Merged(kBack, 0, 0.5), Merged(kPrimary, 0, 0.5), "24,10,Hi", dark},
    };
    for (const Case& k : cases) {
        Place(c, k.x, k.y, k.w, k.h);
        Look(c, k.hovered, false, k.deactivated);
        const std::string at = Num(k.x) + "," + Num(k.y) + "," + k.side + ",";
        // The order matters as the layers cover each other: box, mark, border. The border keeps
        // kHover in all cases, the deactivated one included.
        EXPECT_EQ(DrawOf(c), (std::vector<std::string>{"3,0," + at + k.box + ",1", "1,0," + at + k.mark + ",1",
                                                       "2,0," + at + Num(kHover) + ",1"}))
            << k.w << "x" << k.h;
        const std::vector<std::string> label = CallsOf("draw_text ");
        ASSERT_EQ(label.size(), 1u);
        EXPECT_EQ(label[0].substr(0, std::string(k.label).size()), k.label) << k.w << "x" << k.h;
        EXPECT_TRUE(Called("draw_set_colour " + k.colour));
        // Left-aligned and vertically centred, which is what makes the expected x the label's left
        // edge and the expected y its middle.
        EXPECT_TRUE(Called("draw_set_halign 0"));
        EXPECT_TRUE(Called("draw_set_valign 1"));
    }
    // A label wider than the room is cut; setText asks for no redraw.
    Place(c, 0, 0, 100, 20);
    Look(c, false, false, false);
    // The list may already hold rectangles from the steps before, so the check compares lengths
    // instead of expecting an empty list.
    const int before = Length(Get(root, "rectangles_to_redraw"));
    // The setter returns the checkbox itself, so calls can be chained.
    EXPECT_EQ(CallM(c, "setText", {R::S("A label far too long")}).obj, c.obj);
    EXPECT_EQ(Length(Get(root, "rectangles_to_redraw")), before);
    DrawOf(c);
    const std::vector<std::string> texts = CallsOf("draw_text ");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(0, 6), "24,10,");
    // The room left is 100 - 20 - 4 = 76 pixels. The first six characters, "24,10,", are the
    // coordinates, so the text to measure starts at index 6.
    EXPECT_LE(TextWidth(texts[0].substr(6)), 76);
    EXPECT_EQ(texts[0].substr(texts[0].size() - 3), "...");
}

// ---- Image button ----

TEST_F(QuiPeripheryTest, ImageButtonLooks)
{
    // With maintain_aspect off the sprite fills the whole 32 x 16, so the cases differ in the tint
    // alone.
    const RValue b = Add("QuiImageButton", {{"value", R::R(1)}, {"maintain_aspect", RValue::Bool(false)}});
    Place(b, 0, 0, 32, 16);
    struct Case {
        bool hovered, pressed, deactivated;
        double tint;
    };
    // Hover takes a channel from 255 to 192, and a press on top halves that to 96. Deactivated
    // gives 128 from the plain 255, whatever the mouse does.
    const Case cases[] = {
        {false, false, false, 16777215},
        {true, false, false, 12632256},  // 192 a channel
        {true, true, false, 6316128},    // 96
        {false, true, false, 16777215},  // pressed but not hovered: normal
        {true, true, true, 8421504},     // 128, hover and press ignored
    };
    for (const Case& c : cases) {
        Look(b, c.hovered, c.pressed, c.deactivated);
        EXPECT_EQ(DrawOf(b), std::vector<std::string>{"1,0,0,0,32,16," + Num(c.tint) + ",1"})
            << c.hovered << c.pressed << c.deactivated;
    }
    // No sprite: nothing drawn, but clicks still reach the caller.
    CallM(b, "setSprite", {R::R(99)});
    EXPECT_TRUE(DrawOf(b).empty());
}

TEST_F(QuiPeripheryTest, ImageButtonSoundAndRedraws)
{
    CallM(root, "setStyle", {StyleWith({{"sound_click", R::R(9)}})});
    const RValue b = Add("QuiImageButton", {{"width", R::R(40)}, {"height", R::R(40)}});
    // The lambda captures nothing, so the unary plus below can turn it into the plain function
    // pointer that MethodValue is given.
    auto user = [](CInstance*, CInstance*, RValue& result, int, RValue**) -> RValue& {
        Host().calls.push_back("user click");
        result = RValue::Undefined();
        return result;
    };
    CallM(b, "addEvent", {R::S("click"), qfl::MethodValue(+user, nullptr)});
    Record();
    Host().calls.clear();
    // The mouse is moved in first and pressed in a later step, so that the redraw asked for by
    // entering can be checked before the press adds anything.
    StepWith(root, At(10, 10));
    EXPECT_GT(Length(Get(root, "rectangles_to_redraw")), 0) << "mouse_enter asks for a redraw";
    StepWith(root, Press(10, 10));
    StepWith(root, Release(10, 10));
    std::vector<std::string> clicks;
    for (const std::string& c : Host().calls)
        if (c.rfind("audio_play_sound", 0) == 0 || c == "user click")
            clicks.push_back(c);
    // The button's own handling of the click runs before the handler the caller added, so the
    // sound is logged first.
    EXPECT_EQ(clicks, (std::vector<std::string>{"audio_play_sound 9,1,0", "user click"}));
}

// ---- Progress ring ----

TEST_F(QuiPeripheryTest, RingFitsTheSprite)
{
    CallM(root, "setStyle", {StyleWith({{"sprite_progress_ring", R::R(4)}})});
    // This ring is not added to the root, so no layout step refits it. The scale of 1 is its
    // starting value, and the cases below call _calcSpritePos themselves.
    const RValue ring = New("QuiProgressRing", {Params({})});
    EXPECT_EQ(Num(Get(Get(ring, "sprite_pos"), "scale")), 1);
    struct Case {
        double x, y, w, h, px, py, scale;
    };
    // The 64-pixel sprite is scaled to the smaller side and centred. For 100 x 50 the scale is 50
    // / 64 = 0.78125 and x = 10 + 50 - 25 = 35. For 101 x 101 the centre 50.5 is floored to 50,
    // and taking off half of 101 leaves -0.5.
    const Case cases[] = {
        {10, 20, 100, 50, 35, 20, 0.78125},
        {0, 0, 101, 101, -0.5, -0.5, 101.0 / 64},  // only the centre is floored
    };
    for (const Case& c : cases) {
        Place(ring, c.x, c.y, c.w, c.h);
        CallM(ring, "_calcSpritePos", {R::R(4)});
        const RValue pos = Get(ring, "sprite_pos");
        EXPECT_EQ(Num(Get(pos, "x")), c.px);
        EXPECT_EQ(Num(Get(pos, "y")), c.py);
        EXPECT_EQ(Num(Get(pos, "scale")), c.scale);
    }
    // Undefined and zero-size sprites leave the position.
    CallM(ring, "_calcSpritePos", {RValue::Undefined()});
    // A width of zero would otherwise be a divisor in the scale. The position read below must
    // still be the -0.5 of the last case.
    swap.Replace("sprite_get_width", FakeZero);
    CallM(ring, "_calcSpritePos", {R::R(4)});
    EXPECT_EQ(Num(Get(Get(ring, "sprite_pos"), "x")), -0.5);
}

TEST_F(QuiPeripheryTest, RingFollowsTheLayoutAndDraws)
{
    // Back, value and border share one sprite, so the recorded calls tell them apart by colour and
    // by the kind of draw: the sweep goes out as vertices, the other two as plain sprites.
    CallM(root, "setStyle", {StyleWith({{"sprite_progress_ring", R::R(4)},
                                        {"sprite_progress_ring_value", R::R(4)},
                                        {"sprite_progress_ring_border", R::R(4)}})});
    const RValue ring = Add("QuiProgressRing", {{"width", R::R(64)}, {"height", R::R(64)}, {"value", R::R(25)}});
    EXPECT_EQ(Num(Get(Get(ring, "sprite_pos"), "scale")), 1) << "create fits it";
    // setSize followed by a step goes through the layout, unlike Place, and so raises the
    // size_update that refits the sprite: 128 / 64 = 2.
    CallM(ring, "setSize", {R::R(128), R::R(128)});
    StepWith(root, {});
    EXPECT_EQ(Num(Get(Get(ring, "sprite_pos"), "scale")), 2) << "size_update refits it";
    // Back to 64 so that the scale is 1 and the vertex positions below are plain sprite pixels.
    CallM(ring, "setSize", {R::R(64), R::R(64)});
    StepWith(root, {});
    struct Case {
        double fraction;
        size_t vertices;
        const char* last;  // the sweep's last vertex
    };
    // A vertex reads "x,y,u,v,colour,alpha". A quarter ends at the middle of the right edge, (64,
    // 32) with u = 1 and v = 0.5. Fractions above 1 draw the full frame and no more, and a
    // fraction of 0 sends no vertices at all.
    const Case cases[] = {
        {0, 0, ""},
        {0.25, 6, "64,32,1,0.5,5425477,1"},  // twelve to three o'clock
        {1.3, 6, "64,64,1,1,5425477,1"},     // the whole frame
    };
    for (const Case& c : cases) {
        // Only the fraction is overwritten; the value stays at 25, so the text below reads 25 in
        // each case.
        Put(ring, "bar_value", R::R(c.fraction));
        Record();
        Host().calls.clear();
        CallM(ring, "draw");
        const std::vector<std::string> vertices = CallsOf("draw_vertex_texture_color ");
        // Has to stop the test on a mismatch: back() on an empty list is undefined behaviour, and
        // the guard below looks only at the expected count.
        ASSERT_EQ(vertices.size(), c.vertices) << c.fraction;
        if (c.vertices) {
            EXPECT_EQ(vertices.back(), c.last);
        }
        EXPECT_EQ(CallsOf("draw_sprite_ext "),
                  (std::vector<std::string>{"4,0,0,0,1,1,0,12632256,1", "4,0,0,0,1,1,0,8421504,1"}));
        EXPECT_EQ(CallsOf("draw_text "), std::vector<std::string>{"32,32,25"});
    }
    // Deactivated: back, ring and text halved, the border kept; no text
    // when display_value is off.
    Put(ring, "deactivated", RValue::Bool(true));
    CallM(ring, "setDisplayValue", {RValue::Bool(false)});
    Host().calls.clear();
    CallM(ring, "draw");
    EXPECT_EQ(CallsOf("draw_sprite_ext "), (std::vector<std::string>{"4,0,0,0,1,1,0," + Merged(kBack, 0, 0.5) + ",1",
                                                                     "4,0,0,0,1,1,0,8421504,1"}));
    // bar_value is still 1.3 from the last case, so the sweep ends at the corner again and only
    // its colour differs.
    EXPECT_EQ(CallsOf("draw_vertex_texture_color ").back(), "64,64,1,1," + Merged(kAccent, 0, 0.5) + ",1");
    EXPECT_EQ(CallsStarting("draw_text"), 0);
    CallM(ring, "destroy");
    EXPECT_TRUE(qfl::IsUndefined(Get(ring, "sprite_pos")));
}

// ---- Slider ----

TEST_F(QuiPeripheryTest, SliderWheelSteps)
{
    struct Case {
        double low, high, rounding, from, to;
        bool up;
    };
    // A wheel notch moves a fiftieth of the range: 2 of 100, 20 of 1000. With rounding, the result
    // lands on a multiple of it, so 2 becomes 5, 0.2 becomes 1 and 20 becomes 21. At the high end
    // the value stays at 100.
    const Case cases[] = {
        {0, 100, 0, 0, 2, true}, {0, 100, 5, 0, 5, true},   {0, 10, 1, 0, 1, true},
        {0, 1000, 3, 0, 21, true}, {0, 100, 0, 50, 48, false}, {0, 100, 0, 100, 100, true},
    };
    for (const Case& c : cases) {
        const RValue s = Add("QuiSlider", {{"width", R::R(200)}, {"height", R::R(16)}, {"min_value", R::R(c.low)},
                                            {"max_value", R::R(c.high)}, {"rounding", R::R(c.rounding)},
                                            {"value", R::R(c.from)}});
        CallM(s, "addEvent", {R::S(kValueUpdate), qfl::MethodValue(LogEvent<kValueUpdate>, nullptr)});
        // The mouse rests on the slider for one step first, so it is already hovered when the
        // wheel turns, and the log is cleared after that.
        StepWith(root, At(10, 8));
        Host().calls.clear();
        StepWith(root, c.up ? Wheel(10, 8) : WheelDown(10, 8));
        EXPECT_EQ(Num(Get(s, "value")), c.to) << c.high << " r" << c.rounding;
        // A wheel turn that leaves the value where it was must not raise an update, as in the last
        // case at 100.
        EXPECT_EQ(CallsStarting(kValueUpdate), c.from == c.to ? 0 : 1) << c.high << " r" << c.rounding;
        // The sliders of all cases sit at the same place in the same root. Without this the
        // earlier ones would still lie under the mouse when the next wheel turn comes.
        CallM(s, "destroy");
    }
}

TEST_F(QuiPeripheryTest, SliderDragsAcrossTheWholeWidth)
{
    const RValue s = Add("QuiSlider", {{"width", R::R(200)}, {"height", R::R(16)}, {"rounding", R::R(1)}});
    EXPECT_TRUE(qfl::Truth(Get(s, "can_drag")));
    StepWith(root, At(10, 8));
    // The drag starts on the slider and then follows the mouse outside it, as far as x = 500.
    StepWith(root, Press(10, 8));
    // The value is the mouse's share of the 200-pixel width: 102 / 200 gives 51, 60 / 200 gives
    // 30, and 500 is held to 100. The first entry spells out std::pair because the element type is
    // deduced from it; the bare braces after it are converted.
    for (const auto& [mx, value] : {std::pair{500.0, 100.0}, {102, 51}, {60, 30}}) {
        StepWith(root, Hold(mx, 8));
        EXPECT_EQ(Num(Get(s, "value")), value) << mx;
    }
    StepWith(root, Release(60, 8));
    // Left of the element: the low end; a zero-width slider keeps its value.
    auto drag = [&](double mouseX) {
        RValue data;
        Value_MakeStruct(&data);
        CallBuiltin("variable_struct_set", {data, R::S("mouse_x"), R::R(mouseX)});
        CallM(s, "_dispatchEvent", {R::S("dragging"), data});
    };
    drag(-50);
    EXPECT_EQ(Num(Get(s, "value")), 0);
    drag(60);
    // The width is the divisor for the mouse position. The value has to stay at the 30 set by the
    // drag just before.
    Put(s, "width", R::R(0));
    drag(10);
    EXPECT_EQ(Num(Get(s, "value")), 30);
}

TEST_F(QuiPeripheryTest, SliderKnobAndText)
{
    CallM(root, "setStyle", {StyleWith({{"sprite_slider_knob", R::R(5)}, {"gap", R::R(0)}})});
    const RValue s = Add("QuiSlider", {{"width", R::R(200)}, {"height", R::R(16)}, {"value", R::R(40)},
                                        {"display_value", RValue::Bool(false)}});
    EXPECT_EQ(Num(Get(s, "knob_width")), 12) << "the nine-slice borders";
    // Changes the slider's own style struct, which does not measure the knob again, hence the
    // direct call of _initKnobWidth below.
    Put(Get(s, "style"), "sprite_slider_knob", R::R(6));
    CallM(s, "_initKnobWidth");
    EXPECT_EQ(Num(Get(s, "knob_width")), 32) << "the sprite's own width";
    // A fixed round width makes the expected positions easy to follow and independent of the
    // sprite.
    Put(s, "knob_width", R::R(20));
    struct Case {
        double fraction, extender;
        bool dragging;
        const char *knob, *text, *valign;
    };
    // The knob is centred on the fraction and kept inside the bar: 0.5 * 200 - 10 = 90, and at
    // most 200 - 20 = 180. An extender of 3 grows it by 3 on each side, so 90,0,20,16 becomes
    // 87,-3,26,22. While dragging, the text leaves the centre for the fraction's own x, 1.2 * 200
    // = 240, and sits bottom-aligned above the bar.
    const Case cases[] = {
        {0, 0, false, "0,0,20,16", "100,8,40", "1"},  // clamped: 0, not -10
        {1, 0, false, "180,0,20,16", "100,8,40", "1"},
        {0.5, 0, false, "90,0,20,16", "100,8,40", "1"},
        {0.5, 3, false, "87,-3,26,22", "100,8,40", "1"},
        {1.2, 0, true, "180,0,20,16", "240,-4,40", "2"},  // the text is not clamped
    };
    for (const Case& c : cases) {
        // The value itself stays at 40, so the text reads 40 whatever the fraction.
        Put(s, "bar_value", R::R(c.fraction));
        Put(s, "knob_extender", R::R(c.extender));
        Put(s, "is_dragging", RValue::Bool(c.dragging));
        Look(s, false, false, false);
        EXPECT_EQ(DrawOf(s), std::vector<std::string>{std::string("6,0,") + c.knob + ",16777215,1"}) << c.fraction;
        EXPECT_EQ(CallsOf("draw_text "), std::vector<std::string>{c.text}) << c.fraction;
        EXPECT_TRUE(Called(std::string("draw_set_valign ") + c.valign));
    }
    // Hover tints the knob; without a knob sprite the bar and text still draw.
    Put(s, "is_dragging", RValue::Bool(false));
    Put(s, "bar_value", R::R(0));
    Look(s, true, false, false);
    EXPECT_EQ(DrawOf(s), std::vector<std::string>{"6,0,0,0,20,16," + Merged(16777215, kHover, 0.5) + ",1"});
    CallM(root, "setStyle", {StyleWith({{"sprite_progress_bar", R::R(3)}})});
    const RValue bare = Add("QuiSlider", {{"width", R::R(100)}, {"height", R::R(10)}});
    // No knob sprite means a knob width of 0. The single stretched draw below is then the bar.
    EXPECT_EQ(Num(Get(bare, "knob_width")), 0);
    Look(bare, false, false, false);
    EXPECT_EQ(DrawOf(bare).size(), 1u);
    EXPECT_EQ(CallsStarting("draw_text"), 1);
}

// ---- Toggle switch ----

TEST_F(QuiPeripheryTest, ToggleSwitchFits)
{
    struct Case {
        double w, h, track;
        bool on;
        double drawHeight, drawWidth, knobOffset, top;
    };
    // The height is the smallest of the element's height, half its width and the track sprite's
    // height; the width is twice that, and the knob is a square of that height. In the last case
    // 16 wins, so the switch is 32 x 16, the knob rests at 32 - 16 = 16 when on, and the top is
    // (30 - 16) / 2 = 7.
    const Case cases[] = {
        {100, 30, -1, false, 30, 60, 0, 0},
        {100, 30, -1, true, 30, 60, 30, 0},
        {40, 30, -1, false, 20, 40, 0, 5},   // half the width; centred 5 px down
        {100, 30, 6, true, 16, 32, 16, 7},  // the 16-px track sprite limits it
    };
    for (const Case& c : cases) {
        // A negative track means that the style names no track sprite, so only the element's size
        // limits the switch.
        CallM(root, "setStyle", {c.track < 0 ? StyleWith({{"sprite_toggleswitch_slider", R::R(3)}})
                                             : StyleWith({{"sprite_toggleswitch", R::R(c.track)},
                                                          {"sprite_toggleswitch_slider", R::R(3)}})});
        const RValue t = Add("QuiToggleSwitch", {{"width", R::R(c.w)}, {"height", R::R(c.h)},
                                                  {"value", RValue::Bool(c.on)}});
        EXPECT_EQ(Num(Get(t, "draw_height")), c.drawHeight) << c.w << "x" << c.h;
        EXPECT_EQ(Num(Get(t, "draw_width")), c.drawWidth) << c.w << "x" << c.h;
        EXPECT_EQ(Num(Get(t, "knob_size")), c.drawHeight);
        EXPECT_EQ(Num(Get(t, "knob_xoffset")), c.knobOffset);
        // A switch built in the on state starts at the end position in full colour, without a
        // slide.
        EXPECT_EQ(Num(Get(t, "slider_color_value")), c.on ? 1 : 0);
        Look(t, false, false, false);
        const std::vector<std::string> drawn = DrawOf(t);
        ASSERT_FALSE(drawn.empty());
        // No border sprite is set, so the knob is the last thing drawn.
        EXPECT_EQ(drawn.back(), "3,0," + Num(c.knobOffset) + "," + Num(c.top) + "," + Num(c.drawHeight) + "," +
                                    Num(c.drawHeight) + ",16777215,1");
        // Removed so the switches of the earlier cases don't pile up at the same place.
        CallM(t, "destroy");
    }
}

TEST_F(QuiPeripheryTest, ToggleSwitchSlidesOnEveryChange)
{
    CallM(root, "setStyle", {StyleWith({{"sound_click", R::R(9)}})});
    const RValue t = Add("QuiToggleSwitch", {{"width", R::R(100)}, {"height", R::R(30)}});
    // ClickOrder also leaves its handler attached, which the count of updates further down relies
    // on.
    EXPECT_EQ(ClickOrder(t), (std::vector<std::string>{kValueUpdate, "audio_play_sound 9,1,0"}));
    EXPECT_TRUE(qfl::Truth(Get(t, "value")));
    // The knob and the colour move over 0.2 s (12 steps of 1/60 s).
    double last = Num(Get(t, "knob_xoffset"));
    // Six steps are about half of the slide, so the knob must be strictly between its two ends.
    for (int i = 0; i < 6; ++i)
        StepWith(root, At(10, 10));
    const double mid = Num(Get(t, "knob_xoffset"));
    EXPECT_GT(mid, last);
    EXPECT_LT(mid, 30);
    EXPECT_GT(Num(Get(t, "slider_color_value")), 0);
    // Eight more steps pass the twelve that the slide takes. The end values must be exact, not
    // just near.
    for (int i = 0; i < 8; ++i)
        StepWith(root, At(10, 10));
    EXPECT_EQ(Num(Get(t, "knob_xoffset")), 30);
    EXPECT_EQ(Num(Get(t, "slider_color_value")), 1);
    // set from code slides without a sound; the same value does nothing.
    Host().calls.clear();
    CallM(t, "set", {RValue::Bool(false)});
    StepWith(root, At(10, 10));
    EXPECT_LT(Num(Get(t, "knob_xoffset")), 30);
    EXPECT_EQ(CallsStarting("audio_play_sound"), 0);
    for (int i = 0; i < 14; ++i)
        StepWith(root, At(10, 10));
    EXPECT_EQ(Num(Get(t, "knob_xoffset")), 0);
    const int updates = CallsStarting(kValueUpdate);
    CallM(t, "set", {RValue::Bool(false)});
    // Setting the value it already has raises no second update.
    EXPECT_EQ(CallsStarting(kValueUpdate), updates);
    // A resize mid-slide puts the knob at the new end at once; the running
    // slide then goes on to the target it was given.
    CallM(t, "set", {RValue::Bool(true)});
    StepWith(root, At(10, 10));
    // Written directly, so nothing is refitted until _updateSlider is called. A width of 40 limits
    // the height to 20, which puts the knob's end at 40 - 20 = 20, while the slide that was
    // started at width 100 still aims for 30.
    Put(t, "width", R::R(40));
    CallM(t, "_updateSlider");
    EXPECT_EQ(Num(Get(t, "knob_xoffset")), 20);
    for (int i = 0; i < 14; ++i)
        StepWith(root, At(10, 10));
    EXPECT_EQ(Num(Get(t, "knob_xoffset")), 30);
}

TEST_F(QuiPeripheryTest, ToggleSwitchLooksAndLabel)
{
    CallM(root, "setStyle", {StyleWith({{"sprite_toggleswitch", R::R(6)},
                                        {"sprite_toggleswitch_slider", R::R(3)},
                                        {"sprite_toggleswitch_border", R::R(2)},
                                        {"gap", R::R(4)}})});
    const RValue t = Add("QuiToggleSwitch", {{"width", R::R(100)}, {"height", R::R(30)}, {"text", R::S("On")}});
    Place(t, 0, 0, 100, 30);
    struct Case {
        double colourValue;
        bool hovered, deactivated;
        std::string track, knob;
    };
    // slider_color_value blends the track from kBack at 0 to kAccent at 1. The deactivated case
    // darkens the half-way blend, so the inner result goes through stod to be merged again.
    const Case cases[] = {
        {0, false, false, Num(kBack), Num(kPrimary)},
        {1, true, false, Num(kAccent), Merged(kPrimary, kHover, 0.5)},
        {0.5, true, true, Merged(std::stod(Merged(kBack, kAccent, 0.5)), 0, 0.5), Merged(kPrimary, 0, 0.5)},
    };
    for (const Case& c : cases) {
        // Set by hand so that each look is drawn at an exact point of the slide, without running
        // steps.
        Put(t, "slider_color_value", R::R(c.colourValue));
        Put(t, "knob_xoffset", R::R(0));
        Look(t, c.hovered, false, c.deactivated);
        // The order is track, knob, border, and the border stays grey in the deactivated case too.
        EXPECT_EQ(DrawOf(t), (std::vector<std::string>{"6,0,0,7,32,16," + c.track + ",1", "3,0,0,7,16,16," + c.knob + ",1",
                                                       "2,0,0,7,32,16,8421504,1"}));
        // The label starts one gap after the switch, 32 + 4 = 36, and is centred on the full
        // height of 30, not on the 16-pixel track.
        EXPECT_EQ(CallsOf("draw_text "), std::vector<std::string>{"36,15,On"});
    }
    CallM(t, "setText", {R::S("")});
    DrawOf(t);
    // With an empty text the whole label part is skipped, the colour change included.
    EXPECT_EQ(CallsStarting("draw_text"), 0);
    EXPECT_EQ(CallsStarting("draw_set_colour"), 0);
}

// ---- Surface view ----

TEST_F(QuiPeripheryTest, SurfaceFits)
{
    Record();
    // The fake host knows one surface, with this handle; its size is set per case below.
    Host().surface = 7;
    struct Case {
        double sw, sh, w, h;
        bool keep;
        const char* drawn;
    };
    // An aspect of 4 in 200 x 100 is limited by the width: 200 x 50, centred at y = 25. A square
    // is limited by the height and centred at x = 50. Without maintain_aspect the surface is
    // stretched over the full area.
    const Case cases[] = {
        {400, 100, 200, 100, true, "7,0,25,200,50,16777215,1"},
        {100, 100, 200, 100, true, "7,50,0,100,100,16777215,1"},
        {100, 100, 101, 100, true, "7,0,0,100,100,16777215,1"},  // floor(0.5)
        {400, 100, 200, 100, false, "7,0,0,200,100,16777215,1"},
    };
    for (const Case& c : cases) {
        // The size must be in place before the view is built, because the constructor measures it
        // and the draw relies on that measurement.
        Host().surfaceW = c.sw;
        Host().surfaceH = c.sh;
        const RValue v = New("QuiSurface", {Params({{"value", R::R(7)}, {"maintain_aspect", RValue::Bool(c.keep)}})});
        EXPECT_EQ(Num(Get(v, "aspect")), c.sw / c.sh) << "measured at construction";
        Place(v, 0, 0, c.w, c.h);
        Host().calls.clear();
        CallM(v, "draw");
        EXPECT_EQ(CallsOf("draw_surface_stretched_ext "), std::vector<std::string>{c.drawn});
    }
    // No surface: nothing drawn, the size kept; deactivated halves the tint.
    const RValue v = Add("QuiSurface", {{"alpha", R::R(0.5)}});
    // A view built without a surface holds -1, and its draw must leave the host untouched.
    EXPECT_EQ(Num(Get(v, "value")), -1);
    Place(v, 0, 0, 100, 100);
    Host().calls.clear();
    CallM(v, "draw");
    EXPECT_EQ(CallsStarting("draw_surface_stretched_ext"), 0);
    EXPECT_EQ(CallM(v, "setSurface", {R::R(7)}).obj, v.obj);
    // 400 x 100 is what the last case left in the host, so the aspect is 4 again.
    EXPECT_EQ(Num(Get(v, "surface_real_width")), 400);
    Put(v, "deactivated", RValue::Bool(true));
    CallM(v, "draw");
    // 100 / 4 gives a height of 25, and the top is floor(37.5) = 37. Being deactivated halves the
    // tint, while the alpha of 0.5 is passed on unchanged.
    EXPECT_EQ(CallsOf("draw_surface_stretched_ext "), std::vector<std::string>{"7,0,37,100,25,8421504,0.5"});
    // The same handle again measures nothing.
    Host().surfaceW = 100;
    CallM(v, "setSurface", {R::R(7)});
    // A new measurement would give 100 / 100 = 1. The 4 shows that the old one was kept, so a
    // surface resized under the same handle is not noticed by setSurface.
    EXPECT_EQ(Num(Get(v, "aspect")), 4);
}

TEST_F(QuiPeripheryTest, SurfaceUpdateOnlyWhenShown)
{
    const RValue v = Add("QuiSurface", {{"width", R::R(50)}, {"height", R::R(50)}});
    struct Case {
        bool inRegion, visible, deactivated, redraws;
    };
    // A redraw needs all three: in the region, visible and not deactivated. Each of the last three
    // cases breaks just one of them.
    const Case cases[] = {
        {true, true, false, true},
        {false, true, false, false},
        {true, false, false, false},
        {true, true, true, false},
    };
    for (const Case& c : cases) {
        StepWith(root, {});
        // Emptied after the step, so that a rectangle found below can only come from
        // updateSurface.
        Put(root, "rectangles_to_redraw", CallBuiltin("array_create", {R::R(0)}));
        Put(v, "is_visible_in_region", RValue::Bool(c.inRegion));
        Put(v, "visible", RValue::Bool(c.visible));
        Put(v, "deactivated", RValue::Bool(c.deactivated));
        CallM(v, "updateSurface");
        EXPECT_EQ(Length(Get(root, "rectangles_to_redraw")) > 0, c.redraws)
            << c.inRegion << c.visible << c.deactivated;
    }
}

// ---- Combo box ----

TEST_F(QuiPeripheryTest, ComboBoxOpensChoosesAndCloses)
{
    // The items are added while the combo box is still outside the root. The panel that holds them
    // is built on create, which is checked after the step below.
    const RValue combo = New("QuiComboBox", {Params({{"width", R::R(100)}, {"height", R::R(24)}})});
    const RValue a = New("QuiComboBoxItem", {Params({{"text", R::S("A")}})});
    const RValue b = New("QuiComboBoxItem", {Params({{"text", R::S("B")}})});
    RValue list = CallBuiltin("array_create", {R::R(0)});
    CallBuiltin("array_push", {list, a});
    CallBuiltin("array_push", {list, b});
    EXPECT_EQ(CallM(combo, "addItems", {list}).obj, combo.obj);
    CallM(combo, "setPositionAbsolute");
    CallM(combo, "setPosition", {R::R(10), R::R(20)});
    CallM(root, "addContent", {combo});
    // A second widget far from the list, there to take the focus later.
    const RValue other = Add("QuiButton", {{"width", R::R(50)}, {"height", R::R(20)}});
    CallM(other, "setPosition", {R::R(500), R::R(500)});
    StepWith(root, {});
    const RValue panel = Get(combo, "combobox_panel");
    ASSERT_EQ(panel.Kind(), VALUE_OBJECT) << "built on create";
    EXPECT_FALSE(qfl::Truth(Get(panel, "visible")));
    EXPECT_EQ(Get(a, "combobox_parent").obj, combo.obj);
    EXPECT_EQ(Num(Get(a, "height")), 24);
    // Opening: below the combo box, its width, shown.
    Click(root, 20, 30);
    EXPECT_TRUE(qfl::Truth(Get(combo, "is_open")));
    // The panel gets its place in the layout, so its position is read only after another step: y =
    // 20 + 24 = 44, right below the combo box.
    StepWith(root, {});
    EXPECT_EQ(Num(Get(panel, "x")), 10);
    EXPECT_EQ(Num(Get(panel, "y")), 44);
    EXPECT_EQ(Num(Get(panel, "width")), 100);
    EXPECT_TRUE(qfl::Truth(Get(panel, "visible")));
    // Choosing: the focus leaves for the item over the panel, the list
    // stays open for the click, which sets the caption and closes it.
    const double ay = Num(Get(a, "y")) + 5, ax = Num(Get(a, "x")) + 5;
    Click(root, ax, ay);
    EXPECT_EQ(Str(Get(combo, "text")), "A");
    EXPECT_FALSE(qfl::Truth(Get(combo, "is_open")));
    EXPECT_FALSE(qfl::Truth(Get(panel, "visible")));
    // Focus moving elsewhere closes it.
    Click(root, 20, 30);
    ASSERT_TRUE(qfl::Truth(Get(combo, "is_open")));
    // Lands on the other button, which covers 500 to 550 by 500 to 520, and so takes the focus.
    Click(root, 510, 510);
    EXPECT_FALSE(qfl::Truth(Get(combo, "is_open")));
    // Hiding closes it.
    CallM(combo, "toggle");
    // Stops the test if toggle didn't open the list; otherwise the check after hide would pass
    // without hide having done anything.
    ASSERT_TRUE(qfl::Truth(Get(combo, "is_open")));
    CallM(combo, "hide");
    EXPECT_FALSE(qfl::Truth(Get(combo, "is_open")));
    // removeItem changes nothing; destroy leaves items at -1.
    EXPECT_EQ(CallM(combo, "removeItem", {a}).obj, combo.obj);
    EXPECT_EQ(Length(Get(combo, "items")), 2);
    CallM(combo, "destroy");
    EXPECT_EQ(Num(Get(combo, "items")), -1);
}

TEST_F(QuiPeripheryTest, ComboBoxItemsNeverSetAreAnEmptyList)
{
    const RValue one = New("QuiComboBoxItem", {Params({{"text", R::S("Only")}})});
    const RValue single = New("QuiComboBox", {Params({})});
    // A single item is passed without an array here and must still end up as a list of one.
    CallM(single, "addItems", {one});
    CallM(root, "addContent", {single});
    // The step inside Add runs over the whole root, so it creates the combo box added just before
    // as well.
    const RValue bare = Add("QuiComboBox", {});
    EXPECT_EQ(Length(Get(bare, "items")), 0);
    EXPECT_EQ(Length(Get(single, "items")), 1);
    EXPECT_EQ(Get(one, "combobox_parent").obj, single.obj);
}

TEST_F(QuiPeripheryTest, ComboBoxLooks)
{
    CallM(root, "setStyle", {StyleWith({{"sprite_combobox", R::R(3)}, {"sprite_combobox_arrow", R::R(1)}})});
    const RValue combo = Add("QuiComboBox", {{"placeholder", R::S("Pick")}});
    Place(combo, 0, 0, 200, 24);
    struct Case {
        bool hovered, pressed, deactivated, open;
        double body;
        const char* arrow;
    };
    // A press replaces the hover tint here instead of stacking on it: 192 a channel for hover, 128
    // for a press, where the image button goes down to 96. Deactivated halves both the body and
    // the arrow. The arrow's fifth and sixth numbers are its scales, and a vertical scale of -1
    // turns it over.
    const Case cases[] = {
        {false, false, false, false, 16777215, "1,0,168,12,1,1,0,8421504,1"},
        {true, false, false, true, 12632256, "1,0,168,12,1,-1,0,8421504,1"},  // flipped while open
        {true, true, false, false, 8421504, "1,0,168,12,1,1,0,8421504,1"},
        {false, false, true, false, 8421504, "1,0,168,12,1,1,0,4210752,1"},
    };
    for (const Case& c : cases) {
        Look(combo, c.hovered, c.pressed, c.deactivated);
        Put(combo, "is_open", RValue::Bool(c.open));
        EXPECT_EQ(DrawOf(combo), std::vector<std::string>{"3,0,0,0,200,24," + Num(c.body) + ",1"});
        // Comes from the same draw as the line above, since DrawOf leaves its log in place.
        EXPECT_EQ(CallsOf("draw_sprite_ext "), std::vector<std::string>{c.arrow});
    }
    // The placeholder at half alpha, a number caption in its string form.
    Look(combo, false, false, false);
    DrawOf(combo);
    EXPECT_EQ(CallsOf("draw_set_alpha ").back(), "0.5");
    EXPECT_EQ(CallsOf("draw_text "), std::vector<std::string>{"100,12,Pick"});
    // The caption is a number and not a string, so the draw has to convert it; it also ends the
    // use of the placeholder and its half alpha.
    Put(combo, "text", R::R(42));
    DrawOf(combo);
    EXPECT_EQ(CallsOf("draw_set_alpha ").back(), "1");
    EXPECT_EQ(CallsOf("draw_text "), std::vector<std::string>{"100,12,42"});
    // The item: hover tints, deactivated is not darkened.
    CallM(root, "setStyle", {StyleWith({{"sprite_combobox_item", R::R(3)}})});
    const RValue item = Add("QuiComboBoxItem", {{"text", R::S("X")}});
    Place(item, 0, 0, 50, 20);
    Look(item, true, false, false);
    // Hover gives the item the same 192 a channel as the combo box's body.
    EXPECT_EQ(DrawOf(item), std::vector<std::string>{"3,0,0,0,50,20,12632256,1"});
    Look(item, false, false, true);
    EXPECT_EQ(DrawOf(item), std::vector<std::string>{"3,0,0,0,50,20,16777215,1"});
    EXPECT_EQ(CallsOf("draw_text "), std::vector<std::string>{"25,10,X"});
}

}  // namespace
}  // namespace quitest
