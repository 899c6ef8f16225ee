/*
 * Starts and stops the ZRAL library and supplies the memory, log, mutex and thread functions it
 * calls back into. Audio_Init hands those tables over, then starts the library and sets s_state,
 * which Audio_Guard reads to let front-end calls through or refuse them. Library statuses pass
 * through Audio_CheckResult to a warning or, by way of Audio_ReportError, to a script error. Log
 * lines from other threads wait in a locked queue until Audio_FlushLog runs. Audio_Quit ends the
 * library first, and only then flushes the log and frees the group files.
 */
#include "Files/Sound/Sound_Lifecycle.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Interface.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"
#include "Platform/Platform_Thread.h"
#include "ZRAL/src/ZRAL.h"

namespace {

// Audio_Init sets it to running and Audio_Quit to shut down; a later Audio_Init takes it from shut
// down back to running.
AudioFrontEndState s_state = AUDIO_UNINITIALISED;
bool s_throwOnError = true;
AudioEventPoster s_poster = nullptr;

// The script object of bus 0, a collector root.
class AudioBusStruct : public ZRObjectBase {
public:
    explicit AudioBusStruct(int32_t id) : ZRObjectBase(0, VALUE_UNSET), busId(id)
    {
        EnterCollector(OBJECT_KIND_AUDIO_BUS);
        className = "AudioBus";
    }
    // Can run after Audio_Quit, when the object outlives the library; Audio_BusDestroy then
    // returns without calling ZRAL.
    ~AudioBusStruct() override { Audio_BusDestroy(this); }
    int32_t busId;
};

AudioBusStruct* s_mainBus = nullptr;

// ---- Log lines from library threads ----

constexpr size_t kLogQueueLimit = 256;
// Guards both s_logQueue and s_logDropped, which library threads write and the main thread
// empties.
std::mutex s_logLock;
std::deque<std::pair<int32_t, std::string>> s_logQueue;
uint64_t s_logDropped = 0;

void WriteLogLine(int32_t level, const char* text)
{
    // Levels 2 and 3 are raised as warnings, other levels go to the debug console. The text is
    // passed as an argument to "%s", so a percent sign in it is not read as a format.
    if (level == 2 || level == 3)
        Warning_Report("%s", text);
    else
        g_DebugOutputConsole.Output("%s", text);
}

// ---- Host tables ----

void* AudioHost_Alloc(size_t size) { return MemoryManager_Alloc(size ? size : 1, __FILE__, __LINE__, true); }
void* AudioHost_AllocAligned(size_t alignment, size_t size)
{
    // A request for 0 bytes still asks for 1, but the clear below covers size bytes, so none in
    // that case. A null block goes back to the library unchanged.
    void* block = MemoryManager_AllocAligned(size ? size : 1, alignment, __FILE__, __LINE__);
    if (block)
        std::memset(block, 0, size);
    return block;
}
void AudioHost_Free(void* block) { MemoryManager_Free(block); }

void* AudioHost_MutexCreate() { return Mutex::Create(""); }
void AudioHost_MutexDestroy(void* mutex)
{
    if (!mutex)
        return;
    // Destroyed by hand and then given back to MemoryManager, because the two steps of delete
    // would use the wrong heap.
    static_cast<Mutex*>(mutex)->~Mutex();
    MemoryManager_Free(mutex);
}
void AudioHost_MutexLock(void* mutex) { static_cast<Mutex*>(mutex)->Lock(); }
void AudioHost_MutexUnlock(void* mutex) { static_cast<Mutex*>(mutex)->Unlock(); }
void AudioHost_Sleep(uint32_t milliseconds) { Thread_Sleep(milliseconds); }

// The handle the library holds for a thread. It is built in a MemoryManager block, so
// AudioHost_ThreadJoin must run its destructor itself before freeing the block. termMutex guards
// stop, which one thread sets and another reads.
struct AudioThreadRecord {
    Thread thread;
    bool stop = false;
    bool started = false;
    Mutex* termMutex = nullptr;
};

// Carries the library's routine and argument across to the new thread, whose entry function takes
// a single pointer.
struct AudioThreadStart {
    void (*routine)(void*);
    void* argument;
};

uint64_t AudioHost_ThreadEntry(void* data)
{
    auto* start = static_cast<AudioThreadStart*>(data);
    void (*routine)(void*) = start->routine;
    void* argument = start->argument;
    // The new thread owns the start block. Both fields are copied out first, so the block can go
    // before the routine begins, however long that runs.
    delete start;
    routine(argument);
    return 0;
}

}  // namespace

