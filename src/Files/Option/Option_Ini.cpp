/*
 * Turns options.ini texts into settings, reading through the callbacks of a view instead of a
 * file. Runner keys go first, game keys second, and the game pass runs the runner pass itself. A
 * choice already marked by one of the Set flags wins over the file, so the command line has to be
 * parsed before either reader is called. Missing keys mostly leave a setting alone, but the
 * orientation flags fall back to false.
 */
#include "Files/Option/Option_CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Platform/Platform_Timing.h"

#include <cstdlib>
#include <cstring>

namespace {

PreGraphicsInitRoutine s_preGraphicsInit = nullptr;

// The view's two reads as calls on the file.
struct IniReader {
    const OptionIniView* view;
    const char* ReadInSection(int32_t section, const char* key) const
    {
        // A view without this callback acts like a file without the key.
        return view->readInSection ? view->readInSection(view->context, section, key) : nullptr;
    }
    const char* ReadOption(const char* section, const char* key) const
    {
        return view->readOption ? view->readOption(view->context, section, key) : nullptr;
    }
};

// The platform's orientation hook; screens here do not turn.
void Option_PlatformSetOrientation(bool, bool, bool, bool) {}

}  // namespace

PreGraphicsInitRoutine Options_SetPreGraphicsInitRoutine(PreGraphicsInitRoutine routine)
{
    // The previous routine is returned so that a caller can put it back later.
    PreGraphicsInitRoutine old = s_preGraphicsInit;
    s_preGraphicsInit = routine;
    return old;
}

int32_t Options_IniInt(const char* value)
{
    if (!value)
        return 0;
    // Parsing in 64 bits lets the range checks see an overflow: "3000000000" gives 2147483647
    // instead of wrapping negative. Trailing text is ignored, so "12abc" gives 12.
    const long long v = std::strtoll(value, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool Options_IniBool(const char* value)
{
    if (!value)
        return false;
    if (std::strcmp(value, "True") == 0)
        return true;
    // "1" and "-1" are true; "true" has no digits, reads as 0 and is false; "000001" is false
    // because it has six characters.
    return std::strlen(value) <= 5 && Options_IniInt(value) != 0;
}

void Options_ReadIniRunnerKeys(const OptionIniView* view)
{
    if (!view)
        return;
    const IniReader ini{view};
    // Goes by index because several sections may each name a library; the routine runs once per
    // section that has the file key, in section order.
    for (int32_t i = 0; i < view->sectionCount; ++i) {
        const char* file = ini.ReadInSection(i, "PreGraphicsInitFile");
        if (!file)
            continue;
        const char* argument = ini.ReadInSection(i, "PreGraphicsInitArg");
        if (s_preGraphicsInit)
            s_preGraphicsInit(file, argument ? argument : "");
    }
    if (!g_VertexBufferMethodSet) {
        if (const char* value = ini.ReadOption("Windows", "VertexBufferMethod")) {
            const int32_t method = Options_IniInt(value);
            // An out-of-range number such as 3 keeps the current method, while text without digits
            // reads as 0 and selects method 0.
            if (method >= 0 && method <= 2)
                g_VertexBufferMethod = method;
        }
    }
    if (!g_SyncMethodSet) {
        if (const char* value = ini.ReadOption("Windows", "AlternateSyncMethod"))
            g_AlternateSyncMethod = Options_IniBool(value);
    }
    if (!g_SleepMarginSet) {
        if (const char* value = ini.ReadOption("Windows", "SleepMargin")) {
            const int32_t margin = Options_IniInt(value);
            // Negative margins become 0 before they reach the timing module.
            Timing_SetSleepMargin(margin < 0 ? 0 : margin);
        }
    }
}

void Options_ReadIniGameKeys(const OptionIniView* view)
{
    if (!view)
        return;
    Options_ReadIniRunnerKeys(view);
    const IniReader ini{view};
    // Assigned without a null check: an absent key turns the flag off.
    g_OrientLandscape = Options_IniBool(ini.ReadOption("DEFAULT", "OrientLandscape"));
    g_OrientLandscapeFlipped = Options_IniBool(ini.ReadOption("DEFAULT", "OrientLandscapeFlipped"));
    g_OrientPortrait = Options_IniBool(ini.ReadOption("DEFAULT", "OrientPortrait"));
    g_OrientPortraitFlipped = Options_IniBool(ini.ReadOption("DEFAULT", "OrientPortraitFlipped"));
    Option_PlatformSetOrientation(g_OrientLandscape, g_OrientPortrait, g_OrientLandscapeFlipped, g_OrientPortraitFlipped);
    // A present key overrides the earlier value in both directions, so "0" also switches off a
    // debug mode that was already on.
    if (const char* value = ini.ReadOption("DEFAULT", "Debug")) {
        g_DebugMode = Options_IniBool(value);
        if (g_DebugMode)
            DebugOverlay_Flags = DEBUG_OVERLAY_DEBUG_FLAGS;
    }
    if (const char* value = ini.ReadOption("DEFAULT", "Trace"))
        Code_SetScriptTrace(Options_IniBool(value));
}
