// The instance record: an instance of an object in a room, the thing scripts
// call self and other. Its script variables live in the object base's map;
// this adds the fixed record of built-in state and the setters that keep the
// derived state (speed against its components, the identity-transform flag,
// the dirty bounding box) consistent. Main thread only.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CPath;
class CObject;
class CCode;
class CPhysicsObject;
class CSkeletonInstance;
class IBuffer;
class CPhysicsWorld;
struct RoomInstanceList;

// m_Instflags bits.
constexpr uint32_t INSTANCE_FLAG_DESTROYED = 0x1;          // skipped by every pass, never collides
constexpr uint32_t INSTANCE_FLAG_DEACTIVATED = 0x2;        // requested state
constexpr uint32_t INSTANCE_FLAG_ACTIVE = 0x4;             // set between the pre-create and create events
constexpr uint32_t INSTANCE_FLAG_BBOX_DIRTY = 0x8;
constexpr uint32_t INSTANCE_FLAG_VISIBLE = 0x10;
constexpr uint32_t INSTANCE_FLAG_SOLID = 0x20;
constexpr uint32_t INSTANCE_FLAG_PERSISTENT = 0x40;
// Its destroy is under way or its clean-up event has run: neither runs again.
constexpr uint32_t INSTANCE_FLAG_CLEANED_UP = 0x80;
constexpr uint32_t INSTANCE_FLAG_ALREADY_CREATED = 0x100;  // a restored persistent instance: no create events once
constexpr uint32_t INSTANCE_FLAG_PRECISE = 0x200;
constexpr uint32_t INSTANCE_FLAG_ON_LAYER = 0x400;
constexpr uint32_t INSTANCE_FLAG_TIMELINE_RUNNING = 0x800;
constexpr uint32_t INSTANCE_FLAG_TIMELINE_LOOPS = 0x1000;
constexpr uint32_t INSTANCE_FLAG_OUTSIDE_ROOM = 0x2000;  // outside at the last boundary check
constexpr uint32_t INSTANCE_FLAG_IDENTITY_TRANSFORM = 0x4000;
constexpr uint32_t INSTANCE_FLAG_IN_COLLISION_TREE = 0x8000;
constexpr uint32_t INSTANCE_FLAG_SEQUENCE_DRIVEN = 0x20000;
// Set by ChangeObject until the frame commits the change: without it an
// instance on an object's own list has that object's index.
constexpr uint32_t INSTANCE_FLAG_OBJECT_CHANGE = 0x40000;
constexpr uint32_t INSTANCE_FLAG_IN_DEACTIVATED_LIST = 0x80000;  // applied state
constexpr uint32_t INSTANCE_FLAG_TIMED_DESTROY = 0x100000;
constexpr uint32_t INSTANCE_FLAG_MANAGED = 0x200000;
constexpr uint32_t INSTANCE_FLAG_TIMED_DESTROY_EVENT = 0x400000;
constexpr uint32_t INSTANCE_FLAG_SEQUENCE_HELD = 0x800000;  // cleared with SEQUENCE_DRIVEN when its sequence goes
constexpr uint32_t INSTANCE_FLAG_DRAWN_BY_SEQUENCE = 0x1000000;
constexpr uint32_t INSTANCE_FLAG_COLLISION_SPACE_1 = 0x2000000;  // also admitted while a room change is pending
constexpr uint32_t INSTANCE_FLAG_COLLISION_SPACE_2 = 0x4000000;
// The same two bits as the layers name them: on a UI layer, on one of kind 4.
constexpr uint32_t INSTANCE_FLAG_ON_UI_LAYER = INSTANCE_FLAG_COLLISION_SPACE_1;
constexpr uint32_t INSTANCE_FLAG_ON_UI_LAYER_4 = INSTANCE_FLAG_COLLISION_SPACE_2;
// Passes skip instances with any of these.
constexpr uint32_t INSTANCE_FLAGS_SKIP_PASS = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_TIMED_DESTROY;
static_assert(INSTANCE_FLAGS_SKIP_PASS == 0x100003);

// Drawn by the draw passes: visible and skipped by no pass.
constexpr bool Instance_IsDrawable(uint32_t flags)
{
    return (flags & (INSTANCE_FLAGS_SKIP_PASS | INSTANCE_FLAG_VISIBLE)) == INSTANCE_FLAG_VISIBLE;
}
// Held by a sequence that draws it: its layer leaves it to the sequence.
constexpr bool Instance_IsDrawnBySequence(uint32_t flags)
{
    constexpr uint32_t both = INSTANCE_FLAG_SEQUENCE_HELD | INSTANCE_FLAG_DRAWN_BY_SEQUENCE;
    return (flags & both) == both;
}

