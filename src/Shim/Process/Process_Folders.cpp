// Deleting files and folders, the read-only bit and the per-user temporary
// root.
#include "Shim/Process/Process_Internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty means no override, and GetTempPathW then derives the root from the environment on each
// call.
std::string s_tempRoot;

// The false result lets a caller write "return Fail(errno)" from a bool or a BOOL function alike.
bool Fail(int error)
{
    SetLastError(ShimProcess_ErrorFromErrno(error));
    return false;
}

// A folder the user owns, reached without a link, private to the user.
bool PrivateFolder(const std::string& path, bool create)
{
    struct stat st;
    // lstat sees a link as a link, so one standing in for the folder fails the S_ISDIR test below.
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || !create)
            return Fail(errno);
        // EEXIST is no failure: another process may have made the folder since the first lstat.
        // The second lstat then judges whatever is there.
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return Fail(errno);
        if (lstat(path.c_str(), &st) != 0)
            return Fail(errno);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // 077 covers the group and other bits: 0755 leaves 055 and is tightened to 0700, while 0700
    // leaves 0 and is not touched.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
        return Fail(errno);
    return true;
}

// Makes each missing folder of the path (owner-only), links allowed above
// the last part, which PrivateFolder checks.
bool MakeParents(const std::string& path)
{
    // Starting at 1 skips the leading slash. For "/home/u/.cache" the parts tried are "/home" and
    // "/home/u"; the last one has no slash after it.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        struct stat st;
        if (stat(part.c_str(), &st) == 0)
            continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return Fail(errno);
    }
    return true;
}

}  // namespace

BOOL DeleteFileA(LPCSTR path)
{
    if (path == nullptr)
        return Fail(EINVAL);
    const std::string p = ShimProcess_SlashPath(path);
    struct stat st;
    // A link to a folder is not S_ISDIR here, so unlink removes the link itself. A failed lstat
    // falls through, and unlink's errno names the reason.
    if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return unlink(p.c_str()) == 0 ? TRUE : Fail(errno);
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    if (path == nullptr)
        return Fail(EINVAL);
    return rmdir(ShimProcess_SlashPath(path).c_str()) == 0 ? TRUE : Fail(errno);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    if (path == nullptr)
        return Fail(EINVAL);
    const std::string p = ShimProcess_SlashPath(path);
    struct stat st;
    if (lstat(p.c_str(), &st) != 0)
        return Fail(errno);
    if (S_ISLNK(st.st_mode))
        return TRUE;  // a link has no permissions of its own
    // Just the owner's write bit changes: read-only turns 0644 into 0444, and clearing it turns
    // 0444 back into 0644.
    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~S_IWUSR) : (st.st_mode | S_IWUSR);
    return chmod(p.c_str(), mode & 07777) == 0 ? TRUE : Fail(errno);
}

void Shim_SetTempRoot(const char* path) { s_tempRoot = path ? ShimProcess_SlashPath(path) : std::string(); }

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    std::string root = s_tempRoot;
    if (root.empty()) {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        if (cache && cache[0] == '/')
            root = std::string(cache) + "/quillforge";
        else if (home && home[0] == '/')
            root = std::string(home) + "/.cache/quillforge";
        else {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
    }
    // A trailing slash would make MakeParents treat the last folder as a parent and would double
    // the slash added at the end. A lone "/" is kept.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // The parents come first because the mkdir in PrivateFolder makes a single level.
    if (!MakeParents(root) || !PrivateFolder(root, true))
        return 0;
    return ShimProcess_CopyOut(ShimProcess_ToUtf16(root + "/"), buffer, size);
}
