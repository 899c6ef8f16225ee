// The text input on a real root: the character filter over modes and typed
// sequences (typed through the input layer's character feed), the number
// reading, pastes, the cut at attachment, the drawing (mask, placeholder,
// front cut, tints), the cursor blink on hand-ticked time sources, the
// mouse cursor, and what focus loss and destroy leave behind.
#include <gtest/gtest.h>

#include "QuiHost.h"

#include "Files/Code/Code_TimeSource.h"
#include "Files/Input/Input_Frame.h"

#include <random>

namespace quitest {
namespace {

using R = gametest::GameTest;

// Distinct colours, so that every mix shows which two it took.
constexpr double kBack = 0x302010, kHover = 0x0000F0, kError = 0x00F000, kBorder = 0x404040, kAccent = 0xF00000;
constexpr double kText = 0x0F0F0F, kHint = 0x808000;

// Writes the seven colours first and the caller's fields after them, so a field that repeats a
// colour's name replaces it. Sprites are absent unless a test passes them, as the tint test does
// with sprite_input and sprite_input_border.
RValue StyleWith(std::initializer_list<std::pair<const char*, RValue>> fields)
{
    RValue s;
    Value_MakeStruct(&s);
    const std::pair<const char*, double> colours[] = {{"color_back", kBack},     {"color_hover", kHover},
                                                      {"color_semantic_error", kError}, {"color_border", kBorder},
                                                      {"color_accent", kAccent}, {"color_text", kText},
                                                      {"color_text_hint", kHint}};
    for (const auto& [name, colour] : colours)
        CallBuiltin("variable_struct_set", {s, R::S(name), R::R(colour)});
    for (const auto& m : fields)
        CallBuiltin("variable_struct_set", {s, R::S(m.first), m.second});
    return s;
}

// The expected mix as a decimal string, the form in which the host records colours, so it can be
// compared with or joined into a recorded call. Passing it through std::stod gives a colour again,
// which allows a mix of a mix.
std::string Merged(double a, double b, double amount)
{
    return Num(CallBuiltin("merge_colour", {R::R(a), R::R(b), R::R(amount)}).AsReal());
}

// The typed characters as the window's WM_CHAR feed delivers them (one
// UTF-16 unit each), committed as a frame does.
void Type(const std::u16string& units)
{
    // A character beyond the first plane arrives here as two calls, one per surrogate half. The
    // commit comes once, after the loop, so a "\b" in the same string acts on halves typed in the
    // same frame.
    for (char16_t u : units)
        IO_OnChar(&u);
    IO_CommitInput();
}

// The character filter as a script would run it: one character at a time
// through the string built-ins.
std::string ReferenceFilter(const std::string& text, int mode, const std::string& allowed,
                            const std::string& excluded)
{
    // The reference works on whole arguments passed by c_str(), so a zero byte would end the text
    // early; the alphabet of the random test has none.
    const RValue t = R::S(text.c_str()), a = R::S(allowed.c_str()), x = R::S(excluded.c_str());
    const int n = int(Num(CallBuiltin("string_length", {t})));
    auto nonEmpty = [](const RValue& v) { return !Str(v).empty(); };
    std::string out;
    // Positions count from 1, as the string built-ins do, and i is the position in the unfiltered
    // text. The signed mode depends on this: in "a-1" the minus stands at 2 and is refused
    // although the refused "a" leaves nothing before it.
    for (int i = 1; i <= n; ++i) {
        const RValue c = CallBuiltin("string_char_at", {t, R::R(i)});
        bool ok;
        // The allowed list is asked first, so it beats both the excluded list and the mode: with
        // "7" in both lists, "77" stays "77". Swapping these two tests would empty it.
        if (Num(CallBuiltin("string_pos", {c, a})) > 0)
            ok = true;
        else if (Num(CallBuiltin("string_pos", {c, x})) > 0)
            ok = false;
        else {
            const bool digit = nonEmpty(CallBuiltin("string_digits", {c}));
            const bool letter = nonEmpty(CallBuiltin("string_letters", {c}));
            switch (mode) {
            case 0: ok = true; break;
            case 1:
                ok = Str(c) == " " ? false
                     : nonEmpty(CallBuiltin("string_lettersdigits", {c}))
                         ? true
                         : Num(CallBuiltin("string_pos", {c, R::S("!?@#$%&_")})) > 0;
                break;
            case 2: ok = digit; break;
            case 3: ok = (Str(c) == "-" && i == 1) || digit; break;
            case 4: ok = letter; break;
            case 5: ok = letter || digit; break;
            default: ok = false;
            }
        }
        if (ok)
            out += Str(c);
    }
    // Signed numbers get a second pass over the kept characters: the minus signs go, leading zeros
    // go, then one minus returns if the text began with one. "-05" becomes "05", "5", then "-5".
    // "-0" ends as "0" without its sign, while a lone "-" survives, because the rest is then empty
    // and not "0".
    if (mode == 3) {
        RValue r = R::S(out.c_str());
        const bool negative = Str(CallBuiltin("string_char_at", {r, R::R(1)})) == "-";
        r = CallBuiltin("string_replace_all", {r, R::S("-"), R::S("")});
        // The length test keeps a lone "0". Zeros are dropped without regard to what follows, so
        // "0.5" with the full stop allowed becomes ".5".
        while (Num(CallBuiltin("string_length", {r})) > 1 && Str(CallBuiltin("string_char_at", {r, R::R(1)})) == "0")
            r = CallBuiltin("string_delete", {r, R::R(1), R::R(1)});
        out = (negative && Str(r) != "0" ? "-" : "") + Str(r);
    }
    return out;
}

// Gives each test its own root with the test colours, freshly started time sources and an empty
// input layer. Tests drive a field through Step, which runs one root update, or set its fields
// with Put and draw it directly, without an update in between.
class QuiInputTest : public QuiHostTest {
protected:
    void SetUp() override
    {
        QuiHostTest::SetUp();
        FakeAssets();
        // The shutdown before the init drops sources an earlier test may have left, so time starts
        // anew. It also comes before the fields are built, as each field owns a blink source in
        // cursor_timer.
        TimeSource_Shutdown();
        TimeSource_Init();
        IO_Clear();
        root = MainUi();
        CallM(root, "setStyle", {StyleWith({})});
    }
    void TearDown() override
    {
        // Input and time sources are taken down before the base fixture's own teardown, the
        // reverse of the order in SetUp.
        IO_Clear();
        TimeSource_Shutdown();
        QuiHostTest::TearDown();
    }
    // Absolute at (0, 0), 200 x 24 unless given, laid out by one step.
    RValue Add(std::initializer_list<std::pair<const char*, RValue>> params)
    {
        // The size and position are set before addContent, so the one blank step that follows
        // already lays the field out where Focus points. That step carries no key, so the value
        // given in params is not replaced by typed text.
        const RValue e = New("QuiInput", {Params(params)});
        CallM(e, "setPositionAbsolute");
        CallM(e, "setSize", {R::R(200), R::R(24)});
        CallM(e, "setPosition", {R::R(0), R::R(0)});
        CallM(root, "addContent", {e});
        Step(HostInput{});
        return e;
    }
    // One root step with this input; keyboard_string is the input layer's.
    void Step(const HostInput& in)
    {
        Host().in = in;
        CallM(root, "update");
    }
    void Focus()
    {
        // Moving, pressing and releasing are three separate updates, because the field must see
        // the pointer arrive before the press. The point (10, 10) lies inside the default 200 x 24
        // field; a test that moves or shrinks its field must not rely on it.
        Step(At(10, 10));
        Step(Press(10, 10));
        Step(Release(10, 10));
    }
    // A step with a key held after typing units.
    void TypeStep(const std::u16string& units)
    {
        // An empty string is useful too: nothing is typed, but anyKey is set, so a focused field
        // takes keyboard_string through its filter again. The paste tests use this to see what the
        // next key press does to a pasted value.
        Type(units);
        HostInput in = At(10, 10);
        in.anyKey = true;
        Step(in);
    }
    static std::string Typed() { return IO_GetKeyboardString(); }
    std::vector<std::string> DrawnTexts(const RValue& e)
    {
        // The log is emptied just before the draw, so CallsOf, also when a test calls it
        // afterwards for colours, alpha or sprites, sees this one draw. An entry reads "x,y,text".
        Record();
        Host().calls.clear();
        CallM(e, "draw");
        return CallsOf("draw_text ");
    }
    // Time sources count in microseconds: 0.25 becomes 250,000. The cast cuts off fractions of a
    // microsecond.
    static void Tick(double seconds) { TimeSource_UpdatePass(int64_t(seconds * 1e6)); }

