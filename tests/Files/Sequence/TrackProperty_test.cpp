// The script properties of tracks and keyframe stores, read and written as
// scripts do: the family tables, scalars, tags, links, sub-track lists
// (cycles refused), keyframe lists (other key classes refused),
// interpolation and the clip mask's parts.
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sequence/Sequence_TrackProperty.h"
#include "PropertyAccess.h"

#include <string>
#include <vector>

namespace {

using seqtest::PropertyAccess;

// Fixture for the tests below. Its builders make tracks and bare keyframes, and its checkers walk
// the sub-track links directly instead of through the properties under test. The inherited
// TakeErrors hands over the errors gathered so far and leaves the list empty, so each comparison
// covers just the writes and reads since the last one.
class TrackProperty : public PropertyAccess {
protected:
    // Writes the name field directly, which leaves subType as it was. A test that needs the kind
    // derived from the name must call SetSubTypeFromName itself or set the name as a property.
    CSequenceBaseTrack* Named(int32_t type, const char* name)
    {
        CSequenceBaseTrack* t = SequenceTrack_New(type);
        t->name = name;
        return t;
    }
    // Follows the next links only, so a wrong parent, previous or last link goes unseen here;
    // ExpectWellFormed covers those.
    static std::vector<ZRObjectBase*> SubTracks(const CSequenceBaseTrack* t)
    {
        std::vector<ZRObjectBase*> out;
        for (CSequenceBaseTrack* s = t->firstSubTrack; s; s = s->next)
            out.push_back(s);
        return out;
    }
    // Every link of the list agrees: parents, both directions, first, last.
    static void ExpectWellFormed(const CSequenceBaseTrack* t)
    {
        const CSequenceBaseTrack* previous = nullptr;
        for (CSequenceBaseTrack* s = t->firstSubTrack; s; s = s->next) {
            EXPECT_EQ(s->parent, t);
            EXPECT_EQ(s->previous, previous);
            previous = s;
        }
        // After the walk, previous is the last track visited, or null when the list is empty, so
        // an empty list must have a null lastSubTrack too.
        EXPECT_EQ(t->lastSubTrack, previous);
    }
    // The keyframe holds no keys yet. Its type matters even so: a store compares it with its own
    // key class before taking the keyframe.
    static CKeyframe* Keyframe(int32_t type, float frame)
    {
        auto* k = new CKeyframe(type);
        k->frame = frame;
        return k;
    }
};

// Golden: each family's class, prototype and table; which types get which.
TEST_F(TrackProperty, FamilyTablesAsFixed)
{
    int32_t count = 0;
    const SequenceNativeClass* classes = SequenceTrack_NativeClasses(&count);
    // Stops the test on a mismatch, because the loop below indexes the five entries of expected
    // with i < count and a larger count would read past them.
    ASSERT_EQ(count, 5);
    // A trailing ! goes with a property that has no setter, such as type, whose write ends in
    // "Unable to set property" in the next test. The other families append their own names to this
    // common list, so the order of the names counts as well.
    const std::string common = "type! name subType! traits tracks visible enabled linked! linkedTrack! keyframes";
    const struct {
        const char* className;
        const char* prototype;
        std::string names;
    } expected[] = {
        {"SequenceTrack", "SequenceTrackPrototype", common},
        {"SequenceRealTrack", "SequenceRealTrackPrototype", common + " interpolation"},
        {"SequenceColourTrack", "SequenceColourPrototype", common + " interpolation"},
        {"SequenceAudioEffectTrack", "SequenceAudioEffectTrackPrototype", common + " interpolation"},
        {"SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", common + " mask subject"},
    };
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(classes[i].className, expected[i].className);
        EXPECT_STREQ(classes[i].prototypeName, expected[i].prototype);
        EXPECT_EQ(Names(classes[i]), expected[i].names) << expected[i].className;
    }
    // Every track type ends with its family's prototype, made once.
    const struct {
        int32_t type;
        // Index into both expected and classes. Type 3 has family 1, the real track; type 19 has
        // family 3, the audio effect track; type 8 has family 4, the clip mask. The plain kinds
        // share family 0.
        int32_t family;
    } types[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 0}, {6, 0}, {7, 0},  {8, 4},
                 {9, 0}, {10, 0}, {11, 0}, {13, 0}, {14, 0}, {17, 0}, {18, 0}, {19, 3}};
    for (const auto& c : types) {
        // Two tracks of each type are made so that their prototype pointers can be compared: equal
        // pointers show that the second track reused the first one's prototype.
        CSequenceBaseTrack* a = SequenceTrack_New(c.type);
        CSequenceBaseTrack* b = SequenceTrack_New(c.type);
        EXPECT_STREQ(a->className, expected[c.family].className) << c.type;
        ASSERT_NE(a->protoObject, nullptr);
        EXPECT_STREQ(a->protoObject->className, expected[c.family].prototype) << c.type;
        EXPECT_EQ(a->protoObject, b->protoObject);
        // The table holds the address of the prototype pointer, not the prototype, hence the extra
        // dereference. It is read after both tracks exist, so it gives the object they were linked
        // to.
        EXPECT_EQ(a->protoObject, *classes[c.family].prototype);
    }
    // The store carries its own "keyframes".
    auto* store = new CKeyFrameStore(SEQUENCE_TRACK_REAL);
    EXPECT_NE(store->FindSlotByName("keyframes"), nullptr);
}

