// Preparation and shutdown steps of sequences and animation curves.
// Main thread only.
#pragma once

#include <cstdint>

// Game preparation: every table sequence's function map to its event
// variables, and the first key of each moment keyframe to its function's
// method ("event"), the names then freed. Unknown names leave -1.
bool Sequence_BindEventFunctions();
void AnimCurveManager_FreeAll();

class ZRObjectBase;
// The object's variable set to a method value of the function (no self).
void Sequence_SetMethodVariable(ZRObjectBase* object, const char* variable, int32_t function);
