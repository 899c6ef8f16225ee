// The collision index: the R-tree's inserts, splits and removals, a seeded
// differential run against a brute-force box scan over the three spaces,
// which instances are entered, and updates that arrive during a search.
#include "EventFixture.h"
#include "Files/Code/Code_Settings.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using Tree = CollisionTree;

// A made-up pointer that is compared but must not be followed. Numbers start at 1, because 0 would
// give null. Addresses rise with the number, so sorted results come out in number order.
CInstance* Fake(intptr_t n) { return reinterpret_cast<CInstance*>(n * 16); }

// Enters a box given by its two corners; the minimum has to come first on both axes.
void Add(Tree& tree, float x0, float y0, float x1, float y1, intptr_t n)
{
    const float min[2] = {x0, y0}, max[2] = {x1, y1};
    tree.AddEntry(min, max, Fake(n));
}

// Returns the entries whose boxes meet the given one. They are sorted, because the tree's own
// order depends on how its nodes were split.
std::vector<CInstance*> Found(Tree& tree, float x0, float y0, float x1, float y1)
{
    std::vector<CInstance*> out;
    const float min[2] = {x0, y0}, max[2] = {x1, y1};
    // The callback captures nothing and gets the vector through the context pointer. It returns
    // true to keep the search going.
    tree.Search(
        min, max, [](CInstance* i, void* c) { static_cast<std::vector<CInstance*>*>(c)->push_back(i); return true; },
        &out);
    std::sort(out.begin(), out.end());
    return out;
}

