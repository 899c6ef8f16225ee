// The shipped table of the routines the entry routine runs.
#include "Win32/QuillforgeM_Steps.h"

#include "Files/Input/Input_State.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Run/Run_GameEnd.h"
#include "Files/Run/Run_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Win32/Quillforge.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Functions.h"
#include "Win32/QuillforgeM_Window.h"

namespace {

WinMainSteps Defaults()
{
    WinMainSteps steps{};
    steps.parseCommandLine = Runner_ParseCommandLine;
    steps.earlyInit = Runner_EarlyInit;
    steps.startUp = Runner_StartUp;
    steps.mainLoopStep = Run_MainLoopStep;
    steps.gameEnd = Run_GameEnd;
    steps.endRun = Runner_EndRun;
    steps.audioQuit = Audio_Quit;
    steps.shutdown = Runner_Shutdown;
    steps.restartCommandLine = Runner_RestartCommandLine;
    steps.releaseGameGlobals = Runner_ReleaseGameGlobals;
    steps.armFrameTimer = Win_ArmFrameTimer;
    steps.mainWindow = Win_GetMainWindow;
    steps.handleRunnerMessage = [](uint32_t message, uint64_t wParam, int64_t lParam) {
        Win_HandleRunnerMessage(message, wParam, uint64_t(lParam));
    };
    steps.snapshotInput = Input_TakeInputSnapshot;
    return steps;
}

}  // namespace

void Win_InstallDefaultSteps()
{
    Win_Steps() = Defaults();
    // The master reaches every family of built-ins, so it lives here; the
    // loader calls it when it reads the header.
    Runner_SetBuiltinRegistrar(InitQFLFunctions);
}
