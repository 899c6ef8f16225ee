// Our flexbox layout engine behind Yoga's C API (version 3): the same names,
// types and enumeration numbers, so callers pass script numbers straight
// through. Pure computation over the C++ standard library; main thread only.
// No function is noexcept: an exception thrown by a measure function leaves
// YGNodeCalculateLayout.
//
// Semantics are the CSS flexible box layout algorithm with Yoga's defaults:
// flex direction column, align-items stretch, align-content flex-start,
// justify flex-start, position relative, shrink 0, no automatic minimum
// size. flex > 0 means grow = flex with a basis of 0 (unless a basis is set);
// flex < 0 means shrink = -flex. Percent margins and padding resolve against
// the width of the containing box on all four edges; other percentages
// against the containing box's content size of their own axis, and only
// when that size is definite (otherwise they act as auto, margins and
// padding as 0).
//
// Edge slots. A style edge is read, for a physical edge, as: start or end
// (left is start in LTR and end in RTL), then the physical edge itself, then
// horizontal or vertical, then all. Getters return the stored slot of the
// edge asked for, never a resolved value.
//
// Results. Left and top are relative to the parent's border box; right and
// bottom are the distances from the node's edges to the parent's right and
// bottom edges (for a root, to the edges of the space given to
// YGNodeCalculateLayout, or its margin when that space is unbounded). With a
// point scale factor s > 0 every edge is rounded on a grid of 1/s points in
// absolute coordinates (half up) and sizes are the differences of rounded
// edges, so boxes that touch keep touching; s = 0 leaves results unrounded.
// A node never laid out reads NaN width and height, 0 offsets, margins and
// padding, direction LTR and no overflow.
//
// Measure functions are called during YGNodeCalculateLayout, never twice
// with the same arguments in one run. Within a run an answer also serves a
// smaller at-most room that it still fits, an at-most room at least the
// answer given with no bound, and an exact size equal to the answer (the
// other axis's question unchanged): a measure function is taken to answer
// consistently, as content does. Later runs reuse an answer of a clean
// node only for the same question.
//
// HadOverflow is true when a node's in-flow children, after flexing and
// shrinking, need more room than its content box offers: along the main
// axis on any line, or across (an item wider than its single line, or lines
// that together pass the cross size); and it is carried up: a node with a
// child that had overflow has overflow.
//
// Baseline alignment (align 5) is laid out as flex-start.
//
// Runs. A node remembers its answers while it is clean: a clean node asked
// the same question is neither laid out nor measured again, and rounding
// skips subtrees no run changed, so laying out an unchanged tree again
// costs almost nothing. A style change that changes a value, a change of
// children or YGNodeMarkDirty dirties the node and its ancestors; laying
// out a node with a parent as a root makes its ancestors lay it out again.
// An exception thrown by a measure function leaves YGNodeCalculateLayout
// with every node it did not finish still dirty and the previous rounded
// results still readable; the next run redoes them. Runs share no state: a
// measure function may lay out another tree, while YGNodeCalculateLayout on
// a node of a tree that a run is laying out (the same tree, a subtree or an
// ancestor of it) returns at once and changes nothing. Editing or freeing
// the nodes of a tree from inside its own run is for callers to refuse.
//
// Misuse never asserts, aborts or touches memory outside the nodes named:
// - a null node or configuration: setters and tree calls do nothing, getters
//   return their default (NaN lengths, 0 counts, null nodes);
// - an edge outside 0..8, a gutter outside 0..2, or an enumeration number
//   outside its range: setters ignore the call, getters return an undefined
//   value (NaN, unit undefined); the layout getters accept edges 0..5 (start
//   and end by the resolved direction) and return 0 for any other edge;
// - YGUndefined given to a length setter clears the slot to unit undefined
//   (width, height and basis left undefined lay out as auto);
// - YGNodeNewWithConfig (null) makes the node with a built-in default
//   configuration (point scale factor 1);
// - YGConfigFree of a configuration that nodes still use defers the freeing
//   to the last of those nodes; the configuration stays readable until then;
// - YGNodeMarkDirty on a node without a measure function dirties it and its
//   ancestors all the same (the next layout recomputes them; nothing else);
// - YGNodeInsertChild into a node that has a measure function drops the
//   measure function and inserts the child (a node with children is never
//   measured); an insert of a node that already has a parent, of the parent
//   itself or of one of its ancestors is ignored; an index past the child
//   count appends;
// - YGNodeSetMeasureFunc with a function on a node that has children is
//   ignored (null is always accepted);
// - YGNodeRemoveChild of a node that is not a child does nothing.
//
// Alignment values outside what a property means (baseline, the space-*
// values given to align-items or align-self) lay items out as flex-start.
// An auto align-items is stretch. Absolute children are placed against
// the padding box by their offsets (percentages of that box); without
// offsets on an axis they sit as the container's sole item would. Auto
// margins take free space on both axes before justify-content and
// align-self. An aspect ratio (width / height) gives a missing size from
// the other one, before stretching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// Fixed underlying types: every int a script passes is a valid value of the
// type, so an out-of-range number can reach the engine and be refused there.
enum YGAlign : int32_t {
    YGAlignAuto = 0,
    YGAlignFlexStart = 1,
    YGAlignCenter = 2,
    YGAlignFlexEnd = 3,
    YGAlignStretch = 4,
    YGAlignBaseline = 5,
    YGAlignSpaceBetween = 6,
    YGAlignSpaceAround = 7,
    YGAlignSpaceEvenly = 8,
};

