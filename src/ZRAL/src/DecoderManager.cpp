/*
 * Keeps streaming voices supplied: a task decodes Vorbis or WAV data into the buffer queue
 * attached to its voice's source, a pass at a time. New tasks and messages land in a worker's
 * pending list and inbox, and take effect only when the worker's next Step picks them up. A task
 * goes from created through opening to decoding and ends finished or failed, after which
 * TakeFinished hands it out. Each worker's lock guards its lists, while the threads sleep on a
 * mutex and condition that belong to the manager.
 */
#include "ZRAL/src/DecoderManager.h"

#include <algorithm>
#include <chrono>

#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/CompressedAudioStream.h"
#include "ZRAL/src/ZROpenAL/AL.h"

// ---- Tasks ----

DecodingTask::DecodingTask(AudioAsset* asset, AudioNoise* voice) : m_soundId(voice ? voice->voiceId : 0)
{
    AudioEngine* engine = AudioEngine_Get();
    // A failed task may still be given to a worker: Advance does nothing with it and the same Step
    // moves it to the finished list, so it is collected like any other.
    if (!engine || !engine->pool || !asset || !voice) {
        m_state = TASK_FAILED;
        return;
    }
    m_queue = engine->pool->Acquire();
    m_queue->LabelBuffers(asset->name.c_str());
    if (!asset->streamed)
        m_stream = std::make_unique<VorbisMemoryStream>(asset->compressedData, int64_t(asset->compressedSize));
    else if (asset->compressed)
        m_stream = std::make_unique<VorbisFileStream>(asset->fileName.c_str());
    else
        m_stream = std::make_unique<WavFileStream>(asset->fileName.c_str());
    zralSourcePtr(Audio_SourceNameOfSlot(voice->sourceIndex), AL_SOURCE_BUFFER_QUEUE, m_queue);
    ZRAL_CHECK_AL("Setting source buffer queue", "DecodingTask");
    // Messages wait until Process finds the stream open and are taken in this order, so a seek
    // comes after the loop settings.
    m_messages.push_back({STREAM_SET_LOOP_STATE, voice->loop ? 1.0 : 0.0});
    m_messages.push_back({STREAM_SET_LOOP_START, voice->loopStart});
    m_messages.push_back({STREAM_SET_LOOP_END, voice->loopEnd});
    // A start position of -1 asks for the asset's default: with a default of 2.5 it posts a seek
    // to 2.5, with a default of 0 it posts none.
    if (voice->startPosition == -1.0f && asset->defaultPosition > 0)
        m_messages.push_back({STREAM_SET_POSITION, asset->defaultPosition});
    else if (voice->startPosition > 0)
        m_messages.push_back({STREAM_SET_POSITION, voice->startPosition});
}

DecodingTask::DecodingTask(std::unique_ptr<CompressedAudioStream> stream, BufferQueue* queue, int32_t soundId)
    : m_stream(std::move(stream)), m_queue(queue), m_soundId(soundId)
{
    if (!m_stream)
        m_state = TASK_FAILED;
}

DecodingTask::~DecodingTask()
{
    if (m_stream)
        m_stream->Close();
    // A task destroyed before it ended lets go of its queue all the same.
    if (m_queue && m_state != TASK_FINISHED && m_state != TASK_FAILED)
        m_queue->SetFlags(BUFFER_QUEUE_DECODER_RELEASED);
}

std::string DecodingTask::ErrorText() const { return m_stream ? m_stream->ErrorText() : "Stream was not created\n"; }

// The tests are separate ifs, so a stream that opens at once takes its task from created to
// decoding in a single pass; a slower one is asked again on later passes.
void DecodingTask::Advance()
{
    if (m_state == TASK_CREATED) {
        m_state = TASK_OPENING;
        m_stream->Open();
    }
    if (m_state == TASK_OPENING) {
        const int32_t state = m_stream->State();
        if (state == STREAM_READY || state == STREAM_FINISHED) {
            m_state = TASK_DECODING;
        } else if (state == STREAM_FAILED) {
            m_queue->SetFlags(BUFFER_QUEUE_DECODER_RELEASED);
            m_state = TASK_FAILED;
        }
    }
    if (m_state == TASK_DECODING)
        Process();
}

