// QuesselResolutionManager: window size, rendering resolution and GUI size.
// Every test against -1 and every window-size comparison is the runtime's
// value comparison with the math epsilon.
#include "utilities/QuesselResolutionManager.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"

namespace qfl {

namespace {

// The method frames below append this name to their own, so the macro has to be defined before
// QFL_FRAME is used.
#define QFL_CONSTRUCTOR_NAME "QuessResolutionManager@anon@266@getQuessResolutionManager@QuesselResolutionManager"
#define QFL_FRAME(method, position) \
    CScriptFrame frame("qfl_Script_" #method "@anon@" #position "@" QFL_CONSTRUCTOR_NAME)

// Means "not set" for the screen and GUI sizes. Setting a size back to -1 returns to the automatic
// choice.
const RValue kNone = RValue::Real(-1);

using Method = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);
// Passes no arguments, which suits the getters and the two update steps it is used for here. The
// setters read arguments and are not called through it.
RValue Invoke(Method method, CInstance* self, CInstance* other)
{
    RValue r = RValue::Undefined();
    method(self, other, r, 0, nullptr);
    return r;
}

RValue& M(CInstance* self, const NameSlot& slot) { return Member(Self(self), slot); }

// Releases what result held, then makes it the struct itself, so that script calls to the setters
// can be chained.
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

// The screen size of one axis: in full screen the chosen resolution, else
// the display's; in a window the window's.
RValue ScreenSize(CInstance* self, CInstance* other, const NameSlot& chosen, const NameSlot& display,
                  const NameSlot& window)
{
    // Each axis is decided by itself. In full screen with a display 2560 wide, an unset width
    // gives 2560 and a chosen 1280 gives 1280. In a window 800 wide the result is 800 whatever was
    // chosen.
    if (Truth(Call(fn_window_get_fullscreen, self, other))) {
        if (Equal(M(self, chosen), kNone))
            return Call(display, self, other);
        return M(self, chosen);
    }
    return Call(window, self, other);
}

}  // namespace

namespace resolution {

// Applies the sizes for the first time. The constructor only stores values, and update acts only
// on a change of window size, so this call does the first layout.
RValue& init(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(init, 767);
    Invoke(updateResolution, self, other);
    return ReturnSelf(result, self);
}

// Brings the view port, the application surface and the GUI in line with the window. The port
// takes the window's size and the surface the rendering resolution: a full-screen window of 1920 x
// 1080 with 1280 x 720 chosen draws on a 1280 x 720 surface in a 1920 x 1080 port.
RValue& updateResolution(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(updateResolution, 916);
    const RValue w = Call(fn_window_get_width, self, other);
    const RValue h = Call(fn_window_get_height, self, other);
    const RValue zero = Real(0);
    // A minimised window has no size: nothing changes until it has one.
    if (LessEqual(w, zero) || LessEqual(h, zero))
        return ReturnSelf(result, self);
    frame.Line(6);
    // In a window the rendering resolution is the window size; the chosen resolution counts only
    // in full screen.
    RValue rw = w, rh = h;
    if (Truth(Call(fn_window_get_fullscreen, self, other))) {
        // If either axis is unset both come from the display, so a chosen width is never paired
        // with the display's height.
        if (Equal(M(self, var_screen_width), kNone) || Equal(M(self, var_screen_height), kNone)) {
            rw = Call(fn_display_get_width, self, other);
            rh = Call(fn_display_get_height, self, other);
        } else {
            rw = M(self, var_screen_width);
            rh = M(self, var_screen_height);
        }
    }
    frame.Line(17);
    const RValue view = Real(0);
    Call(fn_view_set_wport, self, other, {&view, &w});
    Call(fn_view_set_hport, self, other, {&view, &h});
    const RValue surface = Builtin(var_application_surface, self);
    Call(fn_surface_resize, self, other, {&surface, &rw, &rh});
    Invoke(updateGuiSize, self, other);
    // Recording the sizes keeps update from repeating this work. The early return for a minimised
    // window skips it, so update goes on trying while the recorded and actual sizes differ.
    M(self, var_last_window_width) = w;
    M(self, var_last_window_height) = h;
    return ReturnSelf(result, self);
}

// Sets the size of the GUI layer from the chosen GUI size, or from the screen size if that is
// unset, divided by the scale.
RValue& updateGuiSize(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(updateGuiSize, 2160);
    const RValue sw = Invoke(getScreenWidth, self, other);
    const RValue sh = Invoke(getScreenHeight, self, other);
    const RValue scale = M(self, var_gui_scale);
    frame.Line(4);
    RValue gw, gh;
    // Both axes must be set for the chosen size to count. A larger scale gives a smaller GUI area
    // and so larger elements: 1920 x 1080 at scale 2 becomes 960 x 540.
    if (NotEqual(M(self, var_gui_width), kNone) && NotEqual(M(self, var_gui_height), kNone)) {
        gw = Divide(M(self, var_gui_width), scale);
        gh = Divide(M(self, var_gui_height), scale);
    } else {
        gw = Divide(sw, scale);
        gh = Divide(sh, scale);
    }
    Call(fn_display_set_gui_size, self, other, {&gw, &gh});
    return Done(result);
}

// Stores the full-screen resolution and applies it at once. In a window the values are kept but do
// not change the surface size. Passing -1 goes back to the display's size.
RValue& setScreenResolution(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setScreenResolution, 2787);
    M(self, var_screen_width) = Arg(argc, args, 0);
    M(self, var_screen_height) = Arg(argc, args, 1);
    Invoke(updateResolution, self, other);
    return ReturnSelf(result, self);
}

// Changes only the GUI layer; the surface and the view port stay as they are, so updateResolution
// is not needed.
RValue& setGuiResolution(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setGuiResolution, 3022);
    M(self, var_gui_width) = Arg(argc, args, 0);
    M(self, var_gui_height) = Arg(argc, args, 1);
    Invoke(updateGuiSize, self, other);
    return ReturnSelf(result, self);
}

