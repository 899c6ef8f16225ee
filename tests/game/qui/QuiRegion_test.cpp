// Styles and redraw requests, the layout read-back, view regions and the
// root controller's screen grid.
#include "QuiFixture.h"

#include "Files/Code/Code_Array.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

class QuiRegionTest : public QuiTest {};

// Reads the four corners out as plain numbers in the order x1, y1, x2, y2, so a region can be
// compared whole and a copy taken earlier does not follow later changes to the struct. Pass
// "prev_view_region" as member for the other region.
std::vector<double> Region(const RValue& e, const char* member = "view_region")
{
    const RValue r = Get(e, member);
    return {Num(Get(r, "x1")), Num(Get(r, "y1")), Num(Get(r, "x2")), Num(Get(r, "y2"))};
}
// Returns the cell keys in the order the element stores them. The order counts in the comparisons
// below, so do not sort here. The member must hold an array: after _cleanupScreenGrid it is the
// number -1, and ReadBackTree checks the kind before it calls this.
std::vector<std::string> Keys(const RValue& e)
{
    std::vector<std::string> out;
    const RValue keys = Get(e, "_grid_location");
    for (int i = 0; i < Length(keys); ++i)
        out.push_back(Str(Item(keys, i)));
    return out;
}
// Copies each requested rectangle out as x1, y1, x2, y2, the same order that Region gives, so a
// request can be compared directly with an element's region.
std::vector<std::vector<double>> Redraws(const RValue& root)
{
    std::vector<std::vector<double>> out;
    const RValue rects = Get(root, "redraw_rects");
    for (int i = 0; i < Length(rects); ++i) {
        const RValue r = Item(rects, i);
        out.push_back({Num(Item(r, 0)), Num(Item(r, 1)), Num(Item(r, 2)), Num(Item(r, 3))});
    }
    return out;
}
// Empties the root's own array in place. Laying an element out may leave requests behind, so tests
// call this just before the step they measure; otherwise their counts would include the setup.
void ClearRedraws(const RValue& root) { CallBuiltin("array_resize", {Get(root, "redraw_rects"), R::R(0)}); }
// Counts by object identity, not by equal contents, so a result of 2 means the same element was
// entered twice in that cell.
int CountIn(const RValue& root, const char* key, const RValue& e)
{
    const RValue cell = Get(Get(root, "_screen_grid"), key);
    int n = 0;
    for (int i = 0; i < Length(cell); ++i)
        n += Item(cell, i).obj == e.obj;
    return n;
}
// An element with a requested position and size. The position is an offset from where the layout
// would put it, so boxes in one parent still stack: each starts below the height of those before
// it, plus its own y.
RValue Box(double x, double y, double w, double h)
{
    return QuiTest::Base({QuiTest::Params({{"x", R::R(x)}, {"y", R::R(y)}, {"width", R::R(w)}, {"height", R::R(h)}})});
}
// An element laid out on its own under a fresh root.
RValue LaidOut(const RValue& root, const RValue& e)
{
    // The element has to be in the tree before the step runs, since the step is what lays it out
    // and fills in x, width, the regions and the grid cells that tests read afterwards.
    CallM(root, "addContent", {e});
    QuiTest::Step(root);
    return e;
}
// For the built-ins that answer with a struct, such as the margin and padding getters. The gap and
// border getters return a plain number, so the tests read those without this helper.
double EdgeLength(const RValue& e, const char* getter, int edge)
{
    return Num(Get(CallBuiltin(getter, {Get(e, "flex_node"), R::R(edge)}), "value"));
}

// "<event> x/prev_x w/prev_w" as a handler sees them.
std::vector<std::string>& Events()
{
    // Handlers are plain functions with no captured data, so they write to a function-local
    // static. It outlives a test, and whoever reads it has to clear it first.
    static std::vector<std::string> events;
    return events;
}
// The event name is a template argument because a handler cannot carry data of its own; each value
// gives a separate function. The members are read while the event is being raised, so the text
// shows which prev_ values have already been brought up to date at that moment.
template <char kWhich>
RValue& Record(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    const RValue e = qfl::Arg(argc, args, 0);
    char text[128];
    std::snprintf(text, sizeof text, "%s %g/%g %g/%g", kWhich == 'p' ? "position" : "size", Num(Get(e, "x")),
                  Num(Get(e, "prev_x")), Num(Get(e, "width")), Num(Get(e, "prev_w")));
    Events().push_back(text);
    result = RValue::Undefined();
    return result;
}
void Listen(const RValue& e)
{
    CallM(e, "addEvent", {R::S("position_update"), qfl::MethodValue(Record<'p'>, nullptr)});
    CallM(e, "addEvent", {R::S("size_update"), qfl::MethodValue(Record<'s'>, nullptr)});
}

// ---- Styles ----

