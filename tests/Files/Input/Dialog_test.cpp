// The dialog built-ins over the headless dialogs: modal answers, the
// asynchronous queue and its result maps, the file dialogs and the
// highscore rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../Function/MapLookup.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Input/Input_Functions.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_Dialog.h"
#include "Files/Input/Input_State.h"
#include "Platform/MemoryManager.h"
#include "Shim/User/User_Window.h"
#include "Shim/User/null/User_Null.h"

namespace fs = std::filesystem;

namespace {

constexpr int kReturn = kShimUserPressReturn;

// The backend, the press script, the recorded runs, the dialog queue and the HTTP request list all
// outlive a test, so SetUp and TearDown both put them back. A request left by one test could
// otherwise be picked up by TakeEvent in the next.
struct DialogTest : testing::Test {
    void SetUp() override
    {
        ShimUser_ForceBackend("null");
        ShimUser_SetDialogScript({});
        ShimUser_TakeDialogRuns();
        Dialog_Reset();
        HTTP_FreeAll();
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
    }
    void TearDown() override
    {
        Dialog_Reset();
        HTTP_FreeAll();
        ShimUser_SetDialogScript({});
        ShimUser_TakeDialogRuns();
        ShimUser_ForceBackend(nullptr);
        Console_SetSink(nullptr);
    }
    static RValue S(const char* text)
    {
        RValue v;
        Value_InitString(&v, text);
        return v;
    }
    using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);
    // Both instances are null. The result starts as undefined, so a routine that does not set it
    // can be told from one that returns 0 or an empty string. The arguments are freed here after
    // the call; the result belongs to the caller, who frees it when it is a string.
    static RValue Call(Builtin f, std::vector<RValue> args)
    {
        RValue result = RValue::Undefined();
        f(result, nullptr, nullptr, int(args.size()), args.data());
        for (RValue& a : args)
            a.FreeValue();
        return result;
    }
    // Takes the value over and frees it, so it can wrap a Call directly. Another kind of result
    // gives a marker text that fails the comparison.
    static std::string Text(RValue v)
    {
        std::string s = v.kind == VALUE_STRING ? Value_StringText(&v) : "<not a string>";
        v.FreeValue();
        return s;
    }
    // The message pump runs: open modeless dialogs take their presses.
    static void Pump()
    {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    // What the next frame's HTTP pass does with one finished dialog request:
    // its map, or -1 when none has finished.
    static int32_t TakeEvent()
    {
        // Takes the first finished request and leaves unfinished ones in the list. The request is
        // unlinked before process runs, and the loop is left right after the delete, so r->next is
        // not read from freed memory. One call delivers one event at most.
        for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = r->next) {
            if (r->state != HTTP_STATE_FINISHED)
                continue;
            HTTP_Unlink(r);
            int32_t map = -1;
            EXPECT_EQ(r->process(r, r->userData, &map), DIALOG_ASYNC_KIND);
            delete r;
            return map;
        }
        return -1;
    }
    static inline std::string s_console;
};

