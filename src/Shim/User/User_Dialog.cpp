// Modal dialogs from an in-memory template. The dialog's state (item texts,
// visibility, the end result) lives here, above the back ends, which only
// show it and turn the player's presses into commands.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "Shim/User/User_Backend.h"
#include "Shim/User/User_WindowBackend.h"

namespace {

// The dialogs now running, innermost last: a procedure may run another
// dialog. Handles are looked up here, so a stale or foreign one is refused.
struct LiveDialogs {
    std::mutex lock;
    std::vector<ShimDialog*> running;
};

LiveDialogs& Live()
{
    static LiveDialogs* live = new LiveDialogs();
    return *live;
}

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

ShimDialogItem* Dialog_Item(ShimDialog& dialog, int id)
{
    for (ShimDialogItem& item : dialog.items) {
        if (item.source->id == id)
            return &item;
    }
    return nullptr;
}

std::u16string Text_Copy(LPCWSTR text)
{
    return text ? std::u16string(text) : std::u16string();
}

// Keeps a dialog in the live list for the length of its run.
struct LiveScope {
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
        live.running.erase(std::find(live.running.begin(), live.running.end(), dialog));
    }
    LiveScope(const LiveScope&) = delete;
    LiveScope& operator=(const LiveScope&) = delete;
    ShimDialog* dialog;
};

// Fills a fresh dialog from its template, before any back end sees it.
void Dialog_Make(ShimDialog& dialog, const DialogTemplate* source, HWND owner, DLGPROC procedure, LPARAM initParam)
{
    dialog.source = source;
    dialog.procedure = procedure;
    dialog.owner = owner;
    dialog.initParam = initParam;
    dialog.changes.clear();
    dialog.visible = false;
    dialog.ended = false;
    dialog.result = 0;
    dialog.revision = 0;
    dialog.items.clear();
    dialog.items.reserve(size_t(source->itemCount));
    for (int i = 0; i < source->itemCount; ++i) {
        const DialogItemTemplate& item = source->items[i];
        dialog.items.push_back({{}, &dialog, &item, Text_Copy(item.text), (item.style & WS_VISIBLE) != 0});
    }
}

// Base units are 6 x 13 pixels for an 8-point font; a dialog unit is a
// quarter of the width and an eighth of the height. Rounded as MulDiv does.
int Units_ToPixels(int units, int base, int perBase, int pointSize)
{
    int64_t scaled = int64_t(units) * base * pointSize;
    int64_t divisor = int64_t(perBase) * 8;
    return int((scaled + (scaled >= 0 ? divisor / 2 : -divisor / 2)) / divisor);
}

int Template_PointSize(const DialogTemplate& dialogTemplate)
{
    return (dialogTemplate.style & DS_SETFONT) && dialogTemplate.pointSize > 0 ? dialogTemplate.pointSize : 8;
}

}  // namespace

// ---- The back ends' side ----

void ShimDialog_Init(ShimDialog& dialog)
{
    HWND focus = nullptr;
    for (ShimDialogItem& item : dialog.items) {
        if (item.visible && (item.source->style & WS_TABSTOP)) {
            focus = &item;
            break;
        }
    }
    dialog.procedure(&dialog, WM_INITDIALOG, WPARAM(reinterpret_cast<uintptr_t>(focus)), dialog.initParam);
}

void ShimDialog_Command(ShimDialog& dialog, int id)
{
    if (dialog.ended)
        return;
    ShimDialogItem* item = Dialog_Item(dialog, id);
    LPARAM control = item ? LPARAM(reinterpret_cast<uintptr_t>(static_cast<HWND>(item))) : 0;
    dialog.procedure(&dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), control);
}

int ShimDialog_DefaultId(const ShimDialog& dialog)
{
    for (const ShimDialogItem& item : dialog.items) {
        if (item.visible && item.source->itemClass == DialogItemClass::Button &&
            (item.source->style & 0xF) == BS_DEFPUSHBUTTON)
            return item.source->id;
    }
    return IDOK;
}

const ShimDialogItem* ShimDialog_FindButton(const ShimDialog& dialog, int id)
{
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

ShimRect ShimDialog_ItemRect(const DialogTemplate& t, const DialogItemTemplate& item)
{
    int points = Template_PointSize(t);
    return {Units_ToPixels(item.x, 6, 4, points), Units_ToPixels(item.y, 13, 8, points),
            Units_ToPixels(item.cx, 6, 4, points), Units_ToPixels(item.cy, 13, 8, points)};
}

// ---- Win32 calls ----

INT_PTR DialogBoxIndirectParamW(HINSTANCE, const DialogTemplate* dialogTemplate, HWND owner, DLGPROC procedure,
                                LPARAM initParam)
{
    if (!dialogTemplate || !procedure || dialogTemplate->itemCount < 0 ||
        (dialogTemplate->itemCount > 0 && !dialogTemplate->items)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    ShimDialog dialog{};
    LiveScope scope(&dialog);
    char report[512];
    UserBackendList backends = ShimUser_Backends(report, sizeof report);
    for (size_t i = 0; i < backends.count; ++i) {
        const UserBackend* backend = backends.first[i];
        Dialog_Make(dialog, dialogTemplate, owner, procedure, initParam);
        char why[256] = "";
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

BOOL EndDialog(HWND window, INT_PTR result)
{
    ShimDialog* dialog = Dialog_Find(window);
    if (!dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    dialog->result = result;
    dialog->ended = true;
    return TRUE;
}

HWND GetDlgItem(HWND window, int id)
{
    ShimDialog* dialog = Dialog_Find(window);
    if (!dialog) {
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
        bool was = dialog->visible;
        dialog->visible = show;
        dialog->changes.push_back({kind, true, 0, {}});
        ++dialog->revision;
        return was ? TRUE : FALSE;
    }
    if (ShimDialogItem* item = Item_Find(window)) {
        bool was = item->visible;
        item->visible = show;
        item->dialog->changes.push_back({kind, false, item->source->id, {}});
        ++item->dialog->revision;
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
    ShimDialogItem* item = static_cast<ShimDialogItem*>(handle);
    item->text = Text_Copy(text);
    item->dialog->changes.push_back({ShimDialogChange::Text, false, id, item->text});
    ++item->dialog->revision;
    return TRUE;
}
