// The flexbox engine's full layout of a dirty 1,000-node tree against a
// plain two-pass layout (measure, then place) of the same tree held in one
// std::vector, which knows only the styles the tree uses.
//
// The tree: a 1200 x 900 root column with padding 4; 9 sections, rows and
// columns in turn, padding 2, grow 1; 10 groups in each, the other way
// round, padding 1, every other one grown and the rest 40 wide (in a row)
// or 12 high (in a column); 10 leaves in each group, half of them measured
// through a function pointer (8..12 x 4..6) and half 10 x 5 points, every
// third one grown. Everything fits, so no item shrinks and every cross size
// is stretched or set: the cases the plain layout handles.
//
// Each full-layout iteration first marks every node dirty, so nothing is
// reused from the last run, then lays out at the default point scale
// factor 1. Before timing, both layouts are compared once, unrounded
// (scale 0), box by box. Then the cache: the same tree laid out again
// unchanged, and with one measured leaf marked dirty; and the UI layers'
// pattern of re-setting every childless box's measure function and marking
// it dirty before each layout, on a 100-box tree.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "Shim/Yoga/Yoga.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct CLeafAnswer {
    float width;
    float height;
};

// The tree's description, built both ways. Children are contiguous and come
// after their parent (breadth first).
struct CSpecNode {
    int firstChild = 0;
    int childCount = 0;
    bool row = false;
    float padding = 0;
    float width = NaN;
    float height = NaN;
    float grow = 0;
    bool measured = false;
    CLeafAnswer answer = {0, 0};
};

std::vector<CSpecNode> BuildSpec()
{
    std::vector<CSpecNode> spec(1000);
    spec[0] = {1, 9, false, 4};
    for (int s = 1; s < 10; s++) {
        CSpecNode& n = spec[s];
        n.firstChild = 10 + (s - 1) * 10;
        n.childCount = 10;
        n.row = (s - 1) % 2 == 0;
        n.padding = 2;
        n.grow = 1;
        for (int j = 0; j < 10; j++) {
            int g = n.firstChild + j;
            CSpecNode& group = spec[g];
            group.firstChild = 100 + (g - 10) * 10;
            group.childCount = 10;
            group.row = !n.row;
            group.padding = 1;
            if (j % 2 == 0)
                group.grow = 1;
            else if (n.row)
                group.width = 40;
            else
                group.height = 12;
            for (int m = 0; m < 10; m++) {
                int l = group.firstChild + m;
                CSpecNode& leaf = spec[l];
                if (l % 2 == 0) {
                    leaf.measured = true;
                    leaf.answer = {8.0f + static_cast<float>(l % 5), 4.0f + static_cast<float>(l % 3)};
                } else {
                    leaf.width = 10;
                    leaf.height = 5;
                }
                if (m % 3 == 0)
                    leaf.grow = 1;
            }
        }
    }
    return spec;
}

// The engine's tree.

YGSize EngineMeasure(YGNodeConstRef node, float, YGMeasureMode, float, YGMeasureMode)
{
    const auto* a = static_cast<const CLeafAnswer*>(YGNodeGetContext(node));
    return {a->width, a->height};
}

struct CEngineTree {
    YGConfigRef config;
    std::vector<YGNodeRef> nodes;

    explicit CEngineTree(std::vector<CSpecNode>& spec)
    {
        config = YGConfigNew();
        nodes.resize(spec.size());
        for (size_t i = 0; i < spec.size(); i++) {
            CSpecNode& s = spec[i];
            YGNodeRef n = YGNodeNewWithConfig(config);
            nodes[i] = n;
            YGNodeStyleSetFlexDirection(n, s.row ? YGFlexDirectionRow : YGFlexDirectionColumn);
            if (s.padding > 0)
                YGNodeStyleSetPadding(n, YGEdgeAll, s.padding);
            if (!std::isnan(s.width))
                YGNodeStyleSetWidth(n, s.width);
            if (!std::isnan(s.height))
                YGNodeStyleSetHeight(n, s.height);
            if (s.grow > 0)
                YGNodeStyleSetFlexGrow(n, s.grow);
            if (s.measured) {
                YGNodeSetContext(n, &s.answer);
                YGNodeSetMeasureFunc(n, EngineMeasure);
            }
        }
        for (size_t i = 0; i < spec.size(); i++)
            for (int c = 0; c < spec[i].childCount; c++)
                YGNodeInsertChild(nodes[i], nodes[static_cast<size_t>(spec[i].firstChild + c)], static_cast<size_t>(c));
    }
    ~CEngineTree()
    {
        YGNodeFreeRecursive(nodes[0]);
        YGConfigFree(config);
    }

    // Every node dirty, parents first.
    void DirtyAll()
    {
        for (YGNodeRef n : nodes)
            YGNodeMarkDirty(n);
    }
};

// The plain layout: content sizes bottom-up, then boxes top-down.

struct CPlainSize {
    float width;
    float height;
};
typedef CPlainSize (*PlainMeasureFunc)(const void* context, float width, int widthMode, float height, int heightMode);

