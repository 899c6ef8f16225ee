// The frame's event passes. Each pass takes the event pass counter and bumps
// it before any event runs: an instance stamped above the taken value was
// made during the pass and waits for the next one. Events may create or
// destroy instances; destruction only marks them, so the own lists walked
// here stay intact across an event.
#include "Files/Run/Run_Passes.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_TimeSource.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_EventRun.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Run/Run_InputEvents.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Timing.h"
#include "Shim/User/Joystick.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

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

bool AnyJoystickEvent()
{
    if (s_anyJoystickEvent < 0) {
        int64_t sum = 0;
        for (int32_t first : {16, 21, 31, 36}) {
            const int32_t last = first == 16 ? 19 : first == 21 ? 28 : first == 31 ? 34 : 43;
            for (int32_t subtype = first; subtype <= last; ++subtype)
                sum += ObjectLists_Count(EVENT_MOUSE, subtype);
        }
        s_anyJoystickEvent = sum > 0 ? 1 : 0;
    }
    return s_anyJoystickEvent != 0;
}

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

// The event found for the object of the own list walked; an instance whose
// object index says otherwise (a change under way) looks its own up.
inline void Perform(CInstance* instance, const CObject* object, CEvent* event, int32_t type, int32_t subtype)
{
    if (instance->i_objectindex == object->m_index)
        PerformEvent_GuardedFound(instance, instance, event, type, subtype);
    else
        PerformEvent_Guarded(instance, instance, type, subtype);
}

// The instance a walk of an own list goes on to, taken before code runs as
// NextInstance would take it: null after the last one and after an
// instance that had left the list.
struct OwnNext {
    static constexpr int32_t kAhead = 6;
    static_assert(kAhead < OBJECT_OWN_SLOT_SLACK);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr uintptr_t kStampOffset = offsetof(CInstance, createdAtPass);
    static constexpr uintptr_t kSlotOffset = offsetof(CInstance, i_positionSlot);
#pragma GCC diagnostic pop
    CInstance* instance = nullptr;
    int32_t slot = -1;
    uint32_t moves = 0;

    void Take(const CObject* object, int32_t from)
    {
        moves = object->OwnSlotsMoved();
        if (from < 0) {
            instance = nullptr;
            return;
        }
        slot = object->OwnSlotFrom(from + 1);
        const int32_t count = object->OwnSlotCount();
        instance = slot < count ? object->OwnSlot(slot) : nullptr;
        // An event is too long for the processor to run ahead into the next
        // records by itself: ask for the line the skip test reads (pass
        // stamp, flags, object index: one line of a record, which starts on
        // one) a few instances ahead, and the one a move reads at the
        // record's end (the packed position's slot). The slot ahead is
        // within the array's slack; what it holds past the count (null or
        // stale) is only asked for, never read.
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(object->OwnSlotAhead(slot + kAhead));
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + kStampOffset));
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + kSlotOffset));
    }
    // After code ran: where the taken instance is now (-1 off the list).
    void Settle(const CObject* object)
    {
        if (instance != nullptr && object->OwnSlotsMoved() != moves)
            slot = object->OwnSlotOf(instance);
    }
};

// Visits the own list from the instance at slot (-1: one that has left the
// list, visited alone) in the ring's order: an instance that leaves the list
// during a visit is not reached unless it was the one taken next, which is
// then the last; instances appended meanwhile are reached. Stops when visit
// answers false.
template <typename Visit>
bool WalkOwnList(const CObject* object, CInstance* instance, int32_t slot, Visit visit)
{
    OwnNext next;
    while (instance != nullptr) {
        next.Take(object, slot);
        if (!visit(instance))
            return false;
        next.Settle(object);
        instance = next.instance;
        slot = next.slot;
    }
    return true;
}

template <typename Visit>
bool WalkOwnList(const CObject* object, Visit visit)
{
    const int32_t first = object->OwnSlotFrom(0);
    if (first >= object->OwnSlotCount())
        return true;
    return WalkOwnList(object, object->OwnSlot(first), first, visit);
}

}  // namespace

