// Delivery of async events: the event owns its payload map, which the
// event's code reads as async_load and which is destroyed after delivery.
#pragma once

#include <cstdint>

// Runs event "other" with subtype kind (60 to 80 but 65 and 76 to 79) on
// every instance that has it, with async_load naming the payload map
// (-1: none) for the duration; then the map is destroyed.
void Async_DispatchEvent(int32_t kind, int32_t mapIndex);
