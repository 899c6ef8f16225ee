// The flex node's initial style and the layout setters, read back through
// the flexpanel getters and the root double's recorded requests.
#include "QuiFixture.h"

#include <functional>

namespace quitest {
namespace {

using R = gametest::GameTest;

class QuiLayoutTest : public QuiTest {};

// The numbers are passed as they are to the flexpanel getters as the edge, so their order must not
// change. The unit constants below are likewise compared with what the getters return.
enum Edge { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
constexpr double kUndefinedUnit = 0, kPoints = 1, kPercent = 2, kAuto = 3;

// A style length as the getters report it. The unit decides first: an undefined or automatic
// length equals another of its unit whatever number it carries, even NaN, while 5 points and 5
// percent differ. Where the number counts, it is compared exactly.
struct Length {
    double value, unit;
    bool operator==(const Length& o) const
    {
        return o.unit == unit && (unit == kUndefinedUnit || unit == kAuto || o.value == value);
    }
};
// Lets a failed expectation print a length, for example 100/2 for one hundred percent, instead of
// its raw bytes.
std::ostream& operator<<(std::ostream& os, const Length& l) { return os << l.value << "/" << l.unit; }

Length ToLength(const RValue& s) { return {Num(Get(s, "value")), Num(Get(s, "unit"))}; }
Length Position(const RValue& e, int edge)
{
    return ToLength(CallBuiltin("flexpanel_node_style_get_position", {Get(e, "flex_node"), RValue::Real(edge)}));
}
// For getters that return a struct with value and unit and need no edge. Number, below, is for
// those that return a plain number, such as grow or display.
Length NodeLength(const RValue& e, const char* getter)
{
    return ToLength(CallBuiltin(getter, {Get(e, "flex_node")}));
}
double Number(const RValue& e, const char* getter) { return Num(CallBuiltin(getter, {Get(e, "flex_node")})); }

const Length kUnset = {0, kUndefinedUnit};
Length Points(double v) { return {v, kPoints}; }
Length Percent(double v) { return {v, kPercent}; }

// The element under test and the root it may be attached to. Requests reads the root's running
// total, so a test takes the difference of two readings to count its own.
struct Fixture {
    RValue root, element;
    double Requests() const { return Num(Get(root, "flex_requests")); }
};

TEST_F(QuiLayoutTest, Setters)
{
    using Check = std::function<void(const Fixture&)>;
    // One row builds an element from params, attaches it if asked, makes the calls in order, then
    // compares the number of requests and runs check on the result.
    struct Case {
        const char* what;
        RValue params;
        bool attached;  // initialised before the calls
        std::vector<std::pair<const char*, std::vector<RValue>>> calls;
        double requests;  // made by the calls (an unattached element makes none)
        Check check;
    };
    // The setters take -1 for "not given", so passing it must have the same effect as leaving the
    // argument out.
    const RValue none = RValue::Real(-1);
    // Several rows show when a call is skipped. An element made with w 80 ignores setWidth(80), so
    // the 100% from setFullSize stays on its node, and setMaxWidth(10000) matches the value
    // already held. setPosR on an attached element is not skipped when repeated, and asks for two
    // passes.
    const std::vector<Case> cases = {
        {"setPosX() sends nothing", Params({}), true, {{"setPosX", {}}}, 0,
         [](const Fixture& f) { EXPECT_EQ(Position(f.element, kLeft), kUnset); }},
        {"setPosX(-1) sends nothing", Params({}), true, {{"setPosX", {none}}}, 0,
         [](const Fixture& f) { EXPECT_EQ(Position(f.element, kLeft), kUnset); }},
        {"setPosX(5) after init", Params({}), true, {{"setPosX", {R::R(5)}}}, 1,
         [](const Fixture& f) {
             // The node has the new position at once, but the element's own x waits for the layout
             // pass. Code that reads x straight after the setter still gets the old value, here
             // the initial -1.
             EXPECT_EQ(Position(f.element, kLeft), Points(5));
             EXPECT_FALSE(Truth(Get(f.element, "auto_x")));
             EXPECT_EQ(Num(Get(f.element, "x")), -1);  // the read-back writes it
         }},
        {"setPosR(v) twice sends twice", Params({}), true, {{"setPosR", {R::R(3)}}, {"setPosR", {R::R(3)}}}, 2,
         [](const Fixture& f) { EXPECT_EQ(Position(f.element, kRight), Points(3)); }},
        {"second setPosX(v) before init does nothing", Params({}), false,
         {{"setPosX", {R::R(4)}}, {"setPosX", {R::R(4)}}}, 0,
         [](const Fixture& f) {
             // Before init there is no layout pass to wait for, so the setter stores x itself
             // along with the node's style. The second call finds 4 already there.
             EXPECT_EQ(Position(f.element, kLeft), Points(4));
             EXPECT_EQ(Num(Get(f.element, "x")), 4);
         }},
        {"setPosition sends x y r b with one request", Params({}), true,
         {{"setPosition", {R::R(1), R::R(2), R::R(3), R::R(4)}}}, 1,
         [](const Fixture& f) {
             // The four edges reach the node in one call that asks for a single pass, where four
             // separate setters would ask for one each.
             EXPECT_EQ(Position(f.element, kLeft), Points(1));
             EXPECT_EQ(Position(f.element, kTop), Points(2));
             EXPECT_EQ(Position(f.element, kRight), Points(3));
             EXPECT_EQ(Position(f.element, kBottom), Points(4));
             EXPECT_FALSE(Truth(Get(f.element, "auto_y")));
         }},
        {"setWidth with the computed width sends nothing", Params({{"w", R::R(80)}}), true,
         {{"setFullSize", {}}, {"setWidth", {R::R(80)}}}, 0,
         [](const Fixture& f) { EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_width"), Percent(100)); }},
        {"setSize before init stores both", Params({}), false, {{"setSize", {R::R(30), R::R(40)}}}, 0,
         [](const Fixture& f) {
             // Without a root both sizes go to the element's fields and to the node immediately,
             // and the request count stays at 0.
             EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_height"), Points(40));
             EXPECT_EQ(Num(Get(f.element, "width")), 30);
             EXPECT_EQ(Num(Get(f.element, "height")), 40);
             EXPECT_FALSE(Truth(Get(f.element, "auto_width")));  // set later by _initElement
         }},
        {"x 10 gives left 10 at init", Params({{"x", R::R(10)}}), true, {}, 0,
         [](const Fixture& f) {
             EXPECT_EQ(Position(f.element, kLeft), Points(10));
             EXPECT_EQ(Position(f.element, kRight), kUnset);
         }},
        {"r 20 alone gives right and no left", Params({{"r", R::R(20)}}), true, {}, 0,
         [](const Fixture& f) {
             // With only r given, left must stay unset and not become 0 or -1, or the element
             // would be held at both edges instead of the right one.
             EXPECT_EQ(Position(f.element, kRight), Points(20));
             EXPECT_EQ(Position(f.element, kLeft), kUnset);
         }},
        {"width -1 gives 100% and shrink 1", Params({}), true, {}, 0,
         [](const Fixture& f) {
             // The two dimensions differ when left at -1: the width fills the parent and may
             // shrink, while the height is automatic and follows the content.
             EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_width"), Percent(100));
             EXPECT_EQ(Number(f.element, "flexpanel_node_style_get_flex_shrink"), 1);
             EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_height"), (Length{0, kAuto}));
         }},
        {"setFullSize then height 50 at init", Params({}), false, {{"setFullSize", {}}, {"setHeight", {R::R(50)}}},
         0,
         [](const Fixture& f) {
             // Init is called directly, without a root, to see what it does with sizes chosen
             // earlier. The explicit height of 50 replaces the full height, and the width, never
             // set to a number, keeps its 100%.
             CallM(f.element, "_initElement");
             EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_width"), Percent(100));
             EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_height"), Points(50));
             EXPECT_EQ(Number(f.element, "flexpanel_node_style_get_flex_shrink"), 1);
         }},
        {"setFullSize makes no request", Params({}), true, {{"setFullSize", {}}}, 0,
         [](const Fixture& f) { EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_height"), Percent(100)); }},
        {"setFlexDisplay(0) on a displayed node", Params({}), true, {{"setFlexDisplay", {R::R(0)}}}, 0,
         [](const Fixture& f) { EXPECT_FALSE(Truth(Get(f.element, "need_to_update_content"))); }},
        {"setFlexDisplay(1) queues the parent and flags ancestors", Params({}), true, {{"setFlexDisplay", {R::R(1)}}},
         1,
         [](const Fixture& f) {
             // The new value 1 takes the node out of the layout, which concerns its siblings, so
             // it is the parent that is queued, here the root. The row before this one sets the
             // value the node already has and must flag nothing.
             EXPECT_EQ(Number(f.element, "flexpanel_node_style_get_display"), 1);
             EXPECT_EQ(Item(Queue(f.root), 0).obj, f.root.obj);
             EXPECT_TRUE(Truth(Get(f.element, "need_to_update_content")));
             EXPECT_TRUE(Truth(Get(f.root, "need_to_update_content")));
         }},
        {"flex properties: defaults to their nodes", Params({}), true,
         {{"setFlexGrow", {}}, {"setFlexShrink", {R::R(0)}}, {"setFlexAlignSelf", {R::R(3)}},
          {"setPositionAbsolute", {}}, {"setFlexDirection", {}}, {"setFlexAlignItems", {}}},
         6,
         [](const Fixture& f) {
             // Setters called without an argument fall back to their own defaults: grow 1,
             // direction 0 and align-items 4. The six calls ask for six passes, because flex
             // properties do not share a request as the edges of setPosition do.
             EXPECT_EQ(Number(f.element, "flexpanel_node_style_get_flex_grow"), 1);
             EXPECT_EQ(Number(f.element, "flexpanel_node_style_get_flex_shrink"), 0);
             EXPECT_EQ(Number(f.element, "flexpanel_node_style_get_align_self"), 3);
             EXPECT_EQ(Number(f.element, "flexpanel_node_style_get_position_type"), 2);
             EXPECT_EQ(Number(f.element, "flexpanel_node_style_get_flex_direction"), 0);
             EXPECT_EQ(Number(f.element, "flexpanel_node_style_get_align_items"), 4);
         }},
        {"setMinMaxSize(-1, 300) sets only the max width", Params({}), true, {{"setMinMaxSize", {none, R::R(300)}}},
         1,
         [](const Fixture& f) {
             // The -1 skips the minimum width, and the heights, which were not passed at all, stay
             // undefined. Only the unit is looked at there, as an undefined length has no
             // meaningful number.
             EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_max_width"), Points(300));
             EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_min_width").unit, kUndefinedUnit);
             EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_max_height").unit, kUndefinedUnit);
             EXPECT_EQ(Num(Get(f.element, "max_width")), 300);
         }},
        {"setMaxWidth with the value it holds sends nothing", Params({}), true, {{"setMaxWidth", {R::R(10000)}}}, 0,
         [](const Fixture& f) { EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_max_width").unit, kUndefinedUnit); }},
        {"setMinHeight before init stores and sends", Params({}), false, {{"setMinHeight", {R::R(12)}}}, 0,
         [](const Fixture& f) {
             // The node's style and the element's field change at once, but an unattached element
             // has no root to ask for a layout pass, hence 0 requests.
             EXPECT_EQ(NodeLength(f.element, "flexpanel_node_style_get_min_height"), Points(12));
             EXPECT_EQ(Num(Get(f.element, "min_height")), 12);
         }},
        {"setMargin unattached changes only style_overrides", Params({}), false,
         {{"setMargin", {R::R(4)}}, {"setPadding", {}}}, 0,
         [](const Fixture& f) {
             // setPadding without an argument stores the key with an undefined value. That is not
             // the same as having no key, so the test asks whether the key exists before it looks
             // at the value. The node's margin stays unset because no style has been applied yet.
             const RValue overrides = Get(f.element, "style_overrides");
             EXPECT_EQ(Num(Get(overrides, "margin")), 4);
             EXPECT_TRUE(Truth(CallBuiltin("variable_struct_exists", {overrides, R::S("padding")})));
             EXPECT_TRUE(IsUndefinedValue(Get(overrides, "padding")));
             const RValue margin =
                 CallBuiltin("flexpanel_node_style_get_margin", {Get(f.element, "flex_node"), RValue::Real(kLeft)});
             EXPECT_EQ(ToLength(margin), kUnset);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has its own root and element, so no styles, queue entries or request counts
        // pass from one row to the next.
        Fixture f{Root(), Base({c.params})};
        if (c.attached)
            Attach(f.element, f.root);
        // Read after Attach, so that requests made by attaching are not charged to the calls.
        const double before = f.Requests();
        for (const auto& call : c.calls) {
            // The pointers lead into call.second itself, which outlives the call. The inner loop
            // must therefore go by reference: the address of a copy would dangle.
            std::vector<const RValue*> args;
            for (const RValue& a : call.second)
                args.push_back(&a);
            RValue result = RValue::Undefined();
            // The number of arguments differs from row to row, so the method value is fetched by
            // name and called with a count and an array. The const_cast only fits the parameter
            // type.
            Function_CallValue(reinterpret_cast<CInstance*>(f.element.obj), nullptr, result, int(args.size()),
                               Get(f.element, call.first), const_cast<RValue**>(args.data()));
            // The setters return the element they were called on, which is what lets scripts chain
            // them.
            EXPECT_EQ(result.obj, f.element.obj) << call.first << " returns the element";
        }
        EXPECT_EQ(f.Requests() - before, c.requests);
        c.check(f);
    }
    EXPECT_TRUE(Reports().empty());
}

// Direction, wrap, justify, align-items, align-content and centerContent go
// to the container's node; grow, shrink, align-self and the position type to
// the element's own.
TEST_F(QuiLayoutTest, ContainerNode)
{
    // Three separate nodes: the inner element is not attached to the root but only named as the
    // container. Requests must therefore reach the root through the outer element.
    const RValue root = Root(), element = Base(), inner = Base();
    Attach(element, root);
    Put(element, "container", inner);
    CallM(element, "setFlexDirection", {R::R(2)});
    CallM(element, "setFlexWrap", {R::R(1)});
    CallM(element, "setFlexAlignContent", {R::R(6)});
    EXPECT_EQ(CallM(element, "centerContent").obj, element.obj);
    CallM(element, "setFlexGrow", {R::R(2)});
    CallM(element, "setFlexShrink", {R::R(3)});
    CallM(element, "setFlexAlignSelf", {R::R(2)});
    CallM(element, "setPositionType", {R::R(0)});
    // The expected value on both nodes, because a setter that wrote to the wrong node, or to both,
    // would pass if only its target were read. Direction 2 on the container goes with an untouched
    // 0 on the element, and grow 2 on the element with 0 on the container.
    struct Read {
        const char* getter;
        double onInner, onElement;
    } reads[] = {
        {"flexpanel_node_style_get_flex_direction", 2, 0},
        {"flexpanel_node_style_get_flex_wrap", 1, 0},
        {"flexpanel_node_style_get_align_content", 6, 1},
        {"flexpanel_node_style_get_justify_content", 1, 0},
        {"flexpanel_node_style_get_align_items", 2, 4},
        {"flexpanel_node_style_get_flex_grow", 0, 2},
        {"flexpanel_node_style_get_flex_shrink", 0, 3},
        {"flexpanel_node_style_get_align_self", 0, 2},
        {"flexpanel_node_style_get_position_type", 1, 0},
    };
    for (const Read& r : reads) {
        EXPECT_EQ(Number(inner, r.getter), r.onInner) << r.getter;
        EXPECT_EQ(Number(element, r.getter), r.onElement) << r.getter;
    }
    // centerContent asked for two passes, each flex property for one.
    EXPECT_EQ(Num(Get(root, "flex_requests")), 9);
}

// A spacing setter on an attached element applies the styles: with a style
// its override reaches the node; without one _applyStyles does nothing.
TEST_F(QuiLayoutTest, SpacingAttachedAppliesStyles)
{
    // Two attached elements that differ only in having a style. It is put in the field directly,
    // after attaching, so nothing but setGap applies it.
    const RValue root = Root(), styled = Base(), bare = Base();
    Attach(styled, root);
    Put(styled, "style", Style({}));
    Attach(bare, root);
    for (const RValue& e : {styled, bare})
        CallM(e, "setGap", {R::R(2)});
    // The override is recorded even where no style exists to apply it, so it is not lost on the
    // bare element.
    EXPECT_EQ(Num(Get(Get(bare, "style_overrides"), "gap")), 2);
    EXPECT_EQ(Num(CallBuiltin("flexpanel_node_style_get_gap", {Get(styled, "flex_node"), R::R(2)})), 2);
    // Whatever the untouched node reports for its gap is fine here, as long as it is not the 2
    // that was set.
    EXPECT_NE(Num(CallBuiltin("flexpanel_node_style_get_gap", {Get(bare, "flex_node"), R::R(2)})), 2);
    // One request from each element: the bare one asks for a pass too, although its node did not
    // change.
    EXPECT_EQ(Num(Get(root, "flex_requests")), 2);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace quitest
