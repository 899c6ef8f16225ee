// The platform family's device rows: virtual keys, the GUI size, pointer
// devices and the application-surface switches.
#include <cmath>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Draw/Draw_WindowToRoom.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_PlatformInternal.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Input/Input_Functions.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Input/Input_State.h"

namespace {

// Frees what the result held before overwriting it. Afterwards the result is a real, so callers
// may replace just its number through result.real.
void SetReal(RValue& result, double value)
{
    result.FreeValue();
    result = RValue::Real(value);
}

// The slot of a script handle (1 to 128); null after the error.
VirtualKey* KeyOfHandle(RValue* args)
{
    // Handles are one above the slot index: handle 1 is slot 0 and handle 128 slot 127, while
    // handle 0 becomes -1 and is refused.
    const int32_t index = Arg_GetInt32(args, 0) - 1;
    VirtualKey* slot = VirtualKey_Slot(index);
    if (index < 0 || index >= VIRTUAL_KEY_SLOTS || slot == nullptr) {
        Error_Report("Illegal virtual key handle");
        return nullptr;
    }
    return slot;
}

// Has to pass before a script's device number indexes the per-device arrays of g_IOInput.
bool DeviceOk(int32_t device) { return device >= 0 && device < IO_MOUSE_DEVICES; }

// The GUI transform follows at once only inside the GUI pass; otherwise the
// next pass takes the settings.
void GuiChanged()
{
    if (g_GuiPassActive)
        Draw_ApplyGuiSize();
}

// The width or height of GUI units: the set size, else the back buffer
// (maximise, or no surface) or the surface, over the scale.
double GuiExtent(int32_t set, int32_t backBuffer, int32_t surface, float scale)
{
    double extent = set;
    // Only a negative size counts as unset; a set size of 0 is used as it is. With -1, no maximise
    // and a surface 1280 wide, the extent is 1280.
    if (set < 0) {
        const bool noSurface = g_ApplicationSurface.id == APPLICATION_SURFACE_NONE || surface <= 0;
        extent = g_GuiState.guiMaximise || noSurface ? backBuffer : surface;
    }
    // A scale of 0 counts as 1, which avoids dividing by zero. The fraction is dropped: 1281 at
    // scale 2 gives 640.
    return std::trunc(extent / (scale == 0.0f ? 1.0 : double(scale)));
}

void DeviceToGui(RValue& result, RValue* args, bool wantY)
{
    // Written first, so a device out of range answers 0 and the last line needs to set only the
    // number.
    SetReal(result, 0.0);
    const int32_t device = Arg_GetInt32(args, 0);
    if (!DeviceOk(device))
        return;
    float x = 0.0f, y = 0.0f;
    // The conversion yields both coordinates and the caller's flag picks one. Rounding goes down,
    // not towards zero, so -0.5 becomes -1.
    Input_WindowToGui(g_IOInput.deviceX[device], g_IOInput.deviceY[device], &x, &y);
    result.real = std::floor(wantY ? y : x);
}

}  // namespace

void F_virtual_key_add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The answer when no slot is free, given without an error. It cannot be mistaken for a handle,
    // as those start at 1.
    SetReal(result, -1.0);
    VirtualKey* slot = VirtualKey_FindFree();
    if (!slot)
        return;
    VirtualKey_Fill(slot, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                    Arg_GetInt32(args, 4));
    // The reverse of KeyOfHandle: slot 0 answers handle 1. The result is already a real, so only
    // its number changes.
    result.real = slot->index + 1;
}

void F_virtual_key_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // A null slot means that KeyOfHandle has already reported the bad handle, so there is nothing
    // more to do; show and hide rely on this too.
    if (VirtualKey* slot = KeyOfHandle(args))
        VirtualKey_Delete(slot->index);
}

void F_virtual_key_show(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (VirtualKey* slot = KeyOfHandle(args))
        slot->flags |= VIRTUAL_KEY_SHOWN;
}

void F_virtual_key_hide(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The complement is computed as an int; the cast narrows the mask to 16 bits, and the other
    // flags keep their values.
    if (VirtualKey* slot = KeyOfHandle(args))
        slot->flags &= uint16_t(~VIRTUAL_KEY_SHOWN);
}

