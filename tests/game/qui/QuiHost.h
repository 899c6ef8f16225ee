// The host a real root runs in: a settable GUI size and dt_steady, scripted
// input per step (mouse position, left button, wheel, keys, keyboard_string,
// clipboard), text metrics at 8 px a character and 16 px a line, and a
// recording of the drawing built-ins that render calls, with a fake surface.
// FakeAssets() adds six sprites (1: 32 x 16, 2: 16 x 32, 3: a 24 x 24
// panel, 4: a 64 x 64 ring, 5: a 20 x 16 knob with nine-slice borders 6 and
// 6, 6: a 32 x 16 track; no other number names one) and records
// audio_play_sound and window_set_cursor.
#pragma once

#include "QuiHooks.h"

#include "qui/QuiWidgets.h"

#include "Files/Code/Code_Array.h"
#include "Files/Input/Input_State.h"

#include <cmath>
#include <sstream>

namespace quitest {

// Input for one step. `held` is a level, while `pressed` and `released` mark the step of the
// change. The fakes only read these fields and nothing clears them after an update, so a second
// update without new input sees the same press again. The default position of -10, -10 lies left
// of and above the GUI's origin, so a step without a position points at no element placed inside
// the GUI.
struct HostInput {
    double mx = -10, my = -10;
    bool held = false, pressed = false, released = false;
    bool wheelUp = false, wheelDown = false;
    bool anyKey = false, anyReleased = false, escape = false;
    // Left (162) and right (163) Control held, V (86) pressed this step.
    bool leftControl = false, rightControl = false, vPressed = false;
    // The two strings travel by different routes: StepWith hands `keyboardString` to the input
    // layer, while `clipboard` is read by the clipboard fakes when they are called.
    std::string keyboardString, clipboard;
};

// Everything the fakes remember between calls. SetUp assigns a fresh value, so surfaces, alpha and
// recorded calls don't carry over from one test to the next.
struct HostState {
    HostInput in;
    // The fake surface: -1 none, else its id and size.
    double surface = -1, surfaceW = 0, surfaceH = 0;
    // Counts creations and isn't lowered by a free, which keeps the ids of later surfaces distinct
    // within a test.
    int surfacesMade = 0;
    double alpha = 1;
    // The blend state the root's composite asks for: blending on with normal
    // factors and add equations unless a test says otherwise.
    bool blendEnabled = true;
    // One entry per recorded call, in call order: the built-in's name, a space, then the arguments
    // joined by commas, as in "draw_set_alpha 0.5". A call without arguments still ends in the
    // space.
    std::vector<std::string> calls;
};
// Input of one step at a mouse position.
inline HostInput At(double x, double y)
{
    HostInput in;
    in.mx = x;
    in.my = y;
    return in;
}
inline HostInput Press(double x, double y)
{
    // The step in which the button goes down reports both the edge and the level, so code that
    // asks for either one sees the press.
    HostInput in = At(x, y);
    in.pressed = in.held = true;
    return in;
}
inline HostInput Hold(double x, double y)
{
    // For the steps after a Press, as in a drag: the button is still down but there is no new
    // edge.
    HostInput in = At(x, y);
    in.held = true;
    return in;
}
inline HostInput Release(double x, double y)
{
    // `held` stays false here: in the step of the release the button is already up.
    HostInput in = At(x, y);
    in.released = true;
    return in;
}
inline HostInput Wheel(double x, double y)
{
    HostInput in = At(x, y);
    in.wheelUp = true;
    return in;
}
inline HostInput WheelDown(double x, double y)
{
    HostInput in = At(x, y);
    in.wheelDown = true;
    return in;
}

inline HostState& Host()
{
    // A static local of an inline function is one object for the whole program, so the fakes,
    // which are plain function pointers without a context of their own, and the tests share the
    // same state.
    static HostState host;
    return host;
}

inline std::string Num(double v)
{
    // Twelve significant digits keep large whole numbers readable in the expected strings:
    // 16777215 prints as "16777215", where the stream's default of six would give "1.67772e+07".
    // Whole reals print without a decimal point, so 1.0 becomes "1".
    std::ostringstream s;
    s.precision(12);
    s << v;
    return s.str();
}
inline std::string Args(int argc, RValue* args)
{
    // Strings go in without quotes and everything else as a number, so the values 8, 0.5 and "Hi"
    // become "8,0.5,Hi". A comma inside a string can't be told from a separator.
    std::string out;
    for (int i = 0; i < argc; ++i) {
        if (i)
            out += ",";
        out += args[i].Kind() == VALUE_STRING ? Value_StringText(&args[i]) : Num(args[i].AsReal());
    }
    return out;
}

// ---- Input ----
inline void FakeMouseX(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Host().in.mx); }
inline void FakeMouseY(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Host().in.my); }
// The three button fakes ignore which button is asked for, so a query about another button gets
// the same answer as one about the left.
inline void FakeHeld(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(Host().in.held); }
inline void FakePressed(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(Host().in.pressed); }
inline void FakeReleased(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(Host().in.released); }
inline void FakeWheelUp(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(Host().in.wheelUp); }
inline void FakeWheelDown(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(Host().in.wheelDown); }
inline void FakeKey(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // Answers whether a key is down. Code 17 stands for either Control key, while 162 and 163 tell
    // the sides apart. A key not listed reads as up, including 86: `vPressed` shows only in
    // FakeKeyPressed. `anyKey` isn't derived from the other flags, so a test that needs both must
    // set both.
    const double key = a[0].AsReal();
    const HostInput& in = Host().in;
    r = RValue::Bool(key == 1     ? in.anyKey
                     : key == 27  ? in.escape
                     : key == 162 ? in.leftControl
                     : key == 163 ? in.rightControl
                     : key == 17  ? in.leftControl || in.rightControl
                                  : false);
}
inline void FakeKeyReleased(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    r = RValue::Bool(a[0].AsReal() == 1 && Host().in.anyReleased);
}
inline void FakeKeyPressed(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // The edge query for the same input. Escape answers here and in FakeKey from one flag, while
    // the Control keys have no edge and read false here.
    const double key = a[0].AsReal();
    r = RValue::Bool(key == 27 ? Host().in.escape : key == 86 ? Host().in.vPressed : key == 1 && Host().in.anyKey);
}
inline void FakeClipboard(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    Value_InitString(&r, Host().in.clipboard.c_str());
}
inline void FakeClipboardHasText(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // Derived from the text itself, so it can't disagree with what FakeClipboard returns.
    r = RValue::Bool(!Host().in.clipboard.empty());
}
// The size is read at the time of the call, so a test can change Gui() between steps and the next
// query sees the new size.
inline void FakeGuiWidth(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Gui().width); }
inline void FakeGuiHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Gui().height); }

