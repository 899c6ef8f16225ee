// The panel, the message box, the scroll panel, the tabs and the window on
// a real root, driven by scripted mouse steps: the resize handle, the
// message's tree and its clicks, scrolling by wheel and drag, tab switches
// and the window's title bar.
#include <gtest/gtest.h>

#include "QuiHost.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

// Event handler that writes the name member of its first argument to the log. A test can then
// check both how many clicks arrived and which element took them, as in "click under".
RValue& CountClick(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    Log().push_back("click " + Str(Get(qfl::Arg(argc, args, 0), "name")));
    result = RValue::Undefined();
    return result;
}

// Base fixture: a real root with an empty style and helpers to build, settle and click elements.
// The scroll, tab and window fixtures derive from it, so a change in its set-up reaches their
// tests too.
class QuiContainersTest : public QuiHostTest {
protected:
    void SetUp() override
    {
        QuiHostTest::SetUp();
        FakeAssets();
        root = MainUi();
        // Starts from an empty style. Tests that need sprites, padding or a minimum height call
        // setStyle again before they build the elements that depend on it.
        CallM(root, "setStyle", {Params({})});
    }
    // Out of the flow at (x, y).
    RValue Absolute(const char* constructor, double x, double y, double w, double h,
                    std::initializer_list<std::pair<const char*, RValue>> extra = {})
    {
        // The extra members are written after these four, so an extra with the same name would
        // replace the plain argument.
        const RValue params = Params({{"x", R::R(x)}, {"y", R::R(y)}, {"width", R::R(w)}, {"height", R::R(h)}});
        for (const auto& m : extra)
            CallBuiltin("variable_struct_set", {params, R::S(m.first), m.second});
        const RValue e = New(constructor, {params});
        // The element has no parent yet at this point; the caller attaches it with addContent.
        CallM(e, "setPositionAbsolute");
        return e;
    }
    // Builds an element whose name member CountClick can log. The name is set last, so it wins
    // over one in params.
    RValue Named(const char* constructor, const char* name, std::initializer_list<std::pair<const char*, RValue>> params)
    {
        const RValue p = Params(params);
        CallBuiltin("variable_struct_set", {p, R::S("name"), R::S(name)});
        return New(constructor, {p});
    }
    // Runs steps with default input so that layout, attachment and removal have taken effect
    // before a test reads them. Eased scrolling takes longer, which is why some callers pass 30 or
    // 40.
    void Settle(int steps = 3)
    {
        for (int i = 0; i < steps; ++i)
            StepWith(root, {});
    }
    // The centre comes from the laid-out box, so an element must be settled before it is clicked.
    // A resize handle at (92, 52), 8 by 8, gives (96, 56).
    static double CentreX(const RValue& e) { return Num(Get(e, "x")) + Num(Get(e, "width")) / 2; }
    static double CentreY(const RValue& e) { return Num(Get(e, "y")) + Num(Get(e, "height")) / 2; }
    void ClickOn(const RValue& e) { Click(root, CentreX(e), CentreY(e)); }
    // Reads a flag on the struct itself, so it works on a reference taken before the element was
    // destroyed. Tests therefore fetch headers, pages and handles first and destroy afterwards.
    static bool Destroyed(const RValue& e) { return Truth(Get(e, "is_destroyed")); }
    static std::string ClassOf(const RValue& e) { return Str(CallBuiltin("instanceof", {e})); }
    static RValue Child(const RValue& e, int i) { return Item(Get(e, "content"), i); }

    RValue root;
};

// ---- Panel ----

TEST_F(QuiContainersTest, PanelResizeHandle)
{
    // Asking for a handle in the parameters is not enough to create it: the handle appears once
    // the panel is attached to the root.
    const RValue panel = Absolute("QuiPanel", 0, 0, 100, 60, {{"allow_resize", RValue::Bool(true)}});
    EXPECT_TRUE(IsUndefinedValue(Get(panel, "resizer"))) << "none before attachment";
    CallM(root, "addContent", {panel});
    Settle();
    const RValue handle = Get(panel, "resizer");
    ASSERT_EQ(handle.Kind(), VALUE_OBJECT);
    // The handle is an ordinary child, so it counts in the panel's content.
    EXPECT_EQ(Length(Get(panel, "content")), 1);
    EXPECT_EQ(ClassOf(handle), "QuiBox");
    // Fully transparent, yet it still takes the mouse, as the drag test below relies on.
    EXPECT_EQ(Num(Get(handle, "alpha")), 0);
    // The handle sits in the lower right corner: 100 - 8 = 92 across and 60 - 8 = 52 down.
    EXPECT_EQ(Num(Get(handle, "x")), 92);
    EXPECT_EQ(Num(Get(handle, "y")), 52);
    EXPECT_EQ(Num(Get(handle, "width")), 8);
    EXPECT_EQ(Num(Get(handle, "height")), 8);
    CallM(panel, "setAllowResize", {RValue::Bool(true)});
    EXPECT_EQ(Length(Get(panel, "content")), 1) << "never a second handle";

    // Switched off between construction and attachment, so addContent must build no handle at all.
    const RValue early = Absolute("QuiPanel", 200, 0, 50, 50, {{"allow_resize", RValue::Bool(true)}});
    CallM(early, "setAllowResize", {RValue::Bool(false)});
    CallM(root, "addContent", {early});
    EXPECT_TRUE(IsUndefinedValue(Get(early, "resizer")));
    EXPECT_EQ(Length(Get(early, "content")), 0);
    // Switching off an existing handle destroys it and takes it out of the content; the steps in
    // Settle let the removal finish.
    CallM(panel, "setAllowResize", {RValue::Bool(false)});
    Settle();
    EXPECT_TRUE(Destroyed(handle));
    EXPECT_EQ(Length(Get(panel, "content")), 0);
}

