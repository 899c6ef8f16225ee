// Modal and modeless dialogs from an in-memory template. The dialog's state
// (item texts, places, visibility, focus, the end result) lives here, above
// the back ends, which only show it and turn the player's presses and typing
// into commands and texts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Shim/User/User_Backend.h"
#include "Shim/User/User_WindowBackend.h"

namespace {

// The dialogs now running, innermost last: a procedure may run another
// dialog. Handles are looked up here, so a stale or foreign one is refused.
struct LiveDialogs {
    // Guards the list only while it is searched or changed. The dialogs found through it are read
    // and changed after the lock is released.
    std::mutex lock;
    std::vector<ShimDialog*> running;
};

// Allocated once and never freed, so the list stays usable while other static objects are being
// destroyed at exit.
LiveDialogs& Live()
{
    static LiveDialogs* live = new LiveDialogs();
    return *live;
}

// A handle is the address of its dialog. It is only compared, never dereferenced, so a dangling
// one yields null instead of a read of freed memory.
ShimDialog* Dialog_Find(HWND window)
{
    if (!window)
        return nullptr;
    LiveDialogs& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    for (ShimDialog* dialog : live.running) {
        if (static_cast<HWND>(dialog) == window)
            return dialog;
    }
    return nullptr;
}

// Item handles are the addresses of elements in a dialog's items vector, so that vector must not
// reallocate while the dialog is live.
ShimDialogItem* Item_Find(HWND window)
{
    if (!window)
        return nullptr;
    LiveDialogs& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    for (ShimDialog* dialog : live.running) {
        for (ShimDialogItem& item : dialog->items) {
            if (static_cast<HWND>(&item) == window)
                return &item;
        }
    }
    return nullptr;
}

// With duplicate ids the first item in template order wins; the later ones can be reached only by
// handle.
ShimDialogItem* Dialog_Item(ShimDialog& dialog, int id)
{
    for (ShimDialogItem& item : dialog.items) {
        if (item.source->id == id)
            return &item;
    }
    return nullptr;
}

// A null text counts as empty, so template items without a text and callers that pass null need no
// check of their own.
std::u16string Text_Copy(LPCWSTR text)
{
    return text ? std::u16string(text) : std::u16string();
}

// Keeps a dialog in the live list for the length of its run.
struct LiveScope {
    // The lock is dropped again before the dialog runs. The mutex is not recursive, and the
    // procedure's own calls take it through Dialog_Find and Item_Find.
    explicit LiveScope(ShimDialog* dialog) : dialog(dialog)
    {
        LiveDialogs& live = Live();
        std::lock_guard<std::mutex> hold(live.lock);
        live.running.push_back(dialog);
    }
    ~LiveScope()
    {
        LiveDialogs& live = Live();
        std::lock_guard<std::mutex> hold(live.lock);
        // Erases without testing for end: the constructor added the entry, and ShimDialog_Destroy
        // refuses dialogs that are not modeless, so it is still there.
        live.running.erase(std::find(live.running.begin(), live.running.end(), dialog));
    }
    LiveScope(const LiveScope&) = delete;
    LiveScope& operator=(const LiveScope&) = delete;
    ShimDialog* dialog;
};

// Declared ahead because Dialog_Make needs it before its definition below.
ShimRect Item_TemplateRect(const DialogTemplate& t, const DialogItemTemplate& item);

// Fills a fresh dialog from its template, before any back end sees it.
void Dialog_Make(ShimDialog& dialog, const DialogTemplate* source, HWND owner, DLGPROC procedure, LPARAM initParam)
{
    // Runs once for each back end tried, so every field it sets is reset and nothing a failed
    // attempt queued or changed is carried over. The backend and modeless fields are left to the
    // caller. The template is kept by pointer, not copied, and must outlive the dialog.
    dialog.source = source;
    dialog.procedure = procedure;
    dialog.owner = owner;
    dialog.initParam = initParam;
    dialog.changes.clear();
    dialog.visible = false;
    dialog.ended = false;
    dialog.result = 0;
    dialog.revision = 0;
    dialog.client = ShimDialog_ClientRect(*source);
    // -1 means that no item has the focus; otherwise this is an index into items.
    dialog.focus = -1;
    dialog.window = nullptr;
    dialog.caption = Text_Copy(source->caption);
    dialog.items.clear();
    // Reserving the full count keeps push_back from moving items already added, whose addresses
    // serve as window handles.
    dialog.items.reserve(size_t(source->itemCount));
    for (int i = 0; i < source->itemCount; ++i) {
        const DialogItemTemplate& item = source->items[i];
        dialog.items.push_back(
            {{}, &dialog, &item, Text_Copy(item.text), (item.style & WS_VISIBLE) != 0, Item_TemplateRect(*source, item)});
    }
}

// The modeless dialogs, owned here from CreateDialogIndirectParamW to
// DestroyWindow.
std::vector<ShimDialog*>& Modeless()
{
    // This list has no lock, unlike Live(), so it must be used from one thread only. A modeless
    // dialog is in both lists: this one marks ownership, the other makes its handle valid.
    static std::vector<ShimDialog*>* list = new std::vector<ShimDialog*>();
    return *list;
}

bool Modeless_Has(ShimDialog* dialog)
{
    const std::vector<ShimDialog*>& list = Modeless();
    return std::find(list.begin(), list.end(), dialog) != list.end();
}

// Accepts a dialog that is not in the list and then does nothing.
void Live_Remove(ShimDialog* dialog)
{
    LiveDialogs& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    auto it = std::find(live.running.begin(), live.running.end(), dialog);
    if (it != live.running.end())
        live.running.erase(it);
}

// Queues the change and advances the revision together. In the initialisers passed here, the
// second field is true for the dialog itself (id 0) and false for the item with the given id.
void Dialog_Changed(ShimDialog& dialog, ShimDialogChange change)
{
    dialog.changes.push_back(std::move(change));
    ++dialog.revision;
}

// Valid only for an item stored inside its dialog's vector, since the index is the distance from
// the first element.
int Item_Index(const ShimDialogItem& item) { return int(&item - item.dialog->items.data()); }

// Base units are 6 x 13 pixels for an 8-point font; a dialog unit is a
// quarter of the width and an eighth of the height. Rounded as MulDiv does.
int Units_ToPixels(int units, int base, int perBase, int pointSize)
{
    // The product is formed in 64 bits so large units cannot overflow. Halves round away from
    // zero: 5 units across at 8 points give 5 * 6 * 8 = 240, divisor 32, and (240 + 16) / 32 = 8
    // for an exact 7.5; -5 units give -8.
    int64_t scaled = int64_t(units) * base * pointSize;
    int64_t divisor = int64_t(perBase) * 8;
    return int((scaled + (scaled >= 0 ? divisor / 2 : -divisor / 2)) / divisor);
}

int Template_PointSize(const DialogTemplate& dialogTemplate)
{
    // The template's size counts only with DS_SETFONT and when positive. Otherwise 8 applies,
    // which makes the scaling neutral.
    return (dialogTemplate.style & DS_SETFONT) && dialogTemplate.pointSize > 0 ? dialogTemplate.pointSize : 8;
}

ShimRect Item_TemplateRect(const DialogTemplate& t, const DialogItemTemplate& item)
{
    // The font size scales both axes alike. At 8 points y = 10 gives 1040 / 64 = 16.25, so 16
    // pixels; at 16 points it gives 32.5, so 33.
    int points = Template_PointSize(t);
    return {Units_ToPixels(item.x, 6, 4, points), Units_ToPixels(item.y, 13, 8, points),
            Units_ToPixels(item.cx, 6, 4, points), Units_ToPixels(item.cy, 13, 8, points)};
}

bool Item_TakesFocus(const ShimDialogItem& item)
{
    // Tests the current visibility, not the template's WS_VISIBLE, so an item hidden by ShowWindow
    // is skipped from then on.
    return item.visible && (item.source->style & WS_TABSTOP) != 0;
}

void Focus_Set(ShimDialog& dialog, int index)
{
    // Setting the same focus again queues nothing and leaves the revision alone.
    if (dialog.focus == index)
        return;
    dialog.focus = index;
    // Without a focused item the change carries id 0 and is marked as the dialog's own.
    const int id = index >= 0 ? dialog.items[size_t(index)].source->id : 0;
    Dialog_Changed(dialog, {ShimDialogChange::Focus, index < 0, id, {}});
}

// A device context is the dialog or item it measures for.
struct DeviceContext {
    HWND window;
};

}  // namespace

