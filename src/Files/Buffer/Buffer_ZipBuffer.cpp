// Archive I/O on engine buffers: the libzip source the archive writer runs
// over, the ZIP directory records at a buffer's position and the range CRC.
// Thread-safe as far as the buffer table is: handles are looked up at each
// use, so a buffer deleted meanwhile fails the call instead of dangling.
#include "Files/Buffer/Buffer_Zip.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Value.h"
#include "Platform/MemoryManager.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// Reads come from the archive buffer; zip_close writes into the scratch
// buffer, and only a commit replaces the archive with what was written, so
// a failed close leaves the archive buffer as it was.
struct BufferSource {
    int32_t archive;
    int32_t scratch;
    // Next byte of the archive buffer to read. The source keeps its own offsets, so the buffers'
    // script-visible positions play no part in its reads and writes.
    uint64_t readAt;
    // Where the next piece lands in the scratch buffer. It can move back below writeEnd when
    // earlier bytes are rewritten.
    uint64_t writeAt;
    // One past the highest byte written since the last begin or rollback. This is the length a
    // commit copies.
    uint64_t writeEnd;
    // Reason for the last failure, kept here until libzip asks for it with ZIP_SOURCE_ERROR.
    zip_error_t error;
};

// Records the reason and returns the -1 that libzip takes as failure, so a callback case can fail
// in one statement.
zip_int64_t Fail(BufferSource* s, int code)
{
    zip_error_set(&s->error, code, 0);
    return -1;
}

// Grows geometrically: libzip writes in small pieces, and resizing to the
// exact end each time would copy the whole archive per piece.
bool Reserve(IBuffer* b, uint64_t end)
{
    // Resize takes an int32_t, so a larger end could not be passed on intact.
    if (end > 0x7FFFFFFF)
        return false;
    if (end <= b->size)
        return true;
    // An empty buffer starts at 65536 bytes, otherwise the size doubles, unless end needs more.
    // With size 65536 and end 65537 the result is 131072; with size 100 and end 500 it is 500.
    uint64_t grown = std::max<uint64_t>(b->size ? uint64_t(b->size) * 2 : 65536, end);
    grown = std::min<uint64_t>(grown, 0x7FFFFFFF);
    b->Resize(int32_t(grown));
    // Success is judged by the size afterwards, so a Resize that did not grow the buffer is
    // reported as false.
    return b->size >= end;
}

