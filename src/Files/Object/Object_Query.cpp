/*
 * Finds the instances that a point, ellipse, line, rectangle or moved instance touches, the
 * nearest or furthest one, and how many a target has. Targets are everything, an object index, or
 * an instance id from 100000 up. The line, rectangle, instance place and place empty queries ask
 * Query_ChooseStrategy whether to walk the target's list or search the three collision trees; both
 * ways offer matches to a Hits, which stops at the first or fills the caller's list. Since that
 * choice may enter instances into the trees, it comes first, then the flush of dirty bounds, then
 * the search.
 */
#include "Files/Object/Object_Query.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Room.h"
#include "Files/Object/Object_Table.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cfloat>

namespace {

constexpr int32_t kFirstInstanceId = 100000;
constexpr uint32_t kSkipped = COLLISION_DEAD_MASK;
constexpr uint32_t kChangedOrSkipped = 0x140003;
const char* const kNotAnInstance = "current self is not an instance";

bool IsInstance(const CInstance* self) { return self && self->IsInstance(); }

// Spaces 0 to 2 each have a tree of their own; 3 means all of them and skips the lookup.
bool InSpace(const CInstance* i, int32_t space) { return space == 3 || Collision_SpaceOf(i) == space; }

// The target filter of tree searches.
bool Accepts(const CInstance* i, int32_t target)
{
    // A tree can mix instances of many objects, so the target is checked for each candidate here,
    // while a walk starts from the target's own list. An object index also matches its descendants
    // through the parent chain.
    if (target == QUERY_ALL)
        return true;
    if (target >= kFirstInstanceId)
        return i->i_id == target;
    return i->i_objectindex == target || Object_IsChildOf(i->pObject, target);
}

void NoteOddTarget(int32_t target)
{
    if (target < 0 && target != QUERY_ALL)
        Console_DebugOutput("not sure if this should happen\n");
}

// One query's candidates and results. Walks and tree searches both feed
// Offer; it answers whether to go on.
struct Hits {
    // Null asks for a single answer; otherwise this is the caller's list, which receives all
    // matches.
    CDS_List* list;
    CInstance* first = nullptr;