TEST_F(DialogTest, ModalInputReadsANumberAndCancelLeavesTheResult)
{
    // The number is read from the start of the text up to the first character that does not fit: "
    // -3.5e2x" skips the blanks, reads -3.5e2 and gives -350. Text without a leading number gives
    // 0. Unlike with strtod, hexadecimal and infinity do not count: "0x1A" stops after the 0.
    struct Case {
        const char* typed;
        double value;
    } cases[] = {{"12abc", 12}, {"abc", 0}, {"  -3.5e2x", -350}, {"0x1A", 0}, {"inf", 0}, {".5", 0.5}};
    for (const Case& c : cases) {
        ShimUser_SetDialogScript({});
        ShimUser_AddDialogTyping(1061, std::u16string(c.typed, c.typed + std::strlen(c.typed)));
        ShimUser_AddDialogPresses({IDOK});
        RValue r = Call(F_GetInteger, {S("How many?"), RValue::Real(7)});
        ASSERT_EQ(r.kind, uint32_t(VALUE_REAL)) << c.typed;
        EXPECT_EQ(r.real, c.value) << c.typed;
    }
    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), std::size(cases));
    EXPECT_EQ(runs[0].templateName, "IDD_INPUTQUERY");
    EXPECT_EQ(runs[0].Item(1055)->text, u"How many?");

    // Cancel: the result is not set; the default text was offered.
    ShimUser_SetDialogScript({IDCANCEL});
    // Call starts from undefined, so an undefined result shows that the built-in did not fall back
    // to the default 7.
    RValue r = Call(F_GetInteger, {S("How many?"), RValue::Real(7)});
    EXPECT_EQ(r.kind, uint32_t(VALUE_UNDEFINED));
    runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Item(1061)->text, u"7");

    // The string form differs on cancel: it returns an empty string, neither undefined nor the
    // default. Return accepts the offered text as it stands.
    ShimUser_SetDialogScript({IDCANCEL});
    EXPECT_EQ(Text(Call(F_GetString, {S("Name?"), S("x")})), "");
    ShimUser_SetDialogScript({kReturn});
    EXPECT_EQ(Text(Call(F_GetString, {S("Name?"), S("preset")})), "preset");
}

TEST_F(DialogTest, LongNonAsciiTextComesBackWhole)
{
    // 4,096 three-byte characters: 12,288 bytes of UTF-8.
    std::u16string typed(DIALOG_MAX_UNITS, u'\u20AC');
    std::string expected;
    for (int i = 0; i < DIALOG_MAX_UNITS; ++i)
        expected += "\xE2\x82\xAC";
    // The text goes from UTF-16 in the edit box to UTF-8 in the result. A result buffer with one
    // byte for each unit would cut it to a third.
    ShimUser_AddDialogTyping(1061, typed);
    ShimUser_AddDialogPresses({IDOK});
    EXPECT_EQ(Text(Call(F_GetString, {S("Long"), S("")})), expected);
}

// A default text longer than the edit box keeps is cut before the character
// that does not fit whole, in both forms of the dialog.
TEST_F(DialogTest, ALongDefaultTextIsCutOnACharacterBoundary)
{
    // One byte goes to the closing zero, so keep is the longest text in bytes. In the first case
    // keep - 1 letters and a two-byte character would need keep + 1, so the character goes whole.
    // In the second, keep - 2 plus four is keep + 2, and two bytes stay unused. In the third the
    // letters fill the room exactly.
    const size_t keep = size_t(DIALOG_TEXT_BYTES - 1);
    struct Case {
        const char* name;
        std::string text;
        size_t kept;  // the leading 'a's that remain
    } cases[] = {
        {"inside a two-byte character", std::string(keep - 1, 'a') + "\xC3\xA9tail", keep - 1},
        {"inside a four-byte character", std::string(keep - 2, 'a') + "\xF0\x9F\x98\x80tail", keep - 2},
        {"on a boundary", std::string(keep, 'a') + "\xC3\xA9", keep},
    };
    for (const bool async : {false, true})
        for (const Case& c : cases) {
            ShimUser_SetDialogScript({IDCANCEL});
            // Both forms are cancelled, since it is the text first placed in the box that matters.
            // The asynchronous one delivers an event even then, which must be taken so that the
            // next round's dialog can open.
            if (async) {
                Call(F_GetStringAsync, {S("Long"), S(c.text.c_str())});
                Pump();
                ASSERT_GE(TakeEvent(), 0) << c.name;
            } else {
                Call(F_GetString, {S("Long"), S(c.text.c_str())}).FreeValue();
            }
            const auto runs = ShimUser_TakeDialogRuns();
            ASSERT_EQ(runs.size(), 1u) << c.name;
            EXPECT_TRUE(runs[0].Item(1061)->text == std::u16string(c.kept, u'a')) << c.name << (async ? " async" : "");
        }
}

