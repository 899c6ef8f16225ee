// Instance records of saved games, and a room's lists through them.
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks that an instance written by SaveToBuffer comes back through LoadFromBuffer, that
// shortened or altered records are refused with a report, and that a room writes and rebuilds its
// active and deactivated lists. The fixture registers two objects before each test, so object
// index 1 of the sample records resolves to a real one. An error hook collects reports in this
// shared vector, and the tests read it to tell a quiet success from a reported failure. Tests
// delete the instances they make by hand; the tear-down covers those still in the id map.
std::vector<std::string> s_reports;

class InstanceSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_reports.clear();
        // A lambda without captures can reach only static state, hence the file-level vector. The
        // previous hook is kept so that TearDown can put it back.
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Object_FreeAll();
        Object_Add("obj_a");
        Object_Add("obj_b");
        Object_LinkAll();
    }
    void TearDown() override
    {
        // Registered instances are deleted while the objects that pObject points to still exist.
        InstanceMap_FreeAll();
        Object_FreeAll();
        Error_SetHook(m_hook);
    }

    // The caller owns the result. It is on the list of object 1 but not in the id map. The box is
    // set by hand with its dirty flag cleared, so the four values stand as the current bounds.
    static CInstance* Sample(int32_t id)
    {
        auto* i = new CInstance(12.5f, -3.0f, id, 1, true);
        i->i_spriteindex = 4;
        i->i_imageindex = 2.5f;
        i->i_imagescalex = -1.0f;
        i->i_imageblend = 0x00FF00;
        i->i_depth = -100.0f;
        i->i_hspeed = 3.0f;
        i->i_gravitydir = 90.0f;
        i->m_Instflags |= INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_ACTIVE;
        i->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
        i->i_bbox[0] = 1.0f;  // left, top, right, bottom
        i->i_bbox[1] = 2.0f;
        i->i_bbox[2] = 3.0f;
        i->i_bbox[3] = 4.0f;
        // Slots 0 and 11 are the two ends of the alarm array, so a loop that stops one short shows
        // up.
        i->timer[0] = 7;
        i->timer[11] = 30;
        i->i_layer = 9;
        return i;
    }
    // Id 0, no object and no list entry, so the id and object found after a load came from the
    // record.
    static CInstance* Fresh() { return new CInstance(0.0f, 0.0f, 0, -1, false); }

    ErrorHook m_hook = nullptr;
};

TEST_F(InstanceSaveTest, RoundTripWithoutAndWithAPathRecord)
{
    CInstance* saved = Sample(100001);
    saved->SetRealByName("hp", 42.0, 7);
    saved->SetStringByName("tag", "boss", 7);
    RValue literal;
    Struct_New(&literal);
    saved->SetValueByName("data", &literal, 7);

    // The order matters: both passes save the same instance, and the path record made in the
    // second stays with it.
    for (bool withPath : {false, true}) {
        if (withPath) {
            saved->SetPathIndex(3);
            // Written to the field directly because SetPathPosition would clamp it. The buffer
            // then really holds 1.5 and -0.25, and the load has to bring them to 1 and 0.
            saved->EnsurePathState()->i_pathposition = 1.5f;  // out of range as saved
            saved->EnsurePathState()->i_pathpositionprevious = -0.25f;
            saved->SetTimelineSpeed(2.0f);
        }
        IBuffer buffer(0, BUFFER_GROW, 1);
        saved->SaveToBuffer(&buffer);
        buffer.Seek(0, 0);
        CInstance* loaded = Fresh();
        ASSERT_TRUE(loaded->LoadFromBuffer(&buffer, true));
        // The load must consume exactly what the save wrote; an item handled on one side only
        // would leave the two apart.
        EXPECT_EQ(buffer.position, buffer.usedSize);
        EXPECT_EQ(loaded->i_id, 100001);
        EXPECT_EQ(loaded->i_objectindex, 1);
        EXPECT_EQ(loaded->pObject, Object_Lookup(1));
        EXPECT_EQ(loaded->i_spriteindex, 4);
        EXPECT_EQ(loaded->i_imageindex, 2.5f);
        EXPECT_EQ(loaded->i_imagescalex, -1.0f);
        EXPECT_EQ(loaded->i_imageblend, 0x00FF00u);
        EXPECT_EQ(loaded->i_x, 12.5f);
        EXPECT_EQ(loaded->i_y, -3.0f);
        EXPECT_EQ(loaded->i_depth, -100.0f);
        EXPECT_EQ(loaded->i_hspeed, 3.0f);
        EXPECT_EQ(loaded->i_gravitydir, 90.0f);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(loaded->i_bbox[k], saved->i_bbox[k]) << k;
        EXPECT_EQ(loaded->timer[0], 7);
        EXPECT_EQ(loaded->timer[11], 30);
        EXPECT_EQ(loaded->i_layer, 9);
        EXPECT_TRUE(loaded->IsPersistent() && loaded->IsVisible());
        EXPECT_EQ(loaded->i_lastImageNumber, -1.0f);
        const RValue* hp = loaded->FindSlotByName("hp");
        const RValue* tag = loaded->FindSlotByName("tag");
        const RValue* data = loaded->FindSlotByName("data");
        ASSERT_TRUE(hp && tag && data);
        EXPECT_EQ(hp->real, 42.0);
        EXPECT_STREQ(Value_StringText(tag), "boss");
        EXPECT_FALSE(data->Kind() == VALUE_OBJECT && data->obj);  // objects are saved as their kind only
        if (withPath) {
            ASSERT_NE(loaded->pPath, nullptr);
            EXPECT_EQ(loaded->pPath->i_pathindex, 3);
            EXPECT_EQ(loaded->pPath->i_pathposition, 1.0f);
            EXPECT_EQ(loaded->pPath->i_pathpositionprevious, 0.0f);
            EXPECT_EQ(loaded->pPath->i_timelinespeed, 2.0f);
        } else {
            EXPECT_EQ(loaded->pPath, nullptr);
        }
        delete loaded;
    }
    delete saved;
    // The streamed front() is evaluated only when the expectation fails, which means the vector
    // has an element.
    EXPECT_TRUE(s_reports.empty()) << s_reports.front();
}

