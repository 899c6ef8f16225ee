// The frame's event passes. Each pass takes the event pass counter and bumps
// it before any event runs: an instance stamped above the taken value was
// made during the pass and waits for the next one. Events may create or
// destroy instances; destruction only marks them, so the own lists walked
// here stay intact across an event.
#include "Files/Object/Object_Passes.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Function/Function_TimeSource.h"
#include "Files/IO/IO_Input.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Run/Run_Main.h"
#include "Shim/User/Joystick.h"

namespace {

// With the counter at 7 a pass takes 7 and leaves 8, so an instance stamped 8 by an event is
// skipped now (8 > 7) and runs in the next pass, where 8 > 8 fails.
inline bool Skipped(const CInstance* instance, int64_t taken)
{
    return (instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS) != 0 || instance->createdAtPass > taken;
}

// ---- Joystick state (run-wide) ----
constexpr uint32_t kJoystickPresent1 = 0x1;
constexpr uint32_t kJoystickPresent2 = 0x2;
constexpr uint32_t kJoystickRepoll = 0x10000;
// The first pass looks for devices.
uint32_t s_joystickFlags = kJoystickRepoll;
// -1 not yet asked, else whether some object has a legacy joystick event.
int32_t s_anyJoystickEvent = -1;

// Counts the objects listed under the joystick subtypes once and keeps the answer, so lists
// changed afterwards go unnoticed until Joystick_Reset puts -1 back.
bool AnyJoystickEvent()
{
    if (s_anyJoystickEvent < 0) {
        int64_t sum = 0;
        // The ranges are 16 to 19, 21 to 28, 31 to 34 and 36 to 43, the subtypes
        // Event_JoystickPass raises; a change to one has to be made in the other.
        for (int32_t first : {16, 21, 31, 36}) {
            const int32_t last = first == 16 ? 19 : first == 21 ? 28 : first == 31 ? 34 : 43;
            for (int32_t subtype = first; subtype <= last; ++subtype)
                sum += ObjectLists_Count(EVENT_MOUSE, subtype);
        }
        s_anyJoystickEvent = sum > 0 ? 1 : 0;
    }
    return s_anyJoystickEvent != 0;
}

// A failed read clears the bit, so a device that has gone is dropped at the next poll; the repoll
// bit is left as it was.
void PollPresence()
{
    JOYINFO info;
    for (uint32_t device = 0; device < 2; ++device) {
        const uint32_t bit = device == 0 ? kJoystickPresent1 : kJoystickPresent2;
        if (joyGetPos(device, &info) == JOYERR_NOERROR)
            s_joystickFlags |= bit;
        else
            s_joystickFlags &= ~bit;
    }
}

}  // namespace

void Event_StepPass(int32_t kind)
{
    static const char* const kNames[3] = {"Event_StepPass(step)", "Event_StepPass(begin step)",
                                          "Event_StepPass(end step)"};
    CallLog_Record(kind >= 0 && kind < 3 ? kNames[kind] : "Event_StepPass");
    ProfilerScope profile(6, 4);
    const int64_t taken = g_EventPassCounter++;
    if (g_pCurrentRoom == nullptr)
        return;
    const int32_t count = ObjectLists_Count(EVENT_STEP, kind);
    const int32_t* objects = count > 0 ? ObjectLists_Items(EVENT_STEP, kind) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const CObject* object = Object_Lookup(objects[i]);
        if (object == nullptr)
            continue;
        for (CInstance* instance = object->FirstInstance(); instance != nullptr;) {
            CInstance* next = object->NextInstance(instance);
            if (!Skipped(instance, taken))
                PerformEvent_Guarded(instance, instance, EVENT_STEP, kind);
            // An event may have left no current room; the remaining instances and objects are then
            // not visited.
            if (g_pCurrentRoom == nullptr)
                return;
            instance = next;
        }
    }
}

// Goes alarm by alarm, not instance by instance. An alarm 0 event that sets timer 1 to 1 on an
// instance listed for alarm 1 therefore sees it fire in the same pass. A timer whose object is not
// listed for that alarm does not count down.
void Event_AlarmPass()
{
    CallLog_Record("Event_AlarmPass");
    ProfilerScope profile(6, 8);
    const int64_t taken = g_EventPassCounter++;
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        const int32_t count = ObjectLists_Count(EVENT_ALARM, alarm);
        const int32_t* objects = count > 0 ? ObjectLists_Items(EVENT_ALARM, alarm) : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const CObject* object = Object_Lookup(objects[i]);
            if (object == nullptr)
                continue;
            for (CInstance* instance = object->FirstInstance(); instance != nullptr;) {
                CInstance* next = object->NextInstance(instance);
                if (!Skipped(instance, taken)) {
                    // The count goes down before the event, so a value the event stores stays for
                    // the next pass. A timer of 2 goes to 1, then to 0 and fires, then to -1,
                    // where it rests.
                    int32_t& timer = instance->timer[alarm];
                    // Set to 0 it becomes -1 without firing; set to n it fires
                    // in the n-th pass.
                    if (timer >= 0 && --timer == 0)
                        PerformEvent_Guarded(instance, instance, EVENT_ALARM, alarm);
                }
                instance = next;
            }
        }
    }
}

