// Headless dialogs and clipboard: a dialog plays the test's script of
// presses and is recorded; the clipboard is a string in memory.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>

#include "Shim/User/null/User_Null.h"
#include "Shim/User/null/User_NullBackend.h"

namespace {

// Never destroyed, like the message-box record.
struct ScriptEntry {
    int press;  // an item id or a key; the item to type into for typing
    bool typing;
    std::u16string text;
};

// The one lock guards all three members. It is not recursive, so no function here holds it while
// the dialog's procedure may run, since that code can itself open, close or script dialogs.
struct DialogRecord {
    std::mutex lock;
    std::deque<ScriptEntry> script;
    std::vector<ShimUserDialogRun> runs;
    std::vector<ShimDialog*> modeless;
};

DialogRecord& Record()
{
    static DialogRecord* record = new DialogRecord();
    return *record;
}

// Setting an empty text gives has true, setting null gives has false; text is empty in both cases,
// so only has tells them apart.
struct NullClipboard {
    std::mutex lock;
    std::string text;
    bool has = false;
};

NullClipboard& Board()
{
    static NullClipboard* board = new NullClipboard();
    return *board;
}

// Moves the dialog's changes from `from` on into the run's steps.
size_t User_RunTakeChanges(ShimUserDialogRun& run, const ShimDialog& dialog, size_t from)
{
    // The changes stay in the dialog, so the returned size is the caller's next from: with from 2
    // and five changes, entries 2 to 4 are copied and 5 comes back.
    for (size_t i = from; i < dialog.changes.size(); ++i) {
        const ShimDialogChange& change = dialog.changes[i];
        ShimUserDialogStep::Kind kind = ShimUserDialogStep::SetText;
        switch (change.kind) {
        case ShimDialogChange::Text:
            kind = ShimUserDialogStep::SetText;
            break;
        case ShimDialogChange::Show:
            kind = ShimUserDialogStep::Show;
            break;
        case ShimDialogChange::Hide:
            kind = ShimUserDialogStep::Hide;
            break;
        case ShimDialogChange::Move:
            kind = ShimUserDialogStep::Move;
            break;
        case ShimDialogChange::Focus:
            kind = ShimUserDialogStep::Focus;
            break;
        }
        run.steps.push_back({kind, change.self, change.id, change.text});
    }
    return dialog.changes.size();
}

// Takes the front entry, or answers false when none is left. The lock covers just this, so a
// dialog opened by a command can draw the following entries from the same script.
bool User_ScriptNext(ScriptEntry& entry)
{
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    if (record.script.empty())
        return false;
    entry = std::move(record.script.front());
    record.script.pop_front();
    return true;
}

void Dialog_Type(ShimDialog& dialog, ShimUserDialogRun& run, int id, std::u16string text)
{
    for (ShimDialogItem& item : dialog.items) {
        // Items may share an id, so hidden or uneditable ones are passed over and the first match
        // takes the text.
        if (item.source->id == id && item.visible && ShimDialog_Editable(item)) {
            // The step needs its own copy of text, because the next line moves it into the item.
            run.steps.push_back({ShimUserDialogStep::Typed, false, id, text});
            ShimDialog_SetTypedText(item, std::move(text));
            return;
        }
    }
    run.steps.push_back({ShimUserDialogStep::Refused, false, id, std::move(text)});
}

// Turns one scripted press into its command, as the real window would:
// keys always send theirs; a click needs a visible button.
void Dialog_Press(ShimDialog& dialog, ShimUserDialogRun& run, int press)
{
    // Return and Escape are recorded under the id they resolve to, so Escape appears as a Press of
    // IDCANCEL, not of -1001. A refused press keeps the scripted id.
    int id = press;
    if (press == kShimUserPressReturn)
        id = ShimDialog_DefaultId(dialog);
    else if (press == kShimUserPressEscape)
        id = IDCANCEL;
    else if (!ShimDialog_FindButton(dialog, press)) {
        run.steps.push_back({ShimUserDialogStep::Refused, false, press, {}});
        return;
    }
    // Recorded before the command goes out, because the command may close a modeless dialog, and
    // closing deletes the state that holds run.
    run.steps.push_back({ShimUserDialogStep::Press, false, id, {}});
    ShimDialog_Command(dialog, id);
}


// A modeless dialog's record while it is open.
struct NullModeless {
    ShimUserDialogRun run;
    // How many of dialog.changes are already in run.steps; the next take starts there.
    size_t seen = 0;
};

void User_RunStart(ShimUserDialogRun& run, const ShimDialog& dialog)
{
    run.templateName = dialog.source->name ? dialog.source->name : "";
    run.owner = dialog.owner;
    run.modeless = dialog.modeless;
}

// Copies the end state, so it belongs after the last changes. Items are appended: call it once for
// a run.
void User_RunFinish(ShimUserDialogRun& run, const ShimDialog& dialog)
{
    run.caption = dialog.caption;
    run.clientWidth = dialog.client.w;
    run.clientHeight = dialog.client.h;
    for (const ShimDialogItem& item : dialog.items)
        run.items.push_back({item.source->id, item.text, item.visible, item.rect.x, item.rect.y, item.rect.w,
                             item.rect.h});
    run.shown = dialog.visible;
    run.result = dialog.result;
}

// One script entry for the dialog: a press or typing.
void Dialog_Play(ShimDialog& dialog, ShimUserDialogRun& run, ScriptEntry& entry)
{
    if (entry.typing)
        Dialog_Type(dialog, run, entry.press, std::move(entry.text));
    else
        Dialog_Press(dialog, run, entry.press);
}

}  // namespace

