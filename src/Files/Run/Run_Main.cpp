// One iteration of the game loop. Its phases, in order:
//   frame upkeep, real-time roots, frame clock | target and wait | pacing
//   wait (jobs, queued deletions, sleep) | fps count | wallpaper occlusion |
//   frame lock: audio, debugger pause, display reset, device frame with the
//   body, virtual keys, present | room change | profiler end, debugger poll |
//   delta time
#include "Files/Run/Run_Main.h"

#include "Files/Buffer/Buffer_Lock.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_TimeSource.h"
#include "Files/Debug/Debug_Frame.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_Lifecycle.h"
#include "Files/Run/Run_RoomChange.h"
#include "Files/Run/Run_Update.h"
#include "Files/Sound/Sound_Tick.h"
#include "Files/Sprite/Sprite_Frame.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Nursery.h"
#include "Platform/Platform_Mutex.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool g_FrameWaitEnabled = true;
bool g_MainLoopRunning = false;

void Run_SetMainLoopRunning(bool running)
{
    g_MainLoopRunning = running;
    GC_SetDisposeLookups(running);
}

void Run_ResetState()
{
    Run_SetMainLoopRunning(false);
    g_FrameWaitEnabled = true;
    Run_ResetDeferred();
}

namespace {

// What the rollback session reads and sets through the frame hook.
struct FrameContext {
};

FrameContext s_context;
FrameHook s_frameHook = nullptr;
SavedGameLoader s_savedGameLoader = nullptr;

bool DefaultActive() { return true; }
bool DefaultCovered() { return false; }
ActiveWindowQuery s_activeWindowQuery = DefaultActive;
OcclusionQuery s_occlusionQuery = DefaultCovered;

constexpr int32_t kSwapMultipleLimit = 5;  // from 5 on, sleeping paces better

// Opens an overlay timing marker for a scope.
struct MarkerScope {
    MarkerScope(uint32_t colour, const char* name) { DebugOverlay_PushMarker(colour, name); }
    ~MarkerScope() { DebugOverlay_PopMarker(); }
};

int32_t SwapMultiple(float refreshRate, int32_t targetRate)
{
    const float ratio = refreshRate / static_cast<float>(targetRate);
    // Out of range (or not a number) is left to the sleep; a nonsensical
    // negative refresh rate to the vertical-sync setting.
    if (!(ratio < static_cast<float>(kSwapMultipleLimit)))
        return kSwapMultipleLimit;
    if (ratio < 0.0f)
        return 0;
    const float whole = std::floor(ratio);
    const float fraction = ratio - whole;
    // A fraction of exactly one half rounds down.
    return static_cast<int32_t>(fraction > 1.0f - fraction ? std::ceil(ratio) : whole);
}

void PacingWait(const FrameTiming& t, int64_t wait)
{
    const GRDisplayState& display = g_GRDisplay;
    if ((display.timingMethod == TimingMethod::Sleep || display.timingMethod == TimingMethod::VBlank) && !display.sleepFallback) {
        int32_t swapInterval = display.vsync ? 1 : 0;
        if (t.limiterOn) {
            const int32_t n = Run_SwapIntervalFor(display.refreshRate, t.targetRate);
            if (n >= 0) {
                swapInterval = std::max(n, swapInterval);
                wait = 0;  // the present does the pacing
            }
        }
        GR_Display_SetSwapInterval(swapInterval);
    }
    MarkerScope marker(0xff804040u, "TimingWait");
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_ROOM_SPEED_SYNC);
    if (g_pJobManager != nullptr)
        wait = g_pJobManager->Update(wait);
    if (wait > 0)
        wait = Run_DeleteQueuedObjects(wait);
    VectorSpriteCache_Update();
    Timing_SleepFor(wait, true);
}

void CountFps(FrameTiming& t)
{
    t.workStart = Timing_GetMicroseconds();
    t.fpsSecondStart = std::min(t.fpsSecondStart, t.workStart);
    if (t.workStart / 1000000 > t.fpsSecondStart / 1000000) {
        t.fps = t.fpsCounter;
        t.fpsSecondStart = t.workStart;
        t.fpsCounter = 0;
    }
    ++t.fpsCounter;
    ++t.frameNumber;
}

// Live-wallpaper mode: true while the window is fully covered. Checked
// every 60th iteration while visible, every 10th while hidden.
bool WallpaperHidden(FrameTiming& t)
{
    ++t.occlusionCounter;
    if (t.occlusionCounter % (t.hidden ? 10 : 60) == 0)
        t.hidden = s_occlusionQuery();
    return t.hidden;
}