void DecodingTask::Process()
{
    CompressedAudioStream& stream = *m_stream;
    while (!m_messages.empty() && stream.IsOpen()) {
        const StreamMessage message = m_messages.front();
        m_messages.pop_front();
        switch (message.kind) {
        case STREAM_SET_LOOP_STATE: stream.SetLoopEnabled(message.value != 0.0); break;
        case STREAM_SET_LOOP_START: stream.SetLoopStartSeconds(message.value); break;
        case STREAM_SET_LOOP_END: stream.SetLoopEndSeconds(message.value); break;
        case STREAM_SET_POSITION: stream.Seek(message.value); break;
        case STREAM_STOP: stream.Close(); break;
        default: break;
        }
    }
    if (stream.IsOpen() && (m_queue->Flags() & BUFFER_QUEUE_SOURCE_RELEASED))
        stream.Close();

    switch (stream.State()) {
    case STREAM_CLOSED:
        m_queue->SetFlags(BUFFER_QUEUE_DECODER_RELEASED);
        m_state = TASK_FINISHED;
        break;
    case STREAM_READY:
        m_queue->ClearEndOfStream();
        // Each block acquired must be submitted or returned on every path, or the queue would lose
        // it.
        while (BufferBlock* block = m_queue->AcquireFree()) {
            stream.Decode(block);
            const int32_t state = stream.State();
            if (state == STREAM_READY) {
                m_queue->ClearEndOfStream();
                m_queue->Submit(block);
                continue;
            }
            // The last block may be partly filled: a filled of 300 is submitted, 0 is returned.
            // The flag is set after the submit, so whoever sees it finds the last block already
            // queued.
            if (state == STREAM_FINISHED) {
                if (block->filled <= 0)
                    m_queue->Return(block);
                else
                    m_queue->Submit(block);
                m_queue->SetFlags(BUFFER_QUEUE_END_OF_STREAM);
                break;
            }
            m_queue->Return(block);
            if (state == STREAM_FAILED) {
                m_queue->SetFlags(BUFFER_QUEUE_DECODER_RELEASED);
                m_state = TASK_FAILED;
            }
            break;
        }
        break;
    // Reaching the end does not finish the task. It stays active and goes on taking messages until
    // the stream is closed or fails.
    case STREAM_FINISHED: m_queue->SetFlags(BUFFER_QUEUE_END_OF_STREAM); break;
    case STREAM_FAILED:
        m_queue->SetFlags(BUFFER_QUEUE_DECODER_RELEASED);
        m_state = TASK_FAILED;
        break;
    default: break;
    }
}

// ---- Workers ----

DecoderWorker::DecoderWorker(DecoderManager* owner, bool threaded) : m_owner(owner), m_lock(ZRAL_MutexCreate())
{
    if (threaded)
        ZRAL_ThreadCreate(&m_thread, &DecoderWorker::ThreadMain, this);
}

DecoderWorker::~DecoderWorker()
{
    if (m_thread) {
        {
            // Wake it at once instead of at the end of its sleep.
            std::lock_guard<std::mutex> hold(m_owner->m_sleepLock);
        }
        m_owner->m_sleep.notify_all();
        ZRAL_ThreadJoin(m_thread);
    }
    // The thread has been joined by now, so the lists need no lock. Finished tasks nobody
    // collected go too.
    for (auto* list : {&m_pending, &m_active, &m_finished}) {
        for (DecodingTask* task : *list)
            delete task;
    }
    ZRAL_MutexDestroy(m_lock);
}

size_t DecoderWorker::Load()
{
    ZRAL_Hold hold(m_lock);
    return m_active.size() + m_pending.size();
}

