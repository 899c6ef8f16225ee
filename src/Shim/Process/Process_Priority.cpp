// Process and thread scheduling, the multimedia class scheduler, timer
// capabilities, DPI awareness and the error mode, with the scripted mode
// that tests use to make chosen calls fail without touching the process.
#include "Shim/Process/Process_Internal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The whole state of the scripted mode, read and written under s_lock. Both arrays are indexed by
// the ShimProcessCall value.
struct Script {
    bool on = false;
    int counts[int(ShimProcessCall::Count)] = {};
    DWORD errors[int(ShimProcessCall::Count)] = {};
    // The error for a priority class other than firstClass; 0 lets it succeed.
    DWORD secondClassError = 0;
    // The class of the first scripted SetPriorityClass call, or 0 before there was one.
    DWORD firstClass = 0;
    // The class last accepted by the script; 0 until one is.
    DWORD lastClass = 0;
};

// Guards s_script, s_boostDisabled and s_priorityClass. It is not recursive, so Scripted and
// Shim_ProcessScripted must not be called while it is held. s_errorMode is atomic and stays
// outside it.
std::mutex s_lock;
Script s_script;
std::atomic<UINT> s_errorMode{0};
BOOL s_boostDisabled = FALSE;
DWORD s_priorityClass = NORMAL_PRIORITY_CLASS;

// The value -1 is compared and never dereferenced. The process functions below that take a handle
// accept no other.
HANDLE ProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

// A scripted call: counts it and answers its error (0: succeed).
bool Scripted(ShimProcessCall call, DWORD* error)
{
    std::lock_guard<std::mutex> hold(s_lock);
    // With the mode off the error is left unwritten, so callers set theirs to 0 beforehand.
    if (!s_script.on)
        return false;
    ++s_script.counts[int(call)];
    *error = s_script.errors[int(call)];
    return true;
}

}  // namespace

bool ShimProcess_Scripted(ShimProcessCall call, DWORD* error) { return Scripted(call, error); }

namespace {

// A higher class means a lower nice value. An unknown class also returns 0, the value of the
// normal class, so the caller has to test known before it uses the result.
int NiceOfClass(DWORD priorityClass, bool* known)
{
    *known = true;
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: return 19;
    case BELOW_NORMAL_PRIORITY_CLASS: return 5;
    case NORMAL_PRIORITY_CLASS: return 0;
    case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
    case HIGH_PRIORITY_CLASS: return -10;
    case REALTIME_PRIORITY_CLASS: return -15;
    default: *known = false; return 0;
    }
}

// On Linux this changes one thread: who is a thread id, or 0 for the calling thread. Going below
// the current nice value usually needs a privilege or a resource limit that allows it.
bool SetNice(pid_t who, int nice)
{
    if (setpriority(PRIO_PROCESS, id_t(who), nice) != 0) {
        SetLastError(ShimProcess_ErrorFromErrno(errno));
        return false;
    }
    return true;
}

// The record behind a task handle. magic equals kMmTaskMagic while the registration is live; tid
// is the thread whose nice value is changed, and previousNice is what the revert puts back.
struct MmTask {
    uint32_t magic;
    pid_t tid;
    int previousNice;
};
constexpr uint32_t kMmTaskMagic = 0x4D4D4353;  // "MMCS"

// Starts zeroed, so a new thread counts as unregistered. Handles point straight at it and are
// therefore valid no longer than their thread.
thread_local MmTask t_mmTask{};

// The task names accepted, compared without regard to case.
const char* const kMmTasks[] = {"Audio", "Capture", "Distribution", "Games", "Low Latency",
                                "Playback", "Pro Audio", "Window Manager"};

}  // namespace

// Either way the script starts afresh: counts, errors and classes are all dropped. Errors
// therefore have to be set after switching the mode on, and counts read before switching it off.
void Shim_ProcessScript(bool on)
{
    std::lock_guard<std::mutex> hold(s_lock);
    s_script = Script{};
    s_script.on = on;
}

bool Shim_ProcessScripted()
{
    std::lock_guard<std::mutex> hold(s_lock);
    return s_script.on;
}

