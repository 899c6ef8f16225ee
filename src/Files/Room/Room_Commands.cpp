/*
 * Carries out requests to create, change and destroy instances, to move to another room, and to
 * end, restart or load the game. A new instance comes from g_pCurrentRoom, gets its owner, and
 * then goes through pre-create, the create struct and create in that order. Destroying runs the
 * events at once but only flags the instance and marks its list dirty. Room and game changes are
 * not made here either: they leave a code through Object_RoomSetChangeCode, and once that code is
 * abort or end game, requests to change room or load are refused.
 */
#include "Files/Room/Room_Commands.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_VariableMap.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Option/Option_Header.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"

// While this is set, Command_GameEnd returns at once: no game-end code runs and no end is
// requested.
bool g_DebuggerRestartPending = false;

namespace {

constexpr uint32_t kOwnedBySequence = 0x830000;
bool s_gameEnding = false;
// Stays set after the scripts have run, until Command_ResetGameEnd clears it.
bool s_gameEndCodeDone = false;

// Structs can arrive through a CInstance pointer too, so the kind has to be tested before instance
// fields are used.
bool IsInstance(CInstance* instance) { return instance != nullptr && instance->objectKind == OBJECT_KIND_INSTANCE; }

void NotAnInstance() { Error_Report("not an instance"); }

void SetOwner(CInstance* instance, ZRObjectBase* owner)
{
    // Without an owner neither the flags nor the sequence pointer are touched.
    if (owner == nullptr)
        return;
    instance->m_Instflags |= kOwnedBySequence;
    instance->sequenceInstance = owner;
    // Tells the collector about the new reference from the instance to its owner.
    GC_WriteBarrier(instance, owner);
}

// Steps after pre-create: the struct, the create-run flag, create.
void FinishCreate(CInstance* instance, ZRObjectBase* createStruct)
{
    // The struct goes in before create, so the create event sees its values; it comes after
    // pre-create, so a value in the struct replaces one set there.
    Command_ApplyCreateStruct(instance, createStruct);
    instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
    PerformEvent_Guarded(instance, instance, EVENT_CREATE, 0);
}

CInstance* CreateOnLayer(int32_t objectIndex, float x, float y, CLayer* layer, ZRObjectBase* owner,
                         ZRObjectBase* createStruct)
{
    // The callers found this layer through g_pCurrentRoom, so the room is known not to be null
    // here.
    CInstance* instance = g_pCurrentRoom->CreateInstanceOnLayer(objectIndex, x, y, layer);
    if (instance == nullptr)
        return nullptr;
    SetOwner(instance, owner);
    // When pre-create answers false, the struct and the create event are skipped, but the instance
    // is still returned.
    if (PerformEvent_Guarded(instance, instance, EVENT_PRECREATE, 0))
        FinishCreate(instance, createStruct);
    return instance;
}

bool CheckObject(int32_t objectIndex, const char* text)
{
    if (Object_Exists(objectIndex))
        return true;
    Error_Report("%s%d", text, objectIndex);
    return false;
}

// A change once the object is known to exist.
void ChangeExisting(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    // The kind first: a struct has no object index to compare.
    if (!IsInstance(instance)) {
        NotAnInstance();
        return;
    }
    // Changing to the object it already is does nothing, and runs no events even when they were
    // asked for.
    if (objectIndex == instance->i_objectindex)
        return;
    if (!performEvents) {
        instance->ChangeObject(objectIndex);
        return;
    }
    // The old object's events run before the change and the new object's after it. The cleaned-up
    // flag is only tested, not set, because the instance lives on; one already cleaned up does not
    // get destroy and cleanup a second time.
    if ((instance->m_Instflags & INSTANCE_FLAG_CLEANED_UP) == 0) {
        PerformEvent_Guarded(instance, instance, EVENT_DESTROY, 0);
        PerformEvent_Guarded(instance, instance, EVENT_CLEANUP, 0);
    }
    instance->ChangeObject(objectIndex);
    PerformEvent_Guarded(instance, instance, EVENT_PRECREATE, 0);
    PerformEvent_Guarded(instance, instance, EVENT_CREATE, 0);
}

// A destroy once the instance is known to be one.
void DestroyInstance(CInstance* instance)
{
    if ((instance->m_Instflags & INSTANCE_FLAG_CLEANED_UP) != 0)
        return;
    // Set before the events, so a destroy event that destroys its own instance returns at the test
    // above instead of recursing.
    instance->m_Instflags |= INSTANCE_FLAG_CLEANED_UP;
    PerformEvent_Guarded(instance, instance, EVENT_DESTROY, 0);
    PerformEvent_Guarded(instance, instance, EVENT_CLEANUP, 0);
    instance->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    ++g_InstancesMarkedDestroyed;
    Instance_BumpChangeStamp();
    // Just the list that holds the instance is marked; nothing is unlinked here.
    if (instance->IsDeactivated())
        g_DeactivatedListDirty = true;
    else
        g_ActiveListDirty = true;
}

// A method value bound to from, copied and bound to to instead.
CScriptRef* CopyMethodBoundTo(const CScriptRef* from, ZRObjectBase* to)
{
    auto* copy = new CScriptRef(g_InitialVariableCount, VALUE_UNSET);
    if (copy == nullptr)
        return nullptr;
    copy->objectFlags = from->objectFlags;
    copy->script = from->script;
    copy->builtinRoutine = from->builtinRoutine;
    copy->compiledFunction = from->compiledFunction;
    // The scope is a script value, so it goes through Value_Assign instead of a plain member copy.
    Value_Assign(&copy->capturedScope, &from->capturedScope);
    copy->methodObject = from->methodObject;
    copy->hasInstanceRoutine = from->hasInstanceRoutine;
    copy->constructRoutine = from->constructRoutine;
    copy->name = from->name;
    copy->extensionFunction = from->extensionFunction;
    copy->builtinArgc = from->builtinArgc;
    copy->protoObject = from->protoObject;
    // The one field that differs from the source: the copy is bound to the new object. Each object
    // the copy now refers to is then reported to the collector.
    copy->boundSelf.FromObject(to);
    GC_WriteBarrier(copy, to);
    if (from->methodObject)
        GC_WriteBarrier(copy, from->methodObject);
    return copy;
}

void RequestRoomOrEnd(int32_t target, const char* pastTheEnd)
{
    // A negative target means there is no room in that direction; the error is reported and the
    // change code becomes abort.
    if (target >= 0) {
        Command_RoomGoto(target, g_TransitionKind);
        return;
    }
    Error_Report("%s", pastTheEnd);
    Object_RoomSetChangeCode(ROOM_CHANGE_ABORT);
}

}  // namespace

