// The buffer built-ins.
#include "Files/Buffer/Buffer_Functions.h"

#include "Files/Buffer/Buffer_Async.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Lock.h"
#include "Files/Buffer/Buffer_Surface.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t SURFACE_REF_TAG = 0x8000004;

inline RValue BufferRef(int32_t index) { return RValue::Ref(BUFFER_REF_TAG, index); }

// Frees what the result held before overwriting it, so a built-in may set a failure value first
// and replace it on success. The value must not be the result itself, which is already freed when
// the copy is made.
void SetResult(RValue& result, const RValue& value)
{
    result.FreeValue();
    result = value;
}

// The buffer argument rule: the typed-reference check, then "Illegal
// Buffer Index %d" for an index naming no buffer.
IBuffer* BufferArg(RValue* args, int i, int32_t* indexOut = nullptr)
{
    const int32_t index = Arg_GetRef(args, i, BUFFER_REF_TAG, Buffer_TableSize(), nullptr, false, false);
    if (indexOut)
        *indexOut = index;
    IBuffer* b = Buffer_Get(index);
    if (!b)
        Error_Report("Illegal Buffer Index %d", index);
    return b;
}

// buffer_exists and its kin read these kinds as an index, silently.
bool QuietIndex(const RValue& v, int32_t* index)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        // Mutes the reports of the conversion below, such as for a string that is no number, until
        // this case ends.
        ErrorSuppressScope quiet;
        *index = Value_ToInt32(&v);
        return true;
    }
    // The low 32 bits hold the index, and going through uint32_t keeps -1 as -1.
    case VALUE_REF: *index = static_cast<int32_t>(static_cast<uint32_t>(v.v64)); return true;
    default: return false;
    }
}

// A negative offset counts back from the end: (size + offset mod size) mod size.
int64_t FromEnd(int64_t offset, uint32_t size)
{
    // A size of zero is caught here because the remainder below would divide by it. An offset that
    // is not negative passes unchanged, even beyond the size, so callers still check the range.
    if (offset >= 0 || size == 0)
        return offset < 0 ? 0 : offset;
    const int64_t s = size;
    // With size 10, -3 gives 7 and -13 also gives 7. The outer remainder turns -10 into 0 rather
    // than 10.
    return (s + offset % s) % s;
}

void F_BufferCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t size = Arg_GetInt32(args, 0);
    const int32_t type = Arg_GetInt32(args, 1);
    const int32_t alignment = Arg_GetInt32(args, 2);
    // Both checks run before anything is created. They answer with the plain number -1, not a
    // buffer reference, and return themselves because execution goes on after a report.
    if (size < 0) {
        Error_Report("buffer_create: Illegal size %d", size);
        SetResult(result, RValue::Real(-1));
        return;
    }
    if (alignment < 1 || alignment > 1024) {
        Error_Report("buffer_create: Illegal alignment size %d", alignment);
        SetResult(result, RValue::Real(-1));
        return;
    }
    SetResult(result, BufferRef(Buffer_Create(size, type, alignment)));
}

void F_BufferDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetRef(args, 0, BUFFER_REF_TAG, Buffer_TableSize(), nullptr, false, false);
    // The report comes after the table lock is released.
    if (const int32_t users = Buffer_DeleteIfUnused(index); users > 0)
        Error_Report("Cannot delete buffer, it's in use by %d others", users);
}

void F_BufferWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    if (!b) {
        SetResult(result, RValue::Real(-1));
        return;
    }
    // The message counts arguments from 1, so args[2] is argument 3. The write below still runs
    // when the report returns.
    if ((args[2].kind & KIND_MASK) == VALUE_UNDEFINED)
        Error_Report("%s: argument 3 incorrect type (%s) expecting a Number (ZRGR)", Function_CurrentName(),
                     Value_KindName(&args[2]));
    SetResult(result, RValue::Real(b->WriteValue(Arg_GetInt32(args, 1), &args[2])));
}

void F_BufferRead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    if (!b) {
        SetResult(result, RValue::Real(0));
        return;
    }
    // Read signals an out-of-range read by a nonzero answer together with the real value -3. Both
    // are tested because -3 can also be a number stored in the buffer. Other failures keep
    // whatever Read left in the result.
    if (b->Read(Arg_GetInt32(args, 1), &result) != 0 && (result.kind & KIND_MASK) == VALUE_REAL &&
        result.real == -3.0) {
        Error_Report("Attempting to read from outside the buffer, returning 0");
        SetResult(result, RValue::Real(0));
    }
}

