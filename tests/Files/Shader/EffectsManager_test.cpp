// The effects manager on the recording device: definition texts and the
// FEDS chunk, binding room layers at game start, the per-frame step, the
// pool of temporary surfaces and the filter's state bookkeeping when the
// device refuses its surface.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/ShaderEffects/Shader_Effects.h"
#include "Files/Shader/Shader_Load.h"
#include "Platform/Nursery.h"
#include "Shim/D3D11/D3D11_Null.h"

namespace {

// Exercises the effects manager without a GPU, by its bookkeeping instead of by pixels. SetUp
// routes error reports and console text into globals, loads a data image with one small shader and
// installs a fresh global object. Tests then parse or load definitions, bind effects to the layers
// of a room, and alternate StepEffects, which advances the frame, with filter begin and end calls.
// Native functions planted on an effect's host count the calls that reach it. TearDown unbinds the
// effects while the rooms and definitions still exist.
std::vector<std::string> g_reports;
// Collects the console text printed with flag 0; other flags are dropped by the sink in SetUp.
std::string g_console;

// Filters act in this event alone, so a test that wants one to draw sets it first and puts the
// saved context back afterwards.
constexpr int32_t kDrawEvent = 8;

struct EffectsManagerTest : NullDevice {
    ErrorHook hook = nullptr;
    std::vector<uint8_t> image;
    ZRObjectBase* savedGlobal = nullptr;

    void SetUp() override
    {
        NullDevice::SetUp();
        // The globals outlive a fixture, so text left by the previous test would otherwise fail
        // the exact comparisons below.
        g_reports.clear();
        g_console.clear();
        // The hook is a plain function pointer, which a lambda can become only without captures;
        // that is why the reports go to a global. The earlier hook is kept for TearDown.
        hook = Error_SetHook([](const char* t) { g_reports.emplace_back(t); });
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 0)
                g_console += text;
        });
        // The function table outlasts a single test. One known name stands for the whole group, so
        // the group is registered on the first run and skipped on later ones.
        if (Code_FunctionFindBuiltin("is_bool") < 0)
            Math_RegisterFunctions();
        if (Code_FunctionFindBuiltin("fx_create") < 0)
            Resource_RegisterFunctions();
        GR_Surface_SetDepthEnabled(false);
        DataWriter::ShaderEntry shader;
        // This is the name that "_filter_w" resolves to, so the tests can create that filter
        // without writing a definition for it.
        shader.name = "_filter_w_shader";
        shader.vertex.code = "#version 330 core\nvoid main() {}\n";
        shader.pixel.code = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
        DataWriter w;
        w.WriteSHDR({shader});
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SHDR", &body, &length));
        ASSERT_TRUE(Shader_Load(body, length, image.data(), image.size()));
        savedGlobal = g_pGlobalObject;
        // Info strings are looked up as members of the global object. A new one per test keeps a
        // string set by one test from defining effects in the next.
        GC_SetGlobalObject(ZRObjectBase_New(8, VALUE_UNSET, OBJECT_KIND_STRUCT));
    }
    void TearDown() override
    {
        // Goes first: it resets the effect value of each bound layer and empties the rooms'
        // fxLayers, so the rooms must still be there. Definitions and shaders follow later because
        // effect instances and filter hosts point to them.
        EffectsManager::ClearRoomEffects();
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        Room_FreeDefinitionTable();
        Room_ClearNames();
        EffectsManager::ClearDefinitions();
        Shader_FreeAll();
        GC_SetGlobalObject(savedGlobal);
        GR_Surface_ResetState();
        Error_SetHook(hook);
        Nursery_Reset();
        NullDevice::TearDown();
    }

    // Parses into a default definition and registers nothing, so a test can look at the result
    // alone or pass it to RegisterDefinition itself.
    static EffectDefinition Parse(const char* text)
    {
        EffectDefinition d;
        EffectsManager::ParseDefinition(&d, text);
        return d;
    }
    // A room definition with the named layers, entered in the room table.
    static CRoom* AddRoom(const char* name, std::initializer_list<const char*> layers)
    {
        auto* room = new CRoom();
        room->ownsDefinition = true;
        // Raised by 100 before each use: three names get depths 100, 200 and 300, so no two layers
        // of a room share one.
        int32_t depth = 0;
        for (const char* layer : layers)
            room->CreateLayer(depth += 100, layer);
        Room_AddDefinition(name, room);
        return room;
    }
    static void SetSingleLayer(EffectInstance* effect, bool single)
    {
        const RValue v = RValue::Int32(single ? 1 : 0);
        effect->host->SetValueByName(kEffectSingleLayerMember, &v, 0x7);
    }
    // A filter's begin and end around nothing, as the room draw makes them.
    static void DrawLayerThrough(EffectInstance* effect)
    {
        // Begin and end are sent by method name, as to a script effect. Both must fall inside the
        // Draw event; the saved context returns the caller to the event it was in.
        ErrorEventContext saved = g_ErrorEventContext;
        Error_SetEventContext(kDrawEvent, 0, g_ErrorEventContext.objectIndex);
        RValue id = RValue::Int32(1);
        Effect_CallMethod(effect->host, "layer_begin", 1, &id);
        Effect_CallMethod(effect->host, "layer_end", 1, &id);
        Code_SetErrorEventContext(saved);
    }
    // The id the next surface would get: ids only grow.
    static int32_t NextSurfaceId()
    {
        // The probe uses up an id itself: if it returns 7, the next surface created gets 8.
        // Callers have to allow for that.
        const int32_t id = GR_Surface_Create(1, 1, -1, 6);
        GR_Surface_Free(id, false);
        return id;
    }
};