RValue& setGuiScale(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setGuiScale, 3238);
    // max's direct form: the constant when the two are equal.
    const double scale = Arg(argc, args, 0).AsReal();
    // The lower limit keeps the scale above zero, because updateGuiSize and the GUI getters divide
    // by it. A scale of 0 is stored as 0.1.
    M(self, var_gui_scale) = Real(scale > 0.1 ? scale : 0.1);
    Invoke(updateGuiSize, self, other);
    return ReturnSelf(result, self);
}

// Reads the window or display at the time of the call, so the result can be newer than the size
// last applied by updateResolution. The camera gets its width from here.
RValue& getScreenWidth(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(getScreenWidth, 3466);
    result = ScreenSize(self, other, var_screen_width, fn_display_get_width, fn_window_get_width);
    return result;
}

// The height counterpart of getScreenWidth, decided from screen_height alone.
RValue& getScreenHeight(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(getScreenHeight, 3755);
    result = ScreenSize(self, other, var_screen_height, fn_display_get_height, fn_window_get_height);
    return result;
}

// Returns the width in GUI units, after scaling: a gui_width of 1280 at scale 2 gives 640, and an
// unset one on a screen 1920 wide gives 960.
RValue& getGuiWidth(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(getGuiWidth, 4040);
    const RValue size =
        NotEqual(M(self, var_gui_width), kNone) ? M(self, var_gui_width) : Invoke(getScreenWidth, self, other);
    result = Divide(size, M(self, var_gui_scale));
    return result;
}

// Works as getGuiWidth does, with the height members and getScreenHeight as the fallback.
RValue& getGuiHeight(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(getGuiHeight, 4257);
    const RValue size =
        NotEqual(M(self, var_gui_height), kNone) ? M(self, var_gui_height) : Invoke(getScreenHeight, self, other);
    result = Divide(size, M(self, var_gui_scale));
    return result;
}

RValue& getGuiScale(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(getGuiScale, 4475);
    result = M(self, var_gui_scale);
    return result;
}

// Polls the window size and applies the layout again when either axis differs from the recorded
// one, so it has to be called regularly to follow resizing.
RValue& update(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(update, 4606);
    if (NotEqual(M(self, var_last_window_width), Call(fn_window_get_width, self, other)) ||
        NotEqual(M(self, var_last_window_height), Call(fn_window_get_height, self, other)))
        Invoke(updateResolution, self, other);
    return Done(result);
}

}  // namespace resolution

// Sets the starting values without resizing anything; init or a setter applies them.
RValue& QuessResolutionManager(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_" QFL_CONSTRUCTOR_NAME);
    // Shared by all structs of this constructor. The methods in it are unbound, so they work on
    // whichever struct they are called on.
    static ZRObjectBase* statics = nullptr;
    if (ConstructorEnter(self, "QuessResolutionManager", statics)) {
        // The static methods, made once, unbound, in the static struct.
#define QFL_METHOD(name, position) SetMember(statics, var_##name, MethodValue(resolution::name, nullptr));
#include "utilities/QuesselResolutionManager_Methods.inc"
#undef QFL_METHOD
    }
    frame.Line(40);
    // Starting from the present size means that update sees no change until the window is really
    // resized.
    SetMember(Self(self), var_last_window_width, Call(fn_window_get_width, self, other));
    SetMember(Self(self), var_last_window_height, Call(fn_window_get_height, self, other));
    SetMember(Self(self), var_screen_width, kNone);
    SetMember(Self(self), var_screen_height, kNone);
    SetMember(Self(self), var_gui_width, kNone);
    SetMember(Self(self), var_gui_height, kNone);
    // A scale of 1 leaves sizes unchanged and gives the divisions a valid divisor before
    // setGuiScale is called.
    SetMember(Self(self), var_gui_scale, Real(1));
    return result;
}

// Creates the manager on the first call and returns the same struct from then on. It does not call
// init, so the caller has to do that.
RValue& getQuessResolutionManager(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_getQuessResolutionManager");
    static ZRObjectBase* statics = nullptr;
    ZRObjectBase* own = StaticStruct(statics);
    // An undefined inst marks the first call. The instance lives in the function's own static
    // struct, not in a global.
    if (IsUndefined(MemberGet(own, var_inst))) {
        frame.Line(2);
        SetMember(own, var_QuessResolutionManager, MethodValue(QuessResolutionManager, nullptr, true));
        const RValue constructor = Member(own, var_QuessResolutionManager);
        SetMember(own, var_inst, New(constructor, self, other, {}));
    }
    result = Member(own, var_inst);
    return result;
}

RValue& QuesselResolutionManager_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuesselResolutionManager");
    // Only the getter becomes global; the constructor stays inside the getter's static struct.
    SetGlobal(var_getQuessResolutionManager, MethodValue(getQuessResolutionManager, Self(self)));
    return result;
}

}  // namespace qfl