void F_display_set_gui_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GuiState& g = g_GuiState;
    g.guiWidth = Arg_GetInt32(args, 0);
    g.guiHeight = Arg_GetInt32(args, 1);
    // An explicit size ends maximise mode and drops earlier offsets and scales. With size 640 and
    // scale 1, display_get_gui_width then answers 640.
    g.guiMaximise = false;
    g.guiOffsetX = g.guiOffsetY = GUI_OFFSET_UNSET;
    g.guiScaleX = g.guiScaleY = 1.0f;
    // Comes after all the fields are set, because inside the GUI pass the new settings are applied
    // during this call.
    GuiChanged();
    SetReal(result, 0.0);
}

void F_display_get_gui_width(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, GuiExtent(g_GuiState.guiWidth, g_BackBufferWidth, g_ApplicationSurface.width,
                              g_GuiState.guiScaleX));
}

void F_display_get_gui_height(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, GuiExtent(g_GuiState.guiHeight, g_BackBufferHeight, g_ApplicationSurface.height,
                              g_GuiState.guiScaleY));
}

void F_display_set_gui_maximise(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GuiState& g = g_GuiState;
    g.guiMaximise = true;
    g.guiOffsetX = g.guiOffsetY = GUI_OFFSET_UNSET;
    g.guiScaleX = g.guiScaleY = 1.0f;
    // Negative sizes mark both as unset, so with maximise on GuiExtent works from the back buffer.
    g.guiWidth = g.guiHeight = -1;
    // Exactly two arguments, both -1, keep the defaults set above. In other cases each argument
    // present replaces its default: with scales 2 and 2, a back buffer 1920 wide gives a GUI width
    // of 960.
    const bool bothUnset = argc == 2 && Arg_GetReal(args, 0) == -1.0 && Arg_GetReal(args, 1) == -1.0;
    if (!bothUnset) {
        if (argc > 0)
            g.guiScaleX = Arg_GetFloat(args, 0);
        if (argc > 1)
            g.guiScaleY = Arg_GetFloat(args, 1);
        if (argc > 2)
            g.guiOffsetX = Arg_GetFloat(args, 2);
        if (argc > 3)
            g.guiOffsetY = Arg_GetFloat(args, 3);
    }
    GuiChanged();
    SetReal(result, 0.0);
}

void F_device_mouse_check_button(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FreeValue();
    // Scripts pass the device first and the button second, while the input routine takes them the
    // other way round. The pressed and released checks swap them as well.
    IO_CheckButtonDown(result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 0));
}

void F_device_mouse_check_button_pressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FreeValue();
    IO_CheckButtonPressed(result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 0));
}

void F_device_mouse_check_button_released(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FreeValue();
    IO_CheckButtonReleased(result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 0));
}

void F_device_mouse_x(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t device = Arg_GetInt32(args, 0);
    // A device out of range answers 0 and never reaches the room conversion.
    SetReal(result, DeviceOk(device) ? GR_Window_ToRoomX(device) : 0);
}

void F_device_mouse_y(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t device = Arg_GetInt32(args, 0);
    SetReal(result, DeviceOk(device) ? GR_Window_ToRoomY(device) : 0);
}

void F_device_mouse_raw_x(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, IO_GetDeviceMouseRawX(Arg_GetInt32(args, 0)));
}

void F_device_mouse_raw_y(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, IO_GetDeviceMouseRawY(Arg_GetInt32(args, 0)));
}

void F_device_mouse_x_to_gui(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The flag selects the axis: false for x, true for y.
    DeviceToGui(result, args, false);
}

void F_device_mouse_y_to_gui(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DeviceToGui(result, args, true);
}

void F_application_surface_draw_enable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Strictly above 0.5, so 0.5 itself turns drawing off, whereas QflReleaseMode counts 0.5 as
    // on.
    ApplicationSurface_SetDrawEnabled(Arg_GetReal(args, 0) > 0.5);
}

void F_application_surface_is_draw_enabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_ApplicationSurface.drawEnabled ? 1.0 : 0.0);
}

void F_application_get_position(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    GR_GetApplicationSurfaceRect(&left, &top, &right, &bottom);
    // Scripts read the array by position: left, top, right, bottom. The last two are edges, not a
    // width and height.
    const double reals[4] = {double(left), double(top), double(right), double(bottom)};
    result.FreeValue();
    Value_MakeRealArray(&result, 4, reals);
}

void F_application_surface_enable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Uses the same strict threshold as the draw switch, but controls the surface itself. Each
    // switch has its own flag, which the matching query reads.
    ApplicationSurface_Enable(Arg_GetReal(args, 0) > 0.5);
}

void F_application_surface_is_enabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_ApplicationSurface.enabled ? 1.0 : 0.0);
}