void Event_StepPass(int32_t kind)
{
    static const char* const kNames[3] = {"Event_StepPass(step)", "Event_StepPass(begin step)",
                                          "Event_StepPass(end step)"};
    CallLog_Record(kind >= 0 && kind < 3 ? kNames[kind] : "Event_StepPass");
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_HANDLE_STEP);
    const int64_t taken = Event_TakePass();
    if (g_pCurrentRoom == nullptr)
        return;
    const int32_t count = ObjectLists_Count(EVENT_STEP, kind);
    const int32_t* objects = count > 0 ? ObjectLists_Items(EVENT_STEP, kind) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const CObject* object = Object_Lookup(objects[i]);
        if (object == nullptr)
            continue;
        // One lookup for all of the object's own instances, the event's
        // code looked at once and its event context set once for them: a
        // compiled event costs each instance its admission and the call.
        const CEventRun run(object->GetEvent(EVENT_STEP, kind), EVENT_STEP, kind);
        const CEventRun::Batch batch(run);
        const auto visit = [&](CInstance* instance, auto perform) {
            if (!Skipped(instance, taken)) {
                if (instance->i_objectindex == object->m_index) [[likely]] {
                    perform(instance);
                } else {
                    const CEventRun::Batch::Outside outside(batch);
                    PerformEvent_Guarded(instance, instance, EVENT_STEP, kind);
                }
            }
            return g_pCurrentRoom != nullptr;
        };
        // The walk twice, with the run's direct function (when the nesting
        // limit leaves room for the walk's calls) and without one.
        const CEventRun::DirectFunction direct = run.Function();
        const bool roomStays =
            direct && batch.WithinDepth()
                ? WalkOwnList(object,
                              [&](CInstance* instance) {
                                  return visit(instance, [&](CInstance* self) { batch.PerformDirect(self, direct); });
                              })
                : WalkOwnList(object, [&](CInstance* instance) {
                      return visit(instance, [&](CInstance* self) { batch.Perform(self); });
                  });
        if (!roomStays)
            return;
    }
}

namespace {

// No alarm of the instance is counting down (every one negative).
inline bool NoAlarmRunning(const CInstance* instance)
{
    const int32_t* t = instance->timer;
    int32_t all = t[0];
    for (int32_t i = 1; i < INSTANCE_ALARM_COUNT; ++i)
        all &= t[i];
    return all < 0;
}

// Counts alarm down on one instance; true when it reached 0 and fired.
inline bool TickAlarm(CInstance* instance, const CObject* object, CEvent* event, int32_t alarm)
{
    // Set to 0 it becomes -1 without firing; set to n it fires in the n-th
    // pass.
    int32_t& timer = instance->timer[alarm];
    if (timer < 0 || --timer != 0)
        return false;
    Perform(instance, object, event, EVENT_ALARM, alarm);
    return true;
}

struct AlarmCandidate {
    CInstance* instance;
    int32_t slot;  // in its object's own-list array, valid until code runs
};

// Per pass: the instances with an alarm running, grouped by object in own
// list order, and each object's range in it.
struct AlarmScratch {
    std::vector<AlarmCandidate> candidates;
    std::vector<uint64_t> stamp;  // by object index: the pass that gathered it
    std::vector<int32_t> begin, end;
    uint64_t pass = 0;
};
AlarmScratch s_alarms;

}  // namespace

