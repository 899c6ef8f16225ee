// Preparation step of the objects. Main thread only.
#pragma once

// The game preparation's "Object_Prepare()" step: nothing is left to do
// once the chunk is read and linked. Always true.
bool Object_Prepare();
