// Deep copies: shared values stay shared inside the copy, cycles end, depth
// limits, methods are rebound to copied objects, and the clone table is
// empty after every copy.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Clone.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_VarSlotPool.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_Variables.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Function_TestSupport.h"

#include <stdexcept>
#include <string>

namespace {

class CloneTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // Registration runs only if an earlier test of the process has not already put
        // variable_clone in the function table.
        if (Index("variable_clone") < 0)
            Misc_RegisterFunctions();
        // A family an earlier test of this process registered is named twice.
        ClearReports();
    }
    static RValue R(double d) { return RValue::Real(d); }
    static RValue NewStruct()
    {
        RValue s;
        Struct_New(&s);
        return s;
    }
    static RValue Object(ZRObjectBase* o)
    {
        RValue v;
        v.FromObject(o);
        v.flags = 0;
        return v;
    }
    static void Set(const RValue& s, const char* name, const RValue& v)
    {
        s.obj->SetValue(Variable_Instance_FindOrAdd(name), &v, 0);
    }
    // Returns a shared unset value when the name has no slot, so checks can read a field without a
    // null test. Otherwise the reference leads into the object, which must stay alive while it is
    // used.
    static const RValue& Get(const RValue& s, const char* name)
    {
        static const RValue none;
        const RValue* slot = s.obj->FindSlot(Variable_Instance_FindOrAdd(name));
        return slot ? *slot : none;
    }
    // The cast is unchecked: the value must hold a script reference, such as the built-in method
    // returns.
    static ZRObjectBase* BoundTo(const RValue& method)
    {
        return static_cast<CScriptRef*>(method.obj)->boundSelf.obj;
    }
    // Each copy made through this helper also checks that the clone table was emptied, whatever
    // the depth or kind of the argument.
    RValue Clone(std::vector<RValue> args)
    {
        RValue r = Call("variable_clone", std::move(args));
        EXPECT_EQ(Code_VariableCloneTableCount(), 0);
        return r;
    }
};

TEST_F(CloneTest, SharedValuesCyclesAndDepth)
{
    // [s, s]: one new struct, twice.
    RValue s = NewStruct();
    Set(s, "hp", R(3));
    RValue pair = A({s, s});
    RValue copy = Clone({pair});
    ASSERT_EQ(copy.Kind(), VALUE_ARRAY);
    ASSERT_NE(copy.arr, pair.arr);
    ASSERT_EQ(copy.arr->length, 2);
    EXPECT_EQ(copy.arr->items[0].obj, copy.arr->items[1].obj);
    EXPECT_NE(copy.arr->items[0].obj, s.obj);
    EXPECT_EQ(Get(copy.arr->items[0], "hp").real, 3);

    // A struct that holds itself: its copy holds the copy.
    RValue self = NewStruct();
    Set(self, "me", self);
    // The list leads back to self by a second path, so the copy must reach the same new struct
    // through the member and through the array.
    Set(self, "list", A({self, R(1)}));
    RValue selfCopy = Clone({self});
    EXPECT_NE(selfCopy.obj, self.obj);
    EXPECT_EQ(Get(selfCopy, "me").obj, selfCopy.obj);
    EXPECT_EQ(Get(selfCopy, "list").arr->items[0].obj, selfCopy.obj);
    EXPECT_NE(Get(selfCopy, "list").arr, Get(self, "list").arr);
    Set(self, "me", RValue::Undefined());
    Set(selfCopy, "me", RValue::Undefined());

    // Depth 0 copies the value itself and shares what it holds; depth 1 one
    // level more.
    RValue outer = NewStruct();
    RValue inner = A({A({R(1)})});
    Set(outer, "inner", inner);
    RValue shallow = Clone({outer, R(0)});
    EXPECT_NE(shallow.obj, outer.obj);
    EXPECT_EQ(Get(shallow, "inner").arr, inner.arr);
    RValue negative = Clone({outer, R(-5)});
    EXPECT_EQ(Get(negative, "inner").arr, inner.arr) << "a negative depth counts as 0";
    RValue one = Clone({outer, R(1)});
    EXPECT_NE(Get(one, "inner").arr, inner.arr);
    // The struct is level 0 and the array in inner level 1; the array inside that one is level 2
    // and stays shared.
    EXPECT_EQ(Get(one, "inner").arr->items[0].arr, inner.arr->items[0].arr);

    // Plain values come back equal.
    EXPECT_EQ(Clone({R(2.5)}).real, 2.5);
    RValue text = Clone({Str("words")});
    EXPECT_STREQ(Value_StringText(&text), "words");
    ClearReports();
    // A default-made value is unset, which is reported as an error instead of being copied like
    // the plain values above.
    RValue unset;
    Clone({unset});
    EXPECT_EQ(Reports().at(0), "variable_clone :: argument is unset");
}

