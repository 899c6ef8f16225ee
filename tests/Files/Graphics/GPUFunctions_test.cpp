// The gpu_* built-ins over the render-state cache: the registration list
// against its golden, blend modes and equations, fog, samplers per stage,
// the state map both ways, scissor, the flushes and the misuse reports.
// Headless.
#include "Files/Function/Function_TestSupport.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Object.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"

#include <bit>
#include <fstream>
#include <sstream>

namespace {

using RSM = RenderStateManager;

// The console sink below captures nothing, so the text it appends to is kept in a function-local
// static rather than in the fixture. It outlives a test, which is why SetUp clears it before
// installing the sink.
std::string& ConsoleText()
{
    static std::string text;
    return text;
}

class GPUFunctions : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // Registers the built-ins only when a lookup by name fails, so a table that already holds
        // them from an earlier test does not get a second set.
        if (Index("gpu_get_state") < 0)
            GPU_InitFunctions();
        RenderState_ClearAll();
        RSM::Init();
        ConsoleText().clear();
        Console_SetSink([](unsigned char, const char* text) { ConsoleText() += text; });
    }
    void TearDown() override
    {
        // The sink goes first, so nothing printed during the reset below lands in the collected
        // text.
        Console_SetSink(nullptr);
        // Init keeps states 0, 36 and 37 (the blend ops the tests set).
        RenderState_ClearAll();
        RSM::Init();
        BuiltinTest::TearDown();
    }
    static RValue R(double d) { return RValue::Real(d); }
    // Array elements as doubles. Anything that is not an array, or has no storage, gives an empty
    // vector, so a comparison against expected values fails instead of dereferencing null.
    static std::vector<double> Reals(const RValue& v)
    {
        std::vector<double> out;
        if (v.Kind() == VALUE_ARRAY && v.arr)
            for (int32_t i = 0; i < v.arr->Length(); ++i)
                out.push_back(v.arr->items[i].AsReal());
        return out;
    }
    // Reads the cached word directly, so a setter can be checked without relying on the matching
    // getter.
    static uint32_t State(int32_t s) { return RSM::GetRenderState(s); }
    // The pool index is the low 32 bits of the handle's 64-bit value; the unsigned cast drops the
    // upper half before the index is made signed.
    static CDS_Map* MapOf(const RValue& handle) { return DsMapPool.Get(int32_t(uint32_t(handle.v64))); }
};

TEST_F(GPUFunctions, RegistrationMatchesItsGolden)
{
    std::ifstream file(QF_GRAPHICS_TEST_DIR "/GPUFunctions_golden.txt");
    ASSERT_TRUE(file.good());
    std::string line;
    int32_t row = 0;
    // Each golden line is a name, a space and an argument count, and must equal the entry at the
    // same row. Reordering the registration list therefore fails just as a renamed function or a
    // changed count does.
    while (std::getline(file, line)) {
        const char* name;
        int32_t argc;
        BuiltinRoutine routine;
        ASSERT_TRUE(GPU_FunctionInfo(row, &name, &argc, &routine)) << line;
        EXPECT_EQ(std::string(name) + " " + std::to_string(argc), line) << "row " << row;
        EXPECT_GE(Index(name), 0) << name;
        ++row;
    }
    // The loop ends with the golden, so an entry appended only to the registration list would pass
    // it unnoticed; comparing the function count as well catches that.
    EXPECT_EQ(row, 127);
    EXPECT_EQ(GPU_FunctionCount(), 127);
    // Two names, one routine.
    const char* pairs[][2] = {{"gpu_set_colorwriteenable", "gpu_set_colourwriteenable"},
                              {"gpu_get_colorwriteenable", "gpu_get_colourwriteenable"},
                              {"gpu_set_texfilter", "gpu_set_tex_filter"},
                              {"gpu_set_texfilter_ext", "gpu_set_tex_filter_ext"},
                              {"gpu_get_texrepeat", "gpu_get_tex_repeat"},
                              {"gpu_get_texrepeat_ext", "gpu_get_tex_repeat_ext"}};
    for (auto& p : pairs)
        EXPECT_EQ(Code_FunctionGetBuiltin(Index(p[0]))->routine, Code_FunctionGetBuiltin(Index(p[1]))->routine) << p[0];
}

