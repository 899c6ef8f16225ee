// The message, question, input and login dialogs over the dialog stand-in:
// their four templates, the shared result buffers, the modal forms, and the
// asynchronous requests with their queue and "Dialog" result maps.
//
// Buffers: an edit box gives at most DIALOG_MAX_UNITS UTF-16 units, which
// UTF-8 may make three times as long, so the result and password buffers
// take 3 bytes a unit and the terminator; nothing is cut. The password is
// wiped from both once its result has been handed over, and from the
// request's copies when the request goes.
#include "Files/Input/Input_Dialog.h"
#include "Files/Input/Input_DialogInternal.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Debug_Thread.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Option/Option_Header.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"
#include "Shim/User/User_Window.h"

namespace {

// ---- The templates (dialog units; the shell font at 8 points) ----
constexpr int kIdPrompt = 1055, kIdInputEdit = 1061;
// The numbers need to be unique only within one template, because GetDlgItem looks inside a single
// dialog. So 1068 can be the question text here and the user-name label of the login form below.
constexpr int kIdYes = 1066, kIdNo = 1067, kIdQuestionText = 1068;
constexpr int kIdMessageText = 1084;
constexpr int kIdUserName = 1070, kIdPassword = 1062, kIdUserLabel = 1068, kIdPasswordLabel = 1069;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SHELLFONT;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kStaticCentre = WS_CHILD | WS_VISIBLE | SS_CENTER;

// The order of the items is also the tab order, so OK comes before Cancel and the edit box. Empty
// texts are placeholders that InputQuery_Proc fills at WM_INITDIALOG.
constexpr DialogItemTemplate kInputItems[] = {
    {IDOK, DialogItemClass::Button, u"OK", 67, 44, 50, 14, kDefButton},
    {IDCANCEL, DialogItemClass::Button, u"Cancel", 123, 44, 50, 14, kButton},
    {kIdInputEdit, DialogItemClass::Edit, u"", 7, 24, 226, 12, kEdit},
    {kIdPrompt, DialogItemClass::Static, u"", 7, 7, 226, 10, kStaticCentre},
};
// The last number is the length of the item array and has to change with it. The same holds for
// the three templates below.
constexpr DialogTemplate kInputQuery = {"IDD_INPUTQUERY", u"Quillforge", 0, 0, 240, 66, kDialogStyle, 0, 8,
                                        u"MS Shell Dlg", kInputItems, 4};

constexpr DialogItemTemplate kQuestionItems[] = {
    {kIdYes, DialogItemClass::Button, u"Yes", 42, 26, 50, 14, kDefButton},
    {kIdNo, DialogItemClass::Button, u"No", 98, 26, 50, 14, kButton},
    {kIdQuestionText, DialogItemClass::Static, u"", 7, 7, 176, 10, kStaticCentre},
};
constexpr DialogTemplate kQuestion = {"IDD_QUESTION", u"Quillforge", 0, 0, 190, 48, kDialogStyle, 0, 8,
                                      u"MS Shell Dlg", kQuestionItems, 3};

constexpr DialogItemTemplate kMessageItems[] = {
    {IDOK, DialogItemClass::Button, u"OK", 70, 26, 50, 14, kDefButton},
    {kIdMessageText, DialogItemClass::Static, u"", 7, 7, 176, 10, kStatic},
};
constexpr DialogTemplate kMessageAsync = {"IDD_MESSAGE_ASYNC", u"", 0, 0, 190, 48, kDialogStyle, 0, 8,
                                          u"MS Shell Dlg", kMessageItems, 2};

// Login_Proc never calls Prepare, so this form keeps the size, caption and labels given here, and
// only the two edit boxes are filled at run time.
constexpr DialogItemTemplate kLoginItems[] = {
    {IDOK, DialogItemClass::Button, u"OK", 42, 44, 50, 14, kDefButton},
    {IDCANCEL, DialogItemClass::Button, u"Cancel", 98, 44, 50, 14, kButton},
    {kIdUserName, DialogItemClass::Edit, u"", 50, 7, 133, 12, kEdit},
    {kIdPassword, DialogItemClass::Edit, u"", 50, 24, 133, 12, kEdit | ES_PASSWORD},
    {kIdUserLabel, DialogItemClass::Static, u"Username", 7, 9, 40, 8, kStatic},
    {kIdPasswordLabel, DialogItemClass::Static, u"Password", 7, 26, 40, 8, kStatic},
};
constexpr DialogTemplate kLogin = {"IDD_LOGIN_ASYNC", u"Login", 0, 0, 190, 66, kDialogStyle, 0, 8,
                                   u"MS Shell Dlg", kLoginItems, 6};

// ---- Shared state: one dialog of this family is open at a time ----
struct DialogState {
    // The answer as UTF-8; for a login it holds the user name.
    char result[DIALOG_TEXT_BYTES];
    char second[DIALOG_TEXT_BYTES];  // the password
    std::string caption;
    // The text shown to the user, except for a login, where it carries the initial user name.
    std::string prompt;
    // The initial content of the edit box; for a login this is the initial password, which is why
    // Dialog_OpenNextPending wipes it once the window exists.
    std::string defaultText;
    // Meaningful only while async is true, or for the message and login forms, which are opened
    // from the queue alone.
    int32_t requestId = -1;
    // Tells the input and question procedures, which serve both the modal and the queued forms,
    // whether there is a request to answer.
    bool async = false;
};
DialogState s_state;
std::string s_caption = "Made with Quillforge";
// Linked through nextPending. A request stays here after it is answered, until Dialog_Process
// delivers it or its destructor runs.
DIALOG_REQ_CONTEXT* s_pending = nullptr;  // newest first
DIALOG_REQ_CONTEXT* s_open = nullptr;     // the request s_window shows
// While this is set, Dialog_OpenNextPending opens nothing more.
HWND s_window = nullptr;

// Gives a copy the caller owns and releases with MEM_FREE. Null becomes an empty string, so a
// request's caption, prompt and default text can be used without null checks.
char* CopyText(const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(n + 1));
    if (n)
        std::memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

// An input dialog's default text keeps at most a buffer's worth of bytes,
// cut before the character that would not fit whole.
void KeepDefaultText(std::string& text)
{
    size_t n = size_t(DIALOG_TEXT_BYTES - 1);
    if (text.size() <= n)
        return;
    // text[n] is the first byte to be dropped. If it is a UTF-8 continuation byte (10xxxxxx), the
    // cut falls inside a character, so n steps back to that character's lead byte. With a
    // three-byte character starting at n - 1, the loop stops at n - 1 and the whole character
    // goes.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
}

// Called between the wipe and the free, while the memory can still be read, so that a test can
// look at the bytes.
void (*s_wipeProbe)(const char*, size_t) = nullptr;

// Takes the pointer by reference and sets it to null, so a second call does nothing. bytes must
// not exceed the allocation; callers with a known length pass it plus one for the terminator.
void WipeAndFree(char*& text, size_t bytes)
{
    if (!text)
        return;
    // Unlike a plain memset before a free, explicit_bzero is not dropped by the optimiser.
    explicit_bzero(text, bytes);
    if (s_wipeProbe)
        s_wipeProbe(text, bytes);
    MEM_FREE(text);
    text = nullptr;
}

std::u16string Wide(const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    // The length is counted first, so the conversion fills the string exactly, and a null text
    // gives an empty string.
    std::u16string out(Utf8_CountUtf16(text ? text : "", n), u'\0');
    if (n)
        Utf8_ToUtf16(text, n, out.data());
    return out;
}

// The item's text (at most DIALOG_MAX_UNITS units) as UTF-8 in out, which
// holds DIALOG_TEXT_BYTES.
void ReadItem(HWND dialog, int id, char* out)
{
    std::u16string units(DIALOG_MAX_UNITS + 1, u'\0');
    // The size passed includes the terminator while the returned n does not, hence the extra unit
    // here and in the buffer.
    const UINT n = GetDlgItemTextW(dialog, id, units.data(), DIALOG_MAX_UNITS + 1);
    const size_t bytes = Utf16_ToUtf8(units.data(), n, out);
    out[bytes] = 0;
    // The units may be a password, so the temporary copy is cleared as well.
    explicit_bzero(units.data(), units.size() * sizeof(char16_t));
}

void SetItem(HWND dialog, int id, const char* text) { SetDlgItemTextW(dialog, id, Wide(text).c_str()); }

void SetResult(const char* text)
{
    const size_t n = std::min(std::strlen(text), size_t(DIALOG_TEXT_BYTES - 1));
    std::memcpy(s_state.result, text, n);
    s_state.result[n] = 0;
}

// Ends the dialog: a modal one returns id; an asynchronous one hides and is
// destroyed when its event has been delivered.
void Close(HWND dialog, int id) { EndDialog(dialog, id); }

// moveIds names the controls below the text, which Dialog_AutoSizeText shifts by as much as the
// text control grows or shrinks. The text control itself does not belong in the list.
void Prepare(HWND dialog, int textId, const char* text, uint32_t format, std::initializer_list<int> moveIds)
{
    SetWindowTextW(dialog, Wide(s_state.caption.c_str()).c_str());
    SetItem(dialog, textId, text);
    const std::vector<int> ids(moveIds);
    Dialog_AutoSizeText(dialog, text, textId, format, ids.data(), int32_t(ids.size()));
}

INT_PTR InputQuery_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        SetItem(dialog, kIdInputEdit, s_state.defaultText.c_str());
        Prepare(dialog, kIdPrompt, s_state.prompt.c_str(), DT_CENTER, {IDOK, IDCANCEL, kIdInputEdit});
        SetFocus(GetDlgItem(dialog, kIdInputEdit));
        // FALSE tells the dialog manager that the focus has been set here; with TRUE it would move
        // the focus from the edit box to the first tab stop, the OK button.
        return FALSE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    if (id == IDOK) {
        // The text has to be read before Close, and posting copies it into the request, so the
        // shared buffer may be reused afterwards.
        ReadItem(dialog, kIdInputEdit, s_state.result);
        if (s_state.async)
            Dialog_PostResult(s_state.requestId, 1, s_state.result);
        Close(dialog, IDOK);
    } else if (id == IDCANCEL) {
        // A cancelled input reports status 0 with an empty text. Escape and the close box arrive
        // as IDCANCEL too.
        s_state.result[0] = 0;
        if (s_state.async)
            Dialog_PostResult(s_state.requestId, 0, s_state.result);
        Close(dialog, IDCANCEL);
    }
    return TRUE;
}

