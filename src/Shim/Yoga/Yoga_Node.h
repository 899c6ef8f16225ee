// The engine's node, style and configuration records; only the engine's own
// files include this.
#pragma once

#include "Shim/Yoga/Yoga.h"

#include <cmath>
#include <cstdint>
#include <vector>

struct YGConfig {
    float pointScaleFactor = 1.0f;
    // Nodes made with this configuration; YGConfigFree while it is not 0
    // only marks it, and the last node to go frees it.
    uint32_t nodeCount = 0;
    bool freed = false;
};

constexpr int YOGA_EDGE_COUNT = 9;
constexpr int YOGA_GUTTER_COUNT = 3;

inline YGValue Yoga_Undefined() { return {YGUndefined, YGUnitUndefined}; }

// Equal as stored values: the same unit and the same number, NaN equal to NaN.
inline bool Yoga_SameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
inline bool Yoga_SameValue(YGValue a, YGValue b) { return a.unit == b.unit && Yoga_SameFloat(a.value, b.value); }

// Scalars first: layout reads them on every pass; the edge slots only when
// the resolved style is made.
struct CYogaStyle {
    YGDirection direction = YGDirectionInherit;
    YGFlexDirection flexDirection = YGFlexDirectionColumn;
    YGJustify justifyContent = YGJustifyFlexStart;
    YGAlign alignContent = YGAlignFlexStart;
    YGAlign alignItems = YGAlignStretch;
    YGAlign alignSelf = YGAlignAuto;
    YGPositionType positionType = YGPositionTypeRelative;
    YGWrap flexWrap = YGWrapNoWrap;
    YGDisplay display = YGDisplayFlex;
    float flex = YGUndefined;
    float flexGrow = YGUndefined;    // NaN: unset, reads 0
    float flexShrink = YGUndefined;  // NaN: unset, reads 0
    float aspectRatio = YGUndefined;
    YGValue flexBasis = {YGUndefined, YGUnitAuto};
    YGValue dimension[2] = {{YGUndefined, YGUnitAuto}, {YGUndefined, YGUnitAuto}};  // width, height
    YGValue minDimension[2];
    YGValue maxDimension[2];
    float gap[YOGA_GUTTER_COUNT] = {YGUndefined, YGUndefined, YGUndefined};
    YGValue position[YOGA_EDGE_COUNT];
    YGValue margin[YOGA_EDGE_COUNT];
    YGValue padding[YOGA_EDGE_COUNT];
    YGValue border[YOGA_EDGE_COUNT];  // points only; unit undefined when unset

    CYogaStyle()
    {
        for (int i = 0; i < YOGA_EDGE_COUNT; i++)
            position[i] = margin[i] = padding[i] = border[i] = Yoga_Undefined();
        for (int i = 0; i < 2; i++)
            minDimension[i] = maxDimension[i] = Yoga_Undefined();
    }
};

// One remembered answer of a node for one set of inputs (sizes are border
// box sizes, margins excluded). The owner's size is part of the inputs only
// for a node whose answers depend on it (CYogaResolved::ownerSized), and is
// kept apart (YGNode::answerOwner).
struct CYogaCacheEntry {
    float width;
    float height;
    float resultWidth;
    float resultHeight;
    uint32_t run;        // the run that asked it
    uint8_t widthMode;   // YGMeasureMode
    uint8_t heightMode;  // YGMeasureMode
    uint8_t ownerDirection;
    int8_t freeDim;  // the axis measured without the node's own limits, or -1
};
static_assert(sizeof(CYogaCacheEntry) == 24, "cache entries stay small: a node keeps several");

constexpr int YOGA_MEASURE_CACHE_SIZE = 3;
// The slot of YGNode::answerOwner that belongs to the last full layout.
constexpr int YOGA_LAYOUT_ANSWER = YOGA_MEASURE_CACHE_SIZE;

// An answer kept for the rest of a run, with its owner's size.
struct CYogaRunAnswer {
    CYogaCacheEntry entry;
    float owner[2];
};

