// The command line: the tokeniser, the parser, and the argument list that
// parameter_count and parameter_string read; and the runner's keys of
// options.ini. Main thread only.
#pragma once

#include <cstdint>

// The runner's version, printed in the banner.
constexpr int32_t RUNNER_VERSION_MAJOR = 2026;
constexpr int32_t RUNNER_VERSION_MINOR = 0;
constexpr int32_t RUNNER_VERSION_BUILD = 0;
constexpr int32_t RUNNER_VERSION_REVISION = 23;

// Longest token, terminator included; longer tokens are cut there.
constexpr int32_t COMMAND_LINE_TOKEN_SIZE = 4096;

// Prints the banner, resets the flags the command line owns and, for a
// non-null text, parses it into the settings of Option_Main.h.
void Runner_ParseCommandLine(const char* text);
// The flags and numbers the command line and options.ini set, as at start;
// the texts they name (game file, working directory...), the header and the
// option chunk's constants stay.
void Option_ResetState();
// Reads the token that starts at or after position into the token buffer
// (quotes toggle quoting and are dropped), appends it to the argument list
// and returns the position of the character that ended it. At the end of
// the text the token is empty and nothing is appended.
int32_t Runner_NextCommandLineToken(int32_t position, const char* text);
// The last token read (never null).
const char* Option_CurrentCommandLineToken();

// The argument list: every token of the last parse, in order. Grows as
// needed; an index out of range gives null.
int32_t CommandLine_GetArgumentCount();
const char* CommandLine_GetArgument(int32_t index);
void CommandLine_ClearArguments();

// What the options.ini readers see of the file: its sections by index
// (readInSection) and by name (readOption), both without regard to ASCII
// case; a missing key reads as null. The runner builds it over the file it
// loaded, so this module needs nothing of the file reader.
struct OptionIniView {
    const void* context;
    int32_t sectionCount;
    const char* (*readInSection)(const void* context, int32_t section, const char* key);
    const char* (*readOption)(const void* context, const char* section, const char* key);
};

// options.ini keys; a null ini reads nothing.
void Options_ReadIniGameKeys(const OptionIniView* ini);
void Options_ReadIniRunnerKeys(const OptionIniView* ini);

// The options.ini rule for a boolean: exactly "True", or at most 5
// characters whose integer value is not 0. Null is false.
bool Options_IniBool(const char* value);
// Leading blanks, a sign and decimal digits; anything else reads as 0.
int32_t Options_IniInt(const char* value);

// The routine that loads a pre-graphics library and calls its
// "PreGraphicsInitialisation" with the argument. The runner installs
// Extension_PreGraphicsInit before it reads options.ini, unless a routine
// is set already (a test's); none (the default): the keys are skipped.
using PreGraphicsInitRoutine = void (*)(const char* file, const char* argument);
PreGraphicsInitRoutine Options_SetPreGraphicsInitRoutine(PreGraphicsInitRoutine routine);

// The option table, in comparison order (its golden test reads it).
int32_t CommandLine_OptionCount();
const char* CommandLine_OptionName(int32_t index);
