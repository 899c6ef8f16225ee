// Shared fixture of the built-in tests: the math category registered once
// per process, every report recorded, and calls by name through the call
// layer as compiled code makes them.
#pragma once

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Categories.h"
#include "Platform/Nursery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<std::string>& BuiltinReports()
{
    static std::vector<std::string> reports;
    return reports;
}

class BuiltinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuiltinReports().clear();
        Code_ResetState();  // tests that change the epsilon need not restore it
        m_hook = Error_SetHook([](const char* t) { BuiltinReports().emplace_back(t); });
        if (Code_FunctionFindBuiltin("is_bool") < 0)
            Math_RegisterFunctions();
    }
    void TearDown() override
    {
        Error_SetHook(m_hook);
        Code_ResetState();
        Nursery_Reset();
    }

    static const std::vector<std::string>& Reports() { return BuiltinReports(); }
    static void ClearReports() { BuiltinReports().clear(); }
    static RValue Str(const char* t)
    {
        RValue v;
        Value_InitString(&v, t);
        return v;
    }
    static int32_t Index(const char* name) { return Code_FunctionFindBuiltin(name); }
    // An array of the values, in order.
    static RValue A(std::vector<RValue> values)
    {
        RValue a;
        Value_MakeArray(&a);
        int32_t i = 0;
        for (RValue& v : values)
            ValueArray_Put(&a, &v, nullptr, i++);
        return a;
    }
    // The built-in by name with the given arguments, through Function_CallByIndex.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, static_cast<int>(args.size()), Index(name),
                             pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    static double CallReal(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_REAL)) << name;
        return r.real;
    }

private:
    ErrorHook m_hook = nullptr;
};
