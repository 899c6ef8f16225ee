// The curve table, the curve classes with their script properties, and
// the sampling and evaluation of channels.
#include "Files/Sequence/Sequence_Curve.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Property.h"
#include "Files/Sequence/Sequence_Track.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using seqprop::RefuseIndex;
using seqprop::Self;
using seqprop::Written;

namespace {

ZRObjectBase* g_pCurvePrototype = nullptr;
ZRObjectBase* g_pChannelPrototype = nullptr;
ZRObjectBase* g_pPointPrototype = nullptr;

// A curve's position here is its index, and a null entry is a free slot. s_liveCurves counts the
// non-null entries, so code that fills or clears a slot must adjust it too.
std::vector<CAnimCurve*> s_curves;
int32_t s_liveCurves = 0;

template <typename T>
std::vector<ZRObjectBase*> AsObjects(const std::vector<T*>& items)
{
    return std::vector<ZRObjectBase*>(items.begin(), items.end());
}
// The downcast is unchecked: the objects must already be known to be T or null, which is why the
// list setters pass the expected object kind to SetList first.
template <typename T>
void FromObjects(std::vector<T*>& items, const std::vector<ZRObjectBase*>& objects)
{
    items.clear();
    for (ZRObjectBase* o : objects)
        items.push_back(static_cast<T*>(o));
}

// ---- Curve properties ----

void GetCurveName(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* c = Self<CAnimCurve>(self, OBJECT_KIND_ANIM_CURVE); c && !RefuseIndex(args, 0)) {
        result.FreeValue();
        Value_MakeString(&result, c->name.c_str());
    }
}
void SetCurveName(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* c = Self<CAnimCurve>(self, OBJECT_KIND_ANIM_CURVE); c && !RefuseIndex(args, 1)) {
        c->name = seqprop::Text(Written(args));
        c->IsStaleFor(c->changeStamp);
        c->UpdateMax();
    }
}
void GetCurveChannels(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    // The cast views the channel pointers as base pointers without converting them, so it depends
    // on ZRObjectBase sitting at the very start of a channel object.
    if (auto* c = Self<CAnimCurve>(self, OBJECT_KIND_ANIM_CURVE))
        seqprop::GetList(result, reinterpret_cast<ZRObjectBase* const*>(c->channels.data()),
                         int32_t(c->channels.size()), seqprop::AccessIndex(args, 0), seqprop::kEntryRangeText);
}
void SetCurveChannels(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    auto* c = Self<CAnimCurve>(self, OBJECT_KIND_ANIM_CURVE);
    if (!c)
        return;
    static constexpr seqprop::ListMessages kMessages = {
        "Parameter passed to channels property is not an animation curve channel",
        "Array index %d passed to channels property is invalid\nYou can only overwrite an existing entry or add a "
        "new one just following the existing entries",
        "Entry %d in array passed to channels property is not an animation curve channel"};
    // SetList edits a copy, and the curve takes it over when the call succeeds. A refused write
    // therefore leaves the channels and the stamp as they were.
    std::vector<ZRObjectBase*> items = AsObjects(c->channels);
    if (seqprop::SetList(c, items, Written(args), seqprop::AccessIndex(args, 1), OBJECT_KIND_CURVE_CHANNEL,
                         kMessages)) {
        FromObjects(c->channels, items);
        c->IsStaleFor(c->changeStamp);
        c->UpdateMax();
    }
}

const NativePropertyEntry kCurveProperties[] = {
    {"name", GetCurveName, SetCurveName},
    {"channels", GetCurveChannels, SetCurveChannels},
};

// ---- Channel properties ----

