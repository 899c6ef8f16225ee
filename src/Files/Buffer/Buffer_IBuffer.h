// The binary buffer: a block of bytes with a read/write position through
// which typed values are written and read (saved games, files, the debugger
// link). Typed access aligns the position to the buffer's alignment first.
#pragma once

#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Value.h"

#include <cstddef>
#include <cstdint>

enum BufferType : int32_t {
    BUFFER_FIXED = 0,    // writes past the end fail
    BUFFER_GROW = 1,     // typed writes enlarge the buffer
    BUFFER_WRAP = 2,     // positions wrap to the start
    BUFFER_FAST = 3,     // one-byte access only
    BUFFER_VBUFFER = 4,  // behaves as fixed here
};

// Element types of typed access, little-endian.
enum BufferDataType : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,  // UTF-8 and a zero byte
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13,    // UTF-8 without a terminator
};

// Bytes of an element for alignment and bounds; 0 for texts and unknown codes.
int32_t BufferDataType_Size(int32_t type);

uint16_t Float_FloatToHalf(double value);
float Float_HalfToFloat(uint16_t half);

class IBuffer {
public:
    // An empty grow buffer without memory.
    IBuffer();
    // Own memory: size + alignment bytes, zero-filled; alignment rounded up to
    // a power of two in 1..1024. Without memory the buffer has size 0.
    IBuffer(int32_t size, int32_t type, int32_t alignment);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Re-initialise over memory the buffer does not own unless owns is set.
    void ConstructWrap(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns);
    void ConstructEmpty();

    // Virtual methods in slot order.
    // 0; -1 bad type or no text; -2 no room.
    virtual int32_t Write(int32_t type, const RValue* value);
    // 0; -4 type not 1; -2 no room. No alignment, no wrapping.
    virtual int32_t WriteArray(int32_t type, const uint8_t* bytes, int32_t length);
    // 0; -1 failure (the value is real -3.0 when past the end).
    virtual int32_t Read(int32_t type, RValue* out);
    // base 0 start, 1 relative, 2 end; returns the new position.
    virtual int32_t Seek(int32_t base, int32_t offset);
    // Absolute position, no alignment; the out value is left alone when the
    // element does not fit (a wrap buffer wraps it).
    virtual void Peek(int32_t offset, int32_t type, RValue* out);
    virtual void Poke(int32_t offset, int32_t type, const RValue* value);
    // Writes [offset, offset + size) of the used bytes as a save-area file.
    virtual bool Save(const char* fileName, int32_t offset, int32_t size);
    // 1 when the file was read (save area first, then the bundle), else 0.
    virtual int32_t Load(const char* fileName, int32_t sourceOffset, int32_t sourceSize, int32_t destOffset);
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
    virtual int32_t Base64Decode(const char* text, int32_t offset, int32_t size);
    // Digests of [offset, offset + size) of the whole buffer; a buffer of
    // size 0 leaves the out value alone.
    virtual void MD5(RValue* out, int32_t offset, int32_t size);
    virtual void SHA1(RValue* out, int32_t offset, int32_t size);
    virtual void CRC32(RValue* out, int32_t offset, int32_t size);
    virtual void Resize(int32_t newSize);
    virtual void CopyTo(int32_t sourceOffset, int32_t size, IBuffer* destination, int32_t destOffset, bool skipWhenEmpty);
    // Lays copies of the value over [offset, offset + size); stride < 1 puts
    // every copy on the alignment grid.
    virtual void Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride, bool zeroGaps);
    virtual void GetSurface(int32_t surface);
    virtual bool GetSurfaceDepth(int32_t surface);
    virtual void SetSurface(int32_t surface, int32_t offset);
    virtual bool SetSurfaceDepth(int32_t surface, int32_t offset);
    // A new memory-manager block holding the zlib stream, or null.
    virtual uint8_t* Compress(int32_t offset, int32_t size, uint32_t* outLength);
    // Inflates [0, usedSize) into a new block, or null.
    virtual uint8_t* Decompress(uint32_t* outLength);

    // Raw transfers at the position; the number of bytes moved.
    int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count);
    int32_t WriteBytes(const void* source, int32_t elementSize, int32_t count);

    // Through the scratch value; a null text is written as the text "\x04".
    int32_t WriteString(const char* text);
    // A new copy of the text at the position (MemoryManager_Free it), or null.
    char* ReadString();

    // Layout, in order (fixed: other subsystems read these fields directly).
    uint8_t* rawMemory = nullptr;
    int32_t rawSize = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t alignment = 1;
    int32_t type = BUFFER_GROW;
    uint32_t position = 0;
    uint32_t usedSize = 0;
    int32_t alignOffset = 0;
    RValue scratch;
    int32_t ownsMemory = 1;
    int32_t refCount = 0;
    // Cleared by a class with a Write of its own; WriteValue then always
    // makes the virtual call.
    bool standardWrite = true;

    // Write as the built-ins make it: the common case inline, without the
    // virtual call, for the classes that keep IBuffer's routine.
    int32_t WriteValue(int32_t dataType, const RValue* value)
    {
        return standardWrite && WriteRealInPlace(dataType, value) ? 0 : Write(dataType, value);
    }

