// Parameter tracks at a time: the parameter kind a track's name gives, the
// keyframe that holds a time, the per-channel sample cache and its reading,
// linked tracks and the integral of a real channel.
#include "Files/Base/Base_Console.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Track.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

struct KindName {
    const char* name;
    int32_t kind;
};
constexpr KindName kKindNames[] = {
    {"gain", 5},
    {"pitch", 6},
    {"falloff", 7},
    {"rotation", 8},
    {"image_angle", 8},
    {"blend_add", 9},
    {"blend_multiply", 10},
    {"image_blend", 10},
    {"mask", 12},
    {"subject", 13},
    {"position", 14},
    {"scale", 15},
    {"origin", 16},
    {"image_speed", 17},
    {"image_index", 18},
    {"frameSize", 20},
    {"frame_size", 20},
    {"characterSpacing", 21},
    {"character_spacing", 21},
    {"lineSpacing", 22},
    {"line_spacing", 22},
    {"paragraphSpacing", 23},
    {"paragraph_spacing", 23},
    {"texteffect_thickness", 24},
    {"texteffect_coreColour", 25},
    {"texteffect_glowStart", 26},
    {"texteffect_glowEnd", 27},
    {"texteffect_glowColour", 28},
    {"texteffect_outlineDist", 29},
    {"texteffect_outlineColour", 30},
    {"textEffect_shadowSoftness", 31},
    {"textEffect_shadowOffset", 32},
    {"textEffect_shadowColour", 33},
    {"audioEffect_bus", 34},
    {"audioEffect_bitcrusher", 35},
    {"audioEffect_compressor", 36},
    {"audioEffect_delay", 37},
    {"audioEffect_gain", 38},
    {"audioEffect_hishelf", 39},
    {"audioEffect_hpf2", 40},
    {"audioEffect_loshelf", 41},
    {"audioEffect_lpf2", 42},
    {"audioEffect_peakeq", 43},
    {"audioEffect_reverb1", 44},
    {"audioEffect_tremolo", 45},
};

// The value samples give at x: stepped, the last sample at or before x;
// linear, between the two around it; the end values outside.
float SampleValue(const std::vector<CurveSample>& s, float x, bool stepped)
{
    const size_t n = s.size();
    if (x <= s[0].x || n == 1)
        return s[0].y;
    if (x >= s[n - 1].x)
        return s[n - 1].y;
    size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (s[mid].x <= x)
            lo = mid;
        else
            hi = mid;
    }
    const CurveSample& a = s[lo];
    const CurveSample& b = s[hi];
    if (stepped || b.x == a.x)
        return a.y;
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

const KeyCurveRef* CurveOf(const CTrackKeyBase* key)
{
    switch (key->type) {
    case SEQUENCE_TRACK_REAL: return &static_cast<const CRealTrackKey*>(key)->curve;
    case SEQUENCE_TRACK_COLOR: return &static_cast<const CColorTrackKey*>(key)->curve;
    case SEQUENCE_TRACK_AUDIO_EFFECT: return &static_cast<const CAudioEffectTrackKey*>(key)->curve;
    default: return nullptr;
    }
}

float PlainValue(const CTrackKeyBase* key)
{
    switch (key->type) {
    case SEQUENCE_TRACK_REAL: return static_cast<const CRealTrackKey*>(key)->value;
    case SEQUENCE_TRACK_AUDIO_EFFECT: return static_cast<const CAudioEffectTrackKey*>(key)->value;
    default: return 0.0f;
    }
}

}  // namespace

// ---- Parameter kinds ----

void CSequenceBaseTrack::SetSubTypeFromName()
{
    subType = 0;
    if (name.empty())
        return;
    for (const KindName& k : kKindNames)
        if (strcasecmp(name.c_str(), k.name) == 0) {
            subType = k.kind;
            return;
        }
}

// ---- Keyframe at a time ----

