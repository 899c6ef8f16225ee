// Small trees for the layout engine's tests: a configuration, nodes freed at
// the end, and boxes read back.
#pragma once

#include "Shim/Yoga/Yoga.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

struct YogaBox {
    float left;
    float top;
    float width;
    float height;
};

// Meaningful only after a layout has been calculated for the tree. Left and top are relative to
// the parent, not to the root.
inline YogaBox Yoga_BoxOf(YGNodeConstRef node)
{
    return {YGNodeLayoutGetLeft(node), YGNodeLayoutGetTop(node), YGNodeLayoutGetWidth(node),
            YGNodeLayoutGetHeight(node)};
}

// A leaf that answers a fixed content size and counts its calls.
struct YogaLeafSize {
    float width;
    float height;
    // Lets a test tell a fresh measurement from one the engine answered out of its cache.
    int calls = 0;
};

// Ignores the offered sizes and modes, so the answer may exceed the space available. The node's
// context must point to a YogaLeafSize, as Measured arranges.
inline YGSize Yoga_FixedMeasure(YGNodeConstRef node, float, YGMeasureMode, float, YGMeasureMode)
{
    auto* size = static_cast<YogaLeafSize*>(YGNodeGetContext(node));
    size->calls++;
    return {size->width, size->height};
}

class YogaTest : public ::testing::Test {
protected:
    void SetUp() override { config = YGConfigNew(); }
    void TearDown() override
    {
        // Frees nodes one by one, since the list holds children as well as parents; a recursive
        // free would release children twice. The configuration goes last because the nodes were
        // made with it.
        for (YGNodeRef node : nodes)
            YGNodeFree(node);
        YGConfigFree(config);
    }

    // Tests must not free the result themselves, as TearDown does so.
    YGNodeRef Node()
    {
        YGNodeRef node = YGNodeNewWithConfig(config);
        nodes.push_back(node);
        return node;
    }
    YGNodeRef Child(YGNodeRef parent)
    {
        YGNodeRef node = Node();
        // An index equal to the current child count appends, so children keep their order of
        // creation.
        YGNodeInsertChild(parent, node, YGNodeGetChildCount(parent));
        return node;
    }
    // The node keeps the pointer, not a copy, so size must outlive every layout calculation. A
    // measured node must stay a leaf: Yoga accepts no children on it.
    YGNodeRef Measured(YGNodeRef parent, YogaLeafSize* size)
    {
        YGNodeRef node = Child(parent);
        YGNodeSetContext(node, size);
        YGNodeSetMeasureFunc(node, Yoga_FixedMeasure);
        return node;
    }

    YGConfigRef config = nullptr;
    std::vector<YGNodeRef> nodes;
};

// Exact for whole numbers; within float noise otherwise.
#define EXPECT_BOX(node, l, t, w, h)                                                                             \
    do {                                                                                                         \
        YogaBox b_ = Yoga_BoxOf(node);                                                                           \
        EXPECT_NEAR(b_.left, (l), 1e-3) << "left";                                                               \
        EXPECT_NEAR(b_.top, (t), 1e-3) << "top";                                                                 \
        EXPECT_NEAR(b_.width, (w), 1e-3) << "width";                                                             \
        EXPECT_NEAR(b_.height, (h), 1e-3) << "height";                                                           \
    } while (0)