// Follows one small tree through its life: a root split, searches at the edges, removals that fold
// it back to a single leaf, and the return values of Search. Each part relies on the entries the
// part before has left.
TEST(RTreeTest, SplitsRemovalsAndSearches)
{
    // Unit boxes along x; entry 6 splits the full root.
    const float xs[7] = {0, 10, 1, 11, 2, 12, 3};
    Tree tree;
    for (int i = 0; i < 6; ++i)
        Add(tree, xs[i], 0, xs[i] + 1, 1, i + 1);
    // Six entries still fit in one leaf, so the root is at level 0.
    EXPECT_EQ(tree.Root()->level, 0);
    Add(tree, xs[6], 0, xs[6] + 1, 1, 7);

    // Seeds: the most wasteful pair, entries 0 and 5; then the largest
    // preference first, ties to the earlier entry when the groups are even.
    const Tree::Node* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    // Indexed by entry, from 0. Entries 0 and 5 lie farthest apart: their common box is 13 wide
    // while the two cover only 2 of it. The entries at x 0 to 3 fall in group 0, those at 10 to 12
    // in group 1.
    EXPECT_EQ(std::vector<int>(tree.LastSplit().group, tree.LastSplit().group + 7),
              (std::vector<int>{0, 1, 0, 1, 0, 1, 0}));
    const Tree::Node* left = root->branches[0].child;
    const Tree::Node* right = root->branches[1].child;
    ASSERT_EQ(left->count, 4);
    ASSERT_EQ(right->count, 3);
    // The leaves are filled in entry order, not in the order of choosing: entry 5 was a seed, yet
    // Fake(6) stands last in the right leaf.
    const CInstance* leftOrder[4] = {Fake(1), Fake(3), Fake(5), Fake(7)};
    const CInstance* rightOrder[3] = {Fake(2), Fake(4), Fake(6)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(left->branches[i].data, leftOrder[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(right->branches[i].data, rightOrder[i]);
    // Each branch covers its leaf exactly: the left boxes start at 0 to 3 and are 1 wide, so they
    // end at 4, and the right ones run from 10 to 13.
    EXPECT_EQ(root->branches[0].rect.min[0], 0.0f);
    EXPECT_EQ(root->branches[0].rect.max[0], 4.0f);
    EXPECT_EQ(root->branches[1].rect.min[0], 10.0f);
    EXPECT_EQ(root->branches[1].rect.max[0], 13.0f);
    EXPECT_EQ(tree.NodesInUse(), 3);

    // Boxes that only touch are found from either side.
    EXPECT_EQ(Found(tree, 1, 0, 1, 1), (std::vector<CInstance*>{Fake(1), Fake(3)}));
    // The query meets the box of entry 7 in the single point (4, 1), and that is enough.
    EXPECT_EQ(Found(tree, 4, 1, 9, 5), (std::vector<CInstance*>{Fake(7)}));
    EXPECT_TRUE(Found(tree, 4.5f, 0, 9.5f, 1).empty());

    // A stale rectangle misses in an internal root; the root's cover reaches it.
    const Tree::Rect stale = {{50, 50}, {51, 51}};
    // RemoveEntry answers true when nothing was removed. The rectangle guides the descent, so one
    // that overlaps neither branch never reaches the leaf, although the entry is there.
    EXPECT_TRUE(tree.RemoveEntry(stale, Fake(7)));
    EXPECT_FALSE(tree.RemoveEntry(tree.RootCover(), Fake(7)));
    EXPECT_EQ(Found(tree, 3.5f, 0, 4, 1).size(), 0u);

    // The right leaf drops to one entry: dissolved, its entry re-inserted,
    // and the one-child root replaced by that child.
    const Tree::Rect r10 = {{10, 0}, {11, 1}}, r11 = {{11, 0}, {12, 1}};
    // Two entries remain after this removal, which is still enough for a leaf. The next one leaves
    // a single entry and sets off the dissolving.
    EXPECT_FALSE(tree.RemoveEntry(r10, Fake(2)));
    EXPECT_EQ(tree.Root()->level, 1);
    EXPECT_FALSE(tree.RemoveEntry(r11, Fake(4)));
    EXPECT_EQ(tree.Root()->level, 0);
    // The left leaf held 1, 3 and 5 after 7 went, and takes in 6 from the dissolved leaf. Both the
    // emptied leaf and the old root are given back, leaving one node.
    EXPECT_EQ(tree.Root()->count, 4);
    EXPECT_EQ(tree.NodesInUse(), 1);
    EXPECT_EQ(Found(tree, 0, 0, 100, 100), (std::vector<CInstance*>{Fake(1), Fake(3), Fake(5), Fake(6)}));

    // Removing what the tree does not hold changes nothing.
    EXPECT_TRUE(tree.RemoveEntry(tree.RootCover(), Fake(99)));
    EXPECT_EQ(tree.Root()->count, 4);

    // A callback's false ends the search; the count stops with it.
    const float min[2] = {0, 0}, max[2] = {100, 100};
    // The entry whose callback returned false is still counted, hence 1. Without a callback the
    // search just counts, which the fixture below uses as well.
    EXPECT_EQ(tree.Search(min, max, [](CInstance*, void*) { return false; }, nullptr), 1);
    EXPECT_EQ(tree.Search(min, max, nullptr, nullptr), 4);
}

// Clears a large tree, then gives it and a new one the same entries and compares the split, the
// node count and the results. Anything left over from the first filling would show as a
// difference.
TEST(RTreeTest, AClearedTreeIsAsNew)
{
    // Small blocks, so that the entries fill several; a cleared tree keeps
    // the first and splits as a new one does.
    Tree tree(4);
    // A grid of 20 columns and 10 rows with a step of 3, so the unit boxes do not touch. The
    // division i / 20 is meant to be whole: it gives the row.
    for (int i = 0; i < 200; ++i)
        Add(tree, float(i % 20) * 3, float(i / 20) * 3, float(i % 20) * 3 + 1, float(i / 20) * 3 + 1, i + 1);
    // At most 6 entries fit in a node, so 200 need at least 34 leaves, well past the first block.
    ASSERT_GT(tree.NodesInUse(), 8);
    tree.Clear();
    EXPECT_EQ(tree.NodesInUse(), 1);
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(tree.Root()->count, 0);
    EXPECT_TRUE(Found(tree, -100, -100, 100, 100).empty());
    Tree fresh(4);
    for (Tree* t : {&tree, &fresh})
        for (int i = 0; i < 7; ++i)
            Add(*t, float(i) * 2, 0, float(i) * 2 + 1, 1, i + 1);
    EXPECT_EQ(std::vector<int>(tree.LastSplit().group, tree.LastSplit().group + 7),
              std::vector<int>(fresh.LastSplit().group, fresh.LastSplit().group + 7));
    EXPECT_EQ(tree.NodesInUse(), fresh.NodesInUse());
    // The results can be compared directly, because a made-up pointer depends on its number alone.
    EXPECT_EQ(Found(tree, 0, 0, 100, 1), Found(fresh, 0, 0, 100, 1));
}

// Gives each test empty global tables, one sprite, and two objects that differ in whether their
// instances are kept in the trees. Instances belong to m_instances; the room merely links them. A
// test that deletes one itself has to take it out of that list first, or TearDown would delete it
// again.
class CollisionTest : public ::testing::Test {
protected:
    // The tables are global, so what an earlier test left goes first. The sprite is made before
    // the objects that refer to it by index, and its box of 0 to 7 gives the instances their
    // bounds.
    void SetUp() override
    {
        Object_FreeAll();
        Sprite_FreeTable();
        m_sprite = Sprite_AddEmpty(nullptr);
        CSprite* s = Sprite_Get(m_sprite);
        s->frameCount = 1;
        s->bboxRight = 7;
        s->bboxBottom = 7;
        m_plain = Object_Add("obj_plain");
        m_tracked = Object_Add("obj_tracked");
        m_tracked->m_flags |= OBJECT_KEEP_IN_TREE;
        for (CObject* o : {m_plain, m_tracked})
            o->m_spriteindex = m_sprite;
        Collision_ClearTrees();
        Object_SetCollisionKeepAll(0);
    }
    // Instances leave the room before they are deleted, so that its list holds no freed pointer.
    // Objects and sprites go after the instances that refer to them. The rollback mode and the
    // keep-all setting are global and are put back here, even if a test stopped halfway.
    void TearDown() override
    {
        if (g_pCurrentRoom == &m_room)
            Room_SetCurrentPointer(nullptr);
        while (m_room.active.head)
            m_room.RemoveInstance(m_room.active.head);
        for (CInstance* instance : m_instances)
            delete instance;
        m_instances.clear();
        Rollback_SetManagedInstanceMode(false);
        Object_SetCollisionKeepAll(0);
        Collision_ClearTrees();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Sprite_FreeTable();
    }
    // The new instance is in neither the room nor the trees as far as this helper is concerned; a
    // test enters it by computing its box. Ids count on from 200000 by the number of instances
    // held at the time.
    CInstance* Make(CObject* object, float x, float y)
    {
        auto* instance = new CInstance(x, y, 200000 + int32_t(m_instances.size()), object->m_index, false);
        m_instances.push_back(instance);
        return instance;
    }
    static bool Entered(const CInstance* i) { return (i->m_Instflags & INSTANCE_FLAG_IN_COLLISION_TREE) != 0; }
    // Counts the entries over one point: the query box has no size, and boxes that touch it count.
    // It reads the tree as it stands, without flushing moves that are still waiting.
    static int32_t CountAt(float x, float y, int32_t space = 0)
    {
        const float p[2] = {x, y};
        return Collision_GetTree(space)->Search(p, p, nullptr, nullptr);
    }

    int32_t m_sprite = -1;
    CObject* m_plain = nullptr;
    CObject* m_tracked = nullptr;
    CRoom m_room;
    std::vector<CInstance*> m_instances;
};

// Makes, moves and deletes instances at random, and after each step compares one random search
// with a scan over all live instances. The plain scan is the reference for the tree.
TEST_F(CollisionTest, DifferentialAgainstABruteForceScan)
{
    // A fixed seed, so that a failing step number can be reached again.
    std::mt19937 rng(1234567);
    std::uniform_real_distribution<float> pos(0, 400);
    std::vector<CInstance*> live;
    const uint32_t spaceBits[3] = {0, INSTANCE_FLAG_COLLISION_SPACE_1,
                                   INSTANCE_FLAG_COLLISION_SPACE_1 | INSTANCE_FLAG_COLLISION_SPACE_2};
    for (int step = 0; step < 2000; ++step) {
        // Below 20 live instances the step always makes one. That lets the population build up,
        // and keeps the remainders by live.size() below from dividing by zero.
        const int action = live.size() < 20 ? 0 : int(rng() % 3);
        if (action == 0) {
            CInstance* i = Make(m_tracked, pos(rng), pos(rng));
            i->m_Instflags |= spaceBits[rng() % 3];
            // Space and scale are set before the refresh, so that the first entry already goes to
            // the right tree with the right size.
            i->SetImageXScale(1.0f + float(rng() % 4));
            Collision_RefreshInstance(i);
            live.push_back(i);
        } else if (action == 1) {
            // Half of the moves are flushed here and again below, so a second flush with nothing
            // new has to leave the tree as it was.
            live[rng() % live.size()]->SetPosition(pos(rng), pos(rng));
            if (rng() % 2)
                Collision_FlushDirtyBounds();
        } else {
            const size_t k = rng() % live.size();
            CInstance* i = live[k];
            // The instance leaves both lists before it is deleted. Its destructor has to take the
            // tree entry with it, since nothing here calls for the removal.
            live.erase(live.begin() + long(k));
            m_instances.erase(std::find(m_instances.begin(), m_instances.end(), i));
            delete i;
        }
        // The scan reads i_bbox, and the tree must hold the same boxes, so waiting moves are
        // carried out before the two are compared.
        Collision_FlushDirtyBounds();
        const int32_t space = int32_t(rng() % 3);
        const float x = pos(rng), y = pos(rng), w = float(rng() % 60);
        const float min[2] = {x, y}, max[2] = {x + w, y + w};
        std::set<CInstance*> got;
        // An instance reported twice makes the insert answer false, which ends the search.
        Collision_GetTree(space)->Search(
            min, max, [](CInstance* i, void* c) { return static_cast<std::set<CInstance*>*>(c)->insert(i).second; },
            &got);
        std::set<CInstance*> want;
        // The strict comparisons leave out boxes that lie apart and keep those that touch, the
        // same rule as in the tree.
        for (CInstance* i : live)
            if (Collision_SpaceOf(i) == space && !(i->i_bbox[0] > max[0] || min[0] > i->i_bbox[2] ||
                                                   i->i_bbox[1] > max[1] || min[1] > i->i_bbox[3]))
                want.insert(i);
        ASSERT_EQ(got, want) << "step " << step;
    }
    for (CInstance* i : m_instances)
        delete i;
    m_instances.clear();
    for (int32_t space = 0; space < 3; ++space) {
        // Deleting the instances is all that emptied the trees. Each must be back to its single
        // root node, so no node was lost in 2000 steps.
        EXPECT_TRUE(Collision_GetTree(space)->IsEmpty());
        EXPECT_EQ(Collision_GetTree(space)->NodesInUse(), 1);
    }
}

// Goes through the conditions one at a time: the object's marks, the keep-all setting, the solid
// flag, the managed mode, and a rebuild. Each condition is undone before the next, so that it
// alone decides.
TEST_F(CollisionTest, WhichInstancesAreEntered)
{
    // Untracked and not solid: out until a query marks the object or all.
    CInstance* plain = Make(m_plain, 0, 0);
    plain->ComputeBoundingBox(true);
    EXPECT_FALSE(Entered(plain));
    plain->SetPosition(1, 0);
    // A move of an instance that is not to be entered is not even noted for the next flush.
    EXPECT_FALSE(Collision_IsOnDirtyList(plain));
    m_plain->m_flags |= OBJECT_KEEP_IN_TREE_2;
    plain->ComputeBoundingBox(true);
    EXPECT_TRUE(Entered(plain));
    // Taken out again, because an instance still in the tree would pass the next check without
    // keep-all having any effect.
    Collision_RemoveInstance(plain);
    m_plain->m_flags &= ~OBJECT_KEEP_IN_TREE_2;
    Object_SetCollisionKeepAll(1);
    plain->ComputeBoundingBox(true);
    EXPECT_TRUE(Entered(plain));
    Object_SetCollisionKeepAll(0);

    // Solid: in. Tracked objects go on the check list, others do not.
    CInstance* solid = Make(m_plain, 50, 50);
    solid->m_Instflags |= INSTANCE_FLAG_SOLID;
    solid->SetPosition(51, 50);
    // Moving it only puts it on the dirty list; the flush below enters it and empties the list.
    // The point (53, 53) lies inside its box, which starts at (51, 50).
    EXPECT_TRUE(Collision_IsOnDirtyList(solid));
    EXPECT_FALSE(Collision_IsOnCheckList(solid));
    Collision_FlushDirtyBounds();
    EXPECT_TRUE(Entered(solid));
    EXPECT_EQ(Collision_DirtyListCount(), 0);
    EXPECT_EQ(CountAt(53, 53), 1);

    // Managed instances stay out while a rollback game runs.
    Rollback_SetManagedInstanceMode(true);
    // The object is a tracked one, so nothing but the managed flag together with the mode can keep
    // this instance out. Once the mode is off, the same call enters it.
    CInstance* managed = Make(m_tracked, 100, 100);
    managed->m_Instflags |= INSTANCE_FLAG_MANAGED;
    managed->ComputeBoundingBox(true);
    EXPECT_FALSE(Entered(managed));
    Rollback_SetManagedInstanceMode(false);
    managed->ComputeBoundingBox(true);
    EXPECT_TRUE(Entered(managed));

    // A rebuild that resets query marks: flag 0x20 and 0x8000 go first, so
    // the plain instance stays out and the tracked one comes back.
    Collision_RemoveInstance(solid);
    solid->m_Instflags &= ~INSTANCE_FLAG_SOLID;
    m_plain->m_flags |= OBJECT_KEEP_IN_TREE_2;
    plain->ComputeBoundingBox(true);
    for (CInstance* i : {plain, managed})
        m_room.AddInstance(i);
    // The room holding both instances has to be current before the rebuild. The solid one was
    // taken out above and is not in the room, so it plays no part.
    Room_SetCurrentPointer(&m_room);
    Collision_RebuildTrees(true);
    EXPECT_FALSE(m_plain->m_flags & OBJECT_KEEP_IN_TREE_2);
    EXPECT_FALSE(Entered(plain));
    EXPECT_TRUE(Entered(managed));
    // The searches confirm the flags: no entry is left over the plain instance, and there is one
    // over the managed one. The rebuild also puts the tracked instance on the check list, ready
    // for the next step.
    EXPECT_EQ(CountAt(1, 0), 0);
    EXPECT_EQ(CountAt(101, 101), 1);
    EXPECT_TRUE(Collision_IsOnCheckList(managed));
}

// The space bits change while the entry is still in tree 0. Removal has to find the tree that
// holds the entry; going by the new bits would search tree 1 and leave a stale pointer behind in
// tree 0.
TEST_F(CollisionTest, ChangingSpaceLeavesNoEntryBehind)
{
    CInstance* a = Make(m_tracked, 10, 10);
    a->ComputeBoundingBox(true);
    a->m_Instflags |= INSTANCE_FLAG_COLLISION_SPACE_1;
    Collision_RemoveInstance(a);
    EXPECT_TRUE(Collision_GetTree(0)->IsEmpty());
    EXPECT_FALSE(Entered(a));
}

// For a large number of deletions the trees are dropped once and rebuilt from what is left,
// instead of removing entry after entry. The deletions have to lie between the begin and the end
// call.
TEST_F(CollisionTest, AMassFreeDropsAndRebuildsTheTrees)
{
    // No instance has been made yet, and the call turns the mass free down.
    EXPECT_FALSE(Collision_BeginMassFree(COLLISION_MASS_FREE));
    CInstance* kept = Make(m_tracked, 0, 0);
    // The kept instance is put in the current room, as the rebuild test above does. The doomed
    // ones are in the tree but not in the room.
    m_room.AddInstance(kept);
    Room_SetCurrentPointer(&m_room);
    std::vector<CInstance*> doomed;
    for (int k = 0; k < 300; ++k) {
        doomed.push_back(Make(m_tracked, float(k), 50));
        doomed.back()->ComputeBoundingBox(true);
    }
    kept->ComputeBoundingBox(true);
    // A hard stop: the deletions below are meant to run only with a mass free under way.
    ASSERT_TRUE(Collision_BeginMassFree(int32_t(doomed.size())));
    for (CInstance* i : doomed) {
        m_instances.erase(std::find(m_instances.begin(), m_instances.end(), i));
        delete i;
    }
    Collision_EndMassFree(true);
    EXPECT_EQ(CountAt(1, 1), 1);
    // The point lay under many of the deleted boxes, so one surviving entry would show here. A
    // single node then means that the tree holds little more than the kept instance.
    EXPECT_EQ(CountAt(100, 52), 0);
    EXPECT_EQ(Collision_GetTree(0)->NodesInUse(), 1);
}

// Carries what the search callback needs, since it cannot capture. The victim is set to null once
// it is freed, so that this happens a single time. The instances pointer leads to the fixture's
// owning list.
struct MoveContext {
    CInstance* mover;
    CInstance* victim;
    std::vector<CInstance*>* instances;
    bool fail;
};

// A callback may move or free instances while the tree is being walked. Changing nodes under the
// search would upset it, so such changes have to wait. The last part checks that a thrown error
// does not leave the tree in that waiting state.
TEST_F(CollisionTest, UpdatesDuringASearchWaitForTheNextFlush)
{
    CInstance* a = Make(m_tracked, 0, 0);
    CInstance* b = Make(m_tracked, 4, 0);
    CInstance* c = Make(m_tracked, 2, 2);
    for (CInstance* i : {a, b, c})
        i->ComputeBoundingBox(true);
    Collision_FlushDirtyBounds();

    // b moves and c is freed from inside the search over a's box.
    MoveContext context = {b, c, &m_instances, false};
    const float min[2] = {0, 0}, max[2] = {7, 7};
    Collision_GetTree(0)->Search(
        min, max,
        [](CInstance* i, void* p) {
            auto* m = static_cast<MoveContext*>(p);
            // The mover changes its own entry while the search is standing on it.
            if (i == m->mover) {
                m->mover->SetPosition(300, 300);
                m->mover->ComputeBoundingBox(true);
            }
            // Freed while another entry is being visited, so that the pointer just handed to the
            // callback stays valid. It leaves the owning list first, or TearDown would delete it
            // again.
            if (m->victim && i != m->victim) {
                m->instances->erase(std::find(m->instances->begin(), m->instances->end(), m->victim));
                delete m->victim;
                m->victim = nullptr;
            }
            return true;
        },
        &context);
    EXPECT_FALSE(Collision_GetTree(0)->IsSearching());
    // The new box was computed during the search, but its entry waits on the dirty list until the
    // flush below.
    EXPECT_TRUE(Collision_IsOnDirtyList(b));
    EXPECT_EQ(CountAt(3, 3), 1);  // only a: c's entry went when the search ended
    Collision_FlushDirtyBounds();
    EXPECT_EQ(CountAt(302, 302), 1);
    // The old box of b, starting at (4, 0), also covered this point, so the count of 1 shows that
    // its old entry went when the new one was made. What is found is a.
    EXPECT_EQ(CountAt(5, 1), 1);

    // A script error unwinding through the callback releases the tree.
    EXPECT_THROW(Collision_GetTree(0)->Search(
                     min, max, [](CInstance*, void*) -> bool { throw std::runtime_error("script error"); }, nullptr),
                 std::runtime_error);
    // If the depth stayed above 0, later updates would keep waiting for a search that is long
    // over. The move and flush after this show that updates go through again.
    EXPECT_EQ(Collision_GetTree(0)->SearchDepth(), 0);
    a->SetPosition(200, 0);
    Collision_FlushDirtyBounds();
    EXPECT_EQ(CountAt(201, 1), 1);
}

// One event as it ran. Both positions are copied at that moment, because the step may still move
// the instances after the events.
struct Hit {
    CInstance* self;
    CInstance* other;
    float selfX;
    float otherX;
};
// Kept outside the fixture, because the event function gets no more than the two instances. SetUp
// has to clear it for each test.
std::vector<Hit> s_hits;
bool s_destroySelf = false;

// Stands in for an event's code: notes the hit and, if asked, marks its own instance as destroyed,
// but not the other.
void RecordHit(CInstance* self, CInstance* other)
{
    s_hits.push_back({self, other, self->i_x, other->i_x});
    if (s_destroySelf)
        self->m_Instflags |= INSTANCE_FLAG_DESTROYED;
}

// Adds a current room and two objects with an event for each other, so that a whole collision step
// can be run. Each event that runs leaves one Hit.
class CollisionStepTest : public CollisionTest {
protected:
    // The base comes first, because it empties the object table the new objects go into. The pairs
    // are made last, from events that must already be there.
    void SetUp() override
    {
        CollisionTest::SetUp();
        s_hits.clear();
        s_destroySelf = false;
        m_options = g_GameOptionFlags;
        Room_SetCurrent(&m_room, 0);
        m_a = Object_Add("obj_a");
        m_b = Object_Add("obj_b");
        for (CObject* o : {m_a, m_b})
            o->m_spriteindex = m_sprite;
        m_events.Add(m_a, 4, m_b->m_index, RecordHit, m_a->m_index, "a_hits_b");
        m_events.Add(m_b, 4, m_a->m_index, RecordHit, m_b->m_index, "b_hits_a");
        ObjectLists_CreateColPairs();
    }
    // The options are saved in SetUp and restored here, since a test may change them for the whole
    // program. The room stops being current before the base deletes the instances; pair lists and
    // events go after the objects.
    void TearDown() override
    {
        Code_SetGameOptionFlags(m_options);
        Room_SetCurrent(nullptr, -1);
        CollisionTest::TearDown();
        ObjectLists_Free();
        m_events.Clear();
    }
    // Makes an instance that takes full part in a step: it is in the room, and the refresh gives
    // it its box and its tree entry.
    CInstance* Place(CObject* object, float x, float y)
    {
        CInstance* i = Make(object, x, y);
        m_room.AddInstance(i);
        Collision_RefreshInstance(i);
        return i;
    }
    // Counts the events an instance ran as self; those where it was the other do not count.
    int32_t HitsBy(const CInstance* self) const
    {
        return int32_t(std::count_if(s_hits.begin(), s_hits.end(), [self](const Hit& h) { return h.self == self; }));
    }

    uint64_t m_options = 0;
    CObject* m_a = nullptr;
    CObject* m_b = nullptr;
    NativeEventStore m_events;
};

TEST_F(CollisionStepTest, PairsAreFoundOnceAndRestingOverlapsKeepColliding)
{
    CInstance* a = Place(m_a, 0, 0);
    CInstance* b = Place(m_b, 4, 0);
    Place(m_b, 100, 0);  // apart
    // The test sets neither mark itself; they come from setting up the events and pairs. Without
    // them the instances would not be in the trees to be found.
    ASSERT_TRUE((m_a->m_flags & OBJECT_KEEP_IN_TREE) && (m_b->m_flags & OBJECT_KEEP_IN_TREE));
    // Nothing moves between the steps, yet the overlap has to be found each time. It counts as one
    // pair but gives two hits, one from each object's event.
    for (int step = 0; step < 3; ++step) {
        s_hits.clear();
        Collision_ProcessEvents();
        EXPECT_EQ(Collision_PairCount(), 1) << step;
        ASSERT_EQ(s_hits.size(), 2u) << step;
        EXPECT_EQ(HitsBy(a), 1);
        EXPECT_EQ(HitsBy(b), 1);
    }
    // Apart: nothing, and nothing left to look at.
    b->SetPosition(50, 0);
    s_hits.clear();
    Collision_ProcessEvents();
    EXPECT_TRUE(s_hits.empty());
    // The first step after the move still had instances to look at; this second one has to find
    // both lists empty.
    Collision_ProcessEvents();
    EXPECT_EQ(Collision_PairCount(), 0);
    EXPECT_EQ(Collision_CheckListCount(), 0);
}

// Places an overlapping pair whose previous positions lie apart. Only a is solid, but both have to
// be put back before their events run. This is done with the integer box option off and on.
TEST_F(CollisionStepTest, SolidsAreMovedBackBeforeTheEvents)
{
    for (bool option : {false, true}) {
        if (option)
            Code_SetGameOptionFlags(g_GameOptionFlags | GAME_OPTION_INTEGER_BOXES);
        else
            Code_SetGameOptionFlags(g_GameOptionFlags & ~GAME_OPTION_INTEGER_BOXES);
        CInstance* a = Place(m_a, 0, 0);
        CInstance* b = Place(m_b, 4, 0);
        a->m_Instflags |= INSTANCE_FLAG_SOLID;
        a->i_xprevious = -20;
        b->i_xprevious = 30;
        // With the option on, a goes from -20 to -18 and back again, which is why the end position
        // is checked besides the one seen by the events.
        a->SetHSpeed(2);
        s_hits.clear();
        Collision_ProcessEvents();
        ASSERT_EQ(s_hits.size(), 2u);
        for (const Hit& h : s_hits) {
            // Picks the position of a from whichever side of the hit it stands on, and the next
            // line does the same for b.
            EXPECT_EQ(h.self == a ? h.selfX : h.otherX, -20.0f);
            EXPECT_EQ(h.self == b ? h.selfX : h.otherX, 30.0f);
        }
        // With the option they were advanced by their speeds and, still
        // meeting by the boxes of the step, moved back again.
        EXPECT_EQ(a->i_x, -20.0f) << option;
        EXPECT_EQ(b->i_x, 30.0f) << option;
        for (CInstance* i : {a, b}) {
            // Cleared by hand, so that the second round does not meet the pair of the first.
            m_room.RemoveInstance(i);
            m_instances.erase(std::find(m_instances.begin(), m_instances.end(), i));
            delete i;
        }
    }
}

// Both m_b instances overlap a, so two pairs are found before any event runs. In the first, a and
// its partner each run their event and are marked; the second is then passed over because a is
// marked. That gives two hits in all, one of them by a.
TEST_F(CollisionStepTest, ADestroyedInstanceTakesPartInNoLaterPair)
{
    CInstance* a = Place(m_a, 0, 0);
    Place(m_b, 4, 0);
    Place(m_b, 2, 2);
    s_destroySelf = true;
    Collision_ProcessEvents();
    EXPECT_EQ(Collision_PairCount(), 2);
    EXPECT_EQ(HitsBy(a), 1);
    EXPECT_EQ(s_hits.size(), 2u);
}

// With more than one frame a precise mask can change while the instance stands still, so it has to
// be looked at in every step. With one frame a resting instance may leave the list.
TEST_F(CollisionStepTest, AnimatedPreciseMasksStayOnTheCheckList)
{
    CSprite* s = Sprite_Get(m_sprite);
    s->maskKind = SPRITE_COLLISION_PRECISE;
    for (int frames : {2, 1}) {
        s->frameCount = frames;
        CInstance* a = Place(m_a, 0, 0);
        EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_PRECISE);
        Collision_ProcessEvents();
        // A second step, because a newly placed instance is on the list anyway and has to be given
        // the chance to leave it.
        Collision_ProcessEvents();
        EXPECT_EQ(Collision_IsOnCheckList(a), frames > 1);
        Collision_RemoveInstance(a);
    }
}

// Managed instances are kept out of the trees, so a separate pass has to find their collisions. An
// object that collides with itself makes the order of the two instances matter there.
TEST_F(CollisionStepTest, TheManagedPassTestsASelfCollidingObjectBothWays)
{
    CObject* m = Object_Add("obj_managed");
    m->m_spriteindex = m_sprite;
    m->m_flags |= OBJECT_MANAGED;
    Object_SetSomeManaged(true);
    m_events.Add(m, 4, m->m_index, RecordHit, m->m_index, "m_hits_m");
    // Made again, because the pairs from SetUp do not know the new object and its event.
    ObjectLists_CreateColPairs();
    ASSERT_TRUE(CollisionPairs_Contains(CollisionPairs_Key(m->m_index, m->m_index)));
    CInstance* p = Make(m, 0, 0);
    CInstance* q = Make(m, 4, 0);
    // Linked to the object but not to the room.
    m->AddInstance(p);
    m->AddInstance(q);
    // Kept out of the trees: only the managed pass sees them.
    Rollback_SetManagedInstanceMode(true);
    // The mode is already on when the boxes are computed; otherwise these calls could enter the
    // instances in a tree.
    for (CInstance* i : {p, q}) {
        i->m_Instflags |= INSTANCE_FLAG_MANAGED;
        i->ComputeBoundingBox(true);
        EXPECT_FALSE(Entered(i));
    }
    Collision_ProcessEvents();
    Rollback_SetManagedInstanceMode(false);
    // Each order: p's and q's events twice over.
    EXPECT_EQ(HitsBy(p), 2);
    EXPECT_EQ(HitsBy(q), 2);
    EXPECT_EQ(s_hits.size(), 4u);
    // Switched off again here, because neither TearDown resets this setting by name.
    Object_SetSomeManaged(false);
}

}  // namespace