constexpr int32_t INSTANCE_ALARM_COUNT = 12;

// Which of CInstance::instanceLinks.
enum InstanceLinkKind : int32_t {
    INSTANCE_LINK_COLLISION_DIRTY = 0,
    INSTANCE_LINK_OBJECT = 1,     // the object's instance list
    INSTANCE_LINK_ITERATION = 2,  // the global list that with statements walk
    INSTANCE_LINK_COLLISION_CHECK = 3,
    INSTANCE_LINK_WITH_COLLECT = 4,  // the with-block collection list (empty between blocks)
};
constexpr int32_t INSTANCE_LINK_COUNT = 5;

// A node of an intrusive ring. An unlinked node points at itself and has a
// null list; a list head is a node whose list is the head itself.
struct CInstanceLink {
    CInstanceLink* next;
    CInstanceLink* previous;
    void* list;

    void InitSelf()
    {
        next = this;
        previous = this;
        list = nullptr;
    }
    bool IsLinked() const { return list != nullptr; }
    // Unlinks from whatever ring the node is on and leaves it self-linked.
    void Unlink()
    {
        next->previous = previous;
        previous->next = next;
        InitSelf();
    }
    // Puts node first in the ring whose head this is.
    void Prepend(CInstanceLink* node)
    {
        node->next = next;
        node->previous = this;
        next->previous = node;
        next = node;
        node->list = this;
    }
    // Appends node at the tail of the ring whose head this is.
    void Append(CInstanceLink* node)
    {
        node->previous = previous;
        node->next = this;
        previous->next = node;
        previous = node;
        node->list = this;
    }
};

// Path and timeline state of an instance, made on first use.
struct InstancePathState {
    int32_t i_pathindex = -1;
    float i_pathposition = 0.0f;
    float i_pathpositionprevious = 0.0f;
    float i_pathspeed = 0.0f;  // pixels per step where the path's point speed is 100
    float i_pathscale = 0.0f;
    float i_pathorientation = 0.0f;  // degrees
    int32_t i_pathend = 0;  // 0 stop, 1 restart, 2 continue, 3 reverse; others stop at 1
    float i_pathxstart = 0.0f;
    float i_pathystart = 0.0f;
    int32_t i_timelineindex = -1;
    float i_timelineprevposition = 0.0f;
    float i_timelineposition = 0.0f;
    float i_timelinespeed = 1.0f;
};

// Every live instance's position packed with the instance by position slot,
// so that a scan by distance reads 16 bytes per instance and not the record.
// While an instance has a slot its entry is the one home of its position
// (the record's i_x and i_y read and write it). A free entry has no
// instance. Owner Object.
struct InstancePosition {
    float x, y;
    CInstance* instance;
};
extern InstancePosition* g_InstancePositions;
// The first entry, which never holds an instance: its position is not a
// number, so no distance from it is ever nearer or further than another.
constexpr int32_t INSTANCE_POSITION_HOLE = 0;

// The other built-in values the update's walks read and write every frame,
// packed by the same slot, so that a walk reads these and not the record
// (the motion walk reads no line of the record of an instance that does not
// move: hence the sprite index and the skeleton here). While an instance
// has a slot its entry is the one home of these values. Owner Object; grown
// and freed with the positions. 56 bytes.
struct InstanceHot {
    InstancePathState* path;
    CSkeletonInstance* skeleton;
    float xprevious, yprevious;
    float imageindex, imagedelta, imagespeed;
    float hspeed, vspeed, friction, gravity;
    int32_t spriteindex;
};
static_assert(sizeof(InstanceHot) == 56);
extern InstanceHot* g_InstanceHot;