void GetChannelName(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* c = Self<CAnimCurveChannel>(self, OBJECT_KIND_CURVE_CHANNEL); c && !RefuseIndex(args, 0)) {
        result.FreeValue();
        Value_MakeString(&result, c->name.c_str());
    }
}
void SetChannelName(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    // The name has no part in sampling, so the channel takes a new stamp but keeps its samples.
    if (auto* c = Self<CAnimCurveChannel>(self, OBJECT_KIND_CURVE_CHANNEL); c && !RefuseIndex(args, 1)) {
        c->name = seqprop::Text(Written(args));
        c->UpdateMax();
    }
}
template <int32_t CAnimCurveChannel::*Field>
void GetChannelInt(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* c = Self<CAnimCurveChannel>(self, OBJECT_KIND_CURVE_CHANNEL); c && !RefuseIndex(args, 0))
        result.AssignReal(c->*Field);
}
// The field is a template argument, which gives each property its own plain function for the
// table. A call without a written value changes nothing. Type and iterations both shape the
// samples, so the old ones are dropped.
template <int32_t CAnimCurveChannel::*Field>
void SetChannelInt(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* c = Self<CAnimCurveChannel>(self, OBJECT_KIND_CURVE_CHANNEL);
        c && Written(args) && !RefuseIndex(args, 1)) {
        c->*Field = Value_ToInt32(Written(args));
        c->Invalidate();
    }
}
void GetChannelPoints(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* c = Self<CAnimCurveChannel>(self, OBJECT_KIND_CURVE_CHANNEL))
        seqprop::GetList(result, reinterpret_cast<ZRObjectBase* const*>(c->points.data()), int32_t(c->points.size()),
                         seqprop::AccessIndex(args, 0), seqprop::kEntryRangeText);
}
void SetChannelPoints(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    auto* c = Self<CAnimCurveChannel>(self, OBJECT_KIND_CURVE_CHANNEL);
    if (!c)
        return;
    static constexpr seqprop::ListMessages kMessages = {
        "Parameter passed to points property is not a point",
        "Array index %d passed to points property is invalid\nYou can only overwrite an existing entry or add a new "
        "one just following the existing entries",
        "Entry %d in array passed to points property is not a point"};
    const int64_t index = seqprop::AccessIndex(args, 1);
    std::vector<ZRObjectBase*> items = AsObjects(c->points);
    if (!seqprop::SetList(c, items, Written(args), index, OBJECT_KIND_CURVE_POINT, kMessages))
        return;
    FromObjects(c->points, items);
    // Clearing is enough for a single entry, because NeedsRebuild answers true for an empty sample
    // list before it compares stamps, and the rebuild then raises the channel's stamp if a point
    // is newer.
    if (index == seqprop::kNoIndex)
        c->Invalidate();
    else
        c->samples.clear();  // the stored point's stamp may be older than the samples
}

const NativePropertyEntry kChannelProperties[] = {
    {"name", GetChannelName, SetChannelName},
    {"type", GetChannelInt<&CAnimCurveChannel::type>, SetChannelInt<&CAnimCurveChannel::type>},
    {"iterations", GetChannelInt<&CAnimCurveChannel::iterations>, SetChannelInt<&CAnimCurveChannel::iterations>},
    {"points", GetChannelPoints, SetChannelPoints},
};

// ---- Point properties ----

template <float CCurvePoint::*Field>
void GetPointReal(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* p = Self<CCurvePoint>(self, OBJECT_KIND_CURVE_POINT); p && !RefuseIndex(args, 0))
        result.AssignReal(p->*Field);
}
template <float CCurvePoint::*Field>
void SetPointReal(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* p = Self<CCurvePoint>(self, OBJECT_KIND_CURVE_POINT); p && Written(args) && !RefuseIndex(args, 1)) {
        // The script's double is narrowed to float. No channel is told of the change: the point
        // takes a new stamp, and a channel holding it notices at its next NeedsRebuild or
        // Recompute.
        p->*Field = float(Written(args)->AsReal());
        p->UpdateMax();
    }
}

const NativePropertyEntry kPointProperties[] = {
    {"posx", GetPointReal<&CCurvePoint::posx>, SetPointReal<&CCurvePoint::posx>},
    {"value", GetPointReal<&CCurvePoint::value>, SetPointReal<&CCurvePoint::value>},
};

int32_t FirstEmptyCurveSlot()
{
    for (size_t i = 0; i < s_curves.size(); ++i)
        if (!s_curves[i])
            return int32_t(i);
    // Doubling gives sizes 1, 2, 4, 8. With 4 full slots the table grows to 8 and the repeated
    // search returns 4; it repeats once, since the new slots are null.
    s_curves.resize(s_curves.empty() ? 1 : s_curves.size() * 2, nullptr);
    return FirstEmptyCurveSlot();
}

}  // namespace

// ---- Objects ----