// ---- Text metrics: 8 px a character (UTF-8 counted by characters, so
// "\xE2\x80\xA2" and "|" are 8 each), 16 px a line, wrapping by words ----
inline double TextWidth(const std::string& s)
{
    // Counts the bytes that are not UTF-8 continuation bytes, which have 10 as their top two bits.
    // For "\xE2\x80\xA2" only the first byte counts, giving one character and a width of 8.
    double characters = 0;
    for (unsigned char b : s)
        characters += (b & 0xC0) != 0x80;
    return 8.0 * characters;
}
inline void FakeStringWidth(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // The argument goes through the `string` built-in first, so a number is measured by its
    // printed text.
    r = RValue::Real(TextWidth(Str(CallBuiltin("string", {a[0]}))));
}
// The text isn't looked at: an empty string or one with line breaks also measures 16.
inline void FakeStringHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(16); }
// Lines of at most floor(width / 8) characters.
inline void FakeStringHeightExt(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // Works from the character count alone, without looking for spaces, and ignores the separation
    // in a[1]. With 25 characters and a width of 100, a line holds floor(12.5) = 12, so ceil(25 /
    // 12) = 3 lines and the result is 48. The two lower bounds of 1 keep a width under 8 from
    // dividing by zero and give empty text one line.
    const double chars = TextWidth(Str(CallBuiltin("string", {a[0]}))) / 8;
    const double perLine = std::max(1.0, std::floor(std::trunc(a[2].AsReal()) / 8));
    r = RValue::Real(16 * std::max(1.0, std::ceil(chars / perLine)));
}

