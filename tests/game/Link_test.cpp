// The link record made from the manifest, bound against the manifest's own
// SCPT records, and the global scripts that Script_Prepare runs.
#include "LoadedGame.h"

#include "Game_Strings.h"
#include "scripts/GameScripts.h"

#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Base/Base_Error.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Runner/Runner_Form.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace gametest {
namespace {

using namespace qfl;

// The scripts are shared by every suite of the binary: freed once at its end.
class ScriptsEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Script_Free(); }
};
[[maybe_unused]] ::testing::Environment* const s_scripts = ::testing::AddGlobalTestEnvironment(new ScriptsEnvironment);

class Link : public LoadedGame {};

TEST_F(Link, TheRecordIsTheManifests)
{
    CompiledLinkRecord record{};
    CompiledLink_Init(&record);
    int32_t count = 0;
    const ManifestEntry* entries = Manifest_Entries(&count);
    EXPECT_EQ(record.compiledFunctionCount, count);
    EXPECT_EQ(record.embeddedData, nullptr);
    EXPECT_EQ(record.stackTraceHead, &StackTraceHead);
    EXPECT_EQ(record.instanceVariableCount, Manifest_NameCount());
    EXPECT_EQ(record.globalVariableCount, Manifest_NameCount());
    // Names by kind; own slots spell "@" out and belong to script-kind entries.
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = entries[i].name;
        const CompiledFunctionEntry& e = record.compiledFunctions[i];
        EXPECT_EQ(e.name, entries[i].name);
        const char* prefix = entries[i].kind == EntryKind::GlobalScript ? "qfl_GlobalScript_"
                             : entries[i].kind == EntryKind::Event      ? "qfl_Object_"
                                                                        : "qfl_Script_";
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        if (entries[i].kind == EntryKind::Event) {
            EXPECT_EQ(e.slot, nullptr) << name;
            continue;
        }
        ASSERT_NE(e.slot, nullptr) << name;
        std::string spelt;
        for (char c : name)
            spelt += c == '@' ? std::string("_40_") : std::string(1, c);
        EXPECT_EQ(e.slot->name, spelt);
    }
    EXPECT_EQ(std::string(entries[kEntry_oInit_struct90].name), "qfl_Script____struct___90@qfl_Object_oInit_Create_0");
    EXPECT_STREQ(Manifest_OwnSlot(kEntry_oInit_struct90).name,
                 "qfl_Script____struct___90_40_qfl_Object_oInit_Create_0");
}

// A struct literal's body comes after the functions nested in it and before
// the function it is written in (post-order), after the event or global
// script that holds it; each number is used once and has its holder global
// among the variable slots.
TEST_F(Link, StructLiteralsPrecedeTheirFunctionsOncePerNumber)
{
    int32_t count = 0;
    const ManifestEntry* entries = Manifest_Entries(&count);
    std::map<std::string, int32_t> at;
    for (int32_t i = 0; i < count; ++i)
        at[entries[i].name] = i;
    std::set<std::string> holders;
    for (NameSlot** slot = Manifest_VariableSlots(); *slot; ++slot)
        holders.insert((*slot)->name);
    const std::string prefix = "qfl_Script____struct___";
    std::set<int> numbers;
    int literals = 0;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = entries[i].name;
        if (name.rfind(prefix, 0) != 0)
            continue;
        ++literals;
        const size_t at_sign = name.find('@');
        const std::string number = name.substr(prefix.size(), at_sign - prefix.size());
        EXPECT_TRUE(numbers.insert(std::stoi(number)).second) << name;
        EXPECT_EQ(entries[i].kind, EntryKind::Constructor) << name;
        EXPECT_TRUE(holders.count("___struct___" + number)) << name;
        const std::string enclosing = name.substr(at_sign + 1);
        const bool first = enclosing.rfind("qfl_", 0) == 0;  // an event or a global script
        const auto owner = at.find(first ? enclosing : "qfl_Script_" + enclosing);
        if (owner == at.end())
            continue;
        if (first)
            EXPECT_GT(i, owner->second) << name;
        else
            EXPECT_LT(i, owner->second) << name;
    }
    EXPECT_EQ(literals, 93);
}

TEST_F(Link, BindingFillsEverySlot)
{
    // Own slots of script-kind entries hold 100000 + their script index.
    int32_t count = 0;
    const ManifestEntry* entries = Manifest_Entries(&count);
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].kind == EntryKind::Event || entries[i].kind == EntryKind::GlobalScript)
            continue;
        const int32_t script = Script_FindIndex(entries[i].name);
        ASSERT_GE(script, 0) << entries[i].name;
        EXPECT_EQ(Manifest_OwnSlot(i).id, 100000 + script) << entries[i].name;
    }
    for (NameSlot** slot = Manifest_FunctionSlots(); *slot; ++slot)
        EXPECT_GE((*slot)->id, 0) << (*slot)->name;
    for (NameSlot** slot = Manifest_VariableSlots(); *slot; ++slot)
        EXPECT_NE((*slot)->id, -1) << (*slot)->name;
}

