#include "Files/Input/Input_VirtualKey.h"

#include "Platform/MemoryManager.h"

namespace {

VirtualKeySlot* s_slots = nullptr;

}  // namespace

void VirtualKey_CreateSlots()
{
    VirtualKey_FreeSlots();
    s_slots = static_cast<VirtualKeySlot*>(MEM_ALLOC(sizeof(VirtualKeySlot) * VIRTUAL_KEY_SLOTS));
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i)
        s_slots[i] = VirtualKeySlot{i, false};
}

void VirtualKey_FreeSlots()
{
    if (s_slots)
        MEM_FREE(s_slots);
    s_slots = nullptr;
}

VirtualKeySlot* VirtualKey_Slot(int32_t index)
{
    return s_slots && index >= 0 && index < VIRTUAL_KEY_SLOTS ? &s_slots[index] : nullptr;
}