enum YGDirection : int32_t {
    YGDirectionInherit = 0,
    YGDirectionLTR = 1,
    YGDirectionRTL = 2,
};

enum YGDisplay : int32_t {
    YGDisplayFlex = 0,
    YGDisplayNone = 1,
};

enum YGEdge : int32_t {
    YGEdgeLeft = 0,
    YGEdgeTop = 1,
    YGEdgeRight = 2,
    YGEdgeBottom = 3,
    YGEdgeStart = 4,
    YGEdgeEnd = 5,
    YGEdgeHorizontal = 6,
    YGEdgeVertical = 7,
    YGEdgeAll = 8,
};

enum YGFlexDirection : int32_t {
    YGFlexDirectionColumn = 0,
    YGFlexDirectionColumnReverse = 1,
    YGFlexDirectionRow = 2,
    YGFlexDirectionRowReverse = 3,
};

enum YGGutter : int32_t {
    YGGutterColumn = 0,
    YGGutterRow = 1,
    YGGutterAll = 2,
};

enum YGJustify : int32_t {
    YGJustifyFlexStart = 0,
    YGJustifyCenter = 1,
    YGJustifyFlexEnd = 2,
    YGJustifySpaceBetween = 3,
    YGJustifySpaceAround = 4,
    YGJustifySpaceEvenly = 5,
};

enum YGMeasureMode : int32_t {
    YGMeasureModeUndefined = 0,
    YGMeasureModeExactly = 1,
    YGMeasureModeAtMost = 2,
};

enum YGPositionType : int32_t {
    YGPositionTypeStatic = 0,
    YGPositionTypeRelative = 1,
    YGPositionTypeAbsolute = 2,
};

enum YGUnit : int32_t {
    YGUnitUndefined = 0,
    YGUnitPoint = 1,
    YGUnitPercent = 2,
    YGUnitAuto = 3,
};

enum YGWrap : int32_t {
    YGWrapNoWrap = 0,
    YGWrapWrap = 1,
    YGWrapWrapReverse = 2,
};

struct YGNode;
struct YGConfig;
typedef YGNode* YGNodeRef;
typedef const YGNode* YGNodeConstRef;
typedef YGConfig* YGConfigRef;
typedef const YGConfig* YGConfigConstRef;

struct YGSize {
    float width;
    float height;
};

struct YGValue {
    float value;
    YGUnit unit;
};

// A quiet NaN: an undefined length or an unbounded size.
constexpr float YGUndefined = std::numeric_limits<float>::quiet_NaN();

// Asked for the content size of a childless node: width and height are the
// room on offer inside the node's padding and border (NaN in mode
// undefined). The answer is the content size; NaN parts count as 0.
typedef YGSize (*YGMeasureFunc)(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                                YGMeasureMode heightMode);

