// The collector's hooks into higher modules, each null until its owner
// installs it at start-up: the room module's engine-held roots and the run
// module's release of an instance's physics. The hooks themselves
// (g_GCPushEngineRoots, g_GCReleaseInstancePhysics, Code_GC.h) are owned
// here; other modules write them only through these setters.
#pragma once

struct GCGeneration;
class ZRObjectBase;

// Pushes the engine-held instances as roots of the record on every step.
void GC_SetPushEngineRoots(void (*push)(GCGeneration& record));
// Frees an instance's physics representation.
void GC_SetReleaseInstancePhysics(void (*release)(ZRObjectBase* instance));
