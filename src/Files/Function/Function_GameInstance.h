// Instance built-ins (create, copy, change, destroy, exists, number, find,
// nearest, furthest) with the destruction walk compiled code also calls,
// and the activation built-ins with their per-space instance lists. The
// commands and queries behind them are Room_Commands.h's and
// Object_Query.h's. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// ---- Instances (Function_GameInstance.cpp) ----

// Destroys the target's active instances: with perform the Destroy and
// Clean Up events, else Clean Up only. A managed instance under a rollback
// game (unless bypass) is only marked pending with the frame.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool perform, bool bypass);
void Instance_DestroyFromArgs(CInstance* self, CInstance* other, int argc, RValue** args);
// The target has a live instance.
bool Instance_AnyLive(CInstance* self, CInstance* other, int32_t target);
// Non-zero when the target exists (a count).
int32_t Instance_ExistsTarget(CInstance* self, CInstance* other, int32_t target);

void F_InstanceCreateDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceCreateLayer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceCopy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceChange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceNearest(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceFurthest(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceIdGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- Activation (Function_GameActivation.cpp) ----
// The optional last argument past the registered count names the space
// (0, 1, 2, or 3 for all); else the caller's.

// The live instances of the space, and the deactivated ones waiting
// (flags & 0x100003 == 0x2); each list kept until an instance is made,
// destroyed, (de)activated or the room changes. action (may be null) runs
// on each instance collected; a list with an action is always rebuilt.
using ActivationAction = void (*)(CInstance* instance, void* context);
CInstance* const* Activation_LiveInSpace(int32_t space, int32_t* count);
CInstance* const* Activation_DeactivatedInSpace(int32_t space, int32_t* count, ActivationAction action,
                                                void* context);
void Activation_ActivateTarget(CInstance* self, CInstance* other, int32_t target, int32_t space);
// Times the lists were built (tests).
int32_t Activation_RebuildCount();

void F_InstanceActivateAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceActivateObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceActivateRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceDeactivateAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceDeactivateObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceDeactivateRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
