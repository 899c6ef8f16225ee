/*
 * Keeps a block of memory with a single position that reads and writes both advance, and builds
 * numbers, strings, hex text and zlib inflation on top of it. Writes go through one growth routine
 * that enlarges the block on demand, while reads stop at the capacity. Since the position is
 * shared, a stream that was just written must be moved back before it is read. Decompression joins
 * two streams: a view of the packed bytes is inflated into a new, growing one.
 */
#include "Files/Support/Support_Stream.h"

#include "Files/Base/Base_Console.h"
#include "Platform/MemoryManager.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kInflateChunk = 16384;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

ByteStream::ByteStream(int64_t size)
{
    if (size > 0) {
        data = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(size), __FILE__, __LINE__, true));
        capacity = data ? size : 0;
    }
}

// With isExternal false the stream takes ownership: the destructor frees the block, and growth may
// reallocate it.
ByteStream::ByteStream(uint8_t* block, int64_t size, bool isExternal)
    : external(isExternal), capacity(block ? size : 0), data(block)
{
}

ByteStream::~ByteStream()
{
    if (!external)
        MemoryManager_Free(data);
    data = nullptr;
    capacity = 0;
}

bool ByteStream::Grow(int64_t needed)
{
    if (position < 0)
        return false;  // a seek before the start: nowhere to write
    if (capacity - position >= needed)
        return true;
    // Doubling keeps the number of reallocations low. With capacity 16, position 14 and 4 bytes to
    // write, the new size is max(32, 18) = 32. The capacity then covers bytes not yet written, and
    // GetSize counts them too.
    const int64_t size = std::max(capacity * 2, position + needed);
    uint8_t* block;
    if (external) {
        // Someone else's block is never resized: the stream takes a copy.
        block = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(size), __FILE__, __LINE__, true));
        if (block && data)
            std::memcpy(block, data, size_t(capacity));
    } else {
        block = static_cast<uint8_t*>(MemoryManager_Realloc(data, uint64_t(size), __FILE__, __LINE__, true));
    }
    // The members change after this test, so a failed allocation leaves the stream as it was.
    if (!block)
        return false;
    data = block;
    external = false;
    capacity = size;
    return true;
}

int32_t ByteStream::Read(void* destination, int32_t count)
{
    if (!destination || count <= 0 || position < 0 || position >= capacity)
        return 0;
    const int32_t n = int32_t(std::min<int64_t>(count, capacity - position));
    std::memcpy(destination, data + position, size_t(n));
    position += n;
    return n;
}

int64_t ByteStream::Seek(int32_t offset, int32_t origin)
{
    // Origins 0, 1 and 2 count from the start, the position and the capacity; another value leaves
    // the position alone. The result is not clamped: reads outside the block give nothing, and
    // writes past the end grow it.
    switch (origin) {
    case 0:
        position = offset;
        break;
    case 1:
        position += offset;
        break;
    case 2:
        position = capacity + offset;
        break;
    default:
        break;
    }
    return position;
}

int32_t ByteStream::WriteBytes(const void* source, int32_t count)
{
    // It is all or nothing: the result is count or 0, and after 0 the position has not moved.
    if (!source || count <= 0 || !Grow(count))
        return 0;
    std::memmove(data + position, source, size_t(count));
    position += count;
    return count;
}

void ByteStream::WriteInt(int32_t value)
{
    uint8_t bytes[4];
    // Shifting the value out byte by byte gives little-endian order on any host.
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(uint32_t(value) >> (8 * i));
    WriteBytes(bytes, 4);
}

void ByteStream::WriteInt64(int64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
    WriteBytes(bytes, 8);
}

void ByteStream::WriteDouble(double value)
{
    int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInt64(bits);
}

void ByteStream::WriteString(const char* text)
{
    // The text is stored without a terminator: "abc" becomes 3, 0, 0, 0 and its three letters.
    // Null and "" both store a length of 0, which ReadString turns into null.
    const int32_t n = text ? int32_t(std::min<size_t>(std::strlen(text), 0x7FFFFFFF)) : 0;
    WriteInt(n);
    if (n > 0)
        WriteBytes(text, n);
}

namespace {

// The bytes left (up to width) as the low bytes of a zero word; the
// position moves by the bytes taken, so a short tail is never read past.
uint64_t ReadLittle(ByteStream& s, int width)
{
    // A tail of 01 02 03 read as four bytes gives 0x00030201.
    if (s.position < 0 || s.position >= s.capacity)
        return 0;
    const int n = int(std::min<int64_t>(width, s.capacity - s.position));
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= uint64_t(s.data[s.position + i]) << (8 * i);
    s.position += n;
    return v;
}

}  // namespace

int32_t ByteStream::ReadInt() { return int32_t(uint32_t(ReadLittle(*this, 4))); }

int64_t ByteStream::ReadInt64() { return int64_t(ReadLittle(*this, 8)); }

