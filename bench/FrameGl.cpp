// Whole frames of a room of 10,000 sprite instances through the real entry
// routine on the GL device offscreen (1280 x 720, swap interval 0, the
// timing method that never waits). The object's step event is a compiled
// event function that moves each instance one pixel right, wrapping at the
// room's edge; its draw is the default draw of a 32 x 32 sprite. After 60
// warm-up frames, 600 are timed: the update, the draw up to its last batch
// submitted, and the whole frame from its start until the present returns,
// with a glFinish before the last stamp so that the rasteriser's work is
// counted. One iteration; the figures are counters in milliseconds, with
// the main thread's processor time per frame beside them (the rest of a
// frame is the rasteriser's threads).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <time.h>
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
#include "Shim/Process/Process.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr int32_t kInstances = 10000;
constexpr int32_t kSprite = 32;
constexpr int kWarmUp = 60, kTimed = 600;

int64_t s_steps = 0;

// x += 1, wrapping at the room's right edge.
void MoverStep(CInstance* self, CInstance*)
{
    ++s_steps;
    float x = self->i_x + 1.0f;
    if (x >= float(kWidth))
        x -= float(kWidth);
    self->SetPosition(x, self->i_y);
}

NameSlot* s_noSlots[] = {nullptr};
CompiledFunctionEntry s_functions[] = {
    {"qfl_Object_obj_mover_Step_0", reinterpret_cast<void (*)()>(&MoverStep), nullptr},
};

bool LinkInit(CompiledLinkRecord* record)
{
    record->compiledFunctionCount = 1;
    record->compiledFunctions = s_functions;
    record->variableSlots = s_noSlots;
    record->functionSlots = s_noSlots;
    return false;
}

std::vector<uint8_t> WriteGame()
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
        rgba[i] = uint8_t(i * 7);
        rgba[i + 1] = 0x80;
        rgba[i + 2] = uint8_t(255 - i);
        rgba[i + 3] = 255;
    }
    const std::string png = ImageWriter_Png(kSprite, kSprite, rgba.data());
    DataWriter::TexturePage page;
    page.width = page.height = kSprite;
    page.data.assign(png.begin(), png.end());
    writer.WriteTXTR({page});

    // A step event (type 3) bound to the compiled function, no draw event.
    std::vector<DataWriter::ObjectEntry> objects(1);
    objects[0].name = "obj_mover";
    objects[0].sprite = 0;
    objects[0].events.resize(4);
    DataWriter::ObjectEvent step;
    step.codeIndex = 0;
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
    // A grid of 125 by 80 over the room.
    for (int32_t i = 0; i < kInstances; ++i) {
        const int32_t id = 100001 + i;
        room.instances.push_back({(i % 125) * kWidth / 125, (i / 125) * kHeight / 80, 0, id});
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
// The main thread's processor time over the timed frames, and the step
// calls in them.
double s_cpuMs = 0.0;
int64_t s_timedSteps = 0;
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

// The frame body of Run_FrameBody, with the update and the draw stamped.
void TimedBody(void*)
{
    Run_FrameGC();
    GameSave_ApplyPendingLoad(Run_CollectPersistentInstances);
    Run_FrameIO();
    const Clock::time_point start = Clock::now();
    Run_FrameUpdate();
    const Clock::time_point updated = Clock::now();
    if (Room_ChangePending())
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
    const Clock::time_point start = Clock::now();
    const int rate = Run_MainLoopStep();
    glFinish();
    const Clock::time_point end = Clock::now();
    if (Timed()) {
        s_samples.total.push_back(Ms(start, end));
        s_cpuMs += ThreadCpuMs() - cpu;
        s_timedSteps += s_steps - steps;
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

void BM_Frame10000InstancesGl(benchmark::State& state)
{
    char folder[] = "/tmp/qf_framebench_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string game = std::string(folder) + "/data.win";
    const std::vector<uint8_t> image = WriteGame();
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", folder, 1);
    Runner_SetCompiledLinkInit(LinkInit);
    const char* argv[] = {"bench_FrameGl", "-game", game.c_str()};
    Shim_SetCommandLineArgs(3, argv);
    Win_InstallDefaultSteps();
    Win_Steps().mainLoopStep = TimedStep;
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
    state.counters["total_main_thread_cpu_mean_ms"] = s_cpuMs / double(s_samples.total.size());
    state.counters["steps_per_frame"] = double(s_timedSteps) / double(s_samples.total.size());
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(s_renderer + ", LP_NUM_THREADS=" + (threads ? threads : "unset"));
}
BENCHMARK(BM_Frame10000InstancesGl)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
