#include "Files/Graphics/Graphics_Frame.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Graphics/Graphics_Timing.h"
#include "Files/Support/Support_Timing.h"

#include <algorithm>

GRDisplayState g_GRDisplay;

namespace {

// The null device has no display to wait on: a present with a swap interval
// waits for the next tick of a virtual refresh at the display's rate, as a
// vertical-sync present would.
int64_t s_lastRefresh = 0;

void WaitForRefresh(const GRDisplayState& display)
{
    if (!display.virtualRefresh || display.swapInterval <= 0 || !(display.refreshRate > 0.0f))
        return;
    const double period = std::clamp(1000000.0 / display.refreshRate, 1000.0, 1000000.0) * display.swapInterval;
    const int64_t interval = static_cast<int64_t>(std::min(period, 1000000.0));
    const int64_t now = Timing_GetMicroseconds();
    const int64_t next = s_lastRefresh + interval;
    // A missed refresh starts the grid again from now.
    if (next <= now || next - now > interval) {
        s_lastRefresh = now;
        return;
    }
    Timing_SleepFor(next - now, true);
    s_lastRefresh = next;
}

}  // namespace

void GR_BeginFrame() { CallLog_Record("GR_BeginFrame"); }

void GR_EndFrame(bool present)
{
    CallLog_Record(present ? "GR_EndFrame(present)" : "GR_EndFrame");
    if (!present)
        return;
    WaitForRefresh(g_GRDisplay);
    g_GRDisplay.lastPresentStamp = Timing_GetMicroseconds();
}

void GR_ApplyWindowSize() { CallLog_Record("GR_ApplyWindowSize"); }

void GR_ResetAfterDeviceChange() { CallLog_Record("GR_ResetAfterDeviceChange"); }

int64_t GR_Display_GetFrameStats() { return g_GRDisplay.frameInterval; }

void RenderStateManager::ApplyAllStates() { CallLog_Record("RenderStateManager::ApplyAllStates"); }
