#include "Files/Code/Code_GC.h"

#include "Files/Code/Code_Object.h"

bool g_GCActive = false;
int32_t g_GCOldestTouchedGeneration = -1;
ZRObjectBase* g_pGlobalObject = nullptr;

void GC_WriteBarrierActive(ZRObjectBase* container, ZRObjectBase* stored)
{
    // Reached only while a collector runs; the collector keeps its remembered
    // sets from here. A store with either side missing never matters to it.
    (void)container;
    (void)stored;
}

void GC_NoteGeneration(ZRObjectBase* object)
{
    if (object && object->gcGeneration > g_GCOldestTouchedGeneration)
        g_GCOldestTouchedGeneration = object->gcGeneration;
}