// A node's style as layout reads it, made again after a style change or
// under another owner direction: the slot of each physical edge for the
// node's direction, the factors the flex shorthand gives, and, without
// percentages (the usual case), lengths as plain numbers. A run reads only
// this part of a child's style, so its first lines hold everything the
// line algorithm needs.
struct CYogaResolved {
    bool valid = false;
    // Percent padding or limits: the node's answers depend on its owner's
    // size; otherwise they do not, and the cache ignores that size.
    bool ownerSized = false;
    bool percentPadding = false;
    bool percentMargin = false;
    bool percentLimits = false;
    bool hasLimits = false;  // some minimum or maximum is set
    // Shown, in flow, without percentages, limits, aspect ratio or auto
    // margins: a child the line algorithm's common path lays out.
    bool plainItem = false;
    // Without limits, percent padding or aspect ratio: as a leaf, its
    // content within its padding and border.
    bool plainLeaf = false;
    // Percent width, height or basis: read from the style at each use.
    bool percentSizes = false;
    // Some edge of position is set: relative offsets apply.
    bool hasOffsets = false;
    uint8_t autoMargins = 0;  // bit e: the margin of physical edge e is auto
    uint8_t ownerDirection = YGDirectionLTR;
    uint8_t direction = YGDirectionLTR;
    // The enumeration properties, copied.
    uint8_t flexDirection = YGFlexDirectionColumn;
    uint8_t justifyContent = YGJustifyFlexStart;
    uint8_t alignContent = YGAlignFlexStart;
    uint8_t alignItems = YGAlignStretch;
    uint8_t alignSelf = YGAlignAuto;
    uint8_t positionType = YGPositionTypeRelative;
    uint8_t flexWrap = YGWrapNoWrap;
    uint8_t display = YGDisplayFlex;
    // Per dimension (width, height), what a plain line reads of a child
    // first: the flex base size a set basis or size gives along it (NaN:
    // its content decides), its point margins and its padding and border
    // across that axis.
    float fixedBasis[2] = {YGUndefined, YGUndefined};
    float marginAxis[2] = {0, 0};
    float pbAxis[2] = {0, 0};
    float dimPoints[2] = {YGUndefined, YGUndefined};
    float grow = 0;
    float shrink = 0;
    float aspectRatio = YGUndefined;
    float basisPoints = YGUndefined;  // the basis before the style size; NaN: none
    float gap[2] = {0, 0};  // between columns, between rows
    float marginPoints[4] = {0, 0, 0, 0};  // auto and undefined 0
    float paddingBorder[4] = {0, 0, 0, 0};  // padding (when in points) plus border
    float border[4] = {0, 0, 0, 0};
};

// The slots of the resolved edges, read only when a length is a
// percentage or an offset is set, and the limits in points, read only when
// some limit is set.
struct CYogaResolvedEdges {
    YGValue margin[4];
    YGValue padding[4];
    YGValue position[4];
    float minPoints[2] = {YGUndefined, YGUndefined};
    float maxPoints[2] = {YGUndefined, YGUndefined};
};

// What a run reads and writes on every visit: the results of the last
// call and the last full layout's answer; then what the rounding walk
// reads and writes, next to the results it rounds.
struct alignas(64) CYogaLayout {
    // Final results of the last run, unrounded: position relative to the
    // parent's border box and border box size.
    float position[2] = {0, 0};
    float dimension[2] = {YGUndefined, YGUndefined};
    // Scratch of the last call, read by the parent right after it.
    float measured[2] = {YGUndefined, YGUndefined};

    // A run wrote results here that the rounding walk has not seen yet.
    bool needsRound = true;
    bool hadOverflow = false;
    uint8_t direction = YGDirectionLTR;  // YGDirection

    CYogaCacheEntry layoutEntry;

    // Written by the rounding walk, which reads the results above.
    // What the getters read: the results on the rounding grid.
    float left = 0, top = 0, right = 0, bottom = 0;
    float width = YGUndefined, height = YGUndefined;

    // What the last rounding of this node was made from: the scale, its
    // absolute unrounded position, its parent's rounded position and size.
    float roundedScale = -1;
    double roundedFrom[2] = {0, 0};
    double roundedParent[2] = {0, 0};
    float roundedParentSize[2] = {0, 0};
};

