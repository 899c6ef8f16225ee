// The decision after a game's shutdown: run the "-exit" game next in the
// same process, or end.
#include "Win32/QuillforgeM.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/IO/IO_Directory.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdio>

namespace {

// The restart command line is held in a text of this size.
constexpr size_t kRestartCommandLineBytes = 4096;

}  // namespace

void Runner_RestartCommandLine()
{
    if (g_pExitGameFile == nullptr || g_pExitGameFile[0] == 0)
        return;
    char line[kRestartCommandLineBytes];
    int n = std::snprintf(line, sizeof(line), "-game \"%s\"", g_pExitGameFile);
    if (n < 0 || size_t(n) >= sizeof(line)) {
        // A cut name would start some other file: end instead.
        g_DebugOutputConsole.Output("The -exit game name is too long; not restarting\n");
    } else {
        Win_SetCommandLine(line);
        g_RestartRequested = true;
    }
    // Used once.
    Option_SetExitGameFile(nullptr);
    // The next game's header sets these again.
    IO_ClearSavePrePend();
    Option_SetHeaderProjectName(nullptr);
    IO_SetProjectName(nullptr);
    Error_SetAborting(false);
}
