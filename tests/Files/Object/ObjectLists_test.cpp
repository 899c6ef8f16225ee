// The per-event object lists and the collision pair table over a small
// table of objects whose events the test owns.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Load.h"
#include "Files/Object/Object_Main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The console sink in SetUp is a lambda without captures, so it can reach its buffer only at file
// scope. Text keeps adding up until a test clears it.
std::string s_console;

// Sets up nine objects with indexes 0 to 8. A test first hangs events on them with Add, then
// builds the lists or the pairs and compares them through List and Pairs, which copy the global
// tables into vectors.
class ObjectListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        Object_InitTable();
        for (int32_t i = 0; i < 9; ++i)
            Object_Add(("obj_" + std::to_string(i)).c_str());
        // With no usage bits set, the pair table starts out switched off, which the first half of
        // CollisionPairsAndMarks relies on.
        Object_SetUsageFlags(0);
    }
    void TearDown() override
    {
        ObjectLists_Free();
        Object_FreeAll();
        Object_SetUsageFlags(~0ull);
        Console_SetSink(nullptr);
        Instance_SetServices(nullptr);
        Code_VariableSetInstanceWalk(nullptr);
    }

    // An event of the object; with code unless codeless.
    CEvent* Add(int32_t object, int32_t type, int32_t subtype, bool withCode = true)
    {
        // The object is handed a raw pointer, so the record must not move. Holding it by
        // unique_ptr keeps its address when the vector grows.
        m_events.push_back(std::make_unique<CEvent>());
        CEvent* e = m_events.back().get();
        e->owner = object;
        e->code = withCode ? reinterpret_cast<CCode*>(&m_codeStandIn) : nullptr;  // never run
        Object_Lookup(object)->AddEvent(type, subtype, e);
        return e;
    }
    static std::vector<int32_t> List(int32_t type, int32_t subtype)
    {
        // Copies the list, so a later rebuild cannot change a result already taken. A count of 0
        // gives an empty vector.
        const int32_t n = ObjectLists_Count(type, subtype);
        const int32_t* items = ObjectLists_Items(type, subtype);
        return std::vector<int32_t>(items, items + n);
    }
    static std::vector<uint64_t> Pairs()
    {
        std::vector<uint64_t> keys;
        // The callback has no captures, so the vector travels through the user pointer.
        CollisionPairs_ForEach([](void* user, uint64_t key) { static_cast<std::vector<uint64_t>*>(user)->push_back(key); },
                               &keys);
        // Sorted so that the comparisons do not depend on the order in which the table is walked.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Its address serves as a non-null code pointer. It is no CCode, so nothing may read through
    // it.
    int m_codeStandIn = 0;
    // Owns the records. The fixture's members are destroyed after TearDown, so the events outlive
    // the object table.
    std::vector<std::unique_ptr<CEvent>> m_events;
};

