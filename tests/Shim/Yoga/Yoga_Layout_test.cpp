// Single-line layout: one table of small trees, each box worked out by hand
// from the flexbox rules with the engine's defaults (column, stretch,
// shrink 0), then rounding, the flex shorthand and what measure functions
// are asked.
#include "Shim/Yoga/YogaTestSupport.h"

#include <limits>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

void Row(YGNodeRef n) { YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow); }
void Size(YGNodeRef n, float w, float h)
{
    if (!std::isnan(w))
        YGNodeStyleSetWidth(n, w);
    if (!std::isnan(h))
        YGNodeStyleSetHeight(n, h);
}

struct LayoutCase {
    const char* name;
    float width;  // the root is laid out at this size, LTR
    float height;
    int children;
    void (*build)(YGNodeRef root, YGNodeRef* kids);
    std::vector<YogaBox> expected;  // per child
    bool overflow;                  // the root's HadOverflow
    float rootHeight = -1;          // when laid out with no height
};

void Wrapping(YGNodeRef r, YGNodeRef* k, YGAlign alignContent)
{
    Row(r);
    YGNodeStyleSetFlexWrap(r, YGWrapWrap);
    YGNodeStyleSetAlignContent(r, alignContent);
    for (int i = 0; i < 4; i++)
        Size(k[i], 40, 20);
}

// Four 40 x 20 items in two lines of a 100 x 100 row, tops per line.
std::vector<YogaBox> TwoLines(float top0, float top1)
{
    return {{0, top0, 40, 20}, {40, top0, 40, 20}, {0, top1, 40, 20}, {40, top1, 40, 20}};
}

