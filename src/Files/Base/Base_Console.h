// The runner's log consoles: the "-output" console, the "-debugoutput"
// console and the discarding console, all alive for the whole run.
#pragma once

#include <cstdarg>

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

extern TConsole g_OutputConsole;       // "-output"
extern TConsole g_DebugOutputConsole;  // "-debugoutput"
extern DummyConsole g_DummyConsole;

// Option files named by "-output" and "-debugoutput" (null: none).
void Console_SetOptionFile(unsigned char fileFlag, const char* path);

// Tests capture what the writing consoles print; null restores standard output.
using ConsoleSink = void (*)(unsigned char fileFlag, const char* text);
void Console_SetSink(ConsoleSink sink);
