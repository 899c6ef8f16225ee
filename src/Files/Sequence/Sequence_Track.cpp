// Tracks, keyframe stores, keyframes and keys: constructors, class set-ups,
// marking and freeing, tags, the track-id registry and the track lists.
// The keyframe searches are in Sequence_Store.cpp.
#include "Files/Sequence/Sequence_Track.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_KeyProperty.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// Ids from 0, one per track made; the registry holds the live ones.
int32_t s_nextTrackId = 0;
// Plain pointers that keep no track alive. The constructor enters a track and PreFree takes it
// out, so a lookup by id cannot reach a track that has gone through PreFree.
HashMap<int32_t, CSequenceBaseTrack*> s_trackIds;

// The C++ class of each track type.
constexpr const char* kTrackClasses[SEQUENCE_TRACK_TYPE_LIMIT] = {
    nullptr,
    "CSequenceGraphicTrack",
    "CSequenceAudioTrack",
    "CSequenceRealTrack",
    "CSequenceColorTrack",
    "CSequenceBoolTrack",
    "CSequenceStringTrack",
    "CSequenceSequenceTrack",
    "CSequenceClipMaskTrack",
    "CSequenceClipMask_MaskTrack",
    "CSequenceClipMask_SubjectTrack",
    "CSequenceGroupTrack",
    nullptr,
    "CSequenceSpriteFramesTrack",
    "CSequenceInstanceTrack",
    nullptr,
    nullptr,
    "CSequenceTextTrack",
    "CSequenceParticleTrack",
    "CSequenceAudioEffectTrack",
};

// The C++ class of each key type.
constexpr const char* kKeyClasses[SEQUENCE_TRACK_TYPE_LIMIT] = {
    nullptr,
    "CGraphicTrackKey",
    "CAudioTrackKey",
    "CRealTrackKey",
    "CColorTrackKey",
    "CBoolTrackKey",
    "CStringTrackKey",
    "CSequenceTrackKey",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "CSpriteFramesTrackKey",
    "CInstanceTrackKey",
    "CMessageEventKey",
    "CMomentEventKey",
    "CTextTrackKey",
    "CParticleTrackKey",
    "CAudioEffectTrackKey",
};

// Guards the two name tables against indexing outside them. A type in range can still have a null
// entry, as 12 does in both tables, so callers must expect null either way.
bool InTypeRange(int32_t type) { return type >= 0 && type < SEQUENCE_TRACK_TYPE_LIMIT; }

}  // namespace

const char* TrackKey_ClassName(int32_t type) { return InTypeRange(type) ? kKeyClasses[type] : nullptr; }
const char* TrackKey_ScriptClass(int32_t type)
{
    // The script class comes from the native class record rather than a table here; a type without
    // a record gives null.
    const SequenceNativeClass* c = TrackKey_NativeClass(type);
    return c ? c->className : nullptr;
}
const char* SequenceTrack_ClassName(int32_t type) { return InTypeRange(type) ? kTrackClasses[type] : nullptr; }

namespace {

void InitClass(ZRObjectBase* object, const SequenceNativeClass& c)
{
    object->InitNativeClass(c.prototype, c.className, c.prototypeName, c.properties, c.count);
}

}  // namespace

// ---- Keys ----

CTrackKeyBase::CTrackKeyBase(int32_t keyType) : CSequenceBaseClass(OBJECT_KIND_TRACK_KEY), type(keyType)
{
    // During construction this virtual call reaches CTrackKeyBase's own version, not an override
    // in a derived key. That is enough because the set-up depends on type alone, which the
    // initialiser list has already stored.
    SetupProperties();
}

void CTrackKeyBase::SetupProperties() { Sequence_InitKeyframeDataStruct(this); }

void Sequence_InitKeyframeDataStruct(CTrackKeyBase* key)
{
    // A null key and a type without a native class both fall through here with nothing done.
    if (const SequenceNativeClass* c = key ? TrackKey_NativeClass(key->type) : nullptr)
        InitClass(key, *c);
}

