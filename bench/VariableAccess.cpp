// Reading the built-in x of an instance through the access routine against
// a direct field read, and a slot read on a struct against a standard map.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Variable/Variable_Access.h"
#include "Files/Variable/Variable_Builtin.h"
#include "Files/Variable/Variable_Instance.h"

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
