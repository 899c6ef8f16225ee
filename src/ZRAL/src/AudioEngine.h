// The engine context: the library-wide owner of the voice count, the
// buffer-queue pool, the file service, the decoder workers, the sync-group
// table and the debug snapshot of the last mixed block. One exists, reached
// through AudioEngine_Get; the main thread writes its fields, the mixing
// thread reaches only the snapshot and the debug flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ZRAL/src/AudioBuffer.h"

class AudioFileService;
class BufferQueuePool;
class DecoderManager;
class SyncGroup;

// Two blocks: the writer fills the front one, a reader holds the other.
// While a reader holds its block the front does not flip, so the writer
// keeps overwriting the same block and the reader's stays intact.
class SnapshotDoubleBuffer {
public:
    SnapshotDoubleBuffer();
    ~SnapshotDoubleBuffer();
    SnapshotDoubleBuffer(const SnapshotDoubleBuffer&) = delete;
    SnapshotDoubleBuffer& operator=(const SnapshotDoubleBuffer&) = delete;

    // The most recently completed block, held until Release.
    const AudioBuffer& Acquire();
    void Release();
    // Mixing thread: copies the block into the front buffer, then flips
    // when no reader holds one.
    void Publish(const AudioBuffer& block);

private:
    AudioBuffer m_buffers[2];
    void* m_lock;
    int32_t m_reader = -1;
    int32_t m_front = 0;
};

struct AudioEngine {
    uint64_t voiceCount = 128;
    BufferQueuePool* pool = nullptr;
    AudioFileService* fileService = nullptr;
    DecoderManager* decoder = nullptr;
    std::vector<SyncGroup*> syncGroups;  // empty slots are reused
    std::atomic<int32_t> state{0};       // 0 created or stopped, 2 started
    SnapshotDoubleBuffer snapshot;
    std::atomic<int32_t> debugFlag{0};   // non-zero: the mixer publishes every block
};

// Whether the decoder workers run threads (1, this system's setting) or are
// stepped by ZRAL_SubTick (0, for tests); read when the engine starts.
// Owner ZRAL; written there, and by tests through its setter.
extern int32_t g_AudioThreadedDecoding;
inline void ZRAL_SetThreadedDecoding(int32_t on) { g_AudioThreadedDecoding = on; }

AudioEngine* AudioEngine_Get();
// False when the engine exists already.
bool AudioEngine_Create();
void AudioEngine_Destroy();
bool AudioEngine_Start();
void AudioEngine_Stop();
bool AudioEngine_IsStarted();
void AudioEngine_SetNumVoices(uint64_t voices);

int32_t AudioEngine_CreateSyncGroup(int32_t loop);
bool AudioEngine_FreeSyncGroup(int32_t index);
SyncGroup* AudioEngine_GetSyncGroup(int32_t index);
void AudioEngine_UpdateSyncGroups();

// From the mixing thread, after each output block.
void AudioEngine_PublishDebugBlock(const AudioBuffer& block);
