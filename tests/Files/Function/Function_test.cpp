// The method, text-conversion and array-owner built-ins.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_String.h"
#include "Platform/MemoryManager.h"
#include "Platform/Nursery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests the built-ins that make method values, turn values into text and set the array owner,
// mostly by calling their routines directly with an argument array. The fixture redirects error
// reports into this list, so a test can demand an exact message or silence; the hook captures
// nothing, hence a variable at file level. SetUp also registers the built-ins that the tests look
// up by name, and TearDown puts the previous hook back.
std::vector<std::string> g_reports;

class Builtins : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        m_hook = Error_SetHook([](const char* t) { g_reports.emplace_back(t); });
        // Registered built-ins outlast a single test, so each name is looked up first and added
        // only when the lookup gives a negative index.
        if (Code_FunctionFindBuiltin("sqrt_stub") < 0)
            Function_Add("sqrt_stub", [](RValue&, CInstance*, CInstance*, int, RValue*) {}, 1, false);
        if (Code_FunctionFindBuiltin("@@string@@") < 0)
            Math_RegisterFunctions();
    }
    void TearDown() override
    {
        Error_SetHook(m_hook);
        Nursery_Reset();
    }
    static RValue Str(const char* t)
    {
        RValue v;
        Value_InitString(&v, t);
        return v;
    }
    static std::string Format(const char* format, std::vector<const char*> texts, bool unescape)
    {
        char* r = Text_FormatPlaceholders(format, texts.data(), static_cast<int32_t>(texts.size()), unescape);
        // The formatter's result belongs to the caller: it is copied before MemoryManager_Free,
        // after which r must not be read.
        std::string s = r;
        MemoryManager_Free(r);
        return s;
    }

private:
    ErrorHook m_hook = nullptr;
};

TEST_F(Builtins, MethodOfAnIndexIsCachedWhenUnbound)
{
    const int32_t index = Code_FunctionFindBuiltin("sqrt_stub");
    // The first argument is the self to bind and the second the function; undefined binds nothing,
    // so one object can serve every such call for this index.
    RValue args[2] = {RValue::Undefined(), RValue::Real(index)};
    RValue first, second;
    F_method(first, nullptr, nullptr, 2, args);
    F_method(second, nullptr, nullptr, 2, args);
    ASSERT_EQ(first.kind, static_cast<uint32_t>(VALUE_OBJECT));
    ASSERT_NE(first.obj, nullptr);
    EXPECT_EQ(first.obj, second.obj);
    EXPECT_EQ(static_cast<CScriptRef*>(first.obj)->builtinRoutine, Code_FunctionGetBuiltin(index)->routine);

    // Bound to a struct: a new object each time, holding the self.
    RValue self;
    ZRObjectBase* object = Value_MakeStruct(&self);
    RValue bound[2] = {self, RValue::Real(index)};
    RValue b1, b2;
    F_method(b1, nullptr, nullptr, 2, bound);
    F_method(b2, nullptr, nullptr, 2, bound);
    EXPECT_NE(b1.obj, b2.obj);
    EXPECT_NE(b1.obj, first.obj);
    EXPECT_EQ(static_cast<CScriptRef*>(b1.obj)->boundSelf.obj, object);

    // A method value without a script is handed back unchanged.
    RValue again[2] = {RValue::Undefined(), first};
    RValue same;
    F_method(same, nullptr, nullptr, 2, again);
    EXPECT_EQ(same.obj, first.obj);
    EXPECT_TRUE(g_reports.empty());
    // Only the bound methods and the struct are deleted. The unbound method is cached, and a later
    // call for the same index would hand it out again.
    delete b1.obj;
    delete b2.obj;
    delete object;
}

TEST_F(Builtins, MethodWithAMissingInstanceReports)
{
    RValue args[2] = {RValue::Real(12345678), RValue::Real(0)};
    RValue result = RValue::Undefined();
    F_method(result, nullptr, nullptr, 2, args);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Unable to find instance for id 12345678");
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    g_reports.clear();
    RValue none[2] = {RValue::Real(-16), RValue::Real(-1)};
    F_method(result, nullptr, nullptr, 2, none);  // -16 binds nothing quietly; -1 gives undefined
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
}

TEST_F(Builtins, PlaceholderFormatter)
{
    EXPECT_EQ(Format("a{0}b{1}{0}", {"X", "Y"}, true), "aXbYX");
    // Only indexes 0 and 1 have a text, so a placeholder past the end stays as written.
    EXPECT_EQ(Format("{2}", {"X", "Y"}, true), "{2}");
    EXPECT_EQ(Format("{{x}}", {"X"}, true), "{x}");
    EXPECT_EQ(Format("{{x}}", {"X"}, false), "{{x}}");
    EXPECT_EQ(Format("{{", {}, true), "{{");
    // With unescaping, the doubled braces collapse first and the 0 between them is plain text.
    // Without it, the inner {0} is replaced by 4 and the outer braces remain.
    EXPECT_EQ(Format("{{0}}", {"4"}, true), "{0}");
    EXPECT_EQ(Format("{{0}}", {"4"}, false), "{4}");
    EXPECT_EQ(Format("caf\xC3\xA9 {0}", {"ok"}, false), "caf\xC3\xA9 ok");
    // 1001 texts make 1000 the last valid index, which checks that a four-digit placeholder is
    // read whole.
    std::vector<const char*> many(1001, "n");
    many[1000] = "last";
    EXPECT_EQ(Format("<{1000}>", many, false), "<last>");
    EXPECT_EQ(Format(nullptr, {"X"}, false), "");
}

TEST_F(Builtins, StringConversion)
{
    RValue result;
    RValue five[2] = {RValue::Real(5), Str("x")};
    F_string_internal(result, nullptr, nullptr, 2, five);
    EXPECT_STREQ(Value_StringText(&result), "5");  // further arguments ignored

    RValue only[1] = {Str("alone {0}")};
    // A lone string is returned without formatting, so its {0} survives and no new record is made.
    F_string_internal(result, nullptr, nullptr, 1, only);
    EXPECT_EQ(result.str, only[0].str);  // the same record

    RValue format[3] = {Str("{0}-{1}"), RValue::Real(4), Str("x")};
    F_string_internal(result, nullptr, nullptr, 3, format);
    EXPECT_STREQ(Value_StringText(&result), "4-x");

    // Compiled template strings go through the registered "@@string@@".
    RValue* pointers[3] = {&format[0], &format[1], &format[2]};
    RValue templated = RValue::Real(1);
    // The result starts as real 1, so the text read below can only come from this call.
    String_FromValues(nullptr, nullptr, &templated, 3, pointers);
    EXPECT_STREQ(Value_StringText(&templated), "4-x");
    EXPECT_EQ(format[0].str->count, 1);  // the values were borrowed
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(Builtins, ArraySetOwner)
{
    // The owner is shared by the whole process, so it is put back at the end for later tests.
    const uint64_t saved = CurrentArrayOwner;
    // The value needs 33 bits; cut to 32 it would read 0x23456789 and fail the comparison.
    RValue owner[1] = {RValue::Int64(0x123456789ll)};
    RValue result;
    F_array_set_owner(result, nullptr, nullptr, 1, owner);
    EXPECT_EQ(CurrentArrayOwner, 0x123456789ull);
    Code_SetCurrentArrayOwner(saved);
}

}  // namespace
