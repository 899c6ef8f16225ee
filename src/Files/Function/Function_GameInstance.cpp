// Instance built-ins: argument handling around the creation, change and
// destruction commands, the managed-instance rules of destruction, the copy,
// and the counts and lookups.
#include "Files/Function/Function_GameInstance.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_GameCollision.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Query.h"
#include "Files/Object/Object_Room.h"
#include "Files/Object/Object_Table.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Platform/Platform_Timing.h"

namespace {

// Turns script arguments into calls on the room commands and object queries, and packs the answers
// as instance references or reals. Both argument-taking destroy entries meet in Instance_Destroy,
// which walks the target and either defers an instance, hands it to the room command, or runs
// Clean Up and marks it. The small predicates here decide what counts as an instance and as live,
// so the existence checks and the indexed find agree. State lives in the instances' flags, the
// current room and the rollback globals; nothing is cached here.
inline bool IsInstance(const CInstance* i) { return i && i->IsInstance(); }
// Reads the flags without a null check, so LiveInstance has to test IsInstance first.
inline bool Live(const CInstance* i) { return (i->m_Instflags & COLLISION_DEAD_MASK) == 0; }
inline bool LiveInstance(const CInstance* i) { return IsInstance(i) && Live(i); }
inline RValue InstanceRef(int32_t id) { return RValue::Ref(REF_TAG_INSTANCE, id); }
// The tag sits in the upper 32 bits of a reference; the id or index is the lower half, which
// F_InstanceExists gets by truncating to int32_t.
inline uint32_t RefTag(const RValue& v) { return static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32); }

// The lock is a count, so the guard stays up until it is back to zero. An instance without an
// object is not guarded.
inline bool ManagedGuardUp(const CInstance* i)
{
    return i->pObject && (i->pObject->m_flags & OBJECT_MANAGED) && g_RollbackManagedLockCount > 0;
}

// The target of instance_destroy: an instance value by its id, else a number.
int32_t DestroyTarget(RValue* value)
{
    // A null object or a struct that is no instance falls through to the number conversion.
    if (value->Kind() == VALUE_OBJECT && value->obj && value->obj->IsInstance())
        return static_cast<CInstance*>(value->obj)->i_id;
    return Arg_GetInt32(value, 0);
}

// The optional struct of the create built-ins (argument 5).
ZRObjectBase* CreateStruct(int argc, RValue* args)
{
    // Argument 5 is args[4], so four arguments or an explicit undefined both mean no struct.
    if (argc < 5 || args[4].Kind() == VALUE_UNDEFINED)
        return nullptr;
    if (args[4].Kind() == VALUE_OBJECT)
        return args[4].obj;
    Error_Report("argument 5 needs to be a struct");
    return nullptr;
}

}  // namespace

// Each instance takes one of three ways out of the loop: deferral, Command_Destroy, or Clean Up
// and marking by hand. Self and other go to the iterator along with the target.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool perform, bool bypass)
{
    for (InstanceIterator it(target, self, other, false); CInstance* i = it.Current(); it.Next()) {
        if (!i->IsInstance())
            continue;
        if (ManagedGuardUp(i))
            Error_Report("Unable to destroy managed object during draw or destroy event and before the rollback "
                         "start event.");
        // Keeps an instance already marked from being counted or given its events a second time,
        // as when several calls hit it in one step.
        if (i->m_Instflags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED))
            continue;
        if (!bypass && (i->m_Instflags & INSTANCE_FLAG_MANAGED) && Rollback_IsActive()) {
            // Deferred to the room's sweep once the frame has passed.
            if (!(i->m_Instflags & INSTANCE_FLAG_TIMED_DESTROY)) {
                // Only the first request counts. If it came on frame 100 without the Destroy
                // event, a second one on frame 105 with it changes neither the frame nor the
                // choice.
                i->m_Instflags |= INSTANCE_FLAG_TIMED_DESTROY;
                Room_NoteTimedDestroy();
                Instance_BumpChangeStamp();
                i->i_timedDestroyFrame = Timing_GetCurrentFrame();
                // The perform argument is gone by the time of the sweep, so the choice is kept as
                // a flag; the other branch clears it so that no earlier setting shows through.
                if (perform)
                    i->m_Instflags |= INSTANCE_FLAG_TIMED_DESTROY_EVENT;
                else
                    i->m_Instflags &= ~INSTANCE_FLAG_TIMED_DESTROY_EVENT;
            }
            // No event runs and DESTROYED stays unset for now, so the instance remains in play
            // until the sweep.
            continue;
        }
        if (perform) {
            Command_Destroy(i);
            continue;
        }
        // Clean Up runs before the mark, so the event still sees its instance without the
        // DESTROYED flag.
        PerformEvent_Guarded(i, i, EVENT_CLEANUP, 0);
        i->m_Instflags |= INSTANCE_FLAG_DESTROYED;
        Room_NoteMarkedDestroyed();
        Instance_BumpChangeStamp();
    }
}

