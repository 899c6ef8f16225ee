/*
 * Drives the code error dialog and its dialog procedure on the headless backend. A test fills an
 * ErrorForm, queues button presses, lets the dialog run to its end and then checks the returned
 * code and the recorded run with its items and steps. The form works in both directions: the
 * dialog reads its text, and Clear takes the text away again. The pump settings, the hooks and the
 * installed form are shared by the whole process, so the fixture or the test that changes them
 * puts them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Input/Input_ErrorDialog.h"
#include "Shim/User/null/User_Null.h"

namespace {

constexpr const char kText[] = "\r\n___\r\nERROR in\r\naction \xC3\xA9\r\n";

// Tells three outcomes apart: a marker text when the clipboard cannot be opened, no value when it
// holds no CF_TEXT, and otherwise the text. The text is copied before the unlock and the close,
// because the handle stays the clipboard's property and must not be freed here.
std::optional<std::string> Clipboard_Read()
{
    if (!OpenClipboard(nullptr))
        return std::string("<not opened>");
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        text = static_cast<const char*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

void Clipboard_Write(const char* text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    size_t bytes = std::strlen(text) + 1;
    // SetClipboardData needs a movable block and takes it over, so the block is unlocked first and
    // not freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(block), text, bytes);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

// Headless dialogs, no pauses, and a form holding the test text.
struct ErrorDialogTest : testing::Test {
    ErrorForm form;
    void SetUp() override
    {
        ShimUser_ForceBackend("null");
        ShimUser_SetDialogScript({});
        ShimUser_TakeDialogRuns();
        ErrorDialog_SetPumpDelay(0);
        ErrorForm_Init(&form);
        form.text = kText;
    }
    void TearDown() override
    {
        ErrorDialog_SetPumpDelay(100);
        ErrorDialog_SetPumpHook(nullptr);
        ErrorDialog_SetBreakOnError(false);
        ShimUser_SetDialogScript({});
        ShimUser_TakeDialogRuns();
        ShimUser_ForceBackend(nullptr);
    }
    // Returns the dialog's code: 1 for Abort, 0 for Ignore, and -1 when the presses run out before
    // either.
    int Show(std::vector<int> presses)
    {
        ShimUser_SetDialogScript(std::move(presses));
        return ErrorDialog_Show(&form);
    }
    static ShimUserDialogRun TakeRun()
    {
        // ASSERT cannot be used in a function that returns a value, so a missing run is reported
        // by EXPECT and an empty one is returned instead of reading runs[0].
        auto runs = ShimUser_TakeDialogRuns();
        EXPECT_EQ(runs.size(), 1u);
        return runs.empty() ? ShimUserDialogRun{} : runs[0];
    }
};

TEST_F(ErrorDialogTest, AbortAndIgnore)
{
    struct Case {
        bool canContinue;
        std::vector<int> presses;
        int result;
        bool ignoreShown;
    };
    const Case cases[] = {
        {false, {IDC_ERROR_ABORT}, 1, false},
        {true, {IDC_ERROR_ABORT}, 1, true},
        {true, {IDC_ERROR_IGNORE}, 0, true},
        // Hidden, "Ignore" cannot be pressed; Escape and the other ids are
        // ignored too.
        {false, {IDC_ERROR_IGNORE, kShimUserPressEscape, 9999, IDC_ERROR_ABORT}, 1, false},
        {true, {kShimUserPressEscape, IDC_ERROR_IGNORE}, 0, true},
    };
    for (const Case& c : cases) {
        form.canContinue = c.canContinue;
        EXPECT_EQ(Show(c.presses), c.result);
        ShimUserDialogRun run = TakeRun();
        EXPECT_EQ(run.templateName, "IDD_ERROR_CODE");
        EXPECT_EQ(run.caption, u"Code Error");
        EXPECT_EQ(run.owner, nullptr);
        EXPECT_TRUE(run.shown);
        ASSERT_NE(run.Item(IDC_ERROR_IGNORE), nullptr);
        EXPECT_EQ(run.Item(IDC_ERROR_IGNORE)->visible, c.ignoreShown);
        EXPECT_EQ(run.Item(IDC_ERROR_TEXT)->text, u"\r\n___\r\nERROR in\r\naction \u00E9\r\n");
        for (int id : {IDC_ERROR_ABORT, IDC_ERROR_COPY, IDC_ERROR_CLEAR})
            EXPECT_TRUE(run.Item(id)->visible) << id;
        // The script ended the dialog: nothing was left over.
        int presses = 0;
        // Refused presses count as well, so the sum matches the script's length if the dialog went
        // through it to the last entry: four in the case with 9999, three of them without effect.
        for (const ShimUserDialogStep& step : run.steps)
            presses += step.kind == ShimUserDialogStep::Press || step.kind == ShimUserDialogStep::Refused;
        EXPECT_EQ(presses, int(c.presses.size()));
    }
}

// Installed, the reporter's box is this dialog with the report's text; the
// form is handed back empty.
TEST_F(ErrorDialogTest, TheReporterShowsItsBoxHere)
{
    Input_InstallErrorDialog();
    // The installed form is global and the fixture's form dies with the test, so the old pointer
    // is kept and put back at the end.
    ErrorForm* saved = g_pErrorForm;
    ErrorForm_Install(&form);
    for (int press : {IDC_ERROR_ABORT, IDC_ERROR_IGNORE}) {
        ShimUser_SetDialogScript({press});
        EXPECT_EQ(ErrorBox_Run("a\tb", true), press == IDC_ERROR_ABORT);
        ShimUserDialogRun run = TakeRun();
        ASSERT_NE(run.Item(IDC_ERROR_TEXT), nullptr);
        EXPECT_EQ(run.Item(IDC_ERROR_TEXT)->text, u"\r\n___________________________________________\r\na       b");
        EXPECT_TRUE(run.Item(IDC_ERROR_IGNORE)->visible);
        EXPECT_EQ(form.text, nullptr);
    }
    ErrorForm_Install(saved);
    Error_SetDialogHooks(ErrorDialogHooks{});
}

TEST_F(ErrorDialogTest, CopyThenClear)
{
    Clipboard_Write("before");
    // Copy keeps the dialog open; so does Clear.
    EXPECT_EQ(Show({IDC_ERROR_COPY, IDC_ERROR_CLEAR, IDC_ERROR_ABORT}), 1);
    EXPECT_EQ(Clipboard_Read(), kText);
    EXPECT_EQ(form.text, nullptr);
    ShimUserDialogRun run = TakeRun();
    EXPECT_EQ(run.Item(IDC_ERROR_TEXT)->text, u" ");
    // The text box is set twice: when the dialog opens, and by Clear, which puts in a single
    // space. Copy does not touch it.
    std::vector<std::u16string> texts;
    for (const ShimUserDialogStep& step : run.steps) {
        if (step.kind == ShimUserDialogStep::SetText && step.id == IDC_ERROR_TEXT)
            texts.push_back(step.text);
    }
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.back(), u" ");

    // After Clear, Copy leaves the clipboard as it was.
    form.text = kText;
    Clipboard_Write("kept");
    EXPECT_EQ(Show({IDC_ERROR_CLEAR, IDC_ERROR_COPY, IDC_ERROR_ABORT}), 1);
    EXPECT_EQ(Clipboard_Read(), "kept");
    TakeRun();
}

TEST_F(ErrorDialogTest, ProcedureAnswers)
{
    // Copy with no text, and unknown commands and messages, answer FALSE.
    ErrorForm empty;
    ShimUser_SetDialogScript({IDC_ERROR_ABORT});
    // FALSE tells Windows that the message was not handled. Escape arrives as IDCANCEL, so this
    // answer is also why Escape does not close the dialog.
    EXPECT_EQ(ErrorDialog_Proc(nullptr, WM_COMMAND, MAKEWPARAM(IDC_ERROR_COPY, BN_CLICKED), 0), FALSE);
    EXPECT_EQ(ErrorDialog_Proc(nullptr, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0), FALSE);
    EXPECT_EQ(ErrorDialog_Proc(nullptr, 0x0010 /* WM_CLOSE */, 0, 0), FALSE);
    EXPECT_EQ(ErrorDialog_Show(&empty), 1);
    ShimUserDialogRun run = TakeRun();
    EXPECT_EQ(run.Item(IDC_ERROR_TEXT)->text, u"");
    EXPECT_FALSE(run.Item(IDC_ERROR_IGNORE)->visible);
}

