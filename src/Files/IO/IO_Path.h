// Lexical paths with Windows rules on POSIX: "\" and "/" both separate
// (stored as "/"), "." and ".." parts are folded, and containment is decided
// on whole components, case-sensitively, so "/g/game" never contains
// "/g/gamex/f". IO_PathResolve alone asks the file system: it follows links.
#pragma once

#include <string>

// Longest path a combine or map gives (UTF-16 units on Windows); longer
// results are refused, never cut.
constexpr size_t PATH_MAX_COMBINED = 519;

// The name with "/" separators, "." and ".." folded (".." above the root
// stays at the root), no repeated or trailing separator ("/" stays).
std::string IO_PathNormalise(const std::string& path);
// The absolute form of the name against base (absolute names stand alone);
// false for a name naming a drive ("C:"), which no folder here has.
bool IO_PathFull(const char* name, const std::string& base, std::string* out);
// Path inside dir (or equal to it), both normalised absolute paths.
bool IO_PathIsInside(const std::string& path, const std::string& dir);
// The part of path after dir, without its leading separator ("" for dir
// itself); path must be inside dir.
std::string IO_PathAfter(const std::string& path, const std::string& dir);
// dir and rest with one separator between, added only when neither side
// has one.
std::string IO_PathJoin(const std::string& dir, const std::string& rest);
// Where the system would reach through an absolute path: every link on
// it followed (dangling ones too, to where they point), the part from the
// first missing name on kept as written. False for a relative path, an
// unreadable link or more than 40 links (a loop).
bool IO_PathResolve(const std::string& path, std::string* out);
