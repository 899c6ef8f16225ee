// The buffer's block operations: peek and poke, fill, copies, files,
// Base64, digests, compression and raw transfers.
#include "Files/Buffer/Buffer_IBuffer.h"

#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_Internal.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Support/Support_Digest.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Crc32.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

inline uint32_t Min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The non-negative remainder of offset by size (size > 0).
inline uint32_t WrapIndex(int64_t offset, uint32_t size)
{
    // The % operator keeps the sign of the offset, so the size is added before a second remainder.
    // Offset -3 in 10 bytes gives -3, then 7, then 7; offset 13 gives 3, then 13, then 3. The work
    // is in 64 bits so the sum can't overflow.
    const int64_t s = size;
    return static_cast<uint32_t>(((offset % s) + s) % s);
}

// Lifts usedSize to end but never lowers it, and holds it at size. Callers pass end in 64 bits, so
// a sum past the 32-bit range is capped here rather than wrapping to a small number.
inline void RaiseUsed(IBuffer* b, uint64_t end)
{
    const uint64_t capped = end < b->size ? end : b->size;
    if (capped > b->usedSize)
        b->usedSize = static_cast<uint32_t>(capped);
}

void SetReal(RValue* out, double d)
{
    // What the value held has to be released first; once the real is stored over it, it could no
    // longer be reached.
    out->FreeValue();
    out->real = d;
    out->kind = VALUE_REAL;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A character outside the alphabet gives -1. That covers "=", spaces and the terminating zero, so
// Base64Decode needs no separate test for the end of its text.
int32_t Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Writes the high half of each byte first, in lower case, so 0xAF becomes "af". The target needs 2
// * n + 1 characters, the last one for the zero.
void HexInto(char* out, const uint8_t* bytes, int32_t n)
{
    static const char kHex[] = "0123456789abcdef";
    for (int32_t i = 0; i < n; ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    out[2 * n] = 0;
}

}  // namespace

// ---- Peek and poke ----

void IBuffer::Peek(int32_t offset, int32_t dataType, RValue* out)
{
    // The test for size 0 also protects the remainder below from dividing by zero.
    if (offset < 0 || size == 0)
        return;
    uint32_t p = static_cast<uint32_t>(offset);
    if (type == BUFFER_WRAP)
        p %= size;
    if (dataType == BUFFER_STRING || dataType == BUFFER_TEXT) {
        if (p >= size)
            return;
        // A text is decoded only up to the end of the memory, even in a wrap buffer; it doesn't
        // continue at the start as the numeric types do.
        Buffer_DecodeText(data + p, size - p, out);
        return;
    }
    // An unknown type yields 0, unlike an element that doesn't fit, which leaves the out value as
    // it was.
    if (dataType < 1 || dataType > 13) {
        SetReal(out, 0);
        return;
    }
    const uint32_t n = static_cast<uint32_t>(BufferDataType_Size(dataType));
    uint8_t bytes[8] = {};
    if (uint64_t(p) + n > size) {
        if (type != BUFFER_WRAP)
            return;
        // An element that straddles the end is gathered byte by byte. With size 10, offset 8 and a
        // 4-byte type the bytes come from 8, 9, 0 and 1.
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = data[(p + i) % size];
    } else {
        std::memcpy(bytes, data + p, n);
    }
    Buffer_DecodeValue(dataType, bytes, out);
}

void IBuffer::Poke(int32_t offset, int32_t dataType, const RValue* value)
{
    if (offset < 0 || size == 0)
        return;
    BufferEncoded encoded;
    // The value is encoded before the buffer is touched, so one that can't be encoded changes
    // nothing.
    if (!Buffer_EncodeValue(dataType, value, &encoded))
        return;
    uint32_t p = static_cast<uint32_t>(offset);
    const uint32_t n = encoded.length;
    if (type == BUFFER_WRAP) {
        p %= size;
        for (uint32_t i = 0; i < n; ++i)
            data[(p + i) % size] = encoded.source[i];
        // Once the write reaches or passes the end, the whole buffer counts as used. With size 10
        // and p 8, four bytes set usedSize to 10, while one byte sets it to 9.
        RaiseUsed(this, n >= size - p ? size : uint64_t(p) + n);
        return;
    }
    // Outside a wrap buffer an element is written whole or not at all, and Poke doesn't enlarge a
    // grow buffer.
    if (uint64_t(p) + n > size)
        return;
    if (n)
        std::memcpy(data + p, encoded.source, n);
    RaiseUsed(this, uint64_t(p) + n);
}

// ---- Fill ----

void IBuffer::Fill(int32_t offset, int32_t fillSize, int32_t dataType, const RValue* value, int32_t stride,
                   bool zeroGaps)
{
    if (size == 0 || dataType < 1 || dataType > 13)
        return;
    // Types 3 and 5 take the int32 conversion here.
    RValue converted;
    converted.v64 = 0;
    converted.kind = VALUE_UNDEFINED;
    const RValue* source = value;
    if (dataType == BUFFER_U16 || dataType == BUFFER_U32) {
        converted = RValue::Int32(Value_ToInt32(value));
        source = &converted;
    }
    BufferEncoded encoded;
    if (!Buffer_EncodeValue(dataType, source, &encoded))
        return;
    const uint32_t n = encoded.length;
    // A negative size asks for as many bytes as the buffer has. A fixed range is then cut at the
    // end of the memory; a wrap buffer keeps the full total and may go round more than once.
    int64_t total = fillSize < 0 ? int64_t(size) : fillSize;
    uint32_t start;
    const bool wraps = type == BUFFER_WRAP;
    if (wraps) {
        start = WrapIndex(offset, size);
    } else {
        if (offset < 0 || static_cast<uint32_t>(offset) >= size)
            return;
        start = static_cast<uint32_t>(offset);
        if (start + total > size)
            total = size - start;
    }
    const uint32_t a = static_cast<uint32_t>(alignment);
    // This path needs one unbroken stretch of memory and gaps that may be overwritten, because the
    // doubling copies the gaps along with the values. Wrap buffers and fills that must leave their
    // gaps alone take the loop further down.
    if (!wraps && zeroGaps && total > 0) {
        // One period (a copy and its gap) laid down, then doubled in place.
        const int64_t end = int64_t(start) + total;
        int64_t first, period;
        uint32_t copy;
        if (stride < 1) {
            // Rounds up to the alignment grid: start 5 with alignment 4 gives first 8, and a
            // 3-byte value gives period 4. An empty text has n 0 and takes one full alignment
            // step, which keeps the period above zero for the division below.
            first = (int64_t(start) + a - 1) / a * a;
            copy = n;
            period = n ? (int64_t(n) + a - 1) / a * a : a;
        } else {
            first = start;
            // A stride shorter than the element cuts each copy to the stride, so an 8-byte value
            // with stride 4 lays down only its first four bytes.
            copy = Min32(n, static_cast<uint32_t>(stride));
            period = stride;
        }
        const int64_t gapEnd = first < end ? first : end;
        std::memset(data + start, 0, static_cast<size_t>(gapEnd - start));
        // The zeroed lead-in counts as written even when no copy fits behind it.
        int64_t touched = gapEnd;
        if (first + copy <= end) {
            // Counts only copies that fit whole. With first 0, end 10, copy 3 and period 4 it is 7
            // / 4 + 1 = 2, so span is 8 and bytes 8 and 9 stay untouched. With end 11 it is 3, and
            // span is cut from 12 to 11 because the last gap is incomplete.
            const int64_t copies = (end - first - copy) / period + 1;
            int64_t span = copies * period;
            if (first + span > end)
                span = end - first;
            uint8_t* out = data + first;
            if (copy == 1 && period == 1) {
                std::memset(out, encoded.source[0], static_cast<size_t>(span));
            } else {
                // The first period may itself be cut short when a single copy with a partial gap
                // is all there is room for.
                const int64_t once = period < span ? period : span;
                std::memcpy(out, encoded.source, static_cast<size_t>(copy < once ? copy : once));
                if (once > copy)
                    std::memset(out + copy, 0, static_cast<size_t>(once - copy));
                // Each round copies what is already laid down, so few calls cover a long range:
                // period 4 and span 20 go 4, 8, 16, 20. Until the last piece done is a multiple of
                // the period, which keeps the pattern in step, and a piece is never longer than
                // done, so source and target don't overlap.
                for (int64_t done = once; done < span;) {
                    const int64_t piece = done < span - done ? done : span - done;
                    std::memcpy(out + done, out, static_cast<size_t>(piece));
                    done += piece;
                }
            }
            touched = first + span;
        }
        if (touched > start)
            RaiseUsed(this, static_cast<uint64_t>(touched));
        return;
    }
    // In a wrap buffer the loop's positions run on past size and are reduced only here, at the
    // moment of writing. This keeps the comparisons with end simple.
    auto put = [&](int64_t at, uint8_t byte) {
        data[wraps ? static_cast<uint32_t>(at % size) : static_cast<uint32_t>(at)] = byte;
    };
    int64_t at = start;
    const int64_t end = int64_t(start) + total;
    int64_t touched = start;  // highest byte written, exclusive
    bool first = true;
    while (at < end) {
        int64_t copyAt;
        uint32_t copyLength;
        if (stride < 1) {
            // The position is rounded up before reduction to the buffer. At 5 with alignment 4 the
            // copy goes to 8, and bytes 5 to 7 form the gap.
            copyAt = (at + a - 1) / a * a;  // the next aligned position
            copyLength = n;
        } else {
            copyAt = first ? at : at;
            copyLength = Min32(n, static_cast<uint32_t>(stride));
        }
        // The gap before the copy.
        const int64_t gapEnd = copyAt < end ? copyAt : end;
        if (zeroGaps)
            for (int64_t g = at; g < gapEnd; ++g)
                put(g, 0);
        if (zeroGaps && gapEnd > touched)
            touched = gapEnd;
        if (copyAt + copyLength > end)
            break;  // the remainder stays untouched
        for (uint32_t i = 0; i < copyLength; ++i)
            put(copyAt + i, encoded.source[i]);
        touched = copyAt + copyLength;
        if (stride < 1) {
            at = copyAt + copyLength;
            if (copyLength == 0)
                at = copyAt + a;  // an empty text still moves on
        } else {
            // The gap to the next stride start.
            const int64_t next = copyAt + stride;
            const int64_t strideGapEnd = next < end ? next : end;
            if (zeroGaps) {
                for (int64_t g = copyAt + copyLength; g < strideGapEnd; ++g)
                    put(g, 0);
                if (strideGapEnd > touched)
                    touched = strideGapEnd;
            }
            at = next;
        }
        first = false;
    }
    if (touched > start)
        RaiseUsed(this, touched - start >= size && wraps ? size : (wraps ? (touched > size ? size : touched) : touched));
}

// ---- Copies ----

int32_t Buffer_CopyMemoryIn(IBuffer* buffer, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t destOffset, bool mayGrow, bool destWraps, bool sourceWraps)
{
    // An offset at or past the end of the source is refused here even when the source wraps.
    if (!buffer || !source || sourceLength <= 0 || sourceOffset >= sourceLength)
        return -1;
    // A negative count means the full source length, held in 64 bits so the sums with the offsets
    // below can't overflow.
    int64_t n = count < 0 ? sourceLength : count;
    uint32_t s;
    if (sourceWraps) {
        s = WrapIndex(sourceOffset, static_cast<uint32_t>(sourceLength));
    } else {
        s = sourceOffset < 0 ? 0 : static_cast<uint32_t>(sourceOffset);
        if (s + n > sourceLength)
            n = sourceLength - s;
    }
    int64_t d = destOffset < 0 ? 0 : destOffset;
    if (mayGrow && buffer->type == BUFFER_GROW) {
        // Grows to exactly the end of the copy. Sizes are passed as int32, hence the upper limit,
        // and since Resize returns nothing the new size is checked to learn whether it worked.
        if (d + n > buffer->size) {
            if (d + n > 0x7FFFFFFF)
                return -1;
            buffer->Resize(static_cast<int32_t>(d + n));
            if (buffer->size < d + n)
                return -1;
        }
    } else {
        // An empty buffer has to be turned away before WrapIndex, which divides by the size.
        if (buffer->size == 0)
            return -1;
        if (destWraps) {
            d = WrapIndex(destOffset, buffer->size);
        } else {
            if (d >= buffer->size)
                return -1;
            // A destination that neither grows nor wraps takes the part that fits and drops the
            // rest.
            if (d + n > buffer->size)
                n = buffer->size - d;
        }
    }
    if (n <= 0)
        return static_cast<int32_t>(d);
    // With no wrapping on either side n has already been clipped to both blocks, so a single copy
    // is enough.
    if (!destWraps && !sourceWraps) {
        std::memcpy(buffer->data + d, source + s, static_cast<size_t>(n));
        RaiseUsed(buffer, uint64_t(d + n));
        return static_cast<int32_t>(d + n);
    }
    const uint32_t destSize = buffer->size;
    // Each piece stops at the nearer end of the two blocks. With 10 destination bytes, d 8 and n
    // 5, two bytes go to 8 and three to 0, and the result is 3. If n exceeds a wrapping
    // destination, later bytes overwrite earlier ones.
    while (n > 0) {
        int64_t piece = n;
        if (destWraps && piece > destSize - d)
            piece = destSize - d;
        if (sourceWraps && piece > sourceLength - int64_t(s))
            piece = sourceLength - int64_t(s);
        if (!sourceWraps && s + piece > static_cast<uint32_t>(sourceLength))
            piece = sourceLength - int64_t(s);
        if (!destWraps && d + piece > destSize)
            piece = destSize - d;
        if (piece <= 0)
            break;
        std::memcpy(buffer->data + d, source + s, static_cast<size_t>(piece));
        RaiseUsed(buffer, uint64_t(d + piece));
        n -= piece;
        d += piece;
        s += static_cast<uint32_t>(piece);
        // The position wraps as soon as it reaches the end, so a copy that finishes exactly there
        // returns 0, not the size.
        if (destWraps && d >= destSize)
            d = 0;
        if (sourceWraps && s >= static_cast<uint32_t>(sourceLength))
            s = 0;
    }
    return static_cast<int32_t>(d);
}

int32_t Buffer_CopyRaw(uint8_t* destination, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                       int32_t sourceOffset, int32_t count, int32_t destOffset, bool destWraps, bool sourceWraps)
{
    if (!destination || !source || sourceLength <= 0 || destLength <= 0)
        return -1;
    int64_t n = count < 0 ? sourceLength : count;
    uint32_t s;
    if (sourceWraps) {
        s = WrapIndex(sourceOffset, static_cast<uint32_t>(sourceLength));
    } else {
        // A source offset past the end is pulled back to the last byte instead of being refused as
        // in Buffer_CopyMemoryIn. Offset 50 in 10 bytes gives s 9, and at most one byte is copied.
        s = sourceOffset < 0 ? 0 : Min32(static_cast<uint32_t>(sourceOffset), static_cast<uint32_t>(sourceLength - 1));
        if (s + n > sourceLength)
            n = sourceLength - s;
    }
    int64_t d;
    if (destWraps) {
        d = WrapIndex(destOffset, static_cast<uint32_t>(destLength));
    } else {
        d = destOffset < 0 ? 0 : destOffset;
        if (d >= destLength)
            return -1;
        if (d + n > destLength)
            n = destLength - d;
    }
    while (n > 0) {
        int64_t piece = n;
        if (piece > destLength - d)
            piece = destLength - d;
        if (piece > sourceLength - int64_t(s))
            piece = sourceLength - int64_t(s);
        if (piece <= 0)
            break;
        std::memcpy(destination + d, source + s, static_cast<size_t>(piece));
        n -= piece;
        d += piece;
        s += static_cast<uint32_t>(piece);
        if (d >= destLength) {
            // Without wrapping the loop ends with d at destLength, so that is the returned end
            // offset; with wrapping the same copy would return 0.
            if (!destWraps)
                break;
            d = 0;
        }
        if (s >= static_cast<uint32_t>(sourceLength)) {
            if (!sourceWraps)
                break;
            s = 0;
        }
    }
    return static_cast<int32_t>(d);
}

void IBuffer::CopyTo(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destOffset, bool skipWhenEmpty)
{
    // The emptiness test looks at the used bytes, while the copy below may take bytes from the
    // whole size. Without the flag, memory past usedSize can therefore be copied too.
    if (skipWhenEmpty) {
        const uint32_t from = sourceOffset < 0 ? 0 : Min32(static_cast<uint32_t>(sourceOffset), usedSize);
        const uint32_t left = usedSize - from;
        if ((count < 0 ? left : Min32(static_cast<uint32_t>(count), left)) == 0)
            return;
    }
    if (!destination)
        return;
    Buffer_CopyMemoryIn(destination, data, static_cast<int32_t>(size), sourceOffset, count, destOffset,
                        destination->type == BUFFER_GROW || destination->size == 0, destination->type == BUFFER_WRAP,
                        type == BUFFER_WRAP);
}

// ---- Files ----

void IBuffer::UsedRange(int32_t offset, int32_t count, uint32_t* start, uint32_t* n) const
{
    // The start is held inside the used bytes and the count is cut to what remains: with 10 used,
    // offset 8 and count 5 give 8 and 2. An offset past the end falls back to the last used byte,
    // so 50 gives start 9 and at most one byte. With nothing used both results are 0.
    uint32_t s = 0;
    if (usedSize > 0)
        s = offset < 0 ? 0 : Min32(static_cast<uint32_t>(offset), usedSize - 1);
    uint32_t c = count < 0 ? usedSize : static_cast<uint32_t>(count);
    if (uint64_t(s) + c > usedSize)
        c = usedSize > s ? usedSize - s : 0;
    *start = s;
    *n = c;
}

bool IBuffer::Save(const char* fileName, int32_t offset, int32_t count)
{
    uint32_t s, n;
    UsedRange(offset, count, &s, &n);
    // An empty range is still passed on, as a null pointer with length 0, so the pointer isn't
    // computed from a buffer that may have no memory.
    return LoadSave_WriteSaveFile(fileName, n ? data + s : nullptr, n);
}

int32_t IBuffer::Load(const char* fileName, int32_t sourceOffset, int32_t sourceSize, int32_t destOffset)
{
    // Web addresses are refused at once; this routine reads only from the save area and the
    // bundle.
    if (!fileName || std::strncmp(fileName, "http://", 7) == 0 || std::strncmp(fileName, "https://", 8) == 0)
        return 0;
    uint32_t length = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(fileName))
        bytes = static_cast<uint8_t*>(LoadSave_ReadSaveFile(fileName, &length));
    else if (LoadSave_BundleFileExists(fileName))
        bytes = static_cast<uint8_t*>(LoadSave_ReadBundleFile(fileName, &length));
    if (!bytes)
        return 0;
    // A file that was read but has nothing at the offset still counts as loaded. Returning here
    // also guarantees from < length below, without which the unsigned length - from would wrap
    // round.
    if (length == 0 || (sourceOffset >= 0 && static_cast<uint32_t>(sourceOffset) >= length)) {
        MemoryManager_Free(bytes);
        return 1;
    }
    const uint32_t from = sourceOffset < 0 ? 0 : static_cast<uint32_t>(sourceOffset);
    uint32_t n = sourceSize < 0 ? length : static_cast<uint32_t>(sourceSize);
    if (n > length - from)
        n = length - from;
    const int64_t d = destOffset < 0 ? 0 : destOffset;
    if (type == BUFFER_GROW) {
        if (d + n > size && d + n <= 0x7FFFFFFF)
            Resize(static_cast<int32_t>(d + n));
        // If the buffer couldn't be enlarged nothing is copied, not even the part that would fit,
        // and the result is still 1 because the file was read.
        if (d + n <= size) {
            std::memcpy(data + d, bytes + from, n);
            RaiseUsed(this, uint64_t(d + n));
        }
    } else if (size > 0) {
        if (type == BUFFER_WRAP) {
            // The wrap buffer gets the original destOffset instead of d, so a negative offset
            // counts back from the end rather than becoming 0.
            Buffer_CopyMemoryIn(this, bytes, static_cast<int32_t>(length), static_cast<int32_t>(from),
                                static_cast<int32_t>(n), destOffset, false, true, false);
        } else if (d < size) {
            if (d + n > size)
                n = static_cast<uint32_t>(size - d);
            std::memcpy(data + d, bytes + from, n);
            RaiseUsed(this, uint64_t(d + n));
        }
    }
    MemoryManager_Free(bytes);
    return 1;
}