INT_PTR Question_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        Prepare(dialog, kIdQuestionText, s_state.prompt.c_str(), DT_CENTER, {kIdYes, kIdNo});
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    if (id == kIdYes) {
        // The text "1" makes the map's "value" 1 through Dialog_ReadNumber; the empty text of a No
        // gives 0.
        SetResult("1");
        if (s_state.async)
            Dialog_PostResult(s_state.requestId, 1, s_state.result);
        // Yes ends with IDOK, not with its own button id, because Question_Show compares the modal
        // result with IDOK.
        Close(dialog, IDOK);
        g_OutputConsole.Output("Finished dialog - IDOK\n");
    } else if (id == kIdNo || id == IDCANCEL) {
        // Escape and the close box answer No.
        s_state.result[0] = 0;
        if (s_state.async)
            Dialog_PostResult(s_state.requestId, 0, s_state.result);
        Close(dialog, IDCANCEL);
        g_OutputConsole.Output("Finished dialog - IDCANCEL\n");
    }
    return TRUE;
}

INT_PTR Message_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        s_state.result[0] = 0;
        Prepare(dialog, kIdMessageText, s_state.prompt.c_str(), DT_LEFT, {IDOK});
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    // A message has nothing to refuse, so closing it in either way reports status 1 and "OK". It
    // posts without testing async, since this form is opened only for a queued request.
    if (id == IDOK || id == IDCANCEL) {
        SetResult("OK");
        Dialog_PostResult(s_state.requestId, 1, s_state.result);
        Close(dialog, IDOK);
    }
    return TRUE;
}

