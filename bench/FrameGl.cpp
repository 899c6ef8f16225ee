// Whole frames of a room of sprite instances through the real entry routine
// on the GL device offscreen (1280 x 720, swap interval 0, the timing method
// that never waits), in two workloads:
// - the grid: 10,000 instances of an opaque 32 x 32 sprite on a grid, whose
//   compiled step event moves each one pixel right, wrapping at the edge;
// - moving sprites (N instances, the argument): a 32 x 32 sprite with an
//   opaque-to-translucent gradient placed by a seeded uniform generator,
//   each moving by its own velocity (-100..100 px/s at a fixed 1/60 s step)
//   in its compiled step event and bouncing off the room's edges, with
//   linear filtering and alpha blending. bench/peers runs the same workload
//   on a peer engine.
// The draw is the default draw of the sprite. After 60 warm-up frames, 600
// are timed: the update, the draw up to its last batch submitted, and the
// whole frame from its start until the present returns, with a glFinish
// before the last stamp so that the rasteriser's work is counted. One
// iteration; the figures are counters in milliseconds, with the main
// thread's processor time per frame and the GL draw calls and vertex-buffer
// maps per frame beside them (the rest of a frame is the rasteriser's
// threads). The game runs once per process: give one case a process
// (--benchmark_filter), as bench/peers/run.sh does. QF_FRAMEBENCH_GENERAL=1
// draws with the general pixel shader and the mipmap samplers instead of
// the variants and single-level samplers, to measure what those save.
// QF_FRAMEBENCH_NOFINISH=1 leaves out the per-frame glFinish: one glFinish
// ends the timed frames, and fps is the timed frames over that span (the
// processor's work of a frame may then overlap the rasteriser's).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <utility>
#include <vector>

#include "DataWriter.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Function/Function_GameSave.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Lifecycle.h"
#include "Files/Run/Run_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "ImageWriter.h"
#include "Shim/D3D11/D3D11_Diagnostics.h"
#include "Shim/Process/Process.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"

// From DirectX11_VertexBuilder.h, whose device types clash with the
// process shim's here.
void VertexBuilder_SetGeneralPixelShaderOnly(bool on);

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr int32_t kGridInstances = 10000;
constexpr int32_t kSprite = 32;
constexpr int kWarmUp = 60, kTimed = 600;
constexpr int32_t kFirstId = 100001;
constexpr float kStep = 1.0f / 60.0f;
// The header's linear-filtering option (GR_FLAG_INTERPOLATE, whose header
// brings device types that clash with the process shim's).
constexpr uint32_t kInterpolate = 0x8;

int64_t s_steps = 0;

// Park-Miller's minimal standard generator, seeded as the peer's: exact in
// doubles, so both sides place and start the same sprites.
struct Uniform {
    double seed = 12345.0;
    double operator()()
    {
        seed = std::fmod(seed * 16807.0, 2147483647.0);
        return seed / 2147483647.0;
    }
};

struct Velocity {
    float x, y;
};
std::vector<Velocity> s_velocities;  // by instance id from kFirstId

// x += 1, wrapping at the room's right edge.
void MoverStep(CInstance* self, CInstance*)
{
    ++s_steps;
    float x = self->i_x + 1.0f;
    if (x >= float(kWidth))
        x -= float(kWidth);
    self->SetPosition(x, self->i_y);
}

// Moves by the instance's velocity and bounces off the room's edges.
void SpriteStep(CInstance* self, CInstance*)
{
    ++s_steps;
    Velocity& v = s_velocities[size_t(self->i_id - kFirstId)];
    float x = self->i_x + v.x * kStep, y = self->i_y + v.y * kStep;
    constexpr float right = float(kWidth - kSprite), bottom = float(kHeight - kSprite);
    if (x < 0.0f) {
        x = -x;
        v.x = -v.x;
    } else if (x > right) {
        x = 2.0f * right - x;
        v.x = -v.x;
    }
    if (y < 0.0f) {
        y = -y;
        v.y = -v.y;
    } else if (y > bottom) {
        y = 2.0f * bottom - y;
        v.y = -v.y;
    }
    self->SetPosition(x, y);
}

NameSlot* s_noSlots[] = {nullptr};
CompiledFunctionEntry s_functions[] = {
    {"qfl_Object_obj_mover_Step_0", reinterpret_cast<void (*)()>(&MoverStep), nullptr},
    {"qfl_Object_obj_sprite_Step_0", reinterpret_cast<void (*)()>(&SpriteStep), nullptr},
};

bool LinkInit(CompiledLinkRecord* record)
{
    record->compiledFunctionCount = 2;
    record->compiledFunctions = s_functions;
    record->variableSlots = s_noSlots;
    record->functionSlots = s_noSlots;
    return false;
}

