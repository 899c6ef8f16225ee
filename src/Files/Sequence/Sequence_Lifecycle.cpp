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

constexpr const char* kBoundEvents[] = {
    "event_create",     "event_destroy",  "event_clean_up",     "event_step",
    "event_step_begin", "event_step_end", "event_async_system",
};

void SetMethod(ZRObjectBase* object, const char* variable, int32_t function)
{
    RValue arguments[2];
    arguments[0] = RValue::Undefined();
    arguments[1] = RValue::Real(function);
    RValue method = RValue::Undefined();
    F_method(method, nullptr, nullptr, 2, arguments);
    object->SetValueByName(variable, &method, 0);
    method.FreeValue();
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
                SetMethod(sequence, kBoundEvents[e.key], e.value);
        });
        if (!sequence->momentStore)
            continue;
        for (CKeyframe* keyframe : sequence->momentStore->keyframes) {
            CTrackKeyBase* key = keyframe ? keyframe->FirstKey() : nullptr;
            if (!key || key->type != SEQUENCE_TRACK_MOMENT_EVENT)
                continue;
            auto* moment = static_cast<CMomentEventKey*>(key);
            int32_t function = -1;
            if (!moment->functionName.empty() && Function_Find(moment->functionName.c_str(), &function) &&
                function >= 0)
                SetMethod(moment, "event", function);
            moment->functionName.clear();
            moment->functionName.shrink_to_fit();
        }
    }
    return true;
}

void AnimCurveManager_FreeAll() { AnimCurveManager::FreeAll(); }
