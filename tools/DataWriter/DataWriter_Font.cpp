/*
 * Serialises a list of fonts into a FONT chunk and returns the position of each record, indexed
 * like the input. Pointers come before their targets, so a table of placeholders is reserved first
 * and each slot is patched once its record's position is known; glyphs repeat the scheme inside
 * each font. One fault can be requested, which falsifies a single written value while the rest of
 * the data stays as normal. Faults other than the chunk's count apply only to the first font, and
 * have no effect if that font is marked missing.
 */
#include "DataWriter.h"

#include <cstring>

std::vector<uint32_t> DataWriter::WriteFONT(const std::vector<FontEntry>& fonts, uint32_t bytecodeVersion,
                                            FontFault fault)
{
    // From 17 on, the size is stored as float bits and four extra words follow the scales. Below
    // that, a size of 12.7 is truncated to the integer 12.
    const bool newLayout = bytecodeVersion >= 17;
    BeginChunk("FONT");
    U32(fault == FontFault::CountPastChunk ? 0x10000000u : static_cast<uint32_t>(fonts.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < fonts.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(fonts.size(), 0);
    for (size_t i = 0; i < fonts.size(); ++i) {
        const FontEntry& f = fonts[i];
        const bool damaged = i == 0;
        // A missing font keeps its table slot but leaves it unpatched, and its returned offset
        // stays 0, so later fonts keep their indices.
        if (f.missing)
            continue;
        offsets[i] = Position();
        // Only the table slot is falsified; the returned offset remains the record's real
        // position.
        Patch(table[i], damaged && fault == FontFault::RecordPastEnd ? 0xFFFFFF00u : Position());
        if (damaged && fault == FontFault::StringOutside)
            U32(0xFFFFFFF0u);
        else if (f.name.empty())
            U32(0);
        else
            StringRef(f.name);
        if (f.typeface.empty())
            U32(0);
        else
            StringRef(f.typeface);
        if (newLayout)
            U32(FloatWord(f.size));
        else
            I32(static_cast<int32_t>(f.size));
        U32(f.bold);
        U32(f.italic);
        U32(f.rangeWord);
        U32(f.last);
        U32(damaged && fault == FontFault::EntryPastEnd ? 0xFFFFFFF0u : f.entryOffset);
        U32(FloatWord(f.xScale));
        U32(FloatWord(f.yScale));
        if (newLayout) {
            I32(f.ascenderOffset);
            I32(f.ascender);
            I32(f.sdfSpread);
            I32(f.lineHeight);
        }
        U32(damaged && fault == FontFault::GlyphCountPastEnd ? 0x20000000u : static_cast<uint32_t>(f.glyphs.size()));
        std::vector<size_t> glyphTable;
        for (size_t g = 0; g < f.glyphs.size(); ++g)
            glyphTable.push_back(Placeholder());
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const FontGlyphRecord& r = f.glyphs[g];
            uint32_t at = Position();
            if (damaged && g == 0 && fault == FontFault::GlyphPastEnd)
                at = 0xFFFFFFF0u;
            // Only the pointer moves by one byte; the glyph itself is still written at its proper
            // position.
            if (damaged && g == 0 && fault == FontFault::OddGlyph)
                at += 1;
            Patch(glyphTable[g], at);
            // The pair count alone is falsified, and the real pairs still follow.
            const int16_t pairs = damaged && g == 0 && fault == FontFault::PairsPastEnd
                                      ? int16_t(0x7FFF)
                                      : static_cast<int16_t>(r.kerning.size());
            const int16_t words[9] = {static_cast<int16_t>(r.code), r.x, r.y, r.width, r.height, r.shift, r.offset,
                                      r.yOffset, pairs};
            Bytes(words, sizeof words);
            for (const auto& k : r.kerning) {
                const int16_t pair[2] = {static_cast<int16_t>(k.first), k.second};
                Bytes(pair, sizeof pair);
            }
            // A glyph takes 18 bytes plus 4 per pair, so one with a single pair is 22 bytes and,
            // from an aligned start, needs 2 zeros. The test avoids adding 4 bytes when already
            // aligned.
            if (Position() % 4)
                Zeros(4 - Position() % 4);
        }
    }
    EndChunk();
    return offsets;
}
