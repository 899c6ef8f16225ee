// Instances made at run time by the instance commands, and the state the
// room's sweep of destroyed instances consumes.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"

int32_t g_InstancesMarkedDestroyed = 0;
int32_t g_InstancesPendingDestroy = 0;
bool g_ActiveListDirty = false;
bool g_DeactivatedListDirty = false;

namespace {

constexpr uint32_t kTreeFlags = OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2;

void GuardManaged(const CInstance* instance)
{
    if ((instance->m_Instflags & INSTANCE_FLAG_MANAGED) && g_RollbackManagedLockCount > 0)
        Error_Report("Unable to create managed object during draw or destroy event and before the rollback start "
                     "event. %s",
                     g_RollbackManagedLockReason ? g_RollbackManagedLockReason : "");
}

// The collector walks no room list: a live instance is reached through the
// root container, which it joins at creation and leaves at its release
// (Room_ReleaseInstance).
void KeepAlive(CInstance* instance)
{
    if (g_GCActive && g_GCSettings.enabled)
        GC_AddToRootContainer(instance);
}

// A creation once the instance is made: active list, id map, layer, the tree mark
// inherited from an ancestor, the collision entry.
void Enter(CRoom* room, CInstance* instance)
{
    room->AddInstance(instance);
    InstanceMap_Add(instance);
    room->PlaceInstanceOnLayer(instance);
    if (CObject* object = instance->pObject; object && !(object->m_flags & kTreeFlags))
        for (CObject* parent = object->m_pParent; parent; parent = parent->m_pParent)
            if (parent->m_flags & kTreeFlags) {
                object->m_flags |= OBJECT_KEEP_IN_TREE_2;
                break;
            }
    instance->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    Collision_RefreshInstance(instance);
}

CInstance* Make(int32_t objectIndex, float x, float y)
{
    return new CInstance(x, y, Room_TakeInstanceId(), objectIndex, true);
}

}  // namespace

CInstance* CRoom::CreateInstanceAtDepth(int32_t objectIndex, float x, float y, float depth)
{
    CInstance* instance = Make(objectIndex, x, y);
    if (!instance)
        return nullptr;
    GuardManaged(instance);
    instance->i_depth = depth;
    instance->CreatePhysicsFixture(physicsWorld);
    KeepAlive(instance);
    Enter(this, instance);
    return instance;
}

CInstance* CRoom::CreateInstanceOnLayer(int32_t objectIndex, float x, float y, CLayer* layer)
{
    if (!layer)
        return nullptr;
    CInstance* instance = Make(objectIndex, x, y);
    if (!instance)
        return nullptr;
    GuardManaged(instance);
    instance->i_depth = static_cast<float>(layer->depth);
    instance->CreatePhysicsFixture(physicsWorld);
    KeepAlive(instance);
    AddInstance(instance);
    InstanceMap_Add(instance);
    AddInstanceToLayer(layer, instance, 0);
    // The rest as any creation (the layer step is done).
    if (CObject* object = instance->pObject; object && !(object->m_flags & kTreeFlags))
        for (CObject* parent = object->m_pParent; parent; parent = parent->m_pParent)
            if (parent->m_flags & kTreeFlags) {
                object->m_flags |= OBJECT_KEEP_IN_TREE_2;
                break;
            }
    instance->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    Collision_RefreshInstance(instance);
    return instance;
}

CInstance* CRoom::CreateInstance(int32_t objectIndex, float x, float y)
{
    CInstance* instance = Make(objectIndex, x, y);
    if (!instance)
        return nullptr;
    instance->CreatePhysicsFixture(physicsWorld);
    KeepAlive(instance);
    Enter(this, instance);
    return instance;
}

void CRoom::AddCopiedInstance(CInstance* instance)
{
    if (!instance)
        return;
    KeepAlive(instance);
    Enter(this, instance);
}
