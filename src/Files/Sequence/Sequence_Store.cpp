// The keyframe store's searches: adding a keyframe at its sorted place, the
// keyframes one head movement met, the ranges of a play head's step by loop
// mode, and the span of a stretching keyframe.
#include "Files/Code/Code_GC.h"
#include "Files/Sequence/Sequence_Lifecycle.h"
#include "Files/Sequence/Sequence_Track.h"

#include <algorithm>
#include <utility>

// Keeps a store's keyframes in frame order and answers which of them a moving play head meets.
// AddKeyframe inserts one keyframe per frame; moment keyframes can first be held as pending
// records, which MakePending later turns into objects through AddKeyframe. FindKeyframes splits a
// head movement into at most two stretches by loop mode, and FindKeyframeRange finds the index
// range for each with the halving search. Those searches need keyframes in rising frame order.
// Each change to the list is noted so that kept step answers are dropped.
bool CKeyFrameStore::AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyframeChannelMap& channels)
{
    std::vector<CKeyframe*>& keyframes = Keyframes();
    // Records come in frame order: past the last of an ordered store there
    // is neither a keyframe at that frame nor a later one.
    const bool pastEnd = ordered && !keyframes.empty() && keyframes.back() && frame > keyframes.back()->frame;
    // A second keyframe at the same frame is refused before channels is touched, so the caller
    // still holds its map after a false.
    if (!pastEnd)
        for (const CKeyframe* k : keyframes)
            if (k && k->frame == frame)
                return false;
    // The place is before the first later keyframe: adding 15 to 0, 10, 20 puts it before 20. The
    // iterator is used further down, so nothing in between may change the list.
    auto at = pastEnd ? keyframes.end()
                      : std::find_if(keyframes.begin(), keyframes.end(),
                                     [frame](const CKeyframe* k) { return k && k->frame > frame; });
    auto* keyframe = new CKeyframe(keyType);
    if (!keyframe)
        return false;
    keyframe->frame = frame;
    keyframe->length = length;
    keyframe->stretch = stretch;
    keyframe->disabled = disabled;
    // The keyframe's own empty map goes back to the caller: no allocation.
    std::swap(keyframe->channels, channels);
    // The keys moved in with the swap now belong to this keyframe, so each one needs a barrier
    // from it.
    keyframe->channels.ForEach([keyframe](const KeyframeChannelMap::Element& e) {
        if (e.value)
            GC_WriteBarrier(keyframe, e.value);
    });
    GC_WriteBarrier(this, keyframe);
    keyframes.insert(at, keyframe);
    Sequence_NoteKeyframeEdit();
    keyframe->UpdateMax();
    UpdateMax();
    return true;
}

// ---- Pending moment keyframes ----

CKeyFrameStore::PendingMoments* CKeyFrameStore::PendingForReader()
{
    if (m_pending)
        return m_pending.get();
    // Pending records are accepted only by an ordered moment store that has no keyframes yet, so
    // records and made keyframes never start out mixed. Otherwise the caller gets null.
    if (keyType != SEQUENCE_TRACK_MOMENT_EVENT || !m_keyframes.empty() || !ordered)
        return nullptr;
    m_pending = std::make_unique<PendingMoments>();
    // The store is no longer empty.
    Sequence_NoteKeyframeEdit();
    return m_pending.get();
}

