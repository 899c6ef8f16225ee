// The element base: construction, the method table, events and the layout
// requests to the root controller.
#include "QuiFixture.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

// An empty subclass of the fixture: GoogleTest uses the class name as the suite name, so these
// tests are grouped apart from others built on QuiTest and still get its set-up.
class QuiBaseTest : public QuiTest {};

// ---- Registration ----

struct MethodRow {
    const char* name;
    // True for rows that come from QFL_STATIC and false for rows from QFL_BOUND. The tests use it
    // to decide where a method has to be found.
    bool isStatic;
};
// Built by including the method list with the three macros defined to emit rows, so the order here
// is the order of the list. QFL_NESTED expands to nothing, so nested functions add no row and
// don't count towards the totals.
const MethodRow kMethods[] = {
#define QFL_STATIC(name, position) {#name, true},
#define QFL_BOUND(member, function) {#member, false},
#define QFL_NESTED(function, name)
#include "qui/QuiBase_Methods.inc"
#undef QFL_STATIC
#undef QFL_BOUND
#undef QFL_NESTED
};

// The table as the library's source defines it: 95 static methods, then the
// seven members bound to each element.
TEST_F(QuiBaseTest, MethodTableGolden)
{
    // The literals join into one string, so every piece but the last has to end in a space;
    // without it two names would run together and the comparison would fail. The order of names
    // counts too.
    const char* kStatic =
        "addEvent removeEvent _dispatchEvent get getData getStyle getFirst getLast set setData setName "
        "setPositionType setPositionAbsolute setPosX setPosY setPosR setPosB setPosition setWidth setHeight setSize "
        "setFullSize setMinWidth setMaxWidth setMinHeight setMaxHeight setMinMaxSize setMargin setPadding setGap "
        "setBorder setFlexDirection setFlexWrap setFlexGrow setFlexShrink setFlexJustifyContent setFlexAlignItems "
        "setFlexAlignContent setFlexAlignSelf setFlexDisplay setContainer setFocus setTooltip bindVariable setStyle "
        "setStyleChilds setNeedToUpdateContent setVisible setVisibilitySwitching setRenderRegionOffset "
        "setMouseIgnore setMouseIgnoreAll setDepth bringToFront _initElement _initFlexNode _addDelayedContent "
        "_renderDebugRectangles _renderDebugRectPadding _renderDebugRectBorder _renderDebugRectMargin "
        "_renderDebugInfo _renderDebug _drawDebugText _truncateTextToFitWidth _drawTruncatedText "
        "_registerElementName _deleteElementName _addToScreenGrid _deleteFromScreenGrid _updateScreenGrid "
        "_propagateVisibleRegionState _cleanupScreenGrid _updateViewRegion _applyStyles _calculateLayout _updateFlex "
        "_updateFromBindedVariable _updateToBindedVariable _recalculateDepthArray update render centerContent "
        "removeFocus activate deactivate updateMainUiSurface updateMainUiFlex isMouseHovered isMouseHoveredExc "
        "isMouseHoveredParents isMouseHoveredChilds hide show _destroyAllNestedElements";
    const char* kBound = "getContainer getContent _compareDepthArrays addContent addContentOriginal destroyContent destroy";
    std::string statics, bound;
    // Static names get a space in front, except the first, while bound names get a space behind.
    // That is why the bound string is compared with kBound plus one trailing space and the static
    // string with kStatic as it stands.
    for (const MethodRow& row : kMethods)
        (row.isStatic ? statics : bound) += std::string(statics.empty() || !row.isStatic ? "" : " ") + row.name +
                                            (row.isStatic ? "" : " ");
    EXPECT_EQ(statics, kStatic);
    EXPECT_EQ(bound, std::string(kBound) + " ");
    // Statics first, then the bound members.
    int firstBound = 0;
    while (kMethods[firstBound].isStatic)
        ++firstBound;
    // With 102 rows and the seven names of kBound, 95 rows are static. Finding all 95 before the
    // first bound row therefore proves that no static row comes later.
    EXPECT_EQ(firstBound, 95);
    EXPECT_EQ(int(std::size(kMethods)), 102);
}