void Instance_DestroyFromArgs(CInstance* self, CInstance* other, int argc, RValue** args)
{
    if (argc <= 0 || !args) {
        Instance_Destroy(self, other, -1, true, false);
        return;
    }
    // With one argument perform defaults to true, and the short circuit keeps args[1] from being
    // read when it is not there.
    const bool perform = argc == 1 || Value_ToBool(args[1]);
    Instance_Destroy(self, other, DestroyTarget(args[0]), perform, false);
}

bool Instance_AnyLive(CInstance* self, CInstance* other, int32_t target)
{
    for (InstanceIterator it(target, self, other, false); CInstance* i = it.Current(); it.Next())
        if (LiveInstance(i))
            return true;
    return false;
}

// Targets -2 and -1 are answered straight from other and self, giving 0 for null, a struct or a
// dead instance; other targets go to the count query.
int32_t Instance_ExistsTarget(CInstance* self, CInstance* other, int32_t target)
{
    if (target == -2)
        return LiveInstance(other) ? 1 : 0;
    if (target == -1)
        return LiveInstance(self) ? 1 : 0;
    return Query_InstanceNumber(target);
}

// ---- Built-ins ----

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set before the checks, so a call with too few arguments still returns a reference to -1.
    result = InstanceRef(-1);
    if (argc < 4) {
        Error_Report("Insufficient arguments for instance_create_depth");
        return;
    }
    ZRObjectBase* createStruct = CreateStruct(argc, args);
    // Scripts pass x, y, depth, object, while the command takes the object first.
    CInstance* made = Command_InstanceCreateDepth(Arg_GetInt32(args, 3), Arg_GetFloat(args, 0),
                                                  Arg_GetFloat(args, 1), Arg_GetInt32(args, 2), nullptr,
                                                  createStruct);
    result = InstanceRef(made ? made->i_id : -1);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = InstanceRef(-1);
    if (argc < 4) {
        Error_Report("Insufficient arguments for instance_create_layer");
        return;
    }
    ZRObjectBase* createStruct = CreateStruct(argc, args);
    const int32_t object = Arg_GetInt32(args, 3);
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    CInstance* made;
    // A string names the layer; anything else is converted to a layer number.
    if (args[2].Kind() == VALUE_STRING)
        made = Command_InstanceCreateLayerByName(object, x, y, Arg_GetString(args, 2), nullptr, createStruct);
    else
        made = Command_InstanceCreateLayer(object, x, y, Arg_GetInt32(args, 2), nullptr, createStruct);
    result = InstanceRef(made ? made->i_id : INSTANCE_NOONE);
}

