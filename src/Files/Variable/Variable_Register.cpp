// The built-in variable rows in their registration order: the instance rows,
// the boundary, the global rows, then the rows of the system, rollback and
// live-wallpaper hooks. The order fixes every variable's number.
#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/Input/Input_Variables.h"
#include "multiplayer/Rollback_Register.h"
#include "Files/Variable/Variable_Global.h"
#include "Files/Variable/Variable_Instance.h"
#include "Files/Variable/Variable_Lifecycle.h"

#include <cstring>
#include <string>

namespace {

// A null setter marks a variable that the read-only row macros made; it is handed on to
// Variable_AddBuiltin as it stands.
struct Row {
    const char* name;
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
};

// The name is used twice, as text and as part of a function name: ROW_RO(id) becomes {"id",
// Variable_Get_id, nullptr}. A row whose functions are not declared therefore fails to compile.
#define ROW_RO(name) {#name, Variable_Get_##name, nullptr},
#define ROW_RW(name) {#name, Variable_Get_##name, Variable_Set_##name},
constexpr Row kInstanceRows[] = {
#include "Files/Variable/Variable_InstanceRows.inc"
};
#undef ROW_RO
#undef ROW_RW

#define GLOBAL_RO(name) {#name, Variable_Get_##name, nullptr},
#define GLOBAL_RW(name) {#name, Variable_Get_##name, Variable_Set_##name},
// For a setter whose name breaks the Variable_Set_ pattern, as SV_TransitionKind does.
#define GLOBAL_RW_AS(name, setter) {#name, Variable_Get_##name, setter},
constexpr Row kGlobalRows[] = {
#include "Files/Variable/Variable_GlobalRows.inc"
};
#undef GLOBAL_RO
#undef GLOBAL_RW
#undef GLOBAL_RW_AS

}  // namespace

void Variable_RegisterInstanceBuiltins()
{
    for (const Row& row : kInstanceRows)
        Variable_AddBuiltin(row.name, row.getter, row.setter, 0);
}

void Variable_RegisterGlobalBuiltins()
{
    // Has to run between the last instance row and the first global one, since it marks the
    // current position as the boundary.
    Code_VariableBuiltinMarkFirstGlobal();
    for (const Row& row : kGlobalRows)
        Variable_AddBuiltin(row.name, row.getter, row.setter, 0);
    // These rows follow the table, so a row added to kGlobalRows shifts all their numbers.
    OS_RegisterVariables();
    Rollback_RegisterVariables();
    Wallpaper_RegisterVariables();
}

void Variable_AddBuiltin(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, int32_t unused)
{
    (void)unused;
    // A refused row only shows the message; the loops carry on with the next one.
    if (!Code_VariableBuiltinAdd(name, getter, setter))
        GR_MessageBoxUTF8("INTERNAL ERROR: Adding too many variables");
}

void Variable_BuiltIn_Init()
{
    CallLog_Record("Variable_BuiltIn_Init");
    Variable_BuiltinFreeAll();
    Variable_RegisterInstanceBuiltins();
    Variable_RegisterGlobalBuiltins();
}

// An empty folder stays empty: a lone separator would name the root.
void Variable_MakeDirectoryValue(RValue* result, const char* text)
{
    std::string folder = text ? text : "";
    // Either slash counts as an ending: "C:\games" gains a backslash, "C:/games/" stays as it is.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '\\';
    Value_InitString(result, folder.c_str());
}
