// The content tree: adding with ratios, parked content, depth order,
// attaching, destroying, and element names in the root's registry.
#include "QuiFixture.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

// Exercises the tree of interface elements through script-level calls: content is added, parked,
// sorted by depth, destroyed and named. Elements added to a parent outside a tree wait in that
// parent's delayed_content, and joining a root initialises the whole subtree. Several tests depend
// on global counters or on the shared event list, so they set or clear these before reading them.
// Recording handlers show the order of events, while error reports and debug lines show what was
// refused. The helpers at the top build named elements and read arrays and flex nodes.
class QuiTreeTest : public QuiTest {};

// Copies a script array into a vector, so that a whole array can be compared in one assertion.
std::vector<double> Numbers(const RValue& array)
{
    std::vector<double> out;
    for (int i = 0; i < Length(array); ++i)
        out.push_back(Num(Item(array, i)));
    return out;
}
// Calls the flexpanel getter of the given name on the element's layout node. The element must
// still have its flex_node, which it loses when destroyed.
double NodeNumber(const RValue& e, const char* getter) { return Num(CallBuiltin(getter, {Get(e, "flex_node")})); }
// The name is just a request. The registry of the root decides on it when the element joins a
// tree.
RValue Named(const char* name) { return QuiTest::Base({QuiTest::Params({{"name", R::S(name)}})}); }
// Named, 10 pixels high, so that it has a region.
RValue Tall(const char* name)
{
    return QuiTest::Base({QuiTest::Params({{"name", R::S(name)}, {"height", R::R(10)}})});
}

// Handlers that record "<event> <element name>".
std::vector<std::string>& Events()
{
    // One list for the whole process, so events from an earlier test or block remain until it is
    // cleared.
    static std::vector<std::string> events;
    return events;
}
// A native callback gets no user data here, so the event name is a template argument and each
// event has its own function. The element is taken from the first argument and its name is read
// when the event fires.
template <const char* kEvent>
RValue& Record(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    Events().push_back(std::string(kEvent) + " " + Str(Get(qfl::Arg(argc, args, 0), "name")));
    result = RValue::Undefined();
    return result;
}
// A string literal cannot be a template argument, but an array with static storage can, which is
// why the names are declared at namespace level.
constexpr char kCreate[] = "create", kDestroy[] = "destroy", kHide[] = "hide", kFocusRemove[] = "focus_remove";
// Uses one template argument both as the event to subscribe to and as the recorded word, so the
// two cannot differ.
template <const char* kEvent>
void Listen(const RValue& e)
{
    CallM(e, "addEvent", {R::S(kEvent), qfl::MethodValue(Record<kEvent>, nullptr)});
}

// A printf format in which the two %d are the element count and the ratio count. The element name
// is written out, so a root must be renamed to _QUI_MAIN_UI for its message to match.
const char* kRatioWarning =
    "[14:7:9][QUESS_UI.WARNING._QUI_MAIN_UI.QuiBase: Incorrect number of ratios for _QUI_MAIN_UI (QuiBase). "
    "Elements %d, but ratios %d.\nThe others will be filled in automatically and the extra ones will be cut "
    "off.]: ";
std::string RatioWarning(int elements, int ratios)
{
    // The buffer must hold the whole message. snprintf would cut a longer one, and the comparison
    // would then fail.
    char text[512];
    std::snprintf(text, sizeof text, kRatioWarning, elements, ratios);
    return text;
}

