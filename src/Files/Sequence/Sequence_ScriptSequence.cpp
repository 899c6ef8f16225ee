// The "Sequence" class's script properties: eleven accessors with their
// checks and messages. None touches the change stamp.
#include "Files/Sequence/Sequence_ScriptSequence.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Property.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <iterator>
#include <string>
#include <vector>

using seqprop::AccessIndex;
using seqprop::kNoIndex;
using seqprop::RefuseIndex;
using seqprop::Written;

namespace {

// Gives scripts read and write access to a sequence through a table of named getter and setter
// pairs. Each accessor resolves its target through Me and leaves everything alone when the object
// is null or of another kind. The plain numbers pass through GetScalar and SetScalar, the two
// keyframe stores through GetStore and SetStore, and the tracks through the sequence's linked
// list. A getter finds its optional index in args[0]; a setter finds the value in args[0] and the
// index in args[1]. Links stored here between collected objects are followed by GC_WriteBarrier,
// and a changed keyframe list also needs Sequence_NoteKeyframeEdit.
CSequence* Me(CInstance* self)
{
    auto* object = reinterpret_cast<ZRObjectBase*>(self);
    return object && object->objectKind == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(object) : nullptr;
}

// A value that already holds a real is read directly; the other kinds go through the general
// conversion.
double RealOf(const RValue* value) { return value->Kind() == VALUE_REAL ? value->real : Value_ToReal(value); }

// Getters and setters of the seven numbers share this shape.
template <typename F>
void GetScalar(RValue& result, CInstance* self, RValue** args, F read)
{
    CSequence* s = Me(self);
    // Both checks come before the result is touched, so a refused read leaves the caller's result
    // as it was.
    if (!s || RefuseIndex(args, 0))
        return;
    result.FreeValue();
    result = RValue::Real(read(s));
}
// Runs the write only when there is a sequence, a value and no refused index. The callback gets
// the raw value and does its own conversion and clamping.
template <typename F>
void SetScalar(CInstance* self, RValue** args, F write)
{
    CSequence* s = Me(self);
    const RValue* value = Written(args);
    if (!s || !value || RefuseIndex(args, 1))
        return;
    write(s, value);
}

void GetName(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CSequence* s = Me(self);
    if (!s || RefuseIndex(args, 0))
        return;
    result.FreeValue();
    // The text is passed as a C string, so a name with a zero byte inside would read back only up
    // to that byte.
    Value_MakeString(&result, s->name.c_str());
}
void SetName(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CSequence* s = Me(self);
    if (!s || !Written(args) || RefuseIndex(args, 1))
        return;
    const char* text = Arg_GetString(args[0], 0);  // raises for kinds without a text
    // A std::string must not be assigned from a null pointer, so a null text becomes the empty
    // name. The name is a plain field: writing it does not raise the step input count.
    s->name = text ? text : "";
}

// Loop mode and speed type: an out-of-range value is refused on the console.
void SetBounded(CInstance* self, RValue** args, SequenceStepInput<int32_t> CSequence::*field, uint32_t highest,
                const char* property)
{
    // The field is passed as a member pointer so that the assignment below runs through
    // SequenceStepInput and is counted when the value changes.
    SetScalar(self, args, [&](CSequence* s, const RValue* v) {
        const int32_t mode = Value_ToInt32(v);
        // The unsigned comparison tests both ends at once: with highest 2, a mode of -1 turns into
        // 4294967295 and is refused just like 3.
        if (uint32_t(mode) > highest) {
            // Prints the value as the script gave it, not the converted integer. The field keeps
            // its earlier value.
            g_OutputConsole.Output("Trying to set %s property of sequence to out-of-bounds value %f\n", property,
                                   RealOf(v));
            return;
        }
        s->*field = mode;
    });
}

void GetLoopMode(RValue& r, CInstance* self, CInstance*, int, RValue** a)
{
    GetScalar(r, self, a, [](CSequence* s) { return double(s->loopMode); });
}
void SetLoopMode(RValue&, CInstance* self, CInstance*, int, RValue** a)
{
    // Accepts 0, 1 and 2, the same loop modes that CKeyFrameStore::FindKeyframes has cases for.
    SetBounded(self, a, &CSequence::loopMode, 2, "loopmode");
}
void GetSpeed(RValue& r, CInstance* self, CInstance*, int, RValue** a)
{
    GetScalar(r, self, a, [](CSequence* s) { return double(s->playbackSpeed); });
}
void SetSpeed(RValue&, CInstance* self, CInstance*, int, RValue** a)
{
    // No bound is applied, so a negative speed is stored as given. The value is narrowed to float
    // before the step input compares its bits.
    SetScalar(self, a, [](CSequence* s, const RValue* v) { s->playbackSpeed = float(RealOf(v)); });
}
void GetSpeedType(RValue& r, CInstance* self, CInstance*, int, RValue** a)
{
    GetScalar(r, self, a, [](CSequence* s) { return double(s->playbackSpeedType); });
}
void SetSpeedType(RValue&, CInstance* self, CInstance*, int, RValue** a)
{
    SetBounded(self, a, &CSequence::playbackSpeedType, 1, "playbackSpeedType");
}
void GetLength(RValue& r, CInstance* self, CInstance*, int, RValue** a)
{
    GetScalar(r, self, a, [](CSequence* s) { return double(s->length); });
}
void SetLength(RValue&, CInstance* self, CInstance*, int, RValue** a)
{
    SetScalar(self, a, [](CSequence* s, const RValue* v) {
        const float length = float(RealOf(v));
        // A negative length is stored as 0, so writing -5 reads back as 0.
        s->length = length < 0.0f ? 0.0f : length;
    });
}
void GetXOrigin(RValue& r, CInstance* self, CInstance*, int, RValue** a)
{
    GetScalar(r, self, a, [](CSequence* s) { return double(s->xorigin); });
}
void SetXOrigin(RValue&, CInstance* self, CInstance*, int, RValue** a)
{
    SetScalar(self, a, [](CSequence* s, const RValue* v) { s->xorigin = float(RealOf(v)); });
}
void GetYOrigin(RValue& r, CInstance* self, CInstance*, int, RValue** a)
{
    GetScalar(r, self, a, [](CSequence* s) { return double(s->yorigin); });
}
void SetYOrigin(RValue&, CInstance* self, CInstance*, int, RValue** a)
{
    SetScalar(self, a, [](CSequence* s, const RValue* v) { s->yorigin = float(RealOf(v)); });
}
void GetVolume(RValue& r, CInstance* self, CInstance*, int, RValue** a)
{
    GetScalar(r, self, a, [](CSequence* s) { return double(s->volume); });
}
void SetVolume(RValue&, CInstance* self, CInstance*, int, RValue** a)
{
    SetScalar(self, a, [](CSequence* s, const RValue* v) {
        const float volume = float(RealOf(v));
        // Written as a test for greater than zero so that a NaN, which fails every comparison,
        // also ends up as 0.
        s->volume = volume > 0.0f ? volume : 0.0f;
    });
}

// ---- Keyframe stores ----

void GetObjects(RValue& result, ZRObjectBase* const* items, int32_t count, int64_t index)
{
    // Without an index the script gets an array built from the whole list; with one it gets that
    // single object.
    if (index == kNoIndex) {
        Sequence_MakeObjectArray(&result, items, count);
        return;
    }
    // The valid range is 0 to count - 1: with three entries, index 2 is the last one accepted and
    // 3 is reported.
    if (index < 0 || index >= count) {
        Error_Report("trying to access index %d from an array with %d elements", int32_t(index), count);
        return;
    }
    result.AssignObject(items[index]);
}

// The checked way from a script value to an object: null for a missing value, a value that is no
// object, a null object or the wrong kind. Callers rely on this before their static_cast.
ZRObjectBase* OfKind(const RValue* value, int32_t kind)
{
    return value && value->Kind() == VALUE_OBJECT && value->obj && value->obj->objectKind == kind ? value->obj
                                                                                                  : nullptr;
}

void GetStore(RValue& result, CKeyFrameStore* store, RValue** args)
{
    // A sequence without this store reads as -1 instead of raising an error.
    if (!store) {
        result.FreeValue();
        result = RValue::Real(-1.0);
        return;
    }
    GetObjects(result, reinterpret_cast<ZRObjectBase* const*>(store->Keyframes().data()),
               int32_t(store->Keyframes().size()), AccessIndex(args, 0));
}

// Writes either one entry, when the script gave an index, or the whole list from an array. Both
// ways keep the store object itself and change only its list, clear its ordered flag and note the
// edit.
void SetStore(CKeyFrameStore* store, RValue** args, const char* property)
{
    // The CSequence constructor makes both stores, so a null one here means the object was not set
    // up properly.
    if (!store) {
        Error_Report("Sequence data is corrupted");
        return;
    }
    const RValue* value = Written(args);
    const int64_t index = AccessIndex(args, 1);
    std::vector<CKeyframe*>& keyframes = store->Keyframes();
    if (index != kNoIndex) {
        auto* keyframe = static_cast<CKeyframe*>(OfKind(value, OBJECT_KIND_KEYFRAME));
        if (!keyframe) {
            Error_Report("Parameter passed to %s property is not a keyframe", property);
            return;
        }
        const int32_t at = Arg_GetInt32(args[1], 0);
        // An index equal to the size is allowed and appends. With three keyframes, 0 to 2
        // overwrite, 3 adds a fourth and 4 is refused, so the list never gets a gap.
        if (at < 0 || at > int32_t(keyframes.size())) {
            Error_Report("Array index %d passed to %s property is invalid\nYou can only overwrite an existing entry "
                         "or add a new one just following the existing entries",
                         at, property);
            return;
        }
        if (at == int32_t(keyframes.size()))
            keyframes.push_back(keyframe);
        else
            keyframes[size_t(at)] = keyframe;
        // The new entry may lie anywhere in time. With the flag cleared, AddKeyframe no longer
        // trusts the last keyframe to be the latest and scans the whole list instead.
        store->ordered = false;
        Sequence_NoteKeyframeEdit();
        GC_WriteBarrier(store, keyframe);
        return;
    }
    if (!value || value->Kind() != VALUE_ARRAY || !value->arr)
        return;
    const ValueArray* array = value->arr;
    // The new list is collected apart from the store, so one bad entry ends the call with the old
    // keyframes still in place.
    std::vector<CKeyframe*> taken;
    for (int32_t i = 0; i < array->length; ++i) {
        // An array with a length but no items yields null here and is reported like any other bad
        // entry.
        auto* keyframe = array->items ? static_cast<CKeyframe*>(OfKind(&array->items[i], OBJECT_KIND_KEYFRAME)) : nullptr;
        if (!keyframe) {
            Error_Report("Invalid value found in keyframe array passed to %s property", property);
            return;
        }
        taken.push_back(keyframe);
    }
    // Kept in the array's order: scripts may store them unsorted.
    keyframes.swap(taken);
    // An empty array gets here too: it empties the store, and this still counts as an edit.
    store->ordered = false;
    Sequence_NoteKeyframeEdit();
    // After the swap this walks the new list, so each keyframe the store now refers to gets its
    // barrier.
    for (CKeyframe* keyframe : keyframes)
        GC_WriteBarrier(store, keyframe);
}

void GetMessages(RValue& r, CInstance* self, CInstance*, int, RValue** a)
{
    // For another kind of object the result is left untouched, unlike the -1 that GetStore gives
    // for a missing store.
    if (CSequence* s = Me(self))
        GetStore(r, s->messageStore, a);
}
void SetMessages(RValue&, CInstance* self, CInstance*, int, RValue** a)
{
    if (CSequence* s = Me(self))
        SetStore(s->messageStore, a, "messageEventKeyframes");
}
void GetMoments(RValue& r, CInstance* self, CInstance*, int, RValue** a)
{
    if (CSequence* s = Me(self))
        GetStore(r, s->momentStore, a);
}
void SetMoments(RValue&, CInstance* self, CInstance*, int, RValue** a)
{
    if (CSequence* s = Me(self))
        SetStore(s->momentStore, a, "momentKeyframes");
}

// ---- Tracks ----

std::vector<ZRObjectBase*> TrackList(const CSequence* s)
{
    std::vector<ZRObjectBase*> tracks;
    // Copies the links into an array in list order, first to last, so that tracks can be reached
    // by index. It is a snapshot: later changes to the list do not show in it.
    for (CSequenceBaseTrack* t = s->firstTrack; t; t = t->next)
        tracks.push_back(t);
    return tracks;
}

void GetTracks(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    CSequence* s = Me(self);
    if (!s)
        return;
    const std::vector<ZRObjectBase*> tracks = TrackList(s);
    GetObjects(result, tracks.data(), int32_t(tracks.size()), AccessIndex(args, 0));
}

// The new track takes the old one's place in the list; the old one is only
// dropped.
void ReplaceTrack(CSequence* s, CSequenceBaseTrack* old, CSequenceBaseTrack* track)
{
    // A track belongs to one list at a time, so it leaves its old one first. This must come before
    // old's links are read, because the track may be a neighbour of old: in A, B, C, writing C to
    // index 0 first leaves A, B and then gives C, B.
    if (track->parent) {
        if (track->parent->objectKind == OBJECT_KIND_SEQUENCE_TRACK)
            Sequence_DetachSubTrack(static_cast<CSequenceBaseTrack*>(track->parent), track);
        else if (track->parent->objectKind == OBJECT_KIND_SEQUENCE)
            Sequence_DetachTrack(static_cast<CSequence*>(track->parent), track);
        else
            Error_Report("Sequence track has invalid parent");
    }
    track->previous = old->previous;
    track->next = old->next;
    if (old->previous) {
        // Each neighbour link is set in both directions, and each direction has its own barrier
        // because both tracks hold a pointer to the other.
        old->previous->next = track;
        GC_WriteBarrier(old->previous, track);
        GC_WriteBarrier(track, old->previous);
    }
    if (old->next) {
        old->next->previous = track;
        GC_WriteBarrier(old->next, track);
        GC_WriteBarrier(track, old->next);
    }
    // Both ends are tested separately since a sole track is first and last at once. The write to
    // firstTrack is counted as a step input edit; lastTrack is a plain pointer.
    if (s->firstTrack == old)
        s->firstTrack = track;
    if (s->lastTrack == old)
        s->lastTrack = track;
    GC_WriteBarrier(s, track);
    old->parent = nullptr;
    // Cleared only after the neighbours and both ends have been moved over, as those steps still
    // read old's links.
    old->previous = old->next = nullptr;
    track->parent = s;
    GC_WriteBarrier(track, s);
}

// Writes one track by index or replaces the whole list from an array. All checks on the value and
// index come before the first change to the list.
void SetTracks(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    CSequence* s = Me(self);
    if (!s)
        return;
    const RValue* value = Written(args);
    if (AccessIndex(args, 1) != kNoIndex) {
        auto* track = static_cast<CSequenceBaseTrack*>(OfKind(value, OBJECT_KIND_SEQUENCE_TRACK));
        if (!track) {
            Error_Report("Parameter passed to tracks property is not a track");
            return;
        }
        const int32_t at = Arg_GetInt32(args[1], 0);
        const std::vector<ZRObjectBase*> tracks = TrackList(s);
        if (at < 0 || at > int32_t(tracks.size())) {
            Error_Report("Array index %d passed to tracks property is invalid\nYou can only overwrite an existing "
                         "entry or add a new one just following the existing entries",
                         at);
            return;
        }
        // One past the last track means append; the true flag asks for the end of the list, where
        // the array form below passes false.
        if (at == int32_t(tracks.size())) {
            Sequence_AttachTrackToParent(s, track, true);
            return;
        }
        auto* old = static_cast<CSequenceBaseTrack*>(tracks[size_t(at)]);
        // Writing a track over itself must do nothing: ReplaceTrack would detach it and then copy
        // its own links.
        if (old != track)
            ReplaceTrack(s, old, track);
        return;
    }
    if (!value || value->Kind() != VALUE_ARRAY || !value->arr)
        return;
    const ValueArray* array = value->arr;
    if (array->length > 0 && !array->items) {
        Error_Report("Invalid array passed to tracks property");
        return;
    }
    // The whole array is checked before the old list is taken apart, so a bad entry leaves the
    // sequence's tracks as they were.
    for (int32_t i = 0; i < array->length; ++i)
        if (!OfKind(&array->items[i], OBJECT_KIND_SEQUENCE_TRACK)) {
            Error_Report("Entry %d in array passed to tracks property is not a track", i);
            return;
        }
    // The old tracks are only dropped; each new one is put at the front.
    for (CSequenceBaseTrack* t = s->firstTrack; t;) {
        // Read before the links are cleared, or the walk would stop after the first track.
        CSequenceBaseTrack* next = t->next;
        if (t->parent == s) {
            t->parent = nullptr;
            t->previous = t->next = nullptr;
        }
        t = next;
    }
    s->firstTrack = s->lastTrack = nullptr;
    // Because each track goes in front of the one before, an array of A, B, C makes the list C, B,
    // A, and that is the order a later read returns.
    for (int32_t i = 0; i < array->length; ++i)
        Sequence_AttachTrackToParent(s, static_cast<CSequenceBaseTrack*>(array->items[i].obj), false);
}

// Each row is the script name, the getter and the setter. The header promises a fixed order, so a
// row should not be moved.
const NativePropertyEntry kSequenceProperties[] = {
    {"name", GetName, SetName},
    {"loopmode", GetLoopMode, SetLoopMode},
    {"playbackSpeed", GetSpeed, SetSpeed},
    {"playbackSpeedType", GetSpeedType, SetSpeedType},
    {"length", GetLength, SetLength},
    {"xorigin", GetXOrigin, SetXOrigin},
    {"yorigin", GetYOrigin, SetYOrigin},
    {"volume", GetVolume, SetVolume},
    {"messageEventKeyframes", GetMessages, SetMessages},
    {"momentKeyframes", GetMoments, SetMoments},
    {"tracks", GetTracks, SetTracks},
};

}  // namespace

// The count comes from the array itself, so it follows when a row is added. The table is static
// and the caller must not free it.
const NativePropertyEntry* Sequence_PropertyTable(int32_t* count)
{
    *count = int32_t(std::size(kSequenceProperties));
    return kSequenceProperties;
}
