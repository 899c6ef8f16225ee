// Typed access to buffers: alignment, growth and wrapping, value conversion.
#include "Files/Buffer/Buffer_IBuffer.h"

#include "Files/Buffer/Buffer_Internal.h"

#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_TextBuilder.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>

namespace {

// Doubles from 1 until the request is reached, so the result is a power of two from 1 to 1024: 3
// gives 4, 0 or a negative request gives 1, 5000 gives 1024. The masks in AlignUp and
// AlignPosition work only with a power of two.
int32_t RoundAlignment(int32_t requested)
{
    int32_t a = 1;
    while (a < requested && a < 1024)
        a <<= 1;
    return a;
}

// Adds alignment - 1 and clears the low bits: 0x1003 at alignment 16 becomes 0x1010. The pointer
// moves by less than alignment bytes, which is why allocations ask for size plus alignment.
uint8_t* AlignUp(uint8_t* p, int32_t alignment)
{
    const auto address = reinterpret_cast<uintptr_t>(p);
    const uintptr_t mask = static_cast<uintptr_t>(alignment) - 1;
    return reinterpret_cast<uint8_t*>((address + mask) & ~mask);
}

// Goes through 64 bits so that 4294967295 keeps its pattern 0xFFFFFFFF; higher bits are dropped.
inline uint32_t LowU32(const RValue* v) { return static_cast<uint32_t>(Value_ToInt64(v)); }

void SetInt32(RValue* out, int32_t v)
{
    out->FreeValue();
    // The whole 64-bit field is cleared first, so no bits of the old payload remain beside the
    // 32-bit value.
    out->v64 = 0;
    out->v32 = v;
    out->kind = VALUE_INT32;
}

void SetInt64(RValue* out, int64_t v)
{
    out->FreeValue();
    out->v64 = v;
    out->kind = VALUE_INT64;
}

void SetReal(RValue* out, double d)
{
    out->FreeValue();
    out->real = d;
    out->kind = VALUE_REAL;
}

}  // namespace

int32_t BufferDataType_Size(int32_t type)
{
    switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
    case BUFFER_BOOL: return 1;
    case BUFFER_U16:
    case BUFFER_S16:
    case BUFFER_F16: return 2;
    case BUFFER_U32:
    case BUFFER_S32:
    case BUFFER_F32: return 4;
    case BUFFER_F64:
    case BUFFER_U64: return 8;
    // Text types land here too, since their length depends on the value. Buffer_EncodeValue and
    // IBuffer::Read work it out themselves.
    default: return 0;
    }
}

// ---- Half precision ----

uint16_t Float_FloatToHalf(double value)
{
    const float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    // Any NaN becomes this one pattern; its sign and payload are not kept.
    if (std::isnan(f))
        return 0x7E00;
    const float magnitude = std::fabs(f);
    // 65520 lies halfway between 65504, the largest finite half, and 65536, so from here on
    // rounding gives infinity. Smaller values cannot carry into the infinity exponent below.
    if (magnitude >= 65520.0f)  // infinities too
        return sign | 0x7C00;
    const int32_t e = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (e >= -14) {
        // Round the mantissa to 10 bits by adding the first dropped bit.
        uint32_t h = mantissa >> 13;
        int32_t he = e + 15;
        h += (mantissa >> 12) & 1;
        // Rounding overflowed the 10 bits, so the value is the next power of two: 1.9999 gives h =
        // 0x400, which becomes mantissa 0 with exponent 16, or 0x4000, which is 2.0.
        if (h == 0x400) {
            h = 0;
            ++he;
        }
        return static_cast<uint16_t>(sign | (he << 10) | h);
    }
    // Subnormal: the 24-bit significand with the same increment, shifted
    // down (truncating); too small to reach the least subnormal gives zero.
    const uint32_t significand = (bits & 0x7F800000u) ? (mantissa | 0x800000u) : mantissa;
    // Half subnormals count in units of 2^-24, so the significand moves down by -e - 1. For 2^-15
    // the shift is 14 and 0x800000 becomes 0x200, or 512 units.
    const int32_t shift = -e - 1;
    // A shift of 32 or more is undefined for a 32-bit value. Zero comes this way as well, with e =
    // -127, and keeps its sign.
    if (shift >= 32)
        return sign;
    return static_cast<uint16_t>(sign | ((significand + 0x1000u) >> shift));
}

