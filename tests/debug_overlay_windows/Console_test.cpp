// The console of the Log window: running a line, completion candidates and
// history; and four threads appending to the log while the window reads it.
#include "OverlayFixture.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay_windows/DebugOverlayWindows.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Collects what the console prints. The fixture's sink appends to it and the tests clear it before
// a line whose output they check. The lines call a few script functions and one variable
// registered here, either through the tokeniser directly or through the Log window's input,
// completion and history.
std::string s_printed;

bool AnswerGetter(CInstance*, int32_t, RValue* out)
{
    *out = RValue::Real(42);
    return true;
}

// Returns its first argument in capitals, or "?" when there is none or it is not a string.
void Shout(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string text = argc > 0 && args[0].Kind() == VALUE_STRING ? Value_StringText(&args[0]) : "?";
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // The cast in the loop above matters: toupper is undefined for negative values, which a plain
    // char can hold.
    Value_InitString(&result, text.c_str());
}

// Throws a script exception as a struct with a message and a two-line stack trace, the parts the
// console has to print.
void Fail(RValue&, CInstance*, CInstance*, int, RValue*)
{
    RValue error;
    Struct_New(&error);
    error.obj->SetStringByName("message", "it broke", 0);
    RValue a, b;
    Value_InitString(&a, "at qfz_fail (line 3)");
    Value_InitString(&b, "at caller (line 9)");
    RValue* items[] = {&a, &b};
    RValue trace;
    ValueArray_FromValues(&trace, error.obj, 2, items);
    error.obj->SetValueByName("stacktrace", &trace, 0);
    // The locals are released once the struct holds the trace, and the exception is built from the
    // struct before that is released. The throw comes last, because nothing after it would run.
    trace.FreeValue();
    a.FreeValue();
    b.FreeValue();
    ZRQFLException thrown(error);
    error.FreeValue();
    throw thrown;
}

class Console : public OverlayFrameTest {
protected:
    void SetUp() override
    {
        OverlayFrameTest::SetUp();
        // Registrations outlive a single test, so they are made only when the lookup fails;
        // otherwise every test would add them again. One name stands for the whole group.
        if (Code_FunctionFindBuiltin("qfz_shout") < 0) {
            Function_Add("qfz_shout", Shout, 1, true);
            Function_Add("qfz_fail", Fail, 0, true);
            // Three names begin with "zq" and two only contain it. They are registered out of
            // order, so that the order of the candidates has to come from the completion.
            for (const char* name : {"zqa", "xzq", "zqbb", "azq", "zqb"})
                Function_Add(name, Shout, 0, true);
        }
        if (Variable_BuiltinFind("qfz_answer") < 0)
            Code_VariableBuiltinAdd("qfz_answer", AnswerGetter, nullptr);
        s_printed.clear();
        Console_SetSink([](unsigned char, const char* text) { s_printed += text; });
    }
    void TearDown() override
    {
        // The sink is removed first, so output from the teardown no longer reaches s_printed.
        Console_SetSink(nullptr);
        OverlayFrameTest::TearDown();
    }
    // Tokenise needs a writable buffer, so the line is copied first, and the copy has to stay
    // alive until Execute is done. Lines are cut at 255 characters and the words array has room
    // for 16.
    static std::string Run(const char* line)
    {
        char copy[256];
        std::snprintf(copy, sizeof copy, "%s", line);
        char* words[16];
        const int32_t n = DebugConsole_Tokenise(copy, words, 16);
        return DebugConsole_Execute(n, words, false);
    }
};

TEST_F(Console, LinesRunFunctionsPrintVariablesAndReportErrors)
{
    const struct {
        const char* line;
        const char* printed;
    } cases[] = {
        {"qfz_answer", "42\n"},
        {"qfz_shout \"hello\"", "HELLO\n"},
        {"  qfz_shout   word  ", "WORD\n"},
        {"qfz_fail", "ERROR : it broke\nat qfz_fail (line 3)\nat caller (line 9)\n\n"},
        {"qfz_nothing 1 2", "ERROR : unknown command \"qfz_nothing\"\n"},
    };
    for (const auto& c : cases) {
        s_printed.clear();
        Run(c.line);
        // The asset lookup of a plain word may warn first (no audio engine here).
        const std::string printed = c.printed;
        // Only the end of the output is compared, three characters for "42\n". The size check
        // comes first because the subtraction below would wrap around on shorter output.
        ASSERT_GE(s_printed.size(), printed.size()) << c.line;
        EXPECT_EQ(s_printed.substr(s_printed.size() - printed.size()), printed) << c.line;
    }
    char empty[] = "   ";
    char* words[4];
    // A line of nothing but spaces has no words.
    EXPECT_EQ(DebugConsole_Tokenise(empty, words, 4), 0);
}

TEST_F(Console, CompletionListsPrefixMatchesFirstAndShorterNamesFirst)
{
    QFLogWindow log;
    std::string text = "z";
    int32_t cursor = 1;
    log.Complete(text, cursor);
    EXPECT_FALSE(log.popupOpen) << "one letter does nothing";
    EXPECT_TRUE(log.candidates.empty());
    text = "call zq";
    // The cursor stands at the end, so the word to complete is "zq" and "call" plays no part.
    cursor = int32_t(text.size());
    log.Complete(text, cursor);
    EXPECT_TRUE(log.popupOpen);
    EXPECT_EQ(log.selected, 0);
    // Names starting with the word come first, then those containing it. Within each group shorter
    // names lead and equal lengths go by the alphabet, so "zqb" precedes "zqbb" although it was
    // registered later.
    EXPECT_EQ(log.candidates, (std::vector<std::string>{"zqa", "zqb", "zqbb", "azq", "xzq"}));
}

