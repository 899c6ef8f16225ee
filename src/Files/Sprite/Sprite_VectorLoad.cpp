// Reading SWF and SVG blocks into the vector model. The reader checks
// each count against the bytes left and each index against its list
// before anything is kept, so a short or inconsistent block is refused
// whole rather than read past its end.
#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_VectorCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

namespace {

// Brings timeline, frame and object boxes from twips to pixels on loading: 4000 becomes 200. Shape
// vertices and matrices stay in twips and are scaled when drawn.
constexpr float kTwips = 0.05f;

// A cursor over a block it does not own. The first failure sticks: from then on reads give 0 or
// null and the position stands still, so callers can read a run of fields and test ok() once,
// before they rely on them.
class Reader {
public:
    Reader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    // Whether count records of bytes each remain.
    bool Holds(uint64_t count, uint64_t bytes)
    {
        // m_pos moves on only after this test has passed, so it stays within m_size and the
        // subtraction cannot wrap.
        if (m_ok && count * bytes <= uint64_t(m_size - m_pos) && count <= 0xFFFFFFFFull)
            return true;
        m_ok = false;
        return false;
    }
    uint32_t U32()
    {
        if (!Holds(1, 4))
            return 0;
        uint32_t v;
        // Copied rather than cast, since the block need not be aligned to 4 bytes.
        std::memcpy(&v, m_data + m_pos, 4);
        m_pos += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // Bytes padded to a whole number of words; null when they are not there.
    const uint8_t* Bytes(uint64_t n)
    {
        // Five bytes take up 8. The pointer leads into the block itself, so it is good only as
        // long as the block is. A length of 0 gives the current position, not null.
        const uint64_t padded = (n + 3) & ~uint64_t(3);
        if (!Holds(1, padded))
            return nullptr;
        const uint8_t* p = m_data + m_pos;
        m_pos += uint32_t(padded);
        return p;
    }
    // A count that must leave room for at least count records of bytes each.
    int32_t Count(uint64_t bytesEach)
    {
        // Bounds what callers allocate: a count of 1000 records of 36 bytes needs 36000 bytes
        // still unread. On failure the answer is 0, so loops over it do not run.
        const uint32_t n = U32();
        if (!m_ok || n > 0x7FFFFFFFu || !Fits(n, bytesEach)) {
            m_ok = false;
            return 0;
        }
        return int32_t(n);
    }
    // The test of Holds without recording a failure; Count does that itself.
    bool Fits(uint64_t count, uint64_t bytes) const { return count * bytes <= uint64_t(m_size - m_pos); }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_pos = 0;
    bool m_ok = true;
};

template <typename T>
T* NewArray(int64_t n)
{
    // An empty list is a null pointer with a count of 0, so users go by the count.
    if (n <= 0)
        return nullptr;
    auto* p = static_cast<T*>(MEM_ALLOC(size_t(n) * sizeof(T)));
    // No constructor runs, so members with a default such as -1 start at 0 here until the reader
    // fills them. The zeroed pointers are what lets a half-read list be freed.
    std::memset(static_cast<void*>(p), 0, size_t(n) * sizeof(T));
    return p;
}

// Goes with NewArray; objects made with new are deleted instead.
void FreeArray(void* p)
{
    if (p)
        MEM_FREE(p);
}

float* ReadPoints(Reader& r, int32_t n)
{
    // Tested once for the whole list, so the loop below cannot run short.
    if (!r.Holds(uint64_t(n), 8))
        return nullptr;
    float* out = NewArray<float>(int64_t(n) * 2);
    for (int32_t i = 0; i < 2 * n; ++i)
        out[i] = r.F32();
    return out;
}

// 16-bit values stored one to a word; each must be below limit.
uint16_t* ReadIndices(Reader& r, int64_t n, int32_t limit)
{
    if (!r.Holds(uint64_t(n), 4))
        return nullptr;
    uint16_t* out = NewArray<uint16_t>(n);
    for (int64_t i = 0; i < n; ++i) {
        // The limit is tested on the 16 bits that are kept, as those are what later picks a
        // vertex. With a limit of 0 any index fails. After a failure the array is still returned,
        // so that its owner frees it.
        out[i] = uint16_t(r.U32());
        if (int32_t(out[i]) >= limit)
            r.Fail();
    }
    return out;
}

Matrix44 ReadMatrix(Reader& r)
{
    // The file holds two rows of three, a c tx and b d ty. They are placed for row vectors: x' = a
    // x + c y + tx and y' = b x + d y + ty.
    const float a = r.F32(), c = r.F32(), tx = r.F32(), b = r.F32(), d = r.F32(), ty = r.F32();
    Matrix44 m{};
    m.m[0] = a;
    m.m[1] = b;
    m.m[4] = c;
    m.m[5] = d;
    m.m[10] = 1.0f;
    m.m[12] = tx;
    m.m[13] = ty;
    m.m[15] = 1.0f;
    return m;
}

void FreeStyle(VectorFillStyle* s)
{
    if (!s)
        return;
    FreeArray(s->stops);
    // Page 0 is a real page; -1 means that no texture was made.
    if (s->gradientPage >= 0)
        Texture_Unload(s->gradientPage);
    delete s;
}

// Frees what a shape holds but not the shape, which sits inside an SWF entry or is deleted by the
// caller. It also takes shapes whose reading broke off: arrays may be null and unread styles are
// null entries.
void FreeShapeContents(VectorShape* shape)
{
    // Comes first, while the shape and its key map are still whole, since cached renders are
    // reached through them.
    VectorSpriteCache_DetachShape(shape);
    for (uint32_t g = 0; g < shape->groupCount && shape->groups; ++g) {
        VectorShapeGroup& group = shape->groups[g];
        for (uint32_t i = 0; i < group.subshapeCount && group.subshapes; ++i) {
            VectorSubshape& s = group.subshapes[i];
            for (void* p : {static_cast<void*>(s.fillVertices), static_cast<void*>(s.vertexColours),
                            static_cast<void*>(s.edgePairs), static_cast<void*>(s.fillTriangles),
                            static_cast<void*>(s.lineVertices), static_cast<void*>(s.lineTriangles),
                            static_cast<void*>(s.fillAAEdges), static_cast<void*>(s.fillAAOffsets),
                            static_cast<void*>(s.lineAAEdges), static_cast<void*>(s.lineAAOffsets)})
                FreeArray(p);
        }
        FreeArray(group.subshapes);
        for (uint32_t i = 0; i < group.fillStyleCount && group.fillStyles; ++i)
            FreeStyle(group.fillStyles[i]);
        FreeArray(group.fillStyles);
        FreeArray(group.lineColours);
    }
    // The reset leaves no stale pointers or counts, so a second call finds nothing to free.
    FreeArray(shape->groups);
    *shape = VectorShape{};
}

// Lives on the stack of one load. LoadSWF moves entryIndex on before each entry; LoadSVG leaves it
// at 0.
struct LoadContext {
    Reader& r;
    CSprite* sprite;
    bool svg;
    int32_t format;  // SWF format version; SVG reads as the newest
    VectorSpriteData* data;
    int32_t entryIndex;  // SWF: the entry being read (bitmap ids resolve to earlier ones)
};

bool TextureEntryOk(const LoadContext& c, int32_t entry)
{
    // A negative entry means none and passes. Others are tested against the sprite's own entries,
    // so those must be in place before a vector block is loaded.
    return entry < 0 || (c.sprite->frameEntries && entry < c.sprite->frameEntryCount);
}

VectorFillStyle* ReadFillStyle(LoadContext& c)
{
    Reader& r = c.r;
    const int32_t type = r.I32();
    // An unknown type gives a null style without failing the block, and just its type word has
    // been read. Subshapes may still name that style; VectorShape_CountVertices leaves their fills
    // out.
    if (type < VECTOR_FILL_SOLID || type > VECTOR_FILL_BITMAP)
        return nullptr;
    auto* s = new VectorFillStyle();
    s->type = type;
    if (type == VECTOR_FILL_SOLID) {
        s->colour = r.U32();
    } else if (type == VECTOR_FILL_GRADIENT) {
        s->gradientKind = r.I32();
        // The word is in the block only for SVG and for SWF from format 8. Reading it in an older
        // block would shift every field after it.
        s->textureEntry = c.svg || c.format >= 8 ? r.I32() : -1;
        if (s->textureEntry < 0)
            s->textureEntry = -1;
        if (!TextureEntryOk(c, s->textureEntry))
            r.Fail();
        s->matrix = ReadMatrix(r);
        // Three words follow the matrix in the block and are not kept; they must still be read to
        // reach the stops.
        r.U32(), r.U32(), r.U32();
        s->stopCount = r.Count(8);
        s->stops = NewArray<VectorGradientStop>(s->stopCount);
        for (int32_t i = 0; i < s->stopCount; ++i) {
            s->stops[i].ratio = r.I32();
            s->stops[i].colour = r.U32();
        }
    } else {
        s->bitmapMode = r.I32();
        s->bitmapId = r.I32();
        s->matrix = ReadMatrix(r);
        r.U32(), r.U32(), r.U32();
        s->bitmapEntry = -1;
        // Looks at entries before the current one, so a bitmap has to come ahead of the shapes
        // that use it. With a repeated id the first entry wins; without a match the fill keeps -1.
        if (!c.svg)
            for (int32_t i = 0; i < c.entryIndex; ++i)
                if (c.data->entries[i] && c.data->entries[i]->id == s->bitmapId) {
                    s->bitmapEntry = i;
                    break;
                }
    }
    return s;
}

// The gradient's own texture: 256 x 1 along the ratio for linear ones,
// 64 x 64 by distance from the centre for radial ones.
void MakeGradientTexture(VectorFillStyle* s)
{
    // Other kinds get no texture, so gradientPage stays -1.
    if (s->gradientKind != 0 && s->gradientKind != 1)
        return;
    const int32_t w = s->gradientKind == 0 ? 256 : 64, h = s->gradientKind == 0 ? 1 : 64;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    if (s->gradientKind == 0) {
        for (int32_t i = 0; i < 256; ++i)
            pixels[size_t(i)] = VectorGradient_ColourAt(s, i);
    } else {
        for (int32_t j = 0; j < 64; ++j)
            for (int32_t i = 0; i < 64; ++i) {
                // The centre is texel 31, 31. At distance 31 the ratio reaches 255; the far corner
                // at 63, 63 is about 45.25 away, which gives 372, and VectorGradient_ColourAt
                // clamps that to 255.
                const float d = std::sqrt(float((j - 31) * (j - 31) + (i - 31) * (i - 31)));
                pixels[size_t(j * 64 + i)] = VectorGradient_ColourAt(s, int32_t(d / 31.0f * 255.0f));
            }
    }
    s->gradientPage = Texture_CreateFromPixels(w, h, pixels.data(), uint32_t(w * h * 4), 6, 0);
    s->gradientTexture = s->gradientPage >= 0 ? Texture_GetDeviceTexture(s->gradientPage) : nullptr;
}

// -1 stands for no style; any other negative index is refused.
bool IndexOk(int32_t index, uint32_t count) { return index == -1 || (index >= 0 && uint32_t(index) < count); }

// A subshape is a header of three style words and all its counts, followed by the lists in a fixed
// order. The style indices are tested against the group, so its styles and line colours must have
// been read before.
void ReadSubshape(LoadContext& c, const VectorShapeGroup& g, VectorSubshape* s)
{
    Reader& r = c.r;
    // Older formats leave the fringe counts out of the header, so they are not read and count as
    // 0.
    const bool fillAA = c.svg || c.format >= 5, lineAA = c.svg || c.format >= 6;
    s->unused = r.I32();
    s->fillStyle = r.I32();
    s->lineStyle = r.I32();
    // Each count is tested alone against the bytes left. Together they can still ask for too much,
    // so each list is tested again when it is read.
    s->fillVertexCount = r.Count(8);
    s->vertexColourCount = r.Count(4);
    s->edgePairCount = r.Count(8);
    s->fillTriangleCount = r.Count(12);
    s->lineVertexCount = r.Count(8);
    s->lineTriangleCount = r.Count(12);
    s->fillAAEdgeCount = fillAA ? r.Count(8) : 0;
    s->fillAAOffsetCount = fillAA ? r.Count(8) : 0;
    s->lineAAEdgeCount = lineAA ? r.Count(8) : 0;
    s->lineAAOffsetCount = lineAA ? r.Count(8) : 0;
    if (!r.ok() || !IndexOk(s->fillStyle, g.fillStyleCount) || !IndexOk(s->lineStyle, g.lineStyleCount)) {
        r.Fail();
        return;
    }
    // Colours and fringe offsets are per vertex: when present they cover
    // every vertex an index can name.
    const int32_t vf = s->fillVertexCount, vl = s->lineVertexCount;
    // With 10 fill vertices, 6 colours are refused, while 0 means the subshape has none.
    if ((s->vertexColourCount && s->vertexColourCount < vf) || (s->fillAAOffsetCount && s->fillAAOffsetCount < vf) ||
        (s->lineAAOffsetCount && s->lineAAOffsetCount < vl)) {
        r.Fail();
        return;
    }
    s->fillVertices = ReadPoints(r, vf);
    if (r.Holds(uint64_t(s->vertexColourCount), 4)) {
        s->vertexColours = NewArray<uint32_t>(s->vertexColourCount);
        for (int32_t i = 0; i < s->vertexColourCount; ++i)
            s->vertexColours[i] = r.U32();
    }
    // A limit of 65536 lets every 16-bit value through, so edge pairs are not tied to the vertex
    // list as the other indices are.
    s->edgePairs = ReadIndices(r, int64_t(s->edgePairCount) * 2, 65536);
    s->fillTriangles = ReadIndices(r, int64_t(s->fillTriangleCount) * 3, vf);
    s->lineVertices = ReadPoints(r, vl);
    s->lineTriangles = ReadIndices(r, int64_t(s->lineTriangleCount) * 3, vl);
    s->fillAAEdges = ReadIndices(r, int64_t(s->fillAAEdgeCount) * 2, vf);
    s->fillAAOffsets = ReadPoints(r, s->fillAAOffsetCount);
    s->lineAAEdges = ReadIndices(r, int64_t(s->lineAAEdgeCount) * 2, vl);
    s->lineAAOffsets = ReadPoints(r, s->lineAAOffsetCount);
}

void ReadGroup(LoadContext& c, VectorShapeGroup* g)
{
    Reader& r = c.r;
    // The sizes are the least a record can take: a type word, a colour, and nine words of header
    // for a subshape of the oldest layout.
    const int32_t styles = r.Count(4), lines = r.Count(4), subshapes = r.Count(36);
    if (!r.ok())
        return;
    // The array and its count go into the group before the styles are read, so if one fails
    // FreeShapeContents finds those already made.
    g->fillStyles = NewArray<VectorFillStyle*>(styles);
    g->fillStyleCount = uint32_t(styles);
    for (int32_t i = 0; i < styles && r.ok(); ++i) {
        g->fillStyles[i] = ReadFillStyle(c);
        // Gradient textures of its own are made for SWF alone, and not from a style whose stops
        // were cut short.
        if (!c.svg && g->fillStyles[i] && g->fillStyles[i]->type == VECTOR_FILL_GRADIENT && r.ok())
            MakeGradientTexture(g->fillStyles[i]);
    }
    if (r.Holds(uint64_t(lines), 4)) {
        g->lineColours = NewArray<uint32_t>(lines);
        g->lineStyleCount = uint32_t(lines);
        for (int32_t i = 0; i < lines; ++i)
            g->lineColours[i] = r.U32();
    }
    if (!r.ok())
        return;
    g->subshapes = NewArray<VectorSubshape>(subshapes);
    g->subshapeCount = uint32_t(subshapes);
    for (int32_t i = 0; i < subshapes && r.ok(); ++i)
        ReadSubshape(c, *g, &g->subshapes[i]);
}

// Box and groups of one shape (the kind-and-id or unused word already read).
void ReadShape(LoadContext& c, VectorShape* shape)
{
    Reader& r = c.r;
    shape->minX = r.F32();
    shape->maxX = r.F32();
    shape->minY = r.F32();
    shape->maxY = r.F32();
    // A group takes at least its three counts, 12 bytes.
    const int32_t groups = r.Count(12);
    if (!r.ok())
        return;
    shape->groups = NewArray<VectorShapeGroup>(groups);
    shape->groupCount = uint32_t(groups);
    for (int32_t i = 0; i < groups && r.ok(); ++i)
        ReadGroup(c, &shape->groups[i]);
    // Comes after all groups, since it sums their subshapes. It also works on a group that broke
    // off, as unread subshapes are zeroed.
    VectorShape_CountVertices(shape);
    shape->cacheMap = nullptr;
}

// Reads one entry of the SWF list. A bitmap that will not decode does not fail the block: its page
// stays -1. A bad texture entry or missing bytes do.
void ReadEntry(LoadContext& c, const uint8_t* jpegTables, uint32_t jpegTablesSize, SWFShapeEntry* e)
{
    Reader& r = c.r;
    const int32_t kind = r.I32();
    const int32_t id = r.I32();
    if (kind == SWF_ENTRY_SHAPE) {
        e->kind = kind;
        e->id = id;
        ReadShape(c, &e->shape);
    } else if (kind == SWF_ENTRY_BITMAP) {
        e->kind = kind;
        e->id = id;
        // The kind of image data, apart from c.format, which is the version of the block.
        const int32_t format = r.I32();
        e->bitmap.width = r.I32();
        e->bitmap.height = r.I32();
        // From format 8 the picture is named by a texture entry of the sprite, and no image bytes
        // follow in the block.
        if (c.format >= 8) {
            e->bitmap.textureEntry = r.I32();
            if (e->bitmap.textureEntry < 0)
                e->bitmap.textureEntry = -1;
            if (!TextureEntryOk(c, e->bitmap.textureEntry))
                r.Fail();
            return;
        }
        // The lengths of image, alpha and table come first, then the three runs back to back.
        // Padding follows the whole: 5, 2 and 4 bytes make 11 and take up 12.
        const uint32_t d = r.U32(), a = r.U32(), t = r.U32();
        const uint8_t* bytes = r.Bytes(uint64_t(d) + a + t);
        if (bytes)
            VectorBitmap_Load(&e->bitmap, format, e->bitmap.width, e->bitmap.height, bytes, d, bytes + d, a,
                              bytes + d + a, t, jpegTables, jpegTablesSize);
    }
    // Other kinds: a zeroed entry of kind 0.
}

// M masks of a word length and the bytes, into the sprite's run-length
// masks; false when the block is short.
bool ReadMasks(Reader& r, CSprite* sprite, int32_t count)
{
    std::vector<const uint8_t*> streams(static_cast<size_t>(count));
    std::vector<uint32_t> lengths(static_cast<size_t>(count));
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        lengths[size_t(i)] = r.U32();
        // The streams point into the block, so the masks are decoded before the loader returns.
        streams[size_t(i)] = r.Bytes(lengths[size_t(i)]);
    }
    if (!r.ok())
        return false;
    if (count > 0)
        sprite->DecodeRunLengthMasks(streams.data(), lengths.data(), count);
    return true;
}

// Raises the sprite's radius to the box corner farthest from the origin, so the origin must be set
// and the radius cleared before the first call. From origin 0, 0 to a corner at 10, 5 is 11.18: 12
// with ceilEach, otherwise 11.
void SetRadius(CSprite* s, float minX, float minY, float maxX, float maxY, bool ceilEach)
{
    const float ox = float(s->xOrigin), oy = float(s->yOrigin);
    const float xs[2] = {minX, maxX}, ys[2] = {minY, maxY};
    float best = 0.0f;
    for (float x : xs)
        for (float y : ys) {
            float d = std::sqrt((x - ox) * (x - ox) + (y - oy) * (y - oy));
            if (ceilEach)
                d = std::ceil(d);
            best = std::fmax(best, d);
        }
    // 2147483520 is the largest float below 2^31; converting anything beyond the int range would
    // be undefined.
    const int32_t r = best < 2147483520.0f ? int32_t(best) : INT32_MAX;
    if (r > s->boundingRadius)
        s->boundingRadius = r;
}

// Drops the fraction, 12.9 to 12. Negative, huge and NaN values all give 0, as NaN fails both
// tests.
int32_t TruncDimension(float v) { return v > 0.0f && v < 2147483520.0f ? int32_t(v) : 0; }

}  // namespace