void F_BufferPoke(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->Poke(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3]);
}

void F_BufferPeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    if (!b)
        return;
    // Set before the call, so the script gets undefined if Peek stores nothing. With a bad buffer
    // index the result is not touched at all.
    SetResult(result, RValue::Undefined());
    b->Peek(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &result);
}

void F_BufferSeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    SetResult(result, RValue::Real(b ? b->Seek(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)) : -1));
}

// The result is 0 whether the buffer was missing, the save failed or it worked, so a script cannot
// learn the outcome from it.
void F_BufferSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->Save(Arg_GetString(args, 1), 0, -1);
    SetResult(result, RValue::Real(0));
}

void F_BufferSaveExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->Save(Arg_GetString(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
}

void F_BufferLoad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    // The new buffer belongs to this function until Buffer_Store gives it an index; from then on
    // the table owns it.
    auto* b = new Buffer_Standard();
    int32_t index = -1;
    if (b->Load(name, 0, -1, 0) == 1)
        index = Buffer_Store(b);
    // Covers both a failed load and a failed store, since the index stays negative in either case.
    // The failure goes to the console instead of the error report, and the script gets the plain
    // number -1.
    if (index < 0) {
        delete b;
        g_OutputConsole.Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name ? name : "");
        SetResult(result, RValue::Real(-1));
        return;
    }
    SetResult(result, BufferRef(index));
}

void F_BufferLoadExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->Load(Arg_GetString(args, 1), 0, -1, Arg_GetInt32(args, 2));
}

void F_BufferLoadPartial(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->Load(Arg_GetString(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
}

void F_BufferCopy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set first, so every early return below also answers 0.
    SetResult(result, RValue::Real(0));
    const int32_t from = Arg_GetRef(args, 0, BUFFER_REF_TAG, Buffer_TableSize(), nullptr, false, false);
    IBuffer* source = Buffer_Get(from);
    // The source is checked before the destination argument is even read, so when both are bad
    // only the source is reported.
    if (!source) {
        Error_Report("Illegal Source Buffer Index %d", from);
        return;
    }
    const int32_t to = Arg_GetRef(args, 3, BUFFER_REF_TAG, Buffer_TableSize(), nullptr, false, false);
    IBuffer* destination = Buffer_Get(to);
    if (!destination) {
        Error_Report("Illegal Destination Buffer Index %d", to);
        return;
    }
    if (source == destination) {
        Error_Report("Source and Destination buffers can't be the same");
        return;
    }
    source->CopyTo(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), destination, Arg_GetInt32(args, 4), true);
}

