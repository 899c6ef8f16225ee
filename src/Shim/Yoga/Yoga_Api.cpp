// Configurations, the node tree, style storage and the result getters.
#include "Shim/Yoga/Yoga_Node.h"

#include <algorithm>

namespace {

// Stands in for a null configuration; never freed.
YGConfig s_defaultConfig;

// Gives back the count that YGNodeNewWithConfig took. The default configuration is not counted
// there, so it is left out here too and its count stays balanced. A configuration that
// YGConfigFree found still in use is deleted here, by the last node to let go of it.
void ConfigRelease(YGConfig* config)
{
    if (config == &s_defaultConfig)
        return;
    config->nodeCount--;
    if (config->freed && config->nodeCount == 0)
        delete config;
}

// Has to pass before an edge is used as an index: an enum argument can carry a number outside its
// enumerators.
bool EdgeOk(YGEdge edge) { return edge >= 0 && edge < YOGA_EDGE_COUNT; }

// The shared path of the length setters. The node must not be null and the slot must lie in its
// own style. Auto is exempt from the NaN test because auto values are passed with an undefined
// number, and the test would turn them into unset ones.
void SetValue(YGNode* node, YGValue& slot, YGValue value)
{
    // An undefined number clears the slot, whatever the unit asked for.
    if (value.unit != YGUnitAuto && std::isnan(value.value))
        value = Yoga_Undefined();
    // Compared after the clean-up above, so clearing a slot that is already clear leaves the node
    // clean and its remembered answers in place.
    if (Yoga_SameValue(slot, value))
        return;
    slot = value;
    Yoga_StyleChanged(node);
    Yoga_MarkDirty(node);
}

// As SetValue, but NaN needs no conversion: in these fields the number itself being NaN is what
// marks them unset.
void SetFloat(YGNode* node, float& slot, float value)
{
    if (Yoga_SameFloat(slot, value))
        return;
    slot = value;
    Yoga_StyleChanged(node);
    Yoga_MarkDirty(node);
}

template <typename E>
void SetEnum(YGNode* node, E& slot, E value, int32_t count)
{
    // A value outside 0 to count - 1 is ignored and the old one stays: with count 3, 2 is stored
    // and 3 is not. For a null node the slot is the caller's own argument, so the return has to
    // come before the write.
    if (!node || value < 0 || value >= count || slot == value)
        return;
    slot = value;
    Yoga_StyleChanged(node);
    Yoga_MarkDirty(node);
}

// The callers pass null edges along with a null node, so the node test also guards the indexing.
void SetEdge(YGNode* node, YGValue* edges, YGEdge edge, YGValue value)
{
    if (node && EdgeOk(edge))
        SetValue(node, edges[edge], value);
}

// Gives the slot exactly as it was set, without falling back to the wider edges. After setting
// only YGEdgeAll, reading YGEdgeLeft still gives undefined; the fallback is applied by the layout
// run.
YGValue GetEdge(const YGNode* node, const YGValue* edges, YGEdge edge)
{
    if (!node || !EdgeOk(edge))
        return Yoga_Undefined();
    return edges[edge];
}

// Whether `node` is `ancestor` or lies below it.
bool IsInSubtree(const YGNode* node, const YGNode* ancestor)
{
    // Climbs the parent links, so the cost is the depth of the node and not the size of the tree
    // below the ancestor.
    for (; node; node = node->parent)
        if (node == ancestor)
            return true;
    return false;
}

// The child must be in the parent's list, since erasing a search that found nothing is undefined.
// Both callers make sure of it through child->parent. The child is unlinked, not freed.
void Detach(YGNode* parent, YGNode* child)
{
    auto& kids = parent->children;
    kids.erase(std::find(kids.begin(), kids.end(), child));
    child->parent = nullptr;
    // Withdraws the remembered verdict on whether all children are plain items. 0 matches no
    // resolved direction, so the next layout works it out again.
    parent->plainChildrenDir = 0;
    Yoga_MarkDirty(parent);
}

// Layout results read by edge: physical edges, start and end by the resolved
// direction, 0 for anything else.
float LayoutEdge(const YGNode* node, const float* edges, YGEdge edge)
{
    if (!node)
        return 0;
    // The direction the last layout resolved, not the style's: a direction set since then shows
    // only after another run.
    bool rtl = node->layout.direction == YGDirectionRTL;
    switch (edge) {
    case YGEdgeLeft:
    case YGEdgeTop:
    case YGEdgeRight:
    case YGEdgeBottom:
        return edges[edge];
    case YGEdgeStart:
        // With left 4 and right 10, start reads 4 from left to right and 10 from right to left.
        return edges[rtl ? YGEdgeRight : YGEdgeLeft];
    case YGEdgeEnd:
        return edges[rtl ? YGEdgeLeft : YGEdgeRight];
    case YGEdgeHorizontal:
    case YGEdgeVertical:
    case YGEdgeAll:
        return 0;
    }
    return 0;
}

}  // namespace

