// Parameter tracks at a time: the parameter kind a track's name gives, the
// keyframe that holds a time, the per-channel sample cache and its reading,
// linked tracks and the integral of a real channel.
#include "Files/Base/Base_Console.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Track.h"
#include "ZRAL/src/AudioEffect.h"

#include <algorithm>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// One row of the name table; several names may share a kind, as rotation and image_angle share 8.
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

// The type tag decides the cast, so it must agree with the key's real class. Null means that this
// kind of key has no curve.
const KeyCurveRef* CurveOf(const CTrackKeyBase* key)
{
    switch (key->type) {
    case SEQUENCE_TRACK_REAL: return &static_cast<const CRealTrackKey*>(key)->curve;
    case SEQUENCE_TRACK_COLOR: return &static_cast<const CColorTrackKey*>(key)->curve;
    case SEQUENCE_TRACK_AUDIO_EFFECT: return &static_cast<const CAudioEffectTrackKey*>(key)->curve;
    default: return nullptr;
    }
}

// The value of a key used without a curve. Colour keys give 0 here because BuildSamples unpacks
// their bytes itself.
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
    // Reset first, so an empty or unknown name gives 0 and not the kind of an earlier name. The
    // comparison ignores case.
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
    const std::vector<CKeyframe*>& keyframes = Keyframes();
    const CKeyframe* k = keyframes[size_t(index)];
    // An unstretched keyframe lasts its own length. A stretched one lasts until the next keyframe,
    // so frames 0 and 30 give a span of 30, and the last one takes the caller's end.
    if (!k->stretch)
        return k->length;
    if (size_t(index) + 1 < keyframes.size())
        return keyframes[size_t(index) + 1]->frame - k->frame;
    return end;
}

