#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Shim/User/User.h"
#include "Shim/User/User_Backend.h"
#include "Shim/User/User_Window.h"
#include "Shim/User/null/User_Null.h"

namespace {

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// A small dialog: a text box and three buttons, "Second" hidden at start.
constexpr DialogItemTemplate kItems[] = {
    {10, DialogItemClass::Edit, u"start", 4, 4, 120, 60, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY},
    {IDOK, DialogItemClass::Button, u"OK", 4, 70, 40, 14, kButton | BS_DEFPUSHBUTTON},
    {21, DialogItemClass::Button, u"Second", 50, 70, 40, 14, WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {22, DialogItemClass::Button, u"Third", 96, 70, 40, 14, kButton},
};
constexpr DialogTemplate kDialog = {
    "IDD_TEST", u"Test Dialog", 0, 0, 140, 90, WS_POPUP | WS_CAPTION | DS_CENTER | DS_SHELLFONT, WS_EX_TOPMOST,
    8, u"MS Shell Dlg", kItems, 4,
};

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the procedure saw, and what it does on each command.
struct ProcState {
    std::vector<Message> messages;
    HWND dialog = nullptr;
    void (*onInit)(HWND dialog) = nullptr;
    void (*onCommand)(HWND dialog, int id) = nullptr;
};
ProcState* g_state = nullptr;

// Ends on OK, 21 and 22 with their ids; anything else is only recorded.
INT_PTR TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_state->messages.push_back({message, wParam, lParam});
    g_state->dialog = dialog;
    if (message == WM_INITDIALOG) {
        if (g_state->onInit)
            g_state->onInit(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    int id = LOWORD(wParam);
    if (g_state->onCommand)
        g_state->onCommand(dialog, id);
    if (id == IDOK || id == 21 || id == 22) {
        EndDialog(dialog, id);
        return TRUE;
    }
    return FALSE;
}

struct DialogTest : testing::Test {
    ProcState state;
    void SetUp() override
    {
        g_state = &state;
        ShimUser_ForceBackend("null");
        ShimUser_SetDialogScript({});
        ShimUser_TakeDialogRuns();
    }
    void TearDown() override
    {
        ShimUser_ForceBackend(nullptr);
        ShimUser_SetDialogScript({});
        ShimUser_TakeDialogRuns();
        g_state = nullptr;
    }
    static INT_PTR Run(LPARAM param = 0)
    {
        return DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, TestProc, param);
    }
};

TEST_F(DialogTest, MessagesAndItemCalls)
{
    state.onInit = [](HWND dialog) {
        HWND edit = GetDlgItem(dialog, 10);
        HWND second = GetDlgItem(dialog, 21);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
        // ShowWindow answers the visibility before the call.
        EXPECT_FALSE(ShowWindow(second, SW_SHOW));
        EXPECT_TRUE(ShowWindow(second, SW_HIDE));
        EXPECT_FALSE(ShowWindow(second, SW_HIDE));
        EXPECT_FALSE(ShowWindow(second, 77));
        EXPECT_TRUE(SetDlgItemTextW(dialog, 10, u"first"));
        EXPECT_TRUE(SetDlgItemTextW(dialog, 10, nullptr));
        EXPECT_FALSE(SetDlgItemTextW(dialog, 998, u"x"));
        EXPECT_FALSE(ShowWindow(dialog, SW_SHOWNORMAL));
        // An item is no dialog.
        EXPECT_EQ(GetDlgItem(edit, 10), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    };
    ShimUser_SetDialogScript({21, 22});
    EXPECT_EQ(Run(0x1234), 22);

    ASSERT_EQ(state.messages.size(), 2u);
    const Message& init = state.messages[0];
    EXPECT_EQ(init.message, WM_INITDIALOG);
    EXPECT_EQ(init.lParam, 0x1234);
    // The focus item handed to WM_INITDIALOG is the first tab stop: OK.
    const Message& command = state.messages[1];
    EXPECT_EQ(command.message, WM_COMMAND);
    EXPECT_EQ(LOWORD(command.wParam), 22);
    EXPECT_EQ(HIWORD(command.wParam), BN_CLICKED);
    EXPECT_NE(command.lParam, 0);
    EXPECT_NE(init.wParam, 0u);
    EXPECT_NE(init.wParam, WPARAM(command.lParam));

    // The dialog's handles die with it.
    EXPECT_FALSE(EndDialog(state.dialog, 5));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetDlgItem(state.dialog, 10), nullptr);
    EXPECT_FALSE(ShowWindow(reinterpret_cast<HWND>(command.lParam), SW_HIDE));

    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    const ShimUserDialogRun& run = runs[0];
    EXPECT_EQ(run.templateName, "IDD_TEST");
    EXPECT_EQ(run.caption, u"Test Dialog");
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.result, 22);
    using S = ShimUserDialogStep;
    struct Want {
        S::Kind kind;
        bool self;
        int id;
        const char16_t* text;
    };
    const Want want[] = {
        {S::Show, false, 21, u""}, {S::Hide, false, 21, u""},  {S::Hide, false, 21, u""},
        {S::SetText, false, 10, u"first"}, {S::SetText, false, 10, u""}, {S::Show, true, 0, u""},
        // WM_INITDIALOG answered TRUE: the first tab stop takes the focus.
        {S::Focus, false, IDOK, u""}, {S::Refused, false, 21, u""}, {S::Press, false, 22, u""},
    };
    ASSERT_EQ(run.steps.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(run.steps[i].kind, want[i].kind) << i;
        EXPECT_EQ(run.steps[i].self, want[i].self) << i;
        EXPECT_EQ(run.steps[i].id, want[i].id) << i;
        EXPECT_EQ(run.steps[i].text, want[i].text) << i;
    }
    ASSERT_NE(run.Item(10), nullptr);
    EXPECT_EQ(run.Item(10)->text, u"");
    EXPECT_FALSE(run.Item(21)->visible);
    EXPECT_TRUE(run.Item(22)->visible);
    EXPECT_EQ(run.Item(12345), nullptr);
}

// Return presses the first visible default push button, else IDOK; Escape
// sends IDCANCEL, which this procedure ignores.
TEST_F(DialogTest, Keys)
{
    state.onInit = [](HWND dialog) { ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE); };
    ShimUser_SetDialogScript({kShimUserPressEscape, IDOK, kShimUserPressReturn});
    // OK hidden: a click on it is refused; Return finds "Second" hidden too,
    // so it sends IDOK, which the procedure takes.
    EXPECT_EQ(Run(), IDOK);
    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::pair<int, int>> presses;
    for (const ShimUserDialogStep& step : runs[0].steps) {
        if (step.kind == ShimUserDialogStep::Press || step.kind == ShimUserDialogStep::Refused)
            presses.push_back({step.kind, step.id});
    }
    std::vector<std::pair<int, int>> want = {
        {ShimUserDialogStep::Press, IDCANCEL}, {ShimUserDialogStep::Refused, IDOK}, {ShimUserDialogStep::Press, IDOK}};
    EXPECT_EQ(presses, want);

