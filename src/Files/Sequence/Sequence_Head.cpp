#include "Files/Sequence/Sequence_Head.h"

#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

float Math_FloatWrap(float x, float m)
{
    if (m <= 0.0f || (x >= 0.0f && x < m))
        return x;
    return std::fmod(std::fmod(x, m) + m, m);
}

void Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction, bool* finished,
                               bool* wrapped)
{
    bool done = false, wrap = false;
    if (sequence) {
        const float length = sequence->length;
        float h = *head;
        switch (sequence->loopMode) {
        case 0:
            if (h <= 0.0f) {
                h = 0.0f;
                done = wrap = *direction < 0.0f;
            } else if (h >= length) {
                h = length;
                done = wrap = *direction > 0.0f;
            }
            break;
        case 1:
            if (h < 0.0f || h >= length) {
                wrap = true;
                h = Math_FloatWrap(h, length);
            }
            break;
        case 2:
            if (h < 0.0f || h >= length) {
                if (h < 0.0f)
                    h = -h;
                const float r = Math_FloatWrap(h, length);
                const float q = length > 0.0f ? std::trunc(h / length) : 0.0f;
                if (std::fmod(q, 2.0f) == 1.0f) {
                    h = length - r;
                    *direction = -1.0f;
                } else {
                    h = r;
                    *direction = 1.0f;
                }
                wrap = true;
            }
            break;
        default: break;
        }
        *head = h;
    }
    if (finished)
        *finished = done;
    if (wrapped)
        *wrapped = wrap;
}

namespace {

float Span(const std::vector<CKeyframe*>& keys, size_t i)
{
    const CKeyframe* k = keys[i];
    if (!k->stretch)
        return k->length;
    return i + 1 < keys.size() ? keys[i + 1]->frame - k->frame : FLT_MAX;
}

bool Covers(const std::vector<CKeyframe*>& keys, size_t i, float x)
{
    const CKeyframe* k = keys[i];
    return k && k->frame <= x && x < k->frame + Span(keys, i);
}

}  // namespace

const CKeyframe* Sequence_SpriteFramesKeyAt(const CSequence* sequence, float head, bool* hasTrack)
{
    *hasTrack = false;
    if (!sequence || !sequence->firstTrack)
        return nullptr;
    const CSequenceBaseTrack* track = sequence->firstTrack;
    if (track->type != SEQUENCE_TRACK_SPRITE_FRAMES || !track->GetKeyframeStore())
        return nullptr;
    *hasTrack = true;
    const std::vector<CKeyframe*>& keys = track->GetKeyframeStore()->keyframes;
    const size_t n = keys.size();
    if (n == 0)
        return nullptr;
    for (const CKeyframe* k : keys)
        if (!k)
            return nullptr;  // a store with holes holds nothing reliable
    size_t lo = 0, hi = n, mid = n / 2;
    while (mid != lo) {
        if (Covers(keys, mid, head))
            return keys[mid];
        if (keys[mid]->frame <= head)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    if (Covers(keys, mid, head))
        return keys[mid];
    // The head at the very end still shows the last keyframe when it ends
    // there.
    const CKeyframe* last = keys[n - 1];
    if (head == sequence->length && last->frame + Span(keys, n - 1) == head)
        return last;
    return nullptr;
}

int32_t Sequence_KeyframeImage(const CKeyframe* keyframe)
{
    if (!keyframe)
        return 0;
    const CTrackKeyBase* key = keyframe->FirstKey();
    if (!key || key->type != SEQUENCE_TRACK_SPRITE_FRAMES)
        return 0;
    return static_cast<const CSpriteFramesTrackKey*>(key)->imageIndex;
}

float Sequence_HeadAtImage(const CSequence* sequence, float imageIndex)
{
    if (!sequence || !sequence->firstTrack || sequence->firstTrack->type != SEQUENCE_TRACK_SPRITE_FRAMES)
        return -1.0f;
    const CKeyFrameStore* store = sequence->firstTrack->GetKeyframeStore();
    const int32_t n = store ? store->KeyframeCount() : 0;
    if (n == 0)
        return -1.0f;
    const float wrapped = Math_FloatWrap(imageIndex, float(n));
    const int32_t k = std::clamp(int32_t(wrapped), 0, n - 1);
    const CKeyframe* keyframe = store->keyframes[size_t(k)];
    const float span = store->SpanAt(k, sequence->length - keyframe->frame);
    return keyframe->frame + (wrapped - std::trunc(wrapped)) * span;
}
