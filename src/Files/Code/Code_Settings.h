// Settings that code execution reads: the game's option flags and the
// switches of error reporting and execution. The option module writes them
// (command line, options.ini, the header and option chunks); the debugger
// may switch the error box. Main thread only.
#pragma once

#include <cstdint>

// The game's 64-bit option flags (header chunk); 0 until the game data is read.
// Owner Code; other modules write it only through Code_SetGameOptionFlags
// (the option chunk).
extern uint64_t g_GameOptionFlags;
inline void Code_SetGameOptionFlags(uint64_t flags) { g_GameOptionFlags = flags; }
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
// Owner Code; other modules write it only through Code_SetExecutionEnabled
// (the command line).
extern bool g_CodeExecutionEnabled;

// What keeps compiled event code from running straight now, one bit per
// cause, 0 when nothing does: code off, no room's instances current, a room
// change pending (which some instances still pass). Kept by
// Code_SetExecutionEnabled, Object_SetCurrentInstances and
// Object_RoomSetChangeCode, so that a run over many instances tests all three
// with one read.
// Owner Code; written only through those three.
constexpr uint8_t CODE_HELD_OFF = 1;
constexpr uint8_t CODE_HELD_NO_INSTANCES = 2;
constexpr uint8_t CODE_HELD_ROOM_CHANGE = 4;
extern uint8_t g_CodeHeld;
inline void Code_SetHeld(uint8_t cause, bool held)
{
    g_CodeHeld = uint8_t(held ? g_CodeHeld | cause : g_CodeHeld & ~cause);
}

inline void Code_SetExecutionEnabled(bool on)
{
    g_CodeExecutionEnabled = on;
    Code_SetHeld(CODE_HELD_OFF, !on);
}

// The error box is shown; the option reset at the start of loading enables
// it, "-noerrors" turns it off and the debugger may switch it.
// Owner Code; other modules write them only through Code_SetErrorBoxes and
// Code_SetJsonErrors (the command line, the option chunk).
extern bool g_ErrorBoxesEnabled;
// "-jsonErrors": an uncaught exception goes to standard error as JSON.
extern bool g_JsonErrors;
inline void Code_SetErrorBoxes(bool on) { g_ErrorBoxesEnabled = on; }
inline void Code_SetJsonErrors(bool on) { g_JsonErrors = on; }
// Reports throw script exceptions: set once the variable name tables exist
// (the start of loading).
// Owner Code; written there, and by tests through Code_SetScriptExceptions.
extern bool g_ScriptExceptionsOn;
inline void Code_SetScriptExceptions(bool on) { g_ScriptExceptionsOn = on; }
// The debug switch "ErrorOnWarning": warnings are reported as errors.
// Owner Code; other modules write it only through Code_SetErrorOnWarning
// (debug_event).
extern bool g_ErrorOnWarning;
inline void Code_SetErrorOnWarning(bool on) { g_ErrorOnWarning = on; }
// "-trace" (options.ini "Trace"): the interpreter names every code it runs.
// Owner Code; other modules write it only through Code_SetScriptTrace (the
// command line, options.ini).
extern bool g_ScriptTrace;
inline void Code_SetScriptTrace(bool on) { g_ScriptTrace = on; }
// "-vmtrace" (debug_event "VMTraceOn"/"VMTraceOff"): the interpreter prints
// the listing of every code it starts.
// Owner Code; other modules write it only through Code_SetVMTrace (the
// command line, debug_event).
extern bool g_VMTrace;
inline void Code_SetVMTrace(bool on) { g_VMTrace = on; }
// debug_event "VMBadRefsIgnore": an unset variable reads as undefined and a
// call on an invalid target is skipped instead of reported.
// Owner Code; other modules write it only through Code_SetVMBadRefsIgnore
// (debug_event).
extern bool g_VMBadRefsIgnore;
inline void Code_SetVMBadRefsIgnore(bool on) { g_VMBadRefsIgnore = on; }