// The element finds every static method through its static struct, holds
// the bound ones itself, and the two kinds stay apart.
TEST_F(QuiBaseTest, StaticAndBoundMethods)
{
    const RValue e = Base();
    // The names the element holds itself. A static method can be read through Get yet must be
    // missing from this set, while a bound one must be in it.
    const std::set<std::string> own = MemberNames(e);
    for (const MethodRow& row : kMethods) {
        const RValue m = Get(e, row.name);
        EXPECT_TRUE(Truth(CallBuiltin("is_method", {m}))) << row.name;
        EXPECT_EQ(own.count(row.name), row.isStatic ? 0u : 1u) << row.name;
    }
    EXPECT_EQ(Str(CallBuiltin("instanceof", {e})), "QuiBase");
    // Two elements share the static methods and hold their own bound ones.
    const RValue f = Base();
    // Comparing object pointers tells sharing from equality: both elements reach the same function
    // object for a static, but a bound method is a separate object for each element because it
    // carries its own self.
    EXPECT_EQ(Get(e, "setPosX").obj, Get(f, "setPosX").obj);
    EXPECT_NE(Get(e, "getContainer").obj, Get(f, "getContainer").obj);
}

// ---- Construction ----

std::vector<double> Geometry(const RValue& e)
{
    std::vector<double> out;
    for (const char* m : {"x", "y", "r", "b", "width", "height", "min_width", "min_height", "max_width", "max_height"})
        out.push_back(Num(Get(e, m)));
    return out;
}

// No argument, an undefined argument and an empty struct must all lead to the same element: -1 for
// the first eight numbers, 10000 for the two maximums, and no report.
TEST_F(QuiBaseTest, DefaultsAlike)
{
    const std::vector<double> expected = {-1, -1, -1, -1, -1, -1, -1, -1, 10000, 10000};
    for (const RValue& e : {Base(), Base({R::U()}), Base({Params({})})}) {
        EXPECT_EQ(Geometry(e), expected);
        EXPECT_EQ(Str(Get(e, "name")), "");
        EXPECT_TRUE(Reports().empty());
    }
}