TEST_F(GPUFunctions, BlendModesAndEquations)
{
    Call("gpu_set_blendmode", {R(4)});
    EXPECT_EQ(CallReal("gpu_get_blendmode", {}), -1);  // the op is not looked at
    for (double mode : {0.0, 1.0, 2.0, 3.0}) {
        Call("gpu_set_blendmode", {R(mode)});
        EXPECT_EQ(CallReal("gpu_get_blendmode", {}), mode);
    }
    // Setting and reading back is not symmetric outside 0 to 3: mode 5 comes back as 1, while mode
    // 4 above came back as -1.
    Call("gpu_set_blendmode", {R(5)});
    EXPECT_EQ(CallReal("gpu_get_blendmode", {}), 1);

    // The order is colour source, colour destination, alpha source, alpha destination, so the
    // srcalpha getter below answers the third value, 4.
    Call("gpu_set_blendmode_ext_sepalpha", {R(2), R(3), R(4), R(5)});
    EXPECT_EQ(Reals(Call("gpu_get_blendmode_ext_sepalpha", {})), (std::vector<double>{2, 3, 4, 5}));
    EXPECT_EQ(State(RS_SEPARATEALPHABLENDENABLE), 1u);
    EXPECT_EQ(CallReal("gpu_get_blendmode", {}), -1);
    EXPECT_EQ(CallReal("gpu_get_blendmode_srcalpha", {}), 4);
    // A single array may replace the two arguments, and entries past the second are ignored: 9 is
    // dropped. The pair also goes to the alpha factors, so the alpha destination becomes 8 and the
    // separate-alpha flag returns to 0.
    Call("gpu_set_blendmode_ext", {A({R(7), R(8), R(9)})});
    EXPECT_EQ(Reals(Call("gpu_get_blendmode_ext", {})), (std::vector<double>{7, 8}));
    EXPECT_EQ(State(RS_DESTBLENDALPHA), 8u);
    EXPECT_EQ(State(RS_SEPARATEALPHABLENDENABLE), 0u);

    // Script equation -> op -> script equation.
    const struct {
        double equation;
        uint32_t op;
        // Script numbers and stored ops differ, so both directions are translated: 2 is stored as
        // op 4 and read back as 2. Equations 0 and 9 are stored as op 0, which reads back as 1.
        double readBack;
    } equations[] = {{0, 0, 1}, {1, 0, 1}, {2, 4, 2}, {3, 1, 3}, {4, 3, 4}, {5, 2, 5}, {9, 0, 1}};
    for (const auto& e : equations) {
        Call("gpu_set_blendequation", {R(e.equation)});
        EXPECT_EQ(State(RS_BLENDOP), e.op) << e.equation;
        EXPECT_EQ(State(RS_BLENDOPALPHA), e.op) << e.equation;
        EXPECT_EQ(CallReal("gpu_get_blendequation", {}), e.readBack) << e.equation;
    }
    Call("gpu_set_blendequation_sepalpha", {R(3), R(5)});
    EXPECT_EQ(Reals(Call("gpu_get_blendequation_sepalpha", {})), (std::vector<double>{3, 5}));
    EXPECT_EQ(State(RS_SEPARATEALPHABLENDENABLE), 1u);
    // Out-of-range values such as mode 5 or equation 9 are accepted silently; they are not misuse.
    EXPECT_TRUE(Reports().empty());
}

