// Decoding tasks and the four decoder workers that run them. A task pairs a
// stream with the buffer queue of one voice's source; the main thread
// creates tasks, hands each to the least loaded worker, sends them loop,
// seek and stop messages by voice id and collects the finished ones. Each
// worker has its own thread that advances all of its tasks, then sleeps until
// 16 ms after its pass began; with threaded decoding off, PumpAll runs the
// passes on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BufferQueue;
class CompressedAudioStream;
struct AudioAsset;
struct AudioNoise;

enum StreamMessageKind : int32_t {
    STREAM_SET_LOOP_STATE = 0,
    STREAM_SET_LOOP_START = 1,
    STREAM_SET_LOOP_END = 2,
    STREAM_SET_POSITION = 3,
    STREAM_STOP = 4,
};

struct StreamMessage {
    int32_t kind = STREAM_STOP;
    double value = 0.0;  // seconds, or the loop flag as 0/1
};
static_assert(sizeof(StreamMessage) == 16, "a message is 16 bytes");

enum DecodingTaskState : int32_t {
    TASK_CREATED = 0,
    TASK_OPENING = 1,
    TASK_DECODING = 2,
    TASK_FINISHED = 3,
    TASK_FAILED = 4,
};

class DecodingTask {
public:
    // For the voice playing the asset; without the engine the task is Failed
    // with no stream.
    DecodingTask(AudioAsset* asset, AudioNoise* voice);
    // For tests: a task over a given stream and queue.
    DecodingTask(std::unique_ptr<CompressedAudioStream> stream, BufferQueue* queue, int32_t soundId);
    ~DecodingTask();
    DecodingTask(const DecodingTask&) = delete;
    DecodingTask& operator=(const DecodingTask&) = delete;

    int32_t State() const { return m_state; }
    int32_t SoundId() const { return m_soundId; }
    BufferQueue* Queue() const { return m_queue; }
    CompressedAudioStream* Stream() const { return m_stream.get(); }
    std::string ErrorText() const;
    void Post(const StreamMessage& message) { m_messages.push_back(message); }
    size_t PendingMessages() const { return m_messages.size(); }

    // One pass: start, check the opening, decode (worker thread).
    void Advance();

private:
    void Process();

    std::unique_ptr<CompressedAudioStream> m_stream;
    BufferQueue* m_queue = nullptr;
    int32_t m_state = TASK_CREATED;
    std::deque<StreamMessage> m_messages;
    int32_t m_soundId = 0;
};

class DecoderManager;

class DecoderWorker {
public:
    DecoderWorker(DecoderManager* owner, bool threaded);
    ~DecoderWorker();  // joins the thread, then destroys its tasks
    DecoderWorker(const DecoderWorker&) = delete;
    DecoderWorker& operator=(const DecoderWorker&) = delete;

    // One pass over the worker's tasks.
    void Step();
    bool Threaded() const { return m_thread != nullptr; }
    // Active + pending tasks.
    size_t Load();

private:
    friend class DecoderManager;
    static void ThreadMain(void* argument);

    DecoderManager* m_owner;
    void* m_thread = nullptr;
    void* m_lock;
    std::vector<DecodingTask*> m_pending;
    std::vector<DecodingTask*> m_active;
    std::vector<DecodingTask*> m_finished;
    std::deque<std::pair<int32_t, StreamMessage>> m_inbox;
};

class DecoderManager {
public:
    // threaded points at the setting (1 in this system; 0 runs the workers
    // from ZRAL_SubTick).
    explicit DecoderManager(const int32_t* threaded);
    ~DecoderManager();
    DecoderManager(const DecoderManager&) = delete;
    DecoderManager& operator=(const DecoderManager&) = delete;

    void EnsureWorkers();
    void ClearWorkers();
    size_t WorkerCount() const { return m_workers.size(); }
    DecoderWorker* Worker(size_t i) { return m_workers[i]; }
    // The manager owns the task from here; it goes to the first worker of
    // the smallest load. Returns that worker's index.
    size_t AddTask(DecodingTask* task);
    void PostMessage(int32_t soundId, const StreamMessage& message);
    // Every worker's finished tasks, which the caller now owns.
    std::vector<DecodingTask*> TakeFinished();
    // Runs every worker's step on this thread, when decoding is not threaded.
    void PumpAll();

private:
    friend class DecoderWorker;
    std::vector<DecoderWorker*> m_workers;
    const int32_t* m_threaded;
    // Worker threads sleep on this between passes.
    std::mutex m_sleepLock;
    std::condition_variable m_sleep;
};
