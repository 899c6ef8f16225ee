// Display names of events and keys for error texts.
#pragma once

#include <cstdint>

// The event's name: a constant text or this thread's 512-byte buffer, which
// the next call overwrites. Types 0-10 and 14 are named; any other type is
// "<Unknown Event>".
const char* Event_GetName(int32_t type, int32_t number);
// The name of a virtual-key code: a constant text or this thread's 64-byte
// buffer, which the next call overwrites.
const char* Event_GetKeyName(int32_t key);
