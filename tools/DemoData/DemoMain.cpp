// The demo's executable: the runner with the demo's own native code.
#include "DemoGame.h"

#include "Files/Runner/Runner_Form.h"
#include "Shim/Process/Process.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"
#include "debug_overlay_impl/DebugOverlay_Backend.h"
#include "debug_overlay_windows/DebugOverlayWindows.h"

int main(int argc, char** argv)
{
    Shim_SetCommandLineArgs(argc, argv);
    Runner_SetCompiledLinkInit(DemoGame::LinkInit);
    Win_InstallDefaultSteps();
    DebugOverlayImpl_InstallBackends();
    DebugOverlayWindows_Install();
    // The command line argument is null because the arguments were already handed over through the
    // shim. The setup calls come first, since the runner has control from here until it returns
    // the exit code.
    return WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, 1);
}
