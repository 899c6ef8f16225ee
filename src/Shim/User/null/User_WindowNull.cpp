// The headless window back end: no desktop, a fixed display, every request
// recorded for tests.
#include "Shim/User/null/User_WindowNull.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Shim/User/User_WindowBackend.h"

namespace {

std::vector<std::string> s_calls;
constexpr int kTaskBar = 40;
constexpr RECT kDefaultDisplay{0, 0, 1920, 1080};
// Only the first s_displayCount entries are in use, entry 0 being the primary; what lies beyond is
// ignored.
RECT s_displays[kShimMaxDisplays] = {kDefaultDisplay};
int s_displayCount = 1;
POINT s_cursorPos{0, 0};

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...)
{
    // A longer line, say from a long window title, is cut to 255 characters.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

std::string Narrow(const std::u16string& text)
{
    // Enough for a record: ASCII kept, the rest as '?'.
    std::string out;
    // Works by UTF-16 unit, so a character stored as a surrogate pair gives two '?'.
    for (char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

bool Null_Probe(char*, size_t) { return true; }

bool Null_Create(ShimWindow& w, char*, size_t)
{
    // The size comes from the edges: a rect from 10,20 to 650,500 is written as "10,20 640x480".
    Record("create %s style=%08X %d,%d %dx%d", Narrow(w.text).c_str(), unsigned(w.style), int(w.rect.left),
           int(w.rect.top), int(w.rect.right - w.rect.left), int(w.rect.bottom - w.rect.top));
    return true;
}

void Null_Destroy(ShimWindow&) { Record("destroy"); }
void Null_Show(ShimWindow&, int command) { Record("show %d", command); }

void Null_Place(ShimWindow& w)
{
    Record("place %d,%d %dx%d", int(w.rect.left), int(w.rect.top), int(w.rect.right - w.rect.left),
           int(w.rect.bottom - w.rect.top));
}

void Null_SetText(ShimWindow& w) { Record("text %s", Narrow(w.text).c_str()); }
void Null_SetCursor(int cursor) { Record("cursor %d", cursor); }
// A null window stands for releasing the capture.
void Null_Capture(ShimWindow* w) { Record(w ? "capture on" : "capture off"); }
void Null_Raise(ShimWindow&) { Record("raise"); }
void Null_Attribute(ShimWindow&, DWORD attribute, BOOL value) { Record("attribute %u %d", unsigned(attribute), value); }
void Null_Pump() {}
bool Null_Wait(int) { return false; }  // nothing can arrive but what a test posts

bool Null_Display(int index, RECT& bounds, RECT& work, int& refreshHz)
{
    if (index < 0 || index >= s_displayCount)
        return false;
    // For 1920 x 1080 the primary's work area ends at 1040. A primary 40 pixels high or less keeps
    // its full height, so the task bar cannot use it all up.
    bounds = work = s_displays[index];
    // The task bar sits at the bottom of the primary display.
    if (index == 0 && work.bottom - work.top > kTaskBar)
        work.bottom -= kTaskBar;
    refreshHz = 0;  // no mode to read headless
    return true;
}

bool Null_GetCursorPos(POINT& point)
{
    point = s_cursorPos;
    return true;
}

// Moves the pointer and records it, unlike ShimWindowNull_SetCursorPos, with which a test places
// the pointer unrecorded.
void Null_SetCursorPos(int x, int y)
{
    s_cursorPos = {x, y};
    Record("cursorpos %d,%d", x, y);
}

// The rect matters only when on is true; null then means no position was given.
void Null_TextInput(ShimWindow*, bool on, const RECT* rect)
{
    if (!on)
        Record("text input off");
    else if (rect)
        Record("text input at %d,%d", int(rect->left), int(rect->top));
    else
        Record("text input on");
}

}  // namespace

// Filled by position, so the order must follow the fields of UserWindowBackend.
const UserWindowBackend g_UserWindowBackendNull = {
    "null",         Null_Probe,   Null_Create, Null_Destroy,   Null_Show, Null_Place, Null_SetText,
    Null_SetCursor, Null_Capture, Null_Raise,  Null_Attribute, Null_Pump, Null_Wait,  Null_Display,
    Null_GetCursorPos, Null_SetCursorPos, Null_TextInput,
};

std::vector<std::string> ShimWindowNull_TakeCalls()
{
    std::vector<std::string> calls;
    calls.swap(s_calls);
    return calls;
}

// Sizes below 1 become 1, and displays set earlier are dropped, leaving just the primary.
void ShimWindowNull_SetDisplay(int width, int height)
{
    s_displays[0] = {0, 0, width > 0 ? width : 1, height > 0 ? height : 1};
    s_displayCount = 1;
}

void ShimWindowNull_SetDisplays(const RECT* bounds, int count)
{
    // A count of 0 or less still gives one display, the default, and bounds is then not read. A
    // count above kShimMaxDisplays is cut to it, which keeps the loop inside s_displays.
    s_displayCount = std::clamp(count, 1, kShimMaxDisplays);
    for (int i = 0; i < s_displayCount; ++i)
        s_displays[i] = count > 0 ? bounds[i] : kDefaultDisplay;
}

void ShimWindowNull_SetCursorPos(int x, int y) { s_cursorPos = {x, y}; }

void ShimWindowNull_ResetRecord()
{
    s_calls.clear();
    s_displays[0] = kDefaultDisplay;
    // Entries past the first keep their old bounds, but Null_Display refuses any index not below
    // this count.
    s_displayCount = 1;
    s_cursorPos = {0, 0};
}