// The in-place read answers what the three getters answer, and nothing once
// one of them is replaced.
TEST_F(GPUFunctions, BlendReadInPlaceAgreesWithTheGetters)
{
    // The order matters: enable, mode, then the equation pair. The same array is passed to every
    // in-place read that is expected to succeed.
    const int32_t getters[3] = {Index("gpu_get_blendenable"), Index("gpu_get_blendmode"),
                                Index("gpu_get_blendequation_sepalpha")};
    const struct {
        bool enable;
        double mode;
        double colour, alpha;  // equations
    } cases[] = {{true, 0, 1, 1},  {false, 0, 1, 1}, {true, 1, 1, 1}, {true, 2, 1, 1}, {true, 3, 1, 1},
                 {true, 0, 1, 2}, {true, 0, 3, 1},  {true, 0, 0, 0}, {true, 5, 1, 1}};
    for (const auto& c : cases) {
        Call("gpu_set_blendenable", {RValue::Bool(c.enable)});
        Call("gpu_set_blendmode", {R(c.mode)});
        Call("gpu_set_blendequation_sepalpha", {R(c.colour), R(c.alpha)});
        const std::vector<double> equations = Reals(Call("gpu_get_blendequation_sepalpha", {}));
        // The expected answer is computed from the getters rather than listed in the table, so the
        // test checks agreement and not a second copy of the rules. For {true, 0, 1, 2} the
        // equations read {1, 2}, so the answer is false.
        const bool asked = CallReal("gpu_get_blendenable", {}) != 0 && CallReal("gpu_get_blendmode", {}) == 0 &&
                           equations == std::vector<double>{1, 1};
        // Starts as the opposite of the expected answer, so a read that returns true without
        // writing its result fails.
        bool normalAdd = !asked;
        ASSERT_TRUE(GPU_ReadBlendInPlace(getters, &normalAdd));
        EXPECT_EQ(normalAdd, asked) << c.enable << " " << c.mode << " " << c.colour << " " << c.alpha;
    }
    // Separate factors that are normal for colour only.
    Call("gpu_set_blendmode_ext_sepalpha", {R(5), R(6), R(2), R(6)});
    // Starts true for the same reason: the false expected below has to be written by the call.
    bool normalAdd = true;
    ASSERT_TRUE(GPU_ReadBlendInPlace(getters, &normalAdd));
    EXPECT_FALSE(normalAdd);

    const char* name = nullptr;
    BuiltinRoutine own = nullptr;
    int32_t argc = 0;
    // Keeps the original routine so that it can be put back after the replacement.
    ASSERT_TRUE(Function_GetInfo(getters[1], &name, &own, &argc));
    Function_Replace("gpu_get_blendmode", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(0); });
    EXPECT_FALSE(GPU_ReadBlendInPlace(getters, &normalAdd));
    // Without this the next check could fail to read because of the replacement instead of the -1
    // index, and SetUp does not register again while the names are found.
    Function_Replace("gpu_get_blendmode", own);
    const int32_t outside[3] = {-1, getters[1], getters[2]};
    EXPECT_FALSE(GPU_ReadBlendInPlace(outside, &normalAdd));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GPUFunctions, FogSamplersAndSimpleStates)
{
    // The colour is stored with its top byte set to 0xFF, so 0x00123456 reads back as 0xFF123456.
    Call("gpu_set_fog", {R(1), R(0x00123456), R(5), R(50)});
    EXPECT_EQ(Reals(Call("gpu_get_fog", {})), (std::vector<double>{1, double(0xFF123456u), 5, 50}));
    // Disabling fog changes the enable flag only; the colour, start and end passed along with it
    // are dropped and the earlier values stay.
    Call("gpu_set_fog", {R(0), R(255), R(0), R(100)});
    EXPECT_EQ(Reals(Call("gpu_get_fog", {})), (std::vector<double>{0, double(0xFF123456u), 5, 50}));

    Call("gpu_set_texfilter", {R(0)});
    for (int stage = 0; stage < 8; ++stage)
        EXPECT_EQ(RSM::GetSamplerState(stage, SS_MINFILTER), 0u);
    // Only stage 3 becomes linear. The getter without a stage still answers false, so it does not
    // mean "any stage".
    Call("gpu_set_tex_filter_ext", {R(3), R(1)});
    EXPECT_TRUE(Call("gpu_get_texfilter_ext", {R(3)}).AsBool());
    EXPECT_FALSE(Call("gpu_get_texfilter", {}).AsBool());
    Call("gpu_set_texfilter_ext", {R(9), R(1)});  // no stage 9: nothing
    for (int stage = 0; stage < 8; ++stage)
        EXPECT_EQ(RSM::GetSamplerState(stage, SS_MAGFILTER), stage == 3 ? 1u : 0u);
    EXPECT_EQ(CallReal("gpu_get_tex_max_mip_ext", {R(9)}), -1);
    // Repeat on is stored as address value 0. Stage 5 is read to show that the call without a
    // stage reaches beyond the first one.
    Call("gpu_set_texrepeat", {R(1)});
    EXPECT_EQ(RSM::GetSamplerState(5, SS_ADDRESSV), 0u);
    EXPECT_TRUE(Call("gpu_get_tex_repeat", {}).AsBool());
    Call("gpu_set_tex_mip_bias_ext", {R(2), R(-1.5)});
    EXPECT_EQ(CallReal("gpu_get_tex_mip_bias_ext", {R(2)}), -1.5);
    // Only 1 to 16 is accepted: 0 and 17 each print one console line and leave the 4 in place. The
    // _ext form prints the name without _ext, and neither goes through Reports().
    Call("gpu_set_tex_max_aniso", {R(4)});
    Call("gpu_set_tex_max_aniso", {R(0)});
    Call("gpu_set_tex_max_aniso_ext", {R(1), R(17)});
    EXPECT_EQ(CallReal("gpu_get_tex_max_aniso_ext", {R(1)}), 4);
    EXPECT_EQ(ConsoleText(), "gpu_set_tex_max_aniso() - value must be between 1 and 16\n"
                             "gpu_set_tex_max_aniso() - value must be between 1 and 16\n");

    Call("gpu_set_stencil_pass", {R(3)});
    Call("gpu_set_zwriteenable", {R(0)});
    // A mask above 2^31 has to survive the trip from a script double to an unsigned word.
    Call("gpu_set_stencil_write_mask", {R(0xFFFFFF00u)});
    EXPECT_EQ(RSM::GetRenderState(RS_STENCILWRITEMASK), 0xFFFFFF00u);
    Call("gpu_set_alphatestref", {R(128)});
    Call("gpu_set_sprite_cull", {R(0)});
    EXPECT_EQ(CallReal("gpu_get_stencil_pass", {}), 3);
    EXPECT_EQ(CallReal("gpu_get_zwriteenable", {}), 0);
    EXPECT_EQ(CallReal("gpu_get_alphatestref", {}), 128);
    EXPECT_FALSE(Call("gpu_get_sprite_cull", {}).AsBool());
    // Sprite culling and depth are put back by the test itself, since the fixture's TearDown names
    // neither.
    Call("gpu_set_sprite_cull", {R(1)});
    Call("gpu_set_depth", {R(-40)});
    EXPECT_EQ(CallReal("gpu_get_depth", {}), -40);
    Call("gpu_set_depth", {R(0)});
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GPUFunctions, MisuseReportsAndChangesNothing)
{
    // Reports are matched literally, and some name a different spelling from the one called:
    // gpu_get_tex_max_mip reports gpu_get_texmaxmip.
    const struct {
        const char* name;
        std::vector<RValue> args;
        const char* report;
    } cases[] = {
        {"gpu_set_stencil_pass", {R(9)}, "Invalid argument stencil_op - should be one of the stencilop_* constants"},
        {"gpu_set_stencil_fail", {R(0)}, "Invalid argument stencil_op - should be one of the stencilop_* constants"},
        {"gpu_set_stencil_func", {R(9)}, "Invalid argument cmp_func - should be one of the cmpfunc_* constants"},
        {"gpu_get_stencil_ref", {R(1)}, "gpu_get_stencil_ref() - shouldn't take any arguments"},
        {"gpu_get_blendmode_dest", {R(1)}, "gpu_get_blendmode_dest() - shouldn't take any arguments"},
        {"gpu_get_sprite_cull", {R(1)}, "gpu_get_sprite_cull() - shouldn't take any arguments"},
        {"gpu_get_colourwriteenable", {R(1)}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_set_zfunc", {R(1), R(2)}, "gpu_set_zfunc() - should be passed a single parameter"},
        {"gpu_set_blendmode_ext", {R(1)}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_blendmode_ext", {R(1), R(2), R(3)}, "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext_sepalpha", {A({R(1), R(2), R(3), R(4), R(5)})},
         "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"},
        {"gpu_set_fog", {R(1), R(2)}, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
        {"gpu_set_texfilter_ext", {R(1)}, "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
        {"gpu_get_tex_max_mip", {R(1)}, "gpu_get_texmaxmip() - shouldn't take any parameters"},
        {"gpu_get_tex_mip_filter_ext", {}, "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
        {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map"},
        {"gpu_set_state", {R(123456)}, "gpu_set_state() - ds_map index is invalid"},
    };
    // One snapshot covers the whole table: after all the rejected calls, the render and sampler
    // arrays must still be byte for byte the same.
    const RenderStateData before = g_RenderStates;
    for (const auto& c : cases) {
        // Cleared for each case, so exactly one report must come from this call; the assert on the
        // size also guards the index that follows it.
        ClearReports();
        Call(c.name, c.args);
        ASSERT_EQ(Reports().size(), 1u) << c.name;
        EXPECT_EQ(Reports()[0], c.report);
    }
    EXPECT_EQ(std::memcmp(before.currentRender, g_RenderStates.currentRender, sizeof before.currentRender), 0);
    EXPECT_EQ(std::memcmp(before.currentSampler, g_RenderStates.currentSampler, sizeof before.currentSampler), 0);
}

TEST_F(GPUFunctions, StateMapRestoresEveryStateAndSkipsBadKeys)
{
    // A state unlike the defaults in every keyed render state and sampler.
    const int32_t keyed[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    // Values are distinct, state 1 getting 3 and state 35 getting 37, so two keys swapped on the
    // way out or back would show.
    for (int32_t s : keyed)
        RSM::SetRenderState(s, uint32_t(s + 2));
    RSM::SetRenderState(RS_STENCILMASK, 0xFFFFFFFEu);  // words above 2^31 come back whole
    RSM::SetRenderState(RS_FOGCOLOR, 0xFF123456u);
    // Float states are kept as the bits of a float in the 32-bit word. 2.5 and -7.25 are exact in
    // binary, so the byte comparison later needs no tolerance.
    RSM::SetRenderState(RS_FOGSTART, std::bit_cast<uint32_t>(2.5f));
    RSM::SetRenderState(RS_FOGEND, std::bit_cast<uint32_t>(-7.25f));
    for (int stage = 0; stage < 8; ++stage)
        for (int kind = 0; kind < 10; ++kind) {
            // Kinds 5 to 7 hold float bits, the others plain integers: stage 2 gets -1.0 for kind
            // 6 and 7 for kind 1. Within a kind no two stages share a value, so a mixed-up stage
            // is noticed.
            const bool isFloat = kind >= 5 && kind <= 7;
            RSM::SetSamplerState(stage, kind,
                                 isFloat ? std::bit_cast<uint32_t>(float(stage) - 0.5f * kind) : uint32_t(stage * 3 + kind));
        }
    const RenderStateData wanted = g_RenderStates;
    RValue map = Call("gpu_get_state", {});
    ASSERT_NE(MapOf(map), nullptr);
    EXPECT_EQ(MapOf(map)->Size(), 106);

    // Resets the cache first, so that the match below can only come from the map.
    RSM::Init();
    Call("gpu_set_state", {map});
    EXPECT_EQ(std::memcmp(wanted.currentRender, g_RenderStates.currentRender, sizeof wanted.currentRender), 0);
    EXPECT_EQ(std::memcmp(wanted.currentSampler, g_RenderStates.currentSampler, sizeof wanted.currentSampler), 0);

    // Only a prefix followed by a stage sets a sampler.
    CDS_Map* m = MapOf(map);
    m->Clear();
    // Each key is bad in its own way: a stage past 7, a sign, no stage at all, a character after
    // the digits, and an unknown name.
    for (const char* key : {"magfilter12", "minfilter-1", "minfilter", "minfilter3x", "nosuchstate"})
        m->AddPair(key, 77);
    RSM::Init();
    const RenderStateData reset = g_RenderStates;
    Call("gpu_set_state", {map});
    EXPECT_EQ(std::memcmp(reset.currentRender, g_RenderStates.currentRender, sizeof reset.currentRender), 0);
    EXPECT_EQ(std::memcmp(reset.currentSampler, g_RenderStates.currentSampler, sizeof reset.currentSampler), 0);
    // The bad keys are still in the map, so this also shows that they do not stop the good ones
    // from being applied.
    m->AddPair("maxaniso7", 3);
    m->AddPair("stencilref", 9);
    m->AddPair("mipenable07", 5);  // digits name the stage, leading zeros too
    Call("gpu_set_state", {map});
    EXPECT_EQ(RSM::GetSamplerState(7, SS_MIPENABLE), 5u);
    EXPECT_EQ(RSM::GetSamplerState(7, SS_MAXANISO), 3u);
    EXPECT_EQ(State(RS_STENCILREF), 9u);
    EXPECT_TRUE(Reports().empty());
    // gpu_get_state made this map in the pool, so the test has to destroy it by index.
    DsMap_DestroyIndex(int32_t(uint32_t(map.v64)));
}

TEST_F(GPUFunctions, PushPopScissorAndFlushes)
{
    Call("gpu_push_state", {});
    Call("gpu_set_cullmode", {R(2)});
    Call("gpu_pop_state", {});
    EXPECT_EQ(CallReal("gpu_get_cullmode", {}), 0);

    Call("gpu_set_scissor", {R(1), R(2), R(30), R(40)});
    RValue missing;
    // The object returned is the one held by `missing`, so fields added through it later are seen
    // when the same value is passed again.
    ZRObjectBase* o = Value_MakeStruct(&missing);
    o->SetRealByName("x", 5, 7);
    o->SetRealByName("y", 6, 7);
    o->SetRealByName("w", 7, 7);
    // With "h" absent the call changes nothing, not even the three fields present: the scissor
    // stays 1, 2, 30, 40, and no report is made.
    Call("gpu_set_scissor", {missing});
    GRScissor s = GR_GetScissor();
    EXPECT_EQ(s.x, 1);
    EXPECT_EQ(s.height, 40);
    o->SetRealByName("h", 8, 7);
    Call("gpu_set_scissor", {missing});
    RValue back = Call("gpu_get_scissor", {});
    ASSERT_EQ(back.Kind(), VALUE_OBJECT);
    EXPECT_EQ(back.obj->FindSlotByName("x")->AsReal(), 5);
    EXPECT_EQ(back.obj->FindSlotByName("h")->AsReal(), 8);

    // Emptied first, so that entry 0 is the flush's own message.
    Debug_ClearQueuedOutput();
    EXPECT_EQ(CallReal("draw_texture_flush", {}), 0);
    ASSERT_EQ(Debug_QueuedOutputCount(), 1);
    EXPECT_STREQ(Debug_QueuedOutput(0).text, "Flushed all textures");
    EXPECT_EQ(Debug_QueuedOutput(0).kind, 4);
    EXPECT_EQ(CallReal("draw_flush", {}), 0);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
