// The object base: variable map, own and prototype lookup, slot pool.
#include "Code_TestSupport.h"

#include "Files/Code/Code_Object.h"

#include <random>
#include <unordered_map>

namespace {

class Objects : public ValueTest {};

TEST_F(Objects, VariableMapAgreesWithAReferenceMap)
{
    VariableMap* map = VariableMap::Create();
    ASSERT_EQ(map->bucketCount, 8);
    EXPECT_EQ(map->growMark, 4);
    std::unordered_map<int32_t, RValue*> reference;
    std::mt19937 random(7);
    static RValue slots[4000];
    for (int i = 0; i < 4000; ++i) {
        const int32_t id = static_cast<int32_t>(random() % 3000);
        map->Insert(id, &slots[i]);
        reference[id] = &slots[i];
    }
    EXPECT_EQ(map->used, static_cast<int32_t>(reference.size()));
    for (int32_t id = 0; id < 3100; ++id) {
        auto it = reference.find(id);
        EXPECT_EQ(map->Find(id), it == reference.end() ? nullptr : it->second) << id;
    }
    EXPECT_EQ(map->Find(-1), nullptr);
    VariableMap::Destroy(map);
}

TEST_F(Objects, SixthInsertDoublesTheMap)
{
    VariableMap* map = VariableMap::Create();
    static RValue slots[6];
    for (int i = 0; i < 5; ++i)
        map->Insert(i, &slots[i]);
    EXPECT_EQ(map->bucketCount, 8);
    map->Insert(5, &slots[5]);
    EXPECT_EQ(map->bucketCount, 16);
    EXPECT_EQ(map->growMark, 9);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(map->Find(i), &slots[i]);
    VariableMap::Destroy(map);
}

TEST_F(Objects, LookupThroughPrototypesAndNewSlots)
{
    ZRObjectBase* proto = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    object->protoObject = proto;
    *proto->GetOrCreateSlot(3) = RValue::Real(30);

    RValue* read = object->FindVarRef(3);
    EXPECT_EQ(read, proto->FindSlot(3));  // read through the prototype
    RValue* own = object->GetOrCreateVarRef(3);
    EXPECT_NE(own, read);                 // a write makes an own slot that hides it
    EXPECT_EQ(own->kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(object->FindVarRef(3), own);

    RValue* fresh = object->FindVarRef(9);  // unknown: a new own slot of the new-slot kind
    EXPECT_EQ(fresh->kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(object->FindVarRef(9), fresh);
    ZRObjectBase* arguments = ZRObjectBase_New(0, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    EXPECT_EQ(arguments->FindVarRef(1)->kind, static_cast<uint32_t>(VALUE_UNDEFINED));

    // Slots of a destroyed object are released and reused.
    RValue text = Str("held");
    *object->GetOrCreateSlot(4) = text;
    EXPECT_EQ(text.str->count, 2);
    const int32_t freeBefore = VarSlotPool_MainFreeCount();
    delete object;
    EXPECT_EQ(text.str->count, 1);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), freeBefore + 3);
    delete arguments;
    delete proto;
}

TEST_F(Objects, PendingSlotListsSplice)
{
    RValue* a = VarSlotPool_Alloc();
    RValue* b = VarSlotPool_Alloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    VarSlotPendingList pending;
    VarSlotPool_Free(a, &pending);
    VarSlotPool_Free(b, &pending);
    EXPECT_EQ(pending.count, 2);
    EXPECT_EQ(pending.tail, a);
    const int32_t before = VarSlotPool_MainFreeCount();
    VarSlotPool_Splice(&pending);
    EXPECT_EQ(VarSlotPool_MainFreeCount(), before + 2);
    EXPECT_EQ(pending.head, nullptr);
    EXPECT_EQ(VarSlotPool_Alloc(), b);  // the main list is used first
    EXPECT_EQ(VarSlotPool_Alloc(), a);
    VarSlotPool_Free(a, nullptr);
    VarSlotPool_Free(b, nullptr);
}

}  // namespace
