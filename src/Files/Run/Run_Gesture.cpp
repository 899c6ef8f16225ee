// The gesture step, the one-touch recognisers (unknown, tap, double tap,
// drag), instance collection and the performing of the queued events.
#include "Files/Run/Run_Gesture.h"

#include <cmath>
#include <iterator>

#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Draw/Draw_WindowToRoom.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Input/Input_Gesture.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_SystemInfo.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_GestureInternal.h"
#include "Files/Sequence/Sequence_Frame.h"

namespace {

// One event waiting for PerformEvents. The queue owns the map until FreeEvents; instances are kept
// by id, so one destroyed before its turn is simply not found.
struct GestureEvent {
    int32_t kind;
    int32_t map;
    std::vector<int32_t> instances;
};

// Owns its recognisers: Gesture_Step deletes the finished ones after the events, Gesture_FreeAll
// the rest.
std::vector<CGesture*> s_gestures;
std::vector<TouchTracker*> s_trackers;
// Performed events stay here with their maps until the next step or Gesture_FreeAll.
std::vector<GestureEvent> s_events;
// Not reset by Gesture_FreeAll, so ids go on rising across it.
int32_t s_nextGestureId = 0;
// -1 until the first step counts the objects with a gesture event.
int32_t s_handlerObjects = -1;
float s_dpiX = 96.0f, s_dpiY = 96.0f;
// The event pass counter taken at the step's start: instances stamped
// above it were made during the step.
int64_t s_stepTaken = 0;

constexpr double kSeconds = 1000000.0;

// Covers the instance subtypes 0 to 12 and the global ones 64 to 76. An object listed under
// several subtypes counts once for each; the step only asks whether the sum is zero.
int32_t CountHandlerObjects()
{
    int32_t n = 0;
    for (int32_t k = 0; k < GESTURE_KINDS; ++k)
        n += ObjectLists_Count(EVENT_GESTURE, k) + ObjectLists_Count(EVENT_GESTURE, GESTURE_GLOBAL_SUBTYPE + k);
    return n;
}

// Leaves out instances whose flags exclude them from a pass and those made after the given pass
// stamp.
inline bool Skipped(const CInstance* instance, int64_t taken)
{
    return (instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS) != 0 || instance->createdAtPass > taken;
}

// Needed because a recogniser gathers one target list for several kinds: an instance that only
// handles drag end is also in the list queued with drag start, and must be passed over there.
bool ObjectListed(int32_t subtype, int32_t objectIndex)
{
    const int32_t* items = ObjectLists_Items(EVENT_GESTURE, subtype);
    for (int32_t i = 0, n = ObjectLists_Count(EVENT_GESTURE, subtype); i < n; ++i)
        if (items[i] == objectIndex)
            return true;
    return false;
}

// Run at the start of a step, so the maps of the previous step's events live until then.
void FreeEvents()
{
    DsMutexScope lock;
    for (GestureEvent& e : s_events)
        if (e.map >= 0)
            DestroyDsMap(e.map, true);
    s_events.clear();
}

// ---- One-touch recognisers ----

class CSingleFingerGesture : public CGesture {
public:
    explicit CSingleFingerGesture(int32_t touchIndex) : touch(touchIndex) {}
    bool UsesTouch(int32_t t) const override { return t == touch; }
    int32_t TouchCount() const override { return 1; }

    // Once the touch is up this returns early, so current, previous and movement keep the values
    // of the last frame it was down; the release handling depends on that. lastUpdate still holds
    // the previous step's time here, because Gesture_Step writes it after Update. Example: 96
    // pixels at 96 dpi in 16000 microseconds is 1 inch in 0.016 s, a speed of 62.5.
    void TrackPointer(int64_t now)
    {
        if (!Gesture_TouchDown(touch))
            return;
        previous = current;
        current = Gesture_TouchPosition(touch);
        movement = {current.x - previous.x, current.y - previous.y};
        if (now > lastUpdate)
            speed = Gesture_Inches(movement.x, movement.y) / float(double(now - lastUpdate) / kSeconds);
        // The first view found is kept, so a contact that crosses into another view goes on using
        // the same room mapping.
        if (viewIndex == -1)
            viewIndex = Gesture_FindView(current);
    }

