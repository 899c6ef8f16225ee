// The sequence family's script classes: names, prototypes shared per class,
// read-only entries, and the generic struct constructor's prototype.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_errors;

// Creating an object is enough to give it a class name and a prototype, with no script constructor
// involved. The test makes one object of several classes and checks names and pointers.
TEST(SequenceClasses, ObjectsGetTheirClassPrototype)
{
    auto* key = TrackKey_New(SEQUENCE_TRACK_COLOR);
    auto* other = TrackKey_New(SEQUENCE_TRACK_COLOR);
    EXPECT_STREQ(key->className, "SequenceColourKeyframeData");
    EXPECT_STREQ(key->protoObject->className, "SequenceColourKeyframeDataPrototype");
    // Comparing pointers shows that the two keys share a single prototype object, not two equal
    // ones.
    EXPECT_EQ(key->protoObject, other->protoObject);

    CSequenceBaseTrack* track = SequenceTrack_New(SEQUENCE_TRACK_COLOR);
    EXPECT_STREQ(track->className, "SequenceColourTrack");
    // The prototype's name cannot be derived from the class name: the class ends in "Track", but
    // its prototype is called "SequenceColourPrototype".
    EXPECT_STREQ(track->protoObject->className, "SequenceColourPrototype");
    auto* node = new TrackEvalNode();
    EXPECT_STREQ(node->className, "SequenceEvalNode");
    EXPECT_STREQ(node->protoObject->className, "SequenceEvalNodePrototype");
    auto* instance = new CSequenceInstance();
    EXPECT_STREQ(instance->protoObject->className, "SequenceInstancePrototype");
    auto* keyframe = new CKeyframe(SEQUENCE_TRACK_REAL);
    ASSERT_NE(keyframe->protoObject, nullptr);
    // The property is found on the prototype, which is where Slot-style look-ups fall back to when
    // the object has no slot of its own.
    EXPECT_NE(keyframe->protoObject->FindSlotByName("frame"), nullptr);

    // Writing a read-only property through its accessor is refused.
    g_errors.clear();
    ErrorHook hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
    RValue* paused = instance->protoObject->FindSlotByName("paused");
    ASSERT_NE(paused, nullptr);
    RValue one = RValue::Real(1);
    // The accessor slot belongs to the shared prototype, so the instance has to be passed as self
    // to say whose property is written.
    Value_SetThroughAccessor(paused, &one, reinterpret_cast<CInstance*>(instance), ARRAY_NO_INDEX);
    // The previous hook goes back before the checks, so just the reports of this one write are
    // compared.
    Error_SetHook(hook);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"Unable to set property"}));
    EXPECT_FALSE(instance->paused);
}

// A plain object run through the generic constructor and a natively created keyframe store must
// end up with the same prototype pointer.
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
    // The store has a class name of its own but no prototype of its own. It uses the one that
    // plain structs have.
    EXPECT_EQ(store->protoObject, prototype);
    EXPECT_STREQ(store->className, "SequenceKeyframeStore");
    const RValue* toString = prototype->FindSlotByName("toString");
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, 6u);
}

}  // namespace