TEST_F(ErrorDialogTest, TemplateTable)
{
    const DialogTemplate& t = ErrorDialog_GetTemplate();
    EXPECT_STREQ(t.name, "IDD_ERROR_CODE");
    EXPECT_EQ(std::u16string(t.caption), u"Code Error");
    EXPECT_EQ(t.cx, 399);
    EXPECT_EQ(t.cy, 307);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(std::u16string(t.typeface), u"MS Shell Dlg");
    EXPECT_TRUE(t.exStyle & WS_EX_TOPMOST);
    EXPECT_FALSE(t.style & WS_SYSMENU);  // no close box
    EXPECT_EQ(t.style & (DS_MODALFRAME | DS_CENTER | WS_CAPTION | WS_POPUP),
              DS_MODALFRAME | DS_CENTER | WS_CAPTION | WS_POPUP);
    struct Want {
        int id;
        DialogItemClass itemClass;
        const char16_t* text;
        short x, y, cx, cy;
        bool isDefault;
    };
    // Positions are in dialog units and leave a margin of 7 in the 399 by 307 box: the edit box
    // ends at 7 + 385 = 392 and the buttons at 286 + 14 = 300. The order counts too, since items
    // are compared by index and Tab follows it.
    const Want want[] = {
        {1063, DialogItemClass::Button, u"Copy", 291, 286, 50, 14, true},
        {1064, DialogItemClass::Button, u"Clear", 342, 286, 50, 14, false},
        {3, DialogItemClass::Button, u"Abort", 7, 286, 50, 14, true},
        {4, DialogItemClass::Button, u"Ignore", 65, 286, 50, 14, true},
        {1001, DialogItemClass::Edit, u"", 7, 7, 385, 273, false},
    };
    ASSERT_EQ(t.itemCount, int(std::size(want)));
    for (int i = 0; i < t.itemCount; ++i) {
        const DialogItemTemplate& item = t.items[i];
        EXPECT_EQ(item.id, want[i].id);
        EXPECT_EQ(item.itemClass, want[i].itemClass);
        EXPECT_EQ(std::u16string(item.text), want[i].text);
        EXPECT_EQ(item.x, want[i].x);
        EXPECT_EQ(item.y, want[i].y);
        EXPECT_EQ(item.cx, want[i].cx);
        EXPECT_EQ(item.cy, want[i].cy);
        EXPECT_TRUE(item.style & WS_TABSTOP) << item.id;
        if (item.itemClass == DialogItemClass::Button) {
            // The low four bits of a button's style are a type number and not flags, so they are
            // compared as a whole.
            EXPECT_EQ((item.style & 0xF) == BS_DEFPUSHBUTTON, want[i].isDefault) << item.id;
        }
    }
    DWORD edit = t.items[4].style;
    DWORD editWant = ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_BORDER;
    EXPECT_EQ(edit & editWant, editWant);
}

