// Little-endian reads from a game data image, and its terminated texts
// found by offset with the end of the image as the limit.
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