TEST_F(QuiTreeTest, AddContentRatios)
{
    // One call of addContent. hasRatios is kept apart from ratios, so that an empty list and an
    // absent one can be told apart.
    struct Case {
        const char* what;
        int elements;
        bool inArray;
        std::vector<double> ratios;  // empty: no ratio array
        bool hasRatios;
        int warnElements, warnRatios;  // -1: silent
        std::vector<double> ratiosAfter;
        std::vector<double> flex;  // per element; empty: untouched
    };
    // Missing ratios share what is left to 1: with 0.5 for three elements the other two get 0.25
    // each. With 0.6 and 0.6 the rest is 1 - 1.2, so the third gets -0.2 and is not raised to 0.
    const std::vector<Case> cases = {
        {"a single element, not in an array", 1, false, {}, false, -1, -1, {}, {}},
        {"too few ratios are filled", 3, true, {0.5}, true, 3, 1, {0.5, 0.25, 0.25}, {0.5, 0.25, 0.25}},
        {"too many ratios stay", 2, true, {0.2, 0.3, 0.5}, true, 2, 3, {0.2, 0.3, 0.5}, {0.2, 0.3}},
        {"the fill may be negative", 3, true, {0.6, 0.6}, true, 3, 2, {0.6, 0.6, 1 - 1.2}, {0.6, 0.6, 1 - 1.2}},
        {"matching ratios are silent", 2, true, {0.5, 0.5}, true, -1, -1, {0.5, 0.5}, {0.5, 0.5}},
        {"a ratio array alone adds nothing", 0, true, {0.5}, true, 0, 1, {0.5}, {}},
    };
    // Taken from an element that was never added, as the flex value of a new node may be NaN and
    // no literal is assumed for it.
    const double untouchedFlex = NodeNumber(Base(), "flexpanel_node_style_get_flex");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugLines().clear();
        const RValue root = Root();
        Put(root, "name", R::S("_QUI_MAIN_UI"));
        std::vector<RValue> elements;
        // Built even for the single element, which is then passed bare below; both forms must be
        // accepted.
        RValue items = Array({});
        for (int i = 0; i < c.elements; ++i) {
            elements.push_back(Base());
            CallBuiltin("array_push", {items, elements.back()});
        }
        RValue ratios = R::U();
        if (c.hasRatios) {
            ratios = Array({});
            for (double r : c.ratios)
                CallBuiltin("array_push", {ratios, R::R(r)});
            // The ratio array goes in as the last item of the content list, which is the place
            // where it is recognised as ratios.
            CallBuiltin("array_push", {items, ratios});
        }
        const RValue returned = CallM(root, "addContent", {c.inArray ? items : elements[0]});
        EXPECT_EQ(returned.obj, root.obj);
        // The ratio array must not be counted or stored as an element.
        EXPECT_EQ(Length(Get(root, "content")), c.elements);
        if (c.warnElements < 0) {
            EXPECT_TRUE(DebugLines().empty());
        } else {
            ASSERT_EQ(DebugLines().size(), 1u);
            EXPECT_EQ(DebugLines()[0], RatioWarning(c.warnElements, c.warnRatios));
        }
        if (c.hasRatios) {
            // Missing ratios are written into the caller's own array, while surplus ones stay
            // there unused. This is the array created above, not one read back from the root.
            ASSERT_EQ(Length(ratios), int(c.ratiosAfter.size()));
            for (int i = 0; i < Length(ratios); ++i)
                EXPECT_NEAR(Num(Item(ratios, i)), c.ratiosAfter[i], 1e-9);
        }
        for (size_t i = 0; i < elements.size(); ++i) {
            const double flex = NodeNumber(elements[i], "flexpanel_node_style_get_flex");
            if (c.flex.empty()) {
                // Two NaN values do not compare equal, so the case where both are NaN is tested
                // separately.
                EXPECT_TRUE(flex == untouchedFlex || (std::isnan(flex) && std::isnan(untouchedFlex)));
            } else {
                EXPECT_NEAR(flex, c.flex[i], 1e-6);
                // The ratio is set as the shrink factor too, not just as flex.
                EXPECT_NEAR(NodeNumber(elements[i], "flexpanel_node_style_get_flex_shrink"), c.flex[i], 1e-6);
            }
        }
        // The element called on is flagged and queued, whatever was added.
        EXPECT_TRUE(Truth(Get(root, "need_to_update_content")));
        // Adding several elements queues the parent once, not once per element.
        EXPECT_EQ(Length(Queue(root)), 1);
        EXPECT_EQ(Item(Queue(root), 0).obj, root.obj);
        EXPECT_TRUE(Reports().empty());
    }
}

