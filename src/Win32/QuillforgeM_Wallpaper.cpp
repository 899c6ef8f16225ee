// The frame timer of the desktop-mouse wallpaper mode: frames run in its
// completion routine while the entry routine waits for input. Without a
// timer (every mode but that one) arming does nothing.
#include "Win32/QuillforgeM.h"

#include "Files/Base/Base_Console.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Kernel/Kernel.h"

void Win_ArmFrameTimer()
{
    if (g_hFrameTimer == nullptr)
        return;
    int64_t rate = int64_t(g_MainFrameClock.GetFps());
    if (rate <= 0)
        rate = 60;  // a clock without a rate yet: the default frame rate
    LARGE_INTEGER due;
    due.QuadPart = -(10000000 / rate);
    if (!SetWaitableTimer(g_hFrameTimer, &due, 0, Win_FrameTimerApc, nullptr, FALSE))
        g_OutputConsole.Output("Unable to setup timer %08x\n", GetLastError());
}

void Win_FrameTimerApc(void*, DWORD, DWORD)
{
    Run_MainLoopStep();
    Win_ArmFrameTimer();
}
