// Settings that code execution reads: the game's option flags and the
// switches of error reporting and execution. The option module writes them
// (command line, options.ini, the header and option chunks); the debugger
// may switch the error box. Main thread only.
#pragma once

#include <cstdint>

// The game's 64-bit option flags (header chunk); 0 until the game data is read.
// Owner Code; also written by Option.
extern uint64_t g_GameOptionFlags;
// Bit 32: a method value bound to an object runs with the caller's other as
// its other, instead of the caller's self.
constexpr uint64_t GAME_OPTION_METHOD_KEEPS_OTHER = 1ull << 32;

// Bit 21: every error ends the game (the error box offers no continue).
constexpr uint64_t GAME_OPTION_ERRORS_ABORT = 1ull << 21;

// Option flag bits of the OPTN chunk (g_GameOptionFlags).
constexpr uint64_t GAME_OPTION_FULLSCREEN = 1ull << 0;
constexpr uint64_t GAME_OPTION_SHOW_CURSOR = 1ull << 4;
constexpr uint64_t GAME_OPTION_WINDOW_BIT9 = 1ull << 9;
constexpr uint64_t GAME_OPTION_FREEZE_INACTIVE = 1ull << 15;
constexpr uint64_t GAME_OPTION_INTEGER_BOXES = 1ull << 27;  // whole-pixel boxes, inclusive edges
constexpr uint64_t GAME_OPTION_SAVE_AREA_MAPPING = 1ull << 28;
// Bit 30: JSON texts may be followed by other characters (strict parsing off).
constexpr uint64_t GAME_OPTION_JSON_LAX = 1ull << 30;
// Bit 33: audio errors stay warnings instead of becoming script errors.
constexpr uint64_t GAME_OPTION_AUDIO_NO_THROW = 1ull << 33;
// Bit 34: instance_change and position_change still work (else they only report).
constexpr uint64_t GAME_OPTION_DEPRECATED_FUNCTIONS = 1ull << 34;
constexpr uint64_t GAME_OPTION_PRIMITIVE_OFFSETS = 1ull << 35;

// Code objects run only while this is on; "-oldexec" turns it off.
// Owner Code; also written by Option.
extern bool g_CodeExecutionEnabled;

// The error box is shown; the option reset at the start of loading enables
// it, "-noerrors" turns it off and the debugger may switch it.
// Owner Code; also written by Option.
extern bool g_ErrorBoxesEnabled;
// "-jsonErrors": an uncaught exception goes to standard error as JSON.
extern bool g_JsonErrors;
// Reports throw script exceptions: set once the variable name tables exist
// (the start of loading).
// Owner Code; written only there.
extern bool g_ScriptExceptionsOn;
// The debug switch "ErrorOnWarning": warnings are reported as errors.
// Owner Code; also written by Function.
extern bool g_ErrorOnWarning;
// "-trace" (options.ini "Trace"): the interpreter names every code it runs.
// Owner Code; also written by Option.
extern bool g_ScriptTrace;
// "-vmtrace" (debug_event "VMTraceOn"/"VMTraceOff"): the interpreter prints
// the listing of every code it starts.
// Owner Code; also written by Function, Option.
extern bool g_VMTrace;
// debug_event "VMBadRefsIgnore": an unset variable reads as undefined and a
// call on an invalid target is skipped instead of reported.
// Owner Code; also written by Function.
extern bool g_VMBadRefsIgnore;
