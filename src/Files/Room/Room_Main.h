// The room table, so far only its names: one slot per room index, appended
// in order. Main thread only.
#pragma once

#include <cstdint>

// The room's name; "<undefined>" for an index that names no room.
const char* Room_GetName(int32_t index);
// Appends a room with a copy of the name (null counts as empty) and answers
// its index, or -1 when the table cannot grow.
int32_t Room_AddName(const char* name);
int32_t Room_GetCount();
// Empties the table (and frees the names).
void Room_ClearNames();
