// The Log window: the overlay's log text and a command line that runs a
// function or prints a built-in variable, with Tab completion from a popup
// list and the arrow keys recalling earlier lines.
#include "debug_overlay_windows/DebugOverlayWindows.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Function/Function_Platform.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Object/Object_Main.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay/DebugOverlay_Flags.h"
#include "debug_overlay_views/DebugViews_Controls.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Sizes the word array in Submit; words after the 64th are dropped.
constexpr int32_t kMaxWords = 64;

std::string TextOf(const RValue& value)
{
    TextCursor cursor;
    Value_AppendText(&cursor, &value);
    std::string text = cursor.Text();
    cursor.Free();
    return text;
}

CInstance* Global() { return reinterpret_cast<CInstance*>(g_pGlobalObject); }

// The argument a word stands for.
RValue Argument(const char* word)
{
    // The order of the tests settles what a word means: quoted text, the global object, an asset
    // name, true or false, a number, and last plain text. So 12 is passed as a number and "12" in
    // quotes as a string.
    RValue value = RValue::Undefined();
    const size_t length = std::strlen(word);
    if (word[0] == '"') {
        // Cuts the first and last character. A lone quote gives an empty string, because length -
        // 2 would wrap round to a huge size.
        const std::string inner = length >= 2 ? std::string(word + 1, length - 2) : std::string();
        Value_InitString(&value, inner.c_str());
        return value;
    }
    if (std::strcmp(word, "global") == 0 && g_pGlobalObject) {
        value.FromObject(g_pGlobalObject);
        return value;
    }
    if (Asset_GetReference(word, &value))
        return value;
    // Starts again from undefined, whatever the failed lookup left in the value.
    value.FreeValue();
    value = RValue::Undefined();
    if (std::strcmp(word, "true") == 0)
        return RValue::Bool(true);
    if (std::strcmp(word, "false") == 0)
        return RValue::Bool(false);
    double real = 0.0;
    if (String_TryParseReal(word, &real))
        return RValue::Real(real);
    // A word that is nothing else is passed as its own text, so simple strings need no quotes.
    Value_InitString(&value, word);
    return value;
}

// A thrown value that is not an object has no message or trace to look up and gives only the error
// prefix and a line end.
std::string ExceptionText(const RValue& thrown)
{
    std::string text = "ERROR : ";
    ZRObjectBase* object = thrown.Kind() == VALUE_OBJECT ? thrown.obj : nullptr;
    if (const RValue* message = object ? object->FindSlotByName("message") : nullptr)
        text += TextOf(*message);
    text += "\n";
    const RValue* trace = object ? object->FindSlotByName("stacktrace") : nullptr;
    if (trace && trace->Kind() == VALUE_ARRAY && trace->arr)
        for (int32_t i = 0; i < trace->arr->length; ++i)
            text += TextOf(*trace->arr->ItemAt(i)) + "\n";
    return text;
}

// The text goes through %s so that percent signs in a value are not read as formats.
void Print(const std::string& text) { g_OutputConsole.Output("%s\n", text.c_str()); }

}  // namespace

// The words are pointers into the line, not copies, so the line must outlive them and is changed
// by the call.
int32_t DebugConsole_Tokenise(char* line, char** words, int32_t maxWords)
{
    int32_t count = 0;
    char* p = line;
    while (*p && count < maxWords) {
        // Writing zeros over the white space also terminates the word before it: "a  b" becomes a,
        // two zeros, b.
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            *p++ = 0;
        if (!*p)
            break;
        words[count++] = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
    }
    // When the loop stops at maxWords, p stands on the space after the last word kept. Without
    // this zero that word would run on through the rest of the line.
    if (*p)
        *p = 0;
    return count;
}

