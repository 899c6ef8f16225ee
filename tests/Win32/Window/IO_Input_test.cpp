#include <gtest/gtest.h>

#include <string>

#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_State.h"

namespace {

// A fresh process starts with the first commit's copy of the frame state
// still due: take it, so that what the tests feed is what the next frame sees.
struct InputKeyboard : testing::Test {
    void SetUp() override
    {
        IO_Clear();
        IO_Update();
    }
};

void Type(std::u16string units)
{
    for (char16_t u : units)
        IO_OnChar(&u);
}

TEST_F(InputKeyboard, CharactersKeepSurrogateHalvesAndReadBackAsUtf8)
{
    struct Case {
        std::u16string units;
        std::string text;
        uint32_t lastChar;
        int32_t length;
    } cases[] = {
        {u"ab", "ab", 'b', 2},
        {u"a\xE9", "a\xC3\xA9", 0xE9, 2},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", 0xDE00, 2},  // two entries, one character read back
        {std::u16string(u"x") + char16_t(0xDE00), "x\xEF\xBF\xBD", 0xDE00, 2},  // a lone half reads as U+FFFD
        {u"ab\bc", "ac", 'c', 2},  // Backspace removes the last character
        {u"a\tb\r", "ab", '\r', 2},  // Tab and Enter are not added
    };
    for (const Case& c : cases) {
        IO_Clear();
        Type(c.units);
        IO_Update();
        EXPECT_EQ(IO_GetKeyboardString(), c.text);
        EXPECT_EQ(IO_GetLastChar(), c.lastChar);
        EXPECT_EQ(g_IOInput.keyboardStringLength, c.length);
    }
}

TEST_F(InputKeyboard, RepeatsAndOutOfRangeCodes)
{
    IO_Clear();
    IO_Update();
    uint32_t key = 'K';
    IO_OnKeyDown(&key, 0, false);
    IO_Update();
    IO_OnKeyDown(&key, 0, true);  // auto-repeat of a held key: no new press
    IO_Update();
    EXPECT_FALSE(IO_KeyPressed('K'));
    EXPECT_TRUE(IO_KeyDown('K'));
    IO_OnKeyUp(&key, 0);
    IO_Update();
    EXPECT_TRUE(IO_KeyReleased('K'));
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    uint32_t big = 300;
    IO_OnKeyDown(&big, 0, false);  // out of range: ignored
    IO_OnKeyDown(nullptr, 0, false);
    IO_OnMouseDown(9, 0, 0);  // no such button
    IO_ClearMouseDevice(42);
    IO_Update();
    EXPECT_EQ(IO_GetLastKey(), int32_t('K'));
    EXPECT_FALSE(IO_MouseButtonDown(9, 0));
}

}  // namespace

namespace {

// What arrives between start and the first frame reaches that frame.
TEST(InputStart, InputBeforeTheFirstFrameReachesIt)
{
    Input_ResetState();  // as a fresh process has it, whatever ran before
    const uint32_t key = 'Q';
    const char16_t unit = u'q';
    struct Case {
        const char* name;
        void (*feed)(const uint32_t*, const char16_t*);
        bool (*seen)();
    } cases[] = {
        {"key press", [](const uint32_t* k, const char16_t*) { IO_OnKeyDown(k, 0, false); },
         [] { return IO_KeyPressed('Q') && IO_KeyDown('Q'); }},
        {"typed character", [](const uint32_t*, const char16_t* u) { IO_OnChar(u); },
         [] { return std::string(IO_GetKeyboardString()) == "q"; }},
        {"mouse button", [](const uint32_t*, const char16_t*) { IO_OnMouseDown(2, 1, 1); },
         [] { return IO_MouseButtonPressed(2, 0); }},
        {"wheel", [](const uint32_t*, const char16_t*) { IO_OnWheelUp(0, 0, 0); },
         [] { return IO_MouseWheelUp(0); }},
    };
    for (const Case& c : cases) {
        IO_Clear();
        IO_Update();
        IO_SetKeyboardString("");
        Input_SetPendingSync(true);  // as the process starts
        c.feed(&key, &unit);
        IO_Update();
        EXPECT_TRUE(c.seen()) << c.name;
        EXPECT_FALSE(g_IOPending.sync) << c.name;
    }
    IO_Clear();
    IO_Update();
}

}  // namespace
