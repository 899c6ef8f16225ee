#include <gtest/gtest.h>

#include <string>

#include "Files/IO/IO_Input.h"

namespace {

void Type(std::u16string units)
{
    for (char16_t u : units)
        IO_OnChar(&u);
}

TEST(InputKeyboard, CharactersJoinSurrogatesAndKeepTheLast1024)
{
    struct Case {
        std::u16string units;
        std::string text;
        uint32_t lastChar;
    } cases[] = {
        {u"ab", "ab", 'b'},
        {u"a\xE9", "a\xC3\xA9", 0xE9},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", 0x1F600},  // one character from a pair
        {std::u16string(u"x") + char16_t(0xDE00), "x", 'x'},  // a lone low half is dropped
        {u"ab\bc", "ac", 'c'},  // Backspace removes the last character
    };
    for (const Case& c : cases) {
        std::u16string wipe(1100, u'\b');
        Type(wipe);
        Type(c.units);
        EXPECT_EQ(IO_GetKeyboardString(), c.text);
        EXPECT_EQ(IO_GetLastChar(), c.lastChar);
    }
    Type(std::u16string(1100, u'\b'));
    Type(std::u16string(1023, u'a') + u"bc");
    std::string text = IO_GetKeyboardString();
    EXPECT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.substr(1021), "abc");
}

TEST(InputKeyboard, RepeatsAndEdges)
{
    IO_ClearKeyboardState();
    uint32_t key = 'K';
    IO_OnKeyDown(&key, 0, false);
    IO_ClearKeyEdges();
    IO_OnKeyDown(&key, 0, true);  // auto-repeat of a held key: no new press
    EXPECT_FALSE(IO_KeyPressed('K'));
    EXPECT_TRUE(IO_KeyDown('K'));
    IO_OnKeyUp(&key, 0);
    EXPECT_TRUE(IO_KeyReleased('K'));
    EXPECT_EQ(IO_GetKeyboardKey(), 0u);
    uint32_t big = 300;
    IO_OnKeyDown(&big, 0, false);  // out of range: ignored
    EXPECT_EQ(IO_GetLastKey(), uint32_t('K'));
    IO_OnKeyDown(nullptr, 0, false);
    IO_OnMouseDown(9, 0, 0);  // no such button
    IO_ClearMouseDevice(42);
    EXPECT_FALSE(IO_MouseButtonDown(0, 9));
}

}  // namespace
