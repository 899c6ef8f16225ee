// Script, game and environment variables: the current script's arguments,
// the constants, the game's identity and folders, the room's instances by
// position, the frame rate and clock, the current date, the event being
// run, the async and event payloads, the last error and a few graphics and
// audio handles. Everything is read fresh on each access but the working
// directory, which is kept once per run.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Debug/Debug_Frame.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Room.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Support/Support_Date.h"
#include "Files/Support/Support_Various.h"
#include "Files/Variable/Variable_Global.h"
#include "Files/Variable/Variable_Instance.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr uint32_t kRefSurface = 0x8000004;
constexpr int32_t kWrittenArguments = 16;  // argument[i] writes 0..15

// ---- Folders ----
// The file layer's folders as these variables read them, in one place so
// that they follow the file layer as it grows: the executable's folder, the
// per-run temporary folder and the cache folder (made on first use).
enum class Folder { Program, Temp, Cache };

// Null when the folder does not exist.
const char* FolderText(Folder which, std::string& scratch)
{
    // Only the program folder needs the scratch string. The other two cases return the file
    // layer's own pointer and leave scratch untouched, so a caller must keep scratch alive while
    // it uses the result, but never frees the result.
    switch (which) {
    case Folder::Program:
    {
        // The directory comes back as an allocated string that this function must free. It is
        // copied into scratch first, because the returned text has to outlive the MEM_FREE.
        char* folder = Filename_GetDirectory(IO_GetExecutablePath(), true);
        scratch = folder ? folder : "";
        MEM_FREE(folder);
        return scratch.c_str();
    }
    case Folder::Temp:
        return LoadSave_GetTempDirectory();
    case Folder::Cache:
        return LoadSave_GetCacheDirectory();
    }
    // Reached only by a value outside the enumerators; each named folder returns from its own
    // case.
    return nullptr;
}

// Null text reads as "", so callers can pass on a pointer that may be missing. Where null should
// read as undefined instead, as for the temporary folder, the caller has to test for it first.
bool OutString(RValue* out, const char* text)
{
    Value_InitString(out, text ? text : "");
    return true;
}

// ---- Arguments ----
bool ArgumentPassed(int32_t n) { return n >= 0 && n < g_ScriptArgumentCount && g_pScriptArguments != nullptr; }

// Serves argument0 to argument15, one instantiation for each N. Here arrayIndex is an index into
// the value held by the argument, not the argument's number. With two arguments passed, argument1
// reads the second one and argument2 reads undefined, without an error.
template <int32_t N>
bool GetArgumentN(CInstance* self, int32_t arrayIndex, RValue* out)
{
    // Set before the test, so that an argument that was not passed still leaves a valid result
    // behind.
    Code_VariableOutUndefined(out);
    if (ArgumentPassed(N))
        Value_AccessElement(out, &g_pScriptArguments[N], self, arrayIndex, false, false);
    return true;
}
// The argument array holds only the arguments passed: a write to one that
// was not passed would land past its end, so it is ignored.
template <int32_t N>
bool SetArgumentN(CInstance* self, int32_t arrayIndex, RValue* value)
{
    // The index goes along with the write, so it applies inside the argument's value.
    // Variable_Set_argument differs: there the index has already been spent on choosing the
    // argument.
    if (ArgumentPassed(N))
        Value_SetElement(&g_pScriptArguments[N], value, self, arrayIndex);
    return true;
}

// Shared by the date variables. Each passes a lambda without captures, which converts to the plain
// function pointer taken here, and the time is fetched anew on each call. Two variables read one
// after the other can therefore fall on either side of a tick, such as minute 59 followed by hour
// 0.
bool OutDate(RValue* out, int (*read)(const tm&))
{
    const tm* now = Date_GetCurrentTime();
    // Without a time the reader is not called, so the variable reads exactly -1 and no offset is
    // added to it: the year reads -1, not 1899.
    return Code_VariableOutReal(out, now ? read(*now) : -1);
}

}  // namespace