TEST_F(QuiContainersTest, PanelDragResizesWithinTheMinimum)
{
    // Both minimums are below the starting size, so the panel can shrink before it reaches them.
    const RValue panel = Absolute("QuiPanel", 0, 0, 100, 60,
                                  {{"allow_resize", RValue::Bool(true)}, {"min_width", R::R(40)}, {"min_height", R::R(30)}});
    CallM(root, "addContent", {panel});
    Settle();
    // Drops the calls made during set-up, so the cursor lists below start with the hover.
    Host().calls.clear();
    // One step of plain hover at the handle's centre comes before the press, because a step works
    // with the hover found by the step before.
    StepWith(root, At(96, 56));
    EXPECT_EQ(CallsOf("window_set_cursor "), std::vector<std::string>{"-8"});
    StepWith(root, Press(96, 56));
    EXPECT_EQ(Num(Get(panel, "width")), 100) << "the press leaves the size";
    EXPECT_EQ(Num(Get(panel, "height")), 60);
    struct Case {
        double mx, my, w, h;
    };
    // The handle's far corner follows the mouse; past the minimum it holds.
    for (const Case c : {Case{150, 80, 154, 84}, Case{120, 80, 124, 84}, Case{10, 10, 40, 30}}) {
        // The same position is sent twice before the size is read. A resize that added the mouse's
        // distance again in each step would overshoot on the second one.
        StepWith(root, Hold(c.mx, c.my));
        StepWith(root, Hold(c.mx, c.my));
        EXPECT_EQ(Num(Get(panel, "width")), c.w) << c.mx;
        EXPECT_EQ(Num(Get(panel, "height")), c.h) << c.my;
    }
    StepWith(root, Release(10, 10));
    StepWith(root, At(300, 300));
    // The list covers hover, drag, release and leaving. Two entries mean that the cursor is set on
    // a change and not repeated in every step.
    EXPECT_EQ(CallsOf("window_set_cursor "), (std::vector<std::string>{"-8", "0"}));
}

TEST_F(QuiContainersTest, PanelDraw)
{
    CallM(root, "setStyle", {Params({{"sprite_panel", R::R(3)}, {"sprite_panel_border", R::R(3)}})});
    const RValue panel = Absolute("QuiPanel", 4, 6, 64, 32);
    CallM(root, "addContent", {panel});
    Settle();
    Record();
    Host().calls.clear();
    // Set straight on the panel, with draw called by hand and no step in between, so nothing else
    // can change the flag or add draw calls.
    Put(panel, "deactivated", RValue::Bool(true));
    CallM(panel, "draw");
    // Background and border cover the same box, both in 8421504, which is 0x808080: half of white
    // on each channel.
    EXPECT_EQ(CallsOf("draw_sprite_stretched_ext "),
              (std::vector<std::string>{"3,0,4,6,64,32,8421504,1", "3,0,4,6,64,32,8421504,1"}));
}

// ---- Message box ----