INT_PTR Login_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // The request has no login fields of its own: the user name travels as the prompt and the
        // password as the default text.
        SetItem(dialog, kIdUserName, s_state.prompt.c_str());
        SetItem(dialog, kIdPassword, s_state.defaultText.c_str());
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    if (id == IDOK) {
        ReadItem(dialog, kIdUserName, s_state.result);
        ReadItem(dialog, kIdPassword, s_state.second);
        // Clears the edit control, so the password does not stay in the window until it is
        // destroyed.
        SetDlgItemTextW(dialog, kIdPassword, u"");
        // The name length becomes the status in Dialog_PostLoginResult. The password is copied
        // there, so the shared buffer can be wiped straight after.
        Dialog_PostLoginResult(s_state.requestId, int32_t(std::strlen(s_state.result)), s_state.result,
                               s_state.second);
        explicit_bzero(s_state.second, sizeof s_state.second);
        Close(dialog, IDOK);
    } else if (id == IDCANCEL) {
        s_state.result[0] = 0;
        SetDlgItemTextW(dialog, kIdPassword, u"");
        Dialog_PostLoginResult(s_state.requestId, 0, "", "");
        Close(dialog, IDCANCEL);
    }
    return TRUE;
}

HWND GameWindow() { return static_cast<HWND>(g_GRWindow.mainWindow); }