CInstance* Command_InstanceCreateDepth(int32_t objectIndex, float x, float y, int32_t depth, ZRObjectBase* owner,
                                       ZRObjectBase* createStruct)
{
    // Tested before the object, so without a current room this returns null with no error
    // reported.
    if (g_pCurrentRoom == nullptr)
        return nullptr;
    if (!CheckObject(objectIndex, "Creating instance for non-existing object: "))
        return nullptr;
    CInstance* instance = g_pCurrentRoom->CreateInstanceAtDepth(objectIndex, x, y, depth);
    if (instance == nullptr)
        return nullptr;
    SetOwner(instance, owner);
    PerformEvent_Guarded(instance, instance, EVENT_PRECREATE, 0);
    FinishCreate(instance, createStruct);
    return instance;
}

CInstance* Command_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId, ZRObjectBase* owner,
                                       ZRObjectBase* createStruct)
{
    if (!CheckObject(objectIndex, "Creating instance for non-existing object: "))
        return nullptr;
    // Without a current room the layer counts as missing, and the same error is reported.
    CLayer* layer = g_pCurrentRoom != nullptr ? g_pCurrentRoom->GetLayerById(layerId) : nullptr;
    if (layer == nullptr) {
        Error_Report("instance_create_layer :: specified layer (%d) does not exist", layerId);
        return nullptr;
    }
    return CreateOnLayer(objectIndex, x, y, layer, owner, createStruct);
}

