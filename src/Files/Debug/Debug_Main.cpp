/*
 * Keeps the state that the debugger link and the running game exchange. The link installs its
 * poll, wait and rearm routines here, and the matching calls run them or do nothing. Output goes
 * through a queue that is read by index and then cleared, while captured console text goes into a
 * separate fixed-size buffer.
 */
#include "Files/Debug/Debug_Main.h"

#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_Frame.h"

#include "Shim/Kernel/Kernel.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

DebugStepRequest g_DebugStep;
bool g_DebugPauseRequest = false;
bool g_DebugInterpreterPoll = true;

namespace {
bool s_connected = false;
bool s_waitRequested = false;
bool s_breakpointsReceived = false;
DebugPollRoutine s_poll = nullptr;
DebugWaitRoutine s_wait = nullptr;
DebugRearmRoutine s_rearm = nullptr;
int64_t s_lastPollMicros = 0;
bool s_queueOverflow = false;
bool s_captureOn = false;
constexpr int32_t kCaptureSize = 32768;
std::vector<char> s_capture;  // allocated on first use
int32_t s_captureUsed = 0;
}  // namespace

namespace {
std::vector<std::pair<int32_t, std::string>>& QueuedOutput()
{
    // Built on the first call, so it is ready whatever the order of static initialisation.
    static std::vector<std::pair<int32_t, std::string>> queue;
    return queue;
}
}  // namespace

void Debug_QueueOutput(int32_t kind, const char* text)
{
    // Bounded: without a link nobody drains it.
    if (QueuedOutput().size() >= size_t(DEBUG_OUTPUT_QUEUE_LIMIT)) {
        s_queueOverflow = true;
        return;
    }
    if (QueuedOutput().capacity() < 64)
        QueuedOutput().reserve(64);
    // A null text is still queued, as an empty one.
    std::string copy = text ? text : "";
    if (copy.size() > size_t(DEBUG_OUTPUT_TEXT_LIMIT))
        copy.resize(size_t(DEBUG_OUTPUT_TEXT_LIMIT));
    QueuedOutput().emplace_back(kind, std::move(copy));
}

bool Debug_QueueOverflowed() { return s_queueOverflow; }

int32_t Debug_QueuedOutputCount() { return int32_t(QueuedOutput().size()); }

DebugQueuedOutput Debug_QueuedOutput(int32_t index)
{
    if (index < 0 || index >= Debug_QueuedOutputCount())
        return {-1, nullptr};
    // The text pointer holds only until the queue is cleared or grows, since growing can move the
    // strings.
    return {QueuedOutput()[size_t(index)].first, QueuedOutput()[size_t(index)].second.c_str()};
}

void Debug_ClearQueuedOutput()
{
    QueuedOutput().clear();
    s_queueOverflow = false;
}

void Debug_SetConsoleCapture(bool on) { s_captureOn = on; }
bool Debug_ConsoleCaptureOn() { return s_captureOn; }

void Debug_AppendConsoleText(const char* text)
{
    if (!s_captureOn || !text)
        return;
    if (s_capture.empty())
        s_capture.assign(size_t(kCaptureSize), '\0');
    const size_t length = std::strlen(text);
    // The sum leaves out the NUL: a text that brings it to exactly 32766 is taken, and the used
    // length becomes 32767, still inside the 32768 bytes.
    if (size_t(s_captureUsed) + length > size_t(kCaptureSize - 2))
        return;
    std::memcpy(s_capture.data() + s_captureUsed, text, length + 1);
    s_captureUsed += int32_t(length + 1);
}

const char* Debug_CapturedConsoleText(int32_t* length)
{
    if (length)
        *length = s_captureUsed;
    return s_capture.empty() ? "" : s_capture.data();
}

// The old bytes stay in the buffer, so a reader must go by the length and not by the first NUL.
void Debug_ClearCapturedConsoleText() { s_captureUsed = 0; }

DebugRearmRoutine Debug_SetRearmRoutine(DebugRearmRoutine routine)
{
    DebugRearmRoutine old = s_rearm;
    s_rearm = routine;
    return old;
}

void Debug_RearmBreakpoints()
{
    if (s_rearm)
        s_rearm();
}

bool Debug_IsConnected() { return s_connected; }
void Debug_LinkConnectionChanged(bool connected);

void Debug_SetConnected(bool connected)
{
    // Stored before the link is told, so a handler that asks Debug_IsConnected sees the new state.
    s_connected = connected;
    Debug_LinkConnectionChanged(connected);
}

bool Debug_WaitRequested() { return s_waitRequested; }
void Debug_SetWaitRequest(bool wait) { s_waitRequested = wait; }
bool Debug_BreakpointsReceived() { return s_breakpointsReceived; }
void Debug_SetBreakpointsReceived(bool received) { s_breakpointsReceived = received; }

DebugPollRoutine Debug_SetPollRoutine(DebugPollRoutine routine)
{
    DebugPollRoutine old = s_poll;
    s_poll = routine;
    return old;
}

int64_t Debug_NowMicros()
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceCounter(&count) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        return 0;
    const int64_t f = frequency.QuadPart;
    // Whole seconds and the remainder are scaled apart to keep the product small. At 10 MHz a
    // count of 25000000 gives 2000000 + 500000 = 2500000.
    return count.QuadPart / f * 1000000 + count.QuadPart % f * 1000000 / f;
}

int64_t Debug_LastPollMicros() { return s_lastPollMicros; }

bool Debug_NetworkUpdate()
{
    // Recorded before the routine is tested, so the poll time moves on without a link too.
    s_lastPollMicros = Debug_NowMicros();
    if (!s_poll)
        return false;
    s_poll();
    return true;
}

DebugWaitRoutine Debug_SetWaitRoutine(DebugWaitRoutine routine)
{
    DebugWaitRoutine old = s_wait;
    s_wait = routine;
    return old;
}

void Debug_WaitWhilePaused()
{
    if (s_wait)
        s_wait();
}

// The installed routines and the capture buffer's memory stay. The connected flag is cleared
// directly, so the link's handler is not called.
void Debug_ResetState()
{
    g_DebugStep = DebugStepRequest{};
    g_DebugPauseRequest = false;
    g_DebugInterpreterPoll = true;
    g_DebugPaused = false;
    g_DebugPollCount = 0;
    s_connected = s_waitRequested = s_breakpointsReceived = false;
    s_lastPollMicros = 0;
    s_queueOverflow = s_captureOn = false;
    s_captureUsed = 0;
    QueuedOutput().clear();
}