    RValue root;
};

// ---- The filter ----

TEST_F(QuiInputTest, TypedSequencesThroughTheFilter)
{
    struct Case {
        const char* name;
        int mode;
        const char* allowed;
        const char* excluded;
        std::vector<std::u16string> steps;  // typed before each step
        std::vector<const char*> values;    // the value after each step
    };
    // Filtering runs on the whole typed text at each step, not on the new character alone. For
    // "zero then five" the second step filters "05" to "5"; for "minus then zero, then five" the
    // "-0" has already become "0", so the five meets "05" and the sign is gone for good.
    const Case cases[] = {
        {"digits with a full stop allowed", 2, ".", "", {u"3.14"}, {"3.14"}},
        {"digits without sevens", 2, "", "7", {u"17a27"}, {"12"}},
        {"a character in both lists", 2, "7", "7", {u"77"}, {"77"}},
        {"minus then seven", 3, "", "", {u"-", u"7"}, {"-", "-7"}},
        {"minus then zero, then five", 3, "", "", {u"-", u"0", u"5"}, {"-", "0", "5"}},
        {"zero then five", 3, "", "", {u"0", u"5"}, {"0", "5"}},
        {"a minus after a digit", 3, "", "", {u"5", u"-"}, {"5", "5"}},
        {"signed with a full stop", 3, ".", "", {u"0.5"}, {".5"}},
        {"letters, digits and symbols", 1, "", "", {u"a b-c.d_e@Z9!"}, {"abcd_e@Z9!"}},
        {"letters", 4, "", "", {u"ab1-c"}, {"abc"}},
        {"letters and digits", 5, "", "", {u"a-1 b"}, {"a1b"}},
        {"any keeps everything", 0, "", "", {u"h\u00e9 !"}, {"h\xC3\xA9 !"}},
        {"an unknown mode refuses all", 9, "", "", {u"abc"}, {""}},
        {"Backspace removes the last character", 2, "", "", {u"12", u"\b", u"3"}, {"12", "1", "13"}},
        {"a character beyond the first plane", 0, "", "", {u"a\U0001F600", u"\b"}, {"a\xF0\x9F\x98\x80", "a"}},
        // Typed as two halves, taken back by one Backspace before a frame.
        {"Backspace within a frame after such a character", 0, "", "", {u"a\U0001F600\b", u"b"}, {"a", "ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the typed text of the previous case would still be in keyboard_string. The
        // destroy at the end of the loop likewise removes the old field from the spot where the
        // next one is placed.
        IO_Clear();
        const RValue e = Add({{"input_mode", R::R(c.mode)}, {"allowed_chars", R::S(c.allowed)},
                              {"excluded_chars", R::S(c.excluded)}});
        Focus();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            TypeStep(c.steps[i]);
            EXPECT_EQ(Str(CallM(e, "get")), c.values[i]) << "step " << i;
            // Refused characters leave the typed text too.
            EXPECT_EQ(Typed(), c.values[i]) << "step " << i;
        }
        CallM(e, "destroy");
    }
}

TEST_F(QuiInputTest, FilterMatchesTheCharacterLoopOnAnyBytes)
{
    const RValue e = Add({});
    // ASCII from the different character classes is mixed with UTF-8 lead and continuation bytes,
    // so random texts contain cut, stray and complete sequences. The bytes E2, 80, A2 can meet to
    // form a whole bullet, which one of the list pairs allows.
    const char alphabet[] = {'a', 'Z', '0', '7', '-', '.', ' ', '_', '@', char(0x80), char(0xA2), char(0xC3),
                             char(0xE2), char(0xF0), char(0xFF), '5'};
    // The fixed seed and the plain remainder, rather than a library distribution, give the same
    // texts on each platform, so a failing round can be repeated. Adding or reordering a draw
    // changes the rounds after it.
    std::mt19937 random(90);
    // Pairs of allowed and excluded characters. The third allows a lone lead byte, so broken
    // sequences reach the list lookup as well as the mode; the fourth uses complete multi-byte
    // characters.
    const char* lists[][2] = {{"", ""}, {".", "7"}, {"-\xC3", "a"}, {"\xE2\x80\xA2", "\xC3\xA9"}};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Lengths run from 0 to 11, so the empty text is covered, and the mode below runs from 0
        // to 6, where 6 is an unknown mode that keeps only allowed characters.
        const int n = int(random() % 12);
        for (int i = 0; i < n; ++i)
            text += alphabet[random() % sizeof alphabet];
        const int mode = int(random() % 7);
        const auto& list = lists[random() % 4];
        CallM(e, "setInputMode", {R::R(mode)});
        CallM(e, "setAllowedChars", {R::S(list[0])});
        CallM(e, "setExcludedChars", {R::S(list[1])});
        EXPECT_EQ(Str(CallM(e, "_filter_input", {R::S(text.c_str())})), ReferenceFilter(text, mode, list[0], list[1]))
            << "mode " << mode << " text bytes " << text.size();
    }
    // One character at a time, first or not.
    CallM(e, "setInputMode", {R::R(3)});
    // The excluded list is still the one from the last random round. None of the four contains "-"
    // or "1", so it has no say in the checks below.
    CallM(e, "setAllowedChars", {R::S("")});
    EXPECT_TRUE(Truth(CallM(e, "_is_char_allowed", {R::S("-"), RValue::Bool(true)})));
    EXPECT_FALSE(Truth(CallM(e, "_is_char_allowed", {R::S("-"), RValue::Bool(false)})));
    // string_pos finds the empty text in any list.
    EXPECT_TRUE(Truth(CallM(e, "_is_char_allowed", {R::S(""), RValue::Bool(false)})));
    // The first position counts even when that character is refused.
    EXPECT_EQ(Str(CallM(e, "_filter_input", {R::S("a-1")})), "1");
}

TEST_F(QuiInputTest, GetReal)
{
    const RValue e = Add({});
    struct Case {
        const char* text;
        double expected;
    };
    // The text must be a number as a whole: "1.2.3" gives 0 and not 1.2, and an exponent or a
    // leading plus is refused. A "-0" may come back as negative zero, which compares equal to 0.
    const Case cases[] = {{"12", 12},   {"-1.5", -1.5}, {"", 0},   {"-", 0},   {"1.2.3", 0},
                          {"+1", 0},    {"1e3", 0},     {"abc", 0}, {".5", 0.5}, {"-0", 0}};
    for (const Case& c : cases) {
        CallM(e, "setText", {R::S(c.text)});
        EXPECT_EQ(Num(CallM(e, "getReal")), c.expected) << c.text;
    }
    CallM(e, "setText", {R::S("abc")});
    // The argument replaces 0 as the result for unreadable text. Passing undefined counts as
    // passing nothing, so the result is 0 again.
    EXPECT_EQ(Num(CallM(e, "getReal", {R::R(7)})), 7);
    EXPECT_EQ(Num(CallM(e, "getReal", {R::U()})), 0);
}

// ---- Pastes ----

TEST_F(QuiInputTest, PasteWithLeftControlAndV)
{
    struct Case {
        const char* name;
        int mode;
        double max;
        const char* start;
        const char* clipboard;
        bool left, right;
        const char* pasted;  // the value after the paste step
        const char* next;    // after the next step with a key held
    };
    // In the first case "ab12" is filtered to "12", joined to "9" and cut from "912" to "91";
    // cutting before filtering would leave "9". In the second, "-5" is filtered by itself, where
    // its minus is first, giving "3-5". The next key step filters the joined text, where the minus
    // is second, giving "35".
    const Case cases[] = {
        {"filtered, then cut", 2, 2, "9", "ab12", true, false, "91", "91"},
        {"the pasted minus counts as first", 3, 255, "3", "-5", true, false, "3-5", "35"},
        {"right Control does not paste", 2, 255, "9", "12", false, true, "9", "9"},
        {"an empty clipboard pastes nothing", 0, 255, "x", "", true, false, "x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IO_Clear();
        const RValue e = Add({{"input_mode", R::R(c.mode)}, {"max_length", R::R(c.max)}, {"value", R::S(c.start)}});
        Focus();
        // Taking the focus loads the field's value into keyboard_string, which is why the paste
        // below extends the value instead of replacing it.
        EXPECT_EQ(Typed(), c.start);
        HostInput in = At(10, 10);
        in.anyKey = true;
        in.leftControl = c.left;
        in.rightControl = c.right;
        in.vPressed = true;
        in.clipboard = c.clipboard;
        Step(in);
        EXPECT_EQ(Str(CallM(e, "get")), c.pasted);
        EXPECT_EQ(Typed(), c.pasted);
        TypeStep(u"");
        EXPECT_EQ(Str(CallM(e, "get")), c.next);
        CallM(e, "destroy");
    }
}

TEST_F(QuiInputTest, AMegabytePasteOfMalformedTextIsOneWalk)
{
    const RValue e = Add({{"input_mode", R::R(2)}, {"max_length", R::R(255)}});
    Focus();
    std::string big;
    // Three rounds of the loop add four bytes, one of them a "7", so the megabyte contains 262,144
    // sevens. The digit filter leaves far more than the limit of 255, and the result must be cut
    // to exactly that.
    big.reserve(1 << 20);
    for (size_t i = 0; big.size() < (1u << 20); ++i)
        big += i % 3 == 0 ? "7" : i % 3 == 1 ? "\xC3" : "\x80x";
    HostInput in = At(10, 10);
    in.anyKey = in.leftControl = in.vPressed = true;
    in.clipboard = big;
    Step(in);
    const std::string value = Str(CallM(e, "get"));
    EXPECT_EQ(value.size(), 255u);
    EXPECT_EQ(value.find_first_not_of("7"), std::string::npos);
}

// keyboard_string keeps its first 1,024 characters, so a longer limit
// holds a longer paste only until the next key step.
TEST_F(QuiInputTest, TheTypedTextKeepsItsFirst1024Characters)
{
    // The default mode 0 keeps the fives and the limit of 2000 is above 1500, so only
    // keyboard_string's own limit shortens the text. The value keeps 1500 until TypeStep makes the
    // field read the 1024 back.
    const RValue e = Add({{"max_length", R::R(2000)}});
    Focus();
    HostInput in = At(10, 10);
    in.anyKey = in.leftControl = in.vPressed = true;
    in.clipboard = std::string(1500, '5');
    Step(in);
    EXPECT_EQ(Str(CallM(e, "get")).size(), 1500u);
    EXPECT_EQ(Typed().size(), 1024u);
    TypeStep(u"");
    EXPECT_EQ(Str(CallM(e, "get")).size(), 1024u);
}

// ---- Attachment ----

TEST_F(QuiInputTest, DefaultsAndTheCutAtAttachment)
{
    const RValue plain = New("QuiInput", {});
    EXPECT_EQ(Str(Get(plain, "value")), "");
    EXPECT_EQ(Str(Get(plain, "placeholder")), "");
    EXPECT_EQ(Num(Get(plain, "input_mode")), 0);
    EXPECT_EQ(Num(Get(plain, "max_length")), 255);
    EXPECT_FALSE(Truth(Get(plain, "is_incorrect")));
    EXPECT_EQ(Str(Get(plain, "cursor_pointer")), "");
    // The constructor turns the number into text but does not apply max_length; "12345" stays
    // whole until addContent cuts it to "123". No step is needed for the cut.
    const RValue e = New("QuiInput", {Params({{"value", R::R(12345)}, {"max_length", R::R(3)}})});
    EXPECT_EQ(Str(Get(e, "value")), "12345");
    CallM(e, "setPositionAbsolute");
    CallM(root, "addContent", {e});
    EXPECT_EQ(Str(Get(e, "value")), "123");
    // The setters chain and neither filter nor cut.
    EXPECT_EQ(CallM(e, "setMaxLength", {R::R(1)}).obj, e.obj);
    CallM(e, "setText", {R::S("abcd")});
    EXPECT_EQ(Str(Get(e, "value")), "abcd");
}

// A text set while focused gives way to the filtered typed text at the
// next key step.
TEST_F(QuiInputTest, SetTextWhileFocusedIsReplacedByTheTypedText)
{
    // The focus has put "ab" in keyboard_string, and setText changes only the value. The typed "c"
    // therefore joins "ab", and "zzz" is lost.
    const RValue e = Add({{"value", R::S("ab")}});
    Focus();
    CallM(e, "setText", {R::S("zzz")});
    TypeStep(u"c");
    EXPECT_EQ(Str(CallM(e, "get")), "abc");
}

// ---- Drawing ----

TEST_F(QuiInputTest, DrawnTexts)
{
    struct Case {
        const char* name;
        const char* value;
        const char* placeholder;
        bool masked, focused;
        double width;
        std::vector<std::string> texts;
    };
    const std::string dot = "\xE2\x80\xA2";
    // When the text is too long its last characters stay, since typing happens at the end. The
    // cursor takes no room from them: "efghij" survives at width 60 with the cursor and at 61
    // without it. A mask draws one bullet per character kept, and a placeholder shows unmasked and
    // only without the focus.
    const Case cases[] = {
        {"masked and focused", "abc", "", true, true, 200, {"6,12," + dot + dot + dot + "|"}},
        {"an empty masked field shows its placeholder", "", "secret", true, false, 200, {"6,12,secret"}},
        {"empty and focused: the cursor alone", "", "hint", false, true, 200, {"6,12,|"}},
        {"empty with no placeholder: nothing", "", "", false, false, 200, {}},
        {"a long text loses its front", "abcdefghij", "", false, true, 60, {"6,12,efghij|"}},
        {"a long unfocused text", "abcdefghij", "", false, false, 61, {"6,12,efghij"}},
        {"ten pixels wide: only the cursor", "abc", "", false, true, 10, {"6,12,|"}},
        {"exactly fitting", "abcdef", "", false, false, 60, {"6,12,abcdef"}},
        {"a long masked text keeps its last marks", "abcdefghij", "", true, true, 60,
         {"6,12," + dot + dot + dot + dot + dot + dot + "|"}},
        {"one character wider than the room", "\xC3\xA9", "", false, true, 13, {"6,12,|"}},
        {"two characters, room for one", "\xC3\xA9\xC3\xA8", "", false, false, 20, {"6,12,\xC3\xA8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RValue e = Add({{"value", R::S(c.value)}, {"placeholder", R::S(c.placeholder)},
                              {"is_masked", RValue::Bool(c.masked)}});
        // These fields are put directly after the step in Add and drawn without another one, so
        // neither layout, focus handling nor the blink source can change them first. The clicks of
        // Focus would be no use here, as some fields are only 10 pixels wide.
        Put(e, "width", R::R(c.width));
        Put(e, "has_focus", RValue::Bool(c.focused));
        Put(e, "cursor_pointer", R::S(c.focused ? "|" : ""));
        EXPECT_EQ(DrawnTexts(e), c.texts);
        CallM(e, "destroy");
    }
}

TEST_F(QuiInputTest, PlaceholderLooksAndTheRestoredAlpha)
{
    const RValue e = Add({{"placeholder", R::S("name")}});
    // A value other than 1 and 0.5 shows that the draw restores what it found: it sets 1 for the
    // field, 0.5 for the hint, then 0.25 again.
    Host().alpha = 0.25;
    DrawnTexts(e);
    EXPECT_EQ(CallsOf("draw_set_alpha "), (std::vector<std::string>{"1", "0.5", "0.25"}));
    EXPECT_EQ(CallsOf("draw_set_colour "), (std::vector<std::string>{Num(kText), Num(kHint)}));
    CallM(e, "setIncorrect", {RValue::Bool(true)});
    Put(e, "deactivated", RValue::Bool(true));
    DrawnTexts(e);
    // The hint does not darken, the error tints it.
    EXPECT_EQ(CallsOf("draw_set_colour "),
              (std::vector<std::string>{Merged(kText, 0, 0.5), Merged(kHint, kError, 0.5)}));
}

TEST_F(QuiInputTest, BackgroundAndBorderTints)
{
    // The sprites must be in the root's style for the background and border to be drawn; the style
    // from SetUp has only colours.
    CallM(root, "setStyle", {StyleWith({{"sprite_input", R::R(3)}, {"sprite_input_border", R::R(1)}})});
    const RValue e = Add({{"value", R::S("x")}});
    struct Case {
        const char* name;
        bool focused, hovered, incorrect, deactivated;
        std::string back, border;
    };
    // Hover is mixed in first and the error second. 0x302010 halfway to 0x0000F0 is 0x181080, and
    // that halfway to 0x00F000 is 0x0C8040; the other order would give 0x0C447C. Focus turns the
    // hover mix off, and deactivation replaces both mixes by a darkening to black. On the border
    // the error beats the accent, and stays when deactivated.
    const Case cases[] = {
        {"plain", false, false, false, false, Num(kBack), Num(kBorder)},
        {"hovered", false, true, false, false, Merged(kBack, kHover, 0.5), Num(kBorder)},
        {"focused and hovered", true, true, false, false, Num(kBack), Num(kAccent)},
        {"incorrect and focused", true, false, true, false, Merged(kBack, kError, 0.5), Num(kError)},
        {"incorrect and hovered", false, true, true, false, Merged(std::stod(Merged(kBack, kHover, 0.5)), kError, 0.5),
         Num(kError)},
        {"deactivated and incorrect", false, true, true, true, Merged(kBack, 0, 0.5), Num(kError)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(e, "has_focus", RValue::Bool(c.focused));
        Put(e, "is_mouse_hovered", RValue::Bool(c.hovered));
        Put(e, "is_incorrect", RValue::Bool(c.incorrect));
        Put(e, "deactivated", RValue::Bool(c.deactivated));
        DrawnTexts(e);
        // One string per call, in the order of the arguments: sprite, subimage, x, y, width,
        // height, colour, alpha. The vector also fixes the order, with the border drawn over the
        // background.
        EXPECT_EQ(CallsOf("draw_sprite_stretched_ext "),
                  (std::vector<std::string>{"3,0,0,0,200,24," + c.back + ",1", "1,0,0,0,200,24," + c.border + ",1"}));
    }
}

// ---- Focus, blink, cursor, destroy ----

TEST_F(QuiInputTest, TheCursorBlinksEveryHalfSecondAndRestartsAtRefocus)
{
    const RValue e = Add({{"value", R::S("hi")}});
    Focus();
    EXPECT_TRUE(Truth(Get(e, "has_focus")));
    EXPECT_EQ(Typed(), "hi");
    EXPECT_TRUE(Truth(CallM(root, "isInteractingKeyboard")));
    std::vector<std::string> seen;
    // The state is noted before time moves, so the first entry is the cursor right after the
    // focus. Two quarter seconds make one change, which shows that the source adds up time and
    // does not flip at each pass.
    for (int i = 0; i < 4; ++i) {
        seen.push_back(Str(Get(e, "cursor_pointer")));
        Tick(0.25);
        Tick(0.25);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"|", "", "|", ""}));
    // Leaves the source partway through a half second. If this 0.3 survived the focus loss, the
    // 0.4 ticked after the next focus would reach 0.7 and hide the cursor too early.
    Tick(0.3);
    // Escape: focus loss stops the source; the cursor hides.
    HostInput escape = At(10, 10);
    escape.escape = true;
    Step(escape);
    EXPECT_FALSE(Truth(Get(e, "has_focus")));
    EXPECT_EQ(Str(Get(e, "cursor_pointer")), "");
    EXPECT_FALSE(Truth(CallM(root, "isInteractingKeyboard")));
    Tick(1);
    EXPECT_EQ(Str(Get(e, "cursor_pointer")), "");
    // A fresh half second at the next focus.
    Focus();
    EXPECT_EQ(Str(Get(e, "cursor_pointer")), "|");
    Tick(0.4);
    EXPECT_EQ(Str(Get(e, "cursor_pointer")), "|");
    Tick(0.1);
    EXPECT_EQ(Str(Get(e, "cursor_pointer")), "");
    // The plain field leaves the typed text as it was.
    Step(escape);
    EXPECT_EQ(Typed(), "hi");
}

TEST_F(QuiInputTest, TheIBeamWhileHovered)
{
    Add({});
    // Drops the calls made while the field was added, so that only the two steps count: -4
    // (cr_beam) when the pointer enters and 0 (cr_default) when it leaves for (500, 500).
    Host().calls.clear();
    Step(At(10, 10));
    Step(At(500, 500));
    EXPECT_EQ(CallsOf("window_set_cursor "), (std::vector<std::string>{"-4", "0"}));
}

TEST_F(QuiInputTest, DestroyDestroysTheBlinkSourceOnce)
{
    const RValue e = Add({});
    // The handle is read while the field is still whole, because the check after destroy needs it.
    const RValue timer = Get(e, "cursor_timer");
    EXPECT_TRUE(Truth(CallBuiltin("time_source_exists", {timer})));
    CallM(e, "destroy");
    EXPECT_FALSE(Truth(CallBuiltin("time_source_exists", {timer})));
    Reports().clear();
    // Sends the destroy event a second time to a field whose source is already gone. The reports
    // are emptied just before, so an attempt to destroy the source again would show up alone.
    CallM(e, "_dispatchEvent", {R::S("destroy")});
    EXPECT_TRUE(Reports().empty());
}

// A masked field's text does not stay in keyboard_string, and a field
// destroyed with the focus gives the keyboard back.
TEST_F(QuiInputTest, WhatFocusLossAndDestroyLeaveBehind)
{
    // Escape empties keyboard_string but not the value, so the next focus can load "pw1" again.
    // Destroying the field while it has the focus must clean up in the same way, without a focus
    // loss before it.
    const RValue secret = Add({{"value", R::S("pw")}, {"is_masked", RValue::Bool(true)}});
    Focus();
    TypeStep(u"1");
    EXPECT_EQ(Typed(), "pw1");
    HostInput escape = At(10, 10);
    escape.escape = true;
    Step(escape);
    EXPECT_EQ(Typed(), "");
    EXPECT_EQ(Str(CallM(secret, "get")), "pw1");
    Focus();
    EXPECT_EQ(Typed(), "pw1");
    CallM(secret, "destroy");
    EXPECT_EQ(Typed(), "");
    // A game gating its mouse on the root fires again once the pointer
    // has left.
    Step(At(500, 500));
    EXPECT_FALSE(Truth(CallM(root, "isInteracting")));

    // The counterpart without a mask: destroying it ends the root's keyboard interaction, but "ab"
    // stays in keyboard_string, just as it does when a plain field loses the focus.
    const RValue plain = Add({{"value", R::S("ab")}});
    Focus();
    EXPECT_TRUE(Truth(CallM(root, "isInteractingKeyboard")));
    CallM(plain, "destroy");
    EXPECT_FALSE(Truth(CallM(root, "isInteractingKeyboard")));
    EXPECT_EQ(Typed(), "ab");
}

TEST_F(QuiInputTest, MaskedDebugInfoShowsTheMask)
{
    const RValue e = Add({{"value", R::S("abc")}, {"is_masked", RValue::Bool(true)}});
    // Static, so that the lambda can write to it without a capture. The second call of
    // _renderDebugInfo overwrites what the first one left.
    static std::string seen;
    Put(e, "_drawDebugText", qfl::MethodValue(
                                 [](CInstance*, CInstance*, RValue& result, int argc, RValue** args) -> RValue& {
                                     // Puts the third argument of _drawDebugText, the assembled
                                     // text, aside instead of drawing it.
                                     seen = Str(qfl::Arg(argc, args, 2));
                                     result = R::U();
                                     return result;
                                 },
                                 e.obj));
    CallM(e, "_renderDebugInfo", {R::R(0), R::R(0)});
    // The line breaks on both sides make the mask the whole of the value's line, so the plain text
    // cannot follow or precede it there.
    EXPECT_NE(seen.find("\nv: \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\n"), std::string::npos) << seen;
    CallM(e, "setMasked", {RValue::Bool(false)});
    CallM(e, "_renderDebugInfo", {R::R(0), R::R(0)});
    EXPECT_NE(seen.find("\nv: abc\n"), std::string::npos) << seen;
}

}  // namespace
}  // namespace quitest