const LayoutCase kCases[] = {
    // Justify content in a 300 x 100 row; children without a height stretch.
    {"space-between", 300, 100, 3,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetJustifyContent(r, YGJustifySpaceBetween);
         for (int i = 0; i < 3; i++)
             Size(k[i], 50, NaN);
     },
     {{0, 0, 50, 100}, {125, 0, 50, 100}, {250, 0, 50, 100}}, false},
    {"center", 300, 100, 3,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetJustifyContent(r, YGJustifyCenter);
         for (int i = 0; i < 3; i++)
             Size(k[i], 50, NaN);
     },
     {{75, 0, 50, 100}, {125, 0, 50, 100}, {175, 0, 50, 100}}, false},
    {"flex-end", 300, 100, 3,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetJustifyContent(r, YGJustifyFlexEnd);
         for (int i = 0; i < 3; i++)
             Size(k[i], 50, NaN);
     },
     {{150, 0, 50, 100}, {200, 0, 50, 100}, {250, 0, 50, 100}}, false},
    // Free space 200: around gives 50 | 100 | 50, evenly thirds (66.67).
    {"space-around", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetJustifyContent(r, YGJustifySpaceAround);
         Size(k[0], 50, 20);
         Size(k[1], 50, 20);
     },
     {{50, 0, 50, 20}, {200, 0, 50, 20}}, false},
    {"space-evenly rounds by edges", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetJustifyContent(r, YGJustifySpaceEvenly);
         Size(k[0], 50, 20);
         Size(k[1], 50, 20);
     },
     {{67, 0, 50, 20}, {183, 0, 50, 20}}, false},
    {"align-items center", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetAlignItems(r, YGAlignCenter);
         Size(k[0], 50, 20);
         Size(k[1], 50, 20);
     },
     {{0, 40, 50, 20}, {50, 40, 50, 20}}, false},
    {"align-items flex-end", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetAlignItems(r, YGAlignFlexEnd);
         Size(k[0], 50, 20);
         Size(k[1], 50, 20);
     },
     {{0, 80, 50, 20}, {50, 80, 50, 20}}, false},
    // Align-self overrides the container; auto takes align-items.
    {"align-self over align-items", 300, 100, 3,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetAlignItems(r, YGAlignFlexEnd);
         Size(k[0], 50, 20);
         Size(k[1], 50, 20);
         YGNodeStyleSetAlignSelf(k[1], YGAlignCenter);
         Size(k[2], 50, NaN);
         YGNodeStyleSetAlignSelf(k[2], YGAlignStretch);
     },
     {{0, 80, 50, 20}, {50, 40, 50, 20}, {100, 0, 50, 100}}, false},
    // Grow shares the free space by factor; a child that hits its maximum or
    // minimum is frozen there and the rest is shared again.
    {"grow 1 and 2", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetFlexGrow(k[0], 1);
         YGNodeStyleSetFlexGrow(k[1], 2);
     },
     {{0, 0, 100, 100}, {100, 0, 200, 100}}, false},
    {"grow frozen at max", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetFlexGrow(k[0], 1);
         YGNodeStyleSetFlexGrow(k[1], 1);
         YGNodeStyleSetMaxWidth(k[0], 100);
     },
     {{0, 0, 100, 100}, {100, 0, 200, 100}}, false},
    {"grow frozen at min", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetFlexGrow(k[0], 1);
         YGNodeStyleSetFlexGrow(k[1], 1);
         YGNodeStyleSetMinWidth(k[0], 200);
     },
     {{0, 0, 200, 100}, {200, 0, 100, 100}}, false},
    // A grow factor sum below 1 shares only that fraction of the free space.
    {"fractional grow", 300, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 100, NaN);
         YGNodeStyleSetFlexGrow(k[0], 0.5f);
     },
     {{0, 0, 200, 100}}, false},
    // Column: padding 10 on every edge, gap 5 between the children.
    {"column padding and gap", 100, 300, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         YGNodeStyleSetPadding(r, YGEdgeAll, 10);
         YGNodeStyleSetGap(r, YGGutterAll, 5);
         Size(k[0], NaN, 50);
         Size(k[1], NaN, 50);
     },
     {{10, 10, 80, 50}, {10, 65, 80, 50}}, false},
    // Padding, border and margin add up at the start; the edge slot
    // fallback: left from start, top from vertical, right from all.
    {"padding border margin", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetPadding(r, YGEdgeStart, 7);
         YGNodeStyleSetPadding(r, YGEdgeLeft, 100);  // start wins over left
         YGNodeStyleSetPadding(r, YGEdgeVertical, 4);
         YGNodeStyleSetBorder(r, YGEdgeAll, 1);
         Size(k[0], 50, NaN);
         YGNodeStyleSetMargin(k[0], YGEdgeHorizontal, 2);
         YGNodeStyleSetMargin(k[0], YGEdgeTop, 3);
         Size(k[1], 50, NaN);
     },
     // left 7 + 1 + 2 = 10; top 4 + 1 + 3 = 8, height 100 - 10 - 3 = 87.
     {{10, 8, 50, 87}, {62, 5, 50, 90}}, false},
    {"row-reverse", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         YGNodeStyleSetFlexDirection(r, YGFlexDirectionRowReverse);
         Size(k[0], 50, NaN);
         Size(k[1], 50, NaN);
     },
     {{250, 0, 50, 100}, {200, 0, 50, 100}}, false},
    {"column-reverse", 100, 300, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         YGNodeStyleSetFlexDirection(r, YGFlexDirectionColumnReverse);
         Size(k[0], NaN, 50);
         Size(k[1], NaN, 50);
     },
     {{0, 250, 100, 50}, {0, 200, 100, 50}}, false},
    // Percent sizes of the parent's content box; a column child with no
    // height and no content is 0 high.
    {"percent width", 200, 100, 1, [](YGNodeRef, YGNodeRef* k) { YGNodeStyleSetWidthPercent(k[0], 50); },
     {{0, 0, 100, 0}}, false},
    // Percent margins against the parent's width on all four edges.
    {"percent margin", 200, 50, 1, [](YGNodeRef, YGNodeRef* k) { YGNodeStyleSetMarginPercent(k[0], YGEdgeAll, 10); },
     {{20, 20, 160, 0}}, false},
    {"overflow without shrink", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 200, NaN);
         Size(k[1], 200, NaN);
     },
     {{0, 0, 200, 100}, {200, 0, 200, 100}}, true},
    {"shrink", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 200, NaN);
         Size(k[1], 200, NaN);
         YGNodeStyleSetFlexShrink(k[0], 1);
         YGNodeStyleSetFlexShrink(k[1], 1);
     },
     {{0, 0, 150, 100}, {150, 0, 150, 100}}, false},
    // Shrink is weighted by the basis: 100 over 300 and 100 shrinks 75/25.
    {"shrink weighted by basis", 300, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 300, NaN);
         Size(k[1], 100, NaN);
         YGNodeStyleSetFlexShrink(k[0], 1);
         YGNodeStyleSetFlexShrink(k[1], 1);
     },
     {{0, 0, 225, 100}, {225, 0, 75, 100}}, false},
    // The hidden child is 0 x 0 at 0, 0 and takes no gap.
    {"display none", 300, 100, 3,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetGap(r, YGGutterColumn, 10);
         for (int i = 0; i < 3; i++)
             Size(k[i], 50, 20);
         YGNodeStyleSetDisplay(k[1], YGDisplayNone);
     },
     {{0, 0, 50, 20}, {0, 0, 0, 0}, {60, 0, 50, 20}}, false},
    // Relative offsets move the child from where the flow put it.
    {"offset left and top", 300, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 50, 20);
         YGNodeStyleSetPosition(k[0], YGEdgeLeft, 10);
         YGNodeStyleSetPosition(k[0], YGEdgeTop, 5);
     },
     {{10, 5, 50, 20}}, false},
    {"offset left before right", 300, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 50, 20);
         YGNodeStyleSetPosition(k[0], YGEdgeLeft, 10);
         YGNodeStyleSetPosition(k[0], YGEdgeRight, 20);
     },
     {{10, 0, 50, 20}}, false},
    {"offset right alone", 300, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 50, 20);
         YGNodeStyleSetPosition(k[0], YGEdgeRight, 20);
     },
     {{-20, 0, 50, 20}}, false},
    {"offset percent", 300, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 50, 20);
         YGNodeStyleSetPositionPercent(k[0], YGEdgeLeft, 10);
     },
     {{30, 0, 50, 20}}, false},
    {"static ignores offsets", 300, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 50, 20);
         YGNodeStyleSetPositionType(k[0], YGPositionTypeStatic);
         YGNodeStyleSetPosition(k[0], YGEdgeLeft, 10);
     },
     {{0, 0, 50, 20}}, false},
    // Lines break by the hypothetical sizes; the container is as high as
    // its lines, and wrap-reverse stacks them from the bottom.
    {"wrap", 100, NaN, 4, [](YGNodeRef r, YGNodeRef* k) { Wrapping(r, k, YGAlignFlexStart); }, TwoLines(0, 20), false,
     40},
    {"wrap-reverse", 100, NaN, 4,
     [](YGNodeRef r, YGNodeRef* k) {
         Wrapping(r, k, YGAlignFlexStart);
         YGNodeStyleSetFlexWrap(r, YGWrapWrapReverse);
     },
     TwoLines(20, 0), false, 40},
    // Align-content shares the 60 left over by two 20-high lines.
    {"align-content flex-start", 100, 100, 4, [](YGNodeRef r, YGNodeRef* k) { Wrapping(r, k, YGAlignFlexStart); },
     TwoLines(0, 20), false},
    {"align-content center", 100, 100, 4, [](YGNodeRef r, YGNodeRef* k) { Wrapping(r, k, YGAlignCenter); },
     TwoLines(30, 50), false},
    {"align-content flex-end", 100, 100, 4, [](YGNodeRef r, YGNodeRef* k) { Wrapping(r, k, YGAlignFlexEnd); },
     TwoLines(60, 80), false},
    {"align-content space-between", 100, 100, 4,
     [](YGNodeRef r, YGNodeRef* k) { Wrapping(r, k, YGAlignSpaceBetween); }, TwoLines(0, 80), false},
    {"align-content space-around", 100, 100, 4, [](YGNodeRef r, YGNodeRef* k) { Wrapping(r, k, YGAlignSpaceAround); },
     TwoLines(15, 65), false},
    {"align-content space-evenly", 100, 100, 4, [](YGNodeRef r, YGNodeRef* k) { Wrapping(r, k, YGAlignSpaceEvenly); },
     TwoLines(20, 60), false},
    {"align-content stretch", 100, 100, 4, [](YGNodeRef r, YGNodeRef* k) { Wrapping(r, k, YGAlignStretch); },
     TwoLines(0, 50), false},
    // Lines of 20 and 0 share the 80 left: 60 and 40; the item with no
    // height stretches to its line.
    {"align-content stretch stretches items", 100, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetFlexWrap(r, YGWrapWrap);
         YGNodeStyleSetAlignContent(r, YGAlignStretch);
         Size(k[0], 60, 20);
         Size(k[1], 60, NaN);
     },
     {{0, 0, 60, 20}, {0, 60, 60, 40}}, false},
    // Absolute children: offsets from the padding box, no room taken.
    {"absolute bottom offset", 200, 100, 1,
     [](YGNodeRef, YGNodeRef* k) {
         YGNodeStyleSetPositionType(k[0], YGPositionTypeAbsolute);
         YGNodeStyleSetPosition(k[0], YGEdgeLeft, 10);
         YGNodeStyleSetPosition(k[0], YGEdgeBottom, 20);
         Size(k[0], NaN, 30);
     },
     {{10, 50, 0, 30}}, false},
    {"absolute inside the border", 200, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         YGNodeStyleSetBorder(r, YGEdgeAll, 5);
         YGNodeStyleSetPadding(r, YGEdgeAll, 10);
         YGNodeStyleSetPositionType(k[0], YGPositionTypeAbsolute);
         YGNodeStyleSetPosition(k[0], YGEdgeLeft, 10);
         Size(k[0], 20, 20);
     },
     // Top has no offset: where the column's sole item would start.
     {{15, 15, 20, 20}}, false},
    {"absolute between offsets takes no room", 200, 100, 2,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetPositionType(k[0], YGPositionTypeAbsolute);
         YGNodeStyleSetPosition(k[0], YGEdgeLeft, 10);
         YGNodeStyleSetPosition(k[0], YGEdgeRight, 10);
         YGNodeStyleSetPositionPercent(k[0], YGEdgeTop, 10);
         Size(k[0], NaN, 5);
         YGNodeStyleSetFlexGrow(k[1], 1);
     },
     {{10, 10, 180, 5}, {0, 0, 200, 100}}, false},
    // Auto margins take the free space before justify-content.
    {"auto margin left", 200, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         YGNodeStyleSetJustifyContent(r, YGJustifyCenter);
         Size(k[0], 50, 20);
         YGNodeStyleSetMarginAuto(k[0], YGEdgeLeft);
     },
     {{150, 0, 50, 20}}, false},
    {"auto margins both sides", 200, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 50, 20);
         YGNodeStyleSetMarginAuto(k[0], YGEdgeHorizontal);
     },
     {{75, 0, 50, 20}}, false},
    {"auto margin top", 200, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 50, 20);
         YGNodeStyleSetMarginAuto(k[0], YGEdgeTop);
     },
     {{0, 80, 50, 20}}, false},
    // Shrinking stops at the minimum; the rest overflows.
    {"shrink stops at min", 100, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 150, NaN);
         YGNodeStyleSetFlexShrink(k[0], 1);
         YGNodeStyleSetMinWidth(k[0], 120);
     },
     {{0, 0, 120, 100}}, true},
    // A child's aspect ratio gives its cross size from its main size.
    {"aspect ratio of a child", 300, 100, 1,
     [](YGNodeRef r, YGNodeRef* k) {
         Row(r);
         Size(k[0], 60, NaN);
         YGNodeStyleSetAspectRatio(k[0], 2);
     },
     {{0, 0, 60, 30}}, false},
};