CCurvePoint::CCurvePoint() : CSequenceBaseClass(OBJECT_KIND_CURVE_POINT)
{
    InitNativeClass(&g_pPointPrototype, "CurvePoint", "CurvePointPrototype", kPointProperties,
                    int32_t(std::size(kPointProperties)));
}

CAnimCurveChannel::CAnimCurveChannel() : CSequenceBaseClass(OBJECT_KIND_CURVE_CHANNEL)
{
    InitNativeClass(&g_pChannelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype",
                    kChannelProperties, int32_t(std::size(kChannelProperties)));
}

bool CAnimCurveChannel::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!ZRObjectBase::Mark(markBits, slotCapacity))
        return false;
    // Points are plain pointers that the collector learns of through this push, so another object
    // reference added to the channel needs its own push here. Null entries are allowed in the
    // list.
    for (CCurvePoint* point : points)
        if (point)
            GC_PushMark(point, false);
    return true;
}

CAnimCurve::CAnimCurve() : CSequenceBaseClass(OBJECT_KIND_ANIM_CURVE)
{
    InitNativeClass(&g_pCurvePrototype, "AnimationCurve", "AnimationCurvePrototype", kCurveProperties,
                    int32_t(std::size(kCurveProperties)));
}

void CAnimCurve::PreFree()
{
    // Removal searches by pointer, so it also copes with a curve that Destroy or FreeAll has
    // already taken out: no slot matches, and the live count is not lowered twice.
    AnimCurveManager::Remove(this);
    CSequenceBaseClass::PreFree();
}

void CAnimCurve::Recompute()
{
    // Ends with the highest stamp among the curve and its stale channels: from 5, channels at 7
    // and 6 give 7. The channel's stamp is read after IsStaleFor, so a raise made during that call
    // counts.
    for (CAnimCurveChannel* channel : channels)
        if (channel && channel->IsStaleFor(changeStamp) && channel->changeStamp > changeStamp)
            changeStamp = channel->changeStamp;
}

void CAnimCurve::SampleChannelIntoTrack(CSequenceParameterTrack* track, int32_t channel, int32_t row, float xOffset,
                                        float xScale, float yScale)
{
    // A missing track, a bad channel number or an empty channel slot adds nothing and reports
    // nothing.
    if (!track || channel < 0 || size_t(channel) >= channels.size() || !channels[size_t(channel)])
        return;
    CAnimCurveChannel* c = channels[size_t(channel)];
    if (c->NeedsRebuild()) {
        c->RebuildSamples();
        c->UpdateMax();
    }
    // Scaling comes before the offset, and y has no offset: x 0.5 with scale 2 and offset 10 lands
    // at 11. A sample for which the track returns no room is skipped.
    for (const CurveSample& s : c->samples)
        if (CurveSample* out = track->AppendSample(row))
            *out = {xScale * s.x + xOffset, yScale * s.y};
}

bool CAnimCurve::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!ZRObjectBase::Mark(markBits, slotCapacity))
        return false;
    for (CAnimCurveChannel* channel : channels)
        if (channel)
            GC_PushMark(channel, false);
    return true;
}

// ---- Sampling and evaluation ----

bool CAnimCurveChannel::ScanPoints()
{
    bool stale = false;
    for (CCurvePoint* point : points)
        if (point && point->IsStaleFor(changeStamp)) {
            stale = true;
            break;
        }
    // Remembers the counter so that NeedsRebuild can skip the scan until something changes again.
    // It is recorded for a stale result too, so the caller must rebuild at once: with old samples
    // still in place, the next check would report them as current.
    lastCheck = Sequence_ChangeCounter;
    return stale;
}

void CAnimCurveChannel::Recompute()
{
    // One stale point is enough, as the rebuild covers the whole list. Unlike Evaluate, this does
    // not call UpdateMax, so the stamp rises no further than the newest point.
    for (CCurvePoint* point : points)
        if (point && point->IsStaleFor(changeStamp)) {
            RebuildSamples();
            return;
        }
}

void CAnimCurveChannel::Invalidate()
{
    // The rebuild waits for the next evaluation, so several property writes in a row cost one
    // rebuild. The new stamp lets the owning curve's Recompute see the change.
    samples.clear();
    UpdateMax();
}

