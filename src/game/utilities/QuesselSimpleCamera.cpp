// QuesselSimpleCamera: follows a target with frame-rate independent easing
// held within a distance, eases zoom and angle, shakes with a linearly
// decaying amplitude, and keeps the view rectangle for the in-view tests.
// Every equality and ordering test is the runtime's value comparison with
// the math epsilon.
#include "utilities/QuesselSimpleCamera.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "utilities/QuesselResolutionManager.h"
#include "utilities/QuesselUsefulFunctions.h"

#include <cmath>

namespace qfl {

namespace {

#define QFL_CONSTRUCTOR_NAME "QuessCamera@anon@268@getQuessCamera@QuesselSimpleCamera"
// The position is pasted into the frame name as text and plays no part in the method's logic.
#define QFL_FRAME(method, position) \
    CScriptFrame frame("qfl_Script_" #method "@anon@" #position "@" QFL_CONSTRUCTOR_NAME)

using Script = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);

// Calls a script function with a list of values. The list elements live until the call has
// returned, so pointers to them stay valid while f runs.
RValue Invoke(Script f, CInstance* self, CInstance* other, std::initializer_list<RValue> args = {})
{
    // Room for at most eight arguments; the longest list passed here has four, for
    // SmoothApproachDelta.
    RValue* pointers[8];
    int n = 0;
    for (const RValue& a : args)
        pointers[n++] = const_cast<RValue*>(&a);
    RValue r = RValue::Undefined();
    f(self, other, r, n, n ? pointers : nullptr);
    return r;
}

// A reference into the struct, so that += and assignments change the member itself.
RValue& M(CInstance* self, const NameSlot& slot) { return Member(Self(self), slot); }

RValue& ReturnSelf(RValue& result, CInstance* self)
{
    result.FreeValue();
    result.FromObject(Self(self));
    return result;
}

RValue& Done(RValue& result)
{
    result = RValue::Undefined();
    return result;
}

// clamp's direct form on doubles: min(hi, max(lo, x)).
RValue Clamp(const RValue& x, const RValue& lo, const RValue& hi)
{
    // With limits 0.1 and 2, an x of 2.5 gives 2 and 0 gives 0.1. The upper limit is applied last,
    // so it wins if the limits are ever crossed.
    const double v = x.AsReal(), l = lo.AsReal(), h = hi.AsReal();
    const double m = l > v ? l : v;
    return Real(h < m ? h : m);
}

// A method of a struct value, called with the struct as self.
RValue CallMethodOf(const RValue& object, const NameSlot& slot, CInstance* other)
{
    // The object must hold a struct, because its obj pointer is used directly. The method is
    // looked up on each call, so a replaced member takes effect.
    const RValue method = MemberGet(object.obj, slot);
    RValue r = RValue::Undefined();
    Method_CallBound(reinterpret_cast<CInstance*>(object.obj), other, r, method, 0, nullptr);
    return r;
}

// The four strict tests of the in-view functions, in order, stopping early.
bool InView(const RValue& left, const RValue& top, const RValue& right, const RValue& bottom, const RValue& margin,
            CInstance* self, CInstance* other)
{
    // Tests against the rectangle stored by the camera's last update. The margin widens the tested
    // box: with a camera x1 of 0 and a margin of 32, a right edge at -20 gives 12 and passes,
    // while -32 gives 0 and fails.
    const RValue c = Invoke(getQuessCamera, self, other);
    return Greater(right + margin, MemberGet(c.obj, var_x1)) && Less(left - margin, MemberGet(c.obj, var_x2)) &&
           Greater(bottom + margin, MemberGet(c.obj, var_y1)) && Less(top - margin, MemberGet(c.obj, var_y2));
}

}  // namespace

namespace camera {

// Gives the camera a target and resets offset, zoom, angle and shake. Position, smoothness,
// maximum distance and zoom limits keep their values.
RValue& init(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(init, 1557);
    M(self, var_x_offset) = Real(0);
    M(self, var_y_offset) = Real(0);
    M(self, var_target_object) = Arg(argc, args, 0);
    M(self, var_camera_zoom) = Real(1);
    M(self, var_camera_zoom_target) = Real(1);
    M(self, var_shake) = Real(0);
    M(self, var_camera_angle) = Real(0);
    M(self, var_camera_angle_target) = Real(0);
    frame.Line(9);
    // Comes after the zoom is set back to 1, because the view size is worked out from it.
    Invoke(updateViewSize, self, other);
    return ReturnSelf(result, self);
}

// Works out the view size from the screen size and the current zoom, and passes it to the camera.
// update calls it when the window or the zoom changes.
RValue& updateViewSize(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(updateViewSize, 1972);
    // The size comes from the resolution manager, so in full screen the view follows the chosen
    // resolution rather than the window.
    const RValue manager = Invoke(getQuessResolutionManager, self, other);
    const RValue sw = CallMethodOf(manager, var_getScreenWidth, self);
    const RValue sh = CallMethodOf(manager, var_getScreenHeight, self);
    const RValue zero = Real(0);
    // A minimised window has no size: nothing changes until it has one.
    if (LessEqual(sw, zero) || LessEqual(sh, zero))
        return Done(result);
    frame.Line(6);
    // The zoom divides, so a larger zoom shows less of the room: a screen 1920 wide gives a view
    // of 960 at zoom 2 and 3840 at zoom 0.5. The zoom limits keep the divisor above zero.
    const RValue z = M(self, var_camera_zoom);
    M(self, var_width) = Divide(sw, z);
    M(self, var_height) = Divide(sh, z);
    // Rounded down so that the half is a whole number: a width of 1365 gives 682, not 682.5.
    M(self, var_width_half) = Real(std::floor(Divide(M(self, var_width), Real(2)).AsReal()));
    M(self, var_height_half) = Real(std::floor(Divide(M(self, var_height), Real(2)).AsReal()));
    const RValue view = M(self, var_camera_view), w = M(self, var_width), h = M(self, var_height);
    Call(fn_camera_set_view_size, self, other, {&view, &w, &h});
    // Recorded only once a real size was applied. After the early return above, a changed window
    // size still differs from the record, so update tries again.
    M(self, var_last_window_width) = Call(fn_window_get_width, self, other);
    M(self, var_last_window_height) = Call(fn_window_get_height, self, other);
    return Done(result);
}

// Advances the camera by one step. The order matters: size and zoom first, since the position uses
// the half sizes, then following, then shake, and only then the view position and the rectangle,
// so that both include the shake.
RValue& update(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(update, 2584);
    // The last argument to SmoothApproachDelta is 0.0001 for zoom and angle, but 0 for the
    // position.
    const RValue zero = Real(0), snap = Real(0.0001);
    // Size and zoom.
    if (NotEqual(M(self, var_last_window_width), Call(fn_window_get_width, self, other)) ||
        NotEqual(M(self, var_last_window_height), Call(fn_window_get_height, self, other)) ||
        NotEqual(M(self, var_camera_zoom), M(self, var_camera_zoom_target))) {
        frame.Line(4);
        if (NotEqual(M(self, var_camera_zoom), M(self, var_camera_zoom_target))) {
            // The limits are applied to the new zoom in both cases, so it stays in range even if
            // the target was set outside it.
            const RValue lo = M(self, var_camera_zoom_min), hi = M(self, var_camera_zoom_max);
            // A smoothness of 0 switches easing off and jumps to the target at once. Angle and
            // position treat 0 the same way.
            if (Equal(M(self, var_camera_zoom_smoothness), zero)) {
                M(self, var_camera_zoom) = Clamp(M(self, var_camera_zoom_target), lo, hi);
            } else {
                const RValue eased = Invoke(SmoothApproachDelta, self, other,
                                            {M(self, var_camera_zoom), M(self, var_camera_zoom_target),
                                             M(self, var_camera_zoom_smoothness), snap});
                M(self, var_camera_zoom) = Clamp(eased, lo, hi);
            }
        }
        // Needed for a zoom change as well as a resize, since both alter the width and height used
        // further down.
        Invoke(updateViewSize, self, other);
    }
    // Angle, along the number line (not wrapped).
    frame.Line(14);
    // Going from 350 to 10 turns back through 340 degrees instead of forward through 20. Once the
    // two are equal, the camera's angle is no longer set.
    if (NotEqual(M(self, var_camera_angle), M(self, var_camera_angle_target))) {
        if (Equal(M(self, var_camera_angle_smoothness), zero))
            M(self, var_camera_angle) = M(self, var_camera_angle_target);
        else
            M(self, var_camera_angle) = Invoke(SmoothApproachDelta, self, other,
                                               {M(self, var_camera_angle), M(self, var_camera_angle_target),
                                                M(self, var_camera_angle_smoothness), snap});
        const RValue view = M(self, var_camera_view), angle = M(self, var_camera_angle);
        Call(fn_camera_set_view_angle, self, other, {&view, &angle});
    }
    // Follow: the target's position is read afresh at each use.
    frame.Line(22);
    // Without a live target the camera stays where it is, and the offset is not added either.
    const RValue target = M(self, var_target_object);
    if (!IsUndefined(target) && Truth(Call(fn_instance_exists, self, other, {&target}))) {
        auto tx = [&] { return VariableOf(M(self, var_target_object), var_x, self, other); };
        auto ty = [&] { return VariableOf(M(self, var_target_object), var_y, self, other); };
        if (Equal(M(self, var_smoothness), zero)) {
            M(self, var_x) = tx();
            M(self, var_y) = ty();
        } else {
            // Both axes are eased separately from the stored position, which still includes the
            // offset and shake of earlier updates.
            M(self, var_x) = Invoke(SmoothApproachDelta, self, other, {M(self, var_x), tx(), M(self, var_smoothness), zero});
            M(self, var_y) = Invoke(SmoothApproachDelta, self, other, {M(self, var_y), ty(), M(self, var_smoothness), zero});
        }
        frame.Line(30);
        // The camera position is copied here, so that the direction below is measured from the
        // position before x and y are overwritten.
        const RValue cx = M(self, var_x), cy = M(self, var_y), px = tx(), py = ty();
        if (Greater(Call(fn_point_distance, self, other, {&cx, &cy, &px, &py}), M(self, var_max_distance))) {
            const RValue tx1 = tx(), ty1 = ty();
            // Measured from the target to the camera, so the camera is pulled back onto the circle
            // on the side where it already was. With the target at (0, 0), the camera at (600, 0)
            // and a maximum of 512, it ends at (512, 0).
            const RValue d = Call(fn_point_direction, self, other, {&tx1, &ty1, &cx, &cy});
            const RValue distance = M(self, var_max_distance);
            M(self, var_x) = tx() + Call(fn_lengthdir_x, self, other, {&distance, &d});
            M(self, var_y) = ty() + Call(fn_lengthdir_y, self, other, {&distance, &d});
        }
        // Added after the distance check, so the offset is not cut by max_distance. With a
        // smoothness of 0, a target at 100 and an offset of 50 give 150 on each update.
        M(self, var_x) += M(self, var_x_offset);
        M(self, var_y) += M(self, var_y_offset);
    }
    // Shake: the amplitude falls from the time left before the decrement.
    frame.Line(40);
    if (Greater(M(self, var_shake), zero)) {
        // This update moves by the amplitude left from the last one, at random between minus and
        // plus that value and separately on each axis.
        const RValue amplitude = M(self, var_shake), low = amplitude.MulReal(-1.0);
        M(self, var_x) += Call(fn_random_range, self, other, {&low, &amplitude});
        M(self, var_y) += Call(fn_random_range, self, other, {&low, &amplitude});
        // The amplitude follows the remaining share of the length: a magnitude of 10 with 30 of 60
        // left gives 5. When the length reaches 0 or less, the shake is no longer above zero and
        // stops.
        M(self, var_shake) = M(self, var_shake_magnitude) * Divide(M(self, var_shake_length), M(self, var_shake_length_max));
        // The length counts down by dt_steady, so it has to be given in the same unit as that
        // global.
        M(self, var_shake_length) -= Global(var_dt_steady);
    }
    frame.Line(47);
    const RValue view = M(self, var_camera_view);
    // x and y are the centre of the view, while the camera takes its top-left corner.
    const RValue left = M(self, var_x) - M(self, var_width_half), top = M(self, var_y) - M(self, var_height_half);
    Call(fn_camera_set_view_pos, self, other, {&view, &left, &top});
    // This rectangle is what InView and drawDebug read, so they see the state of the latest
    // update.
    M(self, var_x1) = left;
    M(self, var_y1) = top;
    M(self, var_x2) = M(self, var_x) + M(self, var_width_half);
    M(self, var_y2) = M(self, var_y) + M(self, var_height_half);
    if (Truth(M(self, var_debug_enabled))) {
        // The camera's exact size, one unit wider than 2 x width_half when odd.
        const RValue vw = Call(fn_camera_get_view_width, self, other, {&view});
        // The in-view tests use the same members, so in debug mode they run against this exact
        // rectangle too. At x = 0 a width of 1365 gives -682.5 to 682.5, instead of -682 to 682.
        const RValue vh = Call(fn_camera_get_view_height, self, other, {&view});
        M(self, var_x1) = M(self, var_x) - vw.MulReal(0.5);
        M(self, var_y1) = M(self, var_y) - vh.MulReal(0.5);
        M(self, var_x2) = M(self, var_x1) + vw;
        M(self, var_y2) = M(self, var_y1) + vh;
    }
    return Done(result);
}

// Outlines the rectangle stored by the last update, so it should be drawn after update to match
// the current view.
RValue& drawDebug(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(drawDebug, 5899);
    const RValue a = M(self, var_x1), b = M(self, var_y1), c = M(self, var_x2), d = M(self, var_y2);
    const RValue outline = RValue::Bool(true);
    Call(fn_draw_rectangle, self, other, {&a, &b, &c, &d, &outline});
    return Done(result);
}

// Takes a zoom factor, not a size in pixels, and sets only the target; update then eases the zoom
// towards it. With the starting limits a value of 3 becomes 2.
RValue& setViewSize(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setViewSize, 6034);
    M(self, var_camera_zoom_target) =
        Clamp(Arg(argc, args, 0), M(self, var_camera_zoom_min), M(self, var_camera_zoom_max));
    return ReturnSelf(result, self);
}

// Returns the current zoom, which lags behind the value given to setViewSize while easing is under
// way.
RValue& getViewSize(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(getViewSize, 6217);
    result = M(self, var_camera_zoom);
    return result;
}

// Adds to the target rather than to the current zoom, so quick repeated calls add up: from 1, two
// default steps lead to 1.2 even if easing has barely begun. It returns undefined, so it cannot be
// chained.
RValue& zoomIn(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(zoomIn, 6319);
    const RValue amount = ArgOr(argc, args, 0, Real(0.1));
    Invoke(setViewSize, self, other, {M(self, var_camera_zoom_target) + amount});
    return Done(result);
}

RValue& zoomOut(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(zoomOut, 6462);
    const RValue amount = ArgOr(argc, args, 0, Real(0.1));
    // setViewSize stops the target at the lower limit, so repeated calls cannot bring the zoom to
    // zero.
    Invoke(setViewSize, self, other, {M(self, var_camera_zoom_target) - amount});
    return Done(result);
}

// Moves the centre at once, but the view follows only at the next update. With a live target that
// update already pulls the position back, so a lasting move needs the target to be removed.
RValue& setPosition(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setPosition, 6624);
    M(self, var_x) = Arg(argc, args, 0);
    M(self, var_y) = Arg(argc, args, 1);
    return ReturnSelf(result, self);
}

