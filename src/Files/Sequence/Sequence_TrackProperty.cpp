// The script properties of tracks and keyframe stores: the ten every track
// has, interpolation, the clip mask's mask and subject, and the keyframe
// lists. A write that would put a track under itself or under one of its
// own sub-tracks is refused: every walk of the tree would loop for ever.
#include "Files/Sequence/Sequence_TrackProperty.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Sequence/Sequence_Property.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Support/Support_Various.h"

#include <algorithm>
#include <iterator>
#include <vector>

using seqprop::AccessIndex;
using seqprop::kNoIndex;
using seqprop::ObjectOfKind;
using seqprop::RefuseIndex;
using seqprop::Self;
using seqprop::Written;

namespace {

ZRObjectBase* g_pTrackPrototype = nullptr;
ZRObjectBase* g_pRealTrackPrototype = nullptr;
ZRObjectBase* g_pColourTrackPrototype = nullptr;
ZRObjectBase* g_pAudioEffectTrackPrototype = nullptr;
ZRObjectBase* g_pClipMaskTrackPrototype = nullptr;

// The one extra index is the list's length, which appends. With three entries, writes at 0 to 3
// pass and 4 is reported.
constexpr const char* kKeyframeInvalidIndex =
    "Array index %d passed to keyframes property is invalid\nYou can only overwrite an existing entry or add a new "
    "one just following the existing entries";
constexpr const char* kTrackInvalidIndex =
    "Array index %d passed to tracks property is invalid\nYou can only overwrite an existing entry or add a new one "
    "just following the existing entries";

CSequenceBaseTrack* Track(CInstance* self) { return Self<CSequenceBaseTrack>(self, OBJECT_KIND_SEQUENCE_TRACK); }

// The receiver and the written value of a scalar setter; null when either
// is missing or an index came (reported).
CSequenceBaseTrack* ScalarTarget(CInstance* self, RValue** args)
{
    // Setters get the written value in args[0] and the index in args[1], while getters get the
    // index in args[0]. That is why setters pass 1 to the index helpers and getters pass 0.
    CSequenceBaseTrack* t = Track(self);
    return t && Written(args) && !RefuseIndex(args, 1) ? t : nullptr;
}

// A value that is already real is read directly; any other kind goes through the conversion.
double RealOf(const RValue* value) { return value->Kind() == VALUE_REAL ? value->real : Value_ToReal(value); }

// Scripts get -1 where there is no object, so the result is set on both paths.
void SetObjectOrNone(RValue& result, ZRObjectBase* object)
{
    if (object)
        result.AssignObject(object);
    else
        result.AssignReal(-1.0);
}

// ---- Sub-track lists ----

// True, reported, when making `track` a sub-track of `owner` would close a
// loop: it is the owner or one of the owner's ancestors.
bool RefuseCycle(const CSequenceBaseTrack* owner, const CSequenceBaseTrack* track)
{
    // The walk starts at the owner itself and climbs the parents until it meets null or something
    // that is not a track, such as the sequence. With A holding B and B holding C, putting A under
    // C visits C, B, A and is refused at A. It ends because the tree has no loop yet, so each new
    // link has to pass this check first.
    for (const ZRObjectBase* at = owner; at && at->objectKind == OBJECT_KIND_SEQUENCE_TRACK;
         at = static_cast<const CSequenceBaseTrack*>(at)->parent)
        if (at == track) {
            Error_Report("Track '%s' cannot become a sub-track of itself or of one of its sub-tracks",
                         track->name.c_str());
            return true;
        }
    return false;
}

// A track hangs either in a sequence's list or in another track's list, and the parent's kind
// tells which one it must be taken out of. A track with no parent is left as it is.
void LeaveParent(CSequenceBaseTrack* track)
{
    ZRObjectBase* old = track->parent;
    if (!old)
        return;
    if (old->objectKind == OBJECT_KIND_SEQUENCE_TRACK)
        Sequence_DetachSubTrack(static_cast<CSequenceBaseTrack*>(old), track);
    else if (old->objectKind == OBJECT_KIND_SEQUENCE)
        Sequence_DetachTrack(static_cast<CSequence*>(old), track);
    else {
        Error_Report("Sequence track has invalid parent");
        // With an unknown kind of parent there is no list to repair, so only the track's own links
        // are cleared. Otherwise it would carry stale neighbours into its next list.
        track->parent = nullptr;
        track->previous = track->next = nullptr;
    }
}

// `track` takes `old`'s place in the owner's list; old is detached.
void TakePlace(CSequenceBaseTrack* owner, CSequenceBaseTrack* old, CSequenceBaseTrack* track)
{
    // This comes before old's neighbours are read, because the track may be a sibling of old and
    // leaving changes them. In A, B, C with C taking A's place, C leaves first, then takes A's
    // next, B, and the list becomes C, B. Callers must make sure that old and track differ: the
    // clearing at the end would otherwise wipe the links just set.
    LeaveParent(track);
    track->previous = old->previous;
    track->next = old->next;
    // Neighbours are linked in both directions, so each pair needs two barriers, one for each
    // object that now holds the other.
    if (old->previous) {
        old->previous->next = track;
        GC_WriteBarrier(old->previous, track);
        GC_WriteBarrier(track, old->previous);
    }
    if (old->next) {
        old->next->previous = track;
        GC_WriteBarrier(old->next, track);
        GC_WriteBarrier(track, old->next);
    }
    // Both ends are tested separately because a sole sub-track is first and last at once.
    if (owner->firstSubTrack == old)
        owner->firstSubTrack = track;
    if (owner->lastSubTrack == old)
        owner->lastSubTrack = track;
    track->parent = owner;
    GC_WriteBarrier(track, owner);
    GC_WriteBarrier(owner, track);
    // Old's links are cleared last, as they were the source for the track's links. Old keeps its
    // own sub-tracks.
    old->parent = nullptr;
    old->previous = old->next = nullptr;
}

int32_t SubTrackCount(const CSequenceBaseTrack* t)
{
    // No count is stored with the list, so each call walks all of it.
    int32_t n = 0;
    for (const CSequenceBaseTrack* s = t->firstSubTrack; s; s = s->next)
        ++n;
    return n;
}

CSequenceBaseTrack* FirstSubTrackOfType(const CSequenceBaseTrack* t, int32_t type)
{
    for (CSequenceBaseTrack* s = t->firstSubTrack; s; s = s->next)
        if (s->type == type)
            return s;
    return nullptr;
}

// ---- The ten of every track ----

void GetType(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    // When the receiver is no track or an index came, the result is left as the caller passed it.
    if (CSequenceBaseTrack* t = Track(self); t && !RefuseIndex(args, 0))
        result.AssignReal(t->type);
}

void GetName(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (CSequenceBaseTrack* t = Track(self); t && !RefuseIndex(args, 0)) {
        // The old content is released before the string is written over it.
        result.FreeValue();
        Value_MakeString(&result, t->name.c_str());
    }
}
void SetName(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (CSequenceBaseTrack* t = ScalarTarget(self, args)) {
        const char* text = Arg_GetString(args[0], 0);
        // A null text becomes an empty name, since a string cannot be assigned from a null
        // pointer.
        t->name = text ? text : "";
        // The subtype is derived from the name, so it is refreshed after the new name is in place.
        t->SetSubTypeFromName();
    }
}

void GetSubType(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (CSequenceBaseTrack* t = Track(self); t && !RefuseIndex(args, 0))
        result.AssignReal(t->subType);
}

void GetTraits(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (CSequenceBaseTrack* t = Track(self); t && !RefuseIndex(args, 0)) {
        result.FreeValue();
        // The traits go out as a 32-bit integer value, while type and subtype go out as reals.
        result = RValue::Int32(t->traits);
    }
}
void SetTraits(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (CSequenceBaseTrack* t = ScalarTarget(self, args))
        t->traits = Value_ToInt32(Written(args));
}

void GetTracks(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CSequenceBaseTrack* t = Track(self);
    if (!t)
        return;
    // kNoIndex means that the whole list is asked for. It has to be told apart from a real index
    // before the range test.
    const int64_t index = AccessIndex(args, 0);
    const int32_t n = SubTrackCount(t);
    if (index != kNoIndex) {
        // Reading accepts 0 to n - 1 only, one less than writing. The test also guarantees that
        // the walk below never steps past the last sub-track.
        if (index < 0 || index >= n) {
            Error_Report(seqprop::kIndexRangeText, int32_t(index), n);
            return;
        }
        CSequenceBaseTrack* s = t->firstSubTrack;
        for (int64_t i = 0; i < index; ++i)
            s = s->next;
        result.AssignObject(s);
        return;
    }
    ValueArray* record = Value_MakeArrayOfLength(&result, n);
    if (!record)
        return;
    int32_t i = 0;
    // The loop is bounded by the array's length as well as by the list's end, so it cannot write
    // past the items.
    for (CSequenceBaseTrack* s = t->firstSubTrack; s && i < record->length; s = s->next)
        record->items[i++].FromObject(s);
}

// All checks come before the first change, so a refused write leaves both the owner's list and the
// track where they were.
void SetOneTrack(CSequenceBaseTrack* t, const RValue* value, RValue* indexValue)
{
    auto* track = static_cast<CSequenceBaseTrack*>(ObjectOfKind(value, OBJECT_KIND_SEQUENCE_TRACK));
    if (!track) {
        Error_Report("Parameter passed to tracks property is not a track");
        return;
    }
    const int32_t n = SubTrackCount(t);
    const int32_t at = Arg_GetInt32(indexValue, 0);
    if (at < 0 || at > n) {
        Error_Report(kTrackInvalidIndex, at);
        return;
    }
    if (RefuseCycle(t, track))
        return;
    // An index equal to the count has no track to replace, so the new one is attached at the end.
    if (at == n) {
        Sequence_AttachSubTrack(t, track, true);
        return;
    }
    CSequenceBaseTrack* old = t->firstSubTrack;
    for (int32_t i = 0; i < at; ++i)
        old = old->next;
    // Writing a track over itself changes nothing, and TakePlace must not be called for it.
    if (old != track)
        TakePlace(t, old, track);
}

// Without the collector nothing else would free a dropped track: its own
// sub-tracks are let go first, so that none keeps a freed parent.
void DeleteTrack(CSequenceBaseTrack* track)
{
    // Next is read before the links are cleared, or the walk would stop after the first sub-track.
    // The sub-tracks are only released, not deleted: they live on without a parent.
    for (CSequenceBaseTrack* s = track->firstSubTrack; s;) {
        CSequenceBaseTrack* next = s->next;
        s->parent = nullptr;
        s->previous = s->next = nullptr;
        s = next;
    }
    track->firstSubTrack = track->lastSubTrack = nullptr;
    track->Free(false);
}

void SetTracks(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CSequenceBaseTrack* t = Track(self);
    const RValue* value = Written(args);
    if (!t || !value)
        return;
    // With an index a single entry is written. Without one the value must be an array that
    // replaces the whole list.
    if (AccessIndex(args, 1) != kNoIndex) {
        SetOneTrack(t, value, args[1]);
        return;
    }
    // A value that is not an array is ignored without a report, and the list stays as it is.
    if (value->Kind() != VALUE_ARRAY || !value->arr)
        return;
    const ValueArray* array = value->arr;
    // An empty array is valid even without items; it empties the list.
    if (array->length > 0 && !array->items) {
        Error_Report("Invalid array passed to tracks property");
        return;
    }
    // The whole array is checked before anything changes.
    std::vector<CSequenceBaseTrack*> entries;
    // The lower bound of 0 matters because a negative length cast to size_t would ask for a huge
    // reservation.
    entries.reserve(size_t(std::max(array->length, 0)));
    for (int32_t i = 0; i < array->length; ++i) {
        auto* track = static_cast<CSequenceBaseTrack*>(ObjectOfKind(&array->items[i], OBJECT_KIND_SEQUENCE_TRACK));
        if (!track) {
            Error_Report("Entry %d in array passed to tracks property is not a track", i);
            return;
        }
        entries.push_back(track);
    }
    // This is a separate pass so that a loop found at the last entry still leaves the old list
    // intact.
    for (CSequenceBaseTrack* track : entries)
        if (RefuseCycle(t, track))
            return;
    // The former sub-tracks leave the list; without the collector those the
    // array does not hold are deleted.
    const bool deleteDropped = !g_GCSettings.enabled;
    // Each former sub-track is unlinked before it may be deleted, and next is read beforehand
    // because s may no longer exist afterwards. Those that the array holds again are only unlinked
    // and get attached again below.
    for (CSequenceBaseTrack* s = t->firstSubTrack; s;) {
        CSequenceBaseTrack* next = s->next;
        s->parent = nullptr;
        s->previous = s->next = nullptr;
        if (deleteDropped && std::find(entries.begin(), entries.end(), s) == entries.end())
            DeleteTrack(s);
        s = next;
    }
    // The list must be empty before the new entries go in, as its ends still point at the former
    // sub-tracks, some of which may be deleted.
    t->firstSubTrack = t->lastSubTrack = nullptr;
    // Each entry is attached at the front, so going backwards gives the array's order: for A, B, C
    // the list grows as C, then B, C, then A, B, C.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        Sequence_AttachSubTrack(t, *it, false);
}

void GetTagState(RValue& result, CInstance* self, RValue** args, int32_t kind)
{
    // The property is the opposite of its tag: a track with the invisible or disable tag reads 0,
    // one without it reads 1.
    if (CSequenceBaseTrack* t = Track(self); t && !RefuseIndex(args, 0))
        result.AssignReal(t->FindTag(kind) ? 0.0 : 1.0);
}
// True removes the tag of the kind, false adds one; nothing when the state
// already holds.
void SetTagState(CInstance* self, RValue** args, int32_t kind)
{
    CSequenceBaseTrack* t = ScalarTarget(self, args);
    if (!t)
        return;
    const bool on = Value_ToBool(Written(args));
    // The wanted state is compared with the absence of the tag. True without a tag and false with
    // one already hold, so no second tag of the kind is added here.
    if (on == !t->FindTag(kind))
        return;
    // Any kind other than invisible gets a disable tag, so a further kind would need its own
    // branch here.
    if (on)
        t->RemoveTag(kind);
    else if (kind == TRACK_TAG_INVISIBLE)
        t->AddTag(new TagInvisible());
    else
        t->AddTag(new TagDisable());
}
void GetVisible(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetTagState(result, self, args, TRACK_TAG_INVISIBLE);
}
void SetVisible(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SetTagState(self, args, TRACK_TAG_INVISIBLE);
}
void GetEnabled(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetTagState(result, self, args, TRACK_TAG_DISABLE);
}
void SetEnabled(RValue&, CInstance* self, CInstance*, int, RValue** args) { SetTagState(self, args, TRACK_TAG_DISABLE); }

void GetLinked(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (CSequenceBaseTrack* t = Track(self); t && !RefuseIndex(args, 0))
        result.AssignReal(t->GetLinkedTrack() ? 1.0 : 0.0);
}
void GetLinkedTrackObject(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (CSequenceBaseTrack* t = Track(self); t && !RefuseIndex(args, 0))
        SetObjectOrNone(result, t->GetLinkedTrack());
}

// ---- Keyframe lists ----

// The store a track reads its keyframes from: the last of its link chain's.
CKeyFrameStore* EffectiveStore(CSequenceBaseTrack* t)
{
    // A linked track shares the store at the end of its chain, so reads and writes through it
    // reach the same keyframes as the track that owns them.
    if (CSequenceBaseTrack* linked = t->GetLinkedTrack())
        return linked->ResolveKeyframeStore();
    return t->GetKeyframeStore();
}

void GetStoreKeyframes(RValue& result, const CKeyFrameStore* store, int64_t index)
{
    // The cast views the vector's keyframe pointers as object pointers without copying. It holds
    // only while the object base sits at the very start of CKeyframe.
    seqprop::GetList(result, reinterpret_cast<ZRObjectBase* const*>(store->Keyframes().data()),
                     int32_t(store->Keyframes().size()), index, seqprop::kIndexRangeText);
}

// A keyframe of the store's key class; another class's data would be read
// as the store's by the evaluation.
CKeyframe* KeyframeFor(const CKeyFrameStore* store, const RValue* value)
{
    auto* keyframe = static_cast<CKeyframe*>(ObjectOfKind(value, OBJECT_KIND_KEYFRAME));
    return keyframe && keyframe->keyType == store->keyType ? keyframe : nullptr;
}

void GrowTo(std::vector<CKeyframe*>& keyframes, int32_t needed)
{
    // Room is reserved in powers of two, so a script that appends one by one does not move the
    // array each time: needing 5 reserves 8. Capacity is never reduced here.
    if (size_t(needed) > keyframes.capacity())
        keyframes.reserve(Math_NextPow2(uint32_t(needed)));
}

void SetOneKeyframe(CKeyFrameStore* store, const RValue* value, RValue* indexValue)
{
    CKeyframe* keyframe = KeyframeFor(store, value);
    if (!keyframe) {
        Error_Report("Parameter passed to keyframes property is not a keyframe");
        return;
    }
    std::vector<CKeyframe*>& keyframes = store->Keyframes();
    const int32_t at = Arg_GetInt32(indexValue, 0);
    if (at < 0 || at > int32_t(keyframes.size())) {
        Error_Report(kKeyframeInvalidIndex, at);
        return;
    }
    // The position equal to the size appends; a lower one overwrites the entry in place.
    if (at == int32_t(keyframes.size())) {
        GrowTo(keyframes, at + 1);
        keyframes.push_back(keyframe);
    } else {
        keyframes[size_t(at)] = keyframe;
    }
    // The keyframe goes where the index says, without a look at its key, so the list can no longer
    // be taken as ordered.
    store->ordered = false;
    Sequence_NoteKeyframeEdit();
    GC_WriteBarrier(store, keyframe);
}

void SetAllKeyframes(CKeyFrameStore* store, const RValue* value)
{
    if (!value || value->Kind() != VALUE_ARRAY || !value->arr)
        return;
    const ValueArray* array = value->arr;
    std::vector<CKeyframe*> entries;
    entries.reserve(size_t(std::max(array->length, 0)));
    for (int32_t i = 0; i < array->length; ++i) {
        // A positive length with no items fails at the first entry. An empty array passes and
        // clears the list.
        CKeyframe* keyframe = array->items ? KeyframeFor(store, &array->items[i]) : nullptr;
        if (!keyframe) {
            Error_Report("Invalid value found in keyframe array passed to keyframes property");
            return;
        }
        entries.push_back(keyframe);
    }
    std::vector<CKeyframe*>& keyframes = store->Keyframes();
    // Without the collector, keyframes that the new array does not hold must be freed here. This
    // runs only after the whole array is accepted, so a refused one frees nothing.
    if (!g_GCSettings.enabled) {
        const int32_t count = store->KeyframeCount();
        for (int32_t i = 0; i < count; ++i) {
            CKeyframe* old = keyframes[size_t(i)];
            // A null slot is skipped, as it may be a duplicate cleared on an earlier pass. With K
            // stored twice, the first pass clears both slots and frees K, and the second finds
            // null, so K is freed once. Old must stay a copy of the pointer: std::replace takes it
            // by reference and would otherwise compare against a slot it had just cleared.
            if (!old || std::find(entries.begin(), entries.end(), old) != entries.end())
                continue;
            // The same keyframe may sit in more than one entry.
            std::replace(keyframes.begin(), keyframes.end(), old, static_cast<CKeyframe*>(nullptr));
            old->Free(false);
        }
    }
    GrowTo(keyframes, int32_t(entries.size()));
    keyframes.assign(entries.begin(), entries.end());
    store->ordered = false;
    Sequence_NoteKeyframeEdit();
    // The barriers follow the assignment, one for each keyframe the store now holds.
    for (CKeyframe* keyframe : keyframes)
        GC_WriteBarrier(store, keyframe);
}

void GetTrackKeyframes(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CSequenceBaseTrack* t = Track(self);
    if (!t)
        return;
    // A track with no store reads as -1, whereas writing to one is reported as an error.
    if (CKeyFrameStore* store = EffectiveStore(t))
        GetStoreKeyframes(result, store, AccessIndex(args, 0));
    else
        result.AssignReal(-1.0);
}
void SetTrackKeyframes(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CSequenceBaseTrack* t = Track(self);
    if (!t)
        return;
    // For a linked track this is the shared store, so the edit shows in the tracks that read
    // through it as well.
    CKeyFrameStore* store = EffectiveStore(t);
    if (!store) {
        Error_Report("Track data is corrupted");
        return;
    }
    if (AccessIndex(args, 1) != kNoIndex)
        SetOneKeyframe(store, Written(args), args[1]);
    else
        SetAllKeyframes(store, Written(args));
}

// ---- Family properties ----

CSequenceParameterTrack* InterpolatingTrack(CInstance* self)
{
    // The type test is what makes the downcast below valid. A type may be added only if its class
    // derives from CSequenceParameterTrack.
    CSequenceBaseTrack* t = Track(self);
    if (!t || (t->type != SEQUENCE_TRACK_REAL && t->type != SEQUENCE_TRACK_COLOR &&
               t->type != SEQUENCE_TRACK_AUDIO_EFFECT))
        return nullptr;
    return static_cast<CSequenceParameterTrack*>(t);
}
void GetInterpolation(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (CSequenceParameterTrack* t = InterpolatingTrack(self); t && !RefuseIndex(args, 0))
        result.AssignReal(t->interpolation);
}
void SetInterpolation(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CSequenceParameterTrack* t = InterpolatingTrack(self);
    if (!t || !Written(args) || RefuseIndex(args, 1))
        return;
    const int32_t mode = Value_ToInt32(Written(args));
    // The unsigned cast checks both ends at once: -1 becomes 4294967295 and fails like 2 does,
    // leaving 0 and 1.
    if (uint32_t(mode) > 1) {
        // The message shows the value as written, not the converted integer, and %f needs the
        // double that RealOf gives.
        g_OutputConsole.Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                               RealOf(Written(args)));
        return;
    }
    t->interpolation = mode;
}