// Walks up from the node and stops at the first one already dirty, relying on the ancestors of a
// dirty node being dirty too. If a leaf dirties its parent and grandparent, a change to its
// sibling then marks only the sibling and stops at the parent. A null node ends the loop at once.
void Yoga_MarkDirty(YGNode* node)
{
    for (; node && !node->dirty; node = node->parent) {
        node->dirty = true;
        // An ancestor's size can depend on this node's content, so remembered answers have to go
        // all the way up, not just here.
        Yoga_ForgetAnswers(node);
    }
}

// Configuration.

YGConfigRef YGConfigNew() { return new YGConfig; }

// With nodes still attached this only sets the flag. Freed while two nodes use it, the
// configuration lives on as the count goes 2, 1, 0 and is deleted with the second node. The flag
// also makes a repeated call during that time harmless to the count.
void YGConfigFree(YGConfigRef config)
{
    if (!config || config == &s_defaultConfig || config->freed)
        return;
    config->freed = true;
    if (config->nodeCount == 0)
        delete config;
}

void YGConfigSetPointScaleFactor(YGConfigRef config, float pixelsInPoint)
{
    // Written as a negated comparison so that NaN is refused along with negative numbers. 0 is
    // accepted and makes the layout skip rounding.
    if (!config || !(pixelsInPoint >= 0) || std::isinf(pixelsInPoint))
        return;
    // No node is marked dirty: the scale is read at the end of each layout run, and the rounding
    // compares it with the one it used before.
    config->pointScaleFactor = pixelsInPoint;
}

float YGConfigGetPointScaleFactor(YGConfigConstRef config) { return config ? config->pointScaleFactor : 0.0f; }

// Nodes and the tree.

YGNodeRef YGNodeNew() { return YGNodeNewWithConfig(nullptr); }

YGNodeRef YGNodeNewWithConfig(YGConfigConstRef config)
{
    YGNode* node = new YGNode;
    // The handle is const, yet the count inside it has to change. Objects made by YGConfigNew are
    // not const themselves, so the cast is allowed.
    YGConfig* c = const_cast<YGConfig*>(config);
    // A configuration already freed takes no new nodes; they get the default one, uncounted, as
    // ConfigRelease expects.
    if (!c || c->freed)
        c = &s_defaultConfig;
    else
        c->nodeCount++;
    node->config = c;
    return node;
}

// Frees this node alone. Its children become roots of their own and remain the caller's to free.
void YGNodeFree(YGNodeRef node)
{
    if (!node)
        return;
    // Without this the parent's list would keep a pointer to deleted memory.
    if (node->parent)
        Detach(node->parent, node);
    for (YGNode* child : node->children)
        child->parent = nullptr;
    ConfigRelease(node->config);
    delete node;
}

void YGNodeFreeRecursive(YGNodeRef node)
{
    if (!node)
        return;
    // Each call ends in YGNodeFree, which detaches the child from this very list, so the loop ends
    // and a plain iteration over the list would be invalidated. Taking the last child means the
    // erase moves no others.
    while (!node->children.empty())
        YGNodeFreeRecursive(node->children.back());
    YGNodeFree(node);
}

YGConfigConstRef YGNodeGetConfig(YGNodeRef node) { return node ? node->config : nullptr; }

void YGNodeSetContext(YGNodeRef node, void* context)
{
    if (node)
        node->context = context;
}

void* YGNodeGetContext(YGNodeConstRef node) { return node ? node->context : nullptr; }

YGNodeRef YGNodeGetParent(YGNodeRef node) { return node ? node->parent : nullptr; }

YGNodeRef YGNodeGetOwner(YGNodeRef node) { return YGNodeGetParent(node); }

size_t YGNodeGetChildCount(YGNodeConstRef node) { return node ? node->children.size() : 0; }

YGNodeRef YGNodeGetChild(YGNodeRef node, size_t index)
{
    if (!node || index >= node->children.size())
        return nullptr;
    return node->children[index];
}