namespace {

// The id of "event", looked up again only when the name tables may answer
// another one: a record's moment keys are made a thousand at a time.
int32_t EventVariableId()
{
    static int32_t s_id = -1;
    static uint32_t s_generation = 0;
    static int32_t s_builtins = -1;
    // The cached id holds only while the name generation and the built-in count are both
    // unchanged. The starting -1 forces the first lookup, and both values are read again after
    // FindOrAdd so that a name it adds does not outdate the cache at once.
    if (s_id < 0 || s_generation != Code_VariableNameGeneration() || s_builtins != Code_VariableBuiltinCount()) {
        s_id = Variable_Instance_FindOrAdd("event");
        s_generation = Code_VariableNameGeneration();
        s_builtins = Code_VariableBuiltinCount();
    }
    return s_id;
}

}  // namespace

// The base constructor has already run the class set-up, which is what the IsExtensible test
// relies on. "event" starts at -1, the value that stands for no function bound yet.
CMomentEventKey::CMomentEventKey() : CTrackKeyBase(SEQUENCE_TRACK_MOMENT_EVENT)
{
    // As SetRealByName: the key is extensible from its class set-up.
    if (IsExtensible())
        SetReal(EventVariableId(), -1.0, 0);
}

CAnimCurve* KeyCurveRef::Curve() const
{
    // The flag alone is not enough: with embedded 1, no embedded curve and curveIndex 5, the
    // result is table entry 5.
    if (embedded != 0 && embeddedCurve)
        return embeddedCurve;
    return AnimCurveManager::Get(curveIndex);
}

void KeyCurveRef::Mark(ZRObjectBase*) const
{
    // Both curves are queued whatever the flag says, so the one Curve() does not pick at present
    // stays alive as well.
    if (CAnimCurve* indexed = AnimCurveManager::Get(curveIndex))
        GC_PushMark(indexed, false);
    if (embeddedCurve)
        GC_PushMark(embeddedCurve, false);
}

bool CRealTrackKey::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    // The base decides whether marking goes on: when it returns false nothing more is queued. The
    // other Mark overrides here follow the same pattern.
    if (!CTrackKeyBase::Mark(markBits, slotCapacity))
        return false;
    curve.Mark(this);
    return true;
}
bool CColorTrackKey::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CTrackKeyBase::Mark(markBits, slotCapacity))
        return false;
    curve.Mark(this);
    return true;
}
bool CAudioEffectTrackKey::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CTrackKeyBase::Mark(markBits, slotCapacity))
        return false;
    curve.Mark(this);
    return true;
}
bool CSequenceTrackKey::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CTrackKeyBase::Mark(markBits, slotCapacity))
        return false;
    // The key stores a table index and no pointer, so the sequence is looked up at each mark and
    // an index that gives none is skipped.
    if (CSequence* named = SequenceManager::GetSequence(sequenceIndex))
        GC_PushMark(named, false);
    return true;
}

// The cases match the non-null entries of kKeyClasses. A new key kind needs both, or its keys can
// be made without a class name or named without being makeable.
CTrackKeyBase* TrackKey_New(int32_t type)
{
    switch (type) {
    case SEQUENCE_TRACK_GRAPHIC: return new CGraphicTrackKey();
    case SEQUENCE_TRACK_AUDIO: return new CAudioTrackKey();
    case SEQUENCE_TRACK_REAL: return new CRealTrackKey();
    case SEQUENCE_TRACK_COLOR: return new CColorTrackKey();
    case SEQUENCE_TRACK_BOOL: return new CBoolTrackKey();
    case SEQUENCE_TRACK_STRING: return new CStringTrackKey();
    case SEQUENCE_TRACK_SEQUENCE: return new CSequenceTrackKey();
    case SEQUENCE_TRACK_SPRITE_FRAMES: return new CSpriteFramesTrackKey();
    case SEQUENCE_TRACK_INSTANCE: return new CInstanceTrackKey();
    case SEQUENCE_TRACK_MESSAGE_EVENT: return new CMessageEventKey();
    case SEQUENCE_TRACK_MOMENT_EVENT: return new CMomentEventKey();
    case SEQUENCE_TRACK_TEXT: return new CTextTrackKey();
    case SEQUENCE_TRACK_PARTICLE: return new CParticleTrackKey();
    case SEQUENCE_TRACK_AUDIO_EFFECT: return new CAudioEffectTrackKey();
    default: return nullptr;
    }
}