// ---- Arguments ----
bool Variable_Get_argument_relative(CInstance*, int32_t, RValue* out)
{
    return Code_VariableOutReal(out, g_ArgumentRelative ? 1.0 : 0.0);
}
// Handles argument[i], where the array index is the argument's number. An index that is negative
// or not below the passed count is reported and the read fails, whereas argument0 to argument15
// quietly read undefined.
bool Variable_Get_argument(CInstance*, int32_t arrayIndex, RValue* out)
{
    if (!ArgumentPassed(arrayIndex)) {
        Error_Report("illegal access of argument, argument is not provided to script");
        return false;
    }
    *out = g_pScriptArguments[arrayIndex];
    return true;
}
bool Variable_Set_argument(CInstance* self, int32_t arrayIndex, RValue* value)
{
    // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295, which is above
    // 15. Index 3 stays 3, while -1 and 20 both select argument 0.
    const uint32_t i = static_cast<uint32_t>(arrayIndex);
    const int32_t n = i >= uint32_t(kWrittenArguments) ? 0 : static_cast<int32_t>(i);
    // An argument in range that was not passed is skipped without a report, unlike a read.
    // ARRAY_NO_INDEX is given because arrayIndex has already named the argument and must not be
    // applied again inside its value.
    if (ArgumentPassed(n))
        Value_SetElement(&g_pScriptArguments[n], value, self, ARRAY_NO_INDEX);
    return true;
}
// Makes the getter and setter pair for one argument. The pasted names follow the Variable_Get_ and
// Variable_Set_ pattern that the row macros of the registration tables expect.
#define ARGUMENT_N(n)                                                                                             \
    bool Variable_Get_argument##n(CInstance* self, int32_t i, RValue* out) { return GetArgumentN<n>(self, i, out); } \
    bool Variable_Set_argument##n(CInstance* self, int32_t i, RValue* v) { return SetArgumentN<n>(self, i, v); }
ARGUMENT_N(0)
ARGUMENT_N(1)
ARGUMENT_N(2)
ARGUMENT_N(3)
ARGUMENT_N(4)
ARGUMENT_N(5)
ARGUMENT_N(6)
ARGUMENT_N(7)
ARGUMENT_N(8)
ARGUMENT_N(9)
ARGUMENT_N(10)
ARGUMENT_N(11)
ARGUMENT_N(12)
ARGUMENT_N(13)
ARGUMENT_N(14)
ARGUMENT_N(15)
#undef ARGUMENT_N
bool Variable_Get_argument_count(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_ScriptArgumentCount); }

// ---- Constants ----
bool Variable_Get_debug_mode(CInstance*, int32_t, RValue* out)
{
    // The header stores the opposite sense and only its lowest bit counts: a field of 1 reads 0,
    // and a field of 2 reads 1.
    return Code_VariableOutReal(out, (g_GameHeader.debugOff & 1) ? 0.0 : 1.0);
}
bool Variable_Get_pointer_invalid(CInstance*, int32_t, RValue* out)
{
    // All 64 bits set, which keeps this value distinct from pointer_null. Payload, flags and kind
    // are each written by hand, since out may still hold leftovers in any of them.
    out->v64 = -1;
    out->flags = 0;
    out->kind = VALUE_PTR;
    return true;
}
bool Variable_Get_pointer_null(CInstance*, int32_t, RValue* out)
{
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_PTR;
    return true;
}
bool Variable_Get_undefined(CInstance*, int32_t, RValue* out) { return Code_VariableOutUndefined(out); }
bool Variable_Get_NaN(CInstance*, int32_t, RValue* out)
{
    // This is the bit pattern of a quiet NaN in an IEEE double. It is stored as an integer so that
    // the exact bits are kept, and the VALUE_REAL kind makes readers take them as a double.
    out->v64 = 0x7FF8000000000000;
    out->flags = 0;
    out->kind = VALUE_REAL;
    return true;
}
bool Variable_Get_infinity(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, __builtin_inf()); }
bool Variable_Get_webgl_enabled(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, 1.0); }

