/*
 * Implements a bitmap whose pixels sit behind a header in one memory-manager block, and a loader
 * that hands out copies of such a block. Setting the size or format only updates fields and the
 * pitch; the block is made by the first Lock, or arrives through CopyFrom or Attach. The header
 * records pixel offset, size and depth, which CopyFrom and Attach read back and check against the
 * block size before use. A bitmap owns its block and frees it in FreeData, which also counts as a
 * change.
 */
#include "Platform/TBitmap.h"

#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

constexpr int32_t kHeaderBytes = TBitmap::kHeaderBytes;

uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

int32_t FormatBits(int32_t format)
{
    switch (format) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 8;
    case 4: return 15;
    case 5: return 16;
    case 6: return 24;
    default: return 32;
    }
}

// Reverses FormatBits; a depth not listed becomes format 7, four bytes per pixel.
int32_t BitsFormat(uint32_t bits)
{
    switch (bits) {
    case 1: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 4;
    case 16: return 5;
    case 24: return 6;
    default: return 7;
    }
}

// The header a block made for width x height of the format carries.
void WriteHeader(uint8_t* block, int32_t width, int32_t height, int32_t format)
{
    // Fills bytes 8 to 31 only, so callers clear the rest of the header themselves. CopyFrom and
    // Attach find the pixels through this offset.
    Put32(block + 8, kHeaderBytes);
    Put32(block + 12, 40);
    Put32(block + 16, uint32_t(width));
    Put32(block + 20, uint32_t(height));
    Put16(block + 24, 1);
    Put16(block + 26, uint16_t(FormatBits(format)));
    Put32(block + 28, 0);
}

}  // namespace

// Rows are rounded up to whole bytes, with no further padding: 9 pixels take 2 bytes in format 1,
// and 3 pixels take 9 bytes in format 6.
int64_t TBitmap_Pitch(int32_t format, int64_t w)
{
    switch (format) {
    case 1: return (w + 7) / 8;
    case 2: return (w + 1) / 2;
    case 3: return w;
    case 4:
    case 5: return w * 2;
    case 6: return w * 3;
    default: return w * 4;
    }
}

TBitmap* TBitmap_Create() { return new TBitmap; }

TBitmap::~TBitmap()
{
    FreeData();
    ++m_changes;
}

void TBitmap::Repitch()
{
    const int64_t pitch = m_width > 0 ? TBitmap_Pitch(m_format, m_width) : 0;
    // A pitch too large for 32 bits becomes 0, which makes Lock refuse to allocate.
    m_pitch = pitch > 0x7FFFFFFF ? 0 : int32_t(pitch);
}

void TBitmap::SetWidth(int32_t width)
{
    m_width = width;
    Repitch();
    ++m_changes;
}

void TBitmap::SetHeight(int32_t height)
{
    m_height = height;
    Repitch();
    ++m_changes;
}

void TBitmap::SetFormat(int32_t format)
{
    m_format = format;
    Repitch();
    ++m_changes;
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch)
{
    // Only a bitmap without a block allocates here; later locks return the same pixels. A 10 x 10
    // bitmap of format 7 has pitch 40 and needs 400 bytes plus the header.
    if (!m_data && m_width > 0 && m_height > 0 && m_pitch > 0) {
        const int64_t size = int64_t(m_pitch) * m_height + kHeaderBytes;
        if (size <= 0x7FFFFFFF) {
            m_data = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
            if (m_data) {
                std::memset(m_data, 0, size_t(size));
                m_blockSize = int32_t(size);
                WriteHeader(m_data, m_width, m_height, m_format);
                m_pixels = m_data + kHeaderBytes;
            }
        }
    }
    if (rowPointer)
        *rowPointer = m_pixels && row >= 0 && row < m_height ? m_pixels + int64_t(row) * m_pitch : nullptr;
    if (pitch)
        *pitch = m_pitch;
    return m_pixels;
}