void CAnimCurveChannel::RebuildSamples()
{
    samples.clear();
    // A type other than the two named here is treated as linear, with one sample per non-null
    // point. If a sampler returns early the list stays empty: Evaluate then gives 0 and tries the
    // rebuild again on its next call.
    if (type == ANIMCURVE_CATMULL_ROM)
        SampleCatmullRom();
    else if (type == ANIMCURVE_BEZIER)
        SampleBezier();
    else
        for (const CCurvePoint* p : points)
            if (p)
                samples.push_back({p->posx, p->value});
    for (const CCurvePoint* p : points)
        if (p && p->changeStamp > changeStamp)
            changeStamp = p->changeStamp;
}

namespace {

struct P2 {
    float x, y;
};

// (a * p + b * q) with double weights, rounded to single precision.
P2 Blend(double a, P2 p, double b, P2 q) { return {float(a * p.x + b * q.x), float(a * p.y + b * q.y)}; }

// The knot spacing is the square root of the distance, as in a centripetal spline: points 4 apart
// get an interval of 2. Coincident points would give 0 and a division by zero in the blends, so
// they count as 0.01 apart, an interval of 0.1.
double KnotInterval(P2 a, P2 b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    double d2 = double(dx * dx + dy * dy);
    if (d2 == 0.0)
        d2 = 0.0001;
    return std::pow(std::sqrt(d2), 0.5);
}

std::vector<P2> s_work;  // the Catmull-Rom scratch points, kept between calls

// Iterations come from the game data and from scripts: a channel whose
// samples would pass this many is not sampled (a count of 2^30 would ask
// for gigabytes).
constexpr int64_t kMaxSamples = int64_t(1) << 22;
bool TooManySamples(size_t points, int64_t perSpan)
{
    // Callers check for two points first, so points - 1 cannot wrap. Five points at 2^20 per span
    // make exactly 2^22 and pass; one more per span is refused. A count of zero or less passes
    // because it adds no span samples.
    if (perSpan <= 0 || int64_t(points - 1) * perSpan <= kMaxSamples)
        return false;
    g_OutputConsole.Output("Animation curve channel needs too many samples (%lld per span)\n",
                           static_cast<long long>(perSpan));
    return true;
}

}  // namespace

void CAnimCurveChannel::SampleCatmullRom()
{
    // Null entries are dropped first, so a span joins the two live points on either side of a gap.
    std::vector<const CCurvePoint*> live;
    for (const CCurvePoint* p : points)
        if (p)
            live.push_back(p);
    const size_t n = live.size();
    if (n < 2) {
        g_OutputConsole.Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required");
        return;
    }
    if (TooManySamples(n, iterations))
        return;
    float lo = live[0]->value, hi = live[0]->value;
    for (const CCurvePoint* p : live) {
        lo = std::min(lo, p->value);
        hi = std::max(hi, p->value);
    }
    // Values are shifted and scaled to 0..1 so that a large value range does not swamp x in the
    // knot distances. With values 10 to 60, 35 becomes 0.5 and is restored as 0.5 * 50 + 10. A
    // range below 1 is shifted but not stretched.
    const float range = hi - lo > 1.0f ? hi - lo : 1.0f;
    const float inverse = 1.0f / range;
    if (s_work.size() < n + 2)
        s_work.resize(n + 2);
    for (size_t i = 0; i < n; ++i)
        s_work[i + 1] = {live[i]->posx, (live[i]->value - lo) * inverse};
    // The first and last points are doubled to give the end spans their outer neighbours. Live
    // points sit at 1..n; entries past n + 1 may be left from a longer curve and are not read.
    s_work[0] = s_work[1];
    s_work[n + 1] = s_work[n];
    const int32_t m = iterations;
    for (size_t s = 0; s + 1 < n; ++s) {
        const P2 q0 = s_work[s], q1 = s_work[s + 1], q2 = s_work[s + 2], q3 = s_work[s + 3];
        const double t0 = 0.0;
        const double t1 = t0 + KnotInterval(q0, q1);
        const double t2 = t1 + KnotInterval(q1, q2);
        const double t3 = t2 + KnotInterval(q2, q3);
        if (m <= 0)
            continue;
        // Steps run from t1 up to but not including t2, so a span yields its start point and
        // leaves its end to the next span or the final push. Three points with 16 iterations give
        // 2 * 16 + 1 = 33 samples.
        const double step = (t2 - t1) / m;
        float prev = q1.x;
        for (int32_t j = 0; j < m; ++j) {
            const double t = t1 + j * step;
            // Three rounds of linear blends reduce the four points to three, then two, then one.
            // The weights in each blend sum to 1, and at t = t1 the result is q1.
            const P2 a1 = Blend((t1 - t) / (t1 - t0), q0, (t - t0) / (t1 - t0), q1);
            const P2 a2 = Blend((t2 - t) / (t2 - t1), q1, (t - t1) / (t2 - t1), q2);
            const P2 a3 = Blend((t3 - t) / (t3 - t2), q2, (t - t2) / (t3 - t2), q3);
            const P2 b1 = Blend((t2 - t) / (t2 - t0), a1, (t - t0) / (t2 - t0), a2);
            const P2 b2 = Blend((t3 - t) / (t3 - t1), a2, (t - t1) / (t3 - t1), a3);
            const P2 c = Blend((t2 - t) / (t2 - t1), b1, (t - t1) / (t2 - t1), b2);
            // The spline can swing backwards or past the span's end in x, while EvaluateSamples
            // searches by x and needs it not to fall. After a previous x of 0.4, a result of 0.38
            // becomes 0.4; 0.55 in a span ending at 0.5 becomes 0.5. This relies on the points
            // being in ascending posx.
            const float x = std::min(std::max(c.x, prev), q2.x);
            prev = x;
            samples.push_back({x, c.y * range + lo});
        }
    }
    // The last point is stored from its own fields, so the curve's end is exact and free of blend
    // rounding.
    samples.push_back({live[n - 1]->posx, live[n - 1]->value});
}

