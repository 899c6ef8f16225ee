// The instance-id map, the iterator over targets and the deferred sets.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Names.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Load.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> s_reports;

// obj_base <- obj_mid <- obj_leaf, and obj_apart; two instances of each
// of the first three and one of obj_apart.
class InstanceTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        // Failed target reads name the object, as the start-up provider does.
        CodeNameProvider names;
        names.objectName = Object_GetName;
        names.objectCount = Object_GetCount;
        Code_SetNameProvider(names);
        Object_FreeAll();
        CObject* base = Object_Add("obj_base");
        CObject* mid = Object_Add("obj_mid");
        CObject* leaf = Object_Add("obj_leaf");
        Object_Add("obj_apart");
        mid->m_parentindex = base->m_index;
        leaf->m_parentindex = mid->m_index;
        Object_LinkAll();
        for (int32_t object : {2, 0, 1, 2, 0, 1, 3}) {
            auto* instance = new CInstance(0, 0, 100000 + int32_t(m_all.size()), object, true);
            InstanceMap_Add(instance);
            m_all.push_back(instance);
        }
    }
    void TearDown() override
    {
        InstanceMap_FreeAll();  // deletes them all
        InstanceArray_Free(&g_ChangedInstances);
        PendingInstances_Clear();
        Object_FreeAll();
        Instance_SetServices(nullptr);
        Code_VariableSetInstanceWalk(nullptr);
        Error_SetHook(m_hook);
    }

    std::vector<int32_t> Ids(int32_t target, bool includeDeactivated, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        std::vector<int32_t> ids;
        for (InstanceIterator it(target, self, other, includeDeactivated); CInstance* i = it.Current(); it.Next())
            ids.push_back(i->i_id - 100000);
        return ids;
    }

    std::vector<CInstance*> m_all;
    ErrorHook m_hook = nullptr;
};

