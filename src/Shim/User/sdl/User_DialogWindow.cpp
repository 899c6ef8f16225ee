// Dialogs in a small SDL window of our own, drawn with the software renderer
// and a built-in bitmap font, so that no toolkit or font file is needed.
// What a dialog shows (texts, which items are visible) is the front's state;
// this file draws it and turns clicks and keys into commands.
//
// Supported items: push buttons; static texts, wrapped, left or centred;
// read-only edit boxes that show their text wrapped to the box with a
// vertical scroll bar (wheel, arrows, trough, thumb and the navigation keys
// scroll it); and editable one-line edit boxes (typing appends, Backspace
// deletes, Tab moves the focus; a password box shows '*' a character).
// Modal dialogs run their own loop; a modeless one gets its window's events
// from the window pump (ShimUserSdl_DialogEvent) and draws when serviced.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Shim/User/User_Window.h"
#include "Shim/User/sdl/User_SdlBackend.h"

namespace {

#include "Shim/User/sdl/User_DialogFont.inc"

std::u16string Utf8_ToUnits(const char* text);

constexpr int kCellW = 6;  // glyph 5 wide and a blank column
constexpr int kCellH = 10;
constexpr int kScrollW = 16;
constexpr int kEditPad = 3;
constexpr int kWheelLines = 3;
// Events for other windows wait here until the dialog closes; past this many
// the rest are dropped, so a long-open dialog cannot grow without bound.
constexpr size_t kMaxSetAside = 1024;

struct Colour {
    Uint8 r, g, b;
};
constexpr Colour kFace = {0xF0, 0xF0, 0xF0};
constexpr Colour kText = {0x00, 0x00, 0x00};
constexpr Colour kWhite = {0xFF, 0xFF, 0xFF};
constexpr Colour kEdge = {0x7A, 0x7A, 0x7A};
constexpr Colour kButton = {0xE1, 0xE1, 0xE1};
constexpr Colour kButtonEdge = {0xAD, 0xAD, 0xAD};
constexpr Colour kButtonDown = {0xCC, 0xE4, 0xF7};
constexpr Colour kDefaultEdge = {0x00, 0x78, 0xD7};
constexpr Colour kTrough = {0xE8, 0xE8, 0xE8};
constexpr Colour kThumb = {0xC2, 0xC2, 0xC2};

// The wrapped lines of one edit box and where it is scrolled to.
struct EditView {
    std::u16string source;  // the text the lines were made from
    std::vector<std::string> lines;
    int top = 0;
};

// Parts of an edit box, in pixels.
struct EditGeometry {
    SDL_Rect box;
    SDL_Rect text;
    SDL_Rect bar;  // w == 0 without WS_VSCROLL
    SDL_Rect up, down, trough;
    int columns;
    int rows;
};

struct DialogWindow {
    ShimDialog* dialog;
    SDL_Window* window;
    SDL_Renderer* renderer;
    Uint32 windowId;
    std::vector<EditView> edits;  // one per item; used by edit items only
    uint32_t drawnRevision;
    bool dirty;
    int pressed;      // index of the button held down, -1 when none
    bool pressedIn;   // the pointer is still over it
    int dragging;     // index of the edit whose thumb is dragged, -1 when none
    int dragOffset;   // pointer's distance below the thumb's top
    std::vector<SDL_Event> setAside;
    std::u16string shownCaption;
    int shownW, shownH;
};

// The open modeless dialogs' windows.
std::vector<DialogWindow*>& Modeless()
{
    static std::vector<DialogWindow*>* list = new std::vector<DialogWindow*>();
    return *list;
}

SDL_Rect Rect_From(const ShimRect& r) { return {r.x, r.y, r.w, r.h}; }

bool Rect_Has(const SDL_Rect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

void User_DrawFill(SDL_Renderer* renderer, const SDL_Rect& r, Colour c)
{
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 0xFF);
    SDL_RenderFillRect(renderer, &r);
}

void User_DrawFrame(SDL_Renderer* renderer, const SDL_Rect& r, Colour c, int thickness)
{
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 0xFF);
    for (int i = 0; i < thickness && r.w > 2 * i && r.h > 2 * i; ++i) {
        SDL_Rect inner = {r.x + i, r.y + i, r.w - 2 * i, r.h - 2 * i};
        SDL_RenderDrawRect(renderer, &inner);
    }
}

