// The object table, so far only its names: one slot per object index,
// appended in order. Main thread only.
#pragma once

#include <cstdint>

// The object's name; "<undefined>" for an index that names no object.
const char* Object_GetName(int32_t index);
// Appends an object with a copy of the name (null counts as empty) and
// answers its index, or -1 when the table cannot grow.
int32_t Object_AddName(const char* name);
// The number of objects.
int32_t Object_GetCount();
// Empties the table (and frees the names).
void Object_ClearNames();