uint32_t VectorGradient_ColourAt(const VectorFillStyle* style, int32_t ratio)
{
    if (!style || style->stopCount <= 0 || !style->stops)
        return 0;
    ratio = ratio < 0 ? 0 : ratio > 255 ? 255 : ratio;
    const VectorGradientStop* stops = style->stops;
    if (ratio < stops[0].ratio)
        return stops[0].colour;
    int32_t i = 0;
    // Finds the first stop at or past the ratio. This takes the stops to be in rising order.
    while (i < style->stopCount && stops[i].ratio < ratio)
        ++i;
    if (i == style->stopCount)
        return stops[i - 1].colour;
    if (i == 0)
        return stops[0].colour;
    // w is the share of the later stop in 256ths. Between a channel of 0 at ratio 0 and 200 at
    // ratio 255, ratio 128 gives w = 128 x 256 / 255 = 128 and a channel of 200 x 128 / 256 = 100.
    // At the later stop itself w is 256, its exact colour.
    const int32_t r0 = stops[i - 1].ratio, r1 = stops[i].ratio;
    // Stop ratios come from files unchecked: the differences are taken in 64 bits.
    const int64_t w = r0 == r1 ? 0 : ((int64_t(ratio) - r0) * 256) / (int64_t(r1) - r0);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t c0 = (stops[i - 1].colour >> shift) & 0xFF, c1 = (stops[i].colour >> shift) & 0xFF;
        const int64_t v = (c0 * (256 - w)) / 256 + (c1 * w) / 256;
        out |= uint32_t(v & 0xFF) << shift;
    }
    return out;
}