// The long key wins over the short one: width 50 with w 100 gives 50. An undefined width counts as
// absent, so w's 100 is used. A null pointer for x gives the default -1, whereas a min_height of 0
// is a real value and must not be replaced by -1.
TEST_F(QuiBaseTest, ParameterKeys)
{
    struct Case {
        const char* what;
        RValue params;
        const char* member;
        double expected;
    } cases[] = {
        {"w alone", Params({{"w", R::R(100)}}), "width", 100},
        {"width before w", Params({{"width", R::R(50)}, {"w", R::R(100)}}), "width", 50},
        {"width undefined", Params({{"width", R::U()}, {"w", R::R(100)}}), "width", 100},
        {"h alone", Params({{"h", R::R(30)}}), "height", 30},
        {"null pointer", Params({{"x", RValue::Ptr(nullptr)}}), "x", -1},
        {"max undefined", Params({{"max_width", R::U()}}), "max_width", 10000},
        {"zero kept", Params({{"min_height", R::R(0)}}), "min_height", 0},
        {"r", Params({{"r", R::R(7)}}), "r", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Num(Get(Base({c.params}), c.member)), c.expected) << c.what;
    EXPECT_EQ(Str(Get(Base({Params({{"name", R::S("ok")}})}), "name")), "ok");
}

// A number in place of the struct prints one line and construction still completes, but by another
// path: both maximums end at -1, not at the 10000 that a missing or undefined argument gives.
TEST_F(QuiBaseTest, NumberParameterPrintsAndKeepsBareDefaults)
{
    const RValue e = Base({R::R(5)});
    // Has to stop the test on failure, since the next line reads the first entry.
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_EQ(DebugLines()[0], "[14:7:9][QUESS_UI.ERROR..QuiBase: A structure with parameters was expected, but a "
                               "number was received!]: ");
    EXPECT_EQ(Num(Get(e, "max_width")), -1);
    EXPECT_EQ(Num(Get(e, "max_height")), -1);
}

TEST_F(QuiBaseTest, IdsAndCounter)
{
    // The counters are read before any element is made and later checks are relative to them, so
    // the test doesn't depend on how many elements exist already. The first new element takes the
    // current id and the second the one after it.
    const RValue count = qfl::Global(qfl::var_qui_element_count), ids = qfl::Global(qfl::var_qui_id_count);
    const RValue a = Base(), b = Base();
    EXPECT_EQ(Num(Get(a, "element_id")), Num(ids));
    EXPECT_EQ(Num(Get(b, "element_id")), Num(ids) + 1);
    EXPECT_EQ(Num(qfl::Global(qfl::var_qui_element_count)), Num(count) + 2);
    // The root controller's destroy handler starts the counters over.
    const RValue root = Root();
    // Sent as an event, without destroying the root itself, so only what the handler does to the
    // counters is seen.
    CallM(root, "_dispatchEvent", {R::S("destroy")});
    EXPECT_EQ(Num(qfl::Global(qfl::var_qui_id_count)), 0);
    // Each of these two checks creates an element of its own. They take ids 0 and 1, and they are
    // the 2 that the element count shows afterwards.
    EXPECT_EQ(Num(Get(Base(), "element_id")), 0);
    EXPECT_EQ(Num(Get(Base(), "element_id")), 1);
    EXPECT_EQ(Num(qfl::Global(qfl::var_qui_element_count)), 2);
    EXPECT_EQ(Num(qfl::Global(qfl::var_qui_max_z)), 0);
}

// The layout node's data must lead back to the very element that owns the node, so code that holds
// only a node can find its element.
TEST_F(QuiBaseTest, FlexNodeLinksBack)
{
    const RValue e = Base({Params({{"name", R::S("panel")}})});
    const RValue node = Get(e, "flex_node");
    const RValue data = CallBuiltin("flexpanel_node_get_data", {node});
    EXPECT_EQ(Get(data, "element").obj, e.obj);
    EXPECT_EQ(Str(CallBuiltin("flexpanel_node_get_name", {node})), "");
}

TEST_F(QuiBaseTest, MembersAsASet)
{
    // Compared as a set: order is free, but a missing member and an extra one both fail. The last
    // seven names are the bound methods; static methods don't belong here because the element
    // doesn't hold them itself.
    const std::set<std::string> expected = {
        "element_id", "name", "value", "data", "style", "style_overrides", "x", "y", "r", "b", "z", "start_x",
        "start_y", "prev_x", "prev_y", "width", "height", "prev_w", "prev_h", "min_width", "min_height", "max_width",
        "max_height", "auto_x", "auto_y", "auto_width", "auto_height", "parent", "content", "delayed_content",
        "container", "container_original", "deactivated", "visible", "visibility_switching", "has_focus",
        "inside_parent", "ignore_mouse", "ignore_mouse_all", "render_content_enabled", "need_to_update_content",
        "main_ui", "tooltip", "binded_variable", "is_pressed", "is_mouse_hovered", "is_adding",
        "is_custom_style_setted", "is_destroyed", "is_initialized", "draw_content_in_cutted_region",
        "render_region_offset", "flex_node", "_grid_location", "grid_previous_x1", "grid_previous_y1",
        "grid_previous_x2", "grid_previous_y2", "view_region", "prev_view_region", "is_visible_in_region",
        "nesting_level", "depth_array", "can_drag", "is_dragging", "drag_offset_x", "drag_offset_y", "step",
        "preDraw", "draw", "event_listeners", "getContainer", "getContent", "_compareDepthArrays", "addContent",
        "addContentOriginal", "destroyContent", "destroy"};
    const RValue e = Base();
    EXPECT_EQ(MemberNames(e), expected);
    // A few defaults that the other parts rely on.
    EXPECT_EQ(Get(e, "container").obj, e.obj);
    EXPECT_EQ(TypeOf(Get(e, "visible")), "bool");
    EXPECT_EQ(Num(Get(e, "inside_parent")), 2);
    EXPECT_EQ(Length(Get(e, "content")), 0);
    EXPECT_EQ(MemberNames(Get(e, "render_region_offset")), (std::set<std::string>{"left", "right", "top", "bottom"}));
    const RValue region = Get(e, "view_region");
    EXPECT_EQ(Num(Get(region, "x2")), 10000);
    // The current and previous regions have to be two structs. If they were one, writing the
    // current region would also change the previous one and no difference could be seen.
    EXPECT_NE(region.obj, Get(e, "prev_view_region").obj);
    // The bound function's self is identified by its element id, which shows that it was bound to
    // this element and not to another.
    EXPECT_EQ(Get(CallBuiltin("method_get_self", {Get(e, "addContentOriginal")}), "element_id").real,
              Get(e, "element_id").real);
}

// An element held by a global keeps its nested structs, arrays and bound
// functions through young and full collections.
TEST_F(QuiBaseTest, SurvivesCollections)
{
    const NameSlot held = Slot("qui_test_held");
    // The global is what keeps the element reachable, so the collections below test whether
    // everything hanging from it is followed as well.
    qfl::SetGlobal(held, Base({Params({{"w", R::R(12)}})}));
    GC_Collect(0);
    GC_CollectFull();
    const RValue e = qfl::Global(held);
    EXPECT_EQ(Num(Get(e, "width")), 12);
    EXPECT_EQ(Num(Get(Get(e, "render_region_offset"), "left")), 0);
    EXPECT_EQ(Num(Get(Get(e, "prev_view_region"), "y2")), 10000);
    EXPECT_EQ(CallM(e, "getContent").obj, Get(e, "content").obj);
    EXPECT_EQ(Get(CallBuiltin("flexpanel_node_get_data", {Get(e, "flex_node")}), "element").obj, e.obj);
    // The click list is created only now, after the element has been through both collections. The
    // next collection checks that a new list reached through an older element is kept.
    CallM(e, "addEvent", {R::S("click"), qfl::MethodValue(qfl::quibase::anon_7993, e.obj)});
    GC_Collect(0);
    EXPECT_EQ(Length(Get(Get(e, "event_listeners"), "click")), 1);
    // Clears the global so that the element isn't kept alive after this test.
    qfl::SetGlobal(held, R::U());
}

// getContent goes through the element's current getContainer member. Once that is replaced by a
// function bound to inner, the call on e returns inner's own content array, the same object and
// not a copy.
TEST_F(QuiBaseTest, GetContentFollowsGetContainer)
{
    const RValue e = Base(), inner = Base();
    CallBuiltin("array_push", {Get(inner, "content"), R::R(42)});
    EXPECT_EQ(Length(CallM(e, "getContent")), 0);
    Put(e, "getContainer", qfl::MethodValue(qfl::quibase::anon_7993, inner.obj));
    EXPECT_EQ(CallM(e, "getContent").obj, Get(inner, "content").obj);
}

// Either x or r turns auto_x off, and b turns auto_y off; w and h do the same for the automatic
// width and height. With b 1, w 20 and h 4, only auto_x stays true.
TEST_F(QuiBaseTest, InitElementAutoFlags)
{
    struct Case {
        RValue params;
        bool autoX, autoY, autoWidth, autoHeight;
    } cases[] = {
        {Params({{"x", R::R(10)}}), false, true, true, true},
        {Params({{"r", R::R(5)}}), false, true, true, true},
        {Params({}), true, true, true, true},
        {Params({{"b", R::R(1)}, {"w", R::R(20)}, {"h", R::R(4)}}), true, false, false, false},
    };
    const RValue root = Root();
    for (const Case& c : cases) {
        const RValue e = Base({c.params});
        // The flags are read after attaching to the root, by which time the element must also
        // report itself initialized.
        Attach(e, root);
        EXPECT_EQ(Truth(Get(e, "auto_x")), c.autoX);
        EXPECT_EQ(Truth(Get(e, "auto_y")), c.autoY);
        EXPECT_EQ(Truth(Get(e, "auto_width")), c.autoWidth);
        EXPECT_EQ(Truth(Get(e, "auto_height")), c.autoHeight);
        EXPECT_TRUE(Truth(Get(e, "is_initialized")));
    }
}

// ---- Events ----

struct Calls {
    std::vector<std::string> log;
    // Kept beside the log because the handlers are plain functions and capture nothing: they find
    // the element and the method values to add or remove here.
    RValue element, handlerA, handlerB, handlerC;
};
Calls& Log()
{
    static Calls calls;
    return calls;
}

// One handler per letter, so the log shows which ran and in what order. Data 7 gives "A7", and a
// call without a number gives just "A".
template <char Tag>
RValue& Handler(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    const RValue& data = qfl::Arg(argc, args, 1);
    std::string entry(1, Tag);
    // A wrong first argument changes the entry, for example to "A!element7", so comparing the log
    // also checks what the handlers were passed.
    if (qfl::Arg(argc, args, 0).obj != Log().element.obj)
        entry += "!element";
    if (data.Kind() == VALUE_REAL)
        entry += std::to_string(int(data.real));
    Log().log.push_back(entry);
    result = RValue::Undefined();
    return result;
}

// Removes itself from "click".
RValue& SelfRemover(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    Handler<'A'>(self, other, result, argc, args);
    // Runs while the dispatch is still walking the list. With A, B, C, removing A moves B into the
    // place just visited, so the walk goes on to C and the log reads A7, C7. It relies on handlerA
    // being the very value that was added.
    CallM(Log().element, "removeEvent", {R::S("click"), Log().handlerA});
    return result;
}

// Adds C to "click".
RValue& Adder(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    Handler<'A'>(self, other, result, argc, args);
    // The list grows from A, B, C to A, B, C, C during the dispatch, and the added entry is
    // reached in the same pass, so C7 is logged twice.
    CallM(Log().element, "addEvent", {R::S("click"), Log().handlerC});
    return result;
}

TEST_F(QuiBaseTest, Events)
{
    using Script = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);
    struct Case {
        const char* what;
        Script first;
        int addFirst;       // times the first handler is added
        // A single removal must leave no call to the handler, even when it was added twice: the
        // expected log is then B7, C7.
        bool removeFirst;   // removed once before the dispatch
        // Handlers are matched by the method value, not by the function behind it, so a second
        // value made from the same function removes nothing and A still runs.
        bool removeTwin;    // a different value with the same code removed
        const char* name;   // dispatched name
        std::vector<std::string> expected;
    } cases[] = {
        {"in order with (element, data)", Handler<'A'>, 1, false, false, "click", {"A7", "B7", "C7"}},
        {"added twice, removed once", Handler<'A'>, 2, true, false, "click", {"B7", "C7"}},
        {"twin removes nothing", Handler<'A'>, 1, false, true, "click", {"A7", "B7", "C7"}},
        {"self-removal skips the next", SelfRemover, 1, false, false, "click", {"A7", "C7"}},
        {"added during dispatch runs", Adder, 1, false, false, "click", {"A7", "B7", "C7", "C7"}},
        {"a name with no list", Handler<'A'>, 1, false, false, "hover", {}},
    };
    for (const Case& c : cases) {
        Calls& calls = Log();
        // Clears the log and the values of the previous case; otherwise old entries would be
        // compared with this case's expected list.
        calls = Calls{};
        calls.element = Base();
        // The handlers are stored before the dispatch because SelfRemover and Adder read them from
        // here while they run.
        calls.handlerA = qfl::MethodValue(c.first, nullptr);
        calls.handlerB = qfl::MethodValue(Handler<'B'>, nullptr);
        calls.handlerC = qfl::MethodValue(Handler<'C'>, nullptr);
        for (int i = 0; i < c.addFirst; ++i)
            EXPECT_EQ(CallM(calls.element, "addEvent", {R::S("click"), calls.handlerA}).obj, calls.element.obj);
        CallM(calls.element, "addEvent", {R::S("click"), calls.handlerB});
        CallM(calls.element, "addEvent", {R::S("click"), calls.handlerC});
        if (c.removeFirst) {
            EXPECT_EQ(CallM(calls.element, "removeEvent", {R::S("click"), calls.handlerA}).obj, calls.element.obj);
        }
        if (c.removeTwin)
            CallM(calls.element, "removeEvent", {R::S("click"), qfl::MethodValue(c.first, nullptr)});
        // The dispatch gives undefined and not the element, so unlike addEvent and removeEvent it
        // can't be chained.
        EXPECT_TRUE(IsUndefinedValue(CallM(calls.element, "_dispatchEvent", {R::S(c.name), R::R(7)})));
        EXPECT_EQ(calls.log, c.expected) << c.what;
    }
    // Removing from a name with no list does nothing and chains.
    const RValue e = Base();
    EXPECT_EQ(CallM(e, "removeEvent", {R::S("none"), Log().handlerB}).obj, e.obj);
    // Removing from an unknown name must not leave an empty list behind under that name.
    EXPECT_TRUE(MemberNames(Get(e, "event_listeners")).empty());
    // The log is static and outlives the test, so it is emptied to drop the element and handlers
    // it holds.
    Log() = Calls{};
}