// ---- Drawing, recorded ----
template <const char* kName>
void Record(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // The name is a template argument because a built-in routine has no room for extra data: each
    // name gets a function of its own that knows what to log.
    Host().calls.push_back(std::string(kName) + " " + Args(argc, args));
    r = RValue::Real(-1);
}
inline void FakeSurfaceExists(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // The check for a non-negative id matters when there is no surface: `surface` is then -1, and
    // a caller asking about -1 would otherwise be told that it exists.
    r = RValue::Bool(Host().surface >= 0 && a[0].AsReal() == Host().surface);
}
inline void FakeSurfaceCreate(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    Host().calls.push_back("surface_create " + Args(argc, a));
    // Ids run 7, 8, 9 and so on. As a freed id isn't handed out again within a test, code that
    // holds on to an old one finds that it no longer exists. Only the newest surface is tracked,
    // so creating a second one makes the first id unknown.
    Host().surface = 7 + Host().surfacesMade++;
    Host().surfaceW = a[0].AsReal();
    Host().surfaceH = a[1].AsReal();
    r = RValue::Real(Host().surface);
}
inline void FakeSurfaceResize(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    Host().calls.push_back("surface_resize " + Args(argc, a));
    // a[0] is the surface id, which is recorded but not compared with the current one. The id
    // stays the same and only the size changes.
    Host().surfaceW = a[1].AsReal();
    Host().surfaceH = a[2].AsReal();
    r = RValue::Bool(true);
}
inline void FakeSurfaceFree(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    Host().calls.push_back("surface_free " + Args(argc, a));
    // The size fields are left alone, so the width and height fakes go on giving the last size
    // after a free.
    Host().surface = -1;
    r = RValue::Undefined();
}
inline void FakeSurfaceWidth(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Host().surfaceW); }
inline void FakeSurfaceHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Host().surfaceH); }
inline void FakeGetAlpha(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Host().alpha); }
inline void FakeSetAlpha(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    // Stored as well as recorded, so code that reads the alpha, changes it and puts it back gets
    // its own earlier value from FakeGetAlpha.
    Host().calls.push_back("draw_set_alpha " + Args(argc, a));
    Host().alpha = a[0].AsReal();
    r = RValue::Undefined();
}
// A fixed answer: a recorded gpu_set_blendmode doesn't change what this reports. Only the enable
// flag can be set by a test.
inline void FakeGetBlendmode(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(0); }
inline void FakeGetBlendEnable(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(Host().blendEnabled); }
inline void FakeGetBlendEquations(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // The result is a two-element array, one entry each for colour and alpha. Both pointers may
    // name the same local because the two values are equal.
    RValue add = RValue::Real(1);
    RValue* both[] = {&add, &add};
    ValueArray_FromValues(&r, nullptr, 2, both);
}
inline void FakeShaderCurrent(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(-1); }
inline void FakeGetScissor(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // Builds a new struct covering the whole GUI, 0, 0, 1920, 1080 at the default size. It doesn't
    // follow gpu_set_scissor, so a nested clip still reads the full area here.
    Value_MakeStruct(&r);
    CallBuiltin("variable_struct_set", {r, gametest::GameTest::S("x"), RValue::Real(0)});
    CallBuiltin("variable_struct_set", {r, gametest::GameTest::S("y"), RValue::Real(0)});
    CallBuiltin("variable_struct_set", {r, gametest::GameTest::S("w"), RValue::Real(Gui().width)});
    CallBuiltin("variable_struct_set", {r, gametest::GameTest::S("h"), RValue::Real(Gui().height)});
}

