// Frame pacing for the timing methods that are not paced by the display
// alone: sleep-based pacing (method 1 and frames that are not presented),
// vertical-blank pacing with frame statistics (method 3), the blank waits
// and their out-of-bounds ring, and the measured refresh period. Allocates
// nothing.
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <atomic>

namespace {

// One entry stays free so that head == tail means empty, which leaves room for 59 waits.
constexpr int32_t kRingSize = 60;

// Kept apart from Pacing so that GR_Display_ResetPacing leaves the installed work in place.
constinit GRFrameWaitWork s_frameWaitWork = nullptr;

// Times are microseconds on the Timing_GetMicroseconds clock, except lastStatsTime, which holds
// raw performance counter ticks; -1 stands for no value yet. The correction is the last frame's
// deadline less its real end, carried into the next deadline.
struct Pacing {
    int64_t lastFrameTime = -1;
    int64_t previousFrameTime = -1;
    int64_t correction = 0;
    double fraction = 0.0;
    int64_t vblankReference = -1;
    int64_t lastStatsTime = -1;
    int32_t lastPresentCount = -1;
    int64_t framePeriod = 0;
    int64_t ring[kRingSize] = {};
    int32_t head = 0, tail = 0, outOfBounds = 0;
};
Pacing s_pacing;

template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The swap chain's containing output through the device's DXGI device and
// adapter, as the Part's callers obtain it; null when it cannot be had.
IDXGIOutput* ContainingOutput()
{
    if (!GR_D3D_Device || !g_SwapChain)
        return nullptr;
    IDXGIDevice* device = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    HRESULT hr = GR_D3D_Device->QueryInterface(ShimIID::IDXGIDevice, reinterpret_cast<void**>(&device));
    GR_D3D_CHECK(hr, "GR_D3D_Device->QueryInterface");
    if (device) {
        hr = device->GetAdapter(&adapter);
        GR_D3D_CHECK(hr, "pDXGIDevice->GetAdapter");
    }
    if (adapter && FAILED(g_SwapChain->GetContainingOutput(&output)))
        output = nullptr;
    SafeRelease(adapter);
    SafeRelease(device);
    // The reference GetContainingOutput added goes to the caller, who must release it.
    return output;
}

}  // namespace

void GR_Display_SetSwapInterval(int32_t interval) { g_GRDisplay.swapInterval = interval; }

void GR_Display_SetFrameRate(int32_t targetFps, bool limiterOn)
{
    g_GRDisplay.targetFps = targetFps > 0 ? targetFps : 60;
    g_GRDisplay.frameLimiterOn = limiterOn;
}

void GR_Display_SetTimingMethod(TimingMethod method)
{
    g_GRDisplay.timingMethod = method;
    std::atomic_ref<bool>(g_GRDisplay.frameLimiterOn).exchange(method != TimingMethod::Unpaced);
}

void GR_Display_SetPresentTimes(int64_t stamp, int64_t duration)
{
    g_GRDisplay.lastPresentStamp = stamp;
    g_GRDisplay.lastPresentDuration = duration;
}

IDXGIOutput* GR_Display_ContainingOutput() { return ContainingOutput(); }

