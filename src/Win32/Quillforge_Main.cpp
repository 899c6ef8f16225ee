// The process entry: hands the arguments to the command-line stand-in and
// runs the entry routine.
#include "Shim/Process/Process.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"

int main(int argc, char** argv)
{
    Shim_SetCommandLineArgs(argc, argv);
    Win_InstallDefaultSteps();
    return WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, 1);
}