    // The 20 reals of a one-touch event at (x, y) from (px, py).
    int32_t BuildEventMap(GesturePoint at, GesturePoint before)
    {
        // Both points are converted before they are subtracted, so diffX and diffY are room
        // distances that follow the view's scale, while rawdiffX and rawdiffY stay in window
        // pixels.
        const GesturePoint room = Gesture_RoomPoint(at, viewIndex), roomBefore = Gesture_RoomPoint(before, viewIndex);
        const GesturePoint gui = Gesture_GuiPoint(at), guiBefore = Gesture_GuiPoint(before);
        const GesturePoint guiStart = Gesture_GuiPoint(start), roomStart = Gesture_RoomPoint(start, viewIndex);
        const DsMapTriple triples[] = {
            {"gesture", double(id), nullptr},
            {"touch", double(touch), nullptr},
            {"posX", room.x, nullptr},
            {"posY", room.y, nullptr},
            {"rawposX", at.x, nullptr},
            {"rawposY", at.y, nullptr},
            {"guiposX", gui.x, nullptr},
            {"guiposY", gui.y, nullptr},
            {"diffX", double(room.x) - roomBefore.x, nullptr},
            {"diffY", double(room.y) - roomBefore.y, nullptr},
            {"rawdiffX", double(at.x) - before.x, nullptr},
            {"rawdiffY", double(at.y) - before.y, nullptr},
            {"guidiffX", double(gui.x) - guiBefore.x, nullptr},
            {"guidiffY", double(gui.y) - guiBefore.y, nullptr},
            {"rawstartposX", start.x, nullptr},
            {"rawstartposY", start.y, nullptr},
            {"guistartposX", guiStart.x, nullptr},
            {"guistartposY", guiStart.y, nullptr},
            {"viewstartposX", roomStart.x, nullptr},
            {"viewstartposY", roomStart.y, nullptr},
        };
        return CreateDsMap(int32_t(std::size(triples)), triples);
    }

    // A tap event at a point, to the instances under it.
    void QueueTap(GesturePoint at, int32_t count)
    {
        // The same point is passed twice, which makes the diff entries of a tap zero.
        const int32_t map = BuildEventMap(at, at);
        DsMap_AddReal(map, "tapcount", count);
        Gesture_CollectInstances(GESTURE_TAP, at, instances, false);
        Gesture_Queue(GESTURE_TAP, map, instances);
    }

    // Down again, or moved past the drag distance in the last frame.
    bool BecameDrag(int64_t now) const
    {
        // Movement is one frame's step and not the way from the start, so a slow slide becomes a
        // drag only through the time limit. Both comparisons are strict: a contact exactly at a
        // limit is not yet a drag.
        return now - startTime > g_GestureSettings.dragTime ||
               Gesture_Inches(movement.x, movement.y) > g_GestureSettings.dragDistance;
    }

    int32_t touch;
    int32_t viewIndex = -1;
    GesturePoint current, previous, start, movement;
    float speed = 0.0f;
    int32_t tapCount = 0;
};

// Follows one contact that has already been judged a drag. The first update queues the drag start,
// later ones a dragging event for each change of position, and the release queues the drag end and
// perhaps a flick.
class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag(int32_t t, GesturePoint from, int64_t now) : CSingleFingerGesture(t)
    {
        kind = 3;
        start = current = previous = from;
        state = GESTURE_STATE_NEW;
        startTime = lastUpdate = now;
    }