// Configuration.
YGConfigRef YGConfigNew();
void YGConfigFree(YGConfigRef config);
void YGConfigSetPointScaleFactor(YGConfigRef config, float pixelsInPoint);  // 0: no rounding; < 0, NaN: ignored
float YGConfigGetPointScaleFactor(YGConfigConstRef config);

// Nodes and the tree. A new node is dirty, has the default style and no
// children. Freeing a node takes it out of its parent; its children become
// roots.
YGNodeRef YGNodeNew();
YGNodeRef YGNodeNewWithConfig(YGConfigConstRef config);
void YGNodeFree(YGNodeRef node);
void YGNodeFreeRecursive(YGNodeRef node);
YGConfigConstRef YGNodeGetConfig(YGNodeRef node);
void YGNodeSetContext(YGNodeRef node, void* context);
void* YGNodeGetContext(YGNodeConstRef node);
YGNodeRef YGNodeGetParent(YGNodeRef node);
YGNodeRef YGNodeGetOwner(YGNodeRef node);
size_t YGNodeGetChildCount(YGNodeConstRef node);
YGNodeRef YGNodeGetChild(YGNodeRef node, size_t index);  // null when out of range
void YGNodeInsertChild(YGNodeRef node, YGNodeRef child, size_t index);
void YGNodeRemoveChild(YGNodeRef node, YGNodeRef child);
void YGNodeRemoveAllChildren(YGNodeRef node);  // the children become roots
void YGNodeSetMeasureFunc(YGNodeRef node, YGMeasureFunc measureFunc);  // null clears
bool YGNodeHasMeasureFunc(YGNodeConstRef node);
// Dirties the node and its ancestors: the next layout recomputes them.
void YGNodeMarkDirty(YGNodeRef node);
bool YGNodeIsDirty(YGNodeConstRef node);
// Lays the node's subtree out with the node as root, whether or not it has a
// parent. NaN width or height: unbounded on that axis. Direction inherit
// means LTR.
void YGNodeCalculateLayout(YGNodeRef node, float availableWidth, float availableHeight, YGDirection ownerDirection);

// Style. Setters that write the value already stored change nothing.
void YGNodeStyleSetDirection(YGNodeRef node, YGDirection direction);
YGDirection YGNodeStyleGetDirection(YGNodeConstRef node);
void YGNodeStyleSetFlexDirection(YGNodeRef node, YGFlexDirection flexDirection);
YGFlexDirection YGNodeStyleGetFlexDirection(YGNodeConstRef node);
void YGNodeStyleSetJustifyContent(YGNodeRef node, YGJustify justifyContent);
YGJustify YGNodeStyleGetJustifyContent(YGNodeConstRef node);
void YGNodeStyleSetAlignContent(YGNodeRef node, YGAlign alignContent);
YGAlign YGNodeStyleGetAlignContent(YGNodeConstRef node);
void YGNodeStyleSetAlignItems(YGNodeRef node, YGAlign alignItems);
YGAlign YGNodeStyleGetAlignItems(YGNodeConstRef node);
void YGNodeStyleSetAlignSelf(YGNodeRef node, YGAlign alignSelf);
YGAlign YGNodeStyleGetAlignSelf(YGNodeConstRef node);
void YGNodeStyleSetPositionType(YGNodeRef node, YGPositionType positionType);
YGPositionType YGNodeStyleGetPositionType(YGNodeConstRef node);
void YGNodeStyleSetFlexWrap(YGNodeRef node, YGWrap flexWrap);
YGWrap YGNodeStyleGetFlexWrap(YGNodeConstRef node);
void YGNodeStyleSetDisplay(YGNodeRef node, YGDisplay display);
YGDisplay YGNodeStyleGetDisplay(YGNodeConstRef node);

void YGNodeStyleSetFlex(YGNodeRef node, float flex);
float YGNodeStyleGetFlex(YGNodeConstRef node);           // NaN when unset
void YGNodeStyleSetFlexGrow(YGNodeRef node, float flexGrow);
float YGNodeStyleGetFlexGrow(YGNodeConstRef node);       // 0 when unset
void YGNodeStyleSetFlexShrink(YGNodeRef node, float flexShrink);
float YGNodeStyleGetFlexShrink(YGNodeConstRef node);     // 0 when unset
void YGNodeStyleSetFlexBasis(YGNodeRef node, float flexBasis);
void YGNodeStyleSetFlexBasisPercent(YGNodeRef node, float flexBasis);
void YGNodeStyleSetFlexBasisAuto(YGNodeRef node);
YGValue YGNodeStyleGetFlexBasis(YGNodeConstRef node);

