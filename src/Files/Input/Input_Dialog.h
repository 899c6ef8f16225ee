// Message, question, input and login dialogs, modal and asynchronous, and
// the open and save file dialogs. Asynchronous dialogs are requests in the
// HTTP request list: one is open at a time (modeless, the game running),
// the rest wait newest first; a result posts under "HttpMutex" and the next
// frame's HTTP pass turns it into a "Dialog" async event (kind 63) and
// opens the next. Main thread only.
#pragma once

#include <cstdint>

#include "Files/IO/IO_Http.h"

struct HWND__;
using HWND = HWND__*;

constexpr int32_t DIALOG_ASYNC_KIND = 63;
// Edit boxes give at most 4,096 UTF-16 units; UTF-8 takes at most 3 bytes
// a unit, and the terminator.
constexpr int32_t DIALOG_MAX_UNITS = 4096;
constexpr int32_t DIALOG_TEXT_BYTES = DIALOG_MAX_UNITS * 3 + 1;

enum DialogKind : int32_t { DIALOG_INPUT = 0, DIALOG_QUESTION = 1, DIALOG_MESSAGE = 2, DIALOG_LOGIN = 3 };

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    char* caption = nullptr;      // memory-manager copies, owned
    char* prompt = nullptr;       // the prompt, question, message or default user name
    char* defaultText = nullptr;  // the default text or password; wiped when freed
    DialogKind dialogKind = DIALOG_INPUT;
    DIALOG_REQ_CONTEXT* nextPending = nullptr;  // toward older requests
    // The result handed over by the dialog: the text (for a login, the
    // name, a zero byte and the password) and its status.
    char* resultText = nullptr;
    int32_t resultBytes = 0;
    int32_t resultStatus = 0;
    ~DIALOG_REQ_CONTEXT() override;
};

// The caption dialogs show: a copy made when the family registers; a caption
// the game sets later on its window replaces it.
void Dialog_SetCaption(const char* caption);
const char* Dialog_GetCaption();

// Modal dialogs. InputQuery_Show answers a new memory-manager copy of the
// text on OK, null on Cancel; Question_Show 1 for Yes, 0 for No.
char* InputQuery_Show(const char* caption, const char* prompt, const char* defaultText);
int32_t Question_Show(const char* caption, const char* text);

// Asynchronous requests; each answers the request id.
int32_t Dialog_RequestInput(const char* caption, const char* prompt, const char* defaultText);
int32_t Dialog_RequestQuestion(const char* caption, const char* text);
int32_t Dialog_RequestMessage(const char* caption, const char* text);
int32_t Dialog_RequestLogin(const char* userName, const char* password);
// Opens the oldest pending request as a modeless dialog (nothing when one is
// open or none waits).
void Dialog_OpenNextPending();
// Hands a request its result; one that no longer exists drops it.
void Dialog_PostResult(int32_t id, int32_t status, const char* text);
void Dialog_PostLoginResult(int32_t id, int32_t nameLength, const char* name, const char* password);
// The open modeless dialog, or null.
HWND Dialog_Current();
// Pending requests, the open one included (tests).
int32_t Dialog_PendingCount();
// Drops every pending request and the open dialog (game end, tests).
void Dialog_Reset();
// The process-wide buffer the login dialog reads the password into, and its
// size (tests: it must be all zero once the result was handed over).
const char* Dialog_PasswordBuffer(size_t* size);
// Tests: called with each result copy just wiped, before it is freed (null
// for none).
void Dialog_SetWipeProbe(void (*probe)(const char* bytes, size_t size));

// Grows the text control to the text's lines (word-wrapped in its width,
// format flags of DrawTextW), the dialog by as much, and moves the listed
// controls down by as much.
void Dialog_AutoSizeText(HWND dialog, const char* text, int controlId, uint32_t format, const int* moveIds,
                         int32_t moveCount);

// The decimal number at the text's start (after blanks: sign, digits,
// fraction, exponent); 0 when it starts with none.
double Dialog_ReadNumber(const char* text);

// File dialogs: the chosen path (UTF-8, in a buffer of its own until the
// next call), or null when cancelled. The open one adds the path to the
// bundle allow list, the save one to the save list.
const char* FileDialog_Open(const char* filter, const char* defaultName, const char* folder, const char* title);
const char* FileDialog_Save(const char* filter, const char* defaultName, const char* folder, const char* title);
// The default extension of a filter: the text after the first "." of its
// first pattern, to that pattern's end ("" when none).
void FileDialog_DefaultExtension(const char* filter, char* out, int32_t size);

// The built-ins.
#define DIALOG_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
struct RValue;
class CInstance;
DIALOG_BUILTIN(F_ShowMessage);
DIALOG_BUILTIN(F_ShowMessageAsync);
DIALOG_BUILTIN(F_ShowQuestion);
DIALOG_BUILTIN(F_ShowQuestionAsync);
DIALOG_BUILTIN(F_GetInteger);
DIALOG_BUILTIN(F_GetString);
DIALOG_BUILTIN(F_GetIntegerAsync);
DIALOG_BUILTIN(F_GetStringAsync);
DIALOG_BUILTIN(F_GetLoginAsync);
DIALOG_BUILTIN(F_GetOpenFilename);
DIALOG_BUILTIN(F_GetOpenFilenameExt);
DIALOG_BUILTIN(F_GetSaveFilename);
DIALOG_BUILTIN(F_GetSaveFilenameExt);
DIALOG_BUILTIN(F_DrawHighscore);

// draw_highscore draws through this hook, which start-up installs (the text
// drawing is above this module): the text at x, y in the current font and
// colour, left-aligned or right-aligned to x. None installed: nothing is drawn.
using HighscoreTextRoutine = void (*)(float x, float y, const char* text, bool alignRight);
void Highscore_SetTextRoutine(HighscoreTextRoutine routine);