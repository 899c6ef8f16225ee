// The flexpanel built-ins through the function table: the node table and
// handles, bad handles, creation from structs and JSON, struct read-back,
// tree edits, setters, layout and script measure functions, and the guard
// that keeps a tree still while it is laid out.
#include "Files/Function/Function_TestSupport.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "ui/FlexPanel.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// The console sink is a lambda without captures, so the text it collects lives in function statics
// that it can reach by name. SetUp empties both strings, as they outlast a single test.
std::string& MainOut()
{
    static std::string s;
    return s;
}
std::string& DebugOut()
{
    static std::string s;
    return s;
}

RValue R(double d) { return RValue::Real(d); }
RValue U() { return RValue::Undefined(); }
// Makes a handle from a bare index without creating a node, which lets a test name an index that
// has none.
RValue H(int32_t index) { return RValue::Ref(FLEXPANEL_REF_TAG, index); }
// The index is in the low 32 bits of the handle. Use this on handles, not on plain numbers, whose
// bits mean something else.
int32_t Slot(const RValue& handle) { return static_cast<int32_t>(handle.v64 & 0xFFFFFFFF); }
// Gives null once the node has been deleted, which the tests use to tell whether it was freed.
YGNodeRef Node(const RValue& handle) { return FlexPanel_NodeAt(Slot(handle)); }

// A built-in by name through the call layer, from code outside a fixture.
RValue CallFn(const char* name, std::vector<RValue> args)
{
    // The call layer takes an array of pointers to values. They point into args, which is a copy
    // owned by this function and is not resized afterwards, so they stay valid for the whole call.
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result;
    Function_CallByIndex(nullptr, nullptr, result, static_cast<int>(args.size()), Code_FunctionFindBuiltin(name),
                         pointers.empty() ? nullptr : pointers.data());
    return result;
}

// Wraps a C++ routine in a function object, so that it can be passed where a script would pass a
// function or method.
RValue Fn(BuiltinRoutine routine)
{
    RValue f;
    f.FromObject(Function_CreateNative(routine, -1, false));
    return f;
}

// Gives each test empty output strings and a rounding scale of 1, and wraps the built-ins in short
// helpers. Nothing here empties the node table, so tests compare indices with the current count
// instead of assuming that they start at 0.
class FlexPanel : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // The function table outlives a single test, so the names are registered when the lookup
        // gives a negative index and not a second time.
        if (Code_FunctionFindBuiltin("flexpanel_create_node") < 0)
            Misc_RegisterFunctions();
        MainOut().clear();
        DebugOut().clear();
        // A nonzero flag marks debug text; the rest goes to the main output.
        Console_SetSink([](unsigned char flag, const char* text) { (flag ? DebugOut() : MainOut()) += text; });
        // The scale is shared state that one test leaves at 0. Without this line the rounding in a
        // later test would depend on the order in which tests run.
        Call("flexpanel_set_rounding_scale", {R(1)});
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        BuiltinTest::TearDown();
    }
    static RValue Make() { return Call("flexpanel_create_node", {}); }
    static RValue Make(RValue description) { return Call("flexpanel_create_node", {description}); }
    static RValue Json(const char* text) { return Make(Str(text)); }
    // The odd result -12345 stands for a missing member or a value that is no struct. Zero or NaN
    // would not do, since both are real answers in these tests.
    static double Num(const RValue& s, const char* name)
    {
        RValue* v = s.obj ? s.obj->FindSlotByName(name) : nullptr;
        return v ? v->AsReal() : -12345;
    }
    static std::string Text(const RValue& s, const char* name)
    {
        RValue* v = s.obj ? s.obj->FindSlotByName(name) : nullptr;
        return v && v->Kind() == VALUE_STRING ? Value_StringText(v) : "<none>";
    }
    // Tells three cases apart: -1 for no struct at all, 0 for a struct whose member map has not
    // been made yet, and otherwise the number of members in use.
    static int32_t Members(const RValue& s) { return !s.obj ? -1 : s.obj->varMap ? s.obj->varMap->used : 0; }
    static bool Has(const RValue& s, const char* name) { return s.obj && s.obj->FindSlotByName(name); }
    static void Insert(const RValue& parent, const RValue& child, int32_t at)
    {
        Call("flexpanel_node_insert_child", {parent, child, R(at)});
    }
    // The extra values follow the node in the argument list, available width and height first.
    // With none given, the built-in falls back to its defaults.
    static void Layout(const RValue& n, std::vector<RValue> more = {})
    {
        std::vector<RValue> args{n};
        args.insert(args.end(), more.begin(), more.end());
        Call("flexpanel_calculate_layout", args);
    }
};

std::string HandleText(RValue h) { return Arg_GetString(&h, 0); }

