// Writes SWF and SVG sprite blocks for tests: words, shapes of one group,
// placed objects. Counts are written from the lists given, so a test can
// break one afterwards to make a malformed block.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Builds the 32-bit word streams of SWF and SVG sprite data from plain spec structs. A test fills
// ShapeSpecs with fills, line colours and subshapes, adds frames of placed objects for SWF, and
// WriteSWF or WriteSVG writes them in order into a VectorBlock. Both send their shapes through
// WriteShapeBody, so the two formats share one body layout. Data is found by position alone, so
// one word added or left out shifts all that follow. The pointer from data() goes stale once more
// words are appended.
struct VectorBlock {
    std::vector<uint32_t> words;
    void U(uint32_t v) { words.push_back(v); }
    void I(int32_t v) { words.push_back(uint32_t(v)); }
    void F(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        words.push_back(u);
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words.data()); }
    uint32_t size() const { return uint32_t(words.size() * 4); }
};

// One fill style. The type selects which other fields are written: 1 the colour, 2 the gradient
// fields and stops, 3 the bitmap mode and id. Another type writes its number alone.
struct FillSpec {
    int32_t type = 1;
    uint32_t colour = 0xFF0000FFu;  // opaque red
    int32_t gradientKind = 0;
    int32_t textureEntry = -1;
    std::vector<std::pair<int32_t, uint32_t>> stops;
    int32_t bitmapMode = 0;
    int32_t bitmapId = 0;
};

// One piece of a shape, kept as flat lists: two floats to a vertex or offset, three indices to a
// triangle, two to an edge. The header counts come from dividing the list sizes, so a leftover
// element would be written but not counted.
struct SubshapeSpec {
    int32_t fillStyle = 0;
    int32_t lineStyle = -1;
    std::vector<float> vertices;  // x, y pairs
    std::vector<uint32_t> colours;
    std::vector<int32_t> triangles;
    std::vector<float> lineVertices;
    std::vector<int32_t> lineTriangles;
    std::vector<int32_t> aaEdges;
    std::vector<float> aaOffsets;
    std::vector<int32_t> lineAAEdges;
    std::vector<float> lineAAOffsets;
};

// A unit square scaled by size from (x, y): 4 vertices, 2 triangles, its four
// edges with outward offsets.
inline SubshapeSpec Square(float x, float y, float size, int32_t fillStyle = 0)
{
    SubshapeSpec s;
    s.fillStyle = fillStyle;
    // The corners go round from (x, y): Square(10, 20, 5) gives (10, 20), (15, 20), (15, 25), (10,
    // 25). The triangles, edges and offsets below depend on this order.
    s.vertices = {x, y, x + size, y, x + size, y + size, x, y + size};
    s.triangles = {0, 1, 2, 0, 2, 3};
    s.aaEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    // One offset for each vertex, pointing away from the centre: (-1, -1) for the first corner,
    // (1, 1) for the opposite one.
    s.aaOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    return s;
}

struct ShapeSpec {
    float box[4] = {0, 0, 0, 0};  // min x, max x, min y, max y
    std::vector<FillSpec> fills;
    std::vector<uint32_t> lineColours;
    std::vector<SubshapeSpec> subshapes;
};

