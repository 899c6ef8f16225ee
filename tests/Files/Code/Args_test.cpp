// Built-in argument readers: what each accepts, and the exact refusals.
#include "Code_TestSupport.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Platform/Nursery.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Exercises the readers that turn an RValue argument into a C++ value: what each one converts,
// what it returns on refusal and the exact text it reports. The fixture makes this entry the
// current function, which is where the "my_builtin" at the head of the reports comes from. The
// tests call a reader with a zero-based index, then compare the result and LastReport(). Reports
// pile up until ClearReports(), so a test that expects silence has to clear earlier refusals
// first. The method test also leans on the process-wide function table and method cache.
const BuiltinFunction kCurrent = {"my_builtin", nullptr, -1};

class Args : public ValueTest {
protected:
    void SetUp() override
    {
        // The base goes first, so the pointer saved next is the one in force once the base is set
        // up; TearDown undoes the steps in reverse.
        ValueTest::SetUp();
        m_saved = g_pCurrentFunction;
        Code_SetCurrentFunction(&kCurrent);
    }
    void TearDown() override
    {
        // The current function is a global. Left in place, kCurrent would put its name into the
        // reports of later tests.
        Code_SetCurrentFunction(m_saved);
        ValueTest::TearDown();
    }

private:
    const BuiltinFunction* m_saved = nullptr;
};