void YGNodeInsertChild(YGNodeRef node, YGNodeRef child, size_t index)
{
    // A child that has a parent is not moved; it has to be removed there first. The subtree test
    // refuses the node itself and its ancestors, as a cycle would make every walk up the parents
    // endless.
    if (!node || !child || child->parent || IsInSubtree(node, child))
        return;
    // A node has either children or a measure function. Inserting drops the function silently,
    // while YGNodeSetMeasureFunc refuses one once there are children.
    node->measureFunc = nullptr;
    // An index past the end appends: with three children, 10 becomes 3.
    index = std::min(index, node->children.size());
    node->children.insert(node->children.begin() + static_cast<std::ptrdiff_t>(index), child);
    child->parent = node;
    node->plainChildrenDir = 0;
    Yoga_MarkDirty(node);
}

void YGNodeRemoveChild(YGNodeRef node, YGNodeRef child)
{
    if (node && child && child->parent == node)
        Detach(node, child);
}

// Unlinks the children without freeing them, in one pass with one dirty mark instead of a Detach
// for each.
void YGNodeRemoveAllChildren(YGNodeRef node)
{
    if (!node || node->children.empty())
        return;
    for (YGNode* child : node->children)
        child->parent = nullptr;
    node->children.clear();
    node->plainChildrenDir = 0;
    Yoga_MarkDirty(node);
}

void YGNodeSetMeasureFunc(YGNodeRef node, YGMeasureFunc measureFunc)
{
    // Null is accepted even with children. Setting the same function again does nothing, so when
    // only the content behind it changed, YGNodeMarkDirty is what causes a new measurement.
    if (!node || node->measureFunc == measureFunc || (measureFunc && !node->children.empty()))
        return;
    node->measureFunc = measureFunc;
    Yoga_MarkDirty(node);
}

bool YGNodeHasMeasureFunc(YGNodeConstRef node) { return node && node->measureFunc; }

void YGNodeMarkDirty(YGNodeRef node) { Yoga_MarkDirty(node); }

bool YGNodeIsDirty(YGNodeConstRef node) { return node && node->dirty; }

// Style: enumerations.

#define YOGA_ENUM_PROPERTY(Name, Type, field, count)                                                               \
    void YGNodeStyleSet##Name(YGNodeRef node, Type value) { SetEnum(node, node ? node->style.field : value, value, count); } \
    Type YGNodeStyleGet##Name(YGNodeConstRef node) { return node ? node->style.field : CYogaStyle().field; }

// The last argument is one past the largest value accepted and has to follow its enumeration.
// Getters answer a null node with the default style's value.
YOGA_ENUM_PROPERTY(Direction, YGDirection, direction, 3)
YOGA_ENUM_PROPERTY(FlexDirection, YGFlexDirection, flexDirection, 4)
YOGA_ENUM_PROPERTY(JustifyContent, YGJustify, justifyContent, 6)
YOGA_ENUM_PROPERTY(AlignContent, YGAlign, alignContent, 9)
YOGA_ENUM_PROPERTY(AlignItems, YGAlign, alignItems, 9)
YOGA_ENUM_PROPERTY(AlignSelf, YGAlign, alignSelf, 9)
YOGA_ENUM_PROPERTY(PositionType, YGPositionType, positionType, 3)
YOGA_ENUM_PROPERTY(FlexWrap, YGWrap, flexWrap, 3)
YOGA_ENUM_PROPERTY(Display, YGDisplay, display, 2)

#undef YOGA_ENUM_PROPERTY

// Style: numbers.

void YGNodeStyleSetFlex(YGNodeRef node, float flex)
{
    // Stands in for the values left unset: in the layout a flex of 2 acts as grow 2 with basis 0,
    // unless a point or percent basis is set, and -1 acts as shrink 1.
    if (node)
        SetFloat(node, node->style.flex, flex);
}

float YGNodeStyleGetFlex(YGNodeConstRef node) { return node ? node->style.flex : YGUndefined; }

void YGNodeStyleSetFlexGrow(YGNodeRef node, float flexGrow)
{
    if (node)
        SetFloat(node, node->style.flexGrow, flexGrow);
}

float YGNodeStyleGetFlexGrow(YGNodeConstRef node)
{
    // Reports the stored grow only. With flex 2 and no grow set this gives 0, although the layout
    // grows the node by 2.
    return node && !std::isnan(node->style.flexGrow) ? node->style.flexGrow : 0.0f;
}

