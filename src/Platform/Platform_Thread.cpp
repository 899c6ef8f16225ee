#include "Platform/Platform_Thread.h"

#include "Files/Base/Base_Console.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

#include <chrono>

namespace {

// Waits this long or longer count as "no limit" (they would overflow the
// clock's nanoseconds).
constexpr int64_t kUnlimitedWaitMicros = INT64_MAX / 4000;

int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int KernelPriority(int priority)
{
    switch (priority) {
    case 0:
        return THREAD_PRIORITY_BELOW_NORMAL;
    case 1:
        return THREAD_PRIORITY_NORMAL;
    case 2:
        return THREAD_PRIORITY_TIME_CRITICAL;
    default:
        return THREAD_PRIORITY_ERROR_RETURN;  // leave the default
    }
}

}  // namespace

uint64_t Thread_Entry(void* argument)
{
    auto* thread = static_cast<Thread*>(argument);
    void* routineArgument = thread->passSelf ? thread : thread->userData;
    uint64_t result = thread->routine(routineArgument);
    thread->running.store(0, std::memory_order_release);
    return result;
}

bool Thread::Start(ThreadRoutine threadRoutine, void* data, const char* name, int priority)
{
    if (threadRoutine == nullptr || running.load(std::memory_order_acquire) != 0) {
        lastError = ERROR_INVALID_PARAMETER;  // one thread per record at a time
        return false;
    }
    if (handle != nullptr) {  // a finished earlier run
        CloseHandle(handle);
        handle = nullptr;
    }
    userData = data;
    routine = threadRoutine;
    if (wait == nullptr) {
        wait = static_cast<ThreadWaitRecord*>(MEM_ALLOC(sizeof(ThreadWaitRecord)));
        if (wait == nullptr) {
            lastError = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        InitializeCriticalSection(&wait->section);
        InitializeConditionVariable(&wait->condition);
        wait->holders = 0;
    }
    running.store(1, std::memory_order_release);

    // No id is asked for, and normal is the level every new thread starts
    // at: the start is not waited for (a busy machine may take a while to
    // run the new thread).
    handle = CreateThread(nullptr, 0, Thread_Entry, this, 0, nullptr);
    if (handle == nullptr) {
        lastError = GetLastError();
        running.store(0, std::memory_order_release);
        return false;
    }

    int level = KernelPriority(priority);
    if (level != THREAD_PRIORITY_ERROR_RETURN && level != THREAD_PRIORITY_NORMAL && !SetThreadPriority(handle, level)) {
        // The thread runs at whatever the system allowed; never fatal.
        g_DebugOutputConsole.Output("Failed to set priority %d of thread \"%s\" (error %u)\n", priority,
                                    name != nullptr ? name : "", static_cast<unsigned>(GetLastError()));
    }
    return true;
}

void Thread::Lock()
{
    EnterCriticalSection(&wait->section);
    ++wait->holders;
}

void Thread::Unlock()
{
    --wait->holders;
    LeaveCriticalSection(&wait->section);
}

int Thread::Wait(int64_t microseconds)
{
    if (wait == nullptr)
        return -1;
    Lock();
    while (wait->holders > 1)
        Unlock();
    waiting = 1;

    // Wake clears `waiting` under the lock, so it alone tells a real wake
    // from a spurious return of the condition variable.
    int result = 0;
    if (microseconds < 0 || microseconds >= kUnlimitedWaitMicros) {
        while (waiting != 0) {
            if (!Shim_SleepConditionVariableCSMicro(&wait->condition, &wait->section, -1)) {
                result = -1;
                break;
            }
        }
    } else {
        const int64_t deadline = SteadyNowNs() + microseconds * 1000;
        while (waiting != 0) {
            int64_t leftNs = deadline - SteadyNowNs();
            if (leftNs <= 0) {
                result = 1;
                break;
            }
            if (!Shim_SleepConditionVariableCSMicro(&wait->condition, &wait->section, (leftNs + 999) / 1000) &&
                GetLastError() != ERROR_TIMEOUT) {
                result = -1;
                break;
            }
        }
    }

    waiting = 0;
    Unlock();
    return result;
}

void Thread::Wake()
{
    if (wait == nullptr)
        return;
    Lock();
    if (waiting != 0) {
        WakeConditionVariable(&wait->condition);
        waiting = 0;
    }
    Unlock();
}

void Thread::RequestStop()
{
    // The flag first: a thread woken before it is set could check it, find
    // it clear and go back to a long wait.
    if (termMutex != nullptr) {
        termMutex->Lock();
        stopRequested = 1;
        termMutex->Unlock();
    } else if (wait != nullptr) {
        Lock();
        stopRequested = 1;
        Unlock();
    } else {
        stopRequested = 1;
    }
    Wake();
}

bool Thread::Join()
{
    if (handle == nullptr)
        return false;
    return WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0;
}

void Thread::Close()
{
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
    if (wait != nullptr) {
        DeleteCriticalSection(&wait->section);
        MEM_FREE(wait);
        wait = nullptr;
    }
}

uint32_t Thread_HardwareConcurrency() { return Shim_GetHardwareConcurrency(); }

void Thread_Sleep(uint32_t milliseconds) { Sleep(milliseconds); }

thread_local uint32_t g_mainThreadTag = 0;

void Thread_SetMain() { g_mainThreadTag = kMainThreadTag; }