void CAnimCurveChannel::SampleBezier()
{
    std::vector<const CCurvePoint*> live;
    for (const CCurvePoint* p : points)
        if (p)
            live.push_back(p);
    const size_t n = live.size();
    if (n < 2) {
        g_OutputConsole.Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required");
        return;
    }
    // The doubling is done in 64 bits here; once the check has passed, a large positive count can
    // no longer overflow the 32-bit doubling below.
    if (TooManySamples(n, 2 * int64_t(iterations)))
        return;
    const int32_t k = 2 * iterations;
    // Without steps the span loop adds nothing, and the final push leaves one sample, whose value
    // Evaluate returns for every x.
    const float step = k > 0 ? 1.0f / float(k) : 0.0f;
    for (size_t s = 0; s + 1 < n; ++s) {
        const CCurvePoint& p = *live[s];
        const CCurvePoint& q = *live[s + 1];
        // Handles are offsets, so point plus handle is the control point; the cubic's factor 3 is
        // multiplied in beforehand. A posx of 0.25 with outX 0.25 puts the control point at 0.5
        // and c1x at 1.5.
        const float c1x = 3.0f * (p.posx + p.outX), c1y = 3.0f * (p.value + p.outY);
        const float c2x = 3.0f * (q.posx + q.inX), c2y = 3.0f * (q.value + q.inY);
        for (int32_t j = 0; j < k; ++j) {
            const float t = float(j) * step, u = 1.0f - t;
            // At t = 0.5 the two end points weigh 0.125 each and the control points 0.375 each. At
            // t = 0 the result is the start point, and the span's end is again left to what
            // follows.
            const float x = ((c1x * u * u * t + u * u * u * p.posx) + c2x * u * t * t) + t * t * t * q.posx;
            const float y = ((c1y * u * u * t + u * u * u * p.value) + c2y * u * t * t) + t * t * t * q.value;
            samples.push_back({x, y});
        }
    }
    samples.push_back({live[n - 1]->posx, live[n - 1]->value});
}

// ---- The table ----

CAnimCurve* AnimCurveManager::Create()
{
    auto* curve = new CAnimCurve();
    if (!curve)
        return nullptr;
    Enter(curve);
    return curve;
}

// The curve must not be in the table already: nothing here looks for it, and a second entry would
// take another slot and be counted twice.
int32_t AnimCurveManager::Enter(CAnimCurve* curve)
{
    const int32_t slot = FirstEmptyCurveSlot();
    s_curves[size_t(slot)] = curve;
    curve->index = slot;
    ++s_liveCurves;
    GC_AddToRootContainer(curve);
    return slot;
}