TEST_F(TrackProperty, ScalarsAndTheirIndexRule)
{
    CSequenceBaseTrack* t = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    EXPECT_EQ(Text(t, "name"), "");
    EXPECT_EQ(Real(t, "type"), 3.0);
    // Set on the field, not through the property, so the read that follows tests the getter alone.
    t->traits = 6;
    RValue traits = Get(t, "traits");
    // The getter answers with an int32 value rather than a real, which is why the number is then
    // read from v32.
    EXPECT_EQ(traits.Kind(), uint32_t(VALUE_INT32));
    EXPECT_EQ(traits.v32, 6);
    // The fraction is cut off, not rounded: 9.7 is stored as 9.
    Set(t, "traits", RValue::Real(9.7));
    EXPECT_EQ(t->traits, 9);

    // Renaming re-derives the built-in kind.
    Set(t, "name", Str("gain"));
    EXPECT_EQ(t->name, "gain");
    EXPECT_EQ(Real(t, "subType"), 5.0);
    // An unknown name resets the kind to 0; the 5 derived from "gain" must not linger.
    Set(t, "name", Str("no such kind"));
    EXPECT_EQ(Real(t, "subType"), 0.0);
    // A number is accepted as a name and turned into text without decimals, so the real 12 becomes
    // "12".
    Set(t, "name", RValue::Real(12));
    EXPECT_EQ(t->name, "12");
    EXPECT_TRUE(TakeErrors().empty());

    // Scalars take no index: reported, nothing read or changed.
    const char* scalars[] = {"type", "name", "subType", "traits", "visible", "enabled", "linked", "linkedTrack",
                             "interpolation"};
    for (const char* property : scalars) {
        // Index 0 is refused like any other: a scalar does not count as an array of one element.
        // The read yields undefined and exactly one error.
        RValue v = Get(t, property, 0);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_UNDEFINED)) << property;
        EXPECT_EQ(TakeErrors(), One("trying to index a property which is not an array")) << property;
    }
    Set(t, "name", Str("other"), 0);
    Set(t, "traits", RValue::Real(1), 2);
    Set(t, "visible", RValue::Real(0), 0);
    Set(t, "interpolation", RValue::Real(1), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>(4, "trying to index a property which is not an array"));
    EXPECT_EQ(t->name, "12");
    EXPECT_EQ(t->traits, 9);
    // An accepted write of 0 to visible would have made the tag map and put an invisible tag in
    // it, so a null map shows that the indexed write stopped before it touched the track.
    EXPECT_EQ(t->tags, nullptr);
    EXPECT_EQ(static_cast<CSequenceParameterTrack*>(t)->interpolation, 0);
    // Read-only ones have no setter.
    Set(t, "type", RValue::Real(1));
    EXPECT_EQ(TakeErrors(), One("Unable to set property"));
    EXPECT_EQ(t->type, 3);
}