// Parked items reach addContent as one list at the flush: ratios count only
// as its last item, and a ratio array parked in the middle is skipped.
TEST_F(QuiTreeTest, ParkedContent)
{
    {
        // The panel is not in a tree yet, so its content is parked. None of the elements here is
        // initialised before the panel joins the root.
        const RValue root = Root(), panel = Base(), a = Base(), b = Base();
        CallM(panel, "addContent", {Array({a, b, Array({R::R(0.5), R::R(0.5)})})});
        // The ratio array is parked like any other item: two elements and one array make three.
        EXPECT_EQ(Length(Get(panel, "delayed_content")), 3);
        EXPECT_EQ(Length(Get(panel, "content")), 0);
        EXPECT_FALSE(Truth(Get(a, "is_initialized")));
        CallM(root, "addContent", {panel});
        // The flush replaces the waiting array with -1, so a later reader must not assume that
        // delayed_content is always an array.
        EXPECT_EQ(Num(Get(panel, "delayed_content")), -1);
        EXPECT_EQ(Length(Get(panel, "content")), 2);
        for (const RValue& e : {a, b}) {
            // The ratios were still the last item at the flush, so they were applied to both
            // elements.
            EXPECT_EQ(NodeNumber(e, "flexpanel_node_style_get_flex"), 0.5);
            EXPECT_EQ(Get(e, "main_ui").obj, root.obj);
        }
    }
    {
        const RValue root = Root(), panel = Base(), a = Base(), b = Base(), c = Base();
        // Read before anything is added, to show afterwards that no ratio reached the nodes.
        const double flex = NodeNumber(a, "flexpanel_node_style_get_flex");
        CallM(panel, "addContent", {Array({a, b, Array({R::R(0.5), R::R(0.5)})})});
        CallM(panel, "addContent", {Array({c})});
        // The second call appends to the first: a, b, the ratio array and c. The array is now
        // third of four and no longer last.
        EXPECT_EQ(Length(Get(panel, "delayed_content")), 4);
        CallM(root, "addContent", {panel});
        EXPECT_TRUE(Reports().empty());
        const RValue content = Get(panel, "content");
        // The skipped array leaves no gap, so c sits at index 2 directly after a and b.
        ASSERT_EQ(Length(content), 3);
        EXPECT_EQ(Item(content, 2).obj, c.obj);
        for (const RValue& e : {a, b, c}) {
            const double f = NodeNumber(e, "flexpanel_node_style_get_flex");
            EXPECT_TRUE(f == flex || (std::isnan(f) && std::isnan(flex)));
        }
    }
}