TEST_F(QuiRegionTest, SetStyle)
{
    const RValue root = Root(), panel = LaidOut(root, Box(10, 10, 100, 50));
    ClearRedraws(root);
    EXPECT_EQ(CallM(panel, "setStyle", {Params({{"padding", R::R(8)}})}).obj, panel.obj);
    // The padding is read from the computed layout, not from the node's style, so the layout has
    // to run again before the new value shows up there.
    CallM(root, "_calculateLayout");
    const RValue box = CallBuiltin("flexpanel_node_layout_get_position", {Get(panel, "flex_node"), RValue::Bool(false)});
    for (const char* edge : {"paddingLeft", "paddingRight", "paddingTop", "paddingBottom"})
        EXPECT_EQ(Num(Get(box, edge)), 8) << edge;
    EXPECT_TRUE(Truth(Get(panel, "is_custom_style_setted")));
    EXPECT_EQ(Str(CallBuiltin("instanceof", {Get(panel, "style")})), "QuiStyle");
    // No step has run since the clearing, so this one request comes from setStyle itself. It
    // equals the region because the current and previous regions are still the same.
    EXPECT_EQ(Redraws(root), (std::vector<std::vector<double>>{Region(panel)}));

    const RValue plain = LaidOut(root, Box(0, 0, 10, 10));
    // Without an argument the element still gets a style marked as custom, with the default
    // padding.
    CallM(plain, "setStyle");
    EXPECT_TRUE(Truth(Get(plain, "is_custom_style_setted")));
    EXPECT_EQ(Num(Get(Get(plain, "style"), "padding")), Num(Get(Style({}), "padding")));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(QuiRegionTest, StylesHandedDown)
{
    // The tree is root, parent, then a and custom, with grandchild under custom. The shared style
    // is put on the root before anything is added, because elements take their style as they join
    // the tree.
    const RValue root = Root(), shared = Style({});
    Put(root, "style", shared);
    const RValue parent = Base(), a = Base(), custom = Base(), grandchild = Base();
    CallM(root, "addContent", {parent});
    CallM(parent, "addContent", {Array({a, custom})});
    CallM(custom, "addContent", {grandchild});
    EXPECT_EQ(Get(a, "style").obj, shared.obj);
    EXPECT_EQ(Get(custom, "style").obj, shared.obj);

    // From here custom has a style of its own, which the parent's next setStyle must not replace.
    CallM(custom, "setStyle");
    const RValue own = Get(custom, "style");
    CallM(parent, "setStyle", {Params({{"margin", R::R(3)}})});
    const RValue fresh = Get(parent, "style");
    EXPECT_NE(fresh.obj, shared.obj);
    EXPECT_EQ(Get(a, "style").obj, fresh.obj);
    EXPECT_EQ(Get(custom, "style").obj, own.obj);
    // A custom style shields just the element that holds it. The parent's new style passes through
    // custom and reaches its child, so grandchild ends up with a style different from that of its
    // direct parent.
    EXPECT_EQ(Get(grandchild, "style").obj, fresh.obj);
    // Only the element setStyle ran on has its node rewritten.
    EXPECT_EQ(EdgeLength(parent, "flexpanel_node_style_get_margin", 8), 3);
    EXPECT_NE(EdgeLength(a, "flexpanel_node_style_get_margin", 8), 3);
}

TEST_F(QuiRegionTest, ApplyStyles)
{
    const RValue root = Root(), style = Style({});
    Put(style, "margin", R::R(10));
    Put(style, "padding", R::R(6));
    Put(style, "gap", R::R(5));
    Put(style, "border", R::R(2));
    Put(root, "style", style);
    const RValue e = Base(), inner = Base();
    // The container is set before the element joins the root, so the style taken on joining is
    // written to inner's node.
    CallM(e, "setContainer", {inner});
    CallM(root, "addContent", {e});
    // Written into the container's node.
    EXPECT_EQ(EdgeLength(inner, "flexpanel_node_style_get_margin", 8), 10);
    EXPECT_EQ(EdgeLength(inner, "flexpanel_node_style_get_padding", 8), 6);
    EXPECT_EQ(Num(CallBuiltin("flexpanel_node_style_get_gap", {Get(inner, "flex_node"), R::R(2)})), 5);
    EXPECT_EQ(Num(CallBuiltin("flexpanel_node_style_get_border", {Get(inner, "flex_node"), R::R(8)})), 2);
    // Makes the element its own container again, so the following calls write to its own node
    // instead of inner's.
    CallM(e, "setContainer", {e});
    CallM(e, "setMargin", {R::R(4)});
    EXPECT_EQ(EdgeLength(e, "flexpanel_node_style_get_margin", 8), 4);
    // A margin set by hand outlasts the style: the style says 10, the node keeps 4. The padding
    // was never set by hand, so the style's 6 is written.
    CallM(e, "_applyStyles");
    EXPECT_EQ(EdgeLength(e, "flexpanel_node_style_get_margin", 8), 4);
    EXPECT_EQ(EdgeLength(e, "flexpanel_node_style_get_padding", 8), 6);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(QuiRegionTest, RedrawRequest)
{
    const RValue root = Root(), e = LaidOut(root, Box(0, 0, 10, 10));
    ClearRedraws(root);
    // Writes the corners straight into the existing region structs, without a layout, so that the
    // two rectangles overlap only partly and each supplies some of the outer edges.
    for (const auto& [member, corners] :
         {std::pair{"view_region", std::vector<double>{10, 10, 50, 50}}, {"prev_view_region", {0, 20, 40, 60}}}) {
        const RValue r = Get(e, member);
        const char* names[] = {"x1", "y1", "x2", "y2"};
        for (int i = 0; i < 4; ++i)
            Put(r, names[i], R::R(corners[i]));
    }
    EXPECT_EQ(CallM(e, "updateMainUiSurface").obj, e.obj);
    // The request is the box around both regions: the smaller of 10 and 0, the smaller of 10 and
    // 20, the larger of 50 and 40, the larger of 50 and 60. That covers the place the element left
    // as well as the one it now takes.
    EXPECT_EQ(Redraws(root), (std::vector<std::vector<double>>{{0, 10, 50, 60}}));
    // Not visible in region: no request.
    Put(e, "is_visible_in_region", RValue::Bool(false));
    CallM(e, "updateMainUiSurface");
    EXPECT_EQ(Redraws(root).size(), 1u);
}

TEST_F(QuiRegionTest, UnattachedElement)
{
    // Neither element is ever added to a root. Calls that would ask the root for something must
    // return the element as usual and report nothing, while styles are still written to the
    // element's own node.
    const RValue e = Base(), child = Base();
    CallM(e, "addContent", {child});
    EXPECT_EQ(CallM(e, "updateMainUiSurface").obj, e.obj);
    EXPECT_EQ(CallM(e, "setStyle", {Params({{"padding", R::R(8)}})}).obj, e.obj);
    EXPECT_EQ(EdgeLength(e, "flexpanel_node_style_get_padding", 8), 8);
    EXPECT_TRUE(Truth(Get(e, "is_custom_style_setted")));
    const RValue style = Style({});
    Put(style, "gap", R::R(9));
    const RValue other = Base();
    EXPECT_EQ(CallM(other, "setStyleChilds", {style}).obj, other.obj);
    EXPECT_EQ(Get(other, "style").obj, style.obj);
    CallM(other, "_applyStyles");
    EXPECT_EQ(Num(CallBuiltin("flexpanel_node_style_get_gap", {Get(other, "flex_node"), R::R(2)})), 9);
    // The layout is worked out from the root, so without one the call answers false.
    EXPECT_FALSE(Truth(CallM(e, "_calculateLayout")));
    EXPECT_TRUE(Reports().empty());
}

// ---- Read-back ----

TEST_F(QuiRegionTest, ReadBackEvents)
{
    // Each case starts from a box laid out at 10, 20 with size 100 by 50, makes the listed setter
    // calls and then runs exactly one read-back.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, double>> calls;
        std::vector<std::string> events;
        size_t redraws;
    };
    // In "both", x and width already hold their new values when the position event is raised, and
    // prev_x is brought up to 30 before the size event, hence "30/-1 120/-1" and then "30/30
    // 120/-1". A prev_ value is -1 until the first change of its kind, since the first read-back
    // leaves it unset. Each change asks for its own redraw, which makes two.
    const std::vector<Case> cases = {
        {"a move", {{"setPosX", 30}}, {"position 30/-1 100/-1"}, 1},
        {"a resize", {{"setWidth", 120}}, {"size 10/-1 120/-1"}, 1},
        {"both", {{"setPosX", 30}, {"setWidth", 120}}, {"position 30/-1 120/-1", "size 30/30 120/-1"}, 2},
        {"no change", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RValue root = Root(), e = Box(10, 20, 100, 50);
        // Listening starts before the first layout, so an event wrongly raised by the first
        // read-back would be recorded.
        Listen(e);
        Events().clear();
        LaidOut(root, e);
        // The first read-back finds the requested box: nothing is raised.
        EXPECT_TRUE(Events().empty());
        ClearRedraws(root);
        for (const auto& [setter, value] : c.calls)
            CallM(e, setter, {R::R(value)});
        CallM(root, "_calculateLayout");
        CallM(root, "_updateFlex", {Get(e, "flex_node")});
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(Redraws(root).size(), c.redraws);
        // start_x keeps the position of the first read-back, even in the cases where x has moved
        // on to 30.
        EXPECT_EQ(Num(Get(e, "start_x")), 10);
        EXPECT_EQ(Region(e, "prev_view_region"), Region(e));
    }
}

// The root's parent is undefined: the queued entry is skipped by the step.
TEST_F(QuiRegionTest, RootQueuesItsUndefinedParent)
{
    const RValue root = Root(), e = LaidOut(root, Box(0, 0, 10, 10));
    CallM(root, "updateMainUiFlex", {RValue::Bool(true)});
    ASSERT_EQ(Length(Queue(root)), 1);
    EXPECT_TRUE(IsUndefinedValue(Item(Queue(root), 0)));
    // 77 is a marker. Reading the element back would overwrite it with the laid-out 0, so finding
    // it after the step shows that the queued undefined entry led to no read-back.
    Put(e, "x", R::R(77));
    Step(root);
    EXPECT_EQ(Num(Get(e, "x")), 77);
    EXPECT_EQ(Length(Queue(root)), 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(QuiRegionTest, UnchangedBoxRefreshed)
{
    const RValue root = Root(), e = LaidOut(root, Box(100, 100, 50, 50));
    const std::vector<double> region = Region(e);
    EXPECT_EQ(region, (std::vector<double>{100, 100, 150, 150}));
    // Stale region and cells are made good again without any event.
    Put(Get(e, "view_region"), "x2", R::R(999));
    // Takes the element out of its cells while its box stays the same, so the read-back has to
    // restore the entry without any change of position or size to prompt it.
    CallM(e, "_deleteFromScreenGrid");
    Put(Get(e, "prev_view_region"), "y1", R::R(-5));
    ClearRedraws(root);
    CallM(root, "_updateFlex", {Get(e, "flex_node")});
    EXPECT_EQ(Region(e), region);
    EXPECT_EQ(Region(e, "prev_view_region"), region);
    EXPECT_EQ(Keys(e), (std::vector<std::string>{"0_0"}));
    EXPECT_TRUE(Redraws(root).empty());
    // An undefined node is accepted and gives undefined back.
    EXPECT_TRUE(IsUndefinedValue(CallM(root, "_updateFlex", {R::U()})));
}

TEST_F(QuiRegionTest, LayoutUsesRootSize)
{
    // The element is given a height but no width, so its laid-out width comes from the space the
    // root offers.
    const RValue root = Root(), e = Base({Params({{"height", R::R(10)}})});
    CallBuiltin("flexpanel_node_style_set_width", {Get(root, "flex_node"), R::R(100), R::R(2)});
    Put(root, "width", R::R(400));
    CallM(root, "addContent", {e});
    // A misleading width on the element the call is made on. If the layout used the caller's width
    // instead of the root's, the final width would not be 400.
    Put(e, "width", R::R(50));
    EXPECT_TRUE(Truth(CallM(e, "_calculateLayout")));
    CallM(root, "_updateFlex", {Get(root, "flex_node")});
    EXPECT_EQ(Num(Get(root, "width")), 400);
    EXPECT_EQ(Num(Get(e, "width")), 400);
}

TEST_F(QuiRegionTest, ContainerClippedOut)
{
    const RValue root = Root(), box = Box(10, 10, 200, 100), inner = Box(5, 5, 20, 20);
    CallM(box, "addContent", {inner});
    LaidOut(root, box);
    EXPECT_EQ(Region(inner), (std::vector<double>{15, 15, 35, 35}));
    EXPECT_EQ(Keys(inner), (std::vector<std::string>{"0_0"}));
    // Moves the box far past the root's right edge, so nothing of it is left in the visible
    // region.
    CallM(box, "setPosX", {R::R(2000)});
    Step(root);
    EXPECT_EQ(Num(Get(box, "x")), 2000);
    EXPECT_FALSE(Truth(Get(box, "is_visible_in_region")));
    // A box that is clipped out does not have its children read back: inner keeps x at 15 although
    // its parent moved. Its visibility flag and grid entries are cleared by propagation instead,
    // so it does not linger in a cell.
    EXPECT_EQ(Num(Get(inner, "x")), 15);
    EXPECT_FALSE(Truth(Get(inner, "is_visible_in_region")));
    EXPECT_TRUE(Keys(inner).empty());
    EXPECT_EQ(CountIn(root, "0_0", inner), 0);
    // Already out: propagation stops there.
    Put(inner, "is_visible_in_region", RValue::Bool(true));
    CallM(box, "_propagateVisibleRegionState");
    EXPECT_TRUE(Truth(Get(inner, "is_visible_in_region")));
}

// ---- Grid ----

TEST_F(QuiRegionTest, GridCells)
{
    // A key is "column_row", with cells 512 wide and high. The default GUI size gives three
    // columns and two rows, and the root itself is entered in all six.
    const RValue root = Root();
    EXPECT_EQ(MemberNames(Get(root, "_screen_grid")),
              (std::set<std::string>{"0_0", "0_1", "1_0", "1_1", "2_0", "2_1"}));
    Step(root);
    EXPECT_EQ(Keys(root), (std::vector<std::string>{"0_0", "0_1", "1_0", "1_1", "2_0", "2_1"}));
    struct Case {
        double x, y, w, h;
        std::vector<std::string> keys;
    };
    // A far edge that lands exactly on a boundary counts as the next cell: 462 + 50 = 512, and 512
    // / 512 is column 1. The start at 1200, 600 gives 1200 / 512 = 2 and 600 / 512 = 1, so "2_1".
    // Parts outside the root are cut off first, so -100 begins in column 0 and a width of 1e12
    // stops at column 2 instead of walking through endless columns.
    for (const Case& c : std::vector<Case>{{100, 100, 50, 50, {"0_0"}},
                                           {500, 100, 50, 50, {"0_0", "1_0"}},
                                           {462, 0, 50, 50, {"0_0", "1_0"}},
                                           {400, 400, 200, 200, {"0_0", "0_1", "1_0", "1_1"}},
                                           {1200, 600, 500, 500, {"2_1"}},
                                           {-100, -100, 150, 150, {"0_0"}},
                                           {10, 10, 1e12, 10, {"0_0", "1_0", "2_0"}}}) {
        SCOPED_TRACE(c.x);
        const RValue r = Root(), e = LaidOut(r, Box(c.x, c.y, c.w, c.h));
        EXPECT_EQ(Keys(e), c.keys);
        for (const std::string& key : c.keys)
            EXPECT_EQ(CountIn(r, key.c_str(), e), 1) << key;
    }
    // A size-update of the root makes the cells of the new GUI size.
    Gui().width = 1600;
    // The GUI size is read while the event runs, so it is changed before this call and put back
    // right after. 1600 / 512 is a little over 3, which needs four columns, and with two rows that
    // makes 8 cells.
    CallM(root, "_dispatchEvent", {R::S("size_update")});
    Gui() = GuiSize{};
    EXPECT_EQ(MemberNames(Get(root, "_screen_grid")).size(), 8u);
    EXPECT_TRUE(Reports().empty());
}

// A cell whose key had no name yet when a read-back looked it up, made
// later: the next read-back enters it.
TEST_F(QuiRegionTest, ACellMadeAfterItsKeyWasLookedUpIsEntered)
{
    const RValue root = Root();
    // The root is wider than the grid, which ends at column 2.
    Put(root, "width", R::R(20000));
    // The width member and the node are both widened, so that neither the layout nor the clipping
    // cuts the element off before column 37.
    CallBuiltin("flexpanel_node_style_set_width", {Get(root, "flex_node"), R::R(20000), R::R(1)});
    // 37 * 512 + 10 = 18954 lies in column 37, and 600 in row 1. No such cell exists yet, so the
    // element gets no key at all, not a key without a cell.
    const RValue e = LaidOut(root, Box(37 * 512 + 10, 600, 20, 20));
    EXPECT_TRUE(Keys(e).empty());
    Gui().width = 20000;
    // Rebuilds the grid for a GUI wide enough to contain column 37. An earlier failed lookup of
    // "37_1" must not be remembered as final, or the read-back below would leave the element out.
    CallM(root, "_recalculateScreenGrid");
    Gui() = GuiSize{};
    CallM(root, "_calculateLayout");
    CallM(root, "_updateFlex", {Get(root, "flex_node")});
    EXPECT_EQ(Keys(e), (std::vector<std::string>{"37_1"}));
    EXPECT_EQ(CountIn(root, "37_1", e), 1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(QuiRegionTest, Visibility)
{
    {
        // Touching the parent's edge: a clipped width of 0.
        const RValue root = Root(), parent = Box(0, 0, 100, 100), child = Box(100, 0, 50, 50);
        // The child starts at x 100, where its parent ends, so clipping leaves x1 and x2 both at
        // 100. A region with no width counts as not visible.
        CallM(parent, "addContent", {child});
        LaidOut(root, parent);
        EXPECT_EQ(Region(child), (std::vector<double>{100, 0, 100, 50}));
        EXPECT_FALSE(Truth(Get(child, "is_visible_in_region")));
        EXPECT_TRUE(Keys(child).empty());
    }
    {
        const RValue root = Root(), e = Box(100, 100, 50, 50);
        Put(e, "visible", RValue::Bool(false));
        LaidOut(root, e);
        EXPECT_EQ(Region(e), (std::vector<double>{100, 100, 150, 150}));
        // is_visible_in_region speaks of geometry alone and stays true for a hidden element. What
        // the visible member decides here is whether the element is entered in the grid.
        EXPECT_TRUE(Truth(Get(e, "is_visible_in_region")));
        EXPECT_TRUE(Keys(e).empty());
    }
    {
        // -1 is the unset marker: laid out at -1, the element keeps it.
        const RValue root = Root(), e = Base({Params({{"width", R::R(50)}, {"height", R::R(50)}})});
        // Writes the position straight into the node, so that the first read-back yields exactly
        // -1, the value that also means "not set yet".
        CallBuiltin("flexpanel_node_style_set_position", {Get(e, "flex_node"), R::R(0), R::R(-1), R::R(1)});
        LaidOut(root, e);
        EXPECT_EQ(Num(Get(e, "x")), -1);
        EXPECT_EQ(Num(Get(e, "start_x")), -1);
        // Since x still reads as unset, no region is worked out from the box: the wide starting
        // region stays, _updateViewRegion answers false and no cell is entered.
        EXPECT_EQ(Region(e), (std::vector<double>{0, 0, 10000, 10000}));
        EXPECT_FALSE(Truth(CallM(e, "_updateViewRegion")));
        EXPECT_TRUE(Keys(e).empty());
    }
}

TEST_F(QuiRegionTest, CleanupScreenGrid)
{
    const RValue root = Root(), e = LaidOut(root, Box(100, 100, 50, 50));
    const int before = Length(Get(Get(root, "_screen_grid"), "0_0"));
    CallM(e, "_cleanupScreenGrid");
    // Cleanup takes the element out of its cells and leaves a number where the key array was, so
    // later code cannot assume an array here.
    EXPECT_EQ(Num(Get(e, "_grid_location")), -1);
    EXPECT_EQ(Length(Get(Get(root, "_screen_grid"), "0_0")), before - 1);
    // Deleting after a cleanup must cope with that -1. It removes nothing more from the cell, and
    // it leaves an empty array behind.
    CallM(e, "_deleteFromScreenGrid");
    EXPECT_EQ(Length(Get(Get(root, "_screen_grid"), "0_0")), before - 1);
    EXPECT_TRUE(Keys(e).empty());
    EXPECT_EQ(Length(Get(e, "_grid_location")), 0);
}

TEST_F(QuiRegionTest, RenderRegionOffset)
{
    const RValue e = Base();
    // The order is left, right, top, bottom. With two entries given, the setter extends the
    // caller's own array to four with zeros, which is why the length of array itself is checked
    // next.
    const RValue array = Array({R::R(1), R::R(2)});
    EXPECT_EQ(CallM(e, "setRenderRegionOffset", {array}).obj, e.obj);
    EXPECT_EQ(Length(array), 4);
    EXPECT_EQ(Num(Item(array, 3)), 0);
    const RValue offset = Get(e, "render_region_offset");
    std::vector<double> sides;
    for (const char* side : {"left", "right", "top", "bottom"})
        sides.push_back(Num(Get(offset, side)));
    EXPECT_EQ(sides, (std::vector<double>{1, 2, 0, 0}));

    DebugLines().clear();
    // A value that is neither struct nor array is answered with one debug line, and the offset set
    // before stays in place.
    EXPECT_EQ(CallM(e, "setRenderRegionOffset", {R::S("wide")}).obj, e.obj);
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_EQ(DebugLines()[0], "[14:7:9][QUESS_UI.WARNING..QuiBase: setRenderRegionOffset: Wrong type appear, when "
                               "struct or array is expected!]: ");
    EXPECT_EQ(Get(e, "render_region_offset").obj, offset.obj);

    const RValue shared = Params({{"left", R::R(3)}});
    CallM(e, "setRenderRegionOffset", {shared});
    // A struct is kept as the same object and not copied, so a later change made through shared
    // would reach the element too.
    EXPECT_EQ(Get(e, "render_region_offset").obj, shared.obj);
    // Without an argument the element gets a struct holding the four sides, in place of the shared
    // one.
    CallM(e, "setRenderRegionOffset");
    EXPECT_EQ(MemberNames(Get(e, "render_region_offset")),
              (std::set<std::string>{"left", "right", "top", "bottom"}));
    EXPECT_EQ(Num(Get(Get(e, "render_region_offset"), "bottom")), 0);
}

// ---- Read-back shortcuts against the general path ----

// Each cell as indices into the elements (-1 for any other entry, the root
// among them), and each element's location keys.
struct GridState {
    // Entries are kept in cell order, and the defaulted comparison respects it: two grids with the
    // same members in a different order are not equal.
    std::vector<std::vector<int>> cells;
    std::vector<std::vector<std::string>> keys;
    bool operator==(const GridState&) const = default;
};

// Elements are turned into indices because the two runs being compared build separate trees, whose
// objects could never be identical. The six keys are the cells of the default GUI size.
GridState Snapshot(const RValue& root, const std::vector<RValue>& elements)
{
    GridState state;
    for (const char* key : {"0_0", "0_1", "1_0", "1_1", "2_0", "2_1"}) {
        const RValue cell = Get(Get(root, "_screen_grid"), key);
        std::vector<int> entries;
        for (int i = 0; i < Length(cell); ++i) {
            const auto at = std::find_if(elements.begin(), elements.end(),
                                         [&](const RValue& e) { return e.obj == Item(cell, i).obj; });
            entries.push_back(at == elements.end() ? -1 : int(at - elements.begin()));
        }
        state.cells.push_back(entries);
    }
    for (const RValue& e : elements)
        state.keys.push_back(Keys(e));
    return state;
}

// Three boxes sharing the cells 0_0 and 1_0, laid out, changed, then read
// back in full; general: each box's grid methods are bound copies, which
// the read-back calls as it finds them.
GridState ReadBackAfter(void (*change)(const RValue& root, const std::vector<RValue>& boxes), bool general)
{
    const RValue root = QuiTest::Root();
    // Each box is 60 wide and starts at 480, 490 or 500, so it crosses the boundary at 512 and
    // belongs to two cells.
    const std::vector<RValue> boxes = {Box(480, 10, 60, 20), Box(490, 40, 60, 20), Box(500, 70, 60, 20)};
    for (const RValue& b : boxes)
        CallM(root, "addContent", {b});
    QuiTest::Step(root);
    // The bound copies go in after the first step, so both runs start from a grid built the same
    // way and differ just in the read-backs being compared.
    if (general)
        for (const RValue& b : boxes)
            Put(b, "_addToScreenGrid", qfl::MethodValue(qfl::quibase::_addToScreenGrid, b.obj));
    change(root, boxes);
    CallM(root, "_calculateLayout");
    CallM(root, "_updateFlex", {Get(root, "flex_node")});
    // The second pass starts from what the first one left, so a wrong entry or stale state from
    // the first has a chance to show.
    CallM(root, "_updateFlex", {Get(root, "flex_node")});
    return Snapshot(root, boxes);
}

TEST_F(QuiRegionTest, GridRefreshMatchesDeleteThenAdd)
{
    using Change = void (*)(const RValue&, const std::vector<RValue>&);
    struct Case {
        const char* name;
        Change change;
    };
    // Each change leaves the middle box's cells, keys or visibility in a state where merely
    // refreshing the existing entries could give a different result from deleting and adding them.
    // The move to 1200, 600 leads to "2_1" alone, while the one to 470, 300 spans 470 to 530 and
    // keeps both cells.
    const Case cases[] = {
        {"unchanged", [](const RValue&, const std::vector<RValue>&) {}},
        {"moved to other cells",
         [](const RValue&, const std::vector<RValue>& b) { CallM(b[1], "setPosition", {R::R(1200), R::R(600)}); }},
        {"moved within its cells",
         [](const RValue&, const std::vector<RValue>& b) { CallM(b[1], "setPosition", {R::R(470), R::R(300)}); }},
        {"twice in a cell",
         [](const RValue& root, const std::vector<RValue>& b) {
             CallBuiltin("array_push", {Get(Get(root, "_screen_grid"), "0_0"), b[1]});
         }},
        {"missing from a cell",
         [](const RValue& root, const std::vector<RValue>& b) {
             // The box still lists "1_0" as its location, but the cell no longer has an entry for
             // it.
             const RValue cell = Get(Get(root, "_screen_grid"), "1_0");
             CallBuiltin("array_delete", {cell, CallBuiltin("array_get_index", {cell, b[1]}), R::R(1)});
         }},
        {"a stale key",
         [](const RValue&, const std::vector<RValue>& b) {
             // The reverse of the case before: the box claims a cell that does not hold it.
             CallBuiltin("array_push", {Get(b[1], "_grid_location"), R::S("2_1")});
         }},
        {"keys in another order",
         [](const RValue&, const std::vector<RValue>& b) {
             CallBuiltin("array_reverse", {Get(b[1], "_grid_location")});
         }},
        {"hidden", [](const RValue&, const std::vector<RValue>& b) { Put(b[1], "visible", RValue::Bool(false)); }},
        {"member removed and made again",
         [](const RValue&, const std::vector<RValue>& b) {
             // The keys are the same as before, but they sit in a new array under a member that
             // was removed and made again, so nothing remembered about the old member still holds.
             CallBuiltin("variable_struct_remove", {b[1], R::S("_grid_location")});
             Put(b[1], "_grid_location", Array({R::S("0_0"), R::S("1_0")}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GridState fast = ReadBackAfter(c.change, false), general = ReadBackAfter(c.change, true);
        EXPECT_EQ(fast, general);
    }
    // Unchanged, each pass moves every entry to its cell's end in tree order.
    const GridState unchanged = ReadBackAfter(cases[0].change, false);
    // -1 is the root, which comes first in tree order, followed by the three boxes.
    EXPECT_EQ(unchanged.cells[0], (std::vector<int>{-1, 0, 1, 2}));
    EXPECT_EQ(unchanged.keys[2], (std::vector<std::string>{"0_0", "1_0"}));
    EXPECT_TRUE(Reports().empty());
}

// A cell of many entries (moved in place) through three read-backs that
// move every box, against the general path: what a handler of the middle
// box sees in the cell at each pass, and the cells and keys after each.
std::vector<std::vector<int>>& Seen()
{
    static std::vector<std::vector<int>> seen;
    return seen;
}
std::vector<RValue>& Watched()
{
    static std::vector<RValue> boxes;
    return boxes;
}
// Runs in the middle of a read-back and records cell 0_0 as it stands at that instant. This is how
// an order that is put right only at the end of a pass would be noticed.
RValue& SeeCell(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    const RValue cell = Get(Get(Get(qfl::Arg(argc, args, 0), "main_ui"), "_screen_grid"), "0_0");
    std::vector<int> entries;
    for (int i = 0; i < Length(cell); ++i) {
        const auto at = std::find_if(Watched().begin(), Watched().end(),
                                     [&](const RValue& e) { return e.obj == Item(cell, i).obj; });
        entries.push_back(at == Watched().end() ? -1 : int(at - Watched().begin()));
    }
    Seen().push_back(entries);
    result = RValue::Undefined();
    return result;
}

std::vector<GridState> FullCellReadBacks(bool general)
{
    const RValue root = QuiTest::Root();
    Watched().clear();
    Seen().clear();
    for (int i = 0; i < 40; ++i) {
        Watched().push_back(Box(10 + 5 * i, 10 + 3 * i, 20, 20));
        CallM(root, "addContent", {Watched().back()});
    }
    QuiTest::Step(root);
    // Added after the first step. Box 20 is halfway down the list, so at its event some entries
    // have been moved and others are still waiting.
    CallM(Watched()[20], "addEvent", {R::S("position_update"), qfl::MethodValue(SeeCell, nullptr)});
    if (general)
        for (const RValue& b : Watched())
            Put(b, "_addToScreenGrid", qfl::MethodValue(qfl::quibase::_addToScreenGrid, b.obj));
    std::vector<GridState> states;
    // Every pass shifts each box one further to the right, so box 20 raises a position event each
    // time and Seen gets one entry per pass.
    for (int pass = 1; pass <= 3; ++pass) {
        for (int i = 0; i < 40; ++i)
            CallM(Watched()[i], "setPosition", {R::R(10 + 5 * i + pass), R::R(10 + 3 * i)});
        CallM(root, "_calculateLayout");
        CallM(root, "_updateFlex", {Get(root, "flex_node")});
        states.push_back(Snapshot(root, Watched()));
    }
    return states;
}

TEST_F(QuiRegionTest, AFullCellReadsTheSameBetweenAndAfterReadBacks)
{
    const std::vector<GridState> fast = FullCellReadBacks(false);
    // The next run clears Seen, so this has to be a copy taken before it.
    const std::vector<std::vector<int>> fastSeen = Seen();
    const std::vector<GridState> general = FullCellReadBacks(true);
    EXPECT_EQ(fastSeen, Seen());
    EXPECT_EQ(fast, general);
    ASSERT_EQ(fastSeen.size(), 3u);
    // The column of boxes fills 0_0 down to box 21. Halfway through a pass
    // the root and boxes 0 to 20 have moved behind box 21, in tree order.
    std::vector<int> half = {21, -1};
    // Earlier boxes push each one down by 20, so box i starts at 20 * i + 10 + 3 * i: box 21 at
    // 493, still above 512, and box 22 at 516, in the next row. Box 20 is already in its new place
    // here because the grid step comes before the event.
    for (int i = 0; i <= 20; ++i)
        half.push_back(i);
    EXPECT_EQ(fastSeen[1], half);
    Watched().clear();
    EXPECT_TRUE(Reports().empty());
}

// The read-back takes the box from the position built-in while the name
// calls another routine.
void FixedBox(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = QuiTest::Params({{"left", R::R(7)}, {"top", R::R(8)}, {"width", R::R(9)}, {"height", R::R(10)}});
}

TEST_F(QuiRegionTest, ReadBackOfAReplacedPositionBuiltin)
{
    const RValue root = Root(), e = LaidOut(root, Box(100, 100, 50, 50));
    EXPECT_EQ(Region(e), (std::vector<double>{100, 100, 150, 150}));
    {
        // The replacement lasts until the end of this block; the read-back after it has to find
        // the real box again, so nothing about the built-in may be kept from one call to the next.
        gametest::BuiltinSwap swap;
        swap.Replace("flexpanel_node_layout_get_position", FixedBox);
        CallM(root, "_updateFlex", {Get(e, "flex_node")});
        // The fixed box has left 7, top 8, width 9 and height 10, so the far corner is 7 + 9 = 16
        // and 8 + 10 = 18.
        EXPECT_EQ(Region(e), (std::vector<double>{7, 8, 16, 18}));
    }
    CallM(root, "_updateFlex", {Get(e, "flex_node")});
    EXPECT_EQ(Region(e), (std::vector<double>{100, 100, 150, 150}));
    EXPECT_TRUE(Reports().empty());
}

// The tree readers the read-back calls while their names call other
// routines: no children, an undefined child, data naming a stand-in.
void NoChildren(RValue& result, CInstance*, CInstance*, int, RValue*) { result = R::R(0); }
void NoChild(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Undefined(); }
RValue& StandIn()
{
    static RValue element;
    return element;
}
// The read-back finds a node's element through the node's data, so this answer sends every node's
// box to the same element.
void StandInData(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = QuiTest::Params({{"element", StandIn()}});
}

TEST_F(QuiRegionTest, ReadBackOfReplacedTreeReaders)
{
    struct Case {
        const char* builtin;
        BuiltinRoutine fake;
        double panelMoved, childMoved, standInX;  // moves by 20 when read back
    };
    // The panel goes from 10 to 30 and its child from 15 to 35, so each moves by 20. Without a
    // reachable child, the child keeps its old x. With the data replaced, neither of them changes
    // and the substitute ends at 30 + 5 = 35, because the child is read back after its panel.
    const Case cases[] = {
        {nullptr, nullptr, 20, 20, 0},
        {"flexpanel_node_get_num_children", NoChildren, 20, 0, 0},
        {"flexpanel_node_get_child", NoChild, 20, 0, 0},
        // Every node's box lands in the stand-in, the child's last.
        {"flexpanel_node_get_data", StandInData, 0, 0, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin ? c.builtin : "none");
        const RValue root = Root(), panel = Box(10, 20, 100, 50), child = Box(5, 5, 10, 10);
        StandIn() = Box(0, 0, 1, 1);
        CallM(panel, "addContent", {child});
        LaidOut(root, panel);
        const double panelX = Num(Get(panel, "x")), childX = Num(Get(child, "x"));
        ASSERT_EQ(childX, 15);
        CallM(panel, "setPosition", {R::R(30), R::R(20)});
        // The layout runs with the real built-ins, so the replacements below affect the read-back
        // alone.
        CallM(root, "_calculateLayout");
        {
            gametest::BuiltinSwap swap;
            if (c.builtin)
                swap.Replace(c.builtin, c.fake);
            CallM(root, "_updateFlex", {Get(panel, "flex_node")});
        }
        EXPECT_EQ(Num(Get(panel, "x")) - panelX, c.panelMoved);
        EXPECT_EQ(Num(Get(child, "x")) - childX, c.childMoved);
        EXPECT_EQ(Num(Get(StandIn(), "x")), c.standInX);
    }
    // The static would otherwise keep the last element alive after the test.
    StandIn() = RValue::Undefined();
    EXPECT_TRUE(Reports().empty());
}

// A read-back step an element holds itself, not the base's routine, is
// called in its place: "<step>[ <text argument>]".
std::vector<std::string>& Steps()
{
    static std::vector<std::string> steps;
    return steps;
}
// The step's name is a template argument, for the same reason as in Record. A first argument that
// is text, such as an event name, is added to the record; others, such as a node, are left out.
template <const char* kStep>
RValue& OwnStep(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    const RValue& first = qfl::Arg(argc, args, 0);
    Steps().push_back(std::string(kStep) + (first.Kind() == VALUE_STRING ? " " + Str(first) : ""));
    result = RValue::Undefined();
    return result;
}
// Named arrays are needed because a string literal cannot be a template argument. They also serve
// as the member names in the test below.
constexpr char kViewRegion[] = "_updateViewRegion", kScreenGrid[] = "_updateScreenGrid",
               kDispatch[] = "_dispatchEvent", kSurface[] = "updateMainUiSurface", kFlex[] = "_updateFlex";

TEST_F(QuiRegionTest, ReadBackCallsAnElementsOwnSteps)
{
    const RValue root = Root(), panel = Box(10, 20, 100, 50);
    CallM(panel, "addContent", {Box(0, 0, 10, 10)});
    LaidOut(root, panel);
    // Installed after the first layout, so that layout still runs the base's steps. These versions
    // do nothing but record, and the read-back must carry on through the whole sequence although
    // none of them does any work.
    Put(panel, kViewRegion, qfl::MethodValue(OwnStep<kViewRegion>, nullptr));
    Put(panel, kScreenGrid, qfl::MethodValue(OwnStep<kScreenGrid>, nullptr));
    Put(panel, kDispatch, qfl::MethodValue(OwnStep<kDispatch>, nullptr));
    Put(panel, kSurface, qfl::MethodValue(OwnStep<kSurface>, nullptr));
    Put(panel, kFlex, qfl::MethodValue(OwnStep<kFlex>, nullptr));
    Steps().clear();
    CallM(panel, "setWidth", {R::R(120)});
    CallM(root, "_calculateLayout");
    // Called on the root, whose own _updateFlex is untouched, with the panel's node. The expected
    // order is region, grid, event, redraw request and then the children.
    CallM(root, "_updateFlex", {Get(panel, "flex_node")});
    // The child's read-back is the panel's own _updateFlex too.
    EXPECT_EQ(Steps(), (std::vector<std::string>{kViewRegion, kScreenGrid, "_dispatchEvent size_update", kSurface,
                                                 kFlex}));
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace quitest

namespace quitest {
namespace {

// ---- The native read-back against the general path ----

// A tree of two panels of three boxes under a root, read back after a
// change, in full, twice. general: every element holds bound copies of the
// read-back's steps, which the read-back then calls through the members.
struct Observed {
    std::vector<std::vector<double>> members;  // per element, the numbers below, then its regions
    std::vector<std::vector<std::string>> keys;
    GridState grid;
    std::vector<std::string> log;  // handlers' and steps' records, with the call stack
    std::vector<std::vector<double>> redraws;
    std::vector<std::string> reports;
    // Per element, its location array's copy-on-write count and owner.
    std::vector<std::vector<double>> counts;
    // An old location a script held: its keys, and whether it is still the element's.
    std::vector<std::string> held;
    // The table of cases compares member by member, so that a failure names the part that differs;
    // the whole comparison is used for the run without copy-on-write counts.
    bool operator==(const Observed&) const = default;
};

RValue& Held()
{
    static RValue held = RValue::Undefined();
    return held;
}

std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}
// The elements of the current run in tree order: the root at 0, the first panel at 1 with its
// boxes at 2 to 4, the second panel at 5 with its boxes at 6 and 7. The changes address elements
// by these indices.
std::vector<RValue>& Tree()
{
    static std::vector<RValue> elements;
    return elements;
}
int IndexIn(const RValue& e)
{
    const auto at = std::find_if(Tree().begin(), Tree().end(), [&](const RValue& t) { return t.obj == e.obj; });
    return at == Tree().end() ? -1 : int(at - Tree().begin());
}
// Records carry the call stack because a read-back that skips the member calls must still look the
// same to a handler that asks who called it. Entries that are not text become "?".
std::string CallStack()
{
    const RValue stack = CallBuiltin("debug_get_callstack", {});
    std::string text;
    for (int i = 0; i < Length(stack); ++i)
        text += " " + (Item(stack, i).Kind() == VALUE_STRING ? Str(Item(stack, i)) : std::string("?"));
    return text;
}
RValue& Heard(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    const RValue e = qfl::Arg(argc, args, 0);
    Log().push_back("heard " + std::to_string(IndexIn(e)) + " x " + std::to_string(Num(Get(e, "x"))) + CallStack());
    result = RValue::Undefined();
    return result;
}
// A replaced _updateViewRegion: records, then runs the base's.
RValue& OwnRegion(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // Passes self and other on unchanged, so the base's routine works on the same element and the
    // outcome differs from the plain case in the log alone.
    Log().push_back("own region " + std::to_string(IndexIn(qfl::SelfValue(self))) + CallStack());
    return qfl::quibase::_updateViewRegion(self, other, result, argc, args);
}
// A handler that destroys box 5 (the second panel's last).
RValue& Destroyer(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    // The listener is called in both passes, but the box can be destroyed just once, hence the
    // checks. The box destroyed is the next sibling of the one whose event is being raised, so it
    // goes before the walk has reached it.
    if (Truth(CallBuiltin("is_struct", {Tree()[7]})) && !Truth(Get(Tree()[7], "is_destroyed")))
        CallM(Tree()[7], "destroy");
    Log().push_back("destroyed" + CallStack());
    result = RValue::Undefined();
    return result;
}

// The root's redraw request, with the call stack it is asked from.
RValue& LoggedRedraw(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    Log().push_back("redraw" + CallStack());
    return RootAddRedrawRect(self, other, result, argc, args);
}

// Another redraw request, put in the first one's place.
RValue& OtherRedraw(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // Does the same work as LoggedRedraw and differs in its record, so the log shows which of the
    // two the read-back called after the member was changed.
    Log().push_back("other redraw" + CallStack());
    return RootAddRedrawRect(self, other, result, argc, args);
}

using TreeChange = void (*)(const std::vector<RValue>& t);

Observed ReadBackTree(TreeChange change, bool general, TreeChange between = nullptr)
{
    // The log, reports, held array and tree are shared statics, so each run starts by resetting
    // them. Results must be copied into the returned Observed before the next run begins.
    Log().clear();
    Reports().clear();
    Held() = RValue::Undefined();
    const RValue root = QuiTest::Root();
    // Put in place before the first step, so every redraw request of the run goes through the log.
    Put(root, "_addRedrawRect", qfl::MethodValue(LoggedRedraw, root.obj));
    Tree() = {root, Box(20, 20, 600, 300), Box(0, 0, 100, 40), Box(0, 0, 500, 40), Box(0, 0, 80, 40),
              Box(400, 400, 700, 200), Box(0, 0, 300, 50), Box(0, 0, 60, 50)};
    const std::vector<RValue>& t = Tree();
    CallM(t[1], "addContent", {Array({t[2], t[3], t[4]})});
    CallM(t[5], "addContent", {Array({t[6], t[7]})});
    CallM(root, "addContent", {Array({t[1], t[5]})});
    QuiTest::Step(root);
    using namespace qfl::quibase;
    const std::pair<const char*, CompiledScriptFunction> steps[] = {
        {"_updateViewRegion", _updateViewRegion},         {"_updateScreenGrid", _updateScreenGrid},
        {"_dispatchEvent", _dispatchEvent},               {"updateMainUiSurface", updateMainUiSurface},
        {"_updateFlex", _updateFlex},                     {"_deleteFromScreenGrid", _deleteFromScreenGrid},
        {"_addToScreenGrid", _addToScreenGrid}};
    // Done after the first step and before the change, so that a change which replaces one of
    // these members on an element wins over the bound copy.
    if (general)
        for (const RValue& e : t)
            for (const auto& [step, routine] : steps)
                Put(e, step, qfl::MethodValue(routine, e.obj));
    ClearRedraws(root);
    change(t);
    // The values differ per pass, x 30 then 31 and width 310 then 315, so each pass has a real
    // move and a real resize. The optional second change comes between the passes, when anything
    // the first pass remembered may have become stale.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && between)
            between(t);
        CallM(t[1], "setPosition", {R::R(30 + pass), R::R(20)});
        CallM(t[6], "setWidth", {R::R(310 + 5 * pass)});
        CallM(root, "_calculateLayout");
        CallM(root, "_updateFlex", {Get(root, "flex_node")});
    }
    Observed o;
    for (const RValue& e : t) {
        // A removed member is recorded as -99, which keeps it apart from the -1 that stands for an
        // unset value.
        std::vector<double> m;
        for (const char* name : {"x", "y", "width", "height", "start_x", "start_y", "prev_x", "prev_y", "prev_w",
                                 "prev_h", "is_visible_in_region"})
            m.push_back(IsUndefinedValue(Get(e, name)) ? -99 : Num(Get(e, name)));
        // A case may have removed a region, so its kind is checked first. The list is then
        // shorter, which the comparison notices as well.
        for (const char* region : {"view_region", "prev_view_region"})
            if (Get(e, region).Kind() == VALUE_OBJECT)
                for (double v : Region(e, region))
                    m.push_back(v);
        o.members.push_back(m);
        o.keys.push_back(Get(e, "_grid_location").Kind() == VALUE_ARRAY ? Keys(e) : std::vector<std::string>{"-"});
        if (const RValue location = Get(e, "_grid_location"); location.Kind() == VALUE_ARRAY && location.arr)
            o.counts.push_back({double(location.arr->references), double(location.arr->owner)});
    }
    if (Held().Kind() == VALUE_ARRAY) {
        for (int i = 0; i < Length(Held()); ++i)
            o.held.push_back(Str(Item(Held(), i)));
        // Compares the arrays themselves, not their keys: a read-back may either reuse the array
        // the script holds or give the element another one, and both paths must choose alike.
        o.held.push_back(Get(t[3], "_grid_location").arr == Held().arr ? "still the element's" : "another");
        // A script's write into the old array leaves the element's alone.
        CallBuiltin("array_push", {Held(), R::S("9_9")});
        o.held.push_back(std::to_string(Length(Get(t[3], "_grid_location"))));
        Held() = RValue::Undefined();
    }
    o.grid = Snapshot(root, t);
    o.log = Log();
    o.redraws = Redraws(root);
    o.reports = Reports();
    return o;
}

// The listeners are read through variable_struct_get while its name calls
// another routine.
std::vector<std::string>& Asked()
{
    static std::vector<std::string> asked;
    return asked;
}
void AskedFor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The second argument is the name being looked up. The answer is undefined, so the read-back
    // finds no listener to call.
    if (argc > 1 && args[1].Kind() == VALUE_STRING)
        Asked().push_back(Str(args[1]));
    result = RValue::Undefined();
}

TEST_F(QuiRegionTest, ReadBackAsksAReplacedStructReader)
{
    const RValue root = Root(), e = LaidOut(root, Box(10, 20, 100, 50));
    CallM(e, "setWidth", {R::R(120)});
    CallM(root, "_calculateLayout");
    Asked().clear();
    {
        gametest::BuiltinSwap swap;
        swap.Replace("variable_struct_get", AskedFor);
        CallM(root, "_updateFlex", {Get(e, "flex_node")});
    }
    // Just the width changed, so the listeners of size_update are looked up and those of
    // position_update are not.
    EXPECT_EQ(Asked(), (std::vector<std::string>{"size_update"}));
    // Finding no listeners does not stop the read-back from updating the previous width.
    EXPECT_EQ(Num(Get(e, "prev_w")), 120);
}

TEST_F(QuiRegionTest, TheNativeReadBackMatchesTheGeneralPath)
{
    struct Case {
        const char* name;
        TreeChange change;
        TreeChange between = nullptr;  // after the first pass
    };
    // Static, so the lambdas below can use it without capturing it. A lambda that captures could
    // not be converted to the plain function pointer that TreeChange is.
    static auto grid = [](const std::vector<RValue>& t) { return Get(t[0], "_screen_grid"); };
    const TreeChange none = [](const std::vector<RValue>&) {};
    const Case cases[] = {
        {"plain", [](const std::vector<RValue>&) {}},
        {"a replaced step on one element",
         [](const std::vector<RValue>& t) { Put(t[3], "_updateViewRegion", qfl::MethodValue(OwnRegion, nullptr)); }},
        {"a listener on one",
         [](const std::vector<RValue>& t) {
             // Box 6 is resized in every pass. Box 2 is not moved itself, but its x follows the
             // first panel, so it raises a position event too.
             CallM(t[6], "addEvent", {R::S("size_update"), qfl::MethodValue(Heard, nullptr)});
             CallM(t[2], "addEvent", {R::S("position_update"), qfl::MethodValue(Heard, nullptr)});
         }},
        {"members deleted between passes",
         [](const std::vector<RValue>& t) {
             // These are removed after the setup's step has filled them and before the first pass,
             // so the read-back meets elements that lack members it normally updates.
             CallBuiltin("variable_struct_remove", {t[2], R::S("prev_x")});
             CallBuiltin("variable_struct_remove", {t[6], R::S("_grid_location")});
             CallBuiltin("variable_struct_remove", {t[3], R::S("prev_view_region")});
         }},
        {"an element removed mid-pass",
         [](const std::vector<RValue>& t) {
             CallM(t[6], "addEvent", {R::S("size_update"), qfl::MethodValue(Destroyer, nullptr)});
         }},
        // What the cells found in one pass stand on, changed before the next.
        {"a cell's array replaced by a copy", none,
         [](const std::vector<RValue>& t) {
             // The new array has the same entries but is another object, so a cell remembered by
             // its array would be out of date.
             Put(grid(t), "0_0", CallBuiltin("array_concat", {Get(grid(t), "0_0"), Array({})}));
         }},
        {"a cell's array emptied", none,
         [](const std::vector<RValue>& t) {
             // The elements still list "1_0" in their locations while the cell holds nobody. Box 3
             // is one of them: it is 500 wide and starts at 30, so it reaches 530.
             const RValue list = Get(grid(t), "1_0");
             CallBuiltin("array_delete", {list, R::R(0), R::R(Length(list))});
         }},
        {"a location key changed", none,
         [](const std::vector<RValue>& t) {
             // Box 3 then names a cell in the second row, where it has no entry, in place of the
             // first cell it is really in.
             CallBuiltin("array_set", {Get(t[3], "_grid_location"), R::R(0), R::S("0_1")});
         }},
        // The root's redraw request, as the read-back found it in one pass.
        {"the root's redraw replaced in its slot", none,
         [](const std::vector<RValue>& t) { Put(t[0], "_addRedrawRect", qfl::MethodValue(OtherRedraw, t[0].obj)); }},
        // Its old slot taken by another member first.
        {"the root's redraw removed and made again", none,
         [](const std::vector<RValue>& t) {
             CallBuiltin("variable_struct_remove", {t[0], R::S("_addRedrawRect")});
             Put(t[0], "spare_redraw", qfl::MethodValue(LoggedRedraw, t[0].obj));
             Put(t[0], "_addRedrawRect", qfl::MethodValue(OtherRedraw, t[0].obj));
         }},
        {"the grid replaced by a copy", none,
         [](const std::vector<RValue>& t) {
             // The grid struct itself becomes another object, so cells found through the old one
             // must be looked up again.
             const RValue copy = CallBuiltin("variable_clone", {grid(t), R::R(1)});
             Put(t[0], "_screen_grid", copy);
         }},
        {"an old location held by a script", none,
         [](const std::vector<RValue>& t) { Held() = Get(t[3], "_grid_location"); }},
        {"an element hidden", none, [](const std::vector<RValue>& t) { Put(t[4], "visible", RValue::Bool(false)); }},
        {"a location key replaced by the same text", none,
         [](const std::vector<RValue>& t) {
             // Writes a string made anew from the same characters, so the key is equal as text
             // although the value was replaced.
             const RValue location = Get(t[3], "_grid_location");
             CallBuiltin("array_set", {location, R::R(0), R::S(Str(Item(location, 0)).c_str())});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Observed native = ReadBackTree(c.change, false, c.between),
                       general = ReadBackTree(c.change, true, c.between);
        EXPECT_EQ(native.members, general.members);
        EXPECT_EQ(native.keys, general.keys);
        EXPECT_EQ(native.grid, general.grid);
        EXPECT_EQ(native.log, general.log);
        EXPECT_EQ(native.redraws, general.redraws);
        EXPECT_EQ(native.reports, general.reports);
        EXPECT_EQ(native.counts, general.counts);
        EXPECT_EQ(native.held, general.held);
        // Two runs that did nothing would also match. This makes sure the read-back really asked
        // for redraws.
        EXPECT_FALSE(native.redraws.empty());
    }
    {
        SCOPED_TRACE("arrays without copy-on-write counts");
        // The setting is global, so it is saved and put back before the comparison, and a mismatch
        // cannot leave it changed for later tests.
        const bool saved = CopyOnWriteArrays;
        Code_SetCopyOnWriteArrays(false);
        const Observed native = ReadBackTree(none, false), general = ReadBackTree(none, true);
        Code_SetCopyOnWriteArrays(saved);
        EXPECT_EQ(native, general);
    }
    // Drops the last run's elements, which the static would otherwise hold on to.
    Tree().clear();
}

}  // namespace
}  // namespace quitest
