// The instances carried across room changes and restarts: collected from
// the room that ends, restored into the room that starts.
#include "Files/Room/Room_Persistent.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_GC.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/cArray.h"

#include <cstring>

namespace {

// A list starts with ten slots. When an eleventh instance arrives, growth asks for 10 + 1 + 5 =
// 16, so the next resize comes only with the seventeenth.
constexpr uint64_t kPersistentSlots = 10;
constexpr uint64_t kPersistentGrowth = 5;

// The instance array's length is the capacity; `count` the slots used.
// Name copies are the list's: clearing a slot frees its copy.
struct PersistentInstanceList {
    cArray<CInstance*> instances;
    cOwningArrayFree<char*> layerNames;
    int32_t count = 0;

    // Both arrays are cleared before they are sized again, which also frees name copies left from
    // an earlier list. They must keep equal lengths, since one index serves both.
    void Reset()
    {
        instances.Clear();
        layerNames.Clear();
        instances.SetLength(kPersistentSlots);
        layerNames.SetLength(kPersistentSlots);
        count = 0;
    }
    void Free()
    {
        instances.Clear();
        layerNames.Clear();
        count = 0;
    }
};
constinit PersistentInstanceList s_persistent;

// The extra byte carries the terminator. A failed allocation gives null, which the restore treats
// like an instance without a named layer.
char* CopyName(const char* name)
{
    const size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    if (copy)
        std::memcpy(copy, name, length + 1);
    return copy;
}

// The release goes through a function pointer that may be unset; in that case the physics object
// is left as it is.
void FreePhysics(CInstance* instance)
{
    if (instance->pPhysicsObject && g_GCReleaseInstancePhysics)
        g_GCReleaseInstancePhysics(instance);
}

// Collected instances leave the room's lists, their objects' lists and the
// id map; the restore enters them again in the next room.
void Collect(CRoom* room, CInstance* instance)
{
    // Recorded first, while the instance is still on its layer, because the add looks up the layer
    // through i_layer to copy its name.
    Room_AddPersistentInstance(instance);
    // Off the room's layers (its layer name is held): an element left
    // behind would point at an instance that lives on elsewhere.
    if (!(instance->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER))
        room->RemoveInstanceFromLayer(instance);
    room->RemoveInstance(instance);
    if (instance->pObject)
        instance->pObject->RemoveInstance(instance);
    InstanceMap_Remove(instance);
}

// Finds the layer by name rather than by id, as the instance may arrive in a different room. If
// the room has no layer of that name, one is created at the instance's depth. A null name means no
// layer at all.
CLayer* TargetLayer(CRoom* room, const char* name, CInstance* instance)
{
    if (!name)
        return nullptr;
    if (CLayer* layer = room->GetLayerByName(name))
        return layer;
    return room->CreateLayer(Layer_TruncateToInt(instance->i_depth), name);
}

constexpr uint8_t kKeepInTreeFlags = OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2;

void InheritKeepInTree(CObject* object)
{
    // Both bits must be set to count, on the object and on a parent alike; one bit alone does not
    // stop the walk. The nearest parent with both gives the object the second bit.
    if (!object || (object->m_flags & kKeepInTreeFlags) == kKeepInTreeFlags)
        return;
    for (CObject* parent = object->m_pParent; parent; parent = parent->m_pParent)
        if ((parent->m_flags & kKeepInTreeFlags) == kKeepInTreeFlags) {
            object->m_flags |= OBJECT_KEEP_IN_TREE_2;
            return;
        }
}

void Restore(CRoom* room, CInstance* held, const char* name)
{
    CLayer* target = TargetLayer(room, name, held);
    // An id of -1 stands for no target layer.
    const int32_t targetId = target ? target->id : -1;

    CInstance* existing = InstanceMap_Find(held->i_id);
    // Overwriting applies only to a different instance with the same id that is in the active
    // list. If the one found is deactivated, the held instance takes the normal path below.
    if (existing && existing != held && room->active.Contains(existing)) {
        existing->i_depth = held->i_depth;
        // Must come before i_layer is rewritten, while the instance still refers to its old layer.
        room->RemoveInstanceFromLayer(existing);
        existing->CopyState(held, true);
        existing->ResetPhysics(room->physicsWorld);
        existing->i_layer = targetId;
        // These flags are adjusted after CopyState so that the copy cannot undo them, and ON_LAYER
        // is cleared before the instance is placed on its new layer.
        existing->m_Instflags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_COLLISION_SPACE_1 |
                                   INSTANCE_FLAG_COLLISION_SPACE_2);
        existing->m_Instflags |= INSTANCE_FLAG_ALREADY_CREATED;
        room->PlaceInstanceOnLayer(existing);
        existing->m_Instflags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
        // Its state lives on in the room's instance.
        Room_ReleaseInstance(held);
        return;
    }

