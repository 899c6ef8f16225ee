// Reading the built-in x through the access routine against a direct field
// read, and a slot read on a struct.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/Variable_Access.h"

#include <benchmark/benchmark.h>

namespace {

struct FakeInstance {
    double x = 12.5;
};
FakeInstance g_fake;

bool GetX(CInstance*, int32_t, RValue* out)
{
    out->FromReal(g_fake.x);
    return true;
}

int32_t SetUpX()
{
    if (Variable_BuiltinFind("x") < 0)
        Variable_AddBuiltin("x", GetX, nullptr, 0);
    return Variable_BuiltinFind("x");
}

void BM_BuiltinXThroughGetOnInstance(benchmark::State& state)
{
    const int32_t x = SetUpX();
    ZRObjectBase* instance = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    instance->objectKind = OBJECT_KIND_INSTANCE;
    RValue out;
    for (auto _ : state) {
        Variable_GetOnInstance(instance, x, ARRAY_NO_INDEX, &out, false, 0);
        benchmark::DoNotOptimize(out.real);
    }
    instance->objectKind = OBJECT_KIND_STRUCT;
    instance->Destroy(false);
}
BENCHMARK(BM_BuiltinXThroughGetOnInstance);

void BM_DirectFieldRead(benchmark::State& state)
{
    FakeInstance* volatile fake = &g_fake;
    for (auto _ : state) {
        double x = fake->x;
        benchmark::DoNotOptimize(x);
    }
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

}  // namespace

BENCHMARK_MAIN();
