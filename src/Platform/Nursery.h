// Bump allocator for temporaries that live until the end of the frame.
// Nursery_Reset (once per frame, first thing) forgets every allocation; the
// main block then grows to the largest size the nursery reached, so a frame
// that fits takes nothing from the memory manager. Any thread may allocate;
// the three calls hold the "NurseryMutex".
#pragma once

#include <cstdint>

// n bytes, valid until the next Nursery_Reset. Requests are rounded up to a
// multiple of 16 (0 takes 16) and every address is 16-aligned. Null for a negative or
// over-large n, or when the memory manager had nothing (it reported that).
void* Nursery_Alloc(int32_t n);
// Gives back the most recent allocation; any other address (and null) is
// ignored.
void Nursery_FreeLast(void* address);
void Nursery_Reset();

// Shutdown and tests: frees the main block and every overflow block and
// returns the nursery to its empty start state (sizes 0).
void Nursery_FreeAll();

struct NurseryInfo {
    void* mainBlock;
    int32_t mainBlockSize;
    int32_t nurserySize;     // what the main block becomes at the next reset
    int32_t remaining;       // bytes left at the bump address
    int32_t overflowBlocks;  // blocks made since the last reset
};
NurseryInfo Nursery_GetInfo();