// Game code reads and writes members by variable id: an accessor inherited
// from the prototype serves the track itself.
TEST_F(TrackProperty, VariableReadsAndWritesReachTheTrack)
{
    CSequenceBaseTrack* t = Named(SEQUENCE_TRACK_REAL, "gain");
    // Needed because Named sets only the field. Without this call the subType read below would not
    // give the 5 that belongs to "gain".
    t->SetSubTypeFromName();
    t->traits = 77;
    RValue out;
    // The accessor is found on the prototype but must run on t. The value 77 was put on this track
    // alone, so an accessor that read the prototype's own field would not return it.
    EXPECT_TRUE(Variable_GetOnInstance(t, Variable_Instance_FindOrAdd("traits"), ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_INT32));
    EXPECT_EQ(out.v32, 77);
    EXPECT_TRUE(Variable_GetOnInstance(t, Variable_Instance_FindOrAdd("subType"), ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.real, 5.0);
    RValue v = RValue::Real(5);
    // Here the value is passed by pointer and the variable is named by its id, yet the write must
    // end in the same setter and change the track's own field.
    Variable_SetOnObject(t, Variable_Instance_FindOrAdd("traits"), ARRAY_NO_INDEX, &v);
    EXPECT_EQ(t->traits, 5);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(TrackProperty, VisibleAndEnabledAddAndRemoveTheirTags)
{
    CSequenceBaseTrack* t = SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC);
    const struct {
        const char* property;
        // The tag whose presence makes the property false. The sense is inverted: a track without
        // the tag reads 1, and writing 0 adds the tag.
        int32_t kind;
    } cases[] = {{"visible", TRACK_TAG_INVISIBLE}, {"enabled", TRACK_TAG_DISABLE}};
    // This loop finishes for both properties before the next one starts. It requires a null tag
    // map, which would no longer hold for "enabled" once "visible" had been set to 0.
    for (const auto& c : cases) {
        EXPECT_EQ(Real(t, c.property), 1.0);
        Set(t, c.property, RValue::Bool(true));
        EXPECT_EQ(t->tags, nullptr) << "the current value makes no tag map";
    }
    for (const auto& c : cases) {
        Set(t, c.property, RValue::Real(0));
        // Guards the dereference on the next line.
        ASSERT_NE(t->FindTag(c.kind), nullptr);
        EXPECT_EQ(t->FindTag(c.kind)->kind, c.kind);
        EXPECT_EQ(Real(t, c.property), 0.0);
    }
    EXPECT_EQ(t->tags->Count(), 2);
    // Taking one tag away must leave the other: the track is visible again but still disabled.
    Set(t, "visible", RValue::Real(1));
    EXPECT_EQ(t->FindTag(TRACK_TAG_INVISIBLE), nullptr);
    EXPECT_NE(t->FindTag(TRACK_TAG_DISABLE), nullptr);
    EXPECT_FALSE(t->IsEnabled());
    Set(t, "enabled", RValue::Real(1));
    EXPECT_TRUE(t->IsEnabled());
    // Removing the last tag leaves an empty map behind, not a null pointer. Code that asks whether
    // a track has tags must therefore look at the count as well.
    EXPECT_EQ(t->tags->Count(), 0);
}

TEST_F(TrackProperty, LinkedTracksReadAndWriteTheLastStoreOfTheirChain)
{
    CSequenceBaseTrack* a = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    CSequenceBaseTrack* b = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    CSequenceBaseTrack* c = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    EXPECT_EQ(Real(a, "linked"), 0.0);
    // A track without a link answers -1 here, not undefined.
    EXPECT_EQ(Real(a, "linkedTrack"), -1.0);
    // A link names its target by track id, not by pointer. The two tags form the chain a > b > c.
    a->AddTag(new TagLink(b->trackId));
    b->AddTag(new TagLink(c->trackId));
    EXPECT_EQ(Real(a, "linked"), 1.0);
    // linkedTrack goes one step only and gives b, while the keyframe accesses below follow the
    // chain to its end at c.
    EXPECT_EQ(Get(a, "linkedTrack").obj, b);

    CKeyframe* k = Keyframe(SEQUENCE_TRACK_REAL, 4);
    // Index 0 is valid because the list it is checked against is that of c, which is still empty.
    Set(a, "keyframes", Obj(k), 0);
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_TRUE(a->GetKeyframeStore()->Keyframes().empty());
    EXPECT_TRUE(b->GetKeyframeStore()->Keyframes().empty());
    ASSERT_EQ(c->GetKeyframeStore()->Keyframes().size(), 1u);
    EXPECT_EQ(Items(Get(a, "keyframes")), std::vector<ZRObjectBase*>{k});
    // Asked directly, the store of a does not follow the link and shows its own empty list; only
    // the track's property does.
    EXPECT_EQ(Items(Get(a->GetKeyframeStore(), "keyframes")), std::vector<ZRObjectBase*>{});
}

// Sprite-frame lookups read a copy of the keyframes; every script edit
// made after a lookup reaches the next one.
TEST_F(TrackProperty, ScriptEditsReachTheSpriteFrameLookup)
{
    auto* t = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES));
    // Makes a keyframe of length 1 with one key on channel 0. With a following keyframe the lookup
    // moves evenly between the two images; without one it adds the frames elapsed to the image.
    auto keyframe = [](float frame, int32_t image) {
        CKeyframe* k = Keyframe(SEQUENCE_TRACK_SPRITE_FRAMES, frame);
        k->length = 1.0f;
        auto* key = new CSpriteFramesTrackKey();
        key->channel = 0;
        key->imageIndex = image;
        k->SetKey(0, key);
        return k;
    };
    CKeyframe* a = keyframe(0, 2);
    CKeyframe* b = keyframe(10, 7);
    Set(t, "keyframes", Objects({a, b}));
    // Keyframe a holds image 2 at frame 0 and b holds 7 at frame 10, so frame 0.5 gives 2 + 5 *
    // 0.5 / 10 = 2.25. Frame 5 lies beyond the length of a and before b, and a time that no
    // keyframe covers gives -1.
    EXPECT_FLOAT_EQ(t->GetImageIndexAt(0.5f), 2.25f);
    EXPECT_FLOAT_EQ(t->GetImageIndexAt(5.0f), -1.0f);
    const struct {
        // Either a keyframe or the key inside it. Both kinds of edit have to reach the copy that
        // the lookup reads.
        ZRObjectBase* object;
        const char* property;
        double value;
        // The rows build on each other, so their order matters. With a stretched and its image set
        // to 4, frame 5 gives 4 + 3 * 5 / 10 = 5.5; once b is moved to frame 20 the same 5.5 is
        // reached at frame 10; with the image of b at 0, frame 10 gives 4 - 4 * 10 / 20 = 2.
        float time, image;
    } edits[] = {
        {a, "length", 6, 5.0f, 4.5f},  // now covers 5
        {a, "stretch", 1, 9.0f, 6.5f},  // reaches b
        {a->KeyAt(0), "imageIndex", 4, 5.0f, 5.5f},
        {b, "frame", 20, 10.0f, 5.5f},  // a stretches to 20
        {b->KeyAt(0), "imageIndex", 0, 10.0f, 2.0f},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.property);
        Set(e.object, e.property, RValue::Real(e.value));
        EXPECT_FLOAT_EQ(t->GetImageIndexAt(e.time), e.image);
    }
    // The list itself, by index and whole; the keyframe's keys.
    CKeyframe* c = keyframe(30, 9);
    // The list holds a and b, so index 2 appends. Nothing follows c, so frame 30.5 gives 9 + 0.5 =
    // 9.5.
    Set(t, "keyframes", Obj(c), 2);
    EXPECT_FLOAT_EQ(t->GetImageIndexAt(30.5f), 9.5f);
    Set(t, "keyframes", Objects({c}));
    EXPECT_FLOAT_EQ(t->GetImageIndexAt(0.5f), -1.0f);
    // With its keys gone, c still covers frame 30.5 but has no image to give, so the answer is -1
    // again.
    Set(c, "channels", Objects({}));
    EXPECT_FLOAT_EQ(t->GetImageIndexAt(30.5f), -1.0f);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(TrackProperty, KeyframesOfATrackByIndex)
{
    // A track without a store.
    CSequenceBaseTrack* group = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    EXPECT_EQ(Real(group, "keyframes"), -1.0);
    // Reading a group answers -1 with or without an index and reports nothing. Only the two writes
    // below report an error, which is why two are expected and not four.
    EXPECT_EQ(Real(group, "keyframes", 0), -1.0);
    Set(group, "keyframes", Objects({}));
    Set(group, "keyframes", Obj(Keyframe(SEQUENCE_TRACK_REAL, 0)), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>(2, "Track data is corrupted"));

    CSequenceBaseTrack* t = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    CKeyFrameStore* store = t->GetKeyframeStore();
    std::vector<ZRObjectBase*> written;
    for (int i = 0; i < 5; ++i) {
        // Stored as written, without sorting by frame.
        CKeyframe* k = Keyframe(SEQUENCE_TRACK_REAL, float(10 - i));
        // The frames run 10, 9, 8, 7, 6, the reverse of the list order. A setter that sorted by
        // frame would return them the other way round and fail the comparison with written.
        written.push_back(k);
        Set(t, "keyframes", Obj(k), i);
    }
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(Items(Get(t, "keyframes")), written);
    EXPECT_EQ(store->Keyframes().capacity(), 8u) << "grown to the next power of two";
    EXPECT_EQ(Get(t, "keyframes", 2).obj, written[2]);

    const std::string invalid = "passed to keyframes property is invalid\nYou can only overwrite an existing entry "
                                "or add a new one just following the existing entries";
    CKeyframe* extra = Keyframe(SEQUENCE_TRACK_REAL, 1);
    // With five entries, a write may use 0 to 4 to overwrite and 5 to append; 6 would leave a gap.
    // The explicit index -1 is reported as a bad index and is not taken for a write of the whole
    // list.
    Set(t, "keyframes", Obj(extra), 6);
    Set(t, "keyframes", Obj(extra), -1);
    Set(t, "keyframes", RValue::Real(3), 0);
    // Index 5 would do for a write, since it appends, but not for a read: there is no such element
    // yet.
    Get(t, "keyframes", 5);
    Get(t, "keyframes", -1);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"Array index 6 " + invalid, "Array index -1 " + invalid,
                                                      "Parameter passed to keyframes property is not a keyframe",
                                                      "trying to access index 5 from an array with 5 elements",
                                                      "trying to access index -1 from an array with 5 elements"}));
    Set(t, "keyframes", Obj(extra), 1);
    EXPECT_EQ(store->Keyframes()[1], extra);
    EXPECT_EQ(store->Keyframes().size(), 5u);
}