// Changes only who is followed; the camera eases over from its present position unless the
// smoothness is 0 or the distance limit pulls it in.
RValue& setTarget(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setTarget, 6751);
    M(self, var_target_object) = Arg(argc, args, 0);
    return ReturnSelf(result, self);
}

// The offset is added after following, so it has an effect only while the target exists.
RValue& setOffset(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setOffset, 6909);
    M(self, var_x_offset) = Arg(argc, args, 0);
    M(self, var_y_offset) = Arg(argc, args, 1);
    return ReturnSelf(result, self);
}

// Starts a shake that update then plays out and fades.
RValue& applyShake(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(applyShake, 7108);
    const RValue& magnitude = Arg(argc, args, 0);
    const RValue& length = Arg(argc, args, 1);
    // The step divides by the length: a length of 0 would leave a NaN that no
    // later shake can beat, a negative one an amplitude that grows for ever.
    if (LessEqual(length, Real(0)))
        return ReturnSelf(result, self);
    // Compared with the amplitude as it is now, not as it began. While a shake has faded to 5, a
    // new one of 3 is ignored and one of 8 takes over with its own length.
    if (Greater(magnitude, M(self, var_shake))) {
        M(self, var_shake) = magnitude;
        M(self, var_shake_magnitude) = magnitude;
        M(self, var_shake_length) = length;
        // Keeps the full length as the divisor for the fade, while shake_length counts down.
        M(self, var_shake_length_max) = length;
    }
    return ReturnSelf(result, self);
}

