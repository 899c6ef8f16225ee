// Values and user data, the variable binding and its failures, visibility
// spreading down the tree, activation, the mouse-ignore flags, focus and
// the hover tests.
#include "QuiHooks.h"

#include "Files/Graphics/Draw_Gui.h"
#include "Files/Input/Input_State.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

// These are named arrays because Listen and Hook take the tag as a template argument, which a
// string literal cannot be.
constexpr char kValueUpdate[] = "value_update", kHide[] = "hide", kShow[] = "show", kFocusSet[] = "focus_set",
               kFocusRemove[] = "focus_remove", kEvent[] = "event";

// Printed looks for these two texts as substrings of the debug output, so their spelling has to
// stay exactly as the element prints it, "Binded" included.
const char* kWrongName = "Wrong variable name or instance!";
const char* kGone = "Binded variable is wrong or no longer available!";

// Counts lines, not occurrences: the bool from the comparison adds 0 or 1, so a line holding the
// text twice still counts once. The total runs from the last time DebugLines was cleared.
int Printed(const std::string& text)
{
    int n = 0;
    for (const std::string& line : DebugLines())
        n += line.find(text) != std::string::npos;
    return n;
}

class QuiStateTest : public QuiTest {
protected:
    // The log is cleared after the base set-up so that the exact comparisons with Log() start from
    // nothing. The root needs its region flag set by hand, because update turns back at an element
    // where it is false and would never reach the children.
    void SetUp() override
    {
        QuiTest::SetUp();
        Log().clear();
        root = Root();
        Put(root, "is_visible_in_region", RValue::Bool(true));
    }
    // Attaches the new element before it writes the region flag. Without that flag the update walk
    // would pass the element by, and the binding tests that poll through the root would see no
    // change.
    RValue Add(const char* name, const RValue& parent)
    {
        const RValue e = Base({Params({{"name", R::S(name)}})});
        CallM(parent, "addContent", {e});
        Put(e, "is_visible_in_region", RValue::Bool(true));
        return e;
    }
    // The length of the root's list of rectangles. Tests take it before an action and compare the
    // difference, so what was queued while the tree was built does not matter.
    int Redraws() const { return Length(Get(root, "redraw_rects")); }

    RValue root;
};

// ---- Values ----

TEST_F(QuiStateTest, SetKeepsAnEqualValue)
{
    const RValue e = Add("E", root);
    Listen<kValueUpdate>(e);
    const RValue source = Params({{"v", R::R(0)}});
    CallM(e, "bindVariable", {source, R::S("v")});
    // Comparing obj pointers checks that set answers the element itself, which is what lets calls
    // be chained.
    EXPECT_EQ(CallM(e, "set", {R::R(0.5)}).obj, e.obj);
    EXPECT_EQ(Num(Get(source, "v")), 0.5);
    const int redraws = Redraws();
    Put(source, "v", R::R(9));  // a write would show
    // 0.500001 is 0.000001 away from the held 0.5 and counts as equal. The call then has no effect
    // at all: the value stays 0.5, the variable keeps the 9 written behind the element's back, and
    // neither an event nor a redraw is added.
    EXPECT_EQ(CallM(e, "set", {R::R(0.500001)}).obj, e.obj);
    EXPECT_EQ(Num(Get(e, "value")), 0.5);
    EXPECT_EQ(Num(Get(source, "v")), 9);
    EXPECT_EQ(Count("value_update E"), 1);
    EXPECT_EQ(Redraws(), redraws);
}

// The variable is written before "value_update" runs, then one redraw.
RValue& CheckWritten(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    // Argument 0 is the element that raised the event. The source is reached through the element's
    // binding, so the function needs no captured state and can be a plain method value.
    const RValue source = Get(Get(qfl::Arg(argc, args, 0), "binded_variable"), "source");
    Log().push_back("value_update sees " + std::to_string(int(Num(Get(source, "v")))));
    result = RValue::Undefined();
    return result;
}

TEST_F(QuiStateTest, SetWritesThroughBeforeTheEvent)
{
    const RValue e = Add("E", root);
    const RValue source = Params({{"v", R::R(0)}});
    CallM(e, "bindVariable", {source, R::S("v")});
    CallM(e, "addEvent", {R::S("value_update"), qfl::MethodValue(CheckWritten, nullptr)});
    const int redraws = Redraws();
    CallM(e, "set", {R::R(4)});
    // "sees 4" settles the order. Had the event run before the variable was written, the callback
    // would have read the initial 0.
    EXPECT_EQ(Log(), (std::vector<std::string>{"value_update sees 4"}));
    EXPECT_EQ(Redraws(), redraws + 1);
}

