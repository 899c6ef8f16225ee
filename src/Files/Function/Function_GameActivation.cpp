// Activation and deactivation built-ins. The state changes are the
// instance's (Activate, Deactivate, SetDeactivated), which queue the
// instance so the room moves it between its lists after the update group;
// until then an instance may still sit on the list of its old state, so
// both lists are scanned while changes are queued.
//
// The live and the waiting-deactivated instances of a space are kept as
// two lists, reused while no instance was made, destroyed or changed
// activation and the room stayed (g_InstanceChangeStamp).
#include "Files/Function/Function_GameInstance.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <vector>

namespace {

// Either flag means the instance is on its way out, so the code here must not bring it back.
constexpr uint32_t kGone = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY;

inline bool Live(const CInstance* i) { return (i->m_Instflags & COLLISION_DEAD_MASK) == 0; }
// The masked bits must equal the deactivated flag exactly. An instance that carries another bit of
// the mask as well is neither live nor waiting.
inline bool Waiting(const CInstance* i) { return (i->m_Instflags & COLLISION_DEAD_MASK) == INSTANCE_FLAG_DEACTIVATED; }
// Accepts null. A deactivated instance still counts as present, which lets a caller activate it
// again.
inline bool Present(const CInstance* i) { return i && i->IsInstance() && !(i->m_Instflags & kGone); }

// A cached result of one walk, valid for one space and one change stamp. It holds plain pointers
// and owns no instance.
struct SpaceList {
    std::vector<CInstance*> items;
    int32_t space = -1;
    uint32_t stamp = 0;
    bool built = false;

    // The built flag is needed because the initial space and stamp could match a real request
    // before any walk was made.
    bool Fresh(int32_t s) const { return built && space == s && stamp == g_InstanceChangeStamp; }
};

SpaceList s_live;
SpaceList s_deactivated;
int32_t s_rebuilds = 0;

// Walks the active list, then (while changes are queued) the deactivated
// list.
template <typename Visit>
void WalkRoom(Visit visit)
{
    CRoom* room = g_pCurrentRoom;
    if (!room)
        return;
    for (CInstance* i = room->active.head; i; i = i->m_pNext)
        visit(i);
    // The queue size is read after the active list has been walked, so a change queued by a visit
    // already widens this same walk.
    if (Object_DeactivatedQueueSize() > 0)
        for (CInstance* i = room->deactivated.head; i; i = i->m_pNext)
            visit(i);
}

// The stamp is taken before the walk begins. If a visit then changes the activation stamp, the
// finished list counts as stale and the next request walks again.
void BeginBuild(SpaceList& list, int32_t space)
{
    ++s_rebuilds;
    list.items.clear();
    if (list.items.capacity() < 32)
        list.items.reserve(32);
    list.space = space;
    list.stamp = g_InstanceChangeStamp;
    list.built = true;
}

// The parameter registered is both the number of arguments before the space and the index of the
// space itself. With registered 1 and argc 2 the space is args[1]; with argc 1 the caller's own
// space is used.
int32_t ReadSpace(CInstance* self, int argc, RValue* args, int registered)
{
    return argc > registered ? Arg_GetInt32(args, registered) : Collision_GetCallerSpace(self);
}

struct Region {
    float x1, y1, x2, y2;
    bool inside;
};

Region ReadRegion(RValue* args)
{
    const float left = Arg_GetFloat(args, 0), top = Arg_GetFloat(args, 1);
    // Width and height become the far corner: left 10 and width 20 give x2 = 30.
    return {left, top, left + Arg_GetFloat(args, 2), top + Arg_GetFloat(args, 3), Arg_GetBool(args, 4)};
}

// The stored box may lag behind the instance's state, so it has to be recomputed before BoxOutside
// reads it.
inline void RefreshBox(CInstance* i)
{
    if (i->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        i->ComputeBoundingBox(true);
}

inline bool BoxOutside(const CInstance* i, const Region& r)
{
    const float* b = i->i_bbox;
    // The box is ordered left, top, right, bottom. The comparisons are strict, so a shared edge
    // counts as overlap: a box ending at 10 is not outside a region starting at 10.
    return b[1] > r.y2 || r.y1 > b[3] || b[0] > r.x2 || r.x1 > b[2];
}

// Runs as the action of Activation_DeactivatedInSpace, with the Region passed through context. It
// is called while the room is still being walked.
void RegionTest(CInstance* i, void* context)
{
    const Region& r = *static_cast<const Region*>(context);
    bool outside;
    if (Sprite_Exists(i->i_spriteindex) || Sprite_Exists(i->i_maskindex)) {
        RefreshBox(i);
        outside = BoxOutside(i, r);
    } else {
        // With neither a sprite nor a mask there is no box to use, so the position is tested as a
        // single point.
        outside = i->i_y > r.y2 || r.y1 > i->i_y || i->i_x > r.x2 || i->i_x < r.x1;
    }
    // With inside set, instances that are not outside are activated; with it clear, those that are
    // outside are. Touching instances therefore count as inside in both modes.
    if (outside != r.inside && !(i->m_Instflags & kGone) && i->IsDeactivated())
        i->Activate();
}

// The object itself counts as its own descendant. A null object matches nothing.
bool DescendsFrom(const CObject* object, int32_t index)
{
    for (; object; object = object->m_pParent)
        if (object->m_index == index)
            return true;
    return false;
}

}  // namespace

// The returned array belongs to the shared cache. A later call for another space, or after a
// change of stamp, overwrites it, so callers must not keep it.
CInstance* const* Activation_LiveInSpace(int32_t space, int32_t* count)
{
    if (!s_live.Fresh(space)) {
        BeginBuild(s_live, space);
        WalkRoom([&](CInstance* i) {
            if (Live(i) && Collision_IsInSpace(i, space))
                s_live.items.push_back(i);
        });
    }
    *count = static_cast<int32_t>(s_live.items.size());
    return s_live.items.data();
}

CInstance* const* Activation_DeactivatedInSpace(int32_t space, int32_t* count, ActivationAction action,
                                                void* context)
{
    // An action forces a walk even when the cache is fresh, because it has to run on each waiting
    // instance. The instance is stored before its action runs, so the list also holds those the
    // action has just activated.
    if (action || !s_deactivated.Fresh(space)) {
        BeginBuild(s_deactivated, space);
        WalkRoom([&](CInstance* i) {
            if (!Waiting(i) || !Collision_IsInSpace(i, space))
                return;
            s_deactivated.items.push_back(i);
            if (action)
                action(i, context);
        });
    }
    *count = static_cast<int32_t>(s_deactivated.items.size());
    return s_deactivated.items.data();
}

int32_t Activation_RebuildCount() { return s_rebuilds; }

void Activation_ActivateTarget(CInstance* self, CInstance* other, int32_t target, int32_t space)
{
    if (target == -1 || target == -2) {
        CInstance* i = target == -1 ? self : other;
        // Self and other are taken directly, without a check of their space.
        if (Present(i))
            i->Activate();
        return;
    }
    if (target >= 100000) {
        // By id the space is not consulted.
        CInstance* i = InstanceMap_Find(target);
        if (Present(i) && i->IsDeactivated())
            i->Activate();
        return;
    }
    int32_t count = 0;
    CInstance* const* list = Activation_DeactivatedInSpace(space, &count, nullptr, nullptr);
    // Activating makes the list stale, not shorter: the walk stays valid.
    for (int32_t k = 0; k < count; ++k) {
        CInstance* i = list[k];
        // Here -3 selects every waiting instance in the space. Other values are object indices and
        // also match instances of child objects.
        if (target == -3 || DescendsFrom(i->pObject, target))
            i->Activate();
    }
}

// ---- Built-ins ----

void F_InstanceActivateAll(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    int32_t count = 0;
    CInstance* const* list = Activation_DeactivatedInSpace(ReadSpace(self, argc, args, 0), &count, nullptr, nullptr);
    for (int32_t k = 0; k < count; ++k) {
        // The instance is queued before its flag is cleared, and this path does both steps
        // directly instead of calling Activate.
        Object_QueueDeactivated(list[k]);
        list[k]->SetDeactivated(false);
    }
}

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Activation_ActivateTarget(self, other, Arg_GetInt32(args, 0), ReadSpace(self, argc, args, 1));
}

