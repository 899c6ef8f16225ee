// The game's level on its built data file, through the real entry routine
// and frame loop on the GL device (SDL's offscreen driver, llvmpipe where
// Mesa is the driver), the dummy audio driver and 16,667 us steps. A
// driver before each frame goes through the preparation room into the
// level, takes the cannon (the weapon panel fills its cells) and waits for
// the first wave; then the waves are paused and the benchmarks run from
// inside the frame loop, between two frames:
// - the controller's HUD tree: render with nothing queued (the cached
//   surface drawn) against render after the whole GUI rectangle was
//   queued (every element redrawn into the surface, then drawn), and the
//   cached surface drawn alone, the floor of the first;
// - decals.Add of 10,000 blood splats (the droplets' call: sprite 13, 14 or
//   16, frame 0-5, position, scale 1, angle, tint) into an emptied layer of
//   its own, against the same quads placed and written into a
//   std::vector of vertices;
// - whole level frames without decals and with 5,000 splats in view on the
//   level's decal layer (the first wave's four enemies, the player and the
//   gun put back every frame so that the scene stays the same).
// The level frames give the device's draws, sampler names made or
// deleted, framebuffer attachments and binds per frame.
// Each GL iteration ends with glFinish: the level frames' real time counts
// the rasteriser's threads; the HUD iterations finish outside the timing,
// so their CPU time is the main thread's work on the render alone.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "game/GameDrive.h"
#include "objects/ObjectCode.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Math.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_With.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Shim/D3D11/D3D11_Diagnostics.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The whole process's processor time in milliseconds.
double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

using namespace qfl;

constexpr int kRoomLevel = 1, kRoomPrepare = 2;
constexpr unsigned kKeyW = 87, kKeyE = 69;
constexpr int kStepMicros = 16667;
constexpr int kFrameLimit = 3000;
constexpr int kSplatSprites[3] = {13, 14, 16};

using namespace gamedrive;

// ---- Into the level ----

enum class Phase { Boot, Prepare, TakeCannon, WaitForWave, Bench, Done };

struct Driver : WindowInput {
    Phase phase = Phase::Boot;
    int frames = 0, phaseFrames = 0;
    std::vector<unsigned> held;
    std::string failure;
    std::vector<std::string> errors;

    void Hold(std::vector<unsigned> keys)
    {
        for (unsigned k : held)
            Key(k, false);
        for (unsigned k : keys)
            Key(k, true);
        held = keys;
    }
    void Go(Phase next)
    {
        phase = next;
        phaseFrames = 0;
    }
    // Answers whether the benchmarks run before this frame.
    bool Step();
};

bool Driver::Step()
{
    ++frames;
    ++phaseFrames;
    if (frames > kFrameLimit && phase != Phase::Done) {
        failure = "the level was not reached with its first wave";
        Go(Phase::Done);
        g_MainLoopRunning = false;
        return false;
    }
    switch (phase) {
    case Phase::Boot:
        if (g_CurrentRoomIndex == kRoomPrepare)
            Go(Phase::Prepare);
        break;
    case Phase::Prepare:
        Hold({kKeyW});
        if (g_CurrentRoomIndex == kRoomLevel) {
            Hold({});
            Go(Phase::TakeCannon);
        }
        break;
    case Phase::TakeCannon:
        if (phaseFrames == 2)
            Hold({kKeyE});
        if (phaseFrames == 3)
            Hold({});
        if (phaseFrames == 5)
            Go(Phase::WaitForWave);
        break;
    case Phase::WaitForWave: {
        const std::vector<CInstance*> levels = InstancesOf(oLevel1);
        if (!levels.empty() && Get(levels[0], var_wave_count).AsReal() >= 1 && !InstancesOf(oEnemy).empty()) {
            Set(levels[0], var_wave_pause, RValue::Bool(true));
            Go(Phase::Bench);
            return true;
        }
        break;
    }
    case Phase::Bench:
    case Phase::Done:
        break;
    }
    return false;
}

