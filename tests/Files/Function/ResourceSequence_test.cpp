// The sequence, track and keyframe factories and the animation curve
// built-ins, over sequences and curves entered as the game data's and made
// by script.
#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Function_TestSupport.h"

#include <cstring>

namespace {

// The tag keeps equal indices of different kinds apart. A reference to sequence 0 must not pass
// for curve 0, which animcurve_exists is tested with while a curve 0 exists.
constexpr uint32_t kObjectTag = 0x1000000;
constexpr uint32_t kSequenceTag = 0x1000009;
constexpr uint32_t kCurveTag = 0x100000A;

// SetUp leaves the sequence and curve tables empty, so the first asset that a test adds has index
// 0 and the next one 1, and the tests use these numbers directly. The helpers add assets as the
// game data would, check and cast results, and reach script properties through the prototype.
// Reports gather until they are cleared, so a test settles the expected ones before it checks for
// none.
class SequenceBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // Registers the built-ins only when the name is unknown, so later tests of the same
        // process reuse the first registration.
        if (Index("sequence_create") < 0)
            Resource_RegisterFunctions();
        AnimCurveManager::FreeAll();  // the sequence table too
    }
    void TearDown() override
    {
        AnimCurveManager::FreeAll();
        CallLog_Enable(false);
        BuiltinTest::TearDown();
    }
    static RValue R(double d) { return RValue::Real(d); }
    static RValue Obj(ZRObjectBase* o)
    {
        RValue v;
        v.FromObject(o);
        return v;
    }
    // The new sequence is handed to the manager's table, and no test deletes the returned pointer.
    // Being game data, it cannot be destroyed by script, unlike the result of sequence_create.
    static CSequence* GameSequence(const char* name)
    {
        auto* s = new CSequence();
        s->name = name;
        SequenceManager::AddFromGameData(s);
        return s;
    }
    // A game-data curve with one channel per name.
    static CAnimCurve* GameCurve(const char* name, std::initializer_list<const char*> channels)
    {
        auto* curve = new CAnimCurve();
        curve->name = name;
        // Channels keep the order of the list, so for {"alpha", "beta"} the index of "beta" is 1.
        for (const char* c : channels) {
            auto* channel = new CAnimCurveChannel();
            channel->name = c;
            curve->channels.push_back(channel);
        }
        AnimCurveManager::AddFromGameData(curve);
        return curve;
    }
    // The object's own kind is compared before the cast, as static_cast checks nothing at run
    // time. A mismatch gives null, so callers test the pointer before they use it.
    template <typename T>
    static T* As(const RValue& v, int32_t kind)
    {
        EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
        if (v.Kind() != VALUE_OBJECT || !v.obj || v.obj->objectKind != kind)
            return nullptr;
        return static_cast<T*>(v.obj);
    }
    // A property read and write as script code makes them: through the
    // accessor on the class prototype.
    static RValue* Accessor(ZRObjectBase* o, const char* name)
    {
        // A property may be known as a built-in variable or as an instance variable, and the two
        // have separate lookups. A name found in neither gets a new id here, for which the
        // prototype has no slot, so the result is null.
        int32_t id = Variable_BuiltinFind(name);
        if (id < 0)
            id = Variable_Instance_FindOrAdd(name);
        return o->protoObject ? o->protoObject->FindSlot(id) : nullptr;
    }
    static RValue GetProp(ZRObjectBase* o, const char* name)
    {
        // Starts as undefined so that a property without an accessor reads as undefined and not as
        // leftover memory.
        RValue out = RValue::Undefined();
        // ARRAY_NO_INDEX asks for the property as a whole, not for one entry of it. The cast is
        // there because accessors take the owner as a CInstance pointer, even when it is a track,
        // curve or point.
        if (RValue* slot = Accessor(o, name))
            Value_GetThroughAccessor(&out, slot, reinterpret_cast<CInstance*>(o), ARRAY_NO_INDEX);
        return out;
    }
    // Uses up the value it is given: the local copy is released once the setter has run, so
    // callers pass values that they make for this call, such as a new array.
    static void SetProp(ZRObjectBase* o, const char* name, RValue value)
    {
        RValue* slot = Accessor(o, name);
        ASSERT_NE(slot, nullptr) << name;
        Value_SetThroughAccessor(slot, &value, reinterpret_cast<CInstance*>(o), ARRAY_NO_INDEX);
        value.FreeValue();
    }
    // Clearing at the end lets the next call expect exactly one report again. Anything left over
    // from an earlier step would fail the count here, so silent steps are covered as well.
    static void ExpectOneReport(const char* text)
    {
        ASSERT_EQ(Reports().size(), 1u) << text;
        EXPECT_EQ(Reports()[0], text);
        ClearReports();
    }
};

