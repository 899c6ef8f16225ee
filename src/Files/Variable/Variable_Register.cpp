// The built-in variable rows in their registration order: the instance rows,
// the boundary, the global rows, then the rows of the system, rollback and
// live-wallpaper hooks. The order fixes every variable's number. The global
// rows' accessors belong to the room, script, game and input variables;
// until they exist each row answers undefined and a writable row accepts
// and ignores, so numbers and can-set flags are final.
#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_DataStructures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/IO/IO_Variables.h"
#include "Files/Networking/Networking_Rollback.h"
#include "Files/Run/Run_Main.h"
#include "Files/Variable/Variable_Builtin.h"
#include "Files/Variable/Variable_Convert.h"
#include "Files/Variable/Variable_Instance.h"
#include "Files/Variable/Variable_Lifecycle.h"

#include <cstring>
#include <string>

namespace {

struct Row {
    const char* name;
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
};

#define ROW_RO(name) {#name, Variable_Get_##name, nullptr},
#define ROW_RW(name) {#name, Variable_Get_##name, Variable_Set_##name},
constexpr Row kInstanceRows[] = {
#include "Files/Variable/Variable_InstanceRows.inc"
};
#undef ROW_RO
#undef ROW_RW

bool GetPending(CInstance*, int32_t, RValue* out) { return Variable_OutUndefined(out); }
bool SetPending(CInstance*, int32_t, RValue*) { return true; }

#define GLOBAL_RO(name) {#name, GetPending, nullptr},
#define GLOBAL_RW(name) {#name, GetPending, SetPending},
constexpr Row kGlobalRows[] = {
#include "Files/Variable/Variable_GlobalRows.inc"
};
#undef GLOBAL_RO
#undef GLOBAL_RW

}  // namespace

// Instance rows that read run-wide state (the script and game variables'
// group grows them): the async payload map, the frame delta and the
// platform constants and the device's multisample mask; the event-data map
// does not exist yet.
bool Variable_Get_async_load(CInstance*, int32_t, RValue* out)
{
    return Variable_OutRef(out, VARIABLE_REF_DS_MAP, g_AsyncLoadIndex);
}
bool Variable_Get_event_data(CInstance*, int32_t, RValue* out) { return Variable_OutRef(out, VARIABLE_REF_DS_MAP, -1); }
bool Variable_Get_display_aa(CInstance*, int32_t, RValue* out)
{
    return Variable_OutReal(out, static_cast<double>(g_SupportedAAMask));
}
bool Variable_Get_delta_time(CInstance*, int32_t, RValue* out)
{
    return Variable_OutReal(out, static_cast<double>(g_FrameTiming.deltaTime));
}
bool Variable_Get_webgl_enabled(CInstance*, int32_t, RValue* out) { return Variable_OutReal(out, 1.0); }

void Variable_RegisterInstanceBuiltins()
{
    for (const Row& row : kInstanceRows)
        Variable_AddBuiltin(row.name, row.getter, row.setter, 0);
}

void Variable_RegisterGlobalBuiltins()
{
    Variable_BuiltinMarkFirstGlobal();
    for (const Row& row : kGlobalRows)
        Variable_AddBuiltin(row.name, row.getter, row.setter, 0);
    OS_RegisterVariables();
    Rollback_RegisterVariables();
    Wallpaper_RegisterVariables();
}

void Variable_BuiltIn_Init()
{
    CallLog_Record("Variable_BuiltIn_Init");
    Variable_BuiltinFreeAll();
    Variable_RegisterInstanceBuiltins();
    Variable_RegisterGlobalBuiltins();
}

void Variable_MakeDirectoryValue(RValue* result, const char* text)
{
    std::string folder = text ? text : "";
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '\\';
    Value_InitString(result, folder.c_str());
}