// ---- Base64 ----

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t count)
{
    uint32_t s, n;
    UsedRange(offset, count, &s, &n);
    // Every started group of three bytes takes four characters: 4 bytes give 6 / 3 * 4 = 8. The
    // allocation adds one for the zero.
    const uint64_t length = (uint64_t(n) + 2) / 3 * 4;
    char* text = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, false));
    // A failed allocation and an empty range both give the empty text, so a caller can't tell them
    // apart.
    if (!text || n == 0) {
        MemoryManager_Free(text);
        Value_MakeString(out, "");
        return;
    }
    const uint8_t* p = data + s;
    char* o = text;
    uint32_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes form 24 bits, read out six at a time from the top: "Man" is 0x4D616E and
        // becomes "TWFu".
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        *o++ = kBase64[v >> 18];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = kBase64[v & 63];
    }
    // One or two bytes are left over, and the absent ones count as zero bits. One byte gives two
    // characters and "==", as "M" gives "TQ==", and two bytes give three characters and "=".
    if (i < n) {
        const uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0);
        *o++ = kBase64[v >> 18];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    *o = 0;
    // The block passes to the out value here, which is why it isn't freed on this path.
    Value_MakeStringAdopt(out, text, static_cast<uint32_t>(o - text));
}

int32_t IBuffer::Base64Decode(const char* text, int32_t offset, int32_t count)
{
    if (!text)
        return 0;
    // Characters up to the first "=" or one outside the alphabet.
    size_t chars = 0;
    while (Base64Value(static_cast<unsigned char>(text[chars])) >= 0)
        ++chars;
    // Four characters carry three bytes, and a rest of two or three carries one or two: 7
    // characters give 3 + 2 = 5. A single leftover character holds only six bits and adds nothing.
    const uint64_t decoded = chars / 4 * 3 + (chars % 4 ? chars % 4 - 1 : 0);
    if (decoded == 0 || decoded > 0x7FFFFFFF)
        return 0;
    auto* bytes = static_cast<uint8_t*>(MemoryManager_Alloc(decoded, __FILE__, __LINE__, false));
    if (!bytes)
        return 0;
    uint32_t bits = 0;
    int32_t have = 0;
    uint64_t o = 0;
    for (size_t i = 0; i < chars && o < decoded; ++i) {
        // Bits already written out stay in the upper part and are shifted away in time; only the
        // lowest "have" bits still matter, and the cast to a byte drops the others.
        bits = (bits << 6) | static_cast<uint32_t>(Base64Value(static_cast<unsigned char>(text[i])));
        have += 6;
        if (have >= 8) {
            have -= 8;
            bytes[o++] = static_cast<uint8_t>(bits >> have);
        }
    }
    // The offset and count apply to the destination and the decoded bytes, not to the text. The
    // result isn't checked, so 1 means that the text was decoded, not that every byte found room.
    Buffer_CopyMemoryIn(this, bytes, static_cast<int32_t>(decoded), 0, count, offset, type == BUFFER_GROW || size == 0,
                        type == BUFFER_WRAP, false);
    MemoryManager_Free(bytes);
    return 1;
}

