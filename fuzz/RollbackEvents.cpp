// The rollback session's messages to the game over any bytes: each 816
// bytes of the input (the last piece padded with zeros) is one event record
// as a session backend hands it to the game's listener, which reads its
// code, its two arguments and the texts and preference blocks in its data.
// At most 16 records an input; the session state starts afresh each time.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Object/Object_Main.h"
#include "Platform/Platform_Thread.h"
#include "multiplayer/Rollback_Context.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool Setup()
{
    Thread_SetMain();
    Error_SetHook([](const char*) {});
    Console_SetSink([](unsigned char, const char*) {});
    g_GCSettings.enabled = false;
    GC_SetGlobalObject(ZRObjectBase_New(8, VALUE_UNSET, OBJECT_KIND_STRUCT));
    Object_Add("obj_player");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    if (size > 16 * sizeof(RollbackEvent))
        return 0;
    Rollback_ResetForTest();
    for (size_t at = 0; at < size; at += sizeof(RollbackEvent)) {
        RollbackEvent event;
        std::memset(&event, 0, sizeof event);
        std::memcpy(&event, data + at, std::min(sizeof event, size - at));
        Rollback_GetListener()->OnEvent(event);
    }
    Rollback_ResetForTest();
    return 0;
}
