// Instance queries over a small room: counts, nearest, the list and tree
// paths agreeing, the place tests, result lists, a non-instance self, and
// the line-against-box test.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Motion/Motion_Commands.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Query.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Static because the hook is a lambda without captures and can reach nothing in the fixture. SetUp
// empties it, so a count read at the end of a test covers that test alone.
std::vector<std::string> s_reports;

// Holds a room, two objects that share one sprite, and the instances placed so far. Tests add
// through Place, so m_instances is in order of age, which the removal test relies on to pick the
// oldest and newest.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        // The hook that was installed before is kept in m_hook, and TearDown puts it back.
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Object_FreeAll();
        Sprite_FreeTable();
        const int32_t sprite = Sprite_AddEmpty(nullptr);
        CSprite* s = Sprite_Get(sprite);
        s->frameCount = 1;
        // With left and top at 0, a right and bottom of 7 make a box 8 units wide once widened by
        // one: an instance at x 20 covers 20 to 28. The expected hits below are worked out from
        // that width.
        s->bboxRight = 7;
        s->bboxBottom = 7;
        m_a = Object_Add("obj_a");
        m_b = Object_Add("obj_b");
        for (CObject* o : {m_a, m_b})
            o->m_spriteindex = sprite;
        // QUERY_ALL works on the current room, and the plain scan reads g_pCurrentInstances, so
        // the room has to be current before a test places or queries.
        Room_SetCurrent(&m_room, 0);
        Collision_ClearTrees();
        Object_SetCollisionKeepAll(0);
    }
    void TearDown() override
    {
        // Each instance is taken out of the room while it still exists, because the room's list
        // runs through the instances' own m_pNext links.
        for (CInstance* i : m_instances) {
            m_room.RemoveInstance(i);
            delete i;
        }
        m_instances.clear();
        Room_SetCurrent(nullptr, -1);
        Object_SetCollisionKeepAll(0);
        Collision_ClearTrees();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Sprite_FreeTable();
        Error_SetHook(m_hook);
    }
    // The id is 100000 plus the number of instances held now, so the first one placed in an empty
    // fixture is 100000. Clearing m_instances starts the ids over. The solid flag is set before
    // the room and the collision code see the instance.
    CInstance* Place(CObject* object, float x, float y, bool solid = false)
    {
        auto* i = new CInstance(x, y, 100000 + int32_t(m_instances.size()), object->m_index, true);
        InstanceMap_Add(i);
        if (solid)
            i->m_Instflags |= INSTANCE_FLAG_SOLID;
        m_room.AddInstance(i);
        Collision_RefreshInstance(i);
        m_instances.push_back(i);
        return i;
    }

    CObject* m_a = nullptr;
    CObject* m_b = nullptr;
    CRoom m_room;
    std::vector<CInstance*> m_instances;
    ErrorHook m_hook = nullptr;
};