// ---- Digests ----

bool IBuffer::DigestRange(int32_t offset, int32_t count, uint32_t* start, uint32_t* n) const
{
    if (size == 0 || !data)
        return false;
    // Digests go by size rather than usedSize, so bytes that were never written take part. Two
    // buffers with the same content but different sizes therefore digest differently over the full
    // range.
    uint32_t c = count < 0 ? size : static_cast<uint32_t>(count);
    if (type == BUFFER_WRAP) {
        *start = WrapIndex(offset, size);
    } else {
        *start = offset < 0 ? 0 : Min32(static_cast<uint32_t>(offset), size - 1);
        // Only a range that can't wrap is cut at the end. In a wrap buffer the count stays as
        // given, and ForRange goes round again if it exceeds the size.
        if (uint64_t(*start) + c > size)
            c = size - *start;
    }
    *n = c;
    return true;
}

namespace {

// Feeds the range [start, start + n) of the buffer, continuing from the
// start of a wrap buffer.
template <typename Update>
void ForRange(const IBuffer* b, uint32_t start, uint32_t n, Update update)
{
    // After the first piece the range goes on from 0. With size 10, start 7 and n 8 the pieces are
    // 3 and 5 bytes. A range from DigestRange keeps start below size, so each piece has at least
    // one byte and the loop ends.
    while (n > 0) {
        const uint32_t piece = Min32(n, b->size - start);
        update(b->data + start, piece);
        n -= piece;
        start = 0;
    }
}

}  // namespace

