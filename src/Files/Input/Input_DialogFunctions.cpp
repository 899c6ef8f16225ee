// The dialog built-ins and the file dialogs. The file dialogs are one
// dialog of our own: the filter, a path field holding the default name, and
// OK and Cancel; the open one takes only a file that exists, the save one
// adds the default extension to a name without one and needs its folder.
#include "Files/Input/Input_Dialog.h"
#include "Files/Input/Input_DialogInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_State.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Shim/User/User_Window.h"

namespace {

constexpr int kIdFilter = 1101, kIdPath = 1102;
constexpr int32_t kDefaultNameBytes = 259;

constexpr DialogItemTemplate kFileItems[] = {
    {IDOK, DialogItemClass::Button, u"OK", 132, 44, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, DialogItemClass::Button, u"Cancel", 188, 44, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {kIdPath, DialogItemClass::Edit, u"", 7, 24, 231, 12,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {kIdFilter, DialogItemClass::Static, u"", 7, 7, 231, 10, WS_CHILD | WS_VISIBLE | SS_LEFT},
};
// The last field is the number of entries in kFileItems and has to change together with that
// table.
constexpr DialogTemplate kFileDialog = {"IDD_FILEDIALOG", u"", 0, 0, 245, 66,
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SHELLFONT,
                                        WS_EX_TOPMOST, 8, u"MS Shell Dlg", kFileItems, 4};

// FileDialog_Run fills this before the dialog opens and File_Proc reads it, since no parameter is
// passed to the dialog. Only path travels back.
struct FileDialogState {
    bool save = false;
    std::string filterText;  // shown
    std::string extension;   // save: added to a name without one
    std::string folder;
    std::string title;
    std::string defaultName;
    // The caller gets a pointer into this buffer, so its text lasts until the next FileDialog_Run.
    // The size is 4,096 * 3 + 1 = 12,289 bytes, terminator included.
    char path[DIALOG_TEXT_BYTES];
};
FileDialogState s_file;

std::u16string Wide(const std::string& text)
{
    // The units are counted first so the buffer fits exactly; the string keeps its own terminator
    // behind them for c_str().
    std::u16string out(Utf8_CountUtf16(text.data(), text.size()), u'\0');
    Utf8_ToUtf16(text.data(), text.size(), out.data());
    return out;
}

// The name|pattern pairs as the dialog shows them: "name (pattern)".
std::string FilterShown(const char* filter)
{
    // One empty part at the start keeps back() valid for the first character; n bars then give n +
    // 1 parts. An empty or null filter leaves the one empty part and shows nothing.
    std::vector<std::string> parts(1);
    for (const char* p = filter ? filter : ""; *p; ++p) {
        if (*p == '|')
            parts.emplace_back();
        else
            parts.back() += *p;
    }
    std::string shown;
    // Stops before a name without a pattern. "Text|*.txt|Data|*.dat" becomes "Text (*.txt); Data
    // (*.dat)".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (!shown.empty())
            shown += "; ";
        shown += parts[i] + " (" + parts[i + 1] + ")";
    }
    // An odd count means a name without a pattern, shown bare: "A|*.a|B" gives "A (*.a); B". After
    // a closing bar that part is empty and is dropped.
    if (parts.size() % 2 == 1 && !parts.back().empty())
        shown += (shown.empty() ? "" : "; ") + parts.back();
    return shown;
}

// A dot counts only after the last separator: "saves.d/game" has no extension, "saves/game.txt"
// has one.
bool HasExtension(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Empty both for a bare name and for a file directly under the root ("/a.txt"); the save check in
// File_Proc skips the folder test for either.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Returning TRUE without EndDialog is how a path is refused: the dialog stays open with the typed
// text in place. s_file.path is written only once every check has passed.
INT_PTR File_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        const std::string caption = !s_file.title.empty() ? s_file.title : (s_file.save ? "Save As" : "Open");
        SetWindowTextW(dialog, Wide(caption).c_str());
        std::string shown = s_file.filterText;
        // Shows what a name without an extension will get, for example "Text (*.txt)  .txt".
        if (s_file.save && !s_file.extension.empty())
            shown += (shown.empty() ? "." : "  .") + s_file.extension;
        SetDlgItemTextW(dialog, kIdFilter, Wide(shown).c_str());
        SetDlgItemTextW(dialog, kIdPath, Wide(s_file.defaultName).c_str());
        SetFocus(GetDlgItem(dialog, kIdPath));
        // FALSE keeps the focus just set on the path field; TRUE would let the dialog manager
        // choose the focus itself.
        return FALSE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    // The path field also sends its notifications as WM_COMMAND, and they end here. Without this
    // test typing would run the OK path.
    if (id != IDOK)
        return TRUE;
    // The size given to GetDlgItemTextW includes the terminator, so the extra unit lets a full
    // 4,096 units through.
    std::u16string units(DIALOG_MAX_UNITS + 1, u'\0');
    const UINT n = GetDlgItemTextW(dialog, kIdPath, units.data(), DIALOG_MAX_UNITS + 1);
    std::string path(Utf16_CountUtf8(units.data(), n), '\0');
    Utf16_ToUtf8(units.data(), n, path.data());
    if (path.empty())
        return TRUE;
    const bool absolute = path[0] == '/' || path[0] == '\\';
    // A relative name is taken from the given folder: "a.txt" with folder "saves" becomes
    // "saves/a.txt". Without a folder it is used as typed.
    if (!absolute && !s_file.folder.empty())
        path = s_file.folder + "/" + path;
    if (s_file.save) {
        // The extension goes on after the folder was joined and before the length check, so that
        // check sees the final path. "saves/game" with "txt" becomes "saves/game.txt".
        if (!HasExtension(path) && !s_file.extension.empty())
            path += "." + s_file.extension;
        const std::string folder = FolderOf(path);
        if (!folder.empty() && !Directory_Exists(folder.c_str()))
            return TRUE;  // the folder must exist: the dialog stays
    } else if (!File_Exists(path.c_str())) {
        return TRUE;  // only an existing file is taken
    }
    // Equal is too long as well, because the terminator needs a byte. The joined folder and
    // extension can take the path past what the edit box alone could give.
    if (path.size() >= sizeof s_file.path)
        return TRUE;  // never cut a path
    std::memcpy(s_file.path, path.c_str(), path.size() + 1);
    EndDialog(dialog, IDOK);
    return TRUE;
}

// Sets every field anew, so nothing carries over from an earlier dialog. Any answer but IDOK gives
// null.
const char* FileDialog_Run(bool save, const char* filter, const char* defaultName, const char* folder,
                           const char* title)
{
    s_file.save = save;
    s_file.filterText = FilterShown(filter);
    // Set even when the filter is null or has no pattern: FileDialog_DefaultExtension writes an
    // empty string first.
    char extension[DIALOG_TEXT_BYTES];
    FileDialog_DefaultExtension(filter, extension, sizeof extension);
    s_file.extension = save ? extension : "";
    s_file.folder = folder ? folder : "";
    s_file.title = title ? title : "";
    s_file.defaultName = defaultName ? defaultName : "";
    if (s_file.defaultName.size() > size_t(kDefaultNameBytes))
        s_file.defaultName.resize(size_t(kDefaultNameBytes));
    // Ends the life of the previous result. The arguments were copied above, so an earlier result
    // may be passed in again as the default name or folder.
    s_file.path[0] = 0;
    const INT_PTR answer = DialogBoxIndirectParamW(nullptr, &kFileDialog, nullptr, File_Proc, 0);
    return answer == IDOK ? s_file.path : nullptr;
}

const char* Text(RValue* args, int i)
{
    const char* text = Arg_GetString(args, i);
    return text ? text : "";
}

// Any value in its runtime text form.
std::string ValueText(const RValue* value)
{
    TextCursor cursor;
    Value_AppendText(&cursor, value);
    // The copy has to be made before Free releases the cursor's text.
    std::string text = cursor.Text();
    cursor.Free();
    return text;
}

// Null becomes an empty string, which is how a cancelled dialog reaches the game. F_GetString
// frees its text right after this call, so the value must not keep the pointer.
void ResultString(RValue& result, const char* text)
{
    result.FreeValue();
    Value_InitString(&result, text ? text : "");
}

void ResultReal(RValue& result, double value)
{
    result.FreeValue();
    result = RValue::Real(value);
}

// The path joins the list only when one was chosen; on Cancel the list stays as it was and the
// result is "".
void FilePicked(RValue& result, const char* path, FileAllowListId list)
{
    if (path)
        FileAllowList_Add(list, path, false);
    ResultString(result, path);
    IO_Clear();
}

}  // namespace

// Works within the second "|" field: "Text|*.txt|All|*.*" gives "txt". A null filter, one without
// a bar or a pattern without a dot gives "".
void FileDialog_DefaultExtension(const char* filter, char* out, int32_t size)
{
    if (size <= 0)
        return;
    out[0] = 0;
    const char* bar = filter ? std::strchr(filter, '|') : nullptr;
    if (!bar)
        return;
    const char* pattern = bar + 1;
    const char* end = std::strchr(pattern, '|');
    if (!end)
        end = pattern + std::strlen(pattern);
    // The search is bounded by the pattern's end, so "All|*|Text|*.txt" gives "" rather than the
    // extension of the later pattern.
    const char* dot = static_cast<const char*>(std::memchr(pattern, '.', size_t(end - pattern)));
    if (!dot)
        return;
    // Cuts to size - 1 bytes so the terminator fits.
    const size_t n = std::min(size_t(end - dot - 1), size_t(size - 1));
    std::memcpy(out, dot + 1, n);
    out[n] = 0;
}

const char* FileDialog_Open(const char* filter, const char* defaultName, const char* folder, const char* title)
{
    return FileDialog_Run(false, filter, defaultName, folder, title);
}

const char* FileDialog_Save(const char* filter, const char* defaultName, const char* folder, const char* title)
{
    return FileDialog_Run(true, filter, defaultName, folder, title);
}

// ---- The built-ins ----

void F_ShowMessage(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = ValueText(&args[0]);
    Dialog_QueueForDebugger("Show modal dialog");
    {
        // The inner block ends the scope as soon as the box closes, so the polling thread is
        // joined before the result is written.
        DebuggerScope keepAlive;
        std::u16string wide = Wide(text);
        const std::u16string caption = Wide(Dialog_GetCaption());
        MessageBoxW(static_cast<HWND>(nullptr), wide.c_str(), caption.c_str(), MB_OK | MB_TOPMOST);
    }
    result.FreeValue();
    result = RValue::Undefined();
    IO_Clear();
}

void F_ShowMessageAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = ValueText(&args[0]);
    // Returns at once with the request id; the user's answer comes later in the "Dialog" async
    // event.
    ResultReal(result, Dialog_RequestMessage(Dialog_GetCaption(), text.c_str()));
    IO_Clear();
}

