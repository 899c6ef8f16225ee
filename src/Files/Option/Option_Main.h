// Runtime options that code execution reads: the game's option flags and the
// switches the command line sets. Main thread only.
#pragma once

#include <cstdint>

struct tagIConsole;

// The game's 64-bit option flags (header chunk); 0 until the game data is read.
extern uint64_t g_GameOptionFlags;
// Bit 32: a method value bound to an object runs with the caller's other as
// its other, instead of the caller's self.
constexpr uint64_t GAME_OPTION_METHOD_KEEPS_OTHER = 1ull << 32;

// Code objects run only while this is on; "-oldexec" turns it off.
extern bool g_CodeExecutionEnabled;

// The start-up console: the discarding console unless "-debugoutput" is given.
extern tagIConsole* g_pStartupConsole;
