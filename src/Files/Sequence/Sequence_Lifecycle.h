// Preparation and shutdown steps of sequences and animation curves.
// Recorded calls (Base_CallLog.h) until the sequence subsystem grows them.
// Main thread only.
#pragma once

bool Sequence_BindEventFunctions();
void AnimCurveManager_FreeAll();
