// The vertex-buffer built-ins and the direct forms of compiled code. Every
// message ends the call; results are set before the first check.
#include "Files/Buffer/Buffer_Vertex.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"

#include <algorithm>

namespace {

// Implements the script functions that create, fill, update, freeze and query vertex buffers. A
// buffer is opened for writing in one format, receives elements, and is closed, whereupon that
// format becomes the format of its contents; a writing format of -1 marks a buffer that is not
// open. Checked writers test arguments and state and let the buffer place the element, while
// unchecked ones just append bytes and drop them silently if that fails. Block updates bypass the
// element writers, validate their range against the contents format and share one copy routine
// that grows the block and recomputes the vertex count. Frozen buffers are refused by the checked
// calls that would change their contents.
RValue Ref(int32_t index) { return RValue::Ref(VERTEX_BUFFER_REF_TAG, index); }

void SetRef(RValue& result, int32_t index)
{
    // The old value is released before the assignment, since result may still own something.
    result.FreeValue();
    result = Ref(index);
}

int32_t BufferIndex(RValue* args, int i) { return Arg_GetRefIndex(args, i, VERTEX_BUFFER_REF_TAG, false); }

const VertexFormat* FormatArgument(RValue* args, int i)
{
    return VertexFormat_Find(Arg_GetRefIndex(args, i, VERTEX_FORMAT_REF_TAG, false));
}

IBuffer* ByteBuffer(RValue* args, int i) { return Buffer_Get(Arg_GetRefIndex(args, i, BUFFER_REF_TAG, false)); }

// Discards the earlier contents by resetting the counters, but leaves capacity alone, so the block
// is reused. contentsFormat keeps its old value until EndWriting replaces it. The caller has
// already ruled out a frozen buffer and a null format.
void StartWriting(VertexBuffer* b, const VertexFormat* f)
{
    ++b->revision;
    b->writtenMask = 0;
    b->writingFormat = f->id;
    b->used = 0;
    b->vertexCount = 0;
    b->elementCursor = 0;
    b->elementsPerVertex = uint32_t(f->elementCount);
    b->formatRecord = const_cast<VertexFormat*>(f);
    b->stride = f->stride;
}

void EndWriting(VertexBuffer* b)
{
    b->writtenMask = 0;
    b->formatRecord = nullptr;
    // The written format has to be copied before the next line resets it to -1, or the finished
    // contents would have no format.
    b->contentsFormat = b->writingFormat;
    b->writingFormat = -1;
    b->stride = 0;
}

// The state a fill or update leaves: finished contents of the format.
void Finished(VertexBuffer* b, const VertexFormat* f)
{
    b->writtenMask = 0;
    b->elementCursor = 0;
    b->writingFormat = -1;
    b->formatRecord = nullptr;
    b->stride = 0;
    b->elementsPerVertex = uint32_t(f->elementCount);
}

// ---- Checked writers ----

VertexBuffer* VertexBuffer_BeginWrite(RValue& result, int argc, RValue* args, int expected)
{
    result.AssignReal(0.0);
    if (argc != expected) {
        Error_Report("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    VertexBuffer* b = VertexBuffer_Get(BufferIndex(args, 0));
    if (!b || b->frozen) {
        Error_Report("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    if (b->writingFormat == -1) {
        Error_Report("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    return b;
}

void StoreFloats(uint8_t* at, RValue* args, int first, int n)
{
    // The bytes are copied with memcpy because the target is a plain byte address, which need not
    // be aligned for a float.
    for (int i = 0; i < n; ++i) {
        const float f = Arg_GetFloat(args, first + i);
        std::memcpy(at + 4 * i, &f, 4);
    }
}

void StoreWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }

// What a usage writer stores: its float arguments, a colour with alpha or
// an ARGB word.
enum class Store { Floats, Colour, Argb };

// Elements placed by usage and type.
void WriteUsage(RValue& result, int argc, RValue* args, int expected, uint32_t usage, uint32_t type, Store store,
                const char* name)
{
    VertexBuffer* b = VertexBuffer_BeginWrite(result, argc, args, expected);
    if (!b)
        return;
    // The buffer decides where the element goes and may refuse it. On null nothing is stored and
    // FinishElement must not be called, as it belongs to an element whose bytes are in place.
    uint8_t* at = b->WriteElement(usage, type, name);
    if (!at)
        return;
    switch (store) {
    // For float elements the type number is also the number of floats: type 2 stores arguments 1
    // and 2, type 3 stores arguments 1 to 3. A type for which this does not hold needs its own
    // Store case.
    case Store::Floats: StoreFloats(at, args, 1, int(type)); break;
    case Store::Colour: StoreWord(at, VertexBuffer_ColourWord(Arg_GetUInt32(args, 1), Arg_GetReal(args, 2))); break;
    case Store::Argb: StoreWord(at, Arg_GetUInt32(args, 1)); break;
    }
    b->FinishElement();
}

// Elements placed by type alone.
void WriteType(RValue& result, int argc, RValue* args, uint32_t type)
{
    // Types 1 to 4 take that many floats plus the buffer, so type 3 expects 4 arguments. Type 6
    // breaks the pattern: four byte values plus the buffer make 5.
    VertexBuffer* b = VertexBuffer_BeginWrite(result, argc, args, type == 6 ? 5 : int(type) + 1);
    if (!b)
        return;
    uint8_t* at = b->WriteElementOfType(type);
    if (!at)
        return;
    if (type == 6)
        for (int i = 0; i < 4; ++i)
            at[i] = uint8_t(Arg_GetUInt32(args, 1 + i));
    else
        StoreFloats(at, args, 1, int(type));
    b->FinishElement();
}

// ---- Unchecked writers ----

template <int N>
inline void AppendFloats(RValue* args)
{
    if (VertexBuffer* b = VertexBuffer_Get(VertexBuffer_FastIndex(args)))
        if (uint8_t* at = b->AppendElement(4 * N)) {
            float v[N];
            for (int i = 0; i < N; ++i)
                v[i] = Arg_GetFloat(args, 1 + i);
            std::memcpy(at, v, 4 * N);
        }
}

inline void AppendWord(RValue* args, uint32_t word)
{
    if (VertexBuffer* b = VertexBuffer_Get(VertexBuffer_FastIndex(args)))
        if (uint8_t* at = b->AppendElement(4))
            std::memcpy(at, &word, 4);
}

// Where an element of the format begins at a multiple of 4 from its start,
// for an offset within a vertex.
bool OnElementWord(const VertexFormat* f, int64_t at)
{
    // Guards the remainder below against a division by zero.
    if (f->stride == 0)
        return false;
    const int64_t r = at % f->stride;
    for (int32_t i = 0; i < f->elementCount; ++i) {
        const VertexElement& e = f->elements[i];
        if (r >= e.offset && r < e.offset + int64_t(VertexFormat_ElementSize(e.type)))
            return (r - e.offset) % 4 == 0;
    }
    return false;
}

// Copies bytes to the buffer's block at dest, growing it to hold them, and
// leaves the buffer finished in the format. A count kept from vertices
// written in another format is backed by zero bytes in this one.
void CopyIn(VertexBuffer* b, const VertexFormat* f, int64_t dest, const uint8_t* from, int64_t bytes)
{
    const int64_t end = dest + bytes;
    // used and capacity are 32-bit, so an end beyond that range is dropped without a message
    // before any state changes.
    if (end > int64_t(0xFFFFFFFFu))
        return;
    if (end > b->capacity && !b->SetCapacity(uint32_t(end)))
        return;
    // data is read only after SetCapacity, since growing may have replaced the block.
    std::memcpy(b->data + dest, from, size_t(bytes));
    ++b->revision;
    b->used = std::max(b->used, uint32_t(end));
    // Only whole vertices count, and the count never shrinks here: with stride 16, dest 32 and 40
    // bytes, end is 72 and gives 4 vertices, unless the buffer already had more.
    int64_t count = std::max<int64_t>(b->vertexCount, end / f->stride);
    const int64_t whole = count * f->stride;
    // A kept count can need more room than the copy did: 100 vertices at a new stride of 32 need
    // 3200 bytes. If the block cannot grow to that, the count is cut to what it holds, for example
    // 2048 / 32 = 64.
    if (whole > b->capacity && (whole > int64_t(0xFFFFFFFFu) || !b->SetCapacity(uint32_t(whole))))
        count = b->capacity / f->stride;
    b->vertexCount = int32_t(count);
    Finished(b, f);
}

}  // namespace

// ---- Creation and deletion ----

void F_vertex_create_buffer(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // The invalid reference is stored first, so each early return hands back -1.
    SetRef(result, -1);
    if (argc != 0) {
        Error_Report("vertex_create_buffer: Illegal argument count");
        return;
    }
    SetRef(result, VertexBuffer_Create(32768));
}

void F_vertex_create_buffer_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Small requests are raised to 256 bytes: 100 gives 256, while 1000 stays 1000.
    SetRef(result, VertexBuffer_Create(std::max<uint32_t>(Arg_GetUInt32(args, 0), 256)));
}

void F_vertex_create_buffer_from_buffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetRef(result, -1);
    if (argc != 2) {
        Error_Report("vertex_create_buffer_from_buffer: Illegal argument count");
        return;
    }
    IBuffer* source = ByteBuffer(args, 0);
    if (!source) {
        Error_Report("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* f = FormatArgument(args, 1);
    if (!f) {
        Error_Report("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
        return;
    }
    const int32_t index = VertexBuffer_Create(std::max<uint32_t>(256, source->usedSize));
    VertexBuffer* b = VertexBuffer_Get(index);
    if (!b) {
        Error_Report("vertex_create_buffer_from_buffer: could not create vertex buffer");
        return;
    }
    VertexBuffer_FillFromBuffer(b, source, f, 0, -1);
    // The index is handed out only now, so the failures above leave the result at -1.
    SetRef(result, index);
}

void F_vertex_create_buffer_from_buffer_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetRef(result, -1);
    if (argc != 4) {
        Error_Report("vertex_create_buffer_from_buffer_ext: Illegal argument count");
        return;
    }
    IBuffer* source = ByteBuffer(args, 0);
    if (!source) {
        Error_Report("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* f = FormatArgument(args, 1);
    if (!f) {
        Error_Report("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
        return;
    }
    const int32_t offset = Arg_GetInt32(args, 2);
    const int32_t count = Arg_GetInt32(args, 3);
    // A negative count, or a size past what the block copy can take, would
    // leave a vertex count that the block cannot back.
    const int64_t bytes = int64_t(f->stride) * count;
    // A refused size becomes index -1 and takes the same error path as a failed creation, relying
    // on VertexBuffer_Get to find nothing there.
    const int32_t index = count >= 0 && bytes <= 0x7FFFFFFF ? VertexBuffer_Create(uint32_t(bytes)) : -1;
    VertexBuffer* b = VertexBuffer_Get(index);
    if (!b) {
        Error_Report("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
        return;
    }
    VertexBuffer_FillFromBuffer(b, source, f, offset, count);
    SetRef(result, index);
}

void F_vertex_delete_buffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result stays -1 after a successful deletion too, so a script cannot tell success from
    // failure by it.
    result.AssignReal(-1.0);
    if (argc != 1) {
        Error_Report("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int32_t index = BufferIndex(args, 0);
    if (!VertexBuffer_Get(index)) {
        Error_Report("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(index);
}

void F_vertex_buffer_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A frozen buffer exists as well; only the lookup counts.
    result.AssignBool(VertexBuffer_Get(Arg_GetRefIndex(args, 0, VERTEX_BUFFER_REF_TAG, true)) != nullptr);
}

// ---- Writing ----

void F_vertex_begin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexBuffer* b = VertexBuffer_Get(BufferIndex(args, 0));
    if (!b || b->frozen) {
        Error_Report("Illegal vertex buffer specified");
        return;
    }
    const VertexFormat* f = FormatArgument(args, 1);
    if (!f) {
        Error_Report("Illegal vertex format specified");
        return;
    }
    // A buffer that is still open is simply started afresh; what was written since the last
    // vertex_begin is lost.
    StartWriting(b, f);
}

void F_vertex_end(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexBuffer* b = VertexBuffer_Get(BufferIndex(args, 0));
    if (!b || b->frozen) {
        Error_Report("Illegal vertex buffer specified.");
        return;
    }
    // The buffer stays open after this message, so the script can add the elements that are still
    // lacking and call vertex_end again.
    if (b->writtenMask != 0) {
        Error_Report("Must finish writing vertex before end.");
        return;
    }
    EndWriting(b);
}

void F_vertex_position(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WriteUsage(result, argc, args, 3, 1, 2, Store::Floats, "vertex_position");
}
void F_vertex_position_3d(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WriteUsage(result, argc, args, 4, 1, 3, Store::Floats, "vertex_position_3d");
}
void F_vertex_colour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WriteUsage(result, argc, args, 3, 2, 5, Store::Colour, "vertex_colour");
}
// Uses the same usage and type as vertex_colour, so either call can fill the same element of a
// format; this one takes the word ready-made instead of combining a colour with an alpha.
void F_vertex_argb(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WriteUsage(result, argc, args, 2, 2, 5, Store::Argb, "vertex_argb");
}
void F_vertex_texcoord(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WriteUsage(result, argc, args, 3, 4, 2, Store::Floats, "vertex_texcoord");
}
void F_vertex_normal(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WriteUsage(result, argc, args, 4, 3, 3, Store::Floats, "vertex_normal");
}
void F_vertex_float1(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { WriteType(result, argc, args, 1); }
void F_vertex_float2(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { WriteType(result, argc, args, 2); }
void F_vertex_float3(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { WriteType(result, argc, args, 3); }
void F_vertex_float4(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { WriteType(result, argc, args, 4); }
void F_vertex_ubyte4(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { WriteType(result, argc, args, 6); }

void F_vertex_position_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args) { AppendFloats<2>(args); }
void F_vertex_position_3d_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args) { AppendFloats<3>(args); }
void F_vertex_colour_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    AppendWord(args, VertexBuffer_ColourWord(Arg_GetUInt32(args, 1), Arg_GetReal(args, 2)));
}
void F_vertex_argb_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    AppendWord(args, Arg_GetUInt32(args, 1));
}
void F_vertex_texcoord_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args) { AppendFloats<2>(args); }
void F_vertex_normal_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args) { AppendFloats<3>(args); }
void F_vertex_float1_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args) { AppendFloats<1>(args); }
void F_vertex_float2_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args) { AppendFloats<2>(args); }
void F_vertex_float3_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args) { AppendFloats<3>(args); }
void F_vertex_float4_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args) { AppendFloats<4>(args); }
// Packs the first value into the lowest byte: 1, 2, 3, 4 give 0x04030201, which little-endian
// memory holds as 01 02 03 04, the same bytes the checked form stores one by one. The mask keeps a
// value above 255 from spilling into its neighbours.
void F_vertex_ubyte4_unchecked(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= (Arg_GetUInt32(args, 1 + i) & 0xFFu) << (8 * i);
    AppendWord(args, word);
}

// ---- Freezing ----

void F_vertex_freeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (argc != 1) {
        Error_Report("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(BufferIndex(args, 0));
    if (!b || b->frozen) {
        Error_Report("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // vertex_end refuses frozen buffers, so one frozen while open could not be closed any more.
    if (b->writingFormat != -1) {
        Error_Report("vertex_freeze: must end the vertex builder first");
        return;
    }
    result.AssignReal(VertexBuffer_Freeze(b));
}

void F_vertex_freeze_unchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(VertexBuffer_Freeze(VertexBuffer_Get(VertexBuffer_FastIndex(args))));
}

// ---- Queries ----

void F_vertex_get_number(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (argc != 1) {
        Error_Report("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* b = VertexBuffer_Get(BufferIndex(args, 0));
    if (!b) {
        Error_Report("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Frozen buffers are answered too, as the test above only asks whether the buffer exists.
    result.AssignReal(b->vertexCount);
}

void F_vertex_get_buffer_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(-1.0);
    const VertexBuffer* b = VertexBuffer_Get(BufferIndex(args, 0));
    if (!b) {
        Error_Report("Vertex Buffer index is out of range");
        return;
    }
    // This is the size of the block, not the number of bytes written, so vertex_begin does not
    // bring it down to 0.
    result.AssignReal(b->capacity);
}

// ---- Updates ----

void F_vertex_update_buffer_from_buffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3 || argc > 5) {
        Error_Report("vertex_update_buffer_from_buffer: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(BufferIndex(args, 0));
    if (!b) {
        Error_Report("vertex_update_buffer_from_buffer: Vertex Buffer index is out of range");
        return;
    }
    // Offsets and sizes in this function are bytes, whereas vertex_update_buffer_from_vertex
    // counts in vertices.
    const int32_t dest = Arg_GetInt32(args, 1);
    if (dest < 0) {
        Error_Report("vertex_update_buffer_from_buffer: destination offset must be a positive number");
        return;
    }
    IBuffer* source = ByteBuffer(args, 2);
    if (!source) {
        Error_Report("vertex_update_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const int32_t from = argc > 3 ? Arg_GetInt32(args, 3) : 0;
    if (from < 0) {
        Error_Report("vertex_update_buffer_from_buffer: source offset must be a positive number");
        return;
    }
    if (b->frozen) {
        Error_Report("vertex_update_buffer_from_buffer: cannot update a frozen vertex buffer");
        return;
    }
    // The range is judged by the format of the finished contents, even if the buffer is open in
    // another one.
    const VertexFormat* f = VertexFormat_Find(b->contentsFormat);
    if (!f) {
        Error_Report("vertex_update_buffer_from_buffer: unknown vertex buffer format");
        return;
    }
    const int64_t used = std::min(source->usedSize, source->size);
    const int64_t size = argc > 4 ? Arg_GetInt32(args, 4) : -1;
    // A negative or omitted size means everything used. With 100 used bytes and from = 40, that
    // copies 60, and a size of 20 copies 20. With from = 120 the rest is -20, so the call ends
    // quietly without copying. The 64-bit types keep the subtraction signed.
    const int64_t bytes = std::min(size < 0 ? used : size, used - from);
    if (bytes <= 0)
        return;
    if (!OnElementWord(f, dest)) {
        Error_Report("vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element");
        return;
    }
    // The end is tested as well as the start, so an update may stop inside a vertex but not inside
    // a four-byte word. An end on a vertex border wraps to position 0 of the next vertex.
    if (!OnElementWord(f, dest + bytes)) {
        Error_Report("vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element");
        return;
    }
    CopyIn(b, f, dest, source->data + from, bytes);
}

void F_vertex_update_buffer_from_vertex(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3 || argc > 5) {
        Error_Report("vertex_update_buffer_from_vertex: Illegal argument count");
        return;
    }
    const int32_t destIndex = BufferIndex(args, 0);
    VertexBuffer* dest = VertexBuffer_Get(destIndex);
    if (!dest) {
        Error_Report("vertex_update_buffer_from_vertex: destination vertex buffer index is out of range");
        return;
    }
    const int32_t destVertex = Arg_GetInt32(args, 1);
    if (destVertex < 0) {
        Error_Report("vertex_update_buffer_from_buffer: destination vertex must be a positive number");
        return;
    }
    const int32_t sourceIndex = BufferIndex(args, 2);
    const VertexBuffer* source = VertexBuffer_Get(sourceIndex);
    if (!source) {
        Error_Report("vertex_update_buffer_from_vertex: source vertex buffer index is out of range");
        return;
    }
    // CopyIn may grow the destination and copies with memcpy, so the source bytes must not belong
    // to the same block.
    if (source == dest) {
        Error_Report("vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer");
        return;
    }
    if (dest->frozen) {
        Error_Report("vertex_update_buffer_from_vertex: destination vertex buffer cannot be frozen");
        return;
    }
    if (source->frozen) {
        Error_Report("vertex_update_buffer_from_vertex: source vertex buffer cannot be frozen");
        return;
    }
    const VertexFormat* f = VertexFormat_Find(source->contentsFormat);
    if (!f) {
        Error_Report("vertex_update_buffer_from_vertex: unknown source vertex buffer format");
        return;
    }
    if (dest->contentsFormat != -1) {
        const VertexFormat* own = VertexFormat_Find(dest->contentsFormat);
        // Formats are compared by content, so two with different ids can still match.
        if (!own || !own->Equals(*f)) {
            Error_Report("vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same "
                         "vertex format");
            return;
        }
    }
    const int32_t sourceVertex = argc > 3 ? Arg_GetInt32(args, 3) : 0;
    if (sourceVertex < 0) {
        Error_Report("vertex_update_buffer_from_buffer: source vertex must be a positive number");
        return;
    }
    // A destination without a format takes the source's, but only after the checks with messages
    // have passed. It keeps it even if the range below turns out empty.
    if (dest->contentsFormat == -1)
        dest->contentsFormat = f->id;
    const int64_t stride = f->stride;
    const int32_t count = argc > 4 ? Arg_GetInt32(args, 4) : -1;
    if (stride <= 0)
        return;
    // Only what the source's block holds in this format.
    const int64_t held = std::min<int64_t>(source->vertexCount, source->capacity / stride);
    const int64_t n = count < 0 ? held : count;
    // With 100 held and sourceVertex 30, an omitted count copies 70 vertices and a count of 50
    // copies 50. A sourceVertex of 120 makes the second term negative, and nothing is copied.
    const int64_t bytes = std::min(n * stride, (held - sourceVertex) * stride);
    if (bytes <= 0)
        return;
    // The destination is a whole number of vertices, so the word alignment test of the byte update
    // is not needed. stride is 64-bit, which keeps both products from overflowing.
    CopyIn(dest, f, destVertex * stride, source->data + sourceVertex * stride, bytes);
}

// ---- Direct forms ----

void VertexBuffer_BeginFast(int32_t index, int32_t formatId)
{
    VertexBuffer* b = VertexBuffer_Get(index);
    if (!b || b->frozen) {
        Error_Report("Illegal vertex buffer specified");
        return;
    }
    const VertexFormat* f = VertexFormat_Find(formatId);
    if (!f) {
        Error_Report("Illegal vertex format specified");
        return;
    }
    StartWriting(b, f);
}

void VertexBuffer_EndFast(int32_t index)
{
    VertexBuffer* b = VertexBuffer_Get(index);
    if (!b || b->frozen) {
        Error_Report("Illegal vertex buffer specified.");
        return;
    }
    // As in vertex_end, an unfinished vertex leaves the buffer open. The two functions repeat this
    // rule, so a change to one belongs in the other.
    if (b->writtenMask != 0) {
        Error_Report("Must finish writing vertex before end.");
        return;
    }
    EndWriting(b);
}
