// The colour-write built-ins over the render-state cache: both spellings,
// the four-flag and the array form, the read-back array and the misuse
// reports. Headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"

namespace {

// Calls the colour-write setters and getters by name and compares the render-state mask and the
// array read back with expected rows. The fixture registers the built-ins when absent, resets the
// render state, then installs an error hook that appends to this list. The hook is a captureless
// lambda, so the list must be reachable without a fixture pointer. Reports pile up within a test,
// so a row that counts them clears the list first.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

struct ColourWrite : testing::Test {
    void SetUp() override
    {
        // The lookup answers below zero for an unknown name, so registration is skipped when the
        // built-ins are already there.
        if (Code_FunctionFindBuiltin("gpu_set_colorwriteenable") < 0)
            GPU_InitFunctions();
        RenderState_ClearAll();
        RenderStateManager::Init();
        Reports().clear();
        Error_SetHook([](const char* text) { Reports().emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetHook(nullptr);
        RenderStateManager::Init();
    }
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        // The call takes pointers to its arguments. These point into args, which must not be
        // resized before the call returns.
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        const int32_t index = Code_FunctionFindBuiltin(name);
        EXPECT_GE(index, 0) << name;
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), index, pointers.data());
        return result;
    }
    static RValue R(double d) { return RValue::Real(d); }
    static RValue Array(std::vector<RValue> items)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : items)
            pointers.push_back(&a);
        RValue v;
        ValueArray_FromValues(&v, nullptr, int32_t(items.size()), pointers.data());
        return v;
    }
    static std::vector<double> Flags(const RValue& v)
    {
        std::vector<double> out;
        // Anything but an array gives an empty list, which then fails the comparison with the four
        // expected flags.
        if (v.Kind() != VALUE_ARRAY || !v.arr)
            return out;
        for (int32_t i = 0; i < v.arr->Length(); ++i)
            out.push_back(v.arr->items[i].AsReal());
        return out;
    }
    static uint32_t Mask() { return RenderStateManager::GetRenderState(RS_COLORWRITEENABLE); }
};

TEST_F(ColourWrite, FlagsAndArraysSetTheMaskBothSpellingsReadItBack)
{
    struct Case {
        const char* setter;
        std::vector<RValue> args;
        uint32_t mask;
        std::vector<double> flags;
    };
    // The four flags weigh 1, 2, 4 and 8 in argument order, so {0, 1, 0, 1} gives 2 + 8 = 10. A
    // flag of 0.6 counts as on and reads back as 1. In the last two rows a single array argument
    // holds the four flags.
    const Case cases[] = {
        {"gpu_set_colorwriteenable", {R(1), R(1), R(1), R(0)}, 7, {1, 1, 1, 0}},
        {"gpu_set_colourwriteenable", {R(0), R(1), R(0), R(1)}, 10, {0, 1, 0, 1}},
        {"gpu_set_colorwriteenable", {RValue::Bool(true), R(0), R(0), R(0.6)}, 9, {1, 0, 0, 1}},
        {"gpu_set_colourwriteenable", {Array({R(0), R(0), R(1), R(0)})}, 4, {0, 0, 1, 0}},
        {"gpu_set_colorwriteenable", {Array({R(1), R(1), R(1), R(1)})}, 15, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        Call(c.setter, c.args);
        EXPECT_EQ(Mask(), c.mask) << c.setter;
        EXPECT_EQ(Flags(Call("gpu_get_colorwriteenable", {})), c.flags) << c.setter;
        EXPECT_EQ(Flags(Call("gpu_get_colourwriteenable", {})), c.flags) << c.setter;
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ColourWrite, MisuseIsReportedAndLeavesTheMask)
{
    // The mask starts at 1 + 4 = 5, which no misuse row would give if its flags were written: two
    // ones make 3 and three make 7.
    Call("gpu_set_colorwriteenable", {R(1), R(0), R(1), R(0)});
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* report;
    };
    // Both setter spellings report under the colour name, and the getter's report ends in _r, so
    // the expected text is spelled out per row.
    const Case cases[] = {
        {"gpu_set_colorwriteenable", {R(1), R(1)}, "gpu_set_colourwriteenable() - should be passed four parameters"},
        {"gpu_set_colourwriteenable", {}, "gpu_set_colourwriteenable() - should be passed four parameters"},
        {"gpu_set_colorwriteenable", {Array({R(1), R(1), R(1)})},
         "gpu_set_colourwriteenable() - invalid array (must be 4 values)"},
        {"gpu_set_colorwriteenable", {Array({R(1), R(1), R(1), R(1), R(1)})},
         "gpu_set_colourwriteenable() - invalid array (must be 4 values)"},
        {"gpu_get_colorwriteenable", {R(1)}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
    };
    for (const Case& c : cases) {
        Reports().clear();
        Call(c.name, c.args);
        // Stops the test unless there is exactly one report, since the next line reads element 0.
        ASSERT_EQ(Reports().size(), 1u) << c.name;
        EXPECT_EQ(Reports()[0], c.report);
        EXPECT_EQ(Mask(), 5u) << c.name;
    }
}

}  // namespace
