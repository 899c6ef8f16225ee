/*
 * Keeps the instances' bounding boxes in three trees, one per collision space, each made when
 * first asked for. A changed instance waits on the dirty ring until a flush recomputes its box;
 * the update that follows moves its tree entry. While a tree is being searched its entries are not
 * added or moved: the instance goes on the dirty ring for a later flush. Instances whose object
 * takes part in collision events also go on a check ring. An in-tree flag on each instance records
 * whether it has an entry, so it must change together with the trees.
 */
#include "Files/Object/Object_Collision.h"

#include "Files/Code/Code_Error.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Room.h"
#include "Files/Object/Object_Table.h"

// An instance with any of these flag bits gets no new box in Collision_RebuildTrees, though its
// in-tree flag is cleared all the same.
uint32_t Collision_TreeExclusionMask = 0x108003;

namespace {

constexpr int32_t kNodesPerBlock = 1024;

CollisionTree* s_trees[3] = {nullptr, nullptr, nullptr};
// Set aside by a mass free: the rebuild empties them and uses them again,
// so it takes no new blocks.
CollisionTree* s_parked[3] = {nullptr, nullptr, nullptr};
// Ring heads; front is next.
CInstanceLink s_dirty = {&s_dirty, &s_dirty, &s_dirty};
// Unlike the head of an object's own list, whose list is null, these heads name themselves as
// list, so a walk must stop by comparing with the head's address.
CInstanceLink s_check = {&s_check, &s_check, &s_check};

// An empty tree for the space, a kept one if there is one.
void RenewTree(int32_t space)
{
    CollisionTree*& tree = s_trees[space];
    CollisionTree*& parked = s_parked[space];
    if (!tree) {
        tree = parked;
        parked = nullptr;
    }
    // Still set only when a live tree already existed, for instance one made by Collision_GetTree
    // after the parking; that one is kept and the parked one goes.
    delete parked;
    parked = nullptr;
    if (tree)
        tree->Clear();
    else
        tree = new CollisionTree(kNodesPerBlock);
}

bool ObjectTracked(const CObject* object)
{
    return (object->m_flags & (OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2)) != 0;
}

// Orders the corners, since a box may come with its sides swapped: {30, 5, 10, 20} gives min {10,
// 5} and max {30, 20}. Adding and removing both go through here, so the same box gives the same
// rectangle.
void Normalise(const float box[4], float min[2], float max[2])
{
    min[0] = box[0] < box[2] ? box[0] : box[2];
    max[0] = box[0] < box[2] ? box[2] : box[0];
    min[1] = box[1] < box[3] ? box[1] : box[3];
    max[1] = box[1] < box[3] ? box[3] : box[1];
}

// Removes under rect, then under the root's cover (a stale rectangle);
// true when found.
bool RemoveFrom(CollisionTree* tree, const CollisionTree::Rect& rect, CInstance* instance)
{
    // RemoveEntry returns false when it did remove the entry, hence the negations here and below.
    if (!tree->RemoveEntry(rect, instance))
        return true;
    if (tree->IsEmpty())
        return false;
    return !tree->RemoveEntry(tree->RootCover(), instance);
}

void EmptyList(CInstanceLink& head)
{
    while (head.next != &head)
        head.next->Unlink();
}

int32_t CountList(const CInstanceLink& head)
{
    int32_t n = 0;
    for (const CInstanceLink* l = head.next; l != &head; l = l->next)
        ++n;
    return n;
}

void ClearTreeFlag(void*, CObject* object) { object->m_flags &= ~OBJECT_KEEP_IN_TREE_2; }

}  // namespace

// The space 2 bit wins when both bits are set; with neither, the space is 0.
int32_t Collision_SpaceOf(const CInstance* instance)
{
    if (instance->m_Instflags & INSTANCE_FLAG_COLLISION_SPACE_2)
        return 2;
    return (instance->m_Instflags & INSTANCE_FLAG_COLLISION_SPACE_1) ? 1 : 0;
}

CollisionTree* Collision_GetTree(int32_t space)
{
    // Out-of-range spaces fall back to 0. That includes 3, which Collision_IsInSpace takes as
    // every space but which has no tree of its own.
    if (space < 0 || space > 2)
        space = 0;
    if (!s_trees[space])
        s_trees[space] = new CollisionTree(kNodesPerBlock);
    return s_trees[space];
}

// Prefers the given instance, then the self of the running VM frame, and settles for space 0 when
// neither is a real instance.
int32_t Collision_GetCallerSpace(const CInstance* self)
{
    if (self && self->IsInstance())
        return Collision_SpaceOf(self);
    ErrorVMFrame frame;
    if (Error_Services().vmFrame && Error_Services().vmFrame(&frame) && frame.self && frame.self->IsInstance())
        return Collision_SpaceOf(frame.self);
    return 0;
}

bool Collision_IsInSpace(const CInstance* self, int32_t space)
{
    return space == 3 || space == Collision_GetCallerSpace(self);
}