void Event_AlarmPass()
{
    CallLog_Record("Event_AlarmPass");
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_HANDLE_ALARM);
    const int64_t taken = Event_TakePass();
    // Most instances have no alarm running: gather the ones that do in one
    // walk, then tick only those. That equals the full walk as long as no
    // code has run; once an event fired it may have set alarms anywhere, so
    // the rest of the pass walks every instance.
    AlarmScratch& s = s_alarms;
    ++s.pass;
    s.candidates.clear();
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        const int32_t count = ObjectLists_Count(EVENT_ALARM, alarm);
        const int32_t* objects = count > 0 ? ObjectLists_Items(EVENT_ALARM, alarm) : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const CObject* object = Object_Lookup(objects[i]);
            if (object == nullptr)
                continue;
            const size_t index = static_cast<size_t>(object->m_index);
            if (index >= s.stamp.size()) {
                s.stamp.resize(index + 1, 0);
                s.begin.resize(index + 1, 0);
                s.end.resize(index + 1, 0);
            }
            if (s.stamp[index] == s.pass)
                continue;
            s.stamp[index] = s.pass;
            s.begin[index] = static_cast<int32_t>(s.candidates.size());
            const int32_t slots = object->OwnSlotCount();
            for (int32_t slot = 0; slot < slots; ++slot) {
                CInstance* instance = object->OwnSlot(slot);
                if (instance != nullptr && !Skipped(instance, taken) && !NoAlarmRunning(instance))
                    s.candidates.push_back({instance, slot});
            }
            s.end[index] = static_cast<int32_t>(s.candidates.size());
        }
    }
    if (s.candidates.empty())
        return;

    bool full = false;
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        const int32_t count = ObjectLists_Count(EVENT_ALARM, alarm);
        const int32_t* objects = count > 0 ? ObjectLists_Items(EVENT_ALARM, alarm) : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const CObject* object = Object_Lookup(objects[i]);
            if (object == nullptr)
                continue;
            CEvent* event = object->GetEvent(EVENT_ALARM, alarm);
            auto tick = [&](CInstance* instance) {
                if (!Skipped(instance, taken))
                    TickAlarm(instance, object, event, alarm);
                return true;
            };
            if (full) {
                WalkOwnList(object, tick);
                continue;
            }
            const size_t index = static_cast<size_t>(object->m_index);
            const int32_t last = s.end[index];
            for (int32_t k = s.begin[index]; k < last; ++k) {
                const AlarmCandidate c = s.candidates[static_cast<size_t>(k)];
                if (c.instance->timer[alarm] < 0)
                    continue;
                // Taken before the event, as the full walk does.
                OwnNext next;
                next.Take(object, c.slot);
                if (TickAlarm(c.instance, object, event, alarm)) {
                    full = true;
                    next.Settle(object);
                    WalkOwnList(object, next.instance, next.slot, tick);
                    break;
                }
            }
        }
    }
}