// Adds up the triangles and fringe edges to be drawn, leaving out fills without a style and lists
// without triangles. Each fringe edge becomes two triangles.
void VectorShape_CountVertices(VectorShape* shape)
{
    int64_t t = 0, e = 0;
    bool textured = false;
    for (uint32_t g = 0; g < shape->groupCount; ++g) {
        const VectorShapeGroup& group = shape->groups[g];
        for (uint32_t i = 0; i < group.subshapeCount; ++i) {
            const VectorSubshape& s = group.subshapes[i];
            const VectorFillStyle* style =
                s.fillStyle >= 0 && uint32_t(s.fillStyle) < group.fillStyleCount ? group.fillStyles[s.fillStyle]
                                                                                 : nullptr;
            if (style && s.fillTriangleCount != 0) {
                t += s.fillTriangleCount;
                e += 2 * int64_t(s.fillAAEdgeCount);
                // A gradient with vertex colours needs no texture, so such a shape can still be
                // cached.
                if ((style->type == VECTOR_FILL_GRADIENT && s.vertexColourCount == 0) ||
                    style->type == VECTOR_FILL_BITMAP)
                    textured = true;
            }
            // The upper bound of lineStyle was tested in ReadSubshape.
            if (s.lineStyle >= 0 && s.lineTriangleCount != 0) {
                t += s.lineTriangleCount;
                e += 2 * int64_t(s.lineAAEdgeCount);
            }
        }
    }
    // Counts are bounded by the block's size, far below the int range.
    shape->vertexCount = int32_t(3 * t);
    // Ten triangles with 8 fringe edges give 30 vertices without the fringe and 30 + 3 x 16 = 78
    // with it.
    shape->vertexCountAA = int32_t(3 * t + 3 * e);
    shape->textured = textured ? 1 : 0;
}