// Instances 0..6 of objects {leaf, base, mid, leaf, base, mid, apart}. The
// iterator tests no flags: the deactivated 4 and the destroyed 6 come out.
TEST_F(InstanceTableTest, IteratorVisitsWhatTheTargetNames)
{
    m_all[4]->SetDeactivated(true);
    m_all[6]->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    using V = std::vector<int32_t>;
    struct Case {
        int32_t target;
        bool includeDeactivated;
        V ids;
    } cases[] = {
        {INSTANCE_TARGET_ALL, true, V{}},  // no room
        {0, false, V{0, 1, 2, 3, 4, 5}},   // its own and its descendants', in the order they were added
        {1, false, V{0, 2, 3, 5}},
        {2, false, V{0, 3}},
        {3, false, V{6}},
        {100003, false, V{3}},
        {100004, false, V{4}},
        {100006, false, V{6}},
        {100099, false, V{}},
        {INSTANCE_TARGET_NOONE, true, V{}},
        {INSTANCE_TARGET_SELF, false, V{2}},
        {INSTANCE_TARGET_OTHER, false, V{5}},
        {57, true, V{}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Ids(k.target, k.includeDeactivated, m_all[2], m_all[5]), k.ids) << k.target;
    EXPECT_EQ(Ids(INSTANCE_TARGET_SELF, false, nullptr, nullptr), V{});
}

// After the lists: changed-in instances, then pending activations still in
// the deactivated list (0x80000), then, when asked, the room's deactivated
// instances. An unknown object yields none of them; -3 is the room's
// active list whatever the flag says.
TEST_F(InstanceTableTest, IteratorOrderAfterTheLists)
{
    using V = std::vector<int32_t>;
    CRoom room;
    for (int32_t i : {5, 1, 6, 0})
        room.AddInstance(m_all[i]);
    Room_SetCurrent(&room, 0);
    EXPECT_EQ(Ids(INSTANCE_TARGET_ALL, false), (V{5, 1, 6, 0}));
    room.DeactivateInstance(m_all[6]);
    Object_ResetDeferred();
    EXPECT_EQ(Ids(INSTANCE_TARGET_ALL, true), (V{5, 1, 0}));

    InstanceArray_AddUnique(&g_ChangedInstances, m_all[6]);  // apart: matches 3 only
    InstanceArray_AddUnique(&g_ChangedInstances, m_all[2]);  // mid
    m_all[6]->m_Instflags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    Object_QueueDeactivated(m_all[6]);
    Object_QueueDeactivated(m_all[3]);  // without 0x80000: not yielded
    EXPECT_EQ(Ids(3, false), (V{6, 6, 6}));
    EXPECT_EQ(Ids(3, true), (V{6, 6, 6, 6}));
    EXPECT_EQ(Ids(1, false), (V{0, 2, 3, 5, 2}));
    EXPECT_EQ(Ids(INSTANCE_TARGET_NOONE, true), V{});
    EXPECT_EQ(Ids(77, true), V{});
    EXPECT_EQ(Ids(INSTANCE_TARGET_ALL, true), (V{5, 1, 0}));
    Object_ResetDeferred();
    Room_SetCurrent(nullptr, -1);
    room.RemoveDeactivatedInstance(m_all[6]);
    for (int32_t i : {5, 1, 0})
        room.RemoveInstance(m_all[i]);
}

TEST_F(InstanceTableTest, GlobalTargetYieldsTheGlobalObject)
{
    ZRObjectBase* saved = g_pGlobalObject;
    GC_SetGlobalObject(Instance_AsObject(m_all[1]));  // any object will do: it is only handed out
    InstanceIterator it(INSTANCE_TARGET_GLOBAL, nullptr, nullptr, false);
    EXPECT_EQ(it.Current(), m_all[1]);
    it.Next();
    EXPECT_EQ(it.Current(), nullptr);
    GC_SetGlobalObject(saved);
}

TEST_F(InstanceTableTest, RemovingAnAbsentInstanceKeepsTheCounts)
{
    CObject* base = Object_Lookup(0);
    CObject* mid = Object_Lookup(1);
    base->RemoveInstance(m_all[0]);  // a leaf instance: not on base's own list
    EXPECT_EQ(base->m_instanceCount, 2);
    EXPECT_EQ(base->m_allCount, 6);
    mid->RemoveInstance(m_all[2]);
    EXPECT_EQ(mid->m_instanceCount, 1);
    EXPECT_EQ(mid->m_allCount, 3);
    EXPECT_EQ(base->m_allCount, 5);
    mid->RemoveInstance(m_all[2]);
    EXPECT_EQ(mid->m_allCount, 3);
    EXPECT_EQ(base->m_allCount, 5);
    EXPECT_EQ(Ids(0, false), (std::vector<int32_t>{0, 1, 3, 4, 5}));
    // Clearing an object takes its instances out of its ancestors' lists too.
    Object_Lookup(2)->Clear();
    EXPECT_EQ(base->m_allCount, 3);
    EXPECT_EQ(Ids(0, false), (std::vector<int32_t>{1, 4, 5}));
    EXPECT_EQ(m_all[3]->pObject, nullptr);
}

TEST_F(InstanceTableTest, CountsIncludeDescendants)
{
    EXPECT_EQ(Object_Lookup(0)->m_instanceCount, 2);
    EXPECT_EQ(Object_Lookup(0)->m_allCount, 6);
    EXPECT_EQ(Object_Lookup(1)->m_allCount, 4);
    EXPECT_TRUE(Object_Lookup(2)->IsOrDescendsFrom(0));
    EXPECT_FALSE(Object_Lookup(0)->IsOrDescendsFrom(2));
    // A loop in the parents is cut.
    Object_Lookup(0)->m_parentindex = 2;
    Object_LinkAll();
    int32_t cut = 0;
    for (int32_t i = 0; i < 3; ++i)
        cut += Object_Lookup(i)->m_parentindex == -1;
    EXPECT_GE(cut, 1);
    EXPECT_FALSE(Object_Lookup(0)->IsOrDescendsFrom(99));
}

TEST_F(InstanceTableTest, IdMapAndLookupServices)
{
    EXPECT_EQ(InstanceMap_Count(), 7);
    EXPECT_EQ(InstanceMap_Find(100006), m_all[6]);
    EXPECT_EQ(InstanceMap_Find(5), nullptr);
    CInstance* doomed = m_all[6];
    delete doomed;
    EXPECT_EQ(InstanceMap_Find(100006), nullptr);
    EXPECT_EQ(InstanceMap_Count(), 6);
    m_all.pop_back();

    Instance_InstallServices();
    EXPECT_EQ(Instance_GetId(Instance_AsObject(m_all[1])), 100001);
    EXPECT_EQ(Instance_FindByObjectOrId(1), Instance_AsObject(m_all[2]));
    EXPECT_EQ(Instance_FindByObjectOrId(100003), Instance_AsObject(m_all[3]));
    // A changed instance whose object descends from the index comes first.
    InstanceArray_AddUnique(&g_ChangedInstances, m_all[3]);
    EXPECT_EQ(Instance_FindByObjectOrId(0), Instance_AsObject(m_all[3]));
    // And a pending one before that.
    PendingInstances_Add(m_all[0]);
    EXPECT_EQ(Instance_FindByObjectOrId(0), Instance_AsObject(m_all[0]));
    EXPECT_TRUE(s_reports.empty());
    EXPECT_EQ(Instance_FindByObjectOrId(3), nullptr);  // its only instance is gone
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0], "Unable to find any instance for object index '3' name 'obj_apart'");
    EXPECT_EQ(Instance_FindByObjectOrId(77), nullptr);
    EXPECT_EQ(s_reports.back(), "Unable to find any instance for object index '77' name '(null)'");
    EXPECT_EQ(Instance_FirstOfTarget(INSTANCE_TARGET_ALL, nullptr, nullptr), nullptr);  // no room
}

