// The room's active and deactivated instance lists, the current room and
// the pending room change.
#include "Files/Code/Code_Error.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> Ids(const RoomInstanceList& list)
{
    std::vector<int32_t> ids;
    const CInstance* last = nullptr;
    for (const CInstance* i = list.head; i; i = i->m_pNext) {
        EXPECT_EQ(i->m_pPrev, last);
        ids.push_back(i->i_id);
        last = i;
    }
    EXPECT_EQ(list.tail, last);
    EXPECT_EQ(list.count, static_cast<int32_t>(ids.size()));
    return ids;
}

class RoomListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t i = 0; i < 4; ++i)
            m_instances.push_back(new CInstance(0.0f, 0.0f, i, -1, false));
    }
    void TearDown() override
    {
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
    }
    CInstance* I(int32_t i) { return m_instances[static_cast<size_t>(i)]; }

    CRoom m_room;
    std::vector<CInstance*> m_instances;
};

TEST_F(RoomListTest, ListsKeepOrderAcrossMoves)
{
    for (int32_t i = 0; i < 4; ++i)
        m_room.AddInstance(I(i));
    EXPECT_EQ(Ids(m_room.active), (std::vector<int32_t>{0, 1, 2, 3}));

    m_room.DeactivateInstance(I(1));
    m_room.DeactivateInstance(I(3));
    m_room.DeactivateInstance(I(3));  // already there: no change
    EXPECT_EQ(Ids(m_room.active), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Ids(m_room.deactivated), (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(I(1)->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST);

    m_room.ActivateInstance(I(1));
    m_room.ActivateInstance(I(0));  // already active: no change
    EXPECT_EQ(Ids(m_room.active), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_FALSE(I(1)->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST);

    m_room.RemoveInstance(I(0));
    m_room.RemoveInstance(I(0));  // on no list: nothing
    m_room.RemoveInstance(I(3));
    EXPECT_EQ(Ids(m_room.active), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(Ids(m_room.deactivated), (std::vector<int32_t>{}));

    m_room.AddInstanceAtHead(I(0), false);
    m_room.AddInstanceAtHead(I(3), true);
    m_room.AddInstanceAtHead(I(1), false);  // moved to the head
    EXPECT_EQ(Ids(m_room.active), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(Ids(m_room.deactivated), (std::vector<int32_t>{3}));
}

// Membership is the list the instance names, never a flag copied with its
// state: another room's list, and a copy's flag, must not mislead removal.
TEST_F(RoomListTest, RemovalTouchesOnlyTheListThatHoldsTheInstance)
{
    CRoom other;
    for (int32_t i = 0; i < 3; ++i)
        other.AddInstanceAtHead(I(i), true);
    m_room.AddInstance(I(3));
    EXPECT_EQ(Ids(other.deactivated), (std::vector<int32_t>{2, 1, 0}));

    m_room.RemoveDeactivatedInstance(I(1));  // flag set, links set, another room
    m_room.RemoveInstance(I(1));
    EXPECT_EQ(Ids(other.deactivated), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(Ids(m_room.active), (std::vector<int32_t>{3}));
    EXPECT_TRUE(other.deactivated.Contains(I(1)));
    EXPECT_FALSE(m_room.deactivated.Contains(I(1)));

    // A copy of a deactivated instance keeps its own list and flag.
    I(3)->CopyState(I(1), false);
    EXPECT_FALSE(I(3)->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST);
    EXPECT_TRUE(m_room.active.Contains(I(3)));
    m_room.RemoveDeactivatedInstance(I(3));
    EXPECT_EQ(Ids(m_room.active), (std::vector<int32_t>{1}));  // the copy took the id
    m_room.RemoveInstance(I(3));
    EXPECT_EQ(Ids(m_room.active), (std::vector<int32_t>{}));

    other.RemoveDeactivatedInstance(I(1));
    EXPECT_EQ(Ids(other.deactivated), (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(I(1)->m_pRoomList, nullptr);
    // Added here, it leaves the other room's list rather than sit on both.
    m_room.AddInstance(I(0));
    EXPECT_EQ(Ids(other.deactivated), (std::vector<int32_t>{2}));
    EXPECT_EQ(Ids(m_room.active), (std::vector<int32_t>{0}));
    other.RemoveInstance(I(2));
}

TEST_F(RoomListTest, CurrentRoomAndPendingChangeServices)
{
    {
        CRoom room;
        Room_SetCurrent(&room, 4);
        EXPECT_EQ(g_pCurrentRoom, &room);
        EXPECT_EQ(g_CurrentRoomIndex, 4);
        EXPECT_EQ(room.index, 4);
    }
    // A deleted room is no longer current.
    EXPECT_EQ(g_pCurrentRoom, nullptr);
    EXPECT_EQ(g_CurrentRoomIndex, -1);

    Room_InstallServices();
    EXPECT_FALSE(Object_RoomChangePending());
    Error_Services().setPendingRoom(ROOM_CHANGE_ABORT);
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_ABORT);
    EXPECT_TRUE(Object_RoomChangePending());
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    ASSERT_NE(Error_Services().timelineName, nullptr);
    EXPECT_STREQ(Error_Services().timelineName(0), "<undefined>");
}

}  // namespace