// ---- Requests ----

DIALOG_REQ_CONTEXT* Oldest()
{
    // New requests are pushed at the head, so the tail is the oldest and dialogs open in the order
    // they were asked for.
    DIALOG_REQ_CONTEXT* r = s_pending;
    while (r && r->nextPending)
        r = r->nextPending;
    return r;
}

void Pending_Remove(DIALOG_REQ_CONTEXT* request)
{
    // Walking the links instead of the nodes lets the head be removed like any other entry. A
    // request not in the queue is left alone, which matters because the destructor calls this
    // again after Dialog_Process has already removed it.
    for (DIALOG_REQ_CONTEXT** link = &s_pending; *link; link = &(*link)->nextPending) {
        if (*link == request) {
            *link = request->nextPending;
            request->nextPending = nullptr;
            return;
        }
    }
}

// Clears both pointers together: s_window so that the next dialog may open, s_open so that it does
// not outlive its request.
void CloseOpenDialog()
{
    if (s_window)
        DestroyWindow(s_window);
    s_window = nullptr;
    s_open = nullptr;
}

// Turns an answered request into its result map, then takes it off the queue and opens the next
// one. The map goes out through asyncLoad and the return value names the event kind.
int32_t Dialog_Process(HTTP_REQ_CONTEXT* base, void*, int32_t* asyncLoad)
{
    auto* request = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const double id = double(request->id);
    const double status = double(request->resultStatus);
    // Points into the request's own buffer, so the map has to be built before resultText is wiped
    // below.
    const char* text = request->resultText ? request->resultText : "";
    int32_t map = -1;
    switch (request->dialogKind) {
    case DIALOG_INPUT:
    case DIALOG_QUESTION: {
        const DsMapTriple entries[] = {{"id", id, nullptr},
                                       {"result", 0.0, text},
                                       {"value", Dialog_ReadNumber(text), nullptr},
                                       {"status", status, nullptr}};
        map = CreateDsMap(4, entries);
        break;
    }
    case DIALOG_MESSAGE: {
        const DsMapTriple entries[] = {{"id", id, nullptr}, {"status", status, nullptr}};
        map = CreateDsMap(2, entries);
        break;
    }
    case DIALOG_LOGIN: {
        const size_t nameBytes = std::strlen(text);
        // Name and password share one buffer with a zero between them. For "ann" and "xyz",
        // resultBytes is 7 and nameBytes 3, so the password starts at offset 4. With no result
        // text both are 0 and the password is empty.
        const char* password = request->resultBytes > int32_t(nameBytes) ? text + nameBytes + 1 : "";
        const DsMapTriple entries[] = {{"id", id, nullptr},
                                       {"username", 0.0, text},
                                       {"password", 0.0, password},
                                       {"status", status, nullptr}};
        map = CreateDsMap(4, entries);
        break;
    }
    }
    WipeAndFree(request->resultText, size_t(request->resultBytes) + 1);
    // Both this and the closing below must come before Dialog_OpenNextPending, which stops if a
    // window is still set or if the oldest request is already finished.
    Pending_Remove(request);
    if (s_open == request)
        CloseOpenDialog();
    Dialog_OpenNextPending();
    *asyncLoad = map;
    return DIALOG_ASYNC_KIND;
}

// Copies the three strings, registers the request in the HTTP list, which gives it its id, and
// puts it at the head of the dialog queue.
int32_t Request(DialogKind kind, const char* caption, const char* prompt, const char* defaultText)
{
    auto* request = new DIALOG_REQ_CONTEXT();
    request->caption = CopyText(caption);
    request->prompt = CopyText(prompt);
    request->defaultText = CopyText(defaultText);
    request->dialogKind = kind;
    request->process = Dialog_Process;
    request->state = HTTP_STATE_RUNNING;
    // Taken before the push. If the queue was not empty, an earlier request is still being shown
    // or awaits delivery, and Dialog_Process will open this one in its turn.
    const bool first = s_pending == nullptr;
    const int32_t id = HTTP_AddRequest(request);
    request->nextPending = s_pending;
    s_pending = request;
    if (first)
        Dialog_OpenNextPending();
    return id;
}

