/*
 * Splits the runner's command line into tokens and applies the options it recognises to global
 * settings. Runner_ParseCommandLine resets a group of those settings, then reads a token at a time
 * through ReadToken, looks it up in the option table, reads the values the entry asks for and
 * passes them to ApplyOption. Every token read is also appended to an argument list, recognised or
 * not, which the CommandLine_ accessors expose. The current token lives in one shared buffer that
 * the next read overwrites, so text that must last longer is copied. Options take effect from left
 * to right, and some depend on what came before them.
 */
#include "Files/Option/Option_CommandLine.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Selects the case in ApplyOption; the table entry, not this value, holds the option's spelling.
enum CommandLineOption : uint8_t {
    CLO_GAME,
    CLO_DEBUG,
    CLO_TRACE,
    CLO_VMTRACE,
    CLO_EXT,
    CLO_NOERRORS,
    CLO_OLDEXEC,
    CLO_NOAUDIO,
    CLO_INAWINDOW,
    CLO_MINIDUMP,
    CLO_FULLMINIDUMP,
    CLO_OUTPUTDEBUGSTRING,
    CLO_MINIDUMPDIR,
    CLO_EXIT,
    CLO_DIR,
    CLO_ZRDEBUGPATH,
    CLO_RECORD,
    CLO_PLAYBACK,
    CLO_ACCEPTED,
    CLO_AUDIODEBUG,
    CLO_NETWORKDEBUG,
    CLO_OUTPUT,
    CLO_DEBUGOUTPUT,
    CLO_HEADLESS,
    CLO_PROFILEDUMP,
    CLO_SLEEPMARGIN,
    CLO_VERTEXBUFFER,
    CLO_MANUALVSYNC,
    CLO_NODIRECTINPUT,
    CLO_WALLPAPER,
    CLO_JSONERRORS,
    CLO_MONITOR,
    CLO_NORMALPRIORITY,
    CLO_DEBUGSERVER,
};

// One row of the option table. The name is compared whole and with case, so it must be spelled
// exactly as it is typed.
struct CommandLineOptionEntry {
    const char* name;
    CommandLineOption option;
    // How many tokens after the name are taken as values. The parser has room for two, so a larger
    // number would write past its array.
    int32_t arguments;
};

#include "Files/Option/Option_CommandLine.inc"

// Holds the last token read, cut to fit and always terminated; both the parser and
// Runner_NextCommandLineToken write it.
char s_token[COMMAND_LINE_TOKEN_SIZE];

// The argument list; the fixed 100 entries of old grow here instead.
char** s_arguments = nullptr;
int32_t s_argumentCount = 0;
// Counted in entries, not bytes. It survives CommandLine_ClearArguments, so a later parse reuses
// the array.
int32_t s_argumentCapacity = 0;

void AppendArgument(const char* token)
{
    if (s_argumentCount == s_argumentCapacity) {
        // Grows 100, 200, 400 and so on, which keeps reallocations rare on long lines.
        const int32_t capacity = s_argumentCapacity ? s_argumentCapacity * 2 : 100;
        void* grown = MemoryManager_Realloc(s_arguments, sizeof(char*) * static_cast<uint64_t>(capacity), __FILE__,
                                            __LINE__, false);
        if (!grown)
            return;  // out of memory: the list keeps what it has
        s_arguments = static_cast<char**>(grown);
        s_argumentCapacity = capacity;
    }
    // If the copy fails the token is missing from the list, but the parser still acts on it from
    // s_token.
    char* copy = MemoryManager_StrDup(token);
    if (!copy)
        return;
    s_arguments[s_argumentCount++] = copy;
}

// Frees the previous value first: the options that can be given twice.
void ReplaceText(char** slot, const char* text)
{
    // The text passed in must not be the slot's own string, because that is freed before the copy
    // is made.
    if (*slot)
        MEM_FREE(*slot);
    *slot = MemoryManager_StrDup(text);
}