float Float_HalfToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t e = (half >> 10) & 0x1F;
    uint32_t m = half & 0x3FFu;
    uint32_t bits;
    if (e == 0x1F) {
        // Exponent 31 marks infinity when m is zero and NaN otherwise; m is carried over, so the
        // two stay distinct.
        bits = sign | 0x7F800000u | (m << 13);
    } else if (e != 0) {
        // 112 is the difference between the two exponent biases, 127 and 15. For 0x3C00, e is 15
        // and becomes 127, which gives 1.0.
        bits = sign | ((e + 112) << 23) | (m << 13);
    } else if (m == 0) {
        bits = sign;
    } else {
        // Normalise the subnormal.
        int32_t exponent = 113;
        // Ends because m is not zero here. The least subnormal, m = 1, shifts ten times and leaves
        // exponent 103, which is 2^-24.
        while (!(m & 0x400u)) {
            m <<= 1;
            --exponent;
        }
        bits = sign | (static_cast<uint32_t>(exponent) << 23) | ((m & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// ---- Value conversion, shared by every typed access ----

bool Buffer_EncodeValue(int32_t dataType, const RValue* value, BufferEncoded* e)
{
    if (dataType < 1 || dataType > 13)
        return false;
    // The source points at the bytes inside e unless a text case redirects it to e's text builder
    // or to the value's own string. Both e and the value must therefore stay alive and unchanged
    // until the bytes are copied out.
    e->source = e->bytes;
    e->length = static_cast<uint32_t>(BufferDataType_Size(dataType));
    switch (dataType) {
    case BUFFER_U8:
    // Signed and unsigned bytes store the same pattern: -1 and 255 both give 0xFF, and only
    // Buffer_DecodeValue tells them apart.
    case BUFFER_S8: e->bytes[0] = static_cast<uint8_t>(Value_ToInt32(value)); break;
    case BUFFER_U16: {
        const uint16_t v = static_cast<uint16_t>(LowU32(value));
        std::memcpy(e->bytes, &v, 2);
        break;
    }
    case BUFFER_S16: {
        const uint16_t v = static_cast<uint16_t>(Value_ToInt32(value));
        std::memcpy(e->bytes, &v, 2);
        break;
    }
    case BUFFER_U32: {
        const uint32_t v = LowU32(value);
        std::memcpy(e->bytes, &v, 4);
        break;
    }
    case BUFFER_S32: {
        const int32_t v = Value_ToInt32(value);
        std::memcpy(e->bytes, &v, 4);
        break;
    }
    case BUFFER_F16: {
        const uint16_t v = Float_FloatToHalf(Value_ToReal(value));
        std::memcpy(e->bytes, &v, 2);
        break;
    }
    case BUFFER_F32: {
        const float v = static_cast<float>(Value_ToReal(value));
        std::memcpy(e->bytes, &v, 4);
        break;
    }
    case BUFFER_F64: {
        const double v = Value_ToReal(value);
        std::memcpy(e->bytes, &v, 8);
        break;
    }
    case BUFFER_BOOL: e->bytes[0] = Value_ToBool(value) ? 1 : 0; break;
    case BUFFER_U64: {
        const int64_t v = Value_ToInt64(value);
        std::memcpy(e->bytes, &v, 8);
        break;
    }
    case BUFFER_STRING:
    case BUFFER_TEXT: {
        const char* t;
        if ((value->kind & KIND_MASK) == VALUE_STRING) {
            // A string value without text is refused here, which Write reports as -1, instead of
            // being stored as an empty string.
            if (!value->str || !value->str->text)
                return false;
            t = value->str->text;
            e->length = value->str->Length();
        } else {
            e->text.AppendValue(value);
            t = e->text.data ? e->text.data : "";
            e->length = static_cast<uint32_t>(e->text.length);
        }
        e->source = reinterpret_cast<const uint8_t*>(t);
        // The text "abc" takes 4 bytes as BUFFER_STRING and 3 as BUFFER_TEXT. The extra byte is
        // copied from the source, so the source must be zero-terminated.
        if (dataType == BUFFER_STRING)
            ++e->length;  // with its zero byte
        break;
    }
    default: break;
    }

    return true;
}

// The caller must supply as many bytes as BufferDataType_Size gives for the type. Values are
// copied out with memcpy because the bytes need not be aligned for the type.
bool Buffer_DecodeValue(int32_t dataType, const uint8_t* bytes, RValue* out)
{
    switch (dataType) {
    case BUFFER_U8: SetInt32(out, bytes[0]); return true;
    case BUFFER_S8: SetInt32(out, static_cast<int8_t>(bytes[0])); return true;
    case BUFFER_U16: {
        uint16_t v;
        std::memcpy(&v, bytes, 2);
        SetInt32(out, v);
        return true;
    }
    case BUFFER_S16: {
        int16_t v;
        std::memcpy(&v, bytes, 2);
        SetInt32(out, v);
        return true;
    }
    case BUFFER_U32: {
        uint32_t v;
        std::memcpy(&v, bytes, 4);
        // Widened to 64 bits because values above 2147483647 do not fit the signed 32-bit kind.
        SetInt64(out, v);
        return true;
    }
    case BUFFER_S32: {
        int32_t v;
        std::memcpy(&v, bytes, 4);
        SetInt32(out, v);
        return true;
    }
    case BUFFER_F16: {
        uint16_t v;
        std::memcpy(&v, bytes, 2);
        SetReal(out, Float_HalfToFloat(v));
        return true;
    }
    case BUFFER_F32: {
        float v;
        std::memcpy(&v, bytes, 4);
        SetReal(out, v);
        return true;
    }
    case BUFFER_F64: {
        double v;
        std::memcpy(&v, bytes, 8);
        SetReal(out, v);
        return true;
    }
    case BUFFER_BOOL: SetInt32(out, bytes[0]); return true;
    case BUFFER_U64: {
        int64_t v;
        std::memcpy(&v, bytes, 8);
        SetInt64(out, v);
        return true;
    }
    default:
        // Text types and unknown type numbers end here, with a real 0 in out as well as the false
        // result.
        SetReal(out, 0);
        return false;
    }
}


// Decodes text up to the first zero byte or the end of the available bytes. Returns the length
// without the zero, so the caller must step over the terminator itself.
uint32_t Buffer_DecodeText(const uint8_t* start, uint32_t available, RValue* out)
{
    const void* zero = available ? std::memchr(start, 0, available) : nullptr;
    const uint32_t n = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - start) : available;
    out->FreeValue();
    out->flags = 0;
    if (zero) {
        Value_InitString(out, reinterpret_cast<const char*>(start));
    } else {
        // Unterminated at the end of the buffer: terminate a copy.
        char* copy = static_cast<char*>(MemoryManager_Alloc(uint64_t(n) + 1, __FILE__, __LINE__, false));
        if (copy) {
            if (n)
                std::memcpy(copy, start, n);
            copy[n] = 0;
        }
        // When the copy cannot be allocated, out becomes an empty string, yet n is still returned,
        // so the reader moves past the text all the same.
        Value_InitString(out, copy ? copy : "");
        MemoryManager_Free(copy);
    }
    return n;
}

// ---- Construction ----

IBuffer::IBuffer() { ConstructEmpty(); }

IBuffer::IBuffer(int32_t requestedSize, int32_t bufferType, int32_t requestedAlignment)
{
    type = bufferType;
    alignment = RoundAlignment(requestedAlignment);
    const int32_t n = requestedSize > 0 ? requestedSize : 0;
    // The extra alignment bytes leave room for AlignUp to move data forward and still have n
    // usable bytes. Size is set only once the allocation has succeeded.
    rawMemory = static_cast<uint8_t*>(
        MemoryManager_Alloc(static_cast<uint64_t>(n) + static_cast<uint64_t>(alignment), __FILE__, __LINE__, true));
    if (rawMemory) {
        rawSize = n + alignment;
        data = AlignUp(rawMemory, alignment);
        size = static_cast<uint32_t>(n);
    }
    ownsMemory = 1;
}

IBuffer::~IBuffer()
{
    FreeMemory();
    scratch.FreeValue();
    scratch.MakeUnset();
}

void IBuffer::FreeMemory()
{
    // The block is released through rawMemory, since data may have been aligned past its start.
    // Memory the buffer does not own is just forgotten. Position, alignOffset and type are left
    // for the caller to reset.
    if (ownsMemory && rawMemory)
        MemoryManager_Free(rawMemory);
    rawMemory = nullptr;
    data = nullptr;
    rawSize = 0;
    size = 0;
    usedSize = 0;
}

// Uses the given memory at its own address without AlignUp, so alignment here governs positions,
// not addresses. With owns set, the memory must come from MemoryManager, because FreeMemory
// returns it there.
void IBuffer::ConstructWrap(void* memory, int32_t wrapSize, int32_t bufferType, int32_t requestedAlignment, bool owns)
{
    FreeMemory();
    type = bufferType;
    alignment = RoundAlignment(requestedAlignment);
    rawMemory = static_cast<uint8_t*>(memory);
    data = static_cast<uint8_t*>(memory);
    size = wrapSize > 0 ? static_cast<uint32_t>(wrapSize) : 0;
    rawSize = static_cast<int32_t>(size) + alignment;
    position = 0;
    usedSize = 0;
    alignOffset = 0;
    ownsMemory = owns ? 1 : 0;
}

// Leaves a growing buffer without memory; the first write that needs room allocates it through
// Resize.
void IBuffer::ConstructEmpty()
{
    FreeMemory();
    alignment = 1;
    type = BUFFER_GROW;
    position = 0;
    alignOffset = 0;
    ownsMemory = 1;
}

// ---- Typed access ----

bool IBuffer::AlignPosition(bool forWrite)
{
    const uint32_t a = static_cast<uint32_t>(alignment);
    const uint32_t o = static_cast<uint32_t>(alignOffset);
    // Rounds up the position plus alignOffset, then takes the offset off again. With alignment 4,
    // position 5 moves to 8 when the offset is 0, and to 6 when it is 2.
    position = ((position + o + a - 1) & ~(a - 1)) - o;
    if (position < size)
        return true;
    if (type == BUFFER_WRAP && size > 0) {
        while (position >= size) {
            position -= size;
            // alignOffset holds the bytes of the completed passes modulo the alignment, so
            // alignment runs on along the stream instead of restarting at the buffer's start. With
            // size 10 and alignment 4, one pass turns 0 into 2.
            alignOffset = static_cast<int32_t>((static_cast<uint32_t>(alignOffset) + size) % a);
        }
        return true;
    }
    // A growing buffer may be written at or past its end, because Write enlarges it; a read there
    // has nothing to return.
    return forWrite && type == BUFFER_GROW;
}

// Returns 0 on success, -1 for a type or value that cannot be encoded or an end beyond 0x7FFFFFFF,
// and -2 when there is no room.
int32_t IBuffer::Write(int32_t dataType, const RValue* value)
{
    if (WriteRealInPlace(dataType, value))
        return 0;
    // Alignment comes before the type and value checks, so a write that then fails may still have
    // moved the position.
    if (!AlignPosition(true))
        return -2;
    if (dataType < 1 || dataType > 13)
        return -1;
    BufferEncoded encoded;
    if (!Buffer_EncodeValue(dataType, value, &encoded))
        return -1;
    const uint8_t* source = encoded.source;
    const uint32_t length = encoded.length;
    int32_t result = 0;
    // Summed in 64 bits so that a large position plus length cannot wrap round and pass the size
    // check.
    const uint64_t end = uint64_t(position) + length;
    if (end > size) {
        if (type == BUFFER_GROW) {
            if (end > 0x7FFFFFFFu) {
                result = -1;
            } else {
                // Doubles from the current size, or from 4 when empty: an end of 9 in an empty
                // buffer gives 4, 8, 16. The cap below still covers the end, which was checked
                // against the same limit.
                uint64_t grown = size ? size : 4;
                while (grown < end)
                    grown *= 2;
                if (grown > 0x7FFFFFFFu)
                    grown = 0x7FFFFFFFu;
                Resize(static_cast<int32_t>(grown));
                // Resize reports no failure, so the size is what shows whether the memory was
                // obtained.
                if (size < end)
                    result = -2;
            }
        } else if (type != BUFFER_WRAP || size == 0) {
            result = -2;
        }
    }
    if (result == 0) {
        // Bytes that cross the end go on at the start: with size 8 and position 6, four bytes land
        // at 6, 7, 0 and 1, leaving position 2.
        if (type == BUFFER_WRAP && end > size) {
            for (uint32_t i = 0; i < length; ++i) {
                data[position++] = source[i];
                if (position >= size) {
                    position = 0;
                    alignOffset = static_cast<int32_t>((static_cast<uint32_t>(alignOffset) + size) %
                                                       static_cast<uint32_t>(alignment));
                }
            }
        } else {
            // Empty text written to an empty buffer gets here with no memory behind data, so the
            // copy is skipped.
            if (length)
                std::memcpy(data + position, source, length);
            position += length;
        }
        // usedSize is a high-water mark: moving back and writing less does not lower it, and it
        // stays within size.
        uint32_t used = usedSize > position ? usedSize : position;
        usedSize = used < size ? used : size;
    }
    return result;
}

// Copies raw bytes at the current position without aligning or wrapping. Only BUFFER_U8 is
// accepted, and only a growing buffer may pass its end; others return -2 with nothing written.
int32_t IBuffer::WriteArray(int32_t dataType, const uint8_t* bytes, int32_t length)
{
    if (dataType != BUFFER_U8)
        return -4;
    if (length <= 0)
        return 0;
    const uint64_t end = uint64_t(position) + static_cast<uint32_t>(length);
    if (end > size) {
        if (type != BUFFER_GROW || end > 0x7FFFFFFFu)
            return -2;
        const uint64_t doubled = uint64_t(size) * 2;
        // Takes the larger of double the size and the exact end: from size 100, an end of 130
        // gives 200 and an end of 500 gives 500. If doubling would exceed the signed limit, the
        // exact end is used.
        Resize(static_cast<int32_t>(doubled > end ? (doubled > 0x7FFFFFFFu ? end : doubled) : end));
        if (size < end)
            return -2;
    }
    std::memcpy(data + position, bytes, static_cast<size_t>(length));
    position += static_cast<uint32_t>(length);
    uint32_t used = usedSize > position ? usedSize : position;
    usedSize = used < size ? used : size;
    return 0;
}

int32_t IBuffer::Read(int32_t dataType, RValue* out)
{
    SetReal(out, 0);
    if (!AlignPosition(false)) {
        // A read without enough bytes leaves -3 in out along with the -1 result, while an unknown
        // type leaves 0 there.
        SetReal(out, -3.0);
        return -1;
    }
    if (dataType == BUFFER_STRING || dataType == BUFFER_TEXT) {
        // Up to the first zero or the end of the buffer, no wrapping.
        const uint32_t available = size > position ? size - position : 0;
        const uint32_t n = Buffer_DecodeText(data + position, available, out);
        // The extra one steps over the zero byte. If none was found, the position ends at size +
        // 1, which the next AlignPosition wraps or refuses for reading.
        position += n + 1;
        return 0;
    }
    const uint32_t n = static_cast<uint32_t>(BufferDataType_Size(dataType));
    uint8_t bytes[8] = {};
    // A value is never returned in part: reading 4 bytes with 2 left fails unless the buffer
    // wraps.
    if (uint64_t(position) + n > size) {
        if (type != BUFFER_WRAP || size == 0) {
            SetReal(out, -3.0);
            return -1;
        }
        for (uint32_t i = 0; i < n; ++i) {
            bytes[i] = data[position++];
            if (position >= size) {
                position = 0;
                alignOffset = static_cast<int32_t>((static_cast<uint32_t>(alignOffset) + size) %
                                                   static_cast<uint32_t>(alignment));
            }
        }
    } else {
        if (n)
            std::memcpy(bytes, data + position, n);
        position += n;
    }
    return Buffer_DecodeValue(dataType, bytes, out) ? 0 : -1;
}

int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case 0:
        // Not limited to size; a position past the end is dealt with by the next access.
        position = offset > 0 ? static_cast<uint32_t>(offset) : 0;
        alignOffset = 0;
        break;
    case 1: {
        int64_t p = int64_t(position) + offset;
        if (type == BUFFER_WRAP && size > 0) {
            const int64_t s = size;
            const int64_t a = alignment;
            // Keeps the offset in step with each pass undone. With size 10, alignment 4 and
            // position 3, moving by -5 gives -2, then 8, and alignOffset goes from 0 to 2.
            while (p < 0) {
                p += s;
                alignOffset = static_cast<int32_t>((alignOffset - s % a + a) % a);
            }
            while (p >= s) {
                p -= s;
                alignOffset = static_cast<int32_t>((alignOffset + s) % a);
            }
        } else if (p < 0) {
            p = 0;
        }
        position = p > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(p);
        break;
    }
    case 2: {
        // The offset counts back from the end: 10 in a buffer of 100 gives 90, and a negative
        // offset gives the end itself.
        uint32_t back = offset > 0 ? static_cast<uint32_t>(offset) : 0;
        if (back > size)
            back = size;
        position = size - back;
        alignOffset = 0;
        break;
    }
    default: break;
    }
    return static_cast<int32_t>(position);
}