TEST_F(QuiStateTest, BindingFailures)
{
    const RValue e = Add("E", root);
    const RValue source = Params({{"v", R::R(1)}});
    CallM(e, "bindVariable", {source, R::S("v")});
    // A refused binding keeps the earlier one.
    for (const RValue& bad : {R::R(-4)}) {
        // Two refusals, one for a source that is no struct and one for an empty name. Both print
        // the same message, hence the count of 2 below, and both still answer the element.
        EXPECT_EQ(CallM(e, "bindVariable", {bad, R::S("x")}).obj, e.obj);
        EXPECT_EQ(CallM(e, "bindVariable", {source, R::S("")}).obj, e.obj);
    }
    EXPECT_EQ(Printed(kWrongName), 2);
    // The 2 arriving in source.v shows that the first binding survived both refusals.
    CallM(e, "set", {R::R(2)});
    EXPECT_EQ(Num(Get(source, "v")), 2);

    // A missing variable: warned, kept, quiet while both are undefined.
    const RValue empty = Params({});
    CallM(e, "bindVariable", {empty, R::S("x")});
    EXPECT_EQ(Printed("Trying to bind variable: Can't find variable 'x'!"), 1);
    EXPECT_FALSE(IsUndefinedValue(Get(e, "binded_variable")));
    // Written straight into the member, because set would go through the binding. The value and
    // the missing variable are now both undefined, so the poll finds no difference and stays
    // quiet.
    Put(e, "value", R::U());
    CallM(root, "update");
    EXPECT_EQ(Printed(kGone), 0);
    // The set finds no variable to write to: it warns once, drops the binding and does not create
    // "x" in the struct. The element still takes the 5 as its own value.
    CallM(e, "set", {R::R(5)});
    EXPECT_EQ(Printed(kGone), 1);
    EXPECT_TRUE(IsUndefinedValue(Get(e, "binded_variable")));
    EXPECT_FALSE(Truth(CallBuiltin("variable_struct_exists", {empty, R::S("x")})));
    EXPECT_EQ(Num(Get(e, "value")), 5);
}

