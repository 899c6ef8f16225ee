// With-blocks: targets, order, self and other.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_With.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_reports;

// obj_base <- obj_kid, and obj_apart; instances 100000.. in the room, each
// active.
class WithTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Object_FreeAll();
        CObject* base = Object_Add("obj_base");
        CObject* kid = Object_Add("obj_kid");
        Object_Add("obj_apart");
        kid->m_parentindex = base->m_index;
        Object_LinkAll();
        for (int32_t object : {0, 1, 2, 0})
            Make(object);
        Room_SetCurrent(&m_room, 0);
    }
    void TearDown() override
    {
        Room_SetCurrent(nullptr, -1);
        for (CInstance* i : m_all)
            m_room.RemoveInstance(i);
        InstanceMap_FreeAll();
        InstanceArray_Free(&g_ChangedInstances);
        PendingInstances_Clear();
        Object_FreeAll();
        Error_SetHook(m_hook);
    }

    CInstance* Make(int32_t object)
    {
        auto* instance = new CInstance(0, 0, 100000 + int32_t(m_all.size()), object, true);
        instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
        InstanceMap_Add(instance);
        m_room.AddInstance(instance);
        m_all.push_back(instance);
        return instance;
    }

    // The ids the body sees as self (structs as -1), and the count.
    std::vector<int32_t> Run(const RValue& target, CInstance*& self, CInstance*& other, int32_t* count = nullptr,
                             const std::function<void()>& body = {})
    {
        std::vector<int32_t> seen;
        WithRecord w;
        const int32_t n = With_Begin(&w, &self, &other, &target);
        if (count)
            *count = n;
        if (n > 0) {
            do {
                seen.push_back(self && self->objectKind == OBJECT_KIND_INSTANCE ? self->i_id - 100000 : -1);
                EXPECT_EQ(other, w.savedSelf);
                if (body)
                    body();
            } while (With_Next(&w, &self));
        }
        With_End(&w, &self, &other);
        return seen;
    }
    std::vector<int32_t> Run(const RValue& target, int32_t* count = nullptr, const std::function<void()>& body = {})
    {
        CInstance* self = m_all[0];
        CInstance* other = m_all[1];
        auto seen = Run(target, self, other, count, body);
        EXPECT_EQ(self, m_all[0]);
        EXPECT_EQ(other, m_all[1]);
        return seen;
    }

    CRoom m_room;
    std::vector<CInstance*> m_all;
    ErrorHook m_hook = nullptr;
};

using V = std::vector<int32_t>;

TEST_F(WithTest, AllRunsLastFirstAndSkipsInstancesMadeInTheBody)
{
    int32_t count = 0;
    bool made = false;
    EXPECT_EQ(Run(RValue::Real(-3), &count,
                  [&] {
                      if (!made)
                          Make(0);
                      made = true;
                  }),
              (V{3, 2, 1, 0}));
    EXPECT_EQ(count, 4);
    m_all[2]->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    EXPECT_EQ(Run(RValue::Real(-3)), (V{4, 3, 1, 0}));
    Room_SetCurrent(nullptr, -1);
    EXPECT_EQ(Run(RValue::Real(-3), &count), V{});
    EXPECT_EQ(count, -1);
}

TEST_F(WithTest, TargetsThatRunNothingRestoreSelfAndOther)
{
    const struct {
        RValue target;
        int32_t count;
    } rows[] = {
        {RValue::Real(-4), -1}, {RValue::Real(-9), -1}, {RValue::Real(-5), -1}, {RValue::Real(-7), -1},
        {RValue::Undefined(), -1}, {RValue::Real(-8), 0},  {RValue::Real(-20), 0}, {RValue::Real(77), 0},
        {RValue::Real(100099), 0},
    };
    for (const auto& row : rows) {
        int32_t count = 99;
        EXPECT_EQ(Run(row.target, &count), V{});
        EXPECT_EQ(count, row.count) << row.target.real;
    }
    m_all[3]->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    EXPECT_EQ(Run(RValue::Real(100003)), V{});
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(WithTest, SelfOtherIdsAndObjects)
{
    CInstance* self = m_all[0];
    CInstance* other = m_all[1];
    EXPECT_EQ(Run(RValue::Real(-1), self, other), V{0});
    // Over other the two swap for the body.
    WithRecord w;
    ASSERT_EQ(With_Begin(&w, &self, &other, std::vector<RValue>{RValue::Real(-2)}.data()), 1);
    EXPECT_EQ(self, m_all[1]);
    EXPECT_EQ(other, m_all[0]);
    EXPECT_FALSE(With_Next(&w, &self));
    With_End(&w, &self, &other);
    EXPECT_EQ(self, m_all[0]);
    EXPECT_EQ(other, m_all[1]);

    EXPECT_EQ(Run(RValue::Real(100002)), V{2});
    EXPECT_EQ(Run(RValue::Int64(100002)), V{2});
    RValue literal;
    Struct_New(&literal);
    EXPECT_EQ(Run(literal), V{-1});
}

TEST_F(WithTest, AnObjectListsChangedAndPendingInstancesOnceEach)
{
    EXPECT_EQ(Run(RValue::Real(0)), (V{3, 1, 0}));  // base and its kid, last collected first
    EXPECT_EQ(Run(RValue::Real(1)), V{1});
    // Switched to the kid this step, and also still listed under base.
    InstanceArray_AddUnique(&g_ChangedInstances, m_all[0]);
    m_all[2]->pObject = Object_Lookup(1);
    InstanceArray_AddUnique(&g_ChangedInstances, m_all[2]);
    CInstance* pending = new CInstance(0, 0, 100050, 1, false);
    pending->m_Instflags |= INSTANCE_FLAG_ACTIVE;
    InstanceMap_Add(pending);
    PendingInstances_Add(pending);
    PendingInstances_Add(m_all[1]);
    EXPECT_EQ(Run(RValue::Real(0)), (V{1, 50, 2, 0, 3}));
    EXPECT_EQ(Run(RValue::Real(1)), (V{1, 50, 2}));  // 0 is still filed under base
    m_all[2]->pObject = Object_Lookup(2);
    PendingInstances_Clear();
    InstanceArray_Clear(&g_ChangedInstances);
}

TEST_F(WithTest, InvalidReferenceNeverRunsTheBody)
{
    RValue array;
    Value_MakeArray(&array);
    int32_t count = 99;
    EXPECT_EQ(Run(array, &count), V{});
    EXPECT_EQ(count, 0);
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0], "invalid with reference");
    {
        ErrorSuppressScope quiet;
        EXPECT_EQ(Run(RValue::Ptr(nullptr), &count), V{});
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(Run(RValue::Null()), V{});
}

}  // namespace