// ---- Sprites and sound ----
inline bool FakeSpriteSize(const RValue& sprite, double* w, double* h)
{
    // Returns false and leaves the outputs untouched when the value names no sprite, so each
    // caller's starting values serve as its answer for that case. A value of any kind other than
    // VALUE_REAL is turned away before its number is read.
    if (sprite.Kind() != VALUE_REAL)
        return false;
    const double id = sprite.real;
    if (id == 1 || id == 2 || id == 3) {
        *w = id == 1 ? 32 : id == 2 ? 16 : 24;
        *h = id == 1 ? 16 : id == 2 ? 32 : 24;
        return true;
    }
    if (id == 4 || id == 5 || id == 6) {
        *w = id == 4 ? 64 : id == 5 ? 20 : 32;
        *h = id == 4 ? 64 : 16;
        return true;
    }
    return false;
}
inline void FakeSpriteExists(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    double w, h;
    r = RValue::Bool(FakeSpriteSize(a[0], &w, &h));
}
inline void FakeSpriteWidth(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // The starting -1 is what an unknown sprite reports, as FakeSpriteSize won't overwrite it.
    double w = -1, h = -1;
    FakeSpriteSize(a[0], &w, &h);
    r = RValue::Real(w);
}
inline void FakeSpriteHeight(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    double w = -1, h = -1;
    FakeSpriteSize(a[0], &w, &h);
    r = RValue::Real(h);
}
// The real built-in's contract: three arguments at least.
inline void FakePlaySound(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    // A short call reports an error and returns before the recording, so it doesn't count as a
    // sound played.
    if (argc < 3) {
        Error_Report("audio_play_sound requires at least 3 arguments");
        r = RValue::Real(-1);
        return;
    }
    Host().calls.push_back("audio_play_sound " + Args(argc, a));
    r = RValue::Real(1);
}
// left, right, top, bottom: 6 each for the knob, 0 for the others.
inline void FakeNineslice(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // Tests the kind before reading `real`, so a value that isn't a real gets borders of 0.
    const double border = a[0].Kind() == VALUE_REAL && a[0].real == 5 ? 6 : 0;
    Value_MakeStruct(&r);
    for (const char* side : {"left", "right", "top", "bottom"})
        CallBuiltin("variable_struct_set", {r, gametest::GameTest::S(side), RValue::Real(border)});
}
// Origins at the top-left, the bounding box the whole frame.
inline void FakeZero(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(0); }
inline void FakeBboxRight(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // The edge is inclusive, hence one less than the size: sprite 1 is 32 wide and gives 31. An
    // unknown sprite keeps w at 0 and gives -1.
    double w = 0, h = 0;
    FakeSpriteSize(a[0], &w, &h);
    r = RValue::Real(w - 1);
}
inline void FakeBboxBottom(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    double w = 0, h = 0;
    FakeSpriteSize(a[0], &w, &h);
    r = RValue::Real(h - 1);
}
inline void FakeSetCursor(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    Host().calls.push_back("window_set_cursor " + Args(argc, a));
    r = RValue::Undefined();
}