TEST_F(QuiContainersTest, MessageTreeAndWidth)
{
    // Elements without a size are as tall as the style's minimum.
    CallM(root, "setStyle", {Params({{"min_height", R::R(32)}})});
    // The call returns the column that holds the text, not the outermost element. The backdrop is
    // reached from the root's content, or through parent twice.
    const RValue shown = Run(qfl::quiShowMessage, {root});
    Settle();
    const RValue content = Get(root, "content");
    // The message is appended to the root, so its backdrop is the last child.
    const RValue backdrop = Item(content, Length(content) - 1);
    ASSERT_EQ(ClassOf(backdrop), "QuiBox");
    // The backdrop covers the whole 1920 by 1080 root, which lets it catch clicks beside the
    // panel.
    EXPECT_EQ(Num(Get(backdrop, "width")), 1920);
    EXPECT_EQ(Num(Get(backdrop, "height")), 1080);
    const RValue panel = Child(backdrop, 0);
    EXPECT_EQ(ClassOf(panel), "QuiPanel");
    EXPECT_EQ(Num(Get(panel, "width")), 256);
    // The panel has two children in a fixed order: the returned column with the text, then the
    // column of buttons. Other tests find the button by these indices.
    ASSERT_EQ(Length(Get(panel, "content")), 2);
    EXPECT_EQ(Child(panel, 0).obj, shown.obj);
    EXPECT_EQ(ClassOf(shown), "QuiColumn");
    EXPECT_EQ(ClassOf(Child(shown, 0)), "QuiText");
    const RValue buttons = Child(panel, 1);
    EXPECT_EQ(ClassOf(buttons), "QuiColumn");
    const RValue button = Child(buttons, 0);
    EXPECT_EQ(ClassOf(button), "QuiButton");
    EXPECT_EQ(Str(Get(button, "text")), "OK");
    // Centred in the backdrop.
    EXPECT_EQ(CentreX(panel), 960);

    // A long text widens the panel by the padding on both sides; an explicit
    // width is kept.
    CallM(root, "setStyle", {Params({{"min_height", R::R(32)}, {"padding", R::R(10)}})});
    // The expected 340 is the text plus the padding of 10 on each side: 340 - 20 = 320, or 8
    // pixels for each of the 40 letters in the test's font.
    const std::string long_text(40, 'a');
    const RValue wide = Run(qfl::quiShowMessage, {root, RValue::Undefined(), RValue::Undefined(), R::S(long_text.c_str())});
    const RValue narrow = Run(qfl::quiShowMessage, {root, R::R(100), RValue::Undefined(), R::S(long_text.c_str())});
    Settle();
    EXPECT_EQ(Num(Get(Get(wide, "parent"), "width")), 340);
    EXPECT_EQ(Num(Get(Get(narrow, "parent"), "width")), 100);
    // The streamed message is evaluated only when the check fails, so Reports()[0] is not read
    // from an empty list.
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(QuiContainersTest, MessageButtonsCloseTheirOwnAndTheBackdropSwallowsClicks)
{
    CallM(root, "setStyle", {Params({{"min_height", R::R(32)}})});
    // Covers the whole root beneath the messages, so a click that passes through a backdrop would
    // land here and show up in the log.
    const RValue under = Named("QuiButton", "under", {{"text", R::S("U")}, {"width", R::R(1920)}, {"height", R::R(1080)}});
    CallM(root, "addContent", {under});
    CallM(under, "addEvent", {R::S("click"), qfl::MethodValue(CountClick, nullptr)});
    const RValue first = Run(qfl::quiShowMessage, {root, RValue::Undefined(), RValue::Undefined(), R::S("one")});
    const RValue second = Run(qfl::quiShowMessage, {root, RValue::Undefined(), RValue::Undefined(), R::S("two")});
    Settle();
    // From the returned column, the first parent is the panel and the second the backdrop.
    const RValue firstBackdrop = Get(Get(first, "parent"), "parent");
    const RValue secondBackdrop = Get(Get(second, "parent"), "parent");
    // A later message lies above an earlier one, so its button has to be clicked first: both
    // panels are centred on the same spot.
    EXPECT_GT(Num(Get(secondBackdrop, "z")), Num(Get(firstBackdrop, "z")));
    // Over the backdrop, away from the panels: nothing.
    Click(root, 20, 20);
    EXPECT_TRUE(Log().empty());
    const RValue secondButton = Child(Item(Get(Get(second, "parent"), "content"), 1), 0);
    ClickOn(secondButton);
    Settle();
    // Closing removes the backdrop and everything under it, but must leave the other message
    // alone.
    EXPECT_TRUE(Destroyed(secondBackdrop));
    EXPECT_TRUE(Destroyed(second));
    EXPECT_FALSE(Destroyed(firstBackdrop));
    const RValue firstButton = Child(Item(Get(Get(first, "parent"), "content"), 1), 0);
    ClickOn(firstButton);
    Settle();
    EXPECT_TRUE(Destroyed(firstBackdrop));
    // Neither button click reached the element beneath the messages.
    EXPECT_TRUE(Log().empty());
    // The same point as before, now with no backdrop over it. The logged click proves that the
    // empty log above came from the backdrops and not from a handler that never runs.
    Click(root, 20, 20);
    EXPECT_EQ(Log(), std::vector<std::string>{"click under"});
}

// ---- Scroll panel ----

class QuiScrollTest : public QuiContainersTest {
protected:
    // A 100 x 100 panel at the origin with one 50-wide child of the height.
    RValue Make(double childHeight, bool draggableChild = false)
    {
        // Fills the members panel and child, replacing those of an earlier call. A test that calls
        // this in a loop destroys the old panel first.
        panel = Absolute("QuiScrollPanel", 0, 0, 100, 100);
        child = New("QuiBox", {Params({{"width", R::R(50)}, {"height", R::R(childHeight)}})});
        // A height of 0 leaves the panel without content, while child still exists for the line
        // after.
        if (childHeight > 0)
            CallM(panel, "addContent", {child});
        // Decides who gets a drag that starts on the child: the child itself when true, the
        // panel's scrolling when false.
        Put(child, "can_drag", RValue::Bool(draggableChild));
        CallM(root, "addContent", {panel});
        Settle();
        return panel;
    }
    // Input moves the target at once; the offset follows it over several steps. Both are 0 at the
    // top and go negative as the content moves up, down to panel height minus content height: 100
    // - 300 = -200.
    double Target() const { return Num(Get(panel, "scroll_target_offset_y")); }
    double Offset() const { return Num(Get(panel, "scroll_offset_y")); }

    RValue panel, child;
};

TEST_F(QuiScrollTest, WheelOverAChildMovesTheTargetWithinTheContent)
{
    // The step sees the hover of the step before.
    Make(300);
    StepWith(root, At(10, 10));
    StepWith(root, WheelDown(10, 10));
    // One wheel notch moves the target by 32 pixels.
    EXPECT_EQ(Target(), -32);
    StepWith(root, WheelDown(10, 10));
    EXPECT_EQ(Target(), -64);
    StepWith(root, Wheel(10, 10));
    EXPECT_EQ(Target(), -32);
    // x = 70 is inside the panel but to the right of the 50-wide child, so the wheel has no effect
    // there.
    StepWith(root, At(70, 10));  // over the empty part
    StepWith(root, WheelDown(70, 10));
    EXPECT_EQ(Target(), -32);
    StepWith(root, At(10, 10));
    // Ten notches from -32 would give -352; the target must stop at -200.
    for (int i = 0; i < 10; ++i)
        StepWith(root, WheelDown(10, 10));
    // One further step without the wheel, so the target is read after the clamp has had its turn.
    StepWith(root, At(10, 10));
    EXPECT_EQ(Target(), -200);
    // Ten notches up from -200 would give 120; the limit at the top is 0.
    for (int i = 0; i < 10; ++i)
        StepWith(root, Wheel(10, 10));
    StepWith(root, At(10, 10));
    EXPECT_EQ(Target(), 0);
    // Leaves the offset enough steps to come back to exactly 0.
    Settle(30);
    EXPECT_EQ(Offset(), 0);
}

TEST_F(QuiScrollTest, ShortContentNeverScrolls)
{
    Make(50);
    // Wheel and drag both start over the 50-tall child, where a taller one would scroll. The
    // offset is checked after each step, so even a brief jump that springs back would fail.
    for (const HostInput& in : {At(10, 10), WheelDown(10, 10), At(10, 40), Press(10, 40), Hold(10, 0), Hold(10, 0), Release(10, 0)}) {
        StepWith(root, in);
        EXPECT_EQ(Offset(), 0);
    }
    EXPECT_EQ(Target(), 0);
}

TEST_F(QuiScrollTest, AHundredPixelJumpSettlesInThirteenSteps)
{
    Make(300);
    // Writes the target directly, so the count measures the easing alone.
    Put(panel, "scroll_target_offset_y", R::R(-100));
    int steps = 0;
    // The exact comparison needs the easing to land on the target and not just approach it. The
    // bound of 100 turns an easing that never arrives into a failure instead of an endless loop.
    while (Offset() != -100 && steps < 100) {
        StepWith(root, {});
        ++steps;
    }
    EXPECT_EQ(steps, 13);
    const RValue inner = Get(panel, "scroll_container");
    // No step runs after the loop, so the container must already be in place in the step where the
    // offset arrives. The panel is at y = 0, so y equals the offset.
    EXPECT_EQ(Num(Get(inner, "y")), -100);
}

TEST_F(QuiScrollTest, ADragMovesTheContentOneToOneAtAnyRate)
{
    // A slow and a fast frame rate must give the same distances; a drag scaled by the frame time
    // would fail at one of them.
    for (double dt : {1.0 / 30, 1.0 / 144}) {
        SetDt(dt);
        Make(300);
        StepWith(root, At(10, 80));
        StepWith(root, Press(10, 80));
        StepWith(root, Hold(10, 40));
        // From 80 up to 40 is 40 pixels, and the target follows in the same step.
        EXPECT_EQ(Target(), -40) << dt;
        StepWith(root, Hold(10, 30));
        // Sixty steps let the eased offset catch up at the short time step too, and show that a
        // resting mouse adds nothing to the target.
        for (int i = 0; i < 60; ++i)
            StepWith(root, Hold(10, 30));
        EXPECT_EQ(Target(), -50) << "the content stops with the mouse";
        EXPECT_EQ(Offset(), -50) << dt;
        StepWith(root, Release(10, 30));
        StepWith(root, At(10, 10));
        EXPECT_EQ(Target(), -50);
        // Removes this panel before the next round builds another at the same place, where the two
        // would overlap.
        CallM(panel, "destroy");
        Settle();
    }
}

TEST_F(QuiScrollTest, NoContentDragWhileAChildIsDragged)
{
    Make(300, true);
    StepWith(root, At(10, 80));
    StepWith(root, Press(10, 80));
    // The press already makes the child the root's dragged element. The panel must then leave its
    // target alone, although the mouse moves 60 pixels over it.
    ASSERT_EQ(Get(root, "dragging_element").obj, child.obj);
    StepWith(root, Hold(10, 40));
    StepWith(root, Hold(10, 20));
    EXPECT_EQ(Target(), 0);
    StepWith(root, Release(10, 20));
}

TEST_F(QuiScrollTest, CleaningReClampsAndDrawing)
{
    CallM(root, "setStyle", {Params({{"sprite_panel", R::R(3)}, {"sprite_panel_border", R::R(3)},
                                     {"sprite_scroll_slider", R::R(3)}, {"sprite_scroll_pin", R::R(3)},
                                     {"sprite_scroll_pin_border", R::R(3)}})});
    Make(300);
    // Jumps to the lower limit, 100 - 300, so the pin is drawn at the end of its track.
    Put(panel, "scroll_target_offset_y", R::R(-200));
    Settle(40);
    ASSERT_EQ(Offset(), -200);
    Record();
    Host().calls.clear();
    CallM(panel, "draw");
    // Background, track, pin at the bottom, its border, the panel border.
    EXPECT_EQ(CallsOf("draw_sprite_stretched_ext "),
              (std::vector<std::string>{"3,0,0,0,100,100,16777215,1", "3,0,80,4,16,92,12632256,1",
                                        "3,0,80,80,16,16,16777215,1", "3,0,80,80,16,16,8421504,1",
                                        "3,0,0,0,100,100,8421504,1"}));
    // With the content gone the old -200 is out of range, so target and offset must both return to
    // 0.
    CallM(panel, "cleanScrollPanel");
    Settle(40);
    EXPECT_EQ(Target(), 0);
    EXPECT_EQ(Offset(), 0);
    EXPECT_EQ(Length(Get(Get(panel, "scroll_container"), "content")), 0);
    Host().calls.clear();
    CallM(panel, "draw");
    EXPECT_EQ(CallsOf("draw_sprite_stretched_ext ").size(), 2u) << "no content: no track or pin";
    // Content no taller than the panel: the pin at the top.
    const RValue shortChild = New("QuiBox", {Params({{"width", R::R(50)}, {"height", R::R(100)}})});
    CallM(panel, "addContent", {shortChild});
    Settle();
    Host().calls.clear();
    CallM(panel, "draw");
    const std::vector<std::string> drawn = CallsOf("draw_sprite_stretched_ext ");
    // An assert, because the next line indexes the list.
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[2], "3,0,80,4,16,16,16777215,1");
}

