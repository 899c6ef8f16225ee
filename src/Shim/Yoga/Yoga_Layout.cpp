// The layout run: the flexible box layout algorithm over one tree, then the
// rounding of the results to the configuration's grid.
//
// Sizes handed to a node are border-box sizes with the node's margins
// already taken off, each with a measure mode: exactly (the size is the
// node's, after its own minimum and maximum), at most (a limit), undefined
// (no bound). A call with `perform` false only measures: it leaves the
// node's size in layout.measured and writes no final result; a call with
// `perform` true also places the children and writes the final position,
// size, margins, padding and overflow of every node below.
//
// One container pass:
// 1. the flex base size of each in-flow child (its basis, else its main
//    size, else one from its aspect ratio, else its content measured with
//    the main axis at most the room, all without the child's own limits);
// 2. lines: one, or, when wrapping, broken where the next hypothetical size
//    would pass the room;
// 3. the room to flex in: the content box along the main axis, or the sum of
//    the hypothetical sizes when that is not fixed, within the node's limits;
// 4. the flexible lengths of each line resolved by the freezing loop (grow
//    or shrink, items that hit a limit frozen and the rest shared again);
// 5. each child laid out at its main size, a line's cross size its largest
//    child, the node's cross size from the lines unless fixed;
// 6. the lines placed across by align-content (a single line is the
//    content box);
// 7. auto margins, then justify-content along each line, align-self across
//    it, stretched children laid out again at the line's cross size,
//    relative offsets;
// 8. absolute children against the padding box.
//
// A node remembers its answers (its last full layout and a few
// measurements) while it is clean: a parent asks its children for their
// content size and then lays them out, and each level above repeats that,
// so the same child is asked the same question several times in a run, or
// one whose answer follows from an earlier one (see AxisAnswers); and a
// later run that asks a clean node the same question gets the same answer.
// The owner's size is part of a question only for a node with percent
// padding or limits.
//
// Most trees use few of the properties: a line without wrapping whose
// children are all plain items (point lengths, no limits, aspect ratio or
// auto margins, in flow) is laid out by the same steps compiled without the
// rest and per main axis, and a plain leaf skips the container steps. Each
// short path computes what the general steps would, in the same order.
#include "Shim/Yoga/Yoga_Node.h"

#include <algorithm>
#include <exception>

