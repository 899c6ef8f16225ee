// The vertex-buffer table, element placement, fills, freezing and drawing.
#include "Files/Buffer/Buffer_VertexBuffer.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"
#include "Platform/MemoryManager.h"

#include <algorithm>

// Keeps the script vertex buffers in a growable table of record pointers and moves their bytes
// from writers to the device. Checked writers ask WriteElement or WriteElementOfType for a place,
// store the value there, then call FinishElement, which counts the vertex once its mask is full.
// Fills replace the contents in one go and leave the record as if writing had ended. Finished
// contents reach the device either through VertexBuffer_Freeze or through the shadow copy of
// VertexBuffer_SubmitCopy, which compares revision numbers to see whether its bytes are stale.
VertexBuffer** g_VertexBuffers = nullptr;
int32_t g_VertexBufferSlotCount = 0;

namespace {

// Flags of 1, 2 and 4 give 7, the value writtenMask must reach before FinishElement counts a
// vertex.
uint32_t FullMask(const VertexFormat& f)
{
    uint32_t mask = 0;
    for (int32_t i = 0; i < f.elementCount; ++i)
        mask |= f.elements[i].flag;
    return mask;
}

// Room for one more whole vertex where the next checked element goes. It
// only grows at the start of a vertex unless unchecked writes (release mode
// switched on mid-vertex) moved the fill on.
bool ReserveVertex(VertexBuffer& b, uint32_t stride)
{
    // Takes the larger of the fill and the counted vertices, so both header invariants hold after
    // one more vertex. With used 48, two vertices and stride 24, need is 72. The casts keep the
    // product in 64 bits.
    const uint64_t need = std::max(uint64_t(b.used), uint64_t(uint32_t(b.vertexCount)) * stride) + stride;
    return need <= b.capacity || b.Grow(need, stride);
}

}  // namespace

// ---- Record ----

bool VertexBuffer::SetCapacity(uint32_t bytes)
{
    // Moves on before the early returns too, so a shadow copy made earlier counts as stale even
    // when the block keeps its size.
    ++revision;
    if (bytes == capacity && (data || bytes == 0))
        return true;
    if (bytes == 0) {
        MEM_FREE(data);
        data = nullptr;
        capacity = 0;
        return true;
    }
    // The old pointer stays in data until the new block is known to exist, so a failed call loses
    // no vertices.
    void* block = MEM_REALLOC(data, bytes);
    if (!block)
        return false;
    data = static_cast<uint8_t*>(block);
    capacity = bytes;
    return true;
}

// Growing by half keeps the number of reallocations low over many vertices. Capacity 100 with step
// 24 becomes 174, and an empty block with need 24 becomes exactly 24.
bool VertexBuffer::Grow(uint64_t need, uint32_t step)
{
    uint64_t bytes = uint64_t(capacity) + capacity / 2 + step;
    if (bytes < need)
        bytes = need;
    // The sum is made in 64 bits, so a size beyond the 32-bit capacity field is refused here
    // instead of wrapping to a small block.
    return bytes <= 0xFFFFFFFFu && SetCapacity(uint32_t(bytes));
}

