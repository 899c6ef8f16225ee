// Type tests, type names, handle parsing and method values.
#include "Function_TestSupport.h"

#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Function/Function_Types.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using TypesMethods = BuiltinTest;

// Calls the built-ins by name through the shared BuiltinTest fixture and checks the kind and value
// they return along with any reports. ObjectValue wraps a raw object for these calls and clears
// the flags; given null, it makes an object value with no object in it, a case several tests use.
// Method calls go to Recorder, which leaves its arguments in a file-level list that the tests read
// straight after each call.
RValue ObjectValue(ZRObjectBase* object)
{
    RValue v;
    v.FromObject(object);
    v.flags = 0;
    return v;
}

TEST_F(TypesMethods, TypeTestsTable)
{
    // Has no routine behind it, which is enough here because the tests only look at what kind of
    // value it is and never call it.
    CScriptRef* method = Function_CreateNative(nullptr, 0, false);
    RValue literal;
    Struct_New(&literal);
    // The less obvious rows: a 32-bit integer is not "real", a method also counts as a struct, and
    // an object value without an object is neither. For is_nan, a string is judged by whether its
    // text is a number, so "abc" is true and "12" is false.
    const struct {
        const char* test;
        RValue value;
        bool expected;
    } rows[] = {
        {"is_numeric", RValue::Ref(REF_TAG_INSTANCE, 100000), true},
        {"is_real", RValue::Int32(3), false},
        {"is_real", RValue::Real(3), true},
        {"is_struct", ObjectValue(method), true},
        {"is_struct", literal, true},
        {"is_struct", ObjectValue(nullptr), false},
        {"is_method", ObjectValue(method), true},
        {"is_method", ObjectValue(nullptr), false},
        {"is_nan", Str("abc"), true},
        {"is_nan", Str("12"), false},
        {"is_nan", A({}), true},
        {"is_nan", RValue::Undefined(), true},
        {"is_nan", RValue::Ptr(nullptr), false},
        {"is_nan", RValue::Real(std::nan("")), true},
        {"is_infinity", RValue::Ptr(nullptr), false},
        {"is_infinity", RValue::Real(-1.0 / 0.0), true},
        {"is_handle", RValue::Ref(REF_TAG_INSTANCE, 1), true},
    };
    for (const auto& row : rows) {
        ClearReports();
        RValue r = Call(row.test, {row.value});
        EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_BOOL)) << row.test;
        EXPECT_EQ(r.real != 0.0, row.expected) << row.test << " of kind " << row.value.Kind();
        // Odd input must give a quiet true or false, never an error report.
        EXPECT_TRUE(Reports().empty()) << row.test;
    }
}

TEST_F(TypesMethods, TypeNames)
{
    CScriptRef* method = Function_CreateNative(nullptr, 0, false);
    RValue methodName = Call("typeof", {ObjectValue(method)});
    EXPECT_STREQ(Value_StringText(&methodName), "method");
    RValue handle = Call("typeof", {RValue::Ref(REF_TAG_INSTANCE, 1)});
    EXPECT_STREQ(Value_StringText(&handle), "ref");
    // Differs from is_struct, which is false for the same empty object value.
    RValue none = Call("typeof", {ObjectValue(nullptr)});
    EXPECT_STREQ(Value_StringText(&none), "struct");

    // Builds the chain made, child, parent. The nearest named prototype wins, and its
    // "qfl_Script_" prefix is dropped, so the answer is "Child".
    ZRObjectBase* parentStatic = Method_CreatePrototypeObject();
    parentStatic->className = "qfl_Script_Parent";
    ZRObjectBase* childStatic = Method_CreatePrototypeObject();
    childStatic->className = "qfl_Script_Child";
    childStatic->protoObject = parentStatic;
    RValue made;
    Struct_New(&made);
    made.obj->protoObject = childStatic;
    RValue name = Call("instanceof", {made});
    EXPECT_STREQ(Value_StringText(&name), "Child");
    RValue literal;
    Struct_New(&literal);
    // A struct literal carries a generated name of its own, which must come out as plain "struct".
    literal.obj->className = "___struct___1";
    literal.obj->protoObject = nullptr;
    RValue literalName = Call("instanceof", {literal});
    EXPECT_STREQ(Value_StringText(&literalName), "struct");
    EXPECT_EQ(Call("instanceof", {RValue::Real(1)}).Kind(), VALUE_UNDEFINED);

    // A prototype without a class name is no match, and the walk goes on.
    ZRObjectBase* nameless = Method_CreatePrototypeObject();
    nameless->className = nullptr;
    nameless->protoObject = childStatic;
    RValue deep;
    Struct_New(&deep);
    deep.obj->protoObject = nameless;
    // The index -1 names no constructor, so the walk passes the nameless prototype and both named
    // ones and ends with false.
    EXPECT_EQ(Call("is_instanceof", {deep, RValue::Real(-1)}).real, 0.0);
}

