/*
 * Drives the command line parser and checks the tokens it stores, the globals its switches set and
 * how those switches rank against keys in options.ini. A test typically parses one line and then
 * reads the globals or the argument list. As parsing leaves its results in process-wide state, the
 * fixture clears the file names and flags first and restores the sleep margin and startup console
 * afterwards. Console output goes to a shared string, which lets the banner be compared exactly.
 */
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Settings.h"
#include "Files/IO/IO_IniFile.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The keys as the runner reads them, through its view of the file.
void ReadIniRunnerKeys(const IniFile& ini)
{
    // The view is a local that is passed by address, so it is valid just for the call below.
    const OptionIniView view = Runner_OptionIniView(ini);
    Options_ReadIniRunnerKeys(&view);
}

// Static storage, since the console sink is a lambda without captures and needs a place to append
// to.
std::string& Captured()
{
    static std::string text;
    return text;
}

// Takes the address of the global so it can null it after freeing; a second call on the same slot
// then does nothing.
void FreeText(char** slot)
{
    if (*slot)
        MEM_FREE(*slot);
    *slot = nullptr;
}

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Captured().clear();
        Console_SetSink([](unsigned char, const char* text) { Captured() += text; });
        // Names left by an earlier test would change the outcome: a game that is already named
        // makes "-debug" have no effect.
        FreeText(&g_pGameFileName);
        FreeText(&g_pInputFile);
        FreeText(&g_pProfileDumpFile);
        Option_ResetState();
        DebugOverlay_SetCollapsedFlags(0);
        Platform_SetHeadless(false);
        Code_SetErrorBoxes(true);
        m_margin = Timing_GetSleepMargin();
        m_startup = g_pStartupConsole;
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Console_SetOptionFile(0, nullptr);
        Console_SetOptionFile(1, nullptr);
        Timing_SetSleepMargin(m_margin);
        Console_SetStartupConsole(m_startup);
        Platform_SetHeadless(false);
        Code_SetErrorBoxes(true);
        FreeText(&g_pGameFileName);
    }
    int32_t m_margin = 0;
    tagIConsole* m_startup = nullptr;
};

// A null command line is accepted and prints the banner alone. The whole captured output is
// compared, so an extra message would fail the test too.
TEST_F(CommandLineTest, BannerIsExact)
{
    Runner_ParseCommandLine(nullptr);
    EXPECT_EQ(Captured(),
              "\n***************************************\n *     Quillforge v2026.0.0.23    *\n"
              "***************************************\n");
}

TEST_F(CommandLineTest, QuotedGameIsOneTokenAndLaterDebugIsIgnored)
{
    // Gives four tokens: "runner", "-game", the path without its quotes, and "-debug". Because the
    // game is named by then, the last switch leaves debug mode off.
    Runner_ParseCommandLine("runner -game \"my games/data one.win\" -debug");
    ASSERT_NE(g_pGameFileName, nullptr);
    EXPECT_STREQ(g_pGameFileName, "my games/data one.win");
    EXPECT_FALSE(g_DebugMode);
    ASSERT_EQ(CommandLine_GetArgumentCount(), 4);
    EXPECT_STREQ(CommandLine_GetArgument(2), "my games/data one.win");
    // Index 4 is one past the end; this and a negative index return null instead of reading
    // outside the list.
    EXPECT_EQ(CommandLine_GetArgument(4), nullptr);
    EXPECT_EQ(CommandLine_GetArgument(-1), nullptr);

    // Without a game named first, "-debug" turns the debug flags on.
    FreeText(&g_pGameFileName);
    Runner_ParseCommandLine("runner -debug -game x.win");
    EXPECT_TRUE(g_DebugMode);
    EXPECT_EQ(DebugOverlay_Flags, DEBUG_OVERLAY_DEBUG_FLAGS);
    EXPECT_EQ(DebugOverlay_CollapsedFlags, DEBUG_OVERLAY_DEBUG_FLAGS);
    EXPECT_STREQ(g_pGameFileName, "x.win");
}