// ---- Keyframes ----

CKeyframe::CKeyframe(int32_t type) : CSequenceBaseClass(OBJECT_KIND_KEYFRAME), keyType(type)
{
    // The map member and keyType are already initialised when the class set-up runs.
    Sequence_InitKeyframeStruct(this);
}

void Sequence_InitKeyframeStruct(CKeyframe* keyframe)
{
    if (keyframe)
        InitClass(keyframe, Keyframe_NativeClass());
}

bool CKeyframe::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CSequenceBaseClass::Mark(markBits, slotCapacity))
        return false;
    // A channel may hold a null key, since SetKey stores whatever it is given; such entries are
    // passed over.
    channels.ForEach([](const KeyframeChannelMap::Element& e) {
        if (e.value)
            GC_PushMark(e.value, false);
    });
    return true;
}

void CKeyframe::Recompute()
{
    // Taken before the loops raise changeStamp, so every entry is tested against the same stamp
    // whatever order the map yields them in. With an old stamp of 5 and stale entries stamped 9
    // and 7, the result is 9 in either order.
    const int32_t old = changeStamp;
    // Real and audio-effect keyframes follow the table curves their keys
    // name: an edited curve is an edited keyframe for the sample lists.
    if (keyType == SEQUENCE_TRACK_REAL || keyType == SEQUENCE_TRACK_AUDIO_EFFECT) {
        channels.ForEach([&](KeyframeChannelMap::Element& e) {
            // The type test protects the casts below: a map entry can be null or a key of another
            // kind than the keyframe's.
            if (!e.value || (e.value->type != SEQUENCE_TRACK_REAL && e.value->type != SEQUENCE_TRACK_AUDIO_EFFECT))
                return;
            const int32_t index = e.value->type == SEQUENCE_TRACK_REAL
                                      ? static_cast<CRealTrackKey*>(e.value)->curve.curveIndex
                                      : static_cast<CAudioEffectTrackKey*>(e.value)->curve.curveIndex;
            CAnimCurve* curve = AnimCurveManager::Get(index);
            // The second comparison keeps the stamp from being lowered by a later, older entry.
            if (curve && curve->IsStaleFor(old) && curve->changeStamp > changeStamp)
                changeStamp = curve->changeStamp;
        });
        return;
    }
    channels.ForEach([&](KeyframeChannelMap::Element& e) {
        if (e.value && e.value->IsStaleFor(old) && e.value->changeStamp > changeStamp)
            changeStamp = e.value->changeStamp;
    });
}

void CKeyframe::SetKey(int32_t channel, CTrackKeyBase* key)
{
    // Raises the edit counter, so that frame copies made before this change are rebuilt at their
    // next lookup.
    Sequence_NoteKeyframeEdit();
    channels.Insert(channel, key);
    // A null key is stored too, but there is no object to tell the collector about. KeyAt then
    // gives null for that channel, just as it does for a channel that is absent.
    if (key)
        GC_WriteBarrier(this, key);
}

CTrackKeyBase* CKeyframe::KeyAt(int32_t channel) const
{
    const KeyframeChannelMap::Element* e = channels.Find(channel);
    return e ? e->value : nullptr;
}

CTrackKeyBase* CKeyframe::FirstKey() const
{
    // The map is not walked in channel order, so every entry is compared. With keys on channels 3,
    // 1 and 2 the key of channel 1 wins; a null entry is ignored even if its channel is lower.
    CTrackKeyBase* first = nullptr;
    int32_t lowest = 0;
    channels.ForEach([&](const KeyframeChannelMap::Element& e) {
        if (e.value && (!first || e.key < lowest)) {
            first = e.value;
            lowest = e.key;
        }
    });
    return first;
}

// ---- Stores ----

IKeyframeStore::IKeyframeStore() : CSequenceBaseClass(OBJECT_KIND_KEYFRAME_STORE)
{
    RValue self;
    self.FromObject(this);
    Struct_GenericConstructor(self, nullptr, nullptr, 0, nullptr);
    className = "SequenceKeyframeStore";
}