// A store holds keyframes of its own key class only: the evaluation reads
// every key as the store's class.
TEST_F(TrackProperty, KeyframesOfAnotherKeyClassAreRefused)
{
    CSequenceBaseTrack* t = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    CKeyFrameStore* store = t->GetKeyframeStore();
    CKeyframe* mine = Keyframe(SEQUENCE_TRACK_REAL, 0);
    CKeyframe* colour = Keyframe(SEQUENCE_TRACK_COLOR, 1);
    Set(t, "keyframes", Obj(mine), 0);
    // Index 1 would be a valid append, so the class of the keyframe is the only reason for the
    // refusal. The message is the same one that a value which is no keyframe gets.
    Set(t, "keyframes", Obj(colour), 1);
    // One foreign entry refuses the whole array, although its first entry is valid: the entries
    // are checked before the list changes.
    Set(t, "keyframes", Objects({mine, colour}));
    // Written on the store itself, without the track in between, the same check must apply.
    Set(store, "keyframes", Objects({colour}));
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{
                                "Parameter passed to keyframes property is not a keyframe",
                                "Invalid value found in keyframe array passed to keyframes property",
                                "Invalid value found in keyframe array passed to keyframes property"}));
    EXPECT_EQ(store->Keyframes(), std::vector<CKeyframe*>{mine});
}