TEST_F(DialogTest, QuestionModalAndItsConsoleLines)
{
    // Button 1066 answers 1 and button 1067 answers 0. The console lines call them IDOK and
    // IDCANCEL all the same, and both gather in s_console because nothing clears it between the
    // calls.
    ShimUser_SetDialogScript({1066});
    EXPECT_EQ(Call(F_ShowQuestion, {S("Sure?")}).real, 1.0);
    ShimUser_SetDialogScript({1067});
    EXPECT_EQ(Call(F_ShowQuestion, {S("Sure?")}).real, 0.0);
    EXPECT_EQ(s_console, "Finished dialog - IDOK\nFinished dialog - IDCANCEL\n");
    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].templateName, "IDD_QUESTION");
    EXPECT_EQ(runs[0].caption, u"Made with Quillforge");
}

TEST_F(DialogTest, AsyncQuestionAndInputMaps)
{
    ShimUser_SetDialogScript({1067});
    const double id = Call(F_ShowQuestionAsync, {S("Again?")}).real;
    Pump();
    int32_t map = TakeEvent();
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapReal(map, "id"), id);
    EXPECT_EQ(MapText(map, "result"), "");
    EXPECT_EQ(MapReal(map, "value"), 0.0);
    EXPECT_EQ(MapReal(map, "status"), 0.0);

    // For input the map keeps the typed text whole in result and its leading number in value.
    // Status 1 marks the dialog as accepted.
    ShimUser_SetDialogScript({});
    ShimUser_AddDialogTyping(1061, u"42 apples");
    ShimUser_AddDialogPresses({IDOK});
    const double id2 = Call(F_GetIntegerAsync, {S("Count"), S("")}).real;
    Pump();
    map = TakeEvent();
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapReal(map, "id"), id2);
    EXPECT_EQ(MapText(map, "result"), "42 apples");
    EXPECT_EQ(MapReal(map, "value"), 42.0);
    EXPECT_EQ(MapReal(map, "status"), 1.0);
    EXPECT_EQ(Dialog_PendingCount(), 0);
    EXPECT_EQ(Dialog_Current(), nullptr);
}

TEST_F(DialogTest, TwoMessagesOpenOneAfterTheOther)
{
    // The first call opens its dialog at once and the second just joins the queue: one dialog is
    // open while two are pending.
    const double first = Call(F_ShowMessageAsync, {S("one")}).real;
    const double second = Call(F_ShowMessageAsync, {S("two")}).real;
    EXPECT_EQ(ShimUser_OpenModelessDialogs().size(), 1u);
    EXPECT_EQ(Dialog_PendingCount(), 2);
    Pump();  // nothing scripted yet: it stays open
    EXPECT_EQ(TakeEvent(), -1);

    ShimUser_SetDialogScript({IDOK});
    Pump();
    // Answered, but the second opens only once the first's event is delivered.
    EXPECT_EQ(ShimUser_OpenModelessDialogs().size(), 1u);
    // This press has no dialog to go to yet, as the first is already answered and the second is
    // not open. It stays in the script through this pump and answers the second dialog at the next
    // one, after TakeEvent has let it open.
    ShimUser_AddDialogPresses({IDOK});
    Pump();
    int32_t map = TakeEvent();
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapReal(map, "id"), first);
    EXPECT_EQ(MapReal(map, "status"), 1.0);
    EXPECT_EQ(MapFind(map, "result"), nullptr);
    EXPECT_EQ(ShimUser_OpenModelessDialogs().size(), 1u);
    Pump();
    map = TakeEvent();
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapReal(map, "id"), second);
    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].modeless);
    EXPECT_EQ(runs[0].Item(1084)->text, u"one");
    EXPECT_EQ(runs[1].Item(1084)->text, u"two");
}