    void Update(int64_t now) override
    {
        TrackPointer(now);
        if (state == GESTURE_STATE_NEW) {
            // The targets of the drag are fixed here, at the start point, for the four kinds
            // together. An instance under that point goes on receiving the drag after the pointer
            // has left it; PerformEvents sorts out which kinds its object handles.
            Gesture_CollectInstances(GESTURE_DRAG_START, start, instances, false);
            Gesture_CollectInstances(GESTURE_DRAGGING, start, instances, true);
            Gesture_CollectInstances(GESTURE_DRAG_END, start, instances, true);
            Gesture_CollectInstances(GESTURE_FLICK, start, instances, true);
            Gesture_Queue(GESTURE_DRAG_START, BuildEventMap(start, start), instances);
            state = GESTURE_STATE_RUNNING;
            // Returning here puts at least one step between the drag start and the drag end, even
            // when the touch is already up.
            return;
        }
        if (Gesture_TouchDown(touch)) {
            if (!(current == previous))
                Gesture_Queue(GESTURE_DRAGGING, BuildEventMap(current, previous), instances);
            return;
        }
        // A flick over no elapsed time has no speed.
        const double seconds = double(now - lastUpdate) / kSeconds;
        // Movement is the last step made with the touch down, and the time runs from the previous
        // update to the release. Example: 48 pixels at 96 dpi is 0.5 inch; over 10000 microseconds
        // that is 50 inches per second, compared with flickSpeed.
        const double flickSpeed = seconds > 0.0 ? Gesture_Inches(movement.x, movement.y) / seconds : 0.0;
        const bool flick = flickSpeed > g_GestureSettings.flickSpeed;
        const int32_t map = BuildEventMap(current, previous);
        DsMap_AddReal(map, "isflick", flick ? 1.0 : 0.0);
        Gesture_Queue(GESTURE_DRAG_END, map, instances);
        if (flick) {
            // A copy, so that the instances under the release point get the flick as well as those
            // under the start point.
            std::vector<int32_t> targets = instances;
            Gesture_CollectInstances(GESTURE_FLICK, current, targets, true);
            // The flick needs a map of its own: FreeEvents destroys one map per event, and the
            // drag end already owns the other.
            Gesture_Queue(GESTURE_FLICK, BuildEventMap(current, previous), targets);
        }
        state = GESTURE_STATE_FINISHED;
    }
};

// Decides what the second contact of a tap becomes: a double tap if it is released in time, a drag
// if it is held too long or moves too far.
class CGestureDoubleTap : public CSingleFingerGesture {
public:
    CGestureDoubleTap(int32_t t, GesturePoint at, int64_t now) : CSingleFingerGesture(t)
    {
        kind = 2;
        start = current = previous = at;
        state = GESTURE_STATE_NEW;
        startTime = lastUpdate = now;
    }

    void Update(int64_t now) override
    {
        TrackPointer(now);
        if (Gesture_TouchDown(touch)) {
            if (!BecameDrag(now))
                return;
            // Without tap counting CGestureTap has not reported the first tap, so it is reported
            // here and the drag is started. With counting, CGestureTap has reported it and starts
            // the drag itself. The tap comes before the drag start in the queue, because the
            // appended drag is updated later in the walk.
            if (!g_GestureSettings.tapCounting) {
                Gesture_Append(new CGestureDrag(touch, start, now));
                QueueTap(start, 1);
            }
            state = GESTURE_STATE_FINISHED;
            return;
        }
        Gesture_CollectInstances(GESTURE_DOUBLE_TAP, current, instances, false);
        Gesture_Queue(GESTURE_DOUBLE_TAP, BuildEventMap(current, current), instances);
        state = GESTURE_STATE_FINISHED;
    }
};

// Takes over when a contact is released early enough to be a tap, and waits for another one
// nearby. With tap counting it reports each tap as it happens; without, it holds the tap back
// until a double tap is ruled out.
class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap(int32_t t, GesturePoint at, GesturePoint from, int64_t now) : CSingleFingerGesture(t)
    {
        kind = 1;
        current = previous = at;
        // The point where the contact went down; Near measures the next contact from it.
        start = from;
        state = GESTURE_STATE_NEW;
        startTime = lastUpdate = now;
    }

    void Update(int64_t now) override
    {
        TrackPointer(now);
        if (g_GestureSettings.tapCounting)
            UpdateCounting(now);
        else
            UpdateSingle(now);
    }