// Finds the dialog request by id; call with "HttpMutex" held.
DIALOG_REQ_CONTEXT* Request_Find(int32_t id)
{
    for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = r->next) {
        // The list is shared with other kinds of request, so the process pointer is compared
        // before the cast to the derived type.
        if (r->id == id && r->process == Dialog_Process)
            return static_cast<DIALOG_REQ_CONTEXT*>(r);
    }
    return nullptr;
}

// Stores the answer in the request under the mutex. The first answer wins: an unknown id or a
// finished request is ignored. The length is explicit because a login result contains a zero byte
// in the middle.
void Hand(int32_t id, int32_t status, const char* bytes, int32_t length)
{
    MutexGuard lock(HTTP_Mutex());
    DIALOG_REQ_CONTEXT* request = Request_Find(id);
    if (!request || request->state == HTTP_STATE_FINISHED)
        return;
    WipeAndFree(request->resultText, size_t(request->resultBytes) + 1);
    request->resultText = static_cast<char*>(MEM_ALLOC_NOZERO(size_t(length) + 1));
    std::memcpy(request->resultText, bytes, size_t(length));
    request->resultText[length] = 0;
    request->resultBytes = length;
    request->resultStatus = status;
    // Set last, when the text, its length and the status are in place.
    request->state = HTTP_STATE_FINISHED;
}

}  // namespace

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    if (caption)
        MEM_FREE(caption);
    if (prompt)
        MEM_FREE(prompt);
    // May be a login password, so it is wiped and not just freed. The terminator is already zero
    // and needs no clearing.
    if (defaultText)
        WipeAndFree(defaultText, std::strlen(defaultText));
    if (resultText)
        WipeAndFree(resultText, size_t(resultBytes) + 1);
    // Neither s_open nor the queue may keep a pointer to a deleted request, and this destructor
    // also runs for requests that were never delivered.
    if (s_open == this)
        CloseOpenDialog();
    Pending_Remove(this);
}

// A null or empty caption brings back the built-in one.
void Dialog_SetCaption(const char* caption) { s_caption = caption && *caption ? caption : "Made with Quillforge"; }

const char* Dialog_GetCaption()
{
    // A caption the game set on its window since wins.
    const char* now = GR_Window_GetCaption();
    return now && *now ? now : s_caption.c_str();
}

// Blocks until the dialog ends. The result is a copy for the caller to release with MEM_FREE, or
// null on Cancel or when the dialog could not be shown; OK on an empty box gives an empty string,
// not null.
char* InputQuery_Show(const char* caption, const char* prompt, const char* defaultText)
{
    s_state.caption = caption ? caption : "";
    s_state.prompt = prompt ? prompt : "";
    s_state.defaultText = defaultText ? defaultText : "";
    KeepDefaultText(s_state.defaultText);
    s_state.async = false;
    s_state.result[0] = 0;
    const INT_PTR answer = DialogBoxIndirectParamW(nullptr, &kInputQuery, GameWindow(), InputQuery_Proc, 0);
    return answer == IDOK ? CopyText(s_state.result) : nullptr;
}

int32_t Question_Show(const char* caption, const char* text)
{
    s_state.caption = caption ? caption : "";
    s_state.prompt = text ? text : "";
    s_state.async = false;
    // Anything but Yes counts as 0, including a dialog that failed to open.
    return DialogBoxIndirectParamW(nullptr, &kQuestion, GameWindow(), Question_Proc, 0) == IDOK ? 1 : 0;
}

int32_t Dialog_RequestInput(const char* caption, const char* prompt, const char* defaultText)
{
    return Request(DIALOG_INPUT, caption, prompt, defaultText);
}
int32_t Dialog_RequestQuestion(const char* caption, const char* text)
{
    return Request(DIALOG_QUESTION, caption, text, "");
}
int32_t Dialog_RequestMessage(const char* caption, const char* text)
{
    return Request(DIALOG_MESSAGE, caption, text, "");
}
int32_t Dialog_RequestLogin(const char* userName, const char* password)
{
    return Request(DIALOG_LOGIN, "Login", userName, password);
}