// Libzip drives the source through this one function. Reading goes open, read or seek, close.
// Writing goes begin, write or seek, then commit or rollback. Failing cases leave their reason in
// the state and return -1.
zip_int64_t SourceCallback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* s = static_cast<BufferSource*>(user);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        s->readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        IBuffer* b = Buffer_Get(s->archive);
        if (!b)
            return Fail(s, ZIP_ER_READ);
        const uint64_t used = b->usedSize;
        // The comparison comes first because the archive may have become shorter than readAt, and
        // the unsigned subtraction would then wrap. At or past the end n is 0, which libzip reads
        // as end of file.
        const uint64_t n = s->readAt >= used ? 0 : std::min<uint64_t>(length, used - s->readAt);
        if (n)
            std::memcpy(data, b->data + s->readAt, n);
        s->readAt += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        IBuffer* b = Buffer_Get(s->archive);
        // A missing buffer is a read error; a data block too small for the struct is an invalid
        // argument.
        if (!b || length < sizeof(zip_stat_t))
            return Fail(s, b ? ZIP_ER_INVAL : ZIP_ER_READ);
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = b->usedSize;
        st->comp_size = b->usedSize;
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        // The buffer carries no time stamp of its own, so the current time is reported.
        st->mtime = time(nullptr);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD |
                    ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        // The state lives exactly as long as the libzip source. This is the last command libzip
        // sends, so nothing may use s afterwards.
        delete s;
        return 0;
    case ZIP_SOURCE_SEEK: {
        IBuffer* b = Buffer_Get(s->archive);
        if (!b)
            return Fail(s, ZIP_ER_SEEK);
        // Resolves the offset and origin packed in data against the current offset and the used
        // size. It sets the error itself when the target is out of range, hence the plain -1
        // below.
        const zip_int64_t at = zip_source_seek_compute_offset(s->readAt, b->usedSize, data, length, &s->error);
        if (at < 0)
            return -1;
        s->readAt = uint64_t(at);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(s->readAt);
    case ZIP_SOURCE_BEGIN_WRITE:
        if (!Buffer_Get(s->scratch))
            return Fail(s, ZIP_ER_WRITE);
        // Only the counters restart. The scratch buffer keeps its bytes and used size, so what
        // counts as written is decided by writeEnd alone.
        s->writeAt = s->writeEnd = 0;
        return 0;
    case ZIP_SOURCE_WRITE: {
        IBuffer* b = Buffer_Get(s->scratch);
        if (!b || !Reserve(b, s->writeAt + length))
            return Fail(s, b ? ZIP_ER_MEMORY : ZIP_ER_WRITE);
        // b->data is read only after Reserve, since growing the buffer may move its memory.
        if (length)
            std::memcpy(b->data + s->writeAt, data, length);
        s->writeAt += length;
        // The maximum matters after a seek back: rewriting 30 bytes at offset 0 of a 500-byte
        // output leaves writeEnd at 500.
        s->writeEnd = std::max(s->writeEnd, s->writeAt);
        b->usedSize = uint32_t(std::max<uint64_t>(b->usedSize, s->writeEnd));
        return zip_int64_t(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        // Libzip goes back to fill in a local header once the sizes and CRC of its data are known.
        // Targets are limited to what has been written so far.
        const zip_int64_t at = zip_source_seek_compute_offset(s->writeAt, s->writeEnd, data, length, &s->error);
        if (at < 0)
            return -1;
        s->writeAt = uint64_t(at);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(s->writeAt);
    case ZIP_SOURCE_COMMIT_WRITE: {
        IBuffer* scratch = Buffer_Get(s->scratch);
        IBuffer* archive = Buffer_Get(s->archive);
        // The scratch buffer is looked up afresh, so it may be smaller than when the bytes were
        // written; the copy must not read past it.
        if (!scratch || !archive || s->writeEnd > scratch->size)
            return Fail(s, ZIP_ER_WRITE);
        if (archive->size < s->writeEnd) {
            // The cast is lossless because Reserve refused any end above 0x7FFFFFFF. A failed
            // growth returns before the copy, leaving the old contents and used size in place.
            archive->Resize(int32_t(s->writeEnd));
            if (archive->size < s->writeEnd)
                return Fail(s, ZIP_ER_MEMORY);
        }
        if (s->writeEnd)
            std::memcpy(archive->data, scratch->data, s->writeEnd);
        // The used size is set rather than raised, so an archive shorter than the previous one
        // leaves no old tail in view.
        archive->usedSize = uint32_t(s->writeEnd);
        archive->position = 0;
        return 0;
    }
    case ZIP_SOURCE_ROLLBACK_WRITE:
        // The archive buffer was not touched since the begin, so forgetting the written range is
        // enough.
        s->writeAt = s->writeEnd = 0;
        return 0;
    case ZIP_SOURCE_REMOVE:
        // Libzip asks for removal when the closed archive has no entries left. The buffer itself
        // stays and merely becomes empty.
        if (IBuffer* archive = Buffer_Get(s->archive))
            archive->usedSize = 0;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Libzip consults this set to decide what it may do with the source, so a case added to or
        // dropped from the switch must be matched here. The -1 ends the list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
    default:
        return Fail(s, ZIP_ER_OPNOTSUPP);
    }
}

// Masks to the low byte, so callers can pass a shifted value as it is. Write reports success as 0.
bool WriteByte(IBuffer* b, uint32_t byte)
{
    const RValue v = RValue::Real(double(byte & 0xFF));
    return b->Write(BUFFER_U8, &v) == 0;
}

bool WriteBlock(IBuffer* b, const void* bytes, uint32_t length)
{
    // A zero length succeeds without looking at bytes, which lets callers pass a null text with
    // length 0.
    return length == 0 || b->WriteBytes(bytes, 1, int32_t(length)) == int32_t(length);
}

// Little-endian fields of a record read whole.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, because a top byte of 0x80 or more would not fit a signed
// int. The bytes 50 4b 03 04 give 0x04034b50.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Takes n bytes from the cursor or the buffer's position.
bool Take(void* out, uint32_t n, IBuffer* buffer, const uint8_t** cursor)
{
    if (n == 0)
        return true;
    // The cursor has no bound of its own: the caller must already know that n bytes are there. The
    // buffer path instead detects a short read by its count.
    if (cursor) {
        std::memcpy(out, *cursor, n);
        *cursor += n;
        return true;
    }
    return buffer->ReadBytes(out, 1, int32_t(n)) == int32_t(n);
}

}  // namespace

