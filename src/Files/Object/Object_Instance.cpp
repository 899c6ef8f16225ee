/*
 * Creates, moves, copies and tears down instances and runs their friction, gravity and path steps.
 * The constructor takes a slot in two shared arrays, which then hold the position and the often
 * used fields in place of the record; the destructor gives it back at the end. Writes of hspeed
 * and vspeed rebuild speed and direction, writes of speed and direction rebuild the components,
 * and changes that affect the box go through MarkDirty to the collision code. ChangeObject takes
 * over the new object's properties at once, but the instance moves between the object lists only
 * in CommitObjectChange.
 */
#include "Files/Object/Object_Instance.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Clone.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_TimelineFlag.h"
#include "Files/Path/Path_Main.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kPi = 3.1415927f;
// The limit is strict and absolute: 2.99995 becomes 3, while 2.9998 stays as it is.
constexpr float kSnap = 1e-4f;

// The prototype every instance shares, made on first use.
ZRObjectBase* s_instancePrototype = nullptr;

// Values within 1e-4 of an integer become that integer, so that a speed of 3
// at 90 degrees is (0, -3) rather than (-1.3e-7, -3). Every motion write
// runs it twice, so the nearest integer comes from two additions rather than
// a call to roundf (the baseline x86-64 has no rounding instruction). Bit
// for bit the same as comparing with roundf for every float: below 2^22 the
// sum rounds to the nearest integer exactly, ties go to even rather than
// away from zero, and a tie is 0.5 away either way.
inline float SnapSmall(float value)  // |value| < 2^22, or NaN
{
    // 12582912 is 3 * 2^22. For |value| < 2^22 the sum lies between 2^23 and 2^24, where
    // neighbouring floats are exactly 1 apart, so the addition itself drops the fraction. Float
    // options that let the two additions cancel would break this.
    const float nearest = (value + 12582912.0f) - 12582912.0f;
    // NaN fails the comparison and comes back unchanged.
    return std::fabs(value - nearest) < kSnap ? nearest + 0.0f : value;
}
inline float Snap(float value)
{
    // Whole already from 2^22 up, or a half; NaN and the infinities stay.
    if (!(std::fabs(value) < 4194304.0f))
        return value;
    return SnapSmall(value);
}

// NaN fails both comparisons and is returned as it is, so a caller that must not store one has to
// test for it.
float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// The table can be absent and an entry in it can be null, so each use below tests both before it
// calls.
const SkeletonServices* Skeletons() { return Skeleton_GetServices(); }

// Taken by reference so that the owner's field itself ends up null; a second call, as when the
// destructor follows PreFree, then does nothing.
void FreeSkeleton(CSkeletonInstance*& skeleton)
{
    if (!skeleton)
        return;
    if (const SkeletonServices* s = Skeletons(); s && s->free)
        s->free(skeleton);
    skeleton = nullptr;
}

// Null for a null source or without a copy service. The caller owns the result and gives it up
// through FreeSkeleton.
CSkeletonInstance* CopySkeleton(const CSkeletonInstance* source)
{
    const SkeletonServices* s = Skeletons();
    return source && s && s->copy ? s->copy(source) : nullptr;
}

// A null sprite counts as not skeletal, so the result of Sprite_Get can be passed in untested.
bool IsSkeletal(const CSprite* sprite) { return sprite && sprite->kind == SPRITE_KIND_SKELETAL; }

// Off the list it is filed on: the old object's while a change of object is
// pending, else the current one's (removal from a list it is not on does
// nothing, so both are asked).
void LeaveObjectList(CInstance* instance)
{
    if (instance->pOldObject)
        instance->pOldObject->RemoveInstance(instance);
    if (instance->pObject)
        instance->pObject->RemoveInstance(instance);
}

}  // namespace

// The record's fixed layout after the object header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CInstance, createdAtPass) == 128);
static_assert(offsetof(CInstance, pObject) == 136);
static_assert(offsetof(CInstance, sequenceInstance) == 168);
static_assert(offsetof(CInstance, m_Instflags) == 176);
static_assert(offsetof(CInstance, i_id) == 180);
static_assert(offsetof(CInstance, i_objectindex) == 184);
static_assert(offsetof(CInstance, i_spriteindex) == 188);
static_assert(offsetof(CInstance, i_imageblend) == 232);
static_assert(offsetof(CInstance, i_x) == 236);
static_assert(offsetof(CInstance, i_y) == 240);
static_assert(offsetof(CInstance, i_bbox) == 288);
static_assert(offsetof(CInstance, timer) == 304);
static_assert(offsetof(CInstance, i_timedDestroyFrame) == 352);
// The packed fields name their own places.
static_assert(offsetof(CInstance, i_imageindex) == 204);
// The packed wrappers add no size: image index, delta and speed sit 4 bytes apart at 204, 208 and
// 212, as plain floats would.
static_assert(offsetof(CInstance, i_imagedelta) == 208);
static_assert(offsetof(CInstance, i_imagespeed) == 212);
static_assert(offsetof(CInstance, i_xprevious) == 252);
static_assert(offsetof(CInstance, i_yprevious) == 256);
static_assert(offsetof(CInstance, i_friction) == 268);
static_assert(offsetof(CInstance, i_gravity) == 276);
static_assert(offsetof(CInstance, i_hspeed) == 280);
static_assert(offsetof(CInstance, i_vspeed) == 284);
static_assert(offsetof(CInstance, pPath) == 360);
static_assert(offsetof(CInstance, pSkeleton) == 152);
static_assert(offsetof(CInstance, i_positionSlot) == 404);
#pragma GCC diagnostic pop
// A new field that does not fit into existing padding changes the total and stops the build here,
// even if the offsets above still hold.
static_assert(sizeof(CInstance) == 576);

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* CInstance::operator new(std::size_t size) noexcept
{
    void* block = MemoryManager_AllocAligned(size, kRecordAlignment, __FILE__, __LINE__);
    if (block == nullptr)  // the manager's own way: a report, or a block that is only slower
        return ZRObjectBase::operator new(size);
    std::memset(block, 0, size);
    return block;
}

// Receives blocks from both branches of operator new, so the base class's allocation has to come
// from the same manager.
void CInstance::operator delete(void* block) { MemoryManager_Free(block); }

// ---- Packed positions ----

InstancePosition* g_InstancePositions = nullptr;
// Runs parallel to g_InstancePositions: one slot number indexes both. Creating an instance can
// move either block, so a pointer or reference into them must not be kept across that.
InstanceHot* g_InstanceHot = nullptr;
int32_t g_TimelineRunningCount = 0;

