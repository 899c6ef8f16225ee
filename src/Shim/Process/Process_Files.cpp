// Text conversions of the back end, the data folder, environment expansion
// and the directory calls: listing, creating, moving without replacing.
#include "Shim/Process/Process_Internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Yields an empty string for null. Otherwise it reads up to the terminator, joins surrogate pairs
// and turns each lone surrogate into U+FFFD, so unpaired halves never reach the UTF-8 output.
std::string ShimProcess_ToUtf8(const char16_t* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        // At the end of the text p[1] is the terminator, which fails the range test, so a high
        // surrogate in last place falls through to the lone case.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step over p skips the
            // low half, which would otherwise be read again as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        // The length follows from the value, six bits to each trailing byte: U+20AC takes three
        // bytes, E2 82 AC.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Converts exactly length bytes, so a zero byte inside the range is kept as a character. Malformed
// input never fails the call: each rejected byte becomes one U+FFFD and decoding resumes at the
// next byte.
std::u16string ShimProcess_ToUtf16(const char* text, size_t length)
{
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + length;
    while (p < end) {
        uint32_t c = *p;
        // Number of trailing bytes announced by the lead byte: 0xE2 >> 4 is 14, so two follow. A
        // stray continuation byte (0x80 to 0xBF) or 0xF8 and above gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A sequence needs extra + 1 bytes. One cut off by the end of the input is rejected here,
        // before the loop below could read past end.
        if (extra < 0 || end - p <= extra) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        // Strips the length marker from the lead byte: with two trailing bytes the mask is 0x0F,
        // so 0xE2 leaves 2.
        c &= extra == 0 ? 0x7F : (0x3F >> extra);
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[i] & 0x3F);
        }
        // Only the lead byte is dropped, so the byte that broke the sequence is decoded afresh: E2
        // 41 gives U+FFFD and then "A".
        if (!ok) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        p += extra + 1;
        // Above the 16-bit range the value is split into a pair: 0x1F600 less 0x10000 is 0xF600,
        // giving D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string ShimProcess_SlashPath(const char* path)
{
    std::string out = path ? path : "";
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// The result has two meanings. On success it is the length without the terminator; when the buffer
// is null or too small it is the size needed with the terminator, and nothing is written. "abc"
// returns 3 for a size of 4, but 4 for a size of 3, so a result below size means the text was
// copied.
DWORD ShimProcess_CopyOut(const std::u16string& text, char16_t* buffer, DWORD size)
{
    if (buffer == nullptr || text.size() + 1 > size)
        return DWORD(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return DWORD(text.size());
}

// Several errno values share one code, and any not listed becomes ERROR_INVALID_PARAMETER. ENOENT
// is always reported as a missing file; a caller that means a missing folder has to choose that
// code itself, as FindFirstFileA does.
DWORD ShimProcess_ErrorFromErrno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_INSUFFICIENT_BUFFER;
    default: return ERROR_INVALID_PARAMETER;
    }
}

// ---- Folders ----

HRESULT SHGetFolderPathW(void*, int folder, HANDLE, DWORD, LPWSTR path)
{
    if (path == nullptr)
        return HRESULT(0x80070057u);
    // The low byte selects the folder and the higher bits carry flags such as CSIDL_FLAG_CREATE.
    // Both accepted folders lead to the same directory.
    int kind = folder & 0xFF;
    if (kind != CSIDL_APPDATA && kind != CSIDL_LOCAL_APPDATA)
        return HRESULT(0x80070057u);
    std::string dir;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the result must not depend on the working directory.
    // HOME is held to the same rule below, with the password database as the last resort.
    if (xdg != nullptr && xdg[0] == '/') {
        dir = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/')
            return E_FAIL;
        dir = std::string(home) + "/.local/share";
    }
    // Stops at one character so that a bare "/" survives.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // Starting at 1 skips the leading slash: "/home/u/.local" tries "/home", "/home/u" and then
    // the whole path. Results are ignored because levels that already exist make mkdir fail.
    if (folder & CSIDL_FLAG_CREATE) {
        // Each level in turn, as the folder may not exist on a fresh account.
        for (size_t i = 1; i <= dir.size(); ++i)
            if (i == dir.size() || dir[i] == '/')
                mkdir(dir.substr(0, i).c_str(), 0755);
    }
    std::u16string wide = ShimProcess_ToUtf16(dir);
    // The caller passes no size, so path must hold MAX_PATH units. Checked first, since
    // ShimProcess_CopyOut would leave a path that is too long unwritten and only return a count.
    if (wide.size() + 1 > MAX_PATH)
        return E_FAIL;
    ShimProcess_CopyOut(wide, path, MAX_PATH);
    return 0;
}

// Replaces each %NAME% that is set in the environment and leaves the rest as written. Inserted
// values are not scanned again. Unlike ShimProcess_CopyOut, the count returned includes the
// terminator on success as well as when the buffer is too small.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size)
{
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string in(source), out;
    size_t i = 0;
    while (i < in.size()) {
        size_t close = in[i] == u'%' ? in.find(u'%', i + 1) : std::u16string::npos;
        // The second test leaves "%%" alone, as there is no name between the signs.
        if (close != std::u16string::npos && close > i + 1) {
            std::string name = ShimProcess_ToUtf8(in.substr(i + 1, close - i - 1).c_str());
            if (const char* value = std::getenv(name.c_str())) {
                out += ShimProcess_ToUtf16(value, std::strlen(value));
                i = close + 1;
                continue;
            }
        }
        // Only one character is passed on, so the closing sign of an unknown name can open the
        // next one: with NO unset, "%NO%HOME%" becomes "%NO" followed by the value of HOME.
        out += in[i++];
    }
    if (destination == nullptr || out.size() + 1 > size)
        return DWORD(out.size() + 1);
    ShimProcess_CopyOut(out, destination, size);
    return DWORD(out.size() + 1);
}

// Resolves links and relative parts, so the path must exist. Returns the length without the
// terminator, or 0 with the last error set; a small buffer is an error here and does not report
// the size needed.
DWORD Shim_GetFinalPathName(LPCSTR path, char* out, DWORD size)
{
    if (path == nullptr || out == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Nothing here allocates: the crash report names its file with this
    // from a signal handler, possibly while malloc's lock is held.
    char slashed[PATH_MAX];
    const size_t length = std::strlen(path);
    if (length >= sizeof slashed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Runs to length inclusive so that the terminator is copied too.
    for (size_t i = 0; i <= length; ++i)
        slashed[i] = path[i] == '\\' ? '/' : path[i];
    char resolved[PATH_MAX];
    // Given a buffer, realpath does not allocate one for its result; it requires that buffer to
    // hold PATH_MAX bytes.
    if (realpath(slashed, resolved) == nullptr) {
        SetLastError(ShimProcess_ErrorFromErrno(errno));
        return 0;
    }
    const size_t n = std::strlen(resolved);
    if (n + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, resolved, n + 1);
    return DWORD(n);
}

// Creates the last level only; a missing parent fails with ERROR_FILE_NOT_FOUND. The process umask
// narrows the mode.
BOOL CreateDirectoryA(LPCSTR path, void*)
{
    if (path == nullptr || *path == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (mkdir(ShimProcess_SlashPath(path).c_str(), 0777) != 0) {
        SetLastError(ShimProcess_ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileA(LPCSTR existingName, LPCSTR newName)
{
    if (existingName == nullptr || newName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = ShimProcess_SlashPath(existingName);
    std::string to = ShimProcess_SlashPath(newName);
    // RENAME_NOREPLACE makes the no-overwrite check and the move one step, so
    // a file appearing in between is never replaced.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // An existing target arrives as EEXIST and becomes ERROR_ALREADY_EXISTS. A rename cannot
        // cross file systems, and that error falls to the default code.
        SetLastError(ShimProcess_ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL Shim_CommitFile(std::FILE* file)
{
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The order matters: fflush hands the stdio buffer to the kernel, and only then can fsync push
    // those bytes to the device.
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        // Saved before SetLastError can disturb it and put back afterwards, so callers can read
        // either error.
        const int error = errno;
        SetLastError(ShimProcess_ErrorFromErrno(error));
        errno = error;
        return FALSE;
    }
    return TRUE;
}

namespace {

// Expects the bare name, since a leading dot is what marks an entry hidden. Both callers fill st
// with lstat, so a symbolic link counts as neither directory nor file and is marked as system.
DWORD AttributesOf(const char* name, const struct stat& st)
{
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(st.st_mode))
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    else
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    // Looks at the owner's write bit alone, whoever runs the process.
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// The result points into path and lives only as long as that string is unchanged.
const char* BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// The object behind a find handle. It owns the open directory stream, and FindClose releases both.
struct FindState {
    DIR* dir;
    std::string folder;   // with its trailing "/", or empty for the working directory
    std::string pattern;  // fnmatch form
};

// Advances the stream to the next entry that fits and fills data from it. Entries that fail a test
// are passed over silently, including one deleted between readdir and lstat. False means that
// readdir returned nothing more.
bool NextMatch(FindState* state, WIN32_FIND_DATAA* data)
{
    while (dirent* entry = readdir(state->dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Without flags, "*" also matches names with a leading dot, and letter case counts.
        if (fnmatch(state->pattern.c_str(), name, 0) != 0)
            continue;
        // The strcpy below checks no length, so the name and its terminator must fit in MAX_PATH
        // characters.
        if (std::strlen(name) >= MAX_PATH)
            continue;
        struct stat st;
        std::string full = state->folder + name;
        if (lstat(full.c_str(), &st) != 0)
            continue;
        data->dwFileAttributes = AttributesOf(name, st);
        // The 64-bit size is split in two: 5 GiB is 0x140000000, giving a high part of 1 and a low
        // part of 0x40000000.
        data->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        data->nFileSizeLow = DWORD(uint64_t(st.st_size));
        std::strcpy(data->cFileName, name);
        return true;
    }
    return false;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path)
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string p = ShimProcess_SlashPath(path);
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
        SetLastError(ShimProcess_ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(BaseName(p), st);
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data)
{
    if (pattern == nullptr || data == nullptr || *pattern == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string p = ShimProcess_SlashPath(pattern);
    size_t slash = p.rfind('/');
    // "logs\*.txt" becomes folder "logs/" and pattern "*.txt". Wildcards work in the last part
    // only, as the folder goes to opendir literally.
    auto* state = new FindState{nullptr, slash == std::string::npos ? std::string() : p.substr(0, slash + 1),
                                slash == std::string::npos ? p : p.substr(slash + 1)};
    if (state->pattern == "*.*")
        state->pattern = "*";  // Windows matches names without a dot too
    state->dir = opendir(state->folder.empty() ? "." : state->folder.c_str());
    if (state->dir == nullptr) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ShimProcess_ErrorFromErrno(errno));
        delete state;
        return INVALID_HANDLE_VALUE;
    }
    // The caller gets no handle when nothing matches, so the stream and state have to be released
    // here.
    if (!NextMatch(state, data)) {
        closedir(state->dir);
        delete state;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return state;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data)
{
    if (find == nullptr || find == INVALID_HANDLE_VALUE || data == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reaching the end does not close the handle; the caller still owes a FindClose.
    if (!NextMatch(static_cast<FindState*>(find), data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    if (find == nullptr || find == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* state = static_cast<FindState*>(find);
    closedir(state->dir);
    delete state;
    return TRUE;
}

namespace {

// A UTF-8 find record as its wide form; false when the name does not fit.
bool ToWide(const WIN32_FIND_DATAA& narrow, WIN32_FIND_DATAW* wide)
{
    const std::u16string name = ShimProcess_ToUtf16(narrow.cFileName, std::strlen(narrow.cFileName));
    if (name.size() >= MAX_PATH)
        return false;
    wide->dwFileAttributes = narrow.dwFileAttributes;
    wide->nFileSizeHigh = narrow.nFileSizeHigh;
    wide->nFileSizeLow = narrow.nFileSizeLow;
    std::memcpy(wide->cFileName, name.data(), name.size() * sizeof(char16_t));
    wide->cFileName[name.size()] = 0;
    return true;
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR path)
{
    // Tested before converting, because null would turn into an empty path and be reported as a
    // missing file.
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesA(ShimProcess_ToUtf8(path).c_str());
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    WIN32_FIND_DATAA narrow;
    HANDLE find = FindFirstFileA(ShimProcess_ToUtf8(pattern).c_str(), &narrow);
    if (find == INVALID_HANDLE_VALUE)
        return find;
    // If the first name does not fit the wide record, the search moves on to the next one that
    // does.
    if (ToWide(narrow, data) || FindNextFileW(find, data))
        return find;
    FindClose(find);
    // Replaces the ERROR_NO_MORE_FILES left by the search, so a first call reports that nothing
    // was found.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data)
{
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WIN32_FIND_DATAA narrow;
    while (FindNextFileA(find, &narrow))
        if (ToWide(narrow, data))
            return TRUE;
    return FALSE;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    if (name == nullptr || *name == 0) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const char* value = std::getenv(ShimProcess_ToUtf8(name).c_str());
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // A variable that is set but empty also returns 0 when the buffer has room, so the cleared
    // error is what tells it from a missing one.
    SetLastError(ERROR_SUCCESS);
    return ShimProcess_CopyOut(ShimProcess_ToUtf16(value, std::strlen(value)), buffer, size);
}
