// The sequence family's script classes: names, prototypes, property order,
// shared accessors, placeholders and read-only entries.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Sequence/Sequence_ClassTables.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_errors;

// Golden: the classes and their property lists in table order ("!" read-only).
TEST(SequenceClasses, TablesAsFixed)
{
    int32_t count = 0;
    const SequenceClassRow* rows = SequenceClass_Rows(&count);
    std::map<std::string, std::string> lists;
    std::vector<std::string> order;
    for (int32_t i = 0; i < count; ++i) {
        std::string& list = lists[rows[i].className];
        if (list.empty())
            order.push_back(rows[i].className);
        list += std::string(list.empty() ? "" : " ") + rows[i].property + (rows[i].readOnly ? "!" : "");
    }
    EXPECT_EQ(count, 64);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(lists["SequenceInstance"], "sequence headPosition headDirection speedScale volume paused! finished! "
                                         "activeTracks! elementID! async_load! event_data!");
    EXPECT_EQ(lists["SequenceEvalNode"],
              "posx posy rotation scalex scaley xorigin yorigin gain pitch falloffRef falloffMax falloffFactor "
              "imageindex imagespeed matrix colormultiply colourmultiply coloradd colouradd spriteIndex! "
              "emitterIndex! soundIndex! instanceID! particleSystemID! sequenceID! sequence! frameSizeX frameSizeY "
              "characterSpacing lineSpacing paragraphSpacing thickness coreColor coreColour glowStart glowEnd "
              "glowColor glowColour outlineDist outlineColor outlineColour shadowSoftness shadowOffsetX "
              "shadowOffsetY shadowColor shadowColour effectsEnabled glowEnabled outlineEnabled dropShadowEnabled "
              "track! parent! activeTracks!");
}

const NativePropertyEntry* Entry(const NativePropertyEntry* table, int32_t count, const char* name)
{
    for (int32_t i = 0; i < count; ++i)
        if (std::string(table[i].name) == name)
            return &table[i];
    return nullptr;
}

TEST(SequenceClasses, ObjectsGetTheirClassPrototypeAndAccessors)
{
    int32_t count = 0;
    auto* node = new TrackEvalNode();
    EXPECT_STREQ(node->className, "SequenceEvalNode");
    EXPECT_STREQ(node->protoObject->className, "SequenceEvalNodePrototype");
    auto* instance = new CSequenceInstance();
    EXPECT_STREQ(instance->protoObject->className, "SequenceInstancePrototype");

    // Placeholders name their class and property; read-only ones have no
    // setter; served ones keep theirs.
    const NativePropertyEntry* nodes = SequenceClass_Properties("SequenceEvalNode", nullptr, 0, &count);
    EXPECT_EQ(count, 53);
    EXPECT_EQ(Entry(nodes, count, "track")->setter, nullptr);
    EXPECT_EQ(Entry(nodes, count, "coreColor")->getter, Entry(nodes, count, "coreColour")->getter);
    g_errors.clear();
    ErrorHook hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
    RValue result, index = RValue::Int64(0x80000000ll);
    RValue* args[] = {&index};
    Entry(nodes, count, "gain")->getter(result, reinterpret_cast<CInstance*>(node), nullptr, 1, args);
    Error_SetHook(hook);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"SequenceEvalNode.gain - not available yet"}));
    // Writing a read-only property through its accessor is refused.
    g_errors.clear();
    hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
    RValue* paused = instance->protoObject->FindSlotByName("paused");
    ASSERT_NE(paused, nullptr);
    RValue one = RValue::Real(1);
    Value_SetThroughAccessor(paused, &one, reinterpret_cast<CInstance*>(instance), ARRAY_NO_INDEX);
    Error_SetHook(hook);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"Unable to set property"}));
    EXPECT_FALSE(instance->paused);
}

TEST(SequenceClasses, TheGenericConstructorSharesOneStructPrototype)
{
    ZRObjectBase* object = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, 0);
    RValue value;
    value.FromObject(object);
    Struct_GenericConstructor(value, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(object->className, "Object");
    ZRObjectBase* prototype = object->protoObject;
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->className, "___struct___");
    EXPECT_EQ(prototype->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    auto* store = new CKeyFrameStore(SEQUENCE_TRACK_REAL);
    EXPECT_EQ(store->protoObject, prototype);
    EXPECT_STREQ(store->className, "SequenceKeyframeStore");
    const RValue* toString = prototype->FindSlotByName("toString");
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, 6u);
}

}  // namespace
