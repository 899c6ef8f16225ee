// Sequence element built-ins: making and destroying elements, the element's
// transform and colour, and the head, direction, speed and state of its
// playing sequence. The element setters warn for an id that names no
// sequence element; everything else answers its default silently. An
// element queued for removal no longer compares equal to the sequence
// kind, so these treat it as another kind until the deferred pass.
#include "Files/Function/Function_LayerFamilies.h"

#include "Files/Function/Function_LayerInternal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"

namespace {

// Changed-flag bits the sequence update reads.
constexpr uint64_t kChangedAngle = 0x100;
// Shared by alpha and blend: setting either one marks the colour as a whole.
constexpr uint64_t kChangedColour = 0x400;
// One bit for both x and y.
constexpr uint64_t kChangedPosition = 0x4000;
// One bit for both scales.
constexpr uint64_t kChangedScale = 0x8000;
// This is bit 48, so the constant and whatever holds the flags must be 64 bits wide; a narrower
// type would drop it.
constexpr uint64_t kChangedHead = 0x1000000000000ull;

constexpr int32_t kEventDestroy = 1;

// False obliges the caller to return before reading its arguments; the default it has stored is
// then the answer.
bool Count(int argc, int n, const char* name)
{
    if (argc == n)
        return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// The full kind word must match, which is what hides elements waiting for removal. Nearly all
// built-ins below find their element through here, so a change to this test changes them all.
CLayerSequenceElement* SequenceElement(RValue* args)
{
    CLayerElement* e = LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0);
    return e && e->kindWord == uint32_t(LAYER_ELEMENT_SEQUENCE) ? static_cast<CLayerSequenceElement*>(e) : nullptr;
}

// The element's live playing sequence, or null.
CSequenceInstance* InstanceOf(const CLayerSequenceElement* e)
{
    // The element holds only an id, and the manager is asked for the instance on each call, so
    // nothing here keeps a pointer to an instance between calls.
    return e ? SequenceManager::GetInstance(e->sequenceInstanceId) : nullptr;
}

CSequenceInstance* Instance(RValue* args) { return InstanceOf(SequenceElement(args)); }

// Goes by the index in the playing instance, not by the one stored in the element. Null when
// either the instance or its sequence is missing.
const CSequence* SequenceOf(const CSequenceInstance* instance)
{
    return instance ? SequenceManager::GetSequence(instance->sequenceIndex) : nullptr;
}

// An element setter: count, element (else the warning), then set.
template <typename Set>
void Setter(RValue& result, int argc, RValue* args, const char* name, Set set)
{
    // Stays the result on success too, so a script cannot tell from it whether the value was set;
    // only the warning shows a bad id.
    result.AssignReal(-1.0);
    if (!Count(argc, 2, name))
        return;
    CLayerSequenceElement* e = SequenceElement(args);
    if (!e) {
        Warning_Report("%s() - invalid sequence element specified", name);
        return;
    }
    set(e);
}

// An element getter: count, then the field or -1.
template <typename Get>
void Getter(RValue& result, int argc, RValue* args, const char* name, Get get)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, name))
        return;
    if (const CLayerSequenceElement* e = SequenceElement(args))
        result.AssignReal(get(e));
}

// A getter of the playing sequence: count, then the value or the default.
template <typename Get>
void InstanceGetter(RValue& result, int argc, RValue* args, const char* name, double fallback, Get get)
{
    // Here the default also answers a wrong count, unlike in the background and sprite getters.
    // For example, layer_sequence_get_headdir gives 1 both for an unknown id and for a missing
    // argument.
    result.AssignReal(fallback);
    if (!Count(argc, 1, name))
        return;
    if (const CSequenceInstance* instance = Instance(args))
        result.AssignReal(get(instance));
}

}  // namespace

void F_layer_sequence_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 4, "layer_sequence_create"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Error_Report("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    // Resolved before an element is taken from the pool, so a bad sequence leaves nothing half
    // made.
    const CSequence* sequence = Sequence_GetFromValue(&args[3]);
    if (!sequence) {
        Error_Report("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    CLayerSequenceElement* e = SequenceElementPool().Take();
    if (!e)
        return;
    // Position and sequence must be in place before the element is added, because adding starts it
    // at once if the target room is the current one.
    e->x = Arg_GetFloat(args, 1);
    e->y = Arg_GetFloat(args, 2);
    e->sequence = sequence->index;
    result.AssignReal(LayerBuiltin_AddElement(room, layer, e));
}

void F_layer_sequence_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_sequence_destroy"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return;
    const int32_t id = Arg_GetInt32(args, 0);
    CLayerSequenceElement* e = SequenceElement(args);
    // The destroy event runs while element and instance are both still there. An element already
    // queued for removal is no longer found, so a second destroy call does not raise the event
    // again.
    if (CSequenceInstance* instance = InstanceOf(e))
        SequenceManager::PerformInstanceEvent(instance, kEventDestroy, 0);
    if (room != g_pCurrentRoom) {
        // In a room that is not current the element goes at once. Only the id is passed on,
        // whether or not it named a sequence element above.
        room->DestroyElement(id, true, false, true);
        return;
    }
    // In the current room the element is only queued, and stays in place until the deferred pass.
    if (e)
        Room_QueueElementRemoval(e);
}

void F_layer_sequence_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!Count(argc, 2, "layer_sequence_exists"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    // Undefined is caught before the conversion to a number, so asking about an unset variable
    // simply answers 0.
    if (!layer || args[1].Kind() == VALUE_UNDEFINED)
        return;
    const int32_t id = Arg_GetInt32(args, 1);
    // Stops at the first element with the id; being of another kind, or waiting for removal,
    // answers 0.
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->id == id) {
            result.AssignReal(e->kindWord == uint32_t(LAYER_ELEMENT_SEQUENCE) ? 1.0 : 0.0);
            return;
        }
}