// Turns each kind of image into 4 bytes a pixel in owned, then makes one texture page of it. On
// failure before that point the bitmap is left as it was.
bool VectorBitmap_Load(SWFBitmap* bitmap, int32_t format, int32_t width, int32_t height, const uint8_t* data,
                       uint32_t dataSize, const uint8_t* alpha, uint32_t alphaSize, const uint8_t* table,
                       uint32_t tableSize, const uint8_t* jpegTables, uint32_t jpegTablesSize)
{
    if (format > 9)
        return false;
    int32_t w = 0, h = 0;
    uint8_t* decoded = nullptr;
    std::vector<uint8_t> owned;
    // Copies the pixels so that the decoder's memory can be given back at once, even when the size
    // is unusable. decoded points into owned, which must not be resized after this.
    auto keep = [&](uint8_t* pixels, void (*release)(uint8_t*)) {
        if (pixels && w > 0 && h > 0) {
            owned.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
            decoded = owned.data();
        }
        if (pixels && release)
            release(pixels);
    };
    switch (format) {
    case 0: {
        // This kind keeps its JPEG tables once for the whole sprite, so they are put in front of
        // the image data to make one stream.
        std::vector<uint8_t> joined(jpegTables, jpegTables + jpegTablesSize);
        joined.insert(joined.end(), data, data + dataSize);
        keep(JPEG_Decode(joined.data(), uint32_t(joined.size()), &w, &h), JPEG_FreeImage);
        break;
    }
    case 1:
    case 2:
        keep(JPEG_Decode(data, dataSize, &w, &h), JPEG_FreeImage);
        if (format == 2 && decoded && alphaSize > 0) {
            // Alpha is a zlib stream of one byte a pixel, sized by the decoded image and not by
            // the entry. If it does not unpack, for instance because it is longer than the plane,
            // the decoder's alpha stays.
            std::vector<uint8_t> plane(size_t(w) * size_t(h));
            uLongf length = uLongf(plane.size());
            if (uncompress(plane.data(), &length, alpha, uLong(alphaSize)) == Z_OK)
                for (size_t i = 0; i < size_t(length); ++i)
                    decoded[i * 4 + 3] = plane[i];
        }
        break;
    case 3: {
        // PNG_FreeImage takes no pointer, so it is called here and keep gets no release function.
        uint8_t* p = PNG_Decode(data, dataSize, &w, &h, false);
        keep(p, nullptr);
        if (p)
            PNG_FreeImage();
        break;
    }
    case 4:
        keep(ReadGIF(data, dataSize, &w, &h, false), GIF_FreeImage);
        break;
    case 5:
    case 8: {
        // One byte a pixel, rows padded to 4 bytes, into 4-byte table entries.
        w = width;
        h = height;
        // A row of 5 pixels takes 8 bytes.
        const uint64_t pitch = (uint64_t(w > 0 ? w : 0) + 3) & ~uint64_t(3);
        // The sides are limited before the product is formed, and the data must hold every padded
        // row, so the loops need no further test on data.
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || pitch * uint64_t(h) > dataSize)
            return false;
        owned.assign(size_t(w) * size_t(h) * 4, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t index = data[uint64_t(y) * pitch + uint64_t(x)];
                // An index past the end of the table leaves its pixel at zero, fully transparent.
                if (uint64_t(index) * 4 + 4 > tableSize)
                    continue;
                const uint8_t* e = table + index * 4;
                uint8_t* p = &owned[(size_t(y) * size_t(w) + size_t(x)) * 4];
                // Swaps the first and third bytes, turning blue-first table entries into red-first
                // pixels.
                p[0] = e[2], p[1] = e[1], p[2] = e[0], p[3] = e[3];
            }
        decoded = owned.data();
        break;
    }
    // Takes every format number not handled above: 4 bytes a pixel, blue first, rows without
    // padding.
    default: {
        w = width;
        h = height;
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || uint64_t(w) * uint64_t(h) * 4 > dataSize)
            return false;
        owned.assign(size_t(w) * size_t(h) * 4, 0);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            const uint8_t* e = data + i * 4;
            owned[i * 4] = e[2], owned[i * 4 + 1] = e[1], owned[i * 4 + 2] = e[0], owned[i * 4 + 3] = e[3];
        }
        decoded = owned.data();
        break;
    }
    }
    if (!decoded)
        return false;
    bitmap->page = Texture_CreateFromPixels(w, h, decoded, uint32_t(size_t(w) * size_t(h) * 4), 6, 0);
    bitmap->texture = bitmap->page >= 0 ? Texture_GetDeviceTexture(bitmap->page) : nullptr;
    // The decoded size replaces the one the entry gave.
    bitmap->width = w;
    bitmap->height = h;
    return bitmap->page >= 0;
}

