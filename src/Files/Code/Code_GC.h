// The collector's entry points that value stores pass. The collector itself
// (generations, marking, remembered sets) hangs off these calls; while it is
// not running the write barrier is a flag test.
#pragma once

#include <cstdint>

class ZRObjectBase;

// Set once the collector runs (the game data loader starts it).
extern bool g_GCActive;
// The highest generation whose reference was dropped since the last
// automatic choice of generation (-1: none).
extern int32_t g_GCOldestTouchedGeneration;
// The global-variables object; null until the game data loader makes it.
extern ZRObjectBase* g_pGlobalObject;

void GC_WriteBarrierActive(ZRObjectBase* container, ZRObjectBase* stored);

// Every store of an array holder or object into a container passes here.
inline void GC_WriteBarrier(ZRObjectBase* container, ZRObjectBase* stored)
{
    if (g_GCActive)
        GC_WriteBarrierActive(container, stored);
}

// Notes that a reference to object was dropped (an overwrite by undefined).
void GC_NoteGeneration(ZRObjectBase* object);