// Turns the pending records into real keyframes and keys. Call it only while m_pending is set, as
// it is read without a check.
void CKeyFrameStore::MakePending()
{
    // Taken first: AddKeyframe and what it calls see a store of made
    // keyframes only.
    const std::unique_ptr<PendingMoments> p = std::move(m_pending);
    // Made or none: an edit of the list either way.
    Sequence_NoteKeyframeEdit();
    KeyframeChannelMap map(1);
    for (const PendingMoments::Keyframe& k : p->keyframes) {
        // Each record owns a run of the shared key list: firstKey 4 with keyCount 2 covers keys 4
        // and 5.
        for (uint32_t i = k.firstKey; i < k.firstKey + k.keyCount; ++i) {
            const PendingMoments::Key& pendingKey = p->keys[i];
            auto* key = new CMomentEventKey();
            key->channel = pendingKey.channel;
            // An unbound key keeps just its function name, if it has one. A function index of 0 or
            // more is bound as the key's event method, and any other negative value leaves the key
            // with neither.
            if (pendingKey.function == PendingMoments::kUnbound) {
                if (pendingKey.name != PendingMoments::kNoName)
                    key->functionName = p->names.c_str() + pendingKey.name;
            } else if (pendingKey.function >= 0) {
                Sequence_SetMethodVariable(key, "event", pendingKey.function);
            }
            map.Insert(pendingKey.channel, key);
        }
        // On success the swap in AddKeyframe has left an empty map here for the next record. On a
        // refusal the map still holds this record's keys, which would otherwise leak into the next
        // keyframe.
        if (!AddKeyframe(k.frame, 0.0f, k.stretch, k.disabled, map))
            map = KeyframeChannelMap(1);
    }
}

namespace {

// The halving search of both range ends: the last index whose keyframe
// passes the test, 0 when none does.
template <typename Test>
int32_t Halve(const std::vector<CKeyframe*>& keys, Test test)
{
    const int32_t count = int32_t(keys.size());
    int32_t lo = 0, hi = count, mid = count / 2;
    if (mid == 0)
        return 0;
    // Entry lo is taken as passing and entry hi as failing. For frames 0, 10, 20, 30 and a limit
    // of 20, mid goes 2, 3, 2 and index 2 is returned. Entry 0 is never tested, so callers must
    // check it themselves.
    do {
        if (test(keys[size_t(mid)]))
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    } while (mid != lo);
    return mid;
}

}  // namespace

bool CKeyFrameStore::FindKeyframeRange(float from, float to, float direction, bool inclusive, float end,
                                       int32_t* first, int32_t* last) const
{
    const std::vector<CKeyframe*>& keyframes = Keyframes();
    // Entries are never null: AddKeyframe and the "keyframes" setter store
    // keyframes only.
    if (keyframes.empty())
        return false;
    const float lo = std::min(from, to), hi = std::max(from, to);
    bool endAtLoCounts, startAtHiCounts;
    // A forward step counts its start but not its end, a backward step the reverse, so a keyframe
    // on the border of two steps is met once. With inclusive set, the far limit, end or 0, counts
    // as well, since no further step would pick it up.
    if (direction > 0.0f) {
        endAtLoCounts = true;
        startAtHiCounts = inclusive && hi == end;
    } else {
        startAtHiCounts = true;
        endAtLoCounts = inclusive && lo == 0.0f;
    }
    const CKeyframe* head = keyframes.front();
    if (head->frame > hi || (head->frame == hi && !startAtHiCounts))
        return false;
    const CKeyframe* tail = keyframes.back();
    const float tailEnd = tail->frame + tail->length;
    // A stretching last keyframe has no fixed end, so its own length cannot rule it out.
    if (!tail->stretch && (tailEnd < lo || (tailEnd == lo && !endAtLoCounts)))
        return false;
    int32_t f = Halve(keyframes, [lo](const CKeyframe* k) { return k->frame <= lo; });
    const CKeyframe* fk = keyframes[size_t(f)];
    const float fEnd = fk->frame + fk->length;
    // The keyframe found starts at or before lo but may be over by then. With one-frame keyframes
    // at 0, 10, 20 and a step from 5 to 15, index 0 ended at 1, so the range starts at 1 and ends
    // at 1.
    if (fEnd < lo || (fEnd == lo && !endAtLoCounts))
        ++f;
    const int32_t l = startAtHiCounts ? Halve(keyframes, [hi](const CKeyframe* k) { return k->frame <= hi; })
                                      : Halve(keyframes, [hi](const CKeyframe* k) { return k->frame < hi; });
    // The step lies in a gap: with the same keyframes, going from 2 to 5 gives f 1 and l 0.
    if (l < f)
        return false;
    // For a backward movement first is the higher index, so walking from first to last follows the
    // head.
    if (from <= to) {
        *first = f;
        *last = l;
    } else {
        *first = l;
        *last = f;
    }
    return true;
}