    // False ends the walk or search. With a list the answer is true throughout, so the whole
    // candidate set is seen.
    bool Offer(CInstance* i)
    {
        if (!list) {
            first = i;
            return false;
        }
        list->Add(RValue::Ptr(i));
        return true;
    }
    // Null with a list even when matches were found: such callers read the list.
    CInstance* Answer() const { return list ? nullptr : first; }
};

// The walk of a target: the room's active list, one instance by id, or the
// object's all-instances list oldest first. visit answers whether to go on.
template <class Visit>
void WalkTarget(int32_t target, const CObject* object, Visit visit)
{
    // No flag is tested in here, so the visitors have to turn skipped instances away themselves.
    // The next link is read before each visit.
    if (target == QUERY_ALL) {
        if (!g_pCurrentInstances)
            return;
        for (CInstance* i = g_pCurrentInstances->active.head; i;) {
            CInstance* next = i->m_pNext;
            if (!visit(i))
                return;
            i = next;
        }
        return;
    }
    if (target >= kFirstInstanceId) {
        if (CInstance* i = InstanceMap_Find(target))
            visit(i);
        return;
    }
    if (!object)
        object = Object_Lookup(target);
    if (!object)
        return;
    for (ObjectInstanceNode* n = object->m_allOldest; n;) {
        ObjectInstanceNode* newer = n->newer;
        if (n->instance && !visit(n->instance))
            return;
        n = newer;
    }
}

// Carried through the tree search as its context pointer: shape points at the caller's four floats
// and must outlive the search. It is null for the place tests, which take their geometry from
// self.
struct TreeQuery {
    CInstance* self;
    int32_t target;
    bool notMe;
    Hits* hits;
    bool (*test)(TreeQuery* q, CInstance* candidate);
    const float* shape;
    bool precise;
};

// True means go on, so each rejection returns true. The shape test comes after the flag, target
// and self tests and runs just for candidates that passed them.
bool TreeVisit(CInstance* candidate, void* context)
{
    auto* q = static_cast<TreeQuery*>(context);
    if ((candidate->m_Instflags & kSkipped) || !candidate->IsInstance() || !Accepts(candidate, q->target))
        return true;
    if (q->notMe && candidate == q->self)
        return true;
    if (!q->test(q, candidate))
        return true;
    return q->hits->Offer(candidate);
}

// Every tree of space (all three for 3) over the box; the caller flushed
// the dirty bounds (a place query before it moved self).
void SearchTrees(int32_t space, const float min[2], const float max[2], TreeQuery& q)
{
    NoteOddTarget(q.target);
    for (int32_t s = 0; s < 3; ++s) {
        if (space != 3 && s != space)
            continue;
        Collision_GetTree(s)->Search(min, max, TreeVisit, &q);
        // Without this stop a hit in the next tree would overwrite the answer already found.
        if (!q.hits->list && q.hits->first)
            return;
    }
}

// Goes down the branches whose box the line meets; above level 0 a branch leads to a child node,
// at level 0 it holds an instance. False travels up through the recursion and ends the walk. dx
// must not be negative, as Query_LineHitsBox assumes.
bool LineWalk(const CollisionTree::Node* node, float x, float y, float dx, float dy, TreeQuery& q)
{
    for (int32_t b = 0; b < node->count; ++b) {
        const CollisionTree::Branch& branch = node->branches[b];
        const float box[4] = {branch.rect.min[0], branch.rect.min[1], branch.rect.max[0], branch.rect.max[1]};
        if (!Query_LineHitsBox(x, y, dx, dy, box))
            continue;
        if (node->level > 0) {
            if (!LineWalk(branch.child, x, y, dx, dy, q))
                return false;
        } else if (branch.data && !TreeVisit(branch.data, &q)) {
            return false;
        }
    }
    return true;
}

// Sorts each axis by itself: corners (30, 5) and (10, 20) give min (10, 5) and max (30, 20).
void Normalised(float x1, float y1, float x2, float y2, float min[2], float max[2])
{
    min[0] = x1 < x2 ? x1 : x2;
    max[0] = x1 < x2 ? x2 : x1;
    min[1] = y1 < y2 ? y1 : y2;
    max[1] = y1 < y2 ? y2 : y1;
}

bool TestLine(TreeQuery* q, CInstance* c)
{
    return c->CollisionLine(q->shape[0], q->shape[1], q->shape[2], q->shape[3], q->precise);
}
bool TestRectangle(TreeQuery* q, CInstance* c)
{
    return c->CollisionRectangle(q->shape[0], q->shape[1], q->shape[2], q->shape[3], q->precise);
}
bool TestPlace(TreeQuery* q, CInstance* c) { return c->CollisionInstance(q->self, false); }
bool TestPlaceOther(TreeQuery* q, CInstance* c) { return c->i_id != q->self->i_id && c->CollisionInstance(q->self, false); }
bool TestSolidPlace(TreeQuery* q, CInstance* c) { return c->IsSolid() && c->CollisionInstance(q->self, false); }

// Self at (x, y) for a place query; moved back (and, when asked, its box
// restored) at the end of the scope.
class PlacedSelf {
public:
    // The steps depend on their order: the flush, then the saved box and dirty flag, then the
    // move, then a fresh box if the flag is set. min and max thus describe self at (x, y), ready
    // for SearchTrees.
    PlacedSelf(CInstance* self, float x, float y, bool treePath, bool restoreBox)
        : m_self(self), m_x(self->i_x), m_y(self->i_y), m_restoreBox(restoreBox), m_flushed(treePath)
    {
        // Flushed before the box is remembered: restoring a box the flush
        // replaced would leave a stale one marked clean.
        if (treePath)
            Collision_FlushDirtyBounds();
        for (int k = 0; k < 4; ++k)
            m_box[k] = self->i_bbox[k];
        m_wasDirty = (self->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY) != 0;
        self->SetPosition(x, y);
        if (self->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
            self->ComputeBoundingBox(false);
        Normalised(self->i_bbox[0], self->i_bbox[1], self->i_bbox[2], self->i_bbox[3], min, max);
    }
    // The move back comes first because it may mark the box dirty again; the saved box and flag
    // are then written over whatever it left. Without m_restoreBox just the position is put back.
    ~PlacedSelf()
    {
        m_self->SetPosition(m_x, m_y);
        if (m_restoreBox) {
            for (int k = 0; k < 4; ++k)
                m_self->i_bbox[k] = m_box[k];
            if (m_wasDirty) {
                m_self->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
            } else {
                m_self->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
                // The box and its tree entry agree again (flushed before):
                // no re-entry at the next flush.
                if (m_flushed)
                    Collision_ForgetDirtyBounds(m_self);
            }
        }
    }
    PlacedSelf(const PlacedSelf&) = delete;
    PlacedSelf& operator=(const PlacedSelf&) = delete;

    float min[2];
    float max[2];

private:
    CInstance* m_self;
    float m_x, m_y;
    float m_box[4];
    bool m_restoreBox;
    bool m_flushed;
    bool m_wasDirty = false;
};

void EnterForQuery(CInstance* i)
{
    if (!(i->m_Instflags & Collision_TreeExclusionMask))
        Collision_EnterInstance(i);
}

// Run for each object by the first QUERY_ALL tree query. Each object enters its own instances,
// which is enough because the table walk reaches all objects; one already flagged is passed over.
void TrackObject(void*, CObject* object)
{
    if (object->m_flags & (OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2))
        return;
    object->m_flags |= OBJECT_KEEP_IN_TREE_2;
    for (CInstance* i = object->FirstInstance(); i; i = object->NextInstance(i)) {
        if (i->m_Instflags & Collision_TreeExclusionMask)
            continue;
        // The mask sprite counts when set, else the instance's sprite: mask 4 with sprite 7 looks
        // up 4, mask -1 looks up 7. An instance whose lookup finds no sprite is not entered.
        if (Sprite_Get(i->i_maskindex >= 0 ? i->i_maskindex : i->i_spriteindex))
            Collision_EnterInstance(i);
    }
}

// The first of the packed entries strictly nearer (or further) than every
// earlier one, over the entries whose instance is not skipped, or over all
// without the flag test. The first of equals wins either way, so an answer
// of the scan without the test that is not skipped is also the answer with it.
template <bool kNearest, bool kTestFlags>
CInstance* ScanPacked(const int32_t* slots, int32_t n, float x, float y)
{
    const InstancePosition* positions = g_InstancePositions;
    // Starts out of reach on either side: a squared distance is never below 0, so even an instance
    // exactly at the point beats -1.
    float bestDistance = kNearest ? FLT_MAX : -1.0f;
    const InstancePosition* best = nullptr;
    for (int32_t k = 0; k < n; ++k) {
        const InstancePosition& p = positions[slots[k]];
        const float dx = p.x - x, dy = p.y - y;
        const float d = dx * dx + dy * dy;
        // The strict comparison keeps the first of equals: offsets (3, 4) and (5, 0) both give 25,
        // and the earlier entry stays.
        if ((kNearest ? d < bestDistance : d > bestDistance) &&
            (!kTestFlags || !(p.instance->m_Instflags & kSkipped))) {
            bestDistance = d;
            best = &p;
        }
    }
    return best ? best->instance : nullptr;
}

// The nearest (sign 1) or furthest (sign -1) by squared distance; ties to
// the earlier instance.
CInstance* Extreme(float x, float y, int32_t target, bool nearest)
{
    if (target >= kFirstInstanceId || !g_pCurrentInstances)
        return nullptr;
    CInstance* best = nullptr;
    float bestDistance = nearest ? FLT_MAX : -1.0f;
    // The distance is tested before the flags: most instances are no better,
    // and their flags (another cache line than the position) stay unread.
    auto consider = [&best, &bestDistance, x, y, nearest](CInstance* i) {
        const float dx = i->i_x - x, dy = i->i_y - y;
        const float d = dx * dx + dy * dy;
        if ((nearest ? d < bestDistance : d > bestDistance) && !(i->m_Instflags & kSkipped)) {
            bestDistance = d;
            best = i;
        }
        return true;
    };
    // An object's list through its packed positions: the same instances in
    // the same order. The first scan reads no record; its answer stands
    // unless its instance is skipped, when a second scan tests the flags.
    const CObject* object = target >= 0 ? Object_Lookup(target) : nullptr;
    if (object && !object->m_allSlotsBroken && object->m_allCount > 0) {
        const int32_t* slots = object->m_allSlots;
        const int32_t n = object->m_allSlotCount;
        CInstance* first = nearest ? ScanPacked<true, false>(slots, n, x, y) : ScanPacked<false, false>(slots, n, x, y);
        if (!first || !(first->m_Instflags & kSkipped))
            return first;
        return nearest ? ScanPacked<true, true>(slots, n, x, y) : ScanPacked<false, true>(slots, n, x, y);
    }
    WalkTarget(target, nullptr, consider);
    return best;
}

bool Matches(const CInstance* i, int32_t target)
{
    return i->i_objectindex == target || Object_IsChildOf(i->pObject, target);
}

}  // namespace

// Besides choosing, this may enter instances into the trees, so callers run it before flushing and
// searching. out receives the object for the walk to reuse, or null for an id or when nothing can
// match.
int32_t Query_ChooseStrategy(int32_t target, CObject** out)
{
    CObject* object = target >= 0 && target < kFirstInstanceId ? Object_Lookup(target) : nullptr;
    if (out)
        *out = object;
    // An id needs just one lookup. Managed objects are walked because
    // Collision_SkipManagedInstances can keep their instances out of the trees.
    if (target >= kFirstInstanceId || (ManagedInstanceMode && object && (object->m_flags & OBJECT_MANAGED)))
        return QUERY_WALK;
    if (target == QUERY_ALL) {
        // The trees may lack instances of objects that no query has tracked yet, so the first
        // query for everything enters them; the flag keeps later ones from repeating the work.
        if (!g_CollisionKeepAll) {
            g_CollisionKeepAll = 1;
            Object_ForEach(TrackObject, nullptr);
        }
        return QUERY_TREES;
    }
    if (!object || object->m_allCount == 0) {
        if (out)
            *out = nullptr;
        return QUERY_NOTHING;
    }
    // A handful of instances is tested one by one instead: with a root at level 3, an object with
    // 2 instances is walked and one with 3 goes on.
    if (object->m_allCount < Collision_GetTree(0)->Root()->level ||
        object->m_allCount < Collision_GetTree(1)->Root()->level)
        return QUERY_WALK;
    if ((object->m_flags & (OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2)) || g_CollisionKeepAll)
        return QUERY_TREES;
    object->MarkInTrees();
    for (ObjectInstanceNode* n = object->m_allOldest; n; n = n->newer)
        if (n->instance)
            EnterForQuery(n->instance);
    return QUERY_TREES;
}

// Needs dx of 0 or more, with box as left, top, right, bottom. Right and bottom are inclusive
// pixels, so 1 is added: a box from 0 to 9 covers x = 9.5 but not x = 10.
bool Query_LineHitsBox(float x, float y, float dx, float dy, const float box[4])
{
    const float left = box[0], top = box[1];
    const float right = box[2] + 1.0f, bottom = box[3] + 1.0f;
    const float endX = x + dx, endY = y + dy;
    if (x >= right || endX < left)
        return false;
    if ((y < top && endY < top) || (y >= bottom && endY >= bottom))
        return false;
    float y0 = y, y1 = endY;
    // Cuts the line to the box's columns and tests the heights there. For the box 10, 0, 19, 9 and
    // a line from (0, 0) to (20, 40), the slope is 2 and the heights at x = 10 and 20 are 20 and
    // 40, both past the bottom at 10: a miss. At dx 0 there is no slope to divide by, and the
    // line's full height is used.
    if (dx > 0.0f) {
        const float x0 = x > left ? x : left;
        const float x1 = endX < right ? endX : right;
        const float slope = dy / dx;
        y0 = y + (x0 - x) * slope;
        y1 = y + (x1 - x) * slope;
    }
    return !((y0 < top && y1 < top) || (y0 >= bottom && y1 >= bottom));
}

// Walks the target whatever its size and asks no tree, so it flushes nothing. With a list the
// return value is null and the matches are in the list; with no room instances the list is left as
// it was.
CInstance* Query_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                CDS_List* list)
{
    Hits hits{list};
    if (!g_pCurrentInstances)
        return nullptr;
    WalkTarget(target, nullptr, [&](CInstance* i) {
        if ((i->m_Instflags & kSkipped) || (notMe && i == self) || !i->CollisionPoint(x, y, precise))
            return true;
        return hits.Offer(i);
    });
    return hits.Answer();
}

