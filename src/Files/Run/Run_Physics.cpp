#include "Files/Run/Run_Physics.h"

#include "Files/Code/Code_GC.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Object/Object_Table.h"
#include "Platform/Platform_Timing.h"
#include "Files/Room/Room_Main.h"

namespace {

constexpr int32_t kOtherPathEnd = 8;

void ReleaseInstancePhysics(ZRObjectBase* object)
{
    auto* instance = static_cast<CInstance*>(object);
    if (CPhysicsObject* physics = instance->pPhysicsObject) {
        physics->Free();
        delete physics;
        instance->pPhysicsObject = nullptr;
    }
}

}  // namespace

void Run_InstallPhysicsHost()
{
    PhysicsHost h;
    h.objectIndex = [](const CInstance* i) { return i->i_objectindex; };
    h.flags = [](const CInstance* i) { return i->m_Instflags; };
    h.placement = [](const CInstance* i, float* x, float* y, float* angle) {
        *x = i->i_x;
        *y = i->i_y;
        *angle = i->i_imageangle;
    };
    h.place = [](CInstance* i, float x, float y, float angle) {
        i->i_x = x;
        i->i_y = y;
        i->SetImageAngle(angle);
        i->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
        Collision_MarkInstanceDirty(i);
    };
    h.physics = [](const CInstance* i) { return i->pPhysicsObject; };
    h.setPhysics = [](CInstance* i, CPhysicsObject* object) { i->pPhysicsObject = object; };
    h.performCollision = [](CInstance* self, CInstance* other) {
        PerformEvent_Guarded(self, other, EVENT_COLLISION, other->i_objectindex);
    };
    h.firstActive = []() -> CInstance* { return g_pCurrentRoom ? g_pCurrentRoom->active.head : nullptr; };
    h.nextActive = [](CInstance* i) -> CInstance* { return i->m_pNext; };
    h.hasPath = [](const CInstance* i) { return i->pPath != nullptr && i->pPath->i_pathindex >= 0; };
    h.advancePath = [](CInstance* i) { return i->AdvancePath(); };
    h.performPathEnd = [](CInstance* i) { PerformEvent_Guarded(i, i, EVENT_OTHER, kOtherPathEnd); };
    h.objectParent = [](int32_t index) {
        const CObject* object = Object_Lookup(index);
        const int32_t parent = object ? object->m_parentindex : -1;
        return parent >= 0 && Object_Exists(parent) ? parent : -1;
    };
    h.objectName = [](int32_t index) { return Object_GetName(index); };
    h.collisionPairs = [](int32_t* count) { return CollisionPairs_List(count); };
    h.currentWorld = []() -> CPhysicsWorld* { return g_pCurrentRoom ? g_pCurrentRoom->physicsWorld : nullptr; };
    h.hasRoom = []() { return g_pCurrentRoom != nullptr; };
    h.adoptWorld = [](CPhysicsWorld* world) {
        if (!g_pCurrentRoom) {
            world->DestroyAll();
            delete world;
            return;
        }
        g_pCurrentRoom->physicsWorld = world;
        g_pCurrentRoom->ownsPhysicsWorld = true;
    };
    h.gameSpeed = []() { return static_cast<int32_t>(g_MainFrameClock.GetFps()); };
    h.instanceId = [](const CInstance* i) { return i->i_id; };
    h.forEachTarget = [](int32_t target, CInstance* self, CInstance* other, bool (*visit)(CInstance*, void*),
                         void* context) {
        for (InstanceIterator it(target, self, other, false); CInstance* i = it.Current(); it.Next())
            if (i->IsInstance() && !visit(i, context))
                return;
    };
    h.firstOfObject = [](int32_t index) -> CInstance* {
        const CObject* object = Object_Lookup(index);
        return object ? object->FirstInstance() : nullptr;
    };
    h.findInstance = [](int32_t id) { return InstanceMap_Find(id); };
    h.getColour = []() { return Draw_GetColour(); };
    h.setColour = [](uint32_t colour) { Draw_SetColour(colour); };
    h.line = [](float x1, float y1, float x2, float y2) { Draw_Line(x1, y1, x2, y2); };
    h.triangle = [](float x1, float y1, float x2, float y2, float x3, float y3) {
        Draw_Triangle(x1, y1, x2, y2, x3, y3, false);
    };
    h.ellipse = [](float x1, float y1, float x2, float y2, bool outline) { Draw_Ellipse(x1, y1, x2, y2, outline); };
    Physics_SetHost(h);
    g_GCReleaseInstancePhysics = ReleaseInstancePhysics;
}
