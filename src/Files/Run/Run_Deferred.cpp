/*
 * Applies the work that scripts put off while the instance and element lists were being walked,
 * and leaves each queue empty afterwards. The queues belong to the object, particle and room
 * modules; the flush walks them in a fixed order and ends with a sound step. Without a current
 * room the room-bound changes are dropped, but their queues are emptied all the same.
 * Run_ResetDeferred discards the queued work instead of applying it.
 */
#include "Files/Run/Run_Deferred.h"

#include "Files/Debug/Debug_Main.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sound/Sound_Tick.h"

#include <vector>

namespace {


constexpr uint32_t kChangeObjectFlag = INSTANCE_FLAG_OBJECT_CHANGE;

}  // namespace

// ---- Flush ----

void Run_ReleaseDeactivated()
{
    if (Object_DeactivatedQueueSize() == 0)
        return;
    if (g_pCurrentRoom != nullptr)
        g_pCurrentRoom->ReleaseDeactivatedInstances();
    Object_ClearDeactivatedQueue();
}

void Run_FlushDeferred()
{
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_UPDATE_ACTIVE_LISTS);
    Run_ReleaseDeactivated();

    // A commit may queue further changes; they are applied in this flush too.
    for (int32_t i = 0; i < g_ChangedInstances.count; ++i) {
        // The items pointer is read anew for each index, since a commit that queues another change
        // may move the array.
        CInstance* instance = g_ChangedInstances.items[i];
        instance->CommitObjectChange();
        instance->m_Instflags &= ~kChangeObjectFlag;
    }
    Instance_ClearChanged();

    InstanceArray& layerChanges = *Object_LayerChangeList();
    for (int32_t i = 0; i < layerChanges.count; ++i)
        if (g_pCurrentRoom != nullptr)
            g_pCurrentRoom->UpdateInstanceLayer(layerChanges.items[i]);
    layerChanges.count = 0;

    ParticleSystem_FlushDepthMoves();

    ElementRemovalSet& removals = Room_ElementRemovals();
    if (removals.Count() != 0) {
        if (g_pCurrentRoom != nullptr)
            for (CLayerElement* element : removals.Members()) {
                // The pending mark goes first, while the element still exists; the removal comes
                // after it.
                element->kindWord &= ~LAYER_ELEMENT_REMOVAL_PENDING;
                g_pCurrentRoom->RemoveElementAndEmptyLayer(element, true, false, false);
            }
        removals.Clear();
    }

    Audio_SubTick();
}

void Run_ResetDeferred()
{
    Object_ResetDeferred();
    ParticleSystem_DropDepthMoves();
    Room_ElementRemovals().Clear();
}
