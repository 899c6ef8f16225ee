// The bytecode interpreter's dispatch, its prepared store, the compare
// instruction and the once-per-block check and preparation.
#include "BytecodeAssembler.h"

#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_Verify.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using A = BytecodeAssembler;

// These ids serve both as bytecode operands and in the native loop's slot lookups, so both
// versions touch the same variables.
constexpr int32_t kLocalA = 100001;
constexpr int32_t kLocalB = 100002;
constexpr int32_t kGlobal = 100003;

// Keeps the words alive for the CCode that points into them. The vector must not be resized while
// the block can still run.
struct Code {
    std::vector<uint32_t> words;
    CCode* code;
    explicit Code(std::vector<uint32_t> w, int32_t locals) : words(std::move(w))
    {
        code = new CCode(0x7FFFFF00, 0);
        code->name = "bench";
        code->bytecode = new VMBuffer();
        code->bytecode->code = words.data();
        // The size is in bytes, four to a word.
        code->bytecode->size = int32_t(4 * words.size());
        code->localsCount = locals;
    }
    ~Code() { delete code; }
};

// Makes the global object only if there is none yet, then sets kGlobal to 2 on each call, so the
// reads in the benchmarks find the slot.
void EnsureGlobal()
{
    if (!g_pGlobalObject)
        GC_SetGlobalObject(ZRObjectBase_New(8, VALUE_UNSET, OBJECT_KIND_STRUCT));
    *ZRObjectBase_SlotForWrite(g_pGlobalObject, kGlobal) = RValue::Real(2);
}

// Groups of 7 instructions up to 10,000: push.l, popz, push.i, conv to a
// value, the prepared store to a local, push.g, popz.
std::vector<uint32_t> DispatchBlock(int32_t* instructions)
{
    A a;
    // Stores 0 in the first local, because each group begins by reading it.
    a.PushImm(0).Conv(A::I, A::V).Pop(A::V, A::V, -7, A::Ref(kLocalA));
    int32_t n = 3;
    // Adds only whole groups: 1,428 of them give 3 + 7 * 1428 = 9999 instructions, and one more
    // would make 10006.
    while (n + 7 <= 10000) {
        a.PushLocal(kLocalA).Popz(A::V).PushImm(1).Conv(A::I, A::V).Pop(A::V, A::V, -7, A::Ref(kLocalB));
        a.PushGlobal(kGlobal).Popz(A::V);
        n += 7;
    }
    *instructions = n;
    return a.Finish();
}

