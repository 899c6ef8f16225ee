// Virtual keys: rectangles in GUI coordinates that act as a key (or a mouse
// button of device 0) while a pointer contact is inside them. The table of
// 128 slots is made at input start-up and freed at shutdown; scripts make,
// show, hide and delete keys through the virtual_key_* built-ins. Main
// thread only.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t VIRTUAL_KEY_SLOTS = 128;
constexpr uint16_t VIRTUAL_KEY_IN_USE = 1;
constexpr uint16_t VIRTUAL_KEY_SHOWN = 2;

// One slot (44 bytes), laid out as the saved-game block stores it.
struct VirtualKey {
    uint16_t flags;   // VIRTUAL_KEY_IN_USE, VIRTUAL_KEY_SHOWN
    int16_t index;    // the slot's own index; the script handle is index + 1
    int32_t x, y;     // top-left corner, GUI units
    int32_t right, bottom;  // x + width, y + height
    int32_t width, height;
    int32_t reserved[2];
    int32_t key;      // key code driven; 0 selects the mouse-button form
    int32_t button;   // 1 to 5: the button of device 0 a key code 0 drives
};
static_assert(sizeof(VirtualKey) == 44, "a virtual key is 44 bytes");

void VirtualKey_CreateSlots();
void VirtualKey_FreeSlots();
// The slot of an index, null outside the table or before it is made.
VirtualKey* VirtualKey_Slot(int32_t index);
// The first slot whose flags are 0, or null.
VirtualKey* VirtualKey_FindFree();
// Fills a free slot: in use, not shown, reserved words and button 0.
void VirtualKey_Fill(VirtualKey* slot, int32_t x, int32_t y, int32_t width, int32_t height, int32_t key);
// Index 0 to 127, else nothing.
void VirtualKey_Delete(int32_t index);
// Every key gone (room end).
void VirtualKey_DeleteAll();
// Once per frame from IO_Update after the commit: the snapshot's active
// contacts drive the keys under them (and are taken: their state becomes 0).
void VirtualKey_Update();
// Once per frame after the frame body, before the present: a white
// rectangle per shown key, in window pixels.
void VirtualKey_Draw();
// The screen-space bracket the keys draw in (the debug overlay's, installed
// at start-up); without one the render states are saved and restored.
void VirtualKey_SetDrawBracket(void (*save)(), void (*restore)());
// Which slots a contact was over in the last update (bits of 128).
bool VirtualKey_WasOver(int32_t index);

// The table's part of a saved game: s32 mark 854, s32 count 128, then per
// slot s16 flags, s16 index and ten s32 (x, y, right, bottom, width, height,
// two reserved, key, button).
void VirtualKey_SaveState(IBuffer* buffer);
// Refuses another mark or a count other than 128 (false, table unchanged);
// without apply the block is only read through and checked.
bool VirtualKey_LoadState(IBuffer* buffer, bool apply);