// Collects the pixels of a line of text into points; clipped to the rect.
void Text_Points(std::vector<SDL_Point>& points, const std::string& text, int x, int y, const SDL_Rect& clip)
{
    for (unsigned char ch : text) {
        if (ch > 0x20 && ch < 0x7F) {
            const unsigned char* glyph = kDialogFont[ch - 0x20];
            for (int row = 0; row < 8; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (glyph[row] & (0x10 >> col)) {
                        SDL_Point p = {x + col, y + 1 + row};
                        if (Rect_Has(clip, p.x, p.y))
                            points.push_back(p);
                    }
                }
            }
        }
        x += kCellW;
    }
}

void User_DrawPoints(SDL_Renderer* renderer, const std::vector<SDL_Point>& points, Colour c)
{
    if (points.empty())
        return;
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 0xFF);
    SDL_RenderDrawPoints(renderer, points.data(), int(points.size()));
}

// What the font can show of the text: a line per line end (LF; CR is
// dropped, so CR LF counts once), tabs as blanks, and '?' for anything
// outside printable ASCII (a surrogate pair is one character).
std::vector<std::string> Text_Lines(const std::u16string& text)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit == u'\n') {
            lines.emplace_back();
        } else if (unit == u'\r') {
        } else if (unit == u'\t') {
            lines.back() += ' ';
        } else if (unit >= 0x20 && unit < 0x7F) {
            lines.back() += char(unit);
        } else {
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] < 0xE000)
                ++i;
            lines.back() += '?';
        }
    }
    return lines;
}

// Wraps at the last blank that fits, or hard when a word is wider than the
// box: the box has no horizontal scroll, and all of the text must be seen.
std::vector<std::string> Lines_Wrap(const std::vector<std::string>& lines, int columns)
{
    std::vector<std::string> wrapped;
    size_t width = size_t(std::max(columns, 1));
    for (const std::string& line : lines) {
        size_t start = 0;
        while (line.size() - start > width) {
            size_t cut = line.rfind(' ', start + width);
            if (cut == std::string::npos || cut <= start) {
                wrapped.push_back(line.substr(start, width));
                start += width;
            } else {
                wrapped.push_back(line.substr(start, cut - start));
                start = cut + 1;
            }
        }
        wrapped.push_back(line.substr(start));
    }
    return wrapped;
}

EditGeometry Edit_Geometry(const DialogWindow&, const ShimDialogItem& item)
{
    EditGeometry g{};
    g.box = Rect_From(item.rect);
    int border = (item.source->style & WS_BORDER) ? 1 : 0;
    SDL_Rect inner = {g.box.x + border, g.box.y + border, g.box.w - 2 * border, g.box.h - 2 * border};
    int barW = (item.source->style & WS_VSCROLL) ? std::min(kScrollW, std::max(inner.w, 0)) : 0;
    g.bar = {inner.x + inner.w - barW, inner.y, barW, inner.h};
    int arrow = std::min(kScrollW, g.bar.h / 2);
    g.up = {g.bar.x, g.bar.y, barW, arrow};
    g.down = {g.bar.x, g.bar.y + g.bar.h - arrow, barW, arrow};
    g.trough = {g.bar.x, g.bar.y + arrow, barW, g.bar.h - 2 * arrow};
    g.text = {inner.x + kEditPad, inner.y + kEditPad, inner.w - barW - 2 * kEditPad, inner.h - 2 * kEditPad};
    g.columns = std::max(g.text.w / kCellW, 1);
    g.rows = std::max(g.text.h / kCellH, 1);
    return g;
}

int Edit_MaxTop(const EditView& view, const EditGeometry& g)
{
    return std::max(int(view.lines.size()) - g.rows, 0);
}

// The thumb within the trough, sized by the part of the text in view.
SDL_Rect Edit_Thumb(const EditView& view, const EditGeometry& g)
{
    int total = std::max(int(view.lines.size()), 1);
    int length = g.trough.h;
    int size = std::max(std::min(length * g.rows / total, length), std::min(8, length));
    int maxTop = Edit_MaxTop(view, g);
    int offset = maxTop > 0 ? (length - size) * view.top / maxTop : 0;
    return {g.trough.x, g.trough.y + offset, g.trough.w, size};
}