TEST_F(SequenceBuiltins, TrackFactoryMakesTheClassOfEachType)
{
    struct Case {
        int32_t type;
        const char* trackClass;   // null: refused
        const char* scriptClass;  // the class scripts see
        const char* keyClass;     // null: no keyframe store
    };
    // The track types are not the same set as the key types. 15 and 16 are refused here but
    // accepted by the keyframe factories, while 19 makes a track with a keyframe store although
    // those factories refuse it.
    const Case cases[] = {
        {1, "CSequenceGraphicTrack", "SequenceTrack", "CGraphicTrackKey"},
        {2, "CSequenceAudioTrack", "SequenceTrack", "CAudioTrackKey"},
        {3, "CSequenceRealTrack", "SequenceRealTrack", "CRealTrackKey"},
        {4, "CSequenceColorTrack", "SequenceColourTrack", "CColorTrackKey"},
        {7, "CSequenceSequenceTrack", "SequenceTrack", "CSequenceTrackKey"},
        {8, "CSequenceClipMaskTrack", "SequenceClipMaskTrack", nullptr},
        {11, "CSequenceGroupTrack", "SequenceTrack", nullptr},
        {12, nullptr, nullptr, nullptr},
        {13, "CSequenceSpriteFramesTrack", "SequenceTrack", "CSpriteFramesTrackKey"},
        {14, "CSequenceInstanceTrack", "SequenceTrack", "CInstanceTrackKey"},
        {15, nullptr, nullptr, nullptr},
        {16, nullptr, nullptr, nullptr},
        {18, "CSequenceParticleTrack", "SequenceTrack", "CParticleTrackKey"},
        {19, "CSequenceAudioEffectTrack", "SequenceAudioEffectTrack", "CAudioEffectTrackKey"},
        {0, nullptr, nullptr, nullptr},
        {20, nullptr, nullptr, nullptr},
        {-1, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        RValue r = Call("sequence_track_new", {R(c.type)});
        if (!c.trackClass) {
            // The kind is checked first, since the real field means something only for a real. A
            // refusal is the number -1 and not undefined or an empty object.
            EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_REAL)) << c.type;
            EXPECT_EQ(r.real, -1.0);
            ExpectOneReport("Unsupported track type");
            continue;
        }
        EXPECT_TRUE(Reports().empty()) << c.type;
        auto* track = As<CSequenceBaseTrack>(r, OBJECT_KIND_SEQUENCE_TRACK);
        ASSERT_NE(track, nullptr) << c.type;
        EXPECT_EQ(track->type, c.type);
        // Two names are involved: the one found from the type number, which differs for each
        // supported type, and className, where several track types share "SequenceTrack".
        EXPECT_STREQ(SequenceTrack_ClassName(track->type), c.trackClass);
        EXPECT_STREQ(track->className, c.scriptClass);
        if (c.keyClass) {
            ASSERT_NE(track->GetKeyframeStore(), nullptr) << c.type;
            EXPECT_STREQ(TrackKey_ClassName(track->GetKeyframeStore()->keyType), c.keyClass);
            // A store has to exist from the start but hold no keyframes, because the tests below
            // put keys into it without creating it.
            EXPECT_TRUE(track->GetKeyframeStore()->Keyframes().empty());
        } else {
            EXPECT_EQ(track->GetKeyframeStore(), nullptr) << c.type;
        }
        // Its script properties are attached.
        EXPECT_EQ(GetProp(track, "type").AsReal(), double(c.type)) << c.type;
    }
}

