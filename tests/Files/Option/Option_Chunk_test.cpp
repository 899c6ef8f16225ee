/*
 * Checks how an OPTN chunk becomes the runner's global options: the flags, the window colour, the
 * named constants and the settings that special constants or flag bits drive. The cases mostly
 * build a small image with MakeOptn, pass it through the fixture's Load and read the globals back.
 * Those globals outlive a test, so SetUp and TearDown return them to known values, while error
 * reports gather in a shared list. The last test loads a whole game from memory instead, to see
 * the command line act on both the header and the option chunk.
 */
#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Constants = std::vector<std::pair<std::string, std::string>>;

// A game data image with one OPTN chunk.
std::vector<uint8_t> MakeOptn(int32_t marker, uint32_t version, uint64_t flags, uint32_t colour,
                              const Constants& constants)
{
    DataWriter w;
    DataWriter::Options options;
    options.marker = marker;
    options.version = version;
    options.flags = flags;
    options.windowColour = colour;
    options.constants = constants;
    w.WriteOPTN(options);
    return w.Finish();
}

// A function-local static, because the error hook is a lambda without captures and so cannot reach
// a fixture member.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

class OptnTest : public ::testing::Test {
protected:
    // The old hook and sleep margin are saved before a test can change them; a chunk may overwrite
    // the margin through "@@SleepMargin".
    void SetUp() override
    {
        Reports().clear();
        m_hook = Error_SetHook([](const char* text) { Reports().emplace_back(text); });
        m_margin = Timing_GetSleepMargin();
        Option_SetInAWindow(false);
        Platform_SetWallpaper(false);
        Runner_InstallOptionAppliers();
        Runner_SetBuiltinRegistrar([] {});  // no built-ins are named
        Option_Reset();
    }
    // Loading pushes values into the timing, graphics, drawing and audio settings as well, so
    // these are put back one by one for the tests that follow.
    void TearDown() override
    {
        Error_SetHook(m_hook);
        Timing_SetSleepMargin(m_margin);
        Graphics_API_SetPrimitiveOffsets(1.0f, 1.0f);
        Draw_SetColour(0xffffff);
        Option_SetInAWindow(false);
        Audio_SetThrowOnError(true);
        Option_Reset();
    }
    // Passes two ranges to the loader: the chunk body for its fields, and the whole image because
    // the offsets of constant texts are checked against the image's end. The body pointer points
    // into the image, which must therefore outlive the call.
    bool Load(const std::vector<uint8_t>& image)
    {
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "OPTN", &body, &length));
        return Option_LoadOPTNChunk(body, length, image.data(), image.size());
    }
    ErrorHook m_hook = nullptr;
    int32_t m_margin = 0;
};

TEST_F(OptnTest, ResetDefaults)
{
    // Both values start away from their defaults, so the checks below pass only if the reset
    // really writes them.
    Code_SetGameOptionFlags(~0ull);
    Code_SetErrorBoxes(false);
    Option_Reset();
    EXPECT_EQ(g_GameOptionFlags, GAME_OPTION_SHOW_CURSOR | GAME_OPTION_WINDOW_BIT9);
    EXPECT_TRUE(g_ErrorBoxesEnabled);
    EXPECT_EQ(g_WindowColour, 0xffffffu);
    EXPECT_EQ(g_OptionConstantCount, 0);
}