// Which answers a node remembers while it is clean (see Yoga_ForgetAnswers).
struct CYogaAnswers {
    bool hasLayoutEntry = false;  // CYogaLayout::layoutEntry holds
    uint8_t measureCount = 0;     // entries of CYogaMeasureCache that hold
    uint8_t measureNext = 0;      // the entry written next
    // The run whose answers YGNode::runAnswers holds; 0: none.
    uint32_t runAnswersRun = 0;
};

// Read by a measurement that the last full layout does not answer.
struct CYogaMeasureCache {
    CYogaCacheEntry entries[YOGA_MEASURE_CACHE_SIZE];
};

// Results written once per full layout.
struct CYogaResults {
    float margin[4] = {0, 0, 0, 0};  // physical edges left, top, right, bottom
    float border[4] = {0, 0, 0, 0};
    float padding[4] = {0, 0, 0, 0};
};

// What the parent's line algorithm keeps per child while it lays the child
// out; only the parent's pass reads and writes it.
struct CYogaFlexScratch {
    float margin[4] = {0, 0, 0, 0};  // resolved, physical edges
    float marginMain = 0;
    float pbMain = 0;   // padding and border along the main axis
    float minMain = 0;  // limits along the main axis, NaN when none
    float maxMain = 0;
    float basis = 0;
    float target = 0;   // hypothetical, then flexed main size
    float factor = 0;   // grow or shrink factor of this pass
    float violation = 0;
    uint8_t autoMargins = 0;  // bit e: the margin of physical edge e is auto
    bool inFlow = false;
    bool absolute = false;
    bool frozen = false;
    bool stretchLater = false;
};

// Packed by how often a run touches each part. A plain leaf without a
// measure function touches the first 424 bytes (seven cache lines: the
// links, context and answer flags, the resolved style, the layout, which
// starts a line, the parent's scratch and the results); a measured leaf or
// a container also the measure cache behind them (496 bytes). The rest,
// the edge slots, the run's overflow answers, the configuration and the
// style as set, is read once per change, for percentages, or at the root.
struct alignas(64) YGNode {
    std::vector<YGNode*> children;
    YGMeasureFunc measureFunc = nullptr;
    // Read by the measure function, so on the line a visit reads first.
    void* context = nullptr;
    YGNode* parent = nullptr;
    bool dirty = true;
    // Whether every child's resolved style, made under the direction
    // plainChildrenDir (0: not known), is a plain item.
    bool plainChildren = false;
    uint8_t plainChildrenDir = 0;
    // Which remembered answers hold, beside the dirty flag that drops them.
    CYogaAnswers answers;
    CYogaResolved resolved;
    CYogaLayout layout;
    CYogaFlexScratch flex;
    CYogaResults results;
    // The parts that only nodes with a measure function or with children
    // touch on a visit.
    CYogaMeasureCache measureCache;
    CYogaResolvedEdges edges;
    // A measured leaf's answers that the entries above had no room for,
    // kept for the run numbered answers.runAnswersRun only: within a run no
    // question reaches the measure function twice.
    std::vector<CYogaRunAnswer> runAnswers;
    // The owner's size of each entry of measureCache, then of layoutEntry;
    // written and read only while the node is owner sized.
    float answerOwner[YOGA_MEASURE_CACHE_SIZE + 1][2] = {
        {YGUndefined, YGUndefined}, {YGUndefined, YGUndefined}, {YGUndefined, YGUndefined}, {YGUndefined, YGUndefined}};
    YGConfig* config = nullptr;
    // Read when the resolved style is made, and for percentages.
    CYogaStyle style;
};

// The node's style changed: its resolved style is made again, and its
// parent checks its children again.
inline void Yoga_StyleChanged(YGNode* node)
{
    node->resolved.valid = false;
    if (node->parent)
        node->parent->plainChildrenDir = 0;
}

// Drops every remembered answer: the node, or something below it, changed.
inline void Yoga_ForgetAnswers(YGNode* node)
{
    node->answers.hasLayoutEntry = false;
    node->answers.measureCount = 0;
    node->answers.measureNext = 0;
    node->answers.runAnswersRun = 0;
}

// Marks the node and its ancestors dirty and drops their answers. A dirty
// node's ancestors are always dirty and hold no answers between runs, so
// the walk stops at the first one that already is.
void Yoga_MarkDirty(YGNode* node);
