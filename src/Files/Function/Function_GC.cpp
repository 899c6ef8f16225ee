// The script built-ins that steer the collector, and the game speed.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Function/Function_MiscInternal.h"
#include "Platform/Platform_Timing.h"

namespace {

void GcCollect(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    GC_RequestCollection(3);
    result.kind = VALUE_UNDEFINED;
}

void GcEnable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GC_SetEnabled(Arg_GetBool(args, 0));
    result.kind = VALUE_UNDEFINED;
}

void GcIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FromReal(g_GCSettings.enabled ? 1.0 : 0.0);
}

void GcTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GC_SetTargetFrameTime(Arg_GetInt64(args, 0));
    result.kind = VALUE_UNDEFINED;
}

void GcGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FromInt64(g_GCSettings.targetFrameTime);
}

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

void GcGetStats(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    // Objects are counted before the result struct is made, so the struct and its array do not
    // show up in their own figures.
    double live[GC_GENERATIONS] = {};
    const GCSlotTable& table = g_GCSlotTable;
    int32_t seen = 0;
    // The table may have holes. The walk stops as soon as liveCount objects have been seen: with 3
    // live objects in slots 0, 2 and 5 it ends after slot 5, whatever the capacity.
    for (int32_t slot = 0; slot < table.capacity && seen < table.liveCount; ++slot) {
        const ZRObjectBase* object = table.entries[slot];
        if (!object)
            continue;
        ++seen;
        // An object with a generation outside the array still counts as seen, or the early stop
        // would not work, but it is added to no total.
        if (object->gcGeneration >= 0 && object->gcGeneration < GC_GENERATIONS)
            live[object->gcGeneration] += 1.0;
    }
    const int32_t g = g_GCStatus.generationCollected;
    // The generation number is used as an index below, so it is range-checked as well as the valid
    // flag. Without a usable record the touched, collected and traversal figures are reported as
    // 0.
    const bool valid = g_GCStatus.statisticsValid && g >= 0 && g < GC_GENERATIONS;
    const GCGeneration* record = valid ? &g_GCGenerations[g] : nullptr;

    result.FreeValue();
    ZRObjectBase* stats = Value_MakeStruct(&result);
    // When no struct could be made, the result is set to a clean undefined and not left half
    // filled.
    if (!stats) {
        result.v64 = 0;
        result.kind = VALUE_UNDEFINED;
        return;
    }
    result.flags = 0;
    Struct_GenericConstructor(result, self, other, 0, nullptr);
    stats->SetRealByName("objects_touched", record ? record->touched : 0, kMemberFlags);
    stats->SetRealByName("objects_collected", record ? record->collected : 0, kMemberFlags);
    stats->SetRealByName("traversal_time", record ? static_cast<double>(record->traversalTime) : 0, kMemberFlags);
    stats->SetRealByName("collection_time", static_cast<double>(GC_GetSweepWorkTime()), kMemberFlags);
    stats->SetRealByName("gc_frame", g_GCStatus.collectionCounter, kMemberFlags);
    // Reported as it stands, even when the record was rejected above.
    stats->SetRealByName("generation_collected", g, kMemberFlags);
    stats->SetRealByName("num_generations", GC_GENERATIONS, kMemberFlags);
    RValue counts[GC_GENERATIONS];
    RValue* items[GC_GENERATIONS];
    for (int32_t i = 0; i < GC_GENERATIONS; ++i) {
        counts[i].FromReal(live[i]);
        // The array is built from pointers, so counts must stay alive until ValueArray_FromValues
        // has run.
        items[i] = &counts[i];
    }
    RValue array;
    ValueArray_FromValues(&array, stats, GC_GENERATIONS, items);
    stats->SetValueByName("num_objects_in_generation", &array, kMemberFlags);
    array.FreeValue();
    array.kind = VALUE_UNDEFINED;  // the struct holds the one reference now
}

}  // namespace

void F_game_get_speed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double fps = g_MainFrameClock.GetFps();
    // Type 0 returns frames per second, and any other type the microseconds per frame: at 60
    // frames per second that is about 16666.67.
    result.FromReal(Arg_GetInt32(args, 0) == 0 ? fps : 1000000.0 / fps);
}

void F_game_set_speed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    const double value = Arg_GetReal(args, 0);
    const int32_t type = Arg_GetInt32(args, 1);
    if (value < 0) {
        Error_Report("game_set_speed() - game time can't run backwards");
        return;
    }
    // Zero is taken out first, whatever the type, because as microseconds per frame it would be a
    // division by zero. A type other than 0 or 1 with a positive value changes nothing.
    if (value == 0)
        g_MainFrameClock.SetFps(0);
    else if (type == 0)
        g_MainFrameClock.SetFps(value);
    else if (type == 1)
        g_MainFrameClock.SetFps(1000000.0 / value);
}

void GameSpeed_RegisterFunctions()
{
    Function_Add("game_set_speed", F_game_set_speed, 2, true);
    // Recorded with 2; the routine reads the type only.
    Function_Add("game_get_speed", F_game_get_speed, 2, true);
}

void GC_RegisterFunctions()
{
    Function_Add("gc_collect", GcCollect, 0, true);
    Function_Add("gc_enable", GcEnable, 1, true);
    Function_Add("gc_is_enabled", GcIsEnabled, 0, true);
    Function_Add("gc_get_stats", GcGetStats, 0, true);
    Function_Add("gc_target_frame_time", GcTargetFrameTime, 1, true);
    Function_Add("gc_get_target_frame_time", GcGetTargetFrameTime, 1, true);
}
