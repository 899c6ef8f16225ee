// Event lookup against std::unordered_map, an iterator walk over one object
// family against a vector walk, and building the per-event object lists.
#include "Files/Base/Base_Console.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// The events of a busy object: create, destroy, alarms, the three steps,
// a few collisions, draw, draw GUI, user events and key presses.
std::vector<EventKey> BusyKeys()
{
    // Nineteen keys in all: 2 + 3 alarms + 3 steps + 4 collisions + 2 draws + 4 user events + 1
    // key press.
    std::vector<EventKey> keys;
    keys.push_back(EventKey_Make(EVENT_CREATE, 0));
    keys.push_back(EventKey_Make(EVENT_DESTROY, 0));
    for (int32_t a = 0; a < 3; ++a)
        keys.push_back(EventKey_Make(EVENT_ALARM, a));
    for (int32_t s = 0; s < 3; ++s)
        keys.push_back(EventKey_Make(EVENT_STEP, s));
    for (int32_t c : {3, 8, 12, 40})
        keys.push_back(EventKey_Make(EVENT_COLLISION, c));
    keys.push_back(EventKey_Make(EVENT_DRAW, 0));
    keys.push_back(EventKey_Make(EVENT_DRAW, 64));
    for (int32_t u = 10; u < 14; ++u)
        keys.push_back(EventKey_Make(EVENT_OTHER, u));
    keys.push_back(EventKey_Make(EVENT_KEYPRESS, 32));
    return keys;
}

// What the passes ask: every key that exists, and as many that do not.
std::vector<EventKey> QueryKeys()
{
    std::vector<EventKey> queries = BusyKeys();
    // Alarms 3 to 11 follow on from the 0 to 2 that BusyKeys adds, so these miss on the subtype
    // while their type is present. The draws from 72 to 78 below miss in the same way.
    for (int32_t s = 0; s < 9; ++s)
        queries.push_back(EventKey_Make(EVENT_ALARM, 3 + s));
    for (int32_t d = 72; d < 79; ++d)
        queries.push_back(EventKey_Make(EVENT_DRAW, d));
    // Misses on the type itself, as BusyKeys has no event of either type. The list ends with 19
    // keys that are found and 18 that are not.
    queries.push_back(EventKey_Make(EVENT_CLEANUP, 0));
    queries.push_back(EventKey_Make(EVENT_PRECREATE, 0));
    return queries;
}

// The one event that the objects and the map here point at. The lookups hand back its address, and
// static storage keeps that address good for the whole run.
CEvent s_event;

void BM_CObjectGetEvent(benchmark::State& state)
{
    // The library may call a benchmark function several times while it settles on an iteration
    // count, so each call builds its own table and frees it at the end.
    Object_InitTable();
    CObject* object = Object_Add("obj_busy");
    for (EventKey key : BusyKeys())
        object->AddEvent(EventKey_Type(key), EventKey_Subtype(key), &s_event);
    // Built ahead of the loop, so that making the keys is not timed.
    const std::vector<EventKey> queries = QueryKeys();
    for (auto _ : state)
        for (EventKey key : queries)
            benchmark::DoNotOptimize(object->GetEvent(EventKey_Type(key), EventKey_Subtype(key)));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
    Object_FreeAll();
}
BENCHMARK(BM_CObjectGetEvent);

void BM_UnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<uint64_t, CEvent*> map;
    for (EventKey key : BusyKeys())
        map[static_cast<uint64_t>(key)] = &s_event;
    const std::vector<EventKey> queries = QueryKeys();
    for (auto _ : state)
        for (EventKey key : queries) {
            // The key is taken apart and made again so that this side, like GetEvent, starts from
            // a separate type and subtype and pays for joining them.
            auto it = map.find(static_cast<uint64_t>(EventKey_Make(EventKey_Type(key), EventKey_Subtype(key))));
            // A miss gives end(), which must not be dereferenced, so it is turned into a null
            // pointer.
            benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}
BENCHMARK(BM_UnorderedMapFind);

// 10,000 instances of a parent and its two children, made in turn.
struct Family {
    // Owned here: the destructor deletes them.
    std::vector<CInstance*> instances;

    Family()
    {
        Console_SetStdoutEnabled(false);
        Object_InitTable();
        // Must be the first object in a fresh table: the children name their parent as index 0,
        // and the instances below use indices 0 to 2.
        Object_Add("obj_parent");
        Object_Add("obj_a")->m_parentindex = 0;
        Object_Add("obj_b")->m_parentindex = 0;
        // Linking reads the parent indices, so it comes after they are set.
        Object_LinkAll();
        // i % 3 deals the instances out in turn: 3,334 to the parent and 3,333 to each child, with
        // ids from 100000 to 109999.
        for (int32_t i = 0; i < 10000; ++i)
            instances.push_back(new CInstance(float(i), 0.0f, 100000 + i, i % 3, true));
    }
    ~Family()
    {
        // Instances go first, while the objects they were made from still exist.
        for (CInstance* instance : instances)
            delete instance;
        Object_FreeAll();
        Console_SetStdoutEnabled(true);
    }
};

void BM_IteratorWalkFamily(benchmark::State& state)
{
    Family f;
    for (auto _ : state) {
        float sum = 0.0f;
        // The walk ends at the first null from Current(). It asks for object 0 alone, and the
        // 10,000 items reported below count the children's instances as part of that walk.
        for (InstanceIterator it(0, nullptr, nullptr, false); CInstance* instance = it.Current(); it.Next())
            if (!(instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS))
                sum += instance->i_x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_IteratorWalkFamily);

void BM_VectorWalkFamily(benchmark::State& state)
{
    Family f;
    for (auto _ : state) {
        float sum = 0.0f;
        // Same test and same sum as the iterator walk, in order of creation, so the two differ
        // only in how the next instance is reached.
        for (CInstance* instance : f.instances)
            if (!(instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS))
                sum += instance->i_x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_VectorWalkFamily);

// 1,000 objects with a create, a step, an alarm, a draw and a collision
// each, every fourth a child of the one before.
void BM_ObjectListsBuild(benchmark::State& state)
{
    Console_SetStdoutEnabled(false);
    Object_InitTable();
    for (int32_t i = 0; i < 1000; ++i) {
        CObject* o = Object_Add(nullptr);
        // Object 3 is a child of 2, object 7 of 6, and so on. A parent always has i % 4 == 2 and
        // so no parent itself, which keeps the families one level deep. This takes the index of
        // each object to equal i.
        o->m_parentindex = i % 4 == 3 ? i - 1 : -1;
        o->AddEvent(EVENT_CREATE, 0, &s_event);
        o->AddEvent(EVENT_STEP, i % 3, &s_event);
        o->AddEvent(EVENT_ALARM, i % 12, &s_event);
        o->AddEvent(EVENT_DRAW, i % 2 ? 0 : 64, &s_event);
        // 7 and 1000 share no factor, so each object is the target of exactly one collision:
        // object 1 names 7 and object 143 names 1. Objects 0 and 500 name themselves.
        o->AddEvent(EVENT_COLLISION, (i * 7) % 1000, &s_event);
    }
    Object_LinkAll();
    // The lists are freed once, after the loop, so each build but the first runs with the previous
    // lists still in place.
    for (auto _ : state)
        ObjectLists_Build();
    ObjectLists_Free();
    Object_FreeAll();
    Console_SetStdoutEnabled(true);
}
BENCHMARK(BM_ObjectListsBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