// Builds a setter that stores one member and returns the struct. The last parameter is the whole
// expression to store; it may use argc and args because it is expanded inside the method.
#define QFL_STORE(method, position, member, fallback)                                   \
    RValue& method(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) \
    {                                                                                   \
        QFL_FRAME(method, position);                                                    \
        M(self, member) = fallback;                                                     \
        return ReturnSelf(result, self);                                                \
    }
// The smoothness setters store 0.1 when no argument is given, and setMaxDistance 512. setAngle has
// no such default and sets only the target, which update approaches.
QFL_STORE(setSmoothness, 7492, var_smoothness, ArgOr(argc, args, 0, Real(0.1)))
QFL_STORE(setZoomSmoothness, 7723, var_camera_zoom_smoothness, ArgOr(argc, args, 0, Real(0.1)))
QFL_STORE(setMaxDistance, 7916, var_max_distance, ArgOr(argc, args, 0, Real(512)))
QFL_STORE(setAngle, 8048, var_camera_angle_target, Arg(argc, args, 0))
QFL_STORE(setAngleSmoothness, 8269, var_camera_angle_smoothness, ArgOr(argc, args, 0, Real(0.1)))
#undef QFL_STORE

RValue& toggleDebugMode(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(toggleDebugMode, 8419);
    // A missing argument or -1 flips the present mode; any other value is stored as it is and
    // later read as a truth value.
    const RValue mode = ArgOr(argc, args, 0, Real(-1));
    if (Equal(mode, Real(-1)))
        M(self, var_debug_enabled) = RValue::Bool(!Truth(M(self, var_debug_enabled)));
    else
        M(self, var_debug_enabled) = mode;
    return Done(result);
}

}  // namespace camera