TEST_F(TrackProperty, KeyframeArraysReplaceTheList)
{
    CSequenceBaseTrack* t = SequenceTrack_New(SEQUENCE_TRACK_BOOL);
    CKeyFrameStore* store = t->GetKeyframeStore();
    std::vector<ZRObjectBase*> keys;
    for (int i = 0; i < 3; ++i)
        keys.push_back(Keyframe(SEQUENCE_TRACK_BOOL, float(i)));
    Set(t, "keyframes", Objects({keys[2], keys[0], keys[1]}));
    EXPECT_EQ(Items(Get(store, "keyframes")), (std::vector<ZRObjectBase*>{keys[2], keys[0], keys[1]}));
    EXPECT_GE(store->Keyframes().capacity(), 4u);
    // An entry that is not a keyframe changes nothing; a non-array is ignored.
    Set(t, "keyframes", Values({Obj(keys[0]), RValue::Real(1)}));
    // A value that is neither an array nor indexed adds no error, so the list below holds just the
    // one from the mixed array.
    Set(t, "keyframes", RValue::Real(5));
    EXPECT_EQ(TakeErrors(), One("Invalid value found in keyframe array passed to keyframes property"));
    EXPECT_EQ(store->Keyframes().size(), 3u);

    // The store's own property: whole arrays only.
    Set(store, "keyframes", Obj(keys[0]), 0);
    EXPECT_EQ(TakeErrors(), One("Can't currently set an individual element of the keyframes property"));
    Set(store, "keyframes", Objects({keys[1]}));
    EXPECT_EQ(Items(Get(t, "keyframes")), std::vector<ZRObjectBase*>{keys[1]});
    Get(store, "keyframes", 1);
    EXPECT_EQ(TakeErrors(), One("trying to access index 1 from an array with 1 elements"));
    Set(store, "keyframes", Objects({}));
    EXPECT_TRUE(store->Keyframes().empty());

    // Without the collector the dropped keyframes are deleted at once.
    GC_SetEnabled(false);
    // keys[0] and keys[1] were dropped from the store before, but while the collector was on, so
    // they still exist and can be put back.
    Set(store, "keyframes", Objects({keys[0], keys[1]}));
    // keys[1] is in the old list and the new one and must survive the replacement. keys[0] is
    // deleted here and must not be used after this line.
    Set(store, "keyframes", Objects({keys[1]}));
    EXPECT_EQ(Items(Get(store, "keyframes")), std::vector<ZRObjectBase*>{keys[1]});
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(TrackProperty, SubTrackListsReadAndOverwrite)
{
    CSequenceBaseTrack* t = Named(SEQUENCE_TRACK_GROUP, "root");
    CSequenceBaseTrack* a = Named(SEQUENCE_TRACK_GRAPHIC, "a");
    CSequenceBaseTrack* b = Named(SEQUENCE_TRACK_GRAPHIC, "b");
    CSequenceBaseTrack* c = Named(SEQUENCE_TRACK_GRAPHIC, "c");
    EXPECT_EQ(Items(Get(t, "tracks")), std::vector<ZRObjectBase*>{});
    Set(t, "tracks", Obj(a), 0);
    Set(t, "tracks", Obj(b), 1);
    EXPECT_EQ(Items(Get(t, "tracks")), (std::vector<ZRObjectBase*>{a, b}));
    EXPECT_EQ(Get(t, "tracks", 1).obj, b);
    RValue whole = Get(t, "tracks");
    // The array is made for exactly the two sub-tracks, with no spare room.
    EXPECT_EQ(whole.arr->capacity, 2);

    // An overwrite takes the old track's place; the old one is detached.
    Set(t, "tracks", Obj(c), 0);
    EXPECT_EQ(SubTracks(t), (std::vector<ZRObjectBase*>{c, b}));
    ExpectWellFormed(t);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(a->next, nullptr);
    // Moving a neighbour within the list.
    Set(t, "tracks", Obj(b), 0);
    EXPECT_EQ(SubTracks(t), std::vector<ZRObjectBase*>{b});
    ExpectWellFormed(t);
    // Writing a track over itself must not detach it.
    Set(t, "tracks", Obj(b), 0);
    EXPECT_EQ(SubTracks(t), std::vector<ZRObjectBase*>{b});

    const std::string invalid = "passed to tracks property is invalid\nYou can only overwrite an existing entry or "
                                "add a new one just following the existing entries";
    Set(t, "tracks", Obj(a), 2);
    Set(t, "tracks", Obj(a), -1);
    Set(t, "tracks", RValue::Real(3), 0);
    // An object of another class gets the same message as a plain number: being an object is not
    // enough.
    Set(t, "tracks", Obj(Keyframe(SEQUENCE_TRACK_GRAPHIC, 0)), 0);
    Get(t, "tracks", 1);
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{"Array index 2 " + invalid, "Array index -1 " + invalid,
                                        "Parameter passed to tracks property is not a track",
                                        "Parameter passed to tracks property is not a track",
                                        "trying to access index 1 from an array with 1 elements"}));
    EXPECT_EQ(SubTracks(t), std::vector<ZRObjectBase*>{b});

    // A track taken from a sequence leaves that sequence's list.
    CSequence* s = SequenceManager::CreateSequence();
    Sequence_AttachTrackToParent(s, a, true);
    Sequence_AttachTrackToParent(s, c, true);
    // a moves from the sequence's list to the end of the sub-tracks of t. Both neighbours in the
    // old list have to be mended, so c ends up as its first and last track with nothing before it.
    Set(t, "tracks", Obj(a), 1);
    EXPECT_EQ(s->firstTrack, c);
    EXPECT_EQ(s->lastTrack, c);
    EXPECT_EQ(c->previous, nullptr);
    EXPECT_EQ(SubTracks(t), (std::vector<ZRObjectBase*>{b, a}));
    ExpectWellFormed(t);
}

