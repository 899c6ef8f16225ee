// Layout runs: what is measured again and what is not, a measure function
// that throws, and measure functions that lay out trees themselves.
#include "Shim/Yoga/YogaTestSupport.h"

#include <limits>
#include <set>
#include <stdexcept>
#include <tuple>

namespace {

// Lays out small trees repeatedly and judges the runs by two kinds of evidence: the calls that
// reached the measure functions, and the boxes that came out. The table-driven tests keep one tree
// and apply their steps to it in sequence, so a row depends on the changes made before it. The
// later tests build Sample trees whose leaves share one context pointer, through which a test can
// make the measure function throw or start a layout of its own. Sample lists its nodes in creation
// order, which lets ExpectSame pair two trees by index. NaN as an available size leaves that axis
// unbounded.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

class YogaRuns : public YogaTest {};

// A measured leaf in a row in a column: its function's calls per step.
TEST_F(YogaRuns, CacheTable)
{
    // 40 by 20 fixes the expected boxes: the row's padding of 3 puts the leaf at (3, 3), and the
    // row is 3 + 20 + 3 = 26 high.
    YogaLeafSize size{40, 20};
    YGNodeRef root = Node();
    YGNodeRef row = Child(root);
    YGNodeStyleSetFlexDirection(row, YGFlexDirectionRow);
    YGNodeStyleSetPadding(row, YGEdgeAll, 3);
    YGNodeRef leaf = Measured(row, &size);
    YGNodeRef other = Child(row);
    YGNodeStyleSetWidth(other, 10);

    // Order matters: writing shrink 0 is a real change in the third step and a repeat in the
    // fourth, and the last step expects no call only because the one before it already laid out at
    // 150.
    const struct {
        const char* step;
        void (*change)(YGNodeRef root, YGNodeRef leaf, YGNodeRef other);
        float width;
        bool measured;
    } steps[] = {
        {"first layout", [](YGNodeRef, YGNodeRef, YGNodeRef) {}, 200, true},
        {"same layout again", [](YGNodeRef, YGNodeRef, YGNodeRef) {}, 200, false},
        {"shrink set from unset to 0", [](YGNodeRef, YGNodeRef l, YGNodeRef) { YGNodeStyleSetFlexShrink(l, 0); }, 200,
         true},
        {"setter writes the value it has", [](YGNodeRef, YGNodeRef l, YGNodeRef) { YGNodeStyleSetFlexShrink(l, 0); },
         200, false},
        {"same measure function again",
         [](YGNodeRef, YGNodeRef l, YGNodeRef) { YGNodeSetMeasureFunc(l, Yoga_FixedMeasure); }, 200, false},
        {"a sibling's style, same value", [](YGNodeRef, YGNodeRef, YGNodeRef o) { YGNodeStyleSetWidth(o, 10); }, 200,
         false},
        {"marked dirty", [](YGNodeRef, YGNodeRef l, YGNodeRef) { YGNodeMarkDirty(l); }, 200, true},
        {"the parent's width changed", [](YGNodeRef, YGNodeRef, YGNodeRef) {}, 150, true},
        {"the root's own style, same value",
         [](YGNodeRef r, YGNodeRef, YGNodeRef) { YGNodeStyleSetFlexDirection(r, YGFlexDirectionColumn); }, 150, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.change(root, leaf, other);
        // The counter runs on over the steps, so only its growth counts. How many calls a layout
        // makes is left open, since one run may ask a leaf more than once.
        int before = size.calls;
        YGNodeCalculateLayout(root, s.width, NaN, YGDirectionLTR);
        EXPECT_EQ(size.calls > before, s.measured);
        EXPECT_BOX(leaf, 3, 3, 40, 20);
        EXPECT_BOX(row, 0, 0, s.width, 26);
        EXPECT_FALSE(YGNodeIsDirty(root));
    }
}

// A line remembers whether its children are all plain items; each change
// that makes one of them otherwise, or brings in another, is seen by the
// next layout.
TEST_F(YogaRuns, PlainChildrenFollowChanges)
{
    YGNodeRef root = Node();
    YGNodeStyleSetFlexDirection(root, YGFlexDirectionRow);
    YGNodeRef a = Child(root);
    YGNodeStyleSetFlexGrow(a, 1);
    YGNodeRef b = Child(root);
    YGNodeStyleSetFlexGrow(b, 1);
    YGNodeRef moved = Node();
    YGNodeStyleSetWidth(moved, 40);
    YGNodeStyleSetMargin(moved, YGEdgeStart, 10);

    // Both a and b grow by 1, so they halve what is left of 200. A minimum of 150 on a leaves 50
    // for b. The inserted child takes 10 + 40, leaving 150, so a and b get 75 each, at 50 and 125.
    const struct {
        const char* step;
        void (*change)(YGNodeRef root, YGNodeRef a, YGNodeRef b, YGNodeRef moved);
        float aLeft, aWidth, bLeft, bWidth;
    } steps[] = {
        {"plain", [](YGNodeRef, YGNodeRef, YGNodeRef, YGNodeRef) {}, 0, 100, 100, 100},
        {"a minimum width", [](YGNodeRef, YGNodeRef a, YGNodeRef, YGNodeRef) { YGNodeStyleSetMinWidth(a, 150); }, 0, 150,
         150, 50},
        {"the minimum cleared",
         [](YGNodeRef, YGNodeRef a, YGNodeRef, YGNodeRef) { YGNodeStyleSetMinWidth(a, YGUndefined); }, 0, 100, 100, 100},
        {"hidden", [](YGNodeRef, YGNodeRef a, YGNodeRef, YGNodeRef) { YGNodeStyleSetDisplay(a, YGDisplayNone); }, 0, 0, 0,
         200},
        {"shown again", [](YGNodeRef, YGNodeRef a, YGNodeRef, YGNodeRef) { YGNodeStyleSetDisplay(a, YGDisplayFlex); }, 0,
         100, 100, 100},
        {"a child with a start margin inserted first",
         [](YGNodeRef r, YGNodeRef, YGNodeRef, YGNodeRef m) { YGNodeInsertChild(r, m, 0); }, 50, 75, 125, 75},
        {"that child laid out alone right to left, then the row",
         [](YGNodeRef, YGNodeRef, YGNodeRef, YGNodeRef m) { YGNodeCalculateLayout(m, 100, 100, YGDirectionRTL); }, 50,
         75, 125, 75},
        {"that child removed", [](YGNodeRef r, YGNodeRef, YGNodeRef, YGNodeRef m) { YGNodeRemoveChild(r, m); }, 0, 100,
         100, 100},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.change(root, a, b, moved);
        // Runs left to right even after the step that laid out the moved child right to left,
        // where its start margin is on the right; the row has to resolve that margin to the left
        // again.
        YGNodeCalculateLayout(root, 200, 50, YGDirectionLTR);
        // Shown children stretch to the row's height of 50, while a hidden one is expected to have
        // an empty box.
        EXPECT_BOX(a, s.aLeft, 0, s.aWidth, s.aWidth > 0 ? 50 : 0);
        EXPECT_BOX(b, s.bLeft, 0, s.bWidth, 50);
    }
    // The removed node is still expected to report its box from the last row layout: left 10 from
    // the start margin, stretched to 50 high.
    EXPECT_BOX(moved, 10, 0, 40, 50);
}

// Every question a measure function is asked in one run, over a tree whose
// levels ask their children again and again.
struct Question {
    const void* node;
    float w;
    int wm;
    float h;
    int hm;
    // NaN compares false with everything, which would break the strict ordering std::set needs.
    // Mapping it to -1 makes two undefined sizes count as the same question.
    bool operator<(const Question& o) const
    {
        auto key = [](const Question& q) {
            return std::make_tuple(q.node, std::isnan(q.w) ? -1.0f : q.w, q.wm, std::isnan(q.h) ? -1.0f : q.h, q.hm);
        };
        return key(*this) < key(o);
    }
};
// Global so that the measure function, a plain function pointer, can append to it. It has to be
// cleared before each run that is checked.
std::vector<Question> g_questions;

// Records the question, then answers from the width alone. A width of 50 gives ceil(120 / 50) = 3
// lines and a height of 30; the height on offer never limits the answer.
YGSize TextLike(YGNodeConstRef node, float w, YGMeasureMode wm, float h, YGMeasureMode hm)
{
    g_questions.push_back({node, w, wm, h, hm});
    // 120 points of text in 10-high lines, wrapped to the width on offer.
    float width = wm == YGMeasureModeUndefined ? 120 : std::min(120.0f, w);
    // The floor of 1 avoids dividing by zero when no width is on offer: width 0 then gives 120
    // lines.
    float lines = std::ceil(120 / std::max(width, 1.0f));
    return {width, lines * 10};
}

// Builds 27 leaves under sections and groups whose directions alternate, with growing and fixed
// siblings mixed, so that parents have reasons to ask the same leaf under several constraints.
TEST_F(YogaRuns, MeasureNeverAskedTwiceInARun)
{
    YGNodeRef root = Node();
    YGNodeStyleSetPadding(root, YGEdgeAll, 2);
    for (int s = 0; s < 3; s++) {
        YGNodeRef section = Child(root);
        YGNodeStyleSetFlexGrow(section, 1);
        YGNodeStyleSetFlexDirection(section, s % 2 ? YGFlexDirectionColumn : YGFlexDirectionRow);
        for (int g = 0; g < 3; g++) {
            YGNodeRef group = Child(section);
            YGNodeStyleSetFlexDirection(group, s % 2 ? YGFlexDirectionRow : YGFlexDirectionColumn);
            YGNodeStyleSetFlexGrow(group, static_cast<float>(g % 2));
            YGNodeStyleSetPadding(group, YGEdgeAll, 1);
            for (int l = 0; l < 3; l++) {
                YGNodeRef leaf = Child(group);
                YGNodeSetMeasureFunc(leaf, TextLike);
                YGNodeStyleSetFlexGrow(leaf, static_cast<float>(l % 2));
            }
        }
    }
    for (float w : {300.0f, 90.0f, NaN}) {
        g_questions.clear();
        // Marked dirty so that this run puts its questions again instead of relying on what the
        // previous width left behind.
        for (YGNodeRef n : nodes)
            YGNodeMarkDirty(n);
        YGNodeCalculateLayout(root, w, 400, YGDirectionLTR);
        ASSERT_FALSE(g_questions.empty());
        std::set<Question> seen;
        // insert reports false in second when an equal question is already in the set, which is
        // how a repeat is caught.
        for (const Question& q : g_questions)
            EXPECT_TRUE(seen.insert(q).second) << "asked twice: " << q.w << " " << q.wm << " " << q.h << " " << q.hm;
    }
}

// A tree to lay out whole and compare: rows of measured leaves.
struct Sample {
    std::vector<YGNodeRef> nodes;
    YGNodeRef root;
    // The context goes to all nine leaves, so a counter in it counts calls over the whole tree,
    // not per leaf.
    Sample(YGConfigRef config, YGMeasureFunc measure, void* context)
    {
        root = Add(config, nullptr);
        YGNodeStyleSetPadding(root, YGEdgeAll, 4);
        for (int r = 0; r < 3; r++) {
            YGNodeRef row = Add(config, root);
            YGNodeStyleSetFlexDirection(row, YGFlexDirectionRow);
            YGNodeStyleSetJustifyContent(row, YGJustifySpaceBetween);
            for (int b = 0; b < 3; b++) {
                YGNodeRef leaf = Add(config, row);
                YGNodeSetContext(leaf, context);
                YGNodeSetMeasureFunc(leaf, measure);
                // Margins of 0, 1 and 2 make siblings differ, so a mixed-up position shows in the
                // comparison.
                YGNodeStyleSetMargin(leaf, YGEdgeAll, static_cast<float>(b));
            }
        }
    }
    ~Sample() { YGNodeFreeRecursive(root); }
    YGNodeRef Add(YGConfigRef config, YGNodeRef parent)
    {
        YGNodeRef n = YGNodeNewWithConfig(config);
        if (parent)
            YGNodeInsertChild(parent, n, YGNodeGetChildCount(parent));
        nodes.push_back(n);
        return n;
    }
};

// Compares exactly, without a tolerance. Both trees must have the same shape, because b is indexed
// by the size of a.
void ExpectSame(const Sample& a, const Sample& b)
{
    for (size_t i = 0; i < a.nodes.size(); i++) {
        YogaBox x = Yoga_BoxOf(a.nodes[i]);
        YogaBox y = Yoga_BoxOf(b.nodes[i]);
        EXPECT_EQ(x.left, y.left) << i;
        EXPECT_EQ(x.top, y.top) << i;
        EXPECT_EQ(x.width, y.width) << i;
        EXPECT_EQ(x.height, y.height) << i;
    }
}

// Throws on the call numbered `throwAt` (counting from 1), if any.
struct Thrower {
    int calls = 0;
    int throwAt = 0;
};

// Counts before comparing, so the first call is number 1 and a throwAt of 0 never matches. Calls
// after the throwing one answer normally.
YGSize ThrowingMeasure(YGNodeConstRef node, float, YGMeasureMode, float, YGMeasureMode)
{
    auto* t = static_cast<Thrower*>(YGNodeGetContext(node));
    if (++t->calls == t->throwAt)
        throw std::runtime_error("script error");
    return {30, 12};
}

TEST_F(YogaRuns, ExceptionFromMeasureLeavesTreesSound)
{
    // Stops the run at its first, early, middle and ninth call; the last needs the changed layout
    // to measure at least nine times.
    for (int throwAt : {1, 2, 5, 9}) {
        SCOPED_TRACE(throwAt);
        Thrower t;
        Sample sample(config, ThrowingMeasure, &t);
        // Laid out once cleanly, then changed, so stale answers would show.
        YGNodeCalculateLayout(sample.root, 300, NaN, YGDirectionLTR);
        YGNodeStyleSetPadding(sample.root, YGEdgeAll, 6);
        // The clean layout has already advanced the counter, so it restarts here for throwAt to
        // count within the failing run.
        t.calls = 0;
        t.throwAt = throwAt;
        EXPECT_THROW(YGNodeCalculateLayout(sample.root, 250, NaN, YGDirectionLTR), std::runtime_error);
        // The root has to stay dirty after the throw, or the retry could take the half-finished
        // layout for a valid one.
        EXPECT_TRUE(YGNodeIsDirty(sample.root));
        t.throwAt = 0;
        YGNodeCalculateLayout(sample.root, 250, NaN, YGDirectionLTR);

        Thrower fine;
        // The reference tree gets the same padding and width but never sees an exception, so any
        // leftover of the aborted run makes the boxes differ.
        Sample fresh(config, ThrowingMeasure, &fine);
        YGNodeStyleSetPadding(fresh.root, YGEdgeAll, 6);
        YGNodeCalculateLayout(fresh.root, 250, NaN, YGDirectionLTR);
        ExpectSame(sample, fresh);
    }
}

// A measure function that lays out another tree, or its own.
struct Nested {
    YGNodeRef tree = nullptr;
    float width = 0;
};

// Returns the same 30 by 12 as PlainMeasure, so a tree measured this way can be compared with one
// that nests nothing.
YGSize NestingMeasure(YGNodeConstRef node, float, YGMeasureMode, float, YGMeasureMode)
{
    auto* n = static_cast<Nested*>(YGNodeGetContext(node));
    YGNodeCalculateLayout(n->tree, n->width, NaN, YGDirectionLTR);
    return {30, 12};
}

YGSize PlainMeasure(YGNodeConstRef, float, YGMeasureMode, float, YGMeasureMode) { return {30, 12}; }

TEST_F(YogaRuns, MeasureFunctionLaysOutTrees)
{
    Nested nested;
    Sample outer(config, NestingMeasure, &nested);
    Sample inner(config, PlainMeasure, nullptr);
    // Set before the outer layout starts, because its measure calls read the tree and width from
    // here.
    nested.tree = inner.root;
    nested.width = 180;
    YGNodeCalculateLayout(outer.root, 300, NaN, YGDirectionLTR);

    Sample outerAlone(config, PlainMeasure, nullptr);
    Sample innerAlone(config, PlainMeasure, nullptr);
    YGNodeCalculateLayout(outerAlone.root, 300, NaN, YGDirectionLTR);
    YGNodeCalculateLayout(innerAlone.root, 180, NaN, YGDirectionLTR);
    ExpectSame(outer, outerAlone);
    ExpectSame(inner, innerAlone);

    // Its own tree, from the root or a row: the inner call changes nothing.
    for (size_t own : {size_t{0}, size_t{1}}) {
        Sample self(config, NestingMeasure, &nested);
        nested.tree = self.nodes[own];
        // Far from the outer 300, so a box altered by the inner call would not match the
        // reference.
        nested.width = 50;
        YGNodeCalculateLayout(self.root, 300, NaN, YGDirectionLTR);
        ExpectSame(self, outerAlone);
    }
}

}  // namespace