// The new block is obtained and filled before the old one is released, so a failed allocation
// leaves the buffer unchanged. Callers must compare size afterwards to learn the outcome.
void IBuffer::Resize(int32_t newSize)
{
    if (newSize < 0)
        return;
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<uint64_t>(newSize) + static_cast<uint64_t>(alignment),
                                                            __FILE__, __LINE__, true));
    if (!block)
        return;
    uint8_t* aligned = AlignUp(block, alignment);
    const uint32_t keep = size < static_cast<uint32_t>(newSize) ? size : static_cast<uint32_t>(newSize);
    if (keep && data)
        std::memcpy(aligned, data, keep);
    // Wrapped memory that is not owned stays with its owner; the buffer goes on with its own copy,
    // hence ownsMemory is set below.
    if (ownsMemory && rawMemory)
        MemoryManager_Free(rawMemory);
    rawMemory = block;
    rawSize = newSize + alignment;
    data = aligned;
    size = static_cast<uint32_t>(newSize);
    ownsMemory = 1;
    // Shrinking below the position sends it back to the start, and the alignment offset restarts
    // with it.
    if (position >= size) {
        position = 0;
        alignOffset = 0;
    }
    const uint32_t used = usedSize > position ? usedSize : position;
    usedSize = used < size ? used : size;
}

int32_t IBuffer::WriteString(const char* text)
{
    static const char kMissing[] = {4, 0};
    // A null text is stored as the two bytes 4 and 0, which differs from an empty string. The
    // scratch value is shared with ReadString, so both empty it before returning.
    Value_MakeString(&scratch, text ? text : kMissing);
    const int32_t result = Write(BUFFER_STRING, &scratch);
    scratch.FreeValue();
    scratch.v64 = 0;
    scratch.kind = VALUE_UNDEFINED;
    return result;
}

char* IBuffer::ReadString()
{
    char* copy = nullptr;
    // The text is duplicated before scratch is freed below. The buffer keeps no hold on the copy,
    // and a failed read returns null.
    if (Read(BUFFER_STRING, &scratch) == 0 && (scratch.kind & KIND_MASK) == VALUE_STRING)
        copy = String_Duplicate(Value_StringText(&scratch));
    scratch.FreeValue();
    scratch.v64 = 0;
    scratch.kind = VALUE_UNDEFINED;
    return copy;
}