TEST_F(QuiTreeTest, DepthOrder)
{
    // New elements take their z from this global counter. It is reset so that the numbers below do
    // not depend on earlier tests.
    qfl::SetGlobal(Slot("qui_max_z"), R::R(0));
    const RValue root = Root(), a = Base(), b = Base(), c = Base(), d = Base();
    CallM(root, "addContent", {Array({a, b, c})});
    EXPECT_EQ(Num(Get(a, "z")), 0);
    EXPECT_EQ(Num(Get(c, "z")), 2);
    // A child of the root has just its own z in the depth array; the root adds no entry.
    EXPECT_EQ(Numbers(Get(b, "depth_array")), (std::vector<double>{1}));
    // The counter holds the next free number: after 0, 1 and 2 were given out it is 3.
    EXPECT_EQ(Num(qfl::Global(qfl::var_qui_max_z)), 3);
    CallM(b, "addContent", {d});
    EXPECT_EQ(Num(Get(d, "z")), 3);
    EXPECT_EQ(Num(Get(d, "nesting_level")), 2);
    // A depth array is the parent's array with the element's own z added. As b has {1} and d has z
    // 3, d gets {1, 3}.
    EXPECT_EQ(Numbers(Get(d, "depth_array")), (std::vector<double>{1, 3}));

    const RValue compare = Get(a, "_compareDepthArrays");
    // Starts out of order on purpose, as c, d, a, b, so that the sort has something to do.
    const RValue sorted = Array({Get(c, "depth_array"), Get(d, "depth_array"), Get(a, "depth_array"),
                                 Get(b, "depth_array")});
    CallBuiltin("array_sort", {sorted, compare});
    std::vector<std::vector<double>> order;
    for (int i = 0; i < Length(sorted); ++i)
        order.push_back(Numbers(Item(sorted, i)));
    // A parent sorts before its children, and the children before the parent's next sibling. Hence
    // d with {1, 3} comes between b and c, although its own z of 3 is higher than the 2 of c.
    EXPECT_EQ(order, (std::vector<std::vector<double>>{{0}, {1}, {1, 3}, {2}}));

    EXPECT_EQ(CallM(a, "bringToFront").obj, a.obj);
    // Adding an element leaves the counter one above the z given out, but after bringToFront the
    // counter and the z are both 5.
    EXPECT_EQ(Num(qfl::Global(qfl::var_qui_max_z)), 5);
    EXPECT_EQ(Num(Get(a, "z")), 5);
    EXPECT_EQ(Numbers(Get(a, "depth_array")), (std::vector<double>{5}));
    // setDepth rebuilds the subtree's prefixes; children keep their z.
    CallM(b, "setDepth", {R::R(7)});
    // The first entry follows the new depth of b, while the 3 of d itself stays.
    EXPECT_EQ(Numbers(Get(d, "depth_array")), (std::vector<double>{7, 3}));
    // The z is written directly, so that the rebuild by _recalculateDepthArray is tested without
    // setDepth.
    Put(b, "z", R::R(1));
    CallM(b, "_recalculateDepthArray");
    EXPECT_EQ(Numbers(Get(d, "depth_array")), (std::vector<double>{1, 3}));

    struct Case {
        std::vector<double> a, b;
        double expected;
    };
    // The first differing entry decides, whatever the lengths: {1, 9} sorts before {2}. The length
    // counts when one array is the start of the other, and then the shorter comes first. Two empty
    // arrays are equal.
    for (const Case& k : std::vector<Case>{
             {{1, 3}, {1}, 1}, {{1}, {1, 3}, -1}, {{2}, {2}, 0}, {{1, 9}, {2}, -1}, {{}, {}, 0}, {{2, 1}, {2, 0}, 1}}) {
        RValue x = Array({}), y = Array({});
        for (double v : k.a)
            CallBuiltin("array_push", {x, R::R(v)});
        for (double v : k.b)
            CallBuiltin("array_push", {y, R::R(v)});
        RValue result = RValue::Undefined();
        RValue* args[] = {&x, &y};
        // Calls the comparison without self or other, so the result rests on the two arrays alone.
        Function_CallValue(nullptr, nullptr, result, 2, compare, args);
        EXPECT_EQ(Num(result), k.expected) << k.a.size() << " " << k.b.size();
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(QuiTreeTest, Attaching)
{
    Events().clear();
    {
        // A parked subtree: children's "create" first, the parent's last.
        const RValue root = Root(), p = Named("p"), x = Named("x"), y = Named("y"), x1 = Named("x1");
        // The handlers must be in place before the subtree joins the root, since "create" fires at
        // that moment and not on construction.
        for (const RValue& e : {p, x, y, x1})
            Listen<kCreate>(e);
        // Nothing is attached yet at this point: x1 waits in x, and x and y wait in p. The last
        // call then initialises all of them.
        CallM(x, "addContent", {x1});
        CallM(p, "addContent", {Array({x, y})});
        CallM(root, "addContent", {p});
        EXPECT_EQ(Events(), (std::vector<std::string>{"create x1", "create x", "create y", "create p"}));
        EXPECT_EQ(Get(x1, "parent").obj, x.obj);
        EXPECT_EQ(Get(x1, "main_ui").obj, root.obj);
        // Checks the layout nodes as well, because they form a second tree that must match the
        // content.
        EXPECT_EQ(Num(CallBuiltin("flexpanel_node_get_num_children", {Get(p, "flex_node")})), 2);
        EXPECT_EQ(CallM(p, "getFirst").obj, x.obj);
        EXPECT_EQ(CallM(p, "getLast").obj, y.obj);
    }
    {
        // ignore_mouse_all passes down when it holds any value.
        const RValue root = Root(), blocking = Base(), open = Base(), under = Base(), free = Base();
        CallM(root, "addContent", {Array({blocking, open})});
        // The flag is false on purpose. What counts is that the member is not undefined, so the
        // child is still given true for both flags.
        Put(blocking, "ignore_mouse_all", RValue::Bool(false));
        CallM(blocking, "addContent", {under});
        CallM(open, "addContent", {free});
        EXPECT_TRUE(Truth(Get(under, "ignore_mouse")));
        EXPECT_TRUE(Truth(Get(under, "ignore_mouse_all")));
        EXPECT_FALSE(Truth(Get(free, "ignore_mouse")));
        // Without a value on the parent the member stays undefined on the child, so it is not
        // passed on to the next level either.
        EXPECT_TRUE(IsUndefinedValue(Get(free, "ignore_mouse_all")));
    }
    {
        // The "create" entries of the first block are still in the list and would spoil the check
        // for an empty one.
        Events().clear();
        const RValue root = Root(), hidden = Base(), child = Named("child");
        CallM(root, "addContent", {hidden});
        Put(hidden, "visible", RValue::Bool(false));
        Listen<kHide>(child);
        // The child takes over the hidden state while joining. It was not shown before, so no
        // "hide" event may be sent.
        CallM(hidden, "addContent", {child});
        EXPECT_FALSE(Truth(Get(child, "visible")));
        EXPECT_TRUE(Events().empty());
    }
    // The minimum size from the style while it is unset.
    struct Case {
        RValue params;
        double expected;
    };
    // An unset minimum takes the style's 40, but not more than a given width: a width of 20 gives
    // 20. A min_width of its own, 7 here, wins over the style.
    for (const Case& c : std::vector<Case>{{Params({{"width", R::R(300)}}), 40},
                                           {Params({{"width", R::R(20)}}), 20},
                                           {Params({}), 40},
                                           {Params({{"width", R::R(300)}, {"min_width", R::R(7)}}), 7}}) {
        const RValue root = Root(), style = Style({}), e = Base({c.params});
        Put(style, "min_width", R::R(40));
        // The style must be on the root before the element is added, because the element takes
        // over style and minimum size on joining.
        Put(root, "style", style);
        CallM(root, "addContent", {e});
        EXPECT_EQ(Num(Get(e, "min_width")), c.expected);
        // The member and the layout node must agree. The flexpanel getter returns a struct, and
        // the size is in its value field.
        EXPECT_EQ(Num(Get(CallBuiltin("flexpanel_node_style_get_min_width", {Get(e, "flex_node")}), "value")),
                  c.expected);
        EXPECT_EQ(Get(e, "style").obj, style.obj);
    }
    EXPECT_TRUE(Reports().empty());
}

// A node already linked under another is refused by the flex layer.
TEST_F(QuiTreeTest, AddingTwiceIsRefused)
{
    const RValue root = Root(), a = Base(), b = Base(), e = Base();
    CallM(root, "addContent", {Array({a, b})});
    CallM(a, "addContent", {e});
    CallM(b, "addContent", {e});
    // Exactly one report is expected, so neither the first link nor the set-up may cause another.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"cannot insert child that is already added to another flexpanel node"}));
    // The first parent keeps the element; the refused call does not move it.
    EXPECT_EQ(Length(Get(a, "content")), 1);
}

TEST_F(QuiTreeTest, Destroying)
{
    Events().clear();
    // The elements need a height, as only those with a region are entered in the screen grid that
    // is checked below.
    const RValue root = Root(), p = Tall("p"), a = Tall("a"), b = Tall("b"), c = Tall("c"), c1 = Tall("c1");
    CallM(root, "addContent", {p});
    CallM(p, "addContent", {Array({a, b, c})});
    CallM(c, "addContent", {c1});
    // Added after the elements have joined, so the list holds no "create" entries.
    for (const RValue& e : {p, a, b, c, c1})
        Listen<kDestroy>(e);
    Listen<kFocusRemove>(p);
    Put(root, "element_in_focus", p);
    Step(root);
    // The step has placed the elements in the grid. The cell array is held here, so its length
    // shows the removals afterwards.
    const RValue cell = Get(Get(root, "_screen_grid"), "0_0");
    const int inCell = Length(cell);
    ASSERT_EQ(inCell, 6);
    const double count = Num(qfl::Global(qfl::var_qui_element_count));
    // Destroying clears the member on p, so the node has to be remembered here for the check on
    // deletion.
    const RValue node = Get(p, "flex_node");
    CallBuiltin("array_resize", {Queue(root), R::R(0)});

    // Unlike the chaining methods, destroy returns undefined, so nothing can be called on its
    // result.
    EXPECT_TRUE(IsUndefinedValue(CallM(p, "destroy")));
    // Children go before their parent and in reverse order: c before b before a, with c1 ahead of
    // its own parent c. The names can still be read in the handlers.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"destroy c1", "destroy c", "destroy b", "destroy a", "destroy p"}));
    // The root must let go of the destroyed element, or the focus would still point at it. No
    // "focus_remove" entry appears in the list above, though p listens for it.
    EXPECT_TRUE(IsUndefinedValue(Get(root, "element_in_focus")));
    // Members that held arrays are set to -1, while structs and the node become undefined. A
    // reader of a destroyed element has to expect both.
    EXPECT_EQ(Num(Get(p, "content")), -1);
    EXPECT_EQ(Num(Get(p, "depth_array")), -1);
    EXPECT_EQ(Num(Get(p, "_grid_location")), -1);
    // The whole subtree of five leaves the cell, not just p.
    EXPECT_EQ(Length(cell), inCell - 5);
    EXPECT_TRUE(IsUndefinedValue(Get(p, "flex_node")));
    for (const char* m : {"style_overrides", "render_region_offset", "view_region", "prev_view_region", "data"})
        EXPECT_TRUE(IsUndefinedValue(Get(p, m))) << m;
    EXPECT_TRUE(MemberNames(Get(p, "event_listeners")).empty());
    EXPECT_EQ(Num(qfl::Global(qfl::var_qui_element_count)), count - 5);
    // The names of all five are taken out of the registry. It is empty then, as the root never had
    // an entry of its own.
    EXPECT_EQ(MemberNames(Get(root, "element_names")), std::set<std::string>{});
    // The parent keeps p until its update; its node was taken out.
    EXPECT_EQ(Length(Get(root, "content")), 1);
    // Layout and content differ for a while: the node is gone at once, but the entry in content
    // stays until the flagged update.
    EXPECT_EQ(Num(CallBuiltin("flexpanel_node_get_num_children", {Get(root, "flex_node")})), 0);
    EXPECT_TRUE(Truth(Get(root, "need_to_update_content")));
    EXPECT_TRUE(Reports().empty());

    // A second destroy changes nothing.
    Events().clear();
    // Destroying must be repeatable, otherwise the element counter would be lowered twice for the
    // same elements.
    CallM(p, "destroy");
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Num(qfl::Global(qfl::var_qui_element_count)), count - 5);
    // Deleting the remembered node is expected to be refused, which proves that destroy has
    // deleted it and not merely unlinked it.
    CallBuiltin("flexpanel_delete_node", {node, RValue::Bool(true)});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Flexpanel node has already been deleted"}));

    // Its name is free again.
    const RValue again = Named("p");
    // If the registry still held the old entry, the new element would get a generated name and a
    // warning.
    CallM(root, "addContent", {again});
    EXPECT_EQ(Str(Get(again, "name")), "p");

    // destroyContent empties the container's content.
    const RValue holder = Base(), inner = Base();
    CallM(root, "addContent", {holder});
    CallM(holder, "addContent", {Array({inner, Base()})});
    // Here the array is emptied at once, whereas destroying a child on its own leaves it in its
    // parent's content until the update.
    CallM(holder, "destroyContent");
    EXPECT_EQ(Length(Get(holder, "content")), 0);
    EXPECT_TRUE(Truth(Get(inner, "is_destroyed")));
}

// The root's "destroy" handler sets the counters to 0 after the root has
// counted itself out, so they end at 0.
TEST_F(QuiTreeTest, DestroyingTheRoot)
{
    const RValue root = Root();
    Put(root, "name", R::S("_QUI_MAIN_UI"));
    CallM(root, "destroy");
    // The root is not in the registry of names, so removing its name logs this one error. It is
    // expected, and a second line would fail the test.
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_EQ(DebugLines()[0], "[14:7:9][QUESS_UI.ERROR._QUI_MAIN_UI.QuiBase: _deleteElementName: Can't find element "
                               "QuiBase with name \"_QUI_MAIN_UI\"!]: ");
    for (const char* counter : {"qui_element_count", "qui_id_count", "qui_max_z"})
        EXPECT_EQ(Num(qfl::Global(Slot(counter))), 0) << counter;
}

TEST_F(QuiTreeTest, Names)
{
    // Digests of an independent MD5.
    qfl::SetGlobal(Slot("qui_id_count"), R::R(500));
    // Ids are given out in order of construction and become part of generated names. Creating
    // another element before these would change the expected texts below.
    const RValue root = Root();  // id 500
    Put(root, "name", R::S("_QUI_MAIN_UI"));
    const RValue first = Named("a"), second = Named("a"), unnamed = Base(), other = Base();  // 501 to 504
    CallM(root, "addContent", {Array({first, second, unnamed})});
    // One warning for the duplicate. The unnamed element gets its name without one.
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_EQ(DebugLines()[0], "[14:7:9][QUESS_UI.WARNING.a.QuiBase: Element name \"a\" already exists! A new name "
                               "will be given automatically.]: ");
    EXPECT_EQ(Str(Get(first, "name")), "a");
    // A generated name is the wanted name, the id and a digest, joined by underscores. With an
    // empty name it starts with the underscore, as in the next line.
    EXPECT_EQ(Str(Get(second, "name")), "a_502_237357342c483d497e49e35f10e56fb9");
    EXPECT_EQ(Str(Get(unnamed, "name")), "_503_285e19f20beded7d215102b49d5c09a0");
    const RValue registry = Get(root, "element_names");
    EXPECT_EQ(MemberNames(registry),
              (std::set<std::string>{"a", "a_502_237357342c483d497e49e35f10e56fb9",
                                     "_503_285e19f20beded7d215102b49d5c09a0"}));
    // The element that came first keeps the plain name, and the later one is renamed.
    EXPECT_EQ(Get(registry, "a").obj, first.obj);

    DebugLines().clear();
    // An element's own current name also counts as taken, so setting it again is refused with a
    // warning. The element is returned all the same.
    EXPECT_EQ(CallM(first, "setName", {R::S("a")}).obj, first.obj);
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_EQ(DebugLines()[0], "[14:7:9][QUESS_UI.WARNING.a.QuiBase: Element name \"a\" already exists! Please give "
                               "another name!]: ");
    // A rename adds the new key and removes the old one. A key left behind would block the name
    // "a" for good.
    EXPECT_EQ(CallM(first, "setName", {R::S("x")}).obj, first.obj);
    EXPECT_EQ(Str(Get(first, "name")), "x");
    EXPECT_EQ(Get(registry, "x").obj, first.obj);
    EXPECT_FALSE(Truth(CallBuiltin("variable_struct_exists", {registry, R::S("a")})));

    // Outside a tree any name is taken; it is tested when the element joins.
    EXPECT_EQ(CallM(other, "setName", {R::S("x")}).obj, other.obj);
    EXPECT_EQ(Str(Get(other, "name")), "x");
    // Cleared again before joining. With "x" it would have clashed with the first element and
    // logged a warning; empty, it gets a name made from its id 504.
    CallM(other, "setName", {R::S("")});
    CallM(root, "addContent", {other});
    EXPECT_EQ(Str(Get(other, "name")), "_504_b337e84de8752b27eda3a12363109e80");
    // An empty name gives a generated one, silently.
    DebugLines().clear();
    CallM(first, "setName", {R::S("")});
    // The id is the one from construction, 501, and no new one is drawn. The digest is that of the
    // id's decimal text.
    EXPECT_EQ(Str(Get(first, "name")), "_501_" + Str(CallBuiltin("md5_string_utf8", {R::S("501")})));
    EXPECT_FALSE(Truth(CallBuiltin("variable_struct_exists", {registry, R::S("x")})));
    EXPECT_TRUE(DebugLines().empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(QuiTreeTest, Md5StringUtf8)
{
    struct Case {
        const char* text;
        const char* digest;
    };
    // The digest is taken over the UTF-8 bytes. The last text has three characters in five bytes,
    // so hashing another encoding would give a different result. The empty text must work too.
    for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                          Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                          Case{"\xc3\xa9t\xc3\xa9", "deaf6a1e9612a4d8c221e68ee23d58d2"}})
        EXPECT_EQ(Str(CallBuiltin("md5_string_utf8", {R::S(c.text)})), c.digest) << c.text;
}

}  // namespace
}  // namespace quitest