TEST_F(EffectsManagerTest, DefinitionTexts)
{
    // "Filter" in another case makes a type that creates nothing.
    EffectDefinition d = Parse(R"({"name":"_filter_case","type":"Filter"})");
    EXPECT_EQ(d.kind, uint32_t(EFFECT_KIND_NONE));
    // Registering such a definition is accepted; the refusal comes when an effect is to be created
    // from it, as a null result.
    EffectsManager::RegisterDefinition("_filter_case", std::move(d));
    EXPECT_EQ(EffectsManager::CreateEffect("_filter_case"), nullptr);

    // One text holds the edge cases side by side: fewer defaults than values, an entry that is no
    // object, a sampler with options, a bool, a count too large and a type that is not known.
    d = Parse(R"({"name":"fx","type":"filter","parameters":[
        {"name":"g_A","type":"float","elements":4,"arraysize":3,"defaults":[1,2,3,4,5],"min":[0],"max":[9]},
        7,
        {"name":"g_S","type":"sampler","elements":1,"default":"spr_x","options":"repeat|filter"},
        {"name":"g_B","type":"bool","elements":1,"default":true,"min":1},
        {"name":"g_Big","type":"int","elements":70000,"arraysize":70000,"defaults":[1]},
        {"name":"g_Odd","type":"vec3","elements":1,"default":1}]})");
    EXPECT_EQ(d.kind, uint32_t(EFFECT_KIND_FILTER));
    // The text names no shader, so the target is derived from the effect's name.
    EXPECT_EQ(d.target, "fx_shader");
    EXPECT_EQ(g_console, "Malformed parameter in filter/effect fx\n");
    ASSERT_EQ(d.params.size(), 5u) << "the next good parameter takes the bad one's place";
    const EffectParameter& a = d.params[0];
    // 4 elements times 3 array entries make 12 values. The five given fill indices 0 to 4 and the
    // rest are zero.
    ASSERT_EQ(a.defaults.size(), 12u);
    EXPECT_EQ(a.defaults[4], 5.0);
    for (size_t i = 5; i < 12; ++i)
        EXPECT_EQ(a.defaults[i], 0.0);
    // A single limit in the text still gets a buffer of the full 12 values, so limits can be
    // indexed like the defaults.
    EXPECT_EQ(a.min.size(), 12u);
    EXPECT_EQ(a.max[0], 9.0);
    const EffectParameter& s = d.params[1];
    EXPECT_EQ(s.name, "g_S");
    EXPECT_TRUE(s.repeat);
    EXPECT_TRUE(s.filter);
    ASSERT_EQ(s.samplerDefaults.size(), 1u);
    EXPECT_EQ(s.samplerDefaults[0], "spr_x");
    // Defaults are held as doubles whatever the declared type, so true becomes 1.0.
    EXPECT_EQ(d.params[2].defaults, std::vector<double>{1.0});
    EXPECT_EQ(d.params[2].min, std::vector<double>{0.0}) << "min and max hold numbers only";
    // 70000 * 70000 is 4,900,000,000, above the 32-bit limit of 4,294,967,295. Wrapped round it
    // would be a plausible but wrong size of 605,032,704.
    EXPECT_FALSE(d.params[3].hasDefaults) << "a count past 32 bits gets no buffers";
    EXPECT_FALSE(d.params[4].hasDefaults) << "an unknown type has no value size";

    d = Parse(R"({"name":"fx2","type":"effect","scriptname":"make_fx2"})");
    EXPECT_EQ(d.kind, uint32_t(EFFECT_KIND_SCRIPT));
    // For the type "effect" the target is a script, taken here from "scriptname" instead of being
    // built from the name.
    EXPECT_EQ(d.target, "make_fx2");

    // The malformed parameter above went to the console and did not count as an error; text that
    // is not JSON does.
    EXPECT_TRUE(g_reports.empty());
    d = Parse("{not json");
    EXPECT_EQ(g_reports, std::vector<std::string>{"JSON parse error"});
    EXPECT_EQ(d.kind, uint32_t(EFFECT_KIND_NONE));
}

