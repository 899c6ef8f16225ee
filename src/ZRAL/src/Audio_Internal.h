// What the library's own files share: failure and log texts, the AL error
// check, the host tables and the library-wide state. Not for the front end.
#pragma once

#include <atomic>
#include <cstdint>

#include "ZRAL/src/ZRAL.h"

// ---- Failures and logging ----
// The last-error text, the log buffer and the last AL error are kept per
// thread: loader, decoder and mixing threads fail and log beside the main
// thread, and each must see its own failure rather than another's.

// Formats into the calling thread's 1024-byte last-error text (cut at 1023
// bytes, always terminated) and returns the code. Does not log.
ZRAL_Status ZRAL_Fail(ZRAL_Status code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a zeroed 1024-byte buffer and hands (level, text) to the log.
void ZRAL_Log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Takes the AL error; when there was one, logs it with its name, the step,
// the file, the function and the line. Returns the error.
int32_t CheckALError(const char* step, const char* file, const char* function, int line);
#define ZRAL_CHECK_AL(step, function) CheckALError((step), __FILE__, (function), __LINE__)

// ---- Host tables ----
void* ZRAL_Allocate(size_t size);
void ZRAL_FreeBlock(void* block);
const ZRAL_FileFunctions& ZRAL_Files();
void* ZRAL_MutexCreate();
void ZRAL_MutexDestroy(void* mutex);
void ZRAL_MutexLock(void* mutex);
void ZRAL_MutexUnlock(void* mutex);
void ZRAL_ThreadCreate(void** thread, void (*routine)(void*), void* argument);
void ZRAL_ThreadJoin(void* thread);
void ZRAL_ThreadSleep(uint32_t milliseconds);
bool ZRAL_ThreadShouldStop(void* thread);

// Holds a host mutex for a scope.
class ZRAL_Hold {
public:
    explicit ZRAL_Hold(void* mutex) : m_mutex(mutex) { ZRAL_MutexLock(m_mutex); }
    ~ZRAL_Hold() { ZRAL_MutexUnlock(m_mutex); }
    ZRAL_Hold(const ZRAL_Hold&) = delete;
    ZRAL_Hold& operator=(const ZRAL_Hold&) = delete;

private:
    void* m_mutex;
};

// ---- Library-wide state ----
// The steady-clock time of the last tick, in nanoseconds; sources that start
// playing take it as their start time.
// Owner ZRAL; written only there.
extern std::atomic<int64_t> g_ZRALTimeStamp;
// The falloff model of later voices' sources, 0..8.
extern int32_t g_ZRALFalloffModel;
// The library's settings as at start: threaded decoding, listener mask 1,
// falloff model 0; with no engine running, the mix clock and the time stamp
// at zero too. A running engine, its sources and assets stay.
void ZRAL_ResetState();
// The AL source of a voice slot, or 0 when there is no such slot (or no
// voice sources at all).
int32_t Audio_SourceNameOfSlot(int32_t slot);
// The AL distance model for a falloff model, or -1 (logged) for one outside 0..8.
int32_t Audio_DistanceModelFor(int32_t model);

// ---- File facade for the stream decoders ----
// open is asynchronous through the engine's file service: onDone(stream,
// file) comes once the file is open (file set) or has failed (file null).
// Without the engine or its service onDone comes at once with no file, read
// answers 0, and close, seek and tell -1.
void AudioFile_Open(const char* path, void* stream, void* context, void (*onDone)(void* stream, void* context, void* file));
int32_t AudioFile_Close(void* file);
size_t AudioFile_Read(void* buffer, size_t size, size_t count, void* file);
int32_t AudioFile_Seek(void* file, int64_t offset, int32_t origin);
int64_t AudioFile_Tell(void* file);