// Makes one named array per built-in, for example kHost_draw_text holding "draw_text". A string
// literal can't be a template argument, but an array with static storage can. Every name that
// Record() passes to QFL_HOST_RECORD needs its line here, or the build fails.
#define QFL_HOST_NAME(name) inline constexpr char kHost_##name[] = #name;
QFL_HOST_NAME(surface_set_target)
QFL_HOST_NAME(surface_reset_target)
QFL_HOST_NAME(gpu_set_scissor)
QFL_HOST_NAME(gpu_set_blendmode)
QFL_HOST_NAME(gpu_set_blendmode_ext)
QFL_HOST_NAME(gpu_set_blendequation)
QFL_HOST_NAME(gpu_set_blendequation_sepalpha)
QFL_HOST_NAME(draw_rectangle)
QFL_HOST_NAME(draw_rectangle_colour)
QFL_HOST_NAME(draw_surface_ext)
QFL_HOST_NAME(draw_surface_part_ext)
QFL_HOST_NAME(draw_set_colour)
QFL_HOST_NAME(draw_set_font)
QFL_HOST_NAME(draw_set_halign)
QFL_HOST_NAME(draw_set_valign)
QFL_HOST_NAME(draw_text)
QFL_HOST_NAME(draw_text_ext)
QFL_HOST_NAME(draw_text_transformed)
QFL_HOST_NAME(draw_text_ext_transformed)
QFL_HOST_NAME(draw_line)
QFL_HOST_NAME(draw_sprite_stretched_ext)
QFL_HOST_NAME(draw_sprite_ext)
QFL_HOST_NAME(draw_primitive_begin_texture)
QFL_HOST_NAME(draw_vertex_texture_color)
QFL_HOST_NAME(draw_primitive_end)
QFL_HOST_NAME(draw_surface_stretched_ext)
#undef QFL_HOST_NAME

