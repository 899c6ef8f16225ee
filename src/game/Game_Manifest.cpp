// The script manifest's table and the name slots it names.
#include "Game_Manifest.h"

#include "utilities/FenwaMusic.h"
#include "utilities/QuesselResolutionManager.h"
#include "utilities/QuesselSimpleCamera.h"
#include "utilities/QuesselUsefulFunctions.h"
#include "qui/QuiBase.h"
#include "qui/QuiLibrary.h"
#include "qui/QuiStyles.h"

namespace qfl {

namespace {

// Positions of the game's own names.
enum NamePosition : int32_t {
#define QFL_FUNCTION(name)
#define QFL_VARIABLE(name) kName_##name,
#define QFL_BUILTIN_VARIABLE(name)
#include "Game_Slots.inc"
#undef QFL_FUNCTION
#undef QFL_VARIABLE
#undef QFL_BUILTIN_VARIABLE
    kNameCount
};

// The runner's first variable id (VARIABLE_ID_BASE).
constexpr int32_t kVariableIdBase = 100000;

}  // namespace

#define QFL_FUNCTION(name) NameSlot fn_##name = {#name, 0};
#define QFL_VARIABLE(name) NameSlot var_##name = {#name, kVariableIdBase + kName_##name};
#define QFL_BUILTIN_VARIABLE(name) NameSlot var_##name = {#name, -1};
#include "Game_Slots.inc"
#undef QFL_FUNCTION
#undef QFL_VARIABLE
#undef QFL_BUILTIN_VARIABLE

namespace {

template <typename F>
void (*Erase(F function))()
{
    return reinterpret_cast<void (*)()>(function);
}

// In code order: the HUD's Draw and Create are indices 0 and 1 of the demo's data file.
const ManifestEntry s_entries[] = {
    {"qfl_Object_obj_hud_Draw_0", Erase(HudDraw), EntryKind::Event, nullptr},
    {"qfl_Object_obj_hud_Create_0", Erase(HudCreate), EntryKind::Event, nullptr},
    // QuesselUsefulFunctions
    {"qfl_Script_Approach", Erase(Approach), EntryKind::Script, "Approach"},
    {"qfl_Script_ApproachDelta", Erase(ApproachDelta), EntryKind::Script, "ApproachDelta"},
    {"qfl_Script_SmoothApproach", Erase(SmoothApproach), EntryKind::Script, "SmoothApproach"},
    {"qfl_Script_SmoothApproachDelta", Erase(SmoothApproachDelta), EntryKind::Script, "SmoothApproachDelta"},
    {"qfl_Script_Chance", Erase(Chance), EntryKind::Script, "Chance"},
    {"qfl_Script_Wave", Erase(Wave), EntryKind::Script, "Wave"},
    {"qfl_Script_Range", Erase(Range), EntryKind::Script, "Range"},
    {"qfl_Script_print_format", Erase(print_format), EntryKind::Script, "print_format"},
    {"qfl_Script_print", Erase(print), EntryKind::Script, "print"},
    {"qfl_Script____struct___3@print@QuesselUsefulFunctions", Erase(print_struct3), EntryKind::Constructor,
     "___struct___3"},
    {"qfl_Script____struct___4@print@QuesselUsefulFunctions", Erase(print_struct4), EntryKind::Constructor,
     "___struct___4"},
    // FenwaMusic
    {"qfl_Script_FenwaMusic", Erase(FenwaMusic), EntryKind::Constructor, "FenwaMusic"},
#define QFL_METHOD(name) {"qfl_Script_" #name "@FenwaMusic@FenwaMusic", Erase(fenwa::name), EntryKind::Method, nullptr},
#include "utilities/FenwaMusic_Methods.inc"
#undef QFL_METHOD
    {"qfl_GlobalScript_FenwaMusic", Erase(FenwaMusic_GlobalScript), EntryKind::GlobalScript, nullptr},
    // QuesselResolutionManager
    {"qfl_Script_getQuessResolutionManager", Erase(getQuessResolutionManager), EntryKind::Script,
     "getQuessResolutionManager"},
    {"qfl_Script_QuessResolutionManager@anon@266@getQuessResolutionManager@QuesselResolutionManager",
     Erase(QuessResolutionManager), EntryKind::Constructor, nullptr},
#define QFL_METHOD(name, position)                                                                              \
    {"qfl_Script_" #name "@anon@" #position "@QuessResolutionManager@anon@266@getQuessResolutionManager@"       \
     "QuesselResolutionManager",                                                                              \
     Erase(resolution::name), EntryKind::Method, nullptr},
#include "utilities/QuesselResolutionManager_Methods.inc"
#undef QFL_METHOD
    {"qfl_GlobalScript_QuesselResolutionManager", Erase(QuesselResolutionManager_GlobalScript),
     EntryKind::GlobalScript, nullptr},
    // QuesselSimpleCamera
    {"qfl_Script_getQuessCamera", Erase(getQuessCamera), EntryKind::Script, "getQuessCamera"},
    {"qfl_Script_QuessCamera@anon@268@getQuessCamera@QuesselSimpleCamera", Erase(QuessCamera),
     EntryKind::Constructor, nullptr},
#define QFL_METHOD(name, position)                                                                  \
    {"qfl_Script_" #name "@anon@" #position "@QuessCamera@anon@268@getQuessCamera@QuesselSimpleCamera", \
     Erase(camera::name), EntryKind::Method, nullptr},
#include "utilities/QuesselSimpleCamera_Methods.inc"
#undef QFL_METHOD
    {"qfl_Script_ObjectInView", Erase(ObjectInView), EntryKind::Script, "ObjectInView"},
    {"qfl_Script_CheckInView", Erase(CheckInView), EntryKind::Script, "CheckInView"},
    {"qfl_GlobalScript_QuesselSimpleCamera", Erase(QuesselSimpleCamera_GlobalScript), EntryKind::GlobalScript,
     nullptr},
    // QuiBase
    {"qfl_Script_QuiBase", Erase(QuiBase), EntryKind::Constructor, "QuiBase"},
    {"qfl_Script____struct___8@QuiBase@QuiBase", Erase(QuiBase_struct8), EntryKind::Constructor, "___struct___8"},
    {"qfl_Script____struct___9@QuiBase@QuiBase", Erase(QuiBase_struct9), EntryKind::Constructor, "___struct___9"},
    {"qfl_Script____struct___11@QuiBase@QuiBase", Erase(QuiBase_struct11), EntryKind::Constructor, "___struct___11"},
    {"qfl_Script____struct___12@QuiBase@QuiBase", Erase(QuiBase_struct12), EntryKind::Constructor, "___struct___12"},
#define QFL_STATIC(name, position) \
    {"qfl_Script_" #name "@anon@" #position "@QuiBase@QuiBase", Erase(quibase::name), EntryKind::Method, nullptr},
#define QFL_BOUND(member, function)
#include "qui/QuiBase_Methods.inc"
#undef QFL_STATIC
#undef QFL_BOUND
    {"qfl_Script_anon@7993@QuiBase@QuiBase", Erase(quibase::anon_7993), EntryKind::Method, nullptr},
    {"qfl_Script_anon@8088@QuiBase@QuiBase", Erase(quibase::anon_8088), EntryKind::Method, nullptr},
    {"qfl_Script__compareDepthArrays@QuiBase@QuiBase", Erase(quibase::_compareDepthArrays), EntryKind::Method,
     nullptr},
    {"qfl_Script_anon@54021@QuiBase@QuiBase", Erase(quibase::anon_54021), EntryKind::Method, nullptr},
    {"qfl_Script_anon@65089@QuiBase@QuiBase", Erase(quibase::anon_65089), EntryKind::Method, nullptr},
    {"qfl_Script_anon@65698@QuiBase@QuiBase", Erase(quibase::anon_65698), EntryKind::Method, nullptr},
    {"qfl_Script____struct___16@setRenderRegionOffset@anon@26248@QuiBase@QuiBase", Erase(QuiBase_struct16),
     EntryKind::Constructor, "___struct___16"},
    {"qfl_Script____struct___17@setRenderRegionOffset@anon@26248@QuiBase@QuiBase", Erase(QuiBase_struct17),
     EntryKind::Constructor, "___struct___17"},
    {"qfl_Script_anon@24418@setStyle@anon@24259@QuiBase@QuiBase", Erase(quibase::anon_24418), EntryKind::Method,
     nullptr},
    {"qfl_GlobalScript_QuiBase", Erase(QuiBase_GlobalScript), EntryKind::GlobalScript, nullptr},
    // QuiEvents
    {"qfl_GlobalScript_QuiEvents", Erase(QuiEvents_GlobalScript), EntryKind::GlobalScript, nullptr},
    // QuiStyles
    {"qfl_Script_QuiStyle", Erase(QuiStyle), EntryKind::Constructor, "QuiStyle"},
    {"qfl_Script____struct___51@QuiStyle@QuiStyles", Erase(QuiStyle_struct51), EntryKind::Constructor,
     "___struct___51"},
#define QFL_STYLE_SETTER(name, position) \
    {"qfl_Script_" #name "@anon@" #position "@QuiStyle@QuiStyles", Erase(quistyle::name), EntryKind::Method, nullptr},
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER
    {"qfl_GlobalScript_QuiStyles", Erase(QuiStyles_GlobalScript), EntryKind::GlobalScript, nullptr},
    // _QuiPrivate
    {"qfl_Script__quiPrintError", Erase(_quiPrintError), EntryKind::Script, "_quiPrintError"},
    {"qfl_Script__quiPrintWarning", Erase(_quiPrintWarning), EntryKind::Script, "_quiPrintWarning"},
    {"qfl_GlobalScript__QuiPrivate", Erase(QuiPrivate_GlobalScript), EntryKind::GlobalScript, nullptr},
    // QuiAdditional
    {"qfl_Script_quiRescale", Erase(quiRescale), EntryKind::Script, "quiRescale"},
    {"qfl_Script_quiNextDebugMode", Erase(quiNextDebugMode), EntryKind::Script, "quiNextDebugMode"},
    {"qfl_Script_quiToggleDebugGrid", Erase(quiToggleDebugGrid), EntryKind::Script, "quiToggleDebugGrid"},
    {"qfl_GlobalScript_QuiAdditional", Erase(QuiAdditional_GlobalScript), EntryKind::GlobalScript, nullptr},
    // QuiSettings
    {"qfl_GlobalScript_QuiSettings", Erase(QuiSettings_GlobalScript), EntryKind::GlobalScript, nullptr},
};

NameSlot* s_variableSlots[] = {
#define QFL_FUNCTION(name)
#define QFL_VARIABLE(name) &var_##name,
#define QFL_BUILTIN_VARIABLE(name) &var_##name,
#include "Game_Slots.inc"
#undef QFL_FUNCTION
#undef QFL_VARIABLE
#undef QFL_BUILTIN_VARIABLE
    nullptr,
};

NameSlot* s_functionSlots[] = {
#define QFL_FUNCTION(name) &fn_##name,
#define QFL_VARIABLE(name)
#define QFL_BUILTIN_VARIABLE(name)
#include "Game_Slots.inc"
#undef QFL_FUNCTION
#undef QFL_VARIABLE
#undef QFL_BUILTIN_VARIABLE
    nullptr,
};

}  // namespace

const ManifestEntry* Manifest_Entries(int32_t* count)
{
    *count = int32_t(sizeof s_entries / sizeof s_entries[0]);
    return s_entries;
}

void Manifest_CodeRecords(std::vector<ScriptRecordOut>* scripts, std::vector<uint32_t>* globals)
{
    constexpr uint32_t kConstructorFlag = 0x80000000u;
    int32_t count = 0;
    const ManifestEntry* entries = Manifest_Entries(&count);
    for (int32_t i = 0; i < count; ++i) {
        const ManifestEntry& e = entries[i];
        if (e.kind == EntryKind::GlobalScript)
            globals->push_back(uint32_t(i));
        else if (e.script && e.kind == EntryKind::Script)
            scripts->push_back({e.script, uint32_t(i)});
        else if (e.script && e.kind == EntryKind::Constructor)
            scripts->push_back({e.script, uint32_t(i) | kConstructorFlag});
    }
}

int32_t Manifest_NameCount() { return kNameCount; }
NameSlot** Manifest_VariableSlots() { return s_variableSlots; }
NameSlot** Manifest_FunctionSlots() { return s_functionSlots; }

}  // namespace qfl