    if (!held->pObject)
        held->SetObject(held->i_objectindex, false);
    // Collect took the instance off its object's list. Only an instance that is not deactivated
    // goes back on it.
    if (!held->IsDeactivated() && held->pObject)
        held->pObject->AddInstance(held);
    held->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    Collision_MarkInstanceDirty(held);
    // Instances with this flag may be held while deactivated, so that state is passed on to the
    // room. They keep their i_layer and are not placed on the target layer.
    if (held->m_Instflags & INSTANCE_FLAG_COLLISION_SPACE_1) {
        held->ResetPhysics(room->physicsWorld);
        room->AddInstanceAtHead(held, held->IsDeactivated());
        InstanceMap_Add(held);
    } else {
        // The room may still have a layer element for this id. One on another layer is removed, so
        // the instance does not end up on two layers.
        if (CLayer* layer = room->GetLayerById(room->GetLayerIdOfInstance(held->i_id)))
            if (layer->id != targetId)
                room->RemoveInstanceElement(layer, held);
        held->ResetPhysics(room->physicsWorld);
        room->AddInstanceAtHead(held, false);
        InstanceMap_Add(held);
        held->m_Instflags &= ~INSTANCE_FLAG_ON_LAYER;
        held->i_layer = targetId;
        room->PlaceInstanceOnLayer(held);
    }
    held->m_Instflags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
    held->m_Instflags |= INSTANCE_FLAG_ALREADY_CREATED;
    InheritKeepInTree(held->pObject);
}

}  // namespace

void Room_CollectPersistentInstances(bool keepPersistent)
{
    // Emptied before the room check, so no old entries remain even when there is no current room.
    s_persistent.Reset();
    CRoom* room = g_pCurrentRoom;
    if (!room)
        return;
    constexpr uint32_t gone = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_TIMED_DESTROY;
    for (CInstance* instance = room->active.head; instance;) {
        // The next pointer is read first because Collect unlinks the instance from the list being
        // walked.
        CInstance* next = instance->m_pNext;
        FreePhysics(instance);
        const uint32_t flags = instance->m_Instflags;
        // The collision space flag is enough by itself, even on a destroyed instance. Otherwise
        // three things are needed: keepPersistent, the persistent flag and none of the `gone`
        // flags.
        if ((flags & INSTANCE_FLAG_COLLISION_SPACE_1) ||
            (keepPersistent && !(flags & gone) && (flags & INSTANCE_FLAG_PERSISTENT)))
            Collect(room, instance);
        instance = next;
    }
    for (CInstance* instance = room->deactivated.head; instance;) {
        CInstance* next = instance->m_pNext;
        FreePhysics(instance);
        if (instance->m_Instflags & INSTANCE_FLAG_COLLISION_SPACE_1)
            Collect(room, instance);
        instance = next;
    }
    // Waits until both walks are done, so it covers instances from the active and the deactivated
    // list.
    if (room->persistent)
        for (int32_t i = 0; i < s_persistent.count; ++i)
            room->ReinsertInstance(s_persistent.instances[uint64_t(i)], 0);
}

