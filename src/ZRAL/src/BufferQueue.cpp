/*
 * Hands decoded audio from a decoder to an AL source through queues of two fixed blocks, and
 * recycles the queues through a shared pool. A block goes round a loop: AcquireFree gives it to
 * the producer, Submit lists it as filled, PopFilled passes it to the consumer, and Return or
 * ReturnByName empties it for reuse. While a side holds a block, it is in neither list. A queue
 * goes back to its pool only when both the decoder and the source have set their released flags,
 * in either order.
 */
#include "ZRAL/src/BufferQueue.h"

#include <algorithm>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

namespace {

// Emptied: no bytes, no marks; capacity, name and format stay.
void Block_Reset(BufferBlock* block)
{
    block->filled = 0;
    block->marks.clear();
}

}  // namespace

BufferQueue::BufferQueue(BufferQueuePool* pool)
    : m_pool(pool), m_lock(ZRAL_MutexCreate()), m_storage(ZRAL_Allocate(size_t(2 * kBlockBytes)))
{
    for (int i = 0; i < 2; ++i) {
        // Both blocks share one allocation, the second starting kBlockBytes in. If the allocation
        // failed they have null data and zero capacity, yet are still listed as free.
        m_blocks[i].data = m_storage ? static_cast<uint8_t*>(m_storage) + i * kBlockBytes : nullptr;
        m_blocks[i].capacity = m_storage ? kBlockBytes : 0;
        m_free.push_back(&m_blocks[i]);
    }
    GenerateNames();
}

BufferQueue::~BufferQueue()
{
    for (BufferBlock& block : m_blocks) {
        if (block.alBuffer > 0 && zralIsBuffer(block.alBuffer)) {
            zralDeleteBuffers(1, &block.alBuffer);
            ZRAL_CHECK_AL("Deleting buffers", "~BufferQueue");
        }
    }
    ZRAL_FreeBlock(m_storage);
    ZRAL_MutexDestroy(m_lock);
}

// Without a current context the names come when the buffers are labelled.
void BufferQueue::GenerateNames()
{
    if (!ALCcontext_Current())
        return;
    for (BufferBlock& block : m_blocks) {
        // A name that is still valid is kept, so calling this again for a reused queue does not
        // leak buffers.
        if (block.alBuffer == 0 || !zralIsBuffer(block.alBuffer)) {
            zralGenBuffers(1, &block.alBuffer);
            ZRAL_CHECK_AL("Generating buffers", "BufferQueue");
        }
    }
}

int32_t BufferQueue::Flags()
{
    ZRAL_Hold hold(m_lock);
    return m_flags;
}

void BufferQueue::ClearEndOfStream()
{
    ZRAL_Hold hold(m_lock);
    m_flags &= ~BUFFER_QUEUE_END_OF_STREAM;
}

void BufferQueue::SetFlags(int32_t bits)
{
    ZRAL_Hold hold(m_lock);
    m_flags |= bits;
    const int32_t both = BUFFER_QUEUE_DECODER_RELEASED | BUFFER_QUEUE_SOURCE_RELEASED;
    // The first side to release only leaves its flag; the second one finds both set, and the queue
    // is wiped before the pool can hand it out again.
    if ((m_flags & both) == both) {
        m_flags = 0;
        m_free.clear();
        m_filled.clear();
        for (BufferBlock& block : m_blocks) {
            Block_Reset(&block);
            m_free.push_back(&block);
        }
        // Lock order: the queue, then the pool.
        m_pool->Return(this);
    }
}

void BufferQueue::ReturnByName(int32_t name)
{
    ZRAL_Hold hold(m_lock);
    for (BufferBlock& block : m_blocks) {
        // Blocks without a name hold 0, so a name of 0 must match nothing.
        if (block.alBuffer != name || name == 0)
            continue;
        Block_Reset(&block);
        // A block returned twice stays listed once; otherwise two AcquireFree calls could hand out
        // the same memory.
        if (std::find(m_free.begin(), m_free.end(), &block) == m_free.end())
            m_free.push_back(&block);
        return;
    }
}

void BufferQueue::Return(BufferBlock* block)
{
    if (!Owns(block))
        return;
    ZRAL_Hold hold(m_lock);
    Block_Reset(block);
    if (std::find(m_free.begin(), m_free.end(), block) == m_free.end())
        m_free.push_back(block);
}

