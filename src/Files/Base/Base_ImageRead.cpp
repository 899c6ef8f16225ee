/*
 * Remembers where the game data image starts and how long it is, and tests pointers against that
 * range; the image itself is neither copied nor owned.
 */
#include "Files/Base/Base_ImageRead.h"

namespace {

constinit const uint8_t* s_imageStart = nullptr;
constinit uint64_t s_imageSize = 0;

}  // namespace

bool WAD_ContainsPointer(const void* pointer)
{
    const auto* p = static_cast<const uint8_t*>(pointer);
    return s_imageStart && p >= s_imageStart && p < s_imageStart + s_imageSize;
}

uint64_t WAD_BytesFrom(const void* pointer)
{
    const auto* p = static_cast<const uint8_t*>(pointer);
    return WAD_ContainsPointer(p) ? uint64_t(s_imageStart + s_imageSize - p) : 0;
}

void WAD_SetImage(const uint8_t* image, uint64_t size)
{
    s_imageStart = image;
    // A null image gets size 0, so no pointer counts as inside.
    s_imageSize = image ? size : 0;
}