// The second error matters for SetPriorityClass alone, where it applies to classes other than the
// first one tried; for other calls it is ignored.
void Shim_ProcessSetError(ShimProcessCall call, DWORD error, DWORD secondError)
{
    std::lock_guard<std::mutex> hold(s_lock);
    s_script.errors[int(call)] = error;
    if (call == ShimProcessCall::SetPriorityClass)
        s_script.secondClassError = secondError;
}

int Shim_ProcessCount(ShimProcessCall call)
{
    std::lock_guard<std::mutex> hold(s_lock);
    return s_script.counts[int(call)];
}

DWORD Shim_ProcessScriptedClass()
{
    std::lock_guard<std::mutex> hold(s_lock);
    return s_script.lastClass;
}

HANDLE GetCurrentProcess() { return ProcessPseudoHandle(); }

// _exit skips exit handlers and static destructors, and would also lose buffered output, so the
// two standard streams are flushed first.
void ExitProcess(UINT exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(int(exitCode));
}
DWORD GetCurrentProcessId() { return DWORD(getpid()); }

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass)
{
    if (process != ProcessPseudoHandle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool known = false;
    int nice = NiceOfClass(priorityClass, &known);
    if (!known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        // The block limits the lock to the scripted part. It has to be free again before the end
        // of the function, which takes it a second time.
        std::lock_guard<std::mutex> hold(s_lock);
        if (s_script.on) {
            ++s_script.counts[int(ShimProcessCall::SetPriorityClass)];
            if (s_script.firstClass == 0)
                s_script.firstClass = priorityClass;
            // The first class tried keeps its own error. With error 5 and second error 0, a
            // realtime request fails with 5, a following high request succeeds and becomes
            // lastClass, and another realtime request fails with 5 again.
            DWORD error = priorityClass == s_script.firstClass ? s_script.errors[int(ShimProcessCall::SetPriorityClass)]
                                                               : s_script.secondClassError;
            if (error != 0) {
                SetLastError(error);
                return FALSE;
            }
            s_script.lastClass = priorityClass;
            return TRUE;
        }
    }
    // Linux keeps nice values per thread; the calling (main) thread is the
    // one that matters, and threads made later inherit it.
    if (!SetNice(0, nice))
        return FALSE;
    // Recorded once the nice value is really set, so a refused change leaves GetPriorityClass with
    // the earlier class.
    std::lock_guard<std::mutex> hold(s_lock);
    s_priorityClass = priorityClass;
    return TRUE;
}

DWORD GetPriorityClass(HANDLE process)
{
    if (process != ProcessPseudoHandle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> hold(s_lock);
    // A script that has accepted no class yet answers with the real one.
    return s_script.on && s_script.lastClass ? s_script.lastClass : s_priorityClass;
}

BOOL SetProcessPriorityBoost(HANDLE process, BOOL disable)
{
    if (process != ProcessPseudoHandle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(s_lock);
    // The setting is just remembered for GetProcessPriorityBoost; no scheduling changes. Any
    // nonzero value is stored as TRUE.
    s_boostDisabled = disable ? TRUE : FALSE;
    return TRUE;
}

BOOL GetProcessPriorityBoost(HANDLE process, BOOL* disabled)
{
    if (process != ProcessPseudoHandle() || disabled == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(s_lock);
    *disabled = s_boostDisabled;
    return TRUE;
}

BOOL SetProcessInformation(HANDLE process, int informationClass, void* information, DWORD size)
{
    if (process != ProcessPseudoHandle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto* state = static_cast<const PROCESS_POWER_THROTTLING_STATE*>(information);
    // The order matters: the null and size tests come before the reads through state. The size
    // must match exactly, and a control bit other than the two named ones is refused.
    if (informationClass != ProcessPowerThrottling || state == nullptr ||
        size != sizeof(PROCESS_POWER_THROTTLING_STATE) ||
        state->Version != PROCESS_POWER_THROTTLING_CURRENT_VERSION ||
        (state->ControlMask & ~(PROCESS_POWER_THROTTLING_EXECUTION_SPEED |
                                PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error = 0;
    // A valid request has no effect on the system; a script can count it and make it fail.
    if (Scripted(ShimProcessCall::SetProcessInformation, &error) && error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

HANDLE AvSetMmThreadCharacteristicsA(LPCSTR taskName, DWORD* taskIndex)
{
    if (taskName == nullptr || taskIndex == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool known = false;
    // The name is looked up first but judged after the script, so a scripted call is counted, and
    // its error wins, even for an unknown name.
    for (const char* task : kMmTasks)
        known = known || strcasecmp(task, taskName) == 0;
    DWORD error = 0;
    if (Scripted(ShimProcessCall::AvSetMmThreadCharacteristics, &error) && error != 0) {
        SetLastError(error);
        return nullptr;
    }
    if (!known) {
        SetLastError(ERROR_INVALID_TASK_NAME);
        return nullptr;
    }
    pid_t tid = pid_t(syscall(SYS_gettid));
    // -1 is a valid nice value, so errno alone tells it from a failure and has to be cleared
    // first.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, id_t(tid));
    if (nice == -1 && errno != 0)
        nice = 0;
    // One registration per thread, held with the thread (as a task handle
    // stays registered until the thread reverts it or ends).
    if (t_mmTask.magic != kMmTaskMagic)
        t_mmTask = MmTask{kMmTaskMagic, tid, nice};
    *taskIndex = 1;
    // A repeated call returns the same handle and keeps the first previousNice. With nice 0 at
    // first and -5 set since, a second registration still reverts to 0. One revert ends the
    // registration, however often it was asked for.
    return &t_mmTask;
}

HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, DWORD* taskIndex)
{
    if (taskName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AvSetMmThreadCharacteristicsA(ShimProcess_ToUtf8(taskName).c_str(), taskIndex);
}

BOOL AvSetMmThreadPriority(HANDLE task, AVRT_PRIORITY priority)
{
    auto* mm = static_cast<MmTask*>(task);
    // The record is read through the handle, so it must come from AvSetMmThreadCharacteristicsA or
    // its wide form. One already reverted has magic 0 and is refused.
    if (mm == nullptr || mm->magic != kMmTaskMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int nice = 0;
    switch (priority) {
    case AVRT_PRIORITY_VERYLOW: nice = 10; break;
    case AVRT_PRIORITY_LOW: nice = 5; break;
    case AVRT_PRIORITY_NORMAL: nice = 0; break;
    case AVRT_PRIORITY_HIGH: nice = -5; break;
    case AVRT_PRIORITY_CRITICAL: nice = -10; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    DWORD error = 0;
    // In scripted mode the call ends here with either result, so the thread's nice value stays as
    // it was.
    if (Scripted(ShimProcessCall::AvSetMmThreadPriority, &error)) {
        if (error == 0)
            return TRUE;
        SetLastError(error);
        return FALSE;
    }
    if (!SetNice(mm->tid, nice)) {
        // Replaces the code SetNice has just set, so callers see one error for every refused
        // change.
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    return TRUE;
}

BOOL AvRevertMmThreadCharacteristics(HANDLE task)
{
    auto* mm = static_cast<MmTask*>(task);
    if (mm == nullptr || mm->magic != kMmTaskMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Scripted priorities never reached the system, so there is no nice value to put back.
    if (!Shim_ProcessScripted())
        setpriority(PRIO_PROCESS, id_t(mm->tid), mm->previousNice);
    // Makes a second revert fail and lets the thread's next registration record its nice value
    // anew.
    mm->magic = 0;
    return TRUE;
}

UINT timeGetDevCaps(TIMECAPS* caps, UINT size)
{
    if (caps == nullptr || size < sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    // The periods are in milliseconds, so the range runs from 1 ms to 1000 s.
    caps->wPeriodMin = 1;
    caps->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

BOOL SetProcessDPIAware() { return TRUE; }

// The exchange answers the previous mode in the same atomic step, so no change by another thread
// is lost between reading and writing.
UINT SetErrorMode(UINT mode) { return s_errorMode.exchange(mode); }
UINT GetErrorMode() { return s_errorMode.load(); }