CPlainSize PlainMeasure(const void* context, float, int, float, int)
{
    const auto* a = static_cast<const CLeafAnswer*>(context);
    return {a->width, a->height};
}

struct CPlainNode {
    int firstChild;
    int childCount;
    bool row;
    float padding;
    float style[2];  // width, height; NaN when unset
    float grow;
    PlainMeasureFunc measure;
    const void* context;
    float content[2];
    float box[4];  // absolute x, y, width, height
};

std::vector<CPlainNode> BuildPlain(const std::vector<CSpecNode>& spec)
{
    std::vector<CPlainNode> plain(spec.size());
    for (size_t i = 0; i < spec.size(); i++) {
        const CSpecNode& s = spec[i];
        plain[i] = {s.firstChild, s.childCount, s.row, s.padding, {s.width, s.height}, s.grow,
                    s.measured ? PlainMeasure : nullptr, &s.answer, {0, 0}, {0, 0, 0, 0}};
    }
    return plain;
}

void PlainLayout(std::vector<CPlainNode>& nodes, float width, float height)
{
    for (size_t i = nodes.size(); i-- > 0;) {
        CPlainNode& n = nodes[i];
        if (n.childCount == 0) {
            if (n.measure) {
                CPlainSize s = n.measure(n.context, NaN, 0, NaN, 0);
                n.content[0] = s.width;
                n.content[1] = s.height;
            } else {
                n.content[0] = n.style[0];
                n.content[1] = n.style[1];
            }
            continue;
        }
        int md = n.row ? 0 : 1;
        float main = 0;
        float cross = 0;
        for (int c = 0; c < n.childCount; c++) {
            const CPlainNode& k = nodes[static_cast<size_t>(n.firstChild + c)];
            main += std::isnan(k.style[md]) ? k.content[md] : k.style[md];
            float kc = std::isnan(k.style[1 - md]) ? k.content[1 - md] : k.style[1 - md];
            cross = kc > cross ? kc : cross;
        }
        n.content[md] = main + 2 * n.padding;
        n.content[1 - md] = cross + 2 * n.padding;
    }
    nodes[0].box[0] = 0;
    nodes[0].box[1] = 0;
    nodes[0].box[2] = width;
    nodes[0].box[3] = height;
    for (CPlainNode& n : nodes) {
        if (n.childCount == 0)
            continue;
        int md = n.row ? 0 : 1;
        int cd = 1 - md;
        float innerMain = n.box[2 + md] - 2 * n.padding;
        float innerCross = n.box[2 + cd] - 2 * n.padding;
        float used = 0;
        float grow = 0;
        for (int c = 0; c < n.childCount; c++) {
            const CPlainNode& k = nodes[static_cast<size_t>(n.firstChild + c)];
            used += std::isnan(k.style[md]) ? k.content[md] : k.style[md];
            grow += k.grow;
        }
        float free = innerMain - used;
        float pos = n.box[md] + n.padding;
        for (int c = 0; c < n.childCount; c++) {
            CPlainNode& k = nodes[static_cast<size_t>(n.firstChild + c)];
            float size = std::isnan(k.style[md]) ? k.content[md] : k.style[md];
            if (free > 0 && grow > 0)
                size += free * k.grow / grow;
            k.box[md] = pos;
            k.box[2 + md] = size;
            k.box[cd] = n.box[cd] + n.padding;
            k.box[2 + cd] = std::isnan(k.style[cd]) ? innerCross : k.style[cd];
            pos += size;
        }
    }
}

// Absolute engine boxes against the plain ones; the first difference, or
// null when they agree.
bool SameBoxes(const CEngineTree& tree, const std::vector<CPlainNode>& plain, char* why, size_t whySize)
{
    std::vector<float> abs(tree.nodes.size() * 2, 0);
    for (size_t i = 0; i < plain.size(); i++) {
        YGNodeRef n = tree.nodes[i];
        abs[i * 2] += YGNodeLayoutGetLeft(n);
        abs[i * 2 + 1] += YGNodeLayoutGetTop(n);
        for (int c = 0; c < plain[i].childCount; c++) {
            size_t k = static_cast<size_t>(plain[i].firstChild + c);
            abs[k * 2] = abs[i * 2];
            abs[k * 2 + 1] = abs[i * 2 + 1];
        }
        const float got[4] = {abs[i * 2], abs[i * 2 + 1], YGNodeLayoutGetWidth(n), YGNodeLayoutGetHeight(n)};
        for (int e = 0; e < 4; e++) {
            if (!(std::fabs(got[e] - plain[i].box[e]) <= 0.01f)) {
                std::snprintf(why, whySize, "node %zu edge %d: engine %g, plain %g", i, e, got[e], plain[i].box[e]);
                return false;
            }
        }
    }
    return true;
}

struct CFixture {
    std::vector<CSpecNode> spec = BuildSpec();
    CEngineTree engine{spec};
    std::vector<CPlainNode> plain = BuildPlain(spec);
    bool agree = false;
    char why[160] = "";

