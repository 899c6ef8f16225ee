// The Qui root controller's per-step update on the real function table.
//
// A HUD-shaped tree (the root, 6 rows of 4 boxes and a text each: 31
// elements) and 1,000 boxes in one grid cell, the mouse over one of them
// and one tween running, against a plain C++ pass over a std::vector of
// boxes that does the same hit test (topmost box under the mouse), the
// hover flag and one OutQuad tween. A full HUD redraw against its recorded
// built-in calls replayed straight through their routines.
#include "QuiBench.h"

#include "qui/QuiWidgets.h"

#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Shim/D3D11/D3D11_Null.h"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace {

using namespace quibench;

void FakeGuiWidth(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(1920); }
void FakeGuiHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(1080); }
// Serves both axes, so the mouse rests at (100, 100), the same point that PlainBench passes to
// PlainStep.
void FakeMouse(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(100); }
// With no button, wheel or key active, an update has only the hover to work out from the input.
void FakeFalse(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(false); }

void SetUpMain()
{
    // SetUp has to come first: it fills the function table whose entries are replaced below, and
    // creates the global object that the scripts and dt_steady need.
    SetUp();
    static bool done = false;
    if (done)
        return;
    done = true;
    Function_Replace("display_get_gui_width", FakeGuiWidth);
    Function_Replace("display_get_gui_height", FakeGuiHeight);
    Function_Replace("device_mouse_x_to_gui", FakeMouse);
    Function_Replace("device_mouse_y_to_gui", FakeMouse);
    for (const char* name : {"mouse_check_button", "mouse_check_button_pressed", "mouse_check_button_released",
                             "mouse_wheel_up", "mouse_wheel_down", "keyboard_check", "keyboard_check_pressed",
                             "keyboard_check_released"})
        Function_Replace(name, FakeFalse);
    RValue ignored;
    for (auto script : {QuiMain_GlobalScript, QuiContainer_GlobalScript, QuiBox_GlobalScript, QuiText_GlobalScript})
        script(nullptr, nullptr, ignored, 0, nullptr);
    // A fixed step of a sixtieth, equal to the one PlainStep gives its tween, keeps the result
    // independent of real frame times.
    SetGlobal(var_dt_steady, RValue::Real(1.0 / 60));
}

// Builds the parameter struct from number members only and calls the constructor found in global
// under the given name, so the script that defines it must have run in SetUpMain.
RValue Make(const char* constructor, std::vector<std::pair<const char*, double>> members)
{
    RValue params = Struct();
    for (const auto& [key, value] : members)
        Builtin("variable_struct_set", {params, Text(key), RValue::Real(value)});
    return New(Global(Slot(constructor)), nullptr, nullptr, {&params});
}

// A tween that never ends on a struct of its own, restarted when it would.
struct Running {
    // The root is the controller being updated; the target is a bare struct whose only purpose is
    // to carry the tweened member.
    RValue root, target;
};

// Called before each timed update. As long as an animation is in the root's list this costs one
// member read and one array_length call.
void KeepTween(Running& r)
{
    const RValue list = MemberGet(r.root.obj, var_active_animations);
    if (Builtin("array_length", {list}).AsReal() > 0)
        return;
    // The member goes back to 0 first, so a new tween again has the full way from 0 to 1 to run.
    SetMember(r.target.obj, Slot("v"), RValue::Real(0));
    RValue property = Text("v"), end = RValue::Real(1), duration = RValue::Real(1e9);
    CallOn(r.root, "animate", {r.target, property, end, duration});
}

Running Hud()
{
    Running r{New(Global(var_QuiMain), nullptr, nullptr, {}), Struct()};
    // The target is no Qui element, so it is given a method of this name that does nothing.
    SetMember(r.target.obj, var_updateMainUiSurface, MethodValue(Ignore, nullptr));
    for (int row = 0; row < 6; ++row) {
        const RValue line = Make("QuiRow", {});
        CallOn(r.root, "addContent", {line});
        for (int b = 0; b < 4; ++b)
            CallOn(line, "addContent", {Make("QuiBox", {{"width", 40}, {"height", 20}})});
        CallOn(line, "addContent", {Make("QuiText", {{"width", 64}, {"height", 20}})});
    }
    // Two untimed updates let the first layout happen before measuring, so that the loop starts
    // from a tree that has already been through a step.
    CallOn(r.root, "update");
    CallOn(r.root, "update");
    return r;
}

