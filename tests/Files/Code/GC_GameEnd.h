// A game's load (Runner_GameLoadFromMemory) starts the collector with a global
// object and a root container, and they outlive the test that loaded it: a
// later test's collection then frees objects the collector never saw rooted.
// GameCollector notes what the collector holds before the load; End drops
// the global object and root container as a run's end does, frees what the
// game made in one full collection (what was there before is kept through
// it, old and remembered, for its own test to free) and turns the collector
// off again. End does nothing when the collector ran before Begin.
#pragma once

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"

#include <unordered_set>
#include <vector>

class GameCollector {
public:
    void Begin()
    {
        m_wasActive = g_GCActive;
        m_before.clear();
        for (int32_t slot = 0; slot < g_GCSlotTable.capacity; ++slot)
            if (ZRObjectBase* object = g_GCSlotTable.entries[slot])
                m_before.insert(object);
    }
    void End()
    {
        if (m_wasActive || !g_GCActive)
            return;
        struct Kept {
            ZRObjectBase* object;
            int32_t generation;
            uint32_t flags;
        };
        std::vector<Kept> kept;
        for (int32_t slot = 0; slot < g_GCSlotTable.capacity; ++slot) {
            ZRObjectBase* object = g_GCSlotTable.entries[slot];
            if (!object || !m_before.count(object))
                continue;
            kept.push_back({object, object->gcGeneration, object->objectFlags});
            object->gcGeneration = GC_GENERATIONS - 1;
            g_GCGenerations[GC_GENERATIONS - 1].Remember(object);
            g_GCGenerations[GC_GENERATIONS - 1].ExtendSlotRange(slot);
        }
        GC_Reset();
        GC_CollectFull();
        ZRObjectBase_FreePools();
        GC_ClearGenerations();
        GC_SetActive(false);
        for (const Kept& k : kept) {
            k.object->gcGeneration = k.generation;
            k.object->objectFlags = k.flags;
        }
        m_before.clear();
    }

private:
    bool m_wasActive = false;
    std::unordered_set<ZRObjectBase*> m_before;
};
