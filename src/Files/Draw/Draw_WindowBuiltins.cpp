// The display and window built-ins: thin forwarders to the device layer's
// display and window calls and to the frame loop's timing switches. None
// checks its argument count; each reads only its declared arguments (the
// call pads short calls with undefined). Setters leave the result as the
// caller preset it unless noted. Main thread only.
#include "Files/Draw/Draw_Builtins.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_WindowToRoom.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

#include <atomic>

namespace {

// Carries values between script arguments and the device layer. A getter fetches one value and
// usually stores it through Real; on and off states come back as the reals 1 and 0, except the
// mouse lock, which is a Bool. A setter converts its arguments and hands them on, mostly without
// range checks of its own. The one piece of state kept here is this query, null until
// Display_SetRefreshRateQuery installs one. Functions for features that are not switchable give a
// fixed answer or do nothing.
float (*s_refreshRateQuery)() = nullptr;

// Frees the old value before overwriting it, so a result that still holds something counted is
// released first.
void Real(RValue& result, double value)
{
    result.FreeValue();
    result = RValue::Real(value);
}

}  // namespace

// Replaces any earlier query; passing null brings the frequency back to 0.
void Display_SetRefreshRateQuery(float (*query)()) { s_refreshRateQuery = query; }


// ---- Display ----

void F_display_get_width(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, GR_Display_GetWidth()); }
void F_display_get_height(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Display_GetHeight());
}

void F_display_get_frequency(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Asked afresh on each call, so a change of refresh rate shows as soon as the query reports
    // it.
    Real(result, s_refreshRateQuery ? s_refreshRateQuery() : 0.0);
}

// The orientation back end does nothing here.
void F_display_get_orientation(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, 0.0); }

void F_display_mouse_get_x(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Display_GetMouseX());
}
void F_display_mouse_get_y(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Display_GetMouseY());
}

void F_display_mouse_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Display_SetMouse(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

// Reads both of its registered arguments: anti-aliasing and vsync.
void F_display_reset(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Keeps the low 8 bits only: 4 stays 4, 256 becomes 0 and -1 becomes 255.
    GR_Display_SetAntiAlias(Arg_GetInt32(args, 0) & 0xFF);
    GR_Display_SetVSync(Arg_GetBool(args, 1));
    // Comes last, so both settings are stored by the time the reset is asked for.
    GR_Window_RequestDisplayReset();
}

void F_display_get_sleep_margin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Goes through unsigned, so a margin of -1 would read back as 4294967295.
    Real(result, double(uint32_t(Timing_GetSleepMargin())));
}

void F_display_set_sleep_margin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Timing_SetSleepMargin(Arg_GetInt32(args, 0));
}

void F_display_get_timing_method(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, static_cast<int32_t>(g_GRDisplay.timingMethod));
}

void F_display_set_timing_method(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t method = Arg_GetInt32(args, 0);
    // Checked before the cast, so a number outside 0 to 3 never becomes a TimingMethod. It is
    // ignored without an error and the current method stays.
    if (method < 0 || method > 3)
        return;
    GR_Display_SetTimingMethod(static_cast<TimingMethod>(method));
}

// Answers 0 and changes nothing; the argument is not read.
void F_display_set_ui_visibility(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, 0.0); }

void F_window_get_visible_rects(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Starts out null so that the test before MEM_FREE holds when no list is handed back.
    double* monitors = nullptr;
    const int32_t count = GR_Display_GetMonitors(Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2),
                                                 Arg_GetReal(args, 3), &monitors);
    // Each monitor takes 8 numbers in one flat array, so two monitors give 16 and a script steps
    // through them by 8.
    Value_MakeRealArray(&result, count * 8, monitors);
    if (monitors)
        MEM_FREE(monitors);
}

// ---- Window ----

void F_window_center(RValue&, CInstance*, CInstance*, int, RValue*) { GR_Window_Center(); }
// Does nothing and leaves the result untouched.
void F_window_default(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_window_enable_borderless_fullscreen(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_EnableBorderlessFullscreen(Arg_GetBool(args, 0));
}
void F_window_get_borderless_fullscreen(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A real 1 or 0, not a Bool, as in the other window state getters that go through Real.
    Real(result, GR_Window_GetBorderlessFullscreen() ? 1.0 : 0.0);
}

void F_window_get_caption(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Frees the result itself, as the caption is a string and does not pass through Real.
    result.FreeValue();
    Value_MakeString(&result, GR_Window_GetCaption());
}
void F_window_set_caption(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetCaption(Arg_GetString(args, 0));
}

void F_window_get_colour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Read as an unsigned number, so a colour with its top bit set does not turn negative.
    Real(result, double(GR_Window_GetColour()));
}
void F_window_set_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The cast keeps the bit pattern, so a negative argument such as -1 arrives as 0xFFFFFFFF.
    GR_Window_SetColour(uint32_t(Arg_GetInt32(args, 0)));
}