CKeyFrameStore::CKeyFrameStore(int32_t type) : keyType(type)
{
    // Scripts see "keyframes" as an accessor, so their reads and writes go through the two
    // functions named here and not to a stored value.
    if (ZRObjectBase* accessor = Property_New(this, KeyframeStore_GetKeyframes, KeyframeStore_SetKeyframes))
        SetObjectByName("keyframes", accessor, 0);
}

// Walks m_keyframes directly. Going through Keyframes() would make the pending moments, creating
// objects in the middle of marking.
bool CKeyFrameStore::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!IKeyframeStore::Mark(markBits, slotCapacity))
        return false;
    // Pending moments are no objects yet: nothing to mark.
    for (CKeyframe* keyframe : m_keyframes)
        if (keyframe)
            GC_PushMark(keyframe, false);
    return true;
}

void CKeyFrameStore::Recompute()
{
    // As in CKeyframe::Recompute, the stamp before the loop is the common yardstick. The list is
    // read directly, so checking for changes does not force pending moments to be made.
    const int32_t old = changeStamp;
    for (CKeyframe* keyframe : m_keyframes)
        if (keyframe && keyframe->IsStaleFor(old) && keyframe->changeStamp > changeStamp)
            changeStamp = keyframe->changeStamp;
}

// ---- Tracks ----

CSequenceBaseTrack::CSequenceBaseTrack(int32_t trackType)
    : CSequenceBaseClass(OBJECT_KIND_SEQUENCE_TRACK), trackId(s_nextTrackId++), type(trackType)
{
    // The track can be found by id from here on, before the derived part of its constructor has
    // run.
    s_trackIds.Insert(trackId, this);
}

CSequenceBaseTrack::~CSequenceBaseTrack()
{
    if (tags) {
        // The map holds bare pointers, so the tags are deleted before it. Registry and curve table
        // work stays out of the destructor, which may run off the main thread; PreFree does it.
        tags->ForEach([](TrackTagMap::Element& e) { delete e.value; });
        delete tags;
        tags = nullptr;
    }
}

void CSequenceBaseTrack::PreFree()
{
    for (CAnimCurve* curve : embeddedCurves)
        AnimCurveManager::Remove(curve);
    // The entry is deleted only when it names this very track; one that names another track under
    // the same id is left alone.
    if (s_trackIds.Find(trackId) && s_trackIds.Find(trackId)->value == this)
        s_trackIds.Delete(trackId);
    CSequenceBaseClass::PreFree();
}

// The class is chosen by the type field, so one body serves all track kinds that do not override
// it.
void CSequenceBaseTrack::SetupProperties() { InitClass(this, SequenceTrack_NativeClass(type)); }

bool CSequenceBaseTrack::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CSequenceBaseClass::Mark(markBits, slotCapacity))
        return false;
    for (CAnimCurve* curve : embeddedCurves)
        if (curve)
            GC_PushMark(curve, false);
    if (parent)
        GC_PushMark(parent, false);
    for (CSequenceBaseTrack* t = firstSubTrack; t; t = t->next)
        GC_PushMark(t, false);
    // Only later siblings are queued. When the parent is a track, earlier ones are reached through
    // its walk from firstSubTrack.
    for (CSequenceBaseTrack* t = next; t; t = t->next)
        GC_PushMark(t, false);
    CKeyFrameStore* store = FindTag(TRACK_TAG_LINK) ? ResolveKeyframeStore() : GetKeyframeStore();
    if (store)
        GC_PushMark(store, false);
    // Queues one hop of the link; a linked track that has a link of its own queues the next hop
    // when it is marked.
    if (CSequenceBaseTrack* linked = GetLinkedTrack())
        GC_PushMark(linked, false);
    return true;
}

// Needs a non-null tag map; FindTag checks that before calling.
TrackTag* CSequenceBaseTrack::FindTagInMap(int32_t kind) const
{
    const TrackTagMap::Element* e = tags->Find(kind);
    return e ? e->value : nullptr;
}

