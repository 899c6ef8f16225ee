// The recognisers' classes and the state they share. Internal to
// Run_Gesture.cpp and Run_GestureTouch.cpp.
//
// A contact's life: a CGestureUnknown classifies it and is replaced by a
// CGestureTap or a CGestureDrag; a tap may spawn a CGestureDoubleTap or a
// drag. A replacement is appended and the old recogniser finishes in the
// same frame; the walk updates what was appended.
//
// state | meaning
//  -2   | constructed
//   0   | new
//   1   | running
//   2   | a tap's second contact
//  -1   | finished (removed after the frame's events)
#pragma once

#include <cstdint>
#include <vector>

#include "Files/Run/Run_Gesture.h"

struct GesturePoint {
    float x = 0.0f, y = 0.0f;
    bool operator==(const GesturePoint&) const = default;
};

enum GestureState : int32_t {
    GESTURE_STATE_CONSTRUCTED = -2,
    GESTURE_STATE_FINISHED = -1,
    GESTURE_STATE_NEW = 0,
    GESTURE_STATE_RUNNING = 1,
    GESTURE_STATE_SECOND_CONTACT = 2,
};

class CGesture {
public:
    CGesture();
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool UsesTouch(int32_t touch) const = 0;
    virtual bool UsesTracker(int32_t) const { return false; }
    virtual int32_t TouchCount() const = 0;

    int32_t id;
    int32_t kind = 0;  // 0 unclassified, 1 tap, 2 double tap, 3 drag, 4 pinch, 5 rotate
    std::vector<int32_t> instances;
    int32_t state = GESTURE_STATE_CONSTRUCTED;
    int64_t startTime = 0;
    int64_t lastUpdate = 0;
};

// One touch's sample history (Gesture_UpdateTrackers).
struct TouchSample {
    int64_t time;
    float x, y;    // window pixels
    float ix, iy;  // inches
    float vx, vy;  // inches per second against the previous sample
};
struct TouchTracker {
    static constexpr int32_t kRing = 64;  // at most 63 in use
    int32_t touch;
    int32_t id;
    TouchSample samples[kRing];
    int32_t first = 0, count = 0;
    bool ended = false;
    int64_t endTime = 0;

    // i = 0 the newest, 1 the one before, ...
    const TouchSample& Back(int32_t i) const { return samples[(first + count - 1 - i) % kRing]; }
    // The first sample kept: the reference a pinch measures movement from.
    const TouchSample& Oldest() const { return samples[first]; }
    void Add(int64_t now, float x, float y, float dpiX, float dpiY);
};

// ---- Shared state and helpers (Run_Gesture.cpp) ----
std::vector<CGesture*>& Gesture_List();
std::vector<TouchTracker*>& Gesture_Trackers();
float Gesture_DpiX();
float Gesture_DpiY();
float Gesture_Inches(float dx, float dy);
bool Gesture_TouchDown(int32_t touch);
GesturePoint Gesture_TouchPosition(int32_t touch);
// Appends to the active list (the walk updates it this frame).
void Gesture_Append(CGesture* gesture);
// Room position of a window point: through the port when one is given,
// else the topmost port under it (else the room scale).
GesturePoint Gesture_RoomPoint(GesturePoint window, int32_t port);
GesturePoint Gesture_GuiPoint(GesturePoint window);
int32_t Gesture_FindView(GesturePoint window);
void Gesture_CollectInstances(int32_t kind, GesturePoint window, std::vector<int32_t>& list, bool accumulate);
// Queues an event with its map (a ds_map of reals, the caller's keys).
void Gesture_Queue(int32_t kind, int32_t map, const std::vector<int32_t>& instances);
TouchTracker* Gesture_FindTracker(int32_t id);

// ---- Two-touch recognisers (Run_GestureTouch.cpp) ----
void Gesture_UpdateTrackers(int64_t now);
void Gesture_DetectPinch(int64_t now);
void Gesture_DetectRotate(int64_t now);
void Gesture_FreeTrackers();