Running OneCell()
{
    Running r{New(Global(var_QuiMain), nullptr, nullptr, {}), Struct()};
    SetMember(r.target.obj, var_updateMainUiSurface, MethodValue(Ignore, nullptr));
    RValue boxes = RValue::Undefined();
    F_NewQFLArray(boxes, nullptr, nullptr, 0, nullptr);
    for (int i = 0; i < 1000; ++i) {
        // The boxes lie on a diagonal with 50 places 8 px apart and 20 boxes on each. The last
        // place is 49 * 8 = 392, so with a size of 40 nothing reaches beyond 432.
        const double at = double(i % 50) * 8;
        const RValue box = Make("QuiBox", {{"x", at}, {"y", at}, {"width", 40}, {"height", 40}});
        // Makes the box keep its x and y, so that the boxes overlap as the hit test needs and are
        // not laid out one after another.
        CallOn(box, "setPositionAbsolute");
        Builtin("array_push", {boxes, box});
    }
    // All the boxes go in with one call, as an array, and not with a thousand separate calls.
    CallOn(r.root, "addContent", {boxes});
    CallOn(r.root, "update");
    CallOn(r.root, "update");
    return r;
}

void BM_Update_Hud(benchmark::State& state)
{
    SetUpMain();
    // The library may call a benchmark function several times while it settles on an iteration
    // count; the static keeps the tree from being rebuilt each time.
    static Running r = Hud();
    for (auto _ : state) {
        KeepTween(r);
        CallOn(r.root, "update");
    }
}
BENCHMARK(BM_Update_Hud)->Unit(benchmark::kMicrosecond);

void BM_Update_1000InOneCell(benchmark::State& state)
{
    SetUpMain();
    static Running r = OneCell();
    for (auto _ : state) {
        KeepTween(r);
        CallOn(r.root, "update");
    }
}
BENCHMARK(BM_Update_1000InOneCell)->Unit(benchmark::kMicrosecond);

// The same without the element base's walk of the tree (its own cost).
void BM_Update_1000InOneCell_NoWalk(benchmark::State& state)
{
    SetUpMain();
    // This tree is separate from the one in BM_Update_1000InOneCell, so replacing base_update
    // below does not change what that benchmark measures.
    static Running r = OneCell();
    SetMember(r.root.obj, var_base_update, MethodValue(Ignore, r.root.obj));
    for (auto _ : state) {
        KeepTween(r);
        CallOn(r.root, "update");
    }
}
BENCHMARK(BM_Update_1000InOneCell_NoWalk)->Unit(benchmark::kMicrosecond);

// ---- The plain pass ----

struct PlainBox {
    double x, y, w, h;
    int depth;
    // The defaults let the benchmarks give just the five values before them: each box starts
    // visible, not ignored and not hovered.
    bool visible = true, ignore = false, hovered = false;
};

struct PlainTween {
    double start = 0, end = 1, duration = 1e9, elapsed = 0, value = 0;
    // Advances the time, caps the progress at 1 and eases it: halfway, t = 0.5 gives 1 - 0.5 * 0.5
    // = 0.75. The result is true while the tween is still running.
    bool Update(double dt)
    {
        elapsed += dt;
        const double t = std::min(elapsed / duration, 1.0);
        const double eased = 1 - (1 - t) * (1 - t);
        value = start + (end - start) * eased;
        return elapsed < duration;
    }
};

