/*
 * Turns the string argument of a script call into a URL for the desktop's opener. UrlOpen checks
 * the argument and picks a route: text without a scheme is looked up as a game file and becomes a
 * "file:" URL, while text with a scheme goes on as given if its prefix is accepted. Both routes
 * end in OpenURL, which tidies the slashes before the shim call and whose 0 or 1 becomes the
 * script's result.
 */
#include "Files/Input/Input_Url.h"

#include <cstring>
#include <string>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/User/User_Shell.h"

namespace {

constexpr int32_t kPathSize = 1024;

// Lowers the case of the text alone, so the prefix must be given in lower case. A text shorter
// than the prefix fails at its terminator.
bool StartsNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// A bare name or a drive-letter path names a file of the game: the "file:"
// URL of its full path in the save area, else in the bundle; "" when it is
// in neither (or the path does not fit).
std::string GameFileUrl(const char* name, bool* exists)
{
    // An empty path means no usable name, which is why a failed lookup below clears it again while
    // *exists stays true.
    char path[kPathSize] = {};
    *exists = false;
    if (LoadSave_SaveFileExists(name)) {
        *exists = true;
        if (LoadSave_SaveFileName(path, kPathSize, name) != 0)
            path[0] = 0;
    } else if (LoadSave_BundleFileExists(name)) {
        *exists = true;
        if (LoadSave_BundleFileName(path, kPathSize, name) != 0)
            path[0] = 0;
    }
    if (path[0] == 0)
        return std::string();
    // An absolute path brings its own first slash: "file:/" and "/home/..."
    // would read as the host "home".
    const char* rest = path[0] == '/' ? path + 1 : path;
    // "/home/a.txt" gives "file:/home/a.txt" and "C:/a.txt" gives "file:/C:/a.txt".
    std::string url = "file:/";
    url += rest;
    return url.size() < size_t(kPathSize) ? url : std::string();
}

void UrlOpen(RValue& result, int argc, RValue* args, const char* name, int32_t wanted)
{
    if (g_Wallpaper)
        Error_Report("Error :: %s invalid in a Live Wallpaper\n", name);
    result.FreeValue();
    // Set before the checks, so a call that is refused returns 0.
    result = RValue::Real(0);
    if (argc != wanted) {
        Error_Report("Illegal argument count");
        return;
    }
    if (args[0].kind != VALUE_STRING) {
        Error_Report("Illegal argument type");
        return;
    }
    const char* text = Value_StringText(&args[0]);
    if (!text)
        text = "";
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon - text == 1) {
        bool exists = false;
        const std::string url = GameFileUrl(text, &exists);
        if (!exists) {
            Error_Report(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                "included file.");
            return;
        }
        if (!url.empty()) {
            result.real = OpenURL(url.c_str());
            return;
        }
    }
    if (StartsNoCase(text, "file:/") || StartsNoCase(text, "javascript:")) {
        Error_Report("Requested URI protocol is not supported.");
        return;
    }
    result.real = OpenURL(text);
}

}  // namespace

void OpenURL_Normalise(const char* utf8, char* out, int32_t size)
{
    if (size <= 0)
        return;
    int32_t n = 0;
    for (const char* p = utf8 ? utf8 : ""; *p && n < size - 1; ++p) {
        const char c = *p == '\\' ? '/' : *p;
        // A slash after a slash goes, unless that first slash follows a
        // colon (the scheme's "//").
        if (c == '/' && n > 0 && out[n - 1] == '/' && !(n > 1 && out[n - 2] == ':'))
            continue;
        out[n++] = c;
    }
    out[n] = 0;
}

int32_t OpenURL(const char* utf8)
{
    // Cleaning never lengthens the text, so the input's length plus a terminator is enough.
    std::string url(utf8 ? std::strlen(utf8) + 1 : 1, '\0');
    OpenURL_Normalise(utf8, url.data(), int32_t(url.size()));
    if (!ShimShell_OpenURL(url.c_str())) {
        g_OutputConsole.Output("OpenURL: ShellExecute failed\n");
        return 1;
    }
    return 0;
}

void F_url_open(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    UrlOpen(result, argc, args, "url_open", 1);
}

void F_url_open_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Extra arguments are ignored by passing a count of 1; a count of 0 is kept so that the
    // argument error still fires.
    UrlOpen(result, argc < 1 ? argc : 1, args, "url_open_ext", 1);
}

void F_url_open_full(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    UrlOpen(result, argc < 1 ? argc : 1, args, "url_open_full", 1);
}

void F_url_get_domain(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    Value_InitString(&result, "localhost");
}
