// The value type's hot paths against their plain C++ counterparts.
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// Size of one pass. Each array of 16-byte Plain16 records takes 1024 x 16 = 16 KB. The item counts
// multiply by this, so the reports give values per second, not passes.
constexpr int kValues = 1024;

// The baseline record: 8 + 4 + 4 = 16 bytes with no padding. It is trivially copyable and
// trivially destroyed, so a copy looks at neither flags nor kind and a release costs nothing.
struct Plain16 {
    double payload;
    uint32_t flags;
    uint32_t kind;
};

void BM_Plain16Copy(benchmark::State& state)
{
    std::vector<Plain16> src(kValues), dst(kValues);
    for (int i = 0; i < kValues; ++i)
        src[i] = {double(i), 0, 0};
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            dst[i] = src[i];
        // A compiler barrier between passes. It emits no instructions of its own, so it adds
        // nothing to the measured copy.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Plain16Copy);

// Both arrays hold reals before timing starts, so each assignment is a real written over a real.
// Replacing a string or an array is not measured here.
void BM_RealAssign(benchmark::State& state)
{
    std::vector<RValue> src(kValues), dst(kValues);
    for (int i = 0; i < kValues; ++i) {
        src[i] = RValue::Real(i);
        dst[i] = RValue::Real(0);
    }
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            dst[i] = src[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RealAssign);

// Builds copies in raw storage, so unlike assignment there is no old value to deal with. Each pass
// constructs over the objects of the last one without destroying them, which suits reals only: a
// value that owns something would leak on every pass.
void BM_RealCopyConstruct(benchmark::State& state)
{
    std::vector<RValue> src(kValues);
    for (int i = 0; i < kValues; ++i)
        src[i] = RValue::Real(i);
    // Static keeps the buffer off the stack, and the alignment is needed because a plain char
    // array guarantees none for the objects placed in it.
    alignas(16) static unsigned char raw[kValues * sizeof(RValue)];
    auto* dst = reinterpret_cast<RValue*>(raw);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            new (&dst[i]) RValue(src[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RealCopyConstruct);

// Copy construction into raw storage and release: what a temporary costs.
void BM_RealCopyRelease(benchmark::State& state)
{
    std::vector<RValue> src(kValues);
    for (int i = 0; i < kValues; ++i)
        src[i] = RValue::Real(i);
    alignas(16) static unsigned char raw[kValues * sizeof(RValue)];
    auto* dst = reinterpret_cast<RValue*>(raw);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            new (&dst[i]) RValue(src[i]);
        benchmark::ClobberMemory();
        // A second loop, after the barrier, so all 1024 copies exist at once before the first is
        // destroyed. Destroying each one straight after its construction would let the compiler
        // cancel the pair.
        for (int i = 0; i < kValues; ++i)
            dst[i].~RValue();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RealCopyRelease);

// Baseline for BM_RealCopyRelease. The source records are all zero, which does not matter because
// copying a Plain16 does not branch on its contents.
void BM_Plain16CopyRelease(benchmark::State& state)
{
    std::vector<Plain16> src(kValues);
    alignas(16) static unsigned char raw[kValues * sizeof(Plain16)];
    auto* dst = reinterpret_cast<Plain16*>(raw);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            new (&dst[i]) Plain16(src[i]);
        benchmark::ClobberMemory();
        // Stands where the destroy loop's barrier is in the RValue version. Plain16 has a trivial
        // destructor, so there is no loop to write between the two.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Plain16CopyRelease);

// One copy and one release per iteration, with no item count, so the time per iteration is the
// figure to read. The original outlives the loop, so no copy is the last holder of the text.
void BM_StringCopyRelease(benchmark::State& state)
{
    RValue s;
    Value_InitString(&s, "a string value");
    for (auto _ : state) {
        RValue copy(s);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StringCopyRelease);

// Counterpart of BM_StringCopyRelease: the copy raises the count from 1 to 2 and the end of the
// body lowers it to 1 again. The characters are not copied.
void BM_SharedPtrCopyRelease(benchmark::State& state)
{
    auto p = std::make_shared<std::string>("a string value");
    for (auto _ : state) {
        std::shared_ptr<std::string> copy(p);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SharedPtrCopyRelease);

// Reads the payload without looking at the kind, which is valid only because every argument was
// made with RValue::Real. It is the floor for BM_ArgGetReal, which reads the same inputs through
// the accessor.
void BM_DirectDoubleLoad(benchmark::State& state)
{
    std::vector<RValue> args(kValues);
    for (int i = 0; i < kValues; ++i)
        args[i] = RValue::Real(i * 0.5);
    std::vector<double> out(kValues);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            out[i] = args[i].real;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DirectDoubleLoad);

void BM_ArgGetReal(benchmark::State& state)
{
    std::vector<RValue> args(kValues);
    for (int i = 0; i < kValues; ++i)
        args[i] = RValue::Real(i * 0.5);
    std::vector<double> out(kValues);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            out[i] = Arg_GetReal(args.data(), i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ArgGetReal);

void BM_ArgGetInt32(benchmark::State& state)
{
    std::vector<RValue> args(kValues);
    for (int i = 0; i < kValues; ++i)
        args[i] = RValue::Real(i * 0.5);
    std::vector<int32_t> out(kValues);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            out[i] = Arg_GetInt32(args.data(), i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ArgGetInt32);

// Baseline for BM_ArgGetInt32 on the same inputs. The cast truncates, so i = 3 gives 1.5 and
// stores 1. The largest input is 1023 x 0.5 = 511.5, well inside int32_t, where an out-of-range
// cast would be undefined.
void BM_DirectDoubleToInt32(benchmark::State& state)
{
    std::vector<RValue> args(kValues);
    for (int i = 0; i < kValues; ++i)
        args[i] = RValue::Real(i * 0.5);
    std::vector<int32_t> out(kValues);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            out[i] = static_cast<int32_t>(args[i].real);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DirectDoubleToInt32);

// Covers a plain fraction, a sign with an exponent, integers, leading zeros after the point and a
// longer number. Both parsers' item counts use a literal 6, which must change with the length of
// this list.
const char* const kNumbers[] = {"3.14159", "-2.5e10", "42", "0.000123", "1234567.875", "7"};

void BM_TryParseReal(benchmark::State& state)
{
    for (auto _ : state) {
        for (const char* t : kNumbers) {
            double d;
            benchmark::DoNotOptimize(String_TryParseReal(t, &d));
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_TryParseReal);

void BM_Strtod(benchmark::State& state)
{
    for (auto _ : state) {
        for (const char* t : kNumbers) {
            char* end;
            double d = std::strtod(t, &end);
            benchmark::DoNotOptimize(d);
            benchmark::DoNotOptimize(end);
        }
    }
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_Strtod);

constexpr int kPushes = 1000000;

// array_push: the grow-by-half flag, a store at the length each time.
void BM_ArrayPush(benchmark::State& state)
{
    for (auto _ : state) {
        RValue a;
        Value_MakeArray(&a);
        // Set before the first store, so it is in place for every growth of the array.
        a.arr->flags |= ARRAY_FLAG_GROW_BY_HALF;
        RValue v = RValue::Real(1);
        for (int i = 0; i < kPushes; ++i) {
            v.real = i;
            // The length is read again for each store: index 0 on the empty array, then 1, and so
            // on, one past the last element each time. Only the payload of v changes between
            // stores; it stays a real.
            Value_SetElement(&a, &v, nullptr, a.arr->length);
        }
        benchmark::DoNotOptimize(a.arr->items);
        // Fetched before the array value is overwritten, since a no longer leads to it afterwards.
        // The teardown is inside the timed loop, as the vector's destructor is in
        // BM_VectorPushBack.
        GCArrayThing* holder = a.arr->holder;
        a = RValue::Undefined();
        delete holder;
    }
    state.SetItemsProcessed(state.iterations() * kPushes);
}
BENCHMARK(BM_ArrayPush)->Unit(benchmark::kMillisecond);

// There is no reserve, so reallocation is part of the cost. With libstdc++ the capacity doubles
// from 1 to 1,048,576, which is 21 allocations for the million records.
void BM_VectorPushBack(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Plain16> v;
        for (int i = 0; i < kPushes; ++i)
            v.push_back({double(i), 0, 0});
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kPushes);
}
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);

// libstdc++ counts shared_ptr references without atomics while the process
// has one thread; the runner always has several, so this is the fair figure.
void BM_SharedPtrCopyReleaseThreaded(benchmark::State& state)
{
    std::thread([] {}).join();
    auto p = std::make_shared<std::string>("a string value");
    for (auto _ : state) {
        std::shared_ptr<std::string> copy(p);
        benchmark::DoNotOptimize(copy);
    }
}
// Keep this registration last. Benchmarks run in registration order by default, and the thread
// started here could change how shared_ptr counts in any that follow, including
// BM_SharedPtrCopyRelease.
BENCHMARK(BM_SharedPtrCopyReleaseThreaded);

}  // namespace

BENCHMARK_MAIN();
