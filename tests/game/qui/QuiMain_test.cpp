// The root controller: construction and its small methods, the input step
// and its event order, animations, the redraw queue and the recorded render.
#include <gtest/gtest.h>

#include "QuiHost.h"

#include "Files/Code/Code_Object.h"

#include <array>
#include <cstdio>

namespace quitest {
namespace {

using R = gametest::GameTest;

// Event names are template arguments of Listen and HookOf. A string literal cannot be one, but an
// array with static storage can, hence a named array for each.
#define QFL_EVENT_NAME(id, text) constexpr char id[] = text;
QFL_EVENT_NAME(kLeave, "mouse_leave")
QFL_EVENT_NAME(kEnter, "mouse_enter")
QFL_EVENT_NAME(kPressed, "mouse_left_pressed")
QFL_EVENT_NAME(kFocusSet, "focus_set")
QFL_EVENT_NAME(kFocusRemove, "focus_remove")
QFL_EVENT_NAME(kDragStart, "drag_start")
QFL_EVENT_NAME(kHeld, "mouse_left")
QFL_EVENT_NAME(kReleased, "mouse_left_released")
QFL_EVENT_NAME(kClick, "click")
QFL_EVENT_NAME(kDragEnd, "drag_end")
QFL_EVENT_NAME(kWheel, "mouse_wheel")
QFL_EVENT_NAME(kKeyInput, "keyboard_input")
QFL_EVENT_NAME(kKeyRelease, "keyboard_release")
#undef QFL_EVENT_NAME

// "dragging" logs its new_x too.
RValue& OnDragging(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    // Argument 0 is the element and argument 1 the event data. Num of a double gives text for the
    // log line, while Num of an RValue gives the number.
    const RValue& data = qfl::Arg(argc, args, 1);
    Log().push_back("dragging " + Str(Get(qfl::Arg(argc, args, 0), "name")) + " " + Num(Get(data, "new_x").AsReal()));
    result = RValue::Undefined();
    return result;
}

// The handlers write "event name" lines to the log, so a test can compare the order of events
// across elements as a list of strings. The events in the list share one logging handler;
// "dragging" has its own.
void ListenAll(const RValue& e)
{
    Listen<kLeave>(e);
    Listen<kEnter>(e);
    Listen<kPressed>(e);
    Listen<kFocusSet>(e);
    Listen<kFocusRemove>(e);
    Listen<kDragStart>(e);
    Listen<kHeld>(e);
    Listen<kReleased>(e);
    Listen<kClick>(e);
    Listen<kDragEnd>(e);
    Listen<kWheel>(e);
    Listen<kKeyInput>(e);
    Listen<kKeyRelease>(e);
    CallM(e, "addEvent", {R::S("dragging"), qfl::MethodValue(OnDragging, nullptr)});
}

// Tests of the root against the recording host: they step it with scripted input and then read its
// members, the event log or the recorded draw calls.
class QuiMainTest : public QuiHostTest {
protected:
    // Out of the flow, at (x, y) in its parent.
    static RValue Box(const char* name, double x, double y, double w, double h)
    {
        const RValue e = Base({Params({{"name", R::S(name)}, {"x", R::R(x)}, {"y", R::R(y)}, {"width", R::R(w)},
                                       {"height", R::R(h)}})});
        CallM(e, "setPositionAbsolute");
        return e;
    }
    // Two overlapping siblings A (0..100) and B (50..150), C inside B at
    // (60, 10) and the draggable D at (300, 300).
    struct Tree {
        // The positions in the tree decide the expectations below: x 0 to 50 is A alone, 50 to 100
        // is A under B, and 100 to 150 is B alone.
        RValue root, a, b, c, d;
    };
    static Tree Make()
    {
        Tree t{MainUi(), Box("A", 0, 0, 100, 100), Box("B", 50, 0, 100, 100), Box("C", 10, 10, 20, 20),
               Box("D", 300, 300, 50, 50)};
        // Siblings added later lie on top, so this order puts B above A. C goes into B and its
        // (10, 10) counts from B's corner, which gives (60, 10) on the GUI.
        for (const RValue* e : {&t.a, &t.b, &t.d})
            CallM(t.root, "addContent", {*e});
        CallM(t.b, "addContent", {t.c});
        Put(t.d, "can_drag", RValue::Bool(true));
        // The first step does the layout before there are listeners, so its own events do not get
        // into the log.
        StepWith(t.root, {});
        for (const RValue* e : {&t.a, &t.b, &t.c, &t.d})
            ListenAll(*e);
        Log().clear();
        return t;
    }
};

TEST_F(QuiMainTest, ARootHasTheGuiSizeItsGridAndNoInteraction)
{
    const RValue root = MainUi();
    EXPECT_EQ(Str(Get(root, "name")), "_QUI_MAIN_UI");
    EXPECT_EQ(Get(root, "main_ui").obj, root.obj);
    EXPECT_EQ(Num(Get(root, "width")), 1920);
    EXPECT_EQ(Num(Get(root, "height")), 1080);
    // No surface exists until the first render; -1 marks that.
    EXPECT_EQ(Num(Get(root, "ui_screen_surface")), -1);
    EXPECT_TRUE(Truth(Get(root, "ignore_mouse")));
    // Four columns by three rows, with keys written column first: "3_2" is the last cell.
    std::set<std::string> keys;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            keys.insert(std::to_string(c) + "_" + std::to_string(r));
    EXPECT_EQ(MemberNames(Get(root, "_screen_grid")), keys);
    EXPECT_FALSE(Truth(CallM(root, "isInteracting")));
    EXPECT_EQ(Str(CallBuiltin("instanceof", {root})), "QuiMain");
    EXPECT_EQ(Str(CallBuiltin("instanceof", {New("QuiRow", {})})), "QuiRow");
    // The element render stays as base_render; render is the root's own.
    auto function = [](const RValue& v) { return static_cast<CScriptRef*>(v.obj)->compiledFunction; };
    const RValue kept = Get(root, "base_render"), element = Get(New("QuiRow", {}), "render");
    // The cast in the lambda is valid for methods alone, so the kind is asserted before it. The
    // compiled functions are compared because separate elements need not share one method object.
    ASSERT_EQ(TypeOf(kept), "method");
    EXPECT_EQ(function(kept), function(element));
    EXPECT_NE(function(Get(root, "render")), function(element));

    // Emptied first so that the lookup's single warning can be counted; a failed lookup answers -1
    // and does not raise an error.
    DebugLines().clear();
    EXPECT_EQ(Num(CallM(root, "getElement", {R::S("nope")})), -1);
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_NE(DebugLines()[0].find("QUESS_UI.WARNING._QUI_MAIN_UI.QuiMain: Can't find element nope!"),
              std::string::npos)
        << DebugLines()[0];
    const RValue named = Box("hud", 0, 0, 10, 10);
    CallM(root, "addContent", {named});
    EXPECT_EQ(CallM(root, "getElement", {R::S("hud")}).obj, named.obj);
}

// A hidden or deactivated root answers false with a hovered element or a
// waiting text input; the keyboard query is asked first.
int g_mouseAsked = 0;
// Takes the place of the root's mouse query and counts its calls, which shows whether
// isInteracting got as far as asking it.
RValue& CountedMouse(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    ++g_mouseAsked;
    result = RValue::Bool(true);
    return result;
}

TEST_F(QuiMainTest, InteractionQueriesFollowVisibilityActivityAndAskTheKeyboardFirst)
{
    const RValue root = MainUi();
    const RValue hovered = Box("h", 0, 0, 10, 10);
    // Both states are written straight into the root, with no step between, so nothing recomputes
    // them before the queries run.
    Put(root, "topmost_hovered_element", hovered);
    Put(root, "waiting_for_keyboard_input", RValue::Bool(true));
    EXPECT_TRUE(Truth(CallM(root, "isInteractingMouse")));
    EXPECT_TRUE(Truth(CallM(root, "isInteractingKeyboard")));
    for (const char* member : {"visible", "deactivated"}) {
        // The two members block with opposite values. For "visible" hide is true, so false is
        // written and later true; for "deactivated" it is the other way round. The root is thus
        // usable again before the next turn.
        const bool hide = std::string(member) == "visible";
        Put(root, member, RValue::Bool(!hide));
        EXPECT_FALSE(Truth(CallM(root, "isInteracting"))) << member;
        EXPECT_FALSE(Truth(CallM(root, "isInteractingMouse"))) << member;
        EXPECT_FALSE(Truth(CallM(root, "isInteractingKeyboard"))) << member;
        Put(root, member, RValue::Bool(hide));
    }
    // Replacing the member works because isInteracting calls the query through the root. With a
    // text input waiting the keyboard answers true and the mouse is not asked; once it stops
    // waiting, the mouse is asked once.
    Put(root, "isInteractingMouse", qfl::MethodValue(CountedMouse, root.obj));
    g_mouseAsked = 0;
    EXPECT_TRUE(Truth(CallM(root, "isInteracting")));
    EXPECT_EQ(g_mouseAsked, 0);
    Put(root, "waiting_for_keyboard_input", RValue::Bool(false));
    EXPECT_TRUE(Truth(CallM(root, "isInteracting")));
    EXPECT_EQ(g_mouseAsked, 1);
}

TEST_F(QuiMainTest, AnimationsReplaceBySameTargetAndPropertyAndFinishWithTheirEndValue)
{
    const RValue root = MainUi();
    const RValue target = Params({{"a", R::R(0)}, {"b", R::R(0)}});
    // The target is a plain struct, so it gets the one method the animation calls on it. The hook
    // logs "click t" for each call and reads the name member to do so.
    Put(target, "updateMainUiSurface", qfl::MethodValue(HookOf<kClick>, target.obj));
    Put(target, "name", R::S("t"));
    // Half a second per step against a duration of 1: an animation ends on its second step.
    SetDt(0.5);
    const RValue first = CallM(root, "animate", {target, R::S("a"), R::R(100), R::R(1)});
    StepWith(root, {});
    const double reached = Num(Get(target, "a"));
    // OutQuad at half time: 1 - (1 - 0.5)^2.
    EXPECT_DOUBLE_EQ(reached, 75);
    // Same target and property, so it takes the place of the first and starts from the 75 reached,
    // not from 0. The one on "b" is another property and runs beside it.
    const RValue second = CallM(root, "animate", {target, R::S("a"), R::R(200), R::R(1)});
    CallM(root, "animate", {target, R::S("b"), R::R(10), R::R(1)});
    // The value refers to the root's live array, so its length read after the steps shows the
    // animations leaving it.
    const RValue running = Get(root, "active_animations");
    ASSERT_EQ(Length(running), 2);
    EXPECT_EQ(Item(running, 0).obj, second.obj);
    EXPECT_NE(first.obj, second.obj);
    EXPECT_DOUBLE_EQ(Num(Get(second, "start_value")), reached);
    Log().clear();
    StepWith(root, {});
    StepWith(root, {});
    EXPECT_EQ(Length(running), 0);
    EXPECT_DOUBLE_EQ(Num(Get(target, "a")), 200);
    EXPECT_DOUBLE_EQ(Num(Get(target, "b")), 10);
    // Two animations over two steps make 2 * 2 = 4 calls.
    EXPECT_EQ(Count("click t"), 4);  // each target redrawn every pass, the last one included

    const RValue e = Box("e", 0, 0, 10, 10);
    // An element already waiting is not queued a second time.
    for (int i = 0; i < 3; ++i)
        CallM(root, "_addFlexUpdate", {e});
    EXPECT_EQ(Length(Get(root, "elements_to_update_flex")), 1);
}

// One row of the event table: the input steps are played on a fresh tree and the log of the final
// step is compared as a whole, so an extra event fails it as well as a missing one.
struct Scenario {
    const char* what;
    std::vector<HostInput> steps;
    std::vector<std::string> events;  // of the last step only
};

// Press and release on one element make a click; released on another, the press ends without one.
// A drag keeps the grab offset: D at 300 taken at 310 and moved to 330 gives a new_x of 320, and a
// held pointer that does not move sends no "dragging". Leaving the GUI keeps the hovered element,
// so coming back to A sends no second "mouse_enter".
TEST_F(QuiMainTest, EventOrderOfScriptedSteps)
{
    const Scenario scenarios[] = {
        {"hover A then B", {At(20, 50), At(120, 50)}, {"mouse_leave A", "mouse_enter B"}},
        {"press", {At(20, 50), Press(20, 50)}, {"mouse_left_pressed A", "focus_set A", "mouse_left A"}},
        {"hold", {At(20, 50), Press(20, 50), Hold(20, 50)}, {"mouse_left A"}},
        {"release", {At(20, 50), Press(20, 50), Release(20, 50)}, {"mouse_left_released A", "click A"}},
        {"press A, release B",
         {At(20, 50), Press(20, 50), Hold(120, 50), Release(120, 50)},
         {"mouse_left_released B", "focus_remove A"}},
        {"press A, move onto B", {At(20, 50), Press(20, 50), Hold(120, 50)}, {"mouse_leave A", "mouse_enter B", "mouse_left B"}},
        {"drag start", {At(310, 310), Press(310, 310)},
         {"mouse_left_pressed D", "focus_set D", "drag_start D", "mouse_left D", "dragging D 300"}},
        {"still drag", {Press(310, 310), Hold(310, 310)}, {"mouse_left D"}},
        {"drag moves", {Press(310, 310), Hold(330, 320)}, {"mouse_left D", "dragging D 320"}},
        {"drag released", {Press(310, 310), Release(310, 310)}, {"mouse_left_released D", "click D", "drag_end D"}},
        {"drag off the GUI", {Press(310, 310), Hold(-5, 310)}, {"drag_end D"}},
        {"back on the GUI", {At(20, 50), At(-5, 50), At(20, 50)}, {}},
        {"wheel over nothing", {At(1000, 900), Wheel(1000, 900)}, {}},
        {"wheel over A", {At(20, 50), Wheel(20, 50)}, {"mouse_wheel A"}},
        {"child wins", {At(65, 15)}, {"mouse_enter C"}},
        {"greater z wins", {At(75, 80)}, {"mouse_enter B"}},
        {"release on nothing drops focus and drag", {Press(310, 310), Release(1000, 900)},
         {"mouse_leave D", "focus_remove D", "drag_end D"}},
    };
    for (const Scenario& s : scenarios) {
        // A tree of its own, so that focus, hover or a drag left by one scenario cannot reach the
        // next.
        Tree t = Make();
        for (size_t i = 0; i < s.steps.size(); ++i) {
            // Cleared before each step, which leaves the events of the final step in the log.
            Log().clear();
            StepWith(t.root, s.steps[i]);
        }
        EXPECT_EQ(Log(), s.events) << s.what;
        // These two rows are picked by their text, so a changed description in the table has to be
        // changed here too. Besides the "drag_end" event, the element's own flag must have
        // dropped.
        if (std::string(s.what) == "drag off the GUI" || std::string(s.what) == "release on nothing drops focus and drag") {
            EXPECT_FALSE(Truth(Get(t.d, "is_dragging"))) << s.what;
        }
        // Destroying the root also resets the element, id and depth counters, so the next tree
        // starts from the same numbers.
        CallM(t.root, "destroy");
    }
}

TEST_F(QuiMainTest, EscapeAfterKeyboardInputAndDeactivatedElementsBlock)
{
    Tree t = Make();
    // A press and release at (20, 50) give A the focus, which the keyboard events need.
    StepWith(t.root, Press(20, 50));
    StepWith(t.root, Release(20, 50));
    Log().clear();
    HostInput keys = At(20, 50);
    // Escape counts as a key as well: the focused element first gets its keyboard input and then
    // loses the focus.
    keys.anyKey = keys.escape = true;
    StepWith(t.root, keys);
    EXPECT_EQ(Log(), (std::vector<std::string>{"keyboard_input A", "focus_remove A"}));
    EXPECT_TRUE(IsUndefinedValue(Get(t.root, "element_in_focus")));

    // B over A, deactivated: A gets nothing, B nothing either.
    Put(t.b, "deactivated", RValue::Bool(true));
    Log().clear();
    StepWith(t.root, At(60, 50));
    StepWith(t.root, Press(60, 50));
    // Log lines read "event name", so " B" with its space finds events sent to B and no letter
    // within an event name.
    for (const std::string& line : Log())
        EXPECT_EQ(line.find(" B"), std::string::npos) << line;
    EXPECT_EQ(std::find(Log().begin(), Log().end(), "mouse_enter A"), Log().end());
    // Though deactivated, B is still the topmost element at (60, 50), and that is what keeps the
    // events from A below it.
    EXPECT_EQ(Get(t.root, "topmost_hovered_element").obj, t.b.obj);

    // An undefined queued entry is popped and skipped.
    CallBuiltin("array_push", {Get(t.root, "elements_to_update_flex"), RValue::Undefined()});
    // A is queued behind the undefined entry. The empty queue afterwards shows that the pass went
    // on past that entry instead of stopping at it.
    CallM(t.root, "_addFlexUpdate", {t.a});
    StepWith(t.root, At(1000, 900));
    EXPECT_EQ(Length(Get(t.root, "elements_to_update_flex")), 0);
}

int g_hoverAsked = 0;
// Answers yes wherever the pointer is and counts the calls. It shares its counter with
// NeverHovered, so a test sets the counter to 0 first.
RValue& AlwaysHovered(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    ++g_hoverAsked;
    result = RValue::Bool(true);
    return result;
}

// Answers no even with the pointer inside the element's box, so an element that stays hovered was
// not asked.
RValue& NeverHovered(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    ++g_hoverAsked;
    result = RValue::Bool(false);
    return result;
}

// A parent whose hover test is script code is asked again for each child:
// an answer worked out with script code is not kept for the siblings.
TEST_F(QuiMainTest, AParentsScriptHoverTestIsAskedForEachChild)
{
    Tree t = Make();
    // C2 lies at (65, 15) to (85, 35) and C at (60, 10) to (80, 30), so the pointer at (70, 25) is
    // inside both and the parent's test matters for each.
    const RValue c2 = Box("C2", 15, 15, 20, 20);
    CallM(t.b, "addContent", {c2});
    Put(t.b, "isMouseHoveredExc", qfl::MethodValue(AlwaysHovered, nullptr));
    StepWith(t.root, At(70, 25));
    // The step before settles the new child and the replaced member; the count covers the next
    // step alone.
    g_hoverAsked = 0;
    StepWith(t.root, At(71, 25));
    // B itself, then B above C and above C2.
    EXPECT_EQ(g_hoverAsked, 3);
    EXPECT_EQ(Get(t.root, "topmost_hovered_element").obj, c2.obj);
    CallM(t.root, "destroy");
}

// A hover test an element takes on between steps is its own from the next
// step: it gains the member, which removes nothing anywhere.
TEST_F(QuiMainTest, AHoverTestGainedBetweenStepsIsAsked)
{
    Tree t = Make();
    // Inside B alone.
    StepWith(t.root, At(120, 50));
    ASSERT_EQ(Get(t.root, "topmost_hovered_element").obj, t.b.obj);
    g_hoverAsked = 0;
    Put(t.b, "isMouseHoveredExc", qfl::MethodValue(NeverHovered, nullptr));
    StepWith(t.root, At(121, 50));
    // One call in total: (121, 50) is outside C, so B is not asked again on behalf of its child.
    EXPECT_EQ(g_hoverAsked, 1);
    EXPECT_NE(Get(t.root, "topmost_hovered_element").obj, t.b.obj);
    CallM(t.root, "destroy");
}

// The hover test keeps each element's member slots between steps: a member
// written, removed or made again in between is read as it is now.
TEST_F(QuiMainTest, HoverReadsMembersChangedBetweenSteps)
{
    Tree t = Make();
    // One step at the given x, then the name of the topmost element. The height 25 lies inside A
    // and B, so x alone chooses between them, and it differs from call to call to make each step a
    // real move.
    auto topmost = [&](double x) {
        StepWith(t.root, At(x, 25));
        return Str(Get(Get(t.root, "topmost_hovered_element"), "name"));
    };
    EXPECT_EQ(topmost(20), "A");
    Put(t.a, "ignore_mouse", RValue::Bool(true));
    EXPECT_NE(topmost(21), "A");
    // The freed slot goes to another struct's member, which is true.
    CallBuiltin("variable_struct_remove", {t.a, R::S("ignore_mouse")});
    // Made right after the removal so that it can take the freed slot. A hover test still reading
    // the old slot would find true there and wrongly skip A.
    const RValue other = Params({{"taken", RValue::Bool(true)}});
    EXPECT_EQ(topmost(22), "A");
    Put(t.a, "ignore_mouse", RValue::Bool(true));
    EXPECT_NE(topmost(23), "A");
    Put(t.a, "ignore_mouse", RValue::Bool(false));
    // Where A and B overlap, B is on top until A's depth array is replaced by
    // a greater one.
    EXPECT_EQ(topmost(95), "B");
    // The one entry 99 ranks above B's depths, so A must win in the overlap without being attached
    // anew.
    Put(t.a, "depth_array", Array({R::R(99)}));
    EXPECT_EQ(topmost(96), "A");
    // A's map replaced by a copy holding the same slots: a hover test then
    // made in the copy is asked.
    ReplaceMap(t.a);
    EXPECT_EQ(topmost(97), "A");
    // At x = 98 both boxes contain the pointer, so A's refusal shows as B becoming topmost.
    Put(t.a, "isMouseHoveredExc", qfl::MethodValue(NeverHovered, nullptr));
    EXPECT_EQ(topmost(98), "B");
    CallBuiltin("variable_struct_remove", {t.a, R::S("isMouseHoveredExc")});
    // A box member removed and made again at another place.
    CallBuiltin("variable_struct_remove", {t.a, R::S("x")});
    // A now spans 400 to 500. A test with the old place kept would still find it at 24 and miss it
    // at 420.
    Put(t.a, "x", R::R(400));
    EXPECT_NE(topmost(24), "A");
    EXPECT_EQ(topmost(420), "A");
    CallM(t.root, "destroy");
}

// What a step handler writes into another element.
struct StepWrite {
    // Held as a value, so the element stays referenced until the test resets the struct.
    RValue target;
    const char* member = nullptr;
    RValue value;
    // Lets the test assert that the handler ran once in the step, so a pass cannot come from a
    // write that did not happen.
    int runs = 0;
};
// Global because the handler is a plain function without captures and has to find its target
// somewhere.
StepWrite g_stepWrite;
RValue& WritesAnotherElement(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    Put(g_stepWrite.target, g_stepWrite.member, g_stepWrite.value);
    ++g_stepWrite.runs;
    result = RValue::Undefined();
    return result;
}

// The walk reads D before A's step runs; the hover test of the same step
// then reads what the step wrote into D: a changed value, a member D held,
// or one it lacked.
TEST_F(QuiMainTest, HoverReadsWhatAStepWroteAfterTheWalkReadTheElement)
{
    // Each value alone takes D away from the pointer at (321, 320): it ignores the mouse, is
    // hidden, moves to 600, ends at 301, or refuses in its own hover test.
    const struct {
        const char* member;
        RValue value;
    } cases[] = {
        {"ignore_mouse", RValue::Bool(true)},
        {"visible", RValue::Bool(false)},
        {"x", R::R(600)},
        {"width", R::R(1)},
        {"isMouseHoveredExc", qfl::MethodValue(NeverHovered, nullptr)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        Tree t = Make();
        // A step with D on top comes first, so D's members have been read once before the step
        // that changes them.
        StepWith(t.root, At(320, 320));
        ASSERT_EQ(Get(t.root, "topmost_hovered_element").obj, t.d.obj);
        g_stepWrite = {t.d, c.member, c.value};
        Put(t.a, "step", qfl::MethodValue(WritesAnotherElement, nullptr));
        // One step holds the full order under test: the walk reads D, A's step writes into D, then
        // the hover test runs.
        StepWith(t.root, At(321, 320));
        EXPECT_EQ(g_stepWrite.runs, 1);
        EXPECT_NE(Get(t.root, "topmost_hovered_element").obj, t.d.obj);
        // Drops the references to the tree's elements before the tree is destroyed.
        g_stepWrite = {};
        CallM(t.root, "destroy");
    }
}

// The cell a hover test overwrites with numbers before it answers no.
RValue g_cellToOverwrite;
// Writes through the script's own array_set into the very array the search is going over. Numbers
// take the place of the elements, so an answer read back from the cell afterwards would not be an
// object.
RValue& OverwritesItsCell(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    for (int i = 0; i < Length(g_cellToOverwrite); ++i)
        CallBuiltin("array_set", {g_cellToOverwrite, R::R(i), R::R(-1)});
    result = RValue::Bool(false);
    return result;
}

// The best element found so far is read from the cell in place only while no
// script code runs: a later element's hover test that overwrites the cell
// leaves the answer the element found before it.
TEST_F(QuiMainTest, AHoverTestChangingTheCellKeepsTheBestFoundBefore)
{
    Tree t = Make();
    StepWith(t.root, At(95, 25));
    ASSERT_EQ(Str(Get(Get(t.root, "topmost_hovered_element"), "name")), "B");
    // The cell is the root's live array, not a copy. The pointer at (95, 25) is over both A and B,
    // and both are in this cell.
    g_cellToOverwrite = Get(Get(t.root, "_screen_grid"), "0_0");
    // The order inside a cell is looked up and not assumed, as the test needs to know which of the
    // two is searched first.
    int at = -1, bt = -1;
    for (int i = 0; i < Length(g_cellToOverwrite); ++i) {
        const RValue item = Item(g_cellToOverwrite, i);
        if (item.obj == t.a.obj)
            at = i;
        if (item.obj == t.b.obj)
            bt = i;
    }
    ASSERT_GE(at, 0);
    ASSERT_GE(bt, 0);
    // The later of the two asks script code; the earlier one is the answer.
    const RValue& earlier = at < bt ? t.a : t.b;
    // With A at index 0 and B at 1, B gets the overwriting test: A is the best so far, B's call
    // wipes the cell and answers no, and A must still be the answer.
    Put(at < bt ? t.b : t.a, "isMouseHoveredExc", qfl::MethodValue(OverwritesItsCell, nullptr));
    StepWith(t.root, At(96, 25));
    const RValue topmost = Get(t.root, "topmost_hovered_element");
    // The kind is checked as well as the pointer, because a number read from the overwritten cell
    // would show here first.
    EXPECT_EQ(topmost.Kind(), VALUE_OBJECT);
    EXPECT_EQ(topmost.obj, earlier.obj);
    g_cellToOverwrite = RValue::Undefined();
    CallM(t.root, "destroy");
}

// Turns the queue into plain numbers, in the order x1, y1, x2, y2, so that it can be compared with
// a literal list in one go.
std::vector<std::vector<double>> Rects(const RValue& root)
{
    std::vector<std::vector<double>> out;
    const RValue q = Get(root, "rectangles_to_redraw");
    for (int i = 0; i < Length(q); ++i) {
        const RValue r = Item(q, i);
        out.push_back({Num(Get(r, "x1")), Num(Get(r, "y1")), Num(Get(r, "x2")), Num(Get(r, "y2"))});
    }
    return out;
}

TEST_F(QuiMainTest, RedrawRectanglesMergeWithinAPixelAndNormalise)
{
    const RValue root = MainUi();
    using V = std::vector<std::vector<double>>;
    // The gap from 20 to 21 is one pixel, so the two become a single rectangle from 10 to 30.
    // Below, a gap of two, from 20 to 22, keeps them apart.
    CallM(root, "_addRedrawRect", {R::R(10), R::R(10), R::R(20), R::R(20)});
    CallM(root, "_addRedrawRect", {R::R(21), R::R(10), R::R(30), R::R(20)});
    EXPECT_EQ(Rects(root), (V{{10, 10, 30, 20}}));
    Put(root, "rectangles_to_redraw", Array({}));
    CallM(root, "_addRedrawRect", {R::R(10), R::R(10), R::R(20), R::R(20)});
    CallM(root, "_addRedrawRect", {R::R(22), R::R(10), R::R(30), R::R(20)});
    EXPECT_EQ(Rects(root).size(), 2u);
    Put(root, "rectangles_to_redraw", Array({}));
    // The corners come in reversed order; the queue stores them with the smaller ones first.
    CallM(root, "_addRedrawRect", {R::R(30), R::R(30), R::R(0), R::R(0)});
    EXPECT_EQ(Rects(root), (V{{0, 0, 30, 30}}));
}

TEST_F(QuiMainTest, ElementsInARectangleComeOnceAndTouchingEdgesDoNot)
{
    const RValue root = MainUi();
    // The query ends at x = 600, just where "edge" begins. They share a border but no area, so it
    // must not be found.
    const RValue wide = Box("wide", 500, 0, 40, 10), edge = Box("edge", 600, 0, 20, 10);
    CallM(root, "addContent", {wide});
    CallM(root, "addContent", {edge});
    StepWith(root, {});
    // The search uses laid-out positions, so this makes sure that the layout has left the box
    // where the query expects it.
    ASSERT_EQ(Num(Get(wide, "x")), 500);
    const RValue rect = Params({{"x1", R::R(0)}, {"y1", R::R(0)}, {"x2", R::R(600)}, {"y2", R::R(20)}});
    const RValue found = CallM(root, "_getElementsInRect", {rect});
    // Spanning cells 0_0 and 1_0: wide once, the edge not at all.
    int wides = 0, edges = 0;
    for (int i = 0; i < Length(found); ++i) {
        wides += Item(found, i).obj == wide.obj;
        edges += Item(found, i).obj == edge.obj;
    }
    EXPECT_EQ(wides, 1);
    EXPECT_EQ(edges, 0);
}

TEST_F(QuiMainTest, RenderMakesTheSurfaceRedrawsQueuedRegionsAndRestoresAlpha)
{
    // From here drawing goes to the recorder, which keeps each call as a line of text; its first
    // surface has the id 7.
    Record();
    Gui() = GuiSize{64, 64};
    const RValue root = MainUi();
    const RValue box = New("QuiBox", {Params({{"x", R::R(4)}, {"y", R::R(4)}, {"width", R::R(8)}, {"height", R::R(8)}})});
    CallM(root, "addContent", {box});
    StepWith(root, {});
    // An unusual value, so that the check after the render can tell a restored alpha from one
    // reset to 1.
    Host().alpha = 0.25;
    CallM(root, "render");
    EXPECT_TRUE(Called("surface_create 64,64"));
    EXPECT_TRUE(Called("gpu_set_blendmode_ext 1,1"));
    EXPECT_TRUE(Called("gpu_set_blendequation_sepalpha 1,2"));
    EXPECT_TRUE(Called("draw_rectangle 4,4,12,12,0"));  // the box
    // Only the tiles the box can reach: the rest of the surface is clear.
    EXPECT_TRUE(Called("draw_surface_part_ext 7,0,0,32,32,0,0,1,1,16777215,1"));
    // The prefix matches both the part and the whole form, so the surface was drawn once in total.
    // The box lies in tile 0; one 16-pixel tile around it makes 32 x 32, cut at the surface's
    // edge.
    EXPECT_EQ(CallsStarting("draw_surface_"), 1);
    EXPECT_EQ(Host().alpha, 0.25);
    EXPECT_EQ(Length(Get(root, "rectangles_to_redraw")), 0);

    Host().calls.clear();
    // Nothing is queued now: the surface is neither made again nor drawn into, just composited.
    CallM(root, "render");
    EXPECT_EQ(CallsStarting("surface_set_target"), 0);
    EXPECT_EQ(CallsStarting("draw_surface_part_ext"), 1);
    EXPECT_EQ(CallsStarting("surface_create"), 0);

    // Without blending a clear texel would show: the whole surface.
    Host().calls.clear();
    Host().blendEnabled = false;
    CallM(root, "render");
    EXPECT_TRUE(Called("draw_surface_ext 7,0,0,1,1,0,16777215,1"));
    EXPECT_EQ(CallsStarting("draw_surface_part_ext"), 0);
    Host().blendEnabled = true;

    // A size change resizes and redraws everything.
    Host().calls.clear();
    CallM(root, "setSize", {R::R(32), R::R(48)});
    StepWith(root, {});
    CallM(root, "render");
    // The same id 7 is resized, not replaced. The new size alone causes the redraw, as the test
    // queues no rectangle.
    EXPECT_TRUE(Called("surface_resize 7,32,48"));
    EXPECT_EQ(CallsStarting("surface_set_target"), 1);

    // Fractional rectangles keep their last pixel.
    Host().calls.clear();
    CallM(root, "_addRedrawRect", {R::R(10.5), R::R(1), R::R(20.2), R::R(2)});
    CallM(root, "render");
    // The left edge rounds down and the right edge up: 10.5 becomes 10 and 20.2 becomes 21, so the
    // width is 11. The height is 2 - 1 = 1.
    EXPECT_TRUE(Called("gpu_set_scissor 10,1,11,1"));

    // Debug mode 1 overlays the redrawn regions in red at 0.5, then empties.
    qfl::SetGlobal(Slot("qui_debug_mode"), R::R(1));
    Host().calls.clear();
    CallM(root, "_addRedrawRect", {R::R(1), R::R(1), R::R(5), R::R(5)});
    CallM(root, "render");
    EXPECT_TRUE(Called("draw_rectangle 1,1,5,5,0"));
    EXPECT_TRUE(Called("draw_set_alpha 0.5"));
    EXPECT_EQ(Length(Get(root, "rectangles_to_redraw")), 0);
}

// The redraw draws by depth, whole-number keys (compared packed) and others
// alike: each row gives the z of three overlapping boxes of colours 1, 2, 3.
TEST_F(QuiMainTest, TheRedrawDrawsInDepthOrderForEveryKind)
{
    Record();
    Gui() = GuiSize{64, 64};
    // Smaller z is drawn first. In {3, 1, 2} the second box has the least, then the third, then
    // the first, which gives "231". The large rows test the edge of a signed 16-bit number, 32767,
    // and values beyond it.
    const struct {
        double z[3];
        const char* order;
    } cases[] = {{{1, 2, 3}, "123"},         {{3, 1, 2}, "231"},         {{-5, 7, 0}, "132"},
                 {{2.5, 0.5, 1.5}, "231"},    {{40000, -40000, 0}, "231"}, {{32767, -32767, 0}, "231"}};
    for (const auto& c : cases) {
        const RValue root = MainUi();
        RValue boxes[3];
        for (int i = 0; i < 3; ++i) {
            // The colour doubles as the box's number, so the recorded colour calls spell out the
            // drawing order.
            boxes[i] = New("QuiBox", {Params({{"x", R::R(4 + i)}, {"y", R::R(4)}, {"width", R::R(8)},
                                              {"height", R::R(8)}, {"color", R::R(i + 1)}})});
            CallM(boxes[i], "setPositionAbsolute");
            CallM(root, "addContent", {boxes[i]});
        }
        // The depths are set once the boxes are attached, over the order that attachment gave
        // them.
        for (int i = 0; i < 3; ++i)
            CallM(boxes[i], "setDepth", {R::R(c.z[i])});
        StepWith(root, {});
        Host().calls.clear();
        CallM(root, "render");
        std::string order;
        // "draw_set_colour " is 16 characters long, so the rest of the line is the box's number.
        for (const std::string& call : Host().calls)
            if (call.rfind("draw_set_colour ", 0) == 0)
                order += call.substr(16);
        EXPECT_EQ(order, c.order) << c.z[0] << " " << c.z[1] << " " << c.z[2];
        CallM(root, "destroy");
    }
}

// The composite draws the 16-pixel tiles that an element's box (one tile
// around) reaches; a moved element's old tiles are cleared by the redraw of
// its old box.
TEST_F(QuiMainTest, TheCompositeDrawsOnlyTheTilesElementsReach)
{
    Record();
    Gui() = GuiSize{256, 128};
    const RValue root = MainUi();
    const RValue a = New("QuiBox", {Params({{"width", R::R(8)}, {"height", R::R(8)}})});
    const RValue b = New("QuiBox", {Params({{"width", R::R(40)}, {"height", R::R(40)}})});
    CallM(b, "setPositionAbsolute");
    CallM(b, "setPosition", {R::R(200), R::R(80)});
    CallM(root, "addContent", {a});
    CallM(root, "addContent", {b});
    StepWith(root, {});
    // The parts drawn: surface x, y, w, h.
    auto parts = [&] {
        std::vector<std::array<double, 4>> out;
        for (const std::string& c : Host().calls) {
            std::array<double, 4> r{};
            // Four numbers read means a part of surface 7; other calls fail to match the format
            // and are passed over.
            if (std::sscanf(c.c_str(), "draw_surface_part_ext 7,%lf,%lf,%lf,%lf", &r[0], &r[1], &r[2], &r[3]) == 4)
                out.push_back(r);
        }
        return out;
    };
    // True if at least one drawn part holds the point. Far edges are exclusive, as with pixels.
    auto covered = [&](double x, double y) {
        for (const auto& r : parts())
            if (x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3])
                return true;
        return false;
    };
    CallM(root, "render");
    ASSERT_EQ(Num(Get(b, "x")), 200);
    // This box stays in the flow, so its place is read from the layout and not assumed.
    const double ax = Num(Get(a, "x")), ay = Num(Get(a, "y"));
    EXPECT_TRUE(covered(ax, ay) && covered(ax + 7, ay + 7));
    EXPECT_TRUE(covered(200, 80) && covered(239, 119));
    EXPECT_FALSE(covered(120, 60));  // between the two
    double area = 0;
    for (const auto& r : parts())
        area += r[2] * r[3];
    // The large box reaches tiles 12 to 14 by 5 to 7. With one tile around, cut at the bottom,
    // that is 5 x 4 tiles or 80 x 64 = 5120 pixels, so half the surface is a generous limit.
    EXPECT_LE(area, 256 * 128 / 2);
    EXPECT_EQ(CallsStarting("draw_surface_ext"), 0);

    Host().calls.clear();
    // The new box reaches x = 140, far from the point (220, 100) checked below, so that point can
    // be covered by a leftover mark alone. Its tile, 208 to 223 by 96 to 111, lies wholly inside
    // the old box.
    CallM(b, "setPosition", {R::R(100), R::R(40)});
    StepWith(root, {});
    CallM(root, "render");
    EXPECT_TRUE(covered(100, 40) && covered(139, 79));
    // The old box's whole tiles are clear again; a tile it only touched keeps
    // its mark (it may still hold pixels of another element's redraw).
    EXPECT_FALSE(covered(220, 100));
}

TEST_F(QuiMainTest, AClippingPanelCutsItsChildLessItsOffset)
{
    Record();
    const RValue root = MainUi();
    // The child starts at (110, 110) and is 100 wide, so it runs past the panel's far edge at 150
    // and has to be cut.
    const RValue panel = Box("panel", 100, 100, 50, 50), child = Box("child", 10, 10, 100, 100);
    CallM(root, "addContent", {panel});
    CallM(panel, "addContent", {child});
    StepWith(root, {});
    Put(panel, "draw_content_in_cutted_region", RValue::Bool(true));
    const RValue style = Style({});
    Put(panel, "style", style);
    // Written after the panel got the style, which works as both refer to the same struct. The
    // scissor is then 100 + 2, 100 + 3, 50 - 2 - 4 = 44 and 50 - 3 - 5 = 42.
    Put(style, "render_region_offset", Params({{"left", R::R(2)}, {"top", R::R(3)}, {"right", R::R(4)}, {"bottom", R::R(5)}}));
    Put(child, "draw", qfl::MethodValue(HookOf<kClick>, child.obj));
    // Emptied to show that the first render covers the root without a queued rectangle. The
    // child's replaced draw is then called once.
    Put(root, "rectangles_to_redraw", Array({}));
    CallM(root, "render");  // the first: the whole root
    EXPECT_EQ(Count("click child"), 1);
    EXPECT_TRUE(Called("gpu_set_scissor 102,103,44,42"));
}

TEST_F(QuiMainTest, TooltipAndGridOverlay)
{
    Record();
    const RValue root = MainUi();
    const RValue tipped = Box("tipped", 0, 0, 1920, 1080);
    CallM(root, "addContent", {tipped});
    CallM(tipped, "setTooltip", {R::S("hello")});
    StepWith(root, At(1910, 20));
    StepWith(root, At(1910, 20));
    // The tooltip belongs to the hovered element, so the hover is asserted before the text is
    // looked for.
    ASSERT_EQ(Get(root, "topmost_hovered_element").obj, tipped.obj);
    CallM(root, "render");
    // 40 x 16 held inside: x = 1920 - 40, y = 20 + 16.
    EXPECT_TRUE(Called("draw_text 1880,36,hello"));

    // The small boxes start in the top left corner and crowd cell 0_0, enough for the overlay to
    // cut its list short and print how many more there are.
    for (int i = 0; i < 20; ++i)
        CallM(root, "addContent", {Box(("e" + std::to_string(i)).c_str(), 0, 0, 5, 5)});
    StepWith(root, At(-5, -5));
    qfl::SetGlobal(Slot("qui_debug_render_grid"), RValue::Bool(true));
    Host().calls.clear();
    CallM(root, "render");
    EXPECT_TRUE(Called("draw_text 2,1,0_0"));
    EXPECT_TRUE(Called("draw_text 2,121,and 4 elements..."));
    // The overlay changes the font for its labels, and -1 puts the default back.
    EXPECT_TRUE(Called("draw_set_font -1"));
}

TEST_F(QuiMainTest, DestroyFreesAnExistingSurfaceAndResetsTheCounters)
{
    Record();
    RValue root = MainUi();
    CallM(root, "addContent", {Box("a", 0, 0, 5, 5)});
    // No render has happened, so there is no surface and the free must be left out. Further down a
    // root that has rendered frees its surface 7.
    CallM(root, "destroy");
    EXPECT_EQ(CallsStarting("surface_free"), 0);
    for (const char* counter : {"qui_element_count", "qui_id_count", "qui_max_z"})
        EXPECT_EQ(Num(qfl::Global(Slot(counter))), 0) << counter;
    root = MainUi();
    // With the counters back at 0, a new root gets the first id again.
    EXPECT_EQ(Num(Get(root, "element_id")), 0);
    CallM(root, "render");
    CallM(root, "destroy");
    EXPECT_TRUE(Called("surface_free 7"));
}

// ---- Containers, box, text ----

TEST_F(QuiMainTest, RowsAndColumnsLayOutAlongTheirAxisWithoutPadding)
{
    const RValue root = MainUi();
    const RValue style = Style({Params({{"padding", R::R(9)}})});
    CallM(root, "setStyle", {style});
    const RValue row = New("QuiRow", {}), column = New("QuiColumn", {});
    CallM(row, "setPadding", {R::R(5)});  // overwritten at attachment
    // Two 30 x 30 children in each container: a difference of exactly 30 between them means that
    // neither padding nor a gap was put in between.
    for (const RValue* c : {&row, &column})
        for (int i = 0; i < 2; ++i)
            CallM(*c, "addContent", {Base({Params({{"width", R::R(30)}, {"height", R::R(30)}})})});
    CallM(root, "addContent", {row});
    CallM(root, "addContent", {column});
    (void)style;
    StepWith(root, {});
    const RValue rk = Get(row, "content"), ck = Get(column, "content");
    EXPECT_EQ(Num(Get(Item(rk, 1), "x")) - Num(Get(Item(rk, 0), "x")), 30);
    EXPECT_EQ(Num(Get(Item(rk, 1), "y")), Num(Get(Item(rk, 0), "y")));
    EXPECT_EQ(Num(Get(Item(ck, 1), "y")) - Num(Get(Item(ck, 0), "y")), 30);
    // Neither the row's earlier 5 nor the style's 9 shows, since attachment sets the container's
    // padding itself.
    EXPECT_EQ(Num(Get(Item(rk, 0), "x")), Num(Get(row, "x")));  // no padding
    CallM(row, "setPadding", {R::R(3)});  // after attachment: kept
    StepWith(root, {});
    EXPECT_EQ(Num(Get(Item(rk, 0), "x")) - Num(Get(row, "x")), 3);
    EXPECT_TRUE(Truth(Get(row, "ignore_mouse")));

    // A click on a container's empty area reaches the element beneath.
    const RValue under = Box("under", 1000, 500, 200, 200);
    // Same rectangle as "under" and added after it, so it lies on top. It is passed over because
    // containers ignore the mouse.
    const RValue over = New("QuiContainer", {Params({{"x", R::R(1000)}, {"y", R::R(500)}, {"width", R::R(200)}, {"height", R::R(200)}})});
    CallM(root, "addContent", {under});
    CallM(root, "addContent", {over});
    StepWith(root, At(1100, 600));
    StepWith(root, At(1100, 600));
    EXPECT_EQ(Get(root, "topmost_hovered_element").obj, under.obj);
}

TEST_F(QuiMainTest, AnAbsoluteContainerLeavesTheFlow)
{
    const RValue root = MainUi();
    const RValue column = New("QuiColumn", {});
    const RValue first = Base({Params({{"width", R::R(10)}, {"height", R::R(10)}})});
    const RValue absolute = New("QuiAbsoluteContainer", {Params({{"x", R::R(0)}, {"y", R::R(0)}, {"width", R::R(30)}, {"height", R::R(30)}})});
    const RValue second = Base({Params({{"width", R::R(10)}, {"height", R::R(10)}})});
    CallM(column, "addContent", {first});
    CallM(column, "addContent", {absolute});
    CallM(column, "addContent", {second});
    CallM(root, "addContent", {column});
    StepWith(root, {});
    // The second child follows the first directly, 10 lower. Had the 30-high absolute container
    // stayed in the flow, the difference would be at least 40.
    EXPECT_EQ(Num(Get(second, "y")) - Num(Get(first, "y")), 10);
}

TEST_F(QuiMainTest, BoxDefaultsAndItsAlphaThroughTheDrawState)
{
    Record();
    const RValue plain = New("QuiBox", {});
    EXPECT_EQ(Num(Get(plain, "color")), 0);
    EXPECT_EQ(Num(Get(plain, "alpha")), 0.5);
    // A key that is present but undefined counts as absent, so the default of 0.5 stands.
    const RValue undefinedKeys = New("QuiBox", {Params({{"color", RValue::Undefined()}, {"alpha", RValue::Undefined()}})});
    EXPECT_EQ(Num(Get(undefinedKeys, "alpha")), 0.5);
    // The setters return the box, which allows the chain. The alpha of 2 is stored and passed on
    // to the draw state without a clamp.
    EXPECT_EQ(CallM(CallM(plain, "setColor", {R::R(255)}), "setAlpha", {R::R(2)}).obj, plain.obj);
    EXPECT_EQ(Num(Get(plain, "alpha")), 2);
    CallM(plain, "draw");
    EXPECT_TRUE(Called("draw_set_alpha 2"));
    EXPECT_TRUE(Called("draw_set_colour 255"));
}

TEST_F(QuiMainTest, TextAnchorsValuesAndOverflowModes)
{
    Record();
    const RValue empty = New("QuiText", {});
    EXPECT_EQ(Str(Get(empty, "value")), "");
    EXPECT_EQ(Num(Get(empty, "text_valign")), 1);
    EXPECT_EQ(Str(Get(New("QuiText", {Params({{"value", R::R(5)}})}), "value")), "5");

    // The anchor is x + halign * width / 2, and likewise for y: with x 10 and width 40, the values
    // 0, 1 and 2 give 10, 30 and 50. An alignment outside those leaves the anchor at 0.
    const struct {
        double halign, valign, ax, ay;
    } anchors[] = {{0, 0, 10, 20}, {1, 1, 30, 40}, {2, 2, 50, 60}, {7, 7, 0, 0}, {0, 2, 10, 60}, {2, 0, 50, 20}};
    for (const auto& a : anchors) {
        const RValue t = New("QuiText", {Params({{"value", R::S("ab")}, {"text_halign", R::R(a.halign)},
                                                 {"text_valign", R::R(a.valign)}})});
        // The text has no root here, so the style and the laid-out box that a step would provide
        // are written by hand.
        Put(t, "style", Style({}));
        for (const auto& [m, v] : {std::pair{"x", 10.0}, {"y", 20.0}, {"width", 40.0}, {"height", 40.0}})
            Put(t, m, R::R(v));
        Host().calls.clear();
        CallM(t, "draw");
        EXPECT_TRUE(Called("draw_text " + Num(a.ax) + "," + Num(a.ay) + ",ab")) << a.halign << " " << a.valign;
    }

    // Draws one text in a box at the origin and returns a copy of the recorded calls, so the
    // result outlives the clearing done by the next use.
    auto drawn = [&](const char* value, double overflow, double w, double h) {
        const RValue t = New("QuiText", {Params({{"value", R::S(value)}, {"overflow", R::R(overflow)},
                                                 {"text_halign", R::R(0)}, {"text_valign", R::R(0)}})});
        Put(t, "style", Style({}));
        for (const auto& [m, v] : {std::pair{"x", 0.0}, {"y", 0.0}, {"width", w}, {"height", h}})
            Put(t, m, R::R(v));
        Host().calls.clear();
        CallM(t, "draw");
        return Host().calls;
    };
    auto has = [](const std::vector<std::string>& calls, const std::string& c) {
        return std::find(calls.begin(), calls.end(), c) != calls.end();
    };
    bool cut = false;
    // Ten characters of 8 px need 80 and the box has 40. The check asks for the dots and a fitting
    // width, not for an exact cut. The prefix "draw_text 0,0," is 14 characters long.
    for (const std::string& c : drawn("abcdefghij", 0, 40, 16))
        if (c.rfind("draw_text 0,0,", 0) == 0) {
            const std::string text = c.substr(14);
            cut = text.size() >= 3 && text.substr(text.size() - 3) == "..." && TextWidth(text) <= 40;
        }
    EXPECT_TRUE(cut);
    EXPECT_TRUE(has(drawn("abc", 0, 40, 16), "draw_text 0,0,abc"));
    // Scaling fits the text to the box, 40 / 80 = 0.5, but does not enlarge it: two characters in
    // 400 px keep a scale of 1.
    EXPECT_TRUE(has(drawn("abcdefghij", 2, 40, 100), "draw_text_transformed 0,0,abcdefghij,0.5,0.5,0"));
    EXPECT_TRUE(has(drawn("ab", 2, 400, 100), "draw_text_transformed 0,0,ab,1,1,0"));
    const auto none = drawn("ab", 7, 40, 40);
    // An unknown overflow mode draws no text in whatever form, as the prefix matches the scaled
    // and wrapped calls too, yet the alignment call is still made.
    EXPECT_EQ(std::count_if(none.begin(), none.end(), [](const std::string& c) { return c.rfind("draw_text", 0) == 0; }), 0);
    EXPECT_TRUE(has(none, "draw_set_halign 0"));
    // wrap_scale: when no probe fits, the last probe (just above 0.1).
    const auto tiny = drawn(std::string(400, 'x').c_str(), 3, 8, 1);
    bool small = false;
    for (const std::string& c : tiny)
        if (c.rfind("draw_text_ext_transformed", 0) == 0) {
            // The line ends with the two scales and the angle. The search starts before the last
            // comma, which relies on the angle being one character, and goes back two commas to
            // the horizontal scale; stod then stops at the comma after it.
            const double scale = std::stod(c.substr(c.rfind(',', c.rfind(',', c.size() - 3) - 1) + 1));
            small = scale > 0.1 && scale < 0.11;
        }
    EXPECT_TRUE(small);
}

}  // namespace
}  // namespace quitest
