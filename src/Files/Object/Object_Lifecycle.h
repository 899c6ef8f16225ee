// Preparation and shutdown steps of the objects. Recorded calls
// (Base_CallLog.h) until the object subsystem grows them. Main thread only.
#pragma once

// Always succeeds.
bool Object_Prepare();
// The per-event object lists (built at each game start).
void ObjectLists_Build();
void ObjectLists_Free();