// Frees the data in any state of loading, as the loaders call it when a block fails. The sprite's
// pointer is cleared first, and without data the call does nothing.
void CSprite::FreeVectorData()
{
    VectorSpriteData* d = vectorData;
    vectorData = nullptr;
    if (!d)
        return;
    // Renders of the sprite are orphaned, not freed: a draw queued this
    // frame may still use one. Pruning frees them.
    VectorSpriteCache_DetachSprite(d);
    for (int32_t i = 0; i < d->entryCount && d->entries; ++i) {
        SWFShapeEntry* e = d->entries[i];
        if (!e)
            continue;
        // Done for every kind of entry: those that are not shapes hold an empty one.
        FreeShapeContents(&e->shape);
        if (e->bitmap.page >= 0)
            Texture_Unload(e->bitmap.page);
        delete e;
    }
    FreeArray(d->entries);
    if (d->timeline) {
        for (int32_t f = 0; f < d->timeline->frameCount && d->timeline->frames; ++f)
            FreeArray(d->timeline->frames[f].objects);
        FreeArray(d->timeline->frames);
        delete d->timeline;
    }
    for (int32_t i = 0; i < d->shapeCount && d->shapes; ++i)
        if (d->shapes[i]) {
            FreeShapeContents(d->shapes[i]);
            delete d->shapes[i];
        }
    FreeArray(d->shapes);
    FreeArray(d->frameShapes);
    delete d;
}

