/*
 * Checks how options.ini values are interpreted and which globals they reach. The text of an ini
 * file is parsed from memory, wrapped in the runner's view and handed to one of two readers, one
 * for the game keys and one for the runner keys. The runner keys yield to settings marked as
 * already chosen on the command line. The results are globals, so the tests set a starting state
 * and reset it at the end.
 */
#include "Files/IO/IO_IniFile.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Files/Runner/Runner_Form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The keys as the runner reads them, through its view of the file.
void ReadIniRunnerKeys(const IniFile& ini)
{
    const OptionIniView view = Runner_OptionIniView(ini);
    Options_ReadIniRunnerKeys(&view);
}

// Same route as above, but into the reader for the game keys.
void ReadIniGameKeys(const IniFile& ini)
{
    const OptionIniView view = Runner_OptionIniView(ini);
    Options_ReadIniGameKeys(&view);
}

TEST(OptionsIni, BooleanRule)
{
    struct Case {
        const char* value;
        bool expected;
    };
    // Only the exact spelling "True" or a non-zero number counts as true. Length matters as well:
    // "12345" is accepted, "123456" is not. A missing value, passed as null, is false.
    const Case cases[] = {
        {"True", true}, {"1", true}, {"-2", true}, {"12345", true}, {"yes", false}, {"true", false},
        {"TRUE", false}, {"0", false}, {"123456", false}, {"", false}, {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Options_IniBool(c.value), c.expected) << (c.value ? c.value : "(null)");
}

TEST(OptionsIni, DefaultKeys)
{
    struct Case {
        const char* debug;
        bool expected;
    };
    const Case cases[] = {{"True", true}, {"1", true}, {"yes", false}};
    for (const Case& c : cases) {
        // The "yes" case follows two that switch debug on, so mode and overlay flags must start
        // from off for its result to mean anything.
        Option_SetDebugMode(false);
        DebugOverlay_SetFlags(0);
        const std::string text = std::string("[DEFAULT]\nDebug=") + c.debug +
                                 "\nOrientLandscape=true\nOrientPortrait=True\nTrace=1\n";
        IniFile ini(text.data(), text.size());
        ReadIniGameKeys(ini);
        EXPECT_EQ(g_DebugMode, c.expected) << c.debug;
        EXPECT_EQ(DebugOverlay_Flags, c.expected ? DEBUG_OVERLAY_DEBUG_FLAGS : 0u) << c.debug;
        // The lower-case "true" in the text does not count, while "True" on the next key does.
        EXPECT_FALSE(g_OrientLandscape);
        EXPECT_TRUE(g_OrientPortrait);
        EXPECT_TRUE(g_ScriptTrace);
    }
    Option_ResetState();
    Code_SetScriptTrace(false);
    DebugOverlay_SetFlags(0);
}

// Lets the captureless lambda below record its calls.
std::vector<std::string>& PreGraphicsCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

TEST(OptionsIni, RunnerKeysHonourTheCommandLine)
{
    PreGraphicsCalls().clear();
    const PreGraphicsInitRoutine old = Options_SetPreGraphicsInitRoutine(
        [](const char* file, const char* arg) { PreGraphicsCalls().push_back(std::string(file) + "|" + arg); });
    const char kText[] = "[First]\nPreGraphicsInitFile=libone.so\nPreGraphicsInitArg=abc\n"
                         "[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=1\n"
                         "[Second]\nPreGraphicsInitArg=ignored\n"
                         "[Third]\nPreGraphicsInitFile=libtwo.so\n";
    IniFile ini(kText, sizeof kText - 1);

    Option_ResetState();  // the vertex buffer and sync methods at their defaults
    // With these marks set, the file's 2 and 1 must be ignored and the defaults stay.
    Option_SetVertexBufferMethodSet(true);
    Option_SetSyncMethodSet(true);
    Option_SetSleepMarginSet(true);
    ReadIniRunnerKeys(ini);
    EXPECT_EQ(g_VertexBufferMethod, 0);
    EXPECT_FALSE(g_AlternateSyncMethod);
    // The routine runs for a section that names a file, in file order. [Second] has an argument
    // but no file and makes no call; [Third] has no argument and passes an empty string.
    EXPECT_EQ(PreGraphicsCalls(), (std::vector<std::string>{"libone.so|abc", "libtwo.so|"}));

    Option_SetVertexBufferMethodSet(false);
    Option_SetSyncMethodSet(false);
    ReadIniRunnerKeys(ini);
    EXPECT_EQ(g_VertexBufferMethod, 2);
    EXPECT_TRUE(g_AlternateSyncMethod);

    const char kBad[] = "[Windows]\nVertexBufferMethod=3\n";
    IniFile bad(kBad, sizeof kBad - 1);
    ReadIniRunnerKeys(bad);
    // 3 is not an accepted method, so the 2 from the previous read stays in place.
    EXPECT_EQ(g_VertexBufferMethod, 2);

    Options_SetPreGraphicsInitRoutine(old);
    Option_ResetState();
}

}  // namespace
