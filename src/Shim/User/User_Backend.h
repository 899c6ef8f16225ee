// The contract between the fronts (User_Backend.cpp, User_Dialog.cpp,
// User_Clipboard.cpp) and the back ends in sdl/ and null/. Internal to
// Shim/User.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Shim/User/User.h"

struct ShimDialog;

struct UserBackend {
    const char* name;
    // True when the back end can work here; otherwise why not goes into why.
    bool (*probe)(char* why, size_t whySize);
    // An ID* result, or -1 with the reason in why when no box could be shown.
    int (*messageBox)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, char* why, size_t whySize);
    // Runs the dialog's modal loop: calls ShimDialog_Init once its window
    // exists, then ShimDialog_Command for each press, until dialog.ended.
    // False with the reason in why when it could not start; it must fail
    // before ShimDialog_Init, so that the next back end can start afresh.
    bool (*runDialog)(ShimDialog& dialog, char* why, size_t whySize);
    // A modeless dialog: open makes its window and calls ShimDialog_Init,
    // failing as runDialog does; service runs from the message pump (it
    // draws, and turns presses into commands); close takes the window
    // down once the dialog is destroyed.
    bool (*openDialog)(ShimDialog& dialog, char* why, size_t whySize);
    void (*serviceDialog)(ShimDialog& dialog);
    void (*closeDialog)(ShimDialog& dialog);
    // Clipboard text in UTF-8; set with null empties the clipboard. get
    // answers false only on failure; an empty clipboard is true with has
    // cleared.
    bool (*setClipboardText)(const char* utf8, char* why, size_t whySize);
    bool (*getClipboardText)(std::string& text, bool& has, char* why, size_t whySize);
};

// Owner Shim.User; written only there.
extern const UserBackend g_UserBackendSdl;
extern const UserBackend g_UserBackendNull;

// The back end to try first and its followers, in the table's order; the
// null back end is always last. report gets why earlier ones were passed
// over (see ShimUser_ChooseBackend).
struct UserBackendList {
    const UserBackend* const* first;
    size_t count;
};
UserBackendList ShimUser_Backends(char* report, size_t size);
// The whole table in order, for interfaces with their own probes (windows).
UserBackendList ShimUser_AllBackends();
// The back end forced by ShimUser_ForceBackend or QF_USER_BACKEND, or null.
const char* ShimUser_ForcedBackend();
// Appends "name: why" to the report, separated by "; ".
void ShimUser_ReportAdd(char* report, size_t size, const char* name, const char* why);

// The buttons a box of the given type shows, left to right.
struct UserButtons {
    int count;
    int ids[3];
    const char* labels[3];
    int defaultIndex;  // the Return key's button
    int escapeId;      // the Escape key's or close box's answer; 0 when none
};
UserButtons ShimUser_ButtonsFor(UINT type);

// ---- Dialogs ----

// Every window the shim makes is one of these; a handle is checked against
// the running dialogs before it is used.
struct HWND__ {};

// Pixels from dialog units: the template's font is taken as the shell font,
// whose base units are 6 x 13 pixels at 8 points.
struct ShimRect {
    int x, y, w, h;
};

struct ShimDialogItem : HWND__ {
    ShimDialog* dialog;
    const DialogItemTemplate* source;
    std::u16string text;
    bool visible;
    ShimRect rect;  // in the dialog's client pixels; MoveWindow changes it
};

// What the procedure did to the dialog, in order (the headless record).
struct ShimDialogChange {
    enum Kind : uint8_t { Text, Show, Hide, Move, Focus };
    Kind kind;
    bool self;  // the dialog itself rather than an item
    int id;     // the item's id
    std::u16string text;
};

struct ShimDialog : HWND__ {
    const DialogTemplate* source;
    DLGPROC procedure;
    HWND owner;
    LPARAM initParam;
    std::vector<ShimDialogItem> items;  // never resized once made: items are handles
    std::vector<ShimDialogChange> changes;
    bool visible;
    bool ended;
    INT_PTR result;
    // Bumped by every change a back end draws, so it can redraw lazily.
    uint32_t revision;
    ShimRect client;  // x, y where the template puts it; w, h its size
    int focus;        // index of the item with the keyboard focus, -1 none
    bool modeless;
    const UserBackend* backend;  // the one running it
    void* window;                // the back end's own record
    std::u16string caption;
};

// Sends WM_INITDIALOG.
void ShimDialog_Init(ShimDialog& dialog);
// Sends WM_COMMAND for a click on the item (or a key's command): id in the
// low word, BN_CLICKED in the high word, the item (if any) as lParam.
void ShimDialog_Command(ShimDialog& dialog, int id);
// The Return key's command: the first visible default push button, else
// IDOK as on Windows.
int ShimDialog_DefaultId(const ShimDialog& dialog);
// The visible button with this id, or null.
const ShimDialogItem* ShimDialog_FindButton(const ShimDialog& dialog, int id);
// The player typed: the editable edit box's whole text is now this.
void ShimDialog_SetTypedText(ShimDialogItem& item, std::u16string text);
// Tab: the next visible tab-stop item takes the focus.
void ShimDialog_FocusNext(ShimDialog& dialog);
bool ShimDialog_Editable(const ShimDialogItem& item);
// The text's lines broken at line feeds and, with wrap, at the last blank
// that fits the width in cells (hard inside a longer word); CR dropped.
std::vector<std::u16string> ShimDialog_WrapLines(const std::u16string& text, int columns, bool wrap);
// The front's side of the window pump: services every live modeless dialog.
void ShimDialog_ServiceModeless();

ShimRect ShimDialog_ClientRect(const DialogTemplate& dialogTemplate);
ShimRect ShimDialog_ItemRect(const DialogTemplate& dialogTemplate, const DialogItemTemplate& item);

// The window calls' side for dialogs and their items (User_Window.cpp asks
// these when the handle is no top-level window): false when it is no live
// dialog or item either.
struct RECT;
bool ShimDialog_Destroy(HWND window);
bool ShimDialog_GetRect(HWND window, RECT* rect, bool client);
bool ShimDialog_Focus(HWND window, HWND* previous);
bool ShimDialog_SetCaption(HWND window, LPCWSTR text);
