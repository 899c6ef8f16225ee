// Touch gestures: tap, double tap, drag, flick, pinch and rotate, recognised
// from the button-1 state and window positions of the ten pointer devices
// and delivered as event type 13 (instance subtype k, global 64 + k) with
// event_data holding a map of the gesture. Main thread only.
#pragma once

#include <cstdint>

// Gesture kinds, the event subtypes.
enum GestureEventKind : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
};
constexpr int32_t GESTURE_KINDS = 13;
constexpr int32_t GESTURE_GLOBAL_SUBTYPE = 64;

// Once per frame at the start of the mouse event pass; now in microseconds.
// Returns at once while no object has a gesture event (counted on the
// first step).
void Gesture_Step(int64_t now);
// Every recogniser, tracker and queued event with its map; the handler
// count is counted again on the next step.
void Gesture_FreeAll();

// What a test sees of the machinery.
int32_t Gesture_RecogniserCount();
int32_t Gesture_TrackerCount();
