// Little-endian reads from a game data image, its terminated texts found by
// offset with the end of the image as the limit, and the loaded game data
// file's extent.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t Image_ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Image_ReadU64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The text at an image offset; null when the offset or the text's
// terminator lies past the end of the image.
inline const char* Image_TextAt(uint32_t offset, const uint8_t* image, uint64_t imageSize)
{
    if (offset >= imageSize)
        return nullptr;
    const void* end = std::memchr(image + offset, 0, static_cast<size_t>(imageSize - offset));
    return end ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

// True when the pointer lies inside the loaded game data file: such data
// is shared and never freed.
bool WAD_ContainsPointer(const void* pointer);
// The bytes from the pointer to the end of the file; 0 outside it.
uint64_t WAD_BytesFrom(const void* pointer);
void WAD_SetImage(const uint8_t* image, uint64_t size);