    state.onInit = [](HWND dialog) {
        ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
        ShowWindow(GetDlgItem(dialog, 21), SW_SHOW);
    };
    ShimUser_SetDialogScript({kShimUserPressReturn});
    EXPECT_EQ(Run(), 21);
}

TEST_F(DialogTest, ScriptRunningOutEndsWithMinusOne)
{
    ShimUser_SetDialogScript({});
    EXPECT_EQ(Run(), -1);
    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_FALSE(runs[0].steps.empty());
    EXPECT_EQ(runs[0].steps.back().kind, ShimUserDialogStep::Press);
    EXPECT_EQ(runs[0].steps.back().id, IDCANCEL);

    // A dialog ended during WM_INITDIALOG takes no presses at all.
    state.onInit = [](HWND dialog) { EndDialog(dialog, 77); };
    ShimUser_SetDialogScript({22});
    EXPECT_EQ(Run(), 77);
    ShimUser_SetDialogScript({});
}

TEST_F(DialogTest, BadArgumentsAndPixels)
{
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, TestProc, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, nullptr, 0), -1);
    DialogTemplate broken = kDialog;
    broken.items = nullptr;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &broken, nullptr, TestProc, 0), -1);
    EXPECT_TRUE(ShimUser_TakeDialogRuns().empty());

    // Dialog units at the 8-point shell font: 1.5 pixels across, 1.625 down,
    // rounded to nearest.
    DialogTemplate big = kDialog;
    big.cx = 399;
    big.cy = 307;
    ShimRect client = ShimDialog_ClientRect(big);
    EXPECT_EQ(client.w, 599);
    EXPECT_EQ(client.h, 499);
    ShimRect button = ShimDialog_ItemRect(big, kItems[1]);
    EXPECT_EQ(button.x, 6);
    EXPECT_EQ(button.y, 114);
    EXPECT_EQ(button.w, 60);
    EXPECT_EQ(button.h, 23);
    big.pointSize = 16;
    EXPECT_EQ(ShimDialog_ClientRect(big).w, 1197);
}

