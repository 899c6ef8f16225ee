// Start-up, preparation and shutdown steps of rooms and
// timelines. Recorded calls (Base_CallLog.h) until those subsystems grow
// them; the preparation steps succeed. Main thread only.
#pragma once

bool Room_ResolveAfterLoad();
// Compiles the moments of every timeline (Room_Timeline.cpp).
bool Timeline_ResolveAfterLoad();
void Room_FreeTable();
