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

// Bit 21: every error ends the game (the error box offers no continue).
constexpr uint64_t GAME_OPTION_ERRORS_ABORT = 1ull << 21;

// No window, no error box: errors are logged ("-headless" runs, servers, tests).
extern bool g_Headless;
// The error box is shown; the option reset at the start of loading enables
// it, "-noerrors" turns it off and the debugger may switch it.
extern bool g_ErrorBoxesEnabled;
// "-jsonErrors": an uncaught exception goes to standard error as JSON.
extern bool g_JsonErrors;
// Reports throw script exceptions: set once the variable name tables exist
// (the start of loading).
extern bool g_ScriptExceptionsOn;
// The debug switch "ErrorOnWarning": warnings are reported as errors.
extern bool g_ErrorOnWarning;
