// The command line over any text: tokenised, then parsed into the
// settings, and the argument list read back. A line that sends the consoles
// elsewhere ("-output", "-debugoutput", "-outputdebugstring") is only
// tokenised: a later line of the same parse would append to a file the
// input names, or print on the fuzzer's own standard error.
#include "FuzzQuiet.h"
#include "Files/Base/Base_Console.h"
#include "Files/Option/Option_CommandLine.h"
#include "Platform/Platform_RunMode.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool RedirectsTheConsoles(const char* text)
{
    // Every token the parse will see, the empty ones of "" too.
    for (int32_t at = 0; text[at] != 0;) {
        at = Runner_NextCommandLineToken(at, text);
        const char* token = Option_CurrentCommandLineToken();
        for (const char* option : {"-output", "-debugoutput", "-outputdebugstring"})
            if (std::strcmp(token, option) == 0)
                return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Quiet();
    if (size > (1u << 16))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CommandLine_ClearArguments();
    if (!RedirectsTheConsoles(text.c_str()))
        Runner_ParseCommandLine(text.c_str());
    for (int32_t i = 0; i < CommandLine_GetArgumentCount(); ++i)
        if (std::strlen(CommandLine_GetArgument(i)) >= COMMAND_LINE_TOKEN_SIZE)
            __builtin_trap();
    // The next input starts from the settings of a fresh start.
    CommandLine_ClearArguments();
    Option_ResetState();
    Console_SetOptionFile(0, nullptr);
    Console_SetOptionFile(1, nullptr);
    Console_SetStartupConsole(&g_DummyConsole);
    Console_SetOutputDebugString(false);
    Platform_SetHeadless(false);
    Platform_SetWallpaper(false);
    return 0;
}
