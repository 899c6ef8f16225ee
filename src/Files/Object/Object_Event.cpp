/*
 * Runs an object's event code on an instance. A call first passes admission (a real instance, a
 * current room, no blocking room change), then the event record is looked up, and the dispatch
 * runs its code inside scopes that count the nesting and save the event context. Those scopes
 * restore the shared globals on every way out, script exceptions included, so nested events leave
 * the outer event's context intact. The guarded forms add the final catch for exceptions; the
 * others let them pass to the caller.
 */
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_EventRun.h"

#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Room.h"


int32_t g_EventDepth = 0;
bool g_ArgumentRelative = false;

namespace {

constexpr char kNotAnInstance[] = "Attempt to dispatch event on non-instance object";
constexpr char kTooDeep[] = "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";

// True when bytes bytes from p lie inside the image. The offset is checked first and then
// subtracted, because adding it to bytes could wrap around: with an image of 100 bytes and offset
// 96, a read of 8 fails as 8 > 4.
bool InImage(const uint8_t* p, uint64_t bytes, const uint8_t* image, uint64_t imageSize)
{
    if (!image || p < image)
        return false;
    const uint64_t offset = static_cast<uint64_t>(p - image);
    return offset <= imageSize && bytes <= imageSize - offset;
}

// One nesting level for the scope; false (reported, level taken back) past
// the limit. The destructor takes the level back also when a script error
// unwinds through the event.
class DepthScope {
public:
    // Counts first and compares afterwards: the 32nd nested run brings the depth to 32 and enters,
    // while the 33rd makes it 33, is refused and puts it back to 32. The destructor must then
    // leave the count alone, hence m_entered.
    DepthScope() : m_entered(++g_EventDepth <= EVENT_MAX_DEPTH)
    {
        if (!m_entered) {
            --g_EventDepth;
            Error_Report("%s", kTooDeep);
        }
    }
    ~DepthScope()
    {
        if (m_entered)
            --g_EventDepth;
    }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
    bool Entered() const { return m_entered; }

private:
    bool m_entered;
};

// Clears the flag for one run and puts the caller's value back, so a nested event neither sees nor
// changes the setting of the event that triggered it.
class ArgumentRelativeScope {
public:
    ArgumentRelativeScope() : m_old(g_ArgumentRelative) { g_ArgumentRelative = false; }
    ~ArgumentRelativeScope() { g_ArgumentRelative = m_old; }
    ArgumentRelativeScope(const ArgumentRelativeScope&) = delete;
    ArgumentRelativeScope& operator=(const ArgumentRelativeScope&) = delete;

private:
    bool m_old;
};

bool IsInstance(CInstance* self)
{
    return self && Instance_AsObject(self)->objectKind == OBJECT_KIND_INSTANCE;
}

// The admission rules; clean-up has its own.
bool Admits(const CInstance* self, int32_t type, bool force)
{
    const uint32_t flags = self->m_Instflags;
    // Clean-up ignores both force and a pending room change; it depends only on the active flag
    // and on no error being pending.
    if (type == EVENT_CLEANUP)
        return !g_ErrorPending && (flags & INSTANCE_FLAG_ACTIVE) != 0;
    if ((flags & INSTANCE_FLAG_COLLISION_SPACE_1) || force || !Object_RoomChangePending())
        return true;
    // During a pending room change, an instance that is not persistent in a room that is not
    // persistent gets no more events, not even the types in the mask.
    if (!(flags & INSTANCE_FLAG_PERSISTENT) && !g_pCurrentInstances->persistent)
        return false;
    // The range test keeps the shift defined for negative or large types. For step (3), bit 3 of
    // 0x4087 is 0, so it is refused; for other (7), bit 7 is 1, so it runs.
    return type >= 0 && type < 32 && ((EVENT_ROOM_CHANGE_ADMITTED >> type) & 1) != 0;
}

CEvent* FindEvent(int32_t objectIndex, int32_t type, int32_t subtype)
{
    CObject* object = Object_Lookup(objectIndex);
    return object ? object->GetEvent(type, subtype) : nullptr;
}

}  // namespace

bool CEvent::CreateCode(const uint8_t* actions, const uint8_t* image, uint64_t imageSize)
{
    // The 8 bytes are the action count and the first action offset; the read below skips the
    // count.
    if (!InImage(actions, 8, image, imageSize)) {
        Error_Report("Event entry outside the game data");
        return false;
    }
    const uint32_t action = Image_ReadU32(actions + 4);
    if (action == 0)
        return true;
    // The code index occupies bytes 32 to 35 of the record, so 36 bytes must remain. Testing
    // action > imageSize first keeps the unsigned subtraction from wrapping.
    if (action > imageSize || imageSize - action < 36) {
        Error_Report("Event action record at offset %u outside the game data", action);
        return false;
    }
    const int32_t codeIndex = static_cast<int32_t>(Image_ReadU32(image + action + 32));
    if (codeIndex == -1 || !(g_pCompiledLink || Code_ScriptHasCodeChunk()))
        return true;
    code = new CCode(codeIndex, 0);
    return true;
}

bool CEvent::Execute(CInstance* self, CInstance* other)
{
    ArgumentRelativeScope relative;
    if (!code)
        return true;
    // Receives the return value of the code, which events do not use.
    RValue scratch;
    return Code_ExecuteOrReport(self, other, code, &scratch);
}

