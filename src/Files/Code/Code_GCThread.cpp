// The sweep thread ("GC Thread") and the hand-over between it, the
// collector and the main thread.
//
//   collector (main)   detaches the unreachable objects, fills the hand-over
//                      list, publishes its count, request + 1 (release)
//   sweep thread       sees done < request (acquire): deletes the holders of
//                      the previous cycle, frees the objects, done + 1 (release)
//   main thread        sees done == request (acquire): GC_DrainDeferred
//                      releases the strings and arrays handed back and
//                      returns the pooled objects and variable slots
//
// The two counters are the only synchronisation: while done is below request
// the main thread leaves the hand-over list and the release context alone,
// and the thread touches them only between seeing a request and counting it
// done.
#include "Files/Code/Code_GC.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"

#include <atomic>
#include <new>
#include <thread>

GCReleaseContext g_GCReleaseContext = {};
double g_GCSweepSleepFactor = 0.7;
double g_GCSweepSleepRise = 0.02;

namespace {

constexpr int64_t kLongestSleepAhead = 40000;  // microseconds

struct PooledList {
    ZRObjectBase* head;
    ZRObjectBase* tail;
};

// Hand-over list: filled by the collector, read by the thread up to the
// published count.
ZRObjectBase** s_handOver = nullptr;
int32_t s_handOverCapacity = 0;
int32_t s_handOverCount = 0;
int32_t s_handOverPublished = 0;

std::atomic<uint32_t> s_request{0};
std::atomic<uint32_t> s_done{0};
// Pooled objects freed on the thread, per kind, waiting for the drain.
PooledList s_pendingPooled[OBJECT_KIND_COUNT] = {};
std::atomic<int64_t> s_workTime{0};
// The frame rate the thread paces itself by, published by the main thread
// (the frame clock's rate is not safe to read from another thread).
std::atomic<int32_t> s_fps{30};

Thread* s_thread = nullptr;

// Both loads acquire: the thread must see the hand-over the collector
// published, the main thread what the thread did before counting it done.
bool WorkPending()
{
    return s_done.load(std::memory_order_acquire) != s_request.load(std::memory_order_acquire);
}

bool StopRequested(Thread* thread)
{
    MutexGuard guard(thread->termMutex);
    return thread->stopRequested != 0;
}

// Holders whose deferred elements the main thread has released by now;
// a null or malformed entry is reported and left alone.
void DeleteArrayHolders(GCReleaseContext& context)
{
    for (int32_t i = context.arrayHolderCount - 1; i >= 0; --i) {
        GCArrayThing* holder = context.arrayHolders[i];
        if (!holder) {
            g_OutputConsole.Output("NULL array found in free list\n");
            continue;
        }
        if (!holder->record) {
            g_OutputConsole.Output("Array in free list is malformed\n");
            continue;
        }
        delete holder;
    }
    context.arrayHolderCount = 0;
}

void RunWorkCycle()
{
    GCReleaseContext& context = g_GCReleaseContext;
    DeleteArrayHolders(context);
    const int32_t count = s_handOverPublished;
    for (int32_t i = 0; i < count; ++i)
        ZRObjectBase::FreeOnSweepThread(s_handOver[i], false, &context);
    s_done.fetch_add(1, std::memory_order_release);
}

uint64_t SweepThreadMain(void* argument)
{
    auto* thread = static_cast<Thread*>(argument);
    bool first = true;
    int64_t previous = 0;
    double sleep = 0.0;  // microseconds
    while (!StopRequested(thread)) {
        const int64_t t = Timing_GetMicroseconds();
        const bool pending = WorkPending();
        bool hasDeadline = false;
        int64_t deadline = 0;
        if (!first) {
            int32_t fps = s_fps.load(std::memory_order_relaxed);
            if (fps < 2)
                fps = 1;
            const int64_t period = 1000000 / fps;
            int64_t d = pending ? t - previous : period;
            if (d > period)
                d = period;
            if (d > kLongestSleepAhead)
                d = kLongestSleepAhead;
            deadline = t + d;
            hasDeadline = true;
        }
        if (pending)
            RunWorkCycle();
        if (hasDeadline) {
            s_workTime.store(Timing_GetMicroseconds() - t, std::memory_order_relaxed);
            if (sleep >= 1.0)
                Timing_SleepFor(static_cast<int64_t>(sleep), false);
            const double left = static_cast<double>(deadline - Timing_GetMicroseconds());
            const double x = left * g_GCSweepSleepFactor;
            sleep = x < sleep ? x : sleep + (left - sleep) * g_GCSweepSleepRise;
            if (sleep < 0.0)
                sleep = 0.0;
        }
        previous = t;
        first = false;
    }
    return 0;
}

void UnsetAndReturn(RValue* value, uint8_t returnSlot, GCReleaseContext& context)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNSET;
    if (returnSlot)
        VarSlotPool_Free(value, &context.pendingSlots);
}

}  // namespace

// ---- Collector side ----

void GC_HandOverObject(ZRObjectBase* object)
{
    if (s_handOverCount == s_handOverCapacity) {
        const int32_t capacity = s_handOverCapacity ? s_handOverCapacity * 2 : 1;
        void* grown = MemoryManager_Realloc(s_handOver, sizeof(ZRObjectBase*) * static_cast<uint64_t>(capacity),
                                            __FILE__, __LINE__, false);
        if (!grown) {
            // Reported by the manager; the object is detached already and
            // is freed here instead.
            object->Destroy(false);
            return;
        }
        s_handOver = static_cast<ZRObjectBase**>(grown);
        s_handOverCapacity = capacity;
    }
    s_handOver[s_handOverCount++] = object;
}