// Copies count blocks of size bytes, each side moving on by its own stride between blocks. With
// size 4, source stride 16, destination stride 4 and count 3, source bytes 0-3, 16-19 and 32-35
// end up packed in destination bytes 0-11. Strides may be negative. The sums are kept in 64 bits
// so that the products of 32-bit arguments cannot overflow.
void F_BufferCopyStride(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResult(result, RValue::Real(0));
    const int32_t from = Arg_GetInt32(args, 0);
    IBuffer* s = Buffer_Get(from);
    if (!s) {
        Error_Report("Illegal Source Buffer Index %d", from);
        return;
    }
    int64_t sourceOffset = FromEnd(Arg_GetInt32(args, 1), s->size);
    const int64_t size = Arg_GetInt32(args, 2);
    const int64_t sourceStride = Arg_GetInt32(args, 3);
    const int64_t count = Arg_GetInt32(args, 4);
    if (size < 0) {
        Error_Report("Size cannot be a negative number");
        return;
    }
    if (count < 0) {
        Error_Report("Count cannot be a negative number");
        return;
    }
    const int32_t to = Arg_GetInt32(args, 5);
    IBuffer* d = Buffer_Get(to);
    if (!d) {
        Error_Report("Illegal Destination Buffer Index %d", to);
        return;
    }
    if (d == s) {
        Error_Report("Source and Destination buffers can't be the same");
        return;
    }
    // Comes after the buffer checks, so an empty copy still reports a bad index.
    if (size == 0 || count == 0)
        return;
    // A negative offset counts from the end of the destination as it is now, so this has to come
    // before the resize below.
    int64_t destOffset = FromEnd(Arg_GetInt32(args, 6), d->size);
    const int64_t destStride = Arg_GetInt32(args, 7);
    if (d->type == BUFFER_GROW) {
        const int64_t last = destOffset + (count - 1) * destStride;
        // The furthest block is the last one for a positive stride and the first one for a
        // negative stride. With offset 0, count 3, stride 8 and size 4, the last block starts at
        // 16 and 20 bytes are needed. A need beyond the int32 range skips the resize, and the loop
        // then stops at the old end.
        const int64_t need = (last > destOffset ? last : destOffset) + size;
        if (need > d->size && need <= 0x7FFFFFFF)
            d->Resize(static_cast<int32_t>(need));
    }
    // The size tests keep the remainders below from dividing by zero. The flags are taken after
    // the resize, so they see the destination's final size.
    const bool sourceWraps = s->type == BUFFER_WRAP && s->size > 0;
    const bool destWraps = d->type == BUFFER_WRAP && d->size > 0;
    for (int64_t block = 0; block < count; ++block) {
        for (int64_t j = 0; j < size; ++j) {
            int64_t sp = sourceOffset + j;
            int64_t dp = destOffset + j;
            // Without wrapping, the first byte outside the block ends the whole copy, not just
            // this block, and the bytes already copied stay. With wrapping, a size of 10 takes
            // position 12 to 2 and -3 to 7; the added size is what brings a negative remainder
            // back into range.
            if (sp < 0 || sp >= s->size) {
                if (!sourceWraps)
                    return;
                sp = ((sp % s->size) + s->size) % s->size;
            }
            if (dp < 0 || dp >= d->size) {
                if (!destWraps)
                    return;
                dp = ((dp % d->size) + d->size) % d->size;
            }
            d->data[dp] = s->data[sp];
            // Raises the used size to cover the highest byte written and never lowers it, whatever
            // order the blocks come in.
            if (static_cast<uint64_t>(dp) + 1 > d->usedSize)
                d->usedSize = static_cast<uint32_t>(dp + 1);
        }
        sourceOffset += sourceStride;
        destOffset += destStride;
    }
}

void F_BufferExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index = -1;
    // An argument of a kind that cannot be an index gives false without a report, and the table is
    // then not looked at.
    SetResult(result, RValue::Bool(QuietIndex(args[0], &index) && Buffer_Get(index) != nullptr));
}

// buffer_get_type and buffer_get_alignment: other kinds give -1 silently,
// then the argument rule with its reports.
IBuffer* QueryArg(RValue* args)
{
    int32_t index = -1;
    // The quiet reading serves as a filter on the kind alone. Its index is dropped and the
    // argument read again below, this time with reports.
    if (!QuietIndex(args[0], &index))
        return nullptr;
    return BufferArg(args, 0);
}

void F_BufferGetType(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = QueryArg(args);
    SetResult(result, RValue::Real(b ? b->type : -1));
}

void F_BufferGetAlignment(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = QueryArg(args);
    SetResult(result, RValue::Real(b ? b->alignment : -1));
}

void F_BufferFill(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The argument order changes here: script argument 4 goes in second, ahead of argument 2. All
    // three are int32, so a wrong order would still compile.
    if (IBuffer* b = BufferArg(args, 0))
        b->Fill(Arg_GetInt32(args, 1), Arg_GetInt32(args, 4), Arg_GetInt32(args, 2), &args[3], -1, true);
}

void F_BufferGetSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    // The cast makes the whole expression a double. Without it the -1 would be converted to
    // unsigned and reach the script as 4294967295. The position and used size queries need it for
    // the same reason.
    SetResult(result, RValue::Real(b ? static_cast<double>(b->size) : -1));
}

void F_BufferTell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    SetResult(result, RValue::Real(b ? static_cast<double>(b->position) : -1));
}

void F_BufferResize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->Resize(Arg_GetInt32(args, 1));
}