TEST_F(TrackProperty, SubTrackArraysReplaceTheList)
{
    // The contents of the list must come out the same either way. The collector only decides
    // whether a dropped track lives on detached or is deleted at once.
    for (bool collector : {true, false}) {
        GC_SetEnabled(collector);
        CSequenceBaseTrack* t = Named(SEQUENCE_TRACK_GROUP, "root");
        std::vector<ZRObjectBase*> subs;
        for (const char* name : {"a", "b", "c"}) {
            subs.push_back(Named(SEQUENCE_TRACK_GRAPHIC, name));
            Sequence_AttachSubTrack(t, static_cast<CSequenceBaseTrack*>(subs.back()), true);
        }
        // Written back, the same tracks keep their order.
        Set(t, "tracks", Get(t, "tracks"));
        EXPECT_EQ(SubTracks(t), subs) << collector;
        ExpectWellFormed(t);
        Set(t, "tracks", Objects({subs[2], subs[0], subs[1]}));
        EXPECT_EQ(SubTracks(t), (std::vector<ZRObjectBase*>{subs[2], subs[0], subs[1]}));
        ExpectWellFormed(t);

        // A bad entry or array changes nothing; a non-array is ignored.
        Set(t, "tracks", Values({Obj(subs[0]), RValue::Real(2)}));
        Set(t, "tracks", RValue::Real(5));
        EXPECT_EQ(TakeErrors(), One("Entry 1 in array passed to tracks property is not a track"));
        EXPECT_EQ(SubTracks(t).size(), 3u);

        // An empty array empties it; without the collector the former
        // sub-tracks are deleted (they leave the track-id registry).
        const int32_t idA = static_cast<CSequenceBaseTrack*>(subs[0])->trackId;
        Set(t, "tracks", Objects({subs[1]}));
        EXPECT_EQ(SubTracks(t), std::vector<ZRObjectBase*>{subs[1]});
        EXPECT_EQ(Sequence_FindTrackById(idA) != nullptr, collector);
        if (collector) {
            // Only safe to look at with the collector on, when the dropped track still exists.
            EXPECT_EQ(static_cast<CSequenceBaseTrack*>(subs[0])->parent, nullptr);
        }
        const int32_t idB = static_cast<CSequenceBaseTrack*>(subs[1])->trackId;
        Set(t, "tracks", Objects({}));
        EXPECT_EQ(t->firstSubTrack, nullptr);
        EXPECT_EQ(t->lastSubTrack, nullptr);
        EXPECT_EQ(Sequence_FindTrackById(idB) != nullptr, collector);
        EXPECT_TRUE(TakeErrors().empty());
    }
}