// Replaces the sprite's vector data with the block's. A null block changes nothing, while a block
// that fails leaves the sprite with no vector data, as the old data goes first. The sprite's size,
// box and origin are set after the timeline has been read in full.
bool CSprite::LoadSWF(const uint8_t* block, uint32_t size, int32_t newXOrigin, int32_t newYOrigin)
{
    if (!block)
        return false;
    FreeVectorData();
    Reader r(block, size);
    auto* d = new VectorSpriteData();
    // Attached before anything is read, so FreeVectorData can clear up from any point.
    vectorData = d;
    uint32_t l = r.U32();
    int32_t format = 4;
    // The top bit says that a format word follows. 0x80000010 means 16 bytes of JPEG tables after
    // that word; a plain 0x10 means the same 16 bytes in format 4.
    if (l & 0x80000000u) {
        l &= 0x7FFFFFFFu;
        format = r.I32();
    }
    d->formatVersion = format;
    const uint8_t* jpegTables = l > 0 ? r.Bytes(l) : nullptr;
    LoadContext c{r, this, false, format, d, 0};
    const int32_t n = r.Count(8);
    d->entries = NewArray<SWFShapeEntry*>(n);
    d->entryCount = n;
    for (int32_t i = 0; i < n && r.ok(); ++i) {
        // Set before the read, so a bitmap fill finds earlier entries and not its own.
        c.entryIndex = i;
        d->entries[i] = new SWFShapeEntry();
        ReadEntry(c, jpegTables, jpegTables ? l : 0, d->entries[i]);
    }

    auto* t = new SWFTimeline();
    d->timeline = t;
    t->kept = r.I32();
    // A frame takes at least 20 bytes, its object count and its box.
    const int32_t frames = r.Count(20);
    for (float& b : t->box)
        b = r.F32() * kTwips;
    // The mask count and size stand ahead of the frames, the mask data after them.
    const int32_t masks = r.Count(4);
    const int32_t maskWidth = r.I32(), maskHeight = r.I32();
    // After a failure frameCount stays 0 and the loop below is skipped.
    if (r.ok()) {
        t->frames = NewArray<SWFFrame>(frames);
        t->frameCount = frames;
    }
    for (int32_t f = 0; f < t->frameCount && r.ok(); ++f) {
        SWFFrame& frame = t->frames[f];
        // An object is 25 words: 4 of placement, 8 of colour, 4 of box, 6 of matrix and 3 not
        // kept.
        const int32_t objects = r.Count(100);
        for (float& b : frame.box)
            b = r.F32() * kTwips;
        if (!r.ok())
            break;
        frame.objects = NewArray<SWFPlacedObject>(objects);
        frame.objectCount = objects;
        for (int32_t o = 0; o < objects && r.ok(); ++o) {
            SWFPlacedObject& p = frame.objects[o];
            p.drawn = r.I32();
            p.entry = r.I32();
            p.depth = r.I32();
            p.clipDepth = r.I32();
            // Colours are stored blue, green, red, alpha and kept red first, for the multipliers
            // and the offsets alike.
            int32_t bgra[4];
            for (int32_t& v : bgra)
                v = r.I32();
            p.multipliers[0] = bgra[2], p.multipliers[1] = bgra[1], p.multipliers[2] = bgra[0];
            p.multipliers[3] = bgra[3];
            for (int32_t& v : bgra)
                v = r.I32();
            p.offsets[0] = bgra[2], p.offsets[1] = bgra[1], p.offsets[2] = bgra[0], p.offsets[3] = bgra[3];
            for (float& b : p.box)
                b = r.F32() * kTwips;
            p.matrix = ReadMatrix(r);
            r.U32(), r.U32(), r.U32();
            // The entry must be in the list but need not be a shape; DrawSWFObject passes over the
            // others.
            if (p.entry < 0 || p.entry >= d->entryCount)
                r.Fail();
        }
    }
    if (!r.ok()) {
        FreeVectorData();
        return false;
    }
    // The masks decode at the mask size and kind, so those come first.
    if (masks > 0) {
        width = maskWidth;
        height = maskHeight;
        if (!fromGameFile)
            maskKind = SPRITE_COLLISION_PRECISE;
    }
    if (!ReadMasks(r, this, masks)) {
        FreeVectorData();
        return false;
    }
    if (masks <= 0) {
        // Without masks the size is the box's far edge, not its span: a box from 10 to 50 gives a
        // width of 50.
        width = TruncDimension(t->box[1]);
        height = TruncDimension(t->box[3]);
        if (!fromGameFile)
            maskKind = SPRITE_COLLISION_RECTANGLE;
    }
    // A sprite from the game file keeps the box, origin and mask kind it already has.
    if (!fromGameFile) {
        bboxMode = SPRITE_BBOX_AUTOMATIC;
        preload = true;
        bboxLeft = t->box[0];
        bboxTop = t->box[2];
        bboxRight = t->box[1];
        bboxBottom = t->box[3];
        xOrigin = newXOrigin;
        yOrigin = newYOrigin;
    }
    frameCount = t->frameCount;
    transparent = true;
    // SetRadius can only raise the radius, so the old one is cleared. The box and origin it
    // measures from are final by now.
    boundingRadius = 0;
    SetRadius(this, bboxLeft, bboxTop, bboxRight, bboxBottom, false);
    return true;
}

