// The audio front end's core: its state and guard, start and end of the
// audio library with the host tables the runner hands it, status
// reporting, and the async events it posts. Main thread only, except the
// host functions, which the library calls from its threads too.
#pragma once

#include <cstdint>

class ZRObjectBase;

enum AudioFrontEndState : int32_t {
    AUDIO_UNINITIALISED = 0,
    AUDIO_RUNNING = 1,
    AUDIO_SHUT_DOWN = 2,
};
AudioFrontEndState Audio_GetState();

// Installs the host tables, starts the library and creates the main bus.
// Nothing with "-noaudio".
void Audio_Init();
// The audio service of playing sequences (Sequence_Instance.h); start-up
// installs it with the world hooks.
void Sound_InstallSequenceService();
void Audio_Quit();
// Event 75: whether the audio system is available.
void Audio_PostSystemStatusEvent();

// The guard: false (silently with "-noaudio", else after the warning naming
// the function) unless the library is running.
bool Audio_Guard(const char* name);
// The guard at the top of a front-end function: refused, it returns refusal.
#define AUDIO_GUARD(name, refusal) \
    if (!Audio_Guard(#name))       \
        return refusal;

// Reports a library status: 0 and 8 silent; 1, 2, 3 and 6 "Error: %s"
// warnings; 4, 5 and 7 through Audio_ReportError; others as unknown.
// Returns the status.
int32_t Audio_CheckResult(int32_t status);
// A script error while the throw-on-error flag is set, else an "Error: "
// warning. The text is cut at 1023 bytes.
void Audio_ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While set (the default) the audio errors that can be script errors are
// raised as script errors; otherwise they are warnings. The option chunk
// clears it with its bit 33.
void Audio_SetThrowOnError(bool on);
bool Audio_GetThrowOnError();

// The main audio bus object (`audio_bus_main`), a collector root; null
// before the first Audio_Init.
ZRObjectBase* AudioBus_GetMain();
// Frees the library bus of a bus struct other than the main bus. Guarded,
// but silent once audio has shut down (structs die after the library).
void Audio_BusDestroy(ZRObjectBase* bus);

// ---- Async events ----
// One payload entry: a text when text is set, else the number.
struct AudioEventField {
    const char* key;
    const char* text;
    double value;
};
// Builds the payload map and posts the event. Installed at start-up by the
// module that owns the maps; until then events are dropped.
using AudioEventPoster = void (*)(int32_t kind, const AudioEventField* fields, int32_t count);
AudioEventPoster Audio_SetEventPoster(AudioEventPoster poster);
void Audio_PostEvent(int32_t kind, const AudioEventField* fields, int32_t count);

constexpr int32_t kAudioEventGroupLoaded = 72;
constexpr int32_t kAudioEventRecording = 73;
constexpr int32_t kAudioEventQueueBuffer = 74;
constexpr int32_t kAudioEventSystem = 75;
constexpr int32_t kAudioEventVoiceEnded = 80;

// ---- Host functions handed to the library ----
// Lines logged off the main thread wait here (at most 256, then one line
// counting the dropped ones) and are written by Audio_FlushLog, which the
// tick runs: the warning path reads the main thread's script state.
void Audio_FlushLog();
void AudioHost_Log(int32_t level, const char* text);
void AudioHost_ThreadCreate(void** thread, void (*routine)(void*), void* argument);
void AudioHost_ThreadJoin(void* thread);
int32_t AudioHost_ThreadShouldStop(void* thread);
