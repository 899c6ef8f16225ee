// The collision index: one R-tree of instance boxes per collision space,
// the dirty-bounds list (boxes to recompute before the next collision work)
// and the collision-check list (instances whose collisions the next step
// looks for), and the step that raises collision events from them. Main
// thread only; the trees belong to the current room's instances.
#pragma once

#include "Files/Object/Object_RTree.h"

#include <cstdint>

class CInstance;
class CObject;
struct CInstanceLink;

using CollisionTree = RTree<CInstance*, float, float, 6, 2>;

// Instance flags that keep an instance out of the trees when they are
// entered in bulk (destroyed, deactivated, entered, destruction pending);
// 0x200000 is added while managed instances are skipped.
extern uint32_t Collision_TreeExclusionMask;
constexpr uint32_t COLLISION_DEAD_MASK = 0x100003;

// 0 ordinary layers, 1 display UI layers, 2 GUI UI layers, from the flags.
int32_t Collision_SpaceOf(const CInstance* instance);
// The tree of space 0..2, made empty on first use.
CollisionTree* Collision_GetTree(int32_t space);
// The space of self when it is an instance, else of the running script
// frame's self, else 0.
int32_t Collision_GetCallerSpace(const CInstance* self);
// Space 3 is every space.
bool Collision_IsInSpace(const CInstance* self, int32_t space);
// Its object is tracked (collision event or query target), every object
// is, or it is solid; and it is not managed while a rollback game runs.
bool Collision_IsEligible(const CInstance* instance);

// A query starts tracking the instance: its box (recomputed when dirty)
// entered, 0x8000 set; during a search on its tree it waits on the
// dirty-bounds list instead.
void Collision_EnterInstance(CInstance* instance);
// After a change that may move or resize the instance's box.
void Collision_MarkInstanceDirty(CInstance* instance);
// Off the dirty-bounds list only: its box was put back to the one its tree
// entry holds (a place test's restore).
void Collision_ForgetDirtyBounds(CInstance* instance);
// To the front of the collision-check list when its object collides.
void Collision_AddToCheckList(CInstance* instance);
// The box now (with the tree told), and onto the check list.
void Collision_RefreshInstance(CInstance* instance);
// After a bounding-box change: re-enters the instance under its new box.
void Collision_UpdateInstance(CInstance* instance, const float previousBox[4]);
// Out of its tree and off both lists; safe when in none.
void Collision_RemoveInstance(CInstance* instance);
// Recomputes every dirty box; the list is empty afterwards (except for
// instances whose update met a search on their tree: they wait for the next).
void Collision_FlushDirtyBounds();
// Room and game end: empty trees and lists.
void Collision_ClearTrees();
void Collision_DestroyTrees();
// The room's sweep of destroyed instances: above 250 waiting to be freed
// the trees are set aside before (true: rebuild them afterwards with
// Collision_EndMassFree) instead of losing entries one by one.
constexpr int32_t COLLISION_MASS_FREE = 250;
bool Collision_BeginMassFree(int32_t waiting);
void Collision_EndMassFree(bool dropped);
// Empty trees filled with the current room's instances; resetQueryMarks clears
// object flag 0x20 first.
void Collision_RebuildTrees(bool resetQueryMarks);

// List state (tests, the step).
bool Collision_IsOnDirtyList(const CInstance* instance);
bool Collision_IsOnCheckList(const CInstance* instance);
int32_t Collision_CheckListCount();
int32_t Collision_DirtyListCount();
CInstanceLink* Collision_CheckListHead();

// ---- The collision event step (Object_CollisionStep.cpp) ----
// Run by the update when the room has no physics world.
void Collision_ProcessEvents();

// Search callback of the step: appends {self of context, entry} when
// either object has a collision event with the other; never stops.
bool Collision_PairCallback(CInstance* entry, void* context);
// One pair: the instance test, then the events with the solid handling.
void Collision_DispatchPair(CInstance* a, CInstance* b);
// Pairs appended by the last step.
int32_t Collision_PairCount();
