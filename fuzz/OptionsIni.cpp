// options.ini over any text as start-up reads it: the file parsed, then
// every key the runner and the game take from it (the pre-graphics
// libraries of each section are only named, never loaded).
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Settings.h"
#include "Files/IO/IO_IniFile.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Runner/Runner_Form.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool setup = [] {
        Error_SetHook([](const char*) {});
        Console_SetSink([](unsigned char, const char*) {});
        Options_SetPreGraphicsInitRoutine([](const char* file, const char* argument) {
            if (!file || !argument)
                __builtin_trap();
            (void)std::strlen(file);
            (void)std::strlen(argument);
        });
        return true;
    }();
    (void)setup;
    IniFile ini(reinterpret_cast<const char*>(data), size);
    const OptionIniView view = Runner_OptionIniView(ini);
    Options_ReadIniGameKeys(&view);
    // The next input starts from the settings of a fresh start.
    Option_ResetState();
    Code_SetScriptTrace(false);
    return 0;
}