void Room_AddPersistentInstance(CInstance* instance)
{
    const int32_t index = s_persistent.count;
    if (uint64_t(index) + 1 > s_persistent.instances.Length()) {
        const uint64_t length = uint64_t(index) + 1 + kPersistentGrowth;
        if (!s_persistent.instances.SetLength(length) || !s_persistent.layerNames.SetLength(length))
            return;
    }
    // The count rises only after both arrays have room, so it never runs past either length.
    s_persistent.count = index + 1;
    s_persistent.instances[uint64_t(index)] = instance;
    CLayer* layer = g_pCurrentRoom ? g_pCurrentRoom->GetLayerById(instance->i_layer) : nullptr;
    s_persistent.layerNames[uint64_t(index)] =
        layer && !layer->managed && layer->name ? CopyName(layer->name) : nullptr;
}

void Room_RestorePersistentInstances()
{
    CRoom* room = g_pCurrentRoom;
    for (int32_t i = 0; i < s_persistent.count && uint64_t(i) < s_persistent.instances.Length(); ++i) {
        CInstance* held = s_persistent.instances[uint64_t(i)];
        if (held && room)
            Restore(room, held, s_persistent.layerNames[uint64_t(i)]);
        // Cleared only after Restore has returned, since the name passed to it belongs to this
        // slot.
        s_persistent.instances.ClearElement(uint64_t(i));
        s_persistent.layerNames.ClearElement(uint64_t(i));
    }
    s_persistent.Free();
}

int32_t Room_PersistentCount() { return s_persistent.count; }

CInstance* Room_PersistentInstance(int32_t index)
{
    // The bound is the count, not the capacity: with three held in ten slots, index 3 gives null.
    return index >= 0 && index < s_persistent.count ? s_persistent.instances.Get(uint64_t(index)) : nullptr;
}

const char* Room_PersistentLayerName(int32_t index)
{
    return index >= 0 && index < s_persistent.count ? s_persistent.layerNames.Get(uint64_t(index)) : nullptr;
}

int32_t Room_PersistentCapacity() { return int32_t(s_persistent.instances.Length()); }

void Room_ResetPersistentCount() { s_persistent.count = 0; }

void Room_FreePersistentInstances()
{
    if (!g_GCSettings.enabled)
        for (int32_t i = 0; i < s_persistent.count && uint64_t(i) < s_persistent.instances.Length(); ++i) {
            CInstance* instance = s_persistent.instances[uint64_t(i)];
            // The slot is emptied before the delete, so the list never holds a pointer to a
            // deleted instance.
            s_persistent.instances[uint64_t(i)] = nullptr;
            if (instance && instance->gcSlot >= 0)
                delete instance;
        }
    s_persistent.Free();
}

void Room_ReleaseHeldInstances(bool restart)
{
    if (s_persistent.count > 0) {
        g_OutputConsole.Output("Doing Persistent Instances\n");
        for (int32_t i = 0; i < s_persistent.count && uint64_t(i) < s_persistent.instances.Length(); ++i) {
            CInstance* instance = s_persistent.instances[uint64_t(i)];
            // On a restart, instances without the persistent flag stay in their slots. The count
            // is not lowered and gaps are not closed: if only the middle of three is released, the
            // slots read held, null, held, and the restore skips the null.
            if (!instance || (restart && !(instance->m_Instflags & INSTANCE_FLAG_PERSISTENT)))
                continue;
            GC_RemoveFromContainer(instance);
            s_persistent.instances[uint64_t(i)] = nullptr;
            s_persistent.layerNames.ClearElement(uint64_t(i));
            // Nothing holds it any more.
            Room_ReleaseInstance(instance);
        }
        g_OutputConsole.Output("Done Persistent Instances\n");
    }
    // On a restart the arrays stay, because the remaining entries are still to be restored.
    if (!restart)
        s_persistent.Free();
}