void F_InstanceActivateRegion(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    Region region = ReadRegion(args);
    int32_t count = 0;
    // The returned list and count are not needed, as RegionTest does the activation during the
    // walk.
    Activation_DeactivatedInSpace(ReadSpace(self, argc, args, 5), &count, RegionTest, &region);
}

void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    const bool notMe = Arg_GetBool(args, 0);
    int32_t count = 0;
    CInstance* const* list = Activation_LiveInSpace(ReadSpace(self, argc, args, 1), &count);
    for (int32_t k = 0; k < count; ++k)
        list[k]->Deactivate();
    // The caller is deactivated with the rest and then brought back, whether or not it was in the
    // chosen space.
    if (notMe && Present(self))
        self->Activate();
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int32_t space = ReadSpace(self, argc, args, 1);
    for (InstanceIterator it(Arg_GetInt32(args, 0), self, other, false); CInstance* i = it.Current(); it.Next())
        if (i->IsInstance() && Live(i) && Collision_IsInSpace(i, space))
            i->Deactivate();
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    const Region region = ReadRegion(args);
    const bool notMe = Arg_GetBool(args, 5);
    const int32_t space = ReadSpace(self, argc, args, 6);
    // Collected first: deactivating queues changes, which would widen the
    // walk to the deactivated list half-way.
    std::vector<CInstance*> found;
    WalkRoom([&](CInstance* i) {
        if (!Live(i) || !Collision_IsInSpace(i, space))
            return;
        // The box is refreshed for each live instance in the space, even one that turns out not to
        // match. Unlike RegionTest, there is no fallback to the position for an instance without a
        // sprite.
        RefreshBox(i);
        if (BoxOutside(i, region) != region.inside)
            found.push_back(i);
    });
    for (CInstance* i : found)
        i->Deactivate();
    // The caller is activated only if it is now deactivated, which also covers one that was
    // already so before the call.
    if (notMe && self && self->IsInstance() && !(self->m_Instflags & kGone) && self->IsDeactivated())
        self->Activate();
}
