// Carries decoded blocks from one decoding task to one AL source, and the
// pool the engine keeps them in. A queue owns two blocks of 16 KB (the two
// halves of one allocation), each with its own AL buffer; they circulate
// between a free FIFO (the decoder fills from it) and a filled FIFO (the
// source plays from it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "ZRAL/src/ZROpenAL/ALCcontext.h"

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
    // Decoder side: a block it took and leaves unused, emptied.
    void Return(BufferBlock* block);
    // Gives both AL buffers the sound's name (the debug info shows it).
    void LabelBuffers(const char* name);
    // Drops what was decoded ahead (a seek).
    void RecycleFilled();

    // Decoder side: a filled block of this queue; after a release it goes
    // straight back to the free FIFO, emptied. Other blocks are ignored.
    void Submit(BufferBlock* block);
    // The front free block, or null (none, or released).
    BufferBlock* AcquireFree();
    // Source side: the front filled block, or null.
    BufferBlock* PopFilled();
    size_t FreeBlocks();
    size_t FilledBlocks();
    BufferBlock* Blocks() { return m_blocks; }

    static constexpr int64_t kBlockBytes = 16384;

private:
    bool Owns(const BufferBlock* block) const { return block == &m_blocks[0] || block == &m_blocks[1]; }
    void GenerateNames();

    BufferQueuePool* m_pool;
    void* m_lock;
    int32_t m_flags = 0;
    void* m_storage;  // both blocks' bytes
    BufferBlock m_blocks[2];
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
