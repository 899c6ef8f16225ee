// The device frame and the display state the frame loop paces by. Until the
// device layer exists the frame calls are recorded (Base_CallLog) and the
// present only stamps its time. Main thread only.
#pragma once

#include <cstdint>

struct GRDisplayState {
    int32_t timingMethod = 1;     // 0..3; 2 never waits
    bool vsync = false;
    float refreshRate = 60.0f;    // Hz
    int32_t swapInterval = 0;     // chosen by the frame loop, used by the present
    bool sleepFallback = false;   // vsync waits ran out of bounds: sleep-based timing
    int64_t frameInterval = -1;   // swap chain's frame interval (us) while its sync method is active
    int64_t lastPresentStamp = 0; // clock of the last present
    bool virtualRefresh = true;   // the null device's present waits for a virtual refresh
};
extern GRDisplayState g_GRDisplay;

void GR_BeginFrame();
// Ends the device frame; presents (and stamps the present time) when asked.
// With a swap interval the present waits for the next virtual refresh.
void GR_EndFrame(bool present);
void GR_ApplyWindowSize();
void GR_ResetAfterDeviceChange();
// The swap chain's frame interval in microseconds, or -1.
int64_t GR_Display_GetFrameStats();

class RenderStateManager {
public:
    // Re-applies every render state at the start of a frame body.
    static void ApplyAllStates();
    // Push and pop the GPU state stack (Graphics_Device.cpp).
    static void SaveStates();
    static void RestoreStates();
    // Every render state back to its default (game end; Draw_Room.cpp).
    static void Init();
};