TEST_F(FlexPanel, HandlesAreTableIndicesNeverReusedAndTheTableGrowsByHalf)
{
    const int32_t first = FlexPanel_NodeCount();
    RValue a = Make(), b = Make(), c = Make();
    EXPECT_EQ(HandleText(a), "ref flexpanel " + std::to_string(first));
    EXPECT_EQ(HandleText(b), "ref flexpanel " + std::to_string(first + 1));
    EXPECT_EQ(HandleText(c), "ref flexpanel " + std::to_string(first + 2));
    Call("flexpanel_delete_node", {b});
    // Deleting b frees no index. If first is 0, b had 1, and the next node gets 3 rather than 1.
    EXPECT_EQ(Slot(Make()), first + 3);

    std::vector<int32_t> capacities{FlexPanel_TableCapacity()};
    // Deleted nodes keep counting here. Reaching 34 is enough to pass the step at 33, where the
    // table has to grow to 49.
    while (FlexPanel_NodeCount() < 34) {
        Make();
        if (FlexPanel_TableCapacity() != capacities.back())
            capacities.push_back(FlexPanel_TableCapacity());
    }
    // Growth uses integer arithmetic: 15 * 3 / 2 is 22, then 33, then 49. The floor of 10 covers
    // growth from an empty table, where half as much again would still be 0.
    for (size_t i = 1; i < capacities.size(); ++i)
        EXPECT_EQ(capacities[i], std::max(10, capacities[i - 1] * 3 / 2));
    // The full sequence can be compared only when no earlier test in the process has made nodes;
    // otherwise the table starts out larger.
    if (first == 0) {
        EXPECT_EQ(capacities, (std::vector<int32_t>{10, 15, 22, 33, 49}));
    }

    // A plain number naming a live index is a handle.
    Call("flexpanel_node_set_name", {R(Slot(c)), Str("plain")});
    EXPECT_EQ(Text(Call("flexpanel_node_get_struct", {c}), "name"), "plain");
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(FlexPanel, BadHandlesAreReportedTwiceAndTouchNothing)
{
    RValue dead = Make();
    Call("flexpanel_delete_node", {dead});
    // One more node after the delete keeps the dead index below the count, so the case is about an
    // emptied entry and not about the range.
    Make();
    const int32_t count = FlexPanel_NodeCount();
    const std::string max = " max is " + std::to_string(count);
    // Each bad handle gives two reports in a fixed order: the argument reader's, which counts
    // arguments from 1, then the built-in's own, which counts from 0. "argument 1" and "argument
    // 0" therefore mean the same argument.
    struct Case {
        const char* what;
        RValue arg;
        std::vector<std::string> reports;
    } cases[] = {
        {"deleted", dead,
         {"flexpanel_node_get_name argument 1 invalid reference to (flexpanel) - requested " +
              std::to_string(Slot(dead)) + max,
          "invalid flexpanel node at argument 0"}},
        {"past the count", H(count + 99),
         {"flexpanel_node_get_name argument 1 invalid reference to (flexpanel) - requested " +
              std::to_string(count + 99) + max,
          "invalid flexpanel node at argument 0"}},
    };
    for (Case& c : cases) {
        ClearReports();
        RValue r = Call("flexpanel_node_get_name", {c.arg});
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << c.what;
        EXPECT_EQ(Reports(), c.reports) << c.what;
    }
    // A string: the reader's type report, then (when its fallback index 0
    // names a deleted node) its range report, then the node report.
    ClearReports();
    EXPECT_EQ(Call("flexpanel_node_get_name", {Str("x")}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // What node 0 is depends on the tests that ran before, so the middle report may or may not be
    // there. Hence the first and last are compared, and the count may be 2 or 3.
    ASSERT_GE(Reports().size(), 2u);
    EXPECT_EQ(Reports().front(), "flexpanel_node_get_name argument 1 incorrect type (string) expecting a Number (ZRGI32)");
    EXPECT_EQ(Reports().back(), "invalid flexpanel node at argument 0");
    EXPECT_LE(Reports().size(), 3u);
    // Nor does a delete given a string reach the node at the fallback index.
    YGNodeRef zero = FlexPanel_NodeAt(0);
    ClearReports();
    Call("flexpanel_delete_node", {Str("x")});
    EXPECT_EQ(FlexPanel_NodeAt(0), zero);
    EXPECT_EQ(Reports().back(), "Flexpanel node has already been deleted");

    // The child argument is position 1.
    ClearReports();
    Call("flexpanel_node_insert_child", {Make(), dead, R(0)});
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1], "invalid flexpanel node at argument 1");

    ClearReports();
    // Delete has a single report of its own for a dead handle, in place of the pair that the other
    // built-ins give.
    Call("flexpanel_delete_node", {dead});
    EXPECT_EQ(Reports(), std::vector<std::string>{"Flexpanel node has already been deleted"});
}

TEST_F(FlexPanel, CreateAppliesStructsAndJsonText)
{
    // No argument and undefined both give a node with default style. Read-back lists just what was
    // set, so the struct has no members.
    for (RValue n : {Make(), Make(U())}) {
        RValue s = Call("flexpanel_node_get_struct", {n});
        EXPECT_EQ(Members(s), 0);
    }
    EXPECT_TRUE(Reports().empty());

    RValue bad = Json("{not json");
    ASSERT_EQ(Reports().size(), 1u);
    // A result of 0 from rfind means that the report starts with this prefix. The rest is the
    // parser's wording and is left open.
    EXPECT_EQ(Reports()[0].rfind("json parsing error - ", 0), 0u) << Reports()[0];
    // Text that fails to parse still yields a working node, as setting a width on it shows.
    Call("flexpanel_node_style_set_width", {bad, R(40), R(1)});
    EXPECT_EQ(YGNodeStyleGetWidth(Node(bad)).value, 40);

    ClearReports();
    RValue tree = Json(R"({"width":"50%","nodes":[{},{}]})");
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(CallReal("flexpanel_node_get_num_children", {tree}), 2);
    RValue w = Call("flexpanel_node_style_get_width", {tree});
    EXPECT_EQ(Num(w, "value"), 50);
    // Unit 2 is Yoga's percent, so "50%" comes back as value 50 with unit 2.
    EXPECT_EQ(Num(w, "unit"), 2);

    // An unknown key is reported and also printed to the debug output, but does not stop the
    // others: the height after it is still applied.
    RValue over = Json(R"({"hadOverflow":true,"height":7})");
    EXPECT_EQ(DebugOut(), "unknown flexpanel style key hadOverflow\n");
    EXPECT_EQ(Reports(), std::vector<std::string>{"unknown flexpanel style key hadOverflow"});
    EXPECT_EQ(YGNodeStyleGetHeight(Node(over)).value, 7);
}

TEST_F(FlexPanel, StyleStructEdgeCases)
{
    // Pins how text turns into a length. A percent sign counts only directly after the number:
    // "50%" is 50 percent, while "50 %" is 50 points. Other trailing text is dropped, so "12px" is
    // 12 points, and text without a number gives 0 points. "auto" works for width and basis, but a
    // minimum width has no such form and gets 0 points.
    struct Case {
        const char* json;
        YGValue (*get)(YGNodeConstRef);
        YGValue want;
    } lengths[] = {
        {R"({"width":"50%"})", YGNodeStyleGetWidth, {50, YGUnitPercent}},
        {R"({"width":"50 %"})", YGNodeStyleGetWidth, {50, YGUnitPoint}},
        {R"({"width":"12px"})", YGNodeStyleGetWidth, {12, YGUnitPoint}},
        {R"({"width":"auto"})", YGNodeStyleGetWidth, {NAN, YGUnitAuto}},
        {R"({"height":"x"})", YGNodeStyleGetHeight, {0, YGUnitPoint}},
        {R"({"flexBasis":"auto"})", YGNodeStyleGetFlexBasis, {NAN, YGUnitAuto}},
        {R"({"flexBasis":"10%"})", YGNodeStyleGetFlexBasis, {10, YGUnitPercent}},
        {R"({"minWidth":"auto"})", YGNodeStyleGetMinWidth, {0, YGUnitPoint}},
        {R"({"maxHeight":25})", YGNodeStyleGetMaxHeight, {25, YGUnitPoint}},
    };
    for (const Case& c : lengths) {
        const YGValue got = c.get(Node(Json(c.json)));
        EXPECT_EQ(got.unit, c.want.unit) << c.json;
        // NaN is unequal to itself, so for "auto" only the unit is compared.
        if (!std::isnan(c.want.value)) {
            EXPECT_EQ(got.value, c.want.value) << c.json;
        }
    }
    // The inline margin is stored on the left and right edges separately, and top stays undefined.
    YGNodeRef m = Node(Json(R"({"marginInline":5})"));
    EXPECT_EQ(YGNodeStyleGetMargin(m, YGEdgeLeft).value, 5);
    EXPECT_EQ(YGNodeStyleGetMargin(m, YGEdgeRight).value, 5);
    EXPECT_EQ(YGNodeStyleGetMargin(m, YGEdgeTop).unit, YGUnitUndefined);

    // "initial" puts back Yoga's defaults: stretch for items and no wrapping.
    YGNodeRef init = Node(Json(R"({"alignItems":"initial","flexWrap":"initial","alignSelf":"middle"})"));
    EXPECT_EQ(YGNodeStyleGetAlignItems(init), YGAlignStretch);
    EXPECT_EQ(YGNodeStyleGetFlexWrap(init), YGWrapNoWrap);
    EXPECT_EQ(YGNodeStyleGetAlignSelf(init), YGAlignAuto);  // no such name: unchanged, unreported
    EXPECT_EQ(YGNodeStyleGetPositionType(Node(Json(R"({"position":"absolute"})"))), YGPositionTypeAbsolute);
    YGNodeRef misc = Node(Json(R"({"flexDirection":"row-reverse","gap":4,"rowGap":6,"borderWidth":2,"left":"10%"})"));
    EXPECT_EQ(YGNodeStyleGetFlexDirection(misc), YGFlexDirectionRowReverse);
    // The general gap and the row gap are separate settings: 4 stays in place for all gutters
    // beside the 6 for rows.
    EXPECT_EQ(YGNodeStyleGetGap(misc, YGGutterAll), 4);
    EXPECT_EQ(YGNodeStyleGetGap(misc, YGGutterRow), 6);
    EXPECT_EQ(YGNodeStyleGetBorder(misc, YGEdgeAll), 2);
    EXPECT_EQ(YGNodeStyleGetPosition(misc, YGEdgeLeft).unit, YGUnitPercent);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];

    // "nodes" replaces the children; the old ones stay as roots.
    RValue s;
    // Builds { nodes: [{}, {}] } by hand, so that the very same struct can be applied to one node
    // twice.
    ZRObjectBase* o = Value_MakeStruct(&s);
    RValue nodes = A({RValue(), RValue()});
    Value_MakeStruct(nodes.ElementAt(0));
    Value_MakeStruct(nodes.ElementAt(1));
    o->SetValueByName("nodes", &nodes, 7);
    YGNodeRef target = Node(Make());
    EXPECT_TRUE(FlexPanel_NodeFromStruct(target, s));
    YGNodeRef firstA = YGNodeGetChild(target, 0), firstB = YGNodeGetChild(target, 1);
    EXPECT_TRUE(FlexPanel_NodeFromStruct(target, s));
    EXPECT_EQ(YGNodeGetChildCount(target), 2u);
    // Comparing addresses is sound here because the old children still exist, so a new node cannot
    // have taken over their memory.
    EXPECT_NE(YGNodeGetChild(target, 0), firstA);
    for (YGNodeRef old : {firstA, firstB}) {
        // The replaced children lose their parent but keep their table entries, so handles that a
        // script still holds go on working.
        EXPECT_EQ(YGNodeGetParent(old), nullptr);
        EXPECT_EQ(FlexPanel_NodeAt(FlexPanel_NodeGetIndex(old)), old);
    }
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(FlexPanel, StructsAreWrittenBackWithTheLengthForms)
{
    RValue n = Make();
    Call("flexpanel_node_style_set_width", {n, R(100), R(1)});
    Call("flexpanel_node_style_set_height", {n, R(25), R(2)});
    RValue s = Call("flexpanel_node_get_struct", {n});
    // Just the two lengths that were set appear. Points are written as a number and percentages as
    // text.
    EXPECT_EQ(Members(s), 2);
    EXPECT_EQ(Num(s, "width"), 100);
    EXPECT_EQ(Text(s, "height"), "25%");
    Call("flexpanel_node_style_set_width", {n, R(12.5), R(2)});
    // Whole percentages are written without decimals, "25%", and fractional ones with two,
    // "12.50%".
    EXPECT_EQ(Text(Call("flexpanel_node_get_struct", {n}), "width"), "12.50%");

    // Round trip: every style member but the all-edges offset comes back.
    const char* json = R"({"name":"box","alignContent":"center","alignItems":"flex-end","alignSelf":"stretch",)"
                       R"("aspectRatio":2,"display":"none","flex":1,"flexGrow":3,"flexShrink":1,"flexBasis":"20%",)"
                       R"("flexDirection":"row","flexWrap":"wrap","gapColumn":1,"gapRow":2,"gap":3,)"
                       R"("justifyContent":"space-evenly","direction":"rtl","marginLeft":1,"marginTop":"2%",)"
                       R"("margin":4,"paddingRight":5,"paddingVertical":6,"borderTop":7,"border":8,)"
                       R"("left":9,"bottom":"10%","positionType":"absolute","minWidth":11,"maxWidth":"12%",)"
                       R"("minHeight":13,"maxHeight":14,"width":15,"height":"16%","nodes":[{"width":1},{}]})";
    RValue a = Json(json);
    ASSERT_TRUE(Reports().empty()) << Reports()[0];
    RValue first = Call("flexpanel_node_get_struct", {a});
    // The second node is made from the first one's read-back and then read back itself. Equal
    // member counts mean that nothing was dropped or added on the way, and the loops below compare
    // the values, text members first and then numbers.
    RValue b = Make(first);
    RValue second = Call("flexpanel_node_get_struct", {b});
    EXPECT_EQ(Members(first), Members(second));
    for (const char* key : {"alignContent", "alignItems", "display", "flexBasis", "flexDirection", "flexWrap",
                            "justifyContent", "direction", "marginTop", "bottom", "positionType", "maxWidth",
                            "height", "name", "alignSelf"})
        EXPECT_EQ(Text(second, key), Text(first, key)) << key;
    for (const char* key : {"aspectRatio", "flex", "flexGrow", "flexShrink", "gapColumn", "gapRow", "gap",
                            "marginLeft", "margin", "paddingRight", "paddingVertical", "borderTop", "border",
                            "left", "minWidth", "minHeight", "maxHeight", "width"})
        EXPECT_EQ(Num(second, key), Num(first, key)) << key;
    EXPECT_EQ(Text(first, "alignSelf"), "stretch");
    EXPECT_EQ(CallReal("flexpanel_node_get_num_children", {b}), 2);

    // An all-edges offset is written as "position", which reads back as the
    // position type and sets no offset.
    Call("flexpanel_node_style_set_position", {b, R(8), R(3), R(1)});
    RValue withAll = Call("flexpanel_node_get_struct", {b});
    EXPECT_EQ(Num(withAll, "position"), 3);
    YGNodeRef c = Node(Make(withAll));
    EXPECT_EQ(YGNodeStyleGetPosition(c, YGEdgeAll).unit, YGUnitUndefined);
}

TEST_F(FlexPanel, TreeEdits)
{
    RValue p = Make(), a = Make(), b = Make(), c = Make();
    Insert(p, a, 0);
    Insert(p, b, 1);
    Insert(p, c, 2);  // at the count: appends
    EXPECT_EQ(Slot(Call("flexpanel_node_get_child", {p, R(2)})), Slot(c));
    // Asking for a child past the end is no error: the result is undefined and nothing is
    // reported, whereas inserting past the end is refused.
    EXPECT_EQ(Call("flexpanel_node_get_child", {p, R(5)}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_TRUE(Reports().empty());

    // Each row is an insert that must be refused with exactly one report. The tree is checked
    // after the whole loop, so a row that did change it would show up there.
    struct Case {
        const char* what;
        std::vector<RValue> args;
        const char* report;
    } refusals[] = {
        {"second insert", {p, a, R(0)}, "cannot insert child that is already added to another flexpanel node"},
        {"index past the count", {p, Make(), R(5)}, "cannot insert child at index 5, only 3 children in this node"},
        {"negative index", {p, Make(), R(-1)}, "cannot insert child at index -1, only 3 children in this node"},
        {"under itself", {p, p, R(0)}, "cannot insert a flexpanel node into its own subtree"},
        {"root under its grandchild", {Make(), p, R(0)}, "cannot insert a flexpanel node into its own subtree"},
    };
    // The grandchild case: p goes under a node below a.
    RValue grandchild = Make();
    // The last row was filled with a stand-alone node because the grandchild did not exist yet.
    // With the grandchild below a, and a below p, inserting p under it would close a cycle.
    Insert(a, grandchild, 0);
    refusals[4].args[0] = grandchild;
    for (Case& r : refusals) {
        ClearReports();
        Call("flexpanel_node_insert_child", r.args);
        EXPECT_EQ(Reports(), std::vector<std::string>{r.report}) << r.what;
    }
    // After five refusals p still has its own three children and is still a root.
    EXPECT_EQ(YGNodeGetChildCount(Node(p)), 3u);
    EXPECT_EQ(YGNodeGetParent(Node(p)), nullptr);

    ClearReports();
    // Removal takes direct children only. The grandchild is two levels down, so it is refused and
    // stays under a.
    Call("flexpanel_node_remove_child", {p, grandchild});
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "flexpanel_node_remove_child() called with child which is not a direct child of root"});
    EXPECT_EQ(YGNodeGetParent(Node(grandchild)), Node(a));
    ClearReports();

    // Names and hashes, the start node itself included.
    Call("flexpanel_node_set_name", {p, Str("top")});
    Call("flexpanel_node_set_name", {grandchild, Str("deep")});
    EXPECT_EQ(Slot(Call("flexpanel_node_get_child", {p, Str("top")})), Slot(p));
    EXPECT_EQ(Slot(Call("flexpanel_node_get_child", {p, Str("deep")})), Slot(grandchild));
    // The empty name matches nothing, although several nodes here have no name. The hash lookup
    // differs: hash 0 stands for an unnamed node and finds a, the first one reached below the
    // named p.
    EXPECT_EQ(Call("flexpanel_node_get_child", {p, Str("")}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    RValue hash = Call("variable_get_hash", {Str("deep")});
    // The hash built-in takes either the number or the string itself, and both lead to the same
    // node.
    EXPECT_EQ(Slot(Call("flexpanel_node_get_child_hash", {p, hash})), Slot(grandchild));
    EXPECT_EQ(Slot(Call("flexpanel_node_get_child_hash", {p, Str("deep")})), Slot(grandchild));
    EXPECT_EQ(Slot(Call("flexpanel_node_get_child_hash", {p, R(0)})), Slot(a));  // first unnamed node

    // The data struct is made once.
    RValue d1 = Call("flexpanel_node_get_data", {p});
    RValue d2 = Call("flexpanel_node_get_data", {p});
    ASSERT_EQ(d1.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(d1.obj, d2.obj);
    // A value that is not a struct is ignored without a report, so the data struct made earlier
    // stays attached.
    Call("flexpanel_node_set_data", {p, R(3)});
    EXPECT_EQ(Call("flexpanel_node_get_data", {p}).obj, d1.obj);

    // A non-recursive delete leaves working roots behind.
    Call("flexpanel_delete_node", {a});
    // Deleting a alone detaches it on both sides: its child becomes a root, and p drops from three
    // children to two.
    EXPECT_EQ(Call("flexpanel_node_get_parent", {grandchild}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(CallReal("flexpanel_node_get_num_children", {p}), 2);
    // The return value is not needed. The call has to get through without a report, which the
    // check at the end of the test confirms.
    Call("flexpanel_node_set_name", {grandchild, Str("still")});
    // A recursive one frees the whole subtree.
    Call("flexpanel_delete_node", {p, RValue::Bool(true)});
    EXPECT_EQ(Node(b), nullptr);
    EXPECT_EQ(Node(c), nullptr);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

// Returns a struct with a height and no width, so the width proposed by the layout has to stand.
void Measure30High(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ZRObjectBase* s = Value_MakeStruct(&result);
    s->SetRealByName("height", 30, 7);
}

TEST_F(FlexPanel, InsertUnderAMeasuredLeafDropsItsMeasureFunction)
{
    RValue leaf = Make(), child = Make();
    Call("flexpanel_node_set_measure_function", {leaf, Fn(Measure30High)});
    // Yoga does not accept children on a node that has a measure function, so the insert has to
    // drop the function first. It says so on the main output and not as a report; "(null)" appears
    // because the leaf has no name.
    Insert(leaf, child, 0);
    EXPECT_EQ(MainOut(), "flexpanel_node_insert_child :: removing measure function from node (null)\n");
    EXPECT_EQ(Call("flexpanel_node_get_measure_function", {leaf}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(FlexPanel, Setters)
{
    RValue n = Make();
    YGNodeRef node = Node(n);
    // The rows run in order on one node, and some rely on the row before: "basis unit 0 changes
    // nothing" expects the 7 set just above it. Keep such pairs together. Edges 0 to 3 are left,
    // top, right and bottom; units 0 to 3 are undefined, points, percent and auto. Unit 0 differs
    // by setter: width becomes auto, maximum width and position are cleared, basis and minimum
    // width stay as they were. With both a bad edge and a bad unit, the edge alone is reported.
    struct Case {
        const char* what;
        const char* name;
        std::vector<RValue> args;
        const char* report;  // "" none
        bool (*check)(YGNodeRef);
    } cases[] = {
        {"margin points", "flexpanel_node_style_set_margin", {n, R(0), R(4)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetMargin(x, YGEdgeLeft).value == 4; }},
        {"margin auto", "flexpanel_node_style_set_margin", {n, R(1), R(9), R(3)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetMargin(x, YGEdgeTop).unit == YGUnitAuto; }},
        {"margin bad edge and unit", "flexpanel_node_style_set_margin", {n, R(9), R(1), R(7)},
         "flexpanel_node_style_set_margin() - invalid edge parameter value",
         [](YGNodeRef x) { return YGNodeStyleGetMargin(x, YGEdgeAll).unit == YGUnitUndefined; }},
        {"margin bad unit", "flexpanel_node_style_set_margin", {n, R(2), R(1), R(0)},
         "flexpanel_node_style_set_margin() - invalid unit parameter value",
         [](YGNodeRef x) { return YGNodeStyleGetMargin(x, YGEdgeRight).unit == YGUnitUndefined; }},
        {"padding auto", "flexpanel_node_style_set_padding", {n, R(0), R(5), R(3)},
         "flexpanel_node_style_set_padding() - invalid unit parameter value",
         [](YGNodeRef x) { return YGNodeStyleGetPadding(x, YGEdgeLeft).unit == YGUnitUndefined; }},
        {"padding bad edge", "flexpanel_node_style_set_padding", {n, R(-1), R(5)},
         "flexpanel_node_style_set_padding() - invalid edge parameter value", [](YGNodeRef) { return true; }},
        {"padding percent", "flexpanel_node_style_set_padding", {n, R(3), R(5), R(2)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetPadding(x, YGEdgeBottom).unit == YGUnitPercent; }},
        {"width unit 0 is auto", "flexpanel_node_style_set_width", {n, R(10), R(0)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetWidth(x).unit == YGUnitAuto; }},
        {"basis points", "flexpanel_node_style_set_flex_basis", {n, R(7), R(1)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetFlexBasis(x).value == 7; }},
        {"basis unit 0 changes nothing", "flexpanel_node_style_set_flex_basis", {n, R(9), R(0)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetFlexBasis(x).value == 7; }},
        {"max width points", "flexpanel_node_style_set_max_width", {n, R(50), R(1)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetMaxWidth(x).value == 50; }},
        {"max width unit 0 undefined", "flexpanel_node_style_set_max_width", {n, R(50), R(0)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetMaxWidth(x).unit == YGUnitUndefined; }},
        {"min width points", "flexpanel_node_style_set_min_width", {n, R(20), R(1)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetMinWidth(x).value == 20; }},
        {"min width unit 0 unchanged", "flexpanel_node_style_set_min_width", {n, R(0), R(0)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetMinWidth(x).value == 20; }},
        {"min width undefined unit clears", "flexpanel_node_style_set_min_width", {n, R(0), U()}, "",
         [](YGNodeRef x) { return YGNodeStyleGetMinWidth(x).unit == YGUnitUndefined; }},
        {"position percent", "flexpanel_node_style_set_position", {n, R(1), R(10), R(2)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetPosition(x, YGEdgeTop).unit == YGUnitPercent; }},
        {"position unit 0 clears", "flexpanel_node_style_set_position", {n, R(1), R(10), R(0)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetPosition(x, YGEdgeTop).unit == YGUnitUndefined; }},
        {"gap", "flexpanel_node_style_set_gap", {n, R(1), R(3)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetGap(x, YGGutterRow) == 3; }},
        {"enumeration", "flexpanel_node_style_set_justify_content", {n, R(4)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetJustifyContent(x) == YGJustifySpaceAround; }},
        {"enumeration out of range", "flexpanel_node_style_set_justify_content", {n, R(99)}, "",
         [](YGNodeRef x) { return YGNodeStyleGetJustifyContent(x) == YGJustifySpaceAround; }},
    };
    for (Case& c : cases) {
        ClearReports();
        Call(c.name, c.args);
        if (*c.report)
            EXPECT_EQ(Reports(), std::vector<std::string>{c.report}) << c.what;
        else
            EXPECT_TRUE(Reports().empty()) << c.what << ": " << Reports()[0];
        // Runs for refused calls too, where it shows that the style was left alone.
        EXPECT_TRUE(c.check(node)) << c.what;
    }
    // A new node has an automatic width: unit 3, with NaN as its value.
    RValue w = Call("flexpanel_node_style_get_width", {Make()});
    EXPECT_EQ(Num(w, "unit"), 3);
    EXPECT_TRUE(std::isnan(Num(w, "value")));
    // The last position row cleared the top offset, hence unit 0.
    EXPECT_EQ(Num(Call("flexpanel_node_style_get_position", {n, R(1)}), "unit"), 0);
    // A border is a plain number without a unit, and NaN means that it was not set.
    EXPECT_TRUE(std::isnan(CallReal("flexpanel_node_style_get_border", {n, R(2)})));
    // Still 4, space around, because the out-of-range 99 was ignored.
    EXPECT_EQ(CallReal("flexpanel_node_style_get_justify_content", {n}), 4);
}

TEST_F(FlexPanel, LayoutPositionsAndRounding)
{
    RValue root = Json(R"({"width":100,"height":100,"nodes":[{"left":10,"top":20,"width":50,"height":50,)"
                       R"("nodes":[{"width":5,"height":5,"marginLeft":3,"paddingTop":2}]}]})");
    RValue mid = Call("flexpanel_node_get_child", {root, R(0)});
    RValue leaf = Call("flexpanel_node_get_child", {mid, R(0)});
    // Before the first layout there is no size to give, so the width is NaN and not 0.
    EXPECT_TRUE(std::isnan(Num(Call("flexpanel_node_layout_get_position", {leaf}), "width")));
    Layout(root);
    RValue own = Call("flexpanel_node_layout_get_position", {leaf});
    // Passing false asks for a position that includes the ancestors' offsets. The leaf is 3 from
    // its parent's left, and the parent is at 10, 20, so the result is 13, 20.
    RValue abs = Call("flexpanel_node_layout_get_position", {leaf, RValue::Bool(false)});
    RValue undefinedMeansRelative = Call("flexpanel_node_layout_get_position", {leaf, U()});
    EXPECT_EQ(Num(own, "left"), 3);
    EXPECT_EQ(Num(own, "top"), 0);
    EXPECT_EQ(Num(abs, "left"), 13);
    EXPECT_EQ(Num(abs, "top"), 20);
    // Right and bottom are shifted by the parent's left and top, the same 10 and 20 as the other
    // two sides.
    EXPECT_EQ(Num(abs, "right"), Num(own, "right") + 10);
    EXPECT_EQ(Num(abs, "bottom"), Num(own, "bottom") + 20);
    EXPECT_EQ(Num(undefinedMeansRelative, "left"), 3);
    EXPECT_EQ(Num(own, "width"), 5);
    EXPECT_EQ(Num(own, "marginLeft"), 3);
    EXPECT_EQ(Num(own, "paddingTop"), 2);
    // No direction was set, so layout resolved it to 1, left to right.
    EXPECT_EQ(Num(own, "direction"), 1);
    const char* order[] = {"left",       "top",          "width",      "height",        "bottom",     "right",
                           "hadOverflow", "direction",   "paddingLeft", "paddingRight", "paddingTop", "paddingBottom",
                           "marginLeft", "marginRight", "marginTop",  "marginBottom"};
    // With the count fixed at 16 and each of the 16 names looked up below, an extra member would
    // fail as well as a missing one.
    EXPECT_EQ(Members(own), 16);
    for (const char* key : order)
        EXPECT_TRUE(Has(own, key)) << key;

    ClearReports();
    Call("flexpanel_calculate_layout", {});
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "flexpanel_calculate_layout:: Insufficient arguments, requires at least a node to be "
                             "passed in \n"});

    EXPECT_EQ(CallReal("flexpanel_get_rounding_scale", {}), 1);
    // Each bad value gives one report and leaves the scale at the 1 set in SetUp.
    for (double bad : {-1.0, double(INFINITY), double(NAN)}) {
        ClearReports();
        Call("flexpanel_set_rounding_scale", {R(bad)});
        EXPECT_EQ(Reports(), std::vector<std::string>{"rounding scale factor must be a finite non-negative number"});
        EXPECT_EQ(CallReal("flexpanel_get_rounding_scale", {}), 1);
    }
    ClearReports();
    // A scale of 0 is valid and turns rounding off. Three equal shares of 100 then stay at 33.333
    // and are not moved to whole pixels. The tolerance is there because Yoga computes in single
    // precision.
    Call("flexpanel_set_rounding_scale", {R(0)});
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(CallReal("flexpanel_get_rounding_scale", {}), 0);
    RValue thirds = Json(R"({"flexDirection":"row","width":100,"nodes":[{"flex":1},{"flex":1},{"flex":1}]})");
    Layout(thirds);
    RValue first = Call("flexpanel_node_get_child", {thirds, R(0)});
    EXPECT_NEAR(Num(Call("flexpanel_node_layout_get_position", {first}), "width"), 100.0 / 3, 1e-4);
}

// Native routines are plain functions without state of their own, so the call count and last
// arguments are kept in globals. The test resets the count before its first layout.
int g_MeasureCalls = 0;
double g_MeasureArgs[4];
void CountingMeasure(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ++g_MeasureCalls;
    // Stops at four values, the size of the array, or earlier if fewer were passed.
    for (int i = 0; i < 4 && i < argc; ++i)
        g_MeasureArgs[i] = args[i].AsReal();
    Measure30High(result, nullptr, nullptr, 0, nullptr);
}

TEST_F(FlexPanel, MeasuredLeavesAndTheMarkingPass)
{
    RValue root = Json(R"({"width":200})");
    RValue leaf = Make();
    Call("flexpanel_node_set_measure_function", {leaf, Fn(CountingMeasure)});
    Insert(root, leaf, 0);
    g_MeasureCalls = 0;
    Layout(root);
    EXPECT_EQ(g_MeasureCalls, 1);
    // The arguments are width, width mode, height, height mode. The leaf is stretched across the
    // root's 200, so that width is exact, while the open height arrives as NaN with the undefined
    // mode.
    EXPECT_EQ(g_MeasureArgs[0], 200);
    EXPECT_EQ(g_MeasureArgs[1], YGMeasureModeExactly);
    EXPECT_TRUE(std::isnan(g_MeasureArgs[2]));
    EXPECT_EQ(g_MeasureArgs[3], YGMeasureModeUndefined);
    RValue box = Call("flexpanel_node_layout_get_position", {leaf});
    EXPECT_EQ(Num(box, "width"), 200);  // only a height came back: the proposed width stays
    EXPECT_EQ(Num(box, "height"), 30);

    // The final false skips the pass that marks measured leaves as changed, and with the same
    // sizes Yoga answers from its cache. Without that flag every leaf is measured again, so the
    // count goes from 1 to 2 and then 3.
    Layout(root, {U(), U(), R(0), RValue::Bool(false)});
    EXPECT_EQ(g_MeasureCalls, 1);  // cached, not marked
    Layout(root);
    EXPECT_EQ(g_MeasureCalls, 2);
    Layout(root, {R(200), U()});
    EXPECT_EQ(g_MeasureCalls, 3);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

// Holds the self that the bound method ran with, for comparison after the layout.
ZRObjectBase* g_SeenSelf = nullptr;
void RecordSelf(RValue&, CInstance* self, CInstance*, int, RValue*) { g_SeenSelf = Instance_AsObject(self); }
void ThrowingMeasure(RValue&, CInstance*, CInstance*, int, RValue*) { throw std::runtime_error("script error"); }

TEST_F(FlexPanel, MeasureFunctionsAreStoredCheckedAndCalled)
{
    RValue parent = Make(), leaf = Make();
    // Having a child is what makes parent unfit for a measure function.
    Insert(parent, Make(), 0);
    struct Case {
        const char* what;
        RValue target, function;
    } refused[] = {
        {"node with children", parent, Fn(Measure30High)},
        {"a string", leaf, Str("f")},
        {"minus one", leaf, R(-1)},
    };
    // A valid function is stored first, so the check after the loop can show that the refused
    // calls did not replace it.
    Call("flexpanel_node_set_measure_function", {leaf, Fn(Measure30High)});
    const ZRObjectBase* stored = Call("flexpanel_node_get_measure_function", {leaf}).obj;
    for (Case& c : refused) {
        ClearReports();
        Call("flexpanel_node_set_measure_function", {c.target, c.function});
        EXPECT_EQ(Reports(), std::vector<std::string>{"Unable to set measure function on flexpanel node"}) << c.what;
    }
    EXPECT_EQ(Call("flexpanel_node_get_measure_function", {leaf}).obj, stored);
    EXPECT_EQ(Call("flexpanel_node_get_measure_function", {parent}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    Call("flexpanel_node_set_measure_function", {leaf, U()});
    EXPECT_EQ(Call("flexpanel_node_get_measure_function", {leaf}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // Undefined clears the stored function and also Yoga's callback. If the callback stayed, Yoga
    // would go on treating the node as a measured leaf.
    EXPECT_FALSE(YGNodeHasMeasureFunc(Node(leaf)));

    // A bound method runs with its struct as self.
    RValue self;
    ZRObjectBase* bound = Value_MakeStruct(&self);
    RValue method = Fn(RecordSelf);
    // Binds the struct directly on the function object, in the way a script method carries its
    // self.
    static_cast<CScriptRef*>(method.obj)->boundSelf.AssignObject(bound);
    Call("flexpanel_node_set_measure_function", {leaf, method});
    RValue root = Make();
    Insert(root, leaf, 0);
    Layout(root);
    EXPECT_EQ(g_SeenSelf, bound);

    // A failing measure function reaches the caller; the tree is free again
    // and lays out correctly afterwards.
    Call("flexpanel_node_set_measure_function", {leaf, Fn(ThrowingMeasure)});
    // The exception has to pass through the layout run and still release the tree on its way out.
    EXPECT_THROW(Layout(root, {R(80), R(60)}), std::runtime_error);
    Call("flexpanel_node_set_measure_function", {leaf, Fn(Measure30High)});
    ClearReports();
    // Uses the same 80 by 60 as the failed run, so anything left in the cache by that run would
    // show in the sizes below.
    Layout(root, {R(80), R(60)});
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    EXPECT_EQ(Num(Call("flexpanel_node_layout_get_position", {leaf}), "height"), 30);
    EXPECT_EQ(Num(Call("flexpanel_node_layout_get_position", {leaf}), "width"), 80);
    // Deleting is refused during layout, so a delete without a report confirms that the tree was
    // released.
    Call("flexpanel_delete_node", {root});
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

// The measure routine below takes no context, so the test passes it the trees through these
// globals and gets the reports back the same way. They must be set before the layout starts.
RValue g_GuardRoot, g_GuardOther, g_OtherLeaf;
std::vector<std::string> g_GuardReports;
// Runs in the middle of laying out g_GuardRoot and tries four forbidden things on that tree:
// delete, insert, remove all children and a nested layout. Creating a loose node is still allowed,
// as it belongs to no tree being laid out.
void EditingMeasure(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Remembers how many reports there were, so that only those made by the four calls are copied.
    const size_t before = BuiltinReports().size();
    CallFn("flexpanel_delete_node", {g_GuardRoot});
    CallFn("flexpanel_node_insert_child", {g_GuardRoot, CallFn("flexpanel_create_node", {}), R(0)});
    CallFn("flexpanel_node_remove_all_children", {g_GuardRoot});
    CallFn("flexpanel_calculate_layout", {g_GuardRoot});
    g_GuardReports.assign(BuiltinReports().begin() + static_cast<long>(before), BuiltinReports().end());
    // Another tree lays out from here.
    CallFn("flexpanel_calculate_layout", {g_GuardOther, R(40), R(40)});
    Measure30High(result, nullptr, nullptr, 0, nullptr);
}

TEST_F(FlexPanel, TreesCannotChangeWhileTheyAreLaidOut)
{
    g_GuardRoot = Make();
    g_GuardOther = Make();
    g_OtherLeaf = Make();
    Insert(g_GuardOther, g_OtherLeaf, 0);
    RValue leaf = Make();
    Call("flexpanel_node_set_measure_function", {leaf, Fn(EditingMeasure)});
    Insert(g_GuardRoot, leaf, 0);
    Layout(g_GuardRoot, {R(100), R(100)});
    const std::string refusal = "flexpanel node tree cannot be changed during layout";
    // Exactly one refusal per attempt. A fifth would mean that creating the loose node had been
    // refused too.
    EXPECT_EQ(g_GuardReports, (std::vector<std::string>{refusal, refusal, refusal, refusal}));
    // The single child is the measured leaf: neither the insert nor the removal took effect.
    EXPECT_EQ(CallReal("flexpanel_node_get_num_children", {g_GuardRoot}), 1);
    EXPECT_NE(Node(g_GuardRoot), nullptr);
    // The nested layout really ran: the leaf of the other tree was stretched to its width of 40.
    EXPECT_EQ(Num(Call("flexpanel_node_layout_get_position", {g_OtherLeaf}), "width"), 40);
    // After the run the tree is editable again.
    ClearReports();
    Call("flexpanel_delete_node", {g_GuardRoot, RValue::Bool(true)});
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Node(leaf), nullptr);
}

TEST_F(FlexPanel, NodeStructByIndexOfNoNodeIsUnset)
{
    RValue gone = Make();
    Call("flexpanel_delete_node", {gone});
    // Three ways to have no node: below the range, one past the last index, and an index whose
    // node was deleted.
    for (int32_t index : {-1, FlexPanel_NodeCount(), Slot(gone)}) {
        // Starts as a number, so an unset result proves that the function wrote to it instead of
        // just returning.
        RValue r = RValue::Real(1);
        FlexPanel_NodeStructByIndex(index, r);
        EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_UNSET)) << index;
    }
    RValue live;
    FlexPanel_NodeStructByIndex(Slot(Make()), live);
    EXPECT_EQ(live.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
}

// One expected row of the function table: the name and the argument count it is registered with.
struct GoldenRow {
    const char* name;
    int32_t argc;
};
// The order of the rows matters, since row i is compared with the entry i places after the first
// name.
constexpr GoldenRow kGolden[] = {
#include "ui/FlexPanel_test_Names.inc"
};

TEST_F(FlexPanel, RegistersTheSeventyNamesInOrderRightBeforeTheMiscNames)
{
    // The 70 is repeated in the loop and in the final offset. When a built-in is added or removed,
    // change all three together with the list.
    static_assert(std::size(kGolden) == 70);
    const int32_t start = Code_FunctionFindBuiltin("flexpanel_create_node");
    ASSERT_GE(start, 0);
    for (int32_t i = 0; i < 70; ++i) {
        // Indices are consecutive, so a name inserted or moved shifts the entries after it and
        // fails from that point on.
        const BuiltinFunction* f = Code_FunctionGetBuiltin(start + i);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->name, kGolden[i].name) << i;
        EXPECT_EQ(f->argc, kGolden[i].argc) << kGolden[i].name;
    }
    // With 70 entries from start, the next index must already be the first of the names that
    // follow, leaving no gap and no extra entry.
    EXPECT_EQ(Code_FunctionFindBuiltin("event_inherited"), start + 70);
}

}  // namespace