TEST_F(EffectsManagerTest, InfoTextAndPlainTypes)
{
    RValue text;
    Value_InitString(&text, R"({"name":"_filter_w","type":"filter","parameters":[{"name":"g_V","type":"int","elements":1,"default":3}]})");
    // The member name is the effect's name plus "_info". It has to be in place before the effect
    // is first asked for, since the lookup happens then.
    g_pGlobalObject->SetValueByName("_filter_w_info", &text, 0x7);
    const EffectDefinition* d = EffectsManager::GetDefinition("_filter_w");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->target, "_filter_w_shader");
    ASSERT_EQ(d->params.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves what follows open.
    EXPECT_EQ(g_console.rfind("Info string found for filter/effect \"_filter_w\":\n", 0), 0u);
    EffectInstance* effect = EffectsManager::CreateEffect("_filter_w");
    ASSERT_NE(effect, nullptr);
    // The default travels from the info string through the definition to the new instance, where
    // it can be read by parameter name.
    EXPECT_EQ(effect->GetParameter("g_V")->AsReal(), 3.0);

    // Without any text the name decides: "_effect_x" becomes a script effect whose script has the
    // same name, while "glow" is given a shader target.
    const EffectDefinition* plain = EffectsManager::GetDefinition("_effect_x");
    EXPECT_EQ(plain->kind, uint32_t(EFFECT_KIND_SCRIPT));
    EXPECT_EQ(plain->target, "_effect_x");
    EXPECT_EQ(EffectsManager::GetDefinition("glow")->target, "glow_shader");
    text.FreeValue();
}

