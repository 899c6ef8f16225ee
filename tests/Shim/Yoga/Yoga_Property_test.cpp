// Invariants over seeded random trees of up to 50 nodes (sizes, grow,
// shrink, padding, margins, rows and columns, no wrap), unrounded: children
// of a container without overflow lie in its content box; free space goes
// by the grow factors; laying out again, also after marking an unrelated
// leaf dirty, gives the same numbers. The seed of a failing tree is in the
// failure message.
#include "Shim/Yoga/YogaTestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

struct RandomTree {
    std::mt19937 rng;
    YGConfigRef config;
    std::vector<YGNodeRef> all;
    std::vector<YGNodeRef> leaves;
    YGNodeRef root = nullptr;

    RandomTree(uint32_t seed, YGConfigRef c) : rng(seed), config(c)
    {
        root = Make(nullptr, 0);
        YGNodeStyleSetPadding(root, YGEdgeAll, Pick(0, 6));
        Fill(root, 0);
    }
    ~RandomTree() { YGNodeFreeRecursive(root); }

    float Pick(int lo, int hi) { return static_cast<float>(std::uniform_int_distribution<int>(lo, hi)(rng)); }

    YGNodeRef Make(YGNodeRef parent, int depth)
    {
        YGNodeRef n = YGNodeNewWithConfig(config);
        all.push_back(n);
        YGNodeStyleSetFlexDirection(n, Pick(0, 1) ? YGFlexDirectionRow : YGFlexDirectionColumn);
        if (!parent)
            return n;
        YGNodeInsertChild(parent, n, YGNodeGetChildCount(parent));
        for (YGEdge e : {YGEdgeLeft, YGEdgeTop, YGEdgeRight, YGEdgeBottom})
            if (Pick(0, 2) == 0)
                YGNodeStyleSetMargin(n, e, Pick(0, 4));
        float grow = Pick(0, 3) == 0 ? Pick(1, 3) : 0;
        // Growing children are sized, so their flex base size is known.
        if (grow > 0 || Pick(0, 2) > 0) {
            YGNodeStyleSetWidth(n, Pick(4, 40 - 8 * depth));
            YGNodeStyleSetHeight(n, Pick(4, 40 - 8 * depth));
        }
        if (grow > 0)
            YGNodeStyleSetFlexGrow(n, grow);
        if (Pick(0, 1))
            YGNodeStyleSetFlexShrink(n, Pick(0, 2));
        return n;
    }

    void Fill(YGNodeRef parent, int depth)
    {
        int kids = static_cast<int>(Pick(1, 4));
        for (int i = 0; i < kids && all.size() < 50; i++) {
            YGNodeRef child = Make(parent, depth + 1);
            if (depth < 3 && Pick(0, 2) == 0 && all.size() < 46) {
                YGNodeStyleSetPadding(child, YGEdgeAll, Pick(0, 3));
                Fill(child, depth + 1);
            } else {
                leaves.push_back(child);
            }
        }
    }
};

bool IsRow(YGNodeConstRef n)
{
    YGFlexDirection d = YGNodeStyleGetFlexDirection(n);
    return d == YGFlexDirectionRow || d == YGFlexDirectionRowReverse;
}

float PaddingBorder(YGNodeConstRef n, YGEdge e) { return YGNodeLayoutGetPadding(n, e) + YGNodeLayoutGetBorder(n, e); }

void CheckContainer(YGNodeRef c, uint32_t seed)
{
    size_t count = YGNodeGetChildCount(c);
    if (count == 0)
        return;
    const float eps = 1e-3f;
    float w = YGNodeLayoutGetWidth(c);
    float h = YGNodeLayoutGetHeight(c);
    float x0 = PaddingBorder(c, YGEdgeLeft);
    float y0 = PaddingBorder(c, YGEdgeTop);
    float x1 = w - PaddingBorder(c, YGEdgeRight);
    float y1 = h - PaddingBorder(c, YGEdgeBottom);
    if (!YGNodeLayoutGetHadOverflow(c)) {
        for (size_t i = 0; i < count; i++) {
            YogaBox b = Yoga_BoxOf(YGNodeGetChild(c, i));
            EXPECT_GE(b.left, x0 - eps) << "seed " << seed;
            EXPECT_GE(b.top, y0 - eps) << "seed " << seed;
            EXPECT_LE(b.left + b.width, x1 + eps) << "seed " << seed;
            EXPECT_LE(b.top + b.height, y1 + eps) << "seed " << seed;
        }
    }

    // Free space along the main axis by the grow factors, when every child
    // is sized there (its base size) and there is free space to share.
    bool row = IsRow(c);
    float inner = row ? x1 - x0 : y1 - y0;
    float used = 0;
    float growSum = 0;
    for (size_t i = 0; i < count; i++) {
        YGNodeRef k = YGNodeGetChild(c, i);
        YGValue size = row ? YGNodeStyleGetWidth(k) : YGNodeStyleGetHeight(k);
        if (size.unit != YGUnitPoint)
            return;
        float pb = row ? PaddingBorder(k, YGEdgeLeft) + PaddingBorder(k, YGEdgeRight)
                       : PaddingBorder(k, YGEdgeTop) + PaddingBorder(k, YGEdgeBottom);
        float margins = row ? YGNodeLayoutGetMargin(k, YGEdgeLeft) + YGNodeLayoutGetMargin(k, YGEdgeRight)
                            : YGNodeLayoutGetMargin(k, YGEdgeTop) + YGNodeLayoutGetMargin(k, YGEdgeBottom);
        used += std::max(size.value, pb) + margins;
        growSum += YGNodeStyleGetFlexGrow(k);
    }
    float free = inner - used;
    if (growSum == 0 || free <= eps)
        return;
    float perFactor = free / growSum;
    for (size_t i = 0; i < count; i++) {
        YGNodeRef k = YGNodeGetChild(c, i);
        float base = row ? YGNodeStyleGetWidth(k).value : YGNodeStyleGetHeight(k).value;
        float pb = row ? PaddingBorder(k, YGEdgeLeft) + PaddingBorder(k, YGEdgeRight)
                       : PaddingBorder(k, YGEdgeTop) + PaddingBorder(k, YGEdgeBottom);
        float got = row ? YGNodeLayoutGetWidth(k) : YGNodeLayoutGetHeight(k);
        EXPECT_NEAR(got, std::max(base, pb) + perFactor * YGNodeStyleGetFlexGrow(k), 1e-2) << "seed " << seed;
    }
}