void Edit_ScrollTo(DialogWindow& w, size_t index, int top)
{
    const EditGeometry g = Edit_Geometry(w, w.dialog->items[index]);
    EditView& view = w.edits[index];
    top = std::clamp(top, 0, Edit_MaxTop(view, g));
    if (top != view.top) {
        view.top = top;
        w.dirty = true;
    }
}

void Edit_ScrollBy(DialogWindow& w, size_t index, int lines) { Edit_ScrollTo(w, index, w.edits[index].top + lines); }

// The first visible edit box: the one the wheel and the keys scroll.
int Window_FirstEdit(const DialogWindow& w)
{
    for (size_t i = 0; i < w.dialog->items.size(); ++i) {
        const ShimDialogItem& item = w.dialog->items[i];
        if (item.visible && item.source->itemClass == DialogItemClass::Edit)
            return int(i);
    }
    return -1;
}

// Brings the edit views up to the front's texts. A new text is shown from
// its top, as an edit box does when its text is set.
void Window_Refresh(DialogWindow& w)
{
    if (w.drawnRevision == w.dialog->revision && !w.edits.empty())
        return;
    w.drawnRevision = w.dialog->revision;
    w.edits.resize(w.dialog->items.size());
    for (size_t i = 0; i < w.dialog->items.size(); ++i) {
        const ShimDialogItem& item = w.dialog->items[i];
        if (item.source->itemClass != DialogItemClass::Edit)
            continue;
        EditView& view = w.edits[i];
        if (view.lines.empty() || view.source != item.text) {
            view.source = item.text;
            view.lines = Lines_Wrap(Text_Lines(item.text), Edit_Geometry(w, item).columns);
            view.top = 0;
        }
    }
    w.dirty = true;
}

void User_DrawArrow(std::vector<SDL_Point>& points, const SDL_Rect& r, bool up)
{
    int cx = r.x + r.w / 2;
    int cy = r.y + r.h / 2;
    for (int row = 0; row < 4; ++row) {
        int y = up ? cy - 2 + row : cy + 1 - row;
        for (int dx = -row; dx <= row; ++dx)
            points.push_back({cx + dx, y});
    }
}

// What the font shows of one line of units: '?' outside printable ASCII.
std::string Line_Shown(const std::u16string& line)
{
    return Text_Lines(line).front();
}

void User_DrawStatic(DialogWindow& w, size_t index, std::vector<SDL_Point>& ink)
{
    const ShimDialogItem& item = w.dialog->items[index];
    const SDL_Rect r = Rect_From(item.rect);
    const bool centred = (item.source->style & 0x3) == SS_CENTER;
    const int columns = std::max(r.w / kCellW, 1);
    const std::vector<std::u16string> lines = ShimDialog_WrapLines(item.text, columns, true);
    for (size_t row = 0; row < lines.size(); ++row) {
        const std::string shown = Line_Shown(lines[row]);
        const int width = int(shown.size()) * kCellW;
        const int x = centred ? r.x + (r.w - width) / 2 : r.x;
        Text_Points(ink, shown, x, r.y + int(row) * kCellH, r);
    }
}

// An editable box shows one line: the end of its text, where typing goes.
void User_DrawEditableLine(DialogWindow& w, size_t index, std::vector<SDL_Point>& ink)
{
    const ShimDialogItem& item = w.dialog->items[index];
    const EditGeometry g = Edit_Geometry(w, item);
    User_DrawFill(w.renderer, g.box, kWhite);
    User_DrawFrame(w.renderer, g.box, w.dialog->focus == int(index) ? kDefaultEdge : kEdge, 1);
    std::string shown;
    if (item.source->style & ES_PASSWORD) {
        for (size_t i = 0; i < item.text.size(); ++i) {
            if (!(item.text[i] >= 0xDC00 && item.text[i] < 0xE000))
                shown += '*';
        }
    } else {
        for (const std::string& line : Text_Lines(item.text))
            shown += line;
    }
    if (w.dialog->focus == int(index))
        shown += '_';
    const size_t fits = size_t(std::max(g.text.w / kCellW, 1));
    if (shown.size() > fits)
        shown = shown.substr(shown.size() - fits);
    Text_Points(ink, shown, g.text.x, g.text.y + (g.text.h - kCellH) / 2, g.text);
}