float CKeyFrameStore::SpanAt(int32_t index, float end) const
{
    const CKeyframe* k = keyframes[size_t(index)];
    if (!k->stretch)
        return k->length;
    if (size_t(index) + 1 < keyframes.size())
        return keyframes[size_t(index) + 1]->frame - k->frame;
    return end;
}

int32_t CKeyFrameStore::FindKeyframeAt(float t, float length) const
{
    const int32_t n = int32_t(keyframes.size());
    if (n == 0)
        return -1;
    auto holds = [&](int32_t i) {
        const CKeyframe* k = keyframes[size_t(i)];
        return t >= k->frame && t < k->frame + SpanAt(i, FLT_MAX);
    };
    int32_t mid = n / 2;
    if (n > 1) {
        int32_t lo = 0, hi = n;
        while (lo != mid) {
            if (holds(mid))
                return mid;
            if (t < keyframes[size_t(mid)]->frame)
                hi = mid;
            else
                lo = mid;
            mid = (lo + hi) / 2;
        }
    }
    if (holds(mid))
        return mid;
    if (mid == n - 1 && t == length && keyframes[size_t(mid)]->frame + SpanAt(mid, FLT_MAX) == length)
        return mid;
    return -1;
}

// ---- Channels ----

bool CSequenceBaseTrack::EvaluateResolved(int32_t channel, float time, float length, double* out)
{
    CSequenceBaseTrack* track = this;
    // A chain of links ends; a loop of links stops where it closes.
    for (int32_t hops = 0; hops < 64; ++hops) {
        CSequenceBaseTrack* linked = track->GetLinkedTrack();
        if (!linked || linked == this)
            break;
        track = linked;
    }
    if (track->type != SEQUENCE_TRACK_REAL && track->type != SEQUENCE_TRACK_COLOR &&
        track->type != SEQUENCE_TRACK_AUDIO_EFFECT)
        return false;
    return static_cast<CSequenceParameterTrack*>(track)->EvaluateChannel(channel, time, length, out);
}

void CSequenceParameterTrack::BuildChannelCache(int32_t row, float length)
{
    if (row < 0 || row >= kMaxRows)
        return;
    if (size_t(row) < rows.size())
        rows[size_t(row)].clear();
    CKeyFrameStore* store = GetKeyframeStore();
    if (!store)
        return;
    const int32_t n = store->KeyframeCount();
    for (int32_t i = 0; i < n; ++i) {
        const CKeyframe* keyframe = store->keyframes[size_t(i)];
        const CTrackKeyBase* key = keyframe ? keyframe->KeyAt(row) : nullptr;
        if (!key)
            continue;
        const KeyCurveRef* ref = CurveOf(key);
        const bool hasCurve = ref && ((ref->embedded != 0 && ref->embeddedCurve) || ref->curveIndex >= 0);
        if (!hasCurve) {
            if (CurveSample* s = AppendSample(row))
                *s = {keyframe->frame, PlainValue(key)};
            continue;
        }
        CAnimCurve* curve = ref->Curve();
        if (!curve) {
            g_OutputConsole.Output("Could not find anim curve.\n");
            continue;
        }
        if (curve->channels.empty())
            continue;
        const int32_t curveChannel = std::min<int32_t>(row, int32_t(curve->channels.size()) - 1);
        float span = keyframe->length;
        if (keyframe->stretch)
            span = (i + 1 < n ? store->keyframes[size_t(i) + 1]->frame : length) - keyframe->frame;
        curve->SampleChannelIntoTrack(this, curveChannel, row, keyframe->frame, span, 1.0f);
    }
}

void CSequenceParameterTrack::RefreshCache(float length)
{
    if (cacheLength == length && !rows.empty() && !IsKeyframeStoreStaleFor(cacheStamp))
        return;
    rows.clear();
    CKeyFrameStore* store = GetKeyframeStore();
    int32_t highest = -1;
    if (store)
        for (const CKeyframe* keyframe : store->keyframes)
            if (keyframe)
                keyframe->channels.ForEach([&highest](const KeyframeChannelMap::Element& e) {
                    if (e.key > highest)
                        highest = e.key;
                });
    highest = std::min(highest, kMaxRows - 1);
    rows.resize(size_t(highest + 1));
    for (int32_t row = 0; row <= highest; ++row)
        BuildChannelCache(row, length);
    // An empty track still counts as built.
    if (rows.empty())
        rows.resize(1);
    cacheStamp = GetKeyframeStoreStamp();
    cacheLength = length;
}

