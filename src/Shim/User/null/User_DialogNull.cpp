// Headless dialogs and clipboard: a dialog plays the test's script of
// presses and is recorded; the clipboard is a string in memory.
#include <cstdio>
#include <deque>
#include <mutex>

#include "Shim/User/null/User_Null.h"
#include "Shim/User/null/User_NullBackend.h"

namespace {

// Never destroyed, like the message-box record.
struct DialogRecord {
    std::mutex lock;
    std::deque<int> script;
    std::vector<ShimUserDialogRun> runs;
};

DialogRecord& Record()
{
    static DialogRecord* record = new DialogRecord();
    return *record;
}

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
size_t Run_TakeChanges(ShimUserDialogRun& run, const ShimDialog& dialog, size_t from)
{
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
        }
        run.steps.push_back({kind, change.self, change.id, change.text});
    }
    return dialog.changes.size();
}

bool Script_Next(int& press)
{
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    if (record.script.empty())
        return false;
    press = record.script.front();
    record.script.pop_front();
    return true;
}

// Turns one scripted press into its command, as the real window would:
// keys always send theirs; a click needs a visible button.
void Dialog_Press(ShimDialog& dialog, ShimUserDialogRun& run, int press)
{
    int id = press;
    if (press == kShimUserPressReturn)
        id = ShimDialog_DefaultId(dialog);
    else if (press == kShimUserPressEscape)
        id = IDCANCEL;
    else if (!ShimDialog_FindButton(dialog, press)) {
        run.steps.push_back({ShimUserDialogStep::Refused, false, press, {}});
        return;
    }
    run.steps.push_back({ShimUserDialogStep::Press, false, id, {}});
    ShimDialog_Command(dialog, id);
}

}  // namespace

bool ShimUserNull_RunDialog(ShimDialog& dialog, char*, size_t)
{
    ShimUserDialogRun run;
    run.templateName = dialog.source->name ? dialog.source->name : "";
    run.caption = dialog.source->caption ? dialog.source->caption : u"";
    run.owner = dialog.owner;

    ShimDialog_Init(dialog);
    size_t seen = Run_TakeChanges(run, dialog, 0);
    bool escaped = false;
    while (!dialog.ended) {
        int press;
        if (!Script_Next(press)) {
            if (escaped) {
                std::fprintf(stderr, "headless dialog \"%s\" left open: its script ran out\n",
                             run.templateName.c_str());
                dialog.result = -1;
                dialog.ended = true;
                break;
            }
            escaped = true;
            press = kShimUserPressEscape;
        }
        Dialog_Press(dialog, run, press);
        seen = Run_TakeChanges(run, dialog, seen);
    }

    for (const ShimDialogItem& item : dialog.items)
        run.items.push_back({item.source->id, item.text, item.visible});
    run.shown = dialog.visible;
    run.result = dialog.result;
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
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

const ShimUserDialogItemState* ShimUserDialogRun::Item(int id) const
{
    for (const ShimUserDialogItemState& item : items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

void ShimUser_SetDialogScript(std::vector<int> presses)
{
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    record.script.assign(presses.begin(), presses.end());
}

std::vector<ShimUserDialogRun> ShimUser_TakeDialogRuns()
{
    DialogRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    std::vector<ShimUserDialogRun> taken;
    taken.swap(record.runs);
    return taken;
}
