/*
 * Limits drawing coordinates to a fixed range and narrows UTF-16 text to single bytes.
 */
#include "Files/Support/Support_Common.h"

#include <cmath>

#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr float kCoordLimit = 16000.0f;

}  // namespace

float Common_ClampCoord(float value)
{
    // Comparisons with NaN are false, so without this test NaN would pass both limits and be
    // returned.
    if (std::isnan(value))
        return 0.0f;
    if (value < -kCoordLimit)
        return -kCoordLimit;
    if (value > kCoordLimit)
        return kCoordLimit;
    return value;
}

char* Common_WideToNarrow(const char16_t* wide)
{
    size_t length = Utf16_Length(wide);
    auto* narrow = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    for (size_t i = 0; i < length; ++i)
        narrow[i] = char(wide[i] & 0xFF);
    narrow[length] = '\0';
    return narrow;
}
