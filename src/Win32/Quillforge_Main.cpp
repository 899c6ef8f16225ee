// The process entry: hands the arguments to the command-line stand-in,
// announces the game's native code and runs the entry routine.
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Math.h"
#include "Files/Runner/Runner_Form.h"
#include "Shim/Process/Process.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"
#include "debug_overlay_impl/DebugOverlay_Backend.h"
#include "debug_overlay_windows/DebugOverlayWindows.h"
#include "game/Game_Compiled.h"

int main(int argc, char** argv)
{
    Shim_SetCommandLineArgs(argc, argv);
    // The game's native code, built into this executable.
    Runner_SetCompiledLinkInit(CompiledLink_Init);
    // What the game's compiled code takes from the variable and math families.
    static const qfl::GameServices services = {Variable_BuiltinGet, &MathEpsilon, Variable_GetOnValueOrId,
                                                   Variable_BuiltinSet};
    qfl::SetServices(&services);
    Win_InstallDefaultSteps();
    // The debug overlay draws with the engine's own ImGui back ends.
    DebugOverlayImpl_InstallBackends();
    // Its windows, and the update's queue for the debug views' buttons.
    DebugOverlayWindows_Install();
    return WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, 1);
}
