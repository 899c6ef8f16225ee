// Text of values: the runtime form, struct text through "toString", the print
// guard, the ECMAScript form and string repetition.
#include "Code_TestSupport.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Object/Object_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

// Tests how values become text in the runtime's form and in the ECMAScript form, and how strings
// are repeated. Text and JSText run one value through the two conversions. Structs need more: the
// converter finds toString by its id, names members and calls methods through a table of services,
// which the fixture points at kServices and puts back at the end. While containers print, their
// addresses stand in a shared print guard, which is how a container inside itself is noticed;
// after each test the guard must be empty.
std::string Text(const RValue& v)
{
    struct Cursor : TextCursor {
        ~Cursor() { Free(); }  // a throwing toString unwinds through here
    } c;
    Value_AppendText(&c, &v);
    // The std::string is built before the cursor is destroyed, so it does not point into freed
    // memory. A cursor that got no text must still give a valid empty string here.
    return c.Text();
}

std::string JSText(const RValue& v, int* status = nullptr)
{
    RValue result;
    const int r = JS_ToString(&result, &v);
    if (status)
        *status = r;
    return (result.kind == VALUE_STRING) ? Value_StringText(&result) : "<not a string>";
}

// ---- A small object world: names, a shared struct prototype, method calls ----

enum : int32_t { kToString = 100000, kX = 100001, kS = 100002, kMe = 100003, kHidden = 100004, kArea = 100005, kList = 100006 };
const std::map<int32_t, std::string> kNames = {{kToString, "toString"}, {kX, "x"},       {kS, "s"},
                                               {kMe, "me"},             {kHidden, "@@hidden"}, {kArea, "area"},
                                               {kList, "list"}};

// Answers null for an id outside the table, such as the 99999 that one test gives to a member that
// must not be printed.
const char* NameOf(int32_t id)
{
    auto it = kNames.find(id);
    return it == kNames.end() ? nullptr : it->second.c_str();
}

struct ScriptError {};

// Runs the method's native routine with the struct as both self and other and without arguments. A
// method that has no such routine is passed over and the result stays as it was, so the test with
// a compiled method needs the default services.
void CallMethod(RValue* result, const RValue* method, ZRObjectBase* self)
{
    auto* m = static_cast<CScriptRef*>(method->obj);
    if (m->builtinRoutine)
        m->builtinRoutine(*result, Code_ObjectAsInstance(self), Code_ObjectAsInstance(self), 0, nullptr);
}

void ToStringAbc(RValue& result, CInstance*, CInstance*, int, RValue*) { Value_MakeString(&result, "abc"); }
void ToStringThrows(RValue&, CInstance*, CInstance*, int, RValue*) { throw ScriptError{}; }

// "area": ten times the target's x, read through a native property.
void AreaGetter(RValue& result, CInstance* self, CInstance*, int, RValue**)
{
    // A target without x gives -1, so a getter run on the wrong object shows up in the text; with
    // x = 4 the answer is 40.
    RValue* x = Instance_AsObject(self)->FindSlot(kX);
    result = RValue::Real(x ? x->real * 10 : -1);
}

// The id must be the one under which the prototypes store their toString. The converter holds on
// to the address, so the table has to outlive the tests that print.
const ObjectTextServices kServices = {kToString, NameOf, CallMethod, nullptr};

class ValueText : public ValueTest {
protected:
    // The base fixture goes first. The services must be in place before a struct is printed, and
    // the former ones are kept for TearDown, because the setting outlives the test.
    void SetUp() override
    {
        ValueTest::SetUp();
        Asset_InstallNameProvider();
        m_oldServices = ValueText_SetObjectServices(&kServices);
        // Structs find toString through this prototype, so a struct without one of its own prints
        // its members through Struct_DefaultToString.
        m_proto = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
        m_proto->GetOrCreateSlot(kToString)->FromObject(Function_CreateNative(Struct_DefaultToString, 0, false));
    }
    void TearDown() override
    {
        // Checked after each test: an address left behind would make a later container at the same
        // place print as recursive.
        EXPECT_EQ(PrintGuard_Count(), 0);
        ValueText_SetObjectServices(m_oldServices);
        ValueTest::TearDown();
    }