class YogaLayout : public YogaTest {};

TEST_F(YogaLayout, Table)
{
    for (const LayoutCase& c : kCases) {
        SCOPED_TRACE(c.name);
        YGNodeRef root = Node();
        YGNodeRef kids[4];
        for (int i = 0; i < c.children; i++)
            kids[i] = Child(root);
        c.build(root, kids);
        YGNodeCalculateLayout(root, c.width, c.height, YGDirectionLTR);
        EXPECT_BOX(root, 0, 0, c.width, c.rootHeight >= 0 ? c.rootHeight : c.height);
        EXPECT_EQ(YGNodeLayoutGetHadOverflow(root), c.overflow);
        for (int i = 0; i < c.children; i++) {
            SCOPED_TRACE(i);
            const YogaBox& e = c.expected[static_cast<size_t>(i)];
            EXPECT_BOX(kids[i], e.left, e.top, e.width, e.height);
        }
    }
}

// An absolute child without a size takes its content's size along its
// parent's main axis, past the parent's box; across it, at most the box.
TEST_F(YogaLayout, AbsoluteChildSizedByItsContent)
{
    for (bool row : {false, true}) {
        SCOPED_TRACE(row ? "row" : "column");
        YGNodeRef root = Node();
        if (row)
            YGNodeStyleSetFlexDirection(root, YGFlexDirectionRow);
        YGNodeRef list = Child(root);
        YGNodeStyleSetPositionType(list, YGPositionTypeAbsolute);
        YGNodeStyleSetPosition(list, YGEdgeLeft, 0);
        YGNodeStyleSetPosition(list, YGEdgeTop, 0);
        if (row)
            YGNodeStyleSetFlexDirection(list, YGFlexDirectionRow);
        YGNodeRef item = Child(list);
        YGNodeStyleSetWidth(item, row ? 300 : 50);
        YGNodeStyleSetHeight(item, row ? 50 : 300);
        YGNodeCalculateLayout(root, 100, 100, YGDirectionLTR);
        if (row) {
            EXPECT_BOX(list, 0, 0, 300, 50);
        } else {
            EXPECT_BOX(list, 0, 0, 50, 300);
        }
    }
}

