// Carries decoded blocks from one decoding task to one AL source, and the
// pool the engine keeps them in. Blocks circulate between a free FIFO (the
// decoder fills from it) and a filled FIFO (the source plays from it). So far
// the queue does not own its blocks: whoever submits one (a test, later the
// decoder with the queue's two halves of its own block) keeps it alive.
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
struct BufferBlock;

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

    // Decoder side: a filled block; after a release it goes straight back
    // to the free FIFO, emptied.
    void Submit(BufferBlock* block);
    // The front free block, or null (none, or released).
    BufferBlock* AcquireFree();
    // Source side: the front filled block, or null.
    BufferBlock* PopFilled();
    size_t FreeBlocks();
    size_t FilledBlocks();

private:
    void Known(BufferBlock* block);

    BufferQueuePool* m_pool;
    void* m_lock;
    int32_t m_flags = 0;
    std::vector<BufferBlock*> m_blocks;  // every block seen, in first-seen order
    std::deque<BufferBlock*> m_free;
    std::deque<BufferBlock*> m_filled;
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