// ---- The element ----

#define QF_SEQUENCE_SETTER(name, body)                                                 \
    void F_##name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)      \
    {                                                                                  \
        Setter(result, argc, args, #name, [args](CLayerSequenceElement* e) { body; }); \
    }
// Each field is widened to double, so one macro serves any numeric member. The name is also turned
// into text for the count message.
#define QF_SEQUENCE_GETTER(name, field)                                                                       \
    void F_##name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)                             \
    {                                                                                                         \
        Getter(result, argc, args, #name, [](const CLayerSequenceElement* e) { return double(e->field); }); \
    }

// Each setter stores its value and then adds its bit with an OR, so marks left by earlier setters
// survive: x followed by angle leaves 0x4000 and 0x100, together 0x4100. A new setter needs its
// bit as well, since the sequence update goes by these flags. The two statements form one macro
// argument, so a comma may only appear inside parentheses.
QF_SEQUENCE_SETTER(layer_sequence_x, e->x = Arg_GetFloat(args, 1); e->changedFlags |= kChangedPosition)
QF_SEQUENCE_SETTER(layer_sequence_y, e->y = Arg_GetFloat(args, 1); e->changedFlags |= kChangedPosition)
QF_SEQUENCE_SETTER(layer_sequence_angle, e->angle = Arg_GetFloat(args, 1); e->changedFlags |= kChangedAngle)
QF_SEQUENCE_SETTER(layer_sequence_xscale, e->xscale = Arg_GetFloat(args, 1); e->changedFlags |= kChangedScale)
QF_SEQUENCE_SETTER(layer_sequence_yscale, e->yscale = Arg_GetFloat(args, 1); e->changedFlags |= kChangedScale)
QF_SEQUENCE_SETTER(layer_sequence_alpha, e->alpha = Arg_GetFloat(args, 1); e->changedFlags |= kChangedColour)
QF_SEQUENCE_SETTER(layer_sequence_blend, e->blend = static_cast<uint32_t>(Arg_GetInt32(args, 1));
                   e->changedFlags |= kChangedColour)

QF_SEQUENCE_GETTER(layer_sequence_get_x, x)
QF_SEQUENCE_GETTER(layer_sequence_get_y, y)
QF_SEQUENCE_GETTER(layer_sequence_get_angle, angle)
QF_SEQUENCE_GETTER(layer_sequence_get_xscale, xscale)
QF_SEQUENCE_GETTER(layer_sequence_get_yscale, yscale)

#undef QF_SEQUENCE_SETTER
#undef QF_SEQUENCE_GETTER

// ---- The playing sequence ----

void F_layer_sequence_headpos(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 2, "layer_sequence_headpos"))
        return;
    // The element is kept next to its instance because the head lives in the instance but the
    // changed flag in the element.
    CLayerSequenceElement* e = SequenceElement(args);
    CSequenceInstance* instance = InstanceOf(e);
    if (!instance)
        return;
    float p = Arg_GetFloat(args, 1);
    // Written as a negated comparison so that NaN, which fails every comparison, lands on 0 along
    // with the negative values.
    if (!(p > 0.0f))
        p = 0.0f;  // NaN too
    // With a length of 60, a request for 75 becomes 60 and one for 59.5 is kept. If the sequence
    // cannot be found, only the lower bound applies.
    if (const CSequence* sequence = SequenceOf(instance); sequence && !(p < sequence->length))
        p = sequence->length;
    // Both positions are compared: if the head is already at p but the last position is not, there
    // is still something to store.
    if (instance->headPosition == p && instance->lastHeadPosition == p)
        return;
    // Current and last position move together, so after a jump they agree.
    instance->headPosition = instance->lastHeadPosition = p;
    e->changedFlags |= kChangedHead;
}

void F_layer_sequence_headdir(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 2, "layer_sequence_headdir"))
        return;
    CSequenceInstance* instance = Instance(args);
    if (!instance)
        return;
    const float direction = Arg_GetFloat(args, 1);
    // Only the sign counts: 2.5 gives 1 and -0.3 gives -1. Zero and NaN meet neither test and
    // leave the direction as it was.
    if (direction > 0.0f)
        instance->headDirection = 1.0f;
    else if (direction < 0.0f)
        instance->headDirection = -1.0f;
}