void F_ShowQuestion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = Text(args, 0);
    Dialog_QueueForDebugger("Show modal dialog");
    int32_t answer;
    {
        DebuggerScope keepAlive;
        answer = Question_Show(Dialog_GetCaption(), text.c_str());
    }
    ResultReal(result, answer);
    IO_Clear();
}

void F_ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, Dialog_RequestQuestion(Dialog_GetCaption(), Text(args, 0)));
    IO_Clear();
}

void F_GetInteger(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string prompt = Text(args, 0);
    const std::string preset = ValueText(&args[1]);
    char* text;
    {
        DebuggerScope keepAlive;
        text = InputQuery_Show(Dialog_GetCaption(), prompt.c_str(), preset.c_str());
    }
    // Cancel leaves the result as it was.
    if (text) {
        // The number is stored as read, fraction included: "12.5" gives 12.5, and text that starts
        // with no number gives 0.
        ResultReal(result, Dialog_ReadNumber(text));
        MEM_FREE(text);
    }
    IO_Clear();
}

void F_GetString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string prompt = Text(args, 0);
    const std::string preset = ValueText(&args[1]);
    char* text;
    {
        DebuggerScope keepAlive;
        text = InputQuery_Show(Dialog_GetCaption(), prompt.c_str(), preset.c_str());
    }
    IO_Clear();
    // Unlike F_GetInteger, Cancel overwrites the result with "", the same as OK on an empty field.
    ResultString(result, text);
    if (text)
        MEM_FREE(text);
}