void GC_PublishHandOver()
{
    // Holders of the previous cycle wait for a work cycle even when this
    // collection freed nothing.
    if (s_handOverCount == 0 && g_GCReleaseContext.arrayHolderCount == 0) {
        s_workTime.store(0, std::memory_order_relaxed);
        return;
    }
    s_handOverPublished = s_handOverCount;
    const double fps = g_MainFrameClock.GetFps();
    s_fps.store(fps >= 1.0 && fps < 2.0e9 ? static_cast<int32_t>(fps) : 1, std::memory_order_relaxed);
    s_request.fetch_add(1, std::memory_order_release);
}

// ---- Thread ----

void GC_StartThread()
{
    if (s_thread)
        return;
    auto* thread = static_cast<Thread*>(MemoryManager_Alloc(sizeof(Thread), __FILE__, __LINE__, true));
    if (!thread)
        return;  // reported by the manager; objects are then freed on the main thread
    new (thread) Thread();
    thread->termMutex = Mutex::Create("TermMutex");
    thread->passSelf = 1;
    s_thread = thread;
    const double fps = g_MainFrameClock.GetFps();
    s_fps.store(fps >= 1.0 && fps < 2.0e9 ? static_cast<int32_t>(fps) : 1, std::memory_order_relaxed);
    if (!thread->Start(SweepThreadMain, nullptr, "GC Thread", 1)) {
        GC_StopThread();
        return;
    }
}

void GC_StopThread()
{
    Thread* thread = s_thread;
    if (!thread)
        return;
    if (thread->running.load(std::memory_order_acquire)) {
        GC_WaitForSweep();
        GC_DrainDeferred();
        thread->RequestStop();
        thread->Join();
    }
    s_thread = nullptr;
    // No thread is left to delete the last cycle's holders; their elements
    // were drained above.
    DeleteArrayHolders(g_GCReleaseContext);
    thread->Close();
    if (thread->termMutex) {
        thread->termMutex->~Mutex();
        MemoryManager_Free(thread->termMutex);
    }
    thread->~Thread();
    MemoryManager_Free(thread);
}

bool GC_SweepThreadRunning() { return s_thread && s_thread->running.load(std::memory_order_acquire); }

bool GC_SweepIdle() { return !WorkPending(); }

void GC_WaitForSweep()
{
    while (WorkPending()) {
        if (!GC_SweepThreadRunning()) {
            // The thread died with work outstanding: finish it here rather
            // than spin forever.
            RunWorkCycle();
            break;
        }
        std::this_thread::yield();
    }
}

int64_t GC_GetSweepWorkTime() { return s_workTime.load(std::memory_order_relaxed); }

void ZRObjectBase::FreeOnSweepThread(ZRObjectBase* object, bool keepMap, GCReleaseContext* context)
{
    const int32_t kind = object->objectKind;
    object->FreeOnThread(keepMap, context);
    if (!ObjectKind_IsPooled(kind))
        return;  // deleted itself
    // As Destroy leaves a pooled object on the main thread.
    object->className = nullptr;
    object->protoObject = nullptr;
    object->objectFlags = OBJECT_FLAG_EXTENSIBLE;
    object->gcGeneration = 0;
    PooledList& list = s_pendingPooled[kind];
    object->poolNext = list.head;
    object->poolPrev = nullptr;
    if (list.head)
        list.head->poolPrev = object;
    else
        list.tail = object;
    list.head = object;
}

// ---- Main thread ----

void GC_DrainDeferred()
{
    if (WorkPending())
        GC_WaitForSweep();
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        PooledList& list = s_pendingPooled[kind];
        if (!list.head)
            continue;
        ZRObjectBase*& head = g_ObjectPools[kind];
        list.tail->poolNext = head;
        if (head)
            head->poolPrev = list.tail;
        head = list.head;
        list.head = list.tail = nullptr;
    }
    GCReleaseContext& context = g_GCReleaseContext;
    for (int32_t i = context.deferredCount - 1; i >= 0; --i) {
        RValue* value = context.deferredValues[i];
        switch (value->kind & KIND_MASK) {
        case VALUE_ARRAY:
            // The record itself goes with its holder.
            if (CopyOnWriteArrays && value->arr)
                --value->arr->references;
            break;
        case VALUE_STRING:
            Value_Release(value);
            break;
        default:
            g_OutputConsole.Output("Invalid rval found in decref list\n");
            break;
        }
        UnsetAndReturn(value, context.deferredReturnSlot[i], context);
    }
    context.deferredCount = 0;
    VarSlotPool_Splice(&context.pendingSlots);
    s_handOverCount = 0;
    s_handOverPublished = 0;
}

void GC_DeleteDrainedHolders()
{
    if (g_GCReleaseContext.arrayHolderCount > 0 && !WorkPending())
        DeleteArrayHolders(g_GCReleaseContext);
}

void GC_ReleaseHandOver()
{
    MemoryManager_Free(s_handOver);
    s_handOver = nullptr;
    s_handOverCapacity = s_handOverCount = s_handOverPublished = 0;
}