void F_layer_sequence_speedscale(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 2, "layer_sequence_speedscale"))
        return;
    if (CSequenceInstance* instance = Instance(args))
        instance->speedScale = Arg_GetFloat(args, 1);
}

void F_layer_sequence_pause(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_sequence_pause"))
        return;
    if (CSequenceInstance* instance = Instance(args))
        SequenceElement_Pause(instance);
}

void F_layer_sequence_play(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_sequence_play"))
        return;
    CSequenceInstance* instance = Instance(args);
    if (!instance)
        return;
    // Runs for every instance, finished or not. What follows only rewinds one that had reached its
    // end.
    SequenceElement_Play(instance);
    if (!instance->finished)
        return;
    // A finished sequence starts again from its own end.
    const CSequence* sequence = SequenceOf(instance);
    // The starting point depends on the direction. Playing backwards, a sequence of length 60
    // restarts at 59; playing forwards, it restarts at 0. If a backward one has no sequence to
    // measure, its head stays put.
    if (instance->headDirection < 0.0f) {
        if (sequence)
            instance->headPosition = instance->lastHeadPosition = sequence->length - 1.0f;
    } else {
        instance->headPosition = instance->lastHeadPosition = 0.0f;
    }
    // Cleared in both directions, so the next call to play does not rewind again unless the
    // sequence has finished once more.
    instance->finished = false;
}

void F_layer_sequence_get_headpos(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    InstanceGetter(r, argc, args, "layer_sequence_get_headpos", -1.0,
                   [](const CSequenceInstance* i) { return double(i->headPosition); });
}
void F_layer_sequence_get_headdir(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    InstanceGetter(r, argc, args, "layer_sequence_get_headdir", 1.0,
                   [](const CSequenceInstance* i) { return double(i->headDirection); });
}
void F_layer_sequence_get_speedscale(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    InstanceGetter(r, argc, args, "layer_sequence_get_speedscale", -1.0,
                   [](const CSequenceInstance* i) { return double(i->speedScale); });
}
void F_layer_sequence_get_length(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    r.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_sequence_get_length"))
        return;
    // Needs both the instance and its sequence; if either is missing, the -1 stored above remains.
    if (const CSequence* sequence = SequenceOf(Instance(args)))
        r.AssignReal(sequence->length);
}
void F_layer_sequence_is_paused(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // Three answers are possible: 1, 0, and -1 when nothing is playing. A script that tests only
    // for truth may misread -1.
    InstanceGetter(r, argc, args, "layer_sequence_is_paused", -1.0,
                   [](const CSequenceInstance* i) { return i->paused ? 1.0 : 0.0; });
}
void F_layer_sequence_is_finished(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    InstanceGetter(r, argc, args, "layer_sequence_is_finished", -1.0,
                   [](const CSequenceInstance* i) { return i->finished ? 1.0 : 0.0; });
}

void F_layer_sequence_get_instance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_sequence_get_instance"))
        return;
    if (CSequenceInstance* instance = Instance(args))
        result.AssignObject(instance);
}

void F_layer_sequence_get_sequence(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!Count(argc, 1, "layer_sequence_get_sequence"))
        return;
    // Without an instance the index -1 is looked up, and a null from the manager leaves the result
    // at -1.
    if (CSequence* sequence = SequenceManager::GetSequence(Instance(args) ? Instance(args)->sequenceIndex : -1))
        result.AssignObject(sequence);
}

void F_sequence_instance_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result is a real boolean, unlike the 1.0 or 0.0 of layer_sequence_exists.
    result = RValue::Bool(false);
    if (!Count(argc, 1, "sequence_instance_exists"))
        return;
    // A reference carries its index in the low 32 bits, which are taken directly; anything else is
    // converted as a number.
    const int32_t sequence =
        args[0].Kind() == VALUE_REF ? static_cast<int32_t>(args[0].v64 & 0xFFFFFFFF) : Arg_GetInt32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return;
    // Only elements in the room's started list are considered. It holds ids, so each is looked up
    // again, and an id whose element is gone is skipped by the null test.
    for (const uint32_t id : room->startedSequenceElements) {
        const CLayerElement* e = room->GetElementById(int32_t(id));
        // The removal bit is masked off before the comparison, so an element still waiting for its
        // removal counts as existing here, though SequenceElement would no longer find it. The
        // match is on the sequence index stored in the element, so any one started element that
        // uses the sequence is enough.
        if (e && (e->kindWord & ~LAYER_ELEMENT_REMOVAL_PENDING) == uint32_t(LAYER_ELEMENT_SEQUENCE) &&
            static_cast<const CLayerSequenceElement*>(e)->sequence == sequence) {
            result = RValue::Bool(true);
            return;
        }
    }
}