namespace {

// Entries that each of the three blocks can hold. It is raised only after the last of them has
// grown, so it is never larger than the smallest block.
int32_t s_positionCapacity = 0;
// Entry 0 is set aside for the hole and counted here too, so the number of slots given to
// instances is one less.
int32_t s_positionUsed = 0;  // entries ever handed out
// Free entries, last freed first.
int32_t* s_freePositions = nullptr;
// Also the top of the stack. A slot is pushed once when it is given back and popped once when it
// is taken, so the stack never needs more places than there are entries.
int32_t s_freePositionCount = 0;

// The packed values into a newly taken entry and back out of one given back
// (the position beside them): the entries are their home in between.
void MoveHotIn(CInstance* instance, InstanceHot& hot)
{
    // Own() reaches the value inside the record itself, so this works before i_positionSlot is
    // set. The twelve fields here and in MoveHotOut must stay the same set.
    hot.path = instance->pPath.Own();
    hot.skeleton = instance->pSkeleton.Own();
    hot.spriteindex = instance->i_spriteindex.Own();
    hot.xprevious = instance->i_xprevious.Own();
    hot.yprevious = instance->i_yprevious.Own();
    hot.imageindex = instance->i_imageindex.Own();
    hot.imagedelta = instance->i_imagedelta.Own();
    hot.imagespeed = instance->i_imagespeed.Own();
    hot.hspeed = instance->i_hspeed.Own();
    hot.vspeed = instance->i_vspeed.Own();
    hot.friction = instance->i_friction.Own();
    hot.gravity = instance->i_gravity.Own();
}

// A field added to InstanceHot needs a line here and in MoveHotIn, or its value is lost when a
// slot changes hands. When the destructor gets here, path state and skeleton are already freed and
// null, so no dangling pointer is written back.
void MoveHotOut(CInstance* instance, const InstanceHot& hot)
{
    instance->pPath.Own() = hot.path;
    instance->pSkeleton.Own() = hot.skeleton;
    instance->i_spriteindex.Own() = hot.spriteindex;
    instance->i_xprevious.Own() = hot.xprevious;
    instance->i_yprevious.Own() = hot.yprevious;
    instance->i_imageindex.Own() = hot.imageindex;
    instance->i_imagedelta.Own() = hot.imagedelta;
    instance->i_imagespeed.Own() = hot.imagespeed;
    instance->i_hspeed.Own() = hot.hspeed;
    instance->i_vspeed.Own() = hot.vspeed;
    instance->i_friction.Own() = hot.friction;
    instance->i_gravity.Own() = hot.gravity;
}

// Every block sized for capacity entries; false, with the capacity as it
// was, when one could not be had (the blocks already grown stay so).
bool GrowPositionBlocks(int32_t capacity)
{
    // The result goes into a local first, so that a failure leaves the global pointing at the old
    // block.
    void* positions = MEM_REALLOC(g_InstancePositions, sizeof(InstancePosition) * uint64_t(capacity));
    if (!positions)
        return false;
    g_InstancePositions = static_cast<InstancePosition*>(positions);
    void* hot = MEM_REALLOC(g_InstanceHot, sizeof(InstanceHot) * uint64_t(capacity));
    if (!hot)
        return false;
    g_InstanceHot = static_cast<InstanceHot*>(hot);
    void* free = MEM_REALLOC(s_freePositions, sizeof(int32_t) * uint64_t(capacity));
    if (!free)
        return false;
    s_freePositions = static_cast<int32_t*>(free);
    // Set last, so after a partial failure the next attempt asks for the same capacity again and
    // reaches the block that is still too small.
    s_positionCapacity = capacity;
    return true;
}

// A slot holding the position and the packed values, or -1 when no memory
// is left (the instance's objects then scan their lists and the values stay
// in the record).
int32_t TakePositionSlot(CInstance* instance)
{
    int32_t slot;
    // Freed slots are used up before new ones, which keeps the used part of the arrays short.
    if (s_freePositionCount > 0) {
        slot = s_freePositions[--s_freePositionCount];
    } else {
        if (s_positionUsed == s_positionCapacity) {
            // Capacity runs 256, 512, 1024 and so on. With the hole in entry 0, the first block
            // serves 255 instances.
            if (!GrowPositionBlocks(s_positionCapacity < 256 ? 256 : s_positionCapacity * 2))
                return -1;
            if (s_positionUsed == 0) {
                // NaN compares false under <, > and ==, so the hole cannot pass as a match in a
                // test built from those.
                const float none = std::numeric_limits<float>::quiet_NaN();
                g_InstancePositions[INSTANCE_POSITION_HOLE] = {none, none, nullptr};
                g_InstanceHot[INSTANCE_POSITION_HOLE] = {};
                s_positionUsed = 1;
            }
        }
        slot = s_positionUsed++;
    }
    // The position is read from the record, since the caller stores the slot number only after
    // this returns. The pointer back to the instance marks the entry as taken.
    g_InstancePositions[slot] = {instance->i_x.Own(), instance->i_y.Own(), instance};
    MoveHotIn(instance, g_InstanceHot[slot]);
    return slot;
}

// Puts the values back into the record before the slot is freed. The caller must then set
// i_positionSlot to -1, because the entry can be reused or the blocks can be gone. A slot of -1
// means the values never left the record.
void GivePositionSlot(CInstance* instance, int32_t slot)
{
    if (slot < 0)
        return;
    MoveHotOut(instance, g_InstanceHot[slot]);
    instance->i_x.Own() = g_InstancePositions[slot].x;
    instance->i_y.Own() = g_InstancePositions[slot].y;
    // Only the null pointer marks the entry as free; the old x and y stay in it until the slot is
    // taken again.
    g_InstancePositions[slot].instance = nullptr;
    s_freePositions[s_freePositionCount++] = slot;
    // The last instance gone: the blocks go back too.
    if (s_freePositionCount == s_positionUsed - 1) {
        // With three instances in slots 1 to 3, s_positionUsed is 4. Once the third slot is back,
        // the free count is 3, which equals 4 - 1, and nothing points into the blocks any more.
        MEM_FREE(g_InstancePositions);
        MEM_FREE(g_InstanceHot);
        MEM_FREE(s_freePositions);
        g_InstancePositions = nullptr;
        g_InstanceHot = nullptr;
        s_freePositions = nullptr;
        // Zero for s_positionUsed makes the next TakePositionSlot allocate from 256 again and
        // write the hole anew.
        s_positionCapacity = s_positionUsed = s_freePositionCount = 0;
    }
}

}  // namespace