// MD5 fills in the result itself, so a bad buffer index leaves the result as it came in. The SHA1,
// CRC32 and Base64 encoding built-ins below work the same way.
void F_BufferMD5(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->MD5(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_BufferSHA1(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->SHA1(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_BufferCRC32(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->CRC32(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_BufferBase64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BufferArg(args, 0))
        b->Base64Encode(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_BufferBase64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    // Ownership passes as in F_BufferLoad: the table takes the buffer when it is stored, otherwise
    // it is deleted here. A failure, however, answers with a buffer reference of index -1 instead
    // of the plain number.
    auto* b = new Buffer_Standard();
    int32_t index = -1;
    if (b->Base64Decode(text, 0, -1) == 1)
        index = Buffer_Store(b);
    if (index < 0)
        delete b;
    SetResult(result, BufferRef(index));
}

void F_BufferBase64DecodeExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Decodes into a buffer the table already owns, so nothing is deleted here when decoding
    // fails.
    if (IBuffer* b = BufferArg(args, 0))
        b->Base64Decode(Arg_GetString(args, 1), Arg_GetInt32(args, 2), -1);
}

void F_BufferSizeof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResult(result, RValue::Real(BufferDataType_Size(Arg_GetInt32(args, 0))));
}

void F_BufferGetAddress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Hands out the raw address of the block without taking a use reference, so it does not keep
    // the buffer from being deleted.
    if (IBuffer* b = BufferArg(args, 0))
        SetResult(result, RValue::Ptr(b->data));
}

// The surface transfers: the buffer first, then the surface.
int32_t SurfaceArg(RValue* args, bool* exists)
{
    // The index is returned even when the surface is missing, so callers must go by the exists
    // flag, which is set on every path. The surface is expected in args[1], the place all four
    // transfer built-ins share.
    const int32_t surface = Arg_GetRefIndex(args, 1, SURFACE_REF_TAG, false);
    *exists = BufferSurface_Exists(surface);
    if (!*exists)
        Error_Report("surface does not exist %d", surface);
    return surface;
}

void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    // Stops before the surface argument is read, so a bad buffer gives one report, not two.
    if (!b)
        return;
    bool exists;
    const int32_t surface = SurfaceArg(args, &exists);
    if (exists) {
        // GetSurface takes no offset, so the script's offset has to be set as the buffer's
        // position first. The script's earlier position is lost by this.
        b->Seek(0, Arg_GetInt32(args, 2));
        b->GetSurface(surface);
    }
}

void F_BufferGetSurfaceDepth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The answer stays false for a bad buffer or a missing surface.
    SetResult(result, RValue::Bool(false));
    IBuffer* b = BufferArg(args, 0);
    if (!b)
        return;
    bool exists;
    const int32_t surface = SurfaceArg(args, &exists);
    if (exists) {
        b->Seek(0, Arg_GetInt32(args, 2));
        SetResult(result, RValue::Bool(b->GetSurfaceDepth(surface)));
    }
}

void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    if (!b)
        return;
    bool exists;
    const int32_t surface = SurfaceArg(args, &exists);
    // Unlike the reading direction, the offset goes in as an argument, and no seek is made here.
    if (exists)
        b->SetSurface(surface, Arg_GetInt32(args, 2));
}

void F_BufferSetSurfaceDepth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResult(result, RValue::Bool(false));
    IBuffer* b = BufferArg(args, 0);
    if (!b)
        return;
    bool exists;
    const int32_t surface = SurfaceArg(args, &exists);
    if (exists)
        SetResult(result, RValue::Bool(b->SetSurfaceDepth(surface, Arg_GetInt32(args, 2))));
}

void F_BufferGetUsedSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    SetResult(result, RValue::Real(b ? static_cast<double>(b->usedSize) : -1));
}

void F_BufferSetUsedSize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = BufferArg(args, 0);
    if (!b)
        return;
    const int32_t n = Arg_GetInt32(args, 1);
    if (n < 0) {
        Error_Report("Illegal size passed to buffer_set_used_size %d", n);
        return;
    }
    // The used size only ever rises here.
    uint32_t used = b->usedSize > static_cast<uint32_t>(n) ? b->usedSize : static_cast<uint32_t>(n);
    // The block's size caps the result. With size 100 and 40 used, asking for 60 gives 60, asking
    // for 20 keeps 40 and asking for 500 gives 100.
    b->usedSize = used < b->size ? used : b->size;
}

