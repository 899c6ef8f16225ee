// The runtime error dialog: shows a script error's text and lets the player
// abort the game, ignore the error when it allows that, copy the text to the
// clipboard or blank it. Main thread only.
#pragma once

#include <cstdint>

#include "Shim/User/User.h"

struct ErrorForm {
    // UTF-8, lines ended by CR LF; the caller's, valid while the dialog runs.
    // "Clear" sets it to null.
    const char* text = nullptr;
    bool canContinue = false;  // shows "Ignore"
};

// The one form, made by the start-up step "Create Error Form" and kept for
// the whole run; null before that.
// Owner Input; other modules write it only through ErrorForm_Install (the
// start-up step).
extern ErrorForm* g_pErrorForm;
inline void ErrorForm_Install(ErrorForm* form) { g_pErrorForm = form; }

// Item ids of "IDD_ERROR_CODE".
constexpr int IDC_ERROR_ABORT = 3;
constexpr int IDC_ERROR_IGNORE = 4;
constexpr int IDC_ERROR_TEXT = 1001;
constexpr int IDC_ERROR_COPY = 1063;
constexpr int IDC_ERROR_CLEAR = 1064;

// The form's set-up: nothing beyond its member defaults.
void ErrorForm_Init(ErrorForm* form);

// 1 when the player chose "Abort", 0 for "Ignore"; -1 when no dialog could
// be run. Before the dialog: a breakpoint when break-on-error is on, then
// twice a pause and a pump of the window messages.
int ErrorDialog_Show(ErrorForm* form);
INT_PTR ErrorDialog_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The dialog's template.
const DialogTemplate& ErrorDialog_GetTemplate();

// The error reporter's box: the text on the one form (or a form of its own
// before the form is made) for the length of the dialog; ErrorDialog_Show's
// answer.
int ErrorDialog_ShowText(const char* boxText, bool canContinue);
// Hands the reporter its dialog: this box and the display's preparation
// for a modal dialog (Error_SetDialogHooks). Start-up calls it.
void Input_InstallErrorDialog();

// Break-on-error (the "BreakOnError" debug switch): the dialog first raises a
// breakpoint, which an attached debugger catches; without one it is skipped.
void ErrorDialog_SetBreakOnError(bool on);
bool ErrorDialog_GetBreakOnError();

// The window-message pump run before the dialog (null: none, at start).
using ErrorDialogPump = void (*)();
ErrorDialogPump ErrorDialog_SetPumpHook(ErrorDialogPump pump);
// The pause before each pump, in milliseconds (100 at start); tests lower it.
void ErrorDialog_SetPumpDelay(int32_t milliseconds);