std::vector<YogaBox> Boxes(const RandomTree& t)
{
    std::vector<YogaBox> out;
    for (YGNodeRef n : t.all)
        out.push_back(Yoga_BoxOf(n));
    return out;
}

void ExpectSameBits(const std::vector<YogaBox>& a, const std::vector<YogaBox>& b, uint32_t seed, const char* what)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].left, b[i].left) << what << ", seed " << seed << ", node " << i;
        EXPECT_EQ(a[i].top, b[i].top) << what << ", seed " << seed << ", node " << i;
        EXPECT_EQ(a[i].width, b[i].width) << what << ", seed " << seed << ", node " << i;
        EXPECT_EQ(a[i].height, b[i].height) << what << ", seed " << seed << ", node " << i;
    }
}

class YogaProperty : public YogaTest {};

TEST_F(YogaProperty, RandomTrees)
{
    YGConfigSetPointScaleFactor(config, 0);
    for (uint32_t seed = 1; seed <= 300; seed++) {
        RandomTree t(seed, config);
        float w = t.Pick(150, 400);
        float h = t.Pick(150, 400);
        YGDirection dir = t.Pick(0, 3) == 0 ? YGDirectionRTL : YGDirectionLTR;
        YGNodeCalculateLayout(t.root, w, h, dir);
        for (YGNodeRef n : t.all)
            CheckContainer(n, seed);
        std::vector<YogaBox> first = Boxes(t);

        YGNodeCalculateLayout(t.root, w, h, dir);
        ExpectSameBits(first, Boxes(t), seed, "laid out again");
        YGNodeMarkDirty(t.leaves[static_cast<size_t>(t.Pick(0, static_cast<int>(t.leaves.size()) - 1))]);
        YGNodeCalculateLayout(t.root, w, h, dir);
        ExpectSameBits(first, Boxes(t), seed, "after marking a leaf dirty");
        if (HasFailure())
            return;
    }
}

// Content that wraps like text: its natural size, or as many lines as a
// narrower width needs.
YGSize WrappingMeasure(YGNodeConstRef node, float width, YGMeasureMode widthMode, float, YGMeasureMode)
{
    const auto* size = static_cast<const YogaLeafSize*>(YGNodeGetContext(node));
    if (widthMode == YGMeasureModeUndefined || width >= size->width)
        return {size->width, size->height};
    float lines = std::ceil(size->width / std::max(width, 1.0f));
    return {width, size->height * lines};
}

// The short paths for plain lines and leaves against the general steps: a
// minimum size of 0 changes no box but keeps every node off the short
// paths, so both trees must come out bit for bit the same.
TEST_F(YogaProperty, PlainPathsMatchTheGeneralSteps)
{
    for (uint32_t seed = 1; seed <= 300; seed++) {
        RandomTree plain(seed, config);
        RandomTree general(seed, config);
        std::vector<YogaLeafSize> content(plain.leaves.size());
        for (size_t i = 0; i < plain.leaves.size(); i += 2) {
            content[i] = {static_cast<float>(10 + (i * 7) % 50), static_cast<float>(4 + i % 5)};
            for (RandomTree* t : {&plain, &general}) {
                YGNodeSetContext(t->leaves[i], &content[i]);
                YGNodeSetMeasureFunc(t->leaves[i], WrappingMeasure);
            }
        }
        // Padding on some leaves: sizes below it are floored to it.
        for (size_t i = 1; i < plain.leaves.size(); i += 3)
            for (RandomTree* t : {&plain, &general})
                YGNodeStyleSetPadding(t->leaves[i], YGEdgeAll, 4);
        for (YGNodeRef n : general.all) {
            YGNodeStyleSetMinWidth(n, 0);
            YGNodeStyleSetMinHeight(n, 0);
        }
        float w = plain.Pick(60, 400);
        float h = plain.Pick(60, 400);
        YGDirection dir = plain.Pick(0, 3) == 0 ? YGDirectionRTL : YGDirectionLTR;
        for (float scale : {0.0f, 1.0f}) {
            YGConfigSetPointScaleFactor(config, scale);
            // Unbounded along one axis too: the measuring steps then decide.
            for (float height : {h, YGUndefined}) {
                YGNodeCalculateLayout(plain.root, w, height, dir);
                YGNodeCalculateLayout(general.root, w, height, dir);
                ExpectSameBits(Boxes(general), Boxes(plain), seed, scale > 0 ? "rounded" : "unrounded");
            }
        }
        if (HasFailure())
            return;
    }
}

}  // namespace