TEST_F(TypesMethods, HandleParse)
{
    DS_FreeAll();  // earlier tests' maps (async events) may still be there
    // A known type whose index leads to nothing still gives a reference, but with a "none" index:
    // -4 for instances and -1 for the others. Text without "ref", with an unknown type or without
    // an index gives undefined.
    const struct {
        const char* text;
        uint32_t kind;
        uint32_t tag;
        int32_t index;
    } rows[] = {
        {"ref instance 5", VALUE_REF, REF_TAG_INSTANCE, -4},
        {"ref instance -4", VALUE_REF, REF_TAG_INSTANCE, -4},
        {"ref ds_map 0", VALUE_REF, 0x2000002, -1},  // no map 0 exists here
        {"ref sprite 3", VALUE_REF, 0x1000001, -1},   // nor sprite 3
        {"sprite 3", VALUE_UNDEFINED, 0, 0},
        {"ref bogus 1", VALUE_UNDEFINED, 0, 0},
        {"ref sprite", VALUE_UNDEFINED, 0, 0},
    };
    for (const auto& row : rows) {
        RValue r = Call("handle_parse", {Str(row.text)});
        ASSERT_EQ(r.Kind(), row.kind) << row.text;
        if (row.kind != VALUE_REF)
            continue;
        // The tag is the upper 32 bits of the value and the index the lower 32, read as signed so
        // that -4 and -1 survive.
        EXPECT_EQ(uint32_t(uint64_t(r.v64) >> 32), row.tag) << row.text;
        EXPECT_EQ(int32_t(r.v64 & 0xFFFFFFFF), row.index) << row.text;
    }
    EXPECT_TRUE(Reports().empty());
}

// Records its arguments; pushes onto the array it was handed when asked.
std::vector<double> s_seen;
// Points at an array owned by the running test, which must set it back to null before that array
// goes away.
RValue* s_pushTarget = nullptr;
// The arguments are copied to the list before the array grows, so the list shows what was passed
// in.
void Recorder(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    s_seen.clear();
    for (int i = 0; i < argc; ++i)
        s_seen.push_back(args[i].real);
    if (s_pushTarget) {
        // Growing the array reallocates its items under the caller's arguments.
        for (int k = 0; k < 64; ++k) {
            RValue v = RValue::Real(100 + k);
            // Writing at the current length appends, so the array gains 64 items in all.
            ValueArray_Put(s_pushTarget, &v, nullptr, s_pushTarget->arr->length);
        }
    }
    result.FreeValue();
    result.FromReal(argc);
}