TEST_F(EffectsManagerTest, FedsRoundTripAndBadOffsets)
{
    // One good entry and three that must be skipped: no name, no type, and an empty text.
    DataWriter w;
    w.WriteFEDS({{"_filter_a", R"({"name":"_filter_a","type":"filter"})", false, false},
                 {"", R"({"type":"filter"})", true, false},
                 {"_filter_untyped", R"({"name":"_filter_untyped"})", false, false},
                 {"_filter_empty", "", false, true}});
    std::vector<uint8_t> file = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(file.data(), file.size(), "FEDS", &body, &length));
    // Skipped entries do not fail the load; the console lines name them by their index in the
    // chunk.
    ASSERT_TRUE(EffectsManager::LoadFEDS(body, length, file.data(), file.size()));
    EXPECT_EQ(EffectsManager::GetDefinition("_filter_a")->name, "_filter_a");
    EXPECT_EQ(g_console,
              "FEDS entry 1 has no name; skipped\n"
              "FEDS entry 2 (_filter_untyped) has no type; skipped\n"
              "FEDS entry 3 (_filter_empty) has no type; skipped\n");

    // An entry offset past the file fails the load naming the chunk.
    std::vector<uint8_t> bad = file;
    // The first entry offset lies 8 bytes into the body and the count 4 bytes before it. The
    // position is kept as an index into the file, so it holds for each copy that is damaged below.
    const size_t slot = size_t(body - file.data()) + 8;
    // The size of the file is the smallest offset that lies outside it, one past the last byte.
    const uint32_t outside = uint32_t(bad.size());
    std::memcpy(&bad[slot], &outside, 4);
    EXPECT_FALSE(EffectsManager::LoadFEDS(bad.data() + (body - file.data()), length, bad.data(), bad.size()));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("chunk FEDS at offset"), std::string::npos) << g_reports[0];
    // A count the body cannot hold.
    g_reports.clear();
    // Starts again from the undamaged bytes, so that the count is the one thing wrong.
    bad = file;
    const uint32_t huge = 1000000;
    std::memcpy(&bad[slot - 4], &huge, 4);
    EXPECT_FALSE(EffectsManager::LoadFEDS(bad.data() + (body - file.data()), length, bad.data(), bad.size()));
    EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(EffectsManagerTest, BindingRoomLayersOncePerGame)
{
    // Four cases by name: one that matches a filter, one that asks for a script that does not
    // exist, one that is no effect at all, and one whose effect comes from fxInfo instead of its
    // name.
    CRoom* room = AddRoom("rm", {"filter_w", "effect_nothing", "plain", "described"});
    CLayer* described = room->GetLayerByName("described");
    described->fxInfo = new LayerFxInfo();
    // Must come from MEM_ALLOC like the parameters below. The text needs 10 bytes with its
    // terminator, so 16 are enough.
    described->fxInfo->typeName = static_cast<char*>(MEM_ALLOC(16));
    std::strcpy(described->fxInfo->typeName, "_filter_w");
    described->fxInfo->singleLayerOnly = true;
    described->fxInfo->paramCount = 1;
    // Allocated as the loader does: the layer frees it with MEM_FREE.
    described->fxInfo->params = static_cast<LayerFxParam*>(MEM_ALLOC(sizeof(LayerFxParam)));
    described->fxInfo->params[0] = LayerFxParam{};
    LayerFxParam& p = described->fxInfo->params[0];
    p.name = static_cast<char*>(MEM_ALLOC(8));
    std::strcpy(p.name, "g_N");
    p.valueType = LAYER_FX_INT;
    p.valueCount = 1;
    p.values = MEM_ALLOC(4);
    *static_cast<int32_t*>(p.values) = 42;

    EffectsManager::RoomStart();
    EXPECT_TRUE(EffectsManager::Bound());
    EXPECT_NE(EffectsManager::ScriptRunner(), nullptr);
    CLayer* filter = room->GetLayerByName("filter_w");
    EffectInstance* f = EffectInstance_FromValue(filter->effect);
    ASSERT_NE(f, nullptr);
    // The layer is called "filter_w"; the effect bound to it has a leading underscore in front of
    // that name.
    EXPECT_EQ(f->definition->name, "_filter_w");
    ASSERT_EQ(f->host->objectKind, OBJECT_KIND_FILTER_HOST);
    EXPECT_EQ(static_cast<FilterHost*>(f->host)->shader, Shader_FindByName("_filter_w_shader"));
    EXPECT_EQ(f->GetSingleLayer()->AsReal(), 0.0);
    EXPECT_EQ(room->GetLayerByName("effect_nothing")->effect.Kind(), uint32_t(VALUE_UNDEFINED))
        << "no script: no effect";
    EffectInstance* d = EffectInstance_FromValue(described->effect);
    ASSERT_NE(d, nullptr);
    // The definition lists no "g_N", yet the value stored with the layer arrives as a member of
    // the host.
    EXPECT_EQ(d->host->FindSlotByName("g_N")->AsReal(), 42.0);
    EXPECT_EQ(d->GetSingleLayer()->AsReal(), 1.0);
    // Only layers that received an effect are entered, in layer order. StepEffects depends on this
    // list, so a gap here would leave an effect unstepped.
    EXPECT_EQ(room->fxLayers, (std::vector<int32_t>{filter->id, described->id}));

    // Bound until the game ends.
    EffectsManager::RoomStart();
    // The second call changes nothing: the same instance stays on the layer, and no layer id is
    // entered twice.
    EXPECT_EQ(EffectInstance_FromValue(filter->effect), f);
    EXPECT_EQ(room->fxLayers.size(), 2u);
    EffectsManager::ClearRoomEffects();
    EXPECT_FALSE(EffectsManager::Bound());
    EXPECT_TRUE(room->fxLayers.empty());
    EXPECT_EQ(filter->effect.Kind(), uint32_t(VALUE_UNDEFINED));
    // Clearing lifts the once-per-game rule, so the same room is bound afresh, again with two
    // entries.
    EffectsManager::RoomStart();
    EXPECT_NE(EffectInstance_FromValue(filter->effect), nullptr);
    EXPECT_EQ(room->fxLayers.size(), 2u);
}

