// The engine's API: defaults a new node reads, the tree calls, dirty
// marking, and misuse, which must leave every tree as it was.
#include "Shim/Yoga/YogaTestSupport.h"

#include <limits>

namespace {

// Serves as "no size given" when passed to a layout, and it never compares equal even to itself,
// so expectations on undefined numbers go through std::isnan instead of EXPECT_EQ.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Auto and undefined both carry a NaN value and differ only in their unit, so a helper that looked
// at the number alone would confuse them.
bool IsUndefined(YGValue v) { return std::isnan(v.value) && v.unit == YGUnitUndefined; }
bool IsAuto(YGValue v) { return std::isnan(v.value) && v.unit == YGUnitAuto; }

// Adds nothing to the fixture; it only gives these tests their own suite name. The config and the
// node helpers come from the base class.
class YogaApi : public YogaTest {};

TEST_F(YogaApi, NewNodeDefaults)
{
    EXPECT_EQ(YGConfigGetPointScaleFactor(config), 1);
    YGNodeRef n = Node();
    EXPECT_EQ(YGNodeGetConfig(n), config);
    EXPECT_EQ(YGNodeStyleGetDirection(n), YGDirectionInherit);
    EXPECT_EQ(YGNodeStyleGetFlexDirection(n), YGFlexDirectionColumn);
    EXPECT_EQ(YGNodeStyleGetJustifyContent(n), YGJustifyFlexStart);
    EXPECT_EQ(YGNodeStyleGetAlignContent(n), YGAlignFlexStart);
    EXPECT_EQ(YGNodeStyleGetAlignItems(n), YGAlignStretch);
    EXPECT_EQ(YGNodeStyleGetAlignSelf(n), YGAlignAuto);
    EXPECT_EQ(YGNodeStyleGetPositionType(n), YGPositionTypeRelative);
    EXPECT_EQ(YGNodeStyleGetFlexWrap(n), YGWrapNoWrap);
    EXPECT_EQ(YGNodeStyleGetDisplay(n), YGDisplayFlex);
    EXPECT_TRUE(IsAuto(YGNodeStyleGetWidth(n)));
    EXPECT_TRUE(IsAuto(YGNodeStyleGetHeight(n)));
    EXPECT_TRUE(IsAuto(YGNodeStyleGetFlexBasis(n)));
    // The four getters share one signature, which lets the braced list deduce a single function
    // pointer type.
    for (auto get : {YGNodeStyleGetMinWidth, YGNodeStyleGetMaxWidth, YGNodeStyleGetMinHeight, YGNodeStyleGetMaxHeight})
        EXPECT_TRUE(IsUndefined(get(n)));
    // Runs over the edge slots by number, relying on YGEdgeAll being the last one. The counter is
    // an int because the enum has no increment, and it is streamed so a failure names the edge.
    for (int e = 0; e <= YGEdgeAll; e++) {
        YGEdge edge = static_cast<YGEdge>(e);
        EXPECT_TRUE(IsUndefined(YGNodeStyleGetPosition(n, edge))) << e;
        EXPECT_TRUE(IsUndefined(YGNodeStyleGetMargin(n, edge))) << e;
        EXPECT_TRUE(IsUndefined(YGNodeStyleGetPadding(n, edge))) << e;
        EXPECT_TRUE(std::isnan(YGNodeStyleGetBorder(n, edge))) << e;
    }
    for (YGGutter g : {YGGutterColumn, YGGutterRow, YGGutterAll})
        EXPECT_TRUE(std::isnan(YGNodeStyleGetGap(n, g)));
    // An unset shorthand reads NaN while grow and shrink read 0, so "flex never set" stays
    // distinct from "flex set to 0".
    EXPECT_TRUE(std::isnan(YGNodeStyleGetFlex(n)));
    EXPECT_TRUE(std::isnan(YGNodeStyleGetAspectRatio(n)));
    EXPECT_EQ(YGNodeStyleGetFlexGrow(n), 0);
    EXPECT_EQ(YGNodeStyleGetFlexShrink(n), 0);

    // Never laid out: NaN size, zero offsets.
    EXPECT_TRUE(std::isnan(YGNodeLayoutGetWidth(n)));
    EXPECT_TRUE(std::isnan(YGNodeLayoutGetHeight(n)));
    for (auto get : {YGNodeLayoutGetLeft, YGNodeLayoutGetTop, YGNodeLayoutGetRight, YGNodeLayoutGetBottom})
        EXPECT_EQ(get(n), 0);
    // The style says inherit, but the computed direction already reads as a concrete one before
    // any layout has run.
    EXPECT_EQ(YGNodeLayoutGetDirection(n), YGDirectionLTR);
    EXPECT_FALSE(YGNodeLayoutGetHadOverflow(n));
    EXPECT_EQ(YGNodeGetParent(n), nullptr);
    EXPECT_EQ(YGNodeGetChildCount(n), 0u);
    EXPECT_EQ(YGNodeGetContext(n), nullptr);
    EXPECT_FALSE(YGNodeHasMeasureFunc(n));
    // A node starts dirty, so its first layout has work to do.
    EXPECT_TRUE(YGNodeIsDirty(n));
}

// Getters give back the slot asked for, unit and all; an undefined number
// clears a slot.
TEST_F(YogaApi, StyleSlotsRoundTrip)
{
    YGNodeRef n = Node();
    // Three overlapping edges get three different units: 8 points on all, 25 percent on start,
    // auto on bottom. The reads below show that no write spills into another slot.
    YGNodeStyleSetMargin(n, YGEdgeAll, 8);
    YGNodeStyleSetMarginPercent(n, YGEdgeStart, 25);
    YGNodeStyleSetMarginAuto(n, YGEdgeBottom);
    EXPECT_EQ(YGNodeStyleGetMargin(n, YGEdgeAll).value, 8);
    EXPECT_EQ(YGNodeStyleGetMargin(n, YGEdgeAll).unit, YGUnitPoint);
    EXPECT_EQ(YGNodeStyleGetMargin(n, YGEdgeStart).unit, YGUnitPercent);
    EXPECT_TRUE(IsAuto(YGNodeStyleGetMargin(n, YGEdgeBottom)));
    EXPECT_TRUE(IsUndefined(YGNodeStyleGetMargin(n, YGEdgeLeft)));  // not resolved through all

    YGNodeStyleSetWidthPercent(n, 50);
    EXPECT_EQ(YGNodeStyleGetWidth(n).unit, YGUnitPercent);
    // Clearing gives the undefined unit, not the auto a new node starts with. Going back to the
    // default width takes the explicit auto call below.
    YGNodeStyleSetWidth(n, YGUndefined);
    EXPECT_TRUE(IsUndefined(YGNodeStyleGetWidth(n)));
    YGNodeStyleSetWidthAuto(n);
    EXPECT_TRUE(IsAuto(YGNodeStyleGetWidth(n)));
    YGNodeStyleSetFlexBasisPercent(n, 30);
    EXPECT_EQ(YGNodeStyleGetFlexBasis(n).unit, YGUnitPercent);
    YGNodeStyleSetMinHeightPercent(n, 10);
    EXPECT_EQ(YGNodeStyleGetMinHeight(n).value, 10);
    YGNodeStyleSetMinHeight(n, YGUndefined);
    EXPECT_TRUE(IsUndefined(YGNodeStyleGetMinHeight(n)));
    YGNodeStyleSetBorder(n, YGEdgeTop, 3);
    EXPECT_EQ(YGNodeStyleGetBorder(n, YGEdgeTop), 3);
    YGNodeStyleSetGap(n, YGGutterRow, 4);
    EXPECT_EQ(YGNodeStyleGetGap(n, YGGutterRow), 4);
    // The row gap was written alone, so the column gap has to stay unset.
    EXPECT_TRUE(std::isnan(YGNodeStyleGetGap(n, YGGutterColumn)));
    YGNodeStyleSetFlex(n, 2);
    EXPECT_EQ(YGNodeStyleGetFlex(n), 2);
    EXPECT_EQ(YGNodeStyleGetFlexGrow(n), 0);  // the slot, not the shorthand
}

TEST_F(YogaApi, TreeCalls)
{
    YGNodeRef parent = Node();
    YGNodeRef a = Node();
    YGNodeRef b = Node();
    YGNodeRef c = Node();
    YGNodeInsertChild(parent, a, 0);
    YGNodeInsertChild(parent, b, 1);  // at the count: appends
    // Inserting at 0 shifts the others up: a, b becomes c, a, b.
    YGNodeInsertChild(parent, c, 0);
    ASSERT_EQ(YGNodeGetChildCount(parent), 3u);
    EXPECT_EQ(YGNodeGetChild(parent, 0), c);
    EXPECT_EQ(YGNodeGetChild(parent, 1), a);
    EXPECT_EQ(YGNodeGetChild(parent, 2), b);
    // Index 3 is one past the last child and answers null instead of reading beyond the list.
    EXPECT_EQ(YGNodeGetChild(parent, 3), nullptr);
    EXPECT_EQ(YGNodeGetParent(a), parent);

    YGNodeRemoveChild(parent, a);
    EXPECT_EQ(YGNodeGetParent(a), nullptr);
    EXPECT_EQ(YGNodeGetChildCount(parent), 2u);
    YGNodeRemoveChild(parent, a);  // no longer a child: nothing
    // b and c are siblings here, so this call must be turned down because of who c's parent is,
    // not because c has none.
    YGNodeRemoveChild(b, c);       // not its child: nothing
    EXPECT_EQ(YGNodeGetChildCount(parent), 2u);
    EXPECT_EQ(YGNodeGetParent(c), parent);

    // Only the links are cut. The nodes live on and are inserted again below.
    YGNodeRemoveAllChildren(parent);
    EXPECT_EQ(YGNodeGetChildCount(parent), 0u);
    EXPECT_EQ(YGNodeGetParent(b), nullptr);
    EXPECT_EQ(YGNodeGetParent(c), nullptr);

    // Freeing a parent leaves its children roots that still lay out.
    YGNodeRef owner = YGNodeNewWithConfig(config);
    // Both nodes are parentless by now, which matters because inserting a node that still has a
    // parent is refused.
    YGNodeInsertChild(owner, a, 0);
    YGNodeInsertChild(owner, b, 1);
    // The node about to be freed has a parent above it and children below it, so one call has to
    // cut links in both directions.
    YGNodeInsertChild(parent, owner, 0);
    YGNodeFree(owner);
    EXPECT_EQ(YGNodeGetChildCount(parent), 0u);
    EXPECT_EQ(YGNodeGetParent(a), nullptr);
    EXPECT_EQ(YGNodeGetParent(b), nullptr);
    // With no size of its own, a fills the 10 x 10 it is offered, which it can only do as a
    // working root.
    YGNodeCalculateLayout(a, 10, 10, YGDirectionLTR);
    EXPECT_BOX(a, 0, 0, 10, 10);

    int token = 0;
    YGNodeSetContext(a, &token);
    EXPECT_EQ(YGNodeGetContext(a), &token);
}

TEST_F(YogaApi, MarkDirtyRecomputesAncestors)
{
    // The leaf is measured from this struct, which also counts the calls made. It must outlive the
    // layouts that use it.
    YogaLeafSize size{40, 20};
    YGNodeRef root = Node();
    YGNodeRef mid = Child(root);
    YGNodeStyleSetFlexDirection(mid, YGFlexDirectionRow);
    YGNodeRef leaf = Measured(mid, &size);
    YGNodeCalculateLayout(root, 100, NaN, YGDirectionLTR);
    EXPECT_FALSE(YGNodeIsDirty(root));
    EXPECT_FALSE(YGNodeIsDirty(leaf));
    EXPECT_BOX(mid, 0, 0, 100, 20);
    // The count is remembered, not compared with a fixed number, since how often a leaf is
    // measured in one layout is the engine's business.
    int first = size.calls;
    EXPECT_GT(first, 0);

    // This write happens behind the engine's back. Without the mark that follows, nothing would
    // tell it that the old measurement is stale.
    size.height = 35;
    YGNodeMarkDirty(leaf);
    EXPECT_TRUE(YGNodeIsDirty(leaf));
    EXPECT_TRUE(YGNodeIsDirty(mid));
    EXPECT_TRUE(YGNodeIsDirty(root));
    YGNodeCalculateLayout(root, 100, NaN, YGDirectionLTR);
    // A higher count shows the leaf was really asked again; the boxes then show the new height of
    // 35 passing through mid up to the root.
    EXPECT_GT(size.calls, first);
    EXPECT_BOX(mid, 0, 0, 100, 35);
    EXPECT_BOX(root, 0, 0, 100, 35);
    EXPECT_FALSE(YGNodeIsDirty(mid));

    // A style change dirties up the tree too; writing the same value does not.
    YGNodeStyleSetWidth(leaf, 50);
    EXPECT_TRUE(YGNodeIsDirty(root));
    // Cleans the tree first. Otherwise the mark left by the width change above would still be
    // there and the final check could not pass.
    YGNodeCalculateLayout(root, 100, NaN, YGDirectionLTR);
    YGNodeStyleSetWidth(leaf, 50);
    YGNodeStyleSetFlexDirection(mid, YGFlexDirectionRow);
    YGNodeSetMeasureFunc(leaf, Yoga_FixedMeasure);
    EXPECT_FALSE(YGNodeIsDirty(root));
}

// A tree with a bit of every kind of style, to compare against.
YGNodeRef BuildSample(YGConfigRef config, std::vector<YGNodeRef>& all, YogaLeafSize* leafSize)
{
    // Creates a node, records it in the caller's list and appends it to the parent, if there is
    // one. A null parent makes the root.
    auto node = [&](YGNodeRef parent) {
        YGNodeRef n = YGNodeNewWithConfig(config);
        all.push_back(n);
        if (parent)
            YGNodeInsertChild(parent, n, YGNodeGetChildCount(parent));
        return n;
    };
    YGNodeRef root = node(nullptr);
    YGNodeStyleSetPadding(root, YGEdgeAll, 4);
    YGNodeStyleSetGap(root, YGGutterAll, 3);
    // The misuse test depends on this order: the row is child 0 with two children of its own, and
    // the measured leaf is child 1.
    YGNodeRef row = node(root);
    YGNodeStyleSetFlexDirection(row, YGFlexDirectionRow);
    YGNodeStyleSetJustifyContent(row, YGJustifySpaceAround);
    YGNodeStyleSetMargin(row, YGEdgeHorizontal, 5);
    YGNodeRef a = node(row);
    YGNodeStyleSetWidth(a, 30);
    YGNodeStyleSetHeight(a, 10);
    YGNodeStyleSetPosition(a, YGEdgeTop, 2);
    YGNodeRef b = node(row);
    YGNodeStyleSetFlexGrow(b, 1);
    // At a root width of 200 the row is 200 - 8 - 10 = 182 wide. b stops growing at 60, so 182 -
    // 30 - 60 = 92 is left for space-around to share out: 23 on the outer side of either child.
    YGNodeStyleSetMaxWidth(b, 60);
    YGNodeStyleSetBorder(b, YGEdgeAll, 1);
    YGNodeRef leaf = node(root);
    // Held by pointer, so the struct must stay alive for as long as the tree is laid out.
    YGNodeSetContext(leaf, leafSize);
    YGNodeSetMeasureFunc(leaf, Yoga_FixedMeasure);
    YGNodeStyleSetAlignSelf(leaf, YGAlignCenter);
    return root;
}

// Walks both trees in step, parent before children, and compares with exact equality: two
// identical trees should give identical floats, not merely close ones.
void ExpectSameBoxes(YGNodeRef a, YGNodeRef b)
{
    YogaBox x = Yoga_BoxOf(a);
    YogaBox y = Yoga_BoxOf(b);
    EXPECT_EQ(x.left, y.left);
    EXPECT_EQ(x.top, y.top);
    EXPECT_EQ(x.width, y.width);
    EXPECT_EQ(x.height, y.height);
    // Fatal, so the loop below never indexes trees of different shape. An ASSERT returns from the
    // function it is in, which is why this one returns void.
    ASSERT_EQ(YGNodeGetChildCount(a), YGNodeGetChildCount(b));
    for (size_t i = 0; i < YGNodeGetChildCount(a); i++)
        ExpectSameBoxes(YGNodeGetChild(a, i), YGNodeGetChild(b, i));
}

// Numbers out of range, run under the sanitizers: every call is ignored and
// the tree lays out as an untouched copy does.
TEST_F(YogaApi, MisuseLeavesTreeUntouched)
{
    // One struct per tree, so that neither tree's measuring touches the other's call count.
    YogaLeafSize sizeA{25, 12};
    YogaLeafSize sizeB{25, 12};
    // Both trees come from the same steps and the same config, so a later difference in boxes can
    // only come from the bad calls.
    YGNodeRef touched = BuildSample(config, nodes, &sizeA);
    YGNodeRef untouched = BuildSample(config, nodes, &sizeB);

    // One value past the end and one below zero, to exercise both sides of a range check.
    // YGEdgeAll is 8, so 9 is the first edge that does not exist.
    const YGEdge badEdges[] = {static_cast<YGEdge>(9), static_cast<YGEdge>(-1)};
    const YGGutter badGutters[] = {static_cast<YGGutter>(7), static_cast<YGGutter>(-1)};
    // The root and its direct children, which takes in a column, a row and a measured leaf.
    std::vector<YGNodeRef> targets = {touched};
    for (size_t i = 0; i < YGNodeGetChildCount(touched); i++)
        targets.push_back(YGNodeGetChild(touched, i));
    for (YGNodeRef n : targets) {
        for (YGEdge e : badEdges) {
            YGNodeStyleSetPosition(n, e, 1);
            YGNodeStyleSetPositionPercent(n, e, 1);
            YGNodeStyleSetMargin(n, e, 1);
            YGNodeStyleSetMarginPercent(n, e, 1);
            YGNodeStyleSetMarginAuto(n, e);
            YGNodeStyleSetPadding(n, e, 1);
            YGNodeStyleSetPaddingPercent(n, e, 1);
            YGNodeStyleSetBorder(n, e, 1);
            // Reading through the same bad edge must answer undefined too, rather than the
            // contents of some neighbouring memory.
            EXPECT_TRUE(IsUndefined(YGNodeStyleGetPosition(n, e)));
            EXPECT_TRUE(IsUndefined(YGNodeStyleGetMargin(n, e)));
            EXPECT_TRUE(IsUndefined(YGNodeStyleGetPadding(n, e)));
            EXPECT_TRUE(std::isnan(YGNodeStyleGetBorder(n, e)));
        }
        for (YGGutter g : badGutters) {
            YGNodeStyleSetGap(n, g, 9);
            EXPECT_TRUE(std::isnan(YGNodeStyleGetGap(n, g)));
        }
        YGNodeStyleSetDirection(n, static_cast<YGDirection>(99));
        YGNodeStyleSetFlexDirection(n, static_cast<YGFlexDirection>(99));
        YGNodeStyleSetJustifyContent(n, static_cast<YGJustify>(99));
        YGNodeStyleSetAlignContent(n, static_cast<YGAlign>(99));
        YGNodeStyleSetAlignItems(n, static_cast<YGAlign>(99));
        YGNodeStyleSetAlignSelf(n, static_cast<YGAlign>(99));
        YGNodeStyleSetPositionType(n, static_cast<YGPositionType>(99));
        YGNodeStyleSetFlexWrap(n, static_cast<YGWrap>(99));
        YGNodeStyleSetDisplay(n, static_cast<YGDisplay>(99));
    }
    // The harmless outcomes that leave this tree as it is: marking a node
    // without a measure function, a measure function offered to a node with
    // children, and inserts that would break the tree.
    YGNodeMarkDirty(touched);
    YGNodeMarkDirty(YGNodeGetChild(touched, 0));
    // The mirror of the case in HarmlessOutcomes: here the children came first, so the function is
    // refused; there the function came first, so the child wins.
    YGNodeSetMeasureFunc(touched, Yoga_FixedMeasure);
    EXPECT_FALSE(YGNodeHasMeasureFunc(touched));
    YGNodeRef row = YGNodeGetChild(touched, 0);
    // The row is a child of touched, so accepting this would close a loop that a walk down the
    // tree would never leave.
    YGNodeInsertChild(row, touched, 0);                  // its own ancestor
    YGNodeInsertChild(row, row, 0);                      // itself
    YGNodeInsertChild(row, YGNodeGetChild(touched, 1), 0);  // already has a parent
    // Still only a and b, so the three inserts above left nothing behind.
    EXPECT_EQ(YGNodeGetChildCount(row), 2u);
    YGNodeInsertChild(nullptr, row, 0);
    YGNodeInsertChild(row, nullptr, 0);
    YGNodeRemoveChild(nullptr, row);
    YGNodeCalculateLayout(nullptr, 1, 1, YGDirectionLTR);
    EXPECT_EQ(YGNodeGetChild(nullptr, 0), nullptr);
    // Computed edges fall back to 0 on a bad index, while the style getters above fall back to
    // undefined.
    EXPECT_EQ(YGNodeLayoutGetMargin(row, static_cast<YGEdge>(9)), 0);
    EXPECT_EQ(YGNodeLayoutGetPadding(row, static_cast<YGEdge>(-1)), 0);

    // Once with a definite width and once sized by content, since stray style values could show up
    // in one and not in the other.
    for (float w : {200.0f, NaN}) {
        // The bad direction is passed to the layout itself as well. With inherit still in the
        // root's style it has to come out as left to right, which the last check confirms.
        YGNodeCalculateLayout(touched, w, NaN, static_cast<YGDirection>(99));
        YGNodeCalculateLayout(untouched, w, NaN, YGDirectionLTR);
        ExpectSameBoxes(touched, untouched);
        EXPECT_EQ(YGNodeLayoutGetDirection(touched), YGDirectionLTR);
    }
}

TEST_F(YogaApi, HarmlessOutcomes)
{
    // A measured node given a child loses its measure function.
    YogaLeafSize size{40, 20};
    YGNodeRef parent = Node();
    YGNodeSetContext(parent, &size);
    YGNodeSetMeasureFunc(parent, Yoga_FixedMeasure);
    YGNodeRef child = Node();
    YGNodeStyleSetHeight(child, 7);
    YGNodeInsertChild(parent, child, 5);  // past the count: appends
    EXPECT_FALSE(YGNodeHasMeasureFunc(parent));
    EXPECT_EQ(YGNodeGetChild(parent, 0), child);
    YGNodeCalculateLayout(parent, NaN, NaN, YGDirectionLTR);
    // No layout ran before the child went in, so a single call here would mean the dropped
    // function was still in use.
    EXPECT_EQ(size.calls, 0);
    // The child has a height of 7 and no width, and the space is unbounded, so the parent shrinks
    // to 0 x 7.
    EXPECT_BOX(parent, 0, 0, 0, 7);

    // No configuration: the built-in default, scale 1.
    YGNodeRef orphan = YGNodeNewWithConfig(nullptr);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(YGConfigGetPointScaleFactor(YGNodeGetConfig(orphan)), 1);
    YGNodeStyleSetWidth(orphan, 10.4f);
    YGNodeCalculateLayout(orphan, NaN, NaN, YGDirectionLTR);
    // At scale 1 the grid is whole points, so 10.4 goes to 10.
    EXPECT_EQ(YGNodeLayoutGetWidth(orphan), 10);
    YGNodeFree(orphan);

    // A configuration freed while a node uses it stays until that node goes.
    YGConfigRef early = YGConfigNew();
    YGConfigSetPointScaleFactor(early, 2);
    YGNodeRef user = YGNodeNewWithConfig(early);
    // From here on the test reaches the configuration only through the node, never through this
    // pointer.
    YGConfigFree(early);
    YGNodeStyleSetWidth(user, 10.3f);
    YGNodeCalculateLayout(user, NaN, NaN, YGDirectionLTR);
    // Scale 2 rounds to half points: 10.3 x 2 = 20.6, rounded to 21, gives 10.5. The default scale
    // would give 10, so this proves the node still reads its own configuration.
    EXPECT_EQ(YGNodeLayoutGetWidth(user), 10.5f);
    YGNodeFree(user);

    // Bad scale factors are refused.
    YGConfigSetPointScaleFactor(config, -1);
    // NaN needs its own case because a plain "less than zero" test is false for it. Zero is not
    // among the refused values: the layout tests set it to get unrounded results.
    YGConfigSetPointScaleFactor(config, NaN);
    EXPECT_EQ(YGConfigGetPointScaleFactor(config), 1);
}

}  // namespace