// Decimal with an optional sign; false when the text is not a whole number.
bool ParseWholeNumber(const char* text, int32_t* out)
{
    // Needed because strtol on an empty text stops at the terminator, which the test below would
    // accept as the number 0.
    if (!*text)
        return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Stopping before the terminator means trailing characters: "12x" is refused, "-5" passes. The
    // output is not written on failure, so callers keep their initial value.
    if (*end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// Returns the first exact match. Null means the token is no option, and the parser moves on.
const CommandLineOptionEntry* FindOption(const char* token)
{
    for (const CommandLineOptionEntry& entry : kCommandLineOptions)
        if (std::strcmp(entry.name, token) == 0)
            return &entry;
    return nullptr;
}

// The value is non-null for options that take one, while value2 may be null. Both are freed by the
// caller right after this returns, so a setting that keeps the text needs its own copy, as
// ReplaceText makes.
void ApplyOption(CommandLineOption option, const char* value, const char* value2)
{
    switch (option) {
    case CLO_GAME:
        ReplaceText(&g_pGameFileName, value);
        break;
    case CLO_DEBUG:
        // A game named beside the runner or earlier on the line is a
        // release run: "-debug" is for the runner started on its own.
        if (!g_pGameFileName) {
            g_DebugMode = true;
            DebugOverlay_Flags = DEBUG_OVERLAY_DEBUG_FLAGS;
            DebugOverlay_CollapsedFlags = DEBUG_OVERLAY_DEBUG_FLAGS;
        }
        break;
    case CLO_TRACE:
        Code_SetScriptTrace(true);
        break;
    case CLO_VMTRACE:
        Code_SetVMTrace(true);
        break;
    case CLO_EXT:
        g_ExtensionDebug = true;
        break;
    case CLO_NOERRORS:
        Code_SetErrorBoxes(false);
        break;
    case CLO_OLDEXEC:
        Code_SetExecutionEnabled(false);
        break;
    case CLO_NOAUDIO:
        g_NoAudio = true;
        break;
    case CLO_INAWINDOW:
        g_InAWindow = true;
        break;
    case CLO_MINIDUMP:
        g_MiniDumps = true;
        break;
    case CLO_FULLMINIDUMP:
        // A full dump implies dumps are on, so this option works without CLO_MINIDUMP.
        g_MiniDumps = true;
        g_FullMiniDump = true;
        break;
    case CLO_OUTPUTDEBUGSTRING:
        Console_SetOutputDebugString(true);
        break;
    case CLO_MINIDUMPDIR:
        ReplaceText(&g_pMinidumpDir, value);
        break;
    case CLO_EXIT:
        ReplaceText(&g_pExitGameFile, value);
        break;
    case CLO_DIR:
        ReplaceText(&g_pWorkingDir, value);
        break;
    case CLO_ZRDEBUGPATH:
        ReplaceText(&g_pDebugFilePath, value);
        break;
    // Recording and playback share one file name. If both are given, both flags are set and the
    // later name is kept.
    case CLO_RECORD:
        g_RecordInput = true;
        ReplaceText(&g_pInputFile, value);
        break;
    case CLO_PLAYBACK:
        g_PlaybackInput = true;
        ReplaceText(&g_pInputFile, value);
        break;
    // Recognised so that its table entry can consume any values, but it changes no setting.
    case CLO_ACCEPTED:
        break;
    case CLO_AUDIODEBUG:
        // Adds its bits to the overlay flags, so those set by an earlier CLO_DEBUG remain.
        DebugOverlay_Flags |= DEBUG_OVERLAY_AUDIO_FLAGS;
        break;
    case CLO_NETWORKDEBUG:
        g_NetworkDebug = true;
        break;
    case CLO_OUTPUT:
        Console_SetOptionFile(0, value);
        break;
    case CLO_DEBUGOUTPUT:
        Console_SetOptionFile(1, value);
        Console_SetStartupConsole(&g_DebugOutputConsole);
        break;
    case CLO_HEADLESS:
        Platform_SetHeadless(true);
        // Running headless turns dumps on as well.
        g_MiniDumps = true;
        break;
    case CLO_PROFILEDUMP: {
        ReplaceText(&g_pProfileDumpFile, value);
        int32_t seconds = 0;
        // A missing or malformed second value gives interval 0; "30" gives 30.
        g_ProfileDumpInterval = (value2 && ParseWholeNumber(value2, &seconds)) ? seconds : 0;
        break;
    }
    case CLO_SLEEPMARGIN: {
        int32_t margin = 0;
        // A malformed number leaves the margin alone and g_SleepMarginSet unraised.
        if (ParseWholeNumber(value, &margin)) {
            Timing_SetSleepMargin(margin);
            g_SleepMarginSet = true;
        }
        break;
    }
    case CLO_VERTEXBUFFER:
        g_VertexBufferMethodSet = true;
        break;
    case CLO_MANUALVSYNC:
        g_SyncMethodSet = true;
        break;
    case CLO_NODIRECTINPUT:
        g_NoDirectInput = true;
        break;
    case CLO_WALLPAPER:
        Platform_SetWallpaper(true);
        break;
    case CLO_JSONERRORS:
        Code_SetJsonErrors(true);
        break;
    case CLO_MONITOR: {
        int32_t number = 0;
        // The two words are tried before a number; any other text leaves the monitor mode as it
        // was.
        if (std::strcmp(value, "span") == 0) {
            g_MonitorMode = MONITOR_SPAN;
        } else if (std::strcmp(value, "main") == 0) {
            g_MonitorMode = MONITOR_MAIN;
        } else if (ParseWholeNumber(value, &number)) {
            g_MonitorMode = MONITOR_NUMBER;
            g_MonitorNumber = number;
        }
        break;
    }
    case CLO_NORMALPRIORITY:
        g_NormalProcessPriority = true;
        break;
    case CLO_DEBUGSERVER: {
        // "port" or "port:ideport", both in 1..65535.
        const char* colon = std::strchr(value, ':');
        // The part before the colon is cut out because ParseWholeNumber refuses trailing text.
        // "6000:6001" gives 6000 and 6001, while "6000:" fails on its empty second half.
        std::string first = colon ? std::string(value, size_t(colon - value)) : std::string(value);
        int32_t port = 0, ide = 0;
        if (ParseWholeNumber(first.c_str(), &port) && port > 0 && port < 65536 &&
            (!colon || (ParseWholeNumber(colon + 1, &ide) && ide > 0 && ide < 65536))) {
            // Stored only when every given part is valid, so a bad second port does not leave the
            // first one set. Without a colon the second becomes -1.
            g_DebugServerPort = port;
            g_DebugServerIdePort = colon ? ide : -1;
        } else {
            g_OutputConsole.Output("-debugserver: expected a port (and :ideport), got \"%s\"\n", value);
        }
        break;
    }
    }
}

}  // namespace

// The parser does not clear this name, so setting it before Runner_ParseCommandLine makes
// CLO_DEBUG have no effect.
void Option_SetGameFileName(const char* path) { ReplaceText(&g_pGameFileName, path); }
void Option_SetExitGameFile(const char* path) { ReplaceText(&g_pExitGameFile, path); }
void Option_SetWorkingDir(const char* path) { ReplaceText(&g_pWorkingDir, path); }
void Option_SetMinidumpDir(const char* path) { ReplaceText(&g_pMinidumpDir, path); }
void Option_SetInputFile(const char* path) { ReplaceText(&g_pInputFile, path); }

namespace {

// False at the end of the text (the token is then empty and not listed).
bool ReadToken(int32_t* position, const char* text)
{
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 paths, do not compare as negative
    // and count as separators.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int32_t at = *position;
    // Anything below '!' separates tokens: the space, tabs, line ends and other control
    // characters.
    while (p[at] != 0 && p[at] < '!')
        ++at;
    if (p[at] == 0) {
        s_token[0] = '\0';
        *position = at;
        return false;
    }
    int32_t length = 0;
    bool quoted = false;
    for (; p[at] != 0; ++at) {
        const unsigned char c = p[at];
        if (c < '!' && !quoted)
            break;
        // Quotes may open and close anywhere in a token and are dropped, so a"b c"d reads as ab
        // cd. An unclosed quote runs to the end of the text, and "" gives an empty token that is
        // still listed.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // Past the buffer the rest of the token is read and dropped, so it
        // never turns into tokens of its own.
        if (length < COMMAND_LINE_TOKEN_SIZE - 1)
            s_token[length++] = static_cast<char>(c);
    }
    // The length stops at COMMAND_LINE_TOKEN_SIZE - 1, which leaves this byte for the terminator.
    s_token[length] = '\0';
    AppendArgument(s_token);
    *position = at;
    return true;
}

}  // namespace

// Returns the position just after the token, to be passed back for the next one. The text is then
// read with Option_CurrentCommandLineToken and is empty at the end of the line. Each token read
// this way also joins the argument list.
int32_t Runner_NextCommandLineToken(int32_t position, const char* text)
{
    if (!text) {
        s_token[0] = '\0';
        return position;
    }
    ReadToken(&position, text);
    return position;
}

// Points into the shared buffer, so the contents change with the next token read.
const char* Option_CurrentCommandLineToken() { return s_token; }

int32_t CommandLine_GetArgumentCount() { return s_argumentCount; }

// Null when the index is out of range. The list owns the string, which stays valid until
// CommandLine_ClearArguments.
const char* CommandLine_GetArgument(int32_t index)
{
    if (index < 0 || index >= s_argumentCount)
        return nullptr;
    return s_arguments[index];
}

// Frees the strings but keeps the array and its capacity for the next fill.
void CommandLine_ClearArguments()
{
    for (int32_t i = 0; i < s_argumentCount; ++i)
        MEM_FREE(s_arguments[i]);
    s_argumentCount = 0;
}

int32_t CommandLine_OptionCount()
{
    return static_cast<int32_t>(sizeof(kCommandLineOptions) / sizeof(kCommandLineOptions[0]));
}

// Together with the count this lets a caller walk the table from 0; null marks an index outside
// it.
const char* CommandLine_OptionName(int32_t index)
{
    if (index < 0 || index >= CommandLine_OptionCount())
        return nullptr;
    return kCommandLineOptions[index].name;
}

void Runner_ParseCommandLine(const char* text)
{
    g_OutputConsole.Output("\n***************************************\n *     Quillforge v%d.%d.%d.%d    *\n"
                           "***************************************\n",
                           RUNNER_VERSION_MAJOR, RUNNER_VERSION_MINOR, RUNNER_VERSION_BUILD, RUNNER_VERSION_REVISION);

    // These defaults are set even for a null text, so a setting in this group left by an earlier
    // parse does not carry over. Settings outside it, such as the file names and dump flags, keep
    // their values.
    Code_SetExecutionEnabled(true);
    g_DebugMode = false;
    g_ExtensionDebug = false;
    g_RecordInput = false;
    g_PlaybackInput = false;
    g_NoAudio = false;
    g_InAWindow = false;
    g_DebugServerPort = -1;
    g_DebugServerIdePort = -1;
    DebugOverlay_Flags = 0;
    if (!text)
        return;

    // Comes after the null test, so a call without text leaves the previous argument list in
    // place.
    CommandLine_ClearArguments();
    int32_t position = 0;
    while (ReadToken(&position, text)) {
        const CommandLineOptionEntry* entry = FindOption(s_token);
        // An unknown token is skipped here, but ReadToken has already put it in the argument list.
        if (!entry)
            continue;
        // Values are copied out of the token buffer before the next read.
        char* values[2] = {nullptr, nullptr};
        // The next tokens are taken as values whatever they look like: in "-debugserver -debug"
        // the second is the port text, not an option of its own.
        for (int32_t i = 0; i < entry->arguments; ++i) {
            if (!ReadToken(&position, text))
                break;
            values[i] = MemoryManager_StrDup(s_token);
        }
        // An option whose value is missing at the end of the line is dropped.
        if (entry->arguments == 0 || values[0])
            ApplyOption(entry->option, values[0], values[1]);
        // Frees the temporary copies, including those of an option that was dropped.
        for (char* value : values)
            if (value)
                MEM_FREE(value);
    }
}