CInstance* Query_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                  bool precise, bool notMe, CDS_List* list)
{
    Hits hits{list};
    if (!g_pCurrentInstances)
        return nullptr;
    WalkTarget(target, nullptr, [&](CInstance* i) {
        if ((i->m_Instflags & kSkipped) || (notMe && i == self) || !i->CollisionEllipse(x1, y1, x2, y2, precise))
            return true;
        return hits.Offer(i);
    });
    return hits.Answer();
}

CInstance* Query_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t space, int32_t target,
                               bool precise, bool notMe, CDS_List* list)
{
    Hits hits{list};
    if (!g_pCurrentInstances)
        return nullptr;
    CObject* object = nullptr;
    const int32_t strategy = Query_ChooseStrategy(target, &object);
    if (strategy == QUERY_NOTHING)
        return nullptr;
    if (strategy == QUERY_WALK) {
        // Excluding self from a search for self's own id leaves no candidate. Query_ChooseStrategy
        // sends ids to the walk, so the tree path needs no such test.
        if (notMe && target >= kFirstInstanceId && self && target == self->i_id)
            return nullptr;
        WalkTarget(target, object, [&](CInstance* i) {
            if ((i->m_Instflags & kSkipped) || (notMe && i == self) || !InSpace(i, space) ||
                !i->CollisionLine(x1, y1, x2, y2, precise))
                return true;
            return hits.Offer(i);
        });
        return hits.Answer();
    }
    // Comes after the strategy, which may have entered instances, and before any node's box is
    // read; a stale box could hide a hit.
    Collision_FlushDirtyBounds();
    NoteOddTarget(target);
    const float shape[4] = {x1, y1, x2, y2};
    TreeQuery q = {self, target, notMe, &hits, TestLine, shape, precise};
    // Turned to run left to right for Query_LineHitsBox: (30, 5) to (10, 25) becomes start (10,
    // 25), dx 20, dy -20. The shape above keeps the given order for the instance test.
    const float sx = x1 < x2 ? x1 : x2, sy = x1 < x2 ? y1 : y2;
    const float dx = (x1 < x2 ? x2 : x1) - sx, dy = (x1 < x2 ? y2 : y1) - sy;
    for (int32_t s = 0; s < 3; ++s) {
        if (space != 3 && s != space)
            continue;
        CollisionTree* tree = Collision_GetTree(s);
        CollisionTree::SearchGuard guard(tree);
        if (!LineWalk(tree->Root(), sx, sy, dx, dy, q))
            break;
    }
    return hits.Answer();
}