namespace {

constexpr int DIM_WIDTH = 0;
constexpr int DIM_HEIGHT = 1;

// Free space below this (in points) is float noise, not overflow.
constexpr float OVERFLOW_EPSILON = 0.001f;

// Hands out run numbers.
uint32_t s_lastGeneration = 0;

// One layout run: its number and root, and the run it was started from
// (a measure function may lay out another tree).
struct CRun {
    uint32_t generation;
    YGNode* root;
    CRun* outer;
};

// The runs in progress, innermost first; each run's guard takes itself off.
CRun* s_activeRuns = nullptr;

// Physical edges of an axis: `lead` is where the flow starts.
struct CAxis {
    int dim;
    int lead;
    int trail;
    bool reverse;
};

// Inlined into its callers: most visits are answered by these steps.
#define YOGA_INLINE inline __attribute__((always_inline))

inline bool Def(float v) { return !std::isnan(v); }
inline float Max0(float v) { return v > 0 ? v : 0; }

float Resolve(YGValue v, float reference)
{
    switch (v.unit) {
    case YGUnitPoint:
        return v.value;
    case YGUnitPercent:
        return v.value * reference * 0.01f;
    case YGUnitUndefined:
    case YGUnitAuto:
        return YGUndefined;
    }
    return YGUndefined;
}

// The slot that sets a physical edge (0..3): start or end by the direction,
// the edge itself, horizontal or vertical, all.
const YGValue& EdgeSlot(const YGValue* edges, int edge, bool rtl)
{
    if (edge == YGEdgeLeft || edge == YGEdgeRight) {
        int logical = (edge == YGEdgeLeft) != rtl ? YGEdgeStart : YGEdgeEnd;
        if (edges[logical].unit != YGUnitUndefined)
            return edges[logical];
        if (edges[edge].unit != YGUnitUndefined)
            return edges[edge];
        if (edges[YGEdgeHorizontal].unit != YGUnitUndefined)
            return edges[YGEdgeHorizontal];
    } else {
        if (edges[edge].unit != YGUnitUndefined)
            return edges[edge];
        if (edges[YGEdgeVertical].unit != YGUnitUndefined)
            return edges[YGEdgeVertical];
    }
    return edges[YGEdgeAll];
}

YGDirection ResolveDirection(const YGNode* node, YGDirection owner)
{
    YGDirection d = node->style.direction;
    if (d == YGDirectionInherit)
        d = owner;
    return d == YGDirectionRTL ? YGDirectionRTL : YGDirectionLTR;
}

CAxis MainAxis(YGFlexDirection fd, bool rtl)
{
    switch (fd) {
    case YGFlexDirectionColumn:
        return {DIM_HEIGHT, YGEdgeTop, YGEdgeBottom, false};
    case YGFlexDirectionColumnReverse:
        return {DIM_HEIGHT, YGEdgeBottom, YGEdgeTop, true};
    case YGFlexDirectionRow:
        return rtl ? CAxis{DIM_WIDTH, YGEdgeRight, YGEdgeLeft, true} : CAxis{DIM_WIDTH, YGEdgeLeft, YGEdgeRight, false};
    case YGFlexDirectionRowReverse:
        return rtl ? CAxis{DIM_WIDTH, YGEdgeLeft, YGEdgeRight, false} : CAxis{DIM_WIDTH, YGEdgeRight, YGEdgeLeft, true};
    }
    return {DIM_HEIGHT, YGEdgeTop, YGEdgeBottom, false};
}

CAxis CrossAxis(const CAxis& main, bool rtl)
{
    if (main.dim == DIM_WIDTH)
        return {DIM_HEIGHT, YGEdgeTop, YGEdgeBottom, false};
    return rtl ? CAxis{DIM_WIDTH, YGEdgeRight, YGEdgeLeft, true} : CAxis{DIM_WIDTH, YGEdgeLeft, YGEdgeRight, false};
}

float ResolveGrow(const CYogaStyle& s)
{
    float g = Def(s.flexGrow) ? s.flexGrow : (s.flex > 0 ? s.flex : 0.0f);
    return g > 0 ? g : 0.0f;
}

float ResolveShrink(const CYogaStyle& s)
{
    float k = Def(s.flexShrink) ? s.flexShrink : (s.flex < 0 ? -s.flex : 0.0f);
    return k > 0 ? k : 0.0f;
}

float Gap(const CYogaStyle& s, YGGutter gutter)
{
    float g = Def(s.gap[gutter]) ? s.gap[gutter] : s.gap[YGGutterAll];
    return Def(g) ? Max0(g) : 0.0f;
}

// An item's alignment across its parent's line.
YGAlign AlignOf(const YGNode* child, const YGNode* parent)
{
    YGAlign a = static_cast<YGAlign>(child->resolved.alignSelf);
    if (a == YGAlignAuto)
        a = static_cast<YGAlign>(parent->resolved.alignItems);
    return a == YGAlignAuto ? YGAlignStretch : a;
}

__attribute__((noinline)) const CYogaResolved& ResolveStyle(YGNode* node, YGDirection ownerDir)
{
    CYogaResolved& r = node->resolved;
    CYogaResolvedEdges& edges = node->edges;
    const CYogaStyle& s = node->style;
    r.valid = true;
    if (node->parent)
        node->parent->plainChildrenDir = 0;
    r.ownerDirection = static_cast<uint8_t>(ownerDir);
    const YGDirection dir = ResolveDirection(node, ownerDir);
    r.direction = static_cast<uint8_t>(dir);
    bool rtl = dir == YGDirectionRTL;
    r.percentPadding = false;
    r.percentMargin = false;
    r.hasOffsets = false;
    r.autoMargins = 0;
    for (int e = 0; e < 4; e++) {
        edges.margin[e] = EdgeSlot(s.margin, e, rtl);
        if (edges.margin[e].unit == YGUnitPercent)
            r.percentMargin = true;
        if (edges.margin[e].unit == YGUnitAuto)
            r.autoMargins = static_cast<uint8_t>(r.autoMargins | (1 << e));
        r.marginPoints[e] = edges.margin[e].unit == YGUnitPoint ? edges.margin[e].value : 0.0f;
        edges.padding[e] = EdgeSlot(s.padding, e, rtl);
        edges.position[e] = EdgeSlot(s.position, e, rtl);
        if (edges.position[e].unit != YGUnitUndefined)
            r.hasOffsets = true;
        float b = EdgeSlot(s.border, e, rtl).value;
        r.border[e] = b > 0 ? b : 0.0f;
        if (edges.padding[e].unit == YGUnitPercent)
            r.percentPadding = true;
        float p = edges.padding[e].unit == YGUnitPoint ? Max0(edges.padding[e].value) : 0.0f;
        r.paddingBorder[e] = p + r.border[e];
    }
    r.flexDirection = static_cast<uint8_t>(s.flexDirection);
    r.justifyContent = static_cast<uint8_t>(s.justifyContent);
    r.alignContent = static_cast<uint8_t>(s.alignContent);
    r.alignItems = static_cast<uint8_t>(s.alignItems);
    r.alignSelf = static_cast<uint8_t>(s.alignSelf);
    r.positionType = static_cast<uint8_t>(s.positionType);
    r.flexWrap = static_cast<uint8_t>(s.flexWrap);
    r.display = static_cast<uint8_t>(s.display);
    r.aspectRatio = s.aspectRatio;
    r.gap[0] = Gap(s, YGGutterColumn);
    r.gap[1] = Gap(s, YGGutterRow);
    r.percentSizes = s.flexBasis.unit == YGUnitPercent || s.dimension[0].unit == YGUnitPercent ||
                     s.dimension[1].unit == YGUnitPercent;
    // The basis in order: a set basis, 0 under a positive flex, else none
    // (the style size or the content then).
    r.basisPoints = s.flexBasis.unit == YGUnitPoint ? s.flexBasis.value
                    : s.flexBasis.unit != YGUnitPercent && s.flex > 0 ? 0.0f
                                                                       : YGUndefined;
    for (int d = 0; d < 2; d++)
        r.dimPoints[d] = s.dimension[d].unit == YGUnitPoint ? s.dimension[d].value : YGUndefined;
    r.grow = ResolveGrow(s);
    r.shrink = ResolveShrink(s);
    r.percentLimits = false;
    r.hasLimits = false;
    for (int d = 0; d < 2; d++) {
        if (s.minDimension[d].unit != YGUnitUndefined || s.maxDimension[d].unit != YGUnitUndefined)
            r.hasLimits = true;
        if (s.minDimension[d].unit == YGUnitPercent || s.maxDimension[d].unit == YGUnitPercent)
            r.percentLimits = true;
        edges.minPoints[d] = s.minDimension[d].unit == YGUnitPoint ? s.minDimension[d].value : YGUndefined;
        edges.maxPoints[d] = s.maxDimension[d].unit == YGUnitPoint ? s.maxDimension[d].value : YGUndefined;
    }
    r.marginAxis[DIM_WIDTH] = r.marginPoints[YGEdgeLeft] + r.marginPoints[YGEdgeRight];
    r.marginAxis[DIM_HEIGHT] = r.marginPoints[YGEdgeTop] + r.marginPoints[YGEdgeBottom];
    r.pbAxis[DIM_WIDTH] = r.paddingBorder[YGEdgeLeft] + r.paddingBorder[YGEdgeRight];
    r.pbAxis[DIM_HEIGHT] = r.paddingBorder[YGEdgeTop] + r.paddingBorder[YGEdgeBottom];
    for (int d = 0; d < 2; d++) {
        float b = Def(r.basisPoints) ? r.basisPoints : r.dimPoints[d];
        r.fixedBasis[d] = !Def(b) ? YGUndefined : b > r.pbAxis[d] ? b : r.pbAxis[d];
    }
    r.ownerSized = r.percentPadding || r.percentLimits;
    r.plainLeaf = !r.hasLimits && !r.percentPadding && !(r.aspectRatio > 0);
    r.plainItem = r.display == YGDisplayFlex && r.positionType != YGPositionTypeAbsolute && !r.percentSizes &&
                  !r.percentMargin && !r.percentPadding && !r.hasLimits && !(r.aspectRatio > 0) && r.autoMargins == 0;
    return r;
}

inline const CYogaResolved& Resolved(YGNode* node, YGDirection ownerDir)
{
    const CYogaResolved& r = node->resolved;
    return r.valid && r.ownerDirection == ownerDir ? r : ResolveStyle(node, ownerDir);
}

// The style width or height, NaN when auto.
inline float StyleSize(const YGNode* node, int dim, float reference)
{
    const CYogaResolved& r = node->resolved;
    return r.percentSizes ? Resolve(node->style.dimension[dim], reference) : r.dimPoints[dim];
}

// Padding plus border of each physical edge; percent padding is of the
// containing box's width.
void PaddingBorderEdges(const YGNode* node, float ownerWidth, float* out)
{
    const CYogaResolved& r = node->resolved;
    for (int e = 0; e < 4; e++) {
        if (r.percentPadding) {
            float p = Resolve(node->edges.padding[e], ownerWidth);
            out[e] = (p > 0 ? p : 0.0f) + r.border[e];
        } else {
            out[e] = r.paddingBorder[e];
        }
    }
}

float PaddingBorderAxis(const YGNode* node, int dim, float ownerWidth)
{
    const CYogaResolved& r = node->resolved;
    int a = dim == DIM_WIDTH ? YGEdgeLeft : YGEdgeTop;
    int b = dim == DIM_WIDTH ? YGEdgeRight : YGEdgeBottom;
    if (!r.percentPadding)
        return r.paddingBorder[a] + r.paddingBorder[b];
    float pb[4];
    PaddingBorderEdges(node, ownerWidth, pb);
    return pb[a] + pb[b];
}

float MarginLength(YGValue slot, float ownerWidth)
{
    float v = Resolve(slot, ownerWidth);
    return Def(v) ? v : 0.0f;
}

// A node's margins against its containing box's width.
void Margins(const YGNode* node, float ownerWidth, float* out)
{
    const CYogaResolved& r = node->resolved;
    if (!r.percentMargin) {
        for (int e = 0; e < 4; e++)
            out[e] = r.marginPoints[e];
        return;
    }
    for (int e = 0; e < 4; e++)
        out[e] = MarginLength(node->edges.margin[e], ownerWidth);
}

float MinLength(const YGNode* node, int dim, float reference)
{
    const CYogaResolved& r = node->resolved;
    return r.percentLimits ? Resolve(node->style.minDimension[dim], reference) : node->edges.minPoints[dim];
}

float MaxLength(const YGNode* node, int dim, float reference)
{
    const CYogaResolved& r = node->resolved;
    return r.percentLimits ? Resolve(node->style.maxDimension[dim], reference) : node->edges.maxPoints[dim];
}

// A border-box size within the node's minimum and maximum (the minimum wins)
// and never below its padding and border. Along `freeDim` only the floor
// applies: a flex base size is measured without the item's own limits.
inline float Bound(const YGNode* node, int dim, float value, float reference, float paddingBorder, int freeDim = -1)
{
    if (node->resolved.hasLimits && dim != freeDim) {
        float mx = MaxLength(node, dim, reference);
        float mn = MinLength(node, dim, reference);
        if (Def(mx) && value > mx)
            value = mx;
        if (Def(mn) && value < mn)
            value = mn;
    }
    return value >= paddingBorder ? value : paddingBorder;
}

// Whether an answer given for one axis's request also answers another:
// the same request; and, within the run that gave it, a smaller limit the
// answer still fits, a limit at least the answer given with no limit, and,
// for a leaf whose content a measure function gives, an exact size equal
// to the answer (content is taken to answer the same when offered exactly
// what it asked for). A later run asks measure functions again whenever a
// question differs.
YOGA_INLINE bool AxisAnswers(float oldSize, int oldMode, float oldResult, float size, YGMeasureMode mode,
                             bool measuredLeaf, bool sameRun)
{
    if (oldMode == mode && Yoga_SameFloat(oldSize, size))
        return true;
    if (!sameRun)
        return false;
    switch (mode) {
    case YGMeasureModeExactly:
        return measuredLeaf && std::fabs(oldResult - size) < 0.0001f;
    case YGMeasureModeAtMost:
        if (oldMode == YGMeasureModeUndefined)
            return size >= oldResult;
        return oldMode == YGMeasureModeAtMost && oldSize > size && oldResult <= size;
    case YGMeasureModeUndefined:
        return false;
    }
    return false;
}

// `owner`: the entry's owner size, null for a node that is not owner sized
// (its questions and entries all have none).
YOGA_INLINE bool Answers(const CYogaCacheEntry& e, const float* owner, float w, YGMeasureMode wm, float h,
                         YGMeasureMode hm, float ow, float oh, YGDirection dir, int freeDim, bool measuredLeaf, uint32_t run)
{
    bool sameRun = e.run == run;
    return e.ownerDirection == dir && e.freeDim == freeDim &&
           (!owner || (Yoga_SameFloat(owner[0], ow) && Yoga_SameFloat(owner[1], oh))) &&
           AxisAnswers(e.width, e.widthMode, e.resultWidth, w, wm, measuredLeaf, sameRun) &&
           AxisAnswers(e.height, e.heightMode, e.resultHeight, h, hm, measuredLeaf, sameRun);
}

// The measure cache's slot after `slot`, round the ring.
inline uint8_t NextSlot(uint8_t slot)
{
    return slot + 1 == YOGA_MEASURE_CACHE_SIZE ? 0 : static_cast<uint8_t>(slot + 1);
}

// Relative offsets: left before right, top before bottom; a static node
// ignores them.
void RelativeOffset(const YGNode* node, float refWidth, float refHeight, float* dx, float* dy)
{
    *dx = 0;
    *dy = 0;
    if (!node->resolved.hasOffsets || node->resolved.positionType == YGPositionTypeStatic)
        return;
    const YGValue* p = node->edges.position;
    float x = Resolve(p[YGEdgeLeft], refWidth);
    if (!Def(x)) {
        float r = Resolve(p[YGEdgeRight], refWidth);
        x = Def(r) ? -r : 0.0f;
    }
    float y = Resolve(p[YGEdgeTop], refHeight);
    if (!Def(y)) {
        float b = Resolve(p[YGEdgeBottom], refHeight);
        y = Def(b) ? -b : 0.0f;
    }
    *dx = x;
    *dy = y;
}

void ZeroLayout(YGNode* node)
{
    CYogaLayout& l = node->layout;
    node->answers.hasLayoutEntry = false;
    l.needsRound = true;
    l.position[0] = l.position[1] = 0;
    l.dimension[0] = l.dimension[1] = 0;
    for (int e = 0; e < 4; e++)
        node->results.margin[e] = node->results.border[e] = node->results.padding[e] = 0;
    l.hadOverflow = false;
    for (YGNode* child : node->children)
        ZeroLayout(child);
}

// `Plain`: the node is a plain item (see CYogaResolved::plainItem) whose
// resolved style was made under `ownerDir`, as every child of a plain line.
template <bool Plain = false>
YOGA_INLINE void LayoutNode(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h, YGMeasureMode hm,
                            float ow, float oh, YGDirection ownerDir, bool perform, int freeDim = -1);
void LayoutUncached(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h, YGMeasureMode hm, float ow,
                    float oh, YGDirection ownerDir, bool perform, int freeDim, bool measuredLeaf);
bool AnswerFromMeasurements(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h, YGMeasureMode hm,
                            float ow, float oh, YGDirection ownerDir, int freeDim, bool measuredLeaf);
void MeasurePlainLeaf(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h, YGMeasureMode hm,
                      YGDirection ownerDir);
// MeasurePlainLeaf's steps, inlined where a plain line measures its
// children.
YOGA_INLINE void MeasurePlainLeafSteps(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h,
                                       YGMeasureMode hm, YGDirection ownerDir);

YOGA_INLINE void MeasureLeaf(YGNode* node, float w, YGMeasureMode wm, float h, YGMeasureMode hm, float pbRow,
                             float pbCol, float ow, float oh, int freeDim)
{
    float* out = node->layout.measured;
    if (wm == YGMeasureModeExactly && hm == YGMeasureModeExactly) {
        out[0] = w;
        out[1] = h;
        return;
    }
    float iw = wm == YGMeasureModeUndefined ? YGUndefined : Max0(w - pbRow);
    float ih = hm == YGMeasureModeUndefined ? YGUndefined : Max0(h - pbCol);
    YGSize size = node->measureFunc(node, iw, wm, ih, hm);
    float mw = Def(size.width) ? size.width : 0.0f;
    float mh = Def(size.height) ? size.height : 0.0f;
    out[0] = wm == YGMeasureModeExactly ? w : Bound(node, DIM_WIDTH, mw + pbRow, ow, pbRow, freeDim);
    out[1] = hm == YGMeasureModeExactly ? h : Bound(node, DIM_HEIGHT, mh + pbCol, oh, pbCol, freeDim);
}

// The flex base size of an in-flow child, border box; `margin` holds its
// margins by physical edge. `Simple`: a plain item of a plain line with no
// set basis or main size (CYogaResolved::fixedBasis is NaN).
template <bool Simple>
YOGA_INLINE float FlexBasis(const CRun& run, YGNode* child, const YGNode* parent, const CAxis& main, const CAxis& cross,
                            const float* inner, const YGMeasureMode* mode, const float* ref, YGDirection dir,
                            const float* margin)
{
    const CYogaResolved& cr = child->resolved;
    const CYogaFlexScratch& f = child->flex;
    if (Simple) {
        // No percentages, aspect ratio, auto margins or wrapping.
        float size[2];
        YGMeasureMode m[2];
        if (Def(inner[main.dim])) {
            size[main.dim] = Max0(inner[main.dim] - f.marginMain);
            m[main.dim] = YGMeasureModeAtMost;
        } else {
            size[main.dim] = YGUndefined;
            m[main.dim] = YGMeasureModeUndefined;
        }
        const float crossStyle = cr.dimPoints[cross.dim];
        if (Def(crossStyle)) {
            size[cross.dim] = crossStyle;
            m[cross.dim] = YGMeasureModeExactly;
        } else if (Def(inner[cross.dim])) {
            size[cross.dim] = Max0(inner[cross.dim] - cr.marginAxis[cross.dim]);
            bool stretch = mode[cross.dim] == YGMeasureModeExactly && AlignOf(child, parent) == YGAlignStretch;
            m[cross.dim] = stretch ? YGMeasureModeExactly : YGMeasureModeAtMost;
        } else {
            size[cross.dim] = YGUndefined;
            m[cross.dim] = YGMeasureModeUndefined;
        }
        LayoutNode<true>(run, child, size[0], m[0], size[1], m[1], ref[0], ref[1], dir, false, main.dim);
        float measured = child->layout.measured[main.dim];
        return measured > f.pbMain ? measured : f.pbMain;
    }
    float b = cr.basisPoints;
    if (cr.percentSizes && child->style.flexBasis.unit == YGUnitPercent)
        b = Resolve(child->style.flexBasis, ref[main.dim]);
    if (!Def(b))
        b = StyleSize(child, main.dim, ref[main.dim]);
    if (!Def(b) && cr.aspectRatio > 0) {
        // The main size from a fixed cross size: its own, or the line's.
        float c = StyleSize(child, cross.dim, ref[cross.dim]);
        if (!Def(c) && mode[cross.dim] == YGMeasureModeExactly && AlignOf(child, parent) == YGAlignStretch &&
            !(f.autoMargins & ((1 << cross.lead) | (1 << cross.trail))))
            c = Max0(inner[cross.dim] - margin[cross.lead] - margin[cross.trail]);
        if (Def(c))
            b = main.dim == DIM_WIDTH ? c * cr.aspectRatio : c / cr.aspectRatio;
    }
    if (Def(b))
        return b > f.pbMain ? b : f.pbMain;

    // The content size, with the main axis at most the room on offer.
    float size[2];
    YGMeasureMode m[2];
    float marginCross = margin[cross.lead] + margin[cross.trail];
    if (Def(inner[main.dim])) {
        size[main.dim] = Max0(inner[main.dim] - f.marginMain);
        m[main.dim] = YGMeasureModeAtMost;
    } else {
        size[main.dim] = YGUndefined;
        m[main.dim] = YGMeasureModeUndefined;
    }
    float crossStyle = StyleSize(child, cross.dim, ref[cross.dim]);
    if (Def(crossStyle)) {
        size[cross.dim] = crossStyle;
        m[cross.dim] = YGMeasureModeExactly;
    } else if (Def(inner[cross.dim])) {
        size[cross.dim] = Max0(inner[cross.dim] - marginCross);
        bool stretch = mode[cross.dim] == YGMeasureModeExactly && AlignOf(child, parent) == YGAlignStretch &&
                       parent->resolved.flexWrap == YGWrapNoWrap &&
                       !(f.autoMargins & ((1 << cross.lead) | (1 << cross.trail)));
        m[cross.dim] = stretch ? YGMeasureModeExactly : YGMeasureModeAtMost;
    } else {
        size[cross.dim] = YGUndefined;
        m[cross.dim] = YGMeasureModeUndefined;
    }
    LayoutNode(run, child, size[0], m[0], size[1], m[1], ref[0], ref[1], dir, false, main.dim);
    float measured = child->layout.measured[main.dim];
    return measured > f.pbMain ? measured : f.pbMain;
}

// The freezing loop over the in-flow children of one line, children
// [begin, end): sets each flex.target, which holds the hypothetical main
// size on entry. `hypothetical` is the line's sum of the outer hypothetical
// sizes and the gaps.
template <bool Simple>
void ResolveFlexibleLengths(YGNode* node, size_t begin, size_t end, float room, float hypothetical, float gaps)
{
    YGNode* const* kids = node->children.data();
    // Nothing to flex: every target stays its hypothetical size.
    if (room == hypothetical)
        return;
    const bool growing = hypothetical < room;

    // Sums over the unfrozen items, and the fixed part of the used space.
    float fixedUsed = gaps;
    float frozenTargets = 0;
    float unfrozenBasis = 0;
    float factors = 0;
    float scaled = 0;
    int unfrozen = 0;
    for (size_t i = begin; i < end; i++) {
        YGNode* c = kids[i];
        CYogaFlexScratch& f = c->flex;
        if (!Simple && !f.inFlow)
            continue;
        fixedUsed += f.marginMain;
        f.factor = growing ? c->resolved.grow : c->resolved.shrink;
        // A plain line's targets are still its base sizes.
        f.frozen = Simple ? !(f.factor > 0)
                          : !(f.factor > 0) || (growing && f.basis > f.target) || (!growing && f.basis < f.target);
        if (f.frozen) {
            frozenTargets += f.target;
        } else {
            unfrozen++;
            unfrozenBasis += f.basis;
            factors += f.factor;
            scaled += f.factor * f.basis;
        }
    }
    const float initialFree = room - fixedUsed - frozenTargets - unfrozenBasis;

    while (unfrozen > 0) {
        float remaining = room - fixedUsed - frozenTargets - unfrozenBasis;
        if (factors < 1) {
            float share = initialFree * factors;
            if (std::fabs(share) < std::fabs(remaining))
                remaining = share;
        }
        float violation = 0;
        for (size_t i = begin; i < end; i++) {
            YGNode* c = kids[i];
            CYogaFlexScratch& f = c->flex;
            if ((!Simple && !f.inFlow) || f.frozen)
                continue;
            float t = f.basis;
            if (growing)
                t += factors > 0 ? remaining * f.factor / factors : 0;
            else
                t += scaled > 0 ? remaining * f.factor * f.basis / scaled : 0;
            float clamped = t;
            if (!Simple && Def(f.maxMain) && clamped > f.maxMain)
                clamped = f.maxMain;
            if (!Simple && Def(f.minMain) && clamped < f.minMain)
                clamped = f.minMain;
            if (!(clamped >= f.pbMain))
                clamped = f.pbMain;
            f.violation = clamped - t;
            f.target = clamped;
            violation += f.violation;
        }
        // No violation freezes every item: the targets are final.
        if (violation == 0)
            return;
        // Freeze by the sign of the total violation, and sum what is left.
        frozenTargets = 0;
        unfrozenBasis = 0;
        factors = 0;
        scaled = 0;
        unfrozen = 0;
        for (size_t i = begin; i < end; i++) {
            YGNode* c = kids[i];
            CYogaFlexScratch& f = c->flex;
            if (!Simple && !f.inFlow)
                continue;
            if (!f.frozen &&
                (violation == 0 || (violation > 0 && f.violation > 0) || (violation < 0 && f.violation < 0)))
                f.frozen = true;
            if (f.frozen) {
                frozenTargets += f.target;
            } else {
                unfrozen++;
                unfrozenBasis += f.basis;
                factors += f.factor;
                scaled += f.factor * f.basis;
            }
        }
    }
}

// One flex line: in-flow children among [begin, end).
struct CLine {
    size_t begin;
    size_t end;
    int count;           // in-flow items
    float hypothetical;  // outer hypothetical sizes plus gaps
    float used;          // outer flexed sizes plus gaps
    float cross;         // the line's cross size
    float crossPos;      // from the content box's cross start, along the lines
};

CAxis Flip(const CAxis& a) { return {a.dim, a.trail, a.lead, !a.reverse}; }

// Where an absolute child without offsets on an axis sits: as the sole item
// of its parent would (kind 0 start, 1 centre, 2 end).
float StaticPosition(const CAxis& axis, float parentSize, const float* pb, float childSize, const float* margin,
                     int kind)
{
    float inner = parentSize - pb[axis.lead] - pb[axis.trail];
    float free = inner - childSize - margin[axis.lead] - margin[axis.trail];
    float flow = pb[axis.lead] + margin[axis.lead] + (kind == 1 ? free / 2 : kind == 2 ? free : 0.0f);
    return axis.reverse ? parentSize - flow - childSize : flow;
}

// An absolute child: sized by its style, or stretched between two offsets,
// or to its content (within the padding box on the cross axis); placed by
// its offsets from the
// padding box's edges (inside the border), percentages of that box's size.
void LayoutAbsolute(const CRun& run, YGNode* node, YGNode* child, YGDirection dir, const float* size, const float* pb,
                    const CAxis& main, const CAxis& lines)
{
    const CYogaResolved& r = node->resolved;
    const float* border = r.border;
    float box[2] = {Max0(size[0] - border[YGEdgeLeft] - border[YGEdgeRight]),
                    Max0(size[1] - border[YGEdgeTop] - border[YGEdgeBottom])};
    float margin[4];
    Margins(child, box[DIM_WIDTH], margin);
    const YGValue* offsets = child->edges.position;
    float lead[2] = {Resolve(offsets[YGEdgeLeft], box[0]), Resolve(offsets[YGEdgeTop], box[1])};
    float trail[2] = {Resolve(offsets[YGEdgeRight], box[0]), Resolve(offsets[YGEdgeBottom], box[1])};
    float want[2];
    YGMeasureMode m[2];
    for (int d = 0; d < 2; d++) {
        int a = d == DIM_WIDTH ? YGEdgeLeft : YGEdgeTop;
        int b = d == DIM_WIDTH ? YGEdgeRight : YGEdgeBottom;
        want[d] = Resolve(child->style.dimension[d], box[d]);
        if (!Def(want[d]) && Def(lead[d]) && Def(trail[d]))
            want[d] = Max0(box[d] - lead[d] - trail[d] - margin[a] - margin[b]);
    }
    float ar = child->style.aspectRatio;
    if (ar > 0 && Def(want[0]) != Def(want[1])) {
        if (Def(want[0]))
            want[1] = want[0] / ar;
        else
            want[0] = want[1] * ar;
    }
    for (int d = 0; d < 2; d++) {
        int a = d == DIM_WIDTH ? YGEdgeLeft : YGEdgeTop;
        int b = d == DIM_WIDTH ? YGEdgeRight : YGEdgeBottom;
        if (Def(want[d])) {
            m[d] = YGMeasureModeExactly;
        } else if (d == main.dim) {
            // Along the parent's main axis the content decides, unbounded
            // (a scrolled list taller than its viewport); only the cross
            // axis is held to the padding box.
            want[d] = YGUndefined;
            m[d] = YGMeasureModeUndefined;
        } else {
            want[d] = Max0(box[d] - (Def(lead[d]) ? lead[d] : 0.0f) - (Def(trail[d]) ? trail[d] : 0.0f) - margin[a] -
                           margin[b]);
            m[d] = YGMeasureModeAtMost;
        }
    }
    LayoutNode(run, child, want[0], m[0], want[1], m[1], box[0], box[1], dir, true);

    CYogaLayout& cl = child->layout;
    for (int d = 0; d < 2; d++) {
        int a = d == DIM_WIDTH ? YGEdgeLeft : YGEdgeTop;
        int b = d == DIM_WIDTH ? YGEdgeRight : YGEdgeBottom;
        float c = cl.dimension[d];
        if (Def(lead[d])) {
            cl.position[d] = border[a] + lead[d] + margin[a];
        } else if (Def(trail[d])) {
            cl.position[d] = size[d] - border[b] - trail[d] - margin[b] - c;
        } else {
            int kind = 0;
            if (d == main.dim) {
                YGJustify j = static_cast<YGJustify>(node->resolved.justifyContent);
                kind = j == YGJustifyCenter || j == YGJustifySpaceAround || j == YGJustifySpaceEvenly ? 1
                       : j == YGJustifyFlexEnd                                                     ? 2
                                                                                                   : 0;
                cl.position[d] = StaticPosition(main, size[d], pb, c, margin, kind);
            } else {
                YGAlign al = AlignOf(child, node);
                kind = al == YGAlignCenter ? 1 : al == YGAlignFlexEnd ? 2 : 0;
                cl.position[d] = StaticPosition(lines, size[d], pb, c, margin, kind);
            }
        }
    }
    for (int e = 0; e < 4; e++)
        child->results.margin[e] = margin[e];
}

// A plain leaf (see CYogaResolved::plainLeaf) at exact sizes: those sizes,
// never below its padding and border.
inline void LayoutExactPlainLeaf(YGNode* node, float w, float h, bool perform)
{
    const CYogaResolved& r = node->resolved;
    CYogaLayout& l = node->layout;
    const float* pb = r.paddingBorder;
    const float pbRow = pb[YGEdgeLeft] + pb[YGEdgeRight];
    const float pbCol = pb[YGEdgeTop] + pb[YGEdgeBottom];
    l.measured[0] = w >= pbRow ? w : pbRow;
    l.measured[1] = h >= pbCol ? h : pbCol;
    if (perform) {
        l.direction = r.direction;
        l.hadOverflow = false;
        for (int e = 0; e < 4; e++) {
            node->results.padding[e] = pb[e] - r.border[e];
            node->results.border[e] = r.border[e];
        }
        l.dimension[0] = l.measured[0];
        l.dimension[1] = l.measured[1];
        node->answers.hasLayoutEntry = false;  // no longer the last full layout
        l.needsRound = true;
    }
}

// LayoutImpl's steps for a leaf without limits, percent padding or aspect
// ratio: its padding and border, then its content.
inline void LayoutPlainLeaf(YGNode* node, float w, YGMeasureMode wm, float h, YGMeasureMode hm, float ow, float oh,
                            bool perform, int freeDim)
{
    const CYogaResolved& r = node->resolved;
    CYogaLayout& l = node->layout;
    const float* pb = r.paddingBorder;
    if (perform) {
        for (int e = 0; e < 4; e++) {
            node->results.padding[e] = pb[e] - r.border[e];
            node->results.border[e] = r.border[e];
        }
        l.direction = r.direction;
        l.hadOverflow = false;
    }
    const float pbRow = pb[YGEdgeLeft] + pb[YGEdgeRight];
    const float pbCol = pb[YGEdgeTop] + pb[YGEdgeBottom];
    if (wm == YGMeasureModeExactly)
        w = w >= pbRow ? w : pbRow;
    if (hm == YGMeasureModeExactly)
        h = h >= pbCol ? h : pbCol;
    if (node->measureFunc) {
        MeasureLeaf(node, w, wm, h, hm, pbRow, pbCol, ow, oh, freeDim);
    } else {
        l.measured[0] = wm == YGMeasureModeExactly ? w : pbRow;
        l.measured[1] = hm == YGMeasureModeExactly ? h : pbCol;
    }
}

// `Simple`: no wrapping, and every child is a plain item (see
// CYogaResolved::plainItem), so the steps for hidden, absolute and
// auto-margined children, aspect ratios and several lines drop out.
// `MainDim`: the main axis's dimension when known here, else -1.
template <bool Simple, int MainDim>
void LayoutImpl(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h, YGMeasureMode hm, float ow,
                float oh, YGDirection ownerDir, bool perform, int freeDim)
{
    CYogaLayout& l = node->layout;
    const CYogaResolved& r = Resolved(node, ownerDir);
    const YGDirection dir = static_cast<YGDirection>(r.direction);
    const bool rtl = dir == YGDirectionRTL;
    const float ownerRef[2] = {ow, oh};

    float pb[4];
    PaddingBorderEdges(node, ow, pb);
    if (perform) {
        for (int e = 0; e < 4; e++) {
            node->results.padding[e] = pb[e] - r.border[e];
            node->results.border[e] = r.border[e];
        }
    }
    const float pbAxis[2] = {pb[YGEdgeLeft] + pb[YGEdgeRight], pb[YGEdgeTop] + pb[YGEdgeBottom]};
    if (perform) {
        l.direction = static_cast<uint8_t>(dir);
        l.hadOverflow = false;
    }

    float avail[2] = {w, h};
    YGMeasureMode mode[2] = {wm, hm};
    // An aspect ratio gives the size that is not fixed from the one that is.
    if (r.aspectRatio > 0 && (wm == YGMeasureModeExactly) != (hm == YGMeasureModeExactly)) {
        int fixed = wm == YGMeasureModeExactly ? DIM_WIDTH : DIM_HEIGHT;
        int other = 1 - fixed;
        float v = Bound(node, fixed, avail[fixed], ownerRef[fixed], pbAxis[fixed]);
        avail[other] = fixed == DIM_WIDTH ? v / r.aspectRatio : v * r.aspectRatio;
        mode[other] = YGMeasureModeExactly;
        wm = mode[0];
        hm = mode[1];
    }
    for (int d = 0; d < 2; d++) {
        if (mode[d] == YGMeasureModeExactly) {
            avail[d] = Bound(node, d, avail[d], ownerRef[d], pbAxis[d]);
        } else if (mode[d] == YGMeasureModeAtMost && d != freeDim) {
            float mx = MaxLength(node, d, ownerRef[d]);
            if (Def(mx) && mx < avail[d])
                avail[d] = mx;
        }
    }

    if (node->children.empty()) {
        if (node->measureFunc) {
            MeasureLeaf(node, avail[0], wm, avail[1], hm, pbAxis[0], pbAxis[1], ow, oh, freeDim);
        } else {
            for (int d = 0; d < 2; d++)
                l.measured[d] =
                    mode[d] == YGMeasureModeExactly ? avail[d] : Bound(node, d, pbAxis[d], ownerRef[d], pbAxis[d], freeDim);
        }
        return;
    }
    if (!perform && wm == YGMeasureModeExactly && hm == YGMeasureModeExactly) {
        l.measured[0] = avail[0];
        l.measured[1] = avail[1];
        return;
    }

    CAxis main = MainAxis(static_cast<YGFlexDirection>(r.flexDirection), rtl);
    CAxis cross = CrossAxis(main, rtl);
    if (MainDim >= 0) {
        main.dim = MainDim;
        cross.dim = 1 - MainDim;
    }
    const int md = main.dim;
    const int cd = cross.dim;
    const bool wrap = !Simple && r.flexWrap != YGWrapNoWrap;
    // Lines stack along `lines`: the cross axis, from its far side under
    // wrap-reverse.
    const CAxis lines = r.flexWrap == YGWrapWrapReverse ? Flip(cross) : cross;
    float inner[2];
    float ref[2];  // what the children's percentages resolve against
    for (int d = 0; d < 2; d++) {
        inner[d] = mode[d] == YGMeasureModeUndefined ? YGUndefined : Max0(avail[d] - pbAxis[d]);
        ref[d] = mode[d] == YGMeasureModeExactly ? inner[d] : YGUndefined;
    }
    const float gapMain = r.gap[md == DIM_WIDTH ? 0 : 1];
    const float gapCross = r.gap[md == DIM_WIDTH ? 1 : 0];
    YGNode* const* kids = node->children.data();
    const size_t n = node->children.size();

    // The first pass below reads each child's resolved style and writes its scratch:
    // ask for those lines before the first child is reached.
    for (size_t i = 0; i < n; i++) {
        __builtin_prefetch(&kids[i]->resolved.fixedBasis);
        if (!Simple)
            __builtin_prefetch(&kids[i]->flex.margin, 1);
        __builtin_prefetch(&kids[i]->flex.inFlow, 1);
    }

    // 1. Flex base sizes and hypothetical main sizes.
    int count = 0;
    float hypothetical = 0;
    for (size_t i = 0; i < n; i++) {
        YGNode* child = kids[i];
        CYogaFlexScratch& f = child->flex;
        const CYogaResolved& cr = Simple ? child->resolved : Resolved(child, dir);
        if (Simple) {
            // Point margins, padding and sizes, no limits: a set basis or
            // main size is the flex base size within the padding. Every
            // child is in flow (the steps below do not read inFlow or
            // absolute) without auto margins, and its margins are read
            // from its resolved style (f.margin and f.autoMargins are not
            // written).
            count++;
            f.marginMain = cr.marginAxis[md];
            f.pbMain = cr.pbAxis[md];
            // No limits: the flexible-length loop reads no minMain or
            // maxMain, and the base size is the hypothetical size.
            const float b = cr.fixedBasis[md];
            f.basis = Def(b) ? b
                             : FlexBasis<true>(run, child, node, main, cross, inner, mode, ref, dir, cr.marginPoints);
            f.target = f.basis;
            hypothetical += f.target + f.marginMain;
            continue;
        }
        bool shown = cr.display != YGDisplayNone;
        f.absolute = shown && cr.positionType == YGPositionTypeAbsolute;
        f.inFlow = shown && !f.absolute;
        if (!shown) {
            if (perform)
                ZeroLayout(child);
            continue;
        }
        if (f.absolute)
            continue;
        count++;
        {
            Margins(child, ref[DIM_WIDTH], f.margin);
            f.autoMargins = cr.autoMargins;
            f.marginMain = f.margin[main.lead] + f.margin[main.trail];
            f.pbMain = PaddingBorderAxis(child, md, ref[DIM_WIDTH]);
            f.minMain = MinLength(child, md, ref[md]);
            f.maxMain = MaxLength(child, md, ref[md]);
            f.basis = FlexBasis<false>(run, child, node, main, cross, inner, mode, ref, dir, f.margin);
            f.target = Bound(child, md, f.basis, ref[md], f.pbMain);
        }
        hypothetical += f.target + f.marginMain;
    }
    hypothetical += count > 1 ? gapMain * static_cast<float>(count - 1) : 0.0f;

    // 2. Lines: one, or broken where the next item would pass the room.
    CLine single = {0, n, 0, 0, 0, 0, 0};
    std::vector<CLine> broken;
    CLine* line = &single;
    size_t lineCount = 1;
    if (wrap && Def(inner[md])) {
        CLine current = {0, 0, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < n; i++) {
            const CYogaFlexScratch& f = kids[i]->flex;
            if (!Simple && !f.inFlow)
                continue;
            float outer = f.target + f.marginMain;
            if (current.count > 0 && current.hypothetical + gapMain + outer > inner[md] + OVERFLOW_EPSILON) {
                current.end = i;
                broken.push_back(current);
                current = {i, i, 0, 0, 0, 0, 0};
            }
            current.hypothetical += (current.count > 0 ? gapMain : 0.0f) + outer;
            current.count++;
        }
        current.end = n;
        broken.push_back(current);
        line = broken.data();
        lineCount = broken.size();
    } else {
        single.count = count;
        single.hypothetical = hypothetical;
    }

    // 3. The room along the main axis: fixed, or the content within the
    // limit and the node's own bounds.
    float room;
    if (mode[md] == YGMeasureModeExactly) {
        room = inner[md];
    } else {
        room = hypothetical;
        if (mode[md] == YGMeasureModeAtMost && room > inner[md])
            room = inner[md];
        float mx = md == freeDim ? YGUndefined : MaxLength(node, md, ownerRef[md]);
        float mn = md == freeDim ? YGUndefined : MinLength(node, md, ownerRef[md]);
        if (Def(mx) && room > mx - pbAxis[md])
            room = mx - pbAxis[md];
        if (Def(mn) && room < mn - pbAxis[md])
            room = mn - pbAxis[md];
        room = Max0(room);
    }

    const float mainSize =
        mode[md] == YGMeasureModeExactly ? avail[md] : Bound(node, md, room + pbAxis[md], ownerRef[md], pbAxis[md], freeDim);
    // A measurement with the cross size fixed needs nothing more: the main
    // size follows from the room, whatever the items flex to.
    if (!perform && mode[cd] == YGMeasureModeExactly) {
        l.measured[md] = mainSize;
        l.measured[cd] = avail[cd];
        return;
    }

    // 4. Flexible lengths, line by line.
    for (size_t k = 0; k < lineCount; k++) {
        CLine& ln = line[k];
        float gaps = ln.count > 1 ? gapMain * static_cast<float>(ln.count - 1) : 0.0f;
        ResolveFlexibleLengths<Simple>(node, ln.begin, ln.end, room, ln.hypothetical, gaps);
        // Read by the placement only.
        if (!perform)
            continue;
        ln.used = gaps;
        for (size_t i = ln.begin; i < ln.end; i++)
            if (Simple || kids[i]->flex.inFlow)
                ln.used += kids[i]->flex.target + kids[i]->flex.marginMain;
    }

    // 5. Cross sizes. An aspect ratio gives a child's cross size from its
    // main size. A child that stretches to a line whose size is not known
    // yet is measured now and laid out once the line is known.
    const bool lineKnown = !wrap && mode[cd] == YGMeasureModeExactly;
    for (size_t k = 0; k < lineCount; k++) {
        CLine& ln = line[k];
        ln.cross = 0;
        for (size_t i = ln.begin; i < ln.end; i++) {
            YGNode* child = kids[i];
            CYogaFlexScratch& f = child->flex;
            if (!Simple && !f.inFlow)
                continue;
            const float* margin = Simple ? child->resolved.marginPoints : f.margin;
            float marginCross = Simple ? child->resolved.marginAxis[cd] : margin[cross.lead] + margin[cross.trail];
            const float childRatio = child->resolved.aspectRatio;
            float crossStyle = Simple ? child->resolved.dimPoints[cd] : StyleSize(child, cd, ref[cd]);
            if (!Simple && !Def(crossStyle) && childRatio > 0)
                crossStyle = md == DIM_WIDTH ? f.target / childRatio : f.target * childRatio;
            bool autoCross = !Simple && f.autoMargins & ((1 << cross.lead) | (1 << cross.trail));
            bool stretch = !Def(crossStyle) && !autoCross && AlignOf(child, node) == YGAlignStretch;
            f.stretchLater = stretch && !lineKnown;
            float size[2];
            YGMeasureMode m[2];
            size[md] = f.target;
            m[md] = YGMeasureModeExactly;
            if (Def(crossStyle)) {
                size[cd] = crossStyle;
                m[cd] = YGMeasureModeExactly;
            } else if (Def(inner[cd])) {
                size[cd] = Max0(inner[cd] - marginCross);
                m[cd] = stretch && lineKnown ? YGMeasureModeExactly : YGMeasureModeAtMost;
            } else {
                size[cd] = YGUndefined;
                m[cd] = YGMeasureModeUndefined;
            }
            const bool performChild = perform && !f.stretchLater;
            if (Simple && m[cd] == YGMeasureModeExactly && child->children.empty()) {
                // A plain item is a plain leaf. Only its cross size is read
                // now, so a measurement of it writes nothing.
                if (!performChild) {
                    const float pbCross = child->resolved.pbAxis[cd];
                    ln.cross = std::max(ln.cross, (size[cd] >= pbCross ? size[cd] : pbCross) + marginCross);
                    continue;
                }
                LayoutExactPlainLeaf(child, size[0], size[1], true);
            } else {
                LayoutNode<Simple>(run, child, size[0], m[0], size[1], m[1], ref[0], ref[1], dir, performChild);
            }
            ln.cross = std::max(ln.cross, child->layout.measured[cd] + marginCross);
        }
    }
    float linesCross = lineCount > 1 ? gapCross * static_cast<float>(lineCount - 1) : 0.0f;
    for (size_t k = 0; k < lineCount; k++)
        linesCross += line[k].cross;
    float crossSize;
    if (mode[cd] == YGMeasureModeExactly) {
        crossSize = avail[cd];
    } else {
        float content = linesCross;
        if (mode[cd] == YGMeasureModeAtMost && content > inner[cd])
            content = inner[cd];
        crossSize = Bound(node, cd, content + pbAxis[cd], ownerRef[cd], pbAxis[cd], freeDim);
    }
    const float crossInner = Max0(crossSize - pbAxis[cd]);
    l.measured[md] = mainSize;
    l.measured[cd] = crossSize;
    if (!perform)
        return;

    // 6. The lines across: a single line is the content box; several share
    // it by align-content.
    bool overflow = false;
    if (!wrap) {
        line[0].cross = crossInner;
        line[0].crossPos = 0;
    } else {
        float free = crossInner - linesCross;
        overflow = free < -OVERFLOW_EPSILON;
        float lead = 0;
        float between = 0;
        float extra = 0;
        float lc = static_cast<float>(lineCount);
        switch (static_cast<YGAlign>(r.alignContent)) {
        case YGAlignCenter:
            lead = free / 2;
            break;
        case YGAlignFlexEnd:
            lead = free;
            break;
        case YGAlignStretch:
            if (free > 0)
                extra = free / lc;
            break;
        case YGAlignSpaceBetween:
            if (free > 0 && lineCount > 1)
                between = free / (lc - 1);
            break;
        case YGAlignSpaceAround:
            if (free > 0) {
                between = free / lc;
                lead = between / 2;
            }
            break;
        case YGAlignSpaceEvenly:
            if (free > 0) {
                between = free / (lc + 1);
                lead = between;
            }
            break;
        case YGAlignAuto:
        case YGAlignFlexStart:
        case YGAlignBaseline:
            break;
        }
        float pos = lead;
        for (size_t k = 0; k < lineCount; k++) {
            line[k].cross += extra;
            line[k].crossPos = pos;
            pos += line[k].cross + gapCross + between;
        }
    }

    // 7. Placement, line by line. Auto margins take the free space before
    // justify-content does; free space left by items that overflow puts them
    // at the start for the space-* values, as their safe fallback.
    const float mainInner = Max0(mainSize - pbAxis[md]);
    for (size_t k = 0; k < lineCount; k++) {
        const CLine& ln = line[k];
        float free = mainInner - ln.used;
        if (free < -OVERFLOW_EPSILON)
            overflow = true;
        int autos = 0;
        for (size_t i = ln.begin; !Simple && i < ln.end; i++) {
            const CYogaFlexScratch& f = kids[i]->flex;
            if (f.inFlow)
                autos += ((f.autoMargins >> main.lead) & 1) + ((f.autoMargins >> main.trail) & 1);
        }
        float autoShare = 0;
        if (autos > 0) {
            autoShare = free > 0 ? free / static_cast<float>(autos) : 0.0f;
            free = 0;
        }
        float lead = 0;
        float between = 0;
        switch (static_cast<YGJustify>(r.justifyContent)) {
        case YGJustifyFlexStart:
            break;
        case YGJustifyCenter:
            lead = free / 2;
            break;
        case YGJustifyFlexEnd:
            lead = free;
            break;
        case YGJustifySpaceBetween:
            if (free > 0 && ln.count > 1)
                between = free / static_cast<float>(ln.count - 1);
            break;
        case YGJustifySpaceAround:
            if (free > 0 && ln.count > 0) {
                between = free / static_cast<float>(ln.count);
                lead = between / 2;
            }
            break;
        case YGJustifySpaceEvenly:
            if (free > 0) {
                between = free / static_cast<float>(ln.count + 1);
                lead = between;
            }
            break;
        }

        float pos = pb[main.lead] + lead;
        for (size_t i = ln.begin; i < ln.end; i++) {
            YGNode* child = kids[i];
            CYogaFlexScratch& f = child->flex;
            if (!Simple && !f.inFlow)
                continue;
            const float* margin = Simple ? child->resolved.marginPoints : f.margin;
            float marginCross = Simple ? child->resolved.marginAxis[cd] : margin[cross.lead] + margin[cross.trail];
            if (f.stretchLater) {
                float size[2];
                size[md] = f.target;
                size[cd] = Max0(ln.cross - marginCross);
                LayoutNode<Simple>(run, child, size[0], YGMeasureModeExactly, size[1], YGMeasureModeExactly, ref[0],
                                   ref[1], dir, true);
            }
            CYogaLayout& cl = child->layout;
            float childMain = cl.dimension[md];
            float childCross = cl.dimension[cd];
            if (cl.hadOverflow || childCross + marginCross > ln.cross + OVERFLOW_EPSILON)
                overflow = true;

            const bool autoMainLead = !Simple && ((f.autoMargins >> main.lead) & 1);
            const bool autoMainTrail = !Simple && ((f.autoMargins >> main.trail) & 1);
            pos += margin[main.lead] + (autoMainLead ? autoShare : 0.0f);
            float flowMain = pos;
            pos += childMain + margin[main.trail] + (autoMainTrail ? autoShare : 0.0f) + gapMain + between;

            float crossFree = ln.cross - childCross - marginCross;
            bool autoLead = !Simple && ((f.autoMargins >> lines.lead) & 1);
            bool autoTrail = !Simple && ((f.autoMargins >> lines.trail) & 1);
            float offset = 0;
            if (autoLead || autoTrail) {
                float room = Max0(crossFree);
                offset = autoLead && autoTrail ? room / 2 : autoLead ? room : 0.0f;
            } else {
                switch (AlignOf(child, node)) {
                case YGAlignCenter:
                    offset = crossFree / 2;
                    break;
                case YGAlignFlexEnd:
                    offset = crossFree;
                    break;
                case YGAlignAuto:
                case YGAlignFlexStart:
                case YGAlignStretch:
                case YGAlignBaseline:
                case YGAlignSpaceBetween:
                case YGAlignSpaceAround:
                case YGAlignSpaceEvenly:
                    break;
                }
            }
            float flowCross = pb[lines.lead] + ln.crossPos + margin[lines.lead] + offset;

            cl.position[md] = main.reverse ? mainSize - flowMain - childMain : flowMain;
            cl.position[cd] = lines.reverse ? crossSize - flowCross - childCross : flowCross;
            for (int e = 0; e < 4; e++)
                child->results.margin[e] = margin[e];
            float dx, dy;
            RelativeOffset(child, ref[DIM_WIDTH], ref[DIM_HEIGHT], &dx, &dy);
            cl.position[DIM_WIDTH] += dx;
            cl.position[DIM_HEIGHT] += dy;
        }
    }

    // 8. Absolute children, against the padding box of the final size.
    const float size[2] = {l.measured[0], l.measured[1]};
    for (size_t i = 0; !Simple && i < n; i++) {
        YGNode* child = kids[i];
        if (!child->flex.absolute)
            continue;
        LayoutAbsolute(run, node, child, dir, size, pb, main, lines);
        if (child->layout.hadOverflow)
            overflow = true;
    }
    l.hadOverflow = overflow;
}
template <bool Plain>
YOGA_INLINE void LayoutNode(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h, YGMeasureMode hm,
                            float ow, float oh, YGDirection ownerDir, bool perform, int freeDim)
{
    CYogaLayout& l = node->layout;
    const CYogaResolved& r = Plain ? node->resolved : Resolved(node, ownerDir);
    // Without limits on that axis a measurement free of them is any other.
    // A plain item has no limits, no owner size, and as a leaf is a plain
    // leaf.
    if (Plain ||
        (freeDim >= 0 && (!r.hasLimits || (!r.percentLimits && !Def(node->edges.minPoints[freeDim]) &&
                                           !Def(node->edges.maxPoints[freeDim])))))
        freeDim = -1;
    if (Plain || !r.ownerSized)
        ow = oh = YGUndefined;
    // A leaf at fixed sizes is those sizes within its limits.
    if (wm == YGMeasureModeExactly && hm == YGMeasureModeExactly && node->children.empty()) {
        if (Plain || r.plainLeaf) {
            LayoutExactPlainLeaf(node, w, h, perform);
            return;
        }
        float pb[4];
        PaddingBorderEdges(node, ow, pb);
        l.measured[0] = Bound(node, DIM_WIDTH, w, ow, pb[YGEdgeLeft] + pb[YGEdgeRight], freeDim);
        l.measured[1] = Bound(node, DIM_HEIGHT, h, oh, pb[YGEdgeTop] + pb[YGEdgeBottom], freeDim);
        if (perform) {
            l.direction = r.direction;
            l.hadOverflow = false;
            for (int e = 0; e < 4; e++) {
                node->results.padding[e] = pb[e] - r.border[e];
                node->results.border[e] = r.border[e];
            }
            l.dimension[0] = l.measured[0];
            l.dimension[1] = l.measured[1];
            node->answers.hasLayoutEntry = false;  // no longer the last full layout
            l.needsRound = true;
        }
        return;
    }
    // The last full layout answers a measurement too, and a full layout
    // whose results (its children's included) are still in place.
    const bool measuredLeaf = node->measureFunc && node->children.empty();
    if (node->answers.hasLayoutEntry &&
        Answers(l.layoutEntry, !Plain && r.ownerSized ? node->answerOwner[YOGA_LAYOUT_ANSWER] : nullptr, w, wm, h, hm,
                ow, oh, ownerDir, freeDim, measuredLeaf, run.generation)) {
        l.measured[0] = l.layoutEntry.resultWidth;
        l.measured[1] = l.layoutEntry.resultHeight;
        if (perform) {
            l.dimension[0] = l.measured[0];
            l.dimension[1] = l.measured[1];
        }
        return;
    }
    if (!perform && measuredLeaf && (Plain || r.plainLeaf)) {
        // No owner size and no limits: the entries, then MeasurePlainLeaf.
        for (int i = 0; i < node->answers.measureCount; i++) {
            const CYogaCacheEntry& e = node->measureCache.entries[i];
            if (Answers(e, nullptr, w, wm, h, hm, YGUndefined, YGUndefined, ownerDir, -1, true, run.generation)) {
                l.measured[0] = e.resultWidth;
                l.measured[1] = e.resultHeight;
                return;
            }
        }
        if (Plain)
            MeasurePlainLeafSteps(run, node, w, wm, h, hm, ownerDir);
        else
            MeasurePlainLeaf(run, node, w, wm, h, hm, ownerDir);
        return;
    }
    if (!perform && node->answers.measureCount > 0 &&
        AnswerFromMeasurements(run, node, w, wm, h, hm, ow, oh, ownerDir, freeDim, measuredLeaf))
        return;
    LayoutUncached(run, node, w, wm, h, hm, ow, oh, ownerDir, perform, freeDim, measuredLeaf);
}

// A measurement answered by a remembered one: the node's measured size set.
__attribute__((noinline)) bool AnswerFromMeasurements(const CRun& run, YGNode* node, float w, YGMeasureMode wm,
                                                      float h, YGMeasureMode hm, float ow, float oh,
                                                      YGDirection ownerDir, int freeDim, bool measuredLeaf)
{
    CYogaLayout& l = node->layout;
    const bool ownerSized = node->resolved.ownerSized;
    for (int i = 0; i < node->answers.measureCount; i++) {
        const CYogaCacheEntry& e = node->measureCache.entries[i];
        const float* owner = ownerSized ? node->answerOwner[i] : nullptr;
        if (Answers(e, owner, w, wm, h, hm, ow, oh, ownerDir, freeDim, measuredLeaf, run.generation)) {
            l.measured[0] = e.resultWidth;
            l.measured[1] = e.resultHeight;
            return true;
        }
    }
    return false;
}

// The part of a visit that the last full layout does not answer: the other
// remembered answers, else the layout itself, remembered. Kept out of line
// so that answered visits stay cheap.
__attribute__((noinline)) void LayoutUncached(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h,
                                              YGMeasureMode hm, float ow, float oh, YGDirection ownerDir, bool perform,
                                              int freeDim, bool measuredLeaf)
{
    CYogaLayout& l = node->layout;
    if (!perform) {
        // LayoutNode asked the entries above already.
        // Only a full set of entries overflows into the run's answers.
        const CYogaAnswers& held = node->answers;
        if (measuredLeaf && held.measureCount == YOGA_MEASURE_CACHE_SIZE && held.runAnswersRun == run.generation) {
            const bool ownerSized = node->resolved.ownerSized;
            for (const CYogaRunAnswer& a : node->runAnswers) {
                const float* owner = ownerSized ? a.owner : nullptr;
                if (Answers(a.entry, owner, w, wm, h, hm, ow, oh, ownerDir, freeDim, measuredLeaf, run.generation)) {
                    l.measured[0] = a.entry.resultWidth;
                    l.measured[1] = a.entry.resultHeight;
                    return;
                }
            }
        }
    }
    if (perform) {
        // Until it completes, the children's results are not this layout's.
        node->answers.hasLayoutEntry = false;
        l.needsRound = true;
    }
    if (node->children.empty() && node->resolved.plainLeaf) {
        LayoutPlainLeaf(node, w, wm, h, hm, ow, oh, perform, freeDim);
    } else {
        const YGDirection dir = static_cast<YGDirection>(node->resolved.direction);
        if (node->plainChildrenDir != dir) {
            bool plain = true;
            for (YGNode* child : node->children)
                plain = Resolved(child, dir).plainItem && plain;
            node->plainChildren = plain;
            node->plainChildrenDir = static_cast<uint8_t>(dir);
        }
        const bool simple = node->resolved.flexWrap == YGWrapNoWrap && node->plainChildren;
        const YGFlexDirection fd = static_cast<YGFlexDirection>(node->resolved.flexDirection);
        if (!simple)
            LayoutImpl<false, -1>(run, node, w, wm, h, hm, ow, oh, ownerDir, perform, freeDim);
        else if (fd == YGFlexDirectionRow || fd == YGFlexDirectionRowReverse)
            LayoutImpl<true, DIM_WIDTH>(run, node, w, wm, h, hm, ow, oh, ownerDir, perform, freeDim);
        else
            LayoutImpl<true, DIM_HEIGHT>(run, node, w, wm, h, hm, ow, oh, ownerDir, perform, freeDim);
    }
    CYogaCacheEntry entry = {w,
                             h,
                             l.measured[0],
                             l.measured[1],
                             run.generation,
                             static_cast<uint8_t>(wm),
                             static_cast<uint8_t>(hm),
                             static_cast<uint8_t>(ownerDir),
                             static_cast<int8_t>(freeDim)};
    const bool ownerSized = node->resolved.ownerSized;
    if (perform) {
        l.layoutEntry = entry;
        if (ownerSized) {
            node->answerOwner[YOGA_LAYOUT_ANSWER][0] = ow;
            node->answerOwner[YOGA_LAYOUT_ANSWER][1] = oh;
        }
        node->answers.hasLayoutEntry = true;
        l.dimension[0] = l.measured[0];
        l.dimension[1] = l.measured[1];
    } else {
        if (measuredLeaf && node->answers.measureCount == YOGA_MEASURE_CACHE_SIZE) {
            if (node->answers.runAnswersRun != run.generation) {
                node->runAnswers.clear();
                node->answers.runAnswersRun = run.generation;
            }
            CYogaRunAnswer a = {node->measureCache.entries[node->answers.measureNext], {YGUndefined, YGUndefined}};
            if (ownerSized) {
                a.owner[0] = node->answerOwner[node->answers.measureNext][0];
                a.owner[1] = node->answerOwner[node->answers.measureNext][1];
            }
            node->runAnswers.push_back(a);
        }
        node->measureCache.entries[node->answers.measureNext] = entry;
        if (ownerSized) {
            node->answerOwner[node->answers.measureNext][0] = ow;
            node->answerOwner[node->answers.measureNext][1] = oh;
        }
        node->answers.measureNext = NextSlot(node->answers.measureNext);
        if (node->answers.measureCount < YOGA_MEASURE_CACHE_SIZE)
            node->answers.measureCount++;
    }
}

// A measurement of a plain leaf with a measure function that neither the
// last full layout nor the entries answer: the rest of LayoutUncached for
// that case (no owner size, no limits, so no axis free of them).
// A plain measured leaf's answer among its overflow answers of this run;
// read only once its entries are full.
__attribute__((noinline)) bool AnswerFromRunAnswers(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h,
                                                    YGMeasureMode hm, YGDirection ownerDir)
{
    for (const CYogaRunAnswer& a : node->runAnswers) {
        if (Answers(a.entry, nullptr, w, wm, h, hm, YGUndefined, YGUndefined, ownerDir, -1, true, run.generation)) {
            node->layout.measured[0] = a.entry.resultWidth;
            node->layout.measured[1] = a.entry.resultHeight;
            return true;
        }
    }
    return false;
}

// Keeps the entry about to be overwritten among the run's answers.
__attribute__((noinline)) void KeepRunAnswer(const CRun& run, YGNode* node)
{
    if (node->answers.runAnswersRun != run.generation) {
        node->runAnswers.clear();
        node->answers.runAnswersRun = run.generation;
    }
    node->runAnswers.push_back({node->measureCache.entries[node->answers.measureNext], {YGUndefined, YGUndefined}});
}

YOGA_INLINE void MeasurePlainLeafSteps(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h,
                                       YGMeasureMode hm, YGDirection ownerDir)
{
    CYogaLayout& l = node->layout;
    if (node->answers.measureCount == YOGA_MEASURE_CACHE_SIZE && node->answers.runAnswersRun == run.generation &&
        AnswerFromRunAnswers(run, node, w, wm, h, hm, ownerDir))
        return;
    // LayoutPlainLeaf's steps, measuring only; without limits a size is
    // bound only by the padding and border.
    const float pbRow = node->resolved.pbAxis[DIM_WIDTH];
    const float pbCol = node->resolved.pbAxis[DIM_HEIGHT];
    const float ew = wm == YGMeasureModeExactly && !(w >= pbRow) ? pbRow : w;
    const float eh = hm == YGMeasureModeExactly && !(h >= pbCol) ? pbCol : h;
    if (wm == YGMeasureModeExactly && hm == YGMeasureModeExactly) {
        l.measured[0] = ew;
        l.measured[1] = eh;
    } else {
        float iw = wm == YGMeasureModeUndefined ? YGUndefined : Max0(ew - pbRow);
        float ih = hm == YGMeasureModeUndefined ? YGUndefined : Max0(eh - pbCol);
        YGSize size = node->measureFunc(node, iw, wm, ih, hm);
        float mw = (Def(size.width) ? size.width : 0.0f) + pbRow;
        float mh = (Def(size.height) ? size.height : 0.0f) + pbCol;
        l.measured[0] = wm == YGMeasureModeExactly ? ew : mw >= pbRow ? mw : pbRow;
        l.measured[1] = hm == YGMeasureModeExactly ? eh : mh >= pbCol ? mh : pbCol;
    }
    if (node->answers.measureCount == YOGA_MEASURE_CACHE_SIZE)
        KeepRunAnswer(run, node);
    node->measureCache.entries[node->answers.measureNext] = {w,
                                                             h,
                                                             l.measured[0],
                                                             l.measured[1],
                                                             run.generation,
                                                             static_cast<uint8_t>(wm),
                                                             static_cast<uint8_t>(hm),
                                                             static_cast<uint8_t>(ownerDir),
                                                             -1};
    node->answers.measureNext = NextSlot(node->answers.measureNext);
    if (node->answers.measureCount < YOGA_MEASURE_CACHE_SIZE)
        node->answers.measureCount++;
}

__attribute__((noinline)) void MeasurePlainLeaf(const CRun& run, YGNode* node, float w, YGMeasureMode wm, float h,
                                                YGMeasureMode hm, YGDirection ownerDir)
{
    MeasurePlainLeafSteps(run, node, w, wm, h, hm, ownerDir);
}

// std::floor(v + 0.5), without the library call the baseline instruction
// set needs for floor: through a 64-bit integer while the value fits one
// exactly (NaN and huge values take the library's floor). With SSE4.1 the
// floor is one instruction, giving the same result.
template <bool Sse41>
YOGA_INLINE double FloorHalfUp(double v)
{
    double t = v + 0.5;
    if (Sse41)
        return std::floor(t);
    if (!(std::fabs(t) < 4.0e15))
        return std::floor(t);
    double i = static_cast<double>(static_cast<int64_t>(t));
    return i > t ? i - 1 : i;
}

// Half up on a grid of 1/scale points (a value a hair off a grid line,
// 99.99999 or 100.00001, is on it); scale 1 is the common grid. The
// caller skips scale 0.
template <bool Sse41>
YOGA_INLINE double RoundToGrid(double value, double scale)
{
    if (scale == 1)
        return FloorHalfUp<Sse41>(value);
    return FloorHalfUp<Sse41>(value * scale) / scale;
}

// What a node's rounding hands its children: its absolute unrounded and
// rounded position and its rounded size.
struct CRoundFrame {
    double x;
    double y;
    double rx;
    double ry;
    float width;
    float height;
};

// Rounds by absolute edges: a node's rounded left is its rounded absolute
// left minus its parent's, its width the difference of its rounded edges.
// The walk also marks every node clean. A subtree that no run wrote since
// its last rounding, rounded then from the same inputs, is skipped.
// One node; false when it is skipped, else its frame in `own`. `One`: the
// scale is 1.
template <bool Sse41, bool One>
YOGA_INLINE bool RoundNode(YGNode* node, const CRoundFrame& parent, float scale, CRoundFrame& own)
{
    CYogaLayout& l = node->layout;
    own.x = parent.x + l.position[0];
    own.y = parent.y + l.position[1];
    if (!l.needsRound && l.roundedScale == scale && l.roundedFrom[0] == own.x && l.roundedFrom[1] == own.y &&
        l.roundedParent[0] == parent.rx && l.roundedParent[1] == parent.ry &&
        Yoga_SameFloat(l.roundedParentSize[0], parent.width) && Yoga_SameFloat(l.roundedParentSize[1], parent.height))
        return false;
    l.needsRound = false;
    l.roundedScale = scale;
    l.roundedFrom[0] = own.x;
    l.roundedFrom[1] = own.y;
    l.roundedParent[0] = parent.rx;
    l.roundedParent[1] = parent.ry;
    l.roundedParentSize[0] = parent.width;
    l.roundedParentSize[1] = parent.height;

    double rx = own.x;
    double ry = own.y;
    double rr = own.x + l.dimension[0];
    double rb = own.y + l.dimension[1];
    if (One) {
        rx = FloorHalfUp<Sse41>(rx);
        ry = FloorHalfUp<Sse41>(ry);
        rr = FloorHalfUp<Sse41>(rr);
        rb = FloorHalfUp<Sse41>(rb);
    } else if (scale > 0) {
        rx = RoundToGrid<Sse41>(rx, scale);
        ry = RoundToGrid<Sse41>(ry, scale);
        rr = RoundToGrid<Sse41>(rr, scale);
        rb = RoundToGrid<Sse41>(rb, scale);
    }
    l.left = static_cast<float>(rx - parent.rx);
    l.top = static_cast<float>(ry - parent.ry);
    l.width = static_cast<float>(rr - rx);
    l.height = static_cast<float>(rb - ry);
    l.right = parent.width - l.left - l.width;
    l.bottom = parent.height - l.top - l.height;
    node->dirty = false;
    own.rx = rx;
    own.ry = ry;
    own.width = l.width;
    own.height = l.height;
    return true;
}

// A node and its subtree; leaves are rounded in their parent's loop.
template <bool Sse41, bool One>
YOGA_INLINE void RoundTree(YGNode* node, const CRoundFrame& parent, float scale,
                           void (*walk)(YGNode*, const CRoundFrame&, float))
{
    CRoundFrame own;
    if (!RoundNode<Sse41, One>(node, parent, scale, own))
        return;
    // The lines each child's rounding reads and writes, asked for before
    // the first child is reached.
    for (YGNode* child : node->children) {
        __builtin_prefetch(&child->children);
        __builtin_prefetch(&child->layout.position, 1);
        __builtin_prefetch(&child->layout.roundedScale, 1);
    }
    for (YGNode* child : node->children) {
        CRoundFrame leaf;
        if (child->children.empty())
            RoundNode<Sse41, One>(child, own, scale, leaf);
        else
            walk(child, own, scale);
    }
}

template <bool One>
void RoundLayoutBase(YGNode* node, const CRoundFrame& parent, float scale)
{
    RoundTree<false, One>(node, parent, scale, RoundLayoutBase<One>);
}

#if defined(__x86_64__) && !defined(__SSE4_1__)
template <bool One>
__attribute__((target("sse4.1"))) void RoundLayoutSse41(YGNode* node, const CRoundFrame& parent, float scale)
{
    RoundTree<true, One>(node, parent, scale, RoundLayoutSse41<One>);
}
#endif

void RoundLayout(YGNode* node, float parentWidth, float parentHeight, float scale)
{
    const CRoundFrame root = {0, 0, 0, 0, parentWidth, parentHeight};
    const bool one = scale == 1;
#if defined(__x86_64__) && !defined(__SSE4_1__)
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    if (sse41) {
        if (one)
            RoundLayoutSse41<true>(node, root, scale);
        else
            RoundLayoutSse41<false>(node, root, scale);
        return;
    }
#endif
    if (one)
        RoundLayoutBase<true>(node, root, scale);
    else
        RoundLayoutBase<false>(node, root, scale);
}

// Whether one node lies in the other's subtree.
bool Related(const YGNode* a, const YGNode* b)
{
    for (const YGNode* n = a; n; n = n->parent)
        if (n == b)
            return true;
    for (const YGNode* n = b; n; n = n->parent)
        if (n == a)
            return true;
    return false;
}

// Drops the answers of the dirty nodes of a subtree (clean ones hold only
// complete answers, and their subtrees are clean).
void ForgetDirtyAnswers(YGNode* node)
{
    if (!node->dirty)
        return;
    Yoga_ForgetAnswers(node);
    for (YGNode* child : node->children)
        ForgetDirtyAnswers(child);
}

// Takes the run off the list of runs in progress however the run ends; when
// it ends by an exception, the nodes it did not finish stay dirty and keep
// no answers, so the next run redoes them.
class CRunGuard {
public:
    explicit CRunGuard(CRun& run) : m_run(run), m_exceptions(std::uncaught_exceptions()) { s_activeRuns = &run; }
    ~CRunGuard()
    {
        s_activeRuns = m_run.outer;
        if (std::uncaught_exceptions() > m_exceptions)
            ForgetDirtyAnswers(m_run.root);
    }
    CRunGuard(const CRunGuard&) = delete;
    CRunGuard& operator=(const CRunGuard&) = delete;

private:
    CRun& m_run;
    int m_exceptions;
};

}  // namespace