Driver* s_driver = nullptr;
int (*s_step)() = nullptr;
bool s_ran = false;

// One frame through the default steps, every step the same length.
int Frame()
{
    g_FrameTiming.deltaTime = kStepMicros;
    return s_step();
}

int DrivenStep()
{
    if (s_driver->Step()) {
        g_GRDisplay.timingMethod = TimingMethod::Unpaced;
        g_GRDisplay.vsync = false;
        g_GRDisplay.swapInterval = 0;
        benchmark::RunSpecifiedBenchmarks();
        s_ran = true;
        s_driver->Go(Phase::Done);
        g_MainLoopRunning = false;
    }
    return Frame();
}

CInstance* Controller()
{
    const std::vector<CInstance*> c = InstancesOf(oControl);
    return c.empty() ? nullptr : c[0];
}

// ---- The HUD ----

void Render(CInstance* control)
{
    CallMember(GlobalRead(var_game_ui), var_render, control);
    Builtin("draw_flush", {});
    glFinish();
}

// The rasteriser's finish outside the timing: the HUD figures are the
// render's work and its submission, not the driver's wait for its threads
// (the same in all three).
void Finish(benchmark::State& state)
{
    state.PauseTiming();
    glFinish();
    state.ResumeTiming();
}

void TimedRender(benchmark::State& state, CInstance* control)
{
    CallMember(GlobalRead(var_game_ui), var_render, control);
    Builtin("draw_flush", {});
    Finish(state);
}

void BM_HudRenderUnchanged(benchmark::State& state)
{
    CInstance* control = Controller();
    Render(control);
    for (auto _ : state)
        TimedRender(state, control);
    const RValue cells = MemberGet(GlobalRead(var_ui_weapon).obj, var_content);
    state.counters["weapon_cells"] = Builtin("array_length", {cells}).AsReal();
}
BENCHMARK(BM_HudRenderUnchanged)->Unit(benchmark::kMicrosecond);

void BM_HudRenderFullRedraw(benchmark::State& state)
{
    CInstance* control = Controller();
    const RValue zero = RValue::Real(0);
    const RValue w = Builtin("display_get_gui_width", {}), h = Builtin("display_get_gui_height", {});
    const RValue root = GlobalRead(var_game_ui);
    for (auto _ : state) {
        CallMember(root, var__addRedrawRect, control, {&zero, &zero, &w, &h});
        TimedRender(state, control);
    }
    state.SetLabel(std::to_string(int(w.AsReal())) + "x" + std::to_string(int(h.AsReal())) + " GUI");
}
BENCHMARK(BM_HudRenderFullRedraw)->Unit(benchmark::kMicrosecond);

// The floor of an unchanged render: the cached surface drawn by itself.
void BM_HudCachedSurfaceDrawOnly(benchmark::State& state)
{
    Render(Controller());
    const RValue root = GlobalRead(var_game_ui);
    const RValue surface = MemberGet(root.obj, var_ui_screen_surface);
    const RValue x = MemberGet(root.obj, var_x), y = MemberGet(root.obj, var_y);
    const RValue one = RValue::Real(1), zero = RValue::Real(0), white = RValue::Real(16777215);
    for (auto _ : state) {
        Builtin("draw_surface_ext", {surface, x, y, one, one, zero, white, one});
        Builtin("draw_flush", {});
        Finish(state);
    }
}
BENCHMARK(BM_HudCachedSurfaceDrawOnly)->Unit(benchmark::kMicrosecond);

// ---- Splats ----

struct Splat {
    RValue sprite, image, x, y, angle, blend;
};

// Scattered over an area of w x h at (x0, y0), seeded.
std::vector<Splat> Splats(int n, double x0, double y0, double w, double h)
{
    std::mt19937 random(96);
    std::uniform_real_distribution<double> ux(x0, x0 + w), uy(y0, y0 + h), angle(0, 360);
    std::uniform_int_distribution<int> which(0, 2), frame(0, 5), tint(0x800000, 0xFFFFFF);
    std::vector<Splat> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back({SpriteRef(kSplatSprites[which(random)]), RValue::Real(frame(random)), RValue::Real(ux(random)),
                       RValue::Real(uy(random)), RValue::Real(angle(random)), RValue::Real(tint(random))});
    return out;
}