TEST_F(Link, TheScreenshotsNamedKeepTheFramesInTheFrameTexture)
{
    // The utilities save the screen: the loaded names mark screen_save, and
    // no frame is drawn straight into the window, whose buffer holds
    // nothing after the present.
    EXPECT_TRUE(Code_FunctionIsBound(Code_FunctionFindBuiltin("screen_save")));
    EXPECT_FALSE(Code_FunctionIsBound(Code_FunctionFindBuiltin("draw_getpixel_ext")));
    EXPECT_FALSE(Draw_FrameMayDrawDirect());
}

TEST_F(Link, AnUnresolvedFunctionNameFailsTheLoadNamingIt)
{
    NameSlot missing{"no_such_builtin_anywhere", 0};
    NameSlot* slots[] = {&missing, nullptr};
    CompiledLinkRecord record{};
    record.functionSlots = slots;
    std::vector<std::string> reports;
    static std::vector<std::string>* sink;
    sink = &reports;
    const ErrorHook saved = Error_SetHook([](const char* text) { sink->push_back(text); });
    const RunnerExitHook savedExit = Runner_SetExitHook([](int) {});
    EXPECT_FALSE(Form_BindNames(&record));
    Runner_SetExitHook(savedExit);
    Error_SetHook(saved);
    // The name tables as the game's record makes them, for the tests after.
    ASSERT_TRUE(Form_BindNames(g_pCompiledLink));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Error on load\nUnable to find function no_such_builtin_anywhere\n");
}

