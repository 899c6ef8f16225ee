// One script read of an evaluation node's and of a playing sequence's
// property (the variable lookup finds the accessor on the shared prototype
// and calls its getter) against a plain variable read of a struct, all
// through Variable_GetOnInstance.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Sequence/Sequence_Instance.h"

#include <benchmark/benchmark.h>

namespace {

void ReadLoop(benchmark::State& state, ZRObjectBase* object, int32_t id)
{
    RValue out;
    for (auto _ : state) {
        Variable_GetOnInstance(object, id, ARRAY_NO_INDEX, &out, false, 0);
        benchmark::DoNotOptimize(out.real);
    }
    if (out.Kind() != VALUE_REAL)
        state.SkipWithError("the read gave no real");
}

void BM_EvalNodePosxAccessor(benchmark::State& state)
{
    auto* node = new TrackEvalNode();
    node->values.x = 12.5f;
    ReadLoop(state, node, Variable_Instance_FindOrAdd("posx"));
}
BENCHMARK(BM_EvalNodePosxAccessor);

void BM_InstanceHeadPositionAccessor(benchmark::State& state)
{
    auto* instance = new CSequenceInstance();
    instance->headPosition = 7.0f;
    ReadLoop(state, instance, Variable_Instance_FindOrAdd("headPosition"));
}
BENCHMARK(BM_InstanceHeadPositionAccessor);

void BM_PlainStructVariable(benchmark::State& state)
{
    ZRObjectBase* strukt = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const int32_t id = Variable_Instance_FindOrAdd("bench_posx");
    strukt->SetReal(id, 12.5, 7);
    ReadLoop(state, strukt, id);
    strukt->Destroy(false);
}
BENCHMARK(BM_PlainStructVariable);

}  // namespace

BENCHMARK_MAIN();