// ---- Tabs ----

class QuiTabsTest : public QuiContainersTest {
protected:
    // The header as tall as the tab buttons unless given.
    void Make(std::initializer_list<std::pair<const char*, RValue>> params = {{"tab_height", R::R(20)}})
    {
        tabs = New("QuiTabs", {Params(params)});
        one = Named("QuiTab", "one", {{"text", R::S("One")}, {"width", R::R(60)}, {"height", R::R(20)}});
        two = Named("QuiTab", "two", {{"text", R::S("Two")}, {"width", R::R(60)}, {"height", R::R(20)}});
        // The tabs are handed over before the element has a parent; the header and pages are
        // checked after Settle.
        CallM(tabs, "addTabs", {Array({one, two})});
        CallM(root, "addContent", {tabs});
        Settle();
    }
    static RValue Page(const RValue& tab) { return Get(tab, "tab_container"); }
    static double Display(const RValue& page)
    {
        // Asks the layout node itself: 0 means the page takes part in the layout, 1 that it takes
        // no space.
        return Num(CallBuiltin("flexpanel_node_style_get_display", {Get(page, "flex_node")}));
    }
    // Visibility and layout are separate states, and a normal switch must change both. A page made
    // visible by a script while inactive is neither Shown nor Hidden.
    static bool Shown(const RValue& page) { return Truth(Get(page, "visible")) && Display(page) == 0; }
    static bool Hidden(const RValue& page) { return !Truth(Get(page, "visible")) && Display(page) == 1; }

