// The platform family's system rows: cloud saving (no back end here: the
// arguments are checked and the request counter answered), the OS
// queries, Base64 and the fixed answers.
#include <cstring>
#include <string>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Platform.h"
#include "Files/Function/Function_PlatformInternal.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_SystemInfo.h"
#include "Files/Networking/Networking_ConnectedState.h"
#include "Files/Option/Option_Header.h"
#include "Files/Support/Support_Base64.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

namespace {

// Used twice by Cloud_OnResult: as the kind of the posted event and as its own return value.
constexpr int32_t kCloudEventKind = 67;
// The one state that F_os_is_network_connected answers with true; any other state gives false.
constexpr int32_t kConnected = 2;
// Serves as both the size of the path array and the limit passed to the functions that fill it, so
// the two cannot drift apart.
constexpr int32_t kPathSize = 1024;

// Advanced by a cloud back end; there is none on this platform.
int32_t s_cloudRequest = 0;

// Releases the old value before overwriting it, so result must hold a valid value on entry.
// Afterwards the kind is real, which lets the save rows write result.real directly.
void SetReal(RValue& result, double value)
{
    result.FreeValue();
    result = RValue::Real(value);
}

// A null text becomes an empty string. Since the old value is released first, text must not point
// into the string that result holds.
void SetText(RValue& result, const char* text)
{
    result.FreeValue();
    Value_InitString(&result, text ? text : "");
}

// The argument checks of the two save rows; false after the error.
bool CloudArgsOk(int argc, RValue* args)
{
    // The count is tested before either argument is looked at, so a shorter list is not indexed
    // past its end.
    if (argc != 2) {
        Error_Report("Illegal argument count");
        return false;
    }
    if (args[0].kind != VALUE_STRING && args[1].kind != VALUE_STRING) {
        Error_Report("Illegal argument type");
        return false;
    }
    return true;
}

}  // namespace

// Splits the buffer at the offset. The bytes before it are the description, and those after it are
// the error text for a negative status or the result text for status 0. With size 10, offset 4 and
// status 0, the first 4 bytes become "description" and the other 6 "resultString". A negative
// status drops the description, and a positive one keeps the description but passes neither text.
int32_t Cloud_OnResult(const CloudResult& r, int32_t* mapOut)
{
    const int32_t size = r.size > 0 ? r.size : 0;
    // Clamps the offset to 0..size. With size 10, an offset of 12 becomes 10 and leaves no rest,
    // while -1 becomes 0 and makes the whole buffer the rest.
    const int32_t offset = r.offset < 0 ? 0 : r.offset > size ? size : r.offset;
    const std::string whole = r.buffer ? std::string(r.buffer, size_t(size)) : std::string();
    g_OutputConsole.Output("CloudFuncAsync. nDownloadBufferSize: %d. nDownloadOffset: %d. Buffer: %s.\n", r.size,
                           r.offset, whole.c_str());
    const std::string description = whole.substr(0, size_t(offset));
    const bool hasRest = size - offset >= 1;
    const std::string rest = hasRest ? whole.substr(size_t(offset)) : std::string();
    // Null, not an empty string, stands for "no rest". The pointer looks into rest, and the one in
    // the table looks into description, so both strings must outlive the CreateDsMap call.
    const char* restText = hasRest ? rest.c_str() : nullptr;
    const DsMapTriple triples[] = {
        {"id", double(r.id), nullptr},
        {"errorString", 0.0, r.status < 0 ? restText : nullptr},
        {"resultString", 0.0, r.status == 0 ? restText : nullptr},
        {"status", double(r.status), nullptr},
        {"description", 0.0, r.status < 0 ? nullptr : description.c_str()},
    };
    const int32_t map = CreateDsMap(5, triples);
    // mapOut is optional and is filled before the event is posted.
    if (mapOut)
        *mapOut = map;
    Async_PostEvent(map, kCloudEventKind);
    return kCloudEventKind;
}

// Looks the file up, reads it whole to learn whether it can be read, and drops the bytes again.
// Each failure prints to the console and answers 0.
void F_cloud_file_save(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set before any check, so every early return below answers the real 0.
    SetReal(result, 0.0);
    if (!CloudArgsOk(argc, args))
        return;
    const char* name = Arg_GetString(args, 0);
    char path[kPathSize] = {};
    bool found = false;
    // The save area is asked first and hides a bundle file of the same name. The bundle is not
    // tried when the save file exists but its path cannot be built.
    if (LoadSave_SaveFileExists(name))
        found = LoadSave_SaveFileName(path, kPathSize, name) == 0;
    else if (LoadSave_BundleFileExists(name))
        found = LoadSave_BundleFileName(path, kPathSize, name) == 0;
    if (!found) {
        g_OutputConsole.Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return;
    }
    uint32_t size = 0;
    void* bytes = LoadSave_ReadWholeFile(path, &size);
    if (!bytes) {
        g_OutputConsole.Output("ERROR!!! :: Failed to open file: %s\n", path);
        return;
    }
    // The back end would take the bytes, the description and Cloud_OnResult.
    MEM_FREE(bytes);
    // Writing the field alone is enough, as SetReal has already made the kind real.
    result.real = s_cloudRequest;
}