// Needs an object, and one reason to be kept: a tracked object, the keep-all switch or being
// solid. Managed instances are still refused while ManagedInstanceMode is on.
bool Collision_IsEligible(const CInstance* instance)
{
    const CObject* object = instance->pObject;
    if (!object)
        return false;
    if (!ObjectTracked(object) && !g_CollisionKeepAll && !instance->IsSolid())
        return false;
    return !((instance->m_Instflags & INSTANCE_FLAG_MANAGED) && ManagedInstanceMode);
}

// Adds an instance that has no entry yet. It does not ask Collision_IsEligible, so that choice
// stays with the caller.
void Collision_EnterInstance(CInstance* instance)
{
    if (instance->m_Instflags & INSTANCE_FLAG_IN_COLLISION_TREE)
        return;
    CollisionTree* tree = Collision_GetTree(Collision_SpaceOf(instance));
    if (tree->IsSearching()) {
        CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_COLLISION_DIRTY];
        if (!link.IsLinked())
            s_dirty.Prepend(&link);
        // Marks the box as out of date, so it is not taken as current before the flush.
        instance->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
        return;
    }
    if (instance->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        instance->ComputeBoundingBox(false);
    float min[2], max[2];
    Normalise(instance->i_bbox, min, max);
    tree->AddEntry(min, max, instance);
    instance->m_Instflags |= INSTANCE_FLAG_IN_COLLISION_TREE;
}

void Collision_MarkInstanceDirty(CInstance* instance)
{
    if (!instance || !instance->pObject)
        return;
    // Every object is tracked once a query targeted all instances; their
    // boxes in the trees must follow too.
    if (!ObjectTracked(instance->pObject) && !instance->IsSolid() && !g_CollisionKeepAll)
        return;
    // An instance already waiting is moved to the front, never listed twice, as it has a single
    // link for this ring.
    CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_COLLISION_DIRTY];
    if (link.IsLinked())
        link.Unlink();
    s_dirty.Prepend(&link);
    Collision_AddToCheckList(instance);
}

// Tests the link's list, not its neighbours, so it also works on an instance still waiting in the
// detached ring of a running flush, whose links keep s_dirty as their list.
void Collision_ForgetDirtyBounds(CInstance* instance)
{
    CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_COLLISION_DIRTY];
    if (link.list == &s_dirty)
        link.Unlink();
}

void Collision_AddToCheckList(CInstance* instance)
{
    if (!instance->pObject || !(instance->pObject->m_flags & OBJECT_KEEP_IN_TREE))
        return;
    CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_COLLISION_CHECK];
    if (link.IsLinked())
        link.Unlink();
    s_check.Prepend(&link);
}

void Collision_RefreshInstance(CInstance* instance)
{
    instance->ComputeBoundingBox(true);
    Collision_AddToCheckList(instance);
}

// Moves the instance's entry from previousBox to its current box, or adds a first entry. Expects
// i_bbox to be computed already.
void Collision_UpdateInstance(CInstance* instance, const float previousBox[4])
{
    // A dead instance without an entry must not gain one; one that still has an entry goes on.
    const uint32_t flags = instance->m_Instflags;
    if ((!(flags & INSTANCE_FLAG_IN_COLLISION_TREE) && (flags & COLLISION_DEAD_MASK)) || !instance->pObject)
        return;
    CollisionTree* tree = Collision_GetTree(Collision_SpaceOf(instance));
    if (tree->IsSearching()) {
        // The box is computed but the tree is walked: enter it at the next
        // flush instead of leaving its old rectangle in place.
        CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_COLLISION_DIRTY];
        if (!link.IsLinked())
            s_dirty.Prepend(&link);
        return;
    }
    if (!Collision_IsEligible(instance))
        return;
    float min[2], max[2];
    // The entry can lie under an older box than previousBox if an update was put off during a
    // search; the second try in RemoveFrom covers that.
    if (flags & INSTANCE_FLAG_IN_COLLISION_TREE) {
        Normalise(previousBox, min, max);
        RemoveFrom(tree, CollisionTree::MakeRect(min, max), instance);
    }
    Normalise(instance->i_bbox, min, max);
    tree->AddEntry(min, max, instance);
    instance->m_Instflags |= INSTANCE_FLAG_IN_COLLISION_TREE;
}

void Collision_RemoveInstance(CInstance* instance)
{
    if (!instance)
        return;
    // Trees dropped for a mass free hold nothing.
    const bool anyTree = s_trees[0] || s_trees[1] || s_trees[2];
    // Without the anyTree test, Collision_GetTree would make a new tree during a mass free just to
    // search it in vain.
    if ((instance->m_Instflags & INSTANCE_FLAG_IN_COLLISION_TREE) && anyTree) {
        float min[2], max[2];
        Normalise(instance->i_bbox, min, max);
        const CollisionTree::Rect rect = CollisionTree::MakeRect(min, max);
        const int32_t space = Collision_SpaceOf(instance);
        // Its space bits may have changed since it was entered: a record
        // left in another tree would dangle.
        if (!RemoveFrom(Collision_GetTree(space), rect, instance))
            for (int32_t other = 0; other < 3; ++other)
                if (other != space && s_trees[other] && RemoveFrom(s_trees[other], rect, instance))
                    break;
    }
    // Cleared whether or not an entry was found. Both rings are left too, since a later walk would
    // otherwise reach the instance through its links.
    instance->m_Instflags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
    for (InstanceLinkKind kind : {INSTANCE_LINK_COLLISION_DIRTY, INSTANCE_LINK_COLLISION_CHECK}) {
        CInstanceLink& link = instance->instanceLinks[kind];
        if (link.IsLinked())
            link.Unlink();
    }
}