// Seeded rooms against a plain scan in list order: nearest and furthest by
// squared distance over live instances only, ties to the earlier one.
TEST_F(QueryTest, NearestAndFurthestMatchAPlainScan)
{
    uint32_t seed = 91;
    // A linear congruential generator on wrapping unsigned arithmetic. The shift drops the low
    // bits, which repeat after short cycles, and leaves a value from 0 to 65535. The fixed seed
    // gives the same number sequence in each run.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 20; ++round) {
        // The order in which the arguments of Place are evaluated is up to the compiler, so two
        // compilers may build different rooms from one seed. The test holds for either, since the
        // expected answers come from scanning the room that was built.
        for (int k = 0; k < 60; ++k) {
            // Whole-number positions on a small field: ties are common.
            CInstance* i = Place(next() % 3 ? m_a : m_b, float(next() % 16), float(next() % 16));
            // About one in five is marked dead but stays in the room and object lists, so a query
            // that only follows the lists would return it.
            if (next() % 5 == 0)
                i->m_Instflags |= 1u;  // the lowest of COLLISION_DEAD_MASK
        }
        for (int q = 0; q < 20; ++q) {
            // Points run from -2 to 17 while instances stand at 0 to 15, so some lie outside the
            // field on either side.
            const float x = float(next() % 20) - 2, y = float(next() % 20) - 2;
            // Takes the three kinds of target in turn: q 0 is everything, q 1 is obj_a, q 2 is
            // obj_b, q 3 is everything again.
            const int32_t target = q % 3 == 0 ? QUERY_ALL : (q % 3 == 1 ? m_a : m_b)->m_index;
            CInstance* nearest = nullptr;
            CInstance* furthest = nullptr;
            float low = 0, high = 0;
            auto scan = [&](CInstance* i) {
                if (i->m_Instflags & COLLISION_DEAD_MASK)
                    return;
                // Coordinates are small whole numbers and the largest sum is 17 * 17 * 2 = 578, so
                // float holds each distance exactly and equal distances compare as equal.
                const float d = (i->i_x - x) * (i->i_x - x) + (i->i_y - y) * (i->i_y - y);
                // The strict comparison keeps the earlier instance on a tie. low is not read until
                // nearest is set, so its starting 0 does not win. If nothing live is found both
                // answers stay null, and the queries must agree.
                if (!nearest || d < low)
                    nearest = i, low = d;
                if (!furthest || d > high)
                    furthest = i, high = d;
            };
            // The scan must visit in the order that settles ties: the room's active list for
            // everything, and the object's own list from the oldest for one object.
            if (target == QUERY_ALL) {
                for (CInstance* i = g_pCurrentInstances->active.head; i; i = i->m_pNext)
                    scan(i);
            } else {
                for (const ObjectInstanceNode* n = Object_Lookup(target)->m_allOldest; n; n = n->newer)
                    scan(n->instance);
            }
            EXPECT_EQ(Query_InstanceNearest(x, y, target), nearest) << round << " " << q;
            EXPECT_EQ(Query_InstanceFurthest(x, y, target), furthest) << round << " " << q;
        }
        // Ids start over at 100000 in the next round, so the old ones leave the map too. Both
        // removals take the pointer and must come before the delete.
        for (CInstance* i : m_instances) {
            m_room.RemoveInstance(i);
            InstanceMap_Remove(i);
            delete i;
        }
        m_instances.clear();
    }
}