// A modeless dialog with an editable box and a static text.
constexpr DialogItemTemplate kFormItems[] = {
    {30, DialogItemClass::Edit, u"", 4, 4, 120, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER},
    {31, DialogItemClass::Static, u"label", 4, 20, 120, 10, WS_CHILD | WS_VISIBLE | SS_CENTER},
    {IDOK, DialogItemClass::Button, u"OK", 4, 34, 40, 14, kButton | BS_DEFPUSHBUTTON},
};
constexpr DialogTemplate kForm = {"IDD_FORM", u"Form", 0, 0, 130, 52, WS_POPUP | WS_CAPTION | DS_SHELLFONT, 0,
                                  8, u"MS Shell Dlg", kFormItems, 3};

TEST_F(DialogTest, ModelessDialogsTypeMeasureAndMove)
{
    HWND dialog = CreateDialogIndirectParamW(nullptr, &kForm, nullptr, TestProc, 0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(ShimUser_OpenModelessDialogs().size(), 1u);
    HWND edit = GetDlgItem(dialog, 30);
    // Typing through the pump's routing: text, a surrogate pair, Backspace
    // taking the pair whole, a message for another window left alone.
    for (WPARAM c : {WPARAM('h'), WPARAM('i'), WPARAM(0xD83D), WPARAM(0xDE00), WPARAM(8)}) {
        MSG m{edit, WM_CHAR, c, 0, 0, {0, 0}};
        EXPECT_TRUE(IsDialogMessageW(dialog, &m));
    }
    MSG other{nullptr, WM_CHAR, 'x', 0, 0, {0, 0}};
    EXPECT_FALSE(IsDialogMessageW(dialog, &other));
    WCHAR text[8];
    EXPECT_EQ(GetDlgItemTextW(dialog, 30, text, 8), 2u);
    EXPECT_EQ(std::u16string(text), u"hi");
    EXPECT_EQ(GetDlgItemTextW(dialog, 30, text, 2), 1u) << "cut to the capacity, with its NUL";
    EXPECT_EQ(std::u16string(text), u"h");

    // Measuring in the 6 x 10 cell, wrapped at blanks.
    HDC dc = GetDC(edit);
    RECT r{0, 0, 60, 0};
    EXPECT_EQ(DrawTextW(dc, u"aaaa bbbb cccc", -1, &r, DT_CALCRECT | DT_WORDBREAK), 20);
    EXPECT_EQ(r.bottom, 20);
    RECT line{0, 0, 0, 0};
    EXPECT_EQ(DrawTextW(dc, u"abc", -1, &line, DT_CALCRECT | DT_SINGLELINE), 10);
    EXPECT_EQ(line.right, 18);
    ReleaseDC(edit, dc);
    ASSERT_TRUE(MoveWindow(edit, 5, 6, 70, 30, TRUE));
    RECT placed{};
    ASSERT_TRUE(GetWindowRect(edit, &placed));
    EXPECT_EQ(placed.left, 5);
    EXPECT_EQ(placed.bottom, 36);

    // Hidden until shown; a press waits in the script until the pump runs.
    ShimUser_SetDialogScript({IDOK});
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_TRUE(ShimUser_TakeDialogRuns().empty());
    ShowWindow(dialog, SW_SHOW);
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_TRUE(DestroyWindow(dialog));
    EXPECT_FALSE(DestroyWindow(dialog));
    auto runs = ShimUser_TakeDialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].modeless);
    EXPECT_EQ(runs[0].result, IDOK);
    EXPECT_FALSE(runs[0].shown) << "EndDialog hides a modeless dialog";
    EXPECT_EQ(runs[0].Item(30)->w, 70);
    EXPECT_TRUE(ShimUser_OpenModelessDialogs().empty());
}

