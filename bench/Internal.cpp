// Struct and array literals against plain C++ allocation, and a with-block
// over a room against a plain walk of the room's list.
#include "PooledMain.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_With.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Counterpart for BM_NewQFLObjectEmpty: two doubles and a pointer, enough to give plain new and
// delete a small block to work on.
struct Small {
    double x = 0.0;
    double y = 0.0;
    void* link = nullptr;
};

void BM_NewQFLObjectEmpty(benchmark::State& state)
{
    for (auto _ : state) {
        RValue result = RValue::Undefined();
        F_NewQFLObject(result, nullptr, nullptr, 0, nullptr);
        benchmark::DoNotOptimize(result.obj);
        // Destroyed by hand on every pass, so the loop times creation and destruction together, as
        // BM_NewSmallStruct does with new and delete.
        result.obj->Destroy(false);
    }
}
BENCHMARK(BM_NewQFLObjectEmpty);

void BM_NewSmallStruct(benchmark::State& state)
{
    for (auto _ : state) {
        auto* made = new Small;
        // Lets the pointer escape; without it the compiler may drop the new and delete pair and
        // time an empty loop.
        benchmark::DoNotOptimize(made);
        delete made;
    }
}
BENCHMARK(BM_NewSmallStruct);

void BM_NewQFLArray8(benchmark::State& state)
{
    RValue values[8];
    for (int i = 0; i < 8; ++i)
        values[i] = RValue::Real(i);
    for (auto _ : state) {
        RValue result = RValue::Undefined();
        F_NewQFLArray(result, nullptr, nullptr, 8, values);
        benchmark::DoNotOptimize(result.arr);
        // The holder is reached through result.arr, so it must be fetched before FreeValue and
        // MakeUnset give that reference up; it is destroyed last.
        GCArrayThing* holder = result.arr->holder;
        result.FreeValue();
        result.MakeUnset();
        holder->Destroy(false);
    }
}
BENCHMARK(BM_NewQFLArray8);

void BM_VectorFill8(benchmark::State& state)
{
    RValue values[8];
    for (int i = 0; i < 8; ++i)
        values[i] = RValue::Real(i);
    for (auto _ : state) {
        std::vector<RValue> v;
        // Room for all 8 values up front keeps this to one allocation per pass, with no regrowth
        // in the timing.
        v.reserve(8);
        for (const RValue& value : values)
            v.push_back(value);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_VectorFill8);

// A room of 1,000 active instances of one object.
class RoomOfThousand {
public:
    // The object table is set up and given its object before the first instance is made. The
    // instances come from new and nothing here deletes them, so they stay for the whole run.
    RoomOfThousand()
    {
        Object_InitTable();
        Object_Add("obj_many");
        for (int32_t i = 0; i < 1000; ++i) {
            auto* instance = new CInstance(float(i), 0.0f, 100000 + i, 0, true);
            // BM_RoomListLoop1000 tests this bit and leaves out an instance that lacks it.
            instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
            InstanceMap_Add(instance);
            m_room.AddInstance(instance);
        }
        Room_SetCurrent(&m_room, 0);
    }
    CRoom m_room;
};

// Built on the first call and shared by both walks, so they cover the same 1,000 instances. The
// room is made current by address, so it has to outlive the benchmarks; a static does.
RoomOfThousand& Room()
{
    static RoomOfThousand room;
    return room;
}

void BM_WithAll1000(benchmark::State& state)
{
    // Called only for its effect: the room has to be filled and current before With_Begin runs.
    Room();
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    const RValue all = RValue::Real(-3);
    for (auto _ : state) {
        float sum = 0.0f;
        WithRecord w;
        // A count above zero means self already stands on the first instance, so the body runs
        // before With_Next moves on. With nothing to visit the body is skipped, and self is not
        // read while null.
        if (With_Begin(&w, &self, &other, &all) > 0)
            do {
                sum += self->i_x;
            } while (With_Next(&w, &self));
        // Before the call: a sum live across it is kept in an integer
        // register, and the moves to and from it lengthen the body's chain.
        benchmark::DoNotOptimize(sum);
        With_End(&w, &self, &other);
    }
}
BENCHMARK(BM_WithAll1000);

void BM_RoomListLoop1000(benchmark::State& state)
{
    CRoom& room = Room().m_room;
    for (auto _ : state) {
        float sum = 0.0f;
        for (CInstance* i = room.active.head; i; i = i->m_pNext)
            if ((i->m_Instflags & INSTANCE_FLAG_ACTIVE) && !(i->m_Instflags & INSTANCE_FLAGS_SKIP_PASS))
                sum += i->i_x;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RoomListLoop1000);

}  // namespace

QF_BENCHMARK_MAIN_WITH_POOLS()