TEST_F(SequenceBuiltins, KeyframeAndKeyDataFactoriesFollowTheKeyClasses)
{
    // Type 19 belongs here even though the audio effect track names a key class: scripts cannot
    // make its keyframes or key data through these factories.
    for (int32_t type : {0, 8, 9, 10, 11, 12, 19, 20}) {
        for (const char* name : {"sequence_keyframe_new", "sequence_keyframedata_new"}) {
            EXPECT_EQ(CallReal(name, {R(type)}), -1.0) << name << type;
            ExpectOneReport("Unsupported keyframe type");
        }
    }
    // Both factories take the same types but make different things: a keyframe, which starts
    // without keys, and a single key, which a keyframe holds under a channel number.
    for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 13, 14, 15, 16, 17, 18}) {
        RValue keyframe = Call("sequence_keyframe_new", {R(type)});
        auto* k = As<CKeyframe>(keyframe, OBJECT_KIND_KEYFRAME);
        ASSERT_NE(k, nullptr) << type;
        EXPECT_EQ(k->keyType, type);
        EXPECT_STREQ(k->className, "SequenceKeyframe");
        EXPECT_EQ(k->KeyCount(), 0);
        RValue data = Call("sequence_keyframedata_new", {R(type)});
        auto* key = As<CTrackKeyBase>(data, OBJECT_KIND_TRACK_KEY);
        ASSERT_NE(key, nullptr) << type;
        EXPECT_EQ(key->type, type);
        EXPECT_STREQ(key->className, TrackKey_ScriptClass(type));
    }
    EXPECT_STREQ(TrackKey_ClassName(15), "CMessageEventKey");
    EXPECT_STREQ(TrackKey_ClassName(16), "CMomentEventKey");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SequenceBuiltins, FactoriesWithoutArgumentsReadNoArgument)
{
    struct Case {
        const char* name;
        const char* countText;
        const char* typeText;
    };
    // The texts are compared in full. They spell the function without its first underscore,
    // "sequencetrack_new()" for sequence_track_new, and have to stay as they are.
    const Case cases[] = {
        {"sequence_track_new", "sequencetrack_new() - requires a type parameter", "Unsupported track type"},
        {"sequence_keyframe_new", "sequencekeyframe_new() - requires a type parameter", "Unsupported keyframe type"},
        {"sequence_keyframedata_new", "sequencekeyframedata_new() - requires a type parameter",
         "Unsupported keyframe type"},
    };
    for (const Case& c : cases) {
        // Straight to the routine with no argument block at all.
        const BuiltinFunction* f = Code_FunctionGetBuiltin(Index(c.name));
        RValue result;
        // With a null argument pointer and a count of 0, reading the type from the arguments would
        // go through null, so the routine has to look at the count first.
        f->routine(result, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(result.real, -1.0);
        // The count check reports but does not end the call. It goes on with a type that no
        // factory supports, which makes the second report and then the result -1.
        ASSERT_EQ(Reports().size(), 2u) << c.name;
        EXPECT_EQ(Reports()[0], c.countText);
        EXPECT_EQ(Reports()[1], c.typeText);
        ClearReports();
    }
}

TEST_F(SequenceBuiltins, ExistsGetAndDestroy)
{
    CSequence* intro = GameSequence("seq_intro");
    RValue made = Call("sequence_create", {});
    auto* mine = As<CSequence>(made, OBJECT_KIND_SEQUENCE);
    ASSERT_NE(mine, nullptr);
    // The game-data sequence took index 0. The loadedFromFile flag checked next is false for a
    // sequence made by script, and such a sequence can be destroyed.
    EXPECT_EQ(mine->index, 1);
    EXPECT_FALSE(mine->loadedFromFile);

    // By name, by reference, by index, by object.
    EXPECT_EQ(Call("sequence_get", {Str("seq_intro")}).obj, intro);
    EXPECT_EQ(Call("sequence_get", {RValue::Ref(kSequenceTag, 1)}).obj, mine);
    EXPECT_EQ(Call("sequence_get", {R(0)}).obj, intro);
    EXPECT_EQ(Call("sequence_get", {made}).obj, mine);
    EXPECT_TRUE(Reports().empty());

    // A sequence instance is not a sequence.
    auto* instance = new CSequenceInstance();
    EXPECT_EQ(CallReal("sequence_get", {Obj(instance)}), -1.0);
    ExpectOneReport("sequence_get() - specified sequence not valid");

    // A plain struct and a sequence instance do not exist as sequences.
    ZRObjectBase* plain = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_EQ(CallReal("sequence_exists", {Obj(plain)}), 0.0);
    EXPECT_EQ(CallReal("sequence_exists", {Obj(instance)}), 0.0);
    EXPECT_EQ(CallReal("sequence_exists", {RValue::Undefined()}), 0.0);
    EXPECT_EQ(CallReal("sequence_exists", {R(99)}), 0.0);
    EXPECT_EQ(CallReal("sequence_exists", {made}), 1.0);
    EXPECT_EQ(CallReal("sequence_exists", {R(1)}), 1.0);
    EXPECT_TRUE(Reports().empty());

    // The game data's is kept; a made one goes, and its index is free.
    EXPECT_EQ(CallReal("sequence_destroy", {Str("seq_intro")}), -1.0);
    ExpectOneReport("sequence_destroy() - can't delete a sequence created in the IDE");
    EXPECT_EQ(SequenceManager::GetSequence(0), intro);
    EXPECT_EQ(CallReal("sequence_destroy", {made}), -1.0);
    EXPECT_TRUE(Reports().empty());
    // Both the number and the object are tried, because made still refers to the struct after the
    // table has let go of it. The object alone must not count as existing.
    EXPECT_EQ(CallReal("sequence_exists", {R(1)}), 0.0);
    EXPECT_EQ(CallReal("sequence_exists", {made}), 0.0);
    EXPECT_EQ(CallReal("sequence_destroy", {made}), -1.0) << "no longer in the table: nothing to do";
    EXPECT_TRUE(Reports().empty());
    // The freed index is treated differently from the object just above: a number that leads to no
    // sequence is reported, a sequence object that is no longer in the table is passed over in
    // silence.
    EXPECT_EQ(CallReal("sequence_destroy", {R(1)}), -1.0);
    ExpectOneReport("sequence_destroy() - specified sequence not valid");
    EXPECT_EQ(Call("sequence_create", {}).obj->objectKind, OBJECT_KIND_SEQUENCE);
    // Two slots: seq_intro in 0 and the new sequence in the freed slot 1. A table that only grew
    // would have 3.
    EXPECT_EQ(SequenceManager::SlotCount(), 2) << "the freed slot is taken again";

    // The asset lookups know sequences and curves by name.
    GameCurve("curve_fade", {});
    EXPECT_EQ(Call("asset_get_index", {Str("seq_intro")}).v64, RValue::Ref(kSequenceTag, 0).v64);
    EXPECT_EQ(Call("asset_get_index", {Str("curve_fade")}).v64, RValue::Ref(kCurveTag, 0).v64);
    EXPECT_EQ(CallReal("asset_get_type", {Str("curve_fade")}), 10.0);

    // Counts.
    EXPECT_EQ(CallReal("sequence_exists", {R(0), R(0)}), -1.0);
    ExpectOneReport("sequence_exists() - requires a sequence ID or struct");
}

TEST_F(SequenceBuiltins, ObjectsOfTheInstanceTracks)
{
    CSequence* seq = GameSequence("seq_crowd");
    // A sequence without tracks gives an empty array. Only a sequence that cannot be found gives
    // -1, and that without a report, as checked at the end.
    RValue none = Call("sequence_get_objects", {Str("seq_crowd")});
    ASSERT_EQ(none.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(none.arr->length, 0);

    // An instance track with keys of objects 3, 5 and 3 again, inside a group.
    RValue group = Call("sequence_track_new", {R(11)});
    RValue track = Call("sequence_track_new", {R(14)});
    auto* t = As<CSequenceBaseTrack>(track, OBJECT_KIND_SEQUENCE_TRACK);
    ASSERT_NE(t, nullptr);
    // Rises with each keyframe, so the three keys are on channels 0, 1 and 2, and the search must
    // not look at channel 0 alone.
    int32_t channel = 0;
    for (int32_t object : {3, 5, 3}) {
        auto* k = As<CKeyframe>(Call("sequence_keyframe_new", {R(14)}), OBJECT_KIND_KEYFRAME);
        auto* key = As<CInstanceTrackKey>(Call("sequence_keyframedata_new", {R(14)}), OBJECT_KIND_TRACK_KEY);
        ASSERT_TRUE(k && key);
        key->objectIndex = object;
        k->SetKey(channel++, key);
        // Put straight into the list and not through AddKeyframe, so the keyframes have no times
        // set here. The object search depends only on the keys.
        t->GetKeyframeStore()->Keyframes().push_back(k);
    }
    // The instance track hangs below the group and the group below the sequence, so the objects
    // are found only if the search goes down into sub-tracks.
    Sequence_AttachSubTrack(As<CSequenceBaseTrack>(group, OBJECT_KIND_SEQUENCE_TRACK), t, true);
    Sequence_AttachTrackToParent(seq, static_cast<CSequenceBaseTrack*>(group.obj), true);
    // A graphic track beside the group has no objects to give and must not disturb the result.
    Sequence_AttachTrackToParent(
        seq, As<CSequenceBaseTrack>(Call("sequence_track_new", {R(1)}), OBJECT_KIND_SEQUENCE_TRACK), true);

    RValue objects = Call("sequence_get_objects", {R(0)});
    ASSERT_EQ(objects.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    // Three keys but two entries, as object 3 is listed once. The result holds object references,
    // first 3 and then 5.
    ASSERT_EQ(objects.arr->length, 2);
    for (int32_t i = 0; i < 2; ++i) {
        const RValue& v = objects.arr->items[i];
        EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_REF));
        EXPECT_EQ(v.v64, RValue::Ref(kObjectTag, i == 0 ? 3 : 5).v64);
    }
    EXPECT_EQ(CallReal("sequence_get_objects", {Str("no_such_sequence")}), -1.0);
    EXPECT_TRUE(Reports().empty());
    none.FreeValue();
    objects.FreeValue();
}

TEST_F(SequenceBuiltins, OverrideObjectRunsTheInstanceTracksWithTheSequenceActive)
{
    CSequence* sequence = GameSequence("seq_a");
    CSequenceBaseTrack* track = SequenceTrack_New(SEQUENCE_TRACK_INSTANCE);
    Sequence_AttachTrackToParent(sequence, track, true);
    // The map passes the key to AddKeyframe under channel 0. The key's object index 0 is what the
    // override call has to match with its object reference.
    KeyframeChannelMap keys(1);
    auto* key = new CInstanceTrackKey();
    key->objectIndex = 0;
    keys.Insert(0, key);
    ASSERT_TRUE(track->GetKeyframeStore()->AddKeyframe(0.0f, 1.0f, false, false, keys));
    auto* instance = new CSequenceInstance();
    ZRObjectBase* plain = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);

    EXPECT_EQ(CallReal("sequence_instance_override_object", {Obj(plain), R(0), R(1)}), -1.0);
    ExpectOneReport("sequence_instance_override_object() - specified sequence instance is not valid");
    EXPECT_EQ(CallReal("sequence_instance_override_object", {Obj(instance), R(0)}), -1.0);
    ExpectOneReport("sequence_instance_override_object() - wrong number of arguments");
    // The instance's sequence is gone: nothing happens.
    instance->sequenceIndex = 7;
    Call("sequence_instance_override_object", {Obj(instance), RValue::Ref(kObjectTag, 0), R(100005)});
    EXPECT_EQ(instance->instanceMap.map.Count(), 0);

    // The key's entry under its path names the instance, not owned.
    instance->sequenceIndex = 0;
    Call("sequence_instance_override_object", {Obj(instance), RValue::Ref(kObjectTag, 0), R(100005)});
    ASSERT_EQ(instance->instanceMap.map.Count(), 1);
    instance->instanceMap.map.ForEach([&](const auto& e) {
        // The map's key is a path of four numbers made from addresses: the first is the sequence
        // and the last the track key. Two keys of one sequence therefore have separate entries.
        ASSERT_EQ(e.key.count, 4);
        EXPECT_EQ(e.key.entries[0], int64_t(reinterpret_cast<intptr_t>(sequence)));
        EXPECT_EQ(e.key.entries[3], int64_t(reinterpret_cast<intptr_t>(key)));
        EXPECT_EQ(e.value.instanceId, 100005);
        // Not created means that the instance came from the caller and was not made by the
        // sequence. The object index stays -1, although the override was chosen by object 0.
        EXPECT_FALSE(e.value.created);
        EXPECT_EQ(e.value.objectIndex, -1);
    });
    // The sequence is active while its tracks are gone through. The depth has to be back at 0, or
    // later calls would still see a sequence as active.
    EXPECT_EQ(Sequence_ActiveDepth(), 0);
}