TEST(GlobalMemory, MovableAndFixedBlocks)
{
    HGLOBAL movable = GlobalAlloc(GHND, 10);
    ASSERT_NE(movable, nullptr);
    EXPECT_EQ(GlobalSize(movable), 10u);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(movable));
    ASSERT_NE(bytes, nullptr);
    EXPECT_NE(static_cast<void*>(bytes), movable);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(GlobalLock(movable), bytes);
    EXPECT_TRUE(GlobalUnlock(movable));  // one lock left
    EXPECT_FALSE(GlobalUnlock(movable));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(GlobalUnlock(movable));  // not locked
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(GlobalFree(movable), nullptr);
    // Freed: every call refuses it.
    EXPECT_EQ(GlobalLock(movable), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(movable), 0u);
    EXPECT_EQ(GlobalFree(movable), movable);

    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_T(1) << 62), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

HGLOBAL Block_Of(const char* bytes, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    return block;
}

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

void Clipboard_RoundTrip()
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr));  // one opener at a time
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL block = Block_Of("line 1\r\nline 2\r\n", 17);
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    // Other formats, and delayed rendering, are refused; the block stays ours.
    HGLOBAL other = Block_Of("x", 2);
    EXPECT_EQ(SetClipboardData(2, other), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(GlobalFree(other), nullptr);
    EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);
    EXPECT_TRUE(CloseClipboard());
    // The clipboard freed the block it was given when it closed.
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(Clipboard_Read(), "line 1\r\nline 2\r\n");

    // A text without its NUL ends with the block.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_NE(SetClipboardData(CF_TEXT, Block_Of("abcdef", 3)), nullptr);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(Clipboard_Read(), "abc");

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_TRUE(CloseClipboard());
}

TEST(Clipboard, NeedsOpening)
{
    ShimUser_ForceBackend("null");
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    HGLOBAL block = Block_Of("a", 2);
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GlobalFree(block), nullptr);
    ShimUser_ForceBackend(nullptr);
}

TEST(Clipboard, HeadlessRoundTrip)
{
    ShimUser_ForceBackend("null");
    Clipboard_RoundTrip();
    ShimUser_ForceBackend(nullptr);
}

TEST(Debugger, BreakWithoutTracerIsSkipped)
{
    // Under a debugger this stops in it, as it should.
    if (!IsDebuggerPresent())
        DebugBreak();
    SUCCEED();
}

// ---- The SDL window, on the offscreen video driver ----

