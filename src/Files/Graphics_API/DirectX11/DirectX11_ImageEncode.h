// The PNG encoder the screen, surface and sprite savers end in. Where the
// bytes go is the caller's (Graphics_PngSave.h writes a save-area file or
// a script buffer).
#pragma once

#include <cstddef>
#include <cstdint>

// Takes the next block of the encoded image; false stops the encoding.
using PngWriteRoutine = bool (*)(void* context, const uint8_t* bytes, size_t count);

// Encodes width x height RGBA pixels (rows top to bottom, width * 4 bytes
// each) as an 8-bit RGBA PNG through `write`. True only when the whole image
// was encoded and written. libpng failures write one line to the debug
// output.
bool PNG_Encode(const uint8_t* pixels, int32_t width, int32_t height, PngWriteRoutine write, void* context);
