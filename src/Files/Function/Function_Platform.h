// Registration routines of the platform-service built-ins (the
// interaction family's is in Input_Functions.h, the gamepads' in
// Input_Gamepad.h), and the gamepads' async poster.
#pragma once

#include <cstdint>

// A system event (kind 75) {"event_type": type, "pad_index": slot}; the
// start-up installs it as the pad table's event hook.
void Async_PostGamepadEvent(const char* eventType, int32_t padIndex);
// The platform family: its rows, then the fixed answers of other platforms
// (53 answering 0, 6 answering -1), then the internal list.
constexpr int32_t PLATFORM_FUNCTION_COUNT = 79 + 53 + 6;
void PlatformMisc_RegisterFunctions();
// The name of row i of that order (tests), null outside it.
const char* PlatformMisc_FunctionName(int32_t i);

// An asset of any kind by name: a reference whose high word is the kind
// with bit 24 set and whose low word is the index, and true; else the real
// -1 and false.
struct RValue;
bool Asset_GetReference(const char* name, RValue* value);

// A finished cloud request as a back end hands it over: the first offset
// bytes of the buffer are the description, the rest the result text.
struct CloudResult {
    int32_t id;
    int32_t status;  // < 0 failed, 0 done
    const char* buffer;
    int32_t size;
    int32_t offset;
};
// Posts the cloud async event {"id", "errorString", "resultString",
// "status", "description"} (absent texts are 0); answers its kind, 67.
int32_t Cloud_OnResult(const CloudResult& result, int32_t* mapOut = nullptr);
// The 54 app-platform names (Function_AppPlatform.cpp), registered after
// the platform family; AppPlatform_FunctionName gives row i (null outside).
void Win8_RegisterFunctions();
const char* AppPlatform_FunctionName(int32_t i, int32_t* argc);
// wallpaper_set_config and wallpaper_set_subscriptions (Input_Wallpaper.h).
void Wallpaper_RegisterFunctions();
