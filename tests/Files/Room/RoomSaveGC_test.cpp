// Saved rooms under the collector: instances read from a save are roots
// from the moment they are made until they leave the room, like instances
// made at run time, whether the read completes or stops part way.
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/GC_TestFixture.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class RoomSaveGC : public GCTest {
protected:
    void SetUp() override
    {
        GCTest::SetUp();
        GC_SetEnabled(true);
        m_hook = Error_SetHook([](const char*) {});
        Object_FreeAll();
        Object_Add("obj_a");
        Object_LinkAll();
    }
    void TearDown() override
    {
        GCTest::TearDown();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Error_SetHook(m_hook);
    }
    static bool Rooted(ZRObjectBase* o) { return ObjectMap::Contains(g_pRootContainer->objectMap, o); }
    static std::vector<CInstance*> Active(const CRoom& room)
    {
        std::vector<CInstance*> list;
        for (CInstance* i = room.active.head; i; i = i->m_pNext)
            list.push_back(i);
        return list;
    }

    ErrorHook m_hook = nullptr;
};

TEST_F(RoomSaveGC, LoadedInstancesAreRootsUntilTheyLeaveTheRoom)
{
    // Two instances made at run time, rooted as creation roots them.
    CRoom saved;
    for (int32_t k = 0; k < 2; ++k) {
        auto* i = new CInstance(float(k), 0.0f, 100001 + k, 0, true);
        for (const char* name : {"hp", "mp", "xp", "gold", "level"})
            i->SetRealByName(name, k, 7);  // records longer than the shortest a count assumes
        GC_AddToRootContainer(i);
        saved.AddInstance(i);
    }
    IBuffer buffer(0, BUFFER_GROW, 1);
    saved.Serialise(&buffer);
    const uint32_t length = buffer.position;
    const std::vector<CInstance*> running = Active(saved);
    saved.DropActiveInstances(false);
    for (CInstance* i : running)
        EXPECT_FALSE(Rooted(i)) << "dropped instances leave the root container";

    for (bool place : {true, false}) {
        buffer.Seek(0, 0);
        CRoom loaded;
        ASSERT_TRUE(loaded.Deserialise(&buffer, place));
        const std::vector<CInstance*> made = Active(loaded);
        ASSERT_EQ(made.size(), 2u);
        for (CInstance* i : made)
            EXPECT_TRUE(Rooted(i)) << place;
        GC_Collect(4);
        for (CInstance* i : made)
            EXPECT_TRUE(Alive(i)) << "a root lives through a collection";
        loaded.DropActiveInstances(false);
        for (CInstance* i : made)
            EXPECT_FALSE(Rooted(i)) << place;
    }

    // Cut anywhere in the instance records: what was read before the cut
    // stays in the room, rooted, for the caller's clean-up, which gives it
    // back.
    const int32_t roots = ObjectMap::Count(g_pRootContainer->objectMap);
    bool someRead = false;
    for (uint32_t at = length - 4; at > length / 2; at -= 4) {
        IBuffer cut(static_cast<int32_t>(at), BUFFER_FIXED, 1);
        std::memcpy(cut.data, buffer.data, at);
        cut.usedSize = at;
        CRoom partial;
        EXPECT_FALSE(partial.Deserialise(&cut, true)) << at;
        for (CInstance* i : Active(partial)) {
            EXPECT_TRUE(Rooted(i)) << at;
            someRead = true;
        }
        partial.DropActiveInstances(false);
        EXPECT_EQ(ObjectMap::Count(g_pRootContainer->objectMap), roots) << at;
    }
    EXPECT_TRUE(someRead);
}

}  // namespace
