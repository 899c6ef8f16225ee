// QuiBase: the flex node's initial style and the layout setters. Setters
// write node styles and ask for a deferred layout pass (updateMainUiFlex);
// none computes layout. -1 means "nothing set" for every number here.
//
// Placement setters (x, y, r, b, width, height) skip -1 and, for x, y,
// width and height, a value equal to the member; before initialisation they
// also store the value so that _initFlexNode applies it again. Limit setters
// always store. Spacing setters only record into style_overrides and apply
// it when the element is attached. Flex-property setters always send and
// always ask for a pass.
#include "qui/QuiBase.h"

#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// Declares the local `frame`, which lasts until the function returns and which the `frame.Line`
// calls below refer to by that name. The name is stringized: `QFL_FRAME(setPosX, 10029)` gives
// "qfl_Script_setPosX@anon@10029@QuiBase@QuiBase".
#define QFL_FRAME(name, position) CScriptFrame frame("qfl_Script_" #name "@anon@" #position "@QuiBase@QuiBase")

// Because -1 is the marker, a coordinate or size of exactly -1 cannot be sent through `Place` or
// `Limits`, while -2 goes through as an ordinary number.
const RValue kNone = RValue::Real(-1);
// Unit codes handed to the flexpanel setters next to the number: 100 with `kPercent` is the full
// extent, 100 with `kPoints` is a fixed length.
constexpr double kPoints = 1, kPercent = 2;
// Edge codes for the position setter. All are zero or above, which leaves -1 free in `Placement`
// to mean that no edge is passed.
enum Edge { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

RValue OwnNode(CInstance* self) { return M(self, var_flex_node); }

// The node of the element that receives the children (getContainer).
RValue ContainerNode(CInstance* self)
{
    // Looked up as a member of the element, so an element that carries its own `getContainer`
    // decides which node is styled. Anything but an object gives undefined instead of a member
    // read through a null pointer.
    const RValue container = CallMember(SelfValue(self), var_getContainer, self);
    return container.Kind() == VALUE_OBJECT && container.obj ? MemberGet(container.obj, var_flex_node)
                                                             : RValue::Undefined();
}

// Called through the element's member with no argument; `setFlexDisplay` makes the same call with
// true.
void RequestLayout(CInstance* self) { CallMember(SelfValue(self), var_updateMainUiFlex, self); }

// One placement argument. member: the member it is compared with (null for
// r and b) and stored in before initialisation; autoFlag: the flag a
// position clears (null for sizes).
struct Placement {
    // Addresses of the name slots, not copies, so one `Place` can serve six setters and read each
    // member from the element at call time.
    const NameSlot* member;
    // False for r and b, so repeating the same r or b sends it again and asks for another pass.
    bool compared;
    // Takes node, edge, value, unit when `edge` is zero or above, and node, value, unit when it is
    // -1; the two fields must agree.
    const NameSlot* builtin;  // the flexpanel setter
    int edge;                 // -1 for sizes
    const NameSlot* autoFlag;
};

// Left and right share `auto_x`, top and bottom share `auto_y`: `_initFlexNode` tests one flag per
// axis, so an offset from either side has to clear it or the stored value would be passed over.
const Placement kPosX = {&var_x, true, &fn_flexpanel_node_style_set_position, kLeft, &var_auto_x};
const Placement kPosY = {&var_y, true, &fn_flexpanel_node_style_set_position, kTop, &var_auto_y};
const Placement kPosR = {&var_r, false, &fn_flexpanel_node_style_set_position, kRight, &var_auto_x};
const Placement kPosB = {&var_b, false, &fn_flexpanel_node_style_set_position, kBottom, &var_auto_y};
// Sizes have neither edge nor flag: setting one leaves `auto_width` and `auto_height` as they are.
const Placement kWidth = {&var_width, true, &fn_flexpanel_node_style_set_width, -1, nullptr};
const Placement kHeight = {&var_height, true, &fn_flexpanel_node_style_set_height, -1, nullptr};

// Answers whether anything was sent.
bool Place(CInstance* self, CInstance* other, const Placement& p, const RValue& value)
{
    // Undefined counts as -1, so a caller can leave out single arguments: `setPosition(undefined,
    // 20)` sends only the top edge.
    const RValue v = IsUndefined(value) ? kNone : value;
    if (Equal(v, kNone) || (p.compared && Equal(v, M(self, *p.member))))
        return false;
    // Lengths given to these setters are always points; percentages are written only by
    // `setFullSize` and `_initFlexNode`.
    const RValue node = OwnNode(self), unit = Real(kPoints);
    if (p.edge >= 0) {
        const RValue edge = Real(p.edge);
        Call(*p.builtin, self, other, {&node, &edge, &v, &unit});
    } else {
        Call(*p.builtin, self, other, {&node, &v, &unit});
    }
    // Once initialised, the member is not written here, only the node. Later comparisons therefore
    // still use whatever the member holds, not the number last sent.
    if (!Truth(M(self, var_is_initialized)))
        SetM(self, *p.member, v);
    // An explicit offset ends automatic placement on its axis, before and after initialisation
    // alike.
    if (p.autoFlag)
        SetM(self, *p.autoFlag, RValue::Bool(false));
    return true;
}

// Pairs the arguments with the list by position, so the order of the list is the setter's
// parameter order. However many values change, at most one layout pass is requested, and the
// element is returned for chaining.
RValue& Placements(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args,
                   std::initializer_list<const Placement*> placements)
{
    bool changed = false;
    int i = 0;
    // `Place` stands left of the `||` on purpose: with `changed` first, short-circuiting would
    // skip every placement after the first one that was sent.
    for (const Placement* p : placements)
        changed = Place(self, other, *p, Arg(argc, args, i++)) || changed;
    if (changed)
        RequestLayout(self);
    return ReturnSelf(result, self);
}

// A limit needs no edge, flag or comparison switch: each one is compared, stored and sent in the
// same way.
struct Limit {
    const NameSlot* member;
    const NameSlot* builtin;
};
const Limit kMinWidth = {&var_min_width, &fn_flexpanel_node_style_set_min_width};
const Limit kMaxWidth = {&var_max_width, &fn_flexpanel_node_style_set_max_width};
const Limit kMinHeight = {&var_min_height, &fn_flexpanel_node_style_set_min_height};
const Limit kMaxHeight = {&var_max_height, &fn_flexpanel_node_style_set_max_height};

// Like `Placements`, but the member is written whether or not the element is initialised, so it
// always matches the last limit sent from here and a repeat is dropped.
RValue& Limits(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args,
               std::initializer_list<const Limit*> limits)
{
    bool changed = false;
    int i = 0;
    for (const Limit* l : limits) {
        const RValue& a = Arg(argc, args, i++);
        const RValue v = IsUndefined(a) ? kNone : a;
        // Passing -1 skips the limit and does not clear it: after `setMinWidth(100)`,
        // `setMinWidth(-1)` leaves 100 in force.
        if (Equal(v, kNone) || Equal(v, M(self, *l->member)))
            continue;
        SetM(self, *l->member, v);
        const RValue node = OwnNode(self), unit = Real(kPoints);
        Call(*l->builtin, self, other, {&node, &v, &unit});
        changed = true;
    }
    // Skipped or unchanged limits alone cause no layout pass.
    if (changed)
        RequestLayout(self);
    return ReturnSelf(result, self);
}

// Shared by margin, padding, gap and border; `key` is the name the value is recorded under. The
// value is not compared with the earlier one, so a repeated call on an attached element applies
// and requests again.
RValue& Spacing(CInstance* self, RValue& result, int argc, RValue** args, const NameSlot& key)
{
    // Without an override struct there is nowhere to record the value and it is dropped, though an
    // attached element still reapplies its styles.
    const RValue overrides = M(self, var_style_overrides);
    if (overrides.Kind() == VALUE_OBJECT && overrides.obj)
        SetMember(overrides.obj, key, Arg(argc, args, 0));
    // An undefined `main_ui` means not attached yet, so the record simply waits. When attached,
    // the styles go first so that the requested pass is asked for after the node has them.
    if (!IsUndefined(M(self, var_main_ui))) {
        CallMember(SelfValue(self), var__applyStyles, self);
        RequestLayout(self);
    }
    return ReturnSelf(result, self);
}

// A flex property with its default, sent to the own or the container node.
RValue& Property(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args, const NameSlot& builtin,
                 double fallback, bool container)
{
    // The fallback stands in for a missing argument, so `setFlexGrow()` sends 1 and
    // `setFlexWrap()` sends 0.
    const RValue v = ArgOr(argc, args, 0, Real(fallback));
    // Properties that arrange children must go to the node that holds them, which may differ from
    // the element's own; those that place the element within its parent go to its own node.
    const RValue node = container ? ContainerNode(self) : OwnNode(self);
    Call(builtin, self, other, {&node, &v});
    RequestLayout(self);
    return ReturnSelf(result, self);
}

}  // namespace

