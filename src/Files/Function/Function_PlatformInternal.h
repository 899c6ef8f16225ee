// The platform family's routines, shared by its registration table
// (Function_Platform.inc) and its files. Main thread only.
#pragma once

#include <cstdint>

// Forward declarations are enough here because the signatures below use both types only through
// references and pointers. A file that defines one of these routines needs the full RValue.
class CInstance;
struct RValue;

// Each routine has this one signature: the answer goes out through result, and args points at argc
// values. A definition whose parameter types differ would be a separate overload, and callers of
// the declared one would fail to link. The macro stays defined after this header, so an includer
// can use it too.
#define PLATFORM_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Function_PlatformDevice.cpp: virtual keys, GUI size, pointer devices,
// the application surface.
PLATFORM_BUILTIN(F_virtual_key_add);
PLATFORM_BUILTIN(F_virtual_key_delete);
PLATFORM_BUILTIN(F_virtual_key_show);
PLATFORM_BUILTIN(F_virtual_key_hide);
PLATFORM_BUILTIN(F_display_set_gui_size);
PLATFORM_BUILTIN(F_display_get_gui_width);
PLATFORM_BUILTIN(F_display_get_gui_height);
PLATFORM_BUILTIN(F_display_set_gui_maximise);
PLATFORM_BUILTIN(F_device_mouse_check_button);
PLATFORM_BUILTIN(F_device_mouse_check_button_pressed);
PLATFORM_BUILTIN(F_device_mouse_check_button_released);
PLATFORM_BUILTIN(F_device_mouse_x);
PLATFORM_BUILTIN(F_device_mouse_y);
PLATFORM_BUILTIN(F_device_mouse_raw_x);
PLATFORM_BUILTIN(F_device_mouse_raw_y);
PLATFORM_BUILTIN(F_device_mouse_x_to_gui);
PLATFORM_BUILTIN(F_device_mouse_y_to_gui);
PLATFORM_BUILTIN(F_application_surface_draw_enable);
PLATFORM_BUILTIN(F_application_surface_is_draw_enabled);
PLATFORM_BUILTIN(F_application_get_position);
PLATFORM_BUILTIN(F_application_surface_enable);
PLATFORM_BUILTIN(F_application_surface_is_enabled);

// Function_PlatformSystem.cpp: cloud saving, OS queries, Base64, fixed
// answers.
PLATFORM_BUILTIN(F_cloud_file_save);
// Both save rows want exactly two arguments and answer the real 0 when that check fails.
PLATFORM_BUILTIN(F_cloud_string_save);
PLATFORM_BUILTIN(F_cloud_synchronise);
// Reads four arguments and leaves result as the caller set it, so any default has to come from the
// caller.
PLATFORM_BUILTIN(F_shop_leave_rating);
PLATFORM_BUILTIN(F_get_timer);
PLATFORM_BUILTIN(F_os_get_config);
PLATFORM_BUILTIN(F_os_get_info);
PLATFORM_BUILTIN(F_os_get_language);
PLATFORM_BUILTIN(F_os_get_region);
PLATFORM_BUILTIN(F_display_get_dpi_x);
PLATFORM_BUILTIN(F_display_get_dpi_y);
PLATFORM_BUILTIN(F_os_is_paused);
PLATFORM_BUILTIN(F_window_has_focus);
PLATFORM_BUILTIN(F_base64_encode);
PLATFORM_BUILTIN(F_base64_decode);
// The argument is optional: without one the routine works as if 1 had been passed.
PLATFORM_BUILTIN(F_os_is_network_connected);
PLATFORM_BUILTIN(F_os_powersave_enable);
PLATFORM_BUILTIN(F_os_set_orientation_lock);
PLATFORM_BUILTIN(F_extension_stubfunc_string);
// Fixed answers: real 0, real 1, real -1.
PLATFORM_BUILTIN(F_PlatformZero);
// The three fixed answers ignore argc and args, so they can stand behind rows of any argument
// count.
PLATFORM_BUILTIN(F_PlatformOne);
PLATFORM_BUILTIN(F_PlatformMinusOne);

// Function_Video.cpp: video playback.
PLATFORM_BUILTIN(F_video_open);
PLATFORM_BUILTIN(F_video_close);
PLATFORM_BUILTIN(F_video_draw);
PLATFORM_BUILTIN(F_video_set_volume);
PLATFORM_BUILTIN(F_video_pause);
PLATFORM_BUILTIN(F_video_resume);
PLATFORM_BUILTIN(F_video_enable_loop);
PLATFORM_BUILTIN(F_video_seek_to);
PLATFORM_BUILTIN(F_video_get_duration);
PLATFORM_BUILTIN(F_video_get_position);
PLATFORM_BUILTIN(F_video_get_status);
PLATFORM_BUILTIN(F_video_get_format);
PLATFORM_BUILTIN(F_video_is_looping);
PLATFORM_BUILTIN(F_video_get_volume);
