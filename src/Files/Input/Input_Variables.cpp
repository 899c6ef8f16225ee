/*
 * Enters a fixed table of system variables, each a name with a getter, into the engine's built-in
 * variables. A getter computes its answer when it is called, so the browser size follows the
 * current back buffer.
 */
#include "Files/Input/Input_Variables.h"

#include <iterator>

#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/Input/Input_Platform.h"
#include "Files/Input/Input_SystemInfo.h"

namespace {

// Releases the old value before overwriting it, so a getter may be handed a used RValue.
bool Answer(RValue* out, double value)
{
    out->FreeValue();
    *out = RValue::Real(value);
    return true;
}

bool GetOsType(CInstance*, int32_t, RValue* out) { return Answer(out, OS_GetType()); }
bool GetOsDevice(CInstance*, int32_t, RValue* out) { return Answer(out, -1); }
bool GetOsVersion(CInstance*, int32_t, RValue* out) { return Answer(out, OS_GetVersion()); }
bool GetOsBrowser(CInstance*, int32_t, RValue* out) { return Answer(out, -1); }
bool GetBrowserWidth(CInstance*, int32_t, RValue* out) { return Answer(out, g_BackBufferWidth); }
bool GetBrowserHeight(CInstance*, int32_t, RValue* out) { return Answer(out, g_BackBufferHeight); }

struct Row {
    const char* name;
    BuiltinVariableGetter getter;
};
// Row order is the index order of OS_VariableName; a new row also needs a higher
// OS_VARIABLE_COUNT.
constexpr Row kRows[] = {
    {"os_type", GetOsType},         {"os_device", GetOsDevice},          {"os_version", GetOsVersion},
    {"os_browser", GetOsBrowser},   {"browser_width", GetBrowserWidth},  {"browser_height", GetBrowserHeight},
};
static_assert(std::size(kRows) == OS_VARIABLE_COUNT, "the OS variables");

}  // namespace

void OS_RegisterVariables()
{
    // The null setter makes the rows read-only. A refused row shows the message and the loop goes
    // on.
    for (const Row& row : kRows)
        if (!Code_VariableBuiltinAdd(row.name, row.getter, nullptr))
            GR_MessageBoxUTF8("INTERNAL ERROR: Adding too many variables");
}

const char* OS_VariableName(int32_t i) { return i >= 0 && i < OS_VARIABLE_COUNT ? kRows[i].name : nullptr; }