TEST_F(YogaLayout, RootAspectRatio)
{
    YGNodeRef root = Node();
    YGNodeStyleSetAspectRatio(root, 2);
    YGNodeStyleSetWidth(root, 100);
    YGNodeCalculateLayout(root, NaN, NaN, YGDirectionLTR);
    EXPECT_BOX(root, 0, 0, 100, 50);
    YGNodeStyleSetWidthAuto(root);
    YGNodeStyleSetHeight(root, 40);
    YGNodeCalculateLayout(root, 500, 500, YGDirectionLTR);
    EXPECT_BOX(root, 0, 0, 80, 40);
}

// Right to left: a row starts at the right, start edges are right edges,
// and children that inherit their direction take the row's.
TEST_F(YogaLayout, RightToLeft)
{
    YGNodeRef root = Node();
    Row(root);
    YGNodeStyleSetDirection(root, YGDirectionRTL);
    YGNodeRef a = Child(root);
    Size(a, 50, NaN);
    YGNodeRef b = Child(root);
    Size(b, 50, NaN);
    YGNodeStyleSetDirection(b, YGDirectionLTR);
    YGNodeCalculateLayout(root, 300, 100, YGDirectionLTR);
    EXPECT_EQ(YGNodeLayoutGetLeft(a), 250);
    EXPECT_EQ(YGNodeLayoutGetLeft(b), 200);
    EXPECT_EQ(YGNodeLayoutGetDirection(root), YGDirectionRTL);
    EXPECT_EQ(YGNodeLayoutGetDirection(a), YGDirectionRTL);
    EXPECT_EQ(YGNodeLayoutGetDirection(b), YGDirectionLTR);

    YGNodeStyleSetMargin(a, YGEdgeStart, 10);
    YGNodeStyleSetPadding(root, YGEdgeEnd, 7);
    YGNodeCalculateLayout(root, 300, 100, YGDirectionLTR);
    EXPECT_EQ(YGNodeLayoutGetLeft(a), 240);
    EXPECT_EQ(YGNodeLayoutGetMargin(a, YGEdgeRight), 10);
    EXPECT_EQ(YGNodeLayoutGetMargin(a, YGEdgeStart), 10);
    EXPECT_EQ(YGNodeLayoutGetPadding(root, YGEdgeLeft), 7);

    // Inherit at the root takes the direction given to the layout.
    YGNodeStyleSetDirection(root, YGDirectionInherit);
    YGNodeCalculateLayout(root, 300, 100, YGDirectionRTL);
    EXPECT_EQ(YGNodeLayoutGetDirection(a), YGDirectionRTL);
    EXPECT_EQ(YGNodeLayoutGetLeft(a), 240);
}