EventContextScope::EventContextScope()
    : m_type(g_ErrorEventContext.eventType),
      m_subtype(g_ErrorEventContext.eventNumber),
      m_object(g_ErrorEventContext.objectIndex)
{
}

EventContextScope::~EventContextScope()
{
    Error_SetEventContext(m_type, m_subtype, m_object);
}

namespace {

// PerformEvent from the event lookup on.
bool Dispatch(CInstance* self, CInstance* other, CEvent* event, int32_t type, int32_t subtype)
{
    // A missing event counts as done, and leaves before the depth or the context is touched.
    if (!event)
        return true;
    EventContextScope context;
    DepthScope depth;
    if (!depth.Entered())
        return true;
    // Set after the context scope has saved the old number, so the change ends with this call.
    Error_SetEventNumber(subtype);
    if (event->code) {
        // The context names the object that holds the record, not the one self belongs to.
        // Event_Inherited depends on this to climb one parent further at each call.
        Error_SetEventContext(type, subtype, event->owner);
        event->Execute(self, other);
    }
    return true;
}

// A struct has none of the instance fields the admission reads: refused
// once reported.
bool Refused(CInstance* self, int32_t type, bool force)
{
    if (!IsInstance(self)) {
        Error_Report("%s", kNotAnInstance);
        return true;
    }
    // The room test must stay in front, as Admits reads the room's persistent flag.
    return !g_pCurrentInstances || !Admits(self, type, force);
}

}  // namespace

bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype, bool force)
{
    if (Refused(self, type, force))
        return false;
    // The lookup waits until the event is admitted, so a refused call does not pay for it.
    return Dispatch(self, other, FindEvent(objectIndex, type, subtype), type, subtype);
}

bool PerformEvent_Guarded(CInstance* self, CInstance* other, int32_t type, int32_t subtype)
{
    if (!self)
        return false;
    try {
        return PerformEvent(self, other, self->i_objectindex, type, subtype, false);
    } catch (const ZRQFLException& exception) {
        Exception_Unhandled(exception.value);
    }
}

bool PerformEvent_GuardedFound(CInstance* self, CInstance* other, CEvent* event, int32_t type, int32_t subtype)
{
    if (!self)
        return false;
    try {
        // Taken from an own list: an instance (its kind is not read, which
        // keeps a pass to two cache lines per instance).
        if (!g_pCurrentInstances || !Admits(self, type, false))
            return false;
        return Dispatch(self, other, event, type, subtype);
    } catch (const ZRQFLException& exception) {
        Exception_Unhandled(exception.value);
    }
}

CEventRun::CEventRun(CEvent* event, int32_t type, int32_t subtype)
    : m_event(event), m_direct(nullptr), m_type(type), m_subtype(subtype), m_owner(event ? event->owner : -1)
{
    // What Code_Execute does with a compiled event-form code object: the
    // call alone. Clean-up has its own admission, so it keeps the general path.
    const CCode* code = event ? event->code : nullptr;
    // The order of the tests matters: each pointer is checked before it is followed. If one fails,
    // m_direct stays null.
    if (!code || type == EVENT_CLEANUP || (code->kind != 1 && code->kind != 2) || !code->compiled ||
        !code->compiled->function || code->callForm == 1)
        return;
    m_direct = code->compiled->EventForm();
}

void Event_Inherited(CInstance* self, CInstance* other)
{
    const int32_t current = g_ErrorEventContext.objectIndex;
    // The existence test comes first because the result of the lookup is dereferenced below
    // without a null check.
    if (!Object_Exists(current)) {
        Error_Report("%s", kNotAnInstance);
        return;
    }
    // A parent of -1 finds no object, so nothing runs.
    const CObject* object = Object_Lookup(current);
    // Starts from the object that owns the running event, not from self's object. If object 5
    // inherits an event from its parent 3, the context holds 3 and the parent of 3 is tried next;
    // starting from 5 would find the same event again and recurse up to the nesting limit.
    PerformEvent(self, other, object->m_parentindex, g_ErrorEventContext.eventType, g_ErrorEventContext.eventNumber,
                 false);
}

void PerformEvent_All(int32_t type, int32_t subtype)
{
    if (Object_RoomChangePending() || !g_pCurrentInstances)
        return;
    // Destruction and deactivation are deferred, so the next link stays
    // valid across the event.
    CInstance* next = nullptr;
    for (CInstance* instance = g_pCurrentInstances->active.head; instance; instance = next) {
        next = instance->m_pNext;
        if (instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS)
            continue;
        // If an event asks for a room change midway, the loop goes on and the admission rules
        // decide for each remaining instance.
        PerformEvent(instance, instance, instance->i_objectindex, type, subtype, false);
        // Without a current room the saved next link can no longer be relied on, so the pass ends.
        if (!g_pCurrentInstances)
            return;
    }
}

// Neither self's kind nor the current room is checked, so a caller can use it where PerformEvent
// would refuse. Script exceptions are not caught here, but both scopes still restore their state.
void PerformEvent_Object(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    CEvent* event = FindEvent(objectIndex, type, subtype);
    if (!event)
        return;
    EventContextScope context;
    DepthScope depth;
    if (!depth.Entered())
        return;
    Error_SetEventContext(type, subtype, event->owner);
    event->Execute(self, other);
}