// The fixture: a real root's world. Input and metrics are always faked;
// Record() swaps the drawing built-ins for the recording ones.
class QuiHostTest : public QuiTest {
protected:
    static void SetUpTestSuite()
    {
        // This function hides the base's version, so the base's suite setup has to be called by
        // hand, and it comes before the widget scripts run. The scripts run once for the suite,
        // ahead of the tests whose New() reads constructors from global slots.
        QuiTest::SetUpTestSuite();
        RValue ignored;
        for (auto script : {qfl::QuiMain_GlobalScript, qfl::QuiContainer_GlobalScript, qfl::QuiBox_GlobalScript,
                            qfl::QuiText_GlobalScript, qfl::QuiImage_GlobalScript, qfl::QuiProgressBar_GlobalScript,
                            qfl::QuiButton_GlobalScript, qfl::QuiPanel_GlobalScript, qfl::QuiMessage_GlobalScript,
                            qfl::QuiScrollPanel_GlobalScript, qfl::QuiTabs_GlobalScript, qfl::QuiWindow_GlobalScript,
                            qfl::QuiToggleButton_GlobalScript, qfl::QuiCheckbox_GlobalScript,
                            qfl::QuiImageButton_GlobalScript, qfl::QuiProgressRing_GlobalScript,
                            qfl::QuiSlider_GlobalScript, qfl::QuiToggleSwitch_GlobalScript,
                            qfl::QuiSurface_GlobalScript, qfl::QuiComboBox_GlobalScript, qfl::QuiInput_GlobalScript})
            script(nullptr, nullptr, ignored, 0, nullptr);
    }
    void SetUp() override
    {
        // The log, the host state, the GUI size and the global slots all outlive a test, so each
        // is put back to a known value here. Zeroed counters make element numbering start from the
        // same point whatever ran before.
        QuiTest::SetUp();
        Log().clear();
        Host() = HostState{};
        Gui() = GuiSize{1920, 1080};
        SetDt(1.0 / 60);
        for (const char* counter : {"qui_element_count", "qui_id_count", "qui_max_z"})
            qfl::SetGlobal(Slot(counter), RValue::Real(0));
        qfl::SetGlobal(Slot("qui_debug_mode"), RValue::Real(0));
        qfl::SetGlobal(Slot("qui_debug_render_grid"), RValue::Bool(false));
        swap.Replace("display_get_gui_width", FakeGuiWidth);
        swap.Replace("display_get_gui_height", FakeGuiHeight);
        swap.Replace("device_mouse_x_to_gui", FakeMouseX);
        swap.Replace("device_mouse_y_to_gui", FakeMouseY);
        swap.Replace("mouse_check_button", FakeHeld);
        swap.Replace("mouse_check_button_pressed", FakePressed);
        swap.Replace("mouse_check_button_released", FakeReleased);
        swap.Replace("mouse_wheel_up", FakeWheelUp);
        swap.Replace("mouse_wheel_down", FakeWheelDown);
        swap.Replace("keyboard_check", FakeKey);
        swap.Replace("keyboard_check_pressed", FakeKeyPressed);
        swap.Replace("keyboard_check_released", FakeKeyReleased);
        swap.Replace("clipboard_get_text", FakeClipboard);
        swap.Replace("clipboard_has_text", FakeClipboardHasText);
        swap.Replace("string_width", FakeStringWidth);
        swap.Replace("string_height", FakeStringHeight);
        swap.Replace("string_height_ext", FakeStringHeightExt);
    }
    void TearDown() override
    {
        // The debug slots are globals that a test may have switched on, so they are cleared before
        // the base tears down.
        qfl::SetGlobal(Slot("qui_debug_mode"), RValue::Real(0));
        qfl::SetGlobal(Slot("qui_debug_render_grid"), RValue::Bool(false));
        Gui() = GuiSize{};
        QuiTest::TearDown();
    }
    // Called by tests that look at drawing; without it the drawing built-ins are not replaced. The
    // fakes that answer queries add nothing to `calls`, so the list holds only calls that create,
    // change or draw.
    void Record()
    {
        swap.Replace("surface_exists", FakeSurfaceExists);
        swap.Replace("surface_create", FakeSurfaceCreate);
        swap.Replace("surface_resize", FakeSurfaceResize);
        swap.Replace("surface_free", FakeSurfaceFree);
        swap.Replace("surface_get_width", FakeSurfaceWidth);
        swap.Replace("surface_get_height", FakeSurfaceHeight);
        swap.Replace("draw_get_alpha", FakeGetAlpha);
        swap.Replace("draw_set_alpha", FakeSetAlpha);
        swap.Replace("gpu_get_blendmode", FakeGetBlendmode);
        swap.Replace("gpu_get_blendenable", FakeGetBlendEnable);
        swap.Replace("gpu_get_blendequation_sepalpha", FakeGetBlendEquations);
        swap.Replace("shader_current", FakeShaderCurrent);
        swap.Replace("gpu_get_scissor", FakeGetScissor);
// The qualification is needed: inside this member function a plain `Record` would find the member
// itself and not the template of the same name.
#define QFL_HOST_RECORD(name) swap.Replace(#name, quitest::Record<kHost_##name>);
        QFL_HOST_RECORD(surface_set_target)
        QFL_HOST_RECORD(surface_reset_target)
        QFL_HOST_RECORD(gpu_set_scissor)
        QFL_HOST_RECORD(gpu_set_blendmode)
        QFL_HOST_RECORD(gpu_set_blendmode_ext)
        QFL_HOST_RECORD(gpu_set_blendequation)
        QFL_HOST_RECORD(gpu_set_blendequation_sepalpha)
        QFL_HOST_RECORD(draw_rectangle)
        QFL_HOST_RECORD(draw_rectangle_colour)
        QFL_HOST_RECORD(draw_surface_ext)
        QFL_HOST_RECORD(draw_surface_part_ext)
        QFL_HOST_RECORD(draw_set_colour)
        QFL_HOST_RECORD(draw_set_font)
        QFL_HOST_RECORD(draw_set_halign)
        QFL_HOST_RECORD(draw_set_valign)
        QFL_HOST_RECORD(draw_text)
        QFL_HOST_RECORD(draw_text_ext)
        QFL_HOST_RECORD(draw_text_transformed)
        QFL_HOST_RECORD(draw_text_ext_transformed)
        QFL_HOST_RECORD(draw_line)
        QFL_HOST_RECORD(draw_sprite_stretched_ext)
        QFL_HOST_RECORD(draw_sprite_ext)
        QFL_HOST_RECORD(draw_primitive_begin_texture)
        QFL_HOST_RECORD(draw_vertex_texture_color)
        QFL_HOST_RECORD(draw_primitive_end)
        QFL_HOST_RECORD(draw_surface_stretched_ext)
#undef QFL_HOST_RECORD
    }