// ---- Life ----

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObject)
    : ZRObjectBase(g_InitialVariableCount, VALUE_UNSET), createdAtPass(g_EventPassCounter), i_id(id),
      i_objectindex(objectIndex), i_x(x), i_y(y), i_xstart(x), i_ystart(y), i_xprevious(x), i_yprevious(y)
{
    objectFlags = OBJECT_FLAG_EXTENSIBLE;
    for (int32_t& alarm : timer)
        alarm = -1;
    for (CInstanceLink& link : instanceLinks)
        link.InitSelf();
    objectKind = OBJECT_KIND_INSTANCE;
    className = "instance";
    // The initialisers have already put the position into the record, so it moves to the entry
    // here. If no slot could be had this is -1 and the instance works from its record.
    i_positionSlot = TakePositionSlot(this);

    SetObject(objectIndex, addToObject);
    i_id = id;

    gcSlot = g_GCSlotTable.Add(this);
    if (g_GCActive) {
        gcGeneration = GC_GetNewObjectGeneration();
        birthPass = static_cast<int32_t>(g_GCPass);
        // Keeps a missing slot or a generation outside 0 to GC_GENERATIONS - 1 from indexing the
        // array.
        if (gcSlot >= 0 && gcGeneration >= 0 && gcGeneration < GC_GENERATIONS)
            g_GCGenerations[gcGeneration].ExtendSlotRange(gcSlot);
    }

    // A failed creation leaves the pointer null: this instance then has no prototype and the next
    // constructor tries again.
    if (!s_instancePrototype) {
        s_instancePrototype = Method_CreatePrototypeObject();
        if (s_instancePrototype) {
            s_instancePrototype->className = "[[Instance]]";
            // Shared by every instance: a collection while none lives must
            // not free it.
            GC_AddToRootContainer(s_instancePrototype);
            GC_RegisterPrototypeCell(&s_instancePrototype);
        }
    }
    protoObject = s_instancePrototype;
}

// Relies on neither PreFree nor Unregister having run, so it repeats their steps. What still uses
// the packed fields, such as the path state and the skeleton, has to come before GivePositionSlot.
CInstance::~CInstance()
{
    Instance_SetFlagWord(this, m_Instflags & ~INSTANCE_FLAG_TIMELINE_RUNNING);
    // Lists of instances built from the room must not outlive this one.
    ++g_InstanceChangeStamp;
    Instance_ForgetDeferred(this);
    ReleasePhysics();
    if (pPath) {
        // The instance owns its path state. Clearing the field afterwards also clears the packed
        // entry, which MoveHotOut later copies back.
        delete pPath;
        pPath = nullptr;
    }
    Collision_RemoveInstance(this);
    // The object whose list holds it, whichever pObject or pOldObject say.
    if (CObject* filed = CObject::OwnListOf(this))
        filed->RemoveInstance(this);  // also its all-instances nodes
    FreeSkeleton(pMaskSkeleton);
    FreeSkeleton(*pSkeleton.Home());
    // Only the reference is dropped. The sequence instance belongs to the collector, which Mark
    // keeps informed of it.
    sequenceInstance = nullptr;
    // The id map and the iteration list must never hold a freed record.
    InstanceMap_Remove(this);
    // A link left on a list would leave its neighbours pointing into freed memory.
    for (CInstanceLink& link : instanceLinks)
        if (link.IsLinked())
            link.Unlink();
    GivePositionSlot(this, i_positionSlot);
    i_positionSlot = -1;
    // The object-base destructor frees the collector slot.
}

bool CInstance::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    bool marked = ZRObjectBase::Mark(markBits, slotCapacity);
    // The sequence instance hangs on a plain field rather than on a variable, so it has to be
    // handed to the collector separately. That happens only when the base reports that it marked
    // this object.
    if (marked && sequenceInstance)
        GC_PushMark(sequenceInstance, false);
    return marked;
}

// Instances are not pooled: the base releases the contents and deletes.
void CInstance::Free(bool keepMap) { ZRObjectBase::Free(keepMap); }

void CInstance::FreeOnThread(bool keepMap, GCReleaseContext* context) { ZRObjectBase::FreeOnThread(keepMap, context); }

// Lets go of what the instance owns and leaves the lists while pObject and pOldObject are still
// set, then passes on to the base. The record stays, with its position slot, until the destructor
// runs.
void CInstance::PreFree()
{
    Instance_ForgetDeferred(this);
    ReleasePhysics();
    Collision_RemoveInstance(this);
    LeaveObjectList(this);
    FreeSkeleton(pMaskSkeleton);
    FreeSkeleton(*pSkeleton.Home());
    Collision_RemoveInstance(this);
    ZRObjectBase::PreFree();
}

// Takes the instance out of the deferred work, the collision entries and the object lists, but
// unlike PreFree leaves its physics object and skeletons alone.
void CInstance::Unregister()
{
    Instance_ForgetDeferred(this);
    Collision_RemoveInstance(this);
    LeaveObjectList(this);
    // Cleared only now, because LeaveObjectList finds the lists through these two pointers.
    pObject = nullptr;
    pOldObject = nullptr;
}

// Null and objects that are not instances get the current depth of the graphics state, so the
// caller need not test first.
float Instance_DepthOrCurrent(ZRObjectBase* object)
{
    if (object && object->IsInstance())
        return Code_ObjectAsInstance(object)->i_depth;
    return GR_GetDepth();
}

// ---- Object ----

namespace {

// Solid, visible and persistent from the object, shared by a bind and a change.
void ApplyObjectFlags(CInstance* instance, const CObject* object)
{
    // pObject must already be this object: marking an instance for collision starts by looking at
    // its object. Both callers set it first.
    if (object->IsSolid()) {
        instance->m_Instflags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
        Collision_MarkInstanceDirty(instance);
    } else {
        instance->m_Instflags &= ~INSTANCE_FLAG_SOLID;
        // The counterpart of CollisionWantsMark: an instance that is not solid keeps its entry
        // only through the global switch or one of the object's two keep flags. The two tests must
        // stay in step.
        if (!g_CollisionKeepAll && !(object->m_flags & (OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2)))
            Collision_RemoveInstance(instance);
    }
    // Both bits are taken from the object afresh, so a visible or persistent setting made on the
    // instance itself is lost when its object changes.
    instance->m_Instflags &= ~(INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_PERSISTENT);
    if (object->IsVisible())
        instance->m_Instflags |= INSTANCE_FLAG_VISIBLE;
    if (object->IsPersistent())
        instance->m_Instflags |= INSTANCE_FLAG_PERSISTENT;
}

}  // namespace