namespace quibase {

// Turns the members collected by the setters into node styles, using the automatic flags to choose
// what to write. It asks for no layout pass itself.
RValue& _initFlexNode(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_initFlexNode, 29105);
    const RValue node = OwnNode(self), points = Real(kPoints);
    // Sends one stored offset unless it is -1. With `x` 10 and `r` -1, only the left edge is
    // written and the right edge keeps the node's style.
    auto position = [&](int edge, const NameSlot& member) {
        const RValue v = M(self, member);
        if (NotEqual(v, kNone)) {
            const RValue e = Real(edge);
            Call(fn_flexpanel_node_style_set_position, self, other, {&node, &e, &v, &points});
        }
    };
    // Both horizontal offsets hang on one flag. If both are set, both are sent.
    if (!Truth(M(self, var_auto_x))) {
        position(kLeft, var_x);
        position(kRight, var_r);
    }
    frame.Line(9);
    if (!Truth(M(self, var_auto_y))) {
        position(kTop, var_y);
        position(kBottom, var_b);
    }
    frame.Line(16);
    // A fixed width is sent as stored, without the -1 test the offsets get.
    if (!Truth(M(self, var_auto_width))) {
        const RValue w = M(self, var_width);
        Call(fn_flexpanel_node_style_set_width, self, other, {&node, &w, &points});
    } else {
        // An automatic width fills the parent, and a shrink of 1 lets it give way when siblings
        // need part of the same row.
        const RValue full = Real(100), percent = Real(kPercent), one = Real(1);
        Call(fn_flexpanel_node_style_set_width, self, other, {&node, &full, &percent});
        Call(fn_flexpanel_node_style_set_flex_shrink, self, other, {&node, &one});
    }
    frame.Line(22);
    // An automatic height keeps the node's own style (setFullSize's, say).
    if (!Truth(M(self, var_auto_height))) {
        // Sent as stored, like the fixed width, and always in points.
        const RValue h = M(self, var_height);
        Call(fn_flexpanel_node_style_set_height, self, other, {&node, &h, &points});
    }
    return Done(result);
}