std::string DebugConsole_Execute(int32_t count, char** words, bool quiet)
{
    if (count <= 0)
        return std::string();
    int32_t index = -1;
    if (!Function_Find(words[0], &index)) {
        const int32_t script = Script_FindByShortName(words[0]);
        // Built-in functions are tried first, then scripts by short name. The base is added so
        // that one index can stand for either kind.
        index = script >= 0 ? FUNCTION_SCRIPT_BASE + script : -1;
    }
    if (index < 0) {
        std::string text;
        // Variables are only read here: words after the name are ignored and nothing is assigned.
        const int32_t variable = Variable_BuiltinFind(words[0]);
        if (variable >= 0) {
            RValue value = RValue::Undefined();
            Variable_BuiltinGet(Global(), variable, 0, &value);
            text = TextOf(value);
            value.FreeValue();
            if (!quiet)
                Print(text);
        } else {
            char line[512];
            // The input can hold a word longer than this buffer; snprintf cuts it and still
            // terminates the line.
            std::snprintf(line, sizeof line, "ERROR : unknown command \"%s\"\n", words[0]);
            text = line;
            g_OutputConsole.Output("%s", line);
        }
        return text;
    }
    std::vector<RValue> args;
    // The callee takes the function's index as its first argument, so a command with two words
    // after its name passes three values.
    args.push_back(RValue::Real(double(index)));
    for (int32_t i = 1; i < count; ++i)
        args.push_back(Argument(words[i]));
    RValue result = RValue::Undefined();
    std::string text;
    // Errors from the command become printed text, so they do not unwind through the window's open
    // ImGui calls, and the result and arguments are freed on either path.
    try {
        F_script_execute(result, Global(), Global(), int(args.size()), args.data());
        text = TextOf(result);
    } catch (const ZRQFLException& e) {
        text = ExceptionText(e.value);
    } catch (...) {
        text = "ERROR : unhandled exception";
    }
    result.FreeValue();
    for (RValue& a : args)
        a.FreeValue();
    if (!quiet)
        Print(text);
    return text;
}

// ---- The window ----

namespace {

// Keeps only texts that can stand as one word on the command line, where white space separates
// words; those with an @ are left out too.
bool ContainsNoBreak(const char* s)
{
    for (const char* c = s; *c; ++c)
        if (*c == ' ' || *c == '\r' || *c == '\n' || *c == '@')
            return false;
    return true;
}

// The word that ends at the cursor, back to the previous white space.
int32_t WordStart(const std::string& text, int32_t cursor)
{
    // For "foo ba" with the cursor at 6 the answer is 4. Directly after white space it is the
    // cursor itself, which means an empty word.
    int32_t start = cursor;
    while (start > 0 && !std::isspace(static_cast<unsigned char>(text[size_t(start - 1)])))
        --start;
    return start;
}

// Works on a copy of the field's text and cursor, lets the window's methods change them, and
// writes back only if the text differs.
int InputCallback(ImGuiInputTextCallbackData* data)
{
    auto* w = static_cast<QFLogWindow*>(data->UserData);
    std::string text(data->Buf, size_t(data->BufTextLen));
    int32_t cursor = data->CursorPos;
    const std::string before = text;
    switch (data->EventFlag) {
    case ImGuiInputTextFlags_CallbackCompletion: w->Complete(text, cursor); break;
    case ImGuiInputTextFlags_CallbackHistory: w->History(text, data->EventKey == ImGuiKey_UpArrow); break;
    case ImGuiInputTextFlags_CallbackAlways:
        if (w->popupOpen) {
            // The choice made by Enter or a click is applied here and not where it is made: while
            // the field is active ImGui edits its own copy of the text, and writing to the input
            // array from outside would be lost.
            if (w->chosen >= 0 && size_t(w->chosen) < w->candidates.size()) {
                const int32_t start = WordStart(text, cursor);
                const std::string& chosen = w->candidates[size_t(w->chosen)];
                // Replaces only the part before the cursor: with "say dra", the cursor at 7 and
                // "draw_text" chosen, three characters from 4 on are replaced and the cursor moves
                // to 4 + 9 = 13.
                text.replace(size_t(start), size_t(cursor - start), chosen);
                cursor = start + int32_t(chosen.size());
                w->popupOpen = false;
                w->chosen = w->selected = -1;
            } else {
                // While the list is open it follows the typing. A word of fewer than two
                // characters leaves the last list standing.
                const int32_t start = WordStart(text, cursor);
                const std::string word = text.substr(size_t(start), size_t(cursor - start));
                if (int32_t(word.size()) >= 2)
                    w->RebuildCandidates(word);
            }
        }
        break;
    default: break;
    }
    if (text != before) {
        // The edit goes through the library's own calls so that it notices the change and keeps
        // its length right. InsertChars refuses text that does not fit the buffer, so the cursor
        // is limited to the length that resulted.
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, text.c_str());
        data->CursorPos = std::min(cursor, data->BufTextLen);
    }
    return 0;
}

}  // namespace

QFLogWindow::QFLogWindow() : QFDebugWindowBase("Log", DEBUG_OVERLAY_LOG_WINDOW) {}

QFLogWindow::~QFLogWindow()
{
    // The window owns the history entries; the next pointer is read before the entry holding it is
    // deleted.
    for (LogText* e = oldest; e;) {
        auto* next = static_cast<LogText*>(e->next);
        delete e;
        e = next;
    }
}