    RValue tabs, one, two;
};

TEST_F(QuiTabsTest, HeaderHeightFromTheStyle)
{
    CallM(root, "setStyle", {Params({{"min_height", R::R(24)}})});
    struct Case {
        double given, height;
    };
    // The larger of the given height and the style's minimum wins: -1 and 10 both become 24, while
    // 40 stays.
    for (const Case c : {Case{-1, 24}, Case{10, 24}, Case{40, 40}}) {
        Make({{"tab_height", R::R(c.given)}});
        EXPECT_EQ(Num(Get(tabs, "tab_height")), c.height) << c.given;
        EXPECT_EQ(Num(Get(Get(tabs, "tabs_header"), "height")), c.height) << c.given;
        CallM(tabs, "destroy");
    }
}

TEST_F(QuiTabsTest, SwitchingShowsOnePage)
{
    Make();
    // The first tab is active without a call to switchTab.
    EXPECT_EQ(Get(tabs, "active_tab").obj, one.obj);
    EXPECT_TRUE(Shown(Page(one)));
    EXPECT_TRUE(Hidden(Page(two)));
    ClickOn(two);
    Settle();
    EXPECT_EQ(Get(tabs, "active_tab").obj, two.obj);
    EXPECT_TRUE(Hidden(Page(one)));
    EXPECT_TRUE(Shown(Page(two)));
    EXPECT_TRUE(Truth(Get(two, "is_active")));
    // Shown again after a hide, the inactive page stays hidden.
    CallM(tabs, "hide");
    CallM(tabs, "show");
    EXPECT_TRUE(Truth(Get(Page(two), "visible")));
    EXPECT_FALSE(Truth(Get(Page(one), "visible")));
    // Content of a tab goes into its page.
    const RValue box = New("QuiBox", {});
    // Tab one is inactive here; adding to it works all the same, and the box's parent is the page,
    // not the tab button.
    CallM(one, "addContent", {box});
    EXPECT_EQ(Get(box, "parent").obj, Page(one).obj);
}