// Returns with the dialog open and no script entry taken. ShimUserNull_ServiceDialog plays the
// presses later, and ShimUserNull_CloseDialog files the run and deletes the state made here.
bool ShimUserNull_OpenDialog(ShimDialog& dialog, char*, size_t)
{
    auto* state = new NullModeless();
    dialog.window = state;
    User_RunStart(state->run, dialog);
    ShimDialog_Init(dialog);
    state->seen = User_RunTakeChanges(state->run, dialog, 0);
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    record.modeless.push_back(&dialog);
    return true;
}

// Plays entries while the dialog is open and shown. An empty script just ends the call, and the
// dialog waits for a later one.
void ShimUserNull_ServiceDialog(ShimDialog& dialog)
{
    auto* state = static_cast<NullModeless*>(dialog.window);
    // Only a shown dialog can be answered, as on a desktop.
    while (!dialog.ended && dialog.visible) {
        ScriptEntry entry;
        if (!User_ScriptNext(entry))
            break;
        Dialog_Play(dialog, state->run, entry);
        // The procedure may have destroyed the dialog from its command.
        DialogRecord& record = Record();
        std::lock_guard<std::mutex> hold(record.lock);
        // Absence from the list means ShimUserNull_CloseDialog ran during the play and state is
        // deleted. Only the dialog's address is compared, nothing is read through it. The lock
        // ends with each pass, before User_ScriptNext takes it again.
        if (std::find(record.modeless.begin(), record.modeless.end(), &dialog) == record.modeless.end())
            return;
        state->seen = User_RunTakeChanges(state->run, dialog, state->seen);
    }
}

void ShimUserNull_CloseDialog(ShimDialog& dialog)
{
    auto* state = static_cast<NullModeless*>(dialog.window);
    dialog.window = nullptr;
    // Picks up changes made since the last service, before the run is moved into the record.
    state->seen = User_RunTakeChanges(state->run, dialog, state->seen);
    User_RunFinish(state->run, dialog);
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    record.modeless.erase(std::find(record.modeless.begin(), record.modeless.end(), &dialog));
    record.runs.push_back(std::move(state->run));
    delete state;
}

// Plays entries until the dialog ends. With an empty script, the first pass sends Escape; if the
// dialog is still open, the second pass sets the result to -1 and ends it instead of waiting.
bool ShimUserNull_RunDialog(ShimDialog& dialog, char*, size_t)
{
    ShimUserDialogRun run;
    User_RunStart(run, dialog);

    ShimDialog_Init(dialog);
    size_t seen = User_RunTakeChanges(run, dialog, 0);
    bool escaped = false;
    while (!dialog.ended) {
        ScriptEntry entry;
        if (!User_ScriptNext(entry)) {
            if (escaped) {
                std::fprintf(stderr, "headless dialog \"%s\" left open: its script ran out\n",
                             run.templateName.c_str());
                dialog.result = -1;
                dialog.ended = true;
                break;
            }
            escaped = true;
            entry = {kShimUserPressEscape, false, {}};
        }
        Dialog_Play(dialog, run, entry);
        // Taken after each entry, so the steps read as a press followed by what it changed.
        seen = User_RunTakeChanges(run, dialog, seen);
    }

    User_RunFinish(run, dialog);
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    // Added when the dialog ends, so one run from another's command is listed before it.
    record.runs.push_back(std::move(run));
    return true;
}

bool ShimUserNull_SetClipboardText(const char* utf8, char*, size_t)
{
    NullClipboard& board = Board();
    std::lock_guard<std::mutex> hold(board.lock);
    board.has = utf8 != nullptr;
    board.text = utf8 ? utf8 : "";
    return true;
}

bool ShimUserNull_GetClipboardText(std::string& text, bool& has, char*, size_t)
{
    NullClipboard& board = Board();
    std::lock_guard<std::mutex> hold(board.lock);
    text = board.text;
    has = board.has;
    return true;
}

// Returns the first of several items with the same id. The pointer goes into items, so it holds
// only while the run lives and its items are unchanged.
const ShimUserDialogItemState* ShimUserDialogRun::Item(int id) const
{
    for (const ShimUserDialogItemState& item : items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// Drops leftover entries, typing included, whereas the two Add functions keep them and queue
// behind.
void ShimUser_SetDialogScript(std::vector<int> presses)
{
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    record.script.clear();
    for (int press : presses)
        record.script.push_back({press, false, {}});
}

void ShimUser_AddDialogPresses(std::vector<int> presses)
{
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    for (int press : presses)
        record.script.push_back({press, false, {}});
}

// Typing and presses share one queue, so they play in the order they were added.
void ShimUser_AddDialogTyping(int id, std::u16string text)
{
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    record.script.push_back({id, true, std::move(text)});
}

std::vector<HWND> ShimUser_OpenModelessDialogs()
{
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    // The dialogs' own addresses serve as the handles.
    return std::vector<HWND>(record.modeless.begin(), record.modeless.end());
}

std::vector<ShimUserDialogRun> ShimUser_TakeDialogRuns()
{
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    std::vector<ShimUserDialogRun> taken;
    // The swap hands over the runs and empties the record in one step under the lock.
    taken.swap(record.runs);
    return taken;
}
