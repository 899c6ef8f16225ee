// The sequence, track and keyframe factories and the animation curve
// built-ins, with the lookups that turn script values into sequences and
// curves.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Function/Function_ResourceInternal.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Track.h"

#include <cstring>
#include <iterator>

namespace {

// Lets scripts create, find and destroy sequences and animation curves, and make the tracks,
// keyframes, channels and points that go into them. Most built-ins set the result to -1 at once
// and replace it only on success, so an early return leaves the failure value in place.
// Sequence_GetFromValue and AnimCurve_GetFromValue turn a script value into an object, and
// objectKind is compared before a pointer is cast to its class. Sequences and curves that came
// from the data file cannot be destroyed from script.
constexpr uint32_t kObjectTag = 0x1000000;
constexpr uint32_t kSequenceTag = 0x1000009;
constexpr uint32_t kCurveTag = 0x100000A;

}  // namespace

// Can return null for a value of object kind too, when it holds no object, so callers test the
// pointer before reading objectKind.
static ZRObjectBase* ObjectOf(const RValue& v) { return v.Kind() == VALUE_OBJECT ? v.obj : nullptr; }

// The first argument, or undefined when the call has none: a report about
// the count goes on with what it has without reading past the call.
static RValue* FirstArgument(int argc, RValue* args, RValue& none)
{
    none = RValue::Undefined();
    return argc >= 1 && args ? &args[0] : &none;
}

static void SetObjectResult(RValue& result, ZRObjectBase* object)
{
    // A factory that returns null gives -1 here, so no object value holding nothing reaches the
    // script.
    if (object)
        result.AssignObject(object);
    else
        result.AssignReal(-1.0);
}

// ---- Sequences ----

void F_sequence_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.AssignReal(-1.0);
    CSequence* sequence = SequenceManager::CreateSequence();
    if (!sequence) {
        Error_Report("sequence_create() - could not create new sequence");
        return;
    }
    result.AssignObject(sequence);
}

void F_sequence_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 1)
        Error_Report("sequence_destroy() - requires a sequence ID or object");
    RValue none;
    CSequence* sequence = Sequence_GetFromValue(FirstArgument(argc, args, none));
    if (!sequence) {
        Error_Report("sequence_destroy() - specified sequence not valid");
        return;
    }
    // Checked before the manager is asked to destroy anything: only sequences made at run time can
    // go.
    if (sequence->loadedFromFile) {
        Error_Report("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    SequenceManager::DestroySequence(sequence);
}

void F_sequence_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 1) {
        Error_Report("sequence_exists() - requires a sequence ID or struct");
        return;
    }
    if (args[0].Kind() == VALUE_OBJECT) {
        const ZRObjectBase* object = args[0].obj;
        // The right kind is not enough: the manager must also hold this very object. A sequence
        // struct that it does not list gives 0.
        const bool found = object && object->objectKind == OBJECT_KIND_SEQUENCE &&
                           SequenceManager::Contains(static_cast<const CSequence*>(object));
        result.AssignReal(found ? 1.0 : 0.0);
        return;
    }
    // Undefined becomes -1 without passing through Arg_GetRef. Other values are looked up
    // leniently, so a number outside the table reaches GetSequence and is answered with 0.
    const int32_t index = args[0].Kind() == VALUE_UNDEFINED
                              ? -1
                              : Arg_GetRef(args, 0, kSequenceTag, SequenceManager::SlotCount(), nullptr, true, false);
    result.AssignReal(SequenceManager::GetSequence(index) ? 1.0 : 0.0);
}

void F_sequence_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 1)
        Error_Report("sequence_get() - requires a sequence ID");
    RValue none;
    CSequence* sequence = Sequence_GetFromValue(FirstArgument(argc, args, none));
    if (!sequence) {
        Error_Report("sequence_get() - specified sequence not valid");
        return;
    }
    result.AssignObject(sequence);
}