// Fills in starting values with no call to init. Later lines read members set by earlier ones, so
// their order has to be kept.
RValue& QuessCamera(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_" QFL_CONSTRUCTOR_NAME);
    static ZRObjectBase* statics = nullptr;
    // The methods go into the shared static struct once and are unbound, so each call works on the
    // struct it is made on.
    if (ConstructorEnter(self, "QuessCamera", statics)) {
#define QFL_METHOD(name, position) SetMember(statics, var_##name, MethodValue(camera::name, nullptr));
#include "utilities/QuesselSimpleCamera_Methods.inc"
#undef QFL_METHOD
    }
    frame.Line(60);
    ZRObjectBase* c = Self(self);
    SetMember(c, var_x, Real(0));
    SetMember(c, var_y, Real(0));
    SetMember(c, var_width, Real(1920));
    SetMember(c, var_height, Real(1080));
    SetMember(c, var_target_object, Real(-4));
    SetMember(c, var_x_offset, Real(0));
    SetMember(c, var_y_offset, Real(0));
    // Needs the width and height from above: 1920 and 1080 give halves of 960 and 540, so the
    // first rectangle runs from (-960, -540) to (960, 540). In-view tests thus have bounds before
    // the first update.
    SetMember(c, var_width_half, Real(std::floor(Divide(Member(c, var_width), Real(2)).AsReal())));
    SetMember(c, var_height_half, Real(std::floor(Divide(Member(c, var_height), Real(2)).AsReal())));
    SetMember(c, var_x1, Member(c, var_x) - Member(c, var_width_half));
    SetMember(c, var_y1, Member(c, var_y) - Member(c, var_height_half));
    SetMember(c, var_x2, Member(c, var_x) + Member(c, var_width_half));
    SetMember(c, var_y2, Member(c, var_y) + Member(c, var_height_half));
    SetMember(c, var_view_index, Real(0));
    // The camera is looked up once, here. Changing view_index later has no effect on the stored
    // camera_view.
    SetMember(c, var_camera_view, Builtin(var_view_camera, self, int32_t(Member(c, var_view_index).AsReal())));
    SetMember(c, var_smoothness, Real(0.1));
    SetMember(c, var_max_distance, Real(512));
    SetMember(c, var_debug_enabled, RValue::Bool(false));
    SetMember(c, var_shake, Real(0));
    SetMember(c, var_shake_length, Real(0));
    SetMember(c, var_shake_length_max, Real(0));
    SetMember(c, var_shake_magnitude, Real(0));
    SetMember(c, var_camera_zoom, Real(1));
    SetMember(c, var_camera_zoom_target, Real(1));
    // setViewSize and update clamp to these limits. The lower one must stay above zero, because
    // the view size is divided by the zoom.
    SetMember(c, var_camera_zoom_max, Real(2));
    SetMember(c, var_camera_zoom_min, Real(0.1));
    SetMember(c, var_camera_zoom_smoothness, Real(0.1));
    SetMember(c, var_camera_angle, Real(0));
    SetMember(c, var_camera_angle_target, Real(0));
    SetMember(c, var_camera_angle_smoothness, Real(0.1));
    SetMember(c, var_camera_width_offset, Real(1));
    SetMember(c, var_camera_height_offset, Real(1));
    // With the present size stored and the zoom equal to its target, the first update leaves the
    // view size alone; init is what applies it.
    SetMember(c, var_last_window_width, Call(fn_window_get_width, self, other));
    SetMember(c, var_last_window_height, Call(fn_window_get_height, self, other));
    return result;
}

