/*
 * Registers the platform family of built-ins from three tables and, separately, two wallpaper
 * built-ins; it also posts gamepad events and turns asset names into reference values. The order
 * of the tables matters: registration adds the ordinary rows, then the zero group, then the
 * minus-one group, and the name lookup walks the same order from one flat index. A static
 * assertion ties their combined length to the count in the header. Start-up runs before the first
 * row is added, and the internal functions are registered last.
 */
#include "Files/Function/Function_Platform.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/IO/IO_Digest.h"
#include "Files/IO/IO_Http.h"
#include "Files/Function/Function_PlatformInternal.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Input/Input_Platform.h"
#include "Files/Input/Input_Record.h"
#include "Files/Input/Input_Url.h"
#include "Files/Input/Input_Wallpaper.h"
#include "Platform/Platform_RunMode.h"

#include <iterator>

namespace {

// The high word of an asset reference: the kind with bit 24 set.
constexpr uint32_t kAssetRefBit = 1u << 24;

// The async kind of system events (gamepads, audio status, playback).
constexpr int32_t kAsyncSystemEventKind = 75;

// An argument >= 0.5 turns release mode on (the grid accessors and vertex
// writers without their checks). A live wallpaper keeps its mode.
void QflReleaseMode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (g_Wallpaper)
        return;
    const bool releaseMode = Arg_GetReal(args, 0) >= 0.5;
    // The flag and both selectors get the same value, so the grid accessors and vertex writers
    // stay in step with the mode.
    Function_SetReleaseMode(releaseMode);
    DsGrid_SelectAccessors(releaseMode);
    VertexBuffer_SelectWriters(releaseMode);
}

constexpr BuiltinTableEntry kRows[] = {
#include "Files/Function/Function_Platform.inc"
};

// Adding or removing a row in either include means changing PLATFORM_FUNCTION_COUNT too, or the
// assertion below stops the build.
constexpr BuiltinTableEntry kZeroRows[] = {
#include "Files/Function/Function_PlatformFixed.inc"
};

// One shared routine answers for these names; the rows differ only in name and argument count.
constexpr BuiltinTableEntry kMinusOneRows[] = {
    {"uwp_was_terminated", 0, F_PlatformMinusOne}, {"uwp_is_suspending", 0, F_PlatformMinusOne},
    {"uwp_is_constrained", 0, F_PlatformMinusOne}, {"uwp_suspend", 0, F_PlatformMinusOne},
    {"uwp_show_help", 1, F_PlatformMinusOne},      {"uwp_check_privilege", 3, F_PlatformMinusOne},
};


}  // namespace

void Async_PostGamepadEvent(const char* eventType, int32_t padIndex)
{
    // Each entry is a key, a number and a text. The event type travels as text beside an unused
    // 0.0, the pad index as a number with a null text.
    const int32_t map = CreateDsMap(2, "event_type", 0.0, eventType, "pad_index", double(padIndex), nullptr);
    Async_PostEvent(map, kAsyncSystemEventKind);
}

void PlatformMisc_RegisterFunctions()
{
    PlatformMisc_Startup();
    // The fixed answers' places among the rows are not known: they follow
    // the rows, the zero group first.
    Code_FunctionAddTable(kRows, std::size(kRows));
    Code_FunctionAddTable(kZeroRows, std::size(kZeroRows));
    Code_FunctionAddTable(kMinusOneRows, std::size(kMinusOneRows));
    Code_RegisterInternalFunctions();
}

const char* PlatformMisc_FunctionName(int32_t i)
{
    constexpr int32_t rows = int32_t(std::size(kRows)), zero = int32_t(std::size(kZeroRows));
    // By the header's counts, 0 to 78 are ordinary rows, 79 to 131 the zero group and 132 to 137
    // the minus-one group.
    if (i < 0 || i >= PLATFORM_FUNCTION_COUNT)
        return nullptr;
    if (i < rows)
        return kRows[i].name;
    if (i < rows + zero)
        return kZeroRows[i - rows].name;
    // The range check above and the assertion on the total together keep this index inside the
    // last table.
    return kMinusOneRows[i - rows - zero].name;
}

static_assert(std::size(kRows) + std::size(kZeroRows) + std::size(kMinusOneRows) == PLATFORM_FUNCTION_COUNT,
              "the platform family's count");

bool Asset_GetReference(const char* name, RValue* value)
{
    int32_t kind = 0;
    // The lookup also fills in the kind, which goes into the high word: kind 3 at index 5 gives
    // 0x01000003 and 5.
    const int32_t index = Asset_FindByName(name, &kind);
    // Released only after the lookup, so a name that points into this value's own text can still
    // be read during the search.
    value->FreeValue();
    if (index < 0) {
        *value = RValue::Real(-1.0);
        return false;
    }
    *value = RValue::Ref(uint32_t(kind) | kAssetRefBit, index);
    return true;
}

void Wallpaper_RegisterFunctions()
{
    // Static, so the rows outlive this call like the tables at file level.
    static constexpr BuiltinTableEntry kWallpaperRows[] = {
        {"wallpaper_set_config", 1, F_WallpaperSetConfig},
        {"wallpaper_set_subscriptions", 1, F_WallpaperSetSubscriptions},
    };
    Code_FunctionAddTable(kWallpaperRows, std::size(kWallpaperRows));
}