// A second dispatch after a self-removal reaches the handler it skipped.
TEST_F(QuiBaseTest, SkipLastsOneDispatch)
{
    Calls& calls = Log();
    calls = Calls{};
    calls.element = Base();
    calls.handlerA = qfl::MethodValue(SelfRemover, nullptr);
    calls.handlerB = qfl::MethodValue(Handler<'B'>, nullptr);
    CallM(calls.element, "addEvent", {R::S("click"), calls.handlerA});
    CallM(calls.element, "addEvent", {R::S("click"), calls.handlerB});
    // The first pass runs A, which removes itself and makes the walk miss B. The second pass finds
    // B alone in the list. No data is sent, so the entries have no digit.
    CallM(calls.element, "_dispatchEvent", {R::S("click")});
    CallM(calls.element, "_dispatchEvent", {R::S("click")});
    EXPECT_EQ(calls.log, (std::vector<std::string>{"A", "B"}));
    calls = Calls{};
}

// ---- Requests ----

TEST_F(QuiBaseTest, NeedToUpdateContent)
{
    // Attached below as a chain, root to a to b to c, so that a request from c has three elements
    // above it.
    const RValue root = Root(), a = Base(), b = Base(), c = Base();
    Attach(a, root);
    Attach(b, a);
    Attach(c, b);
    auto flagged = [&] {
        int n = 0;
        for (const RValue& e : {root, a, b, c})
            n += Truth(Get(e, "need_to_update_content"));
        return n;
    };
    // Without an argument only c itself is marked, which gives a count of 1. With true the mark
    // also reaches b, a and the root, which gives 4.
    EXPECT_EQ(CallM(c, "setNeedToUpdateContent").obj, c.obj);
    EXPECT_EQ(flagged(), 1);
    CallM(c, "setNeedToUpdateContent", {RValue::Bool(true)});
    EXPECT_EQ(flagged(), 4);
}

