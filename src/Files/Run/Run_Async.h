// Async event delivery: finished requests of the request list become async
// events (event "other", subtypes 60 to 80) for the instances that have
// them, with the payload map visible as async_load (g_AsyncLoadIndex, -1
// outside one delivery); in-progress downloads report subtype 62 each
// frame; the debug overlay's queued callbacks run in the same pass. Main
// thread only.
#pragma once

#include <cstdint>

struct RValue;

// Once per frame, with "HttpMutex" held for the whole pass (released also
// when a script error unwinds). Each request is visited at most once per
// pass.
void Event_HttpPass();
// Subtypes below 60, above 80, 65 and 76 to 79 reach nobody. Otherwise the
// sequences' async event, then every instance (not made during this
// delivery) whose object has the event, without the room-change rules.
void Event_DeliverAsync(int32_t subtype);
// Delivers at once with the payload map as async_load, then destroys the
// map unless the event's code already did.
void Async_DispatchEvent(int32_t kind, int32_t mapIndex);
// Queues a callback for the next pass, with one argument: the JSON text
// parsed, or undefined without a text. The text is a memory-manager block
// that the queue takes over and frees.
void Run_QueueDebugCallback(const RValue& callback, char* json);
int32_t Run_DebugCallbackCount();