    RValue NewStruct(ZRObjectBase* proto = nullptr)
    {
        RValue v;
        Value_MakeStruct(&v)->protoObject = proto ? proto : m_proto;
        return v;
    }
    static RValue NewMethod(BuiltinRoutine routine)
    {
        RValue v;
        v.FromObject(Function_CreateNative(routine, 0, false));
        return v;
    }
    static RValue NewArray(std::initializer_list<RValue> values)
    {
        RValue a;
        Value_MakeArray(&a);
        int32_t i = 0;
        for (const RValue& v : values) {
            RValue copy(v);
            ValueArray_Put(&a, &copy, nullptr, i++);
        }
        return a;
    }

    ZRObjectBase* m_proto = nullptr;

private:
    const ObjectTextServices* m_oldServices = nullptr;
};

// ---- Runtime text ----

TEST_F(ValueText, ScalarTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    char full1e300[400];
    std::snprintf(full1e300, sizeof full1e300, "%.2f", 1e300);
    RValue boolNaN = RValue::Bool(true);
    boolNaN.real = nan;
    RValue nullString;
    Value_InitString(&nullString, nullptr);
    RValue nullObject;
    nullObject.FromObject(nullptr);
    // Whole numbers below 1e21 print without decimals, other finite ones with two: 3 gives 3, 2.5
    // gives 2.50 and 1e21 itself gets .00. Minus zero is whole and loses its sign, while -0.001
    // rounds to -0.00 and keeps it.
    const struct {
        RValue value;
        std::string text;
    } cases[] = {
        {RValue::Real(3), "3"},
        {RValue::Real(2.5), "2.50"},
        {RValue::Real(-2.5), "-2.50"},
        {RValue::Real(0.125), "0.12"},  // printf rounds the exact binary value, half to even
        {RValue::Real(-0.001), "-0.00"},
        {RValue::Real(-0.0), "0"},
        {RValue::Real(9e18), "9000000000000000000"},
        {RValue::Real(-9223372036854775808.0), "-9223372036854775808"},
        // Beyond int64 but whole and below 1e21: still no decimals.
        {RValue::Real(1e20), "100000000000000000000"},
        {RValue::Real(-1e20), "-100000000000000000000"},
        {RValue::Real(1e21), "1000000000000000000000.00"},
        {RValue::Real(1e300), full1e300},
        {RValue::Real(nan), "NaN"},
        {RValue::Real(-inf), "-inf"},
        {RValue::Real(inf), "inf"},
        {RValue::Int32(-7), "-7"},
        {RValue::Int64(INT64_MIN), "-9223372036854775808"},
        {RValue::Bool(true), "1"},
        {RValue::Bool(false), "0"},
        {boolNaN, "1"},
        {RValue::Undefined(), "undefined"},
        {RValue::Null(), ""},
        {RValue::Ptr(nullptr), "null"},
        {RValue::Ptr(reinterpret_cast<void*>(0x1234)), "0x1234"},
        {nullObject, "null"},
        {Str("a"), "a"},  // not quoted at the top level
        {nullString, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.value), c.text) << "kind " << c.value.kind << " payload " << c.value.real;
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ValueText, RealsMatchPrintf)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> exponent(-12, 24);
    for (int i = 0; i < 20000; ++i) {
        double x = std::pow(10.0, exponent(random)) * ((random() & 1) ? -1 : 1);
        if (i % 4 == 0)
            x = std::round(x * 8) / 8;  // many halves and quarters, whole numbers among them
        char expected[400];
        const double whole = std::trunc(x);
        // The limit 9.2e18 lies just below 2^63, about 9.223e18, so the cast to long long is
        // defined. Larger whole numbers below 1e21 are left to %.0f.
        if (whole == x && std::fabs(x) < 9.2e18)
            std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(x));
        else if (whole == x && std::fabs(x) < 1e21)
            std::snprintf(expected, sizeof expected, "%.0f", x);
        else
            std::snprintf(expected, sizeof expected, "%.2f", x);
        ASSERT_EQ(Text(RValue::Real(x)), expected) << x;
    }
}