TEST_F(YogaLayout, PercentMarginReadsBackOnEveryEdge)
{
    YGNodeRef root = Node();
    YGNodeRef child = Child(root);
    YGNodeStyleSetMarginPercent(child, YGEdgeAll, 10);
    YGNodeStyleSetPaddingPercent(child, YGEdgeVertical, 5);
    YGNodeCalculateLayout(root, 200, 50, YGDirectionLTR);
    for (YGEdge e : {YGEdgeLeft, YGEdgeTop, YGEdgeRight, YGEdgeBottom, YGEdgeStart, YGEdgeEnd}) {
        EXPECT_EQ(YGNodeLayoutGetMargin(child, e), 20) << e;
    }
    // Padding percent is of the parent's width too, and makes the box tall.
    EXPECT_EQ(YGNodeLayoutGetPadding(child, YGEdgeTop), 10);
    EXPECT_EQ(YGNodeLayoutGetPadding(child, YGEdgeLeft), 0);
    EXPECT_BOX(child, 20, 20, 160, 20);
}

// The root itself: style size over the space given, margins, and a root
// without a size shrinks to its content when the space is unbounded.
TEST_F(YogaLayout, RootSizing)
{
    YGNodeRef root = Node();
    YGNodeStyleSetMargin(root, YGEdgeAll, 5);
    YGNodeRef child = Child(root);
    Size(child, 40, 30);
    YGNodeCalculateLayout(root, 200, 100, YGDirectionLTR);
    EXPECT_BOX(root, 5, 5, 190, 90);
    EXPECT_EQ(YGNodeLayoutGetRight(root), 5);
    EXPECT_EQ(YGNodeLayoutGetBottom(root), 5);
    EXPECT_EQ(YGNodeLayoutGetRight(child), 150);
    EXPECT_EQ(YGNodeLayoutGetBottom(child), 60);

    YGNodeCalculateLayout(root, NaN, NaN, YGDirectionLTR);
    EXPECT_BOX(root, 5, 5, 40, 30);

    YGNodeStyleSetWidth(root, 120);
    YGNodeStyleSetMaxHeight(root, 20);
    YGNodeCalculateLayout(root, 200, NaN, YGDirectionLTR);
    EXPECT_BOX(root, 5, 5, 120, 20);
    EXPECT_BOX(child, 0, 0, 40, 30);
}

