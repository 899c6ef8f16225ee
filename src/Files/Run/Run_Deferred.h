// The update's flush of the changes that scripts queued during a pass
// (the instance queues of Object_Deferred.h, the element removals of
// Room_ElementRemovals.h and the particle-system moves below), applied
// between the update's groups and the draw's passes. Main thread only.
//
// | queue                  | applied as                                          |
// |------------------------|-----------------------------------------------------|
// | activation changes     | the room moves them between its lists; emptied      |
// | changed objects        | CommitObjectChange each, flag 0x40000 cleared       |
// |  (g_ChangedInstances)  |                                                     |
// | layer changes          | CRoom::UpdateInstanceLayer each                     |
// | particle-system moves  | ParticleSystem_MoveToDepthLayer each                |
// | element removals       | CRoom::RemoveElementAndEmptyLayer each; set cleared |
#pragma once

#include <cstddef>
#include <cstdint>

// Applies every queue in the order above, then one audio service step.
void Run_FlushDeferred();
// The deactivated-instance queue alone (the room end uses it).
void Run_ReleaseDeactivated();

// Empties every queue without applying it (tests, shutdown).
void Run_ResetDeferred();