void TBitmap::CopyFrom(IBitmap* other)
{
    if (!other)
        return;
    // Copying from itself re-reads its own block, so take the copy first.
    uint8_t* copy = nullptr;
    int32_t copySize = 0;
    // Another kind of IBitmap fails this cast, and then only its width and height are taken over.
    const TBitmap* source = dynamic_cast<const TBitmap*>(other);
    if (source && source->m_data && source->m_blockSize >= kHeaderBytes) {
        copy = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(size_t(source->m_blockSize)));
        if (copy) {
            std::memcpy(copy, source->m_data, size_t(source->m_blockSize));
            copySize = source->m_blockSize;
        }
    }
    const int32_t w = other->GetWidth(), h = other->GetHeight();
    FreeData();
    m_width = w;
    m_height = h;
    Repitch();
    if (copy) {
        const uint32_t offset = Get32(copy + 8);
        // The depth comes from the copied header, because SetFormat can change the source's field
        // without touching its block.
        const int32_t format = BitsFormat(uint32_t(copy[26]) | uint32_t(copy[27]) << 8);
        const int64_t pitch = m_width > 0 ? TBitmap_Pitch(format, m_width) : 0;
        const int64_t rows = m_height > 0 ? int64_t(m_height) : 0;
        // The source's size fields may also have changed since its block was made, so the rows
        // must fit the copy. If they don't, this bitmap keeps the new size but has no pixels.
        if (offset >= uint32_t(kHeaderBytes) && int64_t(offset) + pitch * rows <= copySize) {
            m_data = copy;
            m_blockSize = copySize;
            m_pixels = copy + offset;
            m_format = format;
            m_pitch = int32_t(pitch);
        } else {
            MEM_FREE(copy);
        }
    }
}

// Width, height, format and pitch stay, so the next Lock can make a fresh zeroed block.
void TBitmap::FreeData()
{
    if (m_data)
        MEM_FREE(m_data);
    m_data = m_pixels = nullptr;
    m_blockSize = 0;
    ++m_changes;
}

// Takes ownership of the block in every case: a rejected one is freed here, so the caller must not
// use or free it afterwards. The old pixels are gone even then.
void TBitmap::Attach(uint8_t* block, int32_t size)
{
    FreeData();
    if (!block)
        return;
    if (size < kHeaderBytes) {
        MEM_FREE(block);
        return;
    }
    const uint32_t offset = Get32(block + 8);
    const int32_t w = int32_t(Get32(block + 16)), h = int32_t(Get32(block + 20));
    if (offset < uint32_t(kHeaderBytes) || w < 0 || h < 0 || int64_t(offset) + int64_t(w) * 4 * h > size) {
        MEM_FREE(block);
        return;
    }
    m_data = block;
    m_blockSize = size;
    m_pixels = block + offset;
    m_width = w;
    m_height = h;
    // Matches the size check above, which counts four bytes per pixel whatever depth the header
    // gives.
    m_format = 7;
    m_pitch = w * 4;
}

BitmapLoader::~BitmapLoader()
{
    if (m_block)
        MEM_FREE(m_block);
}

IBitmap* BitmapLoader::GetFrame(int32_t n)
{
    if (n < 0 || n >= m_frameCount || !m_block)
        return nullptr;
    // The frame frees its block on its own, so it gets a copy and the loader's block stays usable
    // for further calls. Every valid n yields the same picture.
    uint8_t* copy = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(size_t(m_blockSize)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, m_block, size_t(m_blockSize));
    TBitmap* frame = TBitmap_Create();
    frame->Attach(copy, m_blockSize);
    return frame;
}

IBitmapLoader* BitmapLoader_Create(const void* pixels, int32_t width, int32_t height)
{
    if (!pixels || width < 1 || height < 1)
        return nullptr;
    const int64_t bytes = int64_t(width) * height * 4;
    if (bytes > 0x7FFFFFFF - kHeaderBytes)
        return nullptr;
    const int32_t size = int32_t(bytes) + kHeaderBytes;
    uint8_t* block = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
    if (!block)
        return nullptr;
    // Clearing the header is enough, since the copy below fills all the pixel bytes.
    std::memset(block, 0, kHeaderBytes);
    WriteHeader(block, width, height, 7);
    std::memcpy(block + kHeaderBytes, pixels, size_t(bytes));
    // The loader now owns the block and frees it in its destructor; the caller's pixels are no
    // longer needed.
    return new BitmapLoader(block, size);
}
