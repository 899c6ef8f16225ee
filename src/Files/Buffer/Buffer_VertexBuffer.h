// Script vertex buffers: growable byte blocks filled vertex by vertex in a
// vertex format, drawn through the batch (or from a frozen device buffer),
// filled from and copied into byte buffers. The table holds one record per
// buffer; scripts name a buffer by its slot.
//
// Two sets of writers fill a buffer. The checked ones (vertex_position and
// its siblings by default) place each element by usage and type in the
// writing format, keep a mask of the elements written and only count a
// vertex once all are there. The unchecked ones (release mode and the
// direct forms of compiled code) append each element where the last one
// ended and count a vertex every elements-per-vertex calls; the caller must
// follow the format's order. Both keep capacity >= used and
// capacity >= vertex count x stride of the format being written, and so do
// fills and updates for theirs. A buffer begun again in another format can
// hold a count the old contents format does not fit: readers take at most
// capacity / stride vertices. Main thread only; the table is not locked.
#pragma once

#include <cstdint>
#include <cstring>


struct FrozenVertexBuffer;
struct VertexFormat;
class IBuffer;

struct VertexBuffer {
    // Hot for the writers (the first 40 bytes): the block, its fill and the
    // writing format's shape.
    uint8_t* data;               // memory manager (null with capacity 0); kept once frozen
    uint32_t capacity;           // bytes of the block
    uint32_t used;               // checked: end of the last whole vertex; unchecked: of the last element
    uint32_t elementCursor;      // unchecked: next element within the vertex
    uint32_t elementsPerVertex;  // of the format being written
    uint32_t writtenMask;        // checked: elements of the current vertex written; 0 between vertices
    int32_t vertexCount;         // whole vertices
    uint32_t stride;             // of the writing format, 0 while not writing (the unchecked writers
                                 // then write nothing: they never read the format record)
    bool frozen;
    // Cold.
    int32_t writingFormat;   // format id between vertex_begin and vertex_end, else -1
    int32_t contentsFormat;  // format id of the finished contents, -1 when none
    VertexFormat* formatRecord;  // the writing format while writing, else null
    FrozenVertexBuffer* device;  // owned: the frozen device buffer, else null
    // Owned: a device copy of an unfrozen buffer's finished contents, drawn
    // by large submits instead of copying the bytes into the frame's batch;
    // remade when revision has moved on from shadowRevision or the device
    // was reset. Scripts never see it.
    FrozenVertexBuffer* shadow;
    uint32_t revision;  // moves on at every begin, fill, update and regrowth
    uint32_t shadowRevision;

    // Reallocates the block to exactly bytes (zero-filled growth); false,
    // nothing changed, when memory runs out.
    bool SetCapacity(uint32_t bytes);
    // Room for need bytes: capacity + capacity / 2 + stride, or need when
    // that is still short. False when the block cannot grow.
    bool Grow(uint64_t need, uint32_t step);
    // Checked placement: the first unwritten element of the writing format
    // with the usage and type (or of the type alone), its bit added to the
    // mask; null after a report.
    uint8_t* WriteElement(uint32_t usage, uint32_t type, const char* name);
    uint8_t* WriteElementOfType(uint32_t type);
    // The checked writers' end of an element: a complete vertex is counted.
    void FinishElement();
    // The unchecked writers' room for one element of size bytes at used;
    // null when the buffer is not being written or cannot grow.
    uint8_t* AppendElement(uint32_t size)
    {
        const uint32_t s = stride;
        if (s == 0)
            return nullptr;
        const uint64_t end = uint64_t(used) + (size > s ? size : s);
        const uint64_t whole = (uint64_t(uint32_t(vertexCount)) + 1) * s;
        if (end > capacity || whole > capacity) [[unlikely]] {
            if (!Grow(end > whole ? end : whole, s))
                return nullptr;
        }
        uint8_t* at = data + used;
        used += size;
        if (++elementCursor >= elementsPerVertex) {
            elementCursor = 0;
            ++vertexCount;
        }
        return at;
    }
};

// The table: record pointers (null: a free slot), g_VertexBufferSlotCount
// of them (0 until the first buffer is made).
// Owner Buffer; written only there.
extern VertexBuffer** g_VertexBuffers;
extern int32_t g_VertexBufferSlotCount;
inline int32_t VertexBuffer_SlotCount() { return g_VertexBufferSlotCount; }

// Script values of vertex buffers are references with this tag.
constexpr uint32_t VERTEX_BUFFER_REF_TAG = 0x8000002;