void F_sequence_get_objects(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 1) {
        Error_Report("sequence_get_objects() - wrong number of arguments");
        return;
    }
    const CSequence* sequence = Sequence_GetFromValue(&args[0]);
    // An invalid sequence leaves -1, while a valid one without objects gives an empty array, so a
    // script can tell the two apart.
    if (!sequence)
        return;
    const std::vector<int32_t> objects = sequence->GetObjects();
    result.FreeValue();
    Value_MakeArray(&result);
    if (!objects.empty()) {
        // Sized once: the last element first.
        for (int32_t i = int32_t(objects.size()) - 1; i >= 0; --i) {
            RValue ref = RValue::Ref(kObjectTag, objects[size_t(i)]);
            ValueArray_Put(&result, &ref, nullptr, i);
        }
    }
}

namespace {

// Pops the evaluation stack also when the update unwinds by a script error.
struct ActiveSequenceScope {
    // One push belongs to one pop, tied to the lifetime of the scope. Copying is deleted because a
    // copy would pop a second time for the same push.
    explicit ActiveSequenceScope(CSequence* sequence) { Sequence_PushActive(sequence); }
    ~ActiveSequenceScope() { Sequence_PopActive(); }
    ActiveSequenceScope(const ActiveSequenceScope&) = delete;
    ActiveSequenceScope& operator=(const ActiveSequenceScope&) = delete;
};

}  // namespace

void F_sequence_instance_override_object(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 3) {
        Error_Report("sequence_instance_override_object() - wrong number of arguments");
        return;
    }
    ZRObjectBase* object = ObjectOf(args[0]);
    if (!object || object->objectKind != OBJECT_KIND_SEQUENCE_INSTANCE) {
        Error_Report("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    auto* instance = static_cast<CSequenceInstance*>(object);
    // The instance keeps only the index of its sequence, so the sequence is looked up afresh and
    // may be missing. The call then ends with -1 and no report.
    CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    if (!sequence)
        return;
    // The object to replace goes through the strict reference lookup against the object table,
    // while the replacement is read as a plain number.
    const int32_t target = Arg_GetRef(args, 1, kObjectTag, Object_GetCount(), nullptr, false, false);
    const int32_t replacement = Arg_GetInt32(args, 2);
    // This has to be a named local: an unnamed temporary would be destroyed at the end of its own
    // line, and the sequence would be popped before the update runs. Both arguments are read
    // before the push.
    ActiveSequenceScope active(sequence);
    Sequence_UpdateInstanceTracks(instance, sequence->firstTrack, target, replacement, -1);
}

// ---- Tracks, keyframes and key data ----

// The type argument of a factory: -1 (refused by every factory) when the
// call has none.
static int32_t TypeArgument(int argc, RValue* args, const char* countMessage)
{
    // The message goes through "%s" so that a percent sign in it would not be taken for a format.
    // A call with too many arguments is reported too, and then goes on with the first.
    if (argc != 1)
        Error_Report("%s", countMessage);
    return argc >= 1 && args ? Arg_GetInt32(args, 0) : -1;
}

void F_sequence_track_new(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    const int32_t type = TypeArgument(argc, args, "sequencetrack_new() - requires a type parameter");
    // The class name lookup doubles as the test for a supported type. A missing argument arrives
    // here as -1 and is refused by the same test.
    if (!SequenceTrack_ClassName(type)) {
        Error_Report("Unsupported track type");
        return;
    }
    SetObjectResult(result, SequenceTrack_New(type));
}

// Keyframes and key data exist for the types with a key class, event keys
// included, except 19, whose keys only the track-record reader makes.
static bool HasKeyClass(int32_t type) { return type != SEQUENCE_TRACK_AUDIO_EFFECT && TrackKey_ClassName(type); }

void F_sequence_keyframe_new(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    const int32_t type = TypeArgument(argc, args, "sequencekeyframe_new() - requires a type parameter");
    if (!HasKeyClass(type)) {
        Error_Report("Unsupported keyframe type");
        return;
    }
    // The new keyframe is given only its type. Its key data comes from a separate call to
    // sequence_keyframedata_new, which accepts exactly the same types.
    SetObjectResult(result, new CKeyframe(type));
}

void F_sequence_keyframedata_new(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    const int32_t type = TypeArgument(argc, args, "sequencekeyframedata_new() - requires a type parameter");
    if (!HasKeyClass(type)) {
        Error_Report("Unsupported keyframe type");
        return;
    }
    // Unlike the keyframe, the key object comes from a factory that picks the class by type;
    // should it return null, the script gets -1.
    SetObjectResult(result, TrackKey_New(type));
}

// ---- Animation curves ----

static CAnimCurve* CurveObject(const RValue& v)
{
    ZRObjectBase* object = ObjectOf(v);
    // Anything but a curve struct gives null, so callers can treat a number, an empty object value
    // and a struct of another kind alike.
    return object && object->objectKind == OBJECT_KIND_ANIM_CURVE ? static_cast<CAnimCurve*>(object) : nullptr;
}

void F_animcurve_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.AssignReal(-1.0);
    CAnimCurve* curve = AnimCurveManager::Create();
    if (!curve) {
        Error_Report("animcurve_create() - could not create new curve");
        return;
    }
    result.AssignObject(curve);
}