// Finds the topmost box under the mouse and moves the hover flag to it. The index in hovered
// carries over between calls and is -1 when no box is hit; it must belong to the same vector each
// time.
void PlainStep(std::vector<PlainBox>& boxes, PlainTween& tween, int& hovered, double mx, double my)
{
    int best = -1;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const PlainBox& b = boxes[i];
        // Both edges count as inside, in whole pixels: a box at x = 80 with a width of 40 covers
        // 80 to 119.
        if (!b.visible || b.ignore || mx < b.x || mx > b.x + b.w - 1 || my < b.y || my > b.y + b.h - 1)
            continue;
        // The comparison is strict, so of two boxes with equal depth the earlier one stays the
        // best.
        if (best < 0 || b.depth > boxes[size_t(best)].depth)
            best = int(i);
    }
    // The old flag is cleared only when the hit changes, including a change to no box at all,
    // where best is -1.
    if (hovered != best) {
        if (hovered >= 0)
            boxes[size_t(hovered)].hovered = false;
        hovered = best;
    }
    if (best >= 0)
        boxes[size_t(best)].hovered = true;
    tween.Update(1.0 / 60);
}

// The boxes are taken by value because PlainStep writes their hover flags. Both results go through
// DoNotOptimize so that the compiler cannot drop the work.
void PlainBench(benchmark::State& state, std::vector<PlainBox> boxes)
{
    PlainTween tween;
    int hovered = -1;
    for (auto _ : state) {
        PlainStep(boxes, tween, hovered, 100, 100);
        benchmark::DoNotOptimize(hovered);
        benchmark::DoNotOptimize(tween.value);
    }
}

void BM_Plain_Hud(benchmark::State& state)
{
    std::vector<PlainBox> boxes;
    // The mouse at (100, 100) falls in row 5 (y 100 to 119) and column 2 (x 80 to 119), so the box
    // with index 27 is the only hit.
    for (int row = 0; row < 6; ++row)
        for (int b = 0; b < 5; ++b)
            boxes.push_back({b * 40.0, row * 20.0, 40, 20, row * 5 + b});
    PlainBench(state, boxes);
}
BENCHMARK(BM_Plain_Hud);

void BM_Plain_1000(benchmark::State& state)
{
    std::vector<PlainBox> boxes;
    // The same diagonal as in OneCell, with the index as depth. Places 8 to 12 cover the mouse,
    // which makes 100 hits, and the topmost is box 962, the last one with i % 50 equal to 12.
    for (int i = 0; i < 1000; ++i)
        boxes.push_back({double(i % 50) * 8, double(i % 50) * 8, 40, 40, i});
    PlainBench(state, boxes);
}
BENCHMARK(BM_Plain_1000);

// ---- Rendering on the null device ----

void SetUpDevice()
{
    // The initialiser runs once however many benchmarks ask for the device, and it picks the null
    // backend before GR_Init.
    static const bool made = [] {
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetRecording(false);
        GR_Init(nullptr, 1920, 1080, 0);
        Draw_ApplySurfaceCamera(0, 0, 1920, 1080, 0);
        return true;
    }();
    (void)made;
}

// One HUD shared by the rendering benchmarks. The first render is done here, untimed, so it draws
// what building the tree had queued and the UI surface is there for later callers.
Running& RenderedHud()
{
    SetUpMain();
    SetUpDevice();
    static Running r = Hud();
    static bool drawn = false;
    if (!drawn) {
        drawn = true;
        CallOn(r.root, "render");
        VertexBuilder_Flush();
    }
    return r;
}

void BM_Render_EmptyQueue(benchmark::State& state)
{
    Running& r = RenderedHud();
    for (auto _ : state) {
        // Nothing asks for a redraw between passes, so this times what render costs when there is
        // nothing new to draw.
        CallOn(r.root, "render");
        VertexBuilder_Flush();
    }
}
BENCHMARK(BM_Render_EmptyQueue)->Unit(benchmark::kMicrosecond);