TEST_F(SequenceBuiltins, CurvesFromTheGameDataAndMadeByScript)
{
    CAnimCurve* ease = GameCurve("curve_ease", {"x", "y"});
    // As with sequences, -1 is also the result of a successful destroy, so the report and the
    // curve still being at index 0 are what show the refusal.
    EXPECT_EQ(CallReal("animcurve_destroy", {R(0)}), -1.0);
    ExpectOneReport("animcurve_destroy() - can't delete a curve created in the IDE");
    EXPECT_EQ(AnimCurveManager::Get(0), ease);

    RValue made = Call("animcurve_create", {});
    auto* curve = As<CAnimCurve>(made, OBJECT_KIND_ANIM_CURVE);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->index, 1);
    EXPECT_EQ(Call("animcurve_get", {RValue::Ref(kCurveTag, 1)}).obj, curve);
    EXPECT_EQ(CallReal("animcurve_exists", {made}), 1.0);
    EXPECT_EQ(CallReal("animcurve_destroy", {made}), -1.0);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(CallReal("animcurve_exists", {made}), 0.0);
    EXPECT_EQ(CallReal("animcurve_exists", {R(1)}), 0.0);

    // Numbers and structs that are no curve are 0, silently.
    ZRObjectBase* plain = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // In the last value the index 0 is a curve in the table but the tag is a sequence's, so taking
    // the index alone would wrongly give 1.
    for (RValue v : {R(99), R(-1), RValue::Undefined(), Obj(plain), RValue::Ref(kSequenceTag, 0)})
        EXPECT_EQ(CallReal("animcurve_exists", {v}), 0.0);
    EXPECT_TRUE(Reports().empty());

    EXPECT_EQ(CallReal("animcurve_get", {R(5)}), -1.0);
    // Unlike animcurve_exists, animcurve_get reports a bad index twice: first from the lookup of
    // the reference, then under its own name.
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_NE(Reports()[0].find("invalid reference to (animcurve) - requested 5"), std::string::npos) << Reports()[0];
    EXPECT_EQ(Reports()[1], "animcurve_get() - specified curve not valid");
}

