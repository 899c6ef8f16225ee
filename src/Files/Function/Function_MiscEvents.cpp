// Alarm and event built-ins: the calling instance's twelve alarms and
// events performed by hand (inherited, own, another object's, user and
// async). Main thread only.
#include "Files/Function/Function_MiscInternal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/IO/IO_Http.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"

namespace {

// A struct method's self is not an instance; its record has no alarms.
bool IsInstanceSelf(CInstance* self) { return self && self->IsInstance(); }

}  // namespace

void F_alarm_get(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    if (!IsInstanceSelf(self)) {
        Error_Report("alarm_get() can only be called from an instance\n");
        return;
    }
    result.FromReal(self->GetAlarm(Arg_GetInt32(args, 0)));
}

void F_alarm_set(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    if (!IsInstanceSelf(self)) {
        Error_Report("alarm_set() can only be called from an instance\n");
        return;
    }
    self->SetAlarm(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_event_inherited(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    result.kind = VALUE_UNDEFINED;
    Event_Inherited(self, other);
}

void F_event_perform(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t type = Arg_GetInt32(args, 0);
    const int32_t number = Arg_GetInt32(args, 1);
    result = RValue::Bool(PerformEvent_Guarded(self, other, type, number));
}

void F_event_perform_object(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t object = Arg_GetInt32(args, 0);
    const int32_t type = Arg_GetInt32(args, 1);
    const int32_t number = Arg_GetInt32(args, 2);
    result = RValue::Bool(PerformEvent(self, other, object, type, number, false));
}

void F_event_user(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    // User event n is other event n + 10.
    PerformEvent_Guarded(self, other, 7, Arg_GetInt32(args, 0) + 10);
}

void F_event_perform_async(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    const int32_t kind = Arg_GetInt32(args, 0);
    const int32_t map = Arg_GetInt32(args, 1);
    Async_PostEvent(map, kind);
}