// Binds the instance and files it at once, unlike ChangeObject, which puts the filing off. With
// addToObject false the caller has to see to the list itself.
void CInstance::SetObject(int32_t objectIndex, bool addToObject)
{
    i_objectindex = objectIndex == -1 ? 0 : objectIndex;
    if (pObject) {
        pObject->RemoveInstance(this);
        pObject = nullptr;
    }
    CObject* object = Object_Lookup(objectIndex);
    // An unknown index ends here: the instance has no object, and its mask, depth and sprite stay
    // as they were.
    if (!object)
        return;
    pObject = object;
    if (addToObject)
        object->AddInstance(this);
    i_maskindex = object->m_maskindex;
    EnsureMaskSkeleton();
    i_depth = static_cast<float>(object->m_depth);
    ApplyObjectFlags(this, object);
    // Comes after pObject is set, because the marking inside it depends on the object's flags.
    SetSpriteIndex(object->m_spriteindex);
    if (object->m_flags & OBJECT_MANAGED)
        m_Instflags |= INSTANCE_FLAG_MANAGED;
    else
        m_Instflags &= ~INSTANCE_FLAG_MANAGED;
    // Needed even after SetSpriteIndex, which returns early when the sprite is the same; a mask
    // that changed alone would otherwise leave a stale box.
    MarkDirty();
}

// The first half of a change of object. The old object's list still holds the instance afterwards,
// and g_ChangedInstances remembers that a commit is due.
void CInstance::ChangeObject(int32_t objectIndex)
{
    InstanceArray_AddUnique(&g_ChangedInstances, this);
    m_Instflags |= INSTANCE_FLAG_OBJECT_CHANGE;
    i_objectindex = objectIndex;
    // Only the first change before a commit is remembered. Going from A to B to C keeps A, since
    // A's list is the one that holds the instance; B never filed it.
    if (!pOldObject)
        pOldObject = pObject;
    CObject* object = Object_Lookup(objectIndex);
    if (!object) {
        // The commit then only takes the instance off the old list and files it nowhere.
        pObject = nullptr;
        return;
    }
    pObject = object;
    i_maskindex = object->m_maskindex;
    ApplyObjectFlags(this, object);
    SetSpriteIndex(object->m_spriteindex);
    // The old object's body goes at once; the new object's shape makes the
    // next one.
    CPhysicsWorld* world = Physics_Host().currentWorld();
    DestroyPhysicsBody(world);
    CreatePhysicsFixture(world);
    MarkDirty();
}

// Moves the instance from the list of the object it had before the first pending change to that of
// the current one. Doing this apart from ChangeObject keeps the lists still in between.
void CInstance::CommitObjectChange()
{
    if (pOldObject) {
        pOldObject->RemoveInstance(this);
        pOldObject = nullptr;
    }
    if (pObject)
        pObject->AddInstance(this);
}

void CInstance::ResetPhysics(CPhysicsWorld* world)
{
    DestroyPhysicsBody(world);
    CreatePhysicsFixture(world);
}

// With a world the body is taken out through it; without one the physics object frees its own
// parts. Either way the object is deleted here and the pointer cleared, so a second call does
// nothing.
void CInstance::DestroyPhysicsBody(CPhysicsWorld* world)
{
    if (!pPhysicsObject)
        return;
    if (world)
        world->DestroyBody(pPhysicsObject);
    else
        pPhysicsObject->Free();
    delete pPhysicsObject;
    pPhysicsObject = nullptr;
}

// The way out for PreFree and the destructor: it needs no current world, unlike DestroyPhysicsBody
// with one at hand.
void CInstance::ReleasePhysics()
{
    if (!pPhysicsObject)
        return;
    pPhysicsObject->Free();
    delete pPhysicsObject;
    pPhysicsObject = nullptr;
}

// ---- Setters ----

namespace {

// Whether Collision_MarkInstanceDirty has anything to do for the instance:
// its first test, without the call (a box that no tree holds needs no more).
inline bool CollisionWantsMark(const CInstance* instance)
{
    const CObject* object = instance->pObject;
    return object != nullptr &&
           ((object->m_flags & (OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2)) != 0 || instance->IsSolid() ||
            g_CollisionKeepAll);
}

}  // namespace

// Only notes that the box is stale and computes nothing. The flag is set even when no collision
// tree wants the instance.
void CInstance::MarkDirty()
{
    m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    if (CollisionWantsMark(this))
        Collision_MarkInstanceDirty(this);
}

void CInstance::SetPosition(float x, float y)
{
    // The common case without a call: a packed position that moves, in no
    // collision tree. Everything else, out of line.
    const int32_t slot = i_positionSlot;
    if (slot >= 0) [[likely]] {
        InstancePosition& at = g_InstancePositions[slot];
        // A position that really moves marks the box with or without a skeleton, so EnsureSkeleton
        // need not be asked here. With no mark wanted, setting the flag below is all that
        // MarkDirty would do.
        if ((x != at.x || y != at.y) && !CollisionWantsMark(this)) [[likely]] {
            m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
            at.x = x;
            at.y = y;
            return;
        }
        // Takes the rest: a write of the same position, which matters only to a skeleton, and an
        // instance the collision code has to hear about.
        SetPositionAt(&at.x, &at.y, x, y);
        return;
    }
    SetPositionAt(&i_x.Own(), &i_y.Own(), x, y);
}

void CInstance::SetPositionAt(float* homeX, float* homeY, float x, float y)
{
    // Marking and a skeleton make no instance, so the homes stay put. A
    // skeleton's box follows its pose, so it is marked even without movement.
    if (x == *homeX && y == *homeY && !EnsureSkeleton())
        return;
    MarkDirty();
    *homeX = x;
    *homeY = y;
}

// An equal write returns without marking the box. Otherwise speed and direction follow: hspeed 3
// with vspeed -3 gives a speed of about 4.243 and direction 45.
void CInstance::SetHSpeed(float value)
{
    if (value == i_hspeed)
        return;
    i_hspeed = value;
    RecomputeMotionFromComponents();
}

void CInstance::SetVSpeed(float value)
{
    if (value == i_vspeed)
        return;
    i_vspeed = value;
    RecomputeMotionFromComponents();
}

// A speed of 0 clears both components but keeps the direction, so a later speed sets off the same
// way.
void CInstance::SetSpeed(float value)
{
    if (value == i_speed)
        return;
    i_speed = value;
    RecomputeComponentsFromMotion();
}

