/*
 * Checks how the shim picks its user back end and how the headless message box behaves. A fixture
 * gives each test an environment without the four variables, and clears the forced back end, the
 * scripted answer and the recorded boxes, since all of these are process-wide state. The tests
 * then set variables or force a name, call the shim, and compare the chosen name, the button
 * pressed or the boxes recorded. Reading the record empties it, so each test sees its own boxes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "Shim/User/User.h"
#include "Shim/User/User_Backend.h"
#include "Shim/User/null/User_Null.h"

namespace {

// Keeps the variables the choice reads and puts them back afterwards.
struct UserBackendTest : testing::Test {
    static constexpr const char* kNames[] = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "QF_USER_BACKEND"};
    // An empty optional means the variable was unset before the test, which differs from holding
    // an empty string. TearDown needs that difference to restore the environment exactly.
    std::optional<std::string> saved[4];

    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            if (const char* v = std::getenv(kNames[i]))
                saved[i] = v;
            // Comes after the copy into saved, because the pointer from getenv refers to the
            // environment itself and may not survive this call.
            unsetenv(kNames[i]);
        }
        ShimUser_ForceBackend(nullptr);
        ShimUser_SetMessageBoxAnswer(0);
        // The returned list is dropped; the call is made for its side effect of emptying the
        // record.
        ShimUser_TakeMessageBoxCalls();
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i) {
            if (saved[i])
                setenv(kNames[i], saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
        ShimUser_ForceBackend(nullptr);
        ShimUser_SetMessageBoxAnswer(0);
        ShimUser_TakeMessageBoxCalls();
    }
    // Null removes the variable, while "" leaves it defined but empty. The choice table uses both,
    // and expects an empty DISPLAY to count as no display.
    static void Set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
};

TEST_F(UserBackendTest, ChoiceTable)
{
    struct Case {
        const char* driver;
        const char* display;
        const char* wayland;
        const char* forcedEnv;
        const char* expected;
        const char* reportHas;  // "" : the report must be empty
    };
    const Case cases[] = {
        {"offscreen", ":0", nullptr, nullptr, "null", "sdl: SDL_VIDEODRIVER is \"offscreen\""},
        {"dummy", ":0", "wayland-0", nullptr, "null", "SDL_VIDEODRIVER is \"dummy\""},
        {nullptr, nullptr, nullptr, nullptr, "null", "neither DISPLAY nor WAYLAND_DISPLAY"},
        {nullptr, "", "", nullptr, "null", "neither DISPLAY nor WAYLAND_DISPLAY"},
        {nullptr, ":0", nullptr, nullptr, "sdl", ""},
        {nullptr, nullptr, "wayland-0", nullptr, "sdl", ""},
        {"x11", ":1", nullptr, nullptr, "sdl", ""},
        {nullptr, ":0", nullptr, "null", "null", ""},
        {"dummy", nullptr, nullptr, "sdl", "sdl", ""},
        {nullptr, nullptr, nullptr, "bogus", "null", "no back end named \"bogus\""},
    };
    // Each row writes all four variables, nulls included, so no value carries over from the row
    // before.
    for (const Case& c : cases) {
        Set("SDL_VIDEODRIVER", c.driver);
        Set("DISPLAY", c.display);
        Set("WAYLAND_DISPLAY", c.wayland);
        Set("QF_USER_BACKEND", c.forcedEnv);
        char report[256];
        EXPECT_STREQ(ShimUser_ChooseBackend(report, sizeof report), c.expected) << c.expected << " " << c.reportHas;
        // A row with text needs it only as a substring, so the rest of the report's wording may
        // change. A row with "" demands an empty report, which also covers a back end named
        // outright by QF_USER_BACKEND.
        if (*c.reportHas)
            EXPECT_NE(std::string(report).find(c.reportHas), std::string::npos) << report;
        else
            EXPECT_STREQ(report, "");
    }

    // The test's own forcing wins over the environment; null undoes it.
    Set("DISPLAY", ":0");
    // Replaces the "bogus" left by the last row. The environment now asks for "sdl", so a "null"
    // result can only come from the forcing.
    Set("QF_USER_BACKEND", "sdl");
    ShimUser_ForceBackend("null");
    // A caller that wants no report passes null with size 0.
    EXPECT_STREQ(ShimUser_ChooseBackend(nullptr, 0), "null");
    ShimUser_ForceBackend(nullptr);
    EXPECT_STREQ(ShimUser_ChooseBackend(nullptr, 0), "sdl");
}

TEST_F(UserBackendTest, HeadlessBoxRecordsAndAnswers)
{
    Set("SDL_VIDEODRIVER", "dummy");
    // An arbitrary value, used only to see that the record keeps the owner handle it was given.
    HWND owner = reinterpret_cast<HWND>(uintptr_t(0x1234));
    EXPECT_EQ(MessageBoxW(owner, u"Text \u00E9", u"Title", MB_OK | MB_ICONERROR | MB_TOPMOST), IDOK);
    // Null text and caption must be recorded as empty strings. With no default-button flag the
    // first button answers, here Yes.
    EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_YESNO), IDYES);

    auto calls = ShimUser_TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, u"Text \u00E9");
    EXPECT_EQ(calls[0].caption, u"Title");
    EXPECT_EQ(calls[0].type, MB_OK | MB_ICONERROR | MB_TOPMOST);
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[1].text, u"");
    EXPECT_EQ(calls[1].caption, u"");
    // The earlier take removed both boxes, so a second one finds nothing.
    EXPECT_TRUE(ShimUser_TakeMessageBoxCalls().empty());

    // Unscripted, each box answers its Return-key button.
    struct Case {
        UINT type;
        int answer;
    };
    const Case defaults[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},  // past the last button: the first
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {0xE, IDOK},  // an undefined kind shows OK
    };
    for (const Case& c : defaults)
        EXPECT_EQ(MessageBoxW(nullptr, u"", u"", c.type), c.answer) << std::hex << c.type;

    // A scripted answer overrides the default button: this box would otherwise return IDYES, as
    // the first unscripted Yes/No box did.
    ShimUser_SetMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"?", u"", MB_YESNO), IDNO);
}

TEST_F(UserBackendTest, ButtonTable)
{
    // The icon and topmost bits share the same word as the button kind and must not disturb the
    // lookup.
    UserButtons b = ShimUser_ButtonsFor(MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST);
    ASSERT_EQ(b.count, 3);
    EXPECT_EQ(b.ids[0], IDYES);
    EXPECT_EQ(b.ids[1], IDNO);
    EXPECT_EQ(b.ids[2], IDCANCEL);
    EXPECT_STREQ(b.labels[1], "No");
    EXPECT_EQ(b.escapeId, IDCANCEL);
    // Boxes without a cancel button cannot be escaped.
    EXPECT_EQ(ShimUser_ButtonsFor(MB_YESNO).escapeId, 0);
    // Abort/Retry/Ignore reports 0 as its escape id, whereas a lone OK button doubles as the
    // escape answer.
    EXPECT_EQ(ShimUser_ButtonsFor(MB_ABORTRETRYIGNORE).escapeId, 0);
    EXPECT_EQ(ShimUser_ButtonsFor(MB_OK).escapeId, IDOK);
}

// A forced desktop box that cannot be shown gives way to the headless one.
TEST_F(UserBackendTest, FailedDesktopBoxFallsBack)
{
    ShimUser_ForceBackend("sdl");  // with no display anywhere
    // Guards against a fallback that blocks: the whole attempt has to finish within two seconds.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageBoxW(nullptr, u"lost", u"t", MB_OKCANCEL), IDOK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    auto calls = ShimUser_TakeMessageBoxCalls();
    // Exactly one record shows that the headless box took over and that the failed attempt was not
    // recorded as well.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"lost");
}

}  // namespace
