// What the value core needs from instances: an instance's id and the lookup
// of instances by object index or id. The instance record and the instance
// tables belong to the objects module, which installs these services when it
// starts; before that no instance exists, so lookups find none.
#pragma once

#include <cstdint>

class CInstance;
class ZRObjectBase;

constexpr int32_t INSTANCE_ID_NONE = -4;

struct InstanceServices {
    int32_t (*getId)(const ZRObjectBase* instance);
    // An object index or an instance id; null and a report when nothing is found.
    ZRObjectBase* (*findByObjectOrId)(int64_t number);
    // The first instance a target designates (-1 self, -2 other, -3 all, an
    // object index, an instance id), or null.
    ZRObjectBase* (*firstOfTarget)(int32_t target, CInstance* self, CInstance* other);
    // The first present instance an iteration of the target yields (no
    // fallbacks; a struct as self or other is not an instance), or null.
    CInstance* (*fromTarget)(int32_t target, CInstance* self, CInstance* other);
};

// Returns the previous services; null restores "no instances".
const InstanceServices* Instance_SetServices(const InstanceServices* services);

// The id of an object of object kind 1.
int32_t Instance_GetId(const ZRObjectBase* instance);
ZRObjectBase* Instance_FindByObjectOrId(int64_t number);
ZRObjectBase* Instance_FirstOfTarget(int32_t target, CInstance* self, CInstance* other);
// Null without the instance tables.
CInstance* Instance_IterateFirst(int32_t target, CInstance* self, CInstance* other);

// A CInstance is a ZRObjectBase at offset 0 (single inheritance).
inline ZRObjectBase* Instance_AsObject(CInstance* instance) { return reinterpret_cast<ZRObjectBase*>(instance); }
inline CInstance* Code_ObjectAsInstance(ZRObjectBase* object) { return reinterpret_cast<CInstance*>(object); }
