// Scripting and recording of the headless user back end, for tests.
#pragma once

#include <string>
#include <vector>

#include "Shim/User/User.h"

struct ShimUserMessageBoxCall {
    std::u16string text;
    std::u16string caption;
    UINT type;
    HWND owner;
};

// The answer of every later headless box; 0 answers each box's default
// button (its Return key), which is also the answer at start.
void ShimUser_SetMessageBoxAnswer(int answer);
// The boxes shown headless since the last take, oldest first; clears them.
std::vector<ShimUserMessageBoxCall> ShimUser_TakeMessageBoxCalls();

// ---- Dialogs ----

// Script entries other than item ids: the Return and Escape keys.
constexpr int kShimUserPressReturn = -1000;
constexpr int kShimUserPressEscape = -1001;

// One thing that happened in a headless dialog, in order.
struct ShimUserDialogStep {
    enum Kind : uint8_t {
        SetText,  // the procedure set an item's text
        Show,     // ... showed an item or, with self, the dialog
        Hide,
        Press,    // a scripted press sent as WM_COMMAND with id
        Refused,  // a scripted press of an item that is absent or hidden
        Move,     // the procedure moved or sized an item or, with self, the dialog
        Focus,    // ... gave an item the focus
        Typed,    // scripted typing replaced an edit box's text
    };
    Kind kind;
    bool self;
    int id;
    std::u16string text;
};

struct ShimUserDialogItemState {
    int id;
    std::u16string text;
    bool visible;
    int x, y, w, h;  // pixels in the dialog, as it ended
};

struct ShimUserDialogRun {
    std::string templateName;
    std::u16string caption;  // as the dialog ended
    HWND owner;
    bool modeless;
    int clientWidth, clientHeight;  // pixels, as it ended
    std::vector<ShimUserDialogStep> steps;
    std::vector<ShimUserDialogItemState> items;  // as they were at the end, in template order
    bool shown;  // the dialog itself was visible at the end
    INT_PTR result;

    // The item's end state, or null.
    const ShimUserDialogItemState* Item(int id) const;
};

// The presses of the next headless dialogs, in order (item ids or the keys
// above), replacing what was left. Each dialog takes presses until it ends.
// One still open when they run out gets an Escape; if that does not end it,
// it ends with -1 and a line on standard error.
// Modeless dialogs take their presses from the same script while the
// message pump runs, and wait (no Escape) when it is empty; their run is
// recorded when they are destroyed.
void ShimUser_SetDialogScript(std::vector<int> presses);
// Appends typing to the script: the dialog then on turn replaces the text of
// its editable edit box id with text (recorded as Typed; refused like a
// press when there is no such box).
void ShimUser_AddDialogTyping(int id, std::u16string text);
// Appends presses to the script.
void ShimUser_AddDialogPresses(std::vector<int> presses);
// The modeless dialogs open now (their handles), oldest first.
std::vector<HWND> ShimUser_OpenModelessDialogs();
// The headless dialogs run since the last take, oldest first; clears them.
std::vector<ShimUserDialogRun> ShimUser_TakeDialogRuns();