void F_GetIntegerAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string preset = ValueText(&args[1]);
    ResultReal(result, Dialog_RequestInput(Dialog_GetCaption(), Text(args, 0), preset.c_str()));
}

void F_GetStringAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string preset = ValueText(&args[1]);
    // The same request as in F_GetIntegerAsync: neither built-in marks whether a number or a text
    // is wanted.
    ResultReal(result, Dialog_RequestInput(Dialog_GetCaption(), Text(args, 0), preset.c_str()));
}

void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, Dialog_RequestLogin(Text(args, 0), Text(args, 1)));
}

void F_GetOpenFilename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FilePicked(result, FileDialog_Open(Text(args, 0), Text(args, 1), nullptr, nullptr), FILE_ALLOW_BUNDLE);
}

void F_GetOpenFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FilePicked(result, FileDialog_Open(Text(args, 0), Text(args, 1), Text(args, 2), Text(args, 3)),
               FILE_ALLOW_BUNDLE);
}

void F_GetSaveFilename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FilePicked(result, FileDialog_Save(Text(args, 0), Text(args, 1), nullptr, nullptr), FILE_ALLOW_SAVE);
}

void F_GetSaveFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FilePicked(result, FileDialog_Save(Text(args, 0), Text(args, 1), Text(args, 2), Text(args, 3)),
               FILE_ALLOW_SAVE);
}