void IBuffer::MD5(RValue* out, int32_t offset, int32_t count)
{
    uint32_t s, n;
    if (!DigestRange(offset, count, &s, &n))
        return;
    MD5Context context;
    MD5_Init(&context);
    ForRange(this, s, n, [&](const uint8_t* p, uint32_t k) { MD5_Update(&context, p, k); });
    uint8_t digest[16];
    MD5_Final(digest, &context);
    char text[33];
    HexInto(text, digest, 16);
    Value_MakeString(out, text);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t count)
{
    uint32_t s, n;
    if (!DigestRange(offset, count, &s, &n))
        return;
    SHA1Context context;
    SHA1_Init(&context);
    ForRange(this, s, n, [&](const uint8_t* p, uint32_t k) { SHA1_Update(&context, p, k); });
    uint8_t digest[20];
    SHA1_Final(digest, &context);
    char text[41];
    // The text is made from the five state words, so they have to be read after SHA1_Final has
    // worked in the padding. The width of 8 keeps leading zeros, giving 40 digits.
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x", context.state[0], context.state[1], context.state[2],
                  context.state[3], context.state[4]);
    Value_MakeString(out, text);
}

void IBuffer::CRC32(RValue* out, int32_t offset, int32_t count)
{
    uint32_t s, n;
    if (!DigestRange(offset, count, &s, &n))
        return;
    // The register runs on over both pieces of a wrapped range.
    uint32_t crc = 0xFFFFFFFFu;
    ForRange(this, s, n, [&](const uint8_t* p, uint32_t k) { crc = Crc32_Continue(crc, p, k); });
    // The register is returned as it stands, with no final inversion here. A double holds every
    // 32-bit value exactly.
    SetReal(out, static_cast<double>(crc));
}

