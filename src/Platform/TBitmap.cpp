#include "Platform/TBitmap.h"

#include "Platform/MemoryManager.h"

#include <cstring>

namespace {
constexpr int32_t kHeaderBytes = 52;
}

TBitmap* TBitmap_Create() { return new TBitmap; }

TBitmap::~TBitmap()
{
    FreeData();
    ++m_changes;
}

void TBitmap::Repitch()
{
    const int64_t w = m_width;
    int64_t pitch = 0;
    switch (m_format) {
    case 1: pitch = w / 8; break;
    case 2: pitch = w / 2; break;
    case 3: pitch = w; break;
    case 4:
    case 5: pitch = w * 2; break;
    case 6: pitch = w * 3; break;
    default: pitch = w * 4; break;
    }
    m_pitch = int32_t(pitch);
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
    if (!m_data && m_width > 0 && m_height > 0 && m_pitch > 0) {
        const int64_t size = int64_t(m_pitch) * m_height + kHeaderBytes;
        if (size > 0x7FFFFFFF)
            return nullptr;
        m_blockSize = int32_t(size);
        m_data = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
        std::memset(m_data, 0, size_t(size));
        auto put32 = [this](int at, uint32_t v) { std::memcpy(m_data + at, &v, 4); };
        put32(8, kHeaderBytes);
        put32(12, 40);
        put32(16, uint32_t(m_width));
        put32(20, uint32_t(m_height));
        const uint16_t planes = 1, bits = 32;
        std::memcpy(m_data + 24, &planes, 2);
        std::memcpy(m_data + 26, &bits, 2);
        m_pixels = m_data + kHeaderBytes;
    }
    if (rowPointer)
        *rowPointer = m_pixels ? m_pixels + int64_t(row) * m_pitch : nullptr;
    if (pitch)
        *pitch = m_pitch;
    return m_pixels;
}

void TBitmap::FreeData()
{
    if (m_data)
        MEM_FREE(m_data);
    m_data = m_pixels = nullptr;
    m_blockSize = 0;
    ++m_changes;
}