// The vertex buffer checks shared by the two create forms; null after a report.
const VertexFormat* CheckVertexSource(RValue* args, const char* prefix, bool ext, int32_t* start, int32_t* count,
                                      VertexBuffer** record)
{
    VertexBuffer* r = VertexBuffer_Get(Arg_GetRefIndex(args, 0, VERTEX_BUFFER_REF_TAG, false));
    if (!r) {
        Error_Report("%sSpecified vertex buffer doesn't exist.", prefix);
        return nullptr;
    }
    if (r->frozen) {
        Error_Report("%sCan't create buffer from frozen vertex buffer.", prefix);
        return nullptr;
    }
    // No vertices, no format or no memory each count as empty. The range checks further down rely
    // on vertexCount being at least 1.
    if (r->vertexCount <= 0 || r->contentsFormat == -1 || !r->data) {
        Error_Report("%sCan't create buffer from empty vertex buffer.", prefix);
        return nullptr;
    }
    // Checked here so that a bad alignment is refused before a buffer is created.
    const int32_t alignment = Arg_GetInt32(args, 2);
    if (alignment < 1 || alignment > 1024) {
        Error_Report("%sIllegal alignment size", prefix);
        return nullptr;
    }
    *start = 0;
    *count = r->vertexCount;
    if (ext) {
        *start = Arg_GetInt32(args, 3);
        *count = Arg_GetInt32(args, 4);
        if (*count <= 0) {
            Error_Report("%sSpecified number of verts invalid.", prefix);
            return nullptr;
        }
        // The last valid start is vertexCount - 1, which leaves at least one vertex to copy.
        if (*start < 0 || *start > r->vertexCount - 1) {
            Error_Report("%sSpecified start vertex out of range.", prefix);
            return nullptr;
        }
        // Too large a count is cut down without a report: with 10 vertices, start 8 and count 5,
        // two are copied. Subtracting the start avoids the overflow that start + count could
        // cause.
        if (*count > r->vertexCount - *start)
            *count = r->vertexCount - *start;
    }
    const VertexFormat* format = VertexFormat_Find(r->contentsFormat);
    // Only the ext form reports an unknown format. Null goes back in both forms, and the caller
    // then stops.
    if (!format && ext)
        Error_Report("%svertex format is invalid.", prefix);
    *record = r;
    return format;
}

void CreateFromVertexBuffer(RValue& result, RValue* args, bool ext)
{
    // Every failed check below leaves this reference of index -1 as the answer.
    SetResult(result, BufferRef(-1));
    const char* prefix = ext ? "buffer_create_from_vertex_buffer_ext: " : "buffer_create_from_vertex_buffer: ";
    int32_t start = 0, count = 0;
    VertexBuffer* r = nullptr;
    const VertexFormat* format = CheckVertexSource(args, prefix, ext, &start, &count, &r);
    if (!format)
        return;
    // Multiplied in 64 bits, then compared with the int32 limit. A stride of 24 and 100 vertices
    // need 2400 bytes. Too large a product skips the creation and keeps index -1, which the lookup
    // below turns into the error report.
    const int64_t bytes = int64_t(format->stride) * count;
    const int32_t index = bytes <= 0x7FFFFFFF ? Buffer_Create(static_cast<int32_t>(bytes), Arg_GetInt32(args, 1),
                                                               Arg_GetInt32(args, 2))
                                              : -1;
    SetResult(result, BufferRef(index));
    IBuffer* b = Buffer_Get(index);
    if (!b) {
        Error_Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    // A count made in another format (a buffer written again) may pass the block.
    const int64_t total = std::min<int64_t>(int64_t(format->stride) * r->vertexCount, r->capacity);
    // The total bounds the source block, and the copy starts at start times the stride, so start
    // 10 with stride 24 begins at byte 240. The new buffer was sized for exactly these bytes, so
    // the growing and wrapping flags that F_BufferCopyFromVertexBuffer works out are off here.
    Buffer_CopyMemoryIn(b, r->data, static_cast<int32_t>(total), static_cast<int32_t>(int64_t(start) * format->stride),
                        static_cast<int32_t>(bytes), 0, false, false, false);
    // Reading begins at the first copied vertex, and the used size covers the copied bytes, capped
    // at the block's size.
    b->position = 0;
    b->usedSize = static_cast<uint32_t>(bytes) < b->size ? static_cast<uint32_t>(bytes) : b->size;
}

void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CreateFromVertexBuffer(result, args, false);
}

void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CreateFromVertexBuffer(result, args, true);
}

