// The interpreter's arithmetic, calls and with-blocks against the same work
// done by compiled code: a counting loop, one `add` of two values, a built-in
// called through the prepared and the general call, and a with-block.
#include "BytecodeAssembler.h"

#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Arith.h"
#include "Files/Code/VM_Call.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_With.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_With.h"
#include "Files/Room/Room_Main.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using A = BytecodeAssembler;

constexpr int32_t kLocal = 100001;

// The CCode points into words, so the vector must stay unchanged while the block can run.
struct Code {
    std::vector<uint32_t> words;
    CCode* code;
    explicit Code(std::vector<uint32_t> w, int32_t locals = 4) : words(std::move(w))
    {
        code = new CCode(0x7FFFFF00, 0);
        code->name = "bench";
        code->bytecode = new VMBuffer();
        code->bytecode->code = words.data();
        code->bytecode->size = int32_t(4 * words.size());
        code->localsCount = locals;
    }
    ~Code() { delete code; }
};

// i = 0; while (i < n) i = i + 1: nine instructions an iteration (push.l,
// push.i, set, bf, push.l, push.i, add, the prepared store, b).
constexpr int32_t kLoopCount = 10000000;
constexpr int32_t kLoopInstructions = 9;

void BM_CountingLoop(benchmark::State& state)
{
    A a;
    // Gives the local a value before the first test reads it.
    a.PushImm(0).Conv(A::I, A::V).Pop(A::V, A::V, -7, A::Ref(kLocal));
    // The test stands at the top and so runs once more than the body: 10,000,001 tests for
    // 10,000,000 steps.
    a.Label("top").PushLocal(kLocal).PushI(kLoopCount).Set(A::I, A::V, 1).Branch("bf", "done");
    a.PushLocal(kLocal).PushI(1).Arith("add", A::I, A::V).Pop(A::V, A::V, -7, A::Ref(kLocal)).Branch("b", "top");
    a.Label("done");
    Code c(a.Finish());
    for (auto _ : state)
        VM_ExecCode(c.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // Counts 10,000,000 * 9 = 90,000,000 instructions a pass. The setup and the last, failing test
    // are left out.
    state.SetItemsProcessed(state.iterations() * int64_t(kLoopCount) * kLoopInstructions);
}
BENCHMARK(BM_CountingLoop)->Unit(benchmark::kMillisecond);

void BM_CountingLoopNative(benchmark::State& state)
{
    // Volatile makes each test load the bound again, so the loop cannot be replaced by its end
    // value.
    volatile int32_t bound = kLoopCount;
    for (auto _ : state) {
        // A double holds each whole number up to 10,000,000 exactly, so the loop ends after
        // precisely that many steps.
        double i = 0;
        while (i < bound)
            i = i + 1;
        benchmark::DoNotOptimize(i);
    }
    // Uses the interpreter's instruction count although no bytecode runs, so equal work gives
    // comparable rates.
    state.SetItemsProcessed(state.iterations() * int64_t(kLoopCount) * kLoopInstructions);
}
BENCHMARK(BM_CountingLoopNative)->Unit(benchmark::kMillisecond);

// One `add` of two `.v` reals against the plain double add.
void BM_AddValues(benchmark::State& state)
{
    alignas(16) uint8_t stack[64];
    const RValue a = RValue::Real(1.25);
    const RValue b = RValue::Real(1.5);
    VMExec vm{};
    double sum = 0;
    for (auto _ : state) {
        // Both operands are written again on each pass, since the sum comes back in the same stack
        // area. sp starts at a, with b 16 bytes above.
        std::memcpy(stack + 16, static_cast<const void*>(&a), 16);
        std::memcpy(stack + 32, static_cast<const void*>(&b), 16);
        uint8_t* sp = DoAdd(0x0C550000u, stack + 16, nullptr, &vm);
        double r;
        // The first 8 bytes of the result are the real itself: 1.25 + 1.5 = 2.75.
        std::memcpy(&r, sp, 8);
        sum += r;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_AddValues);

void BM_AddNative(benchmark::State& state)
{
    // Volatile keeps the add from being folded into a constant.
    volatile double x = 1.25;
    volatile double y = 1.5;
    double sum = 0;
    for (auto _ : state) {
        sum += x + y;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_AddNative);

// 1,000 calls of a built-in with two arguments.
void Nothing(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(1); }

void RunCalls(benchmark::State& state, bool general)
{
    // Both call benchmarks come through here, and each may be entered more than once in a process,
    // so the built-in is added only if the lookup finds none.
    if (Code_FunctionFindBuiltin("bench_nothing") < 0)
        Function_Add("bench_nothing", Nothing, 2, false);
    const int32_t id = Code_FunctionFindBuiltin("bench_nothing");
    A a;
    for (int i = 0; i < 1000; ++i)
        a.PushImm(1).Conv(A::I, A::V).PushImm(2).Conv(A::I, A::V).Call(id, 2).Popz(A::V);
    Code c(a.Finish());
    // Fills the handler table first, so that the general form can then replace entries in it.
    c.code->bytecode->Prepare();
    // Each call takes six instructions with the call itself fifth: i runs 4, 10, up to 5998, which
    // replaces 1,000 handlers.
    if (general)
        for (int32_t i = 4; i < 6000; i += 6)
            c.code->bytecode->handlers[i] = DoCall;
    for (auto _ : state)
        VM_ExecCode(c.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_CallBuiltinFast(benchmark::State& state) { RunCalls(state, false); }
void BM_CallBuiltinGeneral(benchmark::State& state) { RunCalls(state, true); }
BENCHMARK(BM_CallBuiltinFast);
BENCHMARK(BM_CallBuiltinGeneral);

// A with-block over the 1,000 instances of one object, empty body.
struct Instances {
    CRoom room;
    std::vector<CInstance*> all;
    Instances()
    {
        // Starts from an empty object table, because both with-benchmarks name obj_bench by the
        // number 0.
        Object_FreeAll();
        Object_Add("obj_bench");
        Object_LinkAll();
        for (int32_t i = 0; i < 1000; ++i) {
            // Ids run from 100000 to 100999, so no two instances share one in the instance map.
            auto* instance = new CInstance(0, 0, 100000 + i, 0, true);
            instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
            InstanceMap_Add(instance);
            room.AddInstance(instance);
            all.push_back(instance);
        }
        // The room becomes current only once all its instances are in.
        Room_SetCurrent(&room, 0);
        // Gives the interpreter the routine that gathers instances for a with-block, so it has to
        // be set before the bytecode runs.
        VM_SetWithCollector(With_CollectForBytecode);
    }
    ~Instances()
    {
        // Undone in the reverse order: the room stops being current, then gives up its instances,
        // and only then are the map and the objects freed.
        Room_SetCurrent(nullptr, -1);
        for (CInstance* i : all)
            room.RemoveInstance(i);
        InstanceMap_FreeAll();
        Object_FreeAll();
    }
};

void BM_WithBytecode(benchmark::State& state)
{
    Instances world;
    A a;
    // Both labels mark the same spot, so the body is empty and popenv branches back to itself
    // while instances remain.
    a.PushE(0).Branch("pushenv", "end").Label("body").Label("end").Branch("popenv", "body");
    Code c(a.Finish());
    for (auto _ : state)
        VM_ExecCode(c.code, world.all[0], nullptr, nullptr, nullptr, 0, nullptr);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WithBytecode);

void BM_WithCompiled(benchmark::State& state)
{
    Instances world;
    const RValue target = RValue::Real(0);
    int64_t visits = 0;
    for (auto _ : state) {
        // Set again on each pass, because With_Begin and With_Next take self by address and can
        // change it.
        CInstance* self = world.all[0];
        CInstance* other = nullptr;
        WithRecord w;
        // A result above 0 means self is already the first instance, so the body runs before
        // With_Next is asked for another.
        if (With_Begin(&w, &self, &other, &target) > 0)
            do {
                ++visits;
                benchmark::DoNotOptimize(self);
            } while (With_Next(&w, &self));
        // Runs even when With_Begin finds no instance, so each begin is paired with an end.
        With_End(&w, &self, &other);
    }
    benchmark::DoNotOptimize(visits);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WithCompiled);

}  // namespace

BENCHMARK_MAIN();