// The same against the records' own positions while instances move, are
// copied, change object (a child of a, so both lists change) and leave from
// the middle of the lists.
TEST_F(QueryTest, NearestFollowsMovesCopiesChangesAndRemovals)
{
    CObject* c = Object_Add("obj_c");
    c->m_spriteindex = m_a->m_spriteindex;
    // The parent is given by index and linked by Object_LinkAll before any instance exists, so
    // each obj_c instance is filed under obj_a from the start.
    c->m_parentindex = m_a->m_index;
    Object_LinkAll();
    CObject* objects[] = {m_a, m_b, c};
    uint32_t seed = 17;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    // Compares both queries with a walk of the target's list, twice for each object. A failed
    // ASSERT leaves this lambda and not the test, so later steps still run; step and q in the
    // message tell which comparison broke first.
    auto check = [&](int step) {
        for (int q = 0; q < 6; ++q) {
            const float x = float(next() % 40) - 4, y = float(next() % 40) - 4;
            const int32_t target = objects[q % 3]->m_index;
            CInstance* nearest = nullptr;
            CInstance* furthest = nullptr;
            float low = 0, high = 0;
            for (const ObjectInstanceNode* n = Object_Lookup(target)->m_allOldest; n; n = n->newer) {
                CInstance* i = n->instance;
                const float d = (i->i_x - x) * (i->i_x - x) + (i->i_y - y) * (i->i_y - y);
                if (!nearest || d < low)
                    nearest = i, low = d;
                if (!furthest || d > high)
                    furthest = i, high = d;
            }
            ASSERT_EQ(Query_InstanceNearest(x, y, target), nearest) << step << " " << q;
            ASSERT_EQ(Query_InstanceFurthest(x, y, target), furthest) << step << " " << q;
        }
    };
    for (int k = 0; k < 40; ++k)
        Place(objects[next() % 3], float(next() % 32), float(next() % 32));
    // Each step makes one random change to a random instance, then checks. The modulus needs a
    // non-empty vector, which the size test in the removal case ensures.
    for (int step = 0; step < 400; ++step) {
        CInstance* i = m_instances[next() % m_instances.size()];
        switch (next() % 5) {
        case 0: i->SetPosition(float(next() % 32), float(next() % 32)); break;
        case 1: {
            // Its own id and list flags kept, as instance_copy keeps them.
            CInstance* copy = Place(objects[next() % 3], 0, 0);
            // CopyState would otherwise carry over the id and flags of i, and the copy would no
            // longer match what the map and the lists hold for it.
            const int32_t id = copy->i_id;
            const uint32_t flags = copy->m_Instflags;
            copy->CopyState(i, true);
            copy->i_id = id;
            copy->m_Instflags = flags;
            break;
        }
        case 2:
            // The object picked may be the one the instance already has, so a change to the same
            // object is covered as well.
            i->ChangeObject(objects[next() % 3]->m_index);
            i->CommitObjectChange();
            // Finishes the change by hand: the changed list is emptied and the flag dropped, so
            // the next check meets an instance that is filed under its new object and not still in
            // transition.
            InstanceArray_Clear(&g_ChangedInstances);
            i->m_Instflags &= ~INSTANCE_FLAG_OBJECT_CHANGE;
            break;
        case 3:
            // Removal needs more than 10 instances, so the count does not fall below 10 and there
            // is something to pick in each step.
            if (m_instances.size() > 10) {
                m_instances.erase(std::find(m_instances.begin(), m_instances.end(), i));
                m_room.RemoveInstance(i);
                InstanceMap_Remove(i);
                delete i;
            }
            break;
        default: Place(objects[next() % 3], float(next() % 32), float(next() % 32)); break;
        }
        check(step);
    }
}

// Removals from the oldest end, then the newest, then the oldest again
// after more arrive: each leaves the packed scan answering as the list.
TEST_F(QueryTest, RemovalsFromEitherEndKeepTheScanInStep)
{
    uint32_t seed = 5;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    auto check = [&](int step) {
        for (int q = 0; q < 4; ++q) {
            const float x = float(next() % 40) - 4, y = float(next() % 40) - 4;
            CInstance* nearest = nullptr;
            float low = 0;
            // With the list empty the loop does not run and the expected answer is null, which is
            // what the last removal checks.
            for (const ObjectInstanceNode* n = m_a->m_allOldest; n; n = n->newer) {
                CInstance* i = n->instance;
                const float d = (i->i_x - x) * (i->i_x - x) + (i->i_y - y) * (i->i_y - y);
                if (!nearest || d < low)
                    nearest = i, low = d;
            }
            ASSERT_EQ(Query_InstanceNearest(x, y, m_a->m_index), nearest) << step << " " << q;
        }
    };
    // Place appends, so the front of the vector is the oldest instance and the back the newest.
    auto remove = [&](bool oldest) {
        CInstance* i = oldest ? m_instances.front() : m_instances.back();
        m_instances.erase(oldest ? m_instances.begin() : m_instances.end() - 1);
        m_room.RemoveInstance(i);
        InstanceMap_Remove(i);
        delete i;
    };
    for (int k = 0; k < 60; ++k)
        Place(m_a, float(next() % 32), float(next() % 32));
    int step = 0;
    // Each row is the end to remove from, how many to remove, and how many to place first. The
    // count goes 60 to 35, up to 65 and down to 45, then 15, then 0, with a check after each of
    // the 90 removals.
    for (const auto& [oldest, count, placed] : {std::tuple{true, 25, 0}, std::tuple{false, 20, 30},
                                                std::tuple{true, 30, 0}, std::tuple{false, 15, 0}}) {
        for (int k = 0; k < placed; ++k)
            Place(m_a, float(next() % 32), float(next() % 32));
        for (int k = 0; k < count; ++k) {
            remove(oldest);
            check(step++);
        }
    }
    EXPECT_TRUE(m_instances.empty());
    EXPECT_EQ(Query_InstanceNearest(0, 0, m_a->m_index), nullptr);
}