void User_DrawEdit(DialogWindow& w, size_t index, std::vector<SDL_Point>& ink)
{
    const ShimDialogItem& item = w.dialog->items[index];
    if (ShimDialog_Editable(item)) {
        User_DrawEditableLine(w, index, ink);
        return;
    }
    const EditGeometry g = Edit_Geometry(w, item);
    const EditView& view = w.edits[index];
    User_DrawFill(w.renderer, g.box, kWhite);
    if (item.source->style & WS_BORDER)
        User_DrawFrame(w.renderer, g.box, kEdge, 1);
    for (int row = 0; row < g.rows + 1 && view.top + row < int(view.lines.size()); ++row)
        Text_Points(ink, view.lines[size_t(view.top + row)], g.text.x, g.text.y + row * kCellH, g.text);
    if (g.bar.w == 0)
        return;
    User_DrawFill(w.renderer, g.bar, kTrough);
    User_DrawFill(w.renderer, Edit_Thumb(view, g), kThumb);
    User_DrawArrow(ink, g.up, true);
    User_DrawArrow(ink, g.down, false);
}

void User_DrawButton(DialogWindow& w, size_t index, std::vector<SDL_Point>& ink)
{
    const ShimDialogItem& item = w.dialog->items[index];
    SDL_Rect r = Rect_From(item.rect);
    bool down = w.pressed == int(index) && w.pressedIn;
    User_DrawFill(w.renderer, r, down ? kButtonDown : kButton);
    bool isDefault = (item.source->style & 0xF) == BS_DEFPUSHBUTTON;
    User_DrawFrame(w.renderer, r, isDefault ? kDefaultEdge : kButtonEdge, isDefault ? 2 : 1);
    std::string label = Text_Lines(item.text).front();
    int width = int(label.size()) * kCellW - 1;
    Text_Points(ink, label, r.x + (r.w - width) / 2, r.y + (r.h - kCellH) / 2, r);
}

void Window_Draw(DialogWindow& w)
{
    Window_Refresh(w);
    if (w.shownCaption != w.dialog->caption) {
        w.shownCaption = w.dialog->caption;
        char* caption = ShimUserSdl_ToUtf8(w.shownCaption.c_str());
        SDL_SetWindowTitle(w.window, caption);
        SDL_free(caption);
    }
    if (w.shownW != w.dialog->client.w || w.shownH != w.dialog->client.h) {
        w.shownW = w.dialog->client.w;
        w.shownH = w.dialog->client.h;
        SDL_SetWindowSize(w.window, std::max(w.shownW, 1), std::max(w.shownH, 1));
        w.dirty = true;
    }
    if (w.dialog->modeless) {
        const bool shown = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_SHOWN) != 0;
        if (shown != w.dialog->visible) {
            if (w.dialog->visible) {
                SDL_ShowWindow(w.window);
                SDL_RaiseWindow(w.window);
            } else {
                SDL_HideWindow(w.window);
            }
        }
    }
    if (!w.dirty)
        return;
    w.dirty = false;
    SDL_SetRenderDrawColor(w.renderer, kFace.r, kFace.g, kFace.b, 0xFF);
    SDL_RenderClear(w.renderer);
    std::vector<SDL_Point> ink;
    for (size_t i = 0; i < w.dialog->items.size(); ++i) {
        const ShimDialogItem& item = w.dialog->items[i];
        if (!item.visible)
            continue;
        switch (item.source->itemClass) {
        case DialogItemClass::Button:
            User_DrawButton(w, i, ink);
            break;
        case DialogItemClass::Edit:
            User_DrawEdit(w, i, ink);
            break;
        case DialogItemClass::Static:
            User_DrawStatic(w, i, ink);
            break;
        }
    }
    User_DrawPoints(w.renderer, ink, kText);
    SDL_RenderPresent(w.renderer);
}

