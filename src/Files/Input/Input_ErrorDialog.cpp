/*
 * Shows a code error's text in a modal dialog and answers 1 for Abort or 0 for Ignore.
 * Input_InstallErrorDialog hands ErrorDialog_ShowText to the error code as a hook; that fills a
 * form and calls ErrorDialog_Show, which pauses and pumps twice before running the dialog. The
 * form reaches ErrorDialog_Proc through WM_INITDIALOG and stays in s_form for the later button
 * messages. The break, pump and delay settings are atomics, read anew for each error.
 */
#include "Files/Input/Input_ErrorDialog.h"

#include <atomic>
#include <cstring>

#include "Files/Code/Code_Error.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

// When set, ErrorDialog_ShowText uses this form; when null, it uses one on its own stack.
ErrorForm* g_pErrorForm = nullptr;

namespace {

constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

constexpr DialogItemTemplate kErrorItems[] = {
    {IDC_ERROR_COPY, DialogItemClass::Button, u"Copy", 291, 286, 50, 14, kButtonStyle | BS_DEFPUSHBUTTON},
    {IDC_ERROR_CLEAR, DialogItemClass::Button, u"Clear", 342, 286, 50, 14, kButtonStyle | BS_PUSHBUTTON},
    {IDC_ERROR_ABORT, DialogItemClass::Button, u"Abort", 7, 286, 50, 14, kButtonStyle | BS_DEFPUSHBUTTON},
    {IDC_ERROR_IGNORE, DialogItemClass::Button, u"Ignore", 65, 286, 50, 14, kButtonStyle | BS_DEFPUSHBUTTON},
    {IDC_ERROR_TEXT, DialogItemClass::Edit, u"", 7, 7, 385, 273,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
         ES_AUTOHSCROLL},
};

// No WS_SYSMENU: the dialog has no close box.
constexpr DialogTemplate kErrorDialog = {
    "IDD_ERROR_CODE",
    u"Code Error",
    0,
    0,
    399,
    307,
    WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SHELLFONT,
    WS_EX_TOPMOST,
    8,
    u"MS Shell Dlg",
    kErrorItems,
    int(sizeof kErrorItems / sizeof kErrorItems[0]),
};

std::atomic<bool> s_breakOnError{false};
std::atomic<ErrorDialogPump> s_pump{nullptr};
std::atomic<int32_t> s_pumpDelayMs{100};

// The form of the dialog now running, set by WM_INITDIALOG. A nested dialog
// (an error raised while one is open) puts the outer one back when it ends.
ErrorForm* s_form = nullptr;

// Has to be built before the dialog runs, as WM_INITDIALOG overwrites s_form. Restoring it also
// keeps s_form from pointing at a stack form that is gone.
struct FormScope {
    FormScope() : saved(s_form) {}
    ~FormScope() { s_form = saved; }
    FormScope(const FormScope&) = delete;
    FormScope& operator=(const FormScope&) = delete;
    ErrorForm* saved;
};

// Sleeps first and then calls the hook, if one is set. A delay of zero or less skips the sleep;
// the default of 100 ms is passed on as 100,000.
void Pause_AndPump()
{
    int32_t delay = s_pumpDelayMs.load(std::memory_order_relaxed);
    if (delay > 0)
        Timing_Sleep(int64_t(delay) * 1000, false);
    if (ErrorDialogPump pump = s_pump.load(std::memory_order_acquire))
        pump();
}

// Puts the text, with its NUL, on the clipboard as CF_TEXT.
void Text_Copy(const char* text)
{
    size_t bytes = std::strlen(text) + 1;
    // The clipboard takes only movable memory, hence the lock and unlock around the copy.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block)
        return;
    void* at = GlobalLock(block);
    if (!at) {
        GlobalFree(block);
        return;
    }
    std::memcpy(at, text, bytes);
    GlobalUnlock(block);
    // Until SetClipboardData succeeds the block belongs to this function, so each failure path
    // frees it; afterwards the system owns it and it must not be freed.
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_TEXT, block))
        GlobalFree(block);  // still ours when the clipboard refused it
    CloseClipboard();
}

}  // namespace

void ErrorForm_Init(ErrorForm*) {}

const DialogTemplate& ErrorDialog_GetTemplate() { return kErrorDialog; }

void ErrorDialog_SetBreakOnError(bool on) { s_breakOnError.store(on, std::memory_order_relaxed); }

bool ErrorDialog_GetBreakOnError() { return s_breakOnError.load(std::memory_order_relaxed); }

// Answers the hook that was installed before, so a caller can put it back.
ErrorDialogPump ErrorDialog_SetPumpHook(ErrorDialogPump pump) { return s_pump.exchange(pump); }

void ErrorDialog_SetPumpDelay(int32_t milliseconds)
{
    s_pumpDelayMs.store(milliseconds, std::memory_order_relaxed);
}

int ErrorDialog_Show(ErrorForm* form)
{
    if (ErrorDialog_GetBreakOnError())
        DebugBreak();
    // Two rounds, so with the default delay the dialog opens at least about 200 ms after the
    // error.
    Pause_AndPump();
    Pause_AndPump();
    FormScope scope;
    return int(DialogBoxIndirectParamW(nullptr, &kErrorDialog, nullptr, ErrorDialog_Proc,
                                       LPARAM(reinterpret_cast<uintptr_t>(form))));
}

INT_PTR ErrorDialog_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        s_form = reinterpret_cast<ErrorForm*>(uintptr_t(lParam));
        // Without a form, or when the error does not allow going on, Ignore is hidden and Abort is
        // the button left to end the dialog.
        bool canContinue = s_form && s_form->canContinue;
        ShowWindow(GetDlgItem(dialog, IDC_ERROR_IGNORE), canContinue ? SW_SHOW : SW_HIDE);
        char16_t* text = Utf8_ToUtf16Alloc(s_form ? s_form->text : nullptr);
        SetDlgItemTextW(dialog, IDC_ERROR_TEXT, text ? text : u"");
        MEM_FREE(text);
        ShowWindow(dialog, SW_SHOWNORMAL);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_ERROR_ABORT:
            EndDialog(dialog, 1);
            return TRUE;
        case IDC_ERROR_IGNORE:
            EndDialog(dialog, 0);
            return TRUE;
        // Copies the form's text rather than the edit box's, so after Clear there is nothing to
        // copy and the clipboard keeps its content.
        case IDC_ERROR_COPY:
            if (!s_form || !s_form->text)
                return FALSE;
            Text_Copy(s_form->text);
            return TRUE;
        case IDC_ERROR_CLEAR:
            // Only the pointer is dropped; the text belongs to whoever raised the error.
            if (s_form)
                s_form->text = nullptr;
            SetDlgItemTextW(dialog, IDC_ERROR_TEXT, u" ");
            return TRUE;
        default:
            return FALSE;  // Escape's IDCANCEL among them: it is ignored
        }
    default:
        return FALSE;
    }
}

// The text is borrowed, not copied: boxText must stay valid until the dialog closes, and the form
// lets go of it before returning.
int ErrorDialog_ShowText(const char* boxText, bool canContinue)
{
    ErrorForm local;
    ErrorForm* form = g_pErrorForm ? g_pErrorForm : &local;
    form->text = boxText;
    form->canContinue = canContinue;
    const int answer = ErrorDialog_Show(form);
    form->text = nullptr;
    return answer;
}

void Input_InstallErrorDialog()
{
    ErrorDialogHooks hooks;
    hooks.beforeModal = GR_Display_BeforeModalDialog;
    hooks.show = ErrorDialog_ShowText;
    Error_SetDialogHooks(hooks);
}