RValue& setPositionType(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setPositionType, 9484);
    return Property(self, other, result, argc, args, fn_flexpanel_node_style_set_position_type, 1, false);
}

// Goes through the `setPositionType` member instead of the node, so the layout request comes from
// there.
RValue& setPositionAbsolute(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(setPositionAbsolute, 9839);
    const RValue absolute = Real(2);
    CallMember(SelfValue(self), var_setPositionType, self, {&absolute});
    return ReturnSelf(result, self);
}

RValue& setPosX(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setPosX, 10029);
    return Placements(self, other, result, argc, args, {&kPosX});
}

RValue& setPosY(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setPosY, 10538);
    return Placements(self, other, result, argc, args, {&kPosY});
}

RValue& setPosR(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setPosR, 11048);
    return Placements(self, other, result, argc, args, {&kPosR});
}

RValue& setPosB(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setPosB, 11546);
    return Placements(self, other, result, argc, args, {&kPosB});
}

RValue& setPosition(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setPosition, 12131);
    // Arguments come in the order x, y, r, b, not clockwise around the box.
    return Placements(self, other, result, argc, args, {&kPosX, &kPosY, &kPosR, &kPosB});
}

RValue& setWidth(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setWidth, 13385);
    return Placements(self, other, result, argc, args, {&kWidth});
}

RValue& setHeight(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setHeight, 13868);
    return Placements(self, other, result, argc, args, {&kHeight});
}

RValue& setSize(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setSize, 14381);
    return Placements(self, other, result, argc, args, {&kWidth, &kHeight});
}

// Writes only the node: the width and height members and their automatic flags stay as they were.
// `_initFlexNode` therefore writes the width again either way, and the height only when
// `auto_height` is off.
RValue& setFullSize(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(setFullSize, 15106);
    const RValue node = OwnNode(self), full = Real(100), percent = Real(kPercent);
    Call(fn_flexpanel_node_style_set_width, self, other, {&node, &full, &percent});
    Call(fn_flexpanel_node_style_set_height, self, other, {&node, &full, &percent});
    return ReturnSelf(result, self);
}