TEST_F(QueryTest, CountsNearestAndThePlaceTests)
{
    // On the x axis a1 covers 0 to 8, b1 4 to 12, a2 20 to 28 and the solid wall 40 to 48, so a1
    // and b1 overlap from the start.
    CInstance* a1 = Place(m_a, 0, 0);
    CInstance* a2 = Place(m_a, 20, 0);
    CInstance* b1 = Place(m_b, 4, 0);
    CInstance* wall = Place(m_b, 40, 0, true);

    EXPECT_EQ(Query_InstanceNumber(QUERY_ALL), 4);
    EXPECT_EQ(Query_InstanceNumber(m_a->m_index), 2);
    EXPECT_EQ(Query_InstanceNumber(a1->i_id), 1);
    // Changed into a this frame: counted once, from the changed list.
    b1->m_Instflags |= INSTANCE_FLAG_OBJECT_CHANGE;
    // Only the instance's own fields and the changed list are altered; b1 stays filed under obj_b.
    // The count of 3 is the two in obj_a's list plus b1.
    b1->i_objectindex = m_a->m_index;
    b1->pObject = m_a;
    InstanceArray_AddUnique(&g_ChangedInstances, b1);
    EXPECT_EQ(Query_InstanceNumber(m_a->m_index), 3);
    // Undone in full, since the place tests below expect to find b1 as an obj_b instance over a1.
    InstanceArray_Clear(&g_ChangedInstances);
    b1->m_Instflags &= ~INSTANCE_FLAG_OBJECT_CHANGE;
    b1->i_objectindex = m_b->m_index;
    b1->pObject = m_b;

    // Ties to the earlier instance; an id target finds none.
    EXPECT_EQ(Query_InstanceNearest(10, 0, m_a->m_index), a1);
    // a1 at 0 and a2 at 20 are both 10 away from the point, 100 squared, so furthest gives the
    // same instance as nearest.
    EXPECT_EQ(Query_InstanceFurthest(10, 0, m_a->m_index), a1);
    EXPECT_EQ(Query_InstanceNearest(10, 0, a2->i_id), nullptr);
    // From x 100 the wall at 40 is 60 away, closer than a2 at 80, b1 at 96 and a1 at 100.
    EXPECT_EQ(Query_InstanceNearest(100, 0, QUERY_ALL), wall);

    // Place tests: free ignores non-solids; empty counts any; meeting never self.
    EXPECT_TRUE(Query_PlaceFree(a1, 2, 0));
    // Moved to 36, a1 would cover 36 to 44 and run into the wall at 40.
    EXPECT_FALSE(Query_PlaceFree(a1, 36, 0));
    // The same spot that was free above is not empty, because b1 is there though it is not solid.
    EXPECT_FALSE(Query_PlaceEmpty(a1, 2, 0, QUERY_ALL));
    EXPECT_TRUE(Query_PlaceEmpty(a1, 0, 30, QUERY_ALL));
    // The one obj_a instance at this spot is a1 itself, which does not count.
    EXPECT_FALSE(Query_PlaceMeeting(a1, m_a->m_index, 0, 0));
    EXPECT_TRUE(Query_PlaceMeeting(a1, m_b->m_index, 0, 0));
    // At 18 a1 would cover 18 to 26, which meets a2 at 20.
    EXPECT_EQ(Query_InstancePlace(a1, 18, 0, m_a->m_index, nullptr), a2);
    // Trying other spots must leave the instance where it was.
    EXPECT_EQ(a1->i_x, 0.0f);

    // A list query answers none and appends every hit.
    CDS_List list;
    // The rectangle reaches x 30, so it takes in a1, b1 and a2 but not the wall at 40. The hits go
    // to the list and the return value stays null even though there are some.
    EXPECT_EQ(Query_CollisionRectangle(nullptr, 0, 0, 30, 5, 0, QUERY_ALL, false, false, &list), nullptr);
    EXPECT_EQ(list.Size(), 3);

    // Self not an instance: reported, with the documented answers.
    EXPECT_EQ(Query_InstancePlace(nullptr, 0, 0, QUERY_ALL, nullptr), nullptr);
    EXPECT_FALSE(Query_PlaceMeeting(nullptr, QUERY_ALL, 0, 0));
    EXPECT_TRUE(Query_PlaceEmpty(nullptr, 0, 0, QUERY_ALL));
    EXPECT_TRUE(Query_PlaceFree(nullptr, 0, 0));
    // One report for each of the four calls, and none from the queries before them. It is an
    // ASSERT because the next line reads the first entry.
    ASSERT_EQ(s_reports.size(), 4u);
    EXPECT_NE(s_reports[0].find("current self is not an instance"), std::string::npos);
}

