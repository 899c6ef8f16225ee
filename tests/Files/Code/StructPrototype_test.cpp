// The plain-struct set-up of script-constructed sequence objects.
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_ValueText.h"

#include <gtest/gtest.h>

namespace {

// Runs the constructor by hand on a bare struct object, with null and zero for everything but the
// result, then reads back class name, hooks and prototype.
TEST(SequenceStruct, GenericConstructorGivesThePlainStructSetUp)
{
    ZRObjectBase* object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Cleared so that the extensible state checked below comes from the constructor, not from
    // creation.
    object->objectFlags = 0;
    RValue result;
    result.FromObject(object);
    Struct_GenericConstructor(result, nullptr, nullptr, 0, nullptr);
    EXPECT_TRUE(object->IsExtensible());
    EXPECT_STREQ(object->className, "Object");
    EXPECT_EQ(object->getHook, &JS_DefaultGet);
    EXPECT_EQ(object->deleteHook, &JS_DeleteProperty);
    EXPECT_EQ(object->putHook, &JS_DefineOwnProperty);

    ZRObjectBase* prototype = object->protoObject;
    // An ASSERT, because the lines below dereference the prototype.
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype, Struct_SharedPrototype());  // made once
    EXPECT_EQ(prototype->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    EXPECT_STREQ(prototype->className, "___struct___");
    RValue toString;
    JS_GetProperty(object, &toString, "toString");
    // The kind is masked before the compare, since the kind word can hold bits outside KIND_MASK.
    // The cast further down relies on both asserts here.
    ASSERT_EQ(toString.kind & KIND_MASK, static_cast<uint32_t>(VALUE_OBJECT));
    ASSERT_TRUE(toString.obj->IsMethod());
    EXPECT_EQ(static_cast<CScriptRef*>(toString.obj)->builtinRoutine, &Struct_DefaultToString);
    toString.MakeUnset();

    // Anything but a struct in the result is left alone.
    RValue number = RValue::Real(3);
    Struct_GenericConstructor(number, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(number.real, 3.0);
    result.MakeUnset();
}

}  // namespace