void BM_Dispatch(benchmark::State& state)
{
    EnsureGlobal();
    int32_t count = 0;
    Code c(DispatchBlock(&count), 4);
    for (auto _ : state)
        VM_ExecCode(c.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Dispatch);

// The same steps in C++ over values.
void BM_DispatchNative(benchmark::State& state)
{
    EnsureGlobal();
    // The division rounds down to the same 1,428 groups that DispatchBlock builds.
    const int32_t groups = (10000 - 3) / 7;
    for (auto _ : state) {
        // Made and destroyed on each pass, so the cost of a fresh locals object is part of the
        // time.
        ZRObjectBase* locals = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
        *ZRObjectBase_SlotForWrite(locals, kLocalA) = RValue::Real(0);
        for (int32_t i = 0; i < groups; ++i) {
            RValue a = *locals->FindSlot(kLocalA);
            // Nothing uses the loaded value, so this keeps the load, much as the bytecode pushes a
            // value only to drop it.
            benchmark::DoNotOptimize(a);
            *ZRObjectBase_SlotForWrite(locals, kLocalB) = RValue::Real(1);
            RValue g = *g_pGlobalObject->FindSlot(kGlobal);
            benchmark::DoNotOptimize(g);
        }
        locals->Destroy(false);
    }
    state.SetItemsProcessed(state.iterations() * (3 + 7 * groups));
}
BENCHMARK(BM_DispatchNative);

// Stores to a local: the prepared form against the general pop.
std::vector<uint32_t> StoreBlock()
{
    A a;
    for (int i = 0; i < 1000; ++i)
        a.PushImm(1).Conv(A::I, A::V).Pop(A::V, A::V, -7, A::Ref(kLocalA));
    return a.Finish();
}

// The same values taken off by popz: what the stores cost is the difference.
std::vector<uint32_t> StoreBaselineBlock()
{
    A a;
    for (int i = 0; i < 1000; ++i)
        a.PushImm(1).Conv(A::I, A::V).Popz(A::V);
    return a.Finish();
}

void BM_StoreBaseline(benchmark::State& state)
{
    Code c(StoreBaselineBlock(), 4);
    for (auto _ : state)
        VM_ExecCode(c.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StoreBaseline);

// Both forms run the same words; only the handlers of the stores differ.
void RunStores(benchmark::State& state, bool general)
{
    Code c(StoreBlock(), 4);
    // Must come before the change below, which overwrites entries of the handler table that
    // Prepare fills.
    c.code->bytecode->Prepare();
    // The index counts instructions, and the store is the third of each three: i runs 2, 5, up to
    // 2999, which replaces 1,000 handlers.
    if (general)
        for (int32_t i = 2; i < 3000; i += 3)
            c.code->bytecode->handlers[i] = DoPop;
    for (auto _ : state)
        VM_ExecCode(c.code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // One item is a store with its push and conv. Take off the time of BM_StoreBaseline to get the
    // store alone.
    state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_StoreLocalPrepared(benchmark::State& state) { RunStores(state, false); }
void BM_StoreLocalGeneral(benchmark::State& state) { RunStores(state, true); }
BENCHMARK(BM_StoreLocalPrepared);
BENCHMARK(BM_StoreLocalGeneral);

// DoSet of two `.v` reals against the plain comparison with the epsilon.
void BM_SetValues(benchmark::State& state)
{
    uint8_t stack[64];
    const RValue a = RValue::Real(1.25);
    const RValue b = RValue::Real(1.5);
    VMExec vm{};
    int64_t truths = 0;
    for (auto _ : state) {
        // Laid out again on each pass, because the result is written to the same stack area.
        // Values take 16 bytes, and sp starts at a with b just above it.
        std::memcpy(stack + 16, &a, 16);
        std::memcpy(stack + 32, &b, 16);
        uint8_t* sp = DoSet(0x15550100u, stack + 16, nullptr, &vm);
        int32_t r;
        // The result is read as a 4-byte integer at the returned stack pointer, not as a full
        // value.
        std::memcpy(&r, sp, 4);
        truths += r;
    }
    benchmark::DoNotOptimize(truths);
}
BENCHMARK(BM_SetValues);

void BM_SetNative(benchmark::State& state)
{
    // Volatile forces both loads on each pass, so the comparison cannot be worked out at compile
    // time.
    volatile double x = 1.25;
    volatile double y = 1.5;
    int64_t truths = 0;
    for (auto _ : state) {
        // b's value less a's: 1.5 - 1.25 = 0.25, which is not below -MathEpsilon, so each pass
        // adds 0.
        const double d = y - x;
        truths += d < -MathEpsilon;
        benchmark::DoNotOptimize(truths);
    }
}
BENCHMARK(BM_SetNative);

// The once-per-block work over 64 KB against copying the block.
std::vector<uint32_t> BigBlock()
{
    A a;
    // Starts another round only while the offset is more than 32 bytes below 65536.
    while (a.Offset() + 32 < 65536)
        a.PushImm(1).Conv(A::I, A::V).Pop(A::V, A::V, -7, A::Ref(kLocalA)).PushD(2).Popz(A::D);
    return a.Finish();
}

void BM_VerifyAndPrepare64K(benchmark::State& state)
{
    std::vector<uint32_t> words = BigBlock();
    const int32_t start = 0;
    VMVerifyContext context;
    // The context holds a pointer to start, so start has to live as long as the context is used.
    context.starts = &start;
    context.startCount = 1;
    for (auto _ : state) {
        VMVerifyFault fault;
        const bool ok = VM_VerifyBlock(words.data(), int32_t(4 * words.size()), context, &fault);
        benchmark::DoNotOptimize(ok);
        // A new buffer on each pass, so Prepare cannot reuse earlier work. It borrows the words,
        // which outlive it.
        VMBuffer buffer;
        buffer.code = words.data();
        buffer.size = int32_t(4 * words.size());
        buffer.Prepare();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(4 * words.size()));
}
BENCHMARK(BM_VerifyAndPrepare64K);

// The check alone; the time of BM_VerifyAndPrepare64K less this one is roughly the cost of
// preparing.
void BM_Verify64K(benchmark::State& state)
{
    std::vector<uint32_t> words = BigBlock();
    const int32_t start = 0;
    VMVerifyContext context;
    context.starts = &start;
    context.startCount = 1;
    for (auto _ : state) {
        VMVerifyFault fault;
        const bool ok = VM_VerifyBlock(words.data(), int32_t(4 * words.size()), context, &fault);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(4 * words.size()));
}
BENCHMARK(BM_Verify64K);

void BM_Memcpy64K(benchmark::State& state)
{
    std::vector<uint32_t> words = BigBlock();
    std::vector<uint32_t> copy(words.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), words.data(), 4 * words.size());
        // Nothing in the loop reads the copy, so the compiler is told that memory may be read
        // here.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(4 * words.size()));
}
BENCHMARK(BM_Memcpy64K);

}  // namespace

BENCHMARK_MAIN();