TEST_F(DialogTest, LoginStatusAndThePasswordIsWiped)
{
    // Typing an empty text replaces the preset name. Without a name the status is 0, although OK
    // was pressed.
    ShimUser_AddDialogTyping(1070, u"");
    ShimUser_AddDialogPresses({IDOK});
    Call(F_GetLoginAsync, {S("preset"), S("pw")});
    Pump();
    int32_t map = TakeEvent();
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapReal(map, "status"), 0.0);

    ShimUser_AddDialogTyping(1070, u"user\u00E9");
    ShimUser_AddDialogTyping(1062, u"s3cret");
    ShimUser_AddDialogPresses({IDOK});
    Call(F_GetLoginAsync, {S(""), S("")});
    Pump();
    // The request holds the name, a zero and the password until its event.
    DIALOG_REQ_CONTEXT* request = nullptr;
    for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = r->next)
        request = static_cast<DIALOG_REQ_CONTEXT*>(r);
    ASSERT_NE(request, nullptr);
    ASSERT_NE(request->resultText, nullptr);
    map = TakeEvent();
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapText(map, "username"), "user\xC3\xA9");
    EXPECT_EQ(MapText(map, "password"), "s3cret");
    // Status doubles as an offset: behind six bytes of name and their zero, the password starts at
    // byte 7 of the request's text. It counts UTF-8 bytes, so the five typed letters count as six.
    EXPECT_EQ(MapReal(map, "status"), 7.0);  // six bytes of name, plus one
    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].templateName, "IDD_LOGIN_ASYNC");
    EXPECT_EQ(runs[1].Item(1062)->text, u"") << "the password box is emptied";
}

std::vector<std::pair<size_t, bool>> s_wipes;  // bytes, all zero

TEST_F(DialogTest, PasswordBuffersEndZeroed)
{
    ShimUser_AddDialogTyping(1070, u"name");
    ShimUser_AddDialogTyping(1062, u"hunter2hunter2");
    ShimUser_AddDialogPresses({IDOK});
    Call(F_GetLoginAsync, {S(""), S("")});
    Pump();
    size_t size = 0;
    const char* buffer = Dialog_PasswordBuffer(&size);
    auto zero = [&] { return std::all_of(buffer, buffer + size, [](char c) { return c == 0; }); };
    // The dialog's own buffer is wiped as soon as the request holds the copy.
    EXPECT_TRUE(zero());
    DIALOG_REQ_CONTEXT* request = nullptr;
    for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = r->next)
        request = static_cast<DIALOG_REQ_CONTEXT*>(r);
    ASSERT_NE(request, nullptr);
    ASSERT_NE(request->resultText, nullptr);
    const int32_t bytes = request->resultBytes;
    // Four bytes of name, a zero and fourteen of password make 19. The closing zero is not part of
    // resultBytes, which is why the wipe checked below covers 20. The password starts at offset 5.
    ASSERT_EQ(bytes, 4 + 1 + 14);
    EXPECT_EQ(std::string(request->resultText + 5, 14), "hunter2hunter2");
    // The request's copy goes with its event: wiped whole, then freed.
    s_wipes.clear();
    // Set right before the event and removed right after it, so earlier wipes by the dialog itself
    // are not recorded. The probe gets the bytes after they were zeroed and before they are freed.
    Dialog_SetWipeProbe([](const char* bytes, size_t n) {
        s_wipes.push_back({n, std::all_of(bytes, bytes + n, [](char c) { return c == 0; })});
    });
    const int32_t map = TakeEvent();
    Dialog_SetWipeProbe(nullptr);
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapText(map, "password"), "hunter2hunter2");
    // The copy (name, zero, password, zero), and the empty default text.
    EXPECT_EQ(s_wipes, (std::vector<std::pair<size_t, bool>>{{size_t(bytes) + 1, true}, {0, true}}));
    // The request has been deleted by now, so its old address is compared but must not be
    // followed.
    for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = r->next)
        EXPECT_NE(r, request) << "the request went with its event";
    EXPECT_TRUE(zero());
}

