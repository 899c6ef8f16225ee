// The object table: a chained hash table of 512 buckets keyed by object
// index (bucket = index AND 511, new nodes at the end of their bucket), with
// the object count and the internal object's index beside it. Walking the
// table goes through buckets 0 to 511 and each chain in order, which is
// ascending index order below 512 objects. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CObject;

// The internal object's index (the one after the last game object); -1
// before the object chunk is read.
// Owner Object; written there, and by tests through its setter.
extern int32_t g_InternalObjectIndex;
inline void Object_SetInternalObjectIndex(int32_t index) { g_InternalObjectIndex = index; }

// Count 0 and an empty table.
void Object_InitTable();
// Appends the record under its own index; the count is not changed.
bool Object_Insert(CObject* object);
// Makes an object at index count with a copy of the name (none for null or
// empty) and counts it; null when memory is exhausted. Tests and the
// runner's own objects use it.
CObject* Object_Add(const char* name);
int32_t Object_AddName(const char* name);
// The object count: the entry count of the chunk plus the internal object.
int32_t Object_GetCount();
void Object_SetCount(int32_t count);
// The record of that index, or null.
CObject* Object_Lookup(int32_t index);
bool Object_Exists(int32_t index);
// "<undefined>" when no object has the index; else the record's name,
// null when it has none.
const char* Object_GetName(int32_t index);
// The first object in table order whose name equals the text byte for byte
// (nameless objects skipped); -1 when none.
int32_t Object_FindByName(const char* name);
// Appends in table order every named object that is not an internal one.
void Object_ListIds(std::vector<int32_t>& out);
// True when the index names a proper ancestor along the parent index chain.
bool Object_IsChildOf(const CObject* object, int32_t index);
// Calls visit for every record in table order.
void Object_ForEach(void (*visit)(void* user, CObject* object), void* user);
// Parents, children and inherited events, after the chunk is read: parent
// indices that name no object, the object itself, 100000 or more, or close a
// loop are cut to -1; then inheritance and collision replication, timed on
// the output console.
void Object_LinkAll();
// Frees the internal object first, then every other record, each event
// record once (by its owner), the nodes and the buckets; count and internal
// index 0.
void Object_FreeAll();
// The same (the name lists' reset).
void Object_ClearNames();