void CSequenceBaseTrack::AddTag(TrackTag* tag)
{
    if (!tag)
        return;
    if (!tags)
        tags = new TrackTagMap(8);
    // Must come before Insert, which would otherwise overwrite the old pointer and leave that tag
    // undeleted. For the same reason the tag passed in must not be the one already held: it would
    // be deleted here and then stored.
    RemoveTag(tag->kind);
    tags->Insert(tag->kind, tag);
}

void CSequenceBaseTrack::RemoveTag(int32_t kind)
{
    // The entry leaves the map before the tag is deleted, so the map holds no dead pointer. The
    // map itself stays after its last tag is gone, so a non-null tags does not mean that there is
    // a tag.
    if (TrackTag* old = FindTag(kind)) {
        tags->Delete(kind);
        delete old;
    }
}

CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack()
{
    auto* link = static_cast<TagLink*>(FindTag(TRACK_TAG_LINK));
    if (!link)
        return nullptr;
    // The cache is checked against the registry: a freed track has left it.
    CSequenceBaseTrack* found = Sequence_FindTrackById(link->linkedId);
    // A track linked to itself counts as unlinked: track 4 with linkedId 4 gets null, which ends
    // the chain at once.
    link->linked = found == this ? nullptr : found;
    return link->linked;
}

CSequenceBaseTrack* CSequenceBaseTrack::FollowLinkChain()
{
    CSequenceBaseTrack* track = this;
    // For A linked to B and B to C, two hops move to C and the third finds no link and returns C.
    for (int32_t hops = 0; hops < kMaxLinkHops; ++hops) {
        CSequenceBaseTrack* linked = track->GetLinkedTrack();
        if (!linked)
            return track;
        track = linked;
    }
    // A chain of exactly 64 links has used up the loop but has properly reached its end, so it is
    // returned without a report.
    if (!track->GetLinkedTrack())
        return track;
    // Link tags may form a cycle: the walk stops, and says so once.
    auto* link = static_cast<TagLink*>(FindTag(TRACK_TAG_LINK));
    // The flag sits on the starting track's tag, so each track of a cycle can report once and a
    // replaced tag can report again. The result is where the walk stopped: two tracks linked to
    // each other give the starting one, 64 being even.
    if (link && !link->chainReported) {
        link->chainReported = true;
        g_OutputConsole.Output("Sequence track %d: its link chain is longer than %d tracks (a cycle?)\n", trackId,
                               kMaxLinkHops);
    }
    return track;
}

int32_t CSequenceBaseTrack::GetFrameCount()
{
    // Counting includes pending moments and does not make them.
    const CKeyFrameStore* store = ResolveKeyframeStore();
    return store ? store->KeyframeCount() : 0;
}

const CKeyFrameStore::FrameCopy& CKeyFrameStore::RebuildFramesForLookup() const
{
    FrameCopy& c = m_frameCopy;
    // Comes first because it may make the pending moments, which fills the list that the size and
    // the pointers below are taken from.
    const std::vector<CKeyframe*>& k = Keyframes();
    const size_t n = k.size();
    c.spans.resize(n);
    c.entries.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const CKeyframe* key = k[i];
        if (!key) {
            // Comparisons with NaN are false, so the search cannot stop on an empty entry; it goes
            // left from it.
            c.spans[i] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
            c.entries[i] = {0.0f, 0.0f, false};
            continue;
        }
        // The span as the search has always taken it.
        float span = key->length;
        // A stretching keyframe at 10 followed by one at 25 gets a span of 15 and ends at 25. The
        // last one, or one before an empty entry, gets the largest float and so has no practical
        // end.
        if (key->stretch)
            span = i + 1 < n && k[i + 1] ? k[i + 1]->frame - key->frame : std::numeric_limits<float>::max();
        const CTrackKeyBase* first = key->FirstKey();
        const bool has = first && first->type == SEQUENCE_TRACK_SPRITE_FRAMES;
        c.spans[i] = {key->frame, key->frame + span};
        // The keyframe's own length is kept here and not the span, as the lookup needs it for a
        // last keyframe that stretches.
        c.entries[i] = {key->length, has ? float(static_cast<const CSpriteFramesTrackKey*>(first)->imageIndex) : 0.0f,
                        has};
    }
    // These three are what FramesForLookup compares. They are taken last, so edits counted while
    // the pending moments were made are already included.
    c.edits = Sequence_KeyframeEdits;
    c.list = k.data();
    c.count = n;
    return c;
}