RValue& setMinWidth(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMinWidth, 15400);
    return Limits(self, other, result, argc, args, {&kMinWidth});
}

RValue& setMaxWidth(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMaxWidth, 15886);
    return Limits(self, other, result, argc, args, {&kMaxWidth});
}

RValue& setMinHeight(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMinHeight, 16375);
    return Limits(self, other, result, argc, args, {&kMinHeight});
}

RValue& setMaxHeight(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMaxHeight, 16872);
    return Limits(self, other, result, argc, args, {&kMaxHeight});
}

RValue& setMinMaxSize(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMinMaxSize, 17464);
    // Arguments run by axis: minimum and maximum width, then minimum and maximum height.
    // `setMinMaxSize(100, -1, 50, -1)` sets just the two minimums.
    return Limits(self, other, result, argc, args, {&kMinWidth, &kMaxWidth, &kMinHeight, &kMaxHeight});
}

RValue& setMargin(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMargin, 18652);
    return Spacing(self, result, argc, args, var_margin);
}

RValue& setPadding(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setPadding, 18930);
    return Spacing(self, result, argc, args, var_padding);
}

RValue& setGap(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setGap, 19199);
    return Spacing(self, result, argc, args, var_gap);
}

RValue& setBorder(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setBorder, 19465);
    return Spacing(self, result, argc, args, var_border);
}

RValue& setFlexDirection(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setFlexDirection, 19827);
    return Property(self, other, result, argc, args, fn_flexpanel_node_style_set_flex_direction, 0, true);
}

RValue& setFlexWrap(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setFlexWrap, 20190);
    return Property(self, other, result, argc, args, fn_flexpanel_node_style_set_flex_wrap, 0, true);
}

RValue& setFlexGrow(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setFlexGrow, 20484);
    return Property(self, other, result, argc, args, fn_flexpanel_node_style_set_flex_grow, 1, false);
}

RValue& setFlexShrink(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setFlexShrink, 20753);
    return Property(self, other, result, argc, args, fn_flexpanel_node_style_set_flex_shrink, 1, false);
}

RValue& setFlexJustifyContent(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setFlexJustifyContent, 21160);
    return Property(self, other, result, argc, args, fn_flexpanel_node_style_set_justify_content, 0, true);
}

RValue& setFlexAlignItems(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setFlexAlignItems, 21607);
    return Property(self, other, result, argc, args, fn_flexpanel_node_style_set_align_items, 4, true);
}

RValue& setFlexAlignContent(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setFlexAlignContent, 22051);
    return Property(self, other, result, argc, args, fn_flexpanel_node_style_set_align_content, 0, true);
}

RValue& setFlexAlignSelf(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setFlexAlignSelf, 22495);
    return Property(self, other, result, argc, args, fn_flexpanel_node_style_set_align_self, 0, false);
}

// Does not use `Property`, because it first reads the display back from the node and does nothing
// if it already matches. Calling it every frame with the same value requests no layout.
RValue& setFlexDisplay(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setFlexDisplay, 22861);
    const RValue display = ArgOr(argc, args, 0, Real(0));
    const RValue node = OwnNode(self);
    if (Equal(Call(fn_flexpanel_node_style_get_display, self, other, {&node}), display))
        return ReturnSelf(result, self);
    frame.Line(4);
    Call(fn_flexpanel_node_style_set_display, self, other, {&node, &display});
    // Hiding or showing moves the siblings: the parent is laid out again.
    const RValue up = RValue::Bool(true);
    CallMember(SelfValue(self), var_updateMainUiFlex, self, {&up});
    CallMember(SelfValue(self), var_setNeedToUpdateContent, self, {&up});
    return ReturnSelf(result, self);
}

// Works through the two public setters, so both properties land on the container's node and each
// setter makes its own layout request.
RValue& centerContent(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(centerContent, 61368);
    const RValue center = Real(1), middle = Real(2);
    // The second call is made on what the first returns, which is the element itself with the
    // setter above.
    const RValue chained = CallMember(SelfValue(self), var_setFlexJustifyContent, self, {&center});
    result = CallMember(chained, var_setFlexAlignItems, self, {&middle});
    return result;
}

}  // namespace quibase

}  // namespace qfl