int g_pumps = 0;
size_t g_runsAtPump = 0;

TEST_F(ErrorDialogTest, PausesPumpsAndBreaks)
{
    g_pumps = 0;
    // The hook takes the runs recorded so far. A dialog shown before the second pump would be
    // counted here and would then be missing from TakeRun below.
    ErrorDialog_SetPumpHook([] {
        ++g_pumps;
        g_runsAtPump += ShimUser_TakeDialogRuns().size();
    });
    ErrorDialog_SetPumpDelay(5);
    // Break-on-error with no debugger attached must not stop the process.
    ErrorDialog_SetBreakOnError(true);
    EXPECT_TRUE(ErrorDialog_GetBreakOnError());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Show({IDC_ERROR_ABORT}), 1);
    // Two pumps with a pause of 5 each make at least 10 milliseconds.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    EXPECT_EQ(g_pumps, 2);
    EXPECT_EQ(g_runsAtPump, 0u);  // both pumps came before the dialog
    TakeRun();
    // Setting a hook returns the former one, so this removes the hook and also shows that it was
    // still in place.
    EXPECT_NE(ErrorDialog_SetPumpHook(nullptr), nullptr);
}

// With nobody to answer (the script ran out), the dialog gives up rather
// than hang; the caller then sees -1, which is not "Abort".
TEST_F(ErrorDialogTest, UnansweredHeadlessDialog)
{
    form.canContinue = true;
    EXPECT_EQ(Show({IDC_ERROR_COPY}), -1);
    TakeRun();
}

}  // namespace
