// The property model: lookups along prototypes, definition and deletion
// rules, puts, ToPrimitive, the callable and same-value tables, the object
// makers and the JSON form of structs.
#include "Code_TestSupport.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"

#include <json-c/json.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// Exercises the property functions on structs built for each test, with fake routines standing in
// for script methods, getters and setters. The fakes write their names to a shared log, so a test
// can check which routines ran, in what order, and that none ran needlessly. The fixture empties
// that log and offers helpers that define members with chosen flags, read them back without
// climbing the prototype chain, and wrap bare objects in values. Those wrappers are mostly unset
// by hand once the object has been taken out or checked. Member names start with proptest_ to stay
// apart from built-in ones.
std::vector<std::string> g_calls;  // the routines the fakes below ran, in order
// Last first argument received by SetterRecord. A static value outlives a test, so SetUp sets it
// back to undefined.
RValue g_setterValue;

// Masks the kind before comparing, so bits outside KIND_MASK cannot make two equal kinds look
// different. The results are compared with casts to uint32_t to keep both sides of EXPECT_EQ the
// same type.
uint32_t Kind(const RValue* v) { return v->kind & KIND_MASK; }
uint32_t Kind(const RValue& v) { return v.kind & KIND_MASK; }

void ToStringText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_calls.emplace_back("toString");
    Value_InitString(&result, "text");
}
// Answers with the object it was called on. Since that is no primitive, ToPrimitive has to move on
// to the other member, which the fallback rows depend on.
void ToStringObject(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    g_calls.emplace_back("toString");
    result.FromObject(Instance_AsObject(self));  // not a primitive
}
void ValueOfNumber(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_calls.emplace_back("valueOf");
    result.FromReal(42);
}
void GetterSeven(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_calls.emplace_back("get");
    result.FromReal(7);
}
// Stores what it was given and leaves the result untouched. The argc check keeps it from reading
// args when it is called without arguments.
void SetterRecord(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_calls.emplace_back("set");
    if (argc > 0)
        g_setterValue = args[0];
}
// Takes RValue** arguments, unlike the other fakes, because Property_New expects this form of
// getter. It writes nothing to g_calls; its 99 in the JSON output shows that it ran.
void NativeGetter(RValue& result, CInstance*, CInstance*, int, RValue**) { result.FromReal(99); }

class Properties : public ValueTest {
protected:
    // The base setup runs first. The two globals are then cleared because they are shared by the
    // tests in this process, and a leftover "get" would break the exact comparisons of g_calls.
    void SetUp() override
    {
        ValueTest::SetUp();
        g_calls.clear();
        g_setterValue = RValue::Undefined();
    }

    // Makes a struct through the public maker and hands back the bare object. The pointer is read
    // before the value is unset, so the local value no longer refers to the object when it is
    // destroyed.
    static ZRObjectBase* NewStruct()
    {
        RValue v;
        Struct_New(&v);
        // Non-fatal because the fatal ASSERT form returns without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_EQ(Kind(&v), static_cast<uint32_t>(VALUE_OBJECT));
        ZRObjectBase* object = v.obj;
        v.MakeUnset();
        return object;
    }
    static RValue Flagged(RValue v, uint32_t flags)
    {
        v.flags = flags;
        return v;
    }
    // Sets up a member and insists on result 1, the definition being accepted. A fatal failure
    // here leaves only this helper, so the calling test goes on and may fail again further down.
    static void Define(ZRObjectBase* object, const char* name, RValue v, uint32_t flags)
    {
        // The flags travel on the value itself, and the parameter is a copy, so the caller's value
        // keeps its own flags.
        v.flags = flags;
        ASSERT_EQ(JS_DefineOwnProperty(object, name, &v, false), 1) << name;
    }
    // Looks at the object alone and does not climb to its prototype. An absent member comes back
    // unset, which is how the tests tell "not there" from a stored undefined.
    static RValue Own(ZRObjectBase* object, const char* name)
    {
        RValue out;
        JS_GetOwnProperty(object, &out, name);
        RValue copy(out);
        out.MakeUnset();
        return copy;
    }
    // An accessor property over the given routines (either may be null).
    static ZRObjectBase* Accessor(BuiltinRoutine getter, BuiltinRoutine setter)
    {
        // The pair keeps its getter in slot 0 and its setter in slot 1. A null argument leaves its
        // slot unfilled, which gives a read-only or write-only accessor. The second argument of
        // Function_CreateNative is the routine's length: 0 for the getter, 1 for the setter that
        // takes the new value.
        ZRObjectBase* accessor = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_ACCESSOR_PAIR);
        if (getter)
            accessor->SetObject(0, Function_CreateNative(getter, 0, false), 0);
        if (setter)
            accessor->SetObject(1, Function_CreateNative(setter, 1, false), 0);
        return accessor;
    }
    // Wraps a bare object so that it can be passed where a value is wanted. Tests that keep such a
    // wrapper usually unset it when they are done with it.
    static RValue ObjectValue(ZRObjectBase* object)
    {
        RValue v;
        v.FromObject(object);
        return v;
    }
};