CSequenceBaseTrack* ClipMask(CInstance* self)
{
    CSequenceBaseTrack* t = Track(self);
    return t && t->type == SEQUENCE_TRACK_CLIP_MASK ? t : nullptr;
}
void GetPart(RValue& result, CInstance* self, RValue** args, int32_t type)
{
    // A clip mask that has no sub-track of the type yet reads as -1.
    if (CSequenceBaseTrack* t = ClipMask(self); t && !RefuseIndex(args, 0))
        SetObjectOrNone(result, FirstSubTrackOfType(t, type));
}
// The first sub-track of the type is replaced, or the track goes first.
void SetPart(CInstance* self, RValue** args, int32_t type, const char* invalid)
{
    CSequenceBaseTrack* t = ClipMask(self);
    if (!t || !Written(args) || RefuseIndex(args, 1))
        return;
    auto* track = static_cast<CSequenceBaseTrack*>(ObjectOfKind(Written(args), OBJECT_KIND_SEQUENCE_TRACK));
    // The exact type is required because the getter finds the part by type alone; a track of
    // another type would never be found again.
    if (!track || track->type != type) {
        Error_Report("%s", invalid);
        return;
    }
    if (RefuseCycle(t, track))
        return;
    // The search runs after the checks, so a refused value leaves the present part in place.
    // Setting the part that is already there changes nothing.
    CSequenceBaseTrack* found = FirstSubTrackOfType(t, type);
    if (!found)
        Sequence_AttachSubTrack(t, track, false);
    else if (found != track)
        TakePlace(t, found, track);
}
void GetMask(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetPart(result, self, args, SEQUENCE_TRACK_CLIP_MASK_MASK);
}
void SetMask(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SetPart(self, args, SEQUENCE_TRACK_CLIP_MASK_MASK, "Attempting to set mask track to an invalid value");
}
void GetSubject(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    GetPart(result, self, args, SEQUENCE_TRACK_CLIP_MASK_SUBJECT);
}
void SetSubject(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    SetPart(self, args, SEQUENCE_TRACK_CLIP_MASK_SUBJECT, "Attempting to set subject track to an invalid value");
}

