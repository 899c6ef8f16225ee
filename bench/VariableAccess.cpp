// Reading the built-in x of an instance through the access routine against
// a direct field read, and a slot read on a struct against a standard map.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Variable/Variable_Instance.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <unordered_map>

namespace {

// The real instance record and its registered x.
int32_t SetUpX()
{
    if (Variable_BuiltinFind("x") < 0)
        Variable_RegisterInstanceBuiltins();
    return Variable_BuiltinFind("x");
}

void BM_BuiltinXThroughGetOnInstance(benchmark::State& state)
{
    const int32_t x = SetUpX();
    CInstance* instance = new CInstance(12.5f, 3.0f, 100000, -1, false);
    RValue out;
    for (auto _ : state) {
        Variable_GetOnInstance(instance, x, ARRAY_NO_INDEX, &out, false, 0);
        benchmark::DoNotOptimize(out.real);
    }
    delete instance;
}
BENCHMARK(BM_BuiltinXThroughGetOnInstance);

void BM_DirectFieldRead(benchmark::State& state)
{
    CInstance* instance = new CInstance(12.5f, 3.0f, 100000, -1, false);
    CInstance* volatile through = instance;
    for (auto _ : state) {
        double x = through->i_x;
        benchmark::DoNotOptimize(x);
    }
    delete instance;
}
BENCHMARK(BM_DirectFieldRead);

void BM_StructSlotThroughGetOnInstance(benchmark::State& state)
{
    ZRObjectBase* strukt = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const int32_t id = Variable_Instance_FindOrAdd("bench_hp");
    strukt->SetReal(id, 3.0, 7);
    RValue out;
    for (auto _ : state) {
        Variable_GetOnInstance(strukt, id, ARRAY_NO_INDEX, &out, false, 0);
        benchmark::DoNotOptimize(out.real);
    }
    strukt->Destroy(false);
}
BENCHMARK(BM_StructSlotThroughGetOnInstance);

// The same slot as a standard map from variable id to value would hold it.
void BM_StructSlotUnorderedMap(benchmark::State& state)
{
    std::unordered_map<int32_t, RValue> slots;
    const int32_t id = Variable_Instance_FindOrAdd("bench_hp");
    for (int32_t i = 0; i < 8; ++i)
        slots[100000 + i * 7].FromReal(i);
    slots[id].FromReal(3.0);
    RValue out;
    for (auto _ : state) {
        auto found = slots.find(id);
        if (found != slots.end())
            out = found->second;
        benchmark::DoNotOptimize(out.real);
    }
}
BENCHMARK(BM_StructSlotUnorderedMap);

// Reading and writing x through the table's getter and setter, against a
// direct field read and write.
void BM_BuiltinXReadWriteThroughTable(benchmark::State& state)
{
    const int32_t x = SetUpX();
    CInstance* instance = new CInstance(12.5f, 3.0f, 100000, -1, false);
    RValue out;
    RValue in = RValue::Real(12.5);
    for (auto _ : state) {
        Variable_BuiltinGet(instance, x, ARRAY_NO_INDEX, &out);
        in.real = out.real;
        Variable_BuiltinSet(instance, x, ARRAY_NO_INDEX, &in);
        benchmark::DoNotOptimize(out.real);
    }
    delete instance;
}
BENCHMARK(BM_BuiltinXReadWriteThroughTable);

void BM_DirectFieldReadWrite(benchmark::State& state)
{
    CInstance* instance = new CInstance(12.5f, 3.0f, 100000, -1, false);
    CInstance* volatile through = instance;
    for (auto _ : state) {
        double x = through->i_x;
        benchmark::DoNotOptimize(x);
        through->i_x = static_cast<float>(x);
        benchmark::ClobberMemory();
    }
    delete instance;
}
BENCHMARK(BM_DirectFieldReadWrite);

// An hspeed write (speed and direction recomputed) against the bare
// single-precision atan2 and sqrt it needs.
void BM_HSpeedWrite(benchmark::State& state)
{
    const int32_t hspeed = [] {
        SetUpX();
        return Variable_BuiltinFind("hspeed");
    }();
    CInstance* instance = new CInstance(0.0f, 0.0f, 100000, -1, false);
    instance->i_vspeed = 4.0f;
    RValue in = RValue::Real(3.0);
    double v = 3.0;
    for (auto _ : state) {
        v = v == 3.0 ? 3.5 : 3.0;  // a changed value every time
        in.real = v;
        Variable_BuiltinSet(instance, hspeed, ARRAY_NO_INDEX, &in);
        benchmark::DoNotOptimize(instance->i_speed);
    }
    delete instance;
}
BENCHMARK(BM_HSpeedWrite);

void BM_BareAtan2Sqrt(benchmark::State& state)
{
    volatile float h = 3.0f, vs = 4.0f;
    for (auto _ : state) {
        const float hv = h == 3.0f ? 3.5f : 3.0f;
        h = hv;
        float a = std::atan2(static_cast<float>(vs), hv) * 180.0f / 3.1415927f;
        float s = std::sqrt(hv * hv + vs * vs);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_BareAtan2Sqrt);

}  // namespace

BENCHMARK_MAIN();