// Sleeps until the frame's deadline and answers whether the frame is late. False means it waited
// or a display reset is pending; true means the deadline had passed, the limiter is off or the
// method is unpaced. GR_Display_Present uses the answer to choose its interval.
bool GR_Display_PaceFrame()
{
    GRDisplayState& d = g_GRDisplay;
    if (d.timingMethod == TimingMethod::Unpaced)
        return true;
    if (d.timingMethod == TimingMethod::VBlank)
        return GR_Display_PaceFrameVBlank();
    Pacing& p = s_pacing;
    p.previousFrameTime = p.lastFrameTime;
    const int64_t now = Timing_GetMicroseconds();
    if (p.lastFrameTime == -1)
        p.lastFrameTime = now;

    float rate = float(d.targetFps);
    // A target within 1 Hz of the compositor follows the compositor: 60 against 59.94 gives a
    // period of 16683 us, not 16666, so the two do not drift apart.
    if (std::abs(rate - d.compositionRate) < 1.0f)
        rate = d.compositionRate;
    const double period = 1000000.0 / double(rate);
    const int64_t whole = int64_t(period);
    const int64_t limit = int64_t(1000000.0f / d.refreshRate);
    // The first paced frame has no previous end to count from (-1): its
    // deadline is a period after the clock's start, long past by then, so
    // it is shown at once.
    const int64_t deadline = p.previousFrameTime + p.correction + whole;

    bool late;
    if (g_DisplayResetPending == 1) {
        late = false;
    } else if (!d.frameLimiterOn) {
        late = true;
    } else if (now < deadline) {
        Timing_Sleep(deadline - now, true);
        late = false;
    } else {
        late = true;
    }
    // The deadline counts whole microseconds, so the lost part is saved up. At 60 Hz each frame
    // leaves 0.667; the second brings 1.333, which adds 1 us to the correction and keeps 0.333.
    p.fraction += period - double(whole);
    if (p.fraction >= 1.0) {
        p.fraction -= 1.0;
        p.correction += 1;
    }
    p.lastFrameTime = Timing_GetMicroseconds();
    // Waking 300 us late gives -300, so the next deadline comes 300 us sooner and the average rate
    // holds. The clamp to one refresh period keeps a long stall from being repaid by a burst of
    // short frames.
    if (p.previousFrameTime != -1)
        p.correction = std::clamp(p.previousFrameTime + p.correction + whole - p.lastFrameTime, -limit, limit);
    return late;
}

// Waits for whole vertical blanks, then sleeps the rest of the way to the target. Unlike
// GR_Display_PaceFrame, the first frame counts from now and so gets a full period. The answer has
// the same meaning: true is late.
bool GR_Display_PaceFrameVBlank()
{
    GRDisplayState& d = g_GRDisplay;
    if (d.timingMethod == TimingMethod::Unpaced)
        return true;
    Pacing& p = s_pacing;
    const float blank = 1000000.0f / d.refreshRate;
    const int64_t now = Timing_GetMicroseconds();
    if (p.lastFrameTime == -1)
        p.lastFrameTime = now;
    p.previousFrameTime = p.lastFrameTime;

    const int64_t whole = int64_t(1000000.0f / float(d.targetFps));
    int64_t target = p.lastFrameTime + p.correction + whole;
    int64_t adjust = 0, blankTarget = 0;
    if (d.swapInterval > 0 && p.vblankReference >= 0) {
        // Steers the target towards the middle between two blanks, an eighth of the error at a
        // time, so that small jitter does not push it across a blank. At 60 Hz a target 2000 us
        // after a blank is moved by (8333 - 2000) / 8 = 791 us. blankTarget is the last blank at
        // or before the unsteered target.
        const float delta = float(target - p.vblankReference);
        const int64_t k = int64_t(delta / blank);
        blankTarget = int64_t(float(p.vblankReference) + float(k) * blank);
        const int64_t offset = int64_t(delta - float(k) * blank);
        adjust = int64_t((blank * 0.5f - float(offset)) * 0.125f);
        target += adjust;
    }

    bool late;
    if (g_DisplayResetPending == 1) {
        late = false;
    } else if (!d.frameLimiterOn) {
        late = true;
    } else {
        // Counts the blanks that fit with a tenth of a blank to spare: 33333 us left at 60 Hz
        // gives (33333 - 1666) / 16667, so one blank, and the sleep covers the rest. With none
        // fitting, a known blank still ahead by more than the margin is waited for. A target
        // already past waits for nothing.
        const int64_t margin = int64_t(blank * 0.1f);
        int32_t n = int32_t(float(target - margin - now) / blank);
        if (n == 0 && blankTarget > 0 && now < blankTarget - margin)
            n = 1;
        GR_Display_WaitVBlanks(n);
        const int64_t after = Timing_GetMicroseconds();
        if (after < target) {
            // One wait is capped at a second, and the installed work may use up part of it before
            // the sleep.
            int64_t rest = std::min<int64_t>(target - after, 1000000);
            if (s_frameWaitWork)
                rest = s_frameWaitWork(rest);
            Timing_Sleep(rest, true);
            late = false;
        } else {
            late = true;
        }
    }
    p.lastFrameTime = Timing_GetMicroseconds();
    // This is the steered target less the real end, held within one frame period.
    p.correction = std::clamp(p.previousFrameTime + p.correction - p.lastFrameTime + adjust + whole, -whole, whole);
    return late;
}