// Flags that tell which lists an instance sits in must not come from the record, since a loaded
// instance is in none of them yet. The deactivated state does come from it, and it keeps the
// instance off its object's list even though the load is asked to add it.
TEST_F(InstanceSaveTest, ListFlagsKeepTheFreshValuesAndDeactivatedStaysOffItsList)
{
    CInstance* saved = Sample(100002);
    saved->m_Instflags |= INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_OBJECT_CHANGE | INSTANCE_FLAG_IN_DEACTIVATED_LIST |
                          INSTANCE_FLAG_TIMED_DESTROY | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_SOLID;
    IBuffer buffer(0, BUFFER_GROW, 4);
    saved->SaveToBuffer(&buffer);
    buffer.Seek(0, 0);
    CObject* object = Object_Lookup(1);
    // Taken while the saved instance is on the list, so it is 1 already; a wrongly added copy
    // would make it 2.
    const int32_t before = object->m_instanceCount;
    CInstance* loaded = Fresh();
    const uint32_t fresh = loaded->m_Instflags;
    ASSERT_TRUE(loaded->LoadFromBuffer(&buffer, true));
    constexpr uint32_t kept = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_OBJECT_CHANGE | INSTANCE_FLAG_IN_DEACTIVATED_LIST |
                              INSTANCE_FLAG_TIMED_DESTROY;
    EXPECT_EQ(loaded->m_Instflags & kept, fresh & kept);
    EXPECT_TRUE(loaded->IsDeactivated());
    EXPECT_EQ(object->m_instanceCount, before);  // not entered in its object's list
    delete loaded;
    delete saved;
}

TEST_F(InstanceSaveTest, NoVariablesSaveACountOfZero)
{
    CInstance* saved = Sample(100003);
    IBuffer buffer(0, BUFFER_GROW, 1);
    saved->SaveToBuffer(&buffer);
    ASSERT_EQ(buffer.usedSize, 47u * 4u);  // packed: 45 items, the layer and n
    int32_t n = -1;
    // With no variables nothing follows the count, so it fills the last four of 188 bytes, from
    // offset 184.
    std::memcpy(&n, buffer.data + buffer.usedSize - 4, 4);
    EXPECT_EQ(n, 0);
    delete saved;
}

