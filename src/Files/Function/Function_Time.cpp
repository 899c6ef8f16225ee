// The time-source built-ins. Sources reach scripts as "time_source"
// references whose index is the id; the readers also take a plain number.
// Ids handed back by get_parent and get_children are plain numbers.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_TimeSource.h"

#include <limits>
#include <vector>

namespace {

constexpr uint32_t kTimeSourceRef = 0x08000005;

int32_t SourceArg(RValue* args, int i, bool lenient = false)
{
    return Arg_GetRefChecked(args, i, kTimeSourceRef, nullptr, true, lenient);
}

// The four to seven arguments of create and reconfigure after the first:
// period, units, callback [, args [, reps [, expiry]]].
struct SourceConfiguration {
    double period;
    int32_t units;
    const RValue* callback;
    const RValue* arguments = nullptr;
    int64_t repetitions = 1;
    int32_t expiry = 1;
};

SourceConfiguration ReadConfiguration(int argc, RValue* args)
{
    SourceConfiguration c{Arg_GetReal(args, 1), Arg_GetInt32(args, 2), &args[3]};
    if (argc >= 5)
        c.arguments = &args[4];
    if (argc >= 6)
        c.repetitions = Arg_GetInt64(args, 5);
    if (argc >= 7)
        c.expiry = Arg_GetInt32(args, 6);
    return c;
}

// -1 reads as undefined (an unlimited source's remaining repetitions too).
void RealOrUndefined(RValue& result, double value)
{
    if (value == -1.0)
        result.kind = VALUE_UNDEFINED;
    else
        result.FromReal(value);
}

void Undefined(RValue& result) { result.kind = VALUE_UNDEFINED; }

void TimeSourceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 4 || argc > 7) {
        Error_Report("time_source_create: 4-7 arguments are required");
        result.FromReal(-1.0);
        return;
    }
    const int32_t parent = SourceArg(args, 0);
    const SourceConfiguration c = ReadConfiguration(argc, args);
    const int32_t id = TimeSource_Create(parent, c.period, c.units, *c.callback, c.arguments, c.repetitions, c.expiry);
    result = RValue::Ref(kTimeSourceRef, id);
}

void TimeSourceDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Undefined(result);
    if (argc < 1)
        return;
    const int32_t id = SourceArg(args, 0);
    if (argc > 1 && Arg_GetBool(args, 1))
        TimeSource_DestroyTree(id);
    else
        TimeSource_Destroy(id);
}

template <void (*Action)(int32_t)>
void TimeSourceControl(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Undefined(result);
    Action(SourceArg(args, 0));
}

void TimeSourceReconfigure(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Undefined(result);
    if (argc < 4 || argc > 7) {
        Error_Report("time_source_reconfigure: 4-7 arguments are required");
        return;
    }
    const int32_t id = SourceArg(args, 0);
    const SourceConfiguration c = ReadConfiguration(argc, args);
    TimeSource_Reconfigure(id, c.period, c.units, *c.callback, c.arguments, c.repetitions, c.expiry);
}

template <typename T, T (*Getter)(int32_t)>
void TimeSourceGetter(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RealOrUndefined(result, double(Getter(SourceArg(args, 0))));
}

void TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::vector<CTimeSource*>* children = TimeSource_GetChildren(SourceArg(args, 0));
    if (!children)
        return;
    std::vector<RValue> ids(children->size());
    std::vector<RValue*> items(children->size());
    for (size_t i = 0; i < children->size(); ++i) {
        ids[i].FromReal(double((*children)[i]->id));
        items[i] = &ids[i];
    }
    ValueArray_FromValues(&result, nullptr, int32_t(items.size()), items.data());
}

void TimeSourceExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromBool(TimeSource_Exists(SourceArg(args, 0, true)));
}

// Beats per minute and seconds per beat are each 60 over the other.
void TempoConversion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    result.FromReal(x > 0.0 ? 60.0 / x : std::numeric_limits<double>::infinity());
}

void CallLater(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3) {
        result.FromReal(-1.0);
        return;
    }
    const double period = Arg_GetReal(args, 0);
    const int32_t units = Arg_GetInt32(args, 1);
    const bool repeat = argc >= 4 && Arg_GetBool(args, 3);
    result = RValue::Ref(kTimeSourceRef, TimeSource_CallLater(period, units, args[2], repeat));
}

void CallCancel(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Undefined(result);
    TimeSource_CallCancel(SourceArg(args, 0));
}

}  // namespace

void TimeSource_RegisterFunctions()
{
    Function_Add("time_source_create", TimeSourceCreate, -1, true);
    Function_Add("time_source_destroy", TimeSourceDestroy, -1, true);
    Function_Add("time_source_start", TimeSourceControl<TimeSource_Start>, 1, true);
    Function_Add("time_source_stop", TimeSourceControl<TimeSource_Stop>, 1, true);
    Function_Add("time_source_pause", TimeSourceControl<TimeSource_Pause>, 1, true);
    Function_Add("time_source_resume", TimeSourceControl<TimeSource_Resume>, 1, true);
    Function_Add("time_source_reset", TimeSourceControl<TimeSource_Reset>, 1, true);
    Function_Add("time_source_reconfigure", TimeSourceReconfigure, -1, true);
    Function_Add("time_source_get_period", TimeSourceGetter<double, TimeSource_GetPeriod>, 1, true);
    Function_Add("time_source_get_reps_completed", TimeSourceGetter<int64_t, TimeSource_GetRepsCompleted>, 1, true);
    Function_Add("time_source_get_reps_remaining", TimeSourceGetter<int64_t, TimeSource_GetRepsRemaining>, 1, true);
    Function_Add("time_source_get_units", TimeSourceGetter<int32_t, TimeSource_GetUnits>, 1, true);
    Function_Add("time_source_get_time_remaining", TimeSourceGetter<double, TimeSource_GetTimeRemaining>, 1, true);
    Function_Add("time_source_get_state", TimeSourceGetter<int32_t, TimeSource_GetState>, 1, true);
    Function_Add("time_source_get_parent", TimeSourceGetter<int32_t, TimeSource_GetParent>, 1, true);
    Function_Add("time_source_get_children", TimeSourceGetChildren, 1, true);
    Function_Add("time_source_exists", TimeSourceExists, 1, true);
    Function_Add("time_seconds_to_bpm", TempoConversion, 1, true);
    Function_Add("time_bpm_to_seconds", TempoConversion, 1, true);
    Function_Add("call_later", CallLater, -1, true);
    Function_Add("call_cancel", CallCancel, 1, true);
}