// ---- The back ends' side ----

void ShimDialog_Init(ShimDialog& dialog)
{
    // The first visible tab stop in template order is offered to the procedure in wParam; it is
    // null if there is none.
    HWND focus = nullptr;
    for (ShimDialogItem& item : dialog.items) {
        if (Item_TakesFocus(item)) {
            focus = &item;
            break;
        }
    }
    // A procedure answering TRUE lets the first tab stop take the focus;
    // FALSE says it set the focus itself.
    const INT_PTR answer =
        dialog.procedure(&dialog, WM_INITDIALOG, WPARAM(reinterpret_cast<uintptr_t>(focus)), dialog.initParam);
    // The test for a negative focus keeps a choice the procedure made itself during WM_INITDIALOG,
    // even when it then answers TRUE.
    if (answer && focus && dialog.focus < 0)
        Focus_Set(dialog, Item_Index(*static_cast<ShimDialogItem*>(focus)));
}

bool ShimDialog_Editable(const ShimDialogItem& item)
{
    return item.source->itemClass == DialogItemClass::Edit && !(item.source->style & ES_READONLY);
}

void ShimDialog_SetTypedText(ShimDialogItem& item, std::u16string text)
{
    // Read-only edits, other item classes and dialogs that have ended keep their text.
    if (!ShimDialog_Editable(item) || item.dialog->ended)
        return;
    item.text = std::move(text);
    // Only the revision moves here. No Text change is queued, unlike in SetDlgItemTextW.
    ++item.dialog->revision;
}

