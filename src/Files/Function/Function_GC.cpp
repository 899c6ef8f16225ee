// The script built-ins that steer the collector.
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Function/Function_Categories.h"

namespace {

void GcCollect(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Runs at the next step of the frame, also while collection is off.
    g_GCStatus.collectRequested = true;
    g_GCStatus.nextGeneration = 3;
    result.kind = VALUE_UNDEFINED;
}

void GcEnable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_GCSettings.enabled = Arg_GetBool(args, 0);
    result.kind = VALUE_UNDEFINED;
}

void GcIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FromReal(g_GCSettings.enabled ? 1.0 : 0.0);
}

void GcTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_GCSettings.targetFrameTime = Arg_GetInt64(args, 0);
    result.kind = VALUE_UNDEFINED;
}

void GcGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FromInt64(g_GCSettings.targetFrameTime);
}

}  // namespace

void GC_RegisterFunctions()
{
    Function_Add("gc_collect", GcCollect, 0, true);
    Function_Add("gc_enable", GcEnable, 1, true);
    Function_Add("gc_is_enabled", GcIsEnabled, 0, true);
    Function_Add("gc_target_frame_time", GcTargetFrameTime, 1, true);
    Function_Add("gc_get_target_frame_time", GcGetTargetFrameTime, 1, true);
}