// QF_TEST_FRAME_TRACE=file: a line per frame with the delta_time its
// events read (microseconds), for the tests that replay a run's steps.
void TraceFrame(const FrameTiming& t)
{
    static FILE* const file = [] {
        const char* name = std::getenv("QF_TEST_FRAME_TRACE");
        return name && *name ? std::fopen(name, "w") : nullptr;
    }();
    if (file) {
        std::fprintf(file, "%lld\n", static_cast<long long>(t.deltaTime));
        std::fflush(file);
    }
}

void MeasureDelta(FrameTiming& t)
{
    const int64_t now = Timing_GetMicroseconds();
    int64_t delta = GR_Display_GetFrameStats();
    if (delta < 0) {
        if (t.previousFrameEnd == -1) {
            const int32_t rate = t.targetRate > 0 ? t.targetRate : 60;
            t.previousFrameEnd = now - static_cast<int64_t>(1000000.0f / static_cast<float>(rate));
        }
        delta = now - t.previousFrameEnd;
    }
    t.deltaTime = delta;
    t.previousFrameEnd = now;
    ++t.framesCompleted;
}

// The frame from its input step on, under the frame lock (released also when a script
// exception leaves the frame). Ends early while the debugger holds the
// game paused, and when the room change ended the game.
void LockedFrame(FrameTiming& t)
{
    MutexGuard frameLock(g_pBufferMutex);
    Audio_Tick();
    if (g_DebugPaused) {
        Profiler_EndFrame();
        Debug_NetworkUpdate();
        return;
    }
    // The display's reset request is also its countdown: above 1 the window
    // size is applied frame by frame, at 1 the device is reset.
    if (g_DisplayResetPending > 1) {
        GR_Display_SetResetPending(g_DisplayResetPending - 1);
        GR_ApplyWindowSize();
    } else if (g_DisplayResetPending == 1) {
        GR_ResetAfterDeviceChange();
        GR_Display_SetResetPending(0);
    }

    GR_Display_WantDirectFrames(Draw_FrameMayDrawDirect());
    GR_BeginFrame();
    if (Profiler_FrameActive)
        Profiler_BeginFrameSection();
    TraceFrame(t);
    Run_FrameBody();
    if (Profiler_FrameActive)
        Profiler_EndFrameSection();
    VirtualKey_Draw();
    // A switch to another room presents the new room's first frame instead.
    GR_EndFrame(RoomChangeCode < 0 && g_DrawEventEnabled);
    t.presentTime = g_GRDisplay.lastPresentStamp - t.workStart;

    if (Run_ProcessRoomChange() || !g_MainLoopRunning)
        return;
    Profiler_EndFrame();
    Debug_NetworkUpdate();
    MeasureDelta(t);
}

// A frame rate as an int, whatever a script made of the game speed.
int32_t RateAsInt(double fps)
{
    if (!(fps > 0.0))
        return 0;
    return fps >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(fps);
}

}  // namespace

int64_t Run_PacingWait(int32_t targetRate, int64_t elapsed)
{
    // Single precision as the frame clock's rate is kept; a rate of 0 gives
    // infinity, which the upper clamp takes.
    float wait = 1000000.0f / static_cast<float>(targetRate) - static_cast<float>(elapsed);
    if (!(wait > 0.0f))
        return 0;
    if (wait > 1000000.0f)
        wait = 1000000.0f;
    return static_cast<int64_t>(wait);
}

int32_t Run_SwapIntervalFor(float refreshRate, int32_t targetRate)
{
    if (targetRate <= 0)
        return -1;
    const int32_t n = SwapMultiple(refreshRate, targetRate);
    return n < kSwapMultipleLimit ? n : -1;
}