CInstance* Command_InstanceCreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                             ZRObjectBase* owner, ZRObjectBase* createStruct)
{
    if (!CheckObject(objectIndex, "Creating instance for non-existing object: "))
        return nullptr;
    CLayer* layer = g_pCurrentRoom != nullptr ? g_pCurrentRoom->GetLayerByName(layerName) : nullptr;
    if (layer == nullptr) {
        Error_Report("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
        return nullptr;
    }
    return CreateOnLayer(objectIndex, x, y, layer, owner, createStruct);
}

void Command_ApplyCreateStruct(CInstance* instance, ZRObjectBase* createStruct)
{
    if (instance == nullptr || createStruct == nullptr)
        return;
    const VariableMap* map = createStruct->varMap;
    if (map == nullptr || map->used == 0)
        return;
    // Slot order: the buckets as the map holds them.
    for (int32_t i = 0; i < map->bucketCount; ++i) {
        const VariableMapBucket& bucket = map->buckets[i];
        if (bucket.hash == 0 || bucket.slot == nullptr)
            continue;
        const int32_t id = bucket.key;
        RValue* source = bucket.slot;
        if (!Variable_SetOnObject(instance, id, ARRAY_NO_INDEX, source))
            continue;
        // Looks up the value as stored on the instance, since that is the one to replace. A
        // variable that has no slot there is left as it was set.
        RValue* written = instance->FindSlot(id);
        if (written == nullptr || written->Kind() != VALUE_OBJECT || written->obj == nullptr ||
            written->obj->objectKind != OBJECT_KIND_METHOD)
            continue;
        auto* method = static_cast<CScriptRef*>(written->obj);
        // Only methods bound to the struct itself are rebound. With a struct of hp = 5 and a
        // method hit bound to it, hp is simply set, while hit is replaced by a copy bound to the
        // instance.
        if (method->boundSelf.Kind() != VALUE_OBJECT || method->boundSelf.obj != createStruct)
            continue;
        CScriptRef* copy = CopyMethodBoundTo(method, instance);
        if (copy == nullptr)
            continue;
        RValue value;
        value.FromObject(copy);
        Value_Assign(written, &value);
        GC_WriteBarrier(instance, copy);
        // The struct's own method follows the instance too.
        method->boundSelf.FromObject(instance);
        GC_WriteBarrier(method, instance);
    }
}

void Command_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    if (!CheckObject(objectIndex, "Asking to change into non-existing object: "))
        return;
    if (instance == nullptr) {
        NotAnInstance();
        return;
    }
    ChangeExisting(instance, objectIndex, performEvents);
}

void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents)
{
    // Checked once before the walk, so a bad object gives one error, not one for each instance at
    // the point.
    if (!CheckObject(objectIndex, "Asking to change into non-existing object: ") || g_pCurrentRoom == nullptr)
        return;
    for (CInstance* instance = g_pCurrentRoom->active.head; instance != nullptr;) {
        // Read before any event runs or the object changes, so the walk does not rely on this
        // instance's link afterwards.
        CInstance* next = instance->m_pNext;
        if (instance->CollisionPoint(x, y, true))
            ChangeExisting(instance, objectIndex, performEvents);
        instance = next;
    }
}

void Command_Destroy(CInstance* instance)
{
    if (!IsInstance(instance)) {
        NotAnInstance();
        return;
    }
    DestroyInstance(instance);
}

void Command_PositionDestroy(float x, float y)
{
    if (g_pCurrentRoom == nullptr)
        return;
    for (CInstance* instance = g_pCurrentRoom->active.head; instance != nullptr;) {
        CInstance* next = instance->m_pNext;
        if (instance->CollisionPoint(x, y, true)) {
            if (!IsInstance(instance))
                NotAnInstance();
            else
                DestroyInstance(instance);
        }
        instance = next;
    }
}