void F_cloud_string_save(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0.0);
    if (!CloudArgsOk(argc, args))
        return;
    result.real = s_cloudRequest;
}

void F_cloud_synchronise(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, s_cloudRequest); }

// Converts four arguments and drops the strings. argc is not consulted, so the caller must supply
// all four; result is left alone.
void F_shop_leave_rating(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    for (int i = 0; i < 4; ++i)
        Arg_GetString(args, i);
}

void F_get_timer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A double holds whole microseconds exactly up to 2^53, about 285 years.
    SetReal(result, double(Timing_GetMicroseconds()));
}

void F_os_get_config(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const char* name = g_GameHeader.configName;
    // A null name and an empty one both answer "Default".
    SetText(result, name && *name ? name : "Default");
}

void F_os_get_info(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int32_t map = OS_GetInfoMap();
    {
        // Held across both additions and released at the closing brace, before result is written.
        // The map itself is fetched before the lock is taken.
        DsMutexScope lock;
        char* guid = OS_GetMachineGuid();
        // The text "NOT SUPPORTED" is a marker, not an id: in that case, as for null, the map gets
        // no "udid" key. The marker is still freed below, since this routine owns whatever
        // non-null block it was given.
        if (guid && std::strcmp(guid, "NOT SUPPORTED") != 0) {
            if (std::strlen(guid) > 2047)
                guid[2047] = 0;
            DsMap_AddString(map, "udid", guid);
        }
        if (guid)
            MEM_FREE(guid);
        DsMap_AddReal(map, "is64bit", 1.0);
    }
    result.FreeValue();
    result = RValue::Ref(DS_TAG_MAP, map);
}

void F_os_get_language(RValue& result, CInstance*, CInstance*, int, RValue*) { SetText(result, OS_GetLanguage()); }
void F_os_get_region(RValue& result, CInstance*, CInstance*, int, RValue*) { SetText(result, OS_GetRegion()); }
void F_display_get_dpi_x(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, OS_GetDpiX()); }
void F_display_get_dpi_y(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, OS_GetDpiY()); }

void F_os_is_paused(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Input_IsPaused() ? 1 : 0); }

void F_window_has_focus(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Win_IsForeground() ? 1.0 : 0.0);
}

void F_base64_encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const int32_t length = text ? int32_t(std::strlen(text)) : 0;
    // Room for four characters per three bytes, with a margin for rounding up. Length 4 gives 16 /
    // 3 + 4 = 9: the 8 encoded characters and one byte more. The 64-bit product keeps 4 * length
    // from overflowing.
    const int32_t size = int32_t(int64_t(4) * length / 3 + 4);
    std::string out(size_t(size), '\0');
    Base64_EncodeToBuffer(reinterpret_cast<const uint8_t*>(text ? text : ""), length, out.data(), size);
    SetText(result, out.c_str());
}

void F_base64_decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const int32_t length = text ? int32_t(std::strlen(text)) : 0;
    // Three bytes per four characters plus a margin: 8 characters give a size of 10 for at most 6
    // decoded bytes. The string is made one byte longer than the size passed on.
    const int32_t size = int32_t(int64_t(3) * length / 4 + 4);
    std::string out(size_t(size) + 1, '\0');
    Base64_DecodeToBuffer(text ? text : "", size, reinterpret_cast<uint8_t*>(out.data()), true);
    // The text ends at the first zero byte.
    SetText(result, out.c_str());
}

void F_os_is_network_connected(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // False is stored first, so an unsupported mode still answers a bool after its error is
    // reported.
    result.FreeValue();
    result = RValue::Bool(false);
    // Modes 0 to 3 each choose a different query; a call without arguments uses mode 1.
    const int32_t mode = argc > 0 ? Arg_GetInt32(args, 0) : 1;
    int32_t state = 0;
    switch (mode) {
    case 0: state = Network_ConnectedState(); break;
    case 1: state = Network_ConnectedStateAttempt(); break;
    case 2: state = Network_ConnectedStateCheck(1); break;
    case 3: state = Network_ConnectedStateCheck(0); break;
    default:
        Error_Report("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", mode);
        return;
    }
    result = RValue::Bool(state == kConnected);
}

// The argument is converted and then dropped, and result is not written.
void F_os_powersave_enable(RValue&, CInstance*, CInstance*, int, RValue* args) { Arg_GetBool(args, 0); }

void F_os_set_orientation_lock(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetBool(args, 0);
    Arg_GetBool(args, 1);
    SetReal(result, 0.0);
}

void F_extension_stubfunc_string(RValue& result, CInstance*, CInstance*, int, RValue*) { SetText(result, ""); }

void F_PlatformZero(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0.0); }
void F_PlatformOne(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 1.0); }
void F_PlatformMinusOne(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, -1.0); }