void ShimDialog_FocusNext(ShimDialog& dialog)
{
    const int n = int(dialog.items.size());
    for (int step = 1; step <= n; ++step) {
        // Wraps past the end: with 3 items and focus 2, step 1 gives (2 + 1 + 3) % 3 = 0. Without
        // a focus the search starts at item 0. The last step returns to the current item, where
        // Focus_Set does nothing. An empty dialog never enters the loop, so there is no division
        // by zero.
        const int i = ((dialog.focus < 0 ? -1 : dialog.focus) + step + n) % n;
        if (Item_TakesFocus(dialog.items[size_t(i)])) {
            Focus_Set(dialog, i);
            return;
        }
    }
}

std::vector<std::u16string> ShimDialog_WrapLines(const std::u16string& text, int columns, bool wrap)
{
    // Starts with one line, so empty text still counts as one. Carriage returns are dropped, which
    // makes "\r\n" a single break.
    std::vector<std::u16string> lines(1);
    for (char16_t unit : text) {
        if (unit == u'\n')
            lines.emplace_back();
        else if (unit != u'\r')
            lines.back() += unit;
    }
    if (!wrap)
        return lines;
    // At least one column, or the hard cut below would never advance and the loop would not end.
    const size_t width = size_t(std::max(columns, 1));
    std::vector<std::u16string> wrapped;
    for (const std::u16string& line : lines) {
        size_t start = 0;
        while (line.size() - start > width) {
            // The search includes the position just past the width, so a word that fits exactly
            // stays whole: "hello world" at width 5 finds the space at 5 and gives "hello" and
            // "world".
            size_t cut = line.rfind(u' ', start + width);
            if (cut == std::u16string::npos || cut <= start) {
                // No usable space in this stretch, so the word is cut at the width: "abcdefgh" at
                // width 3 becomes "abc", "def", "gh". A space at or before start belongs to what
                // was already handled.
                wrapped.push_back(line.substr(start, width));
                start += width;
            } else {
                wrapped.push_back(line.substr(start, cut - start));
                // The space at the break is dropped and appears on neither line.
                start = cut + 1;
            }
        }
        // The remainder is pushed even when empty, so blank lines in the source keep their height.
        wrapped.push_back(line.substr(start));
    }
    return wrapped;
}

