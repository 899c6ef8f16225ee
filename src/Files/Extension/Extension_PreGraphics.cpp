/*
 * Picks the first entry of a '|'-separated list that exists in the game folder, loads it as a
 * library and calls one function in it with a single text argument. The search ends at that entry,
 * so a failed load or a missing function does not fall through to later entries.
 */
#include "Files/Extension/Extension_PreGraphics.h"

#include "Files/Base/Base_Console.h"
#include "Files/Extension/Extension_Dll.h"
#include "Files/IO/IO_LoadSave.h"

#include <cstring>
#include <string>

namespace {

using PreGraphicsFunction = void (*)(const char* argument);

}  // namespace

void Extension_PreGraphicsInitFunction(const char* files, const char* function, const char* argument)
{
    const std::string list = files ? files : "";
    // For "a|b" the parts start at 0 and 2; start then becomes 4, past the size of 3, and the loop
    // ends. Empty parts, as in "a||b", are skipped.
    for (size_t start = 0; start <= list.size();) {
        const size_t bar = list.find('|', start);
        const size_t stop = bar == std::string::npos ? list.size() : bar;
        const std::string part = list.substr(start, stop - start);
        start = stop + 1;
        // Only the game folder: the save area is written by scripts and
        // downloads, so a library there is never loaded.
        if (part.empty() || !LoadSave_BundleFileExists(part.c_str()))
            continue;
        char path[DLL_PATH_SIZE];
        void* module = DLL_Load(part.c_str(), path);
        if (!module)
            return;
        int32_t convention = DLL_CONVENTION_PLAIN;
        const int32_t types[1] = {DLL_TYPE_TEXT};
        void* address = DLL_FindSymbol(module, function, &convention, 1, types);
        if (!address) {
            g_OutputConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", function, path,
                                   "1");
            return;
        }
        reinterpret_cast<PreGraphicsFunction>(address)(argument ? argument : "");
        return;
    }
    // Reached only when no entry was a file of the game folder.
    g_DebugOutputConsole.Output("Failed to initialized extension, tried files: %s.\n", list.c_str());
}

void Extension_PreGraphicsInit(const char* files, const char* argument)
{
    Extension_PreGraphicsInitFunction(files, "PreGraphicsInitialisation", argument);
}
