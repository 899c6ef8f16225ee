// Renders characters of a font file with FreeType into one white atlas
// whose alpha is the glyphs' coverage. Each glyph's rectangle spans the
// whole line height, with two pixels between rectangles so that drawing's
// one-pixel border never samples a neighbour. The runner's default font
// and the game's fonts are both made with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RenderedGlyph {
    int code, x, y, width, height, shift, offset;
};

struct RenderedFont {
    int width = 0, height = 0;  // the atlas; its height a power of two
    int ascender = 0, lineHeight = 0;
    std::vector<uint8_t> rgba;  // rows top first
    std::vector<RenderedGlyph> glyphs;
};

// size26_6: the character size in 1/64 points at dpi (72 dpi: pixels).
// Characters first..last, rows of atlasWidth pixels. False with a message
// when the file cannot be read or a character does not fit the width.
bool FontRender_Atlas(const char* fontFile, long size26_6, unsigned dpi, int first, int last, int atlasWidth,
                      RenderedFont* out, std::string* error);
