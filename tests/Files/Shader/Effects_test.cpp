// Effect objects and the fx and layer-effect built-ins, over a filter whose
// shader comes from a small SHDR chunk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/ShaderEffects/Shader_Effects.h"
#include "Files/Shader/Shader_Load.h"
#include "Platform/Nursery.h"

namespace {

// The hook lambda in SetUp captures nothing, so the reports it collects have to live outside the
// fixture. SetUp empties the list, which lets a test assert that nothing was reported.
std::vector<std::string> g_reports;

// Fixture with one shader, sh_glow, and two filters that target it: _filter_glow with two
// parameters and _filter_bare with none. The tests reach the built-ins by name through Call, so
// argument checks and return values are tested as a script would meet them.
struct Effects : NullDevice {
    ErrorHook hook = nullptr;
    CRoom room;
    // Kept as a member because Shader_Load gets pointers into it; they stay valid for the whole
    // test as long as the vector is not changed.
    std::vector<uint8_t> image;

    void SetUp() override
    {
        NullDevice::SetUp();
        g_reports.clear();
        // The hook that was installed before is kept, so that TearDown can put it back.
        hook = Error_SetHook([](const char* t) { g_reports.emplace_back(t); });
        // Built-ins stay registered from one test to the next, so each group is added only when a
        // probe name from it is not found.
        if (Code_FunctionFindBuiltin("is_bool") < 0)
            Math_RegisterFunctions();
        if (Code_FunctionFindBuiltin("fx_create") < 0)
            Resource_RegisterFunctions();
        DataWriter::ShaderEntry shader;
        shader.name = "sh_glow";
        shader.vertex.code = "#version 330 core\nvoid main() {}\n";
        shader.pixel.code = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
        DataWriter w;
        w.WriteSHDR({shader});
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        // A failed ASSERT leaves SetUp at once. GoogleTest then skips the test body but still runs
        // TearDown, so TearDown has to cope with a setup that stopped here.
        ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SHDR", &body, &length));
        ASSERT_TRUE(Shader_Load(body, length, image.data(), image.size()));

        EffectDefinition glow;
        glow.name = "_filter_glow";
        glow.kind = EFFECT_KIND_FILTER;
        glow.target = "sh_glow";
        EffectParameter strength;
        strength.name = "g_Strength";
        strength.type = EFFECT_PARAM_FLOAT;
        strength.elements = 1;
        strength.hasDefaults = true;
        strength.defaults = {0.5};
        EffectParameter tint;
        tint.name = "g_Tint";
        tint.type = EFFECT_PARAM_FLOAT;
        // Four elements but only three defaults: the fourth has to be filled in, and
        // CreateAndParameters expects it to read as 0.
        tint.elements = 4;
        tint.hasDefaults = true;
        tint.defaults = {1, 1, 1};
        glow.params = {strength, tint};
        EffectsManager::RegisterDefinition("_filter_glow", std::move(glow));
        // A filter without parameters over the same shader.
        EffectDefinition bare;
        bare.name = "_filter_bare";
        bare.kind = EFFECT_KIND_FILTER;
        bare.target = "sh_glow";
        EffectsManager::RegisterDefinition("_filter_bare", std::move(bare));
        // The current room is global state that now points at a fixture member, so TearDown must
        // unset it before the fixture is destroyed.
        Room_SetCurrent(&room, 0);
    }
    void TearDown() override
    {
        // Undoes SetUp while the objects still exist: the room is deselected before its layers go,
        // and the base fixture, which was set up first, is torn down last.
        Room_SetCurrent(nullptr, -1);
        room.ClearLayers();
        EffectsManager::ClearDefinitions();
        Shader_FreeAll();
        Error_SetHook(hook);
        Nursery_Reset();
        NullDevice::TearDown();
    }
    static RValue Str(const char* t)
    {
        RValue v;
        Value_InitString(&v, t);
        return v;
    }
    static RValue R(double d) { return RValue::Real(d); }
    // Calls a built-in by name. The arguments are taken by value, so the pointers handed on refer
    // to this call's own copies and a built-in that writes to them cannot alter the caller's
    // values.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        // The loop variable must be a reference: with a copy, each stored address would be that of
        // a temporary that is gone after the pass.
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), Code_FunctionFindBuiltin(name),
                             pointers.empty() ? nullptr : pointers.data());
        return result;
    }
};

