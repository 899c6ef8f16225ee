// The rollback log and the assertion path of the session library.
//
// Logging is chosen once per run: "ggpo_log" switches it on; "ggpo_log_file"
// sends the lines to "log-<pid>.log" in the working directory instead of
// standard output. Each line starts with the seconds since the first line.
#pragma once

#include <cstdint>

// The variable exists, is shorter than 1,024 bytes and is either a non-zero
// decimal number or "true" in any case.
bool Env_IsTrue(const char* name);

void Rollback_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of a failed assertion: always on standard error; in a box titled
// "GGPO Assertion Failed" when a display exists and the run is neither
// headless nor under test.
void Rollback_AssertFailed(const char* text);

// Logs, reports and ends the process with status 3 (a crash must not look
// like success to whoever started the runner).
[[noreturn]] void Rollback_AssertionFailure(const char* expression, const char* file, int line);

#define ROLLBACK_ASSERT(expression)                                          \
    do {                                                                     \
        if (!(expression))                                                   \
            Rollback_AssertionFailure(#expression, __FILE__, __LINE__);      \
    } while (0)

// Exit status of a failed assertion.
constexpr int ROLLBACK_ASSERT_EXIT_STATUS = 3;

// Tests only: forget the run's choice so the next line reads the
// environment again, closing any open log file.
void Rollback_LogResetForTest();