TEST_F(QueryTest, SmallObjectsUnderADeepTreeWalkTheirList)
{
    // A deep tree of b, then two a instances on a line.
    for (int k = 0; k < 400; ++k)
        Place(m_b, float(k % 40) * 10, 100 + float(k / 40) * 10);
    CInstance* a1 = Place(m_a, 0, 0);
    Place(m_a, 30, 0);
    EXPECT_EQ(Query_CollisionRectangle(nullptr, 0, 0, 1, 1, 0, QUERY_ALL, false, false, nullptr), a1);
    // Checks the setup: the choice tested next is about two instances under a tree of several
    // levels, and a shallow tree would not pose it.
    ASSERT_GT(Collision_GetTree(0)->Root()->level, 2);
    CObject* object = nullptr;
    // The call also hands back the object whose list is to be walked.
    EXPECT_EQ(Query_ChooseStrategy(m_a->m_index, &object), QUERY_WALK);
    EXPECT_EQ(object, m_a);
    CDS_List walked, treed;
    // The same line is asked once for obj_a, which walks its list, and once for everything. Both
    // must find the two obj_a instances.
    Query_CollisionLine(nullptr, -5, 4, 50, 4, 0, m_a->m_index, false, false, &walked);
    Query_CollisionLine(nullptr, -5, 4, 50, 4, 0, QUERY_ALL, false, false, &treed);
    EXPECT_EQ(walked.Size(), 2);
    EXPECT_EQ(treed.Size(), 2);
    // Drawn from right to left, the line meets the instance at 30 first, yet a1 is the answer: the
    // result is not the first hit along the line.
    EXPECT_EQ(Query_CollisionLine(nullptr, 50, 4, -5, 4, 0, QUERY_ALL, false, false, nullptr), a1);
    EXPECT_EQ(Query_CollisionLine(nullptr, 0, 4, 9, 4, 0, a1->i_id, false, true, nullptr), a1);
}