void Dialog_OpenNextPending()
{
    if (s_window)
        return;
    // An answered request stays at the tail until Dialog_Process removes it, so it holds back
    // those behind it.
    DIALOG_REQ_CONTEXT* request = Oldest();
    // One already answered waits for its event; the next opens after it.
    if (!request || request->state == HTTP_STATE_FINISHED)
        return;
    // The shared state must be complete before the window is created, because WM_INITDIALOG is
    // handled inside the create call and reads it.
    s_state.caption = request->caption;
    s_state.prompt = request->prompt;
    s_state.defaultText = request->defaultText;
    s_state.requestId = request->id;
    s_state.async = true;
    s_state.result[0] = 0;
    const DialogTemplate* source = &kInputQuery;
    DLGPROC procedure = InputQuery_Proc;
    switch (request->dialogKind) {
    case DIALOG_INPUT:
        KeepDefaultText(s_state.defaultText);
        break;
    case DIALOG_QUESTION: {
        source = &kQuestion;
        procedure = Question_Proc;
        MSG message;
        // PM_NOREMOVE only looks at the queue; no message is taken out and the result is not used.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        break;
    }
    case DIALOG_MESSAGE:
        source = &kMessageAsync;
        procedure = Message_Proc;
        break;
    case DIALOG_LOGIN:
        source = &kLogin;
        procedure = Login_Proc;
        break;
    }
    s_open = request;
    s_window = CreateDialogIndirectParamW(nullptr, source, GameWindow(), procedure, 0);
    // The edit box has its own copy by now. The bytes are wiped before clear(), which only sets
    // the length to zero and would leave a login password in the string's storage.
    explicit_bzero(s_state.defaultText.data(), s_state.defaultText.size());
    s_state.defaultText.clear();
    if (!s_window) {
        // No dialog could be shown: the request ends as cancelled.
        s_open = nullptr;
        // A login needs the name-zero-password layout, so it has its own post call. A message
        // reports 1, the same status as its OK button. The request stays queued until it is
        // delivered.
        if (request->dialogKind == DIALOG_LOGIN)
            Dialog_PostLoginResult(request->id, 0, "", "");
        else
            Dialog_PostResult(request->id, request->dialogKind == DIALOG_MESSAGE ? 1 : 0, "");
        return;
    }
    // The templates have no WS_VISIBLE, so the window stays hidden until this call.
    ShowWindow(s_window, SW_SHOW);
}

void Dialog_PostResult(int32_t id, int32_t status, const char* text)
{
    if (!text)
        text = "";
    Hand(id, status, text, int32_t(std::strlen(text)));
}

// Joins both strings into one buffer that Dialog_Process splits again. The status is the name
// length plus one, so "ann" gives 4, and 0 for a cancelled login or an empty name.
void Dialog_PostLoginResult(int32_t id, int32_t nameLength, const char* name, const char* password)
{
    const size_t nameBytes = name ? std::strlen(name) : 0;
    const size_t passwordBytes = password ? std::strlen(password) : 0;
    // Sized in full at once, so the vector never reallocates and leaves a stray copy of the
    // password. Hand adds the final terminator itself.
    std::vector<char> bytes(nameBytes + 1 + passwordBytes);
    if (nameBytes)
        std::memcpy(bytes.data(), name, nameBytes);
    bytes[nameBytes] = 0;
    if (passwordBytes)
        std::memcpy(bytes.data() + nameBytes + 1, password, passwordBytes);
    Hand(id, nameLength > 0 ? nameLength + 1 : 0, bytes.data(), int32_t(bytes.size()));
    explicit_bzero(bytes.data(), bytes.size());
}

HWND Dialog_Current() { return s_window; }

// Includes the request being shown and any answered one not yet delivered.
int32_t Dialog_PendingCount()
{
    int32_t n = 0;
    for (DIALOG_REQ_CONTEXT* r = s_pending; r; r = r->nextPending)
        ++n;
    return n;
}

// Hands out the shared buffer itself, not a copy, so a caller sees whether it has been wiped.
const char* Dialog_PasswordBuffer(size_t* size)
{
    *size = sizeof s_state.second;
    return s_state.second;
}

void Dialog_SetWipeProbe(void (*probe)(const char*, size_t)) { s_wipeProbe = probe; }

void Dialog_Reset()
{
    CloseOpenDialog();
    // The loop ends because each destructor takes its request out of s_pending.
    while (s_pending) {
        DIALOG_REQ_CONTEXT* r = s_pending;
        HTTP_UnlinkAndDelete(r);  // its destructor leaves the queue
    }
    explicit_bzero(s_state.result, sizeof s_state.result);
    explicit_bzero(s_state.second, sizeof s_state.second);
}