// ---- The highscore table drawn ----

namespace {
HighscoreTextRoutine s_highscoreText = nullptr;
}

void Highscore_SetTextRoutine(HighscoreTextRoutine routine) { s_highscoreText = routine; }

// Row r at y1 + (r - 1) * ((y2 - y1) / 10), whole numbers throughout.
void F_DrawHighscore(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set ahead of the early return below, so the result is defined even when nothing is drawn.
    result.FreeValue();
    result = RValue::Undefined();
    Highscore_EnsureLoaded();
    const int32_t x1 = Arg_GetInt32(args, 0), y1 = Arg_GetInt32(args, 1);
    const int32_t x2 = Arg_GetInt32(args, 2), y2 = Arg_GetInt32(args, 3);
    if (!s_highscoreText)
        return;
    // The division drops the remainder: y1 = 100 and y2 = 305 give a step of 20, with rows at 100,
    // 120 and so on to 280. y2 itself is never a row.
    const int32_t step = (y2 - y1) / HIGHSCORE_ENTRIES;
    for (int32_t r = 1; r <= HIGHSCORE_ENTRIES; ++r) {
        const float y = float(y1 + (r - 1) * step);
        // Enough for the longest 32-bit value, "-2147483648": 11 characters and the terminator.
        char value[16];
        std::snprintf(value, sizeof value, "%d", Highscore_GetValue(r));
        s_highscoreText(float(x1), y, Highscore_GetName(r), false);
        // Right-aligned, so the values end at x2 while the names start at x1.
        s_highscoreText(float(x2), y, value, true);
    }
}