void YGNodeStyleSetFlexShrink(YGNodeRef node, float flexShrink)
{
    if (node)
        SetFloat(node, node->style.flexShrink, flexShrink);
}

float YGNodeStyleGetFlexShrink(YGNodeConstRef node)
{
    return node && !std::isnan(node->style.flexShrink) ? node->style.flexShrink : 0.0f;
}

void YGNodeStyleSetAspectRatio(YGNodeRef node, float aspectRatio)
{
    // Width over height: a width of 100 at ratio 2 gives a height of 50. Values that are not above
    // 0 are stored but have no effect in the layout.
    if (node)
        SetFloat(node, node->style.aspectRatio, aspectRatio);
}

float YGNodeStyleGetAspectRatio(YGNodeConstRef node) { return node ? node->style.aspectRatio : YGUndefined; }

void YGNodeStyleSetFlexBasis(YGNodeRef node, float flexBasis)
{
    if (node)
        SetValue(node, node->style.flexBasis, {flexBasis, YGUnitPoint});
}

void YGNodeStyleSetFlexBasisPercent(YGNodeRef node, float flexBasis)
{
    // Percentages are kept as whole numbers: 50 against a reference of 200 resolves to 100.
    if (node)
        SetValue(node, node->style.flexBasis, {flexBasis, YGUnitPercent});
}

void YGNodeStyleSetFlexBasisAuto(YGNodeRef node)
{
    if (node)
        SetValue(node, node->style.flexBasis, {YGUndefined, YGUnitAuto});
}

YGValue YGNodeStyleGetFlexBasis(YGNodeConstRef node) { return node ? node->style.flexBasis : CYogaStyle().flexBasis; }

// Style: edges and gutters.

void YGNodeStyleSetPosition(YGNodeRef node, YGEdge edge, float position)
{
    SetEdge(node, node ? node->style.position : nullptr, edge, {position, YGUnitPoint});
}

void YGNodeStyleSetPositionPercent(YGNodeRef node, YGEdge edge, float position)
{
    SetEdge(node, node ? node->style.position : nullptr, edge, {position, YGUnitPercent});
}

YGValue YGNodeStyleGetPosition(YGNodeConstRef node, YGEdge edge)
{
    return GetEdge(node, node ? node->style.position : nullptr, edge);
}

void YGNodeStyleSetMargin(YGNodeRef node, YGEdge edge, float margin)
{
    SetEdge(node, node ? node->style.margin : nullptr, edge, {margin, YGUnitPoint});
}

void YGNodeStyleSetMarginPercent(YGNodeRef node, YGEdge edge, float margin)
{
    SetEdge(node, node ? node->style.margin : nullptr, edge, {margin, YGUnitPercent});
}

void YGNodeStyleSetMarginAuto(YGNodeRef node, YGEdge edge)
{
    SetEdge(node, node ? node->style.margin : nullptr, edge, {YGUndefined, YGUnitAuto});
}

YGValue YGNodeStyleGetMargin(YGNodeConstRef node, YGEdge edge)
{
    return GetEdge(node, node ? node->style.margin : nullptr, edge);
}

void YGNodeStyleSetPadding(YGNodeRef node, YGEdge edge, float padding)
{
    SetEdge(node, node ? node->style.padding : nullptr, edge, {padding, YGUnitPoint});
}

void YGNodeStyleSetPaddingPercent(YGNodeRef node, YGEdge edge, float padding)
{
    SetEdge(node, node ? node->style.padding : nullptr, edge, {padding, YGUnitPercent});
}

YGValue YGNodeStyleGetPadding(YGNodeConstRef node, YGEdge edge)
{
    return GetEdge(node, node ? node->style.padding : nullptr, edge);
}

void YGNodeStyleSetBorder(YGNodeRef node, YGEdge edge, float border)
{
    SetEdge(node, node ? node->style.border : nullptr, edge, {border, YGUnitPoint});
}

float YGNodeStyleGetBorder(YGNodeConstRef node, YGEdge edge)
{
    // Borders are set in points only, so the unit can be dropped. An edge that is out of range
    // reads as the undefined value's number.
    return GetEdge(node, node ? node->style.border : nullptr, edge).value;
}