int g_cleanups = 0;

void Cleanup(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_cleanups;
    result = RValue::Undefined();
}

// The constructor of the script effect "_effect_w": a struct with a
// "cleanup" method.
RValue& MakeEffectW(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    // The script is called with the struct under construction as self, so the method is planted on
    // that struct and the result is left alone.
    auto* made = reinterpret_cast<ZRObjectBase*>(self);
    made->SetObjectByName("cleanup", Function_CreateNative(Cleanup, 0, false), 7);
    Struct_ConstructorEnter(made, made->protoObject);
    return result;
}

TEST_F(EffectsManagerTest, ScriptEffectsAreStructsBuiltByTheirScript)
{
    if (Code_FunctionFindBuiltin("@@NewQFLObject@@") < 0)
        Code_RegisterInternalFunctions();
    Code_ScriptClear();
    // The layer "effect_w" leads to the effect "_effect_w", and its constructor is looked up under
    // that name with "qfl_Script_" in front.
    const int32_t position = Code_ScriptAdd("qfl_Script__effect_w", MakeEffectW);
    Script_GetByIndex(position)->codeIndex = static_cast<int32_t>(0x80000000u);
    CRoom* room = AddRoom("rm", {"effect_w"});
    EffectsManager::RoomStart();
    EffectInstance* effect = EffectInstance_FromValue(room->GetLayerByName("effect_w")->effect);
    ASSERT_NE(effect, nullptr) << (g_reports.empty() ? "" : g_reports[0]);
    // The host is a plain struct here, so the cast to FilterHost used in other tests would be
    // wrong for a script effect.
    EXPECT_EQ(effect->host->objectKind, OBJECT_KIND_STRUCT);
    // The constructor sets no such member, but the manager's reading of the flag still yields 0.
    EXPECT_EQ(effect->GetSingleLayer()->AsReal(), 0.0);
    g_cleanups = 0;
    // The engine's dispose call ends up in the struct's own "cleanup", which ran exactly once.
    Effect_CallMethod(effect->host, "@@Dispose@@", 0, nullptr);
    EXPECT_EQ(g_cleanups, 1);
    // A method the struct does not define is not called.
    Effect_CallMethod(effect->host, "step", 0, nullptr);
    EXPECT_TRUE(g_reports.empty());
    // Takes the constructor out again, so that "_effect_w" does not exist for tests that run later
    // in the same process.
    Code_ScriptClear();
}

