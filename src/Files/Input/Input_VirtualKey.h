// The virtual keys' slot table: 128 slots made at input start-up, each
// knowing its index; the keys themselves come with their built-ins.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t VIRTUAL_KEY_SLOTS = 128;

struct VirtualKeySlot {
    int32_t index;
    bool used;
};

void VirtualKey_CreateSlots();
void VirtualKey_FreeSlots();
// The slot of an index, null outside the table or before it is made.
VirtualKeySlot* VirtualKey_Slot(int32_t index);