// The source losing its variable (as a destroyed instance does): the next
// poll that finds a difference, or the next set, drops the binding.
TEST_F(QuiStateTest, BindingToAVanishedVariable)
{
    // The two ways in which the loss can be noticed; the expected outcome is the same for both.
    struct Case {
        const char* what;
        bool bySet;
    } cases[] = {{"poll", false}, {"set", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Printed counts over the whole list, so the first case's message would otherwise be added
        // to the second's. The first element stays under the root, but its binding is gone by then
        // and it prints nothing more.
        DebugLines().clear();
        const RValue e = Add("E", root);
        const RValue source = Params({{"v", R::R(1)}});
        CallM(e, "bindVariable", {source, R::S("v")});
        // This poll pulls the 1 into the element. Once the variable is removed, the held 1 differs
        // from undefined, and that is the difference the next poll trips over.
        CallM(root, "update");
        EXPECT_EQ(Num(Get(e, "value")), 1);
        CallBuiltin("variable_struct_remove", {source, R::S("v")});
        if (c.bySet)
            CallM(e, "set", {R::R(3)});
        else
            CallM(root, "update");
        EXPECT_EQ(Printed(kGone), 1);
        EXPECT_TRUE(IsUndefinedValue(Get(e, "binded_variable")));
        // With the binding dropped, neither a further poll nor a further set has anything to
        // complain about, so the count stays at 1.
        CallM(root, "update");
        CallM(e, "set", {R::R(8)});
        EXPECT_EQ(Printed(kGone), 1);
    }
}

TEST_F(QuiStateTest, UserData)
{
    const RValue e = Base();
    // Before the first setData there is no struct to hand out, so the call answers undefined with
    // or without a key. Afterwards a call without a key gives the whole struct, and an unknown key
    // gives undefined.
    EXPECT_TRUE(IsUndefinedValue(CallM(e, "getData")));
    EXPECT_TRUE(IsUndefinedValue(CallM(e, "getData", {R::S("k")})));  // before any setData
    EXPECT_EQ(CallM(e, "setData", {R::S("k"), R::R(3)}).obj, e.obj);
    const RValue data = CallM(e, "getData");
    EXPECT_EQ(TypeOf(data), "struct");
    EXPECT_EQ(Num(Get(data, "k")), 3);
    EXPECT_EQ(Num(CallM(e, "getData", {R::S("k")})), 3);
    EXPECT_TRUE(IsUndefinedValue(CallM(e, "getData", {R::S("other")})));
    EXPECT_EQ(CallM(e, "getStyle").obj, Get(e, "style").obj);
    EXPECT_TRUE(Reports().empty());
}

// ---- Visibility and activation ----

TEST_F(QuiStateTest, SetVisibleSpreadsLastFirst)
{
    // P holds A and B, and C sits under A. Hiding P logs P, then its children from the last to the
    // first, with C after its parent A.
    const RValue panel = Add("P", root), a = Add("A", panel), b = Add("B", panel);
    const RValue c = Add("C", a);
    for (const RValue& e : {panel, a, b, c}) {
        Listen<kHide>(e);
        Listen<kShow>(e);
    }
    int redraws = Redraws();
    CallM(panel, "setVisible", {RValue::Bool(false)});
    EXPECT_EQ(Log(), (std::vector<std::string>{"hide P", "hide B", "hide A", "hide C"}));
    // One redraw for each of the four elements that changed.
    EXPECT_EQ(Redraws(), redraws + 4);
    for (const RValue& e : {panel, a, b, c})
        EXPECT_FALSE(Truth(Get(e, "visible")));

    // An already visible element: nothing.
    Log().clear();
    redraws = Redraws();
    CallM(root, "setVisible", {RValue::Bool(true)});
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(Redraws(), redraws);

    // A child already in the new state stops the walk.
    CallM(panel, "setVisible", {RValue::Bool(true)});
    Log().clear();
    // Hides A and, with it, C. C is then made visible again directly, giving a tree in which A is
    // hidden above a visible C.
    CallM(a, "setVisible", {RValue::Bool(false)});
    Put(c, "visible", RValue::Bool(true));  // shows whether the walk went below A
    Log().clear();
    CallM(panel, "setVisible", {RValue::Bool(false)});
    // A is already hidden, so the walk turns back there: there is no "hide A", and C keeps its
    // forced flag. A walk that went on would have logged "hide C".
    EXPECT_EQ(Log(), (std::vector<std::string>{"hide P", "hide B"}));
    EXPECT_TRUE(Truth(Get(c, "visible")));
}

TEST_F(QuiStateTest, VisibilitySwitchingOff)
{
    const RValue e = Add("E", root);
    Listen<kHide>(e);
    // While switching is off, setVisible and hide leave the visible flag alone and raise no
    // "hide", though hide still answers the element.
    EXPECT_EQ(CallM(e, "setVisibilitySwitching", {RValue::Bool(false)}).obj, e.obj);
    CallM(e, "setVisible", {RValue::Bool(false)});
    EXPECT_TRUE(Truth(Get(e, "visible")));
    EXPECT_EQ(CallM(e, "hide").obj, e.obj);
    EXPECT_TRUE(Truth(Get(e, "visible")));
    // The display reads 1 here and 0 after show, although visible is true both times. The flex
    // node's display therefore does not simply follow the flag.
    EXPECT_EQ(Num(CallBuiltin("flexpanel_node_style_get_display", {Get(e, "flex_node")})), 1);
    EXPECT_TRUE(Log().empty());
    CallM(e, "setVisibilitySwitching", {RValue::Bool(true)});
    CallM(e, "show");
    EXPECT_EQ(Num(CallBuiltin("flexpanel_node_style_get_display", {Get(e, "flex_node")})), 0);
    CallM(e, "hide");
    EXPECT_FALSE(Truth(Get(e, "visible")));
    EXPECT_EQ(Log(), (std::vector<std::string>{"hide E"}));
}

TEST_F(QuiStateTest, ActivationStopsAtAChildInTheNewState)
{
    const RValue panel = Add("P", root), a = Add("A", panel), c = Add("C", panel);
    const RValue g = Add("G", c);
    // The hooks replace the dispatcher itself, so an event of whatever name would be logged. The
    // empty log at the end shows that activation and deactivation raise none.
    for (const RValue& e : {panel, a, c, g})
        Hook<kEvent>(e, "_dispatchEvent");
    // Deactivates C together with G, after which G alone is switched back. When P is deactivated,
    // the walk stops at C, and G stays active.
    CallM(c, "deactivate");
    Put(g, "deactivated", RValue::Bool(false));  // shows whether the walk went below C
    EXPECT_EQ(CallM(panel, "deactivate").obj, panel.obj);
    EXPECT_TRUE(Truth(Get(panel, "deactivated")));
    EXPECT_TRUE(Truth(Get(a, "deactivated")));
    EXPECT_FALSE(Truth(Get(g, "deactivated")));
    // G has to be deactivated again first, or the check after activate would pass for it without
    // the walk having reached it.
    Put(g, "deactivated", RValue::Bool(true));
    EXPECT_EQ(CallM(panel, "activate").obj, panel.obj);
    for (const RValue& e : {panel, a, c, g})
        EXPECT_FALSE(Truth(Get(e, "deactivated")));
    EXPECT_TRUE(Log().empty());
}

TEST_F(QuiStateTest, MouseIgnoreFlags)
{
    const RValue panel = Add("P", root), a = Add("A", panel);
    const RValue g = Add("G", a);
    EXPECT_TRUE(IsUndefinedValue(Get(panel, "ignore_mouse_all")));
    EXPECT_EQ(CallM(panel, "setMouseIgnore").obj, panel.obj);
    EXPECT_TRUE(Truth(Get(panel, "ignore_mouse")));
    // Clearing the flag first makes the next call tell something: an explicit undefined counts as
    // a missing argument and sets the flag to true.
    CallM(panel, "setMouseIgnore", {RValue::Bool(false)});
    CallM(panel, "setMouseIgnore", {R::U()});
    EXPECT_TRUE(Truth(Get(panel, "ignore_mouse")));

    CallM(panel, "setMouseIgnoreAll");
    for (const RValue& e : {panel, a, g}) {
        EXPECT_TRUE(Truth(Get(e, "ignore_mouse")));
        EXPECT_TRUE(Truth(Get(e, "ignore_mouse_all")));
    }
    // Clearing reaches the grandchild as setting did. The type check tells a stored false from a
    // member that was never made, which is how ignore_mouse_all starts out.
    CallM(panel, "setMouseIgnoreAll", {RValue::Bool(false)});
    for (const RValue& e : {panel, a, g}) {
        EXPECT_FALSE(Truth(Get(e, "ignore_mouse")));
        EXPECT_EQ(TypeOf(Get(e, "ignore_mouse_all")), "bool");
        EXPECT_FALSE(Truth(Get(e, "ignore_mouse_all")));
    }
}

TEST_F(QuiStateTest, FocusAndTooltip)
{
    const RValue e = Add("E", root);
    Listen<kFocusSet>(e);
    Listen<kFocusRemove>(e);
    CallM(e, "setFocus");
    // Setting focus on an element that already has it raises the event again, which is why
    // "focus_set E" is expected twice.
    EXPECT_EQ(CallM(e, "setFocus").obj, e.obj);
    EXPECT_TRUE(Truth(Get(e, "has_focus")));
    CallM(e, "removeFocus");
    EXPECT_FALSE(Truth(Get(e, "has_focus")));
    EXPECT_EQ(Log(), (std::vector<std::string>{"focus_set E", "focus_set E", "focus_remove E"}));
    EXPECT_EQ(CallM(e, "setTooltip", {R::S("tip")}).obj, e.obj);
    EXPECT_EQ(Str(Get(e, "tooltip")), "tip");
}

// ---- Hover ----

class QuiHoverTest : public QuiStateTest {
protected:
    // The GUI matrix and the position of device 0 are globals shared with other tests, so they are
    // saved here. The identity matrix makes window and GUI coordinates the same, and the tests can
    // give pointer positions in element coordinates.
    void SetUp() override
    {
        QuiStateTest::SetUp();
        savedMatrix = g_GuiState.guiInverse;
        savedX = g_IOInput.deviceX[0];
        savedY = g_IOInput.deviceY[0];
        Graphics_SetGuiInverse({{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    }
    void TearDown() override
    {
        Graphics_SetGuiInverse(savedMatrix);
        Input_SetDevicePosition(0, savedX, savedY);
        QuiStateTest::TearDown();
    }
    static void Pointer(int x, int y)
    {
        Input_SetDevicePosition(0, x, y);
    }
    // Writes the rectangle straight into the members, so the hover tests depend on no layout pass.
    static void Box(const RValue& e, double x, double y, double w, double h)
    {
        Put(e, "x", R::R(x));
        Put(e, "y", R::R(y));
        Put(e, "width", R::R(w));
        Put(e, "height", R::R(h));
    }

    Matrix44 savedMatrix;
    int32_t savedX = 0, savedY = 0;
};

TEST_F(QuiHoverTest, HoverTests)
{
    const RValue e = Add("E", root);
    Box(root, 0, 0, 1000, 1000);
    // The box covers x from 10 up to 110 and y from 20 up to 70, with the left and top edges
    // inside and the right and bottom edges outside. So 109,69 hits, while 110,69 and 109,70 miss.
    // A hidden element misses even at 50,40.
    Box(e, 10, 20, 100, 50);
    struct Case {
        int x, y;
        bool visible, inside;
    } cases[] = {
        {10, 20, true, true},   {109, 69, true, true},  {110, 69, true, false},
        {109, 70, true, false}, {9, 20, true, false},   {10, 19, true, false},
        {50, 40, false, false}, {10, 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (c.visible ? "" : " hidden"));
        Pointer(c.x, c.y);
        Put(e, "visible", RValue::Bool(c.visible));
        EXPECT_EQ(Truth(CallM(e, "isMouseHoveredExc")), c.inside);
        // A child of the root: its own test.
        EXPECT_EQ(Truth(CallM(e, "isMouseHoveredParents")), c.inside);
        // No parent: true wherever the pointer is.
        EXPECT_TRUE(Truth(CallM(root, "isMouseHoveredParents")));
        EXPECT_TRUE(Truth(CallM(Base(), "isMouseHoveredParents")));
    }
}

TEST_F(QuiHoverTest, HoveredParentsNeedsEveryAncestor)
{
    // The boxes overlap only between 40 and 50: 45,45 lies in both, 60,60 in A alone. The root
    // gets no box, since an element without a parent passes whatever its rectangle.
    const RValue panel = Add("P", root), a = Add("A", panel);
    Box(panel, 0, 0, 50, 50);
    Box(a, 40, 40, 50, 50);
    Pointer(45, 45);
    EXPECT_TRUE(Truth(CallM(a, "isMouseHoveredParents")));
    Pointer(60, 60);
    EXPECT_TRUE(Truth(CallM(a, "isMouseHoveredExc")));
    EXPECT_FALSE(Truth(CallM(a, "isMouseHoveredParents")));
}

TEST_F(QuiHoverTest, HoveredChilds)
{
    const RValue panel = Add("P", root), a = Add("A", panel), b = Add("B", panel);
    const RValue g = Add("G", a);
    EXPECT_FALSE(Truth(CallM(panel, "isMouseHoveredChilds")));
    // The answer comes from the stored flags of the subtree; the pointer is never moved here. G's
    // flag is seen from P two levels up, but not from its parent's sibling B.
    Put(g, "is_mouse_hovered", RValue::Bool(true));
    EXPECT_TRUE(Truth(CallM(panel, "isMouseHoveredChilds")));
    EXPECT_FALSE(Truth(CallM(b, "isMouseHoveredChilds")));
    EXPECT_EQ(TypeOf(CallM(panel, "isMouseHovered")), "bool");
    // Through a hidden element nothing is seen.
    Put(a, "visible", RValue::Bool(false));
    EXPECT_FALSE(Truth(CallM(panel, "isMouseHoveredChilds")));
    Put(a, "visible", RValue::Bool(true));
    // Hiding the element that is asked also gives false, not only hiding one on the way down to G.
    Put(panel, "visible", RValue::Bool(false));
    EXPECT_FALSE(Truth(CallM(panel, "isMouseHoveredChilds")));
    Put(panel, "visible", RValue::Bool(true));
    Put(g, "is_mouse_hovered", RValue::Bool(false));
    // The element's own flag counts too, with no child hovered.
    Put(panel, "is_mouse_hovered", RValue::Bool(true));
    EXPECT_TRUE(Truth(CallM(panel, "isMouseHoveredChilds")));
}

}  // namespace
}  // namespace quitest