TEST_F(EffectsManagerTest, ParametersStructSharesItsPrototype)
{
    RValue a = RValue::Undefined(), b = RValue::Undefined();
    EffectInstance* effect = EffectsManager::CreateEffect("_filter_w");
    ASSERT_NE(effect, nullptr);
    // Two calls on the same effect fill two values. Both own a reference and are freed at the end,
    // while the prototype behind them is one object.
    ASSERT_TRUE(effect->GetParameters(&a));
    ASSERT_TRUE(effect->GetParameters(&b));
    ASSERT_NE(a.obj->protoObject, nullptr);
    EXPECT_EQ(a.obj->protoObject, b.obj->protoObject);
    EXPECT_EQ(a.obj->protoObject->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
    EXPECT_STREQ(a.obj->protoObject->className, "[[EffectParameterObject]]");
    a.FreeValue();
    b.FreeValue();
}

int g_steps = 0;
void CountStep(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_steps;
    result = RValue::Undefined();
}

TEST_F(EffectsManagerTest, StepCopiesTheFlagAndStepsEachEffectOnce)
{
    CRoom* room = AddRoom("rm", {"one", "two", "hidden"});
    Room_SetCurrentPointer(room);
    EffectInstance* effect = EffectsManager::CreateEffect("_filter_w");
    ASSERT_NE(effect, nullptr);
    RValue v;
    v.AssignObject(effect);
    // Both layers hold the same instance. AddFxLayer is needed as well as Layer_SetFX, because the
    // step goes by the room's list and not by the layers' values.
    for (const char* name : {"one", "two"}) {
        Layer_SetFX(room->GetLayerByName(name), v);
        room->AddFxLayer(room->GetLayerByName(name)->id);
    }
    auto* host = static_cast<FilterHost*>(effect->host);
    EffectsManager::StepEffects(room);
    // The step stamps the effect with the frame it began in and then advances the counter, so the
    // stamp is one behind.
    EXPECT_EQ(effect->lastStepFrame, EffectsManager::Frame() - 1);
    // The start time is negative until the first step sets it, as the unstepped effect further
    // down shows.
    EXPECT_GE(host->startTime, 0);
    // One step per frame, not one per layer.
    g_steps = 0;
    // A "step" of its own on the host is called in place of the built-in one, which lets the test
    // count the calls.
    host->SetObjectByName("step", Function_CreateNative(CountStep, 0, false), 7);
    EffectsManager::StepEffects(room);
    EXPECT_EQ(g_steps, 1);

    // Requested off: in force from the next step.
    CLayer* one = room->GetLayerByName("one");
    one->effectEnabledRequested = false;
    // The request and the state in force are two fields. Reading the second before the step shows
    // that the request alone does not alter it.
    EXPECT_TRUE(one->effectEnabled);
    EffectsManager::StepEffects(room);
    EXPECT_FALSE(one->effectEnabled);

    // An invisible layer is not stepped.
    EffectInstance* other = EffectsManager::CreateEffect("_filter_w");
    RValue o;
    o.AssignObject(other);
    CLayer* hidden = room->GetLayerByName("hidden");
    hidden->visible = false;
    Layer_SetFX(hidden, o);
    room->AddFxLayer(hidden->id);
    EffectsManager::StepEffects(room);
    // -1 is the stamp of an effect that has not been stepped. A skipped layer must leave both the
    // stamp and the start time as they were created.
    EXPECT_EQ(other->lastStepFrame, -1);
    EXPECT_LT(static_cast<FilterHost*>(other->host)->startTime, 0);
    Room_SetCurrentPointer(nullptr);
}

int g_begins = 0;
void CountBegin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_begins;
    result = RValue::Undefined();
}

// The room draw sends "layer_begin" while the effect is on; switched off, it
// sends none from the next step on.
TEST_F(EffectsManagerTest, ADisabledEffectGetsNoLayerBegin)
{
    CRoom* room = AddRoom("rm", {"one"});
    Room_SetCurrentPointer(room);
    EffectInstance* effect = EffectsManager::CreateEffect("_filter_w");
    ASSERT_NE(effect, nullptr);
    RValue v;
    v.AssignObject(effect);
    CLayer* one = room->GetLayerByName("one");
    Layer_SetFX(one, v);
    room->AddFxLayer(one->id);
    // Replaces the filter's own begin, so the draw redirects nothing and the count shows just the
    // message.
    effect->host->SetObjectByName("layer_begin", Function_CreateNative(CountBegin, 1, false), 7);
    // Large enough that culling cannot be the reason for a layer not being drawn.
    const GRCullRect cull{-1e6f, -1e6f, 1e6f, 1e6f};
    g_begins = 0;
    EffectsManager::StepEffects(room);
    Draw_Layers(cull, DRAW_PASS_VIEW);
    EXPECT_EQ(g_begins, 1);
    // The counts to follow are 1, 2, 2, 3: still on before the step, no call after it, and one
    // more once the effect is switched on and stepped again.
    one->effectEnabledRequested = false;
    Draw_Layers(cull, DRAW_PASS_VIEW);
    EXPECT_EQ(g_begins, 2) << "still on until the next step";
    EffectsManager::StepEffects(room);
    Draw_Layers(cull, DRAW_PASS_VIEW);
    EXPECT_EQ(g_begins, 2);
    one->effectEnabledRequested = true;
    EffectsManager::StepEffects(room);
    Draw_Layers(cull, DRAW_PASS_VIEW);
    EXPECT_EQ(g_begins, 3);
    Room_SetCurrentPointer(nullptr);
}