double ByteStream::ReadDouble()
{
    const int64_t bits = ReadInt64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void ByteStream::ReadString(char** out)
{
    const int32_t length = ReadInt();
    *out = nullptr;
    if (length <= 0)
        return;
    // The block is sized by the bytes really there, so a corrupt length cannot demand a huge
    // allocation. Its zero fill supplies the terminator, as just n bytes are copied.
    const int64_t n = std::min<int64_t>(length, BytesLeft());
    char* text = static_cast<char*>(MemoryManager_Alloc(uint64_t(n) + 1, __FILE__, __LINE__, true));
    if (!text)
        return;
    if (n > 0) {
        std::memcpy(text, data + position, size_t(n));
        position += n;
    }
    *out = text;
}

void ByteStream::FromHex(const char* text)
{
    // Null or empty text leaves the stream untouched, whereas text that starts with no valid pair
    // empties it.
    if (!text || !*text)
        return;
    size_t pairs = 0;
    // The first digit is tested before the second is read, so the scan does not pass the
    // terminator. An odd last digit is dropped: "4A6" gives the one byte 0x4A.
    while (HexDigit(text[2 * pairs]) >= 0 && HexDigit(text[2 * pairs + 1]) >= 0)
        ++pairs;
    uint8_t* block = nullptr;
    if (pairs > 0) {
        block = static_cast<uint8_t*>(MemoryManager_Alloc(pairs, __FILE__, __LINE__, false));
        if (!block)
            pairs = 0;
    }
    for (size_t i = 0; i < pairs; ++i)
        block[i] = uint8_t(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    if (!external)
        MemoryManager_Free(data);
    data = block;
    external = false;
    capacity = int64_t(pairs);
    position = 0;
}

void ByteStream::ToHex(char** out) const
{
    *out = nullptr;
    // Never past the block, even after a seek beyond it.
    const int64_t n = std::min(position, capacity);
    if (n <= 0)
        return;
    char* text = static_cast<char*>(MemoryManager_Alloc(uint64_t(n) * 2 + 1, __FILE__, __LINE__, false));
    if (!text)
        return;
    static const char kDigits[] = "0123456789ABCDEF";
    for (int64_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 15];
    }
    text[2 * n] = 0;
    *out = text;
}

void* ByteStream_ZAlloc(void*, unsigned items, unsigned size)
{
    // The product of two 32-bit counts can pass 32 bits, hence the wider type.
    const uint64_t bytes = uint64_t(items) * size;
    return bytes ? MemoryManager_Alloc(bytes, __FILE__, __LINE__, true) : nullptr;
}

void ByteStream_ZFree(void*, void* block) { MemoryManager_Free(block); }

int32_t ByteStream::InflateInto(ByteStream* destination)
{
    z_stream zs;
    // zlib reads the input and allocator fields during inflateInit, so they must be set before it.
    std::memset(&zs, 0, sizeof zs);
    zs.zalloc = ByteStream_ZAlloc;
    zs.zfree = ByteStream_ZFree;
    int ret = inflateInit(&zs);
    if (ret != Z_OK)
        return ret;
    uint8_t* in = static_cast<uint8_t*>(MemoryManager_Alloc(kInflateChunk, __FILE__, __LINE__, true));
    uint8_t* out = static_cast<uint8_t*>(MemoryManager_Alloc(kInflateChunk, __FILE__, __LINE__, true));
    // result holds an error that ends the work, ret the last zlib code. Z_BUF_ERROR is left out of
    // the fatal ones: it can just mean that more input is needed.
    int32_t result = 0;
    if (!in || !out) {
        result = Z_MEM_ERROR;
        ret = Z_MEM_ERROR;
    }
    while (result == 0 && ret != Z_STREAM_END) {
        std::memset(in, 0, kInflateChunk);
        std::memset(out, 0, kInflateChunk);
        const int32_t n = Read(in, kInflateChunk);
        if (n <= 0)
            break;
        zs.next_in = in;
        zs.avail_in = uInt(n);
        do {
            zs.next_out = out;
            zs.avail_out = kInflateChunk;
            ret = inflate(&zs, Z_NO_FLUSH);
            const int32_t produced = kInflateChunk - int32_t(zs.avail_out);
            if (produced > 0 && destination->WriteBytes(out, produced) != produced) {
                result = -1;
                break;
            }
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
                result = ret;
                break;
            }
            if (ret == Z_NEED_DICT) {
                result = Z_DATA_ERROR;
                break;
            }
        } while (zs.avail_out == 0 && ret != Z_STREAM_END);
    }
    inflateEnd(&zs);
    MemoryManager_Free(in);
    MemoryManager_Free(out);
    if (result != 0)
        return result;
    // Input that ran out before the end marker, or was empty, counts as corrupt. Output written up
    // to then stays in the destination.
    return ret == Z_STREAM_END ? 0 : Z_DATA_ERROR;
}

ByteStream* ZDecompressStream(ByteStream* source)
{
    if (!source)
        return nullptr;
    int64_t stated = 0;
    if (source->position >= 0 && source->position < source->capacity)
        stated = int64_t(uint32_t(source->ReadInt()));
    ByteStream* view;
    uint8_t* copy = nullptr;
    if (stated > 0) {
        // A length beyond what the block holds would view past its end.
        if (stated > 0x7FFFFFFF || stated > source->BytesLeft())
            return nullptr;
        // InflateInto reads ahead in whole chunks, so it works on a view bounded to the stated
        // length; the source then moves exactly past the packed block.
        view = new ByteStream(source->data + source->position, stated, true);
        source->position += stated;
    } else {
        // Without a stated length the whole block is copied from its start, whatever the position
        // was.
        if (source->capacity > 0) {
            copy = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(source->capacity), __FILE__, __LINE__, false));
            if (!copy)
                return nullptr;
            std::memcpy(copy, source->data, size_t(source->capacity));
        }
        view = new ByteStream(copy, source->capacity, true);
        source->position = source->capacity;
    }
    view->position = 0;
    g_OutputConsole.Output("ZDecompressStream %d\n", int32_t(stated));
    ByteStream* output = new ByteStream(0);
    const int32_t result = view->InflateInto(output);
    delete view;
    MemoryManager_Free(copy);
    if (result != 0) {
        delete output;
        return nullptr;
    }
    g_OutputConsole.Output("Done ZDecompressStream\n");
    // Inflating left the position at the end of the output, so it is moved back for the reader.
    output->position = 0;
    return output;
}
