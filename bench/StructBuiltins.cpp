// Struct reads by name against a bare map probe, the method cache against
// making a function object, script_execute against a direct call, and
// variable_clone of a large tree against a hand-written copy.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Resource.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Each benchmark calls this first, because a filter may run any one of them alone. The library
// also calls a benchmark function several times while it settles the iteration count, so the guard
// keeps the tables from being filled twice.
void Register()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Math_RegisterFunctions();
    Resource_RegisterFunctions();
    Misc_RegisterFunctions();
}

RValue NewStruct()
{
    RValue s;
    Struct_New(&s);
    return s;
}

RValue Text(const char* t)
{
    RValue v;
    Value_InitString(&v, t);
    return v;
}

// The name is turned into a variable id, which is added if it is new. Any later lookup of the same
// name gives the same id, and BM_VariableMapFind relies on that.
void SetMember(const RValue& s, const char* name, const RValue& v)
{
    s.obj->SetValue(Variable_Instance_FindOrAdd(name), &v, 0);
}

// A struct with a few members, as game structs have them.
RValue Sample()
{
    RValue s = NewStruct();
    // Each member holds its own position in this list as a number, even "name", so "hp" is 2.
    const char* names[] = {"x", "y", "hp", "name", "speed", "target", "state", "timer"};
    for (int k = 0; k < 8; ++k)
        SetMember(s, names[k], RValue::Real(k));
    // Rooted so that a collection cannot take the struct while a benchmark still uses it.
    GC_AddToRootContainer(s.obj);
    return s;
}

void BM_StructGetByName(benchmark::State& state)
{
    Register();
    RValue s = Sample();
    RValue name = Text("hp");
    RValue* args[2] = {&s, &name};
    // The function's index is found before the loop, so only the call and the member lookup by
    // string are timed.
    const int32_t index = Code_FunctionFindBuiltin("struct_get");
    RValue result;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
        benchmark::DoNotOptimize(result.real);
    }
}
BENCHMARK(BM_StructGetByName);

// The floor under struct_get: a call through the function table with one
// string argument to a routine that does nothing.
void F_bench_nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

void BM_EmptyBuiltinStringArgument(benchmark::State& state)
{
    Register();
    // Added only when the lookup fails, since this function is entered more than once in a run.
    if (Code_FunctionFindBuiltin("bench_nothing") < 0)
        Function_Add("bench_nothing", F_bench_nothing, 1, false);
    RValue name = Text("hp");
    RValue* args[1] = {&name};
    const int32_t index = Code_FunctionFindBuiltin("bench_nothing");
    RValue result;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 1, index, args);
        benchmark::DoNotOptimize(result.kind);
    }
}
BENCHMARK(BM_EmptyBuiltinStringArgument);

// The floor for a struct read: the id is resolved beforehand and no call layer is involved, so
// only the map probe is left. The slot can be read without a check because Sample always sets
// "hp".
void BM_VariableMapFind(benchmark::State& state)
{
    Register();
    RValue s = Sample();
    const int32_t id = Variable_Instance_FindOrAdd("hp");
    // The map pointer can be held across the loop because nothing adds members to the struct
    // meanwhile.
    const VariableMap* map = s.obj->varMap;
    for (auto _ : state) {
        const RValue* slot = map->Find(id);
        benchmark::DoNotOptimize(slot->real);
    }
}
BENCHMARK(BM_VariableMapFind);

// Every pass asks for the same pair, undefined and the index of abs, so each pass after the first
// repeats a request already made. BM_NewFunctionObject gives the cost of building the object
// instead.
void BM_MethodCacheHit(benchmark::State& state)
{
    Register();
    RValue undefined = RValue::Undefined();
    RValue function = RValue::Real(Code_FunctionFindBuiltin("abs"));
    RValue* args[2] = {&undefined, &function};
    const int32_t index = Code_FunctionFindBuiltin("method");
    RValue result;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
        benchmark::DoNotOptimize(result.obj);
    }
}
BENCHMARK(BM_MethodCacheHit);

void BM_NewFunctionObject(benchmark::State& state)
{
    Register();
    const BuiltinFunction* abs = Code_FunctionGetBuiltin(Code_FunctionFindBuiltin("abs"));
    for (auto _ : state) {
        CScriptRef* made = Function_CreateNative(abs->routine, abs->argc, false);
        benchmark::DoNotOptimize(made);
        // Destroyed in the same pass so that objects do not pile up. The time therefore covers
        // both making and destroying one.
        made->Destroy(false);
    }
}
BENCHMARK(BM_NewFunctionObject);

// Calls abs on -3 through script_execute. BM_CallByIndex makes the same abs call without it, so
// the difference between the two is what script_execute adds.
void BM_ScriptExecute(benchmark::State& state)
{
    Register();
    RValue function = RValue::Real(Code_FunctionFindBuiltin("abs"));
    RValue value = RValue::Real(-3);
    RValue* args[2] = {&function, &value};
    const int32_t index = Code_FunctionFindBuiltin("script_execute");
    RValue result;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
        benchmark::DoNotOptimize(result.real);
    }
}
BENCHMARK(BM_ScriptExecute);