// Makes the same vertex checks as CheckVertexSource except for the alignment, as the destination
// already exists. The destination is looked up last, so faults in the vertex arguments are
// reported first.
void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexBuffer* r = VertexBuffer_Get(Arg_GetRefIndex(args, 0, VERTEX_BUFFER_REF_TAG, false));
    if (!r) {
        Error_Report("buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
        return;
    }
    if (r->frozen) {
        Error_Report("buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
        return;
    }
    if (r->vertexCount <= 0 || r->contentsFormat == -1 || !r->data) {
        Error_Report("buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
        return;
    }
    const int32_t start = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    if (count <= 0) {
        Error_Report("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    if (start < 0 || start > r->vertexCount - 1) {
        Error_Report("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    // The count is cut to the vertices left after the start, without a report.
    if (count > r->vertexCount - start)
        count = r->vertexCount - start;
    const VertexFormat* format = VertexFormat_Find(r->contentsFormat);
    if (!format) {
        Error_Report("buffer_copy_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    const int32_t to = Arg_GetRef(args, 3, BUFFER_REF_TAG, Buffer_TableSize(), nullptr, false, false);
    IBuffer* d = Buffer_Get(to);
    if (!d) {
        Error_Report("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    // A count made in another format (a buffer written again) may pass the block.
    const int64_t total = std::min<int64_t>(int64_t(format->stride) * r->vertexCount, r->capacity);
    // The length is passed on as an int32, so a larger block is not copied, and no report is made.
    if (total > 0x7FFFFFFF)
        return;
    // The first flag is set for a growing or empty destination and the second for a wrapping one,
    // so the destination's type decides how a copy past its end is treated.
    Buffer_CopyMemoryIn(d, r->data, static_cast<int32_t>(total), static_cast<int32_t>(int64_t(start) * format->stride),
                        static_cast<int32_t>(int64_t(count) * format->stride), Arg_GetInt32(args, 4),
                        d->type == BUFFER_GROW || d->size == 0, d->type == BUFFER_WRAP, false);
}

// buffer_compress and buffer_decompress: a new buffer of the source's type
// and alignment over the new block.
void FromBlock(RValue& result, IBuffer* source, uint8_t* block, uint32_t length)
{
    // Takes over the block from the caller, which must not free it. With nothing usable, the block
    // is freed and the result keeps the -1 reference the caller stored beforehand.
    if (!block || length == 0 || length > 0x7FFFFFFF) {
        MemoryManager_Free(block);
        return;
    }
    const bool fast = source->type == BUFFER_FAST;
    SetResult(result, BufferRef(Buffer_CreateFromMemory(block, static_cast<int32_t>(length), true, source->type,
                                                        source->alignment)));
    if (fast)
        MemoryManager_Free(block);  // copied into the fast buffer's own memory
}

IBuffer* CompressArg(RValue* args, const char* message)
{
    // Reports a fixed text naming the built-in instead of BufferArg's message with the index.
    IBuffer* b = Buffer_Get(Arg_GetRefIndex(args, 0, BUFFER_REF_TAG, false));
    if (!b)
        Error_Report("%s", message);
    return b;
}

void F_BufferCompress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResult(result, BufferRef(-1));
    IBuffer* b = CompressArg(args, "Error in buffer_compress(): Illegal Buffer Index");
    if (!b)
        return;
    // Starts at 0, so FromBlock treats the result as empty if Compress never sets a length.
    uint32_t length = 0;
    uint8_t* block = b->Compress(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &length);
    // The source buffer is passed along because the new one copies its type and alignment.
    FromBlock(result, b, block, length);
}

void F_BufferDecompress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResult(result, BufferRef(-1));
    IBuffer* b = CompressArg(args, "Error in buffer_decompress(): Illegal Buffer Index");
    if (!b)
        return;
    uint32_t length = 0;
    // Takes no range, unlike compression: the script gives the buffer and nothing else.
    uint8_t* block = b->Decompress(&length);
    FromBlock(result, b, block, length);
}

constexpr BuiltinTableEntry kBufferFunctions[] = {
#include "Files/Buffer/Buffer_Functions.inc"
};
// Stops the build when rows are added to or dropped from the included table without this count
// being changed to match.
static_assert(std::size(kBufferFunctions) == 45);

}  // namespace

int32_t Buffer_FunctionCount() { return static_cast<int32_t>(std::size(kBufferFunctions)); }

// Lets code elsewhere walk the table, which is private to this namespace, by row from 0 to
// Buffer_FunctionCount() - 1. A row outside that range answers false and leaves both outputs
// untouched.
bool Buffer_FunctionInfo(int32_t row, const char** name, int32_t* argc)
{
    if (row < 0 || row >= Buffer_FunctionCount())
        return false;
    *name = kBufferFunctions[row].name;
    *argc = kBufferFunctions[row].argc;
    return true;
}

void Buffer_RegisterFunctions()
{
    // The table lock must exist before scripts can reach the built-ins, so this goes ahead of the
    // registration.
    Buffer_EnsureMutex();
    Code_FunctionAddTable(kBufferFunctions, std::size(kBufferFunctions));
}
