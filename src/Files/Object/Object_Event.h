// Event dispatch: the event record of an object, PerformEvent with its
// admission rules and nesting limit, the guarded, all-instances and
// object-level forms, and the event context that error texts and built-in
// variables read. Main thread only.
#pragma once

#include <cstdint>

class CCode;
class CInstance;

// Event types (the high half of an event map key).
enum EventType : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
};
// Context event types outside the object events.
constexpr int32_t EVENT_CONTEXT_TIMELINE = 100000;
constexpr int32_t EVENT_CONTEXT_ROOM_CREATION = -2;
constexpr int32_t EVENT_CONTEXT_SHADER = -1;

// Types still delivered while a room change is pending: create, destroy,
// alarm, other and pre-create (bit n for type n).
constexpr uint32_t EVENT_ROOM_CHANGE_ADMITTED = 0x4087;
// Nested runs allowed; the next one is refused with a report.
constexpr int32_t EVENT_MAX_DEPTH = 32;

// One event of an object: the code to run and the object whose event table
// holds the record (so an inherited event reports its own object).
class CEvent {
public:
    CEvent() = default;
    // The code object is the code table's, not the event's.
    ~CEvent() = default;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    bool Compile() { return true; }
    // Makes the code object from the action list of an event of the game
    // data (imageSize bytes): the action count, then the action offsets. Only
    // the first offset counts, whatever the count says; its action record
    // holds the code index at byte 32. No code when that offset is 0, the
    // index is -1 or the game has no code. False (reported) when the list or
    // the record lies outside the image.
    bool CreateCode(const uint8_t* actions, const uint8_t* image, uint64_t imageSize);
    // Runs the code with argument_relative cleared for the run; true when
    // there was nothing to run.
    bool Execute(CInstance* self, CInstance* other);

    CCode* code = nullptr;
    int32_t owner = -1;
};

// The event context: what runs now (type, subtype, object) lives in the
// error reporter's g_ErrorEventContext; the nesting depth and the
// argument_relative flag here.
// Owner Object; written there, and by tests through the setters.
extern int32_t g_EventDepth;
inline void Object_SetEventDepth(int32_t depth) { g_EventDepth = depth; }
extern bool g_ArgumentRelative;
inline void Object_SetArgumentRelative(bool on) { g_ArgumentRelative = on; }

// Saves the event type, subtype and object index and puts them back when
// the scope ends (also when a script error unwinds through it).
class EventContextScope {
public:
    EventContextScope();
    ~EventContextScope();
    EventContextScope(const EventContextScope&) = delete;
    EventContextScope& operator=(const EventContextScope&) = delete;

private:
    int32_t m_type;
    int32_t m_subtype;
    int32_t m_object;
};

// Runs the event (type, subtype) of object objectIndex on self. False when
// refused (self not an instance, no room, not admitted); true otherwise,
// also when the object has no such event or the nesting limit stopped it.
// force admits the event while a room change is pending.
bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype, bool force);
// PerformEvent with self's object; false for a null self. A script
// exception that reaches it ends the process through the unhandled path.
bool PerformEvent_Guarded(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// PerformEvent_Guarded with the event of self's object already found (the
// passes look it up once per object; null: the object has none). self must
// be an instance taken from an object's own list.
bool PerformEvent_GuardedFound(CInstance* self, CInstance* other, CEvent* event, int32_t type, int32_t subtype);
// Every instance of the current room's active list that is neither
// destroyed, deactivated nor awaiting a timed destroy, in list order, as
// self and other. Nothing while a room change is pending or without a room.
void PerformEvent_All(int32_t type, int32_t subtype);
// The native form of event_inherited: the parent of the object whose event
// runs now performs that same event on self and other. A current object
// that names no object is reported.
void Event_Inherited(CInstance* self, CInstance* other);
// The async pass's form: no admission rules, the nesting limit applies.
void PerformEvent_Object(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