float CSequenceSpriteFramesTrack::GetImageIndexAt(float x)
{
    // A linked track's keys are in the store its chain ends at (the reader
    // puts them there), as GetFrameCount counts them.
    const CKeyFrameStore* store = tags ? ResolveKeyframeStore() : keyframeStore;
    // No store, an empty list and a time no keyframe covers all give -1.
    if (!store)
        return -1.0f;
    // Keyframes are separate objects: the search reads the store's copy
    // of their frames, spans and images instead, one array.
    const CKeyFrameStore::FrameCopy& copy = store->FramesForLookup();
    const size_t n = copy.count;
    if (n == 0)
        return -1.0f;
    const CKeyFrameStore::FrameSpan* span = copy.spans.data();
    const CKeyFrameStore::FrameEntry* entry = copy.entries.data();
    // Keyframe i covers x when frame <= x < frame + span. The search stops
    // at the first probe that covers x; a probe past x goes left on its
    // frame alone.
    size_t lo = 0, hi = n, mid = n / 2;
    // Ends on a hit or when lo and hi are at most one apart. Take frames 0, 10, 20 and 30 with x =
    // 12: 20 is past x, so hi becomes 2 and mid 1, and the keyframe at 10 covers x if it is longer
    // than 2.
    while (mid != lo) {
        if (span[mid].frame <= x) {
            if (x < span[mid].end)
                break;
            lo = mid;
        } else {
            hi = mid;
        }
        mid = (lo + hi) / 2;
    }
    // The loop can also end without a hit, so the entry is tested again: before the first frame,
    // or in a gap, such as x = 17 after a keyframe at 10 of length 5. Written as a negation, it
    // also rejects NaN.
    if (!(span[mid].frame <= x && x < span[mid].end))
        return -1.0f;
    const CKeyFrameStore::FrameEntry& r = entry[mid];
    const float frame = span[mid].frame;
    const bool hasB = mid + 1 < n && entry[mid + 1].hasImage;
    // A covering keyframe without an image shows the next one's image unchanged, as there is
    // nothing to blend from.
    if (!r.hasImage)
        return hasB ? entry[mid + 1].image : -1.0f;
    // Linear between the two: image 2 at frame 10 and image 6 at frame 20 give 4 at x = 15. The
    // distance runs to the next keyframe's frame, even when this one's length is shorter.
    if (hasB)
        return r.image + (x - frame) / (span[mid + 1].frame - frame) * (entry[mid + 1].image - r.image);
    // With no next image the index rises by one over the length: image 3 at frame 10 with length 4
    // gives 3.5 at x = 12. Length 0 occurs here only for a stretching keyframe, as any other would
    // cover nothing; it counts as one frame, which avoids dividing by zero.
    const float end = r.length == 0.0f ? frame + 1.0f : frame + r.length;
    return r.image + (x - frame) / (end - frame);
}

CurveSample* CSequenceParameterTrack::AppendSample(int32_t row)
{
    if (row < 0 || row >= kMaxRows)
        return nullptr;
    // rows and built grow together and must keep equal sizes. Row 3 on an empty track makes four
    // rows, all still marked as not built; appending does not set the mark.
    if (size_t(row) >= rows.size()) {
        rows.resize(size_t(row) + 1);
        built.resize(size_t(row) + 1, false);
    }
    rows[size_t(row)].push_back({0.0f, 0.0f});
    // The pointer is good until the next append: growing the row or the outer vector may move the
    // samples.
    return &rows[size_t(row)].back();
}

int32_t CSequenceParameterTrack::GetKeyframeStoreVersion()
{
    CKeyFrameStore* store = GetKeyframeStore();
    // The stamp as it stands; it is not brought up to date here.
    return store ? store->changeStamp : -1;
}

template <typename Base, int32_t Type>
CKeyedTrack<Base, Type>::CKeyedTrack() : Base(Type)
{
    // The store takes the track's own type number as its key type. The barrier follows because the
    // track now refers to a new collected object.
    keyframeStore = new CKeyFrameStore(Type);
    if (keyframeStore)
        GC_WriteBarrier(this, keyframeStore);
}

