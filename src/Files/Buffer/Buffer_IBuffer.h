// The binary buffer: a block of bytes with a read/write position through
// which typed values are written and read (saved games, files, the debugger
// link). Typed access aligns the position to the buffer's alignment first.
#pragma once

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

    // 0; -1 bad type or no text; -2 no room.
    virtual int32_t Write(int32_t type, const RValue* value);
    // 0; -4 type not 1; -2 no room. No alignment, no wrapping.
    virtual int32_t WriteArray(int32_t type, const uint8_t* bytes, int32_t length);
    // 0; -1 failure (the value is real -3.0 when past the end).
    virtual int32_t Read(int32_t type, RValue* out);
    // base 0 start, 1 relative, 2 end; returns the new position.
    virtual int32_t Seek(int32_t base, int32_t offset);
    virtual void Resize(int32_t newSize);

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

private:
    // Aligns the position; false when the aligned position is past the end
    // of a buffer that neither wraps nor (for writes) grows.
    bool AlignPosition(bool forWrite);
    void FreeMemory();
};

// The buffer class of fixed, grow, wrap and vertex buffers: IBuffer unchanged.
class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
};

uint16_t Float_FloatToHalf(double value);
float Float_HalfToFloat(uint16_t half);