TEST_F(OptnTest, FlagsColourAndConstants)
{
    const uint64_t flags = GAME_OPTION_FULLSCREEN | GAME_OPTION_PRIMITIVE_OFFSETS | (1ull << 33);
    const Constants constants = {{"@@SleepMargin", "-5"},  {"@@DrawColour", "0x0000FF"}, {"@@VersionMajor", "3"},
                                 {"@@VersionRevision", "7"}, {"Custom", "value"},           {"Other", "x y"}};
    ASSERT_TRUE(Load(MakeOptn(-1, 2, flags, 0x123456, constants)));
    // The flags arrive unchanged because SetUp turned the in-a-window setting off; with it on, the
    // full screen bit would be cleared.
    EXPECT_EQ(g_GameOptionFlags, flags);
    EXPECT_EQ(GR_Window_GetColour(), 0x123456u);
    EXPECT_EQ(Timing_GetSleepMargin(), -5);  // no clamp: it overrides every earlier source
    EXPECT_EQ(g_DefaultDrawColour, 0xFFu);   // red in 0xBBGGRR
    EXPECT_EQ(Draw_GetColour(), 0xFFu);
    EXPECT_EQ(g_GameVersion[0], 3);
    EXPECT_EQ(g_GameVersion[3], 7);
    EXPECT_FLOAT_EQ(Graphics_API_GetPrimitiveOffsetX(), 1.0f);
    EXPECT_FALSE(Audio_GetThrowOnError());  // bit 33 keeps audio errors as warnings
    // Of the six constants, the four starting with "@@" are used up as settings, which leaves
    // "Custom" at index 0 and "Other" at index 1.
    ASSERT_EQ(g_OptionConstantCount, 2);
    EXPECT_STREQ(g_pOptionConstantNames[0], "Custom");
    EXPECT_STREQ(g_pOptionConstantValues[1], "x y");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(OptnTest, DrawColourInCNotation)
{
    // The prefix picks the base: "010" is octal and gives 8, "0x00FF00" is hexadecimal. Text that
    // is no number gives 0 and replaces the 8 of the case before.
    const std::pair<const char*, uint32_t> cases[] = {{"255", 255}, {"0x00FF00", 0xFF00}, {"010", 8}, {"junk", 0}};
    for (const auto& [text, expected] : cases) {
        ASSERT_TRUE(Load(MakeOptn(-1, 2, 0, 0, {{"@@DrawColour", text}}))) << text;
        EXPECT_EQ(g_DefaultDrawColour, expected) << text;
    }
}

TEST_F(OptnTest, InAWindowClearsFullScreenAndOffsetsFollowBit35)
{
    Option_SetInAWindow(true);
    // Starts at false so that the load has something to change: with bit 33 clear in the chunk,
    // throwing on audio errors must be switched back on.
    Audio_SetThrowOnError(false);
    ASSERT_TRUE(Load(MakeOptn(-1, 2, GAME_OPTION_FULLSCREEN | GAME_OPTION_SHOW_CURSOR, 0, {})));
    EXPECT_EQ(g_GameOptionFlags, GAME_OPTION_SHOW_CURSOR);
    EXPECT_TRUE(Audio_GetThrowOnError());
    EXPECT_FLOAT_EQ(Graphics_API_GetPrimitiveOffsetX(), 0.0f);
    EXPECT_FLOAT_EQ(Graphics_API_GetPrimitiveOffsetY(), 0.0f);
}

TEST_F(OptnTest, OtherLayoutsReadNothing)
{
    struct Case {
        int32_t marker;
        uint32_t version;
        bool result;
    };
    // A marker other than -1 is accepted but skipped, so the load returns true; marker -1 with a
    // version other than 2 fails. Either way the chunk's flags, here all ones, must not reach the
    // globals.
    const Case cases[] = {{0, 2, true}, {5, 2, true}, {-1, 1, false}, {-1, 3, false}};
    for (const Case& c : cases) {
        Option_Reset();
        EXPECT_EQ(Load(MakeOptn(c.marker, c.version, ~0ull, 0, {{"@@DrawColour", "1"}})), c.result);
        EXPECT_EQ(g_GameOptionFlags, GAME_OPTION_SHOW_CURSOR | GAME_OPTION_WINDOW_BIT9);
    }
}

TEST_F(OptnTest, MalformedBodiesFailWithoutApplyingAnything)
{
    std::vector<uint8_t> image = MakeOptn(-1, 2, GAME_OPTION_FULLSCREEN, 0, {{"@@DrawColour", "1"}, {"a", "b"}});
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "OPTN", &body, &length));
    // Kept as an offset rather than a pointer, so the same place can be found in the copies
    // damaged below.
    const size_t bodyAt = static_cast<size_t>(body - image.data());

    // A constant count past the body's end.
    std::vector<uint8_t> bigCount = image;
    // The count sits at 0x3C in little-endian order, so this turns 2 constants into 255, far more
    // than the body holds.
    bigCount[bodyAt + 0x3C] = 0xFF;
    EXPECT_FALSE(Option_LoadOPTNChunk(bigCount.data() + bodyAt, length, bigCount.data(), bigCount.size()));
    // A text offset past the image's end.
    std::vector<uint8_t> badText = image;
    // The constant entries start at 0x40. Setting the two low bytes of an offset to 0xFF makes it
    // at least 65535, beyond this small image.
    badText[bodyAt + 0x40 + 12] = 0xFF;
    badText[bodyAt + 0x40 + 13] = 0xFF;
    EXPECT_FALSE(Option_LoadOPTNChunk(badText.data() + bodyAt, length, badText.data(), badText.size()));
    // A body shorter than its header, and one lying outside the image.
    EXPECT_FALSE(Option_LoadOPTNChunk(body, 0x20, image.data(), image.size()));
    EXPECT_FALSE(Option_LoadOPTNChunk(body, length + 4096, image.data(), image.size()));

    // Four failed loads give exactly one report each.
    EXPECT_EQ(Reports().size(), 4u);
    // The chunk asks for full screen in a readable header, yet the defaults remain: a failure in
    // the constants must also hold back the flags.
    EXPECT_EQ(g_GameOptionFlags, GAME_OPTION_SHOW_CURSOR | GAME_OPTION_WINDOW_BIT9);
    EXPECT_EQ(g_OptionConstantCount, 0);
    EXPECT_NE(Reports()[0].find("OPTN chunk at offset"), std::string::npos);
}

TEST_F(OptnTest, InAWindowClearsFullScreenInBothPasses)
{
    DataWriter w;
    DataWriter::Header header;
    header.optionFlags = GAME_HEADER_FULLSCREEN;
    w.WriteGEN8(header);
    DataWriter::Options options;
    options.flags = GAME_OPTION_FULLSCREEN;
    w.WriteOPTN(options);
    const std::vector<uint8_t> image = w.Finish();
    // An exit hook that does nothing stands in during the loads; the earlier one is put back at
    // the end.
    const RunnerExitHook oldExit = Runner_SetExitHook([](int) {});

    struct Case {
        const char* commandLine;
        bool fullScreen;
    };
    for (const Case& c : {Case{"-inawindow", false}, Case{"", true}}) {
        // The line has to be parsed before the load, which consults the in-a-window setting while
        // it reads the flags. The empty second line clears that setting again, so full screen
        // survives in both places.
        Runner_ParseCommandLine(c.commandLine);
        ASSERT_TRUE(Runner_GameLoadFromMemory(image.data(), image.size(), true)) << c.commandLine;
        EXPECT_EQ((g_GameHeader.optionFlags & GAME_HEADER_FULLSCREEN) != 0, c.fullScreen) << c.commandLine;
        EXPECT_EQ((g_GameOptionFlags & GAME_OPTION_FULLSCREEN) != 0, c.fullScreen) << c.commandLine;
        Game_FreeData();
    }
    Runner_SetExitHook(oldExit);
}

}  // namespace
