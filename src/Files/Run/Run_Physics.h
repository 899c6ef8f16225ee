// The physics layer's host: instances, objects, the current room and the
// drawing primitives as the world's step, binding and debug draw reach
// them, and the collector's release of an instance's body. The start-up
// sequence installs it once; tests that build worlds install it too.
#pragma once

void Run_InstallPhysicsHost();