CInstance* Query_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t space,
                                    int32_t target, bool precise, bool notMe, CDS_List* list)
{
    Hits hits{list};
    if (!g_pCurrentInstances)
        return nullptr;
    if (notMe && target >= kFirstInstanceId && self && target == self->i_id)
        return nullptr;
    CObject* object = nullptr;
    const int32_t strategy = Query_ChooseStrategy(target, &object);
    if (strategy == QUERY_NOTHING)
        return nullptr;
    if (strategy == QUERY_WALK) {
        WalkTarget(target, object, [&](CInstance* i) {
            if ((i->m_Instflags & kSkipped) || (notMe && i == self) || !InSpace(i, space) ||
                !i->CollisionRectangle(x1, y1, x2, y2, precise))
                return true;
            return hits.Offer(i);
        });
        return hits.Answer();
    }
    const float shape[4] = {x1, y1, x2, y2};
    TreeQuery q = {self, target, notMe, &hits, TestRectangle, shape, precise};
    float min[2], max[2];
    Normalised(x1, y1, x2, y2, min, max);
    Collision_FlushDirtyBounds();
    SearchTrees(space, min, max, q);
    return hits.Answer();
}

CInstance* Query_InstancePosition(float x, float y, int32_t space, int32_t target, CDS_List* list)
{
    Hits hits{list};
    if (!g_pCurrentInstances)
        return nullptr;
    WalkTarget(target, nullptr, [&](CInstance* i) {
        if ((i->m_Instflags & kSkipped) || !InSpace(i, space) || !i->CollisionPoint(x, y, true))
            return true;
        return hits.Offer(i);
    });
    return hits.Answer();
}

