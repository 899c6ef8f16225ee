// The object table: one CObject per object index, appended in order, with
// the object's name. Main thread only.
#pragma once

#include <cstdint>

class CObject;

// The object's name; "<undefined>" for an index that names no object.
const char* Object_GetName(int32_t index);
// Appends an object with a copy of the name (null counts as empty) and
// answers its index, or -1 when the table cannot grow.
int32_t Object_AddName(const char* name);
// The same, answering the new record (null when the table cannot grow).
CObject* Object_Add(const char* name);
// The number of objects.
int32_t Object_GetCount();
// The object of that index, or null.
CObject* Object_Lookup(int32_t index);
bool Object_Exists(int32_t index);
// Links every object to its parent record from its parent index; a parent
// index that names no object, or one that would close a loop, is cut (-1).
void Object_ResolveParents();
// Start-up and load reset: the table empty and the value core's instance
// services installed.
void Object_InitTable();
// Empties the table (and frees the names and the records).
void Object_ClearNames();
void Object_FreeAll();