    // Independent of Record(): sounds and cursor changes are added to `calls` even when the
    // drawing isn't recorded.
    void FakeAssets()
    {
        swap.Replace("sprite_exists", FakeSpriteExists);
        swap.Replace("sprite_get_width", FakeSpriteWidth);
        swap.Replace("sprite_get_height", FakeSpriteHeight);
        swap.Replace("audio_play_sound", FakePlaySound);
        swap.Replace("window_set_cursor", FakeSetCursor);
        swap.Replace("sprite_get_nineslice", FakeNineslice);
        for (const char* zero : {"sprite_get_xoffset", "sprite_get_yoffset", "sprite_get_bbox_left",
                                 "sprite_get_bbox_top", "sprite_get_texture"})
            swap.Replace(zero, FakeZero);
        swap.Replace("sprite_get_bbox_right", FakeBboxRight);
        swap.Replace("sprite_get_bbox_bottom", FakeBboxBottom);
    }
    // Only the calls of one kind, in order.
    static std::vector<std::string> CallsOf(const std::string& prefix)
    {
        // The prefix is cut off, so "draw_text 8,16,Hi" with the prefix "draw_text " yields
        // "8,16,Hi". Keep the trailing space in the prefix: without it, draw_text_ext and
        // draw_text_transformed match too.
        std::vector<std::string> out;
        for (const std::string& c : Host().calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c.substr(prefix.size()));
        return out;
    }

    // Sets a global that stays until changed; SetUp puts it back to 1/60 for each test.
    static void SetDt(double seconds) { qfl::SetGlobal(Slot("dt_steady"), RValue::Real(seconds)); }
    // The real root, made with new.
    static RValue MainUi() { return New("QuiMain", {}); }
    static RValue New(const char* constructor, std::initializer_list<RValue> args)
    {
        // The constructor goes first and its arguments follow, and the count passed on includes
        // it: New("QuiMain", {}) passes 1.
        std::vector<RValue> list{qfl::Global(Slot(constructor))};
        for (const RValue& a : args)
            list.push_back(a);
        RValue made = RValue::Undefined();
        F_NewQFLObject(made, nullptr, nullptr, int(list.size()), list.data());
        return made;
    }
    // One step: the input of this step, then the root's update.
    static void StepWith(const RValue& root, const HostInput& in)
    {
        // Both kinds of input must be in place before the update, because the fakes are read while
        // it runs. The keyboard string is overwritten on every step, so a step whose input leaves
        // it empty, such as At() or Press(), clears what was typed earlier.
        Host().in = in;
        IO_SetKeyboardString(in.keyboardString.c_str());
        CallM(root, "update");
    }
    // A left click at (x, y): hover, press, release.
    static void Click(const RValue& root, double x, double y)
    {
        // Three full updates, so time moves on by three steps of dt_steady, and calls recorded in
        // all of them add up.
        StepWith(root, At(x, y));
        StepWith(root, Press(x, y));
        StepWith(root, Release(x, y));
    }
    static int CallsStarting(const std::string& prefix)
    {
        // Matches as CallsOf does, so the same care with the trailing space applies to the count.
        int n = 0;
        for (const std::string& c : Host().calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
    static bool Called(const std::string& call)
    {
        // Compares the whole entry. A call without arguments has to be asked for with its trailing
        // space, as in "surface_reset_target ".
        return std::find(Host().calls.begin(), Host().calls.end(), call) != Host().calls.end();
    }

    // gtest makes a new fixture object for each test, so the replacements belong to one test. As a
    // member, it outlives TearDown, which therefore still runs with the fakes in place.
    Swap swap;
};

}  // namespace quitest