void ShimDialog_ServiceModeless()
{
    // A procedure may destroy its dialog, or open another, from a command.
    const std::vector<ShimDialog*> now = Modeless();
    // Walks a copy of the list and checks each pointer against the real one before touching it,
    // because an earlier dialog's procedure may have deleted it. A dialog opened during this pass
    // is first serviced in the next.
    for (ShimDialog* dialog : now) {
        if (Modeless_Has(dialog) && !dialog->ended)
            dialog->backend->serviceDialog(*dialog);
    }
}

void ShimDialog_Command(ShimDialog& dialog, int id)
{
    if (dialog.ended)
        return;
    // The command is sent even if no item has this id, with lParam 0. Escape can thus deliver
    // IDCANCEL to a dialog that has no cancel button.
    ShimDialogItem* item = Dialog_Item(dialog, id);
    LPARAM control = item ? LPARAM(reinterpret_cast<uintptr_t>(static_cast<HWND>(item))) : 0;
    // The procedure may destroy a modeless dialog here, so nothing may touch the dialog after this
    // call.
    dialog.procedure(&dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), control);
}

int ShimDialog_DefaultId(const ShimDialog& dialog)
{
    // The low four bits of a button's style hold its type, so they are compared as a value, not
    // tested as a flag. Without a visible default button the answer is IDOK, whether or not such
    // an item exists.
    for (const ShimDialogItem& item : dialog.items) {
        if (item.visible && item.source->itemClass == DialogItemClass::Button &&
            (item.source->style & 0xF) == BS_DEFPUSHBUTTON)
            return item.source->id;
    }
    return IDOK;
}

const ShimDialogItem* ShimDialog_FindButton(const ShimDialog& dialog, int id)
{
    // Looks past items of another class with the same id, and past hidden buttons, where
    // Dialog_Item would take the first match.
    for (const ShimDialogItem& item : dialog.items) {
        if (item.visible && item.source->itemClass == DialogItemClass::Button && item.source->id == id)
            return &item;
    }
    return nullptr;
}

ShimRect ShimDialog_ClientRect(const DialogTemplate& t)
{
    int points = Template_PointSize(t);
    return {Units_ToPixels(t.x, 6, 4, points), Units_ToPixels(t.y, 13, 8, points),
            Units_ToPixels(t.cx, 6, 4, points), Units_ToPixels(t.cy, 13, 8, points)};
}

// Gives the place from the template; later moves by MoveWindow show only in the item's own rect.
ShimRect ShimDialog_ItemRect(const DialogTemplate& t, const DialogItemTemplate& item)
{
    return Item_TemplateRect(t, item);
}

// ---- Win32 calls ----

