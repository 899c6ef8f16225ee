/*
 * Formats each log text once in TConsole::OutputV and passes it in turn to the hooks, standard
 * error, the option file and at last the sink or standard output. TErrStreamConsole prints nothing
 * and gathers its texts in a string instead. The writing consoles share the hooks, switches and
 * sink kept here; only the option file and the flag given to the sink differ between them.
 */
#include "Files/Base/Base_Console.h"

#include <cstdio>
#include <cstring>
#include <string>

TConsole g_OutputConsole(0);
TConsole g_DebugOutputConsole(1);
DummyConsole g_DummyConsole;
tagIConsole* g_pStartupConsole = &g_DummyConsole;

namespace {
// Owned copies; kept as std::string because the consoles exist before the
// memory manager's pools and outlive them.
std::string s_optionFile[2];
ConsoleSink s_sink = nullptr;
bool s_stdoutOn = true;
bool s_outputDebugString = false;
ConsoleTextHook s_captureHook = nullptr;
ConsoleTextHook s_overlayHook = nullptr;
// Shared by every text console: reports are built on one thread at a time.
char s_streamBuffer[16384];
}  // namespace

void Console_SetOptionFile(unsigned char fileFlag, const char* path)
{
    if (fileFlag < 2)
        s_optionFile[fileFlag] = path ? path : "";
}

void Console_SetSink(ConsoleSink sink) { s_sink = sink; }
void Console_SetStdoutEnabled(bool on) { s_stdoutOn = on; }
void Console_SetOutputDebugString(bool on) { s_outputDebugString = on; }
bool Console_GetOutputDebugString() { return s_outputDebugString; }

ConsoleTextHook Console_SetCaptureHook(ConsoleTextHook hook)
{
    ConsoleTextHook old = s_captureHook;
    s_captureHook = hook;
    return old;
}

ConsoleTextHook Console_SetOverlayLogHook(ConsoleTextHook hook)
{
    ConsoleTextHook old = s_overlayHook;
    s_overlayHook = hook;
    return old;
}

void TConsole::OutputV(const char* format, va_list args)
{
    if (!format)
        return;
    char text[4096];
    // Longer texts are cut to 4095 characters for every receiver.
    vsnprintf(text, sizeof text, format, args);
    if (s_captureHook)
        s_captureHook(text);
    if (s_overlayHook)
        s_overlayHook(text);
    if (s_outputDebugString) {
        fputs(text, stderr);
        fflush(stderr);
    }
    const std::string& path = s_optionFile[fileFlag & 1];
    if (!path.empty()) {
        // Opened and closed for each text, so that what was logged has left the program even if it
        // dies right after.
        if (FILE* f = fopen(path.c_str(), "a+")) {
            fprintf(f, "%s", text);
            fclose(f);
        }
    }
    // Turning standard output off silences the sink too, but not the receivers above.
    if (!s_stdoutOn)
        return;
    // A CR LF or LF CR pair becomes one line feed.
    char out[4096];
    // Folding never lengthens the text, so a buffer of the same size is enough: "a\r\nb" becomes
    // "a\nb". The receivers above got the pairs unfolded.
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            out[n++] = '\n';
            ++p;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
    if (s_sink) {
        s_sink(fileFlag, out);
        return;
    }
    fputs(out, stdout);
    fflush(stdout);
}

void TConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TErrStreamConsole::Append(const char* add)
{
    if (!add)
        return;
    const uint64_t addLength = strlen(add);
    const uint64_t length = text.size();
    // The first write comes here for any length, to reserve the starting capacity. Later, 102395
    // characters plus 10 miss the limit of 102400, so the capacity grows by 10 + 1024 to 103434.
    if (text.empty() || length + addLength + 2 >= capacity) {
        uint64_t newCapacity = capacity;
        if (!text.empty())
            newCapacity += addLength + 1024;
        while (length + addLength + 2 >= newCapacity)
            newCapacity += addLength + 1024;
        if (newCapacity > 0xFFFFFFFFull)
            return;  // a text of 4 GB is not a report; keep what there is
        text.reserve(newCapacity);
        capacity = static_cast<uint32_t>(newCapacity);
    }
    text.append(add, addLength);
}

void TErrStreamConsole::OutputV(const char* format, va_list args)
{
    if (!format)
        return;
    // One Output call adds at most 16383 characters; longer texts must go through Append.
    vsnprintf(s_streamBuffer, sizeof s_streamBuffer, format, args);
    Append(s_streamBuffer);
}

void TErrStreamConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void Console_DebugOutput(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s", so percent signs in it are not taken as a format again.
    g_DebugOutputConsole.Output("%s", text);
}
