// The headless window back end: no desktop, a fixed display, every request
// recorded for tests.
#include "Shim/User/null/User_WindowNull.h"

#include <cstdarg>
#include <cstdio>

#include "Shim/User/User_WindowBackend.h"

namespace {

std::vector<std::string> s_calls;
int s_displayWidth = 1920;
int s_displayHeight = 1080;
constexpr int kTaskBar = 40;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...)
{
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
    for (char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

bool Null_Probe(char*, size_t) { return true; }

bool Null_Create(ShimWindow& w, char*, size_t)
{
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
void Null_Capture(ShimWindow* w) { Record(w ? "capture on" : "capture off"); }
void Null_Raise(ShimWindow&) { Record("raise"); }
void Null_Attribute(ShimWindow&, DWORD attribute, BOOL value) { Record("attribute %u %d", unsigned(attribute), value); }
void Null_Pump() {}
bool Null_Wait(int) { return false; }  // nothing can arrive but what a test posts

void Null_Display(RECT& bounds, RECT& work)
{
    bounds = {0, 0, s_displayWidth, s_displayHeight};
    work = {0, 0, s_displayWidth, s_displayHeight > kTaskBar ? s_displayHeight - kTaskBar : s_displayHeight};
}

}  // namespace

const UserWindowBackend g_UserWindowBackendNull = {
    "null",         Null_Probe, Null_Create,    Null_Destroy, Null_Show, Null_Place, Null_SetText,
    Null_SetCursor, Null_Capture, Null_Raise, Null_Attribute, Null_Pump, Null_Wait,  Null_Display,
};

std::vector<std::string> ShimWindowNull_TakeCalls()
{
    std::vector<std::string> calls;
    calls.swap(s_calls);
    return calls;
}

void ShimWindowNull_SetDisplay(int width, int height)
{
    s_displayWidth = width > 0 ? width : 1;
    s_displayHeight = height > 0 ? height : 1;
}

void ShimWindowNull_ResetRecord()
{
    s_calls.clear();
    s_displayWidth = 1920;
    s_displayHeight = 1080;
}