TEST_F(Args, NumericReaders)
{
    RValue minusFive = Str("-5");
    // Index 0 is printed as argument 1. The integer reader refuses text that starts with a minus
    // sign and falls back to 0, while the float reader below takes the same value.
    EXPECT_EQ(Arg_GetInt32(&minusFive, 0), 0);
    EXPECT_EQ(LastReport(), "my_builtin argument 1 incorrect type (string) expecting a Number (ZRGI32)");
    ClearReports();
    EXPECT_EQ(Arg_GetFloat(&minusFive, 0), -5.0f);  // the float reader accepts "-" and a digit
    EXPECT_TRUE(Reports().empty());

    struct Case {
        const char* label;
        RValue value;
        int32_t i32;
        double real;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row goes through both the int32 and the real reader. Reals are cut toward zero, so -2.7
    // gives -2, and wide values keep their low 32 bits: 4294967297 is 2^32 + 1 and reads as 1,
    // while the real reader returns it whole.
    const Case cases[] = {
        {"text 42", Str("42"), 42, 42},
        {"text 12abc", Str("12abc"), 0, nan},  // its number is NaN
        {"text 3.5", Str("3.5"), 3, 3.5},
        {"real 4294967297", RValue::Real(4294967297.0), 1, 4294967297.0},
        {"real -2.7", RValue::Real(-2.7), -2, -2.7},
        {"bool", RValue::Bool(true), 1, 1},
        {"int64", RValue::Int64(0x100000002ll), 2, 4294967298.0},
        {"ref", RValue::Ref(0x2000001, 6), 6, 6},
        {"int32", RValue::Int32(-9), -9, -9},
    };
    for (const Case& c : cases) {
        RValue v = c.value;
        EXPECT_EQ(Arg_GetInt32(&v, 0), c.i32) << c.label;
        const double r = Arg_GetReal(&v, 0);
        // NaN never equals itself, so the "12abc" row needs its own check.
        if (std::isnan(c.real))
            EXPECT_TRUE(std::isnan(r)) << c.label;
        else
            EXPECT_EQ(r, c.real) << c.label;
    }
    // One check after the loop covers every row: even "12abc", which gives 0 and NaN, must be
    // accepted without a report.
    EXPECT_TRUE(Reports().empty()) << LastReport();

    RValue minusOne = RValue::Real(-1);
    // -1 wraps to all bits set, the same result as the largest uint32 value given as a real below.
    EXPECT_EQ(Arg_GetUInt32(&minusOne, 0), 0xFFFFFFFFu);
    RValue big = RValue::Real(4294967295.0);
    EXPECT_EQ(Arg_GetUInt32(&big, 0), 0xFFFFFFFFu);
    // This is 2^63 - 1, which a double would round up to 2^63, so equality shows the text is not
    // converted by way of a double.
    RValue hex = Str("0x7FFFFFFFFFFFFFFF");
    EXPECT_EQ(Arg_GetInt64(&hex, 0), INT64_MAX);  // prefer-int64 keeps every bit
    RValue i64 = RValue::Int64(-5);
    EXPECT_EQ(Arg_GetInt64(&i64, 0), -5);
    EXPECT_TRUE(Reports().empty()) << LastReport();

    struct Refusal {
        const char* label;
        RValue value;
        // The readers return different types, so each lambda checks its own fallback value and the
        // loop compares only the report.
        std::function<void(RValue*)> read;
        const char* text;
    };
    // The fallback depends on the reader: 0 for numbers, false for bool, -1 for pointer-or-int,
    // null for a pointer, and an empty string rather than null for text.
    const Refusal refusals[] = {
        {"real of undefined", RValue::Undefined(), [](RValue* a) { EXPECT_EQ(Arg_GetReal(a, 0), 0); },
         "my_builtin argument 1 incorrect type (undefined) expecting a Number (ZRGR)"},
        {"float of null", RValue::Null(), [](RValue* a) { EXPECT_EQ(Arg_GetFloat(a, 0), 0); },
         "my_builtin argument 1 incorrect type (null) expecting a Number (ZRGF)"},
        {"uint32 of text", Str("-1"), [](RValue* a) { EXPECT_EQ(Arg_GetUInt32(a, 0), 0u); },
         "my_builtin argument 1 incorrect type (string) expecting a Number (ZRGU32)"},
        {"int64 of null", RValue::Null(), [](RValue* a) { EXPECT_EQ(Arg_GetInt64(a, 0), 0); },
         "my_builtin argument 1 incorrect type (null) expecting a Number"},
        {"bool of text", Str("1"), [](RValue* a) { EXPECT_FALSE(Arg_GetBool(a, 0)); },
         "my_builtin argument 1 incorrect type (string) expecting a Boolean (ZRGB)"},
        {"ptr-or-int of bool", RValue::Bool(true), [](RValue* a) { EXPECT_EQ(Arg_GetPtrOrInt(a, 0), -1); },
         "my_builtin argument 1 incorrect type (bool) expecting a Number or Pointer"},
        {"pointer of real", RValue::Real(1), [](RValue* a) { EXPECT_EQ(Arg_GetPointer(a, 0), nullptr); },
         "my_builtin argument 1 incorrect type (number) expecting a Pointer"},
        {"string of null", RValue::Null(), [](RValue* a) { EXPECT_STREQ(Arg_GetString(a, 0), ""); },
         "my_builtin argument 1 incorrect type (null) expecting a String (ZRGS)"},
    };
    for (const Refusal& r : refusals) {
        // Cleared for each row, so the text compared can only come from this row's reader.
        ClearReports();
        RValue v = r.value;
        r.read(&v);
        EXPECT_EQ(LastReport(), r.text) << r.label;
    }

    // The second argument is named 2.
    RValue pair[2] = {RValue::Real(1), RValue::Undefined()};
    // The reader picks the element itself: pair[0] is a valid real, so the refusal proves that
    // index 1 selects both the value and the printed number.
    Arg_GetReal(pair, 1);
    EXPECT_EQ(LastReport(), "my_builtin argument 2 incorrect type (undefined) expecting a Number (ZRGR)");
    Code_SetCurrentFunction(nullptr);
    Arg_GetReal(pair, 1);
    EXPECT_EQ(LastReport(), "Unknown Function argument 2 incorrect type (undefined) expecting a Number (ZRGR)");
}

TEST_F(Args, BoolAndPointerReaders)
{
    RValue nanBool = RValue::Bool(false);
    // Only the payload changes; the kind stays bool. NaN must read as true, which a plain "greater
    // than 0.5" comparison would not give.
    nanBool.real = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(Arg_GetBool(&nanBool, 0));
    RValue half = RValue::Real(0.5);
    // A real is not merely compared with zero: 0.5 is still false.
    EXPECT_FALSE(Arg_GetBool(&half, 0));
    RValue u = RValue::Undefined();
    // Undefined is quietly false here, whereas text is refused with a report.
    EXPECT_FALSE(Arg_GetBool(&u, 0));
    RValue ref = RValue::Ref(0x2000001, 1);
    EXPECT_TRUE(Arg_GetBool(&ref, 0));
    int x = 0;
    RValue p = RValue::Ptr(&x);
    EXPECT_EQ(Arg_GetPointer(&p, 0), &x);
    EXPECT_EQ(Arg_GetPtrOrInt(&p, 0), reinterpret_cast<intptr_t>(&x));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Args, StringReader)
{
    RValue s = Str("own text");
    // This compares addresses, not characters. A string value hands out its own buffer, so the
    // pointer is good only as long as that string lives.
    EXPECT_EQ(Arg_GetString(&s, 0), s.str->text);
    struct Case {
        RValue value;
        const char* text;
    };
    RValue a;
    Value_MakeArray(&a);
    RValue one = RValue::Real(1);
    // Storing at index 1 of an empty array fills slot 0 with zero, hence the expected "[ 0,1 ]".
    Value_SetElement(&a, &one, nullptr, 1);
    // A real with a fraction is printed with two decimals, a whole one with none. 1 << 40 does not
    // fit in 32 bits, so that row shows the int64 is not narrowed.
    const Case cases[] = {
        {RValue::Real(2.5), "2.50"},     {RValue::Real(7), "7"},   {RValue::Int32(-3), "-3"},
        {RValue::Int64(1ll << 40), "1099511627776"}, {RValue::Bool(true), "1"},
        {RValue::Undefined(), "undefined"}, {RValue::Ref(0x1000001, 4), "ref sprite 4"}, {a, "[ 0,1 ]"},
    };
    for (const Case& c : cases) {
        RValue v = c.value;
        EXPECT_STREQ(Arg_GetString(&v, 0), c.text);
    }
    EXPECT_TRUE(Reports().empty()) << LastReport();
    // Reset comes last, when none of the returned texts is read any more.
    Nursery_Reset();
}

TEST_F(Args, StructArrayAndInstanceReaders)
{
    static ZRObjectBase* s_instance = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_INSTANCE);
    InstanceServices services{};
    services.getId = [](const ZRObjectBase*) { return 100007; };
    // The previous services are kept so they can be put back before the local struct goes out of
    // scope.
    const InstanceServices* old = Instance_SetServices(&services);

    RValue s;
    ZRObjectBase* object = Value_MakeStruct(&s);
    EXPECT_EQ(Arg_GetStruct(&s, 0), object);
    RValue inst;
    inst.FromObject(s_instance);
    // An instance is also an object, yet it is refused with a text of its own instead of the
    // wrong-type one.
    EXPECT_EQ(Arg_GetStruct(&inst, 0), nullptr);
    EXPECT_EQ(LastReport(), "my_builtin argument 1 cannot be an instance");
    RValue n = RValue::Real(1);
    EXPECT_EQ(Arg_GetStruct(&n, 0), nullptr);
    EXPECT_EQ(LastReport(), "my_builtin argument 1 incorrect type (number) needs to be a struct");

    // Instances read as their id in the numeric readers.
    ClearReports();
    EXPECT_EQ(Arg_GetInt32(&inst, 0), 100007);
    // 100007 is below 2^24, so a float holds it exactly and equality is fair.
    EXPECT_EQ(Arg_GetFloat(&inst, 0), 100007.0f);
    EXPECT_EQ(Arg_GetInt64(&inst, 0), 100007);
    EXPECT_EQ(Value_ToReal(&inst), 100007.0);
    Arg_GetReal(&inst, 0);  // the real reader takes no instances
    EXPECT_EQ(LastReport(), "my_builtin argument 1 incorrect type (struct) expecting a Number (ZRGR)");

    ClearReports();
    Arg_CheckInstanceSelf(Code_ObjectAsInstance(s_instance));
    EXPECT_TRUE(Reports().empty());
    Arg_CheckInstanceSelf(nullptr);
    EXPECT_EQ(LastReport(), "my_builtin() must be called in an instance context");

    RValue a;
    Value_MakeArray(&a);
    // The last parameter says whether the caller means to write. Once the immutable flag is set,
    // only the call that passes true gets null. These reports print the index as passed, so
    // argument 0 stays 0.
    EXPECT_EQ(Arg_GetArray(&a, 0, true), a.arr);
    a.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    EXPECT_EQ(Arg_GetArray(&a, 0, false), a.arr);
    EXPECT_EQ(Arg_GetArray(&a, 0, true), nullptr);
    EXPECT_EQ(LastReport(), "my_builtin :: argument 0 cannot be an immutable array");
    EXPECT_EQ(Arg_GetArray(&n, 0, false), nullptr);
    EXPECT_EQ(LastReport(), "my_builtin :: argument 0 is not an array");

    Instance_SetServices(old);
    delete object;
}