// Nested containers size to their content and pass the room down: an auto
// row inside a column takes the column's width (stretch) and the height of
// its tallest child.
TEST_F(YogaLayout, NestedContentSizing)
{
    YGNodeRef root = Node();
    YGNodeStyleSetPadding(root, YGEdgeAll, 10);
    YGNodeRef row = Child(root);
    Row(row);
    YGNodeStyleSetPadding(row, YGEdgeHorizontal, 5);
    YGNodeRef a = Child(row);
    Size(a, 30, 40);
    YGNodeRef b = Child(row);
    YGNodeStyleSetFlexGrow(b, 1);
    Size(b, NaN, 25);
    YGNodeRef below = Child(root);
    Size(below, NaN, 15);
    YGNodeCalculateLayout(root, 200, NaN, YGDirectionLTR);
    EXPECT_BOX(root, 0, 0, 200, 10 + 40 + 15 + 10);
    EXPECT_BOX(row, 10, 10, 180, 40);
    EXPECT_BOX(a, 5, 0, 30, 40);
    EXPECT_BOX(b, 35, 0, 140, 25);
    EXPECT_BOX(below, 10, 50, 180, 15);
}

TEST_F(YogaLayout, RoundingByScale)
{
    const struct {
        float scale;
        float widths[3];
        float lefts[3];
    } rows[] = {
        {1, {33, 34, 33}, {0, 33, 67}},
        {2, {33.5f, 33, 33.5f}, {0, 33.5f, 66.5f}},
        {0, {100 / 3.0f, 100 / 3.0f, 100 / 3.0f}, {0, 100 / 3.0f, 200 / 3.0f}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.scale);
        YGConfigSetPointScaleFactor(config, r.scale);
        EXPECT_EQ(YGConfigGetPointScaleFactor(config), r.scale);
        YGNodeRef root = Node();
        Row(root);
        YGNodeRef kids[3];
        for (auto& k : kids) {
            k = Child(root);
            YGNodeStyleSetFlexGrow(k, 1);
        }
        YGNodeCalculateLayout(root, 100, 10, YGDirectionLTR);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(YGNodeLayoutGetWidth(kids[i]), r.widths[i], 1e-4) << i;
            EXPECT_NEAR(YGNodeLayoutGetLeft(kids[i]), r.lefts[i], 1e-4) << i;
        }
    }
}