TEST_F(Link, TheGlobalScriptsStoreTheirFilesFunctions)
{
    const struct {
        const NameSlot* global;
        bool bound;
    } functions[] = {
        {&var_initDebug, true},        {&var_updateDebug, true},      {&var_canDamageTarget, true},
        {&var_spawnMob, true},         {&var_createBlood, true},      {&var_playSoundAt, true},
        {&var_createRandomPickup, true}, {&var_showDeathScreen, true}, {&var_getColorByRarity, true},
        {&var_Modifier, false},        {&var_createModifierPickup, true}, {&var_randomModifier, true},
        {&var_randomModifierOf, true}, {&var_grid_clear, true},       {&var_grid_insert, true},
        {&var_grid_get_nearby, true},  {&var_Weapon, false},          {&var_createGunPickup, true},
        {&var_randomWeapon, true},
    };
    for (const auto& f : functions) {
        const RValue v = Global(*f.global);
        ASSERT_EQ(v.Kind(), VALUE_OBJECT) << f.global->name;
        ASSERT_TRUE(v.obj->IsMethod()) << f.global->name;
        const RValue& bound = static_cast<CScriptRef*>(v.obj)->boundSelf;
        EXPECT_EQ(bound.Kind() == VALUE_OBJECT && bound.obj == g_pGlobalObject, f.bound) << f.global->name;
    }
    // The libraries' files: the utilities' functions bound to the global
    // object, their constructors and every Qui function unbound.
    const struct {
        const NameSlot* global;
        bool bound;
    } libraries[] = {
        {&var_getQuessResolutionManager, true}, {&var_getQuessCamera, true}, {&var_ObjectInView, true},
        {&var_CheckInView, true},               {&var_FenwaMusic, false},    {&var_QuiBase, false},
        {&var_QuiStyle, false},                 {&var__quiPrintError, false}, {&var__quiPrintWarning, false},
        {&var_quiRescale, false},               {&var_quiNextDebugMode, false}, {&var_quiToggleDebugGrid, false},
        {&var_QuiTween, false},                 {&var__quiInitEaseFunctions, false},
        {&var_QuiMain, false},                  {&var_QuiContainer, false}, {&var_QuiRow, false},
        {&var_QuiColumn, false},                {&var_QuiAbsoluteContainer, false}, {&var_QuiBox, false},
        {&var_QuiText, false},                  {&var_QuiToggleButton, false}, {&var_QuiCheckbox, false},
        {&var_QuiImageButton, false},           {&var_QuiProgressRing, false}, {&var_QuiSlider, false},
        {&var_QuiToggleSwitch, false},          {&var_QuiSurface, false}, {&var_QuiComboBox, false},
        {&var_QuiComboBoxItem, false},          {&var_QuiInput, false},
        {&var_StickersPrecacheSprite, true},    {&var___StickersGlobal, true}, {&var_Stickers, false},
        {&var___StickersRegionClass, false},
    };
    for (const auto& f : libraries) {
        const RValue v = Global(*f.global);
        ASSERT_EQ(v.Kind(), VALUE_OBJECT) << f.global->name;
        ASSERT_TRUE(v.obj->IsMethod()) << f.global->name;
        const RValue& bound = static_cast<CScriptRef*>(v.obj)->boundSelf;
        EXPECT_EQ(bound.Kind() == VALUE_OBJECT && bound.obj == g_pGlobalObject, f.bound) << f.global->name;
    }
    const RValue player = New(Global(var_FenwaMusic), nullptr, nullptr, {});
    ASSERT_EQ(player.Kind(), VALUE_OBJECT);
    EXPECT_EQ(MemberGet(player.obj, var_state).AsInt64(), 0);
    EXPECT_EQ(Global(var_qui_debug_mode).AsReal(), 0);
    EXPECT_EQ(Global(var_qui_debug_render_grid).Kind(), VALUE_BOOL);
    // The GLOB list: the six game files, the five utility libraries with a
    // global script (the useful functions, FenwaMusic, the resolution
    // manager, the camera and the particle system), the twenty-eight Qui files and
    // the decal library's 23 (__StickersConfig's empty one too), in code order.
    std::vector<ScriptRecordOut> scripts;
    std::vector<uint32_t> globals;
    Manifest_CodeRecords(&scripts, &globals);
    ASSERT_EQ(globals.size(), 62u);
    for (size_t i = 1; i < globals.size(); ++i)
        EXPECT_LT(globals[i - 1], globals[i]);
    EXPECT_EQ(globals.front(), uint32_t(kEntry_DEBUG));
    EXPECT_NE(std::find(globals.begin(), globals.end(), uint32_t(kEntry_QuiSettings)), globals.end());
    EXPECT_EQ(globals.back(), uint32_t(kEntry_Stickers_PrecacheSpriteExt_Global));
    EXPECT_NE(std::find(globals.begin(), globals.end(), uint32_t(kEntry_QuesselUsefulFunctions)), globals.end());
    // DEBUG's hooks do nothing and answer undefined.
    EXPECT_EQ(Run(initDebug, {}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Run(updateDebug, {}).Kind(), VALUE_UNDEFINED);
    // The spatial hash's grid: 100 x 100.
    const RValue grid = Global(var_grid);
    EXPECT_DOUBLE_EQ(CallBuiltin("ds_grid_width", {grid}).AsReal(), 100);
    EXPECT_DOUBLE_EQ(CallBuiltin("ds_grid_height", {grid}).AsReal(), 100);
}

TEST_F(Link, TheUtilityGlobalScriptBindsItsThirtyThreeFunctionsToTheGlobalStruct)
{
    // As a set: the names come back in the member map's order.
    const std::set<std::string> expected = {
        "Approach", "ApproachDelta", "SmoothApproach", "SmoothApproachDelta", "Chance", "Wave", "DrawSetText",
        "DrawTextOutline", "DrawTextOutlineTransformed", "DrawTextOutlineTransformedExt", "DrawTextShadow",
        "DrawTextSoftShadow", "DrawRectangleWidth", "StringZeroes", "DrawCircleCurve", "DrawHealthbarCircular",
        "print_format", "print", "SaveScreenshot", "MakeScreenshot", "DrawSpriteOffset", "DrawTextSpriteShadow",
        "Range", "IntervalUpdateFunction", "ArrayShuffle", "drawSpriteRadial", "drawTextureRadial", "struct_copy",
        "struct_merge", "string_is_uint", "string_is_int", "string_is_real", "string_is_real_exp"};
    RValue global;
    global.FromObject(g_pGlobalObject);
    const RValue names = CallBuiltin("variable_struct_get_names", {global});
    ASSERT_EQ(names.Kind(), VALUE_ARRAY);
    std::set<std::string> bound;
    for (int32_t i = 0; i < names.arr->Length(); ++i) {
        const std::string name = Value_StringText(names.arr->ItemAt(i));
        if (!expected.count(name))
            continue;
        const RValue v = CallBuiltin("variable_struct_get", {global, S(name.c_str())});
        ASSERT_EQ(v.Kind(), VALUE_OBJECT) << name;
        ASSERT_TRUE(v.obj->IsMethod()) << name;
        const RValue& self = static_cast<CScriptRef*>(v.obj)->boundSelf;
        EXPECT_TRUE(self.Kind() == VALUE_OBJECT && self.obj == g_pGlobalObject) << name;
        bound.insert(name);
    }
    EXPECT_EQ(bound, expected);
    // Reached through the variable, Range maps 5 of 0..10 onto 0..100.
    const RValue range = Global(var_Range);
    RValue value = RValue::Real(5), a = RValue::Real(0), b = RValue::Real(10), c = RValue::Real(0),
           d = RValue::Real(100), result;
    RValue* args[] = {&value, &a, &b, &c, &d};
    Function_CallValue(nullptr, nullptr, result, 5, range, args);
    EXPECT_DOUBLE_EQ(result.AsReal(), 50);
}

}  // namespace
}  // namespace gametest
