// The runner's own default font record, drawn when no valid font is
// selected: characters 32 to 127 of a monospaced bold typeface at 11
// points, its atlas a PNG image of its own. The data is generated at build
// time (tools/FontAtlas).
#pragma once

#include <cstdint>

struct EmbeddedGlyph {
    uint16_t code;
    int16_t x, y, width, height, shift, offset;
    int16_t kerningCount;
    const uint16_t* pairs;  // kerningCount {code, amount} pairs
};

struct EmbeddedFont {
    const char* typeface;
    float size;
    bool bold, italic;
    uint32_t rangeWord;  // first code, character set and antialiasing + 1, as in the FONT chunk
    int32_t last;
    float xScale, yScale;
    int32_t glyphCount;
    const EmbeddedGlyph* glyphs;
    const uint8_t* png;
    uint32_t pngSize;
};

// Owner Font; written only there.
extern const EmbeddedFont g_DefaultFontRecord;