void F_window_get_cursor(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, GR_Window_GetCursor()); }
void F_window_set_cursor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetCursor(Arg_GetInt32(args, 0));
}

void F_window_get_fullscreen(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Window_GetFullscreen() ? 1.0 : 0.0);
}
void F_window_set_fullscreen(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetFullscreen(Arg_GetBool(args, 0));
}

void F_window_get_width(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, GR_Window_GetWidth()); }
void F_window_get_height(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, GR_Window_GetHeight()); }
void F_window_get_x(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, GR_Window_GetX()); }
void F_window_get_y(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, GR_Window_GetY()); }

void F_window_get_showborder(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Window_GetShowBorder() ? 1.0 : 0.0);
}
void F_window_set_showborder(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetShowBorder(Arg_GetBool(args, 0));
}

// Icons, sizing and stay-on-top are not switchable here: they read 0 and
// their setters do nothing, as do hiding the window and moving the mouse
// through views. Each keeps a routine of its own, as the list has them.
#define QF_READS_ZERO(name) \
    void F_##name(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, 0.0); }
// Leaves the result as it was, where QF_READS_ZERO stores a real 0.
#define QF_DOES_NOTHING(name) \
    void F_##name(RValue&, CInstance*, CInstance*, int, RValue*) {}
// Each use expands to a whole function definition, so no semicolon follows. The macros are
// undefined right after the list.
QF_READS_ZERO(window_get_showicons)
QF_READS_ZERO(window_get_sizeable)
QF_READS_ZERO(window_get_stayontop)
QF_DOES_NOTHING(window_set_showicons)
QF_DOES_NOTHING(window_set_sizeable)
QF_DOES_NOTHING(window_set_stayontop)
QF_DOES_NOTHING(window_set_visible)
QF_DOES_NOTHING(window_view_mouse_set)
QF_DOES_NOTHING(window_views_mouse_set)
#undef QF_READS_ZERO
#undef QF_DOES_NOTHING
void F_window_get_visible(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, 1.0); }

void F_window_minimise(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Sets the result to undefined once the call is made, where most setters here leave it alone;
    // restoring does the same.
    GR_Window_Minimise();
    result.FreeValue();
    result = RValue::Undefined();
}
void F_window_restore(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    GR_Window_Restore();
    result.FreeValue();
    result = RValue::Undefined();
}

void F_window_mouse_get_x(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Window_GetMouseX());
}
void F_window_mouse_get_y(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Window_GetMouseY());
}
void F_window_mouse_get_delta_x(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Window_GetMouseDeltaX());
}
void F_window_mouse_get_delta_y(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Window_GetMouseDeltaY());
}
void F_window_mouse_get_locked(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    // A Bool rather than a real 1 or 0, so scripts that look at the type see a difference from the
    // fullscreen and border getters.
    result = RValue::Bool(GR_Window_GetMouseLocked());
}
void F_window_mouse_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Position in window terms, x then y; F_display_mouse_set is the counterpart for the display.
    GR_Window_SetMouse(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
void F_window_mouse_set_locked(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetMouseLocked(Arg_GetBool(args, 0));
}

void F_window_set_min_width(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The four size limits are passed on one at a time and are not compared here, so a minimum
    // above the maximum is not caught at this level.
    GR_Window_SetMinWidth(Arg_GetInt32(args, 0));
}
void F_window_set_max_width(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetMaxWidth(Arg_GetInt32(args, 0));
}
void F_window_set_min_height(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetMinHeight(Arg_GetInt32(args, 0));
}
void F_window_set_max_height(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetMaxHeight(Arg_GetInt32(args, 0));
}

void F_window_set_position(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetPosition(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
void F_window_set_size(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Window_SetSize(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
void F_window_set_rectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Passes all four numbers in one call, rather than as a position call followed by a size call.
    GR_Window_SetRectangle(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                           Arg_GetInt32(args, 3));
}

void F_window_view_mouse_get_x(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The argument picks the view. It is not range-checked here, so an index that is out of range
    // reaches the room conversion as it is.
    Real(result, GR_Window_ViewMouseX(Arg_GetInt32(args, 0)));
}
void F_window_view_mouse_get_y(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, GR_Window_ViewMouseY(Arg_GetInt32(args, 0)));
}
void F_window_views_mouse_get_x(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Takes no view from the script, unlike the view getters above: the argument is a constant 0.
    Real(result, GR_Window_ToRoomX(0));
}
void F_window_views_mouse_get_y(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Window_ToRoomY(0));
}
