// The platform layer's general bitmap: a BMP-like data block (a 52-byte
// header, then the pixel rows top first) in one of seven formats: 1 = 1
// bit a pixel, 2 = 4, 3 = 8, 4 = 15, 5 = 16, 6 = 24, 7 = 32 bits. Surface
// read-backs, PNG saving and sprite loading exchange it; a bitmap loader
// hands out the frames of a decoded image as TBitmaps. One thread at a time.
//
// Data block layout (little-endian):
//   0   8  not used             24  2  planes, 1
//   8   4  pixel offset         26  2  bits per pixel
//   12  4  info header size 40  28  4  compression, 0
//   16  4  width                32 20  rest of the info header (zero)
//   20  4  height               52  .. pixel rows, pitch bytes each
#pragma once

#include <cstdint>

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) = 0;
    virtual void Unlock() = 0;
    virtual void CopyFrom(IBitmap* other) = 0;
    virtual void FreeData() = 0;
    virtual void* GetAuxData() = 0;
    virtual void Attach(uint8_t* block, int32_t size) = 0;
};

class TBitmap : public IBitmap {
public:
    static constexpr int32_t kHeaderBytes = 52;

    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return m_format; }
    // Makes the data block on first use (pitch x height + 52 bytes, zeroed);
    // answers the pixel base, with the given row's address and the pitch.
    // Null when the size is empty or the block cannot be had.
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) override;
    void Unlock() override {}
    // Frees the own block, takes the other's size and, when it has a block,
    // a copy of it with the format its bit count names (1, 4, 8, 15, 16, 24,
    // else 32 bits). Pixels sit at block + pixel offset, the layout of the
    // blocks the engine makes; a block too short for its rows is not taken.
    void CopyFrom(IBitmap* other) override;
    void FreeData() override;
    void* GetAuxData() override { return m_aux; }
    // Adopts a block from the memory manager: size from its header, format
    // 7. A block whose header does not fit its size is freed and the bitmap
    // stays empty.
    void Attach(uint8_t* block, int32_t size) override;

    int32_t GetPitch() const { return m_pitch; }
    const uint8_t* GetDataBlock() const { return m_data; }
    int32_t GetBlockSize() const { return m_blockSize; }
    int32_t GetChangeCount() const { return m_changes; }

private:
    void Repitch();
    uint8_t* m_data = nullptr;  // owned (memory manager)
    void* m_aux = nullptr;      // always null for bitmaps the engine makes
    uint8_t* m_pixels = nullptr;
    int32_t m_blockSize = 0;
    int32_t m_format = 7;
    int32_t m_width = 0, m_height = 0, m_pitch = 0;
    int32_t m_changes = -1;
};

// A new bitmap: format 7, size 0, no block.
TBitmap* TBitmap_Create();

// Pitch in bytes of a row of the format; odd widths of the 1- and 4-bit
// formats round up to a whole byte.
int64_t TBitmap_Pitch(int32_t format, int64_t width);

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool IsMultiFrame() = 0;
    virtual int32_t GetFrameCount() = 0;
    // A new bitmap owned by the caller, or null.
    virtual IBitmap* GetFrame(int32_t n) = 0;
};

// Holds one decoded 32-bit image as a data block and hands out copies.
class BitmapLoader : public IBitmapLoader {
public:
    BitmapLoader(uint8_t* block, int32_t blockSize) : m_block(block), m_blockSize(blockSize) {}
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool IsMultiFrame() override { return false; }
    int32_t GetFrameCount() override { return m_frameCount; }
    // Null for n outside 0 .. frame count - 1.
    IBitmap* GetFrame(int32_t n) override;

private:
    uint8_t* m_block;  // owned (memory manager)
    int32_t m_blockSize;
    int32_t m_frameCount = 1;
    [[maybe_unused]] int32_t m_second = 1;  // fixed: one image per loader
};

// A loader of one frame with a copy of width x height RGBA pixels; null for
// no pixels, a side below 1 or a block that does not fit in 32 bits.
IBitmapLoader* BitmapLoader_Create(const void* pixels, int32_t width, int32_t height);
