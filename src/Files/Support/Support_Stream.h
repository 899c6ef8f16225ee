// A growable byte stream in memory: one block, one position for reads and
// writes, little-endian numbers, length-prefixed strings and a hex text
// form. The container text forms are built and read with it. Readers treat
// the capacity as the end of the data. No operation reports an error: reads
// past the end give 0, null or a shorter string.
#pragma once

#include <cstdint>

class ByteStream {
public:
    // A zero-filled block of that many bytes (none for 0).
    explicit ByteStream(int64_t capacity = 0);
    // A view over someone else's block (never freed here).
    ByteStream(uint8_t* block, int64_t size, bool external);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    int32_t GetSize() const { return static_cast<int32_t>(capacity); }
    int32_t Read(void* destination, int32_t count);
    int64_t Seek(int32_t offset, int32_t origin);
    int32_t WriteBytes(const void* source, int32_t count);
    void WriteInt(int32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    void WriteString(const char* text);
    int32_t ReadInt();
    int64_t ReadInt64();
    double ReadDouble();
    // A new zero-terminated block of at most min(length, bytes left) bytes
    // (the caller frees it), or null for length 0 or less.
    void ReadString(char** out);
    void FromHex(const char* text);
    // 2 x position upper-case digits in a new block; null when position <= 0.
    void ToHex(char** out) const;
    // 0 on success, else the zlib error (-3 for a truncated stream).
    int32_t InflateInto(ByteStream* destination);

    int64_t BytesLeft() const { return position < capacity ? capacity - position : 0; }

    bool external = false;
    int64_t capacity = 0;
    int64_t position = 0;
    uint8_t* data = nullptr;

private:
    bool Grow(int64_t needed);
};

// Inflates the length-prefixed zlib block at the source's position into a
// new stream at position 0 (the caller deletes it); null for corrupt,
// truncated or dictionary-bound data, and for a stated length beyond the
// bytes that are there.
ByteStream* ZDecompressStream(ByteStream* source);

void* ByteStream_ZAlloc(void* opaque, unsigned items, unsigned size);
void ByteStream_ZFree(void* opaque, void* block);