void BM_DrawSurfaceExt(benchmark::State& state)
{
    Running& r = RenderedHud();
    const RValue surface = MemberGet(r.root.obj, var_ui_screen_surface);
    int32_t index = -1;
    // The index and the argument pointers are prepared outside the loop, so a pass holds just the
    // call by index and the flush.
    Function_Find("draw_surface_ext", &index);
    RValue args[8] = {surface, RValue::Real(0), RValue::Real(0), RValue::Real(1), RValue::Real(1), RValue::Real(0),
                      RValue::Real(16777215), RValue::Real(1)};
    RValue* pointers[8];
    for (int i = 0; i < 8; ++i)
        pointers[i] = &args[i];
    for (auto _ : state) {
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, 8, index, pointers);
        VertexBuilder_Flush();
    }
}
BENCHMARK(BM_DrawSurfaceExt)->Unit(benchmark::kMicrosecond);

// The drawing built-ins whose calls in one full redraw the wrappers below
// record into Recorded(), for ReplayOnce.
constexpr const char* kDrawn[] = {
    "surface_exists", "surface_get_width", "surface_get_height", "surface_set_target", "surface_reset_target",
    "gpu_get_scissor", "gpu_set_scissor", "gpu_get_blendmode", "gpu_set_blendmode", "gpu_set_blendmode_ext",
    "gpu_set_blendequation", "gpu_set_blendequation_sepalpha", "draw_get_alpha", "draw_set_alpha",
    "draw_set_colour", "draw_set_font", "draw_set_halign", "draw_set_valign", "draw_rectangle", "draw_text",
    "draw_surface_ext", "merge_colour", "string_width", "string_height"};
constexpr int kDrawnCount = int(sizeof kDrawn / sizeof kDrawn[0]);
// These arrays run parallel to kDrawn. BM_Replay_FullHud must fill them before wrapping, since a
// wrapper calls through s_originals and restoring reads it too.
BuiltinRoutine s_originals[kDrawnCount];
int32_t s_indices[kDrawnCount], s_registered[kDrawnCount];

// A built-in routine is a plain function pointer with no room for context, so each index gets its
// own instance with the index compiled in. The arguments are copied before the original runs.
template <int kWhich>
void Wrapped(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Recorded().Add(s_originals[kWhich], argc, s_registered[kWhich], args);
    s_originals[kWhich](result, self, other, argc, args);
}

// The fold goes through the whole table in order, installing the wrappers when wrap is true and
// putting the originals back when it is false.
template <int... kWhich>
void WrapAll(std::integer_sequence<int, kWhich...>, bool wrap)
{
    ((wrap ? (void)Function_Replace(kDrawn[kWhich], Wrapped<kWhich>)
           : (void)Function_Replace(kDrawn[kWhich], s_originals[kWhich])),
     ...);
}

void BM_Render_FullHud(benchmark::State& state)
{
    Running& r = RenderedHud();
    for (auto _ : state)
        FullRedraw(r.root);
}
BENCHMARK(BM_Render_FullHud)->Unit(benchmark::kMicrosecond);

void BM_Replay_FullHud(benchmark::State& state)
{
    Running& r = RenderedHud();
    // Recording happens on the first call only; repeating it when the library calls this function
    // again would append a second redraw to the replay.
    if (Recorded().calls.empty()) {
        for (int i = 0; i < kDrawnCount; ++i) {
            Function_Find(kDrawn[i], &s_indices[i]);
            const char* name = nullptr;
            // The originals are read while the table still holds them. Once wrapped, a lookup
            // would return the wrapper, which would then call itself without end.
            Function_GetInfo(s_indices[i], &name, &s_originals[i], &s_registered[i]);
        }
        WrapAll(std::make_integer_sequence<int, kDrawnCount>{}, true);
        FullRedraw(r.root);
        // The originals return right after the one recorded redraw, so neither the timed replay
        // nor BM_Render_FullHud pays for recording.
        WrapAll(std::make_integer_sequence<int, kDrawnCount>{}, false);
    }
    // The number of built-in calls in one pass; dividing the time by it gives the average cost of
    // a call.
    state.counters["calls"] = double(Recorded().calls.size());
    for (auto _ : state)
        ReplayOnce();
}
BENCHMARK(BM_Replay_FullHud)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