// A new record of initialSize zero bytes in the lowest free slot (the table
// grows to 32 slots, then doubles); -1 when the block cannot be had.
int32_t VertexBuffer_Create(uint32_t initialSize);
// Null for an index that names no buffer.
inline VertexBuffer* VertexBuffer_Get(int32_t index)
{
    return (index >= 0 && index < g_VertexBufferSlotCount) ? g_VertexBuffers[index] : nullptr;
}
// Frees the record, its block and its device buffer; the slot becomes free.
void VertexBuffer_Delete(int32_t index);
// Every buffer deleted (tests, a new game).
void VertexBuffer_FreeAll();
// Replaces the contents with bytes of the byte buffer: its used bytes for
// offset 0 and a negative count, else stride x count bytes from the offset.
void VertexBuffer_FillFromBuffer(VertexBuffer* buffer, IBuffer* source, const VertexFormat* format, int32_t offset,
                                 int32_t count);
// 0, or -1 with the buffer unchanged (already frozen, no format, the device
// refused the buffer).
int32_t VertexBuffer_Freeze(VertexBuffer* buffer);
// A frozen buffer's device buffer, made again from the kept bytes when a
// device reset took it; false when there is none to draw.
bool VertexBuffer_RenewFrozen(VertexBuffer* buffer);
// Releases the device buffers of every frozen buffer and the submit copies
// of the others (graphics shutdown).
void VertexBuffer_ReleaseFrozen();
// The submit copy of a finished, unfrozen buffer, made or refreshed when its
// contents changed or the device was reset; null while the buffer is being
// written or when the device cannot hold it (the caller then copies).
FrozenVertexBuffer* VertexBuffer_SubmitCopy(VertexBuffer* buffer);
// Live buffers, the highest live slot (-1 none) and the table's size.
int32_t VertexBuffer_CountLive(int32_t* lastUsed, int32_t* tableSize);

// ---- Direct forms for compiled code ----
// As vertex_begin and vertex_end.
void VertexBuffer_BeginFast(int32_t index, int32_t formatId);
void VertexBuffer_EndFast(int32_t index);
// Unchecked elements: nothing for an index outside the table or a buffer
// not being written.
inline void VertexBuffer_WriteFloat2Fast(int32_t index, float f1, float f2)
{
    if (VertexBuffer* b = VertexBuffer_Get(index))
        if (uint8_t* at = b->AppendElement(8)) {
            const float v[2] = {f1, f2};
            std::memcpy(at, v, 8);
        }
}
inline void VertexBuffer_WriteFloat3Fast(int32_t index, float f1, float f2, float f3)
{
    if (VertexBuffer* b = VertexBuffer_Get(index))
        if (uint8_t* at = b->AppendElement(12)) {
            const float v[3] = {f1, f2, f3};
            std::memcpy(at, v, 12);
        }
}
// The colour word: (colour AND 0xFFFFFF) OR alpha x 255 (truncated, held
// to 0..255) in the top byte.
inline uint32_t VertexBuffer_ColourWord(uint32_t colour, double alpha)
{
    const double a = alpha * 255.0;  // NaN gives 0
    const uint32_t top = a >= 255.0 ? 255u : a > 0.0 ? uint32_t(a) : 0u;
    return (colour & 0xFFFFFFu) | top << 24;
}
// The direct writer's word: alpha and its product with 255 in single
// precision, so a value just below a multiple of 1/255 may round up where
// the checked writer's double product truncates down (0.96078429043329516
// gives 245 here, 244 there).
inline uint32_t VertexBuffer_ColourWordFast(uint32_t colour, float alpha)
{
    // Truncated to a 32-bit integer first, as the conversion instruction
    // does: NaN and products outside the int32 range give 0, not 255.
    const float a = alpha * 255.0f;
    const int32_t t = a >= -2147483648.0f && a < 2147483648.0f ? int32_t(a) : 0;
    const uint32_t top = t > 255 ? 255u : t < 0 ? 0u : uint32_t(t);
    return (colour & 0xFFFFFFu) | top << 24;
}
inline void VertexBuffer_WriteColourFast(int32_t index, uint32_t colour, float alpha)
{
    if (VertexBuffer* b = VertexBuffer_Get(index))
        if (uint8_t* at = b->AppendElement(4)) {
            const uint32_t word = VertexBuffer_ColourWordFast(colour, alpha);
            std::memcpy(at, &word, 4);
        }
}
