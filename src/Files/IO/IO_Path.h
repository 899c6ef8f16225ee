// Lexical paths with Windows rules on POSIX: "\" and "/" both separate
// (stored as "/"), "." and ".." parts are folded, and containment is decided
// on whole components, case-sensitively, so "/g/game" never contains
// "/g/gamex/f".
#pragma once

#include <string>

// Longest path a combine or map gives (UTF-16 units on Windows); longer
// results are refused, never cut.
constexpr size_t PATH_MAX_COMBINED = 519;

// The name with "/" separators, "." and ".." folded (".." above the root
// stays at the root), no repeated or trailing separator ("/" stays).
std::string Path_Normalise(const std::string& path);
// The absolute form of the name against base (absolute names stand alone);
// false for a name naming a drive ("C:"), which no folder here has.
bool Path_Full(const char* name, const std::string& base, std::string* out);
// Path inside dir (or equal to it), both normalised absolute paths.
bool Path_IsInside(const std::string& path, const std::string& dir);
// The part of path after dir, without its leading separator ("" for dir
// itself); path must be inside dir.
std::string Path_After(const std::string& path, const std::string& dir);
// dir and rest with one separator between, added only when neither side
// has one.
std::string Path_Join(const std::string& dir, const std::string& rest);
