// The companion link's reader over any bytes: the stream cut at arbitrary
// points into the reassembly, every whole message handled (JSON parse,
// dispatch, configuration and subscription updates) with holders present.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Value.h"
#include "Files/Input/Input_Wallpaper.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Thread.h"

#include <cstdint>
#include <cstring>

namespace {

void Handle(const char* text, int32_t length, void*) { Wallpaper_HandleMessage(text, length); }

// A definition and a subscription, so that updates find holders to replace.
void Define()
{
    RValue unused;
    RValue definition;
    JSON_Parse(&definition, "[{\"type\":\"section\",\"name\":\"audio\",\"children\":[{\"name\":\"volume\",\"value\":0.5}]}]");
    F_WallpaperSetConfig(unused, nullptr, nullptr, 1, &definition);
    RValue names;
    JSON_Parse(&names, "[\"time\"]");
    F_WallpaperSetSubscriptions(unused, nullptr, nullptr, 1, &names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool setup = [] {
        Thread_SetMain();
        Error_SetHook([](const char*) {});
        Console_SetSink([](unsigned char, const char*) {});
        // Wallpaper mode without a link: nothing is sent anywhere.
        g_Wallpaper = true;
        Define();
        return true;
    }();
    (void)setup;
    if (size < 1)
        return 0;
    WallpaperReceiver receiver;
    // Pieces: each starts with a length byte (0: the rest).
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n == 0 || n > size - at)
            n = size - at;
        if (!receiver.Feed(data + at, int32_t(n), Handle, nullptr))
            break;
        at += n;
    }
    return 0;
}
