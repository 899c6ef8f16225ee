// Animation curves: the curve table, curves, channels and points as script
// objects, and channel evaluation over samples rebuilt when a point changes.
// Main thread only.
#pragma once

#include "Files/Sequence/Sequence_Base.h"

#include <cstdint>
#include <string>
#include <vector>

class CSequenceParameterTrack;

// A control point (object kind 13, "CurvePoint"): "posx" and "value", and
// the Bezier handles as offsets from the point.
class CCurvePoint : public CSequenceBaseClass {
public:
    CCurvePoint();
    float posx = 0.0f;
    float value = 0.0f;
    float inX = 0.0f, inY = 0.0f;    // to the control point of the span ending here
    float outX = 0.0f, outY = 0.0f;  // to the control point of the span starting here
};


enum AnimCurveType : int32_t {
    ANIMCURVE_LINEAR = 0,
    ANIMCURVE_CATMULL_ROM = 1,  // the "smooth" channel
    ANIMCURVE_BEZIER = 2,
};

// A named channel (object kind 12, "AnimationCurveChannel"): points in the
// order given, and the samples evaluation interpolates between.
class CAnimCurveChannel : public CSequenceBaseClass {
public:
    CAnimCurveChannel();
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    // When a point changed after the channel: the samples rebuilt and the
    // stamp raised to the newest point.
    void Recompute() override;

    // The value at x, clamped to 0..1, interpolated linearly between the
    // samples around it (extrapolating along the first or last pair when
    // the samples do not span 0..1). 0 without samples, the one sample's
    // value with one.
    float Evaluate(float x)
    {
        if (NeedsRebuild()) {
            RebuildSamples();
            UpdateMax();
        }
        return EvaluateSamples(samples.data(), int32_t(samples.size()), x);
    }
    static inline float EvaluateSamples(const CurveSample* samples, int32_t count, float x);

    bool NeedsRebuild()
    {
        if (samples.empty())
            return true;
        if (lastCheck >= Sequence_ChangeCounter)
            return false;
        return ScanPoints();
    }
    // The samples of the type from the points; the stamp raised to the
    // newest point.
    void RebuildSamples();
    // Drops the samples and takes a new stamp (type, iterations or the point
    // list changed).
    void Invalidate();
    // Appends a sample {0, 0} for the caller to fill.
    CurveSample* AppendSample()
    {
        samples.push_back({0.0f, 0.0f});
        return &samples.back();
    }

    std::string name;
    int32_t type = ANIMCURVE_LINEAR;
    int32_t iterations = 16;  // samples per span (Catmull-Rom; twice that for Bezier)
    std::vector<CCurvePoint*> points;
    std::vector<CurveSample> samples;

private:
    bool ScanPoints();
    void SampleCatmullRom();
    void SampleBezier();
};

// A curve (object kind 11, "AnimationCurve"): its channel slots (an entry
// may be null).
class CAnimCurve : public CSequenceBaseClass {
public:
    CAnimCurve();
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    // Leaves the curve table (on the main thread, whichever path frees it).
    void PreFree() override;
    // Raises the stamp to that of any channel changed after the curve.
    void Recompute() override;
    // Appends (x scale * x + x offset, y scale * y) for every sample of the
    // channel at `channel` (rebuilt first when stale) to the track's row.
    void SampleChannelIntoTrack(CSequenceParameterTrack* track, int32_t channel, int32_t row, float xOffset,
                                float xScale, float yScale);

    int32_t index = -1;  // slot in the curve table
    std::string name;
    std::vector<CAnimCurveChannel*> channels;
    bool loadedFromFile = false;  // game-data curves cannot be destroyed
};

inline float CAnimCurveChannel::EvaluateSamples(const CurveSample* s, int32_t count, float x)
{
    // Fewer than two samples have no pair to interpolate along.
    if (count <= 0)
        return 0.0f;
    if (count == 1)
        return s[0].y;
    const float clamped = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    int32_t lo = 0, hi = count - 1, mid = hi / 2;
    // Selects rather than branches: the comparisons of random positions
    // would mispredict on every step.
    while (mid != 0) {
        const bool right = s[mid].x <= clamped;
        lo = right ? mid : lo;
        hi = right ? hi : mid;
        mid = (lo + hi) / 2;
        if (mid == lo)
            break;
    }
    const CurveSample& a = s[mid];
    const CurveSample& b = s[mid + 1];
    if (a.x == b.x)
        return a.y;
    return (clamped - a.x) / (b.x - a.x) * (b.y - a.y) + a.y;
}

class AnimCurveManager {
public:
    // A new empty curve in the first empty slot (the table grows to twice,
    // 1 when empty), a root of the collector; null when none is made.
    static CAnimCurve* Create();
    // Enters a curve (a track record's embedded curve, say) in the first
    // empty slot as a root of the collector; its index.
    static int32_t Enter(CAnimCurve* curve);
    // Enters a curve read from the game data file (its flag set) in the
    // first empty slot; its index.
    static int32_t AddFromGameData(CAnimCurve* curve);
    // The ACRV chunk's curves: they take slots 0..n-1 with the from-game-data
    // flag, and every curve already in the table moves after them, its index
    // updated.
    static void EnterChunkCurves(std::vector<CAnimCurve*>& curves);
    // Empties its slot; the collector reclaims it. A curve not in the table
    // is ignored.
    static void Destroy(CAnimCurve* curve);
    // Takes the curve out of its slot (searched from 0 by pointer) and out
    // of the collector's roots; a curve not in the table is left alone.
    static void Remove(CAnimCurve* curve);
    // Curves in the table.
    static int32_t LiveCount();
    static bool Contains(const CAnimCurve* curve);
    static CAnimCurve* Get(int32_t index);
    static bool Exists(int32_t index) { return Get(index) != nullptr; }
    static const char* GetName(int32_t index);
    // First curve in slot order with exactly that name; -1 when none.
    static int32_t FindByName(const char* name);
    static void ListIds(std::vector<int32_t>& ids);
    // The slot count, which bounds curve references.
    static int32_t SlotCount();
    // Game end: the sequence table first, then every curve leaves the
    // table and the collector's roots.
    static void FreeAll();
};