// Requests wait in the root's queue. A plain call queues the caller, and repeating it adds
// nothing. With true the caller's parent is queued instead: undefined for the root, which has
// none, and the root for the child. The queue ends as undefined, child, root.
TEST_F(QuiBaseTest, UpdateMainUiFlex)
{
    const RValue root = Root(), child = Base(), loose = Base();
    Attach(child, root);
    EXPECT_EQ(CallM(root, "updateMainUiFlex", {RValue::Bool(true)}).obj, root.obj);
    ASSERT_EQ(Length(Queue(root)), 1);
    EXPECT_TRUE(IsUndefinedValue(Item(Queue(root), 0)));
    CallM(child, "updateMainUiFlex");
    CallM(child, "updateMainUiFlex");
    CallM(child, "updateMainUiFlex", {RValue::Bool(true)});
    ASSERT_EQ(Length(Queue(root)), 3);
    EXPECT_EQ(Item(Queue(root), 1).obj, child.obj);
    EXPECT_EQ(Item(Queue(root), 2).obj, root.obj);
    // An element that was not attached has no root to ask: the call still returns the element, and
    // the queue stays at three.
    EXPECT_EQ(CallM(loose, "updateMainUiFlex", {RValue::Bool(true)}).obj, loose.obj);
    EXPECT_EQ(Length(Queue(root)), 3);
}

}  // namespace
}  // namespace quitest
