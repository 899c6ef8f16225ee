// The runner's log consoles: the "-output" console, the "-debugoutput"
// console and the discarding console, all alive for the whole run; and the
// text console that error reports build their texts in.
#pragma once

#include "Files/Base/Base_Console.h"

#include <cstdarg>
#include <cstdint>
#include <string>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Ready() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Writes to standard output and, when its option file is set, appends to it.
struct TConsole : tagIConsole {
    explicit TConsole(unsigned char fileFlag) : fileFlag(fileFlag) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* format, va_list args);
    unsigned char fileFlag;  // 0: the "-output" file, 1: the "-debugoutput" file
};

struct DummyConsole : tagIConsole {
    bool Ready() override { return true; }
    void Output(const char*, ...) override __attribute__((format(printf, 2, 3))) {}
};

// Collects its output in a growable heap text (report texts). The text is a
// std::string: global new already goes through the memory manager, and the
// console then needs nothing above this module.
struct TErrStreamConsole : tagIConsole {
    TErrStreamConsole() = default;
    ~TErrStreamConsole() override = default;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* format, va_list args);
    // Appends text verbatim (no formatting, no length limit).
    void Append(const char* text);
    // Never null: "" while nothing was written.
    const char* Text() const { return text.c_str(); }
    uint32_t Length() const { return static_cast<uint32_t>(text.size()); }

    // The reserved size: 102400 before the first write, then grown by the
    // added length plus 1024 whenever the text would not fit.
    uint32_t capacity = 102400;
    std::string text;
};

// Owner Base; other modules write to them only through their Output
// methods (every module logs).
extern TConsole g_OutputConsole;       // "-output"
extern TConsole g_DebugOutputConsole;  // "-debugoutput"
extern DummyConsole g_DummyConsole;
// The start-up console: the discarding console unless "-debugoutput" is
// given.
// Owner Base; other modules write it only through Console_SetStartupConsole
// (the command line).
extern tagIConsole* g_pStartupConsole;
inline void Console_SetStartupConsole(tagIConsole* console) { g_pStartupConsole = console; }

// Option files named by "-output" and "-debugoutput" (null: none).
void Console_SetOptionFile(unsigned char fileFlag, const char* path);

// Tests capture what the writing consoles would print to standard output;
// null restores standard output.
using ConsoleSink = void (*)(unsigned char fileFlag, const char* text);
void Console_SetSink(ConsoleSink sink);

// Standard output of the writing consoles (on at start).
void Console_SetStdoutEnabled(bool on);
// OutputDebugString output ("-outputdebugstring", "OutputDebugOn"/"OutputDebugOff").
// There is no system debug channel here: the text goes to standard error.
void Console_SetOutputDebugString(bool on);
bool Console_GetOutputDebugString();

// The debugger's capture of console output (set while it captures) and the
// debug overlay's log hook; each receives every text the writing consoles print.
using ConsoleTextHook = void (*)(const char* text);
ConsoleTextHook Console_SetCaptureHook(ConsoleTextHook hook);
ConsoleTextHook Console_SetOverlayLogHook(ConsoleTextHook hook);

// Formats into 1024 bytes and writes the text verbatim to the "-debugoutput" console.
void Console_DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