void F_animcurve_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 1) {
        Error_Report("animcurve_destroy() - requires a curve ID or object");
        return;
    }
    CAnimCurve* curve = AnimCurve_GetFromValue(&args[0]);
    if (!curve) {
        Error_Report("animcurve_destroy() - specified curve not valid");
        return;
    }
    // The same rule as for sequences: curves that came from the data file stay, and only run-time
    // ones reach the manager's Destroy.
    if (curve->loadedFromFile) {
        Error_Report("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    AnimCurveManager::Destroy(curve);
}

void F_animcurve_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 1) {
        Error_Report("animcurve_exists() - requires an animcurve ID or struct");
        return;
    }
    if (args[0].Kind() == VALUE_OBJECT) {
        const CAnimCurve* curve = CurveObject(args[0]);
        // A struct counts only while the manager lists it, so a curve that a script still holds
        // but the manager does not gives 0.
        result.AssignReal(curve && AnimCurveManager::Contains(curve) ? 1.0 : 0.0);
        return;
    }
    // Both flags are set, so the lookup is lenient and quiet: a number without a curve is answered
    // with 0.
    const int32_t index = Arg_GetRef(args, 0, kCurveTag, AnimCurveManager::SlotCount(), nullptr, true, true);
    result.AssignReal(AnimCurveManager::Get(index) ? 1.0 : 0.0);
}

void F_animcurve_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 1) {
        Error_Report("animcurve_get() - requires a curve ID");
        return;
    }
    CAnimCurve* curve = AnimCurve_GetFromValue(&args[0]);
    if (!curve) {
        Error_Report("animcurve_get() - specified curve not valid");
        return;
    }
    result.AssignObject(curve);
}

void F_animcurve_get_channel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 2) {
        Error_Report("animcurve_get_channel() - wrong number of arguments");
        return;
    }
    CAnimCurve* curve = nullptr;
    if (args[0].Kind() == VALUE_OBJECT) {
        curve = CurveObject(args[0]);
        if (!curve) {
            Error_Report(
                "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
            return;
        }
    } else {
        // An unknown curve number ends with -1 and no report, whereas a struct of the wrong kind
        // is reported above.
        curve = AnimCurveManager::Get(Arg_GetInt32(args, 0));
        if (!curve)
            return;
    }
    if (args[1].Kind() != VALUE_STRING) {
        const int32_t index = Arg_GetInt32(args, 1);
        // The sign is tested before the cast to size_t. With three channels, 0 to 2 pass and 3 is
        // reported.
        if (index < 0 || size_t(index) >= curve->channels.size()) {
            Error_Report("animcurve_get_channel() - specified channel index out of range");
            return;
        }
        CAnimCurveChannel* channel = curve->channels[size_t(index)];
        // A slot of the channel list can be empty, so an index in range still needs this test.
        if (!channel) {
            Error_Report("animcurve_get_channel() - specified channel is invalid");
            return;
        }
        result.AssignObject(channel);
        return;
    }
    const char* name = Arg_GetString(args, 1);
    // The first channel with the name wins when several share it. A name that matches none leaves
    // -1, without a report.
    for (CAnimCurveChannel* channel : curve->channels)
        if (channel && name && channel->name == name) {
            result.AssignObject(channel);
            return;
        }
}