int32_t AnimCurveManager::AddFromGameData(CAnimCurve* curve)
{
    curve->loadedFromFile = true;
    return Enter(curve);
}

void AnimCurveManager::EnterChunkCurves(std::vector<CAnimCurve*>& curves)
{
    // The old curves are gathered before assign overwrites the table. With slots A, empty, B and
    // chunk curves X, Y the result is X, Y, A, B: gaps among the old curves close up, so an index
    // saved for A or B earlier no longer fits. A null in the chunk keeps its slot, which leaves
    // the positions of the other chunk curves intact.
    std::vector<CAnimCurve*> kept;
    for (CAnimCurve* c : s_curves)
        if (c)
            kept.push_back(c);
    s_curves.assign(curves.begin(), curves.end());
    s_liveCurves = 0;
    for (size_t i = 0; i < s_curves.size(); ++i)
        if (CAnimCurve* c = s_curves[i]) {
            c->index = int32_t(i);
            c->loadedFromFile = true;
            ++s_liveCurves;
            GC_AddToRootContainer(c);
        }
    // Already roots: only their slots change.
    for (CAnimCurve* c : kept) {
        c->index = int32_t(s_curves.size());
        s_curves.push_back(c);
        ++s_liveCurves;
    }
}

void AnimCurveManager::Destroy(CAnimCurve* curve)
{
    // The check proves that the slot named by index holds this very curve, so clearing it cannot
    // hit another one.
    if (!Contains(curve))
        return;
    s_curves[size_t(curve->index)] = nullptr;
    curve->index = -1;
    --s_liveCurves;
    GC_RemoveFromContainer(curve);
}

void AnimCurveManager::Remove(CAnimCurve* curve)
{
    if (!curve)
        return;
    // The index is not used to find the slot and is left unchanged, so Contains, which compares
    // the slot's pointer, is the test for membership afterwards.
    for (CAnimCurve*& slot : s_curves)
        if (slot == curve) {
            slot = nullptr;
            --s_liveCurves;
            GC_RemoveFromContainer(curve);
            return;
        }
}

int32_t AnimCurveManager::LiveCount() { return s_liveCurves; }

bool AnimCurveManager::Contains(const CAnimCurve* curve)
{
    // Comparing the slot with the pointer rejects an index that is out of date. The curve itself
    // is read, so the pointer must be null or a live object.
    return curve && curve->index >= 0 && size_t(curve->index) < s_curves.size() &&
           s_curves[size_t(curve->index)] == curve;
}

CAnimCurve* AnimCurveManager::Get(int32_t index)
{
    // Null stands both for an index out of range and for an empty slot.
    return index >= 0 && size_t(index) < s_curves.size() ? s_curves[size_t(index)] : nullptr;
}

const char* AnimCurveManager::GetName(int32_t index)
{
    const CAnimCurve* curve = Get(index);
    // The text belongs to the curve's own string, so it must be copied if it has to outlast a
    // rename or the curve.
    return curve ? curve->name.c_str() : nullptr;
}

int32_t AnimCurveManager::FindByName(const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < s_curves.size(); ++i)
        if (s_curves[i] && !s_curves[i]->name.empty() && s_curves[i]->name == name)
            return int32_t(i);
    return -1;
}

void AnimCurveManager::ListIds(std::vector<int32_t>& ids)
{
    // Ids are appended in ascending order; the caller's list is not cleared first.
    for (size_t i = 0; i < s_curves.size(); ++i)
        if (s_curves[i])
            ids.push_back(int32_t(i));
}

// Empty slots count too: five curves entered into an empty table leave 8 slots, so an index below
// this may still have no curve.
int32_t AnimCurveManager::SlotCount() { return int32_t(s_curves.size()); }

void AnimCurveManager::FreeAll()
{
    SequenceManager::FreeAll();
    for (CAnimCurve* curve : s_curves)
        if (curve) {
            // A curve that something else still holds fails Contains from here on. When it is
            // freed later, its PreFree searches the emptied table and leaves the zero count alone.
            curve->index = -1;
            GC_RemoveFromContainer(curve);
        }
    s_curves.clear();
    s_curves.shrink_to_fit();
    s_liveCurves = 0;
}