struct SdlDialogTest : DialogTest {
    std::optional<std::string> savedDriver;
    void SetUp() override
    {
        DialogTest::SetUp();
        if (const char* driver = std::getenv("SDL_VIDEODRIVER"))
            savedDriver = driver;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (SDL_WasInit(SDL_INIT_VIDEO) && std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") != 0)
            GTEST_SKIP() << "SDL video already runs on " << SDL_GetCurrentVideoDriver();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "the offscreen video driver does not start here: " << SDL_GetError();
        ShimUser_ForceBackend("sdl");
    }
    void TearDown() override
    {
        // The back end keeps video up for the clipboard; take it all down so
        // that later tests start from no SDL at all.
        while (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (savedDriver)
            setenv("SDL_VIDEODRIVER", savedDriver->c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
        DialogTest::TearDown();
    }
    static void Push_Key(SDL_Keycode key)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }
    static void Push_Click(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
        e.type = SDL_MOUSEBUTTONUP;
        e.button.state = SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    // The dialog's window: the one with its caption.
    static SDL_Window* Dialog_Window()
    {
        for (Uint32 id = 1; id < 1000; ++id) {
            SDL_Window* window = SDL_GetWindowFromID(id);
            if (window && std::strcmp(SDL_GetWindowTitle(window), "Test Dialog") == 0)
                return window;
        }
        return nullptr;
    }
};

struct Pixels {
    std::vector<Uint32> argb;
    int w = 0, h = 0;
    Uint32 At(int x, int y) const { return argb[size_t(y * w + x)] & 0xFFFFFF; }
};
Pixels g_pixels;

TEST_F(SdlDialogTest, KeysClicksAndPixels)
{
    // Escape and the close box send IDCANCEL, which is ignored; Return then
    // presses OK.
    state.onInit = [](HWND dialog) {
        SetDlgItemTextW(dialog, 10, u"Hello\r\n\u00E9 second line that is long enough to be wrapped in the box");
        SDL_Window* window = Dialog_Window();
        ASSERT_NE(window, nullptr);
        Push_Key(SDLK_ESCAPE);
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = SDL_GetWindowID(window);
        SDL_PushEvent(&close);
        Push_Key(SDLK_RETURN);
    };
    state.onCommand = [](HWND, int id) {
        if (id != IDOK)
            return;
        // Drawn by now: read the window back.
        SDL_Window* window = Dialog_Window();
        SDL_Renderer* renderer = window ? SDL_GetRenderer(window) : nullptr;
        ASSERT_NE(renderer, nullptr);
        SDL_GetRendererOutputSize(renderer, &g_pixels.w, &g_pixels.h);
        g_pixels.argb.assign(size_t(g_pixels.w * g_pixels.h), 0);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, g_pixels.argb.data(), g_pixels.w * 4);
    };
    EXPECT_EQ(Run(), IDOK);
    std::vector<int> commands;
    for (const Message& m : state.messages) {
        if (m.message == WM_COMMAND)
            commands.push_back(LOWORD(m.wParam));
    }
    EXPECT_EQ(commands, (std::vector<int>{IDCANCEL, IDCANCEL, IDOK}));
    EXPECT_TRUE(ShimUser_TakeDialogRuns().empty());  // not the headless one

    ShimRect client = ShimDialog_ClientRect(kDialog);
    ASSERT_EQ(g_pixels.w, client.w);
    ASSERT_EQ(g_pixels.h, client.h);
    ShimRect edit = ShimDialog_ItemRect(kDialog, kItems[0]);
    // The face, the edit box's white inside, and its first line's ink: the
    // "H" of "Hello" has its left column set from the text's first row down.
    EXPECT_EQ(g_pixels.At(1, 1), 0xF0F0F0u);
    EXPECT_EQ(g_pixels.At(edit.x + 2, edit.y + edit.h - 3), 0xFFFFFFu);
    int textX = edit.x + 1 + 3;
    int textY = edit.y + 1 + 3 + 1;
    int ink = 0;
    for (int row = 0; row < 7; ++row)
        ink += g_pixels.At(textX, textY + row) == 0 ? 1 : 0;
    EXPECT_EQ(ink, 7);
    EXPECT_EQ(g_pixels.At(textX + 1, textY), 0xFFFFFFu);  // the H's gap

    // A click on a button's middle presses it; one on the hidden button
    // does nothing.
    state.messages.clear();
    state.onCommand = nullptr;
    state.onInit = [](HWND) {
        ShimRect second = ShimDialog_ItemRect(kDialog, kItems[2]);
        ShimRect third = ShimDialog_ItemRect(kDialog, kItems[3]);
        Push_Click(second.x + second.w / 2, second.y + second.h / 2);
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = -1;
        SDL_PushEvent(&wheel);
        Push_Click(third.x + third.w / 2, third.y + third.h / 2);
    };
    EXPECT_EQ(Run(), 22);
}

// Ctrl+C or SIGTERM while a modal dialog waits for a button ends it with 0
// and leaves the signal for the main loop; a click that activates the
// dialog's window counts as a click.
TEST_F(SdlDialogTest, AQuitSignalEndsTheDialogAndTheActivatingClickCounts)
{
    ShimWindow_InstallQuitSignals();
    state.onInit = [](HWND) {
        EXPECT_STREQ(SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH), "1");
        ASSERT_EQ(std::raise(SIGTERM), 0);
        // Not reached: the signal ends the dialog before its events.
        ShimRect ok = ShimDialog_ItemRect(kDialog, kItems[1]);
        Push_Click(ok.x + ok.w / 2, ok.y + ok.h / 2);
    };
    EXPECT_EQ(Run(), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_EQ(ShimWindow_QuitSignal(), SIGTERM);
    for (const Message& m : state.messages)
        EXPECT_NE(m.message, WM_COMMAND) << LOWORD(m.wParam);
    ShimWindow_ResetQuitSignal();
    // Only while the dialog runs.
    const char* after = SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH);
    EXPECT_TRUE(!after || std::strcmp(after, "1") != 0);
}

TEST_F(SdlDialogTest, ClipboardRoundTrip) { Clipboard_RoundTrip(); }

}  // namespace