// The grid (moving == false) or N moving sprites.
std::vector<uint8_t> WriteGame(bool moving, int32_t n)
{
    DataWriter writer;
    DataWriter::Header header;
    header.fileName = "framebench";
    header.projectName = "FrameBench";
    header.displayName = "Frame bench";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.gameSpeed = 60.0f;
    header.roomOrder = {0};
    if (moving)
        header.optionFlags = kInterpolate;
    writer.WriteGEN8(header);
    writer.WriteOPTN(DataWriter::Options{});

    DataWriter::PageEntry entry;
    entry.sourceWidth = entry.sourceHeight = kSprite;
    entry.cropWidth = entry.cropHeight = kSprite;
    entry.untrimmedWidth = entry.untrimmedHeight = kSprite;
    const std::vector<uint32_t> entries = writer.WritePageEntries({entry});
    std::vector<DataWriter::SpriteEntry> sprites(1);
    sprites[0].name = "spr_block";
    sprites[0].width = sprites[0].height = kSprite;
    sprites[0].right = sprites[0].bottom = kSprite - 1;
    sprites[0].transparent = 0;
    sprites[0].frames = {entries[0]};
    writer.WriteSPRT(sprites);
    std::vector<uint8_t> rgba(size_t(kSprite) * kSprite * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const int32_t x = int32_t(i / 4) % kSprite, y = int32_t(i / 4) / kSprite;
        rgba[i] = moving ? uint8_t(x * 255 / (kSprite - 1)) : uint8_t(i * 7);
        rgba[i + 1] = 0x80;
        rgba[i + 2] = moving ? uint8_t(255 - y * 255 / (kSprite - 1)) : uint8_t(255 - i);
        // Opaque on the left to a quarter on the right.
        rgba[i + 3] = moving ? uint8_t(255 - x * 191 / (kSprite - 1)) : 255;
    }
    const std::string png = ImageWriter_Png(kSprite, kSprite, rgba.data());
    DataWriter::TexturePage page;
    page.width = page.height = kSprite;
    page.data.assign(png.begin(), png.end());
    writer.WriteTXTR({page});

    // A step event (type 3) bound to the compiled function, no draw event.
    std::vector<DataWriter::ObjectEntry> objects(1);
    objects[0].name = moving ? "obj_sprite" : "obj_mover";
    objects[0].sprite = 0;
    objects[0].events.resize(4);
    DataWriter::ObjectEvent step;
    step.codeIndex = moving ? 1 : 0;
    objects[0].events[3].events = {step};
    writer.WriteOBJT(objects, header.version);

    std::vector<DataWriter::RoomEntry> rooms(1);
    DataWriter::RoomEntry& room = rooms[0];
    room.name = "rm_bench";
    room.width = kWidth;
    room.height = kHeight;
    room.speed = 60;
    DataWriter::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    // The grid is 125 by 80 over the room.
    Uniform uniform;
    s_velocities.clear();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = kFirstId + i;
        int32_t x = (i % 125) * kWidth / 125, y = (i / 125) * kHeight / 80;
        if (moving) {
            x = int32_t(std::floor(uniform() * (kWidth - kSprite)));
            y = int32_t(std::floor(uniform() * (kHeight - kSprite)));
            const float vx = float(uniform() * 200.0 - 100.0);
            s_velocities.push_back({vx, float(uniform() * 200.0 - 100.0)});
        }
        room.instances.push_back({x, y, 0, id});
        room.creationOrder.push_back(id);
        layer.instanceIds.push_back(id);
    }
    room.layers = {layer};
    writer.WriteROOM(rooms);
    return writer.Finish();
}

struct Samples {
    std::vector<double> update, draw, total;
};

Samples s_samples;
// The main thread's processor time over the timed frames, the step calls,
// GL draw calls and vertex-buffer maps in them.
double s_cpuMs = 0.0;
int64_t s_timedSteps = 0;
uint64_t s_draws = 0, s_maps = 0;
bool s_ran = false;  // the game runs once per process
int s_frame = 0;
bool s_started = false;
bool s_noGl = false;
std::string s_renderer;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

bool Timed() { return s_frame >= kWarmUp; }

bool FinishEachFrame()
{
    static const bool each = [] {
        const char* v = std::getenv("QF_FRAMEBENCH_NOFINISH");
        return !(v && std::strcmp(v, "1") == 0);
    }();
    return each;
}

Clock::time_point s_timedStart;
double s_timedSeconds = 0.0;
double s_processCpuStart = 0.0, s_processCpuMs = 0.0;

double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The frame body of Run_FrameBody, with the update and the draw stamped.
void TimedBody(void*)
{
    Run_FrameGC();
    GameSave_ApplyPendingLoad(Run_CollectPersistentInstances);
    Run_FrameIO();
    const Clock::time_point start = Clock::now();
    Run_FrameUpdate();
    const Clock::time_point updated = Clock::now();
    if (Object_RoomChangePending())
        return;
    Run_FrameDraw();
    const Clock::time_point drawn = Clock::now();
    Run_FrameCollect();
    if (Timed()) {
        s_samples.update.push_back(Ms(start, updated));
        s_samples.draw.push_back(Ms(updated, drawn));
    }
}