// A script shows and hides an inactive page itself; the tabs element shown
// after a hide still leaves the inactive pages hidden.
TEST_F(QuiTabsTest, AScriptSwitchesAnInactivePage)
{
    Make();
    const RValue page = Page(two);
    // Sets the visible flag alone. The layout node stays off, so the active page keeps its space.
    CallM(page, "setVisible", {RValue::Bool(true)});
    EXPECT_TRUE(Truth(Get(page, "visible")));
    EXPECT_EQ(Display(page), 1) << "it still takes no space";
    CallM(page, "setVisible", {RValue::Bool(false)});
    EXPECT_FALSE(Truth(Get(page, "visible")));
    // Two rounds, because the script's own show and hide at the end of the first must not upset
    // what the next hide and show restore.
    for (int round = 0; round < 2; ++round) {
        CallM(tabs, "hide");
        CallM(tabs, "show");
        EXPECT_TRUE(Truth(Get(Page(one), "visible"))) << round;
        EXPECT_FALSE(Truth(Get(page, "visible"))) << round;
        CallM(page, "setVisible", {RValue::Bool(true)});
        EXPECT_TRUE(Truth(Get(page, "visible"))) << round;
        CallM(page, "setVisible", {RValue::Bool(false)});
    }
    // Deactivated and activated again by clicks, it switches as before.
    ClickOn(two);
    Settle();
    EXPECT_TRUE(Shown(page));
    ClickOn(one);
    Settle();
    EXPECT_TRUE(Hidden(page));
    CallM(page, "setVisible", {RValue::Bool(true)});
    EXPECT_TRUE(Truth(Get(page, "visible")));
}