bool Query_PositionOccupied(float x, float y, int32_t space, int32_t target)
{
    return Query_InstancePosition(x, y, space, target, nullptr) != nullptr;
}

CInstance* Query_InstancePlace(CInstance* self, float x, float y, int32_t target, CDS_List* list)
{
    if (!IsInstance(self)) {
        Error_Report("%s", kNotAnInstance);
        return nullptr;
    }
    Hits hits{list};
    if (!g_pCurrentInstances)
        return nullptr;
    CObject* object = nullptr;
    const int32_t strategy = Query_ChooseStrategy(target, &object);
    if (strategy == QUERY_NOTHING)
        return nullptr;
    const int32_t space = Collision_SpaceOf(self);
    // The strategy is settled before self moves. For a tree search the saved box is put back at
    // the end, so self and its tree entry still agree; a walk reads no tree and restores just the
    // position.
    PlacedSelf placed(self, x, y, strategy == QUERY_TREES, strategy == QUERY_TREES);
    if (strategy == QUERY_WALK) {
        WalkTarget(target, object, [&](CInstance* i) {
            if ((i->m_Instflags & kSkipped) || i == self || !InSpace(i, space) || !i->CollisionInstance(self, true))
                return true;
            return hits.Offer(i);
        });
    } else {
        TreeQuery q = {self, target, true, &hits, TestPlace, nullptr, false};
        SearchTrees(space, placed.min, placed.max, q);
    }
    return hits.Answer();
}