TEST_F(SequenceBuiltins, ChannelLookups)
{
    CAnimCurve* curve = GameCurve("curve_two", {"alpha", "beta"});
    // The curve is passed as an object here and as index 0 below, as both forms must lead to the
    // same channels.
    RValue c = Obj(curve);
    EXPECT_EQ(Call("animcurve_get_channel", {c, R(1)}).obj, curve->channels[1]);
    EXPECT_EQ(Call("animcurve_get_channel", {R(0), Str("alpha")}).obj, curve->channels[0]);
    EXPECT_EQ(CallReal("animcurve_get_channel", {c, Str("gamma")}), -1.0);
    EXPECT_EQ(CallReal("animcurve_get_channel", {R(9), R(0)}), -1.0) << "no curve at 9: silent";
    EXPECT_EQ(CallReal("animcurve_get_channel_index", {c, Str("beta")}), 1.0);
    EXPECT_EQ(CallReal("animcurve_get_channel_index", {c, Str("gamma")}), -1.0);
    EXPECT_TRUE(Reports().empty());

    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* report;
    };
    // Makes index 2 lie within the list but hold no channel. This separates the "is invalid"
    // report from the "out of range" one that 99 and -1 get.
    curve->channels.push_back(nullptr);
    ZRObjectBase* plain = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // A struct that is no curve is reported, whereas the number 9, for which no curve exists, gave
    // -1 silently above.
    const Case cases[] = {
        {"animcurve_get_channel", {c, R(99)}, "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {c, R(-1)}, "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {c, R(2)}, "animcurve_get_channel() - specified channel is invalid"},
        {"animcurve_get_channel",
         {Obj(plain), R(0)},
         "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)"},
        {"animcurve_get_channel", {c}, "animcurve_get_channel() - wrong number of arguments"},
        {"animcurve_get_channel_index", {c, R(1)}, "animcurve_get_channel_index() - second parameter must be a channel name"},
        {"animcurve_get_channel_index", {Obj(plain), Str("x")}, "animcurve_get_channel_index() - specified curve not valid"},
        {"animcurve_channel_evaluate",
         {c, R(0.5)},
         "animcurve_channel_evaluate() - first parameter is not valid animation curve channel"},
        {"animcurve_channel_evaluate", {c}, "animcurve_channel_evaluate() - wrong number of arguments"},
    };
    for (const Case& k : cases) {
        RValue r = Call(k.name, k.args);
        // A failed evaluation gives 0, while the two lookups give -1, where 0 would be the index
        // of a real channel.
        EXPECT_EQ(r.real, std::strcmp(k.name, "animcurve_channel_evaluate") == 0 ? 0.0 : -1.0) << k.report;
        ExpectOneReport(k.report);
    }
}