bool CSequenceParameterTrack::GetChannelValue(int32_t channel, float time, float length, float* out)
{
    RefreshCache(length);
    if (channel < 0 || size_t(channel) >= rows.size() || rows[size_t(channel)].empty())
        return false;
    *out = SampleValue(rows[size_t(channel)], time, interpolation == 0);
    return true;
}

bool CSequenceParameterTrack::EvaluateChannel(int32_t channel, float time, float length, double* out)
{
    const CKeyFrameStore* store = GetKeyframeStore();
    if (IsDisabled() || !store || store->KeyframeCount() == 0)
        return false;
    float value;
    if (!GetChannelValue(channel, time, length, &value))
        return false;
    *out = value;
    return true;
}

bool CSequenceColorTrack::EvaluateChannel(int32_t channel, float time, float, double* out)
{
    const CKeyFrameStore* store = GetKeyframeStore();
    if (IsDisabled() || !store || store->KeyframeCount() == 0)
        return false;
    const CColorTrackKey* before = nullptr;
    const CColorTrackKey* after = nullptr;
    float beforeFrame = 0.0f, afterFrame = 0.0f;
    // The last key at or before the time and the first after it; before
    // the first key, the first key's colour.
    for (const CKeyframe* keyframe : store->keyframes) {
        const CTrackKeyBase* key = keyframe ? keyframe->KeyAt(channel) : nullptr;
        if (!key || key->type != SEQUENCE_TRACK_COLOR)
            continue;
        const auto* colourKey = static_cast<const CColorTrackKey*>(key);
        if (keyframe->frame <= time) {
            before = colourKey;
            beforeFrame = keyframe->frame;
            continue;
        }
        if (!before) {
            before = colourKey;
            beforeFrame = keyframe->frame;
        } else {
            after = colourKey;
            afterFrame = keyframe->frame;
        }
        break;
    }
    if (!before)
        return false;
    uint32_t colour = uint32_t(before->colour);
    if (interpolation != 0 && after && afterFrame > beforeFrame && time > beforeFrame) {
        const float f = (time - beforeFrame) / (afterFrame - beforeFrame);
        const uint32_t a = uint32_t(before->colour), b = uint32_t(after->colour);
        colour = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
            const uint32_t c = uint32_t(std::lround(ca + (cb - ca) * f)) & 0xFF;
            colour |= c << shift;
        }
    }
    *out = double(colour);
    return true;
}

bool CSequenceRealTrack::IntegrateChannel(int32_t channel, float from, float to, float length, float* out)
{
    const CKeyFrameStore* store = GetKeyframeStore();
    if (IsDisabled() || !store || store->KeyframeCount() == 0)
        return false;
    float unused;
    if (!GetChannelValue(channel, from, length, &unused))
        return false;
    const std::vector<CurveSample>& s = rows[size_t(channel)];
    const bool stepped = interpolation == 0;
    const float a = std::min(from, to), b = std::max(from, to);
    double sum = 0.0;
    float x = a;
    // Piece by piece between the sample positions inside (a, b).
    size_t i = 0;
    while (i < s.size() && s[i].x <= a)
        ++i;
    while (x < b) {
        const float next = i < s.size() && s[i].x < b ? s[i].x : b;
        const float left = SampleValue(s, x, stepped);
        if (stepped)
            sum += double(left) * double(next - x);
        else
            sum += 0.5 * (double(left) + double(SampleValue(s, next, false))) * double(next - x);
        x = next;
        ++i;
    }
    *out = float(to < from ? -sum : sum);
    return true;
}