// Every keyed track kind, for constructors called from other files.
template class CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_GRAPHIC>;
template class CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_AUDIO>;
template class CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_BOOL>;
template class CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_STRING>;
template class CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_SEQUENCE>;
template class CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_SPRITE_FRAMES>;
template class CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_INSTANCE>;
template class CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_TEXT>;
template class CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_PARTICLE>;
template class CKeyedTrack<CSequenceParameterTrack, SEQUENCE_TRACK_REAL>;
template class CKeyedTrack<CSequenceParameterTrack, SEQUENCE_TRACK_COLOR>;
template class CKeyedTrack<CSequenceParameterTrack, SEQUENCE_TRACK_AUDIO_EFFECT>;

bool CSequenceAudioTrack::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CSequenceBaseTrack::Mark(markBits, slotCapacity))
        return false;
    // Null until playback gives the track a bus.
    if (bus)
        GC_PushMark(bus, false);
    return true;
}

bool CSequenceAudioEffectTrack::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CSequenceBaseTrack::Mark(markBits, slotCapacity))
        return false;
    if (effect)
        GC_PushMark(effect, false);
    return true;
}

CSequenceBaseTrack* SequenceTrack_New(int32_t type)
{
    CSequenceBaseTrack* track = nullptr;
    // Numbers that have keys but no track, 15 and 16, fall to the default along with 12 and those
    // out of range.
    switch (type) {
    case SEQUENCE_TRACK_GRAPHIC: track = new CSequenceGraphicTrack(); break;
    case SEQUENCE_TRACK_AUDIO: track = new CSequenceAudioTrack(); break;
    case SEQUENCE_TRACK_REAL: track = new CSequenceRealTrack(); break;
    case SEQUENCE_TRACK_COLOR: track = new CSequenceColorTrack(); break;
    case SEQUENCE_TRACK_BOOL: track = new CSequenceBoolTrack(); break;
    case SEQUENCE_TRACK_STRING: track = new CSequenceStringTrack(); break;
    case SEQUENCE_TRACK_SEQUENCE: track = new CSequenceSequenceTrack(); break;
    case SEQUENCE_TRACK_CLIP_MASK: track = new CSequenceClipMaskTrack(); break;
    case SEQUENCE_TRACK_CLIP_MASK_MASK: track = new CSequenceClipMask_MaskTrack(); break;
    case SEQUENCE_TRACK_CLIP_MASK_SUBJECT: track = new CSequenceClipMask_SubjectTrack(); break;
    case SEQUENCE_TRACK_GROUP: track = new CSequenceGroupTrack(); break;
    case SEQUENCE_TRACK_SPRITE_FRAMES: track = new CSequenceSpriteFramesTrack(); break;
    case SEQUENCE_TRACK_INSTANCE: track = new CSequenceInstanceTrack(); break;
    case SEQUENCE_TRACK_TEXT: track = new CSequenceTextTrack(); break;
    case SEQUENCE_TRACK_PARTICLE: track = new CSequenceParticleTrack(); break;
    case SEQUENCE_TRACK_AUDIO_EFFECT: track = new CSequenceAudioEffectTrack(); break;
    default: return nullptr;
    }
    // The audio and audio-effect tracks set themselves up.
    if (track && type != SEQUENCE_TRACK_AUDIO && type != SEQUENCE_TRACK_AUDIO_EFFECT)
        track->SetupProperties();
    // Apart from the two audio kinds, a track made with plain new has no class set up, so callers
    // that need one should come through here.
    return track;
}

CSequenceBaseTrack* Sequence_FindTrackById(int32_t id)
{
    const auto* e = s_trackIds.Find(id);
    return e ? e->value : nullptr;
}

// Ids are not reused, so this can be lower than the next id: after three tracks are made and one
// is freed, it is 2 while the next id is 3.
int32_t Sequence_TrackIdCount() { return s_trackIds.Count(); }
int32_t Sequence_NextTrackId() { return s_nextTrackId; }

// ---- Track lists ----