TEST_F(ValueText, CursorGrowsAndStaysTerminated)
{
    TextCursor c;
    TextCursor_Append(&c, "ab");
    EXPECT_EQ(c.capacity, 4);  // max(2 x 0, needed + 1) with needed = 3
    TextCursor_Append(&c, "cdef");
    EXPECT_EQ(c.capacity, 8);  // needed 7: max(8, 8)
    EXPECT_STREQ(c.Text(), "abcdef");
    EXPECT_EQ(c.Used(), 6);
    c.Free();
}

TEST_F(ValueText, ArraysQuoteTheirStrings)
{
    RValue inner = NewArray({RValue::Real(2)});
    RValue outer = NewArray({RValue::Real(1), Str("a"), inner});
    EXPECT_EQ(Text(outer), "[ 1,\"a\",[ 2 ] ]");
    RValue empty;
    Value_MakeArray(&empty);
    EXPECT_EQ(Text(empty), "[  ]");
    // A zero payload under the array kind is an array without a record; it must give the same
    // warning text as recursion and not be followed.
    RValue noRecord;
    noRecord.v64 = 0;
    noRecord.kind = VALUE_ARRAY;
    EXPECT_EQ(Text(noRecord), "\"Warning: recursive array found\"");
    EXPECT_EQ(Text(Str("a")), "a");  // quoting ended with the array
}

TEST_F(ValueText, SelfContainingArrayPrintsTheWarning)
{
    RValue a = NewArray({RValue::Real(1)});
    // Puts the array into its own element 1. The inner visit finds the record in the guard and
    // prints the warning in place of the elements.
    Value_SetElement(&a, &a, nullptr, 1);
    EXPECT_EQ(Text(a), "[ 1,\"Warning: recursive array found\" ]");
    // The same record twice side by side is not recursion.
    RValue inner = NewArray({RValue::Real(5)});
    // Both elements refer to one record, so its address must leave the guard once the first has
    // been printed, or the second would look recursive.
    RValue twice = NewArray({inner, inner});
    EXPECT_EQ(Text(twice), "[ [ 5 ],[ 5 ] ]");
}

TEST_F(ValueText, UnsetReportsAndAppendsNothing)
{
    EXPECT_EQ(Text(RValue()), "");
    EXPECT_EQ(LastReport(), "STRING argument is unset");
}

