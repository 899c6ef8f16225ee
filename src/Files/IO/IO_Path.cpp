/*
 * Folds, compares, joins and resolves path strings. IO_PathFull gives the normalised absolute form
 * that IO_PathIsInside and IO_PathAfter rely on, so it comes before them. SplitParts serves both
 * the folding and the link walk. IO_PathResolve works through its own stack of parts, because a
 * ".." behind a link has to apply to the link's target.
 */
#include "Files/IO/IO_Path.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The non-empty parts of a path between its separators (either slash), in order.
std::vector<std::string> SplitParts(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // A start equal to size() is still allowed: it yields one empty part, which is dropped, and
    // the next start, size() + 1, ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string IO_PathNormalise(const std::string& path)
{
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::vector<std::string> parts;
    for (const std::string& part : SplitParts(path)) {
        if (part == ".")
            continue;
        // A leading ".." survives only in a relative path: "a/../../b" becomes "../b", while
        // "/../b" becomes "/b".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    // Folding can use up every part, as in "a/..", and the result is then "." and not an empty
    // string.
    return out.empty() ? "." : out;
}

bool IO_PathFull(const char* name, const std::string& base, std::string* out)
{
    if (!name)
        return false;
    const std::string n = name;
    if (n.size() >= 2 && n[1] == ':' &&
        ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')))
        return false;
    // The join comes before the folding, so "..\x" against "/g/game" gives "/g/x". The result may
    // lie outside base; that check is left to IO_PathIsInside.
    if (!n.empty() && (n[0] == '/' || n[0] == '\\'))
        *out = IO_PathNormalise(n);
    else
        *out = IO_PathNormalise(base + "/" + n);
    return true;
}

bool IO_PathIsInside(const std::string& path, const std::string& dir)
{
    if (dir.empty())
        return false;
    if (dir == "/")
        return !path.empty() && path[0] == '/';
    if (path.size() < dir.size() || path.compare(0, dir.size(), dir) != 0)
        return false;
    // The prefix alone is not enough: for "/g/gamex/f" and "/g/game" the first 7 characters match,
    // but path[7] is "x" and not a separator.
    return path.size() == dir.size() || path[dir.size()] == '/';
}

std::string IO_PathAfter(const std::string& path, const std::string& dir)
{
    if (dir == "/")
        return path.size() > 1 ? path.substr(1) : std::string();
    return path.size() > dir.size() + 1 ? path.substr(dir.size() + 1) : std::string();
}

std::string IO_PathJoin(const std::string& dir, const std::string& rest)
{
    if (dir.empty())
        return rest;
    if (rest.empty())
        return dir;
    const bool left = dir.back() == '/' || dir.back() == '\\';
    const bool right = rest.front() == '/' || rest.front() == '\\';
    if (left && right)
        return dir + rest.substr(1);
    if (left || right)
        return dir + rest;
    return dir + "/" + rest;
}

namespace {

// The parts of a path, last first (a stack the walk pops).
void PushParts(const std::string& path, std::vector<std::string>* todo)
{
    const std::vector<std::string> parts = SplitParts(path);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        todo->push_back(*it);
}

}  // namespace

bool IO_PathResolve(const std::string& path, std::string* out)
{
    namespace fs = std::filesystem;
    if (path.empty() || (path[0] != '/' && path[0] != '\\'))
        return false;
    constexpr int kMaxLinks = 40;  // as the kernel allows
    std::vector<std::string> todo;
    PushParts(path, &todo);
    std::string done = "/";
    bool missing = false;
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.back();
        todo.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            // What is done has no links left, so its parent is the real one.
            const size_t cut = done.find_last_of('/');
            done = cut == 0 ? "/" : done.substr(0, cut);
            continue;
        }
        const std::string next = IO_PathJoin(done, part);
        if (missing) {
            done = next;
            continue;
        }
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(next, ec);
        if (ec || !fs::exists(status)) {
            missing = true;
            done = next;
            continue;
        }
        if (!fs::is_symlink(status)) {
            done = next;
            continue;
        }
        // The 41st link ends the walk, so links that point at each other cannot keep it running.
        if (++links > kMaxLinks)
            return false;
        const std::string target = fs::read_symlink(next, ec).string();
        if (ec || target.empty())
            return false;
        // An absolute target restarts at the root; a relative one continues from the folder that
        // holds the link, which is still in done.
        if (target[0] == '/')
            done = "/";
        // The target's parts go on top of the stack, so they are walked before what followed the
        // link.
        PushParts(target, &todo);
    }
    *out = done;
    return true;
}
