/*
 * Owns the engine context and runs its life: create, start, stop, destroy. Creation only makes the
 * object; starting gives it a pool, a file service and a decoder, and stopping removes those three
 * but keeps the sync groups. The engine pointer is atomic because the mixing thread reads it too.
 * That thread hands over finished blocks through a double buffer, whose lock covers only the
 * indices and not the copying.
 */
#include "ZRAL/src/AudioEngine.h"

#include <cstring>

#include "ZRAL/src/AudioFileService.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/DecoderManager.h"
#include "ZRAL/src/SyncGroup.h"

namespace {

// The mixing thread reads it while the main thread creates and destroys it.
std::atomic<AudioEngine*> s_engine{nullptr};

}  // namespace

SnapshotDoubleBuffer::SnapshotDoubleBuffer() : m_lock(ZRAL_MutexCreate()) {}

SnapshotDoubleBuffer::~SnapshotDoubleBuffer() { ZRAL_MutexDestroy(m_lock); }

// The lock covers only the choice of block; the reference stays usable afterwards because m_reader
// stops the flip. There is one reader mark, so one reader at a time.
const AudioBuffer& SnapshotDoubleBuffer::Acquire()
{
    ZRAL_Hold hold(m_lock);
    m_reader = m_front ^ 1;
    return m_buffers[m_reader];
}

void SnapshotDoubleBuffer::Release()
{
    ZRAL_Hold hold(m_lock);
    m_reader = -1;
}

// Example: front is 0 and a reader holds 1. Further blocks overwrite 0 until Release; the next one
// is written to 0 and flips the front to 1, so the next Acquire returns block 0.
void SnapshotDoubleBuffer::Publish(const AudioBuffer& block)
{
    // Only this thread changes the front index, so it reads it unlocked.
    AudioBuffer& front = m_buffers[m_front];
    front.Resize(block.Channels(), block.Frames());
    if (front.Data() && block.Data() && front.Channels() == block.Channels() && front.Frames() == block.Frames())
        std::memcpy(front.Data(), block.Data(), sizeof(float) * size_t(block.Channels()) * size_t(block.Frames()));
    ZRAL_Hold hold(m_lock);
    if (m_reader < 0)
        m_front ^= 1;
}

int32_t g_AudioThreadedDecoding = 1;

// Pairs with the release store in AudioEngine_Create: whoever sees the pointer also sees the
// finished object.
AudioEngine* AudioEngine_Get() { return s_engine.load(std::memory_order_acquire); }

bool AudioEngine_Create()
{
    if (AudioEngine_Get())
        return false;
    s_engine.store(new AudioEngine, std::memory_order_release);
    return true;
}

void AudioEngine_Destroy()
{
    // The pointer is taken out before anything is deleted, so later calls to AudioEngine_Get find
    // no engine.
    AudioEngine* engine = s_engine.exchange(nullptr);
    if (!engine)
        return;
    for (SyncGroup* group : engine->syncGroups)
        delete group;
    delete engine->fileService;
    delete engine->decoder;
    delete engine->pool;
    delete engine;
}

bool AudioEngine_Start()
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return false;
    // Deleting first makes a second start replace the parts; on a first start the pointers are
    // null and delete does nothing.
    delete engine->pool;
    engine->pool = new BufferQueuePool;
    delete engine->fileService;
    engine->fileService = new AudioFileService;
    delete engine->decoder;
    engine->decoder = new DecoderManager(&g_AudioThreadedDecoding);
    // Set last, so AudioEngine_IsStarted answers true only when the three parts exist.
    engine->state.store(2);
    return true;
}

void AudioEngine_Stop()
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return;
    // Taken down in the reverse order of the start, decoder first. The engine itself remains and
    // can be started again.
    delete engine->decoder;
    engine->decoder = nullptr;
    delete engine->fileService;
    engine->fileService = nullptr;
    delete engine->pool;
    engine->pool = nullptr;
    engine->state.store(0);
}

bool AudioEngine_IsStarted()
{
    AudioEngine* engine = AudioEngine_Get();
    return engine && engine->state.load() == 2;
}

void AudioEngine_SetNumVoices(uint64_t voices)
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return;
    // The workers are cleared before the pool changes size and brought back after it; keep this
    // order. Without a decoder or pool, only the count is stored.
    if (engine->decoder)
        engine->decoder->ClearWorkers();
    if (engine->pool)
        engine->pool->Resize(BufferQueuePool_SizeFor(voices));
    if (engine->decoder)
        engine->decoder->EnsureWorkers();
    engine->voiceCount = voices;
}

// The index is the group's handle. A freed slot is used before the table grows; -1 means there is
// no engine.
int32_t AudioEngine_CreateSyncGroup(int32_t loop)
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return -1;
    auto* group = new SyncGroup(loop);
    for (size_t i = 0; i < engine->syncGroups.size(); ++i) {
        if (!engine->syncGroups[i]) {
            engine->syncGroups[i] = group;
            return int32_t(i);
        }
    }
    engine->syncGroups.push_back(group);
    return int32_t(engine->syncGroups.size() - 1);
}

bool AudioEngine_FreeSyncGroup(int32_t index)
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine || index < 0 || size_t(index) >= engine->syncGroups.size() || !engine->syncGroups[size_t(index)])
        return false;
    delete engine->syncGroups[size_t(index)];
    // The slot is emptied, not erased, so the handles of the other groups stay valid.
    engine->syncGroups[size_t(index)] = nullptr;
    return true;
}

SyncGroup* AudioEngine_GetSyncGroup(int32_t index)
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine || index < 0 || size_t(index) >= engine->syncGroups.size())
        return nullptr;
    return engine->syncGroups[size_t(index)];
}

void AudioEngine_UpdateSyncGroups()
{
    AudioEngine* engine = AudioEngine_Get();
    if (!engine)
        return;
    for (SyncGroup* group : engine->syncGroups) {
        if (group)
            group->Update();
    }
}

void AudioEngine_PublishDebugBlock(const AudioBuffer& block)
{
    AudioEngine* engine = AudioEngine_Get();
    if (engine && engine->debugFlag.load(std::memory_order_relaxed))
        engine->snapshot.Publish(block);
}