TEST_F(QuiTabsTest, RemovingAndReplacingTabs)
{
    Make();
    const RValue three = Named("QuiTab", "three", {{"text", R::S("Three")}});
    // The list repeats one and two, which must survive the replacement; the count of 3 shows that
    // they are not added twice.
    CallM(tabs, "addTabs", {Array({one, two, three})});
    Settle();
    EXPECT_EQ(Length(Get(tabs, "tabs")), 3);
    // The active tab goes with its page; the tab now at its index takes over.
    const RValue page = Page(one);
    CallM(tabs, "removeTab", {R::R(0)});
    Settle();
    EXPECT_TRUE(Destroyed(one));
    EXPECT_TRUE(Destroyed(page));
    EXPECT_EQ(Get(tabs, "active_tab").obj, two.obj);
    EXPECT_TRUE(Shown(Page(two)));
    // Indices past the end or below zero are ignored.
    CallM(tabs, "removeTab", {R::R(5)});
    CallM(tabs, "removeTab", {R::R(-1)});
    EXPECT_EQ(Length(Get(tabs, "tabs")), 2);
    // The last one when it was at the end.
    CallM(tabs, "switchTab", {three});
    CallM(tabs, "removeTab", {R::R(1)});
    EXPECT_EQ(Get(tabs, "active_tab").obj, two.obj);
    // A second addTabs replaces: the old tabs that it does not hold go.
    const RValue four = Named("QuiTab", "four", {{"text", R::S("Four")}});
    // A single tab is accepted without an array around it.
    CallM(tabs, "addTabs", {four});
    Settle();
    EXPECT_TRUE(Destroyed(two));
    EXPECT_EQ(Get(tabs, "active_tab").obj, four.obj);
    EXPECT_TRUE(Shown(Page(four)));

    const RValue header = Get(tabs, "tabs_header");
    CallM(tabs, "destroy");
    // After destroy the member holds -1 instead of an array, so code that still has the element
    // must not index it.
    EXPECT_EQ(Num(Get(tabs, "tabs")), -1);
    EXPECT_TRUE(Destroyed(header));
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(QuiTabsTest, Drawing)
{
    CallM(root, "setStyle", {Params({{"sprite_tab", R::R(3)}, {"sprite_tabs", R::R(3)}})});
    Make({{"tab_height", R::R(20)}, {"tab_indent", R::R(4)}});
    Record();
    struct Case {
        const RValue* tab;
        bool hovered, pressed;
        const char* fill;
    };
    // The active tab plain; an inactive one a quarter darker, then hovered,
    // then pressed.
    const Case cases[] = {{&one, true, true, "16777215"},
                          {&two, false, false, "12566463"},
                          {&two, true, false, "10526880"},
                          {&two, true, true, "5263440"}};
    for (const Case& c : cases) {
        // The flags are written directly and no step runs before draw, so mouse handling cannot
        // overwrite them.
        Put(*c.tab, "is_mouse_hovered", RValue::Bool(c.hovered));
        Put(*c.tab, "is_pressed", RValue::Bool(c.pressed));
        Host().calls.clear();
        CallM(*c.tab, "draw");
        const std::vector<std::string> drawn = CallsOf("draw_sprite_stretched_ext ");
        ASSERT_EQ(drawn.size(), 1u);
        // Cuts out the colour and the alpha. The text ends in a comma and a one-digit alpha, so
        // searching back from size - 3 skips that comma and finds the one before the colour.
        EXPECT_EQ(drawn[0].substr(drawn[0].rfind(',', drawn[0].size() - 3) + 1), std::string(c.fill) + ",1");
    }
    // The page area below the header and the gap, darkened when deactivated.
    Put(tabs, "deactivated", RValue::Bool(true));
    Host().calls.clear();
    CallM(tabs, "draw");
    // The page area starts at 20 + 4 = 24, header plus gap, and takes the rest of the height.
    const double h = Num(Get(tabs, "height"));
    EXPECT_EQ(CallsOf("draw_sprite_stretched_ext "),
              std::vector<std::string>{"3,0,0,24,1920," + Num(h - 24) + ",8421504,1"});
}

// ---- Window ----

class QuiWindowTest : public QuiContainersTest {
protected:
    RValue Make(std::initializer_list<std::pair<const char*, RValue>> params = {})
    {
        window = New("QuiWindow", {Params(params)});
        CallM(root, "addContent", {window});
        Settle();
        // Fetched after attachment and settling; Control depends on it.
        header = Get(window, "window_header");
        return window;
    }
    // By position in the header: 0 is the title, 1 the minimise button and 2 the close button.
    // Without controls only the title exists.
    RValue Control(int i) const { return Child(header, i); }

    RValue window, header;
};

TEST_F(QuiWindowTest, DefaultsAndControls)
{
    // Attached first, to have something whose z the new window must exceed.
    const RValue earlier = Absolute("QuiBox", 0, 0, 10, 10);
    CallM(root, "addContent", {earlier});
    Make();
    EXPECT_EQ(Num(Get(window, "width")), 256);
    ASSERT_EQ(Length(Get(header, "content")), 3);
    EXPECT_EQ(Str(Get(Control(0), "value")), "Title");
    EXPECT_EQ(Str(Get(Control(1), "text")), "-");
    EXPECT_EQ(Str(Get(Control(2), "text")), "X");
    EXPECT_EQ(Num(Get(Control(1), "width")), 32);
    EXPECT_GT(Num(Get(window, "z")), Num(Get(earlier, "z")));
    // Each showControls(true) adds a pair; false removes none.
    CallM(window, "showControls", {RValue::Bool(true)});
    ASSERT_EQ(Length(Get(header, "content")), 5);
    EXPECT_EQ(Str(Get(Control(3), "text")), "-");
    EXPECT_EQ(Str(Get(Control(4), "text")), "X");
    CallM(window, "showControls", {RValue::Bool(false)});
    EXPECT_EQ(Length(Get(header, "content")), 5);
    CallM(window, "setTitle", {R::S("Other")});
    EXPECT_EQ(Str(Get(Control(0), "value")), "Other");

    const RValue bare = New("QuiWindow", {Params({{"show_controls", RValue::Bool(false)}, {"width", R::R(300)}})});
    // A title set before attachment has to be kept until the header exists.
    CallM(bare, "setTitle", {R::S("Early")});
    CallM(root, "addContent", {bare});
    Settle();
    EXPECT_EQ(Num(Get(bare, "width")), 300);
    const RValue bareHeader = Get(bare, "window_header");
    ASSERT_EQ(Length(Get(bareHeader, "content")), 1);
    EXPECT_EQ(Str(Get(Child(bareHeader, 0), "value")), "Early");
}

TEST_F(QuiWindowTest, DragClampTable)
{
    Make();
    const double hw = Num(Get(header, "width")), hh = Num(Get(header, "height"));
    ASSERT_EQ(hw, 256);
    struct Case {
        double nx, ny, x, y;
    };
    // The limits come from the header's size and not the window's: x ends at 1920 - 256 = 1664 and
    // y at 1080 minus the header's height, so the body may hang below the root while the bar stays
    // reachable.
    const Case cases[] = {
        {100, 50, 100, 50},
        {-50, -20, 0, 0},
        {5000, 5000, 1920 - hw, 1080 - hh},
    };
    for (const Case& c : cases) {
        // Sends the drag event straight to the header, which allows positions that no real mouse
        // path would need to reach.
        CallM(header, "_dispatchEvent", {R::S("dragging"), Params({{"new_x", R::R(c.nx)}, {"new_y", R::R(c.ny)}})});
        Settle(1);
        EXPECT_EQ(Num(Get(window, "x")), c.x) << c.nx;
        EXPECT_EQ(Num(Get(window, "y")), c.y) << c.ny;
    }
    // A header wider than the root: negative.
    CallM(window, "setWidth", {R::R(3000)});
    Settle(1);
    CallM(header, "_dispatchEvent", {R::S("dragging"), Params({{"new_x", R::R(10)}, {"new_y", R::R(10)}})});
    Settle(1);
    EXPECT_EQ(Num(Get(window, "x")), 1920 - 3000);
    // A header without a window does nothing on a press.
    const RValue lone = New("QuiWindowHeader", {});
    CallM(root, "addContent", {lone});
    CallM(lone, "_dispatchEvent", {R::S("mouse_left_pressed")});
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(QuiWindowTest, MinimiseLetsClicksThroughAndCloseDestroys)
{
    const RValue under = Named("QuiButton", "under", {{"text", R::S("U")}, {"width", R::R(400)}, {"height", R::R(400)}});
    CallM(root, "addContent", {under});
    CallM(under, "addEvent", {R::S("click"), qfl::MethodValue(CountClick, nullptr)});
    Make({{"height", R::R(200)}});
    const RValue body = Get(window, "window_container");
    // A point inside both the window's body and the 400 by 400 button beneath it, so the log tells
    // which of the two took the click.
    const double bodyX = 100, bodyY = Num(Get(body, "y")) + 50;
    Click(root, bodyX, bodyY);
    EXPECT_TRUE(Log().empty()) << "the window takes the click";
    ClickOn(Control(1));
    EXPECT_FALSE(Truth(Get(body, "visible")));
    // The height stays at 200 after minimising, so the hidden area still covers the button. It is
    // this flag that lets the click through.
    EXPECT_TRUE(Truth(Get(window, "ignore_mouse")));
    EXPECT_EQ(Num(Get(window, "height")), 200);
    Click(root, bodyX, bodyY);
    EXPECT_EQ(Log(), std::vector<std::string>{"click under"});
    // The header's controls still react while the window ignores the mouse; otherwise it could not
    // be restored.
    ClickOn(Control(1));
    EXPECT_TRUE(Truth(Get(body, "visible")));
    Log().clear();
    Click(root, bodyX, bodyY);
    EXPECT_TRUE(Log().empty());
    // Closing takes down the header and body with the window, checked through references taken
    // earlier.
    ClickOn(Control(2));
    Settle();
    EXPECT_TRUE(Destroyed(window));
    EXPECT_TRUE(Destroyed(header));
    EXPECT_TRUE(Destroyed(body));
}

TEST_F(QuiWindowTest, Drawing)
{
    CallM(root, "setStyle", {Params({{"sprite_tab", R::R(3)}, {"sprite_tabs", R::R(3)}, {"sprite_tabs_border", R::R(3)}})});
    Make({{"height", R::R(200)}});
    Put(window, "deactivated", RValue::Bool(true));
    // The header is deactivated too, to show that its colour does not depend on the flag.
    Put(header, "deactivated", RValue::Bool(true));
    Record();
    Host().calls.clear();
    CallM(window, "draw");
    CallM(header, "draw");
    const double x = Num(Get(window, "x")), y = Num(Get(window, "y")), hh = Num(Get(header, "height"));
    // The body starts below the header and is that much shorter than the window's 200. Fill and
    // border use the same box.
    const std::string body = "3,0," + Num(x) + "," + Num(y + hh) + ",256," + Num(200 - hh);
    // The body halved, its border kept; the bar a quarter darker either way.
    EXPECT_EQ(CallsOf("draw_sprite_stretched_ext "),
              (std::vector<std::string>{body + ",8421504,1", body + ",8421504,1",
                                        "3,0," + Num(x) + "," + Num(y) + ",256," + Num(hh) + ",12566463,1"}));
    // A minimised window draws nothing of its own.
    CallM(window, "toggleWindow");
    Host().calls.clear();
    CallM(window, "draw");
    EXPECT_TRUE(CallsOf("draw_sprite_stretched_ext ").empty());
}

TEST_F(QuiWindowTest, PressingTheBarOrTitleRaisesAndDrags)
{
    Make();
    const RValue title = Control(0);
    struct Case {
        const char* what;
        RValue target;
        bool moves;
    };
    // The title and the bare bar both move the window; a press on a control must neither raise nor
    // move it.
    const Case cases[] = {{"title", title, true}, {"bar", header, true}, {"-", Control(1), false}, {"X", Control(2), false}};
    for (const Case& c : cases) {
        Settle(1);
        // Read anew for each case, since the cases before have raised and moved the window.
        const double z = Num(Get(window, "z")), x = Num(Get(window, "x"));
        // The bar at its padding, clear of the title and the controls.
        const bool bar = c.target.obj == header.obj;
        // Three pixels in from the header's corner is free of children; the other targets are
        // pressed at their centre.
        const double px = bar ? Num(Get(header, "x")) + 3 : CentreX(c.target);
        const double py = bar ? Num(Get(header, "y")) + 3 : CentreY(c.target);
        StepWith(root, At(px, py));
        StepWith(root, Press(px, py));
        StepWith(root, Hold(px + 30, py));
        StepWith(root, Hold(px + 30, py));
        if (c.moves) {
            // The window was already raised by the title case, yet a press on the bar must give it
            // a higher z again.
            EXPECT_GT(Num(Get(window, "z")), z) << c.what;
            // The window moves by the mouse's 30 pixels, once, although the held position is sent
            // for two steps.
            EXPECT_EQ(Num(Get(window, "x")), x + 30) << c.what;
        } else {
            EXPECT_EQ(Num(Get(window, "z")), z) << c.what;
            EXPECT_EQ(Num(Get(window, "x")), x) << c.what;
        }
        // Let go away from the controls, so that nothing is clicked.
        StepWith(root, Release(1000, 1000));
    }
}

}  // namespace
}  // namespace quitest