// Gathers built-in functions, built-in variables, object names and the string table. The word may
// match anywhere in a name, case matters, and a name found in two sources is listed once.
void QFLogWindow::RebuildCandidates(const std::string& word)
{
    candidates.clear();
    const auto add = [&](const char* name) {
        if (name && std::strstr(name, word.c_str()) &&
            std::find(candidates.begin(), candidates.end(), name) == candidates.end())
            candidates.emplace_back(name);
    };
    for (int32_t i = 0; i < Code_FunctionBuiltinCount(); ++i) {
        // Names that begin with @@ are not offered.
        const char* name = Code_FunctionGetBuiltin(i)->name;
        if (name && !(name[0] == '@' && name[1] == '@'))
            add(name);
    }
    for (int32_t i = 0; i < Code_VariableBuiltinCount(); ++i)
        add(Variable_BuiltinName(i));
    std::vector<int32_t> objects;
    Object_ListIds(objects);
    for (int32_t id : objects)
        add(Object_GetName(id));
    const char* entry = nullptr;
    uint32_t length = 0;
    // The table is read until the first index it refuses. Entries come with a length, so each is
    // copied to get a terminated string.
    for (uint32_t i = 0; VM_StringTableText(i, &entry, &length); ++i) {
        const std::string s(entry, length);
        if (ContainsNoBreak(s.c_str()))
            add(s.c_str());
    }
    // Names that begin with the word come first, then shorter ones, then alphabetical order. For
    // "draw", "draw_text" stands before "redraw" although it is longer.
    std::sort(candidates.begin(), candidates.end(), [&](const std::string& a, const std::string& b) {
        const bool pa = a.compare(0, word.size(), word) == 0, pb = b.compare(0, word.size(), word) == 0;
        if (pa != pb)
            return pa;
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    });
}

// Only fills and opens the list with its first entry selected; the text and cursor stay as they
// are until InputCallback applies a choice.
void QFLogWindow::Complete(std::string& text, int32_t& cursorPos)
{
    const int32_t start = WordStart(text, cursorPos);
    const int32_t length = cursorPos - start;
    if (length < 2 || length == lastWordLength)
        return;
    lastWordLength = length;
    RebuildCandidates(text.substr(size_t(start), size_t(length)));
    if (!candidates.empty()) {
        popupOpen = true;
        selected = 0;
    }
}

// The arrow keys have two uses: with the list open they move the selection and leave the text
// alone, otherwise they recall earlier lines.
void QFLogWindow::History(std::string& text, bool up)
{
    if (popupOpen) {
        const int32_t n = int32_t(candidates.size());
        // Wraps at both ends: with three entries, up from 0 goes to 2 and down from 2 goes to 0.
        // Adding n keeps the remainder from going negative.
        if (n > 0)
            selected = up ? (selected - 1 + n) % n : (selected + 1) % n;
        popupMoved = true;
        return;
    }
    if (!newest)
        return;
    // The first press recalls the newest line in either direction. After that, up walks to older
    // lines and wraps to the newest, and down walks to newer ones and wraps to the oldest.
    if (!cursor)
        cursor = newest;
    else if (up)
        cursor = cursor->prev ? static_cast<LogText*>(cursor->prev) : newest;
    else
        cursor = cursor->next ? static_cast<LogText*>(cursor->next) : oldest;
    text = cursor->text;
}

void QFLogWindow::Submit()
{
    scrollToBottom = true;
    auto* entry = new LogText(input);
    char line[sizeof input];
    // Tokenise writes zeros into its line, so it gets a copy. The words point into that copy,
    // which therefore has to live until the command has run.
    std::memcpy(line, input, sizeof line);
    line[sizeof line - 1] = 0;
    char* words[kMaxWords];
    const int32_t count = DebugConsole_Tokenise(line, words, kMaxWords);
    // A blank line runs nothing and is not kept in the history.
    if (count > 0) {
        entry->prev = newest;
        if (newest)
            newest->next = entry;
        else
            oldest = entry;
        newest = entry;
        // The echo comes before the run so that the command's output appears under it.
        g_OutputConsole.Output(">%s\n", entry->text.c_str());
        DebugConsole_Execute(count, words, false);
    } else {
        delete entry;
    }
    input[0] = 0;
    reclaimFocus = true;
    // The next arrow press starts from the newest line again.
    cursor = nullptr;
    popupOpen = false;
    selected = -1;
}

namespace {
// Draw records the field's rectangle and the focus here for DrawPopup, which runs after the
// console window has ended and can no longer ask for them.
ImVec2 s_inputMin, s_inputMax;
bool s_consoleFocused = false;
// Set by the Copy button and acted on in the next draw, because the log text has already been
// drawn when the button is reached.
bool s_copyLog = false;
}  // namespace

