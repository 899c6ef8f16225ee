// Carries decoded blocks from one decoding task to one AL source, and the
// pool the engine keeps them in. So far a queue holds only its release flags
// and its place in the pool; the two circulating buffers come with the
// decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Flag bits: the decoder reached the end of its data; the decoder let go;
// the source let go. The second of the two releases returns the queue.
enum : int32_t {
    BUFFER_QUEUE_END_OF_STREAM = 1,
    BUFFER_QUEUE_DECODER_RELEASED = 2,
    BUFFER_QUEUE_SOURCE_RELEASED = 4,
};

class BufferQueuePool;

class BufferQueue {
public:
    explicit BufferQueue(BufferQueuePool* pool);
    ~BufferQueue();
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    int32_t Flags();
    void ClearEndOfStream();
    // flags |= bits; once both releases are in, the queue resets and rejoins the pool.
    void SetFlags(int32_t bits);
    // A played buffer handed back by the source; names not of this queue are ignored.
    void ReturnByName(int32_t name);
    // Drops what was decoded ahead (a seek).
    void RecycleFilled();

private:
    BufferQueuePool* m_pool;
    void* m_lock;
    int32_t m_flags = 0;
};

class BufferQueuePool {
public:
    // Starts with 64 queues, the size for the initial 128 voices.
    BufferQueuePool();
    ~BufferQueuePool();
    BufferQueuePool(const BufferQueuePool&) = delete;
    BufferQueuePool& operator=(const BufferQueuePool&) = delete;

    // The front free queue; when none is free a new one is built (no limit).
    BufferQueue* Acquire();
    // Builds or destroys queues until there are n, all free; only while none is in use.
    void Resize(size_t n);
    size_t Count();
    size_t FreeCount();
    // A released queue coming back.
    void Return(BufferQueue* queue);

private:
    void* m_lock;
    std::vector<BufferQueue*> m_queues;
    std::deque<BufferQueue*> m_free;
};

// Queues for a voice count: n / 2 from 64 voices, n up to 32, else 32.
size_t BufferQueuePool_SizeFor(uint64_t voices);