void Event_TimelinePass()
{
    CallLog_Record("Event_TimelinePass");
    const int64_t taken = Event_TakePass();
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
        const float p = state->i_timelineposition;
        const float v = state->i_timelinespeed;
        const float target = p + v;
        if (v > 0.0f) {
            const int32_t end = timeline->FindFirstMomentAtOrAfter(target);
            for (int32_t m = timeline->FindFirstMomentAtOrAfter(p); m < end; ++m)
                Timeline_PerformMoment(instance, instance, index, m);
        } else if (v < 0.0f) {
            const int32_t end = timeline->FindFirstMomentAtOrAfter(target);
            for (int32_t m = timeline->FindLastMomentAtOrBefore(p); m > end && m >= 0; --m)
                Timeline_PerformMoment(instance, instance, index, m);
        } else {
            const int32_t end = timeline->FindFirstMomentAtOrAfter(p);
            for (int32_t m = timeline->FindFirstMomentAtOrAfter(state->i_timelineprevposition); m < end; ++m)
                Timeline_PerformMoment(instance, instance, index, m);
        }
        // A moment's code may have deleted the timeline or moved the position.
        state = instance->pPath;
        if (state != nullptr) {
            if (state->i_timelineposition == p)
                state->i_timelineposition = target;
            state->i_timelineprevposition = p;
        }
        const CTimeLine* after = Timeline_Get(index);
        if ((instance->m_Instflags & INSTANCE_FLAG_TIMELINE_LOOPS) != 0 && after != nullptr &&
            after->GetMomentCount() > 0) {
            const int32_t last = after->GetMomentTime(after->GetMomentCount() - 1);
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
        const int32_t base = device == 0 ? 0 : 15;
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

void Joystick_Reset()
{
    s_joystickFlags = kJoystickRepoll;
    s_anyJoystickEvent = -1;
}

uint32_t Joystick_PresenceBits() { return s_joystickFlags & (kJoystickPresent1 | kJoystickPresent2); }

// ---- Room boundary and view events ----

namespace {

// Where a view sees, computed once per pass: the quadrilateral of the
// camera's visible area (corners clockwise on screen) and its bounding box
// in whole pixels.
struct ViewScratch {
    bool camera = false;
    float x[4] = {}, y[4] = {};
    float left = 0, top = 0, right = 0, bottom = 0;

    // Below 0 on the inner side of edge k, 0 on it.
    double Side(int32_t k, float px, float py) const
    {
        const int32_t n = (k + 1) & 3;
        const double dx = double(x[n]) - x[k];
        const double dy = double(y[n]) - y[k];
        return (double(px) - x[k]) * dy - (double(py) - y[k]) * dx;
    }
    bool PointInside(float px, float py) const
    {
        if (px < left || px > right || py < top || py > bottom)
            return false;
        if (camera)
            for (int32_t k = 0; k < 4; ++k)
                if (Side(k, px, py) >= 0.0)
                    return false;
        return true;
    }
    bool BoxOverlapsBox(const float* b) const
    {
        return b[2] >= left && b[0] <= right && b[3] >= top && b[1] <= bottom;
    }
    // All four corners of the box outside or on one edge.
    bool BoxBeyondAnEdge(const float* b) const
    {
        for (int32_t k = 0; k < 4; ++k)
            if (Side(k, b[0], b[1]) >= 0.0 && Side(k, b[2], b[1]) >= 0.0 && Side(k, b[2], b[3]) >= 0.0 &&
                Side(k, b[0], b[3]) >= 0.0)
                return true;
        return false;
    }
    bool BoxWithinQuad(const float* b) const
    {
        for (int32_t k = 0; k < 4; ++k)
            if (Side(k, b[0], b[1]) > 0.0 || Side(k, b[2], b[1]) > 0.0 || Side(k, b[2], b[3]) > 0.0 ||
                Side(k, b[0], b[3]) > 0.0)
                return false;
        return true;
    }
};

constexpr uint32_t kSkipBoundary = INSTANCE_FLAGS_SKIP_PASS | INSTANCE_FLAG_COLLISION_SPACE_1;  // and UI layers

bool HasShape(const CInstance* instance)
{
    return Sprite_Exists(instance->i_spriteindex) || Sprite_Exists(instance->i_maskindex);
}

// The box, brought up to date; null without a shape (the position stands in).
const float* ShapeBox(CInstance* instance)
{
    if (!HasShape(instance))
        return nullptr;
    if ((instance->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY) != 0)
        instance->ComputeBoundingBox(true);
    return instance->i_bbox;
}

// Runs visit on the own instances, oldest first, of each object listed for
// (7, subtype) that the skip flags and the pass counter let through. Stops
// when the room goes.
template <typename Visit>
void ForEachListed(int32_t subtype, uint32_t skip, Visit visit)
{
    const int64_t taken = Event_TakePass();
    const int32_t count = ObjectLists_Count(EVENT_OTHER, subtype);
    if (count <= 0)
        return;
    const int32_t* objects = ObjectLists_Items(EVENT_OTHER, subtype);
    for (int32_t i = 0; i < count; ++i) {
        const CObject* object = Object_Lookup(objects[i]);
        if (object == nullptr)
            continue;
        const bool roomStays = WalkOwnList(object, [&](CInstance* instance) {
            if ((instance->m_Instflags & skip) == 0 && instance->createdAtPass <= taken)
                visit(instance);
            return g_pCurrentRoom != nullptr;
        });
        if (!roomStays)
            return;
    }
}

void ComputeViewScratch(const CRoom* room, ViewScratch* views)
{
    static const float kClip[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
    for (int32_t j = 0; j < 8; ++j) {
        ViewScratch& v = views[j];
        v = ViewScratch{};
        if (!room->views[j].visible)
            continue;
        CCamera* camera = CCameraManager::GetCamera(room->views[j].cameraId);
        if (camera == nullptr)
            continue;
        if (camera->dirty)
            camera->Update(&Instance_FindFollowed);
        v.camera = true;
        for (int32_t k = 0; k < 4; ++k) {
            const Vector3 p = Matrix_TransformPoint(camera->invViewProjMat, {kClip[k][0], kClip[k][1], 0.0f});
            v.x[k] = p.x;
            v.y[k] = p.y;
        }
        v.left = std::trunc(std::min(std::min(v.x[0], v.x[1]), std::min(v.x[2], v.x[3])));
        v.right = std::trunc(std::max(std::max(v.x[0], v.x[1]), std::max(v.x[2], v.x[3])));
        v.top = std::trunc(std::min(std::min(v.y[0], v.y[1]), std::min(v.y[2], v.y[3])));
        v.bottom = std::trunc(std::max(std::max(v.y[0], v.y[1]), std::max(v.y[2], v.y[3])));
    }
}

}  // namespace

void Event_OtherPass()
{
    CallLog_Record("Event_OtherPass");
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr)
        return;
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_HANDLE_OTHER);
    const float width = static_cast<float>(room->width);
    const float height = static_cast<float>(room->height);

    // Outside the room: once per excursion.
    ForEachListed(0, INSTANCE_FLAGS_SKIP_PASS, [&](CInstance* instance) {
        const float* b = ShapeBox(instance);
        const bool outside = b == nullptr ? instance->i_x < 0.0f || instance->i_x > width || instance->i_y < 0.0f ||
                                                instance->i_y > height
                                          : b[2] < 0.0f || b[0] > width || b[3] < 0.0f || b[1] > height;
        if (!outside) {
            instance->m_Instflags &= ~INSTANCE_FLAG_OUTSIDE_ROOM;
            return;
        }
        if ((instance->m_Instflags & INSTANCE_FLAG_OUTSIDE_ROOM) == 0)
            PerformEvent_Guarded(instance, instance, EVENT_OTHER, 0);
        instance->m_Instflags |= INSTANCE_FLAG_OUTSIDE_ROOM;
    });
    if (g_pCurrentRoom != room)
        return;

    // Across the room's edge: every frame.
    ForEachListed(1, kSkipBoundary, [&](CInstance* instance) {
        const float* b = ShapeBox(instance);
        const bool crossing = b == nullptr ? instance->i_x < 0.0f || instance->i_x > width || instance->i_y < 0.0f ||
                                                 instance->i_y > height
                                           : !(b[0] >= 0.0f && b[2] <= width && b[1] >= 0.0f && b[3] <= height);
        if (crossing)
            PerformEvent_Guarded(instance, instance, EVENT_OTHER, 1);
    });
    if (g_pCurrentRoom != room || !room->viewsEnabled)
        return;

    ViewScratch views[8];
    ComputeViewScratch(room, views);
    for (int32_t j = 0; j < 8 && g_pCurrentRoom == room; ++j) {
        if (!room->views[j].visible)
            continue;
        const ViewScratch& v = views[j];
        ForEachListed(40 + j, kSkipBoundary, [&](CInstance* instance) {
            const float* b = ShapeBox(instance);
            const bool inside = b == nullptr ? v.PointInside(instance->i_x, instance->i_y)
                                             : v.BoxOverlapsBox(b) && !(v.camera && v.BoxBeyondAnEdge(b));
            if (!inside)
                PerformEvent_Guarded(instance, instance, EVENT_OTHER, 40 + j);
        });
    }
    for (int32_t j = 0; j < 8 && g_pCurrentRoom == room; ++j) {
        if (!room->views[j].visible)
            continue;
        const ViewScratch& v = views[j];
        ForEachListed(50 + j, kSkipBoundary, [&](CInstance* instance) {
            const float* b = ShapeBox(instance);
            if (b == nullptr || !v.BoxOverlapsBox(b))
                return;
            if (v.camera) {
                if (v.BoxWithinQuad(b) || v.BoxBeyondAnEdge(b))
                    return;
            } else if (v.left < b[0] && b[2] < v.right && v.top < b[1] && b[3] < v.bottom) {
                return;
            }
            PerformEvent_Guarded(instance, instance, EVENT_OTHER, 50 + j);
        });
    }
}