TEST_F(Console, UpRecallsTheNewerTheOlderThenTheNewerAgain)
{
    QFLogWindow log;
    for (const char* line : {"qfz_answer", "qfz_shout \"x\""}) {
        std::snprintf(log.input, sizeof log.input, "%s", line);
        log.Submit();
        EXPECT_EQ(log.input[0], 0);
    }
    // The window echoes the line after a ">" before printing its result.
    EXPECT_NE(s_printed.find(">qfz_answer\n42\n"), std::string::npos) << s_printed;
    std::snprintf(log.input, sizeof log.input, "   ");
    log.Submit();  // no words: not kept
    std::string text;
    // Two lines are kept, so the third step up wraps from the oldest to the newest. The window
    // remembers its position between calls.
    for (const char* expected : {"qfz_shout \"x\"", "qfz_answer", "qfz_shout \"x\""}) {
        log.History(text, true);
        EXPECT_EQ(text, expected);
    }
    log.History(text, false);
    EXPECT_EQ(text, "qfz_answer") << "down from the newest wraps to the oldest";
}

}  // namespace

// Tab and Enter as the back end sends them: one letter and Tab opens
// nothing; a longer word and Tab opens the popup; Enter takes the selected
// name into the input; the next Enter runs the line.
TEST_F(Console, TabAndEnterKeyEventsCompleteTheWordThenRunTheLine)
{
    QFLogWindow log;
    log.open = true;
    const auto frame = [&] { Frame([&] { log.Draw(); }); };
    // Characters are only queued by the io structure; the frame that follows lets the input field
    // take them.
    const auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c)
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*c));
        frame();
    };
    // Press and release each get a frame of their own. Both within one frame could hide the key,
    // and a key never released would not count as pressed again.
    const auto press = [&](ImGuiShimKey key) {
        ImGuiShim_AddKeyEvent(key, true);
        frame();
        ImGuiShim_AddKeyEvent(key, false);
        frame();
    };
    // The field is given a few frames to take the focus; without it the typed characters would go
    // nowhere.
    for (int32_t i = 0; i < 3; ++i)
        frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the input has the focus";
    type("q");
    press(ImGuiShimKey::Tab);
    EXPECT_FALSE(log.popupOpen);
    // Appended to the "q" already in the field, which the Tab left alone.
    type("fz_sh");
    EXPECT_STREQ(log.input, "qfz_sh");
    press(ImGuiShimKey::Tab);
    ASSERT_TRUE(log.popupOpen);
    ASSERT_FALSE(log.candidates.empty());
    EXPECT_EQ(log.candidates[0], "qfz_shout");
    EXPECT_EQ(log.selected, 0);
    press(ImGuiShimKey::Enter);
    // The chosen name is checked one frame later, after the field has had a chance to show it.
    frame();
    EXPECT_STREQ(log.input, "qfz_shout");
    EXPECT_FALSE(log.popupOpen);
    // The leading space separates the argument from the completed name, giving qfz_shout "hi".
    type(" \"hi\"");
    s_printed.clear();
    press(ImGuiShimKey::Enter);
    EXPECT_EQ(log.input[0], 0);
    EXPECT_NE(s_printed.find(">qfz_shout \"hi\"\nHI\n"), std::string::npos) << s_printed;
}

// The threads label runs this one under the thread sanitizer.
TEST(LogWindow, FourThreadsAppendWhileTheWindowReads)
{
    ShimUser_ForceBackend("null");
    ImGuiContext* context = ImGuiShim_CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs. The pixels themselves are
    // not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    DebugOverlay_ClearLog();
    QFLogWindow log;
    log.open = true;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes it while the threads run.
    // Everything else is shared by reference, which works since all threads are joined before
    // those locals end.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            char line[64];
            // Each thread writes at most 4000 lines, so the test ends even if the window reads
            // slowly. The line buffer is local to its thread.
            for (int i = 0; !stop.load() && i < 4000; ++i) {
                std::snprintf(line, sizeof line, "thread %d line %d\n", t, i);
                DebugOverlay_LogSink(line);
            }
        });
    for (int frame = 0; frame < 40; ++frame) {
        ImGui::NewFrame();
        log.Draw();
        ImGui::Render();
    }
    // The writers are stopped and joined before the length is read, so the log no longer changes
    // under the checks.
    stop.store(true);
    for (std::thread& t : threads)
        t.join();
    int32_t length = 0;
    // A null buffer asks for the length alone.
    DebugOverlay_CopyLogText(nullptr, &length);
    // The log may pass its limit by one line at most, and a line fits in 64 bytes.
    EXPECT_LE(length, DEBUG_OVERLAY_LOG_LIMIT + 64);
    DebugOverlay_ClearLog();
    ImGuiShim_DestroyContext(context);
    ShimUser_ForceBackend(nullptr);
}
