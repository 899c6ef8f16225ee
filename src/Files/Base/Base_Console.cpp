#include "Files/Base/Base_Console.h"

#include <cstdio>
#include <string>

TConsole g_OutputConsole(0);
TConsole g_DebugOutputConsole(1);
DummyConsole g_DummyConsole;

namespace {
// Owned copies; kept as std::string because the consoles exist before the
// memory manager's pools and outlive them.
std::string s_optionFile[2];
ConsoleSink s_sink = nullptr;
}  // namespace

void Console_SetOptionFile(unsigned char fileFlag, const char* path)
{
    if (fileFlag < 2)
        s_optionFile[fileFlag] = path ? path : "";
}

void Console_SetSink(ConsoleSink sink) { s_sink = sink; }

void TConsole::OutputV(const char* format, va_list args)
{
    char text[4096];
    vsnprintf(text, sizeof text, format, args);
    if (s_sink) {
        s_sink(fileFlag, text);
        return;
    }
    fputs(text, stdout);
    fflush(stdout);
    const std::string& path = s_optionFile[fileFlag & 1];
    if (!path.empty()) {
        if (FILE* f = fopen(path.c_str(), "a+")) {
            fprintf(f, "%s", text);
            fclose(f);
        }
    }
}

void TConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}