namespace {

// Addresses of the head and tail fields of a list, which let Unlink and Attach write to a
// sequence's list and a track's sub-list with the same code.
struct TrackList {
    CSequenceBaseTrack** first;
    CSequenceBaseTrack** last;
};

// The parent must not be null, and anything that is not a sequence is taken for a track, so
// callers must pass one of the two.
TrackList ListOf(ZRObjectBase* parent)
{
    if (parent->objectKind == OBJECT_KIND_SEQUENCE) {
        auto* s = static_cast<CSequence*>(parent);
        return {s->firstTrack.Edit(), &s->lastTrack};
    }
    auto* t = static_cast<CSequenceBaseTrack*>(parent);
    return {&t->firstSubTrack, &t->lastSubTrack};
}

void Unlink(ZRObjectBase* parent, CSequenceBaseTrack* track)
{
    // The parent test is what makes it harmless to detach from the wrong owner: the track stays in
    // the list it is in.
    if (!parent || !track || track->parent != parent)
        return;
    TrackList list = ListOf(parent);
    // The ends are moved while the track's own links are still intact. Taking B out of A, B, C
    // leaves both ends alone and joins A to C; taking A out makes B the first.
    if (*list.first == track)
        *list.first = track->next;
    if (*list.last == track)
        *list.last = track->previous;
    if (track->previous)
        track->previous->next = track->next;
    if (track->next)
        track->next->previous = track->previous;
    // A null parent is how Attach knows that a track is in no list, so all three fields are
    // cleared together.
    track->parent = nullptr;
    track->previous = nullptr;
    track->next = nullptr;
}

void Attach(ZRObjectBase* parent, CSequenceBaseTrack* track, bool atEnd)
{
    if (!track || !parent || parent == track)
        return;
    // Runs for the same parent too, so attaching again moves the track to the chosen end and does
    // not enter it twice.
    if (ZRObjectBase* old = track->parent) {
        if (old->objectKind == OBJECT_KIND_SEQUENCE_TRACK)
            Sequence_DetachSubTrack(static_cast<CSequenceBaseTrack*>(old), track);
        else if (old->objectKind == OBJECT_KIND_SEQUENCE)
            Sequence_DetachTrack(static_cast<CSequence*>(old), track);
        else {
            Error_Report("Sequence track has invalid parent");
            // There is no known list to take it out of, so only its own links are dropped.
            track->previous = track->next = nullptr;
        }
    }
    track->parent = parent;
    GC_WriteBarrier(track, parent);
    // Fetched after the detach. Since it holds addresses, the tests below see the ends as they are
    // now.
    TrackList list = ListOf(parent);
    if (!atEnd) {
        track->next = *list.first;
        // In an empty list the track becomes the last one as well as the first.
        if (*list.first)
            (*list.first)->previous = track;
        else
            *list.last = track;
        *list.first = track;
        track->previous = nullptr;
    } else if (!*list.last) {
        *list.first = *list.last = track;
        track->previous = track->next = nullptr;
    } else {
        (*list.last)->next = track;
        track->previous = *list.last;
        track->next = nullptr;
        *list.last = track;
        // Both neighbours now point at each other, so each direction gets its own barrier.
        GC_WriteBarrier(track, track->previous);
        GC_WriteBarrier(track->previous, track);
    }
    // Covers insertion at the front; a track added at the end has no next and skips this.
    if (track->next) {
        GC_WriteBarrier(track, track->next);
        GC_WriteBarrier(track->next, track);
    }
    GC_WriteBarrier(parent, track);
}

}  // namespace

void Sequence_AttachTrackToParent(CSequence* sequence, CSequenceBaseTrack* track, bool atEnd)
{
    Attach(sequence, track, atEnd);
}
void Sequence_AttachSubTrack(CSequenceBaseTrack* parent, CSequenceBaseTrack* track, bool atEnd)
{
    Attach(parent, track, atEnd);
}
void Sequence_DetachTrack(CSequence* sequence, CSequenceBaseTrack* track) { Unlink(sequence, track); }
void Sequence_DetachSubTrack(CSequenceBaseTrack* parent, CSequenceBaseTrack* track) { Unlink(parent, track); }