TEST_F(DialogTest, ModalDialogsClearHeldKeys)
{
    IO_SetKeyboardKey(65);
    Input_SetKeyDown(65, 1);
    ShimUser_SetMessageBoxAnswer(0);
    Call(F_ShowMessage, {S("Paused")});
    EXPECT_EQ(g_IOInput.keyDown[65], 0);
    auto boxes = ShimUser_TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Paused");
    EXPECT_TRUE(boxes[0].type & MB_TOPMOST);
}

TEST_F(DialogTest, AutoSizeGrowsTheTextAndMovesTheButtons)
{
    ShimUser_SetDialogScript({1066});
    // Two pieces ending in a line feed count a line each; the last piece
    // counts its wrapped height over the line height, plus one.
    Call(F_ShowQuestion, {S("a\nb\nc")});
    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    const ShimUserDialogRun& run = runs[0];
    EXPECT_EQ(run.Item(1068)->h, 4 * kShimDialogCellH);
    // What lies under the text moves down by the growth of the text alone: the buttons from 42 and
    // the client height from 78, so the gaps stay as in the template.
    const int delta = 4 * kShimDialogCellH - 16;  // the template's 10 units are 16 pixels
    EXPECT_EQ(run.Item(1066)->y, 42 + delta);
    EXPECT_EQ(run.Item(1067)->y, 42 + delta);
    EXPECT_EQ(run.clientHeight, 78 + delta);
}

TEST_F(DialogTest, FileDialogsTheirExtensionAndTheSandbox)
{
    char ext[16];
    // The extension is what follows "*." in the first filter's pattern, up to the next bar.
    // Further patterns are not split off, so "*.png;*.jpg" gives "png;*.jpg", and a pattern
    // without a dot gives an empty extension.
    FileDialog_DefaultExtension("Text|*.txt", ext, sizeof ext);
    EXPECT_STREQ(ext, "txt");
    FileDialog_DefaultExtension("Images|*.png;*.jpg|All|*.*", ext, sizeof ext);
    EXPECT_STREQ(ext, "png;*.jpg");
    FileDialog_DefaultExtension("None|*", ext, sizeof ext);
    EXPECT_STREQ(ext, "");

    const fs::path root = fs::temp_directory_path() / ("qf-filedlg-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "game");
    fs::create_directories(root / "save");
    fs::create_directories(root / "elsewhere");
    // The bundle and save folders are siblings of elsewhere, so the files used below lie outside
    // both, and reaching them depends on their having been picked.
    LoadSave_SetBundleDirectory((root / "game").string().c_str());
    LoadSave_SetSaveDirectory((root / "save").string().c_str());
    const std::string picked = (root / "elsewhere" / "notes.txt").string();
    std::ofstream(picked) << "hello";

    // A missing file is refused; the dialog stays until an existing one.
    const std::string missing = (root / "elsewhere" / "missing.txt").string();
    // Both names are queued before the call. The refused OK does not end the dialog, so the two
    // presses belong to one run.
    ShimUser_AddDialogTyping(1102, std::u16string(missing.begin(), missing.end()));
    ShimUser_AddDialogPresses({IDOK});
    ShimUser_AddDialogTyping(1102, std::u16string(picked.begin(), picked.end()));
    ShimUser_AddDialogPresses({IDOK});
    EXPECT_EQ(Text(Call(F_GetOpenFilename, {S("Text|*.txt"), S("")})), picked);
    uint32_t size = 0;
    void* bytes = LoadSave_ReadBundleFile(picked.c_str(), &size);
    ASSERT_NE(bytes, nullptr) << "a picked file reads through the sandbox";
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), size), "hello");
    MEM_FREE(bytes);

    // Save: the default extension is proposed and added; cancel gives "".
    ShimUser_AddDialogTyping(1102, u"report");
    ShimUser_AddDialogPresses({IDOK});
    const std::string folder = (root / "elsewhere").string();
    EXPECT_EQ(Text(Call(F_GetSaveFilenameExt, {S("Text|*.txt"), S("x"), S(folder.c_str()), S("Keep")})),
              folder + "/report.txt");
    ShimUser_SetDialogScript({IDCANCEL});
    EXPECT_EQ(Text(Call(F_GetSaveFilename, {S("Text|*.txt"), S("a")})), "");
    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].caption, u"Keep");
    EXPECT_EQ(runs[1].Item(1101)->text, u"Text (*.txt)  .txt");
    EXPECT_TRUE(LoadSave_WriteSaveFile((folder + "/report.txt").c_str(), "x", 1)) << "a picked save path is writable";
    LoadSave_SetBundleDirectory(nullptr);
    LoadSave_SetSaveDirectory(nullptr);
    FileAllowList_Clear();
    fs::remove_all(root);
}