private:
    bool Near() const
    {
        const GesturePoint p = Gesture_TouchPosition(touch);
        return Gesture_Inches(p.x - start.x, p.y - start.y) < g_GestureSettings.doubleTapDistance;
    }

    // Alternates between RUNNING, waiting for a contact, and SECOND_CONTACT, waiting for its
    // release. Three quick taps on one spot queue tap events with tapcount 1, 2 and 3, and the
    // second also produces a double tap.
    void UpdateCounting(int64_t now)
    {
        const bool down = Gesture_TouchDown(touch);
        switch (state) {
        case GESTURE_STATE_NEW:
            tapCount = 1;
            QueueTap(current, tapCount);
            startTime = now;
            state = GESTURE_STATE_RUNNING;
            return;
        case GESTURE_STATE_RUNNING:
            // startTime is set again at each tap, so the limit applies to the pause between two
            // taps and not to the whole series.
            if (now - startTime > g_GestureSettings.doubleTapTime) {
                state = GESTURE_STATE_FINISHED;
            } else if (down) {
                if (Near()) {
                    state = GESTURE_STATE_SECOND_CONTACT;
                    // Restarted so that BecameDrag measures how long this contact is held, without
                    // the pause before it.
                    startTime = now;
                    // Only the second tap can make a double tap; from the third on, the count
                    // alone goes up.
                    if (tapCount == 1)
                        Gesture_Append(new CGestureDoubleTap(touch, current, now));
                } else {
                    // Once this recogniser is removed, Gesture_Step gives the contact a new
                    // CGestureUnknown in the same step, unless another recogniser uses the touch.
                    state = GESTURE_STATE_FINISHED;
                }
            }
            return;
        case GESTURE_STATE_SECOND_CONTACT:
            if (down) {
                if (BecameDrag(now)) {
                    Gesture_Append(new CGestureDrag(touch, start, now));
                    state = GESTURE_STATE_FINISHED;
                }
                return;
            }
            ++tapCount;
            QueueTap(current, tapCount);
            startTime = now;
            state = GESTURE_STATE_RUNNING;
            return;
        default:
            return;
        }
    }

    // The state stays NEW while this waits, and the event comes late by design: a lone tap is
    // queued only after doubleTapTime has passed.
    void UpdateSingle(int64_t now)
    {
        if (now - startTime > g_GestureSettings.doubleTapTime) {
            QueueTap(current, 1);
            state = GESTURE_STATE_FINISHED;
            return;
        }
        if (!Gesture_TouchDown(touch))
            return;
        // A near contact leaves the first tap unreported, because CGestureDoubleTap now decides
        // whether it was half of a double tap or a tap before a drag.
        if (Near())
            Gesture_Append(new CGestureDoubleTap(touch, current, now));
        else
            QueueTap(current, 1);
        state = GESTURE_STATE_FINISHED;
    }
};

// The first recogniser of a contact. Gesture_Step creates it after the walk, so its first update
// comes one step later.
class CGestureUnknown : public CSingleFingerGesture {
public:
    CGestureUnknown(int32_t t, int64_t now) : CSingleFingerGesture(t)
    {
        start = current = previous = Gesture_TouchPosition(t);
        state = GESTURE_STATE_NEW;
        startTime = lastUpdate = now;
    }

    void Update(int64_t now) override
    {
        TrackPointer(now);
        if (Gesture_TouchDown(touch)) {
            if (!BecameDrag(now))
                return;
            // The drag begins at the point where the contact went down, not where it was
            // recognised, so the instances under that first point are its targets.
            Gesture_Append(new CGestureDrag(touch, start, now));
        } else {
            Gesture_Append(new CGestureTap(touch, current, start, now));
        }
        state = GESTURE_STATE_FINISHED;
    }
};

// Delivers the queue in order. For one event the gathered instances come first, then the global
// subtype goes to the instances of the objects that list it, wherever the touch was.
void PerformEvents()
{
    for (size_t e = 0; e < s_events.size(); ++e) {
        // A new stamp for each event. Gathered instances are also held to the stamp of the step;
        // the global part uses this one alone, so an instance made by an earlier event's code can
        // receive a later event's global part.
        const int64_t taken = Event_TakePass();
        const int32_t kind = s_events[e].kind;
        Sequence_SetEventDataMap(s_events[e].map);
        for (const int32_t id : s_events[e].instances) {
            // Looked up again for each delivery, since the code of an earlier event may have
            // destroyed the instance.
            CInstance* instance = InstanceMap_Find(id);
            if (instance == nullptr || Skipped(instance, taken) || instance->createdAtPass > s_stepTaken ||
                !ObjectListed(kind, instance->i_objectindex))
                continue;
            PerformEvent_Guarded(instance, instance, EVENT_GESTURE, kind);
            if (g_pCurrentRoom == nullptr)
                break;
        }
        const int32_t global = GESTURE_GLOBAL_SUBTYPE + kind;
        // The list count is read again on each turn, and a missing current room ends the walk.
        for (int32_t i = 0; i < ObjectLists_Count(EVENT_GESTURE, global) && g_pCurrentRoom; ++i) {
            const CObject* object = Object_Lookup(ObjectLists_Items(EVENT_GESTURE, global)[i]);
            if (object == nullptr)
                continue;
            for (int32_t slot = 0; slot < object->OwnSlotCount(); ++slot) {
                CInstance* instance = object->OwnSlot(slot);
                if (instance == nullptr || Skipped(instance, taken))
                    continue;
                PerformEvent_Guarded(instance, instance, EVENT_GESTURE, global);
                if (g_pCurrentRoom == nullptr)
                    break;
            }
        }
    }
    // No gesture map stays visible as event data after the deliveries, although the maps
    // themselves live on.
    Sequence_SetEventDataMap(-1);
}

}  // namespace