TEST_F(InstanceSaveTest, CraftedRecordsFailCleanly)
{
    CInstance* saved = Sample(100004);
    saved->SetRealByName("hp", 1.0, 7);
    IBuffer whole(0, BUFFER_GROW, 1);
    saved->SaveToBuffer(&whole);
    const uint32_t length = whole.usedSize;
    // The cuts fall at nothing, inside the first item, after 2 items, after 25, just before the
    // variable count (184), two bytes into the first variable (190), and one byte short of the
    // end.
    for (uint32_t cut : {0u, 3u, 8u, 100u, 47u * 4u - 4u, 47u * 4u + 2u, length - 1u}) {
        IBuffer part(static_cast<int32_t>(cut), BUFFER_FIXED, 1);
        std::memcpy(part.data, whole.data, cut);
        // Emptied for each cut, so a report from an earlier one cannot satisfy the check.
        s_reports.clear();
        CInstance* loaded = Fresh();
        EXPECT_FALSE(loaded->LoadFromBuffer(&part, true)) << cut;
        EXPECT_FALSE(s_reports.empty()) << cut;
        delete loaded;
    }
    // n = 2^31 - 1 with a few bytes behind it.
    IBuffer huge(static_cast<int32_t>(length), BUFFER_FIXED, 1);
    std::memcpy(huge.data, whole.data, length);
    const int32_t big = 0x7FFFFFFF;
    std::memcpy(huge.data + 47 * 4 - 4, &big, 4);
    CInstance* loaded = Fresh();
    EXPECT_FALSE(loaded->LoadFromBuffer(&huge, true));
    EXPECT_NE(s_reports.back().find("variable count"), std::string::npos);
    delete loaded;
    delete saved;
}

TEST_F(InstanceSaveTest, ARoomOfThreeRoundTrips)
{
    CRoom room;
    std::vector<CInstance*> made;
    for (int32_t k = 0; k < 3; ++k) {
        CInstance* i = Sample(100010 + k);
        i->i_x = float(k * 10);
        InstanceMap_Add(i);
        room.AddInstance(i);
        made.push_back(i);
    }
    // Taking out the middle one shows that the order survives: 100010 and 100012 stay active, and
    // the one at x = 10 moves over.
    room.DeactivateInstance(made[1]);
    IBuffer buffer(0, BUFFER_GROW, 1);
    room.Serialise(&buffer);
    // The originals leave the id map first, because the restored instances carry the same ids.
    for (CInstance* i : made) {
        room.RemoveInstance(i);
        InstanceMap_Remove(i);
        delete i;
    }
    // Placed (the current room's slot): in the id map and on a layer; not
    // placed (any other room): neither, until the room runs again.
    for (bool place : {true, false}) {
        buffer.Seek(0, 0);
        CRoom restored;
        ASSERT_TRUE(restored.Deserialise(&buffer, place));
        ASSERT_EQ(restored.active.count, 2);
        ASSERT_EQ(restored.deactivated.count, 1);
        EXPECT_EQ(restored.active.head->i_id, 100010);
        EXPECT_EQ(restored.active.tail->i_id, 100012);
        EXPECT_EQ(restored.deactivated.head->i_x, 10.0f);
        EXPECT_TRUE(restored.deactivated.head->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST);
        for (CInstance* i : {restored.active.head, restored.active.tail, restored.deactivated.head}) {
            EXPECT_EQ(InstanceMap_Find(i->i_id) == i, place) << i->i_id;
            EXPECT_EQ((i->m_Instflags & INSTANCE_FLAG_ON_LAYER) != 0, place) << i->i_id;
            EXPECT_EQ(restored.GetLayerIdOfInstance(i->i_id) != -1, place) << i->i_id;
        }
        // The braced list copies the three pointers before the loop starts, so unlinking them from
        // the room does not disturb the walk.
        for (CInstance* i : {restored.active.head, restored.active.tail, restored.deactivated.head}) {
            restored.RemoveInstanceFromLayer(i);
            InstanceMap_Remove(i);
            if (i->pObject)
                i->pObject->RemoveInstance(i);
            restored.RemoveInstance(i);
            delete i;
        }
    }

    // A count no data can hold.
    IBuffer crafted(0, BUFFER_GROW, 1);
    // The count comes first in a room's data. 1e9 fits a signed 32-bit item, but no record follows
    // these four bytes.
    RValue big = RValue::Real(1e9);
    crafted.Write(BUFFER_S32, &big);
    crafted.Seek(0, 0);
    CRoom refused;
    EXPECT_FALSE(refused.Deserialise(&crafted, true));
    EXPECT_EQ(refused.active.count, 0);
}

}  // namespace
