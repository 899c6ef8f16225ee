// Failure texts, the log, the AL error check and the host tables with their
// defaults.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/AL.h"

namespace {

// Keeps the library's link to its host: failure texts, log output, and the allocator, file, mutex
// and thread calls. Each group of calls goes through a function table that starts with the
// defaults here and can be replaced as a whole by its setter; passing null restores the defaults.
// The ZRAL_ wrappers at the end forward to whichever table is installed, so memory, files, mutexes
// and threads must be released through the table that made them. This size bounds both the
// last-error text and a log message, terminator included.
constexpr size_t kTextSize = 1024;

// Per thread, so that a worker's failure never lands in the main thread's text.
thread_local char t_lastError[kTextSize];

// ---- Default host functions ----

void* Default_Allocate(size_t size) { return std::calloc(size ? size : 1, 1); }
// The alignment is ignored: calloc's is enough for the library's floats.
void* Default_AllocateAligned(size_t, size_t size) { return std::calloc(size ? size : 1, 1); }
// One function serves both allocators above, since each returns a plain calloc block.
void Default_Free(void* block) { std::free(block); }

// Opens at once and calls one of the two callbacks before returning, passing its result on. The
// opened file belongs to the callback's side, which must close it; a null path counts as a failure
// to open.
void* Default_Open(const char* path, void* context, void* (*onOpened)(void*, void*), void* (*onFailed)(void*))
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    return file ? onOpened(file, context) : onFailed(context);
}
int32_t Default_Close(void* file) { return std::fclose(static_cast<FILE*>(file)); }
// Returns whole items, not bytes: with size 4 and 10 bytes left in the file, the result is 2.
size_t Default_Read(void* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}
// Returns 0 on success, unlike Default_Tell, which gives the position, or -1 on failure.
int32_t Default_Seek(void* file, int64_t offset, int32_t origin)
{
    return fseeko(static_cast<FILE*>(file), off_t(offset), origin);
}
int64_t Default_Tell(void* file) { return int64_t(ftello(static_cast<FILE*>(file))); }

void Default_Log(int32_t, const char* text) { std::printf("%s", text); }

// Recursive, so a thread that holds the mutex may lock it again; it must then unlock it as many
// times.
void* Default_MutexCreate() { return new std::recursive_mutex; }
void Default_MutexDestroy(void* mutex) { delete static_cast<std::recursive_mutex*>(mutex); }
// Throws the system error when the lock cannot be taken.
void Default_MutexLock(void* mutex) { static_cast<std::recursive_mutex*>(mutex)->lock(); }
void Default_MutexUnlock(void* mutex) { static_cast<std::recursive_mutex*>(mutex)->unlock(); }

struct DefaultThread {
    std::thread native;
    // Kept beside the thread object so that Default_ThreadJoin can recognise a thread trying to
    // join itself.
    std::thread::id id;
    // Atomic because the routine polls it while another thread sets it.
    std::atomic<bool> stop{false};
};

void Default_ThreadCreate(void** out, void (*routine)(void*), void* argument)
{
    auto* thread = new DefaultThread;
    // Written before the thread starts, so the routine may ask at once.
    *out = thread;
    thread->native = std::thread(routine, argument);
    thread->id = thread->native.get_id();
}

void Default_ThreadJoin(void* handle)
{
    auto* thread = static_cast<DefaultThread*>(handle);
    if (!thread)
        return;
    // Joining also asks the routine to stop, and the flag must be set before the wait or a routine
    // that loops until told to stop would never end.
    thread->stop.exchange(true);
    // A thread waiting for itself would never return, so this throws instead.
    if (std::this_thread::get_id() == thread->id)
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    if (!thread->native.joinable())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    thread->native.join();
    // The handle is dead after a successful join and must not be used again, not even to ask
    // whether to stop.
    delete thread;
}

void Default_ThreadSleep(uint32_t milliseconds)
{
    using Clock = std::chrono::high_resolution_clock;
    // A fixed end time rather than a remaining duration, so waking early and sleeping again does
    // not lengthen the total. Zero milliseconds returns without sleeping.
    auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < until)
        std::this_thread::sleep_until(until);
}

int32_t Default_ThreadShouldStop(void* handle)
{
    auto* thread = static_cast<DefaultThread*>(handle);
    // A null handle reads as not asked to stop.
    return thread && thread->stop.load() ? 1 : 0;
}

constexpr ZRAL_AllocatorFunctions kDefaultAllocator = {Default_Allocate, Default_AllocateAligned, Default_Free};
constexpr ZRAL_FileFunctions kDefaultFiles = {Default_Open, Default_Close, Default_Read, Default_Seek, Default_Tell};
constexpr ZRAL_MutexFunctions kDefaultMutex = {Default_MutexCreate, Default_MutexDestroy, Default_MutexLock,
                                               Default_MutexUnlock};
constexpr ZRAL_ThreadFunctions kDefaultThread = {Default_ThreadCreate, Default_ThreadJoin, Default_ThreadSleep,
                                                 Default_ThreadShouldStop};

// Installed before the library starts its threads (host tables are set
// first), so they are read without a lock. The log alone may be replaced
// while threads log, so it is one atomic pointer.
ZRAL_AllocatorFunctions s_allocator = kDefaultAllocator;
ZRAL_FileFunctions s_files = kDefaultFiles;
ZRAL_MutexFunctions s_mutex = kDefaultMutex;
ZRAL_ThreadFunctions s_thread = kDefaultThread;
std::atomic<void (*)(int32_t, const char*)> s_log{Default_Log};