// A track cannot go under itself or under one of its sub-tracks: every
// walk of the tree would loop for ever.
TEST_F(TrackProperty, CyclesAreRefused)
{
    CSequenceBaseTrack* root = Named(SEQUENCE_TRACK_GROUP, "root");
    CSequenceBaseTrack* child = Named(SEQUENCE_TRACK_CLIP_MASK, "child");
    CSequenceBaseTrack* mask = Named(SEQUENCE_TRACK_CLIP_MASK_MASK, "mask");
    CSequenceBaseTrack* subject = Named(SEQUENCE_TRACK_CLIP_MASK_SUBJECT, "subject");
    Sequence_AttachSubTrack(root, child, true);
    // The tree is built upwards: root, with child already under it, goes under mask, and mask then
    // goes under subject.
    Sequence_AttachSubTrack(mask, root, true);
    Sequence_AttachSubTrack(subject, mask, true);
    // subject > mask > root > child
    Set(root, "tracks", Obj(root), 1);
    Set(child, "tracks", Obj(root), 0);
    Set(child, "tracks", Objects({mask}));
    // mask and subject have the right types for these two properties, so the type check passes and
    // the refusal comes from their being above child.
    Set(child, "mask", Obj(mask));
    Set(child, "subject", Obj(subject));
    const std::vector<std::string> expected = {
        "Track 'root' cannot become a sub-track of itself or of one of its sub-tracks",
        "Track 'root' cannot become a sub-track of itself or of one of its sub-tracks",
        "Track 'mask' cannot become a sub-track of itself or of one of its sub-tracks",
        "Track 'mask' cannot become a sub-track of itself or of one of its sub-tracks",
        "Track 'subject' cannot become a sub-track of itself or of one of its sub-tracks"};
    EXPECT_EQ(TakeErrors(), expected);
    EXPECT_EQ(SubTracks(root), std::vector<ZRObjectBase*>{child});
    EXPECT_EQ(SubTracks(child), std::vector<ZRObjectBase*>{});
    EXPECT_EQ(SubTracks(mask), std::vector<ZRObjectBase*>{root});
    EXPECT_EQ(subject->firstSubTrack, mask);
    EXPECT_EQ(mask->parent, subject);
    // Under a sibling is fine.
    CSequenceBaseTrack* other = Named(SEQUENCE_TRACK_GRAPHIC, "other");
    Sequence_AttachSubTrack(root, other, true);
    // Sharing a parent makes no cycle, so other simply moves from root to child.
    Set(child, "tracks", Obj(other), 0);
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(other->parent, child);
}

