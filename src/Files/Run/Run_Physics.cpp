/*
 * Connects the physics layer to the rest of the program by filling a table of callbacks and
 * passing it to Physics_SetHost. Through it the physics code reads and places instances, raises
 * their events, reaches the room's world, writes buffers and draws. The callbacks capture nothing,
 * and those about the room read g_pCurrentRoom afresh on each call, so one installation serves
 * across room changes. The collector gets its own hook, which frees an instance's physics object.
 */
#include "Files/Run/Run_Physics.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_GC.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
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
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

namespace {

// A grow buffer of alignment at most 4: after the first 4-byte field the
// position is aligned for every later one, so the rest go in as bytes.
bool PhysicsBuffer_WriteRun(void* opaque, int32_t firstType, double firstValue, const uint32_t* rest,
                            int32_t restCount)
{
    auto* buffer = static_cast<IBuffer*>(opaque);
    // False is answered before anything is written, so the caller still has the whole run to write
    // in some other way.
    if (buffer->type != BUFFER_GROW || buffer->alignment > 4)
        return false;
    const RValue v = RValue::Real(firstValue);
    // A non-zero result from the first write drops the rest of the run, yet the answer is still
    // true: false is kept for buffers this function does not take.
    if (buffer->Write(firstType, &v) != 0)
        return true;
    // restCount counts 4-byte values, so a count of 3 appends 12 bytes, copied bit for bit without
    // conversion.
    buffer->WriteArray(BUFFER_U8, reinterpret_cast<const uint8_t*>(rest), restCount * 4);
    return true;
}

constexpr int32_t kOtherPathEnd = 8;
constexpr uint32_t kSpriteTag = 0x1000001;

// Turns a sprite's subimage into a texture, its texture coordinates and a rectangle relative to
// the sprite's origin. On false, out is untouched, but *subimage has already been wrapped if only
// the texture page was lacking.
bool SpriteFrame(int32_t index, int32_t* subimage, PhysicsSpriteFrame* out)
{
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite || sprite->frameCount <= 0 || !sprite->frameEntries)
        return false;
    // The remainder takes the sign of the dividend, so a negative subimage needs one more
    // frameCount: with 4 frames, 9 gives 1, while -1 stays -1 and becomes 3.
    int32_t frame = *subimage % sprite->frameCount;
    if (frame < 0)
        frame += sprite->frameCount;
    *subimage = frame;
    const TexturePageEntry* e = sprite->frameEntries[frame];
    const TexturePage* page = e ? Texture_GetPageForDraw(e->texturePage) : nullptr;
    if (!page)
        return false;
    out->texture = page->texture;
    // Page texels are scaled to texture coordinates: with a texelWidth of 1/256, an x of 64 gives
    // u0 = 0.25, and a sourceWidth of 32 puts u1 at 0.375.
    out->u0 = float(e->x) * page->texelWidth;
    out->v0 = float(e->y) * page->texelHeight;
    out->u1 = float(e->x + e->sourceWidth) * page->texelWidth;
    out->v1 = float(e->y + e->sourceHeight) * page->texelHeight;
    // The rectangle starts where the cropped image lies inside the sprite, less the origin: an
    // xOffset of 3 with an xOrigin of 16 gives left = -13.
    out->left = float(e->xOffset - sprite->xOrigin);
    out->top = float(e->yOffset - sprite->yOrigin);
    // An empty crop counts as 1, so that neither size is zero for a caller that divides by it.
    out->width = float(e->cropWidth ? e->cropWidth : 1);
    out->height = float(e->cropHeight ? e->cropHeight : 1);
    out->frameCount = sprite->frameCount;
    return true;
}