void Collision_FlushDirtyBounds()
{
    // Needed for more than speed: with an empty ring the detached walk would start at s_dirty
    // itself and take the head for an instance.
    if (s_dirty.next == &s_dirty)
        return;
    // Walk a detached ring: an update refused by a running search puts its
    // instance back on the real list, which this walk must not meet again.
    CInstanceLink walk;
    walk.next = s_dirty.next;
    walk.previous = s_dirty.previous;
    walk.list = &walk;
    walk.next->previous = &walk;
    walk.previous->next = &walk;
    // Only after the neighbours point at walk may the head be reset; from here on new entries
    // gather on the real ring.
    s_dirty.InitSelf();
    s_dirty.list = &s_dirty;
    while (walk.next != &walk) {
        CInstanceLink* link = walk.next;
        // Unlinked before the update, because a refused update relists only an unlinked instance;
        // left linked, it would stay first in the walk and the loop would not end.
        link->Unlink();
        CInstance* instance = CInstance::FromLink(link, INSTANCE_LINK_COLLISION_DIRTY);
        if (!(instance->m_Instflags & COLLISION_DEAD_MASK))
            instance->ComputeBoundingBox(true);
    }
}

// Empties the trees and both rings but leaves the in-tree flags of the instances as they are.
void Collision_ClearTrees()
{
    for (int32_t space = 0; space < 3; ++space)
        RenewTree(space);
    EmptyList(s_dirty);
    EmptyList(s_check);
}

void Collision_DestroyTrees()
{
    for (CollisionTree** trees : {s_trees, s_parked})
        for (int32_t space = 0; space < 3; ++space) {
            delete trees[space];
            trees[space] = nullptr;
        }
}

// Above the threshold, parks all three trees so that each Collision_RemoveInstance skips the tree
// search. The result must be handed to Collision_EndMassFree, which rebuilds only if the trees
// were dropped.
bool Collision_BeginMassFree(int32_t waiting)
{
    if (waiting <= COLLISION_MASS_FREE)
        return false;
    for (int32_t space = 0; space < 3; ++space) {
        delete s_parked[space];
        s_parked[space] = s_trees[space];
        s_trees[space] = nullptr;
    }
    return true;
}

void Collision_EndMassFree(bool dropped)
{
    if (dropped)
        Collision_RebuildTrees(false);
}

// Starts from empty trees and enters the current room's active instances again; without a current
// room the trees stay empty.
void Collision_RebuildTrees(bool resetQueryMarks)
{
    for (int32_t space = 0; space < 3; ++space)
        RenewTree(space);
    CRoomInstances* room = g_pCurrentInstances;
    if (!room)
        return;
    // Must come before the loop, where ObjectTracked reads this flag: instances kept only because
    // of an earlier query are then no longer queued.
    if (resetQueryMarks)
        Object_ForEach(ClearTreeFlag, nullptr);
    for (CInstance* instance = room->active.head; instance; instance = instance->m_pNext) {
        const bool wasSolid = instance->IsSolid();
        // The trees are empty now, so a flag left set would make Collision_EnterInstance return
        // early and later updates look for an entry that is gone.
        instance->m_Instflags = (instance->m_Instflags & ~INSTANCE_FLAG_IN_COLLISION_TREE) | INSTANCE_FLAG_BBOX_DIRTY;
        if (instance->pObject && (ObjectTracked(instance->pObject) || wasSolid)) {
            CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_COLLISION_DIRTY];
            if (link.IsLinked())
                link.Unlink();
            s_dirty.Prepend(&link);
            Collision_AddToCheckList(instance);
        }
        if (!(instance->m_Instflags & Collision_TreeExclusionMask))
            instance->ComputeBoundingBox(true);
    }
    // Deactivated instances get no entry here, so their flag must not claim one.
    for (CInstance* instance = room->deactivated.head; instance; instance = instance->m_pNext)
        instance->m_Instflags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
}

bool Collision_IsOnDirtyList(const CInstance* instance)
{
    return instance->instanceLinks[INSTANCE_LINK_COLLISION_DIRTY].list == &s_dirty;
}

bool Collision_IsOnCheckList(const CInstance* instance)
{
    return instance->instanceLinks[INSTANCE_LINK_COLLISION_CHECK].list == &s_check;
}

// Both counts walk the whole ring, so their cost grows with its length.
int32_t Collision_CheckListCount() { return CountList(s_check); }
int32_t Collision_DirtyListCount() { return CountList(s_dirty); }

CInstanceLink* Collision_CheckListHead() { return &s_check; }