void DecoderWorker::Step()
{
    {
        ZRAL_Hold hold(m_lock);
        // Pending tasks join before the inbox is read, so a message posted right after AddTask
        // finds its task. A message whose task has ended meanwhile matches nothing and is dropped.
        m_active.insert(m_active.end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
        for (const auto& [soundId, message] : m_inbox) {
            for (DecodingTask* task : m_active) {
                if (task->SoundId() == soundId) {
                    task->Post(message);
                    break;
                }
            }
        }
        m_inbox.clear();
    }
    // The active tasks are this thread's: only it changes the list, and the
    // lock is taken for the moves that others can see.
    for (size_t i = 0; i < m_active.size();) {
        DecodingTask* task = m_active[i];
        task->Advance();
        if (task->State() == TASK_FINISHED || task->State() == TASK_FAILED) {
            ZRAL_Hold hold(m_lock);
            // The index stays put after an erase: if B of A, B, C ends at 1, C moves to 1 and is
            // advanced next.
            m_active.erase(m_active.begin() + std::ptrdiff_t(i));
            m_finished.push_back(task);
        } else {
            ++i;
        }
    }
}

void DecoderWorker::ThreadMain(void* argument)
{
    auto* worker = static_cast<DecoderWorker*>(argument);
    DecoderManager* owner = worker->m_owner;
    while (!ZRAL_ThreadShouldStop(worker->m_thread)) {
        // Taken before the pass so that the pass's own time counts: one of 5 ms leaves 11 ms of
        // sleep, one of 20 ms leaves none.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(16000000);
        worker->Step();
        std::unique_lock<std::mutex> hold(owner->m_sleepLock);
        while (!ZRAL_ThreadShouldStop(worker->m_thread)) {
            if (owner->m_sleep.wait_until(hold, deadline) == std::cv_status::timeout)
                break;
        }
    }
}

// ---- Manager ----

DecoderManager::DecoderManager(const int32_t* threaded) : m_threaded(threaded) { EnsureWorkers(); }

// The workers go in the destructor's body, while the mutex and condition their threads wait on
// still exist.
DecoderManager::~DecoderManager() { ClearWorkers(); }

void DecoderManager::EnsureWorkers()
{
    // The setting is read as each worker is made, null counting as off. PumpAll reads it at every
    // call, so a change of the setting needs ClearWorkers and EnsureWorkers with it.
    while (m_workers.size() < 4)
        m_workers.push_back(new DecoderWorker(this, m_threaded && *m_threaded == 1));
}

void DecoderManager::ClearWorkers()
{
    for (DecoderWorker* worker : m_workers)
        delete worker;
    m_workers.clear();
}

size_t DecoderManager::AddTask(DecodingTask* task)
{
    // The 0 returned here looks the same as the first worker's index, yet the task is already
    // deleted.
    if (m_workers.empty()) {
        delete task;
        return 0;
    }
    size_t best = 0;
    size_t bestLoad = m_workers[0]->Load();
    for (size_t i = 1; i < m_workers.size(); ++i) {
        const size_t load = m_workers[i]->Load();
        // Strictly less, so a tie goes to the lowest index: loads 2, 1, 1, 3 pick worker 1.
        if (load < bestLoad) {
            best = i;
            bestLoad = load;
        }
    }
    DecoderWorker* worker = m_workers[best];
    ZRAL_Hold hold(worker->m_lock);
    // Not straight into m_active, which the worker walks without the lock.
    worker->m_pending.push_back(task);
    return best;
}

void DecoderManager::PostMessage(int32_t soundId, const StreamMessage& message)
{
    auto has = [soundId](const std::vector<DecodingTask*>& list) {
        return std::any_of(list.begin(), list.end(), [soundId](const DecodingTask* t) { return t->SoundId() == soundId; });
    };
    for (DecoderWorker* worker : m_workers) {
        // The search and the insert share one hold, so the task cannot move to the finished list
        // between them.
        ZRAL_Hold hold(worker->m_lock);
        if (has(worker->m_active) || has(worker->m_pending)) {
            worker->m_inbox.emplace_back(soundId, message);
            return;
        }
        if (has(worker->m_finished)) {
            ZRAL_Log(ZRAL_LOG_WARNING,
                     "Warning: Message for sound with id %d was rejected as it has finished and is waiting to "
                     "deinitialise\n",
                     soundId);
            return;
        }
    }
    ZRAL_Log(ZRAL_LOG_ERROR, "Error: Could not find decoding task for sound with id %d\n", soundId);
}

std::vector<DecodingTask*> DecoderManager::TakeFinished()
{
    std::vector<DecodingTask*> result;
    for (DecoderWorker* worker : m_workers) {
        ZRAL_Hold hold(worker->m_lock);
        result.insert(result.end(), worker->m_finished.begin(), worker->m_finished.end());
        worker->m_finished.clear();
    }
    return result;
}

void DecoderManager::PumpAll()
{
    // Stepping here as well would have two threads walking the same active list.
    if (m_threaded && *m_threaded == 1)
        return;
    for (DecoderWorker* worker : m_workers)
        worker->Step();
}