TEST_F(ObjectListsTest, ListsHoldTheObjectsWithTheEvent)
{
    using V = std::vector<int32_t>;
    Add(4, EVENT_ALARM, 3, false);  // a codeless alarm is listed
    Add(1, EVENT_ALARM, 3);
    Add(5, EVENT_STEP, 0, false);  // a codeless step is not
    Add(0, EVENT_STEP, 0);
    Add(6, EVENT_STEP, 16);
    Add(2, EVENT_DRAW, 77);
    Add(2, EVENT_DRAW, 78);  // past the built range
    Add(3, EVENT_OTHER, 128);
    Add(3, EVENT_GESTURE, 5);
    Add(8, EVENT_PRECREATE, 0);
    Add(8, EVENT_CLEANUP, 0);
    Add(7, EVENT_CREATE, 0);
    Add(7, EVENT_DESTROY, 0);
    Object_Lookup(3)->m_parentindex = 0;  // inherits the step
    // Linking must come before the build: it hands object 0's step down to object 3, which is why
    // the step list is expected as 0, 3.
    Object_LinkAll();
    ObjectLists_Build();

    // Lists come out in ascending object order, whatever the order of adding: alarm 3 was added to
    // 4 and then 1 and gives 1, 4. Object 8's cleanup event is expected in no list.
    struct Case {
        int32_t type;
        int32_t subtype;
        V objects;
    } cases[] = {
        {EVENT_ALARM, 3, V{1, 4}},   {EVENT_STEP, 0, V{0, 3}}, {EVENT_STEP, 16, V{6}},
        {EVENT_DRAW, 77, V{2}},      {EVENT_DRAW, 78, V{}},    {EVENT_OTHER, 128, V{3}},
        {EVENT_GESTURE, 5, V{3}},    {EVENT_PRECREATE, 0, V{8}}, {EVENT_CLEANUP, 0, V{}},
        {EVENT_CREATE, 0, V{7}},     {EVENT_DESTROY, 0, V{7}}, {EVENT_STEP, 1, V{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(List(c.type, c.subtype), c.objects) << c.type << "," << c.subtype;
    // Two entries fit in the first block of five.
    EXPECT_EQ(g_ObjectLists[EVENT_ALARM][3].capacity, 5);

    // A rebuild gives the same lists in the same arrays.
    const int32_t* items = ObjectLists_Items(EVENT_ALARM, 3);
    ObjectLists_Build();
    // The same pointer shows that the storage is reused, and the comparison below that the lists
    // start over; appending would give 1, 4, 1, 4 for alarm 3.
    EXPECT_EQ(ObjectLists_Items(EVENT_ALARM, 3), items);
    for (const Case& c : cases)
        EXPECT_EQ(List(c.type, c.subtype), c.objects) << c.type << "," << c.subtype;

    // Arrays grow by 5.
    for (int32_t i = 0; i < 9; ++i)
        Add(i, EVENT_KEYPRESS, 32);
    ObjectLists_BuildType(EVENT_KEYPRESS, 128);
    // Nine entries outgrow a block of 5, so the capacity goes from 5 to 10.
    EXPECT_EQ(ObjectLists_Count(EVENT_KEYPRESS, 32), 9);
    EXPECT_EQ(g_ObjectLists[EVENT_KEYPRESS][32].capacity, 10);
    ObjectLists_Free();
    EXPECT_EQ(g_ObjectLists[EVENT_KEYPRESS][32].capacity, 0);
    EXPECT_EQ(ObjectLists_Count(EVENT_KEYPRESS, 32), 0);
}

TEST_F(ObjectListsTest, CollisionPairsAndMarks)
{
    Add(7, EVENT_COLLISION, 2);
    Add(3, EVENT_COLLISION, 3);
    Add(5, EVENT_COLLISION, 400);  // no such object: only 5 is marked
    // Without usage bit 57, managed or physics objects: marks only.
    ObjectLists_CreateColPairs();
    EXPECT_EQ(CollisionPairs_Count(), 0);
    // Both sides of an event are marked: 7 and 2 from the first, 3 from its event with itself, and
    // 5 alone. The marks do not depend on the pair table being on.
    for (int32_t i : {2, 3, 5, 7})
        EXPECT_TRUE(Object_Lookup(i)->m_flags & OBJECT_KEEP_IN_TREE) << i;
    for (int32_t i : {0, 1, 4, 6, 8})
        EXPECT_FALSE(Object_Lookup(i)->m_flags & OBJECT_KEEP_IN_TREE) << i;
    EXPECT_NE(s_console.find("CreateColPairs took "), std::string::npos);
    EXPECT_NE(s_console.find(" usecs for 9 object types obj_col_numb=0 physobjcount=0 resizes 0 final size 0\n"),
              std::string::npos)
        << s_console;

    // Each reason turns the pair table on.
    for (int32_t reason = 0; reason < 3; ++reason) {
        SCOPED_TRACE(reason);
        // Freed and cleared in each round, so that neither pairs nor console text from the round
        // before can satisfy the checks.
        ObjectLists_Free();
        s_console.clear();
        // Each round sets one of the three conditions and resets the other two, so every one is
        // shown to be enough by itself.
        Object_SetUsageFlags(reason == 0 ? 1ull << 57 : 0);
        Object_SetSomeManaged(reason == 1);
        Object_Lookup(8)->m_physics.usesPhysics = reason == 2;
        ObjectLists_Build();
        // A key holds the larger index in the high half and the smaller in the low half, so 7 with
        // 2 is (7 << 32) | 2. The event of 5 with 400 adds no pair.
        EXPECT_EQ(Pairs(), (std::vector<uint64_t>{(uint64_t(3) << 32) | 3, (uint64_t(7) << 32) | 2}));
        EXPECT_TRUE(CollisionPairs_Contains(CollisionPairs_Key(2, 7)));
        EXPECT_EQ(CollisionPairs_Key(2, 7), CollisionPairs_Key(7, 2));
        // The console reports 3 in physobjcount in every round, also where physics is off for
        // object 8; the final size of 2 matches the two pairs stored.
        EXPECT_NE(s_console.find(" usecs for 9 object types obj_col_numb=0 physobjcount=3 resizes 0 final size 2\n"),
                  std::string::npos)
            << s_console;
    }
    // Leaves usage bit 57 as the reason that turns the table on below.
    Object_SetSomeManaged(false);
    // The other side defining the event gives the same key.
    ObjectLists_Free();
    m_events.clear();
    Object_InitTable();
    for (int32_t i = 0; i < 9; ++i)
        Object_Add(nullptr);
    // Earlier 7 held the event with 2; now 2 holds it with 7, and the key must still be (7 << 32)
    // | 2.
    Add(2, EVENT_COLLISION, 7);
    Object_SetUsageFlags(1ull << 57);
    ObjectLists_CreateColPairs();
    EXPECT_EQ(Pairs(), (std::vector<uint64_t>{(uint64_t(7) << 32) | 2}));
}

}  // namespace
