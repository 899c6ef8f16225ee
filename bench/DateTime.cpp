// The current-time variables and the date getters against the C library
// calls under them, and a whole loop over instance_id (which walks i steps
// per read).
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Time.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Support/Support_Date.h"
#include "Files/Variable/Variable_Global.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// Times date and instance reads through the runner's own functions and, for the dates, the
// matching C calls. UseUtc pins the process time zone, so results don't depend on the machine's
// settings. The local-time switch is global as well, so each date benchmark of the runner sets it
// before its loop. The last benchmark needs no clock and builds its own room.
void UseUtc()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

void BM_CurrentHourVariable(benchmark::State& state)
{
    UseUtc();
    Date_SetLocalTime(true);
    RValue out;
    for (auto _ : state) {
        Variable_Get_current_hour(nullptr, ARRAY_NO_INDEX, &out);
        benchmark::DoNotOptimize(out.real);
    }
}
BENCHMARK(BM_CurrentHourVariable);

void BM_LocaltimeR(benchmark::State& state)
{
    UseUtc();
    tm record;
    for (auto _ : state) {
        const time_t now = std::time(nullptr);
        localtime_r(&now, &record);
        benchmark::DoNotOptimize(record.tm_hour);
    }
}
BENCHMARK(BM_LocaltimeR);

void BM_DateGetDay(benchmark::State& state)
{
    UseUtc();
    Date_SetLocalTime(false);
    // The library may run this function several times to settle on an iteration count, so
    // registration happens only when the name isn't known yet.
    if (Code_FunctionFindBuiltin("date_get_day") < 0)
        Date_RegisterFunctions();
    const int32_t index = Code_FunctionFindBuiltin("date_get_day");
    RValue date = RValue::Real(45418.5532);  // 2024-05-06
    // This call takes an array of pointers to values, not an array of values.
    RValue* args[] = {&date};
    RValue result;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 1, index, args);
        benchmark::DoNotOptimize(result.real);
    }
    // Put back to local time, since the switch outlives this benchmark.
    Date_SetLocalTime(true);
}
BENCHMARK(BM_DateGetDay);

void BM_GmtimeR(benchmark::State& state)
{
    UseUtc();
    double date = 45418.5532;
    tm record;
    for (auto _ : state) {
        // Hides the value from the compiler, which could otherwise compute the conversion once in
        // advance.
        benchmark::DoNotOptimize(date);
        // Turns a day number into seconds since 1970: 45418.5532 - 25569 = 19849.5532 days, which
        // is 2024-05-06 at 13:16:36.
        const time_t t = static_cast<time_t>((date - 25569.0) * 86400.0);
        gmtime_r(&t, &record);
        benchmark::DoNotOptimize(record.tm_mday);
    }
}
BENCHMARK(BM_GmtimeR);

// Every instance_id[i] of a room of 10,000 instances: quadratic.
void BM_InstanceIdLoop(benchmark::State& state)
{
    Object_FreeAll();
    CObject* object = Object_Add("obj_bench");
    CRoom room;
    std::vector<CInstance*> instances;
    for (int32_t i = 0; i < 10000; ++i) {
        CInstance* instance = new CInstance(0.0f, 0.0f, 100000 + i, object->m_index, false);
        room.AddInstance(instance);
        instances.push_back(instance);
    }
    Room_SetCurrent(&room, 0);
    RValue out;
    for (auto _ : state) {
        // At i steps per read, one pass over 10,000 instances takes 49,995,000 steps.
        for (int32_t i = 0; i < room.active.count; ++i) {
            Variable_Get_instance_id(nullptr, i, &out);
            benchmark::DoNotOptimize(out.v64);
        }
    }
    state.SetItemsProcessed(state.iterations() * room.active.count);
    // The room lives on this stack frame, so it must stop being the current room before the
    // function returns.
    Room_SetCurrent(nullptr, -1);
    for (CInstance* instance : instances) {
        room.RemoveInstance(instance);
        delete instance;
    }
    Object_FreeAll();
}
BENCHMARK(BM_InstanceIdLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