// Writes to a target reach each of its present instances once, through the
// walk the objects module installs; reads by object index fall back to the
// changed-object array and the pending set.
TEST_F(InstanceTableTest, TargetWritesAndReadsFindEveryInstance)
{
    Instance_InstallServices();
    const VariableInstanceWalk* walk = Code_VariableSetInstanceWalk(nullptr);
    Code_VariableSetInstanceWalk(walk);
    ASSERT_NE(walk, nullptr);
    auto visited = [&](int32_t target, uint32_t sets) {
        std::vector<int32_t> ids;
        int32_t n = walk->forEach(
            target, sets, [](ZRObjectBase* o, void* c) { static_cast<std::vector<int32_t>*>(c)->push_back(Code_ObjectAsInstance(o)->i_id - 100000); },
            &ids);
        EXPECT_EQ(n, int32_t(ids.size()));
        return ids;
    };
    using V = std::vector<int32_t>;
    const uint32_t both = VARIABLE_WALK_CHANGED | VARIABLE_WALK_PENDING;

    // -3 is the current room's list: none without a room.
    EXPECT_EQ(walk->forEach(INSTANCE_TARGET_ALL, 0, [](ZRObjectBase*, void*) {}, nullptr), -1);
    CRoom room;
    for (int32_t i : {5, 1, 6})
        room.AddInstance(m_all[i]);
    Room_SetCurrent(&room, 0);
    m_all[6]->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(visited(INSTANCE_TARGET_ALL, 0), (V{5, 1}));
    EXPECT_EQ(walk->firstInRoom(), Instance_AsObject(m_all[5]));

    // A changed instance is still on its old object's list: a walk that met
    // it there does not meet it again in the array.
    m_all[3]->ChangeObject(1);  // leaf -> mid
    EXPECT_EQ(visited(0, both), (V{0, 1, 2, 3, 4, 5}));
    m_all[0]->ChangeObject(3);  // leaf -> apart, whose own instance is destroyed
    auto* fresh = new CInstance(0, 0, 100010, 3, false);
    InstanceMap_Add(fresh);
    PendingInstances_Add(fresh);
    EXPECT_EQ(visited(3, both), (V{0, 10}));
    EXPECT_EQ(visited(3, VARIABLE_WALK_CHANGED), (V{0}));
    EXPECT_EQ(visited(3, 0), (V{}));
    EXPECT_EQ(visited(2, both), (V{0, 3}));
    EXPECT_EQ(visited(100006, 0), (V{}));  // destroyed
    m_all[4]->SetDeactivated(true);
    EXPECT_EQ(visited(100004, 0), (V{4}));  // by id a deactivated one counts
    EXPECT_STREQ(walk->objectName(Instance_AsObject(m_all[0])), "obj_apart");

    // Reads by object index: the list, then the changed array, then the pending set.
    const int32_t id = 100000;
    RValue seven = RValue::Real(7.0);
    RValue eight = RValue::Real(8.0);
    EXPECT_TRUE(Variable_SetOnId(3, id, ARRAY_NO_INDEX, &seven));
    EXPECT_TRUE(Variable_SetOnId(100010, id, ARRAY_NO_INDEX, &eight));
    RValue out;
    EXPECT_TRUE(Variable_GetOnTarget(3, id, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.real, 7.0);
    InstanceArray_Remove(&g_ChangedInstances, m_all[0]);
    EXPECT_TRUE(Variable_GetOnTarget(3, id, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.real, 8.0);
    PendingInstances_Remove(fresh);
    EXPECT_FALSE(Variable_GetOnTarget(3, id, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_TRUE(g_VariableNoInstance);
    // -3 reads and writes the room's list, not the global one (m_all[0] first).
    RValue nine = RValue::Real(9.0);
    EXPECT_TRUE(Variable_SetOnId(INSTANCE_TARGET_ALL, id, ARRAY_NO_INDEX, &nine));
    EXPECT_TRUE(Variable_GetOnTarget(INSTANCE_TARGET_ALL, id, ARRAY_NO_INDEX, &out, false, 0));
    EXPECT_EQ(out.real, 9.0);
    EXPECT_TRUE(s_reports.empty());
    EXPECT_FALSE(Variable_SetOnId(3, id, ARRAY_NO_INDEX, &seven));
    EXPECT_EQ(s_reports.back(), "Unable to find any instance for object index '3' name 'obj_apart'");
    Room_SetCurrent(nullptr, -1);
}

TEST_F(InstanceTableTest, RelinkMovesToTheTail)
{
    auto order = [] {
        std::vector<int32_t> ids;
        for (CInstance* i = InstanceList_First(); i; i = InstanceList_Next(i))
            ids.push_back(i->i_id - 100000);
        return ids;
    };
    EXPECT_TRUE(m_all[0]->RelinkToListTail());
    EXPECT_EQ(InstanceList_First(), m_all[1]);
    EXPECT_EQ(order().back(), 0);
    InstanceMap_Remove(m_all[2]);
    EXPECT_FALSE(m_all[2]->RelinkToListTail());
    EXPECT_EQ(order().back(), 2);
    delete m_all[2];  // out of the map, so the tear-down would not
    EXPECT_EQ(order().back(), 0);
}

}  // namespace