protected:
    // The common typed write, inline for callers that know the class: a real
    // into a type of fixed size that fits where it lands. False leaves the
    // buffer untouched for the full routine (growth, wrapping, texts).
    bool WriteRealInPlace(int32_t dataType, const RValue* value);

private:
    // Aligns the position; false when the aligned position is past the end
    // of a buffer that neither wraps nor (for writes) grows.
    bool AlignPosition(bool forWrite);
    void FreeMemory();
    // The digest range: false when the buffer has no bytes.
    bool DigestRange(int32_t offset, int32_t size, uint32_t* start, uint32_t* count) const;
    // Clamps [offset, offset + size) against usedSize as Save does.
    void UsedRange(int32_t offset, int32_t size, uint32_t* start, uint32_t* count) const;
};

// The buffer class of fixed, grow, wrap and vertex buffers: IBuffer unchanged.
class Buffer_Standard final : public IBuffer {
public:
    using IBuffer::IBuffer;
    // The same routine as IBuffer's, with its common case inline.
    int32_t Write(int32_t dataType, const RValue* value) override
    {
        return WriteRealInPlace(dataType, value) ? 0 : IBuffer::Write(dataType, value);
    }
};

// The buffer_fast class: one-byte access only, unchecked by alignment,
// wrapping or growth.
class Buffer_Fast : public IBuffer {
public:
    Buffer_Fast() { standardWrite = false; }
    Buffer_Fast(int32_t size, int32_t type, int32_t alignment) : IBuffer(size, type, alignment) { standardWrite = false; }
    int32_t Write(int32_t type, const RValue* value) override;
    int32_t Read(int32_t type, RValue* out) override;
    void Peek(int32_t offset, int32_t type, RValue* out) override;
    void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// Copies count bytes of foreign memory from sourceOffset into the buffer at
// destOffset; the end offset in the destination, or -1.
int32_t Buffer_CopyMemoryIn(IBuffer* buffer, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t destOffset, bool mayGrow, bool destWraps, bool sourceWraps);
// The same between two plain blocks: nothing grows and there is no used size.
int32_t Buffer_CopyRaw(uint8_t* destination, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                       int32_t sourceOffset, int32_t count, int32_t destOffset, bool destWraps, bool sourceWraps);
int32_t Surface_FormatBytesPerPixel(int32_t format);

inline bool IBuffer::WriteRealInPlace(int32_t dataType, const RValue* value)
{
    // Bytes by type, four bits each (u8 in bits 4-7, ...); 0 for the types
    // left to the full routine (u16, u32 and those past f64).
    constexpr uint64_t kSizes = 0x8424020110ull;
    const uint32_t n = dataType >= BUFFER_U8 && dataType <= BUFFER_F64 ? uint32_t(kSizes >> (4 * dataType)) & 0xF : 0;
    if (value->kind != VALUE_REAL || n == 0)
        return false;
    const uint32_t a = static_cast<uint32_t>(alignment);
    const uint32_t o = static_cast<uint32_t>(alignOffset);
    uint32_t p = position;
    // Usually already on the grid: a branch keeps the rounding off the chain
    // from one write's position to the next.
    if ((p + o) & (a - 1))
        p = ((p + o + a - 1) & ~(a - 1)) - o;
    if (uint64_t(p) + n > size)
        return false;
    const uint32_t end = p + n;
    // Position and used size first: the half conversion below is a call
    // after which nothing is left to do.
    position = end;
    usedSize = end > usedSize ? end : usedSize;
    const double d = value->real;
    uint8_t* at = data + p;
    // Tests rather than a jump table: one indirect branch (the virtual call)
    // per write is enough.
    if (dataType == BUFFER_F64) {
        std::memcpy(at, &d, 8);
    } else if (dataType == BUFFER_F32) {
        const float v = static_cast<float>(d);
        std::memcpy(at, &v, 4);
    } else if (dataType == BUFFER_F16) {
        const uint16_t v = Float_FloatToHalf(d);
        std::memcpy(at, &v, 2);
    } else {
        const int32_t v = Real_TruncToInt32(d);
        if (n == 1) {
            *at = static_cast<uint8_t>(v);
        } else if (n == 2) {
            const uint16_t h = static_cast<uint16_t>(v);
            std::memcpy(at, &h, 2);
        } else {
            std::memcpy(at, &v, 4);
        }
    }
    return true;
}
