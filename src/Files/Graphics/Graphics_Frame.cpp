#include "Files/Graphics/Graphics_Frame.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Support/Support_Timing.h"

GRDisplayState g_GRDisplay;

void GR_BeginFrame() { CallLog_Record("GR_BeginFrame"); }

void GR_EndFrame(bool present)
{
    CallLog_Record(present ? "GR_EndFrame(present)" : "GR_EndFrame");
    if (present)
        g_GRDisplay.lastPresentStamp = Timing_GetMicroseconds();
}

void GR_ApplyWindowSize() { CallLog_Record("GR_ApplyWindowSize"); }

void GR_ResetAfterDeviceChange() { CallLog_Record("GR_ResetAfterDeviceChange"); }

int64_t GR_Display_GetFrameStats() { return g_GRDisplay.frameInterval; }

void RenderStateManager::ApplyAllStates() { CallLog_Record("RenderStateManager::ApplyAllStates"); }