void Window_MouseDown(DialogWindow& w, int x, int y)
{
    Window_Refresh(w);
    for (size_t i = 0; i < w.dialog->items.size(); ++i) {
        const ShimDialogItem& item = w.dialog->items[i];
        if (!item.visible)
            continue;
        SDL_Rect r = Rect_From(item.rect);
        if (!Rect_Has(r, x, y))
            continue;
        if (item.source->itemClass == DialogItemClass::Button) {
            w.pressed = int(i);
            w.pressedIn = true;
            w.dirty = true;
            return;
        }
        if (item.source->itemClass == DialogItemClass::Static)
            continue;
        if (ShimDialog_Editable(item)) {
            SetFocus(const_cast<ShimDialogItem*>(&item));
            w.dirty = true;
            return;
        }
        const EditGeometry g = Edit_Geometry(w, item);
        if (g.bar.w == 0 || !Rect_Has(g.bar, x, y))
            return;
        SDL_Rect thumb = Edit_Thumb(w.edits[i], g);
        if (Rect_Has(g.up, x, y))
            Edit_ScrollBy(w, i, -1);
        else if (Rect_Has(g.down, x, y))
            Edit_ScrollBy(w, i, 1);
        else if (Rect_Has(thumb, x, y)) {
            w.dragging = int(i);
            w.dragOffset = y - thumb.y;
        } else if (y < thumb.y)
            Edit_ScrollBy(w, i, -g.rows);
        else
            Edit_ScrollBy(w, i, g.rows);
        return;
    }
}

void Window_MouseMove(DialogWindow& w, int x, int y)
{
    if (w.pressed >= 0) {
        const ShimDialogItem& item = w.dialog->items[size_t(w.pressed)];
        bool in = Rect_Has(Rect_From(item.rect), x, y);
        if (in != w.pressedIn) {
            w.pressedIn = in;
            w.dirty = true;
        }
    }
    if (w.dragging >= 0) {
        size_t index = size_t(w.dragging);
        const EditGeometry g = Edit_Geometry(w, w.dialog->items[index]);
        const EditView& view = w.edits[index];
        SDL_Rect thumb = Edit_Thumb(view, g);
        int travel = g.trough.h - thumb.h;
        int maxTop = Edit_MaxTop(view, g);
        if (travel > 0)
            Edit_ScrollTo(w, index, ((y - w.dragOffset - g.trough.y) * maxTop + travel / 2) / travel);
    }
}

void Window_MouseUp(DialogWindow& w, int x, int y)
{
    Window_MouseMove(w, x, y);
    w.dragging = -1;
    if (w.pressed < 0)
        return;
    const ShimDialogItem& item = w.dialog->items[size_t(w.pressed)];
    bool click = w.pressedIn && item.visible;
    int id = item.source->id;
    w.pressed = -1;
    w.dirty = true;
    if (click)
        ShimDialog_Command(*w.dialog, id);
}

void Window_Key(DialogWindow& w, SDL_Keycode key)
{
    int edit = Window_FirstEdit(w);
    int page = 1;
    if (edit >= 0) {
        Window_Refresh(w);
        page = Edit_Geometry(w, w.dialog->items[size_t(edit)]).rows;
    }
    ShimDialog& dialog = *w.dialog;
    ShimDialogItem* focused = dialog.focus >= 0 ? &dialog.items[size_t(dialog.focus)] : nullptr;
    if (key == SDLK_TAB) {
        ShimDialog_FocusNext(dialog);
        w.dirty = true;
        return;
    }
    if (key == SDLK_BACKSPACE && focused && ShimDialog_Editable(*focused)) {
        std::u16string text = focused->text;
        if (!text.empty())
            text.pop_back();
        if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00)
            text.pop_back();
        ShimDialog_SetTypedText(*focused, std::move(text));
        return;
    }
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        ShimDialog_Command(*w.dialog, ShimDialog_DefaultId(*w.dialog));
        return;
    case SDLK_ESCAPE:
        ShimDialog_Command(*w.dialog, IDCANCEL);
        return;
    case SDLK_UP:
        if (edit >= 0)
            Edit_ScrollBy(w, size_t(edit), -1);
        return;
    case SDLK_DOWN:
        if (edit >= 0)
            Edit_ScrollBy(w, size_t(edit), 1);
        return;
    case SDLK_PAGEUP:
        if (edit >= 0)
            Edit_ScrollBy(w, size_t(edit), -page);
        return;
    case SDLK_PAGEDOWN:
        if (edit >= 0)
            Edit_ScrollBy(w, size_t(edit), page);
        return;
    case SDLK_HOME:
        if (edit >= 0)
            Edit_ScrollTo(w, size_t(edit), 0);
        return;
    case SDLK_END:
        if (edit >= 0)
            Edit_ScrollTo(w, size_t(edit), 1 << 30);
        return;
    default:
        return;
    }
}