TEST_F(ValueText, RefsNameTheirAssets)
{
    // The indices expected below, 2 for spr_player and 0 for obj_wall, hold just when both tables
    // start empty.
    Sprite_FreeTable();
    Object_ClearNames();
    Sprite_AddEmpty("spr_a");
    Sprite_AddEmpty("spr_b");
    ASSERT_EQ(Sprite_AddEmpty("spr_player"), 2);
    ASSERT_EQ(Object_AddName("obj_wall"), 0);
    // The tag picks the type word. An asset is shown by name when its index exists; a negative or
    // too large index and a type without names fall back to the number.
    const struct {
        uint32_t tag;
        int32_t index;
        const char* text;
    } cases[] = {
        {0x1000001, 2, "ref sprite spr_player"},
        {0x1000001, -1, "ref sprite -1"},
        {0x1000001, 7, "ref sprite 7"},  // no such sprite
        {0x1000000, 0, "ref object obj_wall"},
        {0x1000000, 1, "ref object 1"},
        {0x1000002, 0, "ref sound 0"},  // no sound table
        {0x2000001, 2, "ref ds_list 2"},  // not an asset: always the index
        {0x4000001, 100001, "ref instance 100001"},
        {0x7777777, 5, "ref unknown 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(RValue::Ref(c.tag, c.index)), c.text);
    Sprite_FreeTable();
    Object_ClearNames();
}

// ---- Structs ----

TEST_F(ValueText, StructsPrintThroughTheDefaultToString)
{
    RValue s = NewStruct();
    *s.obj->GetOrCreateSlot(kS) = Str("hi");  // added first, but the map orders x first
    *s.obj->GetOrCreateSlot(kX) = RValue::Real(1);
    EXPECT_EQ(Text(s), "{ x : 1, s : \"hi\" }");
    EXPECT_EQ(Text(NewStruct()), "{  }");

    // Unset, hidden and marker members are left out; undefined prints as such.
    RValue t = NewStruct();
    *t.obj->GetOrCreateSlot(kHidden) = RValue::Real(1);
    *t.obj->GetOrCreateSlot(99999) = RValue::Real(1);
    t.obj->FindVarRef(kMe);  // an unset own slot
    *t.obj->GetOrCreateSlot(kX) = RValue::Undefined();
    *t.obj->GetOrCreateSlot(kList) = NewArray({Str("a"), s});
    EXPECT_EQ(Text(t), "{ x : undefined, list : [ \"a\",{ x : 1, s : \"hi\" } ] }");
    // Called directly, as a script's toString() would.
    RValue direct;
    Struct_DefaultToString(direct, Code_ObjectAsInstance(s.obj), nullptr, 0, nullptr);
    EXPECT_STREQ(Value_StringText(&direct), "{ x : 1, s : \"hi\" }");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ValueText, SelfContainingStructPrintsTheWarning)
{
    RValue s = NewStruct();
    *s.obj->GetOrCreateSlot(kMe) = s;
    EXPECT_EQ(Text(s), "{ me : \"Warning: recursive struct found\" }");
    RValue inArray = NewArray({s});
    EXPECT_EQ(Text(inArray), "[ { me : \"Warning: recursive struct found\" } ]");
}

TEST_F(ValueText, OwnToStringReplacesTheDefault)
{
    RValue s = NewStruct();
    *s.obj->GetOrCreateSlot(kToString) = NewMethod(ToStringAbc);
    EXPECT_EQ(Text(s), "abc");
    RValue inArray = NewArray({s, Str("q")});
    EXPECT_EQ(Text(inArray), "[ abc,\"q\" ]");  // the answer itself is not quoted
    // A "toString" that is no method prints nothing.
    *s.obj->GetOrCreateSlot(kToString) = RValue::Real(4);
    // The struct's own slot hides the toString of the prototype even though it holds a number, so
    // there is no fall back to the default text.
    EXPECT_EQ(Text(s), "");
}

TEST_F(ValueText, PrototypePropertiesReadThroughTheirGetters)
{
    ZRObjectBase* classProto = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
    classProto->protoObject = m_proto;
    ZRObjectBase* area = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_PROPERTY);
    *area->GetOrCreateSlot(0) = RValue::Ptr(nullptr);  // no store: the struct is the target
    *area->GetOrCreateSlot(1) = RValue::Ptr(reinterpret_cast<void*>(&AreaGetter));
    *area->GetOrCreateSlot(2) = RValue::Ptr(nullptr);
    classProto->GetOrCreateSlot(kArea)->FromObject(area);
    *classProto->GetOrCreateSlot(kS) = Str("plain members of prototypes are not printed");

    RValue s = NewStruct(classProto);
    *s.obj->GetOrCreateSlot(kX) = RValue::Real(4);
    // A property of the prototype is printed after the struct's own members, and its getter runs
    // with s as self: 4 x 10 = 40.
    EXPECT_EQ(Text(s), "{ x : 4, area : 40 }");
}

TEST_F(ValueText, ThrowingToStringLeavesNoGuardBehind)
{
    RValue s = NewStruct();
    *s.obj->GetOrCreateSlot(kToString) = NewMethod(ToStringThrows);
    RValue holder = NewStruct();
    *holder.obj->GetOrCreateSlot(kMe) = s;
    RValue outer = NewArray({Str("a"), holder});
    // The throw comes from a struct inside a struct inside an array, so the guard entries of
    // several containers and the quoting have to be undone while the stack unwinds.
    EXPECT_THROW(Text(outer), ScriptError);
    EXPECT_EQ(PrintGuard_Count(), 0);
    EXPECT_EQ(Text(Str("a")), "a");  // quoting restored too

    // The same objects print normally afterwards, not as recursive.
    *s.obj->GetOrCreateSlot(kToString) = NewMethod(ToStringAbc);
    EXPECT_EQ(Text(outer), "[ \"a\",{ me : abc } ]");
}

// Bound to a struct: answers the struct's "label" member.
RValue& LabelOfSelf(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    // The struct being printed in the test has no such member, so a call with the wrong self would
    // give ? and not the bound text.
    const RValue* label = Instance_AsObject(self)->FindSlot(Variable_FindId("textTestLabel"));
    Value_MakeString(&result, label ? Value_StringText(label) : "?");
    return result;
}

TEST_F(ValueText, DefaultsUseTheVariableNamesAndMethodCall)
{
    // Null selects the default services, which use the variable names and the method call.
    // TearDown still restores the former table, since SetUp saved it.
    ValueText_SetObjectServices(nullptr);
    const int32_t toString = Variable_Instance_FindOrAdd("toString");
    const int32_t field = Variable_Instance_FindOrAdd("textTestField");
    const int32_t label = Variable_Instance_FindOrAdd("textTestLabel");
    // m_proto cannot serve here: it keeps toString under kToString, while the default services
    // look for the id of the variable name.
    ZRObjectBase* proto = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
    proto->GetOrCreateSlot(toString)->FromObject(Function_CreateNative(Struct_DefaultToString, 0, false));

    RValue s = NewStruct(proto);
    *s.obj->GetOrCreateSlot(field) = RValue::Real(1);
    EXPECT_EQ(Text(s), "{ textTestField : 1 }");

    // A compiled method bound to another struct runs with that struct as self.
    RValue other = NewStruct(proto);
    *other.obj->GetOrCreateSlot(label) = Str("bound");
    RValue method;
    Method_Create(&method, LabelOfSelf, other.obj);
    *s.obj->GetOrCreateSlot(toString) = method;
    EXPECT_EQ(Text(s), "bound");
    EXPECT_EQ(JSText(s), "bound");

    // Nothing callable: JS_ToString fails, the runtime text is empty.
    *s.obj->GetOrCreateSlot(toString) = RValue::Undefined();
    int status = 0;
    JSText(s, &status);
    EXPECT_EQ(status, JS_FAILED);
    EXPECT_EQ(Text(s), "");
}

// ---- Print guard ----

std::string s_debugOutput;

TEST_F(ValueText, PrintGuardKeepsAddressesSorted)
{
    static char cells[200];
    std::vector<int> order(200);
    for (int i = 0; i < 200; ++i)
        order[i] = i;
    // A shuffled order makes insertions fall all over the sorted list, and the removals below
    // follow the same order, not the reverse one, so the guard may not rely on being used as a
    // stack.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (int i : order)
        PrintGuard_Add(&cells[i]);
    EXPECT_EQ(PrintGuard_Count(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(PrintGuard_Contains(&cells[i]));
    EXPECT_FALSE(PrintGuard_Contains(&order));
    for (int i : order)
        PrintGuard_Remove(0, &cells[i]);
    EXPECT_EQ(PrintGuard_Count(), 0);

    s_debugOutput.clear();
    // The sink is a lambda without captures, so the text is gathered in the namespace variable
    // s_debugOutput; text with another flag is ignored.
    Console_SetSink([](unsigned char fileFlag, const char* text) {
        if (fileFlag == 1)
            s_debugOutput += text;
    });
    PrintGuard_Remove(0, &cells[0]);
    Console_SetSink(nullptr);
    EXPECT_EQ(s_debugOutput, "This should not happen\n");
}

// ---- ECMAScript text ----

TEST_F(ValueText, JSToStringTable)
{
    const double inf = std::numeric_limits<double>::infinity();
    RValue abc = NewStruct();
    *abc.obj->GetOrCreateSlot(kToString) = NewMethod(ToStringAbc);
    RValue array;
    Value_MakeArray(&array);
    // Large numbers stay in plain digits while at most 20 zeros follow their significant digits:
    // 1.2345e24 has 5 digits in 25 places, so 20 zeros, but 1.2345e25 would need 21 and gets an
    // exponent. Small ones stay plain down to 0.000001, while 1e-7 does not. An array or an unset
    // value gives [[unknown]] and still counts as done.
    const struct {
        RValue value;
        const char* text;
    } cases[] = {
        {RValue::Real(0.1), "0.1"},
        {RValue::Real(1e21), "1e+21"},
        {RValue::Real(123e20), "12300000000000000000000"},  // up to 20 places past the digits stay fixed
        {RValue::Real(1.2345e24), "1234500000000000000000000"},
        {RValue::Real(1.2345e25), "1.2345e+25"},
        {RValue::Real(1e20), "100000000000000000000"},
        {RValue::Real(1.5e-7), "1.5e-7"},
        {RValue::Real(1e-7), "1e-7"},
        {RValue::Real(0.000001), "0.000001"},
        {RValue::Real(0.0000012), "0.0000012"},
        {RValue::Real(-123.456), "-123.456"},
        {RValue::Real(-0.0), "0"},
        {RValue::Real(1e100), "1e+100"},
        {RValue::Real(5e-324), "5e-324"},
        {RValue::Real(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
        {RValue::Real(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {RValue::Real(inf), "Infinity"},
        {RValue::Real(-inf), "-Infinity"},
        {RValue::Int32(5), "5"},
        {RValue::Ref(0x1000001, -1), "-1"},
        {RValue::Int64(INT64_MAX), "9223372036854776000"},  // as a real: 2^63, shortest digits
        {RValue::Bool(true), "true"},
        {RValue::Bool(false), "false"},
        {RValue::Undefined(), "undefined"},
        {RValue::Null(), "null"},
        {Str("as is"), "as is"},
        {abc, "abc"},
        {array, "[[unknown]]"},
        {RValue(), "[[unknown]]"},
    };
    for (const auto& c : cases) {
        int status = -1;
        EXPECT_EQ(JSText(c.value, &status), c.text) << c.value.real;
        EXPECT_EQ(status, JS_DONE);
    }
    // Strings share their record; the result's old content is released.
    RValue text = Str("shared");
    RValue result = Str("old");
    JS_ToString(&result, &text);
    EXPECT_EQ(result.str, text.str);
    // Result and source are one value, so the text must not be released before it has been taken
    // over.
    JS_ToString(&text, &text);
    EXPECT_STREQ(Value_StringText(&text), "shared");
}

TEST_F(ValueText, ShortestTextBuffersAndDigits)
{
    char buffer[64];
    EXPECT_EQ(Real_ToShortestText(buffer, 1.0, 0, 9), nullptr);  // below digits + 10
    // This function keeps the sign of minus zero, which JS_ToString drops, and returns the address
    // of the terminator.
    char* end = Real_ToShortestText(buffer, -0.0, 0, 10);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(buffer, "-0");
    EXPECT_EQ(end, buffer + 2);
    EXPECT_NE(Real_ToShortestText(buffer, -std::numeric_limits<double>::infinity(), 0, 10), nullptr);
    EXPECT_STREQ(buffer, "-Infinity");
    // Fits exactly, then one byte short.
    const double smallest = -std::numeric_limits<double>::min();
    // The text has 24 characters, so 25 bytes are just enough with the terminator.
    EXPECT_NE(Real_ToShortestText(buffer, smallest, 0, 25), nullptr);
    EXPECT_STREQ(buffer, "-2.2250738585072014e-308");
    EXPECT_EQ(Real_ToShortestText(buffer, smallest, 0, 24), nullptr);
    // A fixed count of significant digits, trailing zeros dropped.
    Real_ToShortestText(buffer, 2.0 / 3.0, 5, sizeof buffer);
    EXPECT_STREQ(buffer, "0.66667");
    // Rounds to the digits 123 and fills the places up to the point with zeros; these are not the
    // trailing zeros that are dropped.
    Real_ToShortestText(buffer, 123456.0, 3, sizeof buffer);
    EXPECT_STREQ(buffer, "123000");
    Real_ToShortestText(buffer, 0.5, 4, sizeof buffer);
    EXPECT_STREQ(buffer, "0.5");
}

TEST_F(ValueText, JSToStringReadsBackExactly)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kCount = 100000;
#else
    constexpr int kCount = 1000000;
#endif
    std::mt19937_64 random(2024);
    const auto began = std::chrono::steady_clock::now();
    int checked = 0;
    for (int i = 0; i < kCount; ++i) {
        uint64_t bits = random();
        // The mask keeps sign and mantissa, and the new exponent field lies from 0x3C0 to 0x43F.
        // With the bias 0x3FF that gives magnitudes from 2^-63 to just below 2^65, where plain
        // random bits mostly give extreme ones.
        if (i % 3 == 0)  // also plenty of ordinary magnitudes
            bits = (bits & 0x800FFFFFFFFFFFFFull) | (uint64_t(0x3C0 + (random() % 0x80)) << 52);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x))
            continue;
        RValue value = RValue::Real(x);
        RValue text;
        ASSERT_EQ(JS_ToString(&text, &value), JS_DONE);
        const double back = std::strtod(Value_StringText(&text), nullptr);
        // Equality alone cannot tell the zeros apart: minus zero prints as 0 and must come back
        // positive.
        ASSERT_TRUE(back == x && (x != 0 || !std::signbit(back))) << Value_StringText(&text);
        ++checked;
    }
    EXPECT_GT(checked, kCount * 9 / 10);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    RecordProperty("seconds", std::to_string(seconds));
}

// ---- Repetition ----

TEST_F(ValueText, StringRepeat)
{
    // Counts are cut toward zero, so 2.9 gives two copies; zero and negative counts give the empty
    // text.
    const struct {
        RValue count;
        RValue text;
        const char* result;
    } cases[] = {
        {RValue::Real(3), Str("ab"), "ababab"},
        {RValue::Real(0), Str("ab"), ""},
        {RValue::Real(-2), Str("ab"), ""},
        {RValue::Real(2.9), Str("ab"), "abab"},
        {RValue::Int64(2), Str("xy"), "xyxy"},
        {RValue::Real(4), RValue::Real(7), ""},  // no string: the empty text
    };
    for (const auto& c : cases) {
        // The target holds the count on entry and the text afterwards, so it has to be a copy: the
        // table is const.
        RValue target(c.count);
        String_Repeat(&target, &c.text);
        ASSERT_EQ(target.kind, static_cast<uint32_t>(VALUE_STRING));
        EXPECT_STREQ(Value_StringText(&target), c.result);
    }
    // The count and the text may be one value.
    RValue self = Str("3");
    // The count comes from the text 3 and the copies are of that same text, so both must be read
    // before the target is replaced.
    String_Repeat(&self, &self);
    EXPECT_STREQ(Value_StringText(&self), "333");
    // Too long to hold: reported, the empty string.
    RValue huge = RValue::Real(1 << 30);
    RValue ab = Str("ab");
    // 2^30 copies of two bytes make 2^31 bytes, one more than the largest int32.
    String_Repeat(&huge, &ab);
    EXPECT_STREQ(Value_StringText(&huge), "");
    EXPECT_EQ(LastReport(), "string repeat is too long (1073741824 x 2 bytes)");
}

}  // namespace