// Returns the one camera, made on the first call. The in-view functions come through here too, so
// they create it if nothing else has.
RValue& getQuessCamera(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_getQuessCamera");
    static ZRObjectBase* statics = nullptr;
    ZRObjectBase* own = StaticStruct(statics);
    if (IsUndefined(MemberGet(own, var_inst))) {
        frame.Line(2);
        SetMember(own, var_QuessCamera, MethodValue(QuessCamera, nullptr, true));
        const RValue constructor = Member(own, var_QuessCamera);
        SetMember(own, var_inst, New(constructor, self, other, {}));
    }
    result = Member(own, var_inst);
    return result;
}

// Tests the bounding box of self, read at the time of the call. The default margin of 32 still
// counts an instance just outside the view.
RValue& ObjectInView(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_ObjectInView");
    const RValue margin = ArgOr(argc, args, 0, Real(32));
    result = RValue::Bool(InView(Builtin(var_bbox_left, self), Builtin(var_bbox_top, self),
                                 Builtin(var_bbox_right, self), Builtin(var_bbox_bottom, self), margin, self, other));
    return result;
}

// Takes left, top, right and bottom in that order and an optional margin as the fifth argument.
// The margin defaults to 0 here, so a box that merely touches the view's edge is outside.
RValue& CheckInView(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_CheckInView");
    const RValue margin = ArgOr(argc, args, 4, Real(0));
    result = RValue::Bool(InView(Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 2), Arg(argc, args, 3),
                                 margin, self, other));
    return result;
}

RValue& QuesselSimpleCamera_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuesselSimpleCamera");
    // Registering the functions creates no camera; that waits for the first call that needs one.
    SetGlobal(var_getQuessCamera, MethodValue(getQuessCamera, Self(self)));
    SetGlobal(var_ObjectInView, MethodValue(ObjectInView, Self(self)));
    SetGlobal(var_CheckInView, MethodValue(CheckInView, Self(self)));
    return result;
}

}  // namespace qfl