ZRAL_Status Vfail(ZRAL_Status code, const char* format, va_list args)
{
    // Longer text is cut to 1023 bytes. The previous failure's text is overwritten.
    std::vsnprintf(t_lastError, kTextSize, format, args);
    return code;
}

}  // namespace

ZRAL_Status ZRAL_Fail(ZRAL_Status code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Vfail(code, format, args);
    va_end(args);
    // Handing the code back lets a caller report and leave in a single return statement.
    return code;
}

void ZRAL_Log(int32_t level, const char* format, ...)
{
    // The buffer is local to the call, so threads logging at the same time do not mix their text.
    char text[kTextSize] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The pointer is loaded once, so the function tested is the one called even if ZRAL_SetLog
    // swaps it in between. The text is valid only during the call.
    if (auto log = s_log.load(std::memory_order_acquire))
        log(level, text);
}

int32_t CheckALError(const char* step, const char* file, const char* function, int line)
{
    // The error is taken even when the caller ignores the result, so that it is not blamed on a
    // later step.
    int32_t error = AL_TakeError();
    if (error != AL_NO_ERROR)
        ZRAL_Log(ZRAL_LOG_ERROR,
                 "OpenAL Error: %d (%s)\n    After: %s\n    In file: %s\n    In function: %s\n    On line: %d\n", error,
                 AL_GetErrorName(error), step, file, function, line);
    return error;
}

// Empty until the calling thread has its first failure. Success does not clear it, so it means
// something only after a failing status, and the next failure overwrites the same buffer.
const char* ZRAL_GetLastError() { return t_lastError; }

// ---- Setters ----

ZRAL_Status ZRAL_SetAllocator(const ZRAL_AllocatorFunctions* table)
{
    if (!table) {
        s_allocator = kDefaultAllocator;
        return ZRAL_OK;
    }
    // A table is accepted complete or not at all; on refusal the installed one stays in use. The
    // other setters follow the same rule.
    if (!table->allocate || !table->allocateAligned || !table->free)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "Required allocator function was not supplied\n");
    // The table is copied, so the host need not keep its own. Blocks allocated before the change
    // would be released by the new free function.
    s_allocator = *table;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_SetFileSystem(const ZRAL_FileFunctions* table)
{
    if (!table) {
        s_files = kDefaultFiles;
        return ZRAL_OK;
    }
    if (!table->open || !table->close || !table->read || !table->seek || !table->tell)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "Required filesystem function was not supplied\n");
    // A file opened through the previous table would from here on be read and closed by the new
    // one, so no file should be open across the change.
    s_files = *table;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_SetLog(const ZRAL_LogFunctions* table)
{
    if (!table) {
        s_log.store(Default_Log, std::memory_order_release);
        return ZRAL_OK;
    }
    if (!table->log)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "Required logging function was not supplied\n");
    // Release pairs with the acquire load in ZRAL_Log, so a thread that sees the new function also
    // sees what the host wrote before installing it.
    s_log.store(table->log, std::memory_order_release);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_SetMutex(const ZRAL_MutexFunctions* table)
{
    if (!table) {
        s_mutex = kDefaultMutex;
        return ZRAL_OK;
    }
    if (!table->create || !table->destroy || !table->lock || !table->unlock)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "Required mutex function was not supplied\n");
    // Mutexes that already exist would be passed to the new functions, so this belongs before the
    // first one is created.
    s_mutex = *table;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_SetThread(const ZRAL_ThreadFunctions* table)
{
    if (!table) {
        s_thread = kDefaultThread;
        return ZRAL_OK;
    }
    if (!table->create || !table->join || !table->sleep || !table->shouldStop)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "Required thread function was not supplied\n");
    s_thread = *table;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_GetWideFileTable(ZRAL_FileFunctions* table)
{
    // What is copied out below is the default table, even when ZRAL_SetFileSystem has installed
    // another.
    if (!table)
        return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    // Here paths are UTF-8 bytes that fopen takes as they are: no UTF-16 step.
    *table = kDefaultFiles;
    return ZRAL_OK;
}

// ---- Host calls for the library ----

void* ZRAL_Allocate(size_t size) { return s_allocator.allocate(size); }
void ZRAL_FreeBlock(void* block)
{
    // Null stops here, so a host's free function need not handle it.
    if (block)
        s_allocator.free(block);
}
// A reference to the live table, not a copy: a later ZRAL_SetFileSystem shows through it.
const ZRAL_FileFunctions& ZRAL_Files() { return s_files; }
void* ZRAL_MutexCreate() { return s_mutex.create(); }
void ZRAL_MutexDestroy(void* mutex)
{
    if (mutex)
        s_mutex.destroy(mutex);
}
// Unlike ZRAL_MutexDestroy, locking passes null straight on, so the mutex must exist.
void ZRAL_MutexLock(void* mutex) { s_mutex.lock(mutex); }
void ZRAL_MutexUnlock(void* mutex) { s_mutex.unlock(mutex); }
void ZRAL_ThreadCreate(void** thread, void (*routine)(void*), void* argument) { s_thread.create(thread, routine, argument); }
void ZRAL_ThreadJoin(void* thread) { s_thread.join(thread); }
void ZRAL_ThreadSleep(uint32_t milliseconds) { s_thread.sleep(milliseconds); }
// Any non-zero answer from the host counts as a request to stop.
bool ZRAL_ThreadShouldStop(void* thread) { return s_thread.shouldStop(thread) != 0; }