// Rounded edges of nested boxes meet: a child's rounded right edge is its
// parent's when it fills it, at any offset of the parent.
TEST_F(YogaLayout, RoundingKeepsEdgesTouching)
{
    YGNodeRef root = Node();
    Row(root);
    YGNodeStyleSetPadding(root, YGEdgeLeft, 0.4f);
    YGNodeRef inner = Child(root);
    YGNodeStyleSetWidth(inner, 10.3f);
    YGNodeRef leaf = Child(inner);
    YGNodeStyleSetFlexGrow(leaf, 1);
    YGNodeCalculateLayout(root, 100, 10, YGDirectionLTR);
    // Absolute edges 0.4 .. 10.7 round to 0 .. 11; the leaf fills the
    // column both ways.
    EXPECT_BOX(inner, 0, 0, 11, 10);
    EXPECT_BOX(leaf, 0, 0, 11, 10);
}

// flex > 0 makes the basis 0, so measured content stops counting.
TEST_F(YogaLayout, FlexShorthand)
{
    for (bool shorthand : {false, true}) {
        SCOPED_TRACE(shorthand);
        YogaLeafSize a{60, 10};
        YogaLeafSize b{30, 10};
        YGNodeRef root = Node();
        Row(root);
        YGNodeRef na = Measured(root, &a);
        YGNodeRef nb = Measured(root, &b);
        for (YGNodeRef n : {na, nb}) {
            if (shorthand)
                YGNodeStyleSetFlex(n, 1);
            else
                YGNodeStyleSetFlexGrow(n, 1);
        }
        YGNodeCalculateLayout(root, 300, 100, YGDirectionLTR);
        EXPECT_EQ(YGNodeLayoutGetWidth(na), shorthand ? 150 : 165);
        EXPECT_EQ(YGNodeLayoutGetWidth(nb), shorthand ? 150 : 135);
        EXPECT_EQ(YGNodeLayoutGetLeft(nb), shorthand ? 150 : 165);
    }
    // flex < 0 is shrink -flex.
    YGNodeRef root = Node();
    Row(root);
    YGNodeRef n = Child(root);
    Size(n, 400, NaN);
    YGNodeStyleSetFlex(n, -1);
    YGNodeCalculateLayout(root, 300, 100, YGDirectionLTR);
    EXPECT_EQ(YGNodeLayoutGetWidth(n), 300);
    EXPECT_EQ(YGNodeStyleGetFlexShrink(n), 0);  // the getter reads the slot
}

struct MeasureCall {
    float width;
    YGMeasureMode widthMode;
    float height;
    YGMeasureMode heightMode;
};
std::vector<MeasureCall> g_calls;

YGSize RecordingMeasure(YGNodeConstRef, float w, YGMeasureMode wm, float h, YGMeasureMode hm)
{
    g_calls.push_back({w, wm, h, hm});
    return {70, 30};
}

TEST_F(YogaLayout, MeasureArguments)
{
    g_calls.clear();
    YGNodeRef root = Node();
    YGNodeRef leaf = Child(root);
    YGNodeSetMeasureFunc(leaf, RecordingMeasure);
    YGNodeCalculateLayout(root, 200, NaN, YGDirectionLTR);
    ASSERT_FALSE(g_calls.empty());
    for (const MeasureCall& c : g_calls) {
        EXPECT_EQ(c.width, 200);
        EXPECT_EQ(c.widthMode, YGMeasureModeExactly);
        EXPECT_TRUE(std::isnan(c.height));
        EXPECT_EQ(c.heightMode, YGMeasureModeUndefined);
    }
    EXPECT_BOX(leaf, 0, 0, 200, 30);
    EXPECT_BOX(root, 0, 0, 200, 30);

    // In a row the main axis is offered at most the content box (inside the
    // leaf's padding), and the answer's width is the leaf's.
    g_calls.clear();
    YGNodeStyleSetFlexDirection(root, YGFlexDirectionRow);
    YGNodeStyleSetAlignItems(root, YGAlignFlexStart);
    YGNodeStyleSetPadding(leaf, YGEdgeAll, 5);
    YGNodeCalculateLayout(root, 200, 100, YGDirectionLTR);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls[0].width, 190);
    EXPECT_EQ(g_calls[0].widthMode, YGMeasureModeAtMost);
    EXPECT_EQ(g_calls[0].height, 90);
    EXPECT_EQ(g_calls[0].heightMode, YGMeasureModeAtMost);
    EXPECT_BOX(leaf, 0, 0, 80, 40);
}

}  // namespace
