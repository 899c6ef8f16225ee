// Calls of a trivial built-in: by function index against a direct call
// through a function pointer with the same argument copy, a call one
// argument short (padded), and through a bound method value.
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void Trivial(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.real = argc ? args[0].real + 1.0 : 0.0;
    result.kind = VALUE_REAL;
}

int32_t TrivialIndex()
{
    static const int32_t index = [] {
        Function_Add("bench_trivial", Trivial, 2, false);
        return Code_FunctionFindBuiltin("bench_trivial");
    }();
    return index;
}

BuiltinRoutine volatile g_routine = Trivial;

// The floor: the same bit-for-bit copy of the arguments and the result reset,
// then the routine through a pointer.
void BM_DirectCall(benchmark::State& state)
{
    RValue a = RValue::Real(1), b = RValue::Real(2);
    RValue* args[] = {&a, &b};
    RValue result;
    for (auto _ : state) {
        RValue copy[2];
        std::memcpy(static_cast<void*>(&copy[0]), args[0], sizeof(RValue));
        std::memcpy(static_cast<void*>(&copy[1]), args[1], sizeof(RValue));
        result.FreeValue();
        result.kind = VALUE_UNDEFINED;
        g_routine(result, nullptr, nullptr, 2, copy);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectCall);

// The routine alone, with the caller's values passed as they are.
void BM_DirectCallNoCopy(benchmark::State& state)
{
    RValue values[2] = {RValue::Real(1), RValue::Real(2)};
    RValue result;
    for (auto _ : state) {
        g_routine(result, nullptr, nullptr, 2, values);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectCallNoCopy);

void BM_CallByIndex(benchmark::State& state)
{
    const int32_t index = TrivialIndex();
    RValue a = RValue::Real(1), b = RValue::Real(2);
    RValue* args[] = {&a, &b};
    RValue result;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CallByIndex);

// One argument short of the registered two: the rest padded with undefined.
void BM_CallByIndexShort(benchmark::State& state)
{
    const int32_t index = TrivialIndex();
    RValue a = RValue::Real(1);
    RValue* args[] = {&a};
    RValue result;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 1, index, args);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CallByIndexShort);

void BM_CallBoundMethod(benchmark::State& state)
{
    ZRObjectBase* target = ZRObjectBase_New(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue methodArgs[2];
    methodArgs[0].FromObject(target);
    methodArgs[1] = RValue::Real(TrivialIndex());
    RValue method = RValue::Undefined();
    F_method(method, nullptr, nullptr, 2, methodArgs);
    RValue a = RValue::Real(1), b = RValue::Real(2);
    RValue* args[] = {&a, &b};
    RValue result;
    for (auto _ : state) {
        Function_CallValue(nullptr, nullptr, result, 2, method, args);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CallBoundMethod);

}  // namespace

BENCHMARK_MAIN();