// The object must be a CInstance, as the cast is not checked. Clearing the pointer after the
// delete makes a second call for the same instance do nothing.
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
    // The coordinates go straight into the fields, so the bounding box has to be flagged stale and
    // the collision code told here. Without both, later collision tests could go by the old place.
    h.place = [](CInstance* i, float x, float y, float angle) {
        i->i_x = x;
        i->i_y = y;
        i->SetImageAngle(angle);
        i->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
        Collision_MarkInstanceDirty(i);
    };
    h.physics = [](const CInstance* i) { return i->pPhysicsObject; };
    h.setPhysics = [](CInstance* i, CPhysicsObject* object) { i->pPhysicsObject = object; };
    // Runs the event of self alone, numbered by the object index of other. The event of the other
    // side takes a second call with the two swapped.
    h.performCollision = [](CInstance* self, CInstance* other) {
        PerformEvent_Guarded(self, other, EVENT_COLLISION, other->i_objectindex);
    };
    h.firstActive = []() -> CInstance* { return g_pCurrentRoom ? g_pCurrentRoom->active.head : nullptr; };
    // The link is read at the moment of asking, so the instance must still exist when its
    // successor is wanted.
    h.nextActive = [](CInstance* i) -> CInstance* { return i->m_pNext; };
    h.hasPath = [](const CInstance* i) { return i->pPath != nullptr && i->pPath->i_pathindex >= 0; };
    h.advancePath = [](CInstance* i) { return i->AdvancePath(); };
    h.performPathEnd = [](CInstance* i) { PerformEvent_Guarded(i, i, EVENT_OTHER, kOtherPathEnd); };
    // A missing object, an object without a parent and a parent index that names no object all
    // give -1, so a walk up the parents ends there.
    h.objectParent = [](int32_t index) {
        const CObject* object = Object_Lookup(index);
        const int32_t parent = object ? object->m_parentindex : -1;
        return parent >= 0 && Object_Exists(parent) ? parent : -1;
    };
    h.objectName = [](int32_t index) { return Object_GetName(index); };
    h.collisionPairs = [](int32_t* count) { return CollisionPairs_List(count); };
    // Null has two meanings here, no room or a room without physics; hasRoom tells them apart.
    h.currentWorld = []() -> CPhysicsWorld* { return g_pCurrentRoom ? g_pCurrentRoom->physicsWorld : nullptr; };
    h.hasRoom = []() { return g_pCurrentRoom != nullptr; };
    // Takes over the world in both cases. With no room to hold it, the world is destroyed and
    // deleted at once, so the caller may not use its pointer afterwards.
    h.adoptWorld = [](CPhysicsWorld* world) {
        if (!g_pCurrentRoom) {
            world->DestroyAll();
            delete world;
            return;
        }
        g_pCurrentRoom->physicsWorld = world;
        g_pCurrentRoom->ownsPhysicsWorld = true;
    };
    // The fraction is cut off, so 59.94 becomes 59, the same conversion Run_Update uses for the
    // world's step.
    h.gameSpeed = []() { return static_cast<int32_t>(g_MainFrameClock.GetFps()); };
    h.instanceId = [](const CInstance* i) { return i->i_id; };
    // A visitor ends the walk by returning false. Targets that are not instances are passed over
    // without a visit.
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
    h.findBuffer = [](int32_t index) -> void* { return Buffer_Get(index); };
    h.bufferWrite = [](void* buffer, int32_t type, double value) {
        const RValue v = RValue::Real(value);
        static_cast<IBuffer*>(buffer)->Write(type, &v);
    };
    h.bufferTell = [](void* buffer) { return static_cast<IBuffer*>(buffer)->position; };
    h.bufferSeek = [](void* buffer, uint32_t position) { static_cast<IBuffer*>(buffer)->Seek(0, int32_t(position)); };
    h.bufferWriteRun = PhysicsBuffer_WriteRun;
    h.spriteArg = [](RValue* args, int i) {
        return Arg_GetRef(args, i, kSpriteTag, Sprite_GetCount(), reinterpret_cast<void* const*>(Sprite_GetSlots()),
                          false, false);
    };
    h.spriteFrame = SpriteFrame;
    h.allocVertices = [](void* texture, int32_t count) {
        return VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, static_cast<DeviceTexture*>(texture), 24, count);
    };
    h.maxBatchVertices = []() { return VertexBuilder_MaxBatchVerts(); };
    h.drawDepth = []() { return Draw_Depth(); };
    h.cornerIdentification = []() { return Graphics_API_CornerIdEnabled(); };
    h.cornerColours = [](uint32_t colour, float alpha, uint32_t out[4]) {
        const CornerColours c = Draw_GetCornerColours(colour, alpha);
        for (int k = 0; k < 4; ++k)
            out[k] = c.c[k];
    };
    h.getColour = []() { return Draw_GetColour(); };
    h.setColour = [](uint32_t colour) { Draw_SetColour(colour); };
    h.line = [](float x1, float y1, float x2, float y2) { Draw_Line(x1, y1, x2, y2); };
    h.triangle = [](float x1, float y1, float x2, float y2, float x3, float y3) {
        Draw_Triangle(x1, y1, x2, y2, x3, y3, false);
    };
    h.ellipse = [](float x1, float y1, float x2, float y2, bool outline) { Draw_Ellipse(x1, y1, x2, y2, outline); };
    Physics_SetHost(h);
    // Set apart from the table because the collector calls it, not the physics layer.
    Code_SetGCReleaseInstancePhysics(ReleaseInstancePhysics);
}