void YGNodeCalculateLayout(YGNodeRef node, float availableWidth, float availableHeight, YGDirection ownerDirection)
{
    if (!node)
        return;
    // A tree that a run is laying out is left to that run.
    for (const CRun* active = s_activeRuns; active; active = active->outer)
        if (Related(node, active->root))
            return;
    CRun run;
    run.generation = ++s_lastGeneration;
    if (run.generation == 0)
        run.generation = ++s_lastGeneration;
    run.root = node;
    run.outer = s_activeRuns;
    CRunGuard guard(run);
    // The ancestors' last layouts no longer hold this subtree's results.
    for (YGNode* p = node->parent; p; p = p->parent)
        p->answers.hasLayoutEntry = false;

    CYogaLayout& l = node->layout;
    const YGDirection owner = ownerDirection == YGDirectionRTL ? YGDirectionRTL : YGDirectionLTR;
    const CYogaResolved& r = Resolved(node, owner);
    if (node->style.display == YGDisplayNone) {
        ZeroLayout(node);
        l.direction = r.direction;
    } else {
        const float avail[2] = {availableWidth, availableHeight};
        float margin[4];
        Margins(node, availableWidth, margin);
        const float marginAxis[2] = {margin[YGEdgeLeft] + margin[YGEdgeRight], margin[YGEdgeTop] + margin[YGEdgeBottom]};

        float styled[2] = {Resolve(node->style.dimension[0], avail[0]), Resolve(node->style.dimension[1], avail[1])};
        const float ar = node->style.aspectRatio;
        if (ar > 0 && Def(styled[0]) != Def(styled[1])) {
            if (Def(styled[0]))
                styled[1] = styled[0] / ar;
            else
                styled[0] = styled[1] * ar;
        }
        float size[2];
        YGMeasureMode mode[2];
        for (int d = 0; d < 2; d++) {
            float mx = Resolve(node->style.maxDimension[d], avail[d]);
            if (Def(styled[d])) {
                size[d] = styled[d];
                mode[d] = YGMeasureModeExactly;
            } else if (Def(avail[d])) {
                size[d] = Max0(avail[d] - marginAxis[d]);
                mode[d] = YGMeasureModeExactly;
            } else if (Def(mx)) {
                size[d] = mx;
                mode[d] = YGMeasureModeAtMost;
            } else {
                size[d] = YGUndefined;
                mode[d] = YGMeasureModeUndefined;
            }
        }
        LayoutNode(run, node, size[0], mode[0], size[1], mode[1], availableWidth, availableHeight, owner, true);

        float dx, dy;
        RelativeOffset(node, availableWidth, availableHeight, &dx, &dy);
        l.position[0] = margin[YGEdgeLeft] + dx;
        l.position[1] = margin[YGEdgeTop] + dy;
        for (int e = 0; e < 4; e++)
            node->results.margin[e] = margin[e];
    }

    RoundLayout(node, availableWidth, availableHeight, node->config->pointScaleFactor);
    if (!Def(availableWidth))
        l.right = node->results.margin[YGEdgeRight];
    if (!Def(availableHeight))
        l.bottom = node->results.margin[YGEdgeBottom];
}