void CInstance::SetDirection(float value)
{
    // fmod keeps the sign of its input, so negative angles need a turn added: -90 becomes 270, and
    // 450 becomes 90.
    float d = std::fmod(value, 360.0f);
    if (d < 0.0f)
        d += 360.0f;
    // fmod of -360 is negative zero, which the test above lets through; adding 0.0f makes it plain
    // zero.
    i_direction = d + 0.0f;
    RecomputeComponentsFromMotion();
}

void CInstance::SetImageAngle(float value)
{
    if (std::isnan(value))
        Error_Report("Attempting to set image angle to NaN");
    if (value == i_imageangle)
        return;
    i_imageangle = value;
    CheckIdentityTransform();
    MarkDirty();
}

void CInstance::SetImageXScale(float value)
{
    if (value == i_imagescalex)
        return;
    i_imagescalex = value;
    CheckIdentityTransform();
    MarkDirty();
}

void CInstance::SetImageYScale(float value)
{
    if (value == i_imagescaley)
        return;
    i_imagescaley = value;
    CheckIdentityTransform();
    MarkDirty();
}

void CInstance::SetImageAlpha(float value)
{
    i_imagealpha = value;
    // Alpha and blend do not change the box, so unlike angle and scale they decide only the
    // identity flag and mark nothing stale.
    CheckIdentityTransform();
}

void CInstance::SetImageBlend(uint32_t value)
{
    i_imageblend = value;
    CheckIdentityTransform();
}

void CInstance::SetMaskIndex(int32_t index)
{
    if (index == i_maskindex)
        return;
    i_maskindex = index;
    // The mask skeleton follows the mask, so that the instance test can
    // tell a skeleton-driven mask from the pointer alone.
    EnsureMaskSkeleton();
    MarkDirty();
}