void Event_TimelinePass()
{
    CallLog_Record("Event_TimelinePass");
    const int64_t taken = g_EventPassCounter++;
    if (g_pCurrentRoom == nullptr)
        return;
    for (CInstance* instance = g_pCurrentRoom->active.head; instance != nullptr;) {
        CInstance* next = instance->m_pNext;
        InstancePathState* state = instance->pPath;
        if (Skipped(instance, taken) || (instance->m_Instflags & INSTANCE_FLAG_TIMELINE_RUNNING) == 0 ||
            state == nullptr || state->i_timelineindex < 0) {
            instance = next;
            continue;
        }
        const int32_t index = state->i_timelineindex;
        const CTimeLine* timeline = Timeline_Get(index);
        if (timeline == nullptr || timeline->GetMomentCount() == 0) {
            instance = next;
            continue;
        }
        // Copied before any moment runs, since a moment may change position and speed; the step is
        // finished with the values it began with.
        const float p = state->i_timelineposition;
        const float v = state->i_timelinespeed;
        const float target = p + v;
        if (v > 0.0f) {
            // Forward steps cover times from p up to but not including target. At position 0 and
            // speed 1 the moment at 0 runs now and one at 1 waits for the next step.
            const int32_t end = timeline->FindFirstMomentAtOrAfter(target);
            for (int32_t m = timeline->FindFirstMomentAtOrAfter(p); m < end; ++m)
                Timeline_PerformMoment(instance, instance, index, m);
        } else if (v < 0.0f) {
            const int32_t end = timeline->FindFirstMomentAtOrAfter(target);
            for (int32_t m = timeline->FindLastMomentAtOrBefore(p); m > end && m >= 0; --m)
                Timeline_PerformMoment(instance, instance, index, m);
        } else {
            // At speed 0 a position moved by hand still plays what it passed: from a previous
            // position of 0 to a new 10, moments at 0 to 9 run. The previous position then becomes
            // 10, and the next range is empty.
            const int32_t end = timeline->FindFirstMomentAtOrAfter(p);
            for (int32_t m = timeline->FindFirstMomentAtOrAfter(state->i_timelineprevposition); m < end; ++m)
                Timeline_PerformMoment(instance, instance, index, m);
        }
        // A moment's code may have deleted the timeline or moved the position.
        state = instance->pPath;
        // A position that no longer equals p was set by a moment and is kept; otherwise it
        // advances to target.
        if (state != nullptr) {
            if (state->i_timelineposition == p)
                state->i_timelineposition = target;
            state->i_timelineprevposition = p;
        }
        const CTimeLine* after = Timeline_Get(index);
        if ((instance->m_Instflags & INSTANCE_FLAG_TIMELINE_LOOPS) != 0 && after != nullptr &&
            after->GetMomentCount() > 0) {
            const int32_t last = after->GetMomentTime(after->GetMomentCount() - 1);
            // Wraps past the last moment, not on it: with the last at 10, position 10 stays so
            // that its moment can run in the next step, and 11 goes back to 0.
            if (v >= 0.0f) {
                if (state != nullptr && state->i_timelineposition > static_cast<float>(last))
                    state->i_timelineposition = 0.0f;
            } else if (state == nullptr || state->i_timelineposition < 0.0f) {
                instance->EnsurePathState()->i_timelineposition = static_cast<float>(last);
            }
        }
        instance = next;
    }
}

void Event_TimeSourcePass()
{
    CallLog_Record("Event_TimeSourcePass");
    TimeSource_UpdatePass(g_FrameTiming.deltaTime);
}

void Event_JoystickPass()
{
    CallLog_Record("Event_JoystickPass");
    if (g_NoDirectInput || !AnyJoystickEvent())
        return;
    // One poll uses up the request; after it the presence bits decide which devices are read, and
    // a failed read below leaves its bit set.
    if ((s_joystickFlags & kJoystickRepoll) != 0) {
        s_joystickFlags &= ~kJoystickRepoll;
        PollPresence();
    }
    for (uint32_t device = 0; device < 2; ++device) {
        if ((s_joystickFlags & (device == 0 ? kJoystickPresent1 : kJoystickPresent2)) == 0)
            continue;
        JOYINFOEX info{};
        info.dwSize = sizeof(JOYINFOEX);
        info.dwFlags = JOY_RETURNALL;
        if (joyGetPosEx(device, &info) != JOYERR_NOERROR)
            continue;
        // Device 1 uses the same subtypes shifted by 15: 16 to 19 become 31 to 34 and 21 to 28
        // become 36 to 43. Buttons 0 and 2 held on device 1 raise 36 and 38.
        const int32_t base = device == 0 ? 0 : 15;
        // Readings from 20000 to 44000 raise nothing, so a stick resting near the middle stays
        // quiet; 19999 raises the low subtype and 44001 the high one.
        if (info.dwXpos < 20000)
            Joystick_PerformButtonEvents(16 + base);
        else if (info.dwXpos > 44000)
            Joystick_PerformButtonEvents(17 + base);
        if (info.dwYpos < 20000)
            Joystick_PerformButtonEvents(18 + base);
        else if (info.dwYpos > 44000)
            Joystick_PerformButtonEvents(19 + base);
        // Each button raises its own subtype.
        for (int32_t k = 0; k < 8; ++k)
            if ((info.dwButtons & (1u << k)) != 0)
                Joystick_PerformButtonEvents(21 + base + k);
    }
}

void Joystick_PollLegacy()
{
    if (AnyJoystickEvent())
        PollPresence();
}

void Joystick_RequestPoll() { s_joystickFlags |= kJoystickRepoll; }

// Drops the presence bits too, and makes the next AnyJoystickEvent count the lists afresh, as it
// must once the objects have changed.
void Joystick_Reset()
{
    s_joystickFlags = kJoystickRepoll;
    s_anyJoystickEvent = -1;
}

uint32_t Joystick_PresenceBits() { return s_joystickFlags & (kJoystickPresent1 | kJoystickPresent2); }

void Event_OtherPass() { CallLog_Record("Event_OtherPass"); }