int Run_MainLoopStep()
{
    Nursery_Reset();
    Profiler_StartFrame();
    MemoryManager_CountFrame();

    FrameTiming& t = g_FrameTiming;
    const int64_t previous = t.frameStart;
    t.frameStart = Timing_GetMicroseconds();
    t.workStart = std::min(t.workStart, t.frameStart);
    TimeSource_TickRoot(0, t.frameStart - previous);
    TimeSource_TickRoot(2, t.frameStart - previous);
    g_MainFrameClock.Tick();

    if (g_MainFrameClock.fixed != 0) {
        t.targetRate = RateAsInt(g_MainFrameClock.GetFps());
        t.limiterOn = true;
    } else {
        t.targetRate = 60;
        t.limiterOn = false;
    }
    GR_Display_SetFrameRate(t.targetRate, t.limiterOn);
    t.profilerOverhead = Profiler_LastOverhead;
    int64_t elapsed = t.frameStart - t.workStart;
    if (Profiler_FrameActive)
        elapsed -= t.profilerOverhead;
    const int64_t wait = t.limiterOn ? Run_PacingWait(t.targetRate, elapsed) : 0;
    t.lastWait = wait;
    if (g_FrameWaitEnabled && !Debug_IsConnected() && g_GRDisplay.timingMethod != TimingMethod::Unpaced)
        PacingWait(t, wait);

    if (!g_MainLoopRunning) {
        Profiler_EndFrame();
        return 60;
    }

    CountFps(t);

    if (g_Wallpaper && WallpaperHidden(t)) {
        Audio_Tick();
        Profiler_EndFrame();
        const double fps = g_MainFrameClock.GetFps();
        // The sleep takes at most 3 s; the bound keeps the conversion defined.
        Timing_Sleep(fps > 0.0 ? static_cast<int64_t>(std::min(1000000.0 / fps, 3000000.0)) : 0, false);
        return RateAsInt(fps);
    }

    try {
        LockedFrame(t);
    } catch (const ZRQFLException& exception) {
        // The lock was released as the exception left the frame.
        Exception_Unhandled(exception.value);
    }
    if (!g_MainLoopRunning)
        return 60;
    return RateAsInt(g_MainFrameClock.GetFps());
}

// ---- The frame body ----

void Run_FrameGC()
{
    {
        MarkerScope marker(0xffff0000u, "Garbage Collector");
    }
    RenderStateManager::ApplyAllStates();
}

void Run_FrameIO()
{
    MarkerScope marker(0xff00ff00u, "IO&Zorrel");
    IO_Update();
    IO_UpdatePauseEvent();
}

void Run_FrameUpdate() { Run_Update(); }

void Run_FrameDraw()
{
    if (Object_RoomChangePending())
        return;
    {
        MarkerScope marker(0xff00ffffu, "Draw");
        g_TextureLoadManager.Update();
        if (g_pCurrentRoom != nullptr)
            g_pCurrentRoom->ProcessTimedDestroys(0);
        if (g_DrawEventEnabled) {
            Draw_Frame();
            Run_FlushDeferred();
        }
    }
    Video_Update();
    Run_FlushDeferred();
    Draw_AdvanceCursorImage();
    ++g_FrameTiming.drawnFrames;
}

void Run_FrameCollect()
{
    if (Object_RoomChangePending())
        return;
    MarkerScope marker(0xffff0000u, "Garbage Collector");
    GC_Collect(-1);
}

bool Run_FrameRoomChange() { return Run_ProcessRoomChange(); }

void Run_FrameBody()
{
    if (s_frameHook != nullptr) {
        s_frameHook(&s_context);
        return;
    }
    Run_FrameGC();
    if (s_savedGameLoader != nullptr)
        s_savedGameLoader(Run_CollectPersistentInstances);
    Run_FrameIO();
    if ((g_GameOptionFlags & GAME_OPTION_FREEZE_INACTIVE) != 0 && !s_activeWindowQuery())
        return;
    Run_FrameUpdate();
    if (Object_RoomChangePending())
        return;
    Run_FrameDraw();
    Run_FrameCollect();
}

// ---- Queued deletions ----

int64_t Run_DeleteQueuedObjects(int64_t budget)
{
    const int64_t start = Timing_GetMicroseconds();
    int64_t deleted = 0;
    for (ZRObjectBase*& head : g_ObjectPools) {
        while (ZRObjectBase* object = head) {
            head = object->poolNext;
            if (head != nullptr)
                head->poolPrev = nullptr;
            delete object;
            // The clock is read only every 8 deletions.
            if (++deleted % 8 == 0 && Timing_GetMicroseconds() - start > budget)
                return 0;
        }
    }
    return std::max<int64_t>(0, budget - (Timing_GetMicroseconds() - start));
}

// ---- Set-up and the rollback session's access ----

void Run_StartTiming()
{
    FrameTiming& t = g_FrameTiming;
    const int64_t now = Timing_GetMicroseconds();
    t.frameStart = now;
    t.workStart = now;
    t.fpsSecondStart = now;
    t.fps = 0;
    t.fpsCounter = 0;
    t.previousFrameEnd = now;
}

void Run_SetFrameHook(FrameHook hook) { s_frameHook = hook; }
void* Run_GetFrameContext() { return &s_context; }
void Run_SetSavedGameLoader(SavedGameLoader loader) { s_savedGameLoader = loader; }

void Run_SetActiveWindowQuery(ActiveWindowQuery query) { s_activeWindowQuery = query ? query : DefaultActive; }
void Run_SetOcclusionQuery(OcclusionQuery query) { s_occlusionQuery = query ? query : DefaultCovered; }