TEST_F(Properties, ToStringIsFoundOnTheSharedPrototypeNotOnTheStruct)
{
    ZRObjectBase* s = NewStruct();
    EXPECT_STREQ(s->className, "struct");
    EXPECT_EQ(s->objectKind, OBJECT_KIND_STRUCT);
    // Fatal, because the next lines read through protoObject. Comparing with the initializer's
    // result also shows that a later call hands out the same prototype and not a new one.
    ASSERT_EQ(s->protoObject, Object_InitFunctionPrototype());
    EXPECT_EQ(s->protoObject->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    EXPECT_STREQ(s->protoObject->className, "struct");

    EXPECT_EQ(Kind(Own(s, "toString")), static_cast<uint32_t>(VALUE_UNSET));
    RValue found;
    // The same name that the own lookup just missed is found here, because this call also searches
    // the prototype.
    JS_GetProperty(s, &found, "toString");
    ASSERT_EQ(Kind(&found), static_cast<uint32_t>(VALUE_OBJECT));
    // Has to hold before the cast below: reading CScriptRef fields from an object that is no
    // method would be undefined.
    ASSERT_TRUE(found.obj->IsMethod());
    auto* function = static_cast<CScriptRef*>(found.obj);
    found.MakeUnset();
    EXPECT_EQ(function->builtinRoutine, &Struct_DefaultToString);
    EXPECT_STREQ(function->className, "Function");
    EXPECT_EQ(Own(function, "length").real, 0.0);
    EXPECT_TRUE(JS_HasProperty(s, "toString"));
    EXPECT_FALSE(JS_HasProperty(s, "proptest_nowhere"));
}

TEST_F(Properties, DeleteRemovesConfigurableMembersOnly)
{
    ZRObjectBase* s = NewStruct();
    Define(s, "proptest_open", RValue::Real(1), 7);
    Define(s, "proptest_fixed", RValue::Real(2), VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE);
    // The gone column is the answer of the call, not proof that something was removed: deleting a
    // name that does not exist also answers true. The rows share one struct, so proptest_open is
    // really absent after the first row.
    struct Case {
        const char* name;
        bool strict;
        bool gone;
        bool reported;
    } cases[] = {
        {"proptest_open", true, true, false},
        {"proptest_fixed", false, false, false},
        {"proptest_fixed", true, false, true},
        {"proptest_never_named_here", true, true, false},
    };
    for (const Case& c : cases) {
        // LastReport and the emptiness check must concern this row alone, so texts of the row
        // before are dropped.
        ClearReports();
        RValue out;
        JS_DeleteProperty(s, &out, c.name, c.strict);
        EXPECT_EQ(Kind(&out), static_cast<uint32_t>(VALUE_BOOL)) << c.name;
        EXPECT_EQ(out.real != 0, c.gone) << c.name;
        // The strict flag does not change the answer for a fixed member, which is false both
        // times. It only decides whether the refusal is reported.
        if (c.reported)
            EXPECT_EQ(LastReport(), "Trying to delete a non-configurable variable in a strict mode script.");
        else
            EXPECT_TRUE(Reports().empty()) << c.name;
    }
    // Checks the object itself after the loop: the accepted deletion took the member away, and the
    // two refused ones left proptest_fixed in place.
    EXPECT_FALSE(s->HasVariable("proptest_open"));
    EXPECT_TRUE(s->HasVariable("proptest_fixed"));
}

TEST_F(Properties, NonExtensibleObjectsRefuseNewMembers)
{
    ZRObjectBase* s = NewStruct();
    Define(s, "proptest_before", RValue::Real(1), 7);
    // Done after the first member is defined, since with this bit cleared that definition would be
    // refused as well.
    s->objectFlags &= ~OBJECT_FLAG_EXTENSIBLE;
    RValue v = Flagged(RValue::Real(2), 7);
    EXPECT_EQ(JS_DefineOwnProperty(s, "proptest_after", &v, false), 0);
    // The last argument turns a quiet refusal, 0, into 2. Neither call files a report, as the end
    // of the test confirms, so a caller has to look at the result.
    EXPECT_EQ(JS_DefineOwnProperty(s, "proptest_after", &v, true), 2);
    EXPECT_FALSE(s->HasVariable("proptest_after"));
    // CanPut must agree with the definition rules, so it refuses a name that could not be added.
    EXPECT_FALSE(JS_CanPut(s, "proptest_after"));
    // An existing member still takes a new value.
    EXPECT_EQ(JS_DefineOwnProperty(s, "proptest_before", &v, false), 1);
    EXPECT_EQ(Own(s, "proptest_before").real, 2.0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Properties, RedefinitionFollowsTheAttributeRules)
{
    constexpr uint32_t E = VALUE_FLAG_ENUMERABLE, C = VALUE_FLAG_CONFIGURABLE, W = VALUE_FLAG_WRITABLE;
    // Each row starts from real 1 with currentFlags and then defines next with nextFlags. A result
    // of 0 must leave both value and flags as they were, and 1 must leave the new ones. "Fixed,
    // same value" is accepted because it asks for no change, while the same value with one extra
    // flag is refused.
    struct Case {
        const char* what;
        uint32_t currentFlags;
        double next;
        uint32_t nextFlags;
        int result;
        double stored;
        uint32_t storedFlags;
    } cases[] = {
        {"fixed, other value", 0, 2, 0, 0, 1, 0},
        {"fixed, same value", 0, 1, 0, 1, 1, 0},
        {"fixed, becoming configurable", 0, 1, C, 0, 1, 0},
        {"fixed, becoming enumerable", 0, 1, E, 0, 1, 0},
        {"fixed, becoming writable", 0, 1, W, 0, 1, 0},
        {"writable only, other value", W, 2, W, 1, 2, W},
        {"configurable, not writable, other value", C, 2, C | W, 1, 2, C | W},
        {"open, all changed", E | C | W, 3, 0, 1, 3, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        ZRObjectBase* s = NewStruct();
        // A name of its own for each row, on a new struct, so that a row starts from a first
        // definition and not from what the row before left behind.
        const std::string name = "proptest_redefine_" + std::to_string(n++);
        Define(s, name.c_str(), RValue::Real(1), c.currentFlags);
        RValue v = Flagged(RValue::Real(c.next), c.nextFlags);
        EXPECT_EQ(JS_DefineOwnProperty(s, name.c_str(), &v, false), c.result) << c.what;
        const RValue stored = Own(s, name.c_str());
        EXPECT_EQ(stored.real, c.stored) << c.what;
        // Value and flags are checked apart because a redefinition can change either one. In the
        // last row 1 becomes 3 and the three flags are cleared, which is allowed since the member
        // was configurable.
        EXPECT_EQ(stored.flags, c.storedFlags) << c.what;
    }
    // An unset value changes nothing.
    ZRObjectBase* s = NewStruct();
    Define(s, "proptest_unset", RValue::Real(1), 0);
    RValue unset;
    // Accepted although the member is fixed. The next line shows that 1 means "nothing to object
    // to" here and not "stored", because the old 1 is still there.
    EXPECT_EQ(JS_DefineOwnProperty(s, "proptest_unset", &unset, false), 1);
    EXPECT_EQ(Own(s, "proptest_unset").real, 1.0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Properties, RedefinitionBetweenDataAndAccessors)
{
    constexpr uint32_t E = VALUE_FLAG_ENUMERABLE, C = VALUE_FLAG_CONFIGURABLE, W = VALUE_FLAG_WRITABLE;
    ZRObjectBase* s = NewStruct();
    // One getter-only pair serves two properties in this test, so comparing pointers later shows
    // that the pair itself is stored and not a copy of it.
    ZRObjectBase* accessor = Accessor(GetterSeven, nullptr);
    // Data over a non-configurable accessor: refused.
    Define(s, "proptest_acc_fixed", ObjectValue(accessor), E);
    RValue data = Flagged(RValue::Real(1), E | W);
    // The member is enumerable but not configurable, so it may not change from accessor to data,
    // however open the new value's flags are.
    EXPECT_EQ(JS_DefineOwnProperty(s, "proptest_acc_fixed", &data, false), 0);
    // Accessor over configurable, non-enumerable data: stored, losing the
    // enumerable bit that current lacks.
    Define(s, "proptest_data", RValue::Real(1), C | W);
    RValue acc = Flagged(ObjectValue(accessor), E | C);
    EXPECT_EQ(JS_DefineOwnProperty(s, "proptest_data", &acc, false), 1);
    RValue stored = Own(s, "proptest_data");
    EXPECT_EQ(stored.obj, accessor);
    EXPECT_EQ(stored.flags, C);
    stored.MakeUnset();
    // Two different accessors: reported, stored.
    ZRObjectBase* other = Accessor(nullptr, SetterRecord);
    RValue second = Flagged(ObjectValue(other), C);
    EXPECT_EQ(JS_DefineOwnProperty(s, "proptest_data", &second, false), 1);
    // The text is a notice and not a refusal: the call above still returned 1, and the checks
    // below find the second pair stored in place of the first.
    EXPECT_EQ(LastReport(), "these are both accessors i guess??");
    stored = Own(s, "proptest_data");
    EXPECT_EQ(stored.obj, other);
    stored.MakeUnset();
    second.MakeUnset();
    acc.MakeUnset();
    EXPECT_EQ(g_ContextStack.count, 0);  // the definition's push was popped on every path
}

TEST_F(Properties, PutGoesThroughSettersAndWritableBits)
{
    ZRObjectBase* proto = NewStruct();
    ZRObjectBase* s = NewStruct();
    // Replaces the shared prototype with one of this test, so inherited members can be added
    // without changing what other structs see.
    s->protoObject = proto;
    Define(proto, "proptest_inherited_ro", RValue::Real(1), VALUE_FLAG_CONFIGURABLE);
    // Defined with no flags, thus without the writable bit, yet CanPut says true below. For an
    // accessor the setter decides, not the bit.
    Define(proto, "proptest_setter", ObjectValue(Accessor(GetterSeven, SetterRecord)), 0);
    Define(s, "proptest_own_ro", RValue::Real(1), 0);

    RValue v = RValue::Real(5);
    JS_PutProperty(s, &v, "proptest_new", false);
    EXPECT_EQ(Own(s, "proptest_new").real, 5.0);
    // A put that creates a member gives it flags 7, the same value the tests pass to Define for an
    // unrestricted member.
    EXPECT_EQ(Own(s, "proptest_new").flags, 7u);

    EXPECT_FALSE(JS_CanPut(s, "proptest_inherited_ro"));
    EXPECT_FALSE(JS_CanPut(s, "proptest_own_ro"));
    JS_PutProperty(s, &v, "proptest_own_ro", false);
    EXPECT_TRUE(Reports().empty());
    // The quiet put before this one changes nothing and says nothing. With the last argument true
    // the value is still refused, but the refusal is reported.
    JS_PutProperty(s, &v, "proptest_own_ro", true);
    EXPECT_EQ(LastReport(), "NoMessage");
    EXPECT_EQ(Own(s, "proptest_own_ro").real, 1.0);
    // A read-only member on the prototype also blocks the put. No own member may appear, as it
    // would hide the inherited one.
    JS_PutProperty(s, &v, "proptest_inherited_ro", false);
    EXPECT_EQ(Kind(Own(s, "proptest_inherited_ro")), static_cast<uint32_t>(VALUE_UNSET));

    EXPECT_TRUE(JS_CanPut(s, "proptest_setter"));
    JS_PutProperty(s, &v, "proptest_setter", false);
    // Exactly one call, and no "get": the put finds the inherited setter without running the
    // getter. The value goes to the setter, and the object gets no own member, as checked two
    // lines below.
    EXPECT_EQ(g_calls, std::vector<std::string>{"set"});
    EXPECT_EQ(g_setterValue.real, 5.0);
    EXPECT_EQ(Kind(Own(s, "proptest_setter")), static_cast<uint32_t>(VALUE_UNSET));

    RValue got;
    // Runs the getter found on the prototype and yields its 7. The pair without a getter gives
    // undefined instead, which differs from the unset result of an absent name.
    JS_GetCallableProperty(s, &got, "proptest_setter");
    EXPECT_EQ(got.real, 7.0);
    Define(proto, "proptest_no_getter", ObjectValue(Accessor(nullptr, SetterRecord)), 0);
    JS_GetCallableProperty(s, &got, "proptest_no_getter");
    EXPECT_EQ(Kind(&got), static_cast<uint32_t>(VALUE_UNDEFINED));

    // "Arguments": numbered puts land in the element holder.
    ZRObjectBase* arguments = NewStruct();
    // Holder with exactly two elements, placed in slot 1 of the arguments object. The class name
    // and the get hook set below have to go with it for numbered names to reach the holder.
    ZRObjectBase* elements = ZRObjectBase_New(2, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    arguments->className = "Arguments";
    arguments->getHook = JS_ArgumentsGet;
    arguments->SetObject(1, elements, 0);
    elements->SetReal(0, 10, 7);
    elements->SetReal(1, 11, 7);
    RValue element;
    // The name is text, but it is read as index 1 and answered from the holder with 11. Index 2
    // equals the count, so it is past the last element.
    JS_GetOwnProperty(arguments, &element, "1");
    EXPECT_EQ(element.real, 11.0);
    JS_GetOwnProperty(arguments, &element, "2");  // past the count: a named member
    EXPECT_EQ(Kind(&element), static_cast<uint32_t>(VALUE_UNSET));
    RValue twelve = RValue::Real(12);
    JS_PutProperty(arguments, &twelve, "1", false);
    EXPECT_EQ(elements->FindSlot(1)->real, 12.0);
}

TEST_F(Properties, ToPrimitiveTriesMembersInHintOrder)
{
    ZRObjectBase* both = NewStruct();
    both->SetObjectByName("toString", Function_CreateNative(ToStringText, 0, false), 7);
    both->SetObjectByName("valueOf", Function_CreateNative(ValueOfNumber, 0, false), 7);
    ZRObjectBase* textOnly = NewStruct();
    textOnly->SetObjectByName("toString", Function_CreateNative(ToStringText, 0, false), 7);
    ZRObjectBase* objectText = NewStruct();  // toString answers no primitive
    objectText->SetObjectByName("toString", Function_CreateNative(ToStringObject, 0, false), 7);
    objectText->SetObjectByName("valueOf", Function_CreateNative(ValueOfNumber, 0, false), 7);
    // Has the same two members as the first object, so the different answer under the default hint
    // can only come from the class name "Date".
    ZRObjectBase* date = NewStruct();
    date->className = "Date";
    date->SetObjectByName("toString", Function_CreateNative(ToStringText, 0, false), 7);
    date->SetObjectByName("valueOf", Function_CreateNative(ValueOfNumber, 0, false), 7);
    // Neither member can be called: one is a real, the other a plain struct. With nothing left to
    // try, the conversion fails and logs no call.
    ZRObjectBase* nothing = NewStruct();
    nothing->SetRealByName("valueOf", 3, 7);  // a primitive member is skipped
    nothing->SetObjectByName("toString", NewStruct(), 7);
    // The getter runs and answers 7, but 7 is no routine, so valueOf counts as missing and a
    // number hint ends in NaN.
    ZRObjectBase* viaGetter = NewStruct();
    viaGetter->SetObjectByName("valueOf", Accessor(GetterSeven, nullptr), 7);

    // The calls column is as important as the answer. A string hint tries toString first and a
    // number hint valueOf, and the search stops at the first primitive, so the second member must
    // not appear in the log unless the first one failed to give a primitive.
    struct Case {
        const char* what;
        ZRObjectBase* object;
        int32_t hint;
        int status;
        const char* text;  // null: a real is expected
        double real;
        std::vector<std::string> calls;
    } cases[] = {
        {"string hint", both, VALUE_STRING, JS_DONE, "text", 0, {"toString"}},
        {"number hint", both, VALUE_REAL, JS_DONE, nullptr, 42, {"valueOf"}},
        {"number hint, no valueOf", textOnly, VALUE_REAL, JS_DONE, nullptr, NAN, {}},
        {"int64 hint, no valueOf", textOnly, VALUE_INT64, JS_DONE, nullptr, NAN, {}},
        {"string hint, toString gives an object", objectText, VALUE_STRING, JS_DONE, nullptr, 42,
         {"toString", "valueOf"}},
        {"Date, default hint", date, VALUE_UNDEFINED, JS_DONE, "text", 0, {"toString"}},
        {"Date, number hint", date, VALUE_INT32, JS_DONE, nullptr, 42, {"valueOf"}},
        {"plain, default hint", both, VALUE_UNDEFINED, JS_DONE, nullptr, 42, {"valueOf"}},
        {"nothing callable, string hint", nothing, VALUE_STRING, JS_FAILED, nullptr, -1, {}},
        {"getter's answer is no routine", viaGetter, VALUE_REAL, JS_DONE, nullptr, NAN, {"get"}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        // A marker that no conversion here produces. The failing row expects -1, which shows that
        // the result is left untouched on failure.
        RValue result = RValue::Real(-1);
        const RValue value = ObjectValue(c.object);
        EXPECT_EQ(JS_ToPrimitive(&result, &value, c.hint), c.status) << c.what;
        EXPECT_EQ(g_calls, c.calls) << c.what;
        if (c.text) {
            ASSERT_EQ(Kind(&result), static_cast<uint32_t>(VALUE_STRING)) << c.what;
            EXPECT_STREQ(Value_StringText(&result), c.text) << c.what;
        } else if (std::isnan(c.real)) {
            // NaN needs isnan, since an equality check would fail even for the right answer. It is
            // a successful result: with a numeric hint and no usable valueOf the status is still
            // JS_DONE, and toString is not called.
            EXPECT_TRUE(Kind(&result) == VALUE_REAL && std::isnan(result.real)) << c.what;
        } else {
            EXPECT_EQ(result.real, c.real) << c.what;
        }
        RValue(value).MakeUnset();
    }
    // The message is evaluated only if the check fails, which means there is a report, so front()
    // has an element to return.
    EXPECT_TRUE(Reports().empty()) << Reports().front();

    // Primitives are copied; kinds with no primitive form are reported.
    RValue text = Str("abc"), copy;
    // The real hint does not convert the string: a value that is already primitive keeps its kind.
    EXPECT_EQ(JS_ToPrimitive(&copy, &text, VALUE_REAL), JS_DONE);
    EXPECT_STREQ(Value_StringText(&copy), "abc");
    RValue array;
    Value_MakeArray(&array);
    RValue out;
    EXPECT_EQ(JS_ToPrimitive(&out, &array, VALUE_STRING), JS_FAILED);
    EXPECT_EQ(LastReport(), "unhandled type for F_JS_ToPrimitive (2)");
}

TEST_F(Properties, IsCallableTable)
{
    ZRObjectBase* s = NewStruct();
    CScriptRef* method = Function_CreateNative(ValueOfNumber, 0, false);
    RValue array;
    Value_MakeArray(&array);
    // A false answer comes in two sorts. Known kinds that cannot be called are quiet, while array
    // and ptr also file a report ending in the kind number, 2 and 3. Even a null object pointer is
    // a quiet false and is not followed.
    struct Case {
        const char* what;
        RValue value;
        bool callable;
        const char* report;
    } cases[] = {
        {"real", RValue::Real(1), false, nullptr},
        {"string", Str("f"), false, nullptr},
        {"undefined", RValue::Undefined(), false, nullptr},
        {"int32", RValue::Int32(1), false, nullptr},
        {"int64", RValue::Int64(1), false, nullptr},
        {"null", RValue::Null(), false, nullptr},
        {"bool", RValue::Bool(true), false, nullptr},
        {"ref", RValue::Ref(REF_TAG_OBJECT, 1), false, nullptr},
        {"unset", RValue(), false, nullptr},
        {"struct", ObjectValue(s), false, nullptr},
        {"method", ObjectValue(method), true, nullptr},
        {"null object", ObjectValue(nullptr), false, nullptr},
        {"array", array, false, "unhandled type for JS_IsCallable 2"},
        {"ptr", RValue::Ptr(nullptr), false, "unhandled type for JS_IsCallable 3"},
    };
    // Taken by non-const reference because object values are unset in place at the end of each
    // pass.
    for (Case& c : cases) {
        ClearReports();
        EXPECT_EQ(JS_IsCallable(&c.value), c.callable) << c.what;
        if (c.report)
            EXPECT_EQ(LastReport(), c.report) << c.what;
        else
            EXPECT_TRUE(Reports().empty()) << c.what;
        if (Kind(&c.value) == VALUE_OBJECT)
            c.value.MakeUnset();
    }
}

TEST_F(Properties, SameValueTable)
{
    ZRObjectBase* a = NewStruct();
    ZRObjectBase* b = NewStruct();
    // Reals follow numeric equality, so NaN differs from itself and 0.0 equals -0.0. Kinds are not
    // converted: real 1 and int32 1 are different. Strings are compared by text, so two records
    // with "abc" are the same, whereas objects are compared by identity.
    struct Case {
        const char* what;
        RValue x, y;
        bool same;
    } cases[] = {
        {"NaN", RValue::Real(NAN), RValue::Real(NAN), false},
        {"equal reals", RValue::Real(1.5), RValue::Real(1.5), true},
        {"zeros", RValue::Real(0.0), RValue::Real(-0.0), true},
        {"same text, two records", Str("abc"), Str("abc"), true},
        {"other text", Str("abc"), Str("abd"), false},
        {"real and int32", RValue::Real(1), RValue::Int32(1), false},
        {"int32", RValue::Int32(-3), RValue::Int32(-3), true},
        {"int64", RValue::Int64(1LL << 40), RValue::Int64((1LL << 40) + 1), false},
        {"undefined", RValue::Undefined(), RValue::Undefined(), true},
        {"null", RValue::Null(), RValue::Null(), true},
        {"same object", ObjectValue(a), ObjectValue(a), true},
        {"other object", ObjectValue(a), ObjectValue(b), false},
        {"bools are not compared", RValue::Bool(true), RValue::Bool(true), false},
        {"unset", RValue(), RValue(), false},
    };
    for (Case& c : cases) {
        EXPECT_EQ(JS_SameValue(&c.x, &c.y), c.same) << c.what;
        if (Kind(&c.x) == VALUE_OBJECT) {
            c.x.MakeUnset();
            c.y.MakeUnset();
        }
    }
}

TEST_F(Properties, MakersAndInstanceTest)
{
    // The second argument becomes the "length" member. The third decides whether a construct
    // routine is set: none here, Struct_New for the one made with true further down.
    CScriptRef* plain = Function_CreateNative(ValueOfNumber, 3, false);
    EXPECT_EQ(Own(plain, "length").real, 3.0);
    EXPECT_EQ(plain->constructRoutine, nullptr);
    EXPECT_EQ(plain->hasInstanceRoutine, reinterpret_cast<void*>(&JS_FunctionHasInstance));
    EXPECT_EQ(plain->getHook, &JS_DefaultGet);
    CScriptRef* constructor = Function_CreateNative(ValueOfNumber, 0, true);
    EXPECT_EQ(constructor->constructRoutine, reinterpret_cast<void*>(&Struct_New));

    ZRObjectBase* parent = NewStruct();
    ZRObjectBase* statics = NewStruct();
    ZRObjectBase* made = NewStruct();
    // Builds the chain made, statics, parent in one call. The instance checks below walk this
    // chain.
    ZRObjectBase::LinkPrototype(made, statics, parent);
    EXPECT_EQ(made->protoObject, statics);
    EXPECT_EQ(statics->protoObject, parent);

    RValue value = ObjectValue(made);
    // Three answers are possible: 1 for found, 0 for not found, and 2 when the function has no
    // object in slot 0 to look for. Testing the result as a plain truth value would take 2 for a
    // match.
    EXPECT_EQ(JS_FunctionHasInstance(plain, &value), 2);  // no slot-0 object
    plain->SetObject(0, parent, 0);
    // Parent is two steps up from made, so the search has to go past the first prototype to find
    // it.
    EXPECT_EQ(JS_FunctionHasInstance(plain, &value), 1);
    plain->SetObject(0, NewStruct(), 0);
    EXPECT_EQ(JS_FunctionHasInstance(plain, &value), 0);
    plain->SetObject(0, made, 0);  // the chain starts at the prototype
    EXPECT_EQ(JS_FunctionHasInstance(plain, &value), 0);
    RValue number = RValue::Real(1);
    // A value that is no object has no chain to walk, so the answer is a plain 0.
    EXPECT_EQ(JS_FunctionHasInstance(plain, &number), 0);
    value.MakeUnset();
}

TEST_F(Properties, ArrayObjectElementRead)
{
    ZRObjectBase* array = NewStruct();
    ZRObjectBase* elements = ZRObjectBase_New(2, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    // The class name "Array" together with the holder in slot 1 is what makes numeric keys read
    // elements. The plain struct below has neither and is read by member name.
    array->className = "Array";
    array->SetObject(1, elements, 0);
    elements->SetReal(0, 10, 7);
    elements->SetReal(1, 11, 7);
    ZRObjectBase* s = NewStruct();
    Define(s, "proptest_member", RValue::Real(4), 7);
    RValue arrayValue = ObjectValue(array), structValue = ObjectValue(s), out;

    RValue key = RValue::Real(1);
    EXPECT_TRUE(JS_GetArrayObjectElement(&arrayValue, &key, &out));
    EXPECT_EQ(out.real, 11.0);
    key = RValue::Real(2);
    // Index 2 is one past the two elements. The read still counts as handled: it returns true and
    // gives undefined, as does the undefined key after it.
    EXPECT_TRUE(JS_GetArrayObjectElement(&arrayValue, &key, &out));
    EXPECT_EQ(Kind(&out), static_cast<uint32_t>(VALUE_UNDEFINED));
    key = RValue::Undefined();
    EXPECT_TRUE(JS_GetArrayObjectElement(&arrayValue, &key, &out));
    EXPECT_EQ(Kind(&out), static_cast<uint32_t>(VALUE_UNDEFINED));

    key = Str("proptest_member");
    EXPECT_TRUE(JS_GetArrayObjectElement(&structValue, &key, &out));
    EXPECT_EQ(out.real, 4.0);
    key = Str("proptest_absent_member");
    // Here false means that no value was found, unlike the array case, where a missing element is
    // answered with true and undefined. A caller has to check the result before using out.
    EXPECT_FALSE(JS_GetArrayObjectElement(&structValue, &key, &out));
    RValue number = RValue::Real(1);
    EXPECT_FALSE(JS_GetArrayObjectElement(&number, &key, &out));
    arrayValue.MakeUnset();
    structValue.MakeUnset();
}

// Collects names into a set, so comparisons do not depend on the order in which members were
// written.
std::set<std::string> Keys(json_object* json)
{
    std::set<std::string> keys;
    json_object_object_foreach(json, key, value)
    {
        (void)value;
        keys.insert(key);
    }
    return keys;
}

TEST_F(Properties, JsonOfStructsAndMethods)
{
    // Holds one name that the struct also defines and one that it does not. This separates output
    // of own members from output that climbs the chain.
    ZRObjectBase* proto = NewStruct();
    Define(proto, "proptest_j_shadowed", RValue::Real(2), 7);
    Define(proto, "proptest_j_inherited", RValue::Real(3), 7);

    ZRObjectBase* s = NewStruct();
    s->protoObject = proto;
    Define(s, "proptest_j_shadowed", RValue::Real(1), 7);
    Define(s, "proptest_j_text", Str("hi"), 7);
    s->SetObjectByName("proptest_j_native", Property_New(s, NativeGetter, nullptr), 7);
    // Marks the struct with the static-initialization member. That name must not show up in the
    // JSON, neither here nor through the method that inherits from this struct.
    s->SetReal(STATIC_STRUCT_INIT_ID, 1, 0);
    // SlotByName makes the member exist, and MakeUnset leaves it without a value. Such a member is
    // left out altogether, unlike an undefined one, which is written as null.
    s->SlotByName("proptest_j_unset")->MakeUnset();

    json_object* json = Struct_ToJsonObject(s);
    EXPECT_EQ(Keys(json), (std::set<std::string>{"proptest_j_shadowed", "proptest_j_text", "proptest_j_native"}));
    json_object* member = nullptr;
    // The member pointer is borrowed from json and takes no reference of its own, so it must not
    // be put and is dead once json has been put.
    ASSERT_TRUE(json_object_object_get_ex(json, "proptest_j_shadowed", &member));
    EXPECT_EQ(json_object_get_double(member), 1.0);
    ASSERT_TRUE(json_object_object_get_ex(json, "proptest_j_text", &member));
    EXPECT_STREQ(json_object_get_string(member), "hi");
    ASSERT_TRUE(json_object_object_get_ex(json, "proptest_j_native", &member));
    EXPECT_EQ(json_object_get_double(member), 99.0);
    json_object_put(json);

    CScriptRef* method = Function_CreateNative(ValueOfNumber, 2, false);
    // The chain is now method, s, proto. For a method the output gathers members from the whole
    // chain, whereas the plain struct above wrote only its own.
    method->protoObject = s;
    Define(method, "proptest_j_shadowed", RValue::Real(5), 7);
    json = Struct_ToJsonObject(method);
    std::set<std::string> keys = Keys(json);
    for (const char* name : {"length", "proptest_j_shadowed", "proptest_j_text", "proptest_j_native",
                             "proptest_j_inherited"})
        EXPECT_EQ(keys.count(name), 1u) << name;
    EXPECT_EQ(keys.count(Variable_GetName(STATIC_STRUCT_INIT_ID)), 0u);
    ASSERT_TRUE(json_object_object_get_ex(json, "proptest_j_shadowed", &member));
    // Three objects on the chain define this name, with 5, 1 and 2. The method's own 5 has to be
    // kept when the walk reaches the others.
    EXPECT_EQ(json_object_get_double(member), 5.0);  // the nearest definition wins
    json_object_put(json);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Properties, JsonOfNestedValuesEndsCycles)
{
    ZRObjectBase* outer = NewStruct();
    ZRObjectBase* inner = NewStruct();
    outer->SetObjectByName("proptest_j_inner", inner, 7);
    // Three links close a loop: outer to itself, inner back to outer, and inner to itself. Without
    // a check for structs still being written, the output would recurse without end.
    outer->SetObjectByName("proptest_j_self", outer, 7);  // a cycle
    inner->SetObjectByName("proptest_j_back", outer, 7);
    inner->SetObjectByName("proptest_j_other", inner, 7);
    RValue array;
    // Only index 1 is written below, which also creates index 0 as a real 0. That is why the
    // expected text has [0.0,true].
    Value_MakeArray(&array);
    *Value_ArrayForWrite(&array, 1) = RValue::Bool(true);
    outer->SetValueByName("proptest_j_array", &array, 7);
    *outer->SlotByName("proptest_j_undefined") = RValue::Undefined();

    // A struct met again inside itself is written as null.
    json_object* json = Struct_ToJsonObject(outer);
    // The comparison is on parsed trees, so member order is free. The 0.0 must stay as it is: a
    // bare 0 parses as an integer, which json-c does not consider equal to a double.
    json_object* expected = json_tokener_parse(
        "{\"proptest_j_undefined\":null,\"proptest_j_inner\":{\"proptest_j_back\":null,\"proptest_j_other\":null},"
        "\"proptest_j_self\":null,\"proptest_j_array\":[0.0,true]}");
    // The parser returns null for malformed text, so a typing mistake in the literal ends the test
    // here with a clear cause.
    ASSERT_NE(expected, nullptr);
    EXPECT_TRUE(json_object_equal(json, expected)) << json_object_to_json_string(json);
    json_object_put(expected);
    json_object_put(json);
}

TEST_F(Properties, TextServicesUseToPrimitive)
{
    // The services are a process-wide setting. The previous ones are kept and put back in the last
    // line, and the checks in between are non-fatal so that this line is reached even after a
    // failure.
    const ObjectTextServices* old = Property_InstallTextServices();
    ZRObjectBase* s = NewStruct();
    s->SetObjectByName("toString", Function_CreateNative(ToStringObject, 0, false), 7);
    s->SetObjectByName("valueOf", Function_CreateNative(ValueOfNumber, 0, false), 7);
    RValue value = ObjectValue(s), text;
    // Conversion to text asks for toString first. That fake returns the object itself, so valueOf
    // is tried next, and its real 42 becomes "42". The log confirms both calls and their order.
    EXPECT_EQ(JS_ToString(&text, &value), JS_DONE);
    EXPECT_STREQ(Value_StringText(&text), "42");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"toString", "valueOf"}));
    value.MakeUnset();
    ValueText_SetObjectServices(old);
}

}  // namespace