TEST_F(Args, References)
{
    RValue map = RValue::Ref(0x2000002, 3);
    EXPECT_EQ(Arg_GetRefIndex(&map, 0, 0x2000002, false), 3);
    EXPECT_EQ(Arg_GetRefIndex(&map, 0, 0x2000001, false), -1);
    EXPECT_EQ(LastReport(), "my_builtin argument 1 incorrect type (ds_map) expecting a ds_list");
    ClearReports();
    // The last parameter silences the mismatch report; the result is -1 either way.
    EXPECT_EQ(Arg_GetRefIndex(&map, 0, 0x2000001, true), -1);
    RValue u = RValue::Undefined();
    EXPECT_EQ(Arg_GetRefIndex(&u, 0, 0x2000001, true), -1);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Arg_GetRefIndex(&u, 0, 0x2000001, false), -1);
    EXPECT_EQ(LastReport(), "my_builtin argument 1 incorrect type (undefined) expecting a ds_list");
    RValue three = RValue::Real(3);
    EXPECT_EQ(Arg_GetRefIndex(&three, 0, 0x2000001, false), 3);  // plain numbers pass

    ClearReports();
    RValue five = RValue::Ref(0x1000001, 5);
    // The index must be below the limit, so 5 of 5 is out of range. The index is still returned,
    // so the result alone does not tell a caller that the reference was bad.
    EXPECT_EQ(Arg_GetRef(&five, 0, 0x1000001, 5, nullptr, false, false), 5);
    EXPECT_EQ(LastReport(), "my_builtin argument 1 invalid reference to (sprite) - requested 5 max is 5");
    ClearReports();
    EXPECT_EQ(Arg_GetRef(&five, 0, 0x1000001, 5, nullptr, true, false), 5);
    void* table[6] = {};
    // Now 5 is below 6, but table[5] is null and counts as invalid too. Filling that slot makes
    // the same call pass.
    EXPECT_EQ(Arg_GetRef(&five, 0, 0x1000001, 6, table, false, false), 5);
    EXPECT_EQ(LastReport(), "my_builtin argument 1 invalid reference to (sprite) - requested 5 max is 6");
    ClearReports();
    table[5] = &table;
    EXPECT_EQ(Arg_GetRef(&five, 0, 0x1000001, 6, table, false, false), 5);
    EXPECT_TRUE(Reports().empty());

    RValue buffer = RValue::Ref(0x8000001, 2);
    // Here a predicate decides instead of a limit and a table, so the report has no maximum to
    // name.
    EXPECT_EQ(Arg_GetRefChecked(&buffer, 0, 0x8000001, [](int32_t) { return false; }, false, false), 2);
    EXPECT_EQ(LastReport(), "my_builtin argument 1 invalid reference to (buffer) - requested 2");
    ClearReports();
    EXPECT_EQ(Arg_GetRefChecked(&buffer, 0, 0x8000001, [](int32_t i) { return i == 2; }, false, false), 2);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Args, MethodReader)
{
    // Other tests of the process may have emptied the table since.
    if (Code_FunctionFindBuiltin("test_stub") < 0)
        Function_Add("test_stub", [](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
    if (Code_FunctionFindBuiltin("method") < 0)
        Function_Add("method", F_method, 2, false);
    const int32_t stub = Code_FunctionFindBuiltin("test_stub");
    MethodCache_Clear();  // a cached method of the index may be another routine's
    RValue index = RValue::Real(stub);
    RValue* method = Arg_GetMethod(&index, 0, nullptr, nullptr);
    ASSERT_NE(method, nullptr);
    EXPECT_NE(method, &index);  // made in the nursery
    ASSERT_EQ(method->kind, static_cast<uint32_t>(VALUE_OBJECT));
    ASSERT_TRUE(method->obj->IsMethod());
    EXPECT_EQ(static_cast<CScriptRef*>(method->obj)->builtinRoutine, Code_FunctionGetBuiltin(stub)->routine);
    // Unbound methods of an index are cached: the same object again.
    RValue* again = Arg_GetMethod(&index, 0, nullptr, nullptr);
    EXPECT_EQ(again->obj, method->obj);
    // A method value is handed back as it is.
    RValue value = *method;
    // Comparing addresses shows that no new value is made for an argument that already is a
    // method.
    EXPECT_EQ(Arg_GetMethod(&value, 0, nullptr, nullptr), &value);
    EXPECT_TRUE(Reports().empty()) << LastReport();

    RValue s = Str("f");
    EXPECT_EQ(Arg_GetMethod(&s, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(LastReport(), "my_builtin :: argument 0 is neither a method or a function");
    RValue unknown = RValue::Real(99999);
    EXPECT_EQ(Arg_GetMethod(&unknown, 0, nullptr, nullptr), nullptr);
    // method and again may point into the nursery, so the reset has to follow their last use.
    Nursery_Reset();
}

}  // namespace