int32_t CInstance::GetAlarm(int32_t index) const
{
    // As unsigned, a negative index becomes a huge one and fails the same comparison. The result
    // is then -1, the value the constructor gives an alarm, so the two cases look alike to the
    // caller.
    return static_cast<uint32_t>(index) < uint32_t(INSTANCE_ALARM_COUNT) ? timer[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value)
{
    // A write outside the range is dropped without a report.
    if (static_cast<uint32_t>(index) < uint32_t(INSTANCE_ALARM_COUNT))
        timer[index] = value;
}

// Path and timeline values share one block, made on first need and kept until the destructor. An
// instance that used neither has none, so readers must test pPath.
InstancePathState* CInstance::EnsurePathState()
{
    if (!pPath)
        pPath = new InstancePathState();
    return pPath;
}

// Each of these setters creates the block, even when the value only says that there is no path.
void CInstance::SetPathIndex(int32_t value) { EnsurePathState()->i_pathindex = value; }
void CInstance::SetPathEndAction(int32_t value) { EnsurePathState()->i_pathend = value; }
void CInstance::SetPathOrientation(float value) { EnsurePathState()->i_pathorientation = value; }
void CInstance::SetPathScale(float value) { EnsurePathState()->i_pathscale = value; }
void CInstance::SetPathSpeed(float value) { EnsurePathState()->i_pathspeed = value; }
void CInstance::SetPathXStart(float value) { EnsurePathState()->i_pathxstart = value; }
void CInstance::SetPathYStart(float value) { EnsurePathState()->i_pathystart = value; }
// Clamped to 0 to 1, so 1.2 is stored as 1. The timeline positions further down are stored as
// given.
void CInstance::SetPathPosition(float value) { EnsurePathState()->i_pathposition = Clamp01(value); }
void CInstance::SetPathPrevPosition(float value) { EnsurePathState()->i_pathpositionprevious = Clamp01(value); }
void CInstance::SetTimelineIndex(int32_t value) { EnsurePathState()->i_timelineindex = value; }
void CInstance::SetTimelinePosition(float value) { EnsurePathState()->i_timelineposition = value; }
void CInstance::SetTimelinePrevPosition(float value) { EnsurePathState()->i_timelineprevposition = value; }
void CInstance::SetTimelineSpeed(float value) { EnsurePathState()->i_timelinespeed = value; }

// The flag sums up five fields, and the setter of each ends up here. Code that writes one of them
// directly has to call this too, or copy the flag along with the fields as CopyState does.
void CInstance::CheckIdentityTransform()
{
    // The comparison is exact: an angle of 360 is a full turn, but it is not wrapped when set and
    // does not count as identity.
    if (i_imagescalex == 1.0f && i_imagescaley == 1.0f && i_imageangle == 0.0f && i_imageblend == 0xFFFFFF &&
        i_imagealpha == 1.0f)
        m_Instflags |= INSTANCE_FLAG_IDENTITY_TRANSFORM;
    else
        m_Instflags &= ~INSTANCE_FLAG_IDENTITY_TRANSFORM;
}

void CInstance::RecomputeMotionFromComponents()
{
    // The root loses the sign of a negative speed. SetSpeed(-3) at direction 0 gives hspeed -3,
    // and rebuilding from that yields speed 3 and direction 180.
    i_speed = Snap(std::sqrt(i_hspeed * i_hspeed + i_vspeed * i_vspeed));
    if (i_hspeed != 0.0f) {
        // The direction is in [0, 360] here (or NaN), so the snap needs no
        // range check and the wrap only turns 360 into 0: this is the hot
        // path of every hspeed and vspeed write.
        const float a = std::atan2(i_vspeed, i_hspeed) * 180.0f / kPi;
        // y grows downwards while directions turn counter-clockwise, so the angle is negated and
        // brought up to 0 or more. For hspeed 3 and vspeed 3, a is 45 and the direction 315; for
        // vspeed -3, a is -45 and the direction 45.
        const float d = SnapSmall(a <= 0.0f ? -a : 360.0f - a);
        // A tiny positive angle is what reaches 360: 0.00005 gives about 359.99995, which snaps to
        // 360 and has to become 0.
        i_direction = d >= 360.0f ? 0.0f : d;
    } else if (i_vspeed > 0.0f) {
        // Straight down and straight up get exact values, with no rounding from atan2.
        i_direction = 270.0f;
    } else if (i_vspeed < 0.0f) {
        i_direction = 90.0f;
    } else {
        // Standing still keeps the direction, as any write left it.
        i_direction = std::fmod(Snap(i_direction), 360.0f) + 0.0f;
    }
    MarkDirty();
}

// Leaves speed and direction untouched, so a negative speed keeps its sign. Direction 270 with
// speed 2 gives hspeed 0 and vspeed 2, the snap removing what is left of the cosine.
void CInstance::RecomputeComponentsFromMotion()
{
    float r = i_direction * kPi / 180.0f;
    i_hspeed = Snap(std::cos(r) * i_speed);
    i_vspeed = Snap(-std::sin(r) * i_speed);
    MarkDirty();
}

void CInstance::SetSpriteIndex(int32_t index)
{
    // Setting the same sprite again keeps the frame, the pending delta and the skeleton's pose.
    if (index == i_spriteindex)
        return;
    // The skeleton was made for the old sprite, so it goes before EnsureSkeleton can take it for
    // the new one's.
    FreeSkeleton(*pSkeleton.Home());
    // Tells CurrentFrame that there is no earlier frame count, so it does not scale the index by
    // the old sprite's.
    i_lastImageNumber = -1.0f;
    i_spriteindex = index;
    CSprite* sprite = Sprite_Get(index);
    int32_t frames = 0;
    if (sprite) {
        frames = sprite->frameCount;
        // Reads i_spriteindex, so the index must be stored first.
        EnsureSkeleton();
    }
    // The integer part against the count; a NaN index is left alone.
    if (std::trunc(i_imageindex) >= static_cast<float>(frames)) {
        // With 4 frames an index of 3.7 is kept and 4.2 starts over. Without a sprite frames is 0,
        // so an index of 0 or more starts over as well. The sequence position goes to the first
        // key's frame, which need not be 0.
        const CKeyFrameStore* keys = Sequence_SpriteFrameKeys(sprite ? sprite->sequence : nullptr);
        if (keys && keys->Keyframes()[0])
            i_sequencePos = keys->Keyframes()[0]->frame;
        i_imageindex = 0.0f;
    }
    // A step still pending was worked out for the old sprite and would otherwise be added to the
    // new one's frame.
    i_imagedelta = 0.0f;
    MarkDirty();
}

// ---- Frames and skeletons ----

bool CInstance::SkeletonIsValid()
{
    if (!pSkeleton)
        return false;
    if (IsSkeletal(Sprite_Get(i_spriteindex)))
        return true;
    // The index can stay while the sprite behind it disappears or changes kind, so asking also
    // frees a skeleton that no longer fits. Only the kind is compared, not whether the skeleton
    // came from this very sprite.
    FreeSkeleton(*pSkeleton.Home());
    return false;
}

CSkeletonInstance* CInstance::EnsureSkeleton()
{
    // Called for its side effect: a skeleton left from a sprite that is no longer skeletal is
    // freed before a new one is considered.
    SkeletonIsValid();
    CSprite* sprite = Sprite_Get(i_spriteindex);
    if (!pSkeleton && IsSkeletal(sprite)) {
        const SkeletonServices* s = Skeletons();
        // Without the service or the sprite's data the pointer stays null, and the next call tries
        // again.
        if (s && s->create && sprite->skeletonData)
            pSkeleton = s->create(sprite);
    }
    return pSkeleton;
}

float CInstance::CurrentFrame()
{
    CSprite* sprite = Sprite_Get(i_spriteindex);
    if (sprite && SkeletonIsValid()) {
        const SkeletonServices* s = Skeletons();
        // The count follows the animation being played, so it can change while the sprite stays
        // the same.
        int32_t frames = IsSkeletal(sprite) && s && s->trackFrameCount ? s->trackFrameCount(pSkeleton, sprite)
                                                                        : sprite->frameCount;
        if (frames > 0) {
            float count = static_cast<float>(frames);
            // Keeps the relative place in the animation when its length changes: index 5 of 10
            // frames becomes 10 of 20, and the skeleton is scaled by the same factor 2. After a
            // sprite change the last count is -1 and nothing is scaled.
            if (i_lastImageNumber > 0.0f && i_lastImageNumber != count) {
                float factor = count / i_lastImageNumber;
                i_imageindex *= factor;
                if (s && s->scaleFrame)
                    s->scaleFrame(pSkeleton, factor);
            }
            i_lastImageNumber = count;
        }
    }
    return i_imageindex;
}

int32_t CInstance::GetImageNumber()
{
    CSprite* sprite = Sprite_Get(i_spriteindex);
    if (!sprite)
        return 0;
    const SkeletonServices* s = Skeletons();
    // May create the skeleton, since the count of the running track cannot be had without one;
    // failing that, the sprite's own count answers.
    if (IsSkeletal(sprite) && EnsureSkeleton() && s && s->trackFrameCount)
        return s->trackFrameCount(pSkeleton, sprite);
    return sprite->frameCount;
}

// With consumeDelta the pending step counts once: index 2 and delta 0.5 give 2.5, and a second
// call gives 2. The sum is not written back to i_imageindex.
float CInstance::FrameForSkeleton(bool consumeDelta)
{
    CSprite* mask = Sprite_Get(i_maskindex);
    // Such a mask gets frame 0 and the delta stays pending.
    if (mask && mask->maskKind == SPRITE_COLLISION_SKELETON)
        return 0.0f;
    float frame = i_imageindex;
    if (consumeDelta) {
        frame += i_imagedelta;
        i_imagedelta = 0.0f;
    }
    return frame;
}

bool CInstance::RelinkToListTail()
{
    CInstanceLink* head = InstanceList_Head();
    CInstanceLink& link = instanceLinks[INSTANCE_LINK_ITERATION];
    // Has to be read before Unlink takes the link off its list. The caller learns whether the
    // instance was moved within the iteration list or newly put on it.
    bool wasOn = link.list == head;
    if (link.IsLinked())
        link.Unlink();
    head->Append(&link);
    return wasOn;
}

// ---- Activation ----

void CInstance::Activate()
{
    // The whole word is compared at the end, so a bit changed by Object_QueueDeactivated counts as
    // well. If nothing changed, the room's lists are not rebuilt and the stamp stays.
    uint32_t before = m_Instflags;
    if (m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST)
        Object_QueueDeactivated(this);
    if (m_Instflags & INSTANCE_FLAG_DEACTIVATED)
        Collision_MarkInstanceDirty(this);
    m_Instflags &= ~INSTANCE_FLAG_DEACTIVATED;
    if (m_Instflags != before) {
        g_InstanceListDirty = g_InstanceDrawListDirty = true;
        ++g_InstanceChangeStamp;
    }
}

void CInstance::Deactivate()
{
    uint32_t before = m_Instflags;
    // Tested first, so that deactivating twice does not queue the instance twice.
    if (!(m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST))
        Object_QueueDeactivated(this);
    m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    if (m_Instflags != before) {
        g_InstanceListDirty = g_InstanceDrawListDirty = true;
        ++g_InstanceChangeStamp;
    }
}

// Switches the flag alone and does not queue the instance, unlike Activate and Deactivate.
void CInstance::SetDeactivated(bool on)
{
    uint32_t before = m_Instflags;
    if (!on && (m_Instflags & INSTANCE_FLAG_DEACTIVATED))
        Collision_MarkInstanceDirty(this);
    if (on)
        m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    else
        m_Instflags &= ~INSTANCE_FLAG_DEACTIVATED;
    if (m_Instflags != before) {
        g_InstanceListDirty = g_InstanceDrawListDirty = true;
        ++g_InstanceChangeStamp;
    }
}

// ---- Motion ----

void CInstance::ApplyFrictionGravity()
{
    if (i_friction != 0.0f) {
        float s = i_speed;
        // Friction pulls towards zero from either side: speed 3 with friction 0.5 gives 2.5, and
        // -3 gives -2.5. A negative friction speeds up instead.
        float n = s > 0.0f ? s - i_friction : s + i_friction;
        // Crossing zero means a stop: speed 0.3 with friction 0.5 would give -0.2 and turn the
        // instance round.
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            i_speed = 0.0f;
            RecomputeComponentsFromMotion();
        } else if (s != 0.0f && n != s) {
            i_speed = n;
            RecomputeComponentsFromMotion();
        }
    }
    // Comes after friction, so the pull added in this step is not slowed until the next one.
    if (i_gravity != 0.0f) {
        float r = i_gravitydir * kPi / 180.0f;
        i_hspeed += std::cos(r) * i_gravity;
        // Subtracted because y grows downwards: with direction 270 the sine is -1, and a gravity
        // of 0.5 adds 0.5 to vspeed.
        i_vspeed -= std::sin(r) * i_gravity;
        RecomputeMotionFromComponents();
    }
}