// ---- State, guard and reporting ----

AudioFrontEndState Audio_GetState() { return s_state; }

bool Audio_Guard(const char* name)
{
    // Tested before the state, since with "-noaudio" the state stays uninitialised and each call
    // would otherwise print the warning.
    if (g_NoAudio)
        return false;
    if (s_state != AUDIO_RUNNING) {
        Warning_Report("Warning: Prevented call into an uninitialised zral from %s\n", name);
        return false;
    }
    return true;
}

int32_t Audio_CheckResult(int32_t status)
{
    switch (status) {
    case ZRAL_OK:
    // An empty result is an ordinary answer: the loop in Audio_FreeGroupData ends on it without a
    // report.
    case ZRAL_NOTHING_PENDING: break;
    case ZRAL_FAILED:
    case ZRAL_UNINITIALISED:
    case ZRAL_NULL_ARGUMENT:
    case ZRAL_NO_SUCH_VOICE: Warning_Report("Error: %s", ZRAL_GetLastError()); break;
    case ZRAL_NOT_ALLOWED:
    case ZRAL_NO_SUCH_INDEX:
    case ZRAL_OUT_OF_RANGE: Audio_ReportError("%s", ZRAL_GetLastError()); break;
    default: Audio_ReportError("Unknown zral error - please report this as a bug!\n"); break;
    }
    return status;
}

void Audio_ReportError(const char* format, ...)
{
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text is already formatted here, so the warning and the script error show the same
    // characters.
    if (!s_throwOnError)
        Warning_Report("Error: %s", text);
    else
        Error_ReportText(text);
}

void Audio_SetThrowOnError(bool on) { s_throwOnError = on; }
bool Audio_GetThrowOnError() { return s_throwOnError; }

ZRObjectBase* AudioBus_GetMain() { return s_mainBus; }

void Audio_BusDestroy(ZRObjectBase* bus)
{
    // The shut-down test must come before the guard, which would print a warning for each bus
    // object destroyed after the library ended.
    if (s_state == AUDIO_SHUT_DOWN || !Audio_Guard("Audio_BusDestroy"))
        return;
    // The kind test makes the cast below valid: only an AudioBusStruct has a busId to read.
    if (!bus || bus == s_mainBus || bus->objectKind != OBJECT_KIND_AUDIO_BUS)
        return;
    Audio_CheckResult(ZRAL_BusFree(static_cast<AudioBusStruct*>(bus)->busId));
}

AudioEventPoster Audio_SetEventPoster(AudioEventPoster poster)
{
    // The previous poster is returned, so a caller can put it back later.
    AudioEventPoster old = s_poster;
    s_poster = poster;
    return old;
}

void Audio_PostEvent(int32_t kind, const AudioEventField* fields, int32_t count)
{
    if (s_poster)
        s_poster(kind, fields, count);
}

// ---- Host functions ----

void AudioHost_Log(int32_t level, const char* text)
{
    if (!text)
        return;
    // Main-thread lines are written at once and do not wait for queued ones, so they can appear
    // ahead of older lines from library threads.
    if (Thread_IsMain()) {
        WriteLogLine(level, text);
        return;
    }
    std::lock_guard<std::mutex> hold(s_logLock);
    if (s_logQueue.size() < kLogQueueLimit)
        s_logQueue.emplace_back(level, text);
    else
        ++s_logDropped;
}

void Audio_FlushLog()
{
    std::deque<std::pair<int32_t, std::string>> lines;
    uint64_t dropped = 0;
    {
        // The queue is swapped out under the lock and written after it is released, so library
        // threads that log do not wait for console output. The drop count is reset in the same
        // step and so belongs to the same batch.
        std::lock_guard<std::mutex> hold(s_logLock);
        lines.swap(s_logQueue);
        dropped = s_logDropped;
        s_logDropped = 0;
    }
    for (const auto& line : lines)
        WriteLogLine(line.first, line.second.c_str());
    if (dropped)
        g_DebugOutputConsole.Output("%llu audio log lines dropped\n", static_cast<unsigned long long>(dropped));
}