int TimedStep()
{
    if (!s_started) {
        s_started = true;
        // The device made its context current on this thread, if it could.
        const char* renderer =
            SDL_GL_GetCurrentContext() ? reinterpret_cast<const char*>(glGetString(GL_RENDERER)) : nullptr;
        if (!renderer || !g_pCurrentRoom) {
            s_noGl = true;
            g_MainLoopRunning = false;
            return 60;
        }
        s_renderer = renderer;
        g_GRDisplay.timingMethod = TimingMethod::Unpaced;
        g_GRDisplay.vsync = false;
        g_GRDisplay.swapInterval = 0;
        Run_SetFrameHook(TimedBody);
    }
    const double cpu = ThreadCpuMs();
    const int64_t steps = s_steps;
    const ShimD3D11Counters counters = g_ShimD3D11Counters;
    const Clock::time_point start = Clock::now();
    if (s_frame == kWarmUp) {
        s_timedStart = start;
        s_processCpuStart = ProcessCpuMs();
    }
    const int rate = Run_MainLoopStep();
    const bool last = s_frame + 1 == kWarmUp + kTimed;
    if (FinishEachFrame() || last)
        glFinish();
    const Clock::time_point end = Clock::now();
    if (last) {
        s_timedSeconds = std::chrono::duration<double>(end - s_timedStart).count();
        s_processCpuMs = ProcessCpuMs() - s_processCpuStart;
    }
    if (Timed()) {
        s_samples.total.push_back(Ms(start, end));
        s_cpuMs += ThreadCpuMs() - cpu;
        s_timedSteps += s_steps - steps;
        s_draws += g_ShimD3D11Counters.draws - counters.draws;
        s_maps += g_ShimD3D11Counters.bufferMaps - counters.bufferMaps;
    }
    if (++s_frame == kWarmUp + kTimed)
        g_MainLoopRunning = false;
    return rate;
}

void Report(benchmark::State& state, const char* name, std::vector<double> v)
{
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    double sum = 0.0;
    for (double x : v)
        sum += x;
    const std::string n = name;
    state.counters[n + "_mean_ms"] = sum / double(v.size());
    state.counters[n + "_median_ms"] = v[v.size() / 2];
    state.counters[n + "_p99_ms"] = v[size_t(std::floor(0.99 * double(v.size() - 1)))];
}

void RunGame(benchmark::State& state, bool moving, int32_t n)
{
    if (std::exchange(s_ran, true)) {
        state.SkipWithError("the game runs once per process: choose one case with --benchmark_filter");
        return;
    }
    char folder[] = "/tmp/qf_framebench_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string game = std::string(folder) + "/data.win";
    const std::vector<uint8_t> image = WriteGame(moving, n);
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", folder, 1);
    Runner_SetCompiledLinkInit(LinkInit);
    const char* argv[] = {"bench_FrameGl", "-game", game.c_str()};
    Shim_SetCommandLineArgs(3, argv);
    Win_InstallDefaultSteps();
    Win_Steps().mainLoopStep = TimedStep;
    const char* general = std::getenv("QF_FRAMEBENCH_GENERAL");
    const bool generalPaths = general && std::strcmp(general, "1") == 0;
    VertexBuilder_SetGeneralPixelShaderOnly(generalPaths);
    g_ShimD3D11SingleLevelSamplers = !generalPaths;
    for (auto _ : state)
        WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, 1);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    if (s_noGl || s_samples.total.size() < size_t(kTimed)) {
        state.SkipWithError("no OpenGL context, or the game did not run its frames");
        return;
    }
    Report(state, "update", s_samples.update);
    Report(state, "draw", s_samples.draw);
    Report(state, "total", s_samples.total);
    const double frames = double(s_samples.total.size());
    state.counters["total_main_thread_cpu_mean_ms"] = s_cpuMs / frames;
    state.counters["process_cpu_mean_ms"] = s_processCpuMs / frames;
    state.counters["fps"] = s_timedSeconds > 0.0 ? frames / s_timedSeconds : 0.0;
    state.counters["steps_per_frame"] = double(s_timedSteps) / frames;
    state.counters["gl_draws_per_frame"] = double(s_draws) / frames;
    state.counters["vb_maps_per_frame"] = double(s_maps) / frames;
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(s_renderer + ", LP_NUM_THREADS=" + (threads ? threads : "unset") +
                   (generalPaths ? ", general paths" : "") + (FinishEachFrame() ? "" : ", no per-frame glFinish"));
}

void BM_Frame10000InstancesGl(benchmark::State& state) { RunGame(state, false, kGridInstances); }
BENCHMARK(BM_Frame10000InstancesGl)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MovingSpritesGl(benchmark::State& state) { RunGame(state, true, int32_t(state.range(0))); }
BENCHMARK(BM_MovingSpritesGl)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