// Adds a vector to the current motion: moving right at 3 and adding 4 at direction 90 gives vspeed
// -4, speed 5 and a direction of about 53.
void CInstance::AddMotion(float direction, float speed)
{
    float r = direction * kPi / 180.0f;
    i_hspeed += std::cos(r) * speed;
    i_vspeed -= std::sin(r) * speed;
    RecomputeMotionFromComponents();
}

void CInstance::StartPath(int32_t pathIndex, float speed, float scale, float orientation, bool relative,
                          int32_t endAction)
{
    // Also creates the path state, which the code below uses without a test. A negative index just
    // ends the current path.
    SetPathIndex(pathIndex);
    if (pathIndex < 0)
        return;
    CPath* path = Path_Get(pathIndex);
    if (path && path->GetLength() > 0.0f) {
        InstancePathState* state = pPath;
        state->i_pathspeed = speed;
        // A path run backwards starts at its end.
        state->i_pathposition = speed >= 0.0f ? 0.0f : 1.0f;
        state->i_pathpositionprevious = state->i_pathposition;
        state->i_pathscale = scale;
        if (scale >= 0.0f) {
            state->i_pathorientation = orientation;
            state->i_pathend = endAction;
            if (relative) {
                state->i_pathxstart = i_x;
                state->i_pathystart = i_y;
            } else {
                float at = state->i_pathspeed < 0.0f ? 1.0f : 0.0f;
                SetPosition(path->GetX(at), path->GetY(at));
                // Taken at position 0 even for a backward run, because AdvancePath measures its
                // offsets from the path's first point.
                state->i_pathxstart = path->GetX(0.0f);
                state->i_pathystart = path->GetY(0.0f);
            }
            return;
        }
    }
    // Reached for a missing path, one without length, or a negative scale: the instance is then on
    // no path.
    pPath->i_pathindex = -1;
}

bool CInstance::AdvancePath()
{
    if (!pPath)
        return false;
    CPath* path = Path_Get(pPath->i_pathindex);
    // Written so that a NaN length is turned away too; the length is a divisor below.
    if (!path || !(path->GetLength() > 0.0f))
        return false;
    InstancePathState* state = pPath;
    float r = state->i_pathorientation * kPi / 180.0f;
    float px0, py0, factor;
    path->GetPosition(state->i_pathposition, &px0, &py0, &factor);
    // factor is a percentage of the speed at this point. Dividing by the scale keeps the pace in
    // the room the same: speed 4, factor 100 and scale 2 advance 2 along the unscaled path, which
    // on a length of 200 adds 0.01 to the position.
    float step = factor / (state->i_pathscale * 100.0f) * state->i_pathspeed;
    float position = state->i_pathposition + step / path->GetLength();
    // A zero scale with a zero factor gives no number: stay where it is.
    if (std::isnan(position))
        position = state->i_pathposition;
    // Cuts off the overshoot: 0.98 plus 0.05 becomes 1, and the end actions below start from
    // exactly that. NaN has to be gone by now, since Clamp01 lets it through.
    position = Clamp01(position);

    bool reachedEnd = false;
    if (position >= 1.0f || position <= 0.0f) {
        reachedEnd = state->i_pathspeed != 0.0f;
        // The sign of the speed decides at the exact ends, so a forward run that still stands at 0
        // does not count as having left through the start.
        bool pastStart = position < 0.0f || (position == 0.0f && state->i_pathspeed < 0.0f);
        bool pastEnd = position > 1.0f || (position == 1.0f && state->i_pathspeed > 0.0f);
        if (pastStart || pastEnd) {
            switch (state->i_pathend) {
            case 0:
                position = pastStart ? 0.0f : 1.0f;
                state->i_pathindex = -1;
                break;
            // Goes back to the other end with the start point unchanged, so on an open path the
            // instance jumps.
            case 1:
                position += pastStart ? 1.0f : -1.0f;
                break;
            case 2: {
                // Moves the start point by the turned and scaled way from first to last point, so
                // the next round continues where this one ended. A path from (0, 0) to (100, 0) at
                // orientation 90 and scale 1 shifts it by (0, -100).
                float dx = path->GetX(1.0f) - path->GetX(0.0f);
                float dy = path->GetY(1.0f) - path->GetY(0.0f);
                float ox = (std::sin(r) * dy + std::cos(r) * dx) * state->i_pathscale;
                float oy = (std::cos(r) * dy - std::sin(r) * dx) * state->i_pathscale;
                if (pastStart) {
                    state->i_pathxstart -= ox;
                    state->i_pathystart -= oy;
                    position += 1.0f;
                } else {
                    state->i_pathxstart += ox;
                    state->i_pathystart += oy;
                    position -= 1.0f;
                }
                break;
            }
            case 3:
                if (pastStart) {
                    // Negating a position of 0 gives negative zero, which the added 0.0f turns
                    // into plain zero.
                    position = -position + 0.0f;
                    state->i_pathspeed = std::fabs(state->i_pathspeed);
                } else {
                    state->i_pathspeed = -std::fabs(state->i_pathspeed);
                    // Mirrored at the end, which leaves 1 at 1; the reversed speed does the
                    // turning.
                    position = 2.0f - position;
                }
                break;
            default:
                position = 1.0f;
                state->i_pathindex = -1;
                break;
            }
        }
    }
    state->i_pathposition = position;

    float px = path->GetX(position) - path->GetX(0.0f);
    float py = path->GetY(position) - path->GetY(0.0f);
    float scale = state->i_pathscale;
    // The offset from the path's first point is turned, scaled and added to the start point. An
    // offset of (10, 0) at orientation 90 and scale 2 lands 20 above the start.
    float nx = (py * std::sin(r) + px * std::cos(r)) * scale + state->i_pathxstart;
    float ny = (py * std::cos(r) - px * std::sin(r)) * scale + state->i_pathystart;

    // Through the setters, so that the direction follows the movement; the
    // speed then goes back to 0, since the path, not the speed, moves it.
    SetHSpeed(nx - i_x);
    SetVSpeed(ny - i_y);
    // Clears both components but keeps the direction just derived from the movement.
    if (i_speed != 0.0f)
        SetSpeed(0.0f);
    // Comes after the speed writes, which need the old position for their differences.
    SetPosition(nx, ny);
    return reachedEnd;
}