struct Row {
    float x, y;
    std::string text;
    bool right;
};
std::vector<Row> s_rows;

TEST_F(DialogTest, HighscoreRowsAreSpacedByWholeTenths)
{
    const fs::path root = fs::temp_directory_path() / ("qf-hs-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    LoadSave_SetSaveDirectory(root.string().c_str());
    Highscore_Init();
    Highscore_ResetLoaded();
    Highscore_MarkLoaded();
    Highscore_Add("ann", 300);
    s_rows.clear();
    Highscore_SetTextRoutine([](float x, float y, const char* text, bool right) { s_rows.push_back({x, y, text, right}); });
    Call(F_DrawHighscore, {RValue::Real(10), RValue::Real(20), RValue::Real(200), RValue::Real(125)});
    Highscore_SetTextRoutine(nullptr);
    ASSERT_EQ(s_rows.size(), 20u);
    for (int r = 1; r <= 10; ++r) {
        const Row& name = s_rows[size_t(2 * (r - 1))];
        const Row& value = s_rows[size_t(2 * (r - 1) + 1)];
        // The height of a place is cut to a whole number: 105 / 10 is 10.5 but 10 is used, which
        // puts the tenth place at 20 + 9 * 10 = 110 and not at 114.5.
        EXPECT_EQ(name.y, float(20 + (r - 1) * 10)) << r;  // (125 - 20) / 10 = 10
        EXPECT_EQ(name.x, 10.0f);
        EXPECT_FALSE(name.right);
        EXPECT_EQ(value.x, 200.0f);
        EXPECT_TRUE(value.right);
    }
    EXPECT_EQ(s_rows[0].text, "ann");
    EXPECT_EQ(s_rows[1].text, "300");
    EXPECT_EQ(s_rows[3].text, "0");
    Highscore_Init();
    LoadSave_SetSaveDirectory(nullptr);
    fs::remove_all(root);
}

TEST_F(DialogTest, ShowErrorPrintsPercentLiterally)
{
    std::vector<std::string> reports;
    // The hook cannot capture, so it reaches the local vector through a static pointer. The
    // pointer is assigned separately because a static initialiser runs once, while a repeated test
    // has a new vector.
    static std::vector<std::string>* sink;
    sink = &reports;
    ErrorHook previous = Error_SetHook([](const char* t) { sink->emplace_back(t); });
    // Another test in the same process may have registered the built-ins already, so this is done
    // just when the lookup fails.
    if (Code_FunctionFindBuiltin("show_error") < 0)
        Interaction_RegisterFunctions();
    const BuiltinFunction* showError = Code_FunctionGetBuiltin(Code_FunctionFindBuiltin("show_error"));
    ASSERT_NE(showError, nullptr);
    Debug_ClearQueuedOutput();
    // Used as a format string, this text would ask for arguments that do not exist; it has to
    // arrive unchanged.
    Call(showError->routine, {S("100% %s %d"), RValue::Real(0)});
    Error_SetHook(previous);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("100% %s %d"), std::string::npos) << reports[0];
    ASSERT_EQ(Debug_QueuedOutputCount(), 1);
    EXPECT_STREQ(Debug_QueuedOutput(0).text, "Show error");
    Debug_ClearQueuedOutput();
}

}  // namespace