void YGNodeStyleSetPosition(YGNodeRef node, YGEdge edge, float position);
void YGNodeStyleSetPositionPercent(YGNodeRef node, YGEdge edge, float position);
YGValue YGNodeStyleGetPosition(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetMargin(YGNodeRef node, YGEdge edge, float margin);
void YGNodeStyleSetMarginPercent(YGNodeRef node, YGEdge edge, float margin);
void YGNodeStyleSetMarginAuto(YGNodeRef node, YGEdge edge);
YGValue YGNodeStyleGetMargin(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetPadding(YGNodeRef node, YGEdge edge, float padding);
void YGNodeStyleSetPaddingPercent(YGNodeRef node, YGEdge edge, float padding);
YGValue YGNodeStyleGetPadding(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetBorder(YGNodeRef node, YGEdge edge, float border);
float YGNodeStyleGetBorder(YGNodeConstRef node, YGEdge edge);   // NaN when unset
void YGNodeStyleSetGap(YGNodeRef node, YGGutter gutter, float gapLength);
float YGNodeStyleGetGap(YGNodeConstRef node, YGGutter gutter);  // NaN when unset

void YGNodeStyleSetWidth(YGNodeRef node, float width);
void YGNodeStyleSetWidthPercent(YGNodeRef node, float width);
void YGNodeStyleSetWidthAuto(YGNodeRef node);
YGValue YGNodeStyleGetWidth(YGNodeConstRef node);
void YGNodeStyleSetHeight(YGNodeRef node, float height);
void YGNodeStyleSetHeightPercent(YGNodeRef node, float height);
void YGNodeStyleSetHeightAuto(YGNodeRef node);
YGValue YGNodeStyleGetHeight(YGNodeConstRef node);
void YGNodeStyleSetMinWidth(YGNodeRef node, float minWidth);
void YGNodeStyleSetMinWidthPercent(YGNodeRef node, float minWidth);
YGValue YGNodeStyleGetMinWidth(YGNodeConstRef node);
void YGNodeStyleSetMinHeight(YGNodeRef node, float minHeight);
void YGNodeStyleSetMinHeightPercent(YGNodeRef node, float minHeight);
YGValue YGNodeStyleGetMinHeight(YGNodeConstRef node);
void YGNodeStyleSetMaxWidth(YGNodeRef node, float maxWidth);
void YGNodeStyleSetMaxWidthPercent(YGNodeRef node, float maxWidth);
YGValue YGNodeStyleGetMaxWidth(YGNodeConstRef node);
void YGNodeStyleSetMaxHeight(YGNodeRef node, float maxHeight);
void YGNodeStyleSetMaxHeightPercent(YGNodeRef node, float maxHeight);
YGValue YGNodeStyleGetMaxHeight(YGNodeConstRef node);
void YGNodeStyleSetAspectRatio(YGNodeRef node, float aspectRatio);
float YGNodeStyleGetAspectRatio(YGNodeConstRef node);  // NaN when unset

// Results of the last layout run over the node.
float YGNodeLayoutGetLeft(YGNodeConstRef node);
float YGNodeLayoutGetTop(YGNodeConstRef node);
float YGNodeLayoutGetRight(YGNodeConstRef node);
float YGNodeLayoutGetBottom(YGNodeConstRef node);
float YGNodeLayoutGetWidth(YGNodeConstRef node);
float YGNodeLayoutGetHeight(YGNodeConstRef node);
YGDirection YGNodeLayoutGetDirection(YGNodeConstRef node);  // LTR or RTL
bool YGNodeLayoutGetHadOverflow(YGNodeConstRef node);
float YGNodeLayoutGetMargin(YGNodeConstRef node, YGEdge edge);
float YGNodeLayoutGetBorder(YGNodeConstRef node, YGEdge edge);
float YGNodeLayoutGetPadding(YGNodeConstRef node, YGEdge edge);
