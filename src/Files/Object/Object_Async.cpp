/*
 * Runs the event for the accepted kinds while g_AsyncLoadIndex names the payload map, then
 * destroys the map and resets the index, also for kinds it doesn't deliver.
 */
#include "Files/Object/Object_Async.h"

#include "Files/Function/Function_DataStructures.h"
#include "Files/Object/Object_Event.h"

namespace {

// For example, 64, 75 and 80 pass; 65 and 76 don't.
bool IsAsyncKind(int32_t kind) { return kind >= 60 && kind <= 80 && kind != 65 && (kind < 76 || kind > 79); }

}  // namespace

void Async_DispatchEvent(int32_t kind, int32_t mapIndex)
{
    if (IsAsyncKind(kind)) {
        g_AsyncLoadIndex = mapIndex;
        PerformEvent_All(EVENT_OTHER, kind);
    }
    // Delivered or not, the map belonged to the event.
    if (mapIndex >= 0)
        DestroyDsMap(mapIndex, false);
    g_AsyncLoadIndex = -1;
}