TEST_F(CommandLineTest, TokeniserSkipsControlCharactersAndKeepsQuotedBlanks)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Quotes may open in the middle of a token and do not end it: they only stop blanks from
    // splitting it. So "a b" followed directly by c is the one token a bc, an empty pair of quotes
    // makes an empty token, and a quote left open runs to the end of the text.
    const Case cases[] = {
        {"  a\tb\r\nc  ", {"a", "b", "c"}},
        {"\"a b\"c \"\" d", {"a bc", "", "d"}},
        {"x\"y \" z", {"xy ", "z"}},
        {"\"unterminated quote", {"unterminated quote"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        Runner_ParseCommandLine(c.text);
        std::vector<std::string> got;
        for (int32_t i = 0; i < CommandLine_GetArgumentCount(); ++i)
            got.emplace_back(CommandLine_GetArgument(i));
        EXPECT_EQ(got, c.tokens) << c.text;
    }
}

// 250 short tokens and one of 5000 characters make 251 arguments. Index 199 shows that entries
// past the first hundred are kept intact, and the long one is cut to the token size less one, for
// the terminator.
TEST_F(CommandLineTest, ArgumentListGrowsPastAHundredAndLongTokensAreCut)
{
    std::string text;
    for (int i = 0; i < 250; ++i)
        text += "t" + std::to_string(i) + " ";
    text += std::string(5000, 'L');
    Runner_ParseCommandLine(text.c_str());
    ASSERT_EQ(CommandLine_GetArgumentCount(), 251);
    EXPECT_STREQ(CommandLine_GetArgument(199), "t199");
    EXPECT_EQ(std::strlen(CommandLine_GetArgument(250)), static_cast<size_t>(COMMAND_LINE_TOKEN_SIZE - 1));
}

TEST_F(CommandLineTest, MonitorChoices)
{
    struct Case {
        const char* text;
        int32_t mode;
        int32_t number;
    };
    const Case cases[] = {
        {"-monitor 2", MONITOR_NUMBER, 2},
        {"-monitor main", MONITOR_MAIN, 0},
        {"-monitor span", MONITOR_SPAN, 0},
        {"-monitor Span", MONITOR_MAIN, 0},  // neither a keyword nor a number: unchanged
    };
    for (const Case& c : cases) {
        // Each case starts from the main monitor and number 0. Without this, the "Span" case could
        // not tell an unchanged mode from the one left by "span" just before it.
        Option_SetMonitorMode(MONITOR_MAIN);
        Option_SetMonitorNumber(0);
        Runner_ParseCommandLine(c.text);
        EXPECT_EQ(g_MonitorMode, c.mode) << c.text;
        EXPECT_EQ(g_MonitorNumber, c.number) << c.text;
    }
}

TEST_F(CommandLineTest, FlagsAndArguments)
{
    // Switches with values take the tokens after them: "-record" takes one, while "-profiledump"
    // takes the file name and then 30 as the interval. "-exit" stands last on purpose, with no
    // value to take.
    Runner_ParseCommandLine("-noaudio -inawindow -oldexec -noerrors -headless -record in.rec -profiledump p.txt 30 "
                            "-audiodebug -NOAUDIO -exit");
    EXPECT_TRUE(g_NoAudio);
    EXPECT_TRUE(g_InAWindow);
    EXPECT_FALSE(g_CodeExecutionEnabled);
    EXPECT_FALSE(g_ErrorBoxesEnabled);
    EXPECT_TRUE(g_Headless);
    EXPECT_TRUE(g_MiniDumps);
    EXPECT_TRUE(g_RecordInput);
    EXPECT_STREQ(g_pInputFile, "in.rec");
    EXPECT_STREQ(g_pProfileDumpFile, "p.txt");
    EXPECT_EQ(g_ProfileDumpInterval, 30);
    EXPECT_EQ(DebugOverlay_Flags, DEBUG_OVERLAY_AUDIO_FLAGS);

    // The next parse resets what the line owns; "-exit" without a value was dropped.
    Runner_ParseCommandLine("-debugoutput dbg.log");
    // None of these switches is on the second line, so their settings have to fall back to the
    // defaults instead of carrying over.
    EXPECT_FALSE(g_NoAudio);
    EXPECT_FALSE(g_InAWindow);
    EXPECT_TRUE(g_CodeExecutionEnabled);
    EXPECT_FALSE(g_RecordInput);
    EXPECT_EQ(g_pStartupConsole, &g_DebugOutputConsole);
}

TEST_F(CommandLineTest, SleepMarginPrecedence)
{
    const char kIni[] = "[Windows]\nSleepMargin=8\n";
    IniFile ini(kIni, sizeof kIni - 1);

    // 10 is neither the command line's 3 nor the file's 8, so the result shows which source wrote
    // last.
    Timing_SetSleepMargin(10);
    Runner_ParseCommandLine("-sleepmargin 3");
    ReadIniRunnerKeys(ini);
    EXPECT_EQ(Timing_GetSleepMargin(), 3);

    // Clearing this mark is what lets the file through: while it is set, the margin from the
    // command line wins over the ini key.
    Option_SetSleepMarginSet(false);
    Timing_SetSleepMargin(10);
    Runner_ParseCommandLine("");
    ReadIniRunnerKeys(ini);
    EXPECT_EQ(Timing_GetSleepMargin(), 8);

    const char kNegative[] = "[Windows]\nSleepMargin=-4\n";
    IniFile negative(kNegative, sizeof kNegative - 1);
    ReadIniRunnerKeys(negative);
    // A negative margin from the file is raised to 0, unlike the "@@SleepMargin" constant, which
    // keeps negative values.
    EXPECT_EQ(Timing_GetSleepMargin(), 0);

    Options_ReadIniRunnerKeys(nullptr);  // no options.ini: nothing read
    EXPECT_EQ(Timing_GetSleepMargin(), 0);
}

TEST(OptionTable, NamesInComparisonOrder)
{
    const char* const kGolden[] = {
        "-game", "-debug", "-trace", "-vmtrace", "-ext", "-noerrors", "-oldexec", "-noaudio", "-inawindow",
        "-minidump", "-fullminidump", "-outputdebugstring", "-minidumpdir", "-exit", "-dir", "-zrdebugpath",
        "-record", "-playback", "-software", "-intel", "-audiodebug", "-networkdebug", "-vanillaGFX", "-output",
        "-debugoutput", "-headless", "-profiledump", "-sleepmargin", "-multivb", "-novb", "-compresstextures",
        "-manualvsync", "-nodirectinput", "-runTest", "-wallpaper", "-jsonErrors", "-monitor",
        "-normalprocesspriority", "-debugserver",
    };
    // An assertion, because the loop below indexes kGolden by the table's own count and would run
    // off its end if the two differed.
    ASSERT_EQ(CommandLine_OptionCount(), static_cast<int32_t>(std::size(kGolden)));
    for (int32_t i = 0; i < CommandLine_OptionCount(); ++i)
        EXPECT_STREQ(CommandLine_OptionName(i), kGolden[i]);
}

}  // namespace