// Waits for count blanks and times each one. The answer is true on each path; trouble is reported
// through sleepFallback, not through the result.
bool GR_Display_WaitVBlanks(int32_t count)
{
    if (count <= 0)
        return true;
    const float blank = 1000000.0f / g_GRDisplay.refreshRate;
    const float limit = blank * 1.1f;
    IDXGIOutput* output = ContainingOutput();
    Pacing& p = s_pacing;
    if (!output) {
        g_OutputConsole.Output("Vsync timing not supported in this output configuration - reverting to sleep-based "
                               "timing\n");
        GR_Display_ResetVBlankRing();
        g_GRDisplay.sleepFallback = true;
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int64_t start = Timing_GetMicroseconds();
        HRESULT hr = output->WaitForVBlank();
        const int64_t took = Timing_GetMicroseconds() - start;
        if (FAILED(hr)) {
            g_OutputConsole.Output("Error 0x%08x waiting for vblank\n", unsigned(hr));
            ++p.outOfBounds;
        }
        const int32_t next = (p.head + 1) % kRingSize;
        // The ring is full: the oldest wait leaves, and its share of the out-of-bounds count with
        // it.
        if (next == p.tail) {
            if (float(p.ring[p.tail]) > limit)
                --p.outOfBounds;
            p.tail = (p.tail + 1) % kRingSize;
        }
        p.ring[p.head] = took;
        if (float(took) > limit)
            ++p.outOfBounds;
        p.head = next;
        // Ten long or failed waits give up on blank timing. sleepFallback then sends
        // GR_Display_Present down its present-only path until Flip sees another monitor.
        if (p.outOfBounds >= 10) {
            g_OutputConsole.Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
            g_GRDisplay.sleepFallback = true;
            GR_Display_ResetVBlankRing();
        }
    }
    output->Release();
    return true;
}

// Answers the measured time between presents in microseconds, or -1 when there is no measurement
// to use. It also sets the blank reference that GR_Display_PaceFrameVBlank steers by.
int64_t GR_Display_GetFrameStats()
{
    GRDisplayState& d = g_GRDisplay;
    if (d.timingMethod != TimingMethod::VBlank || d.sleepFallback || !g_SwapChain)
        return -1;
    DXGI_FRAME_STATISTICS stats{};
    if (FAILED(g_SwapChain->GetFrameStatistics(&stats)))
        return -1;
    Pacing& p = s_pacing;
    if (int32_t(stats.PresentCount) != p.lastPresentCount && stats.SyncQPCTime > p.lastStatsTime) {
        // The first sample has nothing to be compared with, so the target rate stands in for a
        // measurement.
        if (p.lastStatsTime == -1) {
            p.framePeriod = int64_t(1000000.0f / float(d.targetFps));
        } else {
            const int64_t frequency = Timing_GetPerformanceFrequency();
            if (frequency == 0 || stats.SyncQPCTime <= 0)
                return -1;
            if (p.lastStatsTime > 0) {
                // Several presents may lie between two samples: 500000 ticks at 10 MHz over 3
                // presents is 50000 / 3 = 16666 us.
                const int64_t presents = int64_t(stats.PresentCount) - p.lastPresentCount;
                if (presents != 0)
                    p.framePeriod = (stats.SyncQPCTime - p.lastStatsTime) * 1000000 / frequency / presents;
                // Brings the blank's tick count onto the microsecond clock the pacing compares it
                // with.
                p.vblankReference = (stats.SyncQPCTime - Timing_GetBaseCount()) * 1000000 / frequency;
            }
        }
        p.lastStatsTime = stats.SyncQPCTime;
        p.lastPresentCount = int32_t(stats.PresentCount);
    }
    return d.swapInterval > 0 ? p.framePeriod : -1;
}

void GR_Display_ResetFrameStats()
{
    s_pacing.lastStatsTime = -1;
    s_pacing.lastPresentCount = -1;
    s_pacing.framePeriod = 0;
}

void GR_Display_ResetVBlankRing()
{
    // The count describes the ring's entries, so both go together; the old times may stay, as head
    // == tail hides them.
    s_pacing.outOfBounds = 0;
    s_pacing.head = 0;
    s_pacing.tail = 0;
}

void GR_Display_ResetPacing() { s_pacing = Pacing{}; }

void GR_SetFrameWaitWork(GRFrameWaitWork work) { s_frameWaitWork = work; }