void YGNodeStyleSetGap(YGNodeRef node, YGGutter gutter, float gapLength)
{
    // A negative gap is stored as given, and the layout counts it as 0. A row or column gap left
    // unset falls back to YGGutterAll there.
    if (node && gutter >= 0 && gutter < YOGA_GUTTER_COUNT)
        SetFloat(node, node->style.gap[gutter], gapLength);
}

float YGNodeStyleGetGap(YGNodeConstRef node, YGGutter gutter)
{
    if (!node || gutter < 0 || gutter >= YOGA_GUTTER_COUNT)
        return YGUndefined;
    return node->style.gap[gutter];
}

// Style: sizes.

#define YOGA_SIZE_PROPERTY(Name, field, axis)                                                                      \
    void YGNodeStyleSet##Name(YGNodeRef node, float v)                                                             \
    {                                                                                                              \
        if (node)                                                                                                  \
            SetValue(node, node->style.field[axis], {v, YGUnitPoint});                                             \
    }                                                                                                              \
    void YGNodeStyleSet##Name##Percent(YGNodeRef node, float v)                                                    \
    {                                                                                                              \
        if (node)                                                                                                  \
            SetValue(node, node->style.field[axis], {v, YGUnitPercent});                                           \
    }                                                                                                              \
    YGValue YGNodeStyleGet##Name(YGNodeConstRef node) { return node ? node->style.field[axis] : CYogaStyle().field[axis]; }

// Index 0 is the width and 1 the height, the same numbering the layout run uses for its axes.
YOGA_SIZE_PROPERTY(Width, dimension, 0)
YOGA_SIZE_PROPERTY(Height, dimension, 1)
YOGA_SIZE_PROPERTY(MinWidth, minDimension, 0)
YOGA_SIZE_PROPERTY(MinHeight, minDimension, 1)
YOGA_SIZE_PROPERTY(MaxWidth, maxDimension, 0)
YOGA_SIZE_PROPERTY(MaxHeight, maxDimension, 1)

#undef YOGA_SIZE_PROPERTY

void YGNodeStyleSetWidthAuto(YGNodeRef node)
{
    // The layout sizes an auto width like an unset one; the stored unit still lets the getter tell
    // them apart.
    if (node)
        SetValue(node, node->style.dimension[0], {YGUndefined, YGUnitAuto});
}

void YGNodeStyleSetHeightAuto(YGNodeRef node)
{
    if (node)
        SetValue(node, node->style.dimension[1], {YGUndefined, YGUnitAuto});
}

// Results.

float YGNodeLayoutGetLeft(YGNodeConstRef node) { return node ? node->layout.left : 0.0f; }
float YGNodeLayoutGetTop(YGNodeConstRef node) { return node ? node->layout.top : 0.0f; }
// The distance between the right edges of node and parent: in a parent 100 wide, left 10 and width
// 30 give 60.
float YGNodeLayoutGetRight(YGNodeConstRef node) { return node ? node->layout.right : 0.0f; }
float YGNodeLayoutGetBottom(YGNodeConstRef node) { return node ? node->layout.bottom : 0.0f; }
// The difference of the rounded edges, not the rounded width: on a grid of 1, edges at 10.4 and
// 20.6 become 10 and 21, so the width is 11 although it was 10.2.
float YGNodeLayoutGetWidth(YGNodeConstRef node) { return node ? node->layout.width : YGUndefined; }
float YGNodeLayoutGetHeight(YGNodeConstRef node) { return node ? node->layout.height : YGUndefined; }
YGDirection YGNodeLayoutGetDirection(YGNodeConstRef node)
{
    return node ? static_cast<YGDirection>(node->layout.direction) : YGDirectionLTR;
}
// Also true when the overflow arose further down, since a laid out child passes its flag on to its
// parent.
bool YGNodeLayoutGetHadOverflow(YGNodeConstRef node) { return node && node->layout.hadOverflow; }
float YGNodeLayoutGetMargin(YGNodeConstRef node, YGEdge edge)
{
    // Percentages are resolved by now, and these lengths are not rounded to the grid. An auto
    // margin reads 0; the space it took shows in the position instead.
    return LayoutEdge(node, node ? node->results.margin : nullptr, edge);
}
float YGNodeLayoutGetBorder(YGNodeConstRef node, YGEdge edge)
{
    return LayoutEdge(node, node ? node->results.border : nullptr, edge);
}
float YGNodeLayoutGetPadding(YGNodeConstRef node, YGEdge edge)
{
    return LayoutEdge(node, node ? node->results.padding : nullptr, edge);
}