// Slot 0 of the results is the stretch up to the wrap or turn, slot 1 the stretch after it. A slot
// without keyframes holds -1, and the return value tells whether either has some.
bool CKeyFrameStore::FindKeyframes(int32_t loopMode, float inverseStep, float length, float from, float to,
                                   float direction, int32_t first[2], int32_t last[2], bool inclusive, bool wrapped)
{
    first[0] = first[1] = last[0] = last[1] = -1;
    auto range = [&](int r, float a, float b, float dir, bool inc, float end) {
        return FindKeyframeRange(a, b, dir, inc, end, &first[r], &last[r]);
    };
    // A range that is not found leaves its entries at -1.
    auto unset = [&](int r, bool found) {
        if (!found)
            first[r] = last[r] = -1;
        return found;
    };
    bool any = false;
    switch (loopMode) {
    case 0: any = unset(0, range(0, from, to, direction, inclusive, length)); break;
    case 1:
        if (direction > 0.0f) {
            if (!wrapped && from <= to)
                return unset(0, range(0, from, to, direction, inclusive, length));
            // With length 60, going forward from 55 to 5 searches 55 to 60 and then 0 to 5. The
            // first part is skipped when an inclusive step starts right at the end.
            if (!(inclusive && from == length))
                any |= unset(0, range(0, from, length, direction, inclusive, length));
            any |= unset(1, range(1, 0.0f, to, direction, inclusive, length));
        } else {
            if (!wrapped && to <= from)
                return unset(0, range(0, from, to, direction, inclusive, length));
            if (!(inclusive && from == 0.0f))
                any |= unset(0, range(0, from, 0.0f, direction, inclusive, length));
            any |= unset(1, range(1, length, to, direction, inclusive, length));
        }
        break;
    case 2: {
        const float step = inverseStep > 0.0f ? 1.0f / inverseStep : 0.0f;
        // A step that turned round covers less net distance than a full one. With inverseStep 0.5
        // the step is 2 and the limit 1.98, so moving from 0.5 to 1.5 is taken as down to 0 and
        // back up. The margin lets a straight step fall slightly short through rounding.
        const float bounce = 0.99f * step;
        if (direction > 0.0f) {
            if (!wrapped && from <= to && to - from >= bounce)
                return unset(0, range(0, from, to, direction, false, -1.0f));
            // direction is the one after the turn, so the part before it runs with the sign
            // reversed. It is not inclusive: the turning frame is left to the second part and met
            // once.
            if (!(inclusive && from <= 0.0f))
                any |= unset(0, range(0, from, 0.0f, -direction, false, -1.0f));
            any |= unset(1, range(1, 0.0f, to, direction, inclusive, length));
        } else {
            if (!wrapped && to <= from && from - to >= bounce)
                return unset(0, range(0, from, to, direction, false, -1.0f));
            if (!(inclusive && from >= length))
                any |= unset(0, range(0, from, length, -direction, false, -1.0f));
            any |= unset(1, range(1, length, to, direction, inclusive, length));
        }
        break;
    }
    default: return false;
    }
    return any;
}

// A stretching keyframe lasts until one frame before the next: at 10 with the next at 25 it gives
// 14, and as the last one with end 60 it gives 49. An index outside the list gives 0.
float CKeyFrameStore::GetKeyframeLength(int32_t index, float end) const
{
    const std::vector<CKeyframe*>& keyframes = Keyframes();
    if (index < 0 || index >= int32_t(keyframes.size()) || !keyframes[size_t(index)])
        return 0.0f;
    const CKeyframe* k = keyframes[size_t(index)];
    if (!k->stretch)
        return k->length;
    const size_t nextIndex = size_t(index) + 1;
    if (nextIndex < keyframes.size() && keyframes[nextIndex])
        return keyframes[nextIndex]->frame - k->frame - 1.0f;
    return end - k->frame - 1.0f;
}
