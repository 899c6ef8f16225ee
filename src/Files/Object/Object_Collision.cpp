#include "Files/Object/Object_Collision.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Object/Object_Instance.h"

CollisionCallRecord g_CollisionCalls = {0, 0, 0, nullptr};

void Collision_MarkInstanceDirty(CInstance* instance)
{
    ++g_CollisionCalls.markDirty;
    g_CollisionCalls.lastInstance = instance;
}

void Collision_RemoveInstance(CInstance* instance)
{
    ++g_CollisionCalls.remove;
    g_CollisionCalls.lastInstance = instance;
    // Off the dirty-bounds list, which it may be on even without trees.
    if (instance && instance->instanceLinks[INSTANCE_LINK_COLLISION_DIRTY].IsLinked())
        instance->instanceLinks[INSTANCE_LINK_COLLISION_DIRTY].Unlink();
}

void Collision_UpdateInstance(CInstance* instance, const float previousBox[4])
{
    (void)previousBox;
    ++g_CollisionCalls.update;
    g_CollisionCalls.lastInstance = instance;
}

void Collision_RebuildTrees(int32_t) { CallLog_Record("Collision_RebuildTrees"); }

void Collision_ClearTrees() { CallLog_Record("Collision_ClearTrees"); }

void Collision_RefreshInstance(CInstance*) { CallLog_Record("Collision_RefreshInstance"); }
