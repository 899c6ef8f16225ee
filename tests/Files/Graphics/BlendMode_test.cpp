// gpu_set_blendmode over the render-state cache: each mode's factors and
// operation for colour and alpha alike, separate alpha switched off.
#include <gtest/gtest.h>

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"

#include <vector>

namespace {

// The render-state cache is static and shared by every test in the process, so the fixture brings
// it to the initial state both before and after each test.
struct BlendMode : testing::Test {
    void SetUp() override
    {
        // Registered built-ins outlive a single test, so the lookup keeps them from being
        // registered again for the next one.
        if (Code_FunctionFindBuiltin("gpu_set_blendmode") < 0)
            GPU_InitFunctions();
        RenderState_ClearAll();
        RenderStateManager::Init();
    }
    void TearDown() override
    {
        // Init keeps states 0, 36 and 37 (the blend ops the tests set).
        RenderState_ClearAll();
        RenderStateManager::Init();
    }
};

TEST_F(BlendMode, EachModeSetsFactorsAndOperationForColourAndAlpha)
{
    // One expected triple serves both colour and alpha. Mode 9 expects the row of mode 0, which is
    // how a number outside the known modes is treated.
    const struct {
        double mode;
        uint32_t source, destination, op;
    } cases[] = {
        {0, 5, 6, 0}, {1, 5, 2, 0}, {2, 5, 4, 0}, {3, 1, 4, 0}, {4, 2, 2, 3}, {5, 5, 2, 2}, {9, 5, 6, 0},
    };
    const int32_t index = Code_FunctionFindBuiltin("gpu_set_blendmode");
    ASSERT_GE(index, 0);
    for (const auto& c : cases) {
        // Separate alpha is switched on first, so the 0 checked below can come only from the call
        // itself.
        RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
        RValue mode = RValue::Real(c.mode), result;
        // Built-ins called by index take an array of pointers to values, not an array of values.
        RValue* args[] = {&mode};
        Function_CallByIndex(nullptr, nullptr, result, 1, index, args);
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_SRCBLEND), c.source) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLEND), c.destination) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_BLENDOP), c.op) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_SRCBLENDALPHA), c.source) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLENDALPHA), c.destination) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_BLENDOPALPHA), c.op) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_SEPARATEALPHABLENDENABLE), 0u) << c.mode;
    }
}

}  // namespace

namespace {

// Calls a built-in by name with real arguments and returns its result, going through the same
// entry point as the test above.
RValue CallGpu(const char* name, std::initializer_list<double> values)
{
    const int32_t index = Code_FunctionFindBuiltin(name);
    EXPECT_GE(index, 0) << name;
    std::vector<RValue> args;
    for (double v : values)
        args.push_back(RValue::Real(v));
    // The pointers are gathered in a second pass, once args has stopped growing: push_back may
    // move the elements, and addresses taken in the first loop would then dangle.
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result;
    Function_CallByIndex(nullptr, nullptr, result, int(args.size()), index, pointers.data());
    return result;
}

TEST_F(BlendMode, FactorsEquationsAndTheModeReadBack)
{
    // Two factors set the colour and the alpha pair alike. No mode uses the pair 1 and 1, so the
    // mode reads back as -1.
    CallGpu("gpu_set_blendmode_ext", {1, 1});
    for (RenderStateId s : {RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA})
        EXPECT_EQ(RenderStateManager::GetRenderState(s), 1u);
    EXPECT_EQ(CallGpu("gpu_get_blendmode", {}).AsReal(), -1);
    // The stored operation is not the number passed in: equation 1 is stored as 0 and equation 2
    // as 4. Different values for colour and alpha need separate alpha blending, so it is switched
    // on.
    CallGpu("gpu_set_blendequation_sepalpha", {1, 2});
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_BLENDOP), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_BLENDOPALPHA), 4u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SEPARATEALPHABLENDENABLE), 1u);
    // One equation, 3, is stored as 1 for both parts and switches separate alpha off again,
    // undoing the previous call.
    CallGpu("gpu_set_blendequation", {3});
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_BLENDOP), 1u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_BLENDOPALPHA), 1u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SEPARATEALPHABLENDENABLE), 0u);
    // Modes 0 to 3 read back; 4 and 5 do not name themselves.
    const struct {
        // Mode 5 shares the factors 5 and 2 with mode 1 and so reads back as 1, while the factors
        // 2 and 2 of mode 4 give -1. Setting -1 falls back to mode 0.
        double set, get;
    } modes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, -1}, {5, 1}, {-1, 0}};
    for (const auto& m : modes) {
        CallGpu("gpu_set_blendmode", {m.set});
        EXPECT_EQ(CallGpu("gpu_get_blendmode", {}).AsReal(), m.get) << m.set;
    }
}

}  // namespace