// Which window an event belongs to, for the kinds that name one; 0 for
// events a program pushed without a window (taken as the dialog's).
bool Event_Window(const SDL_Event& e, Uint32& id)
{
    switch (e.type) {
    case SDL_WINDOWEVENT:
        id = e.window.windowID;
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        id = e.key.windowID;
        return true;
    case SDL_TEXTINPUT:
        id = e.text.windowID;
        return true;
    case SDL_TEXTEDITING:
        id = e.edit.windowID;
        return true;
    case SDL_MOUSEMOTION:
        id = e.motion.windowID;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        id = e.button.windowID;
        return true;
    case SDL_MOUSEWHEEL:
        id = e.wheel.windowID;
        return true;
    default:
        return false;
    }
}

void Window_SetAside(DialogWindow& w, SDL_Event& e)
{
    if (w.setAside.size() < kMaxSetAside) {
        w.setAside.push_back(e);
        return;
    }
    if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT)
        SDL_free(e.drop.file);
}

void Window_Event(DialogWindow& w, SDL_Event& e)
{
    Uint32 id = 0;
    bool named = Event_Window(e, id);
    bool ours = named && (id == w.windowId || (id == 0 && e.type != SDL_WINDOWEVENT));
    if (!ours) {
        Window_SetAside(w, e);
        return;
    }
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            ShimDialog_Command(*w.dialog, IDCANCEL);  // the close box acts as Escape
        else
            w.dirty = true;
        break;
    case SDL_KEYDOWN:
        Window_Key(w, e.key.keysym.sym);
        break;
    case SDL_TEXTINPUT: {
        ShimDialog& dialog = *w.dialog;
        if (dialog.focus >= 0 && ShimDialog_Editable(dialog.items[size_t(dialog.focus)])) {
            ShimDialogItem& item = dialog.items[size_t(dialog.focus)];
            ShimDialog_SetTypedText(item, item.text + Utf8_ToUnits(e.text.text));
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT)
            Window_MouseDown(w, e.button.x, e.button.y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT)
            Window_MouseUp(w, e.button.x, e.button.y);
        break;
    case SDL_MOUSEMOTION:
        Window_MouseMove(w, e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEWHEEL: {
        int edit = Window_FirstEdit(w);
        if (edit >= 0) {
            Window_Refresh(w);
            int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            Edit_ScrollBy(w, size_t(edit), -steps * kWheelLines);
        }
        break;
    }
    default:
        break;
    }
}

// Typed text's UTF-8 as UTF-16 units; ill-formed bytes are dropped.
std::u16string Utf8_ToUnits(const char* text)
{
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char b = *p;
        const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = n > 0;
        for (int i = 1; ok && i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            ++p;
            continue;
        }
        p += n;
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// Sets a hint for a scope and puts back what was there.
struct HintScope {
    HintScope(const char* name, const char* value) : name(name)
    {
        const char* old = SDL_GetHint(name);
        had = old != nullptr;
        if (old)
            saved = old;
        SDL_SetHint(name, value);
    }
    ~HintScope()
    {
        if (had)
            SDL_SetHint(name, saved.c_str());
        else
            SDL_ResetHint(name);
    }
    HintScope(const HintScope&) = delete;
    HintScope& operator=(const HintScope&) = delete;
    const char* name;
    bool had = false;
    std::string saved;
};

}  // namespace

namespace {

// Makes the dialog's hidden window and calls ShimDialog_Init; null with why.
DialogWindow* Window_Open(ShimDialog& dialog, char* why, size_t whySize)
{
    if (!ShimUserSdl_EnsureVideo(why, whySize))
        return nullptr;
    const DialogTemplate& source = *dialog.source;
    ShimRect client = dialog.client;
    int x = (source.style & DS_CENTER) || !dialog.owner ? int(SDL_WINDOWPOS_CENTERED) : client.x;
    int y = (source.style & DS_CENTER) || !dialog.owner ? int(SDL_WINDOWPOS_CENTERED) : client.y;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (source.exStyle & WS_EX_TOPMOST)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    char* caption = ShimUserSdl_ToUtf8(dialog.caption.c_str());
    SDL_Window* window = SDL_CreateWindow(caption, x, y, std::max(client.w, 1), std::max(client.h, 1), flags);
    SDL_free(caption);
    if (!window) {
        std::snprintf(why, whySize, "SDL_CreateWindow failed: %s", SDL_GetError());
        return nullptr;
    }
    SDL_Renderer* renderer;
    {
        // The window's own pixels, not a GL texture behind them: a small
        // dialog needs no GL context.
        HintScope plain(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
        std::snprintf(why, whySize, "SDL_CreateRenderer failed: %s", SDL_GetError());
        SDL_DestroyWindow(window);
        return nullptr;
    }
    auto* w = new DialogWindow{&dialog, window, renderer, SDL_GetWindowID(window), {}, 0, true, -1, false, -1, 0, {},
                               dialog.caption, client.w, client.h};
    dialog.window = w;
    ShimDialog_Init(dialog);
    return w;
}

void Window_Close(DialogWindow* w)
{
    SDL_DestroyRenderer(w->renderer);
    SDL_DestroyWindow(w->window);
    for (SDL_Event& e : w->setAside)
        SDL_PushEvent(&e);
    w->dialog->window = nullptr;
    delete w;
}

}  // namespace

bool ShimUserSdl_RunDialog(ShimDialog& dialog, char* why, size_t whySize)
{
    // Closing the dialog, its only window, must not make SDL announce a quit.
    HintScope noQuit(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The click that activates the new window is the user's press of a
    // button: SDL would drop it, and its release alone presses nothing.
    HintScope clickThrough(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    DialogWindow* w = Window_Open(dialog, why, whySize);
    if (!w)
        return false;
    // A modal dialog is shown once it is set up, whatever its style says.
    if (!dialog.ended) {
        SDL_ShowWindow(w->window);
        SDL_RaiseWindow(w->window);
    }
    SDL_StartTextInput();
    while (!dialog.ended) {
        // Ctrl+C or SIGTERM ends the dialog as a quit message ends a modal
        // loop: with 0, the signal left for the main loop's pump to act on.
        if (ShimWindow_QuitSignal() != 0) {
            EndDialog(&dialog, 0);
            break;
        }
        Window_Draw(*w);
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 100))
            continue;
        do {
            Window_Event(*w, e);
        } while (!dialog.ended && SDL_PollEvent(&e));
    }
    Window_Close(w);
    return true;
}

bool ShimUserSdl_OpenDialog(ShimDialog& dialog, char* why, size_t whySize)
{
    DialogWindow* w = Window_Open(dialog, why, whySize);
    if (!w)
        return false;
    Modeless().push_back(w);
    SDL_StartTextInput();
    return true;
}

void ShimUserSdl_ServiceDialog(ShimDialog& dialog)
{
    if (auto* w = static_cast<DialogWindow*>(dialog.window))
        Window_Draw(*w);
}

void ShimUserSdl_CloseDialog(ShimDialog& dialog)
{
    auto* w = static_cast<DialogWindow*>(dialog.window);
    if (!w)
        return;
    std::vector<DialogWindow*>& list = Modeless();
    list.erase(std::find(list.begin(), list.end(), w));
    // Its set-aside events are none: the pump hands it only its own.
    Window_Close(w);
}

bool ShimUserSdl_DialogEvent(SDL_Event& e, uint32_t windowId)
{
    for (DialogWindow* w : Modeless()) {
        if (w->windowId == windowId) {
            if (!w->dialog->ended)
                Window_Event(*w, e);
            return true;
        }
    }
    return false;
}
