// The per-event object lists and the collision pair table, built when the
// game starts and again on every restart. For each (event type, subtype)
// the ascending indices of the objects whose event map holds the event;
// the passes walk a list and then each listed object's own instances.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t OBJECT_LIST_TYPES = 15;
constexpr int32_t OBJECT_LIST_SUBTYPES = 256;

// One list: items grow by 5 and are never shrunk; a rebuild reuses them.
struct ObjectList {
    int32_t capacity;
    int32_t* items;
};
// Owner Object; written only there.
extern ObjectList g_ObjectLists[OBJECT_LIST_TYPES][OBJECT_LIST_SUBTYPES];
extern int32_t g_ObjectListCounts[OBJECT_LIST_TYPES][OBJECT_LIST_SUBTYPES];

// The valid items of list (type, subtype); none outside the table.
inline int32_t ObjectLists_Count(int32_t type, int32_t subtype)
{
    return type >= 0 && type < OBJECT_LIST_TYPES && subtype >= 0 && subtype < OBJECT_LIST_SUBTYPES
               ? g_ObjectListCounts[type][subtype]
               : 0;
}
inline const int32_t* ObjectLists_Items(int32_t type, int32_t subtype) { return g_ObjectLists[type][subtype].items; }

// Every list, then ObjectLists_CreateColPairs.
void ObjectLists_Build();
// The lists of one type for subtypes 0 to highest inclusive.
void ObjectLists_BuildType(int32_t type, int32_t highest);
// Sets flag 0x08 on both sides of every collision event and, when the
// usage word's bit 57, a managed object or a physics object asks for it,
// enters each pair in CollisionPairs; timed on the output console.
void ObjectLists_CreateColPairs();
// Shutdown: every item array freed (capacity 0), CollisionPairs emptied.
void ObjectLists_Free();

// One key per unordered pair of objects with a collision event between
// them: (larger index << 32) | smaller index.
inline uint64_t CollisionPairs_Key(int32_t a, int32_t b)
{
    const uint32_t hi = static_cast<uint32_t>(a > b ? a : b);
    const uint32_t lo = static_cast<uint32_t>(a > b ? b : a);
    return (static_cast<uint64_t>(hi) << 32) | lo;
}
bool CollisionPairs_Contains(uint64_t key);
int32_t CollisionPairs_Count();
// The pairs as (object, other) index pairs in the order they were entered.
const int32_t* CollisionPairs_List(int32_t* pairCount);
// Every key, in slot order.
void CollisionPairs_ForEach(void (*visit)(void* user, uint64_t key), void* user);