// A field of the record whose value lives in the instance's entry of a
// packed block (*Block, by position slot) while it has a slot, and in the
// field itself while it has none (before the slot is taken, after it is
// given back, or when no memory was left for one). Offset is the field's
// place in the record.
template <typename T, typename Entry, Entry** Block, T Entry::*Member, size_t Offset>
class InstancePackedField {
public:
    explicit InstancePackedField(T value) : m_own(value) {}
    InstancePackedField(const InstancePackedField&) = delete;
    InstancePackedField& operator=(const InstancePackedField& other) { return *this = T(other); }
    InstancePackedField& operator=(T value)
    {
        *Home() = value;
        return *this;
    }
    operator T() const { return *Home(); }
    T operator->() const
        requires std::is_pointer_v<T>
    {
        return *Home();
    }
    InstancePackedField& operator+=(T value)
        requires std::is_floating_point_v<T>
    {
        *Home() += value;
        return *this;
    }
    InstancePackedField& operator-=(T value)
        requires std::is_floating_point_v<T>
    {
        *Home() -= value;
        return *this;
    }
    InstancePackedField& operator*=(T value)
        requires std::is_floating_point_v<T>
    {
        *Home() *= value;
        return *this;
    }
    InstancePackedField& operator/=(T value)
        requires std::is_floating_point_v<T>
    {
        *Home() /= value;
        return *this;
    }
    // Where the value is now; good until the instance takes or gives back
    // its slot or another instance is made (the blocks may move).
    T* Home() const;
    // The field's own storage, which the slot's take and give-back copy
    // (Object only).
    T& Own() { return m_own; }

private:
    T m_own;
};

template <typename T, T InstanceHot::*Member, size_t Offset>
using InstanceHotField = InstancePackedField<T, InstanceHot, &g_InstanceHot, Member, Offset>;
template <float InstancePosition::*Member, size_t Offset>
using InstancePositionField = InstancePackedField<float, InstancePosition, &g_InstancePositions, Member, Offset>;

// Layout after the 128-byte object header (offsets from the start):
//   +128 createdAtPass   +136 pObject        +144 pPhysicsObject  +152 pSkeleton
//   +160 pMaskSkeleton   +168 sequenceInstance +176 m_Instflags   +180 i_id
//   +184 i_objectindex   +188 i_spriteindex  ...image, position and motion floats...
//   the bbox, the alarms, then the cold part: path record, codes, links.
// The hot part a step walks (flags to the bbox) is about 150 bytes. The
// fields of type InstancePackedField keep their places but hold their
// values in g_InstancePositions and g_InstanceHot while the instance has a
// position slot.
class CInstance : public ZRObjectBase {
public:
    // Registers with the collector (slot, generation) and binds the object.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObject);
    ~CInstance() override;

    // Records start on a cache line (zero-filled, as every object): the
    // fields a pass tests (pass stamp, flags, id, object index, +128 to
    // +191) are then one line, and the record's 576 bytes nine.
    static constexpr size_t kRecordAlignment = 64;
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    // ---- Collector ----
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    void Free(bool keepMap) override;
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;
    void PreFree() override;

    // Forgets the instance in the deferred tables, its collision tree and its
    // object's list; the object pointer becomes null.
    void Unregister();

    // The instance whose link of the given kind this is.
    static inline CInstance* FromLink(CInstanceLink* link, InstanceLinkKind kind);

    // ---- Object ----
    void SetObject(int32_t objectIndex, bool addToObject);
    void ChangeObject(int32_t objectIndex);
    void CommitObjectChange();
    // The body destroyed in the world, then made again from the object.
    void ResetPhysics(CPhysicsWorld* world);
    // The body out of the world (when given) and the physics object gone.
    void DestroyPhysicsBody(CPhysicsWorld* world);
    // Destruction and collection: joints and body freed in the current
    // room's world.
    void ReleasePhysics();

    // ---- Setters ----
    void SetPosition(float x, float y);
    // SetPosition's general path, on the position's homes.
    [[gnu::noinline]] void SetPositionAt(float* homeX, float* homeY, float x, float y);
    void SetHSpeed(float value);
    void SetVSpeed(float value);
    void SetSpeed(float value);
    void SetDirection(float value);
    void SetImageAngle(float value);
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    void SetImageAlpha(float value);
    void SetImageBlend(uint32_t value);
    void SetSpriteIndex(int32_t index);
    void SetMaskIndex(int32_t index);
    int32_t GetAlarm(int32_t index) const;
    void SetAlarm(int32_t index, int32_t value);

    void SetPathIndex(int32_t value);
    void SetPathEndAction(int32_t value);
    void SetPathOrientation(float value);
    void SetPathScale(float value);
    void SetPathSpeed(float value);
    void SetPathXStart(float value);
    void SetPathYStart(float value);
    void SetPathPosition(float value);      // clamped to [0, 1]
    void SetPathPrevPosition(float value);  // clamped to [0, 1]
    void SetTimelineIndex(int32_t value);
    void SetTimelinePosition(float value);
    void SetTimelinePrevPosition(float value);
    void SetTimelineSpeed(float value);
    // The record, made with its initial values when missing.
    InstancePathState* EnsurePathState();