TEST_F(CloneTest, MethodsClassNamesAndPrototypes)
{
    ZRObjectBase* statics = Method_CreatePrototypeObject();
    statics->className = "qfl_Script_Thing";
    RValue s = NewStruct();
    s.obj->className = "Thing";
    s.obj->protoObject = statics;
    RValue outside = NewStruct();
    // One method is bound to the struct being copied and one to a struct outside it. Only the
    // first can follow the copy: its target has a counterpart there, while outside has none and
    // stays the target.
    Set(s, "inside", Call("method", {s, R(Index("abs"))}));
    Set(s, "away", Call("method", {outside, R(Index("abs"))}));

    RValue copy = Clone({s});
    EXPECT_STREQ(copy.obj->className, "Thing");
    EXPECT_EQ(copy.obj->protoObject, statics) << "the prototype is shared";
    const RValue& inside = Get(copy, "inside");
    ASSERT_EQ(inside.Kind(), VALUE_OBJECT);
    EXPECT_NE(inside.obj, Get(s, "inside").obj);
    EXPECT_EQ(BoundTo(inside), copy.obj);
    EXPECT_EQ(BoundTo(Get(s, "inside")), s.obj) << "the source keeps its binding";
    EXPECT_EQ(BoundTo(Get(copy, "away")), outside.obj);
    RValue callable = Get(copy, "inside");
    // The copied method still names abs; the upper half of the 64-bit field is masked off before
    // the comparison.
    EXPECT_EQ(Call("method_get_index", {callable}).v64 & 0xFFFFFFFF, static_cast<uint32_t>(Index("abs")));
}

TEST_F(CloneTest, UnsupportedObjectsAndErrorsLeaveTheTableEmpty)
{
    Object_FreeAll();
    CObject* object = Object_Add("obj_qfclone");
    auto* instance = new CInstance(0, 0, 100001, object->m_index, true);
    std::string console;
    // The sink is a lambda without captures, so it reaches the local string through this static
    // pointer. The sink is removed again before console goes out of scope.
    static std::string* s_console;
    s_console = &console;
    Console_SetSink([](unsigned char, const char* text) { *s_console += text; });
    RValue same = Clone({Object(Instance_AsObject(instance))});
    Console_SetSink(nullptr);
    // An instance is not copied: the same object comes back, along with the console text checked
    // next.
    EXPECT_EQ(same.obj, Instance_AsObject(instance));
    EXPECT_EQ(console,
              "variable_clone(): Trying to clone unsupported object type - object will only be shallow copied\n");

    // A static struct inside: reported, no copy of it. A report that throws
    // (a script exception) unwinds through the copy; the table is emptied.
    RValue s = NewStruct();
    Set(s, "values", A({Str("kept"), R(1)}));
    // The case below relies on this kind; with another one, the prototype would not stand for a
    // static structure.
    ASSERT_EQ(Method_GetPrototype()->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    Set(s, "statics", Object(Method_GetPrototype()));
    ClearReports();
    RValue copy = Clone({s});
    EXPECT_EQ(Reports().at(0), "variable_clone(): Unable to clone a static structure");
    const RValue* statics = copy.obj->FindSlot(Variable_Instance_FindOrAdd("statics"));
    EXPECT_TRUE(!statics || statics->Kind() == VALUE_UNSET) << "no copy of it";
    // The refusal concerns that one member alone; the array beside it is still copied with both
    // entries.
    EXPECT_EQ(Get(copy, "values").arr->length, 2);
    const ErrorHook saved = Error_SetHook([](const char* text) { throw std::runtime_error(text); });
    // Call is used here instead of Clone, whose own table check would not be reached after the
    // throw. The count is checked below, once the old hook is back.
    EXPECT_THROW(Call("variable_clone", {s}), std::runtime_error);
    Error_SetHook(saved);
    EXPECT_EQ(Code_VariableCloneTableCount(), 0);
    delete instance;
    Object_FreeAll();
}

TEST_F(CloneTest, InstanceVariablesAreCopiedOneLevelAndRebound)
{
    Object_FreeAll();
    CObject* object = Object_Add("obj_qfclone2");
    auto* source = new CInstance(0, 0, 100001, object->m_index, true);
    auto* target = new CInstance(0, 0, 100002, object->m_index, true);
    ZRObjectBase* from = Instance_AsObject(source);
    ZRObjectBase* to = Instance_AsObject(target);
    RValue list = A({A({R(1)})});
    RValue self = Object(from);
    from->SetValue(Variable_Instance_FindOrAdd("list"), &list, 0);
    RValue bound = Call("method", {self, R(Index("abs"))});
    from->SetValue(Variable_Instance_FindOrAdd("act"), &bound, 0);
    to->SetReal(Variable_Instance_FindOrAdd("list"), 5, 0);  // replaced

    // Copies the variables onto an instance that already exists instead of making a new object, so
    // a method bound to the source has to be rebound to that target.
    Variable_CloneInstanceVars(to, from, 1, VarSlotPool_Alloc);
    EXPECT_EQ(Code_VariableCloneTableCount(), 0);
    const RValue* copied = to->FindSlot(Variable_Instance_FindOrAdd("list"));
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->Kind(), VALUE_ARRAY);
    EXPECT_NE(copied->arr, list.arr);
    EXPECT_NE(copied->arr->items[0].arr, list.arr->items[0].arr) << "depth 1 copies two levels";
    const RValue* act = to->FindSlot(Variable_Instance_FindOrAdd("act"));
    ASSERT_NE(act, nullptr);
    // The copied method follows to the target, while the original, checked next, keeps its binding
    // to the source.
    EXPECT_EQ(BoundTo(*act), to);
    EXPECT_EQ(BoundTo(bound), from);
    // The collector still knows both methods: they must not point at the
    // instances deleted below.
    static_cast<CScriptRef*>(act->obj)->boundSelf = RValue::Undefined();
    static_cast<CScriptRef*>(bound.obj)->boundSelf = RValue::Undefined();
    delete target;
    delete source;
    Object_FreeAll();
}

}  // namespace