// ---- Compression ----

uint8_t* IBuffer::Compress(int32_t offset, int32_t count, uint32_t* outLength)
{
    uint32_t s, n;
    UsedRange(offset, count, &s, &n);
    if (n == 0)
        return nullptr;
    // Deflate can enlarge data it can't pack, so there is room for 1 percent and 12 bytes more:
    // 1000 bytes get 1022. compress takes the capacity in and replaces it with the length it
    // produced.
    uLongf capacity = static_cast<uLongf>(uint64_t(n) + n / 100 + 12);
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(capacity, __FILE__, __LINE__, false));
    if (!block)
        return nullptr;
    if (compress(block, &capacity, data + s, n) != Z_OK) {
        MemoryManager_Free(block);
        return nullptr;
    }
    // Gives back the unused tail. If that fails the larger block is still valid and is returned
    // instead.
    if (void* shrunk = MemoryManager_Realloc(block, capacity, __FILE__, __LINE__, false))
        block = static_cast<uint8_t*>(shrunk);
    if (outLength)
        *outLength = static_cast<uint32_t>(capacity);
    return block;
}

uint8_t* IBuffer::Decompress(uint32_t* outLength)
{
    if (!data || usedSize == 0)
        return nullptr;
    z_stream stream{};
    const int init = inflateInit(&stream);
    if (init != Z_OK) {
        g_OutputConsole.Output("inflateInit failed with error:%d\n", init);
        return nullptr;
    }
    // The output starts at twice the input, at least 8192 bytes, and grows by that same step:
    // 10000 used bytes give 20000, then 40000.
    const uint64_t step = usedSize * uint64_t(2) > 8192 ? usedSize * uint64_t(2) : 8192;
    uint64_t capacity = step;
    auto* out = static_cast<uint8_t*>(MemoryManager_Alloc(capacity, __FILE__, __LINE__, false));
    stream.next_in = data;
    stream.avail_in = usedSize;
    int result = Z_OK;
    while (out) {
        // The target is worked out afresh each round from total_out, because enlarging the block
        // may have moved it.
        stream.next_out = out + stream.total_out;
        stream.avail_out = static_cast<uInt>(capacity - stream.total_out);
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK) {
            g_OutputConsole.Output("inflate failed with error:%d %s\n", result, stream.msg ? stream.msg : "");
            MemoryManager_Free(out);
            out = nullptr;
            break;
        }
        if (stream.avail_out == 0) {
            // zlib counts the room in 32 bits here, so output that would need a larger block is
            // given up and the result is null.
            if (capacity + step > 0xFFFFFFFFull) {
                MemoryManager_Free(out);
                out = nullptr;
                break;
            }
            capacity += step;
            auto* grown = static_cast<uint8_t*>(MemoryManager_Realloc(out, capacity, __FILE__, __LINE__, false));
            // The old block survives a failed enlargement and has to be freed here. The null
            // stored in out then ends the loop.
            if (!grown)
                MemoryManager_Free(out);
            out = grown;
        } else if (stream.avail_in == 0) {
            // The input ended inside the stream: a truncated stream.
            g_OutputConsole.Output("inflate failed with error:%d %s\n", Z_DATA_ERROR, "truncated stream");
            MemoryManager_Free(out);
            out = nullptr;
            break;
        }
    }
    // The total is taken before inflateEnd closes the stream, which has to happen on failure as
    // well to release zlib's own memory.
    const uint32_t total = static_cast<uint32_t>(stream.total_out);
    inflateEnd(&stream);
    if (out && outLength)
        *outLength = total;
    return out;
}