// On success the returned source owns the state and releases it through ZIP_SOURCE_FREE.
zip_source* ZipBuffer_CreateSource(int32_t archiveBuffer, int32_t scratchBuffer, int* error)
{
    auto* s = new BufferSource{archiveBuffer, scratchBuffer, 0, 0, 0, {}};
    zip_error_init(&s->error);
    zip_error_t made;
    zip_error_init(&made);
    zip_source* source = zip_source_function_create(SourceCallback, s, &made);
    if (!source) {
        if (error)
            *error = zip_error_code_zip(&made);
        // No source took over the state, so it is released here.
        zip_error_fini(&s->error);
        delete s;
    }
    zip_error_fini(&made);
    return source;
}

// The time packs hours, minutes and two-second units into 5, 6 and 5 bits: 13:45:31 becomes 26624
// + 1440 + 15 = 28079, and the odd second is lost. The date packs years since 1980, month and day
// into 7, 4 and 5 bits: 15 March 2024 becomes 22528 + 96 + 15 = 22639.
void Zip_ToDosTime(int64_t time, uint16_t* dosTime, uint16_t* dosDate)
{
    const time_t t = time_t(time);
    struct tm local {};
    localtime_r(&t, &local);
    // Seven bits hold 0 to 127, so years outside 1980 to 2107 are pulled to the nearer end while
    // month and day stay as they are.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    *dosTime = uint16_t(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
    *dosDate = uint16_t((year - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
}

int64_t Zip_FromDosTime(uint16_t dosTime, uint16_t dosDate)
{
    struct tm local {};
    // tm_year counts from 1900 and the record from 1980, hence 80: 22639 >> 9 is 44, giving 124
    // for 2024.
    local.tm_year = (dosDate >> 9) + 80;
    local.tm_mon = ((dosDate >> 5) & 15) - 1;
    local.tm_mday = dosDate & 31;
    local.tm_hour = dosTime >> 11;
    local.tm_min = (dosTime >> 5) & 63;
    local.tm_sec = (dosTime & 31) * 2;
    // The record does not say whether daylight saving applied, so mktime works it out for that
    // date.
    local.tm_isdst = -1;
    // Out-of-range fields are normalised by mktime: an all-zero date has month -1 and day 0, and
    // comes out as 30 November 1979.
    return int64_t(mktime(&local));
}

bool ZipBuffer_WriteU16(IBuffer* buffer, uint16_t value)
{
    // Low byte first. The && stops at the first failed byte, so a failure can leave part of a
    // value in the buffer.
    return WriteByte(buffer, value) && WriteByte(buffer, value >> 8u);
}

bool ZipBuffer_WriteU32(IBuffer* buffer, uint32_t value)
{
    return ZipBuffer_WriteU16(buffer, uint16_t(value)) && ZipBuffer_WriteU16(buffer, uint16_t(value >> 16));
}

// Writes a local header (30 fixed bytes) or a central directory entry (46), then the texts. Once
// ok is false the remaining fields are skipped, but bytes already written stay and the position
// has moved. The stored lengths are taken from the entry, so they must match its pointers.
int32_t ZipBuffer_WriteDirEntry(const ZipDirEntry* e, IBuffer* b, bool local)
{
    uint16_t dosTime = 0, dosDate = 0;
    Zip_ToDosTime(e->time, &dosTime, &dosDate);
    // The signature tells the two record kinds apart, and ZipBuffer_ReadDirEntry checks for the
    // same values.
    bool ok = ZipBuffer_WriteU32(b, local ? 0x04034b50u : 0x02014b50u);
    if (!local)
        ok = ok && ZipBuffer_WriteU16(b, e->versionMadeBy);
    ok = ok && ZipBuffer_WriteU16(b, e->versionNeeded) && ZipBuffer_WriteU16(b, e->flags) &&
         ZipBuffer_WriteU16(b, e->method) && ZipBuffer_WriteU16(b, dosTime) && ZipBuffer_WriteU16(b, dosDate) &&
         ZipBuffer_WriteU32(b, e->crc) && ZipBuffer_WriteU32(b, e->compressedSize) && ZipBuffer_WriteU32(b, e->size) &&
         ZipBuffer_WriteU16(b, e->nameLength) && ZipBuffer_WriteU16(b, e->extraLength);
    if (!local)
        ok = ok && ZipBuffer_WriteU16(b, e->commentLength) && ZipBuffer_WriteU16(b, e->diskNumber) &&
             ZipBuffer_WriteU16(b, e->internalAttributes) && ZipBuffer_WriteU32(b, e->externalAttributes) &&
             ZipBuffer_WriteU32(b, e->offset);
    ok = ok && WriteBlock(b, e->name, e->nameLength) && WriteBlock(b, e->extra, e->extraLength);
    if (!local)
        ok = ok && WriteBlock(b, e->comment, e->commentLength);
    return ok ? 0 : -1;
}

int32_t ZipBuffer_WriteCentralDirectory(const ZipDirEntry* entries, int32_t count, const char* comment,
                                        IBuffer* b)
{
    // The position serves as the directory's offset in the archive, so the archive must begin at
    // byte 0 of the buffer.
    const uint32_t offset = b->position;
    for (int32_t i = 0; i < count; ++i)
        if (ZipBuffer_WriteDirEntry(&entries[i], b, false) != 0)
            return -1;
    // Measured by how far the writes moved the position: one entry with a 5-byte name and no other
    // texts gives 46 + 5 = 51.
    const uint32_t size = b->position - offset;
    // The length field has 16 bits, so a longer comment is cut at 65535 bytes. A null comment
    // counts as empty.
    const uint16_t commentLength = uint16_t(comment ? std::min<size_t>(std::strlen(comment), 0xFFFF) : 0);
    // The end record follows the entries directly. The 32-bit zero fills two 16-bit disk numbers
    // at once, and the count appears twice, for this disk and for the whole archive.
    const bool ok = ZipBuffer_WriteU32(b, 0x06054b50u) && ZipBuffer_WriteU32(b, 0) &&
                    ZipBuffer_WriteU16(b, uint16_t(count)) && ZipBuffer_WriteU16(b, uint16_t(count)) &&
                    ZipBuffer_WriteU32(b, size) && ZipBuffer_WriteU32(b, offset) &&
                    ZipBuffer_WriteU16(b, commentLength) && WriteBlock(b, comment, commentLength);
    return ok ? 0 : -1;
}

// Clears the pointers but not the lengths. The reader also calls this after a partly failed
// allocation, when some of the pointers are null.
void ZipBuffer_FreeDirEntry(ZipDirEntry* e)
{
    MEM_FREE(e->name);
    MEM_FREE(e->extra);
    MEM_FREE(e->comment);
    e->name = nullptr;
    e->extra = nullptr;
    e->comment = nullptr;
}

// Reads the fixed part, checks its signature, decodes it, then checks that the texts fit before
// allocating them. *remaining shrinks only on success, while the cursor or buffer position may
// already have moved when the call fails, so a caller that wants to retry must restore it.
int32_t ZipBuffer_ReadDirEntry(ZipDirEntry* out, IBuffer* buffer, const uint8_t** cursor, uint64_t* remaining,
                               bool local, int32_t* error)
{
    const uint32_t fixed = local ? 30 : 46;
    *out = ZipDirEntry{};
    uint8_t head[46];
    // The size check must come before Take, which copies from a cursor unchecked. It also keeps
    // the later *remaining - fixed from wrapping.
    if ((remaining && *remaining < fixed) || (!cursor && !buffer) || !Take(head, fixed, buffer, cursor)) {
        *error = ZIPBUF_ER_NOZIP;
        return -1;
    }
    if (U32(head) != (local ? 0x04034b50u : 0x02014b50u)) {
        *error = ZIPBUF_ER_NOZIP;
        return -1;
    }
    const uint8_t* p = head + 4;
    if (!local) {
        // Only the central entry has this field, and stepping over it lets both kinds share the
        // offsets below.
        out->versionMadeBy = U16(p);
        p += 2;
    }
    out->versionNeeded = U16(p);
    out->flags = U16(p + 2);
    out->method = U16(p + 4);
    out->time = Zip_FromDosTime(U16(p + 6), U16(p + 8));
    out->crc = U32(p + 10);
    out->compressedSize = U32(p + 14);
    out->size = U32(p + 18);
    out->nameLength = U16(p + 22);
    out->extraLength = U16(p + 24);
    p += 26;
    if (!local) {
        out->commentLength = U16(p);
        out->diskNumber = U16(p + 2);
        out->internalAttributes = U16(p + 4);
        out->externalAttributes = U32(p + 6);
        out->offset = U32(p + 10);
    }
    // A local header has no comment, and its commentLength is still 0 from the reset above.
    const uint64_t variable = uint64_t(out->nameLength) + out->extraLength + out->commentLength;
    // With a cursor but no *remaining there is no limit to compare with, so the caller must
    // guarantee a whole record. In the buffer case the min yields 0 when the position lies past
    // the used size.
    const uint64_t available = remaining ? *remaining - fixed
                                         : cursor ? variable
                                                  : uint64_t(buffer->usedSize - std::min(buffer->position, buffer->usedSize));
    if (variable > available) {
        *error = ZIPBUF_ER_NOZIP;
        return -1;
    }
    // The extra byte holds the terminator of the name and comment, and keeps each request above
    // zero when a field is empty.
    out->name = static_cast<char*>(MEM_ALLOC(size_t(out->nameLength) + 1));
    out->extra = static_cast<uint8_t*>(MEM_ALLOC(size_t(out->extraLength) + 1));
    out->comment = static_cast<char*>(MEM_ALLOC(size_t(out->commentLength) + 1));
    if (!out->name || !out->extra || !out->comment) {
        ZipBuffer_FreeDirEntry(out);
        *error = ZIPBUF_ER_MEMORY;
        return -1;
    }
    if (!Take(out->name, out->nameLength, buffer, cursor) || !Take(out->extra, out->extraLength, buffer, cursor) ||
        !Take(out->comment, out->commentLength, buffer, cursor)) {
        ZipBuffer_FreeDirEntry(out);
        *error = ZIPBUF_ER_READ;
        return -1;
    }
    // A NUL inside the name would cut it short everywhere it is used.
    for (uint16_t i = 0; i < out->nameLength; ++i)
        if (out->name[i] == '\0')
            out->name[i] = ' ';
    // The length fields do not count the terminators.
    out->name[out->nameLength] = '\0';
    out->comment[out->commentLength] = '\0';
    if (remaining)
        *remaining -= fixed + variable;
    // A local header with an 8-byte name and no extra data takes 30 + 8 bytes, so *remaining drops
    // from 100 to 62.
    return 0;
}

// Moves the buffer's position and does not put it back. *crc is written only on success. A zero
// length succeeds with CRC 0, even when start equals the used size.
bool ZipBuffer_RangeCrc(IBuffer* buffer, uint32_t start, uint32_t length, uint32_t* crc, int32_t* error)
{
    if (!buffer || start > buffer->usedSize) {
        *error = ZIPBUF_ER_SEEK;
        return false;
    }
    // ReadBytes continues from the position, so this one seek serves the whole loop.
    buffer->Seek(0, int32_t(start));
    uLong value = crc32(0, Z_NULL, 0);
    uint8_t block[8192];
    for (uint32_t left = length; left > 0;) {
        // Only the written part counts: past it the buffer holds no data.
        const uint32_t used = buffer->usedSize > buffer->position ? buffer->usedSize - buffer->position : 0;
        // The smallest of what is left, the block and the written data: 20000 bytes are read as
        // 8192, 8192 and 3616. A range running past the used size reaches want 0 and fails as a
        // read error.
        const uint32_t want = std::min<uint32_t>(std::min<uint32_t>(left, sizeof block), used);
        const int32_t got = want ? buffer->ReadBytes(block, 1, int32_t(want)) : 0;
        if (got <= 0) {
            *error = ZIPBUF_ER_READ;
            return false;
        }
        value = crc32(value, block, uInt(got));
        // Counts what was really read, so a short read just leads to another round.
        left -= uint32_t(got);
    }
    *crc = uint32_t(value);
    return true;
}