using seqprop::Join;
#include "Files/Sequence/Sequence_TrackProperty.inc"

}  // namespace

// The numbers are positions in kTrackClasses, so a change to the table's order has to be repeated
// here. Track types without an entry of their own share entry 0.
const SequenceNativeClass& SequenceTrack_NativeClass(int32_t type)
{
    switch (type) {
    case SEQUENCE_TRACK_REAL: return kTrackClasses[1];
    case SEQUENCE_TRACK_COLOR: return kTrackClasses[2];
    case SEQUENCE_TRACK_AUDIO_EFFECT: return kTrackClasses[3];
    case SEQUENCE_TRACK_CLIP_MASK: return kTrackClasses[4];
    default: return kTrackClasses[0];
    }
}

// The count comes from the array itself, so an added table entry is passed on without a change
// here.
const SequenceNativeClass* SequenceTrack_NativeClasses(int32_t* count)
{
    *count = int32_t(std::size(kTrackClasses));
    return kTrackClasses;
}

void KeyframeStore_GetKeyframes(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    // The store is the receiver itself, so no link chain is followed, unlike the keyframes of a
    // track.
    if (auto* store = Self<CKeyFrameStore>(self, OBJECT_KIND_KEYFRAME_STORE))
        GetStoreKeyframes(result, store, AccessIndex(args, 0));
}

void KeyframeStore_SetKeyframes(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    auto* store = Self<CKeyFrameStore>(self, OBJECT_KIND_KEYFRAME_STORE);
    if (!store)
        return;
    // A single entry can be written through a track's keyframes property but not here; with an
    // index the store is left unchanged.
    if (AccessIndex(args, 1) != kNoIndex) {
        Error_Report("Can't currently set an individual element of the keyframes property");
        return;
    }
    SetAllKeyframes(store, Written(args));
}
