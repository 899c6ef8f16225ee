// The collector's test fixture: a global object in generation 4 as the
// root, a root container hanging from it, and every object that other tests
// left in the table kept old and rooted for the duration, so that these
// collections only ever see what the test made.
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Platform/Platform_Thread.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

namespace {

class GCTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_SetMain();
        GC_ClearGenerations();
        // Shared prototypes first, so that they are among the kept objects.
        Object_InitFunctionPrototype();
        Struct_SharedPrototype();
        ForgetFreedElements();
        // Objects other tests left in the table are kept out of reach of
        // these collections: old, and rooted for the duration.
        kept.clear();
        for (int32_t s = 0; s < g_GCSlotTable.capacity; ++s)
            if (ZRObjectBase* o = g_GCSlotTable.entries[s]) {
                kept.push_back({o, o->gcGeneration, o->objectFlags});
                o->gcGeneration = 4;
                g_GCGenerations[4].Remember(o);
                g_GCGenerations[4].ExtendSlotRange(s);
            }
        Code_SetGCSettings(GCSettings{});
        Code_SetGCMultithreaded(false);
        // The generation an earlier test's collections chose next, and what
        // its stores touched, would pick these collections' generation.
        GCStatus idle{};
        idle.state = GC_STATE_IDLE;
        Code_SetGCStatus(idle);
        Code_SetGCOldestTouchedGeneration(-1);
        GC_SetActive(true);
        GC_SetNewObjectGeneration(4);
        global = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
        g_GCGenerations[4].Remember(global);
        GC_SetGlobalObject(global);
        GC_CreateRootContainer();
        GC_SetNewObjectGeneration(0);
    }
    void TearDown() override
    {
        GC_StopThread();
        // Nothing is reachable any more: a full collection frees every object made.
        global->Destroy(false);
        for (GCGeneration& g : g_GCGenerations)
            g.RemoveObject(global);
        GC_Reset();
        GC_SetEnabled(true);
        GC_Collect(4);
        GC_ClearGenerations();
        GC_SetActive(false);
        for (const Kept& k : kept) {
            k.object->gcGeneration = k.generation;
            k.object->objectFlags = k.flags;
        }
        ShimFake_UseFakeClock(false);
    }
    // With the collector off, setters delete what they drop (tracks, keys)
    // while arrays an earlier test read or wrote may still name it: such
    // elements of leftover arrays are cleared, so that marking the kept
    // objects never reaches freed memory. Only the table is read, never a
    // freed object.
    static void ForgetFreedElements()
    {
        std::unordered_set<ZRObjectBase*> live;
        for (int32_t s = 0; s < g_GCSlotTable.capacity; ++s)
            if (ZRObjectBase* o = g_GCSlotTable.entries[s])
                live.insert(o);
        for (ZRObjectBase* o : live) {
            if (o->objectKind != OBJECT_KIND_ARRAY_HOLDER)
                continue;
            const ValueArray* record = static_cast<const GCArrayThing*>(o)->record;
            for (int32_t i = 0; record && record->items && i < record->length; ++i) {
                RValue& item = record->items[i];
                // Written in place: an assignment would look at the freed referent.
                if (item.Kind() == VALUE_OBJECT && item.obj && !live.count(item.obj)) {
                    item.v64 = 0;
                    item.kind = VALUE_UNDEFINED;
                }
            }
        }
    }
    static bool Alive(ZRObjectBase* o) { return o->gcSlot >= 0 && g_GCSlotTable.At(o->gcSlot) == o; }
    ZRObjectBase* Make() { return ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT); }

    // A random graph; some objects stored into the global object.
    void MakeGraph(int n, uint32_t seed)
    {
        std::mt19937 rng(seed);
        objects.clear();
        for (int i = 0; i < n; ++i)
            objects.push_back(Make());
        for (int i = 0; i < n; ++i) {
            const int edges = int(rng() % 3);
            for (int e = 0; e < edges; ++e)
                objects[i]->SetObject(e, objects[rng() % n], 0);
        }
        for (int r = 0; r < 20; ++r)
            global->SetObject(r, objects[rng() % n], 0);
    }
    std::unordered_set<ZRObjectBase*> Reachable()
    {
        std::unordered_set<ZRObjectBase*> seen;
        std::vector<ZRObjectBase*> stack{global};
        while (!stack.empty()) {
            ZRObjectBase* o = stack.back();
            stack.pop_back();
            if (!seen.insert(o).second || !o->varMap)
                continue;
            for (int32_t i = 0; i < o->varMap->bucketCount; ++i)
                if (o->varMap->buckets[i].hash != 0 && (o->varMap->buckets[i].slot->kind & KIND_MASK) == VALUE_OBJECT)
                    stack.push_back(o->varMap->buckets[i].slot->obj);
        }
        return seen;
    }
    void ExpectLiveSetIs(const std::unordered_set<ZRObjectBase*>& reachable)
    {
        int wrong = 0;
        for (ZRObjectBase* o : objects)
            wrong += Alive(o) != (reachable.count(o) != 0);
        EXPECT_EQ(wrong, 0);
    }
    void ExpectSlotsConsistent()
    {
        for (int32_t s = 0; s < g_GCSlotTable.capacity; ++s) {
            ZRObjectBase* o = g_GCSlotTable.entries[s];
            const bool bit = (g_GCSlotTable.occupancy[s >> 5] >> (s & 31)) & 1u;
            ASSERT_EQ(bit, o != nullptr) << s;
            if (!o)
                continue;
            ASSERT_EQ(o->gcSlot, s);
            const GCGeneration& g = g_GCGenerations[o->gcGeneration];
            ASSERT_TRUE(s >= g.lowestSlot && s <= g.highestSlot) << s;
        }
    }

    struct Kept {
        ZRObjectBase* object;
        int32_t generation;
        uint32_t flags;
    };
    std::vector<Kept> kept;
    ZRObjectBase* global = nullptr;
    std::vector<ZRObjectBase*> objects;
};

}  // namespace