TEST_F(TypesMethods, MethodCallRanges)
{
    CScriptRef* f = Function_CreateNative(Recorder, -1, false);
    const RValue fv = ObjectValue(f);
    using V = std::vector<double>;
    // The extra values are offset and count. A negative offset counts from the end, so -1 starts
    // at the 3. A negative count walks backwards: from index 2, -2 gives 3, 2. Counts are cut at
    // either end of the array, so 10 from index 1 gives 2, 3 and -5 from index 0 gives only 1. An
    // offset past the end passes no arguments.
    const struct {
        std::vector<RValue> extra;
        V expected;
    } rows[] = {
        {{RValue::Real(-1)}, V{3}},
        {{RValue::Real(2), RValue::Real(-2)}, V{3, 2}},
        {{RValue::Real(1), RValue::Real(10)}, V{2, 3}},
        {{RValue::Real(-10)}, V{1, 2, 3}},  // before the start: from element 0
        {{RValue::Real(0), RValue::Real(-5)}, V{1}},
        {{RValue::Real(7)}, V{}},
    };
    for (const auto& row : rows) {
        std::vector<RValue> args = {fv, A({RValue::Real(1), RValue::Real(2), RValue::Real(3)})};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        Call("method_call", args);
        EXPECT_EQ(s_seen, row.expected);
    }
    // The array may be left out, and the method then runs with no arguments.
    Call("method_call", {fv});
    EXPECT_EQ(s_seen, V{});
    ClearReports();
    RValue none;
    Function_CallByIndex(nullptr, nullptr, none, 0, Index("method_call"), nullptr);
    EXPECT_EQ(Reports().at(0), "method_call : wrong number of arguments");
    Call("method_call", {fv, RValue::Real(1)});
    EXPECT_EQ(Reports().back(), "method_call : argument 1 must be an array");

    // The callee grows the array it came from (ASan: its arguments stay valid).
    RValue array = A({RValue::Real(1), RValue::Real(2)});
    s_pushTarget = &array;
    Call("method_call", {fv, array});
    s_pushTarget = nullptr;
    EXPECT_EQ(s_seen, (V{1, 2}));
}

TEST_F(TypesMethods, MethodIndexSelfAndCache)
{
    // Methods without a self are shared: asking twice for the same function gives the same object.
    RValue m1 = Call("method", {RValue::Undefined(), RValue::Real(Index("array_length_1d"))});
    RValue m2 = Call("method", {RValue::Undefined(), RValue::Real(Index("array_length_1d"))});
    EXPECT_EQ(m1.obj, m2.obj);
    RValue index = Call("method_get_index", {m1});
    EXPECT_EQ(int32_t(index.v64 & 0xFFFFFFFF), Index("array_length_1d"));
    // Made from array_length, yet the index that comes back is that of array_length_1d, so the
    // index given to "method" need not be the one read back.
    RValue viaOther = Call("method_get_index", {Call("method", {RValue::Undefined(), RValue::Real(Index("array_length"))})});
    EXPECT_EQ(int32_t(viaOther.v64 & 0xFFFFFFFF), Index("array_length_1d"));
    EXPECT_EQ(Call("method_get_self", {m1}).Kind(), VALUE_UNDEFINED);

    RValue literal;
    Struct_New(&literal);
    RValue bound = Call("method", {literal, RValue::Real(Index("abs"))});
    RValue bound2 = Call("method", {literal, RValue::Real(Index("abs"))});
    // A bound method carries its own self, so each request makes a new object even for the same
    // struct and function.
    EXPECT_NE(bound.obj, bound2.obj);
    RValue self = Call("method_get_self", {bound});
    EXPECT_EQ(self.obj, literal.obj);

    ClearReports();
    Call("method", {RValue::Real(12345678), RValue::Real(Index("abs"))});
    EXPECT_EQ(Reports().at(0), "Unable to find instance for id 12345678");

    // The cache grows past 8 buckets and still finds each method it made.
    std::vector<ZRObjectBase*> made;
    // Uses 40 built-ins with consecutive indexes, from is_bool on, so that each needs an entry of
    // its own.
    for (int32_t i = 0; i < 40; ++i)
        made.push_back(Call("method", {RValue::Undefined(), RValue::Real(Index("is_bool") + i)}).obj);
    EXPECT_GE(MethodCache_Capacity(), 64);
    for (int32_t i = 0; i < 40; ++i)
        EXPECT_EQ(MethodCache_Find(Index("is_bool") + i), made[i]) << i;
    // The index just after the last one made must give null, not a neighbour's entry.
    EXPECT_EQ(MethodCache_Find(Index("is_bool") + 40), nullptr);
}

}  // namespace