// The routine called directly, as the debug overlay calls it: the function
// index read and the dispatch, without the outer call layer.
void BM_ScriptExecuteRoutine(benchmark::State& state)
{
    Register();
    // The routine takes its arguments as one contiguous array of values, unlike
    // Function_CallByIndex, which takes an array of pointers.
    RValue args[2] = {RValue::Real(Code_FunctionFindBuiltin("abs")), RValue::Real(-3)};
    RValue result;
    for (auto _ : state) {
        F_script_execute(result, nullptr, nullptr, 2, args);
        benchmark::DoNotOptimize(result.real);
    }
}
BENCHMARK(BM_ScriptExecuteRoutine);

void BM_CallByIndex(benchmark::State& state)
{
    Register();
    RValue value = RValue::Real(-3);
    RValue* args[1] = {&value};
    const int32_t index = Code_FunctionFindBuiltin("abs");
    RValue result;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 1, index, args);
        benchmark::DoNotOptimize(result.real);
    }
}
BENCHMARK(BM_CallByIndex);

// ---- Deep copy of a 10,000-node tree ----

// Nodes {v, label, kids: [...]}, nine children each, breadth first.
RValue& Tree()
{
    // The kind of this static value tells whether the tree is already built: it becomes an object
    // only at the end, when node 0 is assigned.
    static RValue root;
    if (root.Kind() == VALUE_OBJECT)
        return root;
    GC_CreateRootContainer();
    std::vector<RValue> nodes;
    nodes.reserve(10000);
    // All nodes are made before any are linked, because the second loop refers to nodes with
    // higher numbers.
    for (int k = 0; k < 10000; ++k) {
        RValue node = NewStruct();
        SetMember(node, "v", RValue::Real(k));
        SetMember(node, "label", Text("node"));
        nodes.push_back(node);
    }
    for (int k = 0; k < 10000; ++k) {
        RValue kids;
        Value_MakeArray(&kids);
        // The children of node k are 9k + 1 to 9k + 9: node 0 has 1 to 9, node 1 has 10 to 18, and
        // node 1110 has 9991 to 9999. From node 1111 on the bound fails at once and kids stays an
        // empty array. Each node but the first has exactly one parent.
        for (int c = 0; c < 9 && k * 9 + c + 1 < 10000; ++c)
            ValueArray_Put(&kids, &nodes[static_cast<size_t>(k * 9 + c + 1)], nullptr, c);
        SetMember(nodes[static_cast<size_t>(k)], "kids", kids);
    }
    root = nodes[0];
    // Rooting node 0 is enough, since every other node can be reached from it through kids.
    GC_AddToRootContainer(root.obj);
    return root;
}

// The copy a programmer would write: new structs and arrays, members by id.
RValue HandCopy(const RValue& v)
{
    // Arrays and structs are rebuilt recursively, and any other value is returned as it is.
    // Objects already visited are not remembered, so the input must have no cycles, and a shared
    // object would be copied once for each reference. Tree has neither.
    if (v.Kind() == VALUE_ARRAY) {
        RValue made;
        Value_MakeArray(&made);
        // Goes from the last index down, so the first put already reaches the final length. An
        // empty array skips the loop.
        for (int32_t k = v.arr->length - 1; k >= 0; --k) {
            RValue element = HandCopy(v.arr->items[k]);
            ValueArray_Put(&made, &element, nullptr, k);
        }
        return made;
    }
    if (v.Kind() == VALUE_OBJECT) {
        RValue made = NewStruct();
        const VariableMap* map = v.obj->varMap;
        // A struct may have no map, hence the test in the condition. Buckets whose hash is zero or
        // less hold no member and are passed over. The key is already a variable id, so no name
        // lookup is needed.
        for (int32_t i = 0; map && i < map->bucketCount; ++i) {
            if (map->buckets[i].hash <= 0)
                continue;
            RValue member = HandCopy(*map->buckets[i].slot);
            made.obj->SetValue(map->buckets[i].key, &member, 0);
        }
        return made;
    }
    return v;
}

// Collects the garbage of the last copy outside the timed part.
void Collect(benchmark::State& state)
{
    state.PauseTiming();
    GC_CollectFull();
    state.ResumeTiming();
}

void BM_VariableClone10k(benchmark::State& state)
{
    Register();
    RValue& root = Tree();
    RValue* args[1] = {&root};
    const int32_t index = Code_FunctionFindBuiltin("variable_clone");
    for (auto _ : state) {
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, 1, index, args);
        benchmark::DoNotOptimize(result.obj);
        // The copy is let go before Collect runs, so that the collection can reclaim it. The
        // source tree stays, because it is rooted.
        result = RValue::Undefined();
        Collect(state);
    }
}
BENCHMARK(BM_VariableClone10k)->Unit(benchmark::kMicrosecond);

// Copies the same tree, and drops and collects the result in the same way as BM_VariableClone10k,
// so the two times can be compared directly.
void BM_HandCopy10k(benchmark::State& state)
{
    Register();
    RValue& root = Tree();
    for (auto _ : state) {
        RValue result = HandCopy(root);
        benchmark::DoNotOptimize(result.obj);
        result = RValue::Undefined();
        Collect(state);
    }
}
BENCHMARK(BM_HandCopy10k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