TEST_F(TrackProperty, InterpolationKeepsItsModeOutOfBounds)
{
    for (int32_t type : {SEQUENCE_TRACK_REAL, SEQUENCE_TRACK_COLOR, SEQUENCE_TRACK_AUDIO_EFFECT}) {
        auto* t = static_cast<CSequenceParameterTrack*>(SequenceTrack_New(type));
        Set(t, "interpolation", RValue::Real(1));
        EXPECT_EQ(Real(t, "interpolation"), 1.0);
        Set(t, "interpolation", RValue::Real(2));
        Set(t, "interpolation", RValue::Real(-1));
        // These messages go to the console and not to the error list, which stays empty to the end
        // of the loop. The value is printed as a real with six decimals.
        EXPECT_EQ(seqtest::g_console, "Trying to set interpolation property of track to out-of-bounds value 2.000000\n"
                                      "Trying to set interpolation property of track to out-of-bounds value "
                                      "-1.000000\n");
        // Cleared for the next track type, whose comparison covers the whole console text.
        seqtest::g_console.clear();
        EXPECT_EQ(t->interpolation, 1);
        Set(t, "interpolation", RValue::Int32(0));
        EXPECT_EQ(t->interpolation, 0);
        EXPECT_TRUE(TakeErrors().empty());
    }
    EXPECT_FALSE(Has(SequenceTrack_New(SEQUENCE_TRACK_BOOL), "interpolation"));
    EXPECT_FALSE(Has(SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC), "mask"));
}

TEST_F(TrackProperty, ClipMaskPartsTakeTheFirstPlaceOfTheirType)
{
    CSequenceBaseTrack* clip = Named(SEQUENCE_TRACK_CLIP_MASK, "clip");
    CSequenceBaseTrack* other = Named(SEQUENCE_TRACK_GRAPHIC, "other");
    Sequence_AttachSubTrack(clip, other, true);
    EXPECT_EQ(Real(clip, "mask"), -1.0);
    EXPECT_EQ(Real(clip, "subject"), -1.0);

    CSequenceBaseTrack* mask = Named(SEQUENCE_TRACK_CLIP_MASK_MASK, "m1");
    CSequenceBaseTrack* subject = Named(SEQUENCE_TRACK_CLIP_MASK_SUBJECT, "s1");
    // With no mask present yet, the new one goes to the front of the list, ahead of other. The
    // subject does the same next and ends up ahead of the mask.
    Set(clip, "mask", Obj(mask));
    EXPECT_EQ(SubTracks(clip), (std::vector<ZRObjectBase*>{mask, other}));
    Set(clip, "subject", Obj(subject));
    EXPECT_EQ(SubTracks(clip), (std::vector<ZRObjectBase*>{subject, mask, other}));
    EXPECT_EQ(Get(clip, "mask").obj, mask);
    EXPECT_EQ(Get(clip, "subject").obj, subject);

    // A second mask takes the first one's place; the first is detached.
    CSequenceBaseTrack* mask2 = Named(SEQUENCE_TRACK_CLIP_MASK_MASK, "m2");
    // Now that a mask exists, its place is kept: m2 lands between the subject and other and not at
    // the front.
    Set(clip, "mask", Obj(mask2));
    EXPECT_EQ(SubTracks(clip), (std::vector<ZRObjectBase*>{subject, mask2, other}));
    ExpectWellFormed(clip);
    EXPECT_EQ(mask->parent, nullptr);
    Set(clip, "mask", Obj(mask2));
    EXPECT_EQ(SubTracks(clip).size(), 3u);

    // A track of the wrong type and a value that is no track are refused with the same message,
    // and the current mask stays.
    Set(clip, "mask", Obj(subject));
    Set(clip, "mask", RValue::Real(1));
    Set(clip, "subject", Obj(other));
    // The track itself would be accepted here; the index alone makes the write fail.
    Set(clip, "mask", Obj(mask), 0);
    Get(clip, "subject", 0);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"Attempting to set mask track to an invalid value",
                                                      "Attempting to set mask track to an invalid value",
                                                      "Attempting to set subject track to an invalid value",
                                                      "trying to index a property which is not an array",
                                                      "trying to index a property which is not an array"}));
    EXPECT_EQ(SubTracks(clip), (std::vector<ZRObjectBase*>{subject, mask2, other}));
}

}  // namespace