// Measures the text at the control's present width, then resizes the control, grows or shrinks the
// dialog by the difference and shifts the listed controls by it. Without the text control nothing
// changes.
void Dialog_AutoSizeText(HWND dialog, const char* text, int controlId, uint32_t format, const int* moveIds,
                         int32_t moveCount)
{
    HWND control = GetDlgItem(dialog, controlId);
    if (!control)
        return;
    RECT item{}, box{};
    GetWindowRect(control, &item);
    GetClientRect(dialog, &box);
    const LONG width = item.right - item.left;
    HDC context = GetDC(control);
    RECT one{0, 0, width, 0};
    // Kept at 1 or more because the text height is divided by it below.
    const int lineHeight = std::max(DrawTextW(context, u"W", 1, &one, format | DT_CALCRECT | DT_SINGLELINE), 1);
    // A piece ending in a line feed counts one line; the last its wrapped height.
    int32_t lines = 0;
    const std::string all = text ? text : "";
    size_t start = 0;
    for (;;) {
        // Cuts after each line feed, which stays in its piece. A text ending in a line feed leaves
        // an empty last piece.
        const size_t end = all.find('\n', start);
        const std::u16string piece = Wide(all.substr(start, end == std::string::npos ? std::string::npos
                                                                                   : end + 1 - start).c_str());
        RECT r{0, 0, width, 0};
        const int height = DrawTextW(context, piece.c_str(), int(piece.size()), &r, format | DT_CALCRECT | DT_WORDBREAK);
        if (end == std::string::npos) {
            // Adds one spare line. With a line height of 13, a last piece that wraps to 26 gives
            // 26 / 13 + 1 = 3 lines.
            lines += height / lineHeight + 1;
            break;
        }
        lines += 1;
        start = end + 1;
    }
    ReleaseDC(control, context);
    // Three lines of 13 in a control 16 high give 39 - 16 = 23. A short text in a tall control
    // makes this negative, and the dialog shrinks.
    const LONG delta = LONG(lines) * lineHeight - (item.bottom - item.top);
    MoveWindow(dialog, 0, 0, box.right - box.left, box.bottom - box.top + delta, TRUE);
    MoveWindow(control, item.left, item.top, width, lines * lineHeight, TRUE);
    for (int32_t i = 0; i < moveCount; ++i) {
        HWND other = GetDlgItem(dialog, moveIds[i]);
        RECT r{};
        if (!other || !GetWindowRect(other, &r))
            continue;
        MoveWindow(other, r.left, r.top + delta, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

// Reads the number at the start of the text and ignores what follows it: " -3.5e2x" collects
// "-3.5e2" and gives -350. Null, or text without a leading number, gives 0.
double Dialog_ReadNumber(const char* text)
{
    if (!text)
        return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    std::string digits;
    if (*p == '+' || *p == '-')
        digits += *p++;
    bool any = false;
    while (*p >= '0' && *p <= '9') {
        digits += *p++;
        any = true;
    }
    if (*p == '.') {
        digits += *p++;
        while (*p >= '0' && *p <= '9') {
            digits += *p++;
            any = true;
        }
    }
    // Catches a lone sign or point, which has no digit on either side.
    if (!any)
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        // The exponent is collected apart and joined only if it has a digit, so "5e+" reads as 5.
        const char* e = p + 1;
        std::string exponent = "e";
        if (*e == '+' || *e == '-')
            exponent += *e++;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                exponent += *e++;
            digits += exponent;
        }
    }
    // Only decimal digits reach strtod, so no hexadecimal, "inf" or "nan".
    return std::strtod(digits.c_str(), nullptr);
}

// ---- Shared with the built-ins ----

void Dialog_QueueForDebugger(const char* what)
{
    if (!g_GameHeader.debugOff)
        Debug_QueueOutput(1, what);
}

// The connection is tested once and remembered in on, so the destructor stops the thread exactly
// when this constructor started it, even if the debugger connects or leaves in between.
DebuggerScope::DebuggerScope() : on(Debug_IsConnected())
{
    if (on)
        Debug_StartThread();
}

DebuggerScope::~DebuggerScope()
{
    if (on)
        Debug_StopThread();
}
