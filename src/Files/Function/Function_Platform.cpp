#include "Files/Function/Function_Platform.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/IO/IO_Digest.h"
#include "Files/IO/IO_Http.h"
#include "Files/Input/Input_State.h"
#include "Platform/Platform_RunMode.h"

#include <cmath>

namespace {

// The async kind of system events (gamepads, audio status, playback).
constexpr int32_t kAsyncSystemEventKind = 75;

// An argument >= 0.5 turns release mode on (the grid accessors and vertex
// writers without their checks). A live wallpaper keeps its mode.
void QflReleaseMode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (g_Wallpaper)
        return;
    const bool releaseMode = Arg_GetReal(args, 0) >= 0.5;
    Function_SetReleaseMode(releaseMode);
    DsGrid_SelectAccessors(releaseMode);
    VertexBuffer_SelectWriters(releaseMode);
}

// A name the game's code binds before its routine exists: it reports itself
// and answers undefined.
void NotAvailable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const BuiltinFunction* current = g_pCurrentFunction;
    Error_Report("%s() - not available yet", current && current->name ? current->name : "<unknown>");
    result.FreeValue();
    result = RValue::Undefined();
}

// A pointer device's window position in GUI units, floored; devices
// outside 0 to 9 leave the preset 0.
bool DeviceToGui(RValue* args, float* guiX, float* guiY)
{
    const int32_t device = Arg_GetInt32(args, 0);
    if (device < 0 || device >= IO_MOUSE_DEVICES)
        return false;
    IO_WindowToGui(g_IOInput.deviceX[device], g_IOInput.deviceY[device], guiX, guiY);
    return true;
}

void DeviceMouseXToGui(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FreeValue();
    result = RValue::Real(0);
    float x, y;
    if (DeviceToGui(args, &x, &y))
        result.real = std::floor(x);
}

void DeviceMouseYToGui(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FreeValue();
    result = RValue::Real(0);
    float x, y;
    if (DeviceToGui(args, &x, &y))
        result.real = std::floor(y);
}

// The GUI size set by display_set_gui_size; unset, the back buffer's in
// maximise mode or before the application surface exists, else the
// surface's; over the GUI scale (0 counts as 1), truncated.
double GuiExtent(bool wide)
{
    const GuiState& g = g_GuiState;
    const int32_t set = wide ? g.guiWidth : g.guiHeight;
    double size;
    if (set >= 0)
        size = set;
    else if (g.guiMaximise || g_ApplicationSurface.id == APPLICATION_SURFACE_NONE)
        size = wide ? g_BackBufferWidth : g_BackBufferHeight;
    else
        size = wide ? g_ApplicationSurface.width : g_ApplicationSurface.height;
    float scale = wide ? g.guiScaleX : g.guiScaleY;
    if (scale == 0.0f)
        scale = 1.0f;
    return std::trunc(size / double(scale));
}

void DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(GuiExtent(true)); }
void DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(GuiExtent(false)); }

}  // namespace

void Async_PostGamepadEvent(const char* eventType, int32_t padIndex)
{
    const int32_t map = CreateDsMap(2, "event_type", 0.0, eventType, "pad_index", double(padIndex), nullptr);
    Async_PostEvent(map, kAsyncSystemEventKind);
}

void PlatformMisc_RegisterFunctions()
{
    // Its other built-ins arrive with their subsystem; the internal list
    // closes the category.
    Function_Add("display_set_gui_size", NotAvailable, 2, true);
    Function_Add("display_get_gui_width", DisplayGetGuiWidth, 0, true);
    Function_Add("display_get_gui_height", DisplayGetGuiHeight, 0, true);
    Function_Add("qfl_release_mode", QflReleaseMode, 1, true);
    Function_Add("device_mouse_x_to_gui", DeviceMouseXToGui, 1, true);
    Function_Add("device_mouse_y_to_gui", DeviceMouseYToGui, 1, true);
    Function_Add("md5_string_utf8", F_md5_string_utf8, 1, true);
    Code_RegisterInternalFunctions();
}

void Win8_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void Wallpaper_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