// ---- Copies ----

namespace {

// Drops every variable of the instance, keeping no map.
void DropVariables(ZRObjectBase* object)
{
    VariableMap* map = object->varMap;
    if (!map)
        return;
    for (int32_t i = 0; i < map->bucketCount; ++i) {
        VariableMapBucket& bucket = map->buckets[i];
        // A hash of 0 marks an empty bucket, which has no slot to release.
        if (bucket.hash == 0)
            continue;
        RValue* slot = bucket.slot;
        // The value lets go of what it holds before the slot is blanked and returned to the pool.
        // The map goes last, because the loop reads its buckets.
        slot->FreeValue();
        slot->v64 = 0;
        slot->flags = 0;
        slot->kind = VALUE_UNDEFINED;
        VarSlotPool_Free(slot, nullptr);
    }
    VariableMap::Destroy(map);
    object->varMap = nullptr;
}

}  // namespace

// Makes this record a copy of the source, id included. Its position slot and physics object stay
// its own, and variables, path state and skeletons are duplicated rather than shared.
void CInstance::CopyState(CInstance* source, bool addToObject)
{
    if (!source || source == this)
        return;
    // Must happen while pObject still names the list this instance is on.
    if (pObject)
        pObject->RemoveInstance(this);
    i_lastImageNumber = -1.0f;

    i_id = source->i_id;
    // Plain assignments rather than the setters, whose side effects would alter the copy:
    // SetSpriteIndex can reset the frame, and SetHSpeed would work out speed and direction anew.
    i_spriteindex = source->i_spriteindex;
    i_sequencePos = source->i_sequencePos;
    i_lastSequencePos = source->i_lastSequencePos;
    i_sequenceDir = source->i_sequenceDir;
    i_imageindex = source->i_imageindex;
    i_imagedelta = source->i_imagedelta;
    i_imagespeed = source->i_imagespeed;
    i_imagescalex = source->i_imagescalex;
    i_imagescaley = source->i_imagescaley;
    i_imageangle = source->i_imageangle;
    i_imagealpha = source->i_imagealpha;
    i_imageblend = source->i_imageblend;
    i_maskindex = source->i_maskindex;
    i_depth = source->i_depth;
    i_x = source->i_x;
    i_y = source->i_y;
    i_xstart = source->i_xstart;
    i_ystart = source->i_ystart;
    i_xprevious = source->i_xprevious;
    i_yprevious = source->i_yprevious;
    i_direction = source->i_direction;
    i_speed = source->i_speed;
    i_friction = source->i_friction;
    i_gravitydir = source->i_gravitydir;
    i_gravity = source->i_gravity;
    i_hspeed = source->i_hspeed;
    i_vspeed = source->i_vspeed;
    if (source->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        MarkDirty();
    else
        m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    for (int32_t i = 0; i < 4; ++i)
        i_bbox[i] = source->i_bbox[i];
    i_objectindex = source->i_objectindex;
    pObject = source->pObject;
    if (pObject && addToObject)
        pObject->AddInstance(this);
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i)
        timer[i] = source->timer[i];

    if (source->varMap) {
        // Clears first, so that a variable the source does not have is not left over.
        DropVariables(this);
        // One level deep: arrays and structs the source holds are copied,
        // and its methods bound to it are bound to this instance.
        Variable_CloneInstanceVars(this, source, 1, VarSlotPool_Alloc);
    }

    // Which list holds it stays this record's own.
    Instance_SetFlagWord(this, (source->m_Instflags & ~INSTANCE_FLAG_IN_DEACTIVATED_LIST) |
                                   (m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST));

    // Copied value by value, because each instance deletes its own path state. The setters create
    // the block here if there is none yet.
    if (const InstancePathState* p = source->pPath) {
        SetPathIndex(p->i_pathindex);
        SetPathPosition(p->i_pathposition);
        SetPathSpeed(p->i_pathspeed);
        SetPathScale(p->i_pathscale);
        SetPathOrientation(p->i_pathorientation);
        SetPathEndAction(p->i_pathend);
        SetPathPrevPosition(p->i_pathpositionprevious);
        SetTimelineIndex(p->i_timelineindex);
        SetTimelinePrevPosition(p->i_timelineprevposition);
        SetTimelinePosition(p->i_timelineposition);
        SetTimelineSpeed(p->i_timelinespeed);
    }

    creationCode = source->creationCode;
    preCreateCode = source->preCreateCode;
    FreeSkeleton(*pSkeleton.Home());
    FreeSkeleton(pMaskSkeleton);
    // Separate copies, since each instance frees its own skeletons. The old ones are released just
    // before, while the fields still point at them.
    pSkeleton = CopySkeleton(source->pSkeleton);
    pMaskSkeleton = CopySkeleton(source->pMaskSkeleton);
    i_layer = source->i_layer;
}

// Null until the first instance has been constructed.
ZRObjectBase* Instance_SharedPrototype() { return s_instancePrototype; }