void QFLogWindow::Draw()
{
    ImGui::SetNextWindowSize(ImVec2(500.0f, 400.0f), kCondOnce);
    if (ImGui::Begin("console", &open)) {
        // Held until the buttons are done: the text is read in place through a bare pointer, and
        // Clear uses the call that expects the lock. Any new exit from this block must unlock
        // first.
        DebugOverlay_LockLog();
        // A negative child height means all the room except this much, which stays free for the
        // separator and the input line.
        const float footer = ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeightWithSpacing();
        ImGui::BeginChild("scrolling", ImVec2(0.0f, -footer), false, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 1.0f));
        int32_t length = 0;
        const char* text = DebugOverlay_LogTextLocked(&length);
        // ImGui copies whatever is drawn between this call and LogFinish, so only the log text may
        // stand between them.
        if (s_copyLog)
            ImGui::LogToClipboard();
        ImGui::TextUnformatted(text, text + length);
        if (s_copyLog) {
            ImGui::LogFinish();
            s_copyLog = false;
        }
        ImGui::PopStyleVar();
        if (scrollToBottom) {
            // Has to follow the text inside the child, since it scrolls to the current drawing
            // position, which is now the end of the log.
            ImGui::SetScrollHereY(1.0f);
            scrollToBottom = false;
        }
        ImGui::EndChild();
        ImGui::Separator();
        const ImGuiInputTextFlags flags = kConsoleInputFlags | (popupOpen ? kConsolePopupInputFlags : 0);
        if (reclaimFocus || ImGui::IsWindowAppearing()) {
            ImGui::SetKeyboardFocusHere();
            reclaimFocus = false;
        }
        if (ImGui::InputText("##Console", input, sizeof input, flags, InputCallback, this)) {
            // With the list open, Enter takes the selected entry and does not run the line; the
            // callback puts the entry into the text in a later frame.
            if (popupOpen)
                chosen = selected;
            else
                Submit();
        }
        // These calls describe the last item drawn, so they must come straight after the input
        // field.
        s_inputMin = ImGui::GetItemRectMin();
        s_inputMax = ImGui::GetItemRectMax();
        // An offset of -1 means the item just drawn. A click in the list takes the focus from the
        // field, and the callback that applies the choice runs only while the field is active.
        if (chosen >= 0)
            ImGui::SetKeyboardFocusHere(-1);
        s_consoleFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
        // With no item active the input array is the only copy of the text, so clearing it here
        // takes effect.
        if (s_consoleFocused && !ImGui::IsAnyItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            popupOpen = false;
            chosen = selected = -1;
            input[0] = 0;
        }
        ImGui::SameLine();
        if (ImGui::Button("Clear"))
            DebugOverlay_ClearLogLocked();
        ImGui::SameLine();
        if (ImGui::Button("Copy"))
            s_copyLog = true;
        DebugOverlay_UnlockLog();
    }
    CaptureCollapsed();
    ImGui::End();
    // Drawn after End and outside the lock, as a window of its own and not a child of the console.
    if (popupOpen)
        DrawPopup();
}

void QFLogWindow::DrawPopup()
{
    ImGui::SetNextWindowPos(ImVec2(s_inputMin.x, s_inputMax.y));
    // As wide as the input field and four text lines high; longer lists scroll.
    ImGui::SetNextWindowSize(ImVec2(s_inputMax.x - s_inputMin.x, ImGui::GetTextLineHeightWithSpacing() * 4.0f));
    ImGui::Begin("input_popup", nullptr, kCompletionPopupFlags);
    for (int32_t i = 0; i < int32_t(candidates.size()); ++i) {
        const bool isSelected = i == selected;
        if (isSelected)
            ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 0.0f, 0.0f, 1.0f));
        // A click only notes the index; the next Draw sees it and gives the focus back to the
        // field.
        if (ImGui::Selectable(candidates[size_t(i)].c_str(), isSelected))
            chosen = i;
        if (isSelected) {
            ImGui::PopStyleColor();
            // Scrolls only after an arrow key moved the selection; doing so each frame would undo
            // scrolling with the mouse.
            if (popupMoved) {
                ImGui::SetScrollHereY(0.5f);
                popupMoved = false;
            }
        }
    }
    // The list stays open as long as it or the console has the focus, so clicking an entry does
    // not close it first.
    if (!ImGui::IsWindowFocused() && !s_consoleFocused)
        popupOpen = false;
    ImGui::End();
}