void F_animcurve_get_channel_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 2) {
        Error_Report("animcurve_get_channel_index() - wrong number of arguments");
        return;
    }
    const CAnimCurve* curve = AnimCurve_GetFromValue(&args[0]);
    if (!curve) {
        Error_Report("animcurve_get_channel_index() - specified curve not valid");
        return;
    }
    if (args[1].Kind() != VALUE_STRING) {
        Error_Report("animcurve_get_channel_index() - second parameter must be a channel name");
        return;
    }
    const char* name = Arg_GetString(args, 1);
    // Empty slots are skipped but still counted, so the result can be passed back to
    // animcurve_get_channel. With slot 1 empty, a channel in slot 2 gives 2.
    for (size_t i = 0; i < curve->channels.size(); ++i)
        if (curve->channels[i] && name && curve->channels[i]->name == name) {
            result.AssignReal(double(i));
            return;
        }
}

void F_animcurve_channel_new(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // An allocation that fails gives undefined rather than an object value
    // holding nothing, which later property reads would follow.
    if (auto* channel = new CAnimCurveChannel())
        result.AssignObject(channel);
    else
        result = RValue::Undefined();
}

void F_animcurve_point_new(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (auto* point = new CCurvePoint())
        result.AssignObject(point);
    else
        result = RValue::Undefined();
}

// The hot one: the benchmark and compiled code call it directly.
void F_animcurve_channel_evaluate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Failure gives 0 here, not -1. This also makes the result a real, which the last line relies
    // on when it stores the number alone.
    result.AssignReal(0.0);
    if (argc != 2) {
        Error_Report("animcurve_channel_evaluate() - wrong number of arguments");
        return;
    }
    ZRObjectBase* object = ObjectOf(args[0]);
    // The channel is checked before the position argument is read, so a wrong first argument is
    // what gets reported.
    if (!object || object->objectKind != OBJECT_KIND_CURVE_CHANNEL) {
        Error_Report("animcurve_channel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    // Only the number is replaced, as the kind was already set above. Setting result.real without
    // that earlier AssignReal would leave the old kind in place.
    result.real = double(static_cast<CAnimCurveChannel*>(object)->Evaluate(Arg_GetFloat(args, 1)));
}

// Accepts a struct, a name or a reference and returns null when none leads to a sequence. The
// value pointer is read at once and must not be null, which is why callers without an argument
// pass an undefined value.
CSequence* Sequence_GetFromValue(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_OBJECT:
        return value->obj && value->obj->objectKind == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(value->obj)
                                                                            : nullptr;
    case VALUE_STRING: return SequenceManager::FindByName(Value_StringText(value));
    default:
        // The single value is passed as an argument list of one, hence position 0. The lookup is
        // strict, so a bad number can be reported here before the caller adds its own message.
        return SequenceManager::GetSequence(
            Arg_GetRef(value, 0, kSequenceTag, SequenceManager::SlotCount(), nullptr, false, false));
    }
}

CAnimCurve* AnimCurve_GetFromValue(RValue* value)
{
    // A struct is judged by its kind alone, without asking the manager, so a curve that it does
    // not list is still accepted.
    if (value->Kind() == VALUE_OBJECT)
        return CurveObject(*value);
    // There is no case for strings as there is for sequences: a curve name is not searched for,
    // and goes through the same strict reference lookup as a number.
    return AnimCurveManager::Get(Arg_GetRef(value, 0, kCurveTag, AnimCurveManager::SlotCount(), nullptr, false, false));
}