void AddAll(const RValue& layer, const std::vector<Splat>& splats, CInstance* self)
{
    const RValue one = RValue::Real(1);
    for (const Splat& s : splats)
        CallMember(layer, var_Add, self, {&s.sprite, &s.image, &s.x, &s.y, &one, &one, &s.angle, &s.blend});
}

const std::vector<Splat>& TenThousand()
{
    static const std::vector<Splat> splats = Splats(10000, 200, 200, 1800, 1800);
    return splats;
}

void BM_DecalsAdd10000Splats(benchmark::State& state)
{
    static RValue layer = [] {
        const RValue size = RValue::Real(50000);
        RValue l = New(Global(var_Stickers), nullptr, nullptr, {&size});
        GC_AddToRootContainer(l.obj);
        return l;
    }();
    CInstance* control = Controller();
    for (auto _ : state) {
        state.PauseTiming();
        CallMember(layer, var_Clear, control);
        state.ResumeTiming();
        AddAll(layer, TenThousand(), control);
    }
    state.counters["regions"] = Builtin("array_length", {MemberGet(layer.obj, var___regions)}).AsReal();
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DecalsAdd10000Splats)->Unit(benchmark::kMicrosecond);

// The quads of the same splats, placed as a decal is (origin, scale, the
// rotation in degrees in double precision) and written as the decal format's
// vertices (position, colour with alpha, texture coordinates).
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct FrameUV {
    double xoffset, yoffset, width, height;
    float left, top, right, bottom;
};