void Command_GameEnd()
{
    if (g_DebuggerRestartPending)
        return;
    // Cleared also when the game-end code raises a script error.
    struct EndingScope {
        EndingScope() { s_gameEnding = true; }
        ~EndingScope() { s_gameEnding = false; }
    };
    {
        EndingScope ending;
        if (!s_gameEndCodeDone) {
            // Set before the scripts run, so a script that asks for the game end again does not
            // start them over.
            s_gameEndCodeDone = true;
            const int32_t count = Option_GameEndScriptCount();
            const uint32_t* scripts = Option_GameEndScripts();
            CInstance* global = Code_ObjectAsInstance(g_pGlobalObject);
            for (int32_t i = 0; i < count && scripts != nullptr; ++i) {
                // Each script gets a code object for this one run, with the global object as both
                // self and other; the result and the code are freed afterwards.
                CCode* code = new CCode(static_cast<int32_t>(scripts[i]), 0);
                if (code == nullptr)
                    continue;
                RValue result;
                Code_ExecuteOrReport(global, global, code, &result);
                Value_Release(&result);
                delete code;
            }
        }
    }
    // Outside the test above, so a later call still requests the end even though the scripts do
    // not run again.
    Object_RoomSetChangeCode(ROOM_CHANGE_END_GAME);
}

void Command_GameRestart()
{
    Object_RoomSetChangeCode(ROOM_CHANGE_RESTART);
    if (g_GameHeader.debugOff == 0)
        Debug_QueueOutput(2, "Game restarted");
}

namespace {
// Keeps the file name from the request until Command_TakeGameLoadName collects it.
std::string s_gameLoadName;
}

void Command_GameLoad(const char* fileName)
{
    // Refused before the name is stored, so an earlier name stays as it was.
    if (RoomChangeCode == ROOM_CHANGE_ABORT || RoomChangeCode == ROOM_CHANGE_END_GAME) {
        g_DebugOutputConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    s_gameLoadName = fileName ? fileName : "";
    Object_RoomSetChangeCode(ROOM_CHANGE_LOAD_GAME);
}

std::string Command_TakeGameLoadName()
{
    std::string name;
    // The swap empties the stored name, so a second call gets an empty text.
    name.swap(s_gameLoadName);
    return name;
}

void Command_RoomGoto(int32_t room, int32_t /*transitionKind*/)
{
    if (RoomChangeCode == ROOM_CHANGE_ABORT || RoomChangeCode == ROOM_CHANGE_END_GAME) {
        g_DebugOutputConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    GameState_SetTransitionKind(0);
    // The room number itself is the change code. For a room that does not exist, it is replaced by
    // abort after the error.
    Object_RoomSetChangeCode(room);
    if (!Room_Exists(room)) {
        Error_Report("Unexisting room number: %d", room);
        Object_RoomSetChangeCode(ROOM_CHANGE_ABORT);
    }
}

void Command_RoomGotoNext(int32_t /*transitionKind*/)
{
    const int32_t current = g_CurrentRoomIndex;
    // The last room gives -1 without asking for a successor. In the order 4, 7, 2, room 4 leads to
    // 7, while room 2 reports the error and aborts.
    RequestRoomOrEnd(current != RoomOrder_Last() ? RoomOrder_Next(current) : -1,
                     "Moving to next room after the last room.");
}

void Command_RoomGotoPrevious(int32_t /*transitionKind*/)
{
    const int32_t current = g_CurrentRoomIndex;
    // The mirror case: in the order 4, 7, 2, room 7 leads back to 4, and room 4 gives -1.
    RequestRoomOrEnd(current != RoomOrder_First() ? RoomOrder_Previous(current) : -1,
                     "Moving to previous room before the first room.");
}

bool Command_GameEnding() { return s_gameEnding; }

// Clearing the second flag lets the game-end scripts run again at the next end.
void Command_ResetGameEnd()
{
    s_gameEnding = false;
    s_gameEndCodeDone = false;
}
