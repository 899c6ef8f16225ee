// Stores of the game's code into globals and members pass the collector's
// write barrier: an old object that takes a young one keeps it alive
// through a young collection.
#include "Game_Compiled.h"

#include "Files/Code/Code_Variable.h"
#include "Files/Code/GC_TestFixture.h"

namespace {

class GameStores : public GCTest {};

TEST_F(GameStores, AnOldHolderKeepsAYoungValueThroughAYoungCollection)
{
    const NameSlot slot{"stores_young", Variable_Instance_FindOrAdd("stores_young")};
    ZRObjectBase* old = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
    qfl::Member(global, slot).FromObject(old);  // old enough after the collections below
    GC_Collect(4);
    GC_Collect(4);
    ASSERT_GT(old->gcGeneration, 0);

    const struct {
        const char* what;
        bool global;
    } rows[] = {{"a global", true}, {"a member", false}};
    for (const auto& row : rows) {
        ZRObjectBase* young = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
        const int32_t youngSlot = young->gcSlot;
        RValue value;
        value.FromObject(young);
        if (row.global)
            qfl::SetGlobal(slot, value);
        else
            qfl::SetMember(old, slot, value);
        value = RValue::Real(0);
        GC_Collect(0);
        EXPECT_EQ(g_GCSlotTable.At(youngSlot), young) << row.what;
    }
}

}  // namespace
