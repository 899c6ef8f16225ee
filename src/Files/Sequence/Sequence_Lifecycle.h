// Preparation and shutdown steps of sequences and animation curves.
// Binding the event functions is a recorded call (Base_CallLog.h) until
// sequences play.
// Main thread only.
#pragma once

bool Sequence_BindEventFunctions();
void AnimCurveManager_FreeAll();