INT_PTR DialogBoxIndirectParamW(HINSTANCE, const DialogTemplate* dialogTemplate, HWND owner, DLGPROC procedure,
                                LPARAM initParam)
{
    // A negative count must be refused here, since Dialog_Make converts it to size_t for the
    // reservation.
    if (!dialogTemplate || !procedure || dialogTemplate->itemCount < 0 ||
        (dialogTemplate->itemCount > 0 && !dialogTemplate->items)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    ShimDialog dialog{};
    // Registered before any back end runs, so the procedure can use its handle from the first
    // message. Being declared after the dialog, the scope is destroyed first and no dead dialog
    // stays listed.
    LiveScope scope(&dialog);
    char report[512];
    UserBackendList backends = ShimUser_Backends(report, sizeof report);
    for (size_t i = 0; i < backends.count; ++i) {
        const UserBackend* backend = backends.first[i];
        Dialog_Make(dialog, dialogTemplate, owner, procedure, initParam);
        dialog.backend = backend;
        char why[256] = "";
        // True means the dialog ran to its end. The result is what EndDialog stored, or 0 if it
        // was never called.
        if (backend->runDialog(dialog, why, sizeof why))
            return dialog.result;
        // The window could not be made: an environment failure. Say so and
        // try the next back end.
        ShimUser_ReportAdd(report, sizeof report, backend->name, why);
        std::fprintf(stderr, "DialogBoxIndirectParamW(\"%s\"): %s\n",
                     dialogTemplate->name ? dialogTemplate->name : "", report);
    }
    return -1;
}

HWND CreateDialogIndirectParamW(HINSTANCE, const DialogTemplate* dialogTemplate, HWND owner, DLGPROC procedure,
                                LPARAM initParam)
{
    if (!dialogTemplate || !procedure || dialogTemplate->itemCount < 0 ||
        (dialogTemplate->itemCount > 0 && !dialogTemplate->items)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Lives on the heap because the handle outlasts this call. ShimDialog_Destroy frees it, or the
    // failure path below.
    auto* dialog = new ShimDialog{};
    {
        LiveDialogs& live = Live();
        std::lock_guard<std::mutex> hold(live.lock);
        live.running.push_back(dialog);
    }
    char report[512];
    UserBackendList backends = ShimUser_Backends(report, sizeof report);
    for (size_t i = 0; i < backends.count; ++i) {
        const UserBackend* backend = backends.first[i];
        Dialog_Make(*dialog, dialogTemplate, owner, procedure, initParam);
        dialog->backend = backend;
        dialog->modeless = true;
        char why[256] = "";
        if (backend->openDialog(*dialog, why, sizeof why)) {
            // Listed only once a back end has opened it. Until then ShimDialog_Destroy refuses the
            // handle and ShimDialog_ServiceModeless passes it by.
            Modeless().push_back(dialog);
            // Skipped if the dialog is already visible, so no second Show change is queued.
            if ((dialogTemplate->style & WS_VISIBLE) && !dialog->visible)
                ShowWindow(dialog, SW_SHOW);
            return dialog;
        }
        ShimUser_ReportAdd(report, sizeof report, backend->name, why);
        std::fprintf(stderr, "CreateDialogIndirectParamW(\"%s\"): %s\n",
                     dialogTemplate->name ? dialogTemplate->name : "", report);
    }
    // Taken off the live list before the delete, so that no lookup walks a freed dialog.
    Live_Remove(dialog);
    delete dialog;
    return nullptr;
}

BOOL EndDialog(HWND window, INT_PTR result)
{
    ShimDialog* dialog = Dialog_Find(window);
    if (!dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only records the result and marks the end; nothing is freed. A second call overwrites the
    // result. A modeless dialog is hidden at once but keeps its handle until it is destroyed.
    dialog->result = result;
    dialog->ended = true;
    if (dialog->modeless && dialog->visible)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

bool ShimDialog_Destroy(HWND window)
{
    ShimDialog* dialog = Dialog_Find(window);
    if (!dialog || !dialog->modeless || !Modeless_Has(dialog))
        return false;
    std::vector<ShimDialog*>& list = Modeless();
    // The order matters. Leaving this list first makes a nested destroy of the same handle fail
    // instead of deleting twice. The back end then closes a dialog that is still live, and only
    // after that is it unlisted and freed.
    list.erase(std::find(list.begin(), list.end(), dialog));
    dialog->ended = true;
    dialog->backend->closeDialog(*dialog);
    Live_Remove(dialog);
    delete dialog;
    return true;
}

bool ShimDialog_GetRect(HWND window, RECT* rect, bool client)
{
    // For a dialog the client flag makes no difference: the rectangle starts at 0, 0 either way.
    if (ShimDialog* dialog = Dialog_Find(window)) {
        *rect = {0, 0, dialog->client.w, dialog->client.h};
        return true;
    }
    if (ShimDialogItem* item = Item_Find(window)) {
        // An item at 10, 20 sized 30 x 5 answers {10, 20, 40, 25}, or {0, 0, 30, 5} for its client
        // area.
        const ShimRect& r = item->rect;
        *rect = client ? RECT{0, 0, r.w, r.h} : RECT{r.x, r.y, r.x + r.w, r.y + r.h};
        return true;
    }
    return false;
}

bool ShimDialog_Focus(HWND window, HWND* previous)
{
    ShimDialogItem* item = Item_Find(window);
    if (!item)
        return false;
    ShimDialog& dialog = *item->dialog;
    *previous = dialog.focus >= 0 ? static_cast<HWND>(&dialog.items[size_t(dialog.focus)]) : nullptr;
    // The previous focus has to be read before this call replaces it. Any item is accepted here,
    // even one that is hidden or no tab stop.
    Focus_Set(dialog, Item_Index(*item));
    return true;
}

bool ShimDialog_SetCaption(HWND window, LPCWSTR text)
{
    ShimDialog* dialog = Dialog_Find(window);
    if (!dialog)
        return false;
    dialog->caption = Text_Copy(text);
    Dialog_Changed(*dialog, {ShimDialogChange::Text, true, 0, dialog->caption});
    return true;
}

UINT GetDlgItemTextW(HWND window, int id, WCHAR* text, int capacity)
{
    HWND handle = GetDlgItem(window, id);
    if (!handle || !text || capacity <= 0)
        return 0;
    const std::u16string& source = static_cast<ShimDialogItem*>(handle)->text;
    // One unit is kept for the terminator: "abcdef" with capacity 5 copies "abcd" and returns 4.
    // On the failures above the buffer is left untouched.
    const size_t n = std::min(source.size(), size_t(capacity - 1));
    std::memcpy(text, source.data(), n * sizeof(char16_t));
    text[n] = 0;
    return UINT(n);
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    // The program's own windows are tried first; the rest of the function handles dialogs and
    // their items only.
    if (ShimWindow_Find(window))
        return SetWindowPos(window, nullptr, x, y, width, height, 0);
    if (ShimDialog* dialog = Dialog_Find(window)) {
        // A dialog takes only the new size from this call. Negative sizes become 0.
        dialog->client.w = std::max(width, 0);
        dialog->client.h = std::max(height, 0);
        Dialog_Changed(*dialog, {ShimDialogChange::Move, true, 0, {}});
        return TRUE;
    }
    if (ShimDialogItem* item = Item_Find(window)) {
        item->rect = {x, y, std::max(width, 0), std::max(height, 0)};
        Dialog_Changed(*item->dialog, {ShimDialogChange::Move, false, item->source->id, {}});
        return TRUE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL IsDialogMessageW(HWND window, MSG* message)
{
    ShimDialog* dialog = Dialog_Find(window);
    if (!dialog || !message || !dialog->modeless)
        return FALSE;
    ShimDialogItem* item = Item_Find(message->hwnd);
    // Only messages for this dialog or one of its own items are handled; the caller keeps the
    // rest.
    if (message->hwnd != window && (!item || item->dialog != dialog))
        return FALSE;
    // A dialog that has ended still consumes its messages but no longer acts on them.
    if (dialog->ended)
        return TRUE;
    // Read before any command is sent, and used only in the WM_CHAR branch, because a command may
    // delete the dialog.
    ShimDialogItem* focused = dialog->focus >= 0 ? &dialog->items[size_t(dialog->focus)] : nullptr;
    if (message->message == WM_KEYDOWN) {
        if (message->wParam == VK_RETURN)
            ShimDialog_Command(*dialog, ShimDialog_DefaultId(*dialog));
        else if (message->wParam == VK_ESCAPE)
            ShimDialog_Command(*dialog, IDCANCEL);
        else if (message->wParam == VK_TAB)
            ShimDialog_FocusNext(*dialog);
    } else if (message->message == WM_CHAR && focused && ShimDialog_Editable(*focused)) {
        std::u16string text = focused->text;
        const char16_t unit = char16_t(message->wParam);
        if (unit == 8) {  // Backspace: one character, a surrogate pair whole
            if (!text.empty())
                text.pop_back();
            // After the low half of a pair is gone, a high half left at the end goes too: "a"
            // followed by D83D DE00 becomes "a".
            if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00)
                text.pop_back();
        } else if (unit >= 0x20) {
            text += unit;
        }
        ShimDialog_SetTypedText(*focused, std::move(text));
    }
    // Consumed even when no branch acted on it, so the caller should not dispatch the message as
    // well.
    return TRUE;
}

// Each context is a new allocation that the caller must hand to ReleaseDC once. Handles that are
// neither a live dialog nor an item get null.
HDC GetDC(HWND window)
{
    if (!Dialog_Find(window) && !Item_Find(window))
        return nullptr;
    return reinterpret_cast<HDC>(new DeviceContext{window});
}

int ReleaseDC(HWND, HDC context)
{
    // The window argument is ignored, and a null context has no effect.
    delete reinterpret_cast<DeviceContext*>(context);
    return 1;
}

// Only measures, on a fixed character cell; nothing is painted.
int DrawTextW(HDC context, LPCWSTR text, int count, RECT* rect, UINT format)
{
    if (!context || !rect)
        return 0;
    std::u16string source = Text_Copy(text);
    // A negative count means the whole text, and a count beyond its end changes nothing.
    if (count >= 0 && size_t(count) < source.size())
        source.resize(size_t(count));
    const int columns = std::max(int((rect->right - rect->left) / kShimDialogCellW), 1);
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    if (format & DT_SINGLELINE) {
        // Line breaks turn into spaces, so a single-line text measures exactly one row.
        for (char16_t& unit : source) {
            if (unit == u'\n' || unit == u'\r')
                unit = u' ';
        }
    }
    const std::vector<std::u16string> lines = ShimDialog_WrapLines(source, columns, wrap);
    const int height = int(lines.size()) * kShimDialogCellH;
    if (format & DT_CALCRECT) {
        // When wrapping, the given width stays and only the bottom moves. Otherwise the right edge
        // is set to the longest line.
        if (!wrap) {
            size_t widest = 0;
            for (const std::u16string& line : lines)
                widest = std::max(widest, line.size());
            rect->right = rect->left + LONG(widest) * kShimDialogCellW;
        }
        rect->bottom = rect->top + height;
    }
    return height;
}

HWND GetDlgItem(HWND window, int id)
{
    ShimDialog* dialog = Dialog_Find(window);
    if (!dialog) {
        // The two failures differ: an unknown dialog handle sets this error, an unknown id the one
        // below.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    ShimDialogItem* item = Dialog_Item(*dialog, id);
    if (!item) {
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return nullptr;
    }
    return item;
}

BOOL ShowWindow(HWND window, int command)
{
    if (ShimWindow* w = ShimWindow_Find(window))
        return ShimWindow_Show(*w, command);
    bool show;
    // These limits hold for dialogs and items only, since the program's windows have returned
    // above with their command passed on.
    switch (command) {
    case SW_HIDE:
        show = false;
        break;
    case SW_SHOWNORMAL:
    case SW_SHOW:
        show = true;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ShimDialogChange::Kind kind = show ? ShimDialogChange::Show : ShimDialogChange::Hide;
    if (ShimDialog* dialog = Dialog_Find(window)) {
        // The answer is the visibility before the call, not success. A change is queued even if
        // the state stays the same.
        bool was = dialog->visible;
        dialog->visible = show;
        Dialog_Changed(*dialog, {kind, true, 0, {}});
        return was ? TRUE : FALSE;
    }
    if (ShimDialogItem* item = Item_Find(window)) {
        bool was = item->visible;
        item->visible = show;
        Dialog_Changed(*item->dialog, {kind, false, item->source->id, {}});
        return was ? TRUE : FALSE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL SetDlgItemTextW(HWND window, int id, LPCWSTR text)
{
    HWND handle = GetDlgItem(window, id);
    if (!handle)
        return FALSE;
    // The cast holds because GetDlgItem returns nothing but items of a live dialog.
    ShimDialogItem* item = static_cast<ShimDialogItem*>(handle);
    item->text = Text_Copy(text);
    // The queued change carries its own copy, so typing that follows does not alter it.
    item->dialog->changes.push_back({ShimDialogChange::Text, false, id, item->text});
    ++item->dialog->revision;
    return TRUE;
}