// ---- The game and its folders ----
bool Variable_Get_game_id(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_GameHeader.gameId[0]); }
bool Variable_Get_game_display_name(CInstance*, int32_t, RValue* out)
{
    // A missing name and an empty one both get the default text; the project name has no such
    // default and reads "".
    const char* name = g_GameHeader.displayName;
    return OutString(out, name && name[0] ? name : "Made with Quillforge");
}
bool Variable_Get_game_project_name(CInstance*, int32_t, RValue* out)
{
    return OutString(out, g_GameHeader.projectName);
}
bool Variable_Get_game_save_id(CInstance*, int32_t, RValue* out)
{
    // An empty save folder stays empty here; any other gets a closing separator, so a script can
    // append a file name directly.
    Variable_MakeDirectoryValue(out, IO_GetSavePrePend());
    return true;
}
bool Variable_Get_working_directory(CInstance*, int32_t, RValue* out)
{
    Variable_MakeDirectoryValue(out, IO_GetWorkingDirectory());
    return true;
}
bool Variable_Get_program_directory(CInstance*, int32_t, RValue* out)
{
    // Owns the text that FolderText returns, so it has to stay in scope until the value has been
    // made.
    std::string scratch;
    Variable_MakeDirectoryValue(out, FolderText(Folder::Program, scratch));
    return true;
}
bool Variable_Get_temp_directory(CInstance*, int32_t, RValue* out)
{
    std::string scratch;
    const char* folder = FolderText(Folder::Temp, scratch);
    // A missing folder reads undefined rather than "", so a script can tell the two apart. The
    // text goes out as the file layer gives it; no separator is added here, unlike for
    // program_directory.
    return folder ? OutString(out, folder) : Code_VariableOutUndefined(out);
}
bool Variable_Get_cache_directory(CInstance*, int32_t, RValue* out)
{
    std::string scratch;
    const char* folder = FolderText(Folder::Cache, scratch);
    // Follows the same rule as temp_directory: undefined when there is no folder, otherwise the
    // text unchanged.
    return folder ? OutString(out, folder) : Code_VariableOutUndefined(out);
}

// ---- The room's instances ----
bool Variable_Get_instance_count(CInstance*, int32_t, RValue* out)
{
    // Reads -1 before the first room, as the room fields do, so 0 means a room without active
    // instances.
    return Code_VariableOutReal(out, g_pCurrentRoom ? g_pCurrentRoom->active.count : -1);
}
// The index is a position among the active instances, not an id. The id is looked up on each read,
// so a position kept by a script can name a different instance once the list changes.
bool Variable_Get_instance_id(CInstance*, int32_t arrayIndex, RValue* out)
{
    return Code_VariableOutRef(out, REF_TAG_INSTANCE, Object_ActiveInstanceIdAt(arrayIndex));
}

// ---- Frame rate, clock and date ----
bool Variable_Get_fps(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_FrameTiming.fps); }
bool Variable_Get_fps_real(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, DebugOverlay_Fps); }
bool Variable_Get_delta_time(CInstance*, int32_t, RValue* out)
{
    return Code_VariableOutReal(out, static_cast<double>(g_FrameTiming.deltaTime));
}
bool Variable_Get_current_time(CInstance*, int32_t, RValue* out)
{
    // Turns microseconds into milliseconds: 2500000 reads 2500.
    return Code_VariableOutReal(out, static_cast<double>(Timing_GetMicroseconds() / 1000));
}
bool Variable_Get_current_year(CInstance*, int32_t, RValue* out)
{
    // tm_year counts from 1900, so 124 reads 2024.
    return OutDate(out, [](const tm& r) { return r.tm_year + 1900; });
}
bool Variable_Get_current_month(CInstance*, int32_t, RValue* out)
{
    // tm_mon runs from 0 to 11; adding 1 makes January read 1.
    return OutDate(out, [](const tm& r) { return r.tm_mon + 1; });
}
bool Variable_Get_current_day(CInstance*, int32_t, RValue* out)
{
    return OutDate(out, [](const tm& r) { return r.tm_mday; });
}
bool Variable_Get_current_weekday(CInstance*, int32_t, RValue* out)
{
    // Passed on as the C library counts it, from 0 for Sunday to 6 for Saturday.
    return OutDate(out, [](const tm& r) { return r.tm_wday; });
}
bool Variable_Get_current_hour(CInstance*, int32_t, RValue* out)
{
    return OutDate(out, [](const tm& r) { return r.tm_hour; });
}
bool Variable_Get_current_minute(CInstance*, int32_t, RValue* out)
{
    return OutDate(out, [](const tm& r) { return r.tm_min; });
}
bool Variable_Get_current_second(CInstance*, int32_t, RValue* out)
{
    return OutDate(out, [](const tm& r) { return r.tm_sec; });
}

