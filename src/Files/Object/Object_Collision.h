// The collision system's entry points that instance code calls. The trees
// themselves are not built yet, so these only record that they were called
// (tests read the record); instances keep their flags as if the trees
// existed.
#pragma once

#include <cstdint>

class CInstance;

struct CollisionCallRecord {
    int32_t markDirty;
    int32_t remove;
    int32_t update;
    const CInstance* lastInstance;
};
extern CollisionCallRecord g_CollisionCalls;

// After an instance's bounds may have changed.
void Collision_MarkInstanceDirty(CInstance* instance);
// Out of its tree and off the dirty and pending lists; safe when in none.
void Collision_RemoveInstance(CInstance* instance);
// After a bounding-box change: re-inserts the rectangle.
void Collision_UpdateInstance(CInstance* instance, const float previousBox[4]);
// Room start and room end: the trees built from the room's instances
// (all: every instance, not only the dirty ones), emptied, and one
// instance's bounds refreshed in them. Recorded calls until the trees exist.
void Collision_RebuildTrees(int32_t all);
void Collision_ClearTrees();
void Collision_RefreshInstance(CInstance* instance);
