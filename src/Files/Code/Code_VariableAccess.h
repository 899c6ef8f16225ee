// Reading and writing variables of objects and of the global object, and
// the per-global flag bytes (a saved game carries them: Buffer_ValueSave.h).
// Built-in ids reach the built-in table only for instances. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class ZRObjectBase;
struct RValue;

constexpr int32_t VARIABLE_GLOBAL_FLAG_COUNT = 10000;

// Reads variable id of object into out. create: a missing slot is made
// holding a new empty array; flag: the read may grow that array.
bool Variable_GetOnInstance(ZRObjectBase* object, int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag);
// Writes value; false (reported) for a built-in without a setter.
bool Variable_SetOnObject(ZRObjectBase* object, int32_t id, int32_t arrayIndex, RValue* value);

bool Variable_GlobalGet(int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag);
bool Variable_GlobalSet(int32_t id, int32_t arrayIndex, RValue* value);

// The flag byte of a global id (0 outside the array).
uint8_t Variable_GlobalVarFlag(int32_t id);
// A fresh array of 10000 zero bytes.
void Variable_Global_Init();
void Code_VariableGlobal_FreeFlags();

// The number of flag bytes, and a block of count bytes from the memory
// manager (null for none) that replaces them; the table owns it then.
int32_t Code_VariableGlobalFlagCount();
void Code_VariableGlobalAdoptFlags(uint8_t* flags, int32_t count);
// An unset global that names a function reads as that function: out (freed
// first) holds it and the answer is true; false, out untouched, otherwise.
bool Code_VariableGlobalFunctionForName(int32_t id, RValue* out);

// Rollback multiplayer: writes into managed instances. Null services: rollback
// inactive.
struct VariableRollbackServices {
    bool (*active)();
    int32_t (*readOnlyDepth)();
    // The object is an instance of an object marked as managed.
    bool (*isManaged)(ZRObjectBase* object);
    // The name of the instance's object.
    const char* (*objectName)(ZRObjectBase* object);
    // The value refers to an instance without the managed flag; name: its object's name.
    bool (*refersToUnmanaged)(const RValue* value, const char** name);
};
const VariableRollbackServices* Code_VariableSetRollbackServices(const VariableRollbackServices* services);

// ---- Targets ----
// Targets: -1 self, -2 other, -3 all, -4 noone, -5 global, an object index
// (0 to 99999) or an instance id (100000 and up). Instances are found through
// the instance services (Code_Instance.h), which skip instances that are not
// present.

// Set when the last target read found no instance.
// Owner Code; written there, and by tests through Code_SetVariableNoInstance.
extern bool g_VariableNoInstance;
inline void Code_SetVariableNoInstance(bool on) { g_VariableNoInstance = on; }

// Reads from the first instance of target (-3, an object index or an
// instance id); none sets g_VariableNoInstance and gives false.
bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag);
// A target given as a value: an object is read directly, a number is a
// target id (-5 global, -4 undefined, a missing instance id leaves out as it
// was). Failures are reported.
bool Variable_GetFromTarget(const RValue* target, int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag);
// As Variable_GetFromTarget for numbers, with -1 and -2 standing for self and
// other; an object value is read as it is; other kinds read nothing.
void Variable_GetOnValueOrId(const RValue* target, int32_t id, int32_t arrayIndex, RValue* out, CInstance* self,
                             CInstance* other);

// ---- Writing to targets ----

// Which instance sets a target walk includes besides the object's own list.
constexpr uint32_t VARIABLE_WALK_CHANGED = 0x1;  // switched to another object this step
constexpr uint32_t VARIABLE_WALK_PENDING = 0x2;  // not yet in their object's list

struct VariableInstanceWalk {
    // Visits every present instance target designates: -3 those of the room,
    // an object index those of its list (and of the sets asked whose object
    // or an ancestor has the index), an instance id that instance. Answers
    // the number visited, or -1 for -3 without a room.
    int32_t (*forEach)(int32_t target, uint32_t sets, void (*visit)(ZRObjectBase* instance, void* context),
                       void* context);
    // The name of an instance's object.
    const char* (*objectName)(ZRObjectBase* instance);
    // The first present instance of the current room, what a read of -3
    // answers; null without a room or instances.
    ZRObjectBase* (*firstInRoom)();
};
// Installed by the instance tables; null: no instances.
const VariableInstanceWalk* Code_VariableSetInstanceWalk(const VariableInstanceWalk* walk);

// Writes through the setters to every present instance of target, reporting
// a target that has none.
bool Variable_SetOnId(int32_t target, int32_t id, int32_t arrayIndex, RValue* value);
// Numbers and references go to Variable_SetOnId, objects to
// Variable_SetOnObject; other kinds give false.
bool Variable_SetOnValue(const RValue* target, int32_t id, int32_t arrayIndex, RValue* value);
// An object as Variable_SetOnObject; a number writes straight into the slots
// of its instances (no setters, no reports). True for -3 and numbers >= 0.
bool Variable_SetOnTarget(const RValue* target, int32_t id, int32_t arrayIndex, RValue* value);

// What the first instance of target is, for messages: its object's name,
// "accessor", "function", a struct's class name or "struct";
// "<unknown_object>" (setting g_VariableNoInstance) when there is none.
// Targets -8 and -6 stand for global when id is a global, else for self.
const char* Variable_TargetTypeName(CInstance* self, CInstance* other, int32_t target, int32_t id);
