// The platform layer's general bitmap: a BMP-like data block (a 52-byte
// header, then the pixel rows top first) in one of seven formats: 1 = 1
// bit a pixel, 2 = 4, 3 = 8, 4 = 15, 5 = 16, 6 = 24, 7 = 32 bits. Surface
// read-backs, PNG saving and sprite loading exchange it. What exists so
// far is what surface screenshots need. Main thread only.
#pragma once

#include <cstdint>

class TBitmap {
public:
    TBitmap() = default;
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetWidth(int32_t width);
    int32_t GetWidth() const { return m_width; }
    void SetHeight(int32_t height);
    int32_t GetHeight() const { return m_height; }
    void SetFormat(int32_t format);
    int32_t GetFormat() const { return m_format; }
    // Makes the data block on first use (pitch x height + 52 bytes, zeroed);
    // answers the pixel base, with the given row's address and the pitch.
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch);
    void Unlock() {}
    void FreeData();
    int32_t GetPitch() const { return m_pitch; }

private:
    void Repitch();
    uint8_t* m_data = nullptr;  // owned (memory manager)
    uint8_t* m_pixels = nullptr;
    int32_t m_blockSize = 0;
    int32_t m_format = 7;
    int32_t m_width = 0, m_height = 0, m_pitch = 0;
    int32_t m_changes = -1;
};

// A new bitmap: format 7, size 0, no block.
TBitmap* TBitmap_Create();