TEST_F(Effects, CreateAndParameters)
{
    // An effect name that cannot be created gives -1 without a report, unlike a wrong argument
    // count, which ArgumentReports covers.
    EXPECT_EQ(Call("fx_create", {Str("_filter_nothing_here")}).AsReal(), -1.0);
    EXPECT_EQ(Call("fx_create", {Str("effect_scripted")}).AsReal(), -1.0);
    EXPECT_TRUE(g_reports.empty());

    RValue fx = Call("fx_create", {Str("_filter_glow")});
    ASSERT_NE(EffectInstance_FromValue(fx), nullptr);
    RValue name = Call("fx_get_name", {fx});
    EXPECT_STREQ(Value_StringText(&name), "_filter_glow");

    // Defaults: one value, and an array padded with zeros.
    EXPECT_EQ(Call("fx_get_parameter", {fx, Str("g_Strength")}).AsReal(), 0.5);
    RValue tint = Call("fx_get_parameter", {fx, Str("g_Tint")});
    ASSERT_EQ(tint.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(tint.arr->length, 4);
    EXPECT_EQ(tint.arr->items[3].AsReal(), 0.0);
    EXPECT_EQ(Call("fx_get_parameter", {fx, Str("g_Missing")}).AsReal(), -1.0);

    // The values after the parameter's name fill its elements in order, so 0.3, the third value,
    // is read back from items[2].
    Call("fx_set_parameter", {fx, Str("g_Tint"), R(0.1), R(0.2), R(0.3), R(0.4)});
    tint = Call("fx_get_parameter", {fx, Str("g_Tint")});
    ASSERT_EQ(tint.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(tint.arr->length, 4);
    EXPECT_EQ(tint.arr->items[2].AsReal(), 0.3);
    Call("fx_set_parameter", {fx, Str("g_Strength"), R(2)});
    // A parameter with one element comes back as a plain number, not as an array of length 1.
    const RValue strength = Call("fx_get_parameter", {fx, Str("g_Strength")});
    EXPECT_EQ(strength.Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(strength.AsReal(), 2.0);

    RValue names = Call("fx_get_parameter_names", {fx});
    ASSERT_EQ(names.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(names.arr->length, 2);
    EXPECT_STREQ(Value_StringText(&names.arr->items[1]), "g_Tint");
    RValue bare = Call("fx_create", {Str("_filter_bare")});
    // With no parameters the answer is the number -1, not an empty array, so a caller has to check
    // the kind before indexing.
    EXPECT_EQ(Call("fx_get_parameter_names", {bare}).AsReal(), -1.0);

    RValue all = Call("fx_get_parameters", {fx});
    ASSERT_EQ(all.Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_STREQ(all.obj->className, "EffectParameterObject");
    // The struct is edited through its slot and then handed back whole. The parameter stood at 2
    // before, so reading 7 shows that the edit reached the effect.
    all.obj->SlotByName("g_Strength")->AssignReal(7.0);
    Call("fx_set_parameters", {fx, all});
    EXPECT_EQ(Call("fx_get_parameter", {fx, Str("g_Strength")}).AsReal(), 7.0);

    EXPECT_EQ(Call("fx_get_single_layer", {fx}).AsReal(), 0.0);
    Call("fx_set_single_layer", {fx, RValue::Bool(true)});
    EXPECT_EQ(Call("fx_get_single_layer", {fx}).AsReal(), 1.0);
    // A host without the member: 0.
    EffectInstance_FromValue(bare)->host->SlotByName(kEffectSingleLayerMember)->MakeUnset();
    EXPECT_EQ(Call("fx_get_single_layer", {bare}).AsReal(), 0.0);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(Effects, ArgumentReports)
{
    // One faulty call with the value it must return and the exact text it must report.
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        double result;
        const char* report;
    };
    // The fallback value differs between built-ins: mostly -1, but 0 for fx_get_single_layer and 1
    // for layer_fx_is_enabled, which counts as enabled when it cannot tell.
    const std::vector<Case> cases = {
        {"fx_create", {}, -1, "fx_create() - wrong number of arguments"},
        {"fx_get_name", {R(3)}, -1, "fx_get_name() - parameter should be an FX object"},
        {"fx_get_parameter", {R(3), Str("x")}, -1, "fx_get_parameter() - first parameter should be an FX object"},
        {"fx_get_single_layer", {R(3)}, 0, "fx_get_single_layer() - parameter should be an FX object"},
        {"fx_set_parameter", {R(3), Str("x")}, -1, "fx_set_parameter() - wrong number of arguments"},
        {"fx_set_parameters", {R(3), R(4)}, -1, "fx_set_parameters() - first parameter should be an FX object"},
        {"layer_set_fx", {Str("a")}, -1, "layer_set_fx() - wrong number of arguments"},
        {"layer_set_fx", {Str("a"), R(1)}, -1, "layer_set_fx() - second parameter should be an FX object"},
        {"layer_fx_is_enabled", {}, 1, "layer_fx_is_enabled() - wrong number of arguments"},
    };
    for (const Case& c : cases) {
        g_reports.clear();
        EXPECT_EQ(Call(c.builtin, c.args).AsReal(), c.result) << c.builtin;
        // Exactly one report is required, and the ASSERT also protects the index on the next line
        // when there is none.
        ASSERT_EQ(g_reports.size(), 1u) << c.builtin;
        EXPECT_EQ(g_reports[0], c.report);
    }
    g_reports.clear();
    // A real effect is needed here: with a number in first place, the first-parameter check would
    // answer before the second argument is looked at.
    RValue fx = Call("fx_create", {Str("_filter_glow")});
    Call("fx_set_parameters", {fx, R(1)});
    EXPECT_EQ(g_reports, std::vector<std::string>{"fx_set_parameters() - second parameter should be a parameter struct"});
}

TEST_F(Effects, LayerEffects)
{
    CLayer* layer = room.CreateLayer(100, "Background");
    ASSERT_NE(layer, nullptr);
    // A layer name that is not found also answers 1, and the empty report list at the end shows
    // that this is silent.
    EXPECT_EQ(Call("layer_fx_is_enabled", {Str("no such layer")}).AsReal(), 1.0);
    EXPECT_EQ(Call("layer_get_fx", {Str("background")}).AsReal(), -1.0);

    RValue fx = Call("fx_create", {Str("_filter_glow")});
    Call("layer_set_fx", {Str("Background"), fx});
    // The same layer is addressed a second time, now by a reference holding its id. The room must
    // still list it once in fxLayers.
    Call("layer_set_fx", {RValue::Ref(0x8000006, layer->id), fx});
    EXPECT_EQ(room.fxLayers, std::vector<int32_t>{layer->id});
    // Layer names match without regard to case, and the result is the same instance that was set,
    // not a copy of it.
    RValue got = Call("layer_get_fx", {Str("BACKGROUND")});
    EXPECT_EQ(EffectInstance_FromValue(got), EffectInstance_FromValue(fx));
    EXPECT_NE(layer->scriptHandle, nullptr);

    Call("layer_enable_fx", {Str("Background"), RValue::Bool(false)});
    // Disabling leaves the effect on the layer; removing it is the job of layer_clear_fx below.
    EXPECT_EQ(Call("layer_fx_is_enabled", {Str("Background")}).AsReal(), 0.0);

    Call("layer_clear_fx", {Str("Background")});
    // Clearing has to undo both sides: the room's list of layers with effects and the value held
    // by the layer itself.
    EXPECT_TRUE(room.fxLayers.empty());
    EXPECT_EQ(Call("layer_get_fx", {Str("Background")}).AsReal(), -1.0);
    EXPECT_EQ(layer->effect.Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_TRUE(g_reports.empty());
}

}  // namespace