    void CheckIdentityTransform();
    void RecomputeMotionFromComponents();
    void RecomputeComponentsFromMotion();
    // Bounding box dirty and the collision system told.
    void MarkDirty();

    // ---- Activation ----
    void Activate();
    void Deactivate();
    void SetDeactivated(bool on);

    // ---- Motion ----
    void ApplyFrictionGravity();
    void AddMotion(float direction, float speed);
    void StartPath(int32_t pathIndex, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // True when an end was reached with a non-zero path speed (the caller
    // raises the path-end event).
    bool AdvancePath();

    // ---- Motion planning (Files/Motion/Motion_Plan.cpp) ----
    // Target -3 is any instance (solid ones only unless all); else an object
    // or instance. The steps move at most one step and answer true once the
    // goal was within reach; the paths record every position and put the
    // instance back.
    bool LinearStep(float xg, float yg, float step, int32_t target, bool all);
    bool LinearPath(CPath* path, float xg, float yg, float step, int32_t target, bool all);
    bool PotentialStep(float xg, float yg, float step, int32_t target, bool all);
    bool PotentialPath(CPath* path, float xg, float yg, float step, float factor, int32_t target, bool all);
    bool PotentialTryDirection(float direction, float step, int32_t target, bool all);

    // ---- Geometry and collision tests (Object_Geometry.cpp) ----
    // The box from the mask sprite (i_maskindex, else the sprite), its
    // scales and angle, or from the collision skeleton; whole pixels with
    // inclusive edges under the integer-box option. An invalid box is
    // reported and kept out of the trees; with updateTree a valid one is
    // handed to them.
    void ComputeBoundingBox(bool updateTree);
    // Recomputes when dirty or when a skeleton-driven mask changed pose.
    void RefreshBoundingBox(bool updateTree);
    // Makes or frees the mask skeleton as the mask sprite asks.
    void EnsureMaskSkeleton();
    bool UsesSkeletonMask();
    CSkeletonInstance* CollisionSkeleton();
    // Box first, then the mask's collision kind; precise: the mask test too.
    bool CollisionPoint(float x, float y, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    // The ellipse inside the rectangle (x1, y1)-(x2, y2).
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    // refresh: recompute dirty boxes (and update the trees) first.
    bool CollisionInstance(CInstance* other, bool refresh);
    bool CollisionSkeletonPair(CInstance* other, bool precise);
    // The fixture its object's physics settings describe, bound in the
    // room's world; nothing without an object using physics, a sprite or a
    // world.
    void CreatePhysicsFixture(CPhysicsWorld* world);

    // ---- Saved games (Object_InstanceSave.cpp) ----
    // One record of typed items: the built-in state, the path and timeline
    // record when there is one, the layer, then each variable's id and value.
    void SaveToBuffer(IBuffer* buffer);
    // Reads one record into this freshly made instance; with registerWith
    // set a record that is not deactivated enters its object's list. A
    // record that ends early or holds impossible counts is reported and
    // answers false (the instance is then partly filled).
    bool LoadFromBuffer(IBuffer* buffer, bool registerWith);

    // ---- Copies ----
    void CopyState(CInstance* source, bool addToObject);

    // ---- Frames and skeletons ----
    float CurrentFrame();
    int32_t GetImageNumber();
    CSkeletonInstance* EnsureSkeleton();
    bool SkeletonIsValid();
    float FrameForSkeleton(bool consumeDelta);
    // Moves the instance to the tail of the global iteration list; answers
    // whether it was on it.
    bool RelinkToListTail();
    // The update's animation step: image index by the image and sprite
    // speeds, wrapped into the frame range with an Animation End event
    // (defined with the update pass, Run_Update.cpp).
    void AdvanceImage();
    // The same on the image values at hand (the packed entry's in a walk);
    // the pointers are not used after the animation-end event.
    void AdvanceImageAt(float* imageIndex, float* imageDelta, float imageSpeed);

    bool IsDestroyed() const { return (m_Instflags & INSTANCE_FLAG_DESTROYED) != 0; }
    bool IsDeactivated() const { return (m_Instflags & INSTANCE_FLAG_DEACTIVATED) != 0; }
    bool IsVisible() const { return (m_Instflags & INSTANCE_FLAG_VISIBLE) != 0; }
    bool IsSolid() const { return (m_Instflags & INSTANCE_FLAG_SOLID) != 0; }
    bool IsPersistent() const { return (m_Instflags & INSTANCE_FLAG_PERSISTENT) != 0; }

    int64_t createdAtPass;
    CObject* pObject = nullptr;
    CPhysicsObject* pPhysicsObject = nullptr;
    InstanceHotField<CSkeletonInstance*, &InstanceHot::skeleton, 152> pSkeleton{nullptr};
    CSkeletonInstance* pMaskSkeleton = nullptr;
    ZRObjectBase* sequenceInstance = nullptr;
    uint32_t m_Instflags = INSTANCE_FLAG_DRAWN_BY_SEQUENCE;
    int32_t i_id;
    int32_t i_objectindex;
    InstanceHotField<int32_t, &InstanceHot::spriteindex, 188> i_spriteindex{-1};
    float i_sequencePos = 0.0f;
    float i_lastSequencePos = 0.0f;
    float i_sequenceDir = 1.0f;
    InstanceHotField<float, &InstanceHot::imageindex, 204> i_imageindex{0.0f};
    InstanceHotField<float, &InstanceHot::imagedelta, 208> i_imagedelta{0.0f};
    InstanceHotField<float, &InstanceHot::imagespeed, 212> i_imagespeed{1.0f};
    float i_imagescalex = 1.0f;
    float i_imagescaley = 1.0f;
    float i_imageangle = 0.0f;
    float i_imagealpha = 1.0f;
    uint32_t i_imageblend = 0xFFFFFF;
    InstancePositionField<&InstancePosition::x, 236> i_x;
    InstancePositionField<&InstancePosition::y, 240> i_y;
    float i_xstart;
    float i_ystart;
    InstanceHotField<float, &InstanceHot::xprevious, 252> i_xprevious;
    InstanceHotField<float, &InstanceHot::yprevious, 256> i_yprevious;
    float i_direction = 0.0f;
    float i_speed = 0.0f;
    InstanceHotField<float, &InstanceHot::friction, 268> i_friction{0.0f};
    float i_gravitydir = 270.0f;
    InstanceHotField<float, &InstanceHot::gravity, 276> i_gravity{0.0f};
    InstanceHotField<float, &InstanceHot::hspeed, 280> i_hspeed{0.0f};
    InstanceHotField<float, &InstanceHot::vspeed, 284> i_vspeed{0.0f};
    float i_bbox[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // left, top, right, bottom
    int32_t timer[INSTANCE_ALARM_COUNT];
    int64_t i_timedDestroyFrame = -1;
    InstanceHotField<InstancePathState*, &InstanceHot::path, 360> pPath{nullptr};
    CCode* creationCode = nullptr;
    CCode* preCreateCode = nullptr;
    CObject* pOldObject = nullptr;
    int32_t i_layer = -1;
    int32_t i_maskindex = -1;
    // Mouse hover: bits 0-1 the state (1 over, 2 not), bits 2-3 what changed
    // at the last evaluation; the stamp of that evaluation.
    int16_t m_nMouseOver = 2;
    // Its entry in g_InstancePositions for the record's life; -1 without
    // one. Beside the room links: a pass that walks them writes positions.
    int32_t i_positionSlot = -1;
    // Next and previous instance in the room's active or deactivated list,
    // and that list (null while on none). Never copied with the state.
    CInstance* m_pNext = nullptr;
    CInstance* m_pPrev = nullptr;
    RoomInstanceList* m_pRoomList = nullptr;
    CInstanceLink instanceLinks[INSTANCE_LINK_COUNT];
    float i_depth = 0.0f;
    float i_lastImageNumber = -1.0f;
    int32_t i_collisionStamp = -1;
    int32_t i_ownSlot = -1;  // in its object's own-list array while on that list
    int64_t i_mouseStamp = -1;
};

template <typename T, typename Entry, Entry** Block, T Entry::*Member, size_t Offset>
inline T* InstancePackedField<T, Entry, Block, Member, Offset>::Home() const
{
    const auto* owner = reinterpret_cast<const CInstance*>(reinterpret_cast<const char*>(this) - Offset);
    const int32_t slot = owner->i_positionSlot;
    return slot >= 0 ? &((*Block)[slot].*Member) : const_cast<T*>(&m_own);
}

inline CInstance* CInstance::FromLink(CInstanceLink* link, InstanceLinkKind kind)
{
    // The links sit at a fixed offset inside the record.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t offset = offsetof(CInstance, instanceLinks);
#pragma GCC diagnostic pop
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link - kind) - offset);
}

// Its depth for an instance, else the current drawing depth.
float Instance_DepthOrCurrent(ZRObjectBase* object);
// The prototype every instance shares (null until the first instance).
ZRObjectBase* Instance_SharedPrototype();
// Shutdown: deletes every instance still in the instance-id map.
void InstanceMap_FreeAll();