void BM_VectorOf10000Quads(benchmark::State& state)
{
    std::vector<FrameUV> frames(3 * 6);
    for (int s = 0; s < 3; ++s)
        for (int f = 0; f < 6; ++f) {
            const RValue sprite = SpriteRef(kSplatSprites[s]), image = RValue::Real(f);
            const RValue uvs = Builtin("sprite_get_uvs", {sprite, image});
            auto uv = [&uvs](int i) { return float(Builtin("array_get", {uvs, RValue::Real(i)}).AsReal()); };
            frames[size_t(s * 6 + f)] = {-Builtin("sprite_get_xoffset", {sprite}).AsReal(),
                                         -Builtin("sprite_get_yoffset", {sprite}).AsReal(),
                                         Builtin("sprite_get_width", {sprite}).AsReal(),
                                         Builtin("sprite_get_height", {sprite}).AsReal(),
                                         uv(0), uv(1), uv(2), uv(3)};
        }
    struct Plain {
        int frame;
        double x, y, angle;
        uint32_t colour;
    };
    std::vector<Plain> splats;
    for (const Splat& s : TenThousand()) {
        const int which = s.sprite.v64 == kSplatSprites[0] ? 0 : s.sprite.v64 == kSplatSprites[1] ? 1 : 2;
        splats.push_back({which * 6 + int(s.image.real), s.x.real, s.y.real, s.angle.real,
                          uint32_t(s.blend.real) | 0xFF000000u});
    }
    std::vector<Vertex> vertices;
    vertices.reserve(60000);
    static constexpr int kCorner[6] = {0, 1, 2, 0, 2, 3};
    for (auto _ : state) {
        vertices.clear();
        for (const Plain& p : splats) {
            const FrameUV& f = frames[size_t(p.frame)];
            const double xscale = 1, yscale = 1;
            const double l = f.xoffset * xscale, t = f.yoffset * yscale;
            const double r = l + f.width * xscale, b = t + f.height * yscale;
            const double px[4] = {l, r, r, l}, py[4] = {t, t, b, b};
            const double sn = std::sin((p.angle + 90) * M_PI / 180), cs = std::cos((p.angle + 90) * M_PI / 180);
            float cx[4], cy[4];
            for (int i = 0; i < 4; ++i) {
                cx[i] = float(p.x + (px[i] * sn - py[i] * cs));
                cy[i] = float(p.y + (py[i] * sn + px[i] * cs));
            }
            const float us[4] = {f.left, f.right, f.right, f.left}, vs[4] = {f.top, f.top, f.bottom, f.bottom};
            for (int k : kCorner)
                vertices.push_back({cx[k], cy[k], 0.0f, p.colour, us[k], vs[k]});
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_VectorOf10000Quads)->Unit(benchmark::kMicrosecond);

// ---- The level frame ----

void BM_LevelFrame(benchmark::State& state)
{
    static std::vector<Placed> placed;
    if (placed.empty())
        for (int32_t object : {int32_t(oEnemy), int32_t(oPlayer), int32_t(oGun)})
            for (const Placed& p : PlacesOf(object))
                placed.push_back(p);
    // Each count holds in whatever order the runs come (interleaved runs
    // too): none clears the layer, a count stamps it afresh.
    static int64_t stamped = 0;
    if (state.range(0) != stamped) {
        CallMember(GlobalRead(var_decals), var_Clear, Controller());
        stamped = 0;
    }
    if (state.range(0) > 0 && stamped == 0) {
        stamped = state.range(0);
        const RValue camera = Builtin("view_get_camera", {RValue::Real(0)});
        const double x = Builtin("camera_get_view_x", {camera}).AsReal();
        const double y = Builtin("camera_get_view_y", {camera}).AsReal();
        const double w = Builtin("camera_get_view_width", {camera}).AsReal();
        const double h = Builtin("camera_get_view_height", {camera}).AsReal();
        AddAll(GlobalRead(var_decals), Splats(int(state.range(0)), x, y, w, h), Controller());
    }
    CInstance* player = InstancesOf(oPlayer).empty() ? nullptr : InstancesOf(oPlayer)[0];
    if (!player) {
        state.SkipWithError("no player in the level");
        return;
    }
    const ShimD3D11Counters before = g_ShimD3D11Counters;
    const double cpuBefore = ProcessCpuMs();
    for (auto _ : state) {
        for (const Placed& p : placed) {
            Set(p.instance, var_x, RValue::Real(p.x));
            Set(p.instance, var_y, RValue::Real(p.y));
        }
        Set(player, var_hp, RValue::Real(100));
        Frame();
        glFinish();
    }
    const double frames = double(state.iterations());
    // The rasteriser's threads included: bench/peers compares it with a peer.
    state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpuBefore) / frames;
    const ShimD3D11Counters& after = g_ShimD3D11Counters;
    state.counters["draws"] = double(after.draws - before.draws) / frames;
    state.counters["sampler_makes"] = double(after.samplerMakes - before.samplerMakes) / frames;
    state.counters["attachments"] = double(after.attachments - before.attachments) / frames;
    state.counters["fb_binds"] = double(after.framebufferBinds - before.framebufferBinds) / frames;
    state.counters["enemies"] = double(InstancesOf(oEnemy).size());
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}
// Without decals, then with the 5,000 stamped.
BENCHMARK(BM_LevelFrame)->ArgName("decals")->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::string game = std::string(QF_GAME_DATA_DIR) + "/data.win";
    Driver driver;
    s_driver = &driver;
    s_step = PrepareRun("bench_GameLevelGl", game, "offscreen", DrivenStep);
    CollectErrors(&driver.errors);
    WinMain(nullptr, nullptr, nullptr, 1);
    Error_SetHook(nullptr);
    for (const std::string& e : driver.errors)
        std::fprintf(stderr, "error: %s\n", e.c_str());
    if (!s_ran) {
        std::fprintf(stderr, "benchmarks not run: %s\n", driver.failure.empty() ? "the game ended" : driver.failure.c_str());
        return 1;
    }
    benchmark::Shutdown();
    return driver.errors.empty() ? 0 : 1;
}