// 1 / size per side, 0 for a side that is not positive.
TEST_F(EffectsManagerTest, TexelSizeOfASide)
{
    struct Case {
        float size, texel;
    };
    // 1 / 16 and 1 / 1 are exact in a float, so equality can be asked for. Zero and negative sizes
    // test the guard against dividing.
    for (const Case& c : {Case{16, 0.0625f}, Case{1, 1}, Case{0, 0}, Case{-4, 0}})
        EXPECT_EQ(Effect_TexelSize(c.size), c.texel) << c.size;
}

// A single-layer filter changes the blend states for its layer and for its
// own draw; afterwards they are the ones it found.
TEST_F(EffectsManagerTest, BlendStatesAreBackAfterASingleLayerFilter)
{
    const int32_t target = GR_Surface_Create(16, 16, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target, -1));
    EffectInstance* effect = EffectsManager::CreateEffect("_filter_w");
    SetSingleLayer(effect, true);
    const int32_t states[] = {RS_ALPHABLENDENABLE, RS_SRCBLEND, RS_DESTBLEND, RS_SEPARATEALPHABLENDENABLE,
                              RS_SRCBLENDALPHA, RS_DESTBLENDALPHA};
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 1);
    RenderStateManager::SetRenderState(RS_SRCBLEND, 5);
    RenderStateManager::SetRenderState(RS_DESTBLEND, 6);
    // Set to 0 on purpose: the filter switches it to 1 for the layer, so a state that was not put
    // back would show.
    RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
    std::vector<uint32_t> before;
    for (int32_t state : states)
        before.push_back(RenderStateManager::GetRenderState(state));
    ErrorEventContext saved = g_ErrorEventContext;
    Error_SetEventContext(kDrawEvent, 0, g_ErrorEventContext.objectIndex);
    EffectsManager::BeginFilterLayer(static_cast<FilterHost*>(effect->host));
    ASSERT_GE(static_cast<FilterHost*>(effect->host)->tempSurface, 0);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SEPARATEALPHABLENDENABLE), 1u) << "the layer's own blend";
    EffectsManager::ApplyFilter(static_cast<FilterHost*>(effect->host));
    Code_SetErrorEventContext(saved);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(RenderStateManager::GetRenderState(states[i]), before[i]) << "render state " << states[i];
    GR_Surface_ResetTarget();
}

TEST_F(EffectsManagerTest, TimeModulation)
{
    struct Case {
        float value, modulation, seconds, sent;
    };
    // The value times the seconds is wrapped to the modulation and divided by it: 2 * 3 = 6, less
    // 4 leaves 2, and 2 / 4 = 0.5. A negative value keeps its sign, and a modulation of 0 passes
    // the value through.
    for (const Case& c : {Case{2, 4, 3, 0.5f}, Case{-2, 4, 3, -0.5f}, Case{2, 0, 3, 2}, Case{0, 4, 3, 0},
                          Case{1, 4, 5, 0.25f}}) {
        EXPECT_FLOAT_EQ(Effect_TimeModulate(c.value, c.modulation, c.seconds), c.sent)
            << c.value << " " << c.modulation << " " << c.seconds;
    }
}