bool Query_PlaceMeeting(CInstance* self, int32_t target, float x, float y)
{
    return Query_InstancePlace(self, x, y, target, nullptr) != nullptr;
}

// Failure counts as empty: a self that is not an instance, no room instances or a target without
// instances all answer true.
bool Query_PlaceEmpty(CInstance* self, float x, float y, int32_t target)
{
    if (!IsInstance(self)) {
        Error_Report("%s", kNotAnInstance);
        return true;
    }
    if (!g_pCurrentInstances)
        return true;
    CObject* object = nullptr;
    const int32_t strategy = Query_ChooseStrategy(target, &object);
    if (strategy == QUERY_NOTHING)
        return true;
    const int32_t space = Collision_SpaceOf(self);
    PlacedSelf placed(self, x, y, strategy == QUERY_TREES, false);
    Hits hits{nullptr};
    if (strategy == QUERY_WALK) {
        WalkTarget(target, object, [&](CInstance* i) {
            if (i == self || !InSpace(i, space) || !i->CollisionInstance(self, true))
                return true;
            return hits.Offer(i);
        });
    } else {
        TreeQuery q = {self, target, true, &hits, TestPlaceOther, nullptr, false};
        SearchTrees(space, placed.min, placed.max, q);
    }
    return hits.first == nullptr;
}