void AudioHost_ThreadCreate(void** out, void (*routine)(void*), void* argument)
{
    auto* start = new AudioThreadStart{routine, argument};
    void* block = MemoryManager_Alloc(sizeof(AudioThreadRecord), __FILE__, __LINE__, true);
    auto* record = new (block) AudioThreadRecord;
    // The mutex exists and the handle is stored in out before the thread starts, because the
    // routine may ask AudioHost_ThreadShouldStop through that handle straight away.
    record->termMutex = Mutex::Create("TermMutex");
    *out = record;
    record->started = record->thread.Start(AudioHost_ThreadEntry, start, "", 1);
    // No thread took over the start block, so it is deleted here. The record stays with the
    // library as a handle that AudioHost_ThreadJoin still has to release.
    if (!record->started)
        delete start;
}

void AudioHost_ThreadJoin(void* handle)
{
    auto* record = static_cast<AudioThreadRecord*>(handle);
    if (!record)
        return;
    if (record->started) {
        record->thread.Wake();
        record->termMutex->Lock();
        record->stop = true;
        record->termMutex->Unlock();
        // Waits until the routine has returned; the mutex and the record are destroyed below, and
        // the thread may use both until then.
        record->thread.Join();
    }
    // A thread that never started has nothing to wait for.
    record->thread.Close();
    AudioHost_MutexDestroy(record->termMutex);
    record->~AudioThreadRecord();
    MemoryManager_Free(record);
}

int32_t AudioHost_ThreadShouldStop(void* handle)
{
    auto* record = static_cast<AudioThreadRecord*>(handle);
    // A null handle answers "stop", so a loop that polls this function ends.
    if (!record)
        return 1;
    record->termMutex->Lock();
    bool stop = record->stop;
    record->termMutex->Unlock();
    return stop ? 1 : 0;
}

// ---- Life cycle ----

void Audio_Init()
{
    CallLog_Record("Audio_Init");
    if (g_NoAudio)
        return;
    // The tables go in before ZRAL_Init, so that the library already has the host's memory, files,
    // log, mutexes and threads when it starts.
    const ZRAL_AllocatorFunctions allocator = {AudioHost_Alloc, AudioHost_AllocAligned, AudioHost_Free};
    Audio_CheckResult(ZRAL_SetAllocator(&allocator));
    ZRAL_FileFunctions files = {};
    Audio_CheckResult(ZRAL_GetWideFileTable(&files));
    Audio_CheckResult(ZRAL_SetFileSystem(&files));
    const ZRAL_LogFunctions log = {AudioHost_Log};
    Audio_CheckResult(ZRAL_SetLog(&log));
    const ZRAL_MutexFunctions mutex = {AudioHost_MutexCreate, AudioHost_MutexDestroy, AudioHost_MutexLock,
                                       AudioHost_MutexUnlock};
    Audio_CheckResult(ZRAL_SetMutex(&mutex));
    const ZRAL_ThreadFunctions thread = {AudioHost_ThreadCreate, AudioHost_ThreadJoin, AudioHost_Sleep,
                                         AudioHost_ThreadShouldStop};
    Audio_CheckResult(ZRAL_SetThread(&thread));
    Audio_CheckResult(ZRAL_Init());
    s_state = AUDIO_RUNNING;
    // One main bus for the process: a restart finds it still rooted.
    if (!s_mainBus) {
        s_mainBus = new AudioBusStruct(0);
        GC_AddToRootContainer(s_mainBus);
    }
}

void Audio_Quit()
{
    CallLog_Record("Audio_Quit");
    // A second call after shutdown is silent; a call before the first Audio_Init gets the warning
    // below.
    if (s_state == AUDIO_SHUT_DOWN || g_NoAudio)
        return;
    if (s_state != AUDIO_RUNNING) {
        Warning_Report("Warning: Prevented call into an uninitialised zral from %s\n", "Audio_Quit");
        return;
    }
    Audio_CheckResult(ZRAL_Quit());
    // Flushed after ZRAL_Quit, so lines logged during the shutdown are written too.
    Audio_FlushLog();
    // The library is gone: every group file it held is the front end's again.
    Audio_FreeGroupData(true);
    Audio_ClearVerifiedStreams();
    // From here on, destroyed bus objects leave the library alone.
    s_state = AUDIO_SHUT_DOWN;
}

void Audio_PostSystemStatusEvent()
{
    // Works without the guard, so the event is posted with "-noaudio" as well; the engine is not
    // asked in that case and the status is "unavailable".
    bool available = !g_NoAudio && Audio_EngineIsAvailable();
    const AudioEventField fields[] = {{"event_type", "audio_system_status", 0},
                                      {"status", available ? "available" : "unavailable", 0}};
    Audio_PostEvent(kAudioEventSystem, fields, 2);
}