void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CRoom* room = g_pCurrentRoom;
    if (!room) {
        result.AssignReal(-1.0);
        return;
    }
    // A struct has no position, object or instance state to copy.
    if (!IsInstance(self)) {
        Error_Report("instance_copy : source is not an instance");
        return;
    }
    const bool perform = Arg_GetBool(args, 0);
    const int32_t id = Room_TakeInstanceId();
    auto* copy = new CInstance(self->i_x, self->i_y, id, self->i_objectindex, true);
    copy->CopyState(self, true);
    // Set again after the state copy, so the copy keeps its own new id whatever the source's state
    // brought along.
    copy->i_id = id;
    // List and tree membership are the original's, not state: the room and
    // the tree enter the copy afresh.
    copy->m_Instflags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_COLLISION_TREE | INSTANCE_FLAG_IN_DEACTIVATED_LIST);
    // The copy joins the room before its events, so their code runs with it already there.
    room->AddCopiedInstance(copy);
    if (perform) {
        PerformEvent_Guarded(copy, copy, EVENT_PRECREATE, 0);
        copy->m_Instflags |= INSTANCE_FLAG_ACTIVE;
        PerformEvent_Guarded(copy, copy, EVENT_CREATE, 0);
    }
    // Uses the local id, so the copy is not read again after its events have run.
    result = InstanceRef(id);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!(g_GameOptionFlags & GAME_OPTION_DEPRECATED_FUNCTIONS)) {
        Error_Report("Calling instance_change when it is marked as deprecated");
        return;
    }
    if (!IsInstance(self)) {
        Error_Report("instance_change() can only be called from an instance\n");
        return;
    }
    // The reason may be null, which %s cannot take, hence the empty text.
    if (ManagedGuardUp(self))
        Error_Report("Unable to change managed object: %s", g_RollbackManagedLockReason ? g_RollbackManagedLockReason : "");
    Command_InstanceChange(self, Arg_GetInt32(args, 0), Arg_GetBool(args, 1));
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc <= 0) {
        Instance_Destroy(self, other, -1, true, false);
        return;
    }
    const bool perform = argc == 1 || Arg_GetBool(args, 1);
    Instance_Destroy(self, other, DestroyTarget(&args[0]), perform, false);
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue& v = args[0];
    bool exists = false;
    switch (v.Kind()) {
    case VALUE_OBJECT:
        // Holding the object does not prove it is alive, so its id is looked up again.
        exists = v.obj && v.obj->IsInstance() &&
                 Instance_AnyLive(self, other, static_cast<CInstance*>(v.obj)->i_id);
        break;
    case VALUE_REF: {
        const uint32_t tag = RefTag(v);
        // Without the tag check a reference of another kind with index 5 would be looked up as if
        // it were the plain number 5.
        exists = (tag == REF_TAG_INSTANCE || tag == REF_TAG_OBJECT) &&
                 Instance_AnyLive(self, other, static_cast<int32_t>(v.v64));
        break;
    }
    // These answer false without reaching the number conversion below.
    case VALUE_UNDEFINED:
    case VALUE_ARRAY: break;
    default: exists = Instance_AnyLive(self, other, Arg_GetInt32(args, 0)); break;
    }
    result.AssignReal(exists ? 1.0 : 0.0);
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = Arg_GetInt32(args, 0);
    int32_t count;
    if (target == -2)
        count = LiveInstance(other) ? 1 : 0;
    else if (target == -1)
        count = LiveInstance(self) ? 1 : 0;
    else
        count = Query_InstanceNumber(target);
    result.AssignReal(count);
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    result = InstanceRef(INSTANCE_NOONE);
    const int32_t target = Arg_GetInt32(args, 0);
    int32_t n = Arg_GetInt32(args, 1);
    // The countdown below starts at n and matches at zero, so a negative n has no match to reach.
    if (n < 0)
        return;
    for (InstanceIterator it(target, self, other, false); CInstance* i = it.Current(); it.Next()) {
        if (!LiveInstance(i))
            continue;
        // Counts live instances only, from zero: with n = 2 the first compares 2, the second 1,
        // and the third matches at 0. Dead ones were skipped above and use up no position.
        if (n-- == 0) {
            result = InstanceRef(i->i_id);
            return;
        }
    }
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CInstance* i = Query_InstanceNearest(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2));
    result = InstanceRef(i ? i->i_id : INSTANCE_NOONE);
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CInstance* i = Query_InstanceFurthest(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2));
    result = InstanceRef(i ? i->i_id : INSTANCE_NOONE);
}

void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = InstanceRef(Object_ActiveInstanceIdAt(Arg_GetInt32(args, 0)));
}
