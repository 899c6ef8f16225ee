// The PNG saver of screen_save, surface_save and sprite_save.
#pragma once

#include <cstdint>

// Encodes width x height RGBA pixels (rows top to bottom, width * 4 bytes
// each) as an 8-bit RGBA PNG: into the save-area file of that name (its
// missing folders made), or, with a null name, appended at the position of
// script buffer `buffer`. True only when the image was encoded and, for a
// file, the file was written on close. libpng failures write one line to
// the debug output; a file that does not open fails silently.
bool write_png_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height, int32_t buffer);
