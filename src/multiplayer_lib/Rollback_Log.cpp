/*
 * Writes timestamped log lines and reports failed assertions before ending the process. The first
 * Rollback_Log call reads the environment once and stores the choice in s_log, which later calls
 * share. A failed assertion goes to the log first, then to standard error and possibly a message
 * box, and then the process exits.
 */
#include "multiplayer_lib/Rollback_Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Files/Support/Support_Env.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/Kernel/Kernel.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User.h"

namespace {

// The environment buffer of the log's reads: a longer value counts as unset.
constexpr size_t kEnvBufferSize = 1024;

struct LogState {
    std::once_flag once;
    bool enabled = false;
    bool toFile = false;
    uint64_t startMs = 0;
    FILE* file = nullptr;
};

// Held by pointer because a once_flag cannot be rearmed: the test reset replaces the whole object.
LogState* s_log = new LogState;

void LogReadChoice()
{
    s_log->enabled = Env_IsTrue("ggpo_log");
    if (s_log->enabled) {
        s_log->toFile = Env_IsTrue("ggpo_log_file");
        s_log->startMs = GetTickCount64();
    }
}

}  // namespace

bool Env_IsTrue(const char* name)
{
    char* value = Platform_GetEnvUTF8(name);
    if (!value)
        return false;
    bool on = false;
    if (strlen(value) < kEnvBufferSize) {
        // strtol reads leading digits only, so "12abc" counts as on, while "0" and "yes" count as
        // off.
        on = strtol(value, nullptr, 10) != 0 || strcasecmp(value, "true") == 0;
    }
    MEM_FREE(value);
    return on;
}

void Rollback_Log(const char* format, ...)
{
    std::call_once(s_log->once, LogReadChoice);
    if (!s_log->enabled)
        return;
    if (s_log->toFile && !s_log->file) {
        char name[64];
        snprintf(name, sizeof name, "log-%d.log", static_cast<int>(GetCurrentProcessId()));
        s_log->file = fopen(name, "w");  // retried at the next line when it fails
    }
    // If the file could not be opened, this line goes to standard output instead of being lost.
    FILE* out = s_log->file ? s_log->file : stdout;
    const uint32_t t = static_cast<uint32_t>(GetTickCount64() - s_log->startMs);
    // 12345 ms prints as "12.345 : ".
    fprintf(out, "%u.%03u : ", t / 1000, t % 1000);
    va_list args;
    va_start(args, format);
    vfprintf(out, format, args);
    va_end(args);
    // Flushed per line so the log is complete up to the last call if the process dies.
    if (s_log->file)
        fflush(s_log->file);
}

void Rollback_LogResetForTest()
{
    // No other thread may be logging here, since s_log is swapped without a lock.
    if (s_log->file)
        fclose(s_log->file);
    delete s_log;
    s_log = new LogState;
}

void Rollback_AssertFailed(const char* text)
{
    fprintf(stderr, "GGPO Assertion Failed: %s\n", text);
    fflush(stderr);
    // Under test the graphics back end is forced to null: never block CI.
    const char* graphics = getenv("QF_GRAPHICS");
    const bool underTest = graphics && strcmp(graphics, "null") == 0;
    // The box waits for a click, so it is shown only where the chosen user backend is "sdl".
    if (g_Headless || underTest || strcmp(ShimUser_ChooseBackend(nullptr, 0), "sdl") != 0)
        return;
    char16_t* wide = Utf8_ToUtf16Alloc(text);
    MessageBoxW(nullptr, wide, u"GGPO Assertion Failed", MB_OK | MB_ICONWARNING);
    MEM_FREE(wide);
}

void Rollback_AssertionFailure(const char* expression, const char* file, int line)
{
    char text[1023];
    snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", expression, file, line,
             static_cast<int>(GetCurrentProcessId()));
    // Passed as an argument, not as the format, because an asserted expression may contain a
    // percent sign.
    Rollback_Log("%s\n\n\n\n", text);
    Rollback_AssertFailed(text);
    fflush(stdout);
    std::exit(ROLLBACK_ASSERT_EXIT_STATUS);
}