uint8_t* VertexBuffer::WriteElement(uint32_t usage, uint32_t type, const char* name)
{
    const VertexFormat* f = VertexFormat_Find(writingFormat);
    if (!f) {
        Error_Report("VERTEX BUILDER: vertex format invalid\n\n");
        return nullptr;
    }
    if (!ReserveVertex(*this, f->stride))
        return nullptr;
    // Tells the two failures apart: the format lacks the element, or each match is already written
    // in this vertex.
    bool seen = false;
    for (int32_t i = 0; i < f->elementCount; ++i) {
        const VertexElement& e = f->elements[i];
        if (e.usage != usage || e.type != type)
            continue;
        seen = true;
        // A format may hold the same usage and type twice. The first call takes the first such
        // element and the next call the second, in declaration order.
        if (writtenMask & e.flag)
            continue;
        writtenMask |= e.flag;
        const uint32_t full = FullMask(*f);
        // Warns once for each declared element with a lower flag that is still missing. With flags
        // 1, 2 and 4, writing 4 first warns twice, and the element is placed all the same.
        for (uint32_t bit = 1; bit && bit < e.flag; bit <<= 1)
            if ((full & bit) && !(writtenMask & bit))
                g_DebugOutputConsole.Output("warning - %s - vertex buffer is being filled out of order, should be "
                                            "filled in same order as format declaration\n",
                                            name);
        // The fill stays at the start of the vertex until FinishElement moves it, so the offset
        // alone separates the elements.
        return data + used + e.offset;
    }
    Error_Report(seen ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                      : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
}

// Matches on type alone, so the usage is ignored and filling out of order draws no warning.
// Otherwise it claims a place as WriteElement does.
uint8_t* VertexBuffer::WriteElementOfType(uint32_t type)
{
    const VertexFormat* f = VertexFormat_Find(writingFormat);
    if (!f) {
        Error_Report("VERTEX BUILDER: vertex format invalid\n\n");
        return nullptr;
    }
    if (!ReserveVertex(*this, f->stride))
        return nullptr;
    bool seen = false;
    for (int32_t i = 0; i < f->elementCount; ++i) {
        const VertexElement& e = f->elements[i];
        if (e.type != type)
            continue;
        seen = true;
        if (writtenMask & e.flag)
            continue;
        writtenMask |= e.flag;
        return data + used + e.offset;
    }
    Error_Report(seen ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                      : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
}

// Must run after the element's bytes are stored. With stride 24, the last element of the third
// vertex moves used from 48 to 72 and clears the mask for the next vertex.
void VertexBuffer::FinishElement()
{
    const VertexFormat* f = VertexFormat_Find(writingFormat);
    if (f && writtenMask == FullMask(*f)) {
        writtenMask = 0;
        ++vertexCount;
        used += f->stride;
    }
}

// ---- Table ----

int32_t VertexBuffer_Create(uint32_t initialSize)
{
    if (g_VertexBufferSlotCount > 0 && !g_VertexBuffers) {
        Error_Report("g_VertexBufferCount set without g_VertexBuffers\n");
        return -1;
    }
    uint8_t* block = nullptr;
    // The block comes before the slot search, so running out of memory here leaves the table as it
    // was.
    if (initialSize > 0 && !(block = static_cast<uint8_t*>(MEM_ALLOC(initialSize))))
        return -1;
    int32_t slot = 0;
    while (slot < g_VertexBufferSlotCount && g_VertexBuffers[slot])
        ++slot;
    // No free slot was found, so slot equals the old count and becomes the first entry of the new
    // part. Sizes go 32, 64, 128.
    if (slot == g_VertexBufferSlotCount) {
        const int32_t grown = g_VertexBufferSlotCount == 0 ? 32 : g_VertexBufferSlotCount * 2;
        void* table = MEM_REALLOC(g_VertexBuffers, sizeof(VertexBuffer*) * size_t(grown));
        if (!table) {
            MEM_FREE(block);
            return -1;
        }
        g_VertexBuffers = static_cast<VertexBuffer**>(table);
        // Reallocated memory past the old count must read as null, because null is what marks a
        // slot free.
        std::fill(g_VertexBuffers + g_VertexBufferSlotCount, g_VertexBuffers + grown, nullptr);
        g_VertexBufferSlotCount = grown;
    }
    // Raw memory filled by position: the initialiser's values must follow the field order of the
    // struct. VertexBuffer_Delete gives the record back with MEM_FREE to match.
    VertexBuffer* b = static_cast<VertexBuffer*>(MEM_ALLOC(sizeof(VertexBuffer)));
    *b = VertexBuffer{block, initialSize, 0, 0, 0, 0, 0, 0, false, -1, -1, nullptr, nullptr, nullptr, 0, 0};
    g_VertexBuffers[slot] = b;
    return slot;
}

// Deleting a free or out-of-range slot does nothing. The slot is cleared last and can be handed
// out again by the next create, so an old index may then name a new buffer.
void VertexBuffer_Delete(int32_t index)
{
    VertexBuffer* b = VertexBuffer_Get(index);
    if (!b)
        return;
    MEM_FREE(b->data);
    if (b->device) {
        b->device->Release();
        delete b->device;
    }
    if (b->shadow) {
        b->shadow->Release();
        delete b->shadow;
    }
    MEM_FREE(b);
    g_VertexBuffers[index] = nullptr;
}

void VertexBuffer_FreeAll()
{
    for (int32_t i = 0; i < g_VertexBufferSlotCount; ++i)
        VertexBuffer_Delete(i);
    MEM_FREE(g_VertexBuffers);
    g_VertexBuffers = nullptr;
    // The count goes to zero together with the table pointer, since VertexBuffer_Create refuses a
    // count without a table.
    g_VertexBufferSlotCount = 0;
}

// Free slots can lie between live ones: with slots 0 and 5 in use the result is 2 and lastUsed is
// 5.
int32_t VertexBuffer_CountLive(int32_t* lastUsed, int32_t* tableSize)
{
    int32_t live = 0, last = -1;
    for (int32_t i = 0; i < g_VertexBufferSlotCount; ++i)
        if (g_VertexBuffers[i]) {
            ++live;
            last = i;
        }
    if (lastUsed)
        *lastUsed = last;
    if (tableSize)
        *tableSize = g_VertexBufferSlotCount;
    return live;
}

bool VertexBuffer_RenewFrozen(VertexBuffer* b)
{
    if (!b || !b->frozen || !b->device)
        return false;
    if (b->device->Live())
        return true;
    if (!b->device->Create(b->contentsFormat, b->vertexCount, 0) || !b->device->buffer)
        return false;
    // The format, count, bytes and fill are those VertexBuffer_Freeze used, so the renewed buffer
    // holds the same vertices.
    b->device->Update(b->data, b->used);
    return b->device->Live();
}

// The device and shadow objects stay attached to their records, which lets
// VertexBuffer_RenewFrozen and VertexBuffer_SubmitCopy fill them again later.
void VertexBuffer_ReleaseFrozen()
{
    for (int32_t i = 0; i < g_VertexBufferSlotCount; ++i)
        if (VertexBuffer* b = g_VertexBuffers[i]) {
            if (b->frozen && b->device)
                b->device->Release();
            if (b->shadow)
                b->shadow->Release();
        }
}

FrozenVertexBuffer* VertexBuffer_SubmitCopy(VertexBuffer* b)
{
    if (!b || b->frozen || b->writingFormat != -1 || b->contentsFormat == -1 || b->vertexCount <= 0)
        return nullptr;
    const VertexFormat* format = VertexFormat_Find(b->contentsFormat);
    // The count may come from a rewrite in a smaller format: 100 vertices of 16 bytes fit in 1600,
    // but a contents stride of 24 would read 2400.
    if (!format || format->stride == 0 || uint64_t(b->vertexCount) * format->stride > b->capacity)
        return nullptr;
    const uint32_t bytes = uint32_t(b->vertexCount) * format->stride;
    if (b->shadow && b->shadowRevision == b->revision && b->shadow->Live() && b->shadow->size >= bytes)
        return b->shadow;
    if (!b->shadow)
        b->shadow = new FrozenVertexBuffer;
    // A live buffer of the same layout that is large enough is kept, and just its bytes are
    // refreshed.
    if (!b->shadow->Live() || b->shadow->size < bytes || b->shadow->layout != b->contentsFormat) {
        b->shadow->Release();
        if (!b->shadow->Create(b->contentsFormat, b->vertexCount, 0) || !b->shadow->buffer)
            return nullptr;
    }
    b->shadow->Update(b->data, bytes);
    b->shadowRevision = b->revision;
    return b->shadow->Live() ? b->shadow : nullptr;
}

// ---- Fills ----

void VertexBuffer_FillFromBuffer(VertexBuffer* b, IBuffer* source, const VertexFormat* format, int32_t offset,
                                 int32_t count)
{
    // The shadow copy is stale from here on, whichever branch supplies the bytes.
    ++b->revision;
    uint32_t bytes;
    if (offset == 0 && count < 0) {
        bytes = std::min(source->usedSize, source->size);
        if (!b->SetCapacity(bytes))
            return;
        if (bytes)
            std::memcpy(b->data, source->data, bytes);
        // A partial vertex at the end is not counted: 50 bytes at stride 24 make two vertices,
        // while used still records 50.
        b->vertexCount = format->stride ? int32_t(bytes / format->stride) : 0;
    } else {
        // The creating built-in holds stride x count inside the int range.
        bytes = uint32_t(std::max<int64_t>(0, int64_t(format->stride) * count));
        if (!b->SetCapacity(bytes))
            return;
        // Bytes the copy below does not reach then read as zero instead of old contents.
        if (bytes)
            std::memset(b->data, 0, bytes);
        Buffer_CopyRaw(b->data, int32_t(bytes), source->data, int32_t(source->size), offset, int32_t(bytes), 0, false,
                       source->type == BUFFER_WRAP);
        b->vertexCount = count;
    }
    b->writtenMask = 0;
    b->writingFormat = -1;
    b->contentsFormat = format->id;
    b->used = bytes;
    b->elementCursor = 0;
    b->elementsPerVertex = uint32_t(format->elementCount);
    // A zero stride makes AppendElement refuse unchecked writes until the buffer is begun again.
    b->stride = 0;
    b->formatRecord = nullptr;
}

// ---- Freezing ----

int32_t VertexBuffer_Freeze(VertexBuffer* b)
{
    if (!b || b->frozen || !VertexFormat_Find(b->contentsFormat))
        return -1;
    FrozenVertexBuffer* frozen = new FrozenVertexBuffer;
    // Without a device there is nothing to hold the vertices.
    if (!frozen->Create(b->contentsFormat, b->vertexCount, 0) || !frozen->buffer) {
        frozen->Release();
        delete frozen;
        return -1;
    }
    frozen->Update(b->data, b->used);
    b->device = frozen;
    // VertexBuffer_SubmitCopy turns frozen buffers away, so the shadow would have no further use.
    if (b->shadow) {
        b->shadow->Release();
        delete b->shadow;
        b->shadow = nullptr;
    }
    b->frozen = true;
    // The block stays: a device reset takes the device buffer with it, and
    // the first draw after it makes the buffer again from these bytes.
    b->writingFormat = -1;
    b->stride = 0;
    b->writtenMask = 0;
    b->formatRecord = nullptr;
    return 0;
}