// Works as LoadSWF does, with a table from frames to shapes in place of a timeline. Several frames
// may name one shape: a table of 0, 1, 1 makes three frames from two shapes.
bool CSprite::LoadSVG(const uint8_t* block, uint32_t size, int32_t newXOrigin, int32_t newYOrigin,
                      int32_t vectorVersion)
{
    if (!block)
        return false;
    FreeVectorData();
    Reader r(block, size);
    auto* d = new VectorSpriteData();
    vectorData = d;
    int32_t shapes = 1;
    if (vectorVersion >= 4) {
        d->frameShapeCount = r.Count(4);
        d->frameShapes = NewArray<int32_t>(d->frameShapeCount);
        for (int32_t i = 0; i < d->frameShapeCount && r.ok(); ++i)
            d->frameShapes[i] = r.I32();
        // A shape takes at least 24 bytes: the unused word, four of box and the group count.
        shapes = r.Count(24);
    } else {
        d->frameShapeCount = 1;
        // Older blocks hold one shape and no table; the zeroed array points frame 0 at shape 0.
        d->frameShapes = NewArray<int32_t>(1);
    }
    // Every frame must name a shape in the list, so a bad table is refused before any shape is
    // read.
    for (int32_t i = 0; i < d->frameShapeCount && r.ok(); ++i)
        if (d->frameShapes[i] < 0 || d->frameShapes[i] >= shapes)
            r.Fail();
    LoadContext c{r, this, true, 8, d, 0};
    if (r.ok()) {
        d->shapes = NewArray<VectorShape*>(shapes);
        d->shapeCount = shapes;
    }
    for (int32_t i = 0; i < d->shapeCount && r.ok(); ++i) {
        d->shapes[i] = new VectorShape();
        r.U32();
        ReadShape(c, d->shapes[i]);
    }
    const int32_t masks = r.Count(4);
    const int32_t maskWidth = r.I32(), maskHeight = r.I32();
    if (!r.ok() || d->frameShapeCount < 1 || !ReadMasks(r, this, masks)) {
        FreeVectorData();
        return false;
    }
    if (masks > 0) {
        width = maskWidth;
        height = maskHeight;
        if (!fromGameFile)
            maskKind = SPRITE_COLLISION_PRECISE;
    } else {
        // Without masks the sprite is as wide as its widest shape and as high as its highest,
        // which may be two different shapes.
        width = height = 0;
        for (int32_t i = 0; i < d->shapeCount; ++i) {
            const VectorShape* s = d->shapes[i];
            width = std::max(width, TruncDimension(s->maxX - s->minX));
            height = std::max(height, TruncDimension(s->maxY - s->minY));
        }
        if (!fromGameFile)
            maskKind = SPRITE_COLLISION_RECTANGLE;
    }
    if (!fromGameFile) {
        bboxMode = SPRITE_BBOX_AUTOMATIC;
        preload = true;
        xOrigin = newXOrigin;
        yOrigin = newYOrigin;
        for (int32_t i = 0; i < d->shapeCount; ++i) {
            const VectorShape* s = d->shapes[i];
            // The first shape sets the box and the others widen it, so the old values have no part
            // in it.
            bboxLeft = i == 0 ? s->minX : std::fmin(bboxLeft, s->minX);
            bboxTop = i == 0 ? s->minY : std::fmin(bboxTop, s->minY);
            bboxRight = i == 0 ? s->maxX : std::fmax(bboxRight, s->maxX);
            bboxBottom = i == 0 ? s->maxY : std::fmax(bboxBottom, s->maxY);
        }
    }
    frameCount = d->frameShapeCount;
    transparent = true;
    boundingRadius = 0;
    // The radius covers every shape, so it holds for whichever frame is shown.
    for (int32_t i = 0; i < d->shapeCount; ++i) {
        const VectorShape* s = d->shapes[i];
        SetRadius(this, s->minX, s->minY, s->maxX, s->maxY, true);
    }
    return true;
}
