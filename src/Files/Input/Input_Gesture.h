// The gesture settings the recognisers read (Run_Gesture.h) and the 22
// built-ins that set and read them. Times are whole microseconds,
// distances inches, speeds inches per second, angles degrees. Main thread.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    float pinchOppositionAngle = 45.0f;  // no built-in sets it
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCounting = true;
};
// Owner Input; written there, and by tests through its setter.
extern GestureSettings g_GestureSettings;
inline void Input_SetGestureSettings(const GestureSettings& settings) { g_GestureSettings = settings; }

#define GESTURE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
GESTURE_BUILTIN(F_gesture_drag_time);
GESTURE_BUILTIN(F_gesture_drag_distance);
GESTURE_BUILTIN(F_gesture_flick_speed);
GESTURE_BUILTIN(F_gesture_double_tap_time);
GESTURE_BUILTIN(F_gesture_double_tap_distance);
GESTURE_BUILTIN(F_gesture_pinch_distance);
GESTURE_BUILTIN(F_gesture_pinch_angle_towards);
GESTURE_BUILTIN(F_gesture_pinch_angle_away);
GESTURE_BUILTIN(F_gesture_rotate_time);
GESTURE_BUILTIN(F_gesture_rotate_angle);
GESTURE_BUILTIN(F_gesture_tap_count);
GESTURE_BUILTIN(F_gesture_get_drag_time);
GESTURE_BUILTIN(F_gesture_get_drag_distance);
GESTURE_BUILTIN(F_gesture_get_flick_speed);
GESTURE_BUILTIN(F_gesture_get_double_tap_time);
GESTURE_BUILTIN(F_gesture_get_double_tap_distance);
GESTURE_BUILTIN(F_gesture_get_pinch_distance);
GESTURE_BUILTIN(F_gesture_get_pinch_angle_towards);
GESTURE_BUILTIN(F_gesture_get_pinch_angle_away);
GESTURE_BUILTIN(F_gesture_get_rotate_time);
GESTURE_BUILTIN(F_gesture_get_rotate_angle);
GESTURE_BUILTIN(F_gesture_get_tap_count);
#undef GESTURE_BUILTIN
