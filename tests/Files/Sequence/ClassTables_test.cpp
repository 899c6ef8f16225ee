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

// Filled by hooks without captures. These tests have no fixture, so each one clears the list and
// restores the hook itself.
std::vector<std::string> g_errors;

// Golden: the classes and their property lists in table order ("!" read-only).
TEST(SequenceClasses, TablesAsFixed)
{
    int32_t count = 0;
    const SequenceClassRow* rows = SequenceClass_Rows(&count);
    // Gathers each class's properties into one string in row order, so a reordered, added or
    // renamed property shows up as a text difference.
    std::map<std::string, std::string> lists;
    std::vector<std::string> order;
    for (int32_t i = 0; i < count; ++i) {
        std::string& list = lists[rows[i].className];
        // An empty string means this is the first row of its class, so `order` receives each class
        // name once.
        if (list.empty())
            order.push_back(rows[i].className);
        list += std::string(list.empty() ? "" : " ") + rows[i].property + (rows[i].readOnly ? "!" : "");
    }
    // Rows in all, then distinct classes. Adding a property changes the first figure, adding a
    // class both.
    EXPECT_EQ(count, 65);
    EXPECT_EQ(order.size(), 17u);
    EXPECT_EQ(lists["SequenceTrack"],
              "type! name subType! traits tracks visible enabled linked! linkedTrack! keyframes");
    // The audio effect track repeats the base track's list and puts its own property at the end.
    EXPECT_EQ(lists["SequenceAudioEffectTrack"], lists["SequenceTrack"] + " interpolation");
    EXPECT_EQ(lists["SequenceKeyframe"], "frame length stretch disabled channels");
    EXPECT_EQ(lists["SequenceKeyframeData"], "channel");
    EXPECT_EQ(lists["SequenceTextKeyframeData"], "channel text wrap wrapMode alignmentV alignmentH origin fontIndex");
    EXPECT_EQ(lists["SequenceColourKeyframeData"], "channel color colour curve");
    EXPECT_EQ(lists["SequenceAudioKeyframeData"], "channel soundIndex emitterIndex playbackMode");
    EXPECT_EQ(lists["SequenceMessageEventKeyframeData"], "channel events");
}

// Returns the first entry with that name, or null if the table lacks it. Callers below use the
// result directly, so a wrong name there would crash the test instead of failing it.
const NativePropertyEntry* Entry(const NativePropertyEntry* table, int32_t count, const char* name)
{
    for (int32_t i = 0; i < count; ++i)
        if (std::string(table[i].name) == name)
            return &table[i];
    return nullptr;
}

TEST(SequenceClasses, ObjectsGetTheirClassPrototypeAndAccessors)
{
    auto* key = TrackKey_New(SEQUENCE_TRACK_COLOR);
    auto* other = TrackKey_New(SEQUENCE_TRACK_COLOR);
    EXPECT_STREQ(key->className, "SequenceColourKeyframeData");
    EXPECT_STREQ(key->protoObject->className, "SequenceColourKeyframeDataPrototype");
    EXPECT_EQ(key->protoObject, other->protoObject);
    // Rewritten by each SequenceClass_Properties call, so a table has to be searched before the
    // next one is fetched.
    int32_t count = 0;
    const NativePropertyEntry* colour = SequenceClass_Properties("SequenceColourKeyframeData", nullptr, 0, &count);
    // Both spellings must share their getter and setter; the comparison with "curve" shows that
    // accessors are not simply the same for the whole class.
    EXPECT_EQ(Entry(colour, count, "color")->getter, Entry(colour, count, "colour")->getter);
    EXPECT_EQ(Entry(colour, count, "color")->setter, Entry(colour, count, "colour")->setter);
    EXPECT_NE(Entry(colour, count, "color")->getter, Entry(colour, count, "curve")->getter);

    CSequenceBaseTrack* track = SequenceTrack_New(SEQUENCE_TRACK_COLOR);
    EXPECT_STREQ(track->className, "SequenceColourTrack");
    // The prototype's name is not always the class name plus "Prototype": here "Track" is dropped.
    EXPECT_STREQ(track->protoObject->className, "SequenceColourPrototype");
    auto* node = new TrackEvalNode();
    EXPECT_STREQ(node->className, "SequenceEvalNode");
    EXPECT_STREQ(node->protoObject->className, "SequenceEvalNodePrototype");
    auto* instance = new CSequenceInstance();
    EXPECT_STREQ(instance->protoObject->className, "SequenceInstancePrototype");

    // Placeholders name their class and property; read-only ones have no
    // setter.
    const NativePropertyEntry* tracks = SequenceClass_Properties("SequenceTrack", nullptr, 0, &count);
    EXPECT_EQ(Entry(tracks, count, "linked")->setter, nullptr);
    g_errors.clear();
    ErrorHook hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
    RValue result, index = RValue::Int64(0x80000000ll);
    RValue* args[] = {&index};
    CSequenceBaseTrack* plain = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    // Accessors take the object as a CInstance pointer, hence the cast. The getter only reports
    // here, and the text must name the class and property.
    Entry(tracks, count, "visible")->getter(result, reinterpret_cast<CInstance*>(plain), nullptr, 1, args);
    Error_SetHook(hook);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"SequenceTrack.visible - not available yet"}));
    // Writing a read-only property through its accessor is refused.
    g_errors.clear();
    hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
    // Reaches the property through the prototype's slot, the way a script write would, and not
    // through the table entry.
    RValue* paused = instance->protoObject->FindSlotByName("paused");
    ASSERT_NE(paused, nullptr);
    RValue one = RValue::Real(1);
    Value_SetThroughAccessor(paused, &one, reinterpret_cast<CInstance*>(instance), ARRAY_NO_INDEX);
    Error_SetHook(hook);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"Unable to set property"}));
    // The refusal must come with no side effect: the field keeps its value.
    EXPECT_FALSE(instance->paused);
    const NativePropertyEntry* keyframes = SequenceClass_Properties("SequenceKeyframe", nullptr, 0, &count);
    auto* keyframe = new CKeyframe(SEQUENCE_TRACK_REAL);
    ASSERT_NE(keyframe->protoObject, nullptr);
    EXPECT_NE(Entry(keyframes, count, "frame"), nullptr);
}

TEST(SequenceClasses, TheGenericConstructorSharesOneStructPrototype)
{
    // A bare object, wrapped in a value below because the constructor works on its result
    // argument. The call gives it the class name "Object" and the shared prototype.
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
    // A keyframe store made from native code gets the very same prototype object, while its class
    // name remains its own.
    EXPECT_EQ(store->protoObject, prototype);
    EXPECT_STREQ(store->className, "SequenceKeyframeStore");
    const RValue* toString = prototype->FindSlotByName("toString");
    ASSERT_NE(toString, nullptr);
    // Pins the exact flag value on the inherited toString slot, so a change to how the prototype
    // is set up is noticed.
    EXPECT_EQ(toString->flags, 6u);
}

}  // namespace
