/*
 * Backs the gesture built-ins with one shared record, g_GestureSettings: a setter converts its
 * first argument and stores it in one field, and the matching getter reads that field back as a
 * real. Times cross over in seconds but are held as whole microseconds, so 0.16 is stored as
 * 160000 and read back as 0.16. Setters leave their result untouched.
 */
#include "Files/Input/Input_Gesture.h"

#include <cmath>

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"

GestureSettings g_GestureSettings;

namespace {

// Seconds to whole microseconds; out-of-range and NaN values clamp.
int64_t Micros(double seconds)
{
    const double us = seconds * 1000000.0;
    // NaN fails each comparison, so the negated test catches it here and it becomes 0 before
    // reaching the cast, which is undefined for NaN.
    if (!(us > -9.0e18))
        return us > 0 ? INT64_MAX : 0;
    // 9.0e18 lies below INT64_MAX (about 9.22e18), so the cast only sees values it can hold. It
    // drops the fraction: 1.9 microseconds become 1.
    return us > 9.0e18 ? INT64_MAX : int64_t(us);
}

void Answer(RValue& result, double value)
{
    // The old value is released before the slot is overwritten.
    result.FreeValue();
    result = RValue::Real(value);
}

}  // namespace

#define SETTER(name, field, convert)                                   \
    void name(RValue&, CInstance*, CInstance*, int, RValue* args)      \
    {                                                                  \
        g_GestureSettings.field = convert(Arg_GetReal(args, 0));       \
    }
#define GETTER(name, expression)                                       \
    void name(RValue& result, CInstance*, CInstance*, int, RValue*)    \
    {                                                                  \
        Answer(result, expression);                                    \
    }
// Float fields lose precision on the way through: 0.1 set by a script reads back as about
// 0.10000000149.
#define AS_FLOAT(v) float(v)
#define AS_BOOL(v) ((v) > 0.5)

SETTER(F_gesture_drag_time, dragTime, Micros)
SETTER(F_gesture_drag_distance, dragDistance, AS_FLOAT)
SETTER(F_gesture_flick_speed, flickSpeed, AS_FLOAT)
SETTER(F_gesture_double_tap_time, doubleTapTime, Micros)
SETTER(F_gesture_double_tap_distance, doubleTapDistance, AS_FLOAT)
SETTER(F_gesture_pinch_distance, pinchDistance, AS_FLOAT)
SETTER(F_gesture_pinch_angle_towards, pinchAngleTowards, AS_FLOAT)
SETTER(F_gesture_pinch_angle_away, pinchAngleAway, AS_FLOAT)
SETTER(F_gesture_rotate_time, rotateTime, Micros)
SETTER(F_gesture_rotate_angle, rotateAngle, AS_FLOAT)
SETTER(F_gesture_tap_count, tapCounting, AS_BOOL)

GETTER(F_gesture_get_drag_time, double(g_GestureSettings.dragTime) / 1000000.0)
GETTER(F_gesture_get_drag_distance, g_GestureSettings.dragDistance)
GETTER(F_gesture_get_flick_speed, g_GestureSettings.flickSpeed)
GETTER(F_gesture_get_double_tap_time, double(g_GestureSettings.doubleTapTime) / 1000000.0)
GETTER(F_gesture_get_double_tap_distance, g_GestureSettings.doubleTapDistance)
GETTER(F_gesture_get_pinch_distance, g_GestureSettings.pinchDistance)
GETTER(F_gesture_get_pinch_angle_towards, g_GestureSettings.pinchAngleTowards)
GETTER(F_gesture_get_pinch_angle_away, g_GestureSettings.pinchAngleAway)
GETTER(F_gesture_get_rotate_time, double(g_GestureSettings.rotateTime) / 1000000.0)
GETTER(F_gesture_get_rotate_angle, g_GestureSettings.rotateAngle)
GETTER(F_gesture_get_tap_count, g_GestureSettings.tapCounting ? 1.0 : 0.0)