TEST_F(EffectsManagerTest, PoolReusesBySizeAndFreesTwoFramesAfterLastUse)
{
    const int32_t target = GR_Surface_Create(32, 16, -1, 6);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target, -1));
    EffectInstance* a = EffectsManager::CreateEffect("_filter_w");
    EffectInstance* b = EffectsManager::CreateEffect("_filter_w");
    SetSingleLayer(a, true);
    SetSingleLayer(b, true);

    // The probe takes one id, so the pool's first surface gets the number after it.
    const int32_t first = NextSurfaceId() + 1;
    for (int frame = 0; frame < 100; ++frame) {
        EffectsManager::StepEffects(nullptr);
        DrawLayerThrough(a);
        DrawLayerThrough(b);
    }
    EXPECT_EQ(EffectsManager::PooledSurfaceCount(), 1) << "one after the other: one surface serves both";
    // Held at once (begin, begin, end, end): two surfaces, kept frame after frame.
    ErrorEventContext saved = g_ErrorEventContext;
    Error_SetEventContext(kDrawEvent, 0, g_ErrorEventContext.objectIndex);
    for (int frame = 0; frame < 100; ++frame) {
        EffectsManager::StepEffects(nullptr);
        EffectsManager::BeginFilterLayer(static_cast<FilterHost*>(a->host));
        // Taken between the two begins: the inner filter must come back to this depth and not to
        // the one before the outer filter.
        const int32_t depth = RenderStateManager_SavedDepth();
        EffectsManager::BeginFilterLayer(static_cast<FilterHost*>(b->host));
        EffectsManager::ApplyFilter(static_cast<FilterHost*>(b->host));
        EXPECT_EQ(RenderStateManager_SavedDepth(), depth);
        EffectsManager::ApplyFilter(static_cast<FilterHost*>(a->host));
    }
    Code_SetErrorEventContext(saved);
    EXPECT_EQ(EffectsManager::PooledSurfaceCount(), 2);
    // The pool took the ids first and first + 1, so the probe gets first + 2. A surface created
    // anew each frame would push this number far higher.
    EXPECT_EQ(NextSurfaceId(), first + 2) << "two pooled surfaces over 200 frames";

    // Another size: the old surfaces go two frames after their last use.
    GR_Surface_ResetTarget();
    const int32_t small = GR_Surface_Create(8, 8, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, small, -1));
    const int32_t pooled = EffectsManager::PooledSurfaceCount();
    // The old pair outlasts this step and the next and goes at the third after its last use. The 8
    // x 8 surface was used one step later, so it remains as the single one.
    EffectsManager::StepEffects(nullptr);
    DrawLayerThrough(a);
    EXPECT_EQ(EffectsManager::PooledSurfaceCount(), pooled + 1);
    EffectsManager::StepEffects(nullptr);
    EXPECT_EQ(EffectsManager::PooledSurfaceCount(), pooled + 1) << "released one frame ago: kept";
    EffectsManager::StepEffects(nullptr);
    EXPECT_EQ(EffectsManager::PooledSurfaceCount(), 1) << "two frames: freed";
    GR_Surface_ResetTarget();
}

TEST_F(EffectsManagerTest, ARefusedSurfaceLeavesTheStacksBalanced)
{
    const int32_t target = GR_Surface_Create(16, 16, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target, -1));
    EffectInstance* effect = EffectsManager::CreateEffect("_filter_w");
    SetSingleLayer(effect, true);
    const int32_t states = RenderStateManager_SavedDepth();
    const int32_t targets = GR_Surface_StackCount();
    // Enough refusals for all five frames; each frame tries again, so a begin that failed must not
    // block or unbalance the next.
    ShimD3D11Null_Fail("CreateTexture2D", E_OUTOFMEMORY, 1000);
    for (int frame = 0; frame < 5; ++frame) {
        EffectsManager::StepEffects(nullptr);
        DrawLayerThrough(effect);
        // Checked every frame, since an end that pops what its refused begin did not push would
        // take an entry belonging to someone else.
        EXPECT_EQ(RenderStateManager_SavedDepth(), states);
        EXPECT_EQ(GR_Surface_StackCount(), targets);
        EXPECT_EQ(GR_Surface_GetTarget(), target);
    }
    // Ends the simulated failure, so that later texture creation on the device works again.
    ShimD3D11Null_Fail("CreateTexture2D", S_OK, 0);
    EXPECT_EQ(static_cast<FilterHost*>(effect->host)->tempSurface, -1);
    // A surface that could not be made must not be entered in the pool, where a later filter would
    // pick it up.
    EXPECT_EQ(EffectsManager::PooledSurfaceCount(), 0);
    GR_Surface_ResetTarget();
}

TEST_F(EffectsManagerTest, FiltersOutsideTheDrawEventDoNothing)
{
    const int32_t target = GR_Surface_Create(16, 16, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, target, -1));
    EffectInstance* effect = EffectsManager::CreateEffect("_filter_w");
    SetSingleLayer(effect, true);
    RValue id = RValue::Int32(1);
    // Sent directly instead of through DrawLayerThrough, which would enter the Draw event first.
    Effect_CallMethod(effect->host, "layer_begin", 1, &id);
    EXPECT_EQ(GR_Surface_GetTarget(), target);
    // The end has to be as inert as the begin: no surface was taken, so there is none to draw or
    // to return to the pool.
    Effect_CallMethod(effect->host, "layer_end", 1, &id);
    EXPECT_EQ(EffectsManager::PooledSurfaceCount(), 0);
    GR_Surface_ResetTarget();
}

}  // namespace