// headerWords: 9 (SWF before 5), 11 (SWF 5), 13 (SWF 6 and later, SVG).
inline void WriteShapeBody(VectorBlock& b, const ShapeSpec& s, int headerWords, bool textureEntries)
{
    for (float v : s.box)
        b.F(v);
    b.U(1);  // one group
    b.U(uint32_t(s.fills.size()));
    b.U(uint32_t(s.lineColours.size()));
    b.U(uint32_t(s.subshapes.size()));
    for (const FillSpec& f : s.fills) {
        b.I(f.type);
        if (f.type == 1) {
            b.U(f.colour);
        } else if (f.type == 2) {
            b.I(f.gradientKind);
            // Written for SVG and for SWF 8 and later. In an older block this extra word would be
            // read as the start of the matrix.
            if (textureEntries)
                b.I(f.textureEntry);
            // An identity matrix in the element order that PlacedSpec gives for its own.
            for (float m : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
                b.F(m);
            b.U(0), b.U(0), b.U(0);
            b.U(uint32_t(f.stops.size()));
            for (const auto& stop : f.stops) {
                b.I(stop.first);
                b.U(stop.second);
            }
        } else if (f.type == 3) {
            b.I(f.bitmapMode);
            b.I(f.bitmapId);
            for (float m : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
                b.F(m);
            b.U(0), b.U(0), b.U(0);
        }
    }
    for (uint32_t c : s.lineColours)
        b.U(c);
    for (const SubshapeSpec& u : s.subshapes) {
        // All 13 words are prepared but only the first headerWords are written. Nine end with the
        // line triangles, 11 add the edge and offset counts of the fill, and 13 those of the line.
        const uint32_t header[13] = {0, uint32_t(u.fillStyle), uint32_t(u.lineStyle), uint32_t(u.vertices.size() / 2),
                                     uint32_t(u.colours.size()), 0, uint32_t(u.triangles.size() / 3),
                                     uint32_t(u.lineVertices.size() / 2), uint32_t(u.lineTriangles.size() / 3),
                                     uint32_t(u.aaEdges.size() / 2), uint32_t(u.aaOffsets.size() / 2),
                                     uint32_t(u.lineAAEdges.size() / 2), uint32_t(u.lineAAOffsets.size() / 2)};
        for (int i = 0; i < headerWords; ++i)
            b.U(header[i]);
        for (float v : u.vertices)
            b.F(v);
        for (uint32_t c : u.colours)
            b.U(c);
        for (int32_t t : u.triangles)
            b.I(t);
        for (float v : u.lineVertices)
            b.F(v);
        for (int32_t t : u.lineTriangles)
            b.I(t);
        // Edge data is written only when the header had room for its counts; otherwise a reader
        // would take it for the next subshape. A Square in a version 4 block therefore loses its
        // edges.
        if (headerWords >= 11) {
            for (int32_t e : u.aaEdges)
                b.I(e);
            for (float o : u.aaOffsets)
                b.F(o);
        }
        if (headerWords >= 13) {
            for (int32_t e : u.lineAAEdges)
                b.I(e);
            for (float o : u.lineAAOffsets)
                b.F(o);
        }
    }
}

struct PlacedSpec {
    int32_t entry = 0;
    int32_t depth = 1;
    int32_t clipDepth = 0;
    int32_t drawn = 1;
    int32_t multipliers[4] = {256, 256, 256, 256};  // red, green, blue, alpha
    int32_t offsets[4] = {0, 0, 0, 0};
    float matrix[6] = {1, 0, 0, 0, 1, 0};  // a, c, tx, b, d, ty
};

struct SWFSpec {
    int32_t version = 4;  // 4: no header flag
    std::vector<ShapeSpec> shapes;  // entries of kind 1 with ids 1, 2, ...
    // Extra entries written before the shapes: {kind, id, words after}.
    std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<uint32_t>>> rawEntries;
    // Moves the extra entries behind the shapes. Shape ids stay the same, since the id counter
    // advances for shapes only.
    bool rawEntriesLast = false;
    // In pixels the default box is 640 / 20 = 32 on each side.
    float box[4] = {0, 640, 0, 640};  // twentieths
    std::vector<std::vector<PlacedSpec>> frames;
};

inline VectorBlock WriteSWF(const SWFSpec& s)
{
    VectorBlock b;
    // Version 4 is marked by a single 0 word; any other value gets the flag word followed by the
    // version number.
    if (s.version == 4) {
        b.U(0);
    } else {
        b.U(0x80000000u);
        b.I(s.version);
    }
    const int header = s.version >= 6 ? 13 : s.version == 5 ? 11 : 9;
    // One count covers both lists, wherever the extra entries are placed.
    b.U(uint32_t(s.rawEntries.size() + s.shapes.size()));
    auto raws = [&] {
        for (const auto& raw : s.rawEntries) {
            b.I(raw.first.first);
            b.I(raw.first.second);
            for (uint32_t w : raw.second)
                b.U(w);
        }
    };
    if (!s.rawEntriesLast)
        raws();
    int32_t id = 1;
    for (const ShapeSpec& shape : s.shapes) {
        b.I(1);
        b.I(id++);
        WriteShapeBody(b, shape, header, s.version >= 8);
    }
    if (s.rawEntriesLast)
        raws();
    b.U(0);  // kept
    b.U(uint32_t(s.frames.size()));
    for (float v : s.box)
        b.F(v);
    b.U(0), b.I(0), b.I(0);  // no masks
    for (const auto& frame : s.frames) {
        b.U(uint32_t(frame.size()));
        for (float v : s.box)
            b.F(v);
        for (const PlacedSpec& p : frame) {
            b.I(p.drawn), b.I(p.entry), b.I(p.depth), b.I(p.clipDepth);
            // The spec lists red first, but the words go out as blue, green, red, alpha, hence the
            // indices 2, 1, 0, 3. The offsets on the next line follow suit.
            b.I(p.multipliers[2]), b.I(p.multipliers[1]), b.I(p.multipliers[0]), b.I(p.multipliers[3]);
            b.I(p.offsets[2]), b.I(p.offsets[1]), b.I(p.offsets[0]), b.I(p.offsets[3]);
            // Each object repeats the sprite's box; no box of its own is worked out from its shape
            // or matrix.
            for (int i = 0; i < 4; ++i)
                b.F(s.box[i]);
            for (float m : p.matrix)
                b.F(m);
            b.U(0), b.U(0), b.U(0);
        }
    }
    return b;
}

// version 3: the one shape; 4 and later: the frame table first.
inline VectorBlock WriteSVG(const std::vector<ShapeSpec>& shapes, const std::vector<int32_t>& frameShapes,
                            int32_t version)
{
    VectorBlock b;
    // Version 3 has neither frame table nor shape count, so frameShapes is ignored and shapes
    // should hold exactly one.
    if (version >= 4) {
        b.U(uint32_t(frameShapes.size()));
        for (int32_t f : frameShapes)
            b.I(f);
        b.U(uint32_t(shapes.size()));
    }
    for (const ShapeSpec& s : shapes) {
        b.U(0);
        // SVG takes the longest header and the texture entry word whatever its version.
        WriteShapeBody(b, s, 13, true);
    }
    // The same three zero words by which WriteSWF says there are no masks.
    b.U(0), b.I(0), b.I(0);
    return b;
}