CGesture::CGesture() : id(s_nextGestureId++) {}

std::vector<CGesture*>& Gesture_List() { return s_gestures; }
std::vector<TouchTracker*>& Gesture_Trackers() { return s_trackers; }
float Gesture_DpiX() { return s_dpiX; }
float Gesture_DpiY() { return s_dpiY; }

// Each axis has its own dpi, so the distance is right for pixels that are not square. Example: 288
// by 384 pixels at 96 dpi is 3 by 4 inches, a length of 5.
float Gesture_Inches(float dx, float dy)
{
    const float x = dx / s_dpiX, y = dy / s_dpiY;
    return std::sqrt(x * x + y * y);
}

bool Gesture_TouchDown(int32_t touch) { return IO_MouseButtonDown(1, touch); }

GesturePoint Gesture_TouchPosition(int32_t touch)
{
    return {float(IO_GetDeviceMouseRawX(touch)), float(IO_GetDeviceMouseRawY(touch))};
}

// The list takes ownership. It may reallocate, which is why Gesture_Step walks it by index.
void Gesture_Append(CGesture* gesture) { s_gestures.push_back(gesture); }

// Fractions are cut off before the conversion: a window x of 10.9 is converted as 10. Without a
// valid port and without a room the whole window position comes back unchanged.
GesturePoint Gesture_RoomPoint(GesturePoint window, int32_t port)
{
    const int32_t x = int32_t(window.x), y = int32_t(window.y);
    int32_t rx = x, ry = y;
    if (port >= 0 && port < GR_VIEWPORT_COUNT)
        GR_Window_ToViewCoords(port, x, y, &rx, &ry, true);
    else if (g_pCurrentRoom && GR_Window_GestureToRoom(x, y, &rx, &ry, true) < 0)
        GR_Window_ToRoomCoords(x, y, &rx, &ry, true);
    return {float(rx), float(ry)};
}

GesturePoint Gesture_GuiPoint(GesturePoint window)
{
    GesturePoint gui;
    IO_DeviceMouseGuiPoint(window.x, window.y, &gui.x, &gui.y);
    return gui;
}

int32_t Gesture_FindView(GesturePoint window) { return GR_Window_FindViewAt(int32_t(window.x), int32_t(window.y)); }

// With accumulate, adds to the list and skips ids already in it; otherwise starts from an empty
// list, which stays empty when there is no room. A recogniser that needs several kinds passes
// false for the first and true for the rest.
void Gesture_CollectInstances(int32_t kind, GesturePoint window, std::vector<int32_t>& list, bool accumulate)
{
    if (!accumulate)
        list.clear();
    if (g_pCurrentRoom == nullptr)
        return;
    const GesturePoint room = Gesture_RoomPoint(window, -1);
    for (int32_t i = 0; i < ObjectLists_Count(EVENT_GESTURE, kind); ++i) {
        const CObject* object = Object_Lookup(ObjectLists_Items(EVENT_GESTURE, kind)[i]);
        if (object == nullptr)
            continue;
        for (int32_t slot = 0; slot < object->OwnSlotCount(); ++slot) {
            CInstance* instance = object->OwnSlot(slot);
            if (instance == nullptr || Skipped(instance, s_stepTaken))
                continue;
            GesturePoint test = room;
            // The flag picks the space in which the instance is tested: GUI coordinates here,
            // camera coordinates for the other UI flag, room coordinates otherwise. If no view or
            // camera is found for the second case, the room point is used.
            if (instance->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER_4) {
                test = Gesture_GuiPoint(window);
            } else if (instance->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER) {
                // Relative to the camera of the view under device 0.
                const int32_t port = GR_Window_FindViewAt(g_IOInput.deviceX[0], g_IOInput.deviceY[0]);
                if (port >= 0 && port < 8 && g_pCurrentRoom->viewsEnabled)
                    if (const CCamera* camera = CCameraManager::GetCamera(g_pCurrentRoom->views[port].cameraId))
                        test = {room.x - camera->viewX, room.y - camera->viewY};
            }
            if (!instance->CollisionPoint(test.x, test.y, true))
                continue;
            // Without this an instance that handles both drag start and drag end would be listed
            // twice and get each event twice.
            bool present = false;
            if (accumulate)
                for (const int32_t id : list)
                    present = present || id == instance->i_id;
            if (!present)
                list.push_back(instance->i_id);
        }
    }
}