// ---- Raw transfers ----

int32_t IBuffer::ReadBytes(void* destination, int32_t elementSize, int32_t count)
{
    const int64_t total = int64_t(elementSize) * count;
    if (total <= 0 || !destination || size == 0 || total > 0x7FFFFFFF)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    if (type == BUFFER_WRAP) {
        // A seek or an earlier write may have left the position at or past the end, which would
        // make size - position useless as a length.
        position %= size;
        int64_t left = total;
        // A request longer than the buffer reads round it repeatedly: 25 bytes from a buffer of 10
        // deliver its content two and a half times.
        while (left > 0) {
            const uint32_t piece = Min32(static_cast<uint32_t>(left), size - position);
            std::memcpy(out, data + position, piece);
            out += piece;
            left -= piece;
            position += piece;
            if (position >= size)
                position = 0;
        }
        return static_cast<int32_t>(total);
    }
    if (position >= size)
        return 0;
    // Outside a wrap buffer the read is cut short at the end, so callers have to compare the
    // result, which is in bytes and not elements, with what they asked for.
    const uint32_t n = Min32(static_cast<uint32_t>(total), size - position);
    std::memcpy(out, data + position, n);
    position += n;
    return static_cast<int32_t>(n);
}

int32_t IBuffer::WriteBytes(const void* source, int32_t elementSize, int32_t count)
{
    const int64_t total = int64_t(elementSize) * count;
    if (total <= 0 || !source) {
        // A write of nothing still marks everything up to the position as used, capped at size.
        RaiseUsed(this, position);
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(source);
    if (type == BUFFER_GROW) {
        // A grow buffer takes the whole block or nothing: when it can't be enlarged far enough the
        // result is 0 and the position stays put.
        const uint64_t end = uint64_t(position) + uint64_t(total);
        if (end > 0x7FFFFFFF)
            return 0;
        if (end > size) {
            Resize(static_cast<int32_t>(end));
            if (size < end)
                return 0;
        }
        std::memcpy(data + position, in, static_cast<size_t>(total));
        position += static_cast<uint32_t>(total);
        RaiseUsed(this, position);
        return static_cast<int32_t>(total);
    }
    if (size == 0)
        return 0;
    if (type == BUFFER_WRAP) {
        position %= size;
        int64_t left = total;
        while (left > 0) {
            const uint32_t piece = Min32(static_cast<uint32_t>(left), size - position);
            std::memcpy(data + position, in, piece);
            in += piece;
            left -= piece;
            position += piece;
            // Has to come before the wrap to 0. With size 16 and position 12, eight bytes first
            // raise usedSize to 16, then put four bytes at the start and leave the position at 4.
            RaiseUsed(this, position);
            if (position >= size)
                position = 0;
        }
        return static_cast<int32_t>(total);
    }
    if (position >= size)
        return 0;
    // A buffer of fixed size takes as many bytes as fit and reports that number.
    const uint32_t n = Min32(static_cast<uint32_t>(total), size - position);
    std::memcpy(data + position, in, n);
    position += n;
    RaiseUsed(this, position);
    return static_cast<int32_t>(n);
}

int32_t Surface_FormatBytesPerPixel(int32_t format)
{
    switch (format) {
    case 6:
    case 8:
    case 10: return 4;
    case 9:
    case 11:
    case 13: return 2;
    case 14: return 8;
    case 15: return 16;
    // An unlisted format counts as one byte, so the result is never zero.
    default: return 1;
    }
}

// ---- The fast buffer ----

int32_t Buffer_Fast::Write(int32_t dataType, const RValue* value)
{
    if (dataType != BUFFER_U8)
        return -4;
    if (position >= size)
        return -2;
    // Only the low eight bits are kept, so 300 is stored as 44 and -1 as 255.
    data[position] = static_cast<uint8_t>(Value_ToInt32(value));
    RaiseUsed(this, uint64_t(position) + 1);
    ++position;
    return 0;
}

int32_t Buffer_Fast::Read(int32_t dataType, RValue* out)
{
    // The out value is set to 0 before the checks, so a failed read leaves a 0 and not the
    // caller's old value.
    SetReal(out, 0);
    if (dataType != BUFFER_U8)
        return -4;
    if (position >= size)
        return -2;
    SetReal(out, data[position++]);
    return 0;
}

void Buffer_Fast::Peek(int32_t offset, int32_t dataType, RValue* out)
{
    if (dataType == BUFFER_U8 && offset >= 0 && static_cast<uint32_t>(offset) < size)
        SetReal(out, data[offset]);
    else
        SetReal(out, 0);
}

void Buffer_Fast::Poke(int32_t offset, int32_t dataType, const RValue* value)
{
    // A type or offset that doesn't pass is ignored without a signal. The sign is tested first,
    // because the cast would turn a negative offset into a large positive one.
    if (dataType == BUFFER_U8 && offset >= 0 && static_cast<uint32_t>(offset) < size) {
        data[offset] = static_cast<uint8_t>(Value_ToInt32(value));
        RaiseUsed(this, uint64_t(offset) + 1);
    }
}