    CFixture()
    {
        YGConfigSetPointScaleFactor(engine.config, 0);
        YGNodeCalculateLayout(engine.nodes[0], 1200, 900, YGDirectionLTR);
        PlainLayout(plain, 1200, 900);
        agree = SameBoxes(engine, plain, why, sizeof why);
        YGConfigSetPointScaleFactor(engine.config, 1);
    }
};

CFixture& Fixture()
{
    static CFixture fixture;
    return fixture;
}

void BM_EngineFullLayout(benchmark::State& state)
{
    CFixture& f = Fixture();
    if (!f.agree) {
        state.SkipWithError(f.why);
        return;
    }
    for (auto _ : state) {
        f.engine.DirtyAll();
        YGNodeCalculateLayout(f.engine.nodes[0], 1200, 900, YGDirectionLTR);
        benchmark::DoNotOptimize(YGNodeLayoutGetWidth(f.engine.nodes[999]));
    }
}
BENCHMARK(BM_EngineFullLayout);

void BM_PlainTwoPass(benchmark::State& state)
{
    CFixture& f = Fixture();
    if (!f.agree) {
        state.SkipWithError(f.why);
        return;
    }
    for (auto _ : state) {
        PlainLayout(f.plain, 1200, 900);
        benchmark::DoNotOptimize(f.plain[999].box[2]);
    }
}
BENCHMARK(BM_PlainTwoPass);

// The same tree laid out again with nothing changed: the cache answers.
void BM_EngineCleanRelayout(benchmark::State& state)
{
    CFixture& f = Fixture();
    f.engine.DirtyAll();
    YGNodeCalculateLayout(f.engine.nodes[0], 1200, 900, YGDirectionLTR);
    for (auto _ : state) {
        YGNodeCalculateLayout(f.engine.nodes[0], 1200, 900, YGDirectionLTR);
        benchmark::DoNotOptimize(YGNodeLayoutGetWidth(f.engine.nodes[999]));
    }
}
BENCHMARK(BM_EngineCleanRelayout);

// One measured leaf marked dirty before each layout: its ancestors are
// laid out again, everything else answers from the cache.
void BM_EngineOneLeafDirty(benchmark::State& state)
{
    CFixture& f = Fixture();
    f.engine.DirtyAll();
    YGNodeCalculateLayout(f.engine.nodes[0], 1200, 900, YGDirectionLTR);
    for (auto _ : state) {
        YGNodeMarkDirty(f.engine.nodes[500]);
        YGNodeCalculateLayout(f.engine.nodes[0], 1200, 900, YGDirectionLTR);
        benchmark::DoNotOptimize(YGNodeLayoutGetWidth(f.engine.nodes[999]));
    }
}
BENCHMARK(BM_EngineOneLeafDirty);

// The UI layers' pattern on a 100-box tree (a 800 x 600 column of 9 rows
// of 10 measured boxes, padding 2, every other box grown): before each
// layout every childless box gets its measure function set again and is
// marked dirty. Against a layout of the same tree with every node dirty.
struct CBoxTree {
    std::vector<CSpecNode> spec;
    CEngineTree* engine;
    std::vector<YGNodeRef> leaves;

    CBoxTree()
    {
        spec.resize(100);
        spec[0] = {1, 9, false, 2};
        for (int r = 1; r < 10; r++) {
            spec[r].firstChild = 10 + (r - 1) * 10;
            spec[r].childCount = 10;
            spec[r].row = true;
            spec[r].padding = 2;
            for (int b = 0; b < 10; b++) {
                CSpecNode& box = spec[static_cast<size_t>(spec[r].firstChild + b)];
                box.measured = true;
                box.answer = {20.0f + static_cast<float>(b), 10.0f + static_cast<float>(r % 3)};
                box.grow = b % 2 == 0 ? 1.0f : 0.0f;
            }
        }
        engine = new CEngineTree(spec);
        for (size_t i = 10; i < 100; i++)
            leaves.push_back(engine->nodes[i]);
    }
    ~CBoxTree() { delete engine; }
};

void BM_UiPatternRelayout(benchmark::State& state)
{
    CBoxTree t;
    for (auto _ : state) {
        for (YGNodeRef leaf : t.leaves) {
            YGNodeSetMeasureFunc(leaf, EngineMeasure);
            YGNodeMarkDirty(leaf);
        }
        YGNodeCalculateLayout(t.engine->nodes[0], 800, 600, YGDirectionLTR);
        benchmark::DoNotOptimize(YGNodeLayoutGetWidth(t.leaves.back()));
    }
}
BENCHMARK(BM_UiPatternRelayout);

void BM_UiPatternFullLayout(benchmark::State& state)
{
    CBoxTree t;
    for (auto _ : state) {
        t.engine->DirtyAll();
        YGNodeCalculateLayout(t.engine->nodes[0], 800, 600, YGDirectionLTR);
        benchmark::DoNotOptimize(YGNodeLayoutGetWidth(t.leaves.back()));
    }
}
BENCHMARK(BM_UiPatternFullLayout);

}  // namespace

BENCHMARK_MAIN();