// ---- The event being run and its payloads ----
bool Variable_Get_event_type(CInstance*, int32_t, RValue* out)
{
    // The type, number and object variables read the same context record, so together they
    // describe one event.
    return Code_VariableOutReal(out, g_ErrorEventContext.eventType);
}
bool Variable_Get_event_number(CInstance*, int32_t, RValue* out)
{
    return Code_VariableOutReal(out, g_ErrorEventContext.eventNumber);
}
bool Variable_Get_event_object(CInstance*, int32_t, RValue* out)
{
    // Goes out as an object reference, while the type and number beside it are plain reals.
    return Code_VariableOutRef(out, REF_TAG_OBJECT, g_ErrorEventContext.objectIndex);
}
bool Variable_Get_event_action(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, 0.0); }
bool Variable_Get_async_load(CInstance*, int32_t, RValue* out)
{
    return Code_VariableOutRef(out, VARIABLE_REF_DS_MAP, g_AsyncLoadIndex);
}
bool Variable_Get_event_data(CInstance*, int32_t, RValue* out)
{
    return Code_VariableOutRef(out, VARIABLE_REF_DS_MAP, g_EventDataMap);
}

// ---- The last error ----
bool Variable_Get_error_occurred(CInstance*, int32_t, RValue* out)
{
    return Code_VariableOutReal(out, g_ErrorOccurred ? 1.0 : 0.0);
}
bool Variable_Set_error_occurred(CInstance*, int32_t, RValue* value)
{
    // Uses the half test, not the rounded one that the room and score flags use; exchanging them
    // could change which values count as true.
    Error_SetOccurred(Code_VariableTestAtLeastHalf(value));
    return true;
}
bool Variable_Get_error_last(CInstance*, int32_t, RValue* out) { return OutString(out, Error_LastText()); }
// Only a string replaces the text; any other value leaves it.
bool Variable_Set_error_last(CInstance*, int32_t, RValue* value)
{
    if (value->Kind() == VALUE_STRING)
        Error_SetLastText(Value_StringText(value));
    return true;
}

// ---- Graphics and audio handles ----
bool Variable_Get_application_surface(CInstance*, int32_t, RValue* out)
{
    return Code_VariableOutRef(out, kRefSurface, g_ApplicationSurface.id);
}
bool Variable_Get_font_texture_page_size(CInstance*, int32_t, RValue* out)
{
    // Written by hand as a 64-bit integer; the real helper used by most getters here would change
    // the kind that scripts see.
    out->v64 = g_FontTexturePageSize;
    out->flags = 0;
    out->kind = VALUE_INT64;
    return true;
}
bool Variable_Set_font_texture_page_size(CInstance*, int32_t, RValue* value)
{
    Font_SetTexturePageSize(Arg_GetInt32(value, 0));
    return true;
}
// Undefined while there is no bus object to hand out.
bool Variable_Get_audio_bus_main(CInstance*, int32_t, RValue* out)
{
    // Fetched on each read and tested before use, because FromObject needs an object to wrap.
    ZRObjectBase* bus = AudioBus_GetMain();
    if (bus == nullptr)
        return Code_VariableOutUndefined(out);
    out->flags = 0;
    out->FromObject(bus);
    return true;
}
bool Variable_Get_display_aa(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_SupportedAAMask); }