void BufferQueue::LabelBuffers(const char* name)
{
    // Main thread, before a decoder or source has the queue. The AL calls
    // take the context lock, which is never taken inside a queue's.
    GenerateNames();
    for (BufferBlock& block : m_blocks) {
        if (block.alBuffer > 0)
            zralBufferSetName(block.alBuffer, name);
    }
}

void BufferQueue::RecycleFilled()
{
    ZRAL_Hold hold(m_lock);
    for (BufferBlock* block : m_filled) {
        Block_Reset(block);
        m_free.push_back(block);
    }
    m_filled.clear();
}

void BufferQueue::Submit(BufferBlock* block)
{
    if (!Owns(block))
        return;
    ZRAL_Hold hold(m_lock);
    // Taking the block out of both lists first keeps a repeated submit from listing it twice.
    m_free.erase(std::remove(m_free.begin(), m_free.end(), block), m_free.end());
    m_filled.erase(std::remove(m_filled.begin(), m_filled.end(), block), m_filled.end());
    // Once either side has let go, the data is dropped and the block goes straight back to the
    // free list.
    if (m_flags & (BUFFER_QUEUE_DECODER_RELEASED | BUFFER_QUEUE_SOURCE_RELEASED)) {
        Block_Reset(block);
        m_free.push_back(block);
    } else {
        m_filled.push_back(block);
    }
}

BufferBlock* BufferQueue::AcquireFree()
{
    ZRAL_Hold hold(m_lock);
    // Null can mean that a side has released the queue, not just that both blocks are in use.
    if ((m_flags & (BUFFER_QUEUE_DECODER_RELEASED | BUFFER_QUEUE_SOURCE_RELEASED)) || m_free.empty())
        return nullptr;
    BufferBlock* block = m_free.front();
    m_free.pop_front();
    return block;
}

BufferBlock* BufferQueue::PopFilled()
{
    ZRAL_Hold hold(m_lock);
    if (m_filled.empty())
        return nullptr;
    BufferBlock* block = m_filled.front();
    m_filled.pop_front();
    return block;
}

size_t BufferQueue::FreeBlocks()
{
    ZRAL_Hold hold(m_lock);
    return m_free.size();
}

size_t BufferQueue::FilledBlocks()
{
    ZRAL_Hold hold(m_lock);
    return m_filled.size();
}

BufferQueuePool::BufferQueuePool() : m_lock(ZRAL_MutexCreate())
{
    for (int i = 0; i < 64; ++i) {
        m_queues.push_back(new BufferQueue(this));
        m_free.push_back(m_queues.back());
    }
}

BufferQueuePool::~BufferQueuePool()
{
    for (BufferQueue* queue : m_queues)
        delete queue;
    ZRAL_MutexDestroy(m_lock);
}

BufferQueue* BufferQueuePool::Acquire()
{
    {
        ZRAL_Hold hold(m_lock);
        if (!m_free.empty()) {
            BufferQueue* queue = m_free.front();
            m_free.pop_front();
            return queue;
        }
    }
    // The pool grows when it runs dry. The new queue is built outside the pool lock and left out
    // of m_free, because the caller takes it at once.
    auto* queue = new BufferQueue(this);
    ZRAL_Hold hold(m_lock);
    m_queues.push_back(queue);
    return queue;
}

void BufferQueuePool::Resize(size_t n)
{
    ZRAL_Hold hold(m_lock);
    // Needs all queues to be idle: surplus ones are deleted from the back and the rest are all
    // listed as free, whoever held them.
    m_free.clear();
    while (m_queues.size() < n)
        m_queues.push_back(new BufferQueue(this));
    while (m_queues.size() > n) {
        delete m_queues.back();
        m_queues.pop_back();
    }
    m_free.assign(m_queues.begin(), m_queues.end());
}

size_t BufferQueuePool::Count()
{
    ZRAL_Hold hold(m_lock);
    return m_queues.size();
}

size_t BufferQueuePool::FreeCount()
{
    ZRAL_Hold hold(m_lock);
    return m_free.size();
}

void BufferQueuePool::Return(BufferQueue* queue)
{
    ZRAL_Hold hold(m_lock);
    if (std::find(m_free.begin(), m_free.end(), queue) == m_free.end())
        m_free.push_back(queue);
}

size_t BufferQueuePool_SizeFor(uint64_t voices)
{
    // Half the voices from 64 up, one queue per voice up to 32, and a flat 32 between: 20 gives
    // 20, 40 gives 32, 100 gives 50.
    if (voices >= 64)
        return size_t(voices / 2);
    if (voices <= 32)
        return size_t(voices);
    return 32;
}