// Looks for solid instances in self's own space; one is enough to answer false.
bool Query_PlaceFree(CInstance* self, float x, float y)
{
    if (!IsInstance(self)) {
        Error_Report("%s", kNotAnInstance);
        return true;
    }
    const int32_t space = Collision_SpaceOf(self);
    Hits hits{nullptr};
    // Managed instances may be absent from the trees, so this mode walks the room's active list.
    if (ManagedInstanceMode) {
        PlacedSelf placed(self, x, y, false, false);
        WalkTarget(QUERY_ALL, nullptr, [&](CInstance* i) {
            if (i == self || !i->IsSolid() || !InSpace(i, space) || !i->CollisionInstance(self, true))
                return true;
            return hits.Offer(i);
        });
    } else {
        PlacedSelf placed(self, x, y, true, false);
        // QUERY_ALL switches the target filter off. Query_ChooseStrategy is not called, so no
        // object is entered for this search and the trees answer with what they hold after the
        // flush.
        TreeQuery q = {self, QUERY_ALL, true, &hits, TestSolidPlace, nullptr, false};
        SearchTrees(space, placed.min, placed.max, q);
    }
    return hits.first == nullptr;
}

CInstance* Query_InstanceNearest(float x, float y, int32_t target) { return Extreme(x, y, target, true); }

CInstance* Query_InstanceFurthest(float x, float y, int32_t target) { return Extreme(x, y, target, false); }

// An object target is counted from three places: its instance list, the changed instances and the
// pending ones. For everything just the active list counts, and an id gives 0 or 1.
int32_t Query_InstanceNumber(int32_t target)
{
    if (!g_pCurrentInstances)
        return 0;
    int32_t count = 0;
    if (target == QUERY_ALL) {
        for (const CInstance* i = g_pCurrentInstances->active.head; i; i = i->m_pNext)
            count += (i->m_Instflags & kSkipped) ? 0 : 1;
        return count;
    }
    if (target >= kFirstInstanceId) {
        const CInstance* i = InstanceMap_Find(target);
        return i && !(i->m_Instflags & kSkipped) ? 1 : 0;
    }
    const CObject* object = Object_Lookup(target);
    if (object)
        for (const ObjectInstanceNode* n = object->m_allOldest; n; n = n->newer)
            count += n->instance && !(n->instance->m_Instflags & kChangedOrSkipped) ? 1 : 0;
    for (int32_t k = 0; k < g_ChangedInstances.count; ++k) {
        const CInstance* i = g_ChangedInstances.items[k];
        count += i && !(i->m_Instflags & kSkipped) && Matches(i, target) ? 1 : 0;
    }
    // The list is a ring with g_PendingInstances as its head, so the loop ends on coming back to
    // the head; a null link ends it too.
    for (const PendingInstanceNode* n = g_PendingInstances.next; n && n != &g_PendingInstances; n = n->next) {
        const CInstance* i = n->instance;
        count += i && (i->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) && !(i->m_Instflags & kSkipped) &&
                         Matches(i, target)
                     ? 1
                     : 0;
    }
    return count;
}

// The mask changes before the rebuild, which would otherwise run under the old one. Later queries
// test the same mask when they enter instances.
void Collision_SkipManagedInstances()
{
    Collision_TreeExclusionMask |= INSTANCE_FLAG_MANAGED;
    Collision_RebuildTrees(true);
}

// Undoes Collision_SkipManagedInstances in the same order: mask first, then rebuild.
void Collision_IncludeManagedInstances()
{
    Collision_TreeExclusionMask &= ~INSTANCE_FLAG_MANAGED;
    Collision_RebuildTrees(true);
}
