// The routines of the misc family, for its registration table and tests.
// Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

class ZRObjectBase;

#define QF_MISC_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Alarms and events (Function_MiscEvents.cpp).
QF_MISC_BUILTIN(F_alarm_get);
QF_MISC_BUILTIN(F_alarm_set);
QF_MISC_BUILTIN(F_event_inherited);
QF_MISC_BUILTIN(F_event_perform);
QF_MISC_BUILTIN(F_event_perform_object);
QF_MISC_BUILTIN(F_event_user);
QF_MISC_BUILTIN(F_event_perform_async);

// The clipboard and the native handles (Function_AppPlatform.cpp).
QF_MISC_BUILTIN(F_clipboard_has_text);
QF_MISC_BUILTIN(F_clipboard_set_text);
QF_MISC_BUILTIN(F_clipboard_get_text);
QF_MISC_BUILTIN(F_window_handle);
QF_MISC_BUILTIN(F_window_device);

// Debug output and debug_event (Function_MiscDebug.cpp).
QF_MISC_BUILTIN(F_show_debug_message);
QF_MISC_BUILTIN(F_show_debug_message_ext);
QF_MISC_BUILTIN(F_show_debug_overlay);
QF_MISC_BUILTIN(F_show_debug_log);
QF_MISC_BUILTIN(F_is_debug_overlay_open);
QF_MISC_BUILTIN(F_debug_event);

// Game speed (Function_GC.cpp, beside the collector built-ins).
QF_MISC_BUILTIN(F_game_set_speed);
QF_MISC_BUILTIN(F_game_get_speed);

// GIF recording (Function_Gif.cpp).
QF_MISC_BUILTIN(F_gif_open);
QF_MISC_BUILTIN(F_gif_add_surface);
QF_MISC_BUILTIN(F_gif_save);
QF_MISC_BUILTIN(F_gif_save_buffer);

// Extensions and external functions (Function_MiscExtension.cpp).
QF_MISC_BUILTIN(F_extension_exists);
QF_MISC_BUILTIN(F_extension_get_version);
QF_MISC_BUILTIN(F_extension_get_options);
QF_MISC_BUILTIN(F_extension_get_option_count);
QF_MISC_BUILTIN(F_extension_get_option_names);
QF_MISC_BUILTIN(F_extension_get_option_value);
QF_MISC_BUILTIN(F_external_define);
QF_MISC_BUILTIN(F_external_call);
QF_MISC_BUILTIN(F_external_free);

#undef QF_MISC_BUILTIN

// Prints one value as a debug message: to the output console in pieces of
// at most 1023 bytes with one line break at the end, and to the debugger.
void DebugMessage_Print(const RValue* value);

// The game speed rows (Function_GC.cpp).
void GameSpeed_RegisterFunctions();
