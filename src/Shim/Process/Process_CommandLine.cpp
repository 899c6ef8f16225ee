// The command line as Windows keeps it (one text) and its split back into
// arguments, the module path and full path names.
#include "Shim/Process/Process_Internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// Guards s_haveLine and s_line, which are written together. The joined line is built at most once
// unless the arguments are replaced.
std::mutex s_lock;
bool s_haveLine = false;
std::u16string s_line;

// Only space and tab separate arguments. Newline and vertical tab do not, although AppendQuoted
// quotes them too.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The inverse of the split below: quotes only where needed, so plain
// arguments read as typed.
void AppendQuoted(std::u16string& out, const std::u16string& arg)
{
    // An empty argument has to be written as "", or the split would skip it as part of the blanks
    // around it.
    bool needsQuotes = arg.empty();
    for (char16_t c : arg) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'"') {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) {
        out += arg;
        return;
    }
    out += u'"';
    // Backslashes are held back and counted, because how many to write depends on whether a quote
    // follows the run.
    size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // A literal quote needs its run doubled plus one more backslash: one backslash and a quote
        // become three and a quote, which SplitLine reads back as n = 3, giving one backslash and
        // a literal quote. Before other characters the run is copied as it is.
        if (c == u'"')
            out.append(backslashes * 2 + 1, u'\\');
        else
            out.append(backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote must not escape it.
    out.append(backslashes * 2, u'\\');
    out += u'"';
}

std::u16string JoinArgs(const std::vector<std::string>& args)
{
    std::u16string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            line += u' ';
        AppendQuoted(line, ShimProcess_ToUtf16(args[i]));
    }
    return line;
}

// Each argument ends with a NUL, so two NULs in a row keep an empty argument, while the final NUL
// adds none. An unreadable file gives an empty list, and so an empty line.
std::vector<std::string> ReadProcCmdline()
{
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string ExecutablePath()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminator, so the length it answers bounds the text. A failed read gives
    // an empty path.
    return std::string(path, size_t(n));
}

// Splits one line; the program name has its own simpler rule.
std::vector<std::u16string> SplitLine(const char16_t* line)
{
    std::vector<std::u16string> args;
    const char16_t* p = line;
    std::u16string program;
    if (*p == u'"') {
        ++p;
        while (*p && *p != u'"')
            program += *p++;
        if (*p == u'"')
            ++p;
    } else {
        // Backslashes have no special meaning in the program name, quoted or not.
        while (*p && !IsBlank(*p))
            program += *p++;
    }
    args.push_back(program);

    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (*p == 0)
            break;
        std::u16string arg;
        // This tracks quoting within one argument, so a quoted part can sit in the middle of a
        // word. An unclosed quote takes in the rest of the line, blanks included.
        bool quoted = false;
        while (*p) {
            if (IsBlank(*p) && !quoted)
                break;
            if (*p == u'\\') {
                size_t n = 0;
                while (*p == u'\\') {
                    ++n;
                    ++p;
                }
                if (*p == u'"') {
                    arg.append(n / 2, u'\\');
                    // An odd run consumes the quote as a literal. An even run leaves it in place,
                    // and the next pass treats it as an opening or closing quote.
                    if (n % 2) {
                        arg += u'"';
                        ++p;
                    }
                } else {
                    arg.append(n, u'\\');
                }
                continue;
            }
            if (*p == u'"') {
                // Reading p[1] stays within the text, since *p is a quote and at worst the
                // terminator follows. The doubled quote adds one character and leaves the quoted
                // state on.
                if (quoted && p[1] == u'"') {
                    arg += u'"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
                continue;
            }
            arg += *p++;
        }
        // Added even when empty, so "" on the line still counts as an argument.
        args.push_back(arg);
    }
    return args;
}

}  // namespace

void Shim_SetCommandLineArgs(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    // Replacing s_line can invalidate a pointer that GetCommandLineW answered earlier, so callers
    // must not keep one across this call.
    std::lock_guard<std::mutex> hold(s_lock);
    s_line = JoinArgs(args);
    s_haveLine = true;
}

LPWSTR GetCommandLineW()
{
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_haveLine) {
        s_line = JoinArgs(ReadProcCmdline());
        s_haveLine = true;
    }
    // The text lives as long as the process (or until the arguments change).
    return s_line.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argc)
{
    if (argc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> args;
    if (commandLine == nullptr || *commandLine == 0)
        args.push_back(ShimProcess_ToUtf16(ExecutablePath()));
    else
        args = SplitLine(commandLine);

    // One block: the pointer array, then the texts.
    size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    for (const auto& a : args)
        bytes += (a.size() + 1) * sizeof(char16_t);
    // One malloc matches the single free in LocalFree. With 8-byte pointers, the arguments "a" and
    // "bc" need 3 * 8 bytes for the table and (2 + 3) * 2 for the texts, 34 in all.
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** table = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<char16_t*>(block + (args.size() + 1) * sizeof(LPWSTR));
    for (size_t i = 0; i < args.size(); ++i) {
        table[i] = text;
        std::memcpy(text, args[i].data(), args[i].size() * sizeof(char16_t));
        text += args[i].size();
        *text++ = 0;
    }
    // The table ends with a null pointer that argc does not count.
    table[args.size()] = nullptr;
    *argc = int(args.size());
    return table;
}

void* LocalFree(void* memory)
{
    std::free(memory);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    if (moduleName != nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Any non-null token: only the executable is known by handle.
    static int s_module;
    return &s_module;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    if (module != nullptr && module != GetModuleHandleW(nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::string path = ExecutablePath();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::u16string wide = ShimProcess_ToUtf16(path);
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The NUL needs room too, so a path of exactly size units is also cut. With size 5, a 9-unit
    // path gives 4 units and a NUL, and the answer is 5.
    if (wide.size() + 1 > size) {
        std::memcpy(fileName, wide.data(), (size - 1) * sizeof(char16_t));
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, wide.data(), wide.size() * sizeof(char16_t));
    fileName[wide.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return DWORD(wide.size());
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart)
{
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = ShimProcess_SlashPath(ShimProcess_ToUtf8(fileName).c_str());
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd)) == nullptr) {
            SetLastError(ShimProcess_ErrorFromErrno(errno));
            return 0;
        }
        path = std::string(cwd) + "/" + path;
    }
    // Fold the segments lexically, as Windows does (links are not followed).
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes path.size(), where the last pass sees an empty segment and drops it.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string seg = path.substr(start, end - start);
        // At the root ".." has nothing to remove and is ignored: "/a/../../b" becomes "/b".
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = end + 1;
    }
    std::string full;
    for (const auto& p : parts)
        full += "/" + p;
    // A trailing separator survives the folding ("/a/b/../" gives "/a/"), and a path folded to
    // nothing is the root.
    if (full.empty() || (path.size() > 1 && path.back() == '/'))
        full += "/";
    std::u16string wide = ShimProcess_ToUtf16(full);
    DWORD n = ShimProcess_CopyOut(wide, buffer, size);
    if (filePart != nullptr) {
        *filePart = nullptr;
        // The file part points into the caller's buffer, so it is set only when the whole path was
        // copied. It stays null for a path ending in a separator, which has no last name.
        if (n == wide.size() && wide.back() != u'/') {
            size_t slash = wide.rfind(u'/');
            *filePart = buffer + slash + 1;
        }
    }
    return n;
}
