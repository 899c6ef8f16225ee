// A full redraw of a reward-screen tree on the null device, against
// replaying the built-in calls that redraw makes.
//
// The scene: the root with a row of two cards, each a column holding a
// box, an image (a real 32 x 16 sprite), a text and a button, under a style
// with a panel-like button sprite and fonts left undefined. Warm-up: the
// tree is laid out by two updates and rendered once. Timed: one redraw of
// the whole GUI rectangle through render (the queue, the element lookup in
// the grid, the depth sort, each element's draw through its method value)
// against the same calls replayed straight through their routines with
// their recorded arguments; the difference is the library's own cost.
#include "QuiBench.h"

#include "qui/QuiWidgets.h"

#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/D3D11/D3D11_Null.h"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace {

using namespace quibench;

void FakeGuiWidth(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(1920); }
void FakeGuiHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(1080); }
void FakeMouse(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(-10); }
void FakeFalse(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(false); }

TexturePageEntry s_entry{0, 0, 32, 16, 0, 0, 32, 16, 32, 16, 0};
TexturePageEntry* s_frames[1] = {&s_entry};

RValue MakeSprite()
{
    std::vector<uint32_t> pixels(32 * 32, 0xFFFFFFFFu);
    s_entry.texturePage = int16_t(Texture_CreateFromPixels(32, 32, pixels.data(), 32 * 32 * 4, 6, 0));
    Texture_RegisterEntry(&s_entry);
    const int32_t id = Sprite_AddEmpty("reward");
    CSprite* s = Sprite_Get(id);
    s->width = 32;
    s->height = 16;
    s->frameCount = s->frameEntryCount = 1;
    s->frameEntries = s_frames;
    return RValue::Ref(0x1000001, id);
}

RValue Make(const char* constructor, std::vector<std::pair<const char*, RValue>> members)
{
    RValue params = Struct();
    for (const auto& [key, value] : members)
        Builtin("variable_struct_set", {params, Text(key), value});
    return New(Global(Slot(constructor)), nullptr, nullptr, {&params});
}

RValue& Scene()
{
    static RValue root = [] {
        SetUp();
        Function_Replace("display_get_gui_width", FakeGuiWidth);
        Function_Replace("display_get_gui_height", FakeGuiHeight);
        Function_Replace("device_mouse_x_to_gui", FakeMouse);
        Function_Replace("device_mouse_y_to_gui", FakeMouse);
        for (const char* name : {"mouse_check_button", "mouse_check_button_pressed", "mouse_check_button_released",
                                 "mouse_wheel_up", "mouse_wheel_down", "keyboard_check", "keyboard_check_pressed",
                                 "keyboard_check_released"})
            Function_Replace(name, FakeFalse);
        RValue ignored;
        for (auto script : {QuiMain_GlobalScript, QuiContainer_GlobalScript, QuiBox_GlobalScript, QuiText_GlobalScript,
                            QuiImage_GlobalScript, QuiButton_GlobalScript})
            script(nullptr, nullptr, ignored, 0, nullptr);
        SetGlobal(var_dt_steady, RValue::Real(1.0 / 60));
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetRecording(false);
        GR_Init(nullptr, 1920, 1080, 0);
        Draw_ApplySurfaceCamera(0, 0, 1920, 1080, 0);
        const RValue sprite = MakeSprite();

        RValue r = New(Global(var_QuiMain), nullptr, nullptr, {});
        const RValue style = Struct();
        Builtin("variable_struct_set", {style, Text("sprite_button"), sprite});
        Builtin("variable_struct_set", {style, Text("sprite_button_border"), sprite});
        CallOn(r, "setStyle", {style});
        const RValue row = Make("QuiRow", {});
        CallOn(r, "addContent", {row});
        for (int card = 0; card < 2; ++card) {
            const RValue column = Make("QuiColumn", {{"width", RValue::Real(240)}, {"height", RValue::Real(320)}});
            CallOn(row, "addContent", {column});
            CallOn(column, "addContent", {Make("QuiBox", {{"width", RValue::Real(240)}, {"height", RValue::Real(40)}})});
            CallOn(column, "addContent", {Make("QuiImage", {{"value", sprite}, {"width", RValue::Real(240)},
                                                            {"height", RValue::Real(120)}})});
            CallOn(column, "addContent", {Make("QuiText", {{"value", Text("Rusty Pistol")}, {"width", RValue::Real(240)},
                                                           {"height", RValue::Real(40)}})});
            CallOn(column, "addContent", {Make("QuiButton", {{"text", Text("Take")}, {"color", RValue::Real(5425477)},
                                                             {"width", RValue::Real(200)}, {"height", RValue::Real(48)}})});
        }
        CallOn(r, "update");
        CallOn(r, "update");
        CallOn(r, "render");
        VertexBuilder_Flush();
        return r;
    }();
    return root;
}

// The drawing built-ins whose calls in one full redraw the wrappers below
// record into Recorded(), for ReplayOnce.
constexpr const char* kDrawn[] = {
    "surface_exists", "surface_get_width", "surface_get_height", "surface_set_target", "surface_reset_target",
    "gpu_get_scissor", "gpu_set_scissor", "gpu_get_blendmode", "gpu_set_blendmode", "gpu_set_blendmode_ext",
    "gpu_set_blendequation", "gpu_set_blendequation_sepalpha", "draw_get_alpha", "draw_set_alpha",
    "draw_set_colour", "draw_set_font", "draw_set_halign", "draw_set_valign", "draw_rectangle", "draw_text",
    "draw_surface_ext", "merge_colour", "string_width", "string_height", "sprite_exists",
    "draw_sprite_stretched_ext"};
constexpr int kDrawnCount = int(sizeof kDrawn / sizeof kDrawn[0]);
BuiltinRoutine s_originals[kDrawnCount];
int32_t s_indices[kDrawnCount], s_registered[kDrawnCount];

template <int kWhich>
void Wrapped(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Recorded().Add(s_originals[kWhich], argc, s_registered[kWhich], args);
    s_originals[kWhich](result, self, other, argc, args);
}

template <int... kWhich>
void WrapAll(std::integer_sequence<int, kWhich...>, bool wrap)
{
    ((wrap ? (void)Function_Replace(kDrawn[kWhich], Wrapped<kWhich>)
           : (void)Function_Replace(kDrawn[kWhich], s_originals[kWhich])),
     ...);
}

void BM_Render_RewardScreen(benchmark::State& state)
{
    const RValue& root = Scene();
    for (auto _ : state)
        FullRedraw(root);
}
BENCHMARK(BM_Render_RewardScreen)->Unit(benchmark::kMicrosecond);

void BM_Replay_RewardScreen(benchmark::State& state)
{
    const RValue& root = Scene();
    if (Recorded().calls.empty()) {
        for (int i = 0; i < kDrawnCount; ++i) {
            Function_Find(kDrawn[i], &s_indices[i]);
            const char* name = nullptr;
            Function_GetInfo(s_indices[i], &name, &s_originals[i], &s_registered[i]);
        }
        WrapAll(std::make_integer_sequence<int, kDrawnCount>{}, true);
        FullRedraw(root);
        WrapAll(std::make_integer_sequence<int, kDrawnCount>{}, false);
    }
    state.counters["calls"] = double(Recorded().calls.size());
    for (auto _ : state)
        ReplayOnce();
}
BENCHMARK(BM_Replay_RewardScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
