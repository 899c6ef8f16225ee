#include "Files/Buffer/Buffer_Table.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Lifecycle.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

#include <algorithm>
#include <functional>
#include <vector>

std::atomic<int32_t> g_BufferTableSize{0};

namespace {

// Made with the process, so two threads can never both make it.
Mutex s_tableLock("Buffer_Alloc");
IBuffer** s_table = nullptr;

// The lowest free slot in logarithmic time, not a walk over the table
// (a walk made the buffers of a network flood cost the square of their
// number): slots from s_unused on have never held a buffer since the last
// Buffer_FreeAll; every freed slot below it is in the min-heap s_freed.
// Its top is then the lowest free slot. Under the table lock.
int32_t s_unused = 0;
std::vector<int32_t> s_freed;

// A slot between its reservation and the store of its buffer.
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(uintptr_t(1));

inline bool Live(const IBuffer* b) { return b != nullptr && b != kReserved; }

// Empties a slot. Under the table lock.
void ReleaseLocked(int32_t index)
{
    s_table[index] = nullptr;
    s_freed.push_back(index);
    std::push_heap(s_freed.begin(), s_freed.end(), std::greater<int32_t>());
}

// The lowest free slot, marked reserved; -1 when the table cannot grow.
// Under the table lock.
int32_t ReserveLocked()
{
    if (!s_freed.empty()) {
        std::pop_heap(s_freed.begin(), s_freed.end(), std::greater<int32_t>());
        const int32_t index = s_freed.back();
        s_freed.pop_back();
        s_table[index] = kReserved;
        return index;
    }
    const int32_t count = g_BufferTableSize.load(std::memory_order_relaxed);
    if (s_unused < count) {
        s_table[s_unused] = kReserved;
        return s_unused++;
    }
    const int64_t grown = count == 0 ? 32 : int64_t(count) * 2;
    if (grown > 0x7FFFFFFF)
        return -1;
    void* block = MemoryManager_Realloc(s_table, uint64_t(grown) * sizeof(IBuffer*), __FILE__, __LINE__, true);
    if (!block)
        return -1;
    s_table = static_cast<IBuffer**>(block);
    for (int64_t i = count; i < grown; ++i)
        s_table[i] = nullptr;
    g_BufferTableSize.store(static_cast<int32_t>(grown), std::memory_order_release);
    s_table[count] = kReserved;
    s_unused = count + 1;
    return count;
}

int32_t Reserve()
{
    MutexGuard lock(&s_tableLock);
    return ReserveLocked();
}

void Place(int32_t index, IBuffer* buffer)
{
    MutexGuard lock(&s_tableLock);
    if (buffer)
        s_table[index] = buffer;
    else
        ReleaseLocked(index);
}

}  // namespace

int32_t Buffer_Store(IBuffer* buffer)
{
    MutexGuard lock(&s_tableLock);
    const int32_t index = ReserveLocked();
    if (index >= 0)
        s_table[index] = buffer;
    return index;
}

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment)
{
    const int32_t index = Reserve();
    if (index < 0)
        return -1;
    IBuffer* buffer = nullptr;
    switch (type) {
    case BUFFER_FIXED:
    case BUFFER_GROW:
    case BUFFER_WRAP:
    case BUFFER_VBUFFER: buffer = new Buffer_Standard(size, type, alignment); break;
    case BUFFER_FAST: buffer = new Buffer_Fast(size, type, alignment); break;
    default:
        Place(index, nullptr);
        Error_Report("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                     "buffer_vbuffer");
        return -1;
    }
    Place(index, buffer);
    return index;
}

int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment)
{
    const int32_t index = Reserve();
    if (index < 0)
        return -1;
    IBuffer* buffer;
    if (type == BUFFER_FAST) {
        buffer = new Buffer_Fast(size, type, alignment);
        buffer->WriteArray(BUFFER_U8, static_cast<const uint8_t*>(memory), size);
    } else {
        buffer = new Buffer_Standard(0, type, alignment);
        buffer->ConstructWrap(memory, size, type, alignment, owns);
    }
    buffer->usedSize = buffer->size;
    Place(index, buffer);
    return index;
}

IBuffer* Buffer_Get(int32_t index)
{
    MutexGuard lock(&s_tableLock);
    if (index < 0 || index >= g_BufferTableSize.load(std::memory_order_relaxed))
        return nullptr;
    IBuffer* b = s_table[index];
    return Live(b) ? b : nullptr;
}

void Buffer_DropUse(int32_t index)
{
    IBuffer* b = Buffer_Get(index);
    if (b && --b->refCount < 0) {
        g_OutputConsole.Output("Decrementing buffer ref count to less than zero\n");
        b->refCount = 0;
    }
}

void Buffer_Free(int32_t index)
{
    IBuffer* doomed = nullptr;
    {
        MutexGuard lock(&s_tableLock);
        if (index < 0 || index >= g_BufferTableSize.load(std::memory_order_relaxed) || !Live(s_table[index]))
            return;
        doomed = s_table[index];
        ReleaseLocked(index);
    }
    delete doomed;
}

int32_t Buffer_DeleteIfUnused(int32_t index)
{
    IBuffer* doomed = nullptr;
    {
        MutexGuard lock(&s_tableLock);
        if (index < 0 || index >= g_BufferTableSize.load(std::memory_order_relaxed) || !Live(s_table[index]))
            return 0;
        if (s_table[index]->refCount > 0)
            return s_table[index]->refCount;
        doomed = s_table[index];
        ReleaseLocked(index);
    }
    delete doomed;
    return 0;
}

void Buffer_FreeAll()
{
    // Shutdown and game change: the jobs that held buffers are done by now.
    MutexGuard lock(&s_tableLock);
    const int32_t count = g_BufferTableSize.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        if (Live(s_table[i]))
            delete s_table[i];
        s_table[i] = nullptr;
    }
    s_freed.clear();
    s_unused = 0;
}

int32_t Buffer_CountLive(int32_t* highestLive, int32_t* capacity)
{
    MutexGuard lock(&s_tableLock);
    const int32_t count = g_BufferTableSize.load(std::memory_order_relaxed);
    int32_t live = 0;
    int32_t top = -1;
    for (int32_t i = 0; i < count; ++i)
        if (Live(s_table[i])) {
            ++live;
            top = i;
        }
    if (highestLive)
        *highestLive = top;
    if (capacity)
        *capacity = count;
    return live;
}

int32_t Buffer_WriteArray(int32_t index, const uint8_t* bytes, int32_t length)
{
    IBuffer* b = Buffer_Get(index);
    if (!b) {
        Error_Report("Illegal Buffer Index %d", index);
        return -1;
    }
    return b->WriteArray(BUFFER_U8, bytes, length);
}

int32_t Buffer_WriteValue(int32_t index, int32_t type, const RValue* value)
{
    IBuffer* b = Buffer_Get(index);
    if (!b) {
        Error_Report("Illegal Buffer Index %d", index);
        return -1;
    }
    return b->Write(type, value);
}
