/*
 * Keeps a play head within its sequence by loop mode, and converts between head positions and the
 * images of a sprite-frames track. The image lookups start from the sequence's first track and
 * check its type before casting. Sequence_HeadAtImage builds on them and on the same float wrap
 * the loop modes use.
 */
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
    // The inner fmod keeps the sign of x, so m is added and wrapped again: x = -1, m = 4 gives -1,
    // then 3, then 3.
    return std::fmod(std::fmod(x, m) + m, m);
}

void Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction, bool* finished,
                               bool* wrapped)
{
    // Both flags are written at the end even for a null sequence, so the caller never reads stale
    // values.
    bool done = false, wrap = false;
    if (sequence) {
        const float length = sequence->length;
        float h = *head;
        switch (sequence->loopMode) {
        case 0:
            if (h <= 0.0f) {
                h = 0.0f;
                // Direction matters: a head resting at 0 and moving forwards has only started, not
                // finished.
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
                // An odd count of whole lengths means the head is on its way back. With length 10,
                // head 12 gives r = 2, q = 1, so 8 going backwards; head -3 is mirrored to 3, q =
                // 0, so 3 going forwards.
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

CSequenceSpriteFramesTrack* Sequence_SpriteFramesTrack(const CSequence* sequence)
{
    CSequenceBaseTrack* track = sequence ? static_cast<CSequenceBaseTrack*>(sequence->firstTrack) : nullptr;
    if (!track || track->type != SEQUENCE_TRACK_SPRITE_FRAMES || !track->GetKeyframeStore())
        return nullptr;
    return static_cast<CSequenceSpriteFramesTrack*>(track);
}

const CKeyFrameStore* Sequence_SpriteFrameKeys(const CSequence* sequence)
{
    CSequenceBaseTrack* track = sequence ? static_cast<CSequenceBaseTrack*>(sequence->firstTrack) : nullptr;
    if (!track || track->type != SEQUENCE_TRACK_SPRITE_FRAMES || track->GetFrameCount() == 0)
        return nullptr;
    return track->ResolveKeyframeStore();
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
    const CKeyFrameStore* store = Sequence_SpriteFrameKeys(sequence);
    if (!store)
        return -1.0f;
    const int32_t n = store->KeyframeCount();
    const float wrapped = Math_FloatWrap(imageIndex, float(n));
    const int32_t k = std::clamp(int32_t(wrapped), 0, n - 1);
    const CKeyframe* keyframe = store->Keyframes()[size_t(k)];
    if (!keyframe)
        return -1.0f;  // a script stored a hole
    // The fraction of the index moves the head into that key's span: with 4 keys, index 5.25 wraps
    // to 1.25, which is key 1's time plus a quarter of its span.
    const float span = store->SpanAt(k, sequence->length - keyframe->frame);
    return keyframe->frame + (wrapped - std::trunc(wrapped)) * span;
}
