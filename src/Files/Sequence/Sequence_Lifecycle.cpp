/*
 * Turns the event functions that sequences refer to by number or by name into bindings that can be
 * called. Sequence_BindEventFunctions visits the sequences listed by the manager, so they must be
 * in its table before the call. For each one it sets event variables from the function map, then
 * resolves the names of its moments. Moments still pending in the store get a function number in
 * their record, while those already made get a method variable on the key object.
 */
#include "Files/Sequence/Sequence_Lifecycle.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <vector>

namespace {

// The position is the key in a sequence's function map, so key 3 sets "event_step". Reordering the
// names would bind functions to the wrong events.
constexpr const char* kBoundEvents[] = {
    "event_create",     "event_destroy",  "event_clean_up",     "event_step",
    "event_step_begin", "event_step_end", "event_async_system",
};

}  // namespace

void Sequence_SetMethodVariable(ZRObjectBase* object, const char* variable, int32_t function)
{
    RValue arguments[2];
    arguments[0] = RValue::Undefined();
    arguments[1] = RValue::Real(function);
    RValue method = RValue::Undefined();
    F_method(method, nullptr, nullptr, 2, arguments);
    object->SetValueByName(variable, &method, 0);
    method.FreeValue();
}

namespace {

// The function a moment's name binds to, -1 for none.
int32_t MomentFunction(const char* name)
{
    int32_t function = -1;
    if (*name && Function_Find(name, &function) && function >= 0)
        return function;
    return -1;
}

// Binding of pending moments, as of made ones: the key that the keyframe's
// map would hold at its lowest channel (the last record of that channel).
void BindPending(CKeyFrameStore::PendingMoments& p)
{
    using Pending = CKeyFrameStore::PendingMoments;
    for (const Pending::Keyframe& k : p.keyframes) {
        Pending::Key* first = nullptr;
        // The comparison is <=, so a later record of the same channel wins: for channels 3, 1, 1
        // the third is chosen.
        for (uint32_t i = k.firstKey; i < k.firstKey + k.keyCount; ++i)
            if (!first || p.keys[i].channel <= first->channel)
                first = &p.keys[i];
        // A keyframe without keys leaves this null. A key that already has a result, even -1, is
        // not looked up again.
        if (!first || first->function != Pending::kUnbound)
            continue;
        first->function = first->name == Pending::kNoName ? -1 : MomentFunction(p.names.c_str() + first->name);
    }
}

}  // namespace

bool Sequence_BindEventFunctions()
{
    std::vector<int32_t> ids;
    SequenceManager::ListIds(ids);
    for (int32_t id : ids) {
        CSequence* sequence = SequenceManager::GetSequence(id);
        if (!sequence)
            continue;
        sequence->functionMap.ForEach([sequence](const IntHashMap::Element& e) {
            if (e.key >= 0 && e.key < int32_t(std::size(kBoundEvents)))
                Sequence_SetMethodVariable(sequence, kBoundEvents[e.key], e.value);
        });
        if (!sequence->momentStore)
            continue;
        if (CKeyFrameStore::PendingMoments* pending = sequence->momentStore->Pending()) {
            BindPending(*pending);
            continue;
        }
        for (CKeyframe* keyframe : sequence->momentStore->Keyframes()) {
            CTrackKeyBase* key = keyframe ? keyframe->FirstKey() : nullptr;
            if (!key || key->type != SEQUENCE_TRACK_MOMENT_EVENT)
                continue;
            auto* moment = static_cast<CMomentEventKey*>(key);
            int32_t function = -1;
            if (!moment->functionName.empty() && Function_Find(moment->functionName.c_str(), &function) &&
                function >= 0)
                Sequence_SetMethodVariable(moment, "event", function);
            // The name is dropped even if no function was found, so a later call skips this key
            // and leaves its variable alone.
            moment->functionName.clear();
            moment->functionName.shrink_to_fit();
        }
    }
    return true;
}

void AnimCurveManager_FreeAll() { AnimCurveManager::FreeAll(); }