int32_t CKeyFrameStore::FindKeyframeAt(float t, float length) const
{
    const std::vector<CKeyframe*>& keyframes = Keyframes();
    const int32_t n = int32_t(keyframes.size());
    if (n == 0)
        return -1;
    // The span is half open: a keyframe at 10 with length 5 holds 10 but not 15. FLT_MAX lets a
    // stretched last keyframe run on without a practical end.
    auto holds = [&](int32_t i) {
        const CKeyframe* k = keyframes[size_t(i)];
        return t >= k->frame && t < k->frame + SpanAt(i, FLT_MAX);
    };
    int32_t mid = n / 2;
    if (n > 1) {
        int32_t lo = 0, hi = n;
        // Binary search over ascending frames; it ends when mid falls onto lo. With 4 keyframes
        // and a time inside the first, mid goes 2, 1, 0 and the loop stops with 0 still untested,
        // which is why the test is repeated after it. A time in a gap between keyframes also ends
        // there and gives -1.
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
    // The sequence's very end belongs to a last keyframe that stops exactly there: with length 60
    // and a keyframe at 50 lasting 10, time 60 fails the half-open test but still finds it.
    if (mid == n - 1 && t == length && keyframes[size_t(mid)]->frame + SpanAt(mid, FLT_MAX) == length)
        return mid;
    return -1;
}

// ---- Channels ----

namespace {

// A real track's channel evaluation with its calls bound: only the final
// real track class has the real type.
bool EvaluateRealChannel(CSequenceRealTrack* track, int32_t channel, float time, float length, double* out)
{
    const CKeyFrameStore* store = track->keyframeStore;
    if (track->IsDisabled() || !store || store->KeyframeCount() == 0)
        return false;
    float value;
    // The qualified name calls this version directly, without virtual dispatch.
    if (!track->CSequenceParameterTrack::GetChannelValue(channel, time, length, &value))
        return false;
    *out = value;
    return true;
}

}  // namespace

bool CSequenceBaseTrack::EvaluateResolved(int32_t channel, float time, float length, double* out)
{
    // The link is followed first, so the type, the disabled state and the keyframes tested below
    // belong to the track at the end of the chain.
    CSequenceBaseTrack* track = ResolveLinkChain();
    if (track->type == SEQUENCE_TRACK_REAL) [[likely]]
        return EvaluateRealChannel(static_cast<CSequenceRealTrack*>(track), channel, time, length, out);
    // The cast below is valid for parameter tracks alone, so other types are turned away here.
    if (track->type != SEQUENCE_TRACK_REAL && track->type != SEQUENCE_TRACK_COLOR &&
        track->type != SEQUENCE_TRACK_AUDIO_EFFECT)
        return false;
    return static_cast<CSequenceParameterTrack*>(track)->EvaluateChannel(channel, time, length, out);
}

// ---- Sample lists ----
//
// A channel's list is ascending in frame for well-formed keyframes; a
// lookup is one binary search for the last sample at or before the time.

const CTrackKeyBase* CSequenceParameterTrack::ChannelKey(const CKeyframe* keyframe, int32_t channel) const
{
    // The channel's own key comes first; otherwise the keyframe's first key may stand in for it.
    if (const CTrackKeyBase* key = keyframe->KeyAt(channel))
        return key;
    const CTrackKeyBase* first = keyframe->FirstKey();
    if (!first)
        return nullptr;
    // A colour key holds all four channels; real and audio-effect keys
    // stand for other channels only through their curve's channels.
    if (type == SEQUENCE_TRACK_COLOR)
        return first;
    const KeyCurveRef* ref = CurveOf(first);
    return ref && (ref->curveIndex != -1 || (ref->embedded && ref->embeddedCurve)) ? first : nullptr;
}

// Rebuilds one channel's row from the keyframes. A key with a curve is sampled over its span; a
// plain key adds a sample at its start and, if it lasts long enough, a second one with the same
// value at its end. Row numbers outside 0 to kMaxRows - 1 are ignored.
void CSequenceParameterTrack::BuildSamples(int32_t c, float length, float curveScale)
{
    if (c < 0 || c >= kMaxRows)
        return;
    if (c >= ChannelCount()) {
        // Both lists grow together. Asking for row 3 first also creates rows 0 to 2, empty and
        // marked as not built.
        rows.resize(size_t(c) + 1);
        built.resize(size_t(c) + 1, false);
    }
    rows[size_t(c)].clear();
    // Marked even if no sample follows; RefreshChannelFully tests for an empty row separately.
    built[size_t(c)] = true;
    // One frame past the length, so the value of a stretched last keyframe covers the final frame
    // too.
    const float end = length + 1.0f;
    const CKeyFrameStore* store = ResolveKeyframeStore();
    if (!store)
        return;
    const bool colour = type == SEQUENCE_TRACK_COLOR;
    const size_t n = store->Keyframes().size();
    for (size_t i = 0; i < n; ++i) {
        const CKeyframe* k = store->Keyframes()[i];
        if (!k)
            continue;
        const CKeyframe* next = i + 1 < n ? store->Keyframes()[i + 1] : nullptr;
        const CTrackKeyBase* key = ChannelKey(k, c);
        if (!key)
            continue;
        const KeyCurveRef* ref = CurveOf(key);
        if (ref && (ref->curveIndex != -1 || (ref->embedded && ref->embeddedCurve))) {
            float span;
            if (k->stretch && !next) {
                if (end <= 0.0f)
                    continue;
                span = end - k->frame;
            } else if (k->stretch) {
                // A next keyframe that is not later gives no usable span, so the keyframe's own
                // length is used.
                span = next->frame - k->frame > 0.0f ? next->frame - k->frame : k->length;
            } else {
                span = k->length;
            }
            // Curves are sampled over whole frames: a span of 12.7 becomes 12.
            span = std::trunc(span);
            CAnimCurve* curve = ref->embedded && ref->embeddedCurve ? ref->embeddedCurve : AnimCurveManager::Get(ref->curveIndex);
            if (!curve) {
                g_OutputConsole.Output("Could not find anim curve.\n");
                continue;
            }
            if (curve->channels.empty())
                continue;
            // Channels beyond the curve's last one share that last one, so a curve with a single
            // channel drives all four colour channels.
            const int32_t curveChannel = std::min<int32_t>(c, int32_t(curve->channels.size()) - 1);
            curve->SampleChannelIntoTrack(this, curveChannel, c, k->frame, span, curveScale);
            continue;
        }
        float v = 0.0f;
        if (colour) {
            // Byte position of channels a, r, g, b in the packed colour. For 0xFF804020 channel 0
            // reads 0xFF and gives 1.0, while channel 1 reads the lowest byte, 0x20, and gives
            // about 0.125.
            static constexpr int kByteOfChannel[] = {3, 0, 1, 2};
            if (c < 4)
                v = float((uint32_t(static_cast<const CColorTrackKey*>(key)->colour) >> (8 * kByteOfChannel[c])) & 0xFF) /
                    255.0f;
        } else {
            v = PlainValue(key);
        }
        if (CurveSample* at = AppendSample(c))
            *at = {k->frame, v};
        // The hold sample: the value lasts to the keyframe's end (a colour
        // one frame short of it, so that it changes over the last frame).
        const float shortBy = colour ? 1.0f : 0.0f;
        // A real key at frame 10 with length 5 and value 2 gives samples (10, 2) and (15, 2); a
        // colour key's second sample is at 14. A keyframe of length 1 gets no second sample. A
        // stretched last keyframe holds to the end without the shortening, for colours as well.
        float hold = 0.0f;
        bool holds = false;
        if (!k->stretch) {
            holds = k->length > 1.0f;
            hold = k->frame + k->length - shortBy;
        } else if (next) {
            holds = next->frame > k->frame + 1.0f;
            hold = next->frame - shortBy;
        } else {
            holds = end - k->frame > 1.0f;
            hold = end;
        }
        if (holds)
            if (CurveSample* at = AppendSample(c))
                *at = {hold, v};
    }
}

void CSequenceParameterTrack::BuildChannelSamples(int32_t c, float length) { BuildSamples(c, length, 1.0f); }

// Plain colour bytes are divided by 255 in BuildSamples; curve samples are given the matching
// scale here.
void CSequenceColorTrack::BuildChannelSamples(int32_t c, float length) { BuildSamples(c, length, 1.0f / 255.0f); }

bool CSequenceParameterTrack::RefreshChannelFully(int32_t c, float length)
{
    if (c < 0 || c >= kMaxRows)
        return false;
    const int32_t count = ChannelCount();
    // The order matters: the count is tested first, so built and rows are not indexed past their
    // end.
    bool rebuild = c >= count || !built[size_t(c)] || rows[size_t(c)].empty();
    // The keyframes are asked about changes at most once per counter value; until the counter
    // moves again, the cached row is used.
    if (!rebuild && lastCheck < Sequence_ChangeCounter) {
        rebuild = IsKeyframeStoreStaleFor(changeStamp);
        lastCheck = Sequence_ChangeCounter;
    }
    if (!rebuild)
        return true;
    // The change stamp belongs to the whole track, so the other built rows are rebuilt along with
    // this one. Otherwise raising the stamp below would make their old samples look current. Rows
    // between the old count and c are built as well.
    for (int32_t ch = 0, last = std::max(c + 1, count); ch < last; ++ch)
        if (ch == c || ch >= count || built[size_t(ch)])
            BuildChannelSamples(ch, length);
    // Taking the maximum keeps the stamp from moving backwards.
    changeStamp = std::max(changeStamp, GetKeyframeStoreVersion());
    return true;
}

namespace {

// The last sample whose frame is at most t (0 when t is before them all).
// std::upper_bound's branches let the loads of the next probes start early,
// which a chain of selects cannot: a third of the time on 1,000 samples.
int32_t LastAtOrBefore(const std::vector<CurveSample>& s, float t)
{
    // With samples that share a frame the last one wins: for frames 0, 10, 10, 20 and time 10 the
    // result is index 2.
    const auto after =
        std::upper_bound(s.begin(), s.end(), t, [](float time, const CurveSample& sample) { return time < sample.x; });
    return after == s.begin() ? 0 : int32_t(after - s.begin()) - 1;
}

}  // namespace

bool CSequenceParameterTrack::GetChannelValue(int32_t c, float t, float length, float* out)
{
    if (!out || !RefreshChannel(c, length))
        return false;
    const std::vector<CurveSample>& s = rows[size_t(c)];
    const int32_t n = int32_t(s.size());
    if (n == 0)
        return false;
    // Times outside the samples take the nearest end value; nothing is extrapolated.
    if (t < s[0].x) {
        *out = s[0].y;
        return true;
    }
    if (t > s[size_t(n - 1)].x) {
        *out = s[size_t(n - 1)].y;
        return true;
    }
    const int32_t m = LastAtOrBefore(s, t);
    // The last sample has no successor to blend with, hence the test on m. Without interpolation
    // the value of sample m holds until the next one.
    if (interpolation != 0 && m < n - 1) {
        const CurveSample& a = s[size_t(m)];
        const CurveSample& b = s[size_t(m) + 1];
        // Between (10, 2) and (20, 4), time 15 gives h = 0.5 and the value 3. Samples on the same
        // frame give h = 0, which avoids a division by zero.
        const float h = b.x - a.x > 0.0f ? (t - a.x) / (b.x - a.x) : 0.0f;
        *out = (1.0f - h) * a.y + h * b.y;
    } else {
        *out = s[size_t(m)].y;
    }
    return true;
}

namespace {

constexpr int32_t kBusKind = 34;

// Parameter c of the effect the built-in kind names (the bus for 34); the
// default 0, not an integer, for one the table lacks.
AudioParamDesc ParameterOf(int32_t kind, int32_t c)
{
    // Indexed by kind - 35, so kind 37 picks entry 2, which is type 1.
    static constexpr int32_t kTypes[] = {0, 11, 1, 2, 8, 3, 9, 4, 7, 5, 6};  // kinds 35..45
    int32_t count = 0;
    const AudioParamDesc* table = nullptr;
    if (kind == kBusKind)
        table = AudioBus_GetParamTable(&count);
    else if (kind >= 35 && kind <= 45)
        table = AudioEffect_GetParamTable(kTypes[kind - 35], &count);
    if (table && c >= 0 && c < count)
        return table[c];
    return {"", 0.0, 0.0, 0.0, false};
}

}  // namespace

// Differs from the general version before the first sample, where the parameter's default value
// applies and not the first sample's, and in how channel 0 and integer parameters are treated.
bool CSequenceAudioEffectTrack::GetChannelValue(int32_t c, float t, float length, float* out)
{
    if (!out || !RefreshChannel(c, length))
        return false;
    const std::vector<CurveSample>& s = rows[size_t(c)];
    const int32_t n = int32_t(s.size());
    if (n == 0)
        return false;
    if (t > s[size_t(n - 1)].x) {
        *out = s[size_t(n - 1)].y;
        return true;
    }
    const AudioParamDesc parameter = ParameterOf(subType, c);
    const float fallback = float(parameter.defaultValue);
    const bool before = t < s[0].x;
    const int32_t m = LastAtOrBefore(s, t);
    if (interpolation != 0 && m < n - 1) {
        // Before the first sample the blend starts from the default at frame 0. With default 0 and
        // a first sample of (10, 4), time 5 gives 2.
        const CurveSample lower = before ? CurveSample{0.0f, fallback} : s[size_t(m)];
        const CurveSample upper = before ? s[0] : s[size_t(m) + 1];
        // Channel 0 is not blended and steps from value to value. The second test also keeps the
        // division below from meeting a zero or negative width.
        if (c == 0 || !(upper.x > lower.x)) {
            *out = lower.y;
            return true;
        }
        float v = lower.y + (t - lower.x) / (upper.x - lower.x) * (upper.y - lower.y);
        // Integer parameters round down while blending, so 2.7 becomes 2.
        if (parameter.integer)
            v = std::floor(v);
        *out = v;
        return true;
    }
    *out = before ? fallback : s[size_t(m)].y;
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

// The channel argument is ignored: all four channels are evaluated and packed into one colour. If
// one of them has no value, the call fails and out is left untouched.
bool CSequenceColorTrack::EvaluateChannel(int32_t, float time, float length, double* out)
{
    const CKeyFrameStore* store = GetKeyframeStore();
    if (IsDisabled() || !store || store->KeyframeCount() == 0)
        return false;
    uint32_t bytes[4];
    for (int32_t c = 0; c < 4; ++c) {
        float v;
        if (!GetChannelValue(c, time, length, &v))
            return false;
        const float scaled = std::trunc(v * 255.0f);
        // Clamped before the cast: 0.5 gives 127, and values above 1 give 255. The negated
        // comparison also sends NaN to 0, which a plain "less than" test would let through to the
        // cast.
        bytes[c] = !(scaled > 0.0f) ? 0u : scaled >= 255.0f ? 255u : uint32_t(scaled);
    }
    // Channels a, r, g, b into bytes 3, 0, 1, 2.
    *out = double(bytes[0] << 24 | bytes[3] << 16 | bytes[2] << 8 | bytes[1]);
    return true;
}

// Adds up the area under the channel between t0 and t1, segment by segment. An empty or reversed
// range gives 0, and with two or more samples a negative total is returned as 0.
bool CSequenceParameterTrack::IntegrateChannel(int32_t c, float t0, float t1, float* out)
{
    const CKeyFrameStore* store = GetKeyframeStore();
    if (!out || IsDisabled() || !store || store->KeyframeCount() == 0 || SampleCount(c) <= 0)
        return false;
    const std::vector<CurveSample>& s = rows[size_t(c)];
    const size_t n = s.size();
    if (t1 - t0 <= 0.0f) {
        *out = 0.0f;
        return true;
    }
    if (n == 1) {
        *out = (t1 - t0) * s[0].y;
        return true;
    }
    float sum = 0.0f;
    // Before the first sample the first value holds.
    if (const float before = std::min(s[0].x, t1) - t0; before > 0.0f)
        sum = s[0].y * before;
    size_t last = 0;
    // Segment i runs from sample i - 1 to sample i, and those that end at or before t0 add
    // nothing.
    for (size_t i = 1; i < n && t1 > s[i - 1].x; ++i) {
        last = i;
        if (t0 < s[i].x) {
            // l becomes the covered part of the segment and o the distance of t0 into it. For
            // samples (0, 0) and (10, 10) with t0 = 2 and t1 = 6, l starts at 6, o is 2, and l
            // ends at 4.
            float l = std::min(s[i].x, t1) - s[i - 1].x;
            const float o = t0 - s[i - 1].x;
            if (o > 0.0f)
                l -= o;
            // A positive l also means that the two samples lie on different frames, so the slope
            // below does not divide by zero.
            if (l > 0.0f) {
                if (interpolation == 1) {
                    const float m = (s[i].y - s[i - 1].y) / (s[i].x - s[i - 1].x);
                    // Triangle plus rectangle: the example gives 0.5 * 1 * 16 + 2 * 4 = 16.
                    sum += 0.5f * m * l * l + (s[i - 1].y + m * std::max(o, 0.0f)) * l;
                } else {
                    sum += l * s[i - 1].y;
                }
            }
        }
        if (s[i].x >= t1)
            break;
    }
    // Past the last sample its value holds. If the loop stopped at a sample at or after t1, this
    // adds nothing.
    if (const float after = t1 - s[last].x; after > 0.0f)
        sum += after * s[last].y;
    *out = std::max(sum, 0.0f);
    return true;
}
