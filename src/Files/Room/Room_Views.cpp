/*
 * Gives script code read and write access to the eight views of the current room. Two templates,
 * GetView and SetView, do the work for a field named at compile time, and a macro stamps out a
 * getter and setter from them for each plain field. The surface and camera variables are written
 * by hand where their values or no-room results differ. Everything goes through g_pCurrentRoom,
 * which is tested on each call before a view is looked up.
 */
#include "Files/Room/Room_Views.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Room/Room_Main.h"

#include <type_traits>

namespace {

// The getter and the setter of view_surface_id must use the same kind, or a reference read from
// one view could not be stored in another.
constexpr uint32_t kRefSurface = 0x8000004;

// Indices outside 0..7, the no-index marker and negatives among them, name
// view 0.
inline CRoomView* View(int32_t arrayIndex)
{
    return &g_pCurrentRoom->views[static_cast<uint32_t>(arrayIndex) > 7u ? 0 : arrayIndex];
}

// Every field goes out as a real, so a bool reads as 0 or 1.
template <typename T>
bool OutField(RValue* out, const T& field)
{
    return Code_VariableOutReal(out, static_cast<double>(field));
}

template <typename T, T CRoomView::*Field>
bool GetView(int32_t arrayIndex, RValue* out)
{
    if (g_pCurrentRoom == nullptr)
        return Code_VariableOutReal(out, -1.0);
    return OutField(out, View(arrayIndex)->*Field);
}
// Floats take Single, integers Rounded, the flag the rounded test.
template <typename T, T CRoomView::*Field>
bool SetView(int32_t arrayIndex, RValue* value)
{
    if (g_pCurrentRoom == nullptr)
        return true;
    T& field = View(arrayIndex)->*Field;
    // Chosen by the field's type at compile time, so a new field type that is neither float nor
    // bool falls into the rounding branch.
    if constexpr (std::is_same_v<T, float>)
        field = Code_VariableToSingle(value);
    else if constexpr (std::is_same_v<T, bool>)
        field = Code_VariableTestRoundedAtLeast1(value);
    else
        field = Code_VariableRounded(Code_VariableToReal(value));
    return true;
}

}  // namespace

// The type must match the field's declared type exactly: a member pointer of another type does not
// convert, and the build fails.
#define VIEW_FIELD(name, type, field)                                                                     \
    bool Variable_Get_##name(CInstance*, int32_t arrayIndex, RValue* out)                                 \
    {                                                                                                     \
        return GetView<type, &CRoomView::field>(arrayIndex, out);                                         \
    }                                                                                                     \
    bool Variable_Set_##name(CInstance*, int32_t arrayIndex, RValue* value)                               \
    {                                                                                                     \
        return SetView<type, &CRoomView::field>(arrayIndex, value);                                       \
    }
VIEW_FIELD(view_visible, bool, visible)
VIEW_FIELD(view_xview, float, x)
VIEW_FIELD(view_yview, float, y)
VIEW_FIELD(view_wview, float, width)
VIEW_FIELD(view_hview, float, height)
VIEW_FIELD(view_xport, int32_t, portX)
VIEW_FIELD(view_yport, int32_t, portY)
VIEW_FIELD(view_wport, int32_t, portWidth)
VIEW_FIELD(view_hport, int32_t, portHeight)
VIEW_FIELD(view_angle, float, angle)
VIEW_FIELD(view_hborder, int32_t, hBorder)
VIEW_FIELD(view_vborder, int32_t, vBorder)
VIEW_FIELD(view_hspeed, int32_t, hSpeed)
VIEW_FIELD(view_vspeed, int32_t, vSpeed)
VIEW_FIELD(view_object, int32_t, followedObject)
#undef VIEW_FIELD

// Without a room: a "surface" reference to none, and writes ignored as for
// the other view variables.
bool Variable_Get_view_surface_id(CInstance*, int32_t arrayIndex, RValue* out)
{
    return Code_VariableOutRef(out, kRefSurface, g_pCurrentRoom ? View(arrayIndex)->surfaceId : -1);
}
// Stored unchecked: the surface need not exist.
bool Variable_Set_view_surface_id(CInstance*, int32_t arrayIndex, RValue* value)
{
    if (g_pCurrentRoom != nullptr)
        View(arrayIndex)->surfaceId = Arg_GetRefChecked(value, 0, kRefSurface, nullptr, true, false);
    return true;
}
bool Variable_Get_view_camera(CInstance*, int32_t arrayIndex, RValue* out)
{
    // Gives 0 without a room where GetView would give -1, so the getter cannot use the template,
    // though the setter can.
    return Code_VariableOutReal(out, g_pCurrentRoom ? View(arrayIndex)->cameraId : 0);
}
bool Variable_Set_view_camera(CInstance*, int32_t arrayIndex, RValue* value)
{
    return SetView<int32_t, &CRoomView::cameraId>(arrayIndex, value);
}