TEST_F(SequenceBuiltins, ChannelsAndPointsBuiltThroughTheirProperties)
{
    RValue channel = Call("animcurve_channel_new", {});
    auto* ch = As<CAnimCurveChannel>(channel, OBJECT_KIND_CURVE_CHANNEL);
    ASSERT_NE(ch, nullptr);
    std::vector<RValue> points;
    // The points (0, 0) and (1, 10) make a straight line, so the value at 0.25 is 2.5. With the
    // second value raised to 20 it becomes 5.
    for (auto [x, y] : {std::pair{0.0, 0.0}, std::pair{1.0, 10.0}}) {
        RValue p = Call("animcurve_point_new", {});
        ASSERT_EQ(p.obj->objectKind, OBJECT_KIND_CURVE_POINT);
        SetProp(p.obj, "posx", R(x));
        SetProp(p.obj, "value", R(y));
        points.push_back(p);
    }
    SetProp(ch, "points", A(points));
    ASSERT_EQ(ch->points.size(), 2u);
    EXPECT_EQ(CallReal("animcurve_channel_evaluate", {channel, R(0.25)}), 2.5);

    // Moving a point is noticed by the next evaluation.
    SetProp(points[1].obj, "value", R(20));
    EXPECT_EQ(CallReal("animcurve_channel_evaluate", {channel, R(0.25)}), 5.0);

    // A list with something else in it changes nothing.
    SetProp(ch, "points", A({points[0], R(3)}));
    ExpectOneReport("Entry 1 in array passed to points property is not a point");
    EXPECT_EQ(ch->points.size(), 2u);

    RValue read = GetProp(ch, "points");
    ASSERT_EQ(read.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(read.arr->length, 2);
    // Reading gives a new array around the same point objects, so a script that changes a point
    // from it changes the channel's curve.
    EXPECT_EQ(read.arr->items[1].obj, points[1].obj);
    read.FreeValue();
}

TEST_F(SequenceBuiltins, CurvePropertyMessagesAndClasses)
{
    auto* curve = new CAnimCurve();
    auto* channel = new CAnimCurveChannel();
    auto* point = new CCurvePoint();
    EXPECT_STREQ(curve->className, "AnimationCurve");
    EXPECT_STREQ(curve->protoObject->className, "AnimationCurvePrototype");
    EXPECT_STREQ(channel->className, "AnimationCurveChannel");
    EXPECT_STREQ(channel->protoObject->className, "AnimationCurveChannelPrototype");
    EXPECT_STREQ(point->className, "CurvePoint");
    EXPECT_STREQ(point->protoObject->className, "CurvePointPrototype");
    // These sizes set the limits for the cases below: with two channels, index 2 would append and
    // 3 would leave a gap, and with one point, index 2 already leaves a gap.
    curve->channels = {new CAnimCurveChannel(), new CAnimCurveChannel()};
    channel->points = {new CCurvePoint()};

    RValue c = RValue::Undefined(), p = RValue::Undefined();
    c.FromObject(channel);
    p.FromObject(point);
    struct Case {
        ZRObjectBase* object;
        const char* property;
        RValue value;  // undefined: a read
        int32_t index;
        const char* report;
    };
    // Single-value properties refuse any index, even 0. List properties check reads against the
    // size, and writes for the type of the value and for an index no greater than the size. The
    // array cases have no index and name the first entry that does not fit.
    const Case cases[] = {
        {curve, "name", Str("x"), 0, "trying to index a property which is not an array"},
        {channel, "iterations", RValue::Undefined(), 1, "trying to index a property which is not an array"},
        {point, "posx", R(1), 0, "trying to index a property which is not an array"},
        {curve, "channels", RValue::Undefined(), 5, "Trying to access entry 5 in an array with 2 elements"},
        {channel, "points", RValue::Undefined(), -1, "Trying to access entry -1 in an array with 1 elements"},
        {curve, "channels", R(3), 0, "Parameter passed to channels property is not an animation curve channel"},
        {curve, "channels", c, 3,
         "Array index 3 passed to channels property is invalid\nYou can only overwrite an existing entry or add a new "
         "one just following the existing entries"},
        {curve, "channels", A({c, R(1)}), ARRAY_NO_INDEX,
         "Entry 1 in array passed to channels property is not an animation curve channel"},
        {channel, "points", c, 0, "Parameter passed to points property is not a point"},
        {channel, "points", p, 2,
         "Array index 2 passed to points property is invalid\nYou can only overwrite an existing entry or add a new "
         "one just following the existing entries"},
        {channel, "points", A({R(1)}), ARRAY_NO_INDEX, "Entry 0 in array passed to points property is not a point"},
    };
    for (const Case& k : cases) {
        RValue* slot = Accessor(k.object, k.property);
        ASSERT_NE(slot, nullptr) << k.property;
        // Copied because the table is const and the setter takes a pointer to a value that it may
        // change.
        RValue value = k.value;
        if (value.Kind() == VALUE_UNDEFINED) {
            RValue out = RValue::Undefined();
            // The read goes into a value that starts as undefined, so releasing it is harmless
            // when the getter only reports and stores nothing.
            Value_GetThroughAccessor(&out, slot, reinterpret_cast<CInstance*>(k.object), k.index);
            out.FreeValue();
        } else {
            Value_SetThroughAccessor(slot, &value, reinterpret_cast<CInstance*>(k.object), k.index);
        }
        ExpectOneReport(k.report);
    }
    EXPECT_EQ(curve->channels.size(), 2u) << "the failed writes changed nothing";
    EXPECT_EQ(channel->points.size(), 1u);

    // At the count appends, and refreshes the curve's stamp.
    const int32_t before = curve->changeStamp;
    RValue fresh = c;
    Value_SetThroughAccessor(Accessor(curve, "channels"), &fresh, reinterpret_cast<CInstance*>(curve), 2);
    EXPECT_TRUE(Reports().empty());
    ASSERT_EQ(curve->channels.size(), 3u);
    // The list holds the very object that was passed, not a copy of it.
    EXPECT_EQ(curve->channels[2], channel);
    EXPECT_GT(curve->changeStamp, before);
}

}  // namespace