TEST_F(QueryTest, MotionCommands)
{
    // In the first row the wall spans x 10 to 18 and y -40 to 40. A step of 4 across puts self at
    // 4 to 12 and hits it, a step of 2 down is free, so the horizontal speed alone turns. In the
    // second row each step alone is free and the two together hit, so both speeds turn.
    struct Case {
        const char* name;
        float wallX, wallY, wallYScale;  // solid wall (8 wide, 8 * scale high); x < 0: none
        int command;                     // 0 plain bounce, 1 advanced bounce, 2 contact, 3 snap
        float hs, vs;                    // speeds (direction and speed for command 1)
        // Position is checked in each row. A -1 in hspeed skips both speeds and a -1 in direction
        // skips the direction, so -1 cannot be used as an expected value there.
        float x, y, hspeed, vspeed, direction;  // expected afterwards
    } cases[] = {
        {"H blocked, V free", 10, -40, 10, 0, 4, 2, 0, 0, -4, 2, -1},
        {"corner only diagonally", 10, 10, 1, 0, 4, 4, 0, 0, -4, -4, -1},
        {"advanced, both sides free", -1, 0, 1, 1, 4, 30, 0, 0, -1, -1, 30},
        {"advanced into a wall", 10, -40, 10, 1, 4, 0, 0, 0, -1, -1, 180},
        {"contact, no limit", -1, 0, 1, 2, 0, 0, 1000, 0, -1, -1, -1},
        {"contact stops touching the wall", 20, -40, 10, 2, 0, 50, 12, 0, -1, -1, -1},
        {"snap 16, 0", -1, 0, 1, 3, 16, 0, 16, 5, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty room and cleared trees, so no wall from an earlier row can
        // stop the next self.
        for (CInstance* i : m_instances) {
            m_room.RemoveInstance(i);
            delete i;
        }
        m_instances.clear();
        Collision_ClearTrees();
        if (c.wallX >= 0) {
            CInstance* wall = Place(m_b, c.wallX, c.wallY, true);
            // Place already gave the wall its unscaled box, so the box is computed again: a scale
            // of 10 makes it 80 high, from -40 to 40.
            wall->SetImageYScale(c.wallYScale);
            wall->ComputeBoundingBox(true);
        }
        CInstance* self = Place(m_a, c.command == 3 ? 23.0f : 0.0f, c.command == 3 ? 5.0f : 0.0f);
        // With the previous position equal to the present one, a command that steps back to it
        // still ends at the start, as the bounce rows expect.
        self->i_xprevious = self->i_x;
        self->i_yprevious = self->i_y;
        switch (c.command) {
        case 0:
            self->SetHSpeed(c.hs);
            self->SetVSpeed(c.vs);
            Command_MoveBounce(self, false, false);
            break;
        case 1:
            self->SetDirection(c.vs);
            self->SetSpeed(c.hs);
            Command_MoveBounce(self, true, false);
            break;
        case 2:
            // Moves in direction 0. A limit of 0 carries self 1000 units when nothing is in the
            // way; with a limit of 50 and a wall at 20 it stops at 12, where its right side, 12 +
            // 8, touches the wall.
            Command_MoveContact(self, 0, c.vs, false);
            break;
        default:
            // Starts at 23, 5. On a grid of 16 the x goes to 16, which is 7 away while 32 is 9
            // away; a grid of 0 leaves y at 5.
            Command_MoveSnap(self, c.hs, c.vs);
        }
        EXPECT_EQ(self->i_x, c.x) << c.name;
        EXPECT_EQ(self->i_y, c.y) << c.name;
        if (c.hspeed != -1) {
            EXPECT_FLOAT_EQ(self->i_hspeed, c.hspeed) << c.name;
            EXPECT_FLOAT_EQ(self->i_vspeed, c.vspeed) << c.name;
        }
        if (c.direction != -1) {
            EXPECT_NEAR(self->i_direction, c.direction, 1e-3) << c.name;
        }
    }
    Command_MoveSnap(nullptr, 16, 16);
    // The null self gives the single report, so none of the table rows raised one.
    EXPECT_EQ(s_reports.size(), 1u);
}

TEST(QueryLineTest, LineAgainstBox)
{
    // The caller passes the plain box and the function widens right and bottom by one itself.
    const float box[4] = {10, 10, 20, 20};  // widened: right 21, bottom 21
    struct Case {
        // dx and dy are the extent of the line and not its end point. In the row 0, 0, 30, 8 the
        // line is at y 2.7 where x is 10 and at 5.6 where x is 21; both lie above the top at 10,
        // so it misses although its x range crosses the box.
        float x, y, dx, dy;
        bool hit;
    } cases[] = {
        {21, 15, 5, 0, false},   // starts on the widened right edge
        {20.5f, 15, 5, 0, true},
        {15, 0, 0, 30, true},    // vertical through
        {15, 0, 0, 9, false},    // vertical, ends above
        {0, 0, 30, 8, false},    // both clipped ends above the top
        {0, 0, 30, 30, true},    // diagonal through
        {0, 21, 30, 5, false},   // at the widened bottom
        {0, 15, 9, 0, false},    // ends left of the box
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query_LineHitsBox(c.x, c.y, c.dx, c.dy, box), c.hit) << c.x << "," << c.y << "," << c.dx;
}

}  // namespace