// The list is copied, so the recogniser may change its own afterwards. The map belongs to the
// queue from here on and must not be destroyed by the caller.
void Gesture_Queue(int32_t kind, int32_t map, const std::vector<int32_t>& instances)
{
    s_events.push_back(GestureEvent{kind, map, instances});
}

// Recognisers keep tracker ids instead of pointers, because trackers are deleted a step after they
// end; null means that the tracker is gone.
TouchTracker* Gesture_FindTracker(int32_t id)
{
    for (TouchTracker* t : s_trackers)
        if (t->id == id)
            return t;
    return nullptr;
}

// One step runs in a fixed order: old maps freed, touches sampled, recognisers updated, events
// performed, finished recognisers deleted, and only then new recognisers made for touches nobody
// uses.
void Gesture_Step(int64_t now)
{
    // The count is kept until Gesture_FreeAll, so a change in the object lists is not seen before
    // that.
    if (s_handlerObjects < 0)
        s_handlerObjects = CountHandlerObjects();
    if (s_handlerObjects == 0)
        return;
    FreeEvents();
    s_dpiX = OS_GetDpiX();
    s_dpiY = OS_GetDpiY();
    // Written as a negation so that a NaN is replaced too; Gesture_Inches divides by this value.
    if (!(s_dpiX > 0.0f))
        s_dpiX = 96.0f;
    if (!(s_dpiY > 0.0f))
        s_dpiY = 96.0f;
    // Taken before the walk, because Gesture_CollectInstances compares instances with it.
    s_stepTaken = Event_TakePass();
    Gesture_UpdateTrackers(now);
    std::vector<CGesture*> finished;
    // Indexed: updates append to the list.
    for (size_t i = 0; i < s_gestures.size(); ++i) {
        CGesture* g = s_gestures[i];
        g->Update(now);
        // Set after Update, which needs the time of the previous step to work out speeds.
        g->lastUpdate = now;
        if (g->state == GESTURE_STATE_FINISHED)
            finished.push_back(g);
    }
    // Events wait until the walk is over, so event code does not run while recognisers are being
    // updated.
    PerformEvents();
    for (CGesture* g : finished) {
        std::erase(s_gestures, g);
        delete g;
    }
    // Comes after the deletion, so a touch whose recogniser has just finished can start again in
    // this step.
    for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d) {
        if (!Gesture_TouchDown(d))
            continue;
        bool used = false;
        for (const CGesture* g : s_gestures)
            used = used || g->UsesTouch(d);
        if (!used)
            s_gestures.push_back(new CGestureUnknown(d, now));
    }
    // The detectors run last; what they append gets its first update in the next step.
    Gesture_DetectPinch(now);
    Gesture_DetectRotate(now);
}

void Gesture_FreeAll()
{
    CallLog_Record("Gesture_FreeAll");
    for (CGesture* g : s_gestures)
        delete g;
    s_gestures.clear();
    Gesture_FreeTrackers();
    FreeEvents();
    // Makes the next step count the handlers again.
    s_handlerObjects = -1;
    Sequence_SetEventDataMap(-1);
}

int32_t Gesture_RecogniserCount() { return int32_t(s_gestures.size()); }
int32_t Gesture_TrackerCount() { return int32_t(s_trackers.size()); }
