// One vector shape into the batch: points through the matrix, colours
// through the colour transform, the anti-aliased fringe grown outward along
// the stored edge offsets. Shapes of colour fills and strokes only are
// rendered once per colour key and fringe width into a frozen buffer kept
// in the render cache; a later draw is one matrix change and one draw call.
//
// The cache: every entry is on two lists, its variant's (most recently
// used first) and the global one (oldest use first), and costs its bytes
// plus 72 of the budget.
#include "Files/Sprite/Sprite_Vector.h"

#include <algorithm>
#include <cstring>

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Sprite/Sprite_Frame.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

// ---- Cache records ----

struct VectorCacheEntry;

struct VectorCacheVariant {
    uint64_t hash;
    uint32_t textured;
    uint16_t e[4];
    uint16_t o[4];
    VectorShape* shape;
    VectorCacheEntry* entries;  // most recently used first
    int32_t entryCount;
};

struct VectorCacheEntry {
    float width;  // 0 with the fringe off
    FrozenVertexBuffer buffer;
    int32_t vertexCount;
    int32_t bytes;
    int64_t lastUsed;
    VectorCacheVariant* variant;
    VectorCacheEntry* next;
    VectorCacheEntry* prev;
    VectorCacheEntry* older;
    VectorCacheEntry* newer;
};

// The shape's variants by colour key: open addressing over a power of two
// buckets, grown past 0.6 full.
struct VectorRenderKeyMap {
    VectorCacheVariant** slots;
    uint32_t buckets;
    uint32_t count;
};

namespace {

constexpr int32_t kEntryOverhead = 72;
constexpr int32_t kMaxSubshapeVerts = 65536;
constexpr int64_t kRecentFrames = 3;
constexpr int64_t kAgeOutFrames = 1800;

struct Cache {
    int32_t limit = 33554432;
    int32_t used = 0;
    int32_t peak = 0;
    VectorCacheEntry* oldest = nullptr;
    VectorCacheEntry* newest = nullptr;
    int32_t count = 0;
};
Cache s_cache;

uint32_t Bucket(uint64_t hash) { return uint32_t(((hash >> 32) + hash) & 0x7FFFFFFFu); }

bool SameKey(const VectorCacheVariant* v, uint64_t hash, const uint16_t e[4], const uint16_t o[4])
{
    return v->hash == hash && std::memcmp(v->e, e, sizeof v->e) == 0 && std::memcmp(v->o, o, sizeof v->o) == 0;
}

VectorCacheVariant* MapFind(const VectorRenderKeyMap* map, uint64_t hash, const uint16_t e[4], const uint16_t o[4])
{
    const uint32_t mask = map->buckets - 1;
    for (uint32_t i = Bucket(hash) & mask;; i = (i + 1) & mask) {
        VectorCacheVariant* v = map->slots[i];
        if (!v)
            return nullptr;
        if (SameKey(v, hash, e, o))
            return v;
    }
}

void MapPlace(VectorRenderKeyMap* map, VectorCacheVariant* v)
{
    const uint32_t mask = map->buckets - 1;
    uint32_t i = Bucket(v->hash) & mask;
    while (map->slots[i])
        i = (i + 1) & mask;
    map->slots[i] = v;
}

void MapInsert(VectorRenderKeyMap* map, VectorCacheVariant* v)
{
    if (float(map->count + 1) > 0.6f * float(map->buckets)) {
        VectorCacheVariant** old = map->slots;
        const uint32_t oldBuckets = map->buckets;
        map->buckets *= 2;
        map->slots = static_cast<VectorCacheVariant**>(MEM_ALLOC(map->buckets * sizeof(VectorCacheVariant*)));
        std::memset(map->slots, 0, map->buckets * sizeof(VectorCacheVariant*));
        for (uint32_t i = 0; i < oldBuckets; ++i)
            if (old[i])
                MapPlace(map, old[i]);
        MEM_FREE(old);
    }
    MapPlace(map, v);
    ++map->count;
}

VectorRenderKeyMap* MapCreate()
{
    auto* map = static_cast<VectorRenderKeyMap*>(MEM_ALLOC(sizeof(VectorRenderKeyMap)));
    map->buckets = 8;
    map->count = 0;
    map->slots = static_cast<VectorCacheVariant**>(MEM_ALLOC(8 * sizeof(VectorCacheVariant*)));
    std::memset(map->slots, 0, 8 * sizeof(VectorCacheVariant*));
    return map;
}

void GlobalUnlink(VectorCacheEntry* e)
{
    (e->older ? e->older->newer : s_cache.oldest) = e->newer;
    (e->newer ? e->newer->older : s_cache.newest) = e->older;
    e->older = e->newer = nullptr;
}

void GlobalAppend(VectorCacheEntry* e)
{
    e->older = s_cache.newest;
    e->newer = nullptr;
    (s_cache.newest ? s_cache.newest->newer : s_cache.oldest) = e;
    s_cache.newest = e;
}

void VariantUnlink(VectorCacheEntry* e)
{
    VectorCacheVariant* v = e->variant;
    (e->prev ? e->prev->next : v->entries) = e->next;
    if (e->next)
        e->next->prev = e->prev;
    e->next = e->prev = nullptr;
}

void VariantPush(VectorCacheVariant* v, VectorCacheEntry* e)
{
    e->variant = v;
    e->prev = nullptr;
    e->next = v->entries;
    if (v->entries)
        v->entries->prev = e;
    v->entries = e;
}

void RemoveEntry(VectorCacheEntry* e)
{
    GlobalUnlink(e);
    VariantUnlink(e);
    --e->variant->entryCount;
    e->buffer.Release();
    s_cache.used -= e->bytes + kEntryOverhead;
    --s_cache.count;
    delete e;
}

// Frees from the oldest end until used + bytes fits the limit; with oldOnly
// it stops at an entry used in the last 3 frames.
bool MakeRoom(int64_t bytes, bool oldOnly)
{
    const int64_t now = Timing_GetCurrentFrame();
    while (int64_t(s_cache.used) + bytes > int64_t(s_cache.limit)) {
        VectorCacheEntry* e = s_cache.oldest;
        if (!e || (oldOnly && now - e->lastUsed <= kRecentFrames))
            return false;
        RemoveEntry(e);
    }
    return true;
}

// ---- Colour ----

inline uint8_t Clamp255(int64_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

struct ColourTransform {
    uint32_t e[4];
    int32_t o[4];
    uint32_t Apply(uint32_t s) const
    {
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k) {
            const int64_t c = (s >> (8 * k)) & 0xFF;
            out |= uint32_t(Clamp255(c * int64_t(e[k]) / 256 + o[k])) << (8 * k);
        }
        return out;
    }
    // White counted as 256 a channel (textured fills).
    uint32_t White() const
    {
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k)
            out |= uint32_t(Clamp255(int64_t(e[k]) + o[k])) << (8 * k);
        return out;
    }
};

// ---- Vertex output ----

// Either the batcher (direct) or a flat buffer (cache build).
struct Sink {
    bool textured;  // 24-byte vertices
    DeviceTexture* texture;
    float z;
    uint8_t* out = nullptr;
    bool direct;
    bool failed = false;

    void Reserve(int32_t verts)
    {
        if (!direct)
            return;
        out = static_cast<uint8_t*>(
            VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, textured ? texture : nullptr, textured ? 24 : 16, verts));
        if (!out)
            failed = true;
    }
};

struct Scratch {
    float fill[2 * kMaxSubshapeVerts];
    float fillFringe[2 * kMaxSubshapeVerts];
    float line[2 * kMaxSubshapeVerts];
    float lineFringe[2 * kMaxSubshapeVerts];
    uint32_t opaque[kMaxSubshapeVerts];
    uint32_t clear[kMaxSubshapeVerts];
};
Scratch* ScratchArrays()
{
    static Scratch* s = new Scratch();
    return s;
}

// Where texture coordinates come from: one texel, or p through a matrix.
struct UvSource {
    bool perVertex = false;
    float tu = 0.0f, tv = 0.0f;
    Matrix44 m{};
};

// One list of triangles and fringe edges over transformed points.
struct Mesh {
    const float* shapePoints;  // shape units, for texture coordinates
    const float* points;       // transformed
    const float* fringe;       // transformed fringe points, or null
    const float* offsets;      // shape-unit offsets (texture coordinates of fringe points)
    int32_t pointCount;
    const uint16_t* triangles;
    int32_t triangleCount;
    const uint16_t* edges;
    int32_t edgeCount;
};

// The vertices of one mesh for one layout and colour and uv source, so
// that the loops over triangles carry no per-vertex choices. The colours,
// depth and uv matrix are copied in, as the output is written through a
// byte pointer that could alias them.
template <bool Textured, bool PerPoint, bool UvPerVertex>
struct MeshWriter {
    const Mesh& m;
    const uint32_t* opaque;
    const uint32_t* clear;
    uint32_t opaque0, clear0;
    float z, w;
    float tu, tv;
    float u0, u1, u2, v0, v1, v2;  // uv matrix: u = x u0 + y u1 + u2
    uint8_t* out = nullptr;

    MeshWriter(const Mesh& mesh, const uint32_t* o, const uint32_t* c, const UvSource& uv, float z_, float w_)
        : m(mesh), opaque(o), clear(c), opaque0(o[0]), clear0(c[0]), z(z_), w(w_), tu(uv.tu), tv(uv.tv),
          u0(uv.m.m[0]), u1(uv.m.m[4]), u2(uv.m.m[12]), v0(uv.m.m[1]), v1(uv.m.m[5]), v2(uv.m.m[13])
    {
    }
    void Write(float x, float y, uint32_t c, float sx, float sy)
    {
        if constexpr (Textured) {
            float u = tu, v = tv;
            if constexpr (UvPerVertex) {
                u = sx * u0 + sy * u1 + u2;
                v = sx * v0 + sy * v1 + v2;
            }
            const VertexTextured t{u, v, c, x, y, z};
            std::memcpy(out, &t, sizeof t);
            out += sizeof t;
        } else {
            (void)sx, (void)sy;
            const VertexPositionColour p{x, y, z, c};
            std::memcpy(out, &p, sizeof p);
            out += sizeof p;
        }
    }
    void Inner(int32_t i)
    {
        const float* s = m.shapePoints + 2 * i;
        Write(m.points[2 * i], m.points[2 * i + 1], PerPoint ? opaque[i] : opaque0, s[0], s[1]);
    }
    void Outer(int32_t i)
    {
        float sx = 0.0f, sy = 0.0f;
        if constexpr (Textured && UvPerVertex) {
            sx = m.shapePoints[2 * i] + m.offsets[2 * i] * w;
            sy = m.shapePoints[2 * i + 1] + m.offsets[2 * i + 1] * w;
        }
        Write(m.fringe[2 * i], m.fringe[2 * i + 1], PerPoint ? clear[i] : clear0, sx, sy);
    }
};

template <bool Textured, bool PerPoint, bool UvPerVertex>
int32_t EmitMeshAs(Sink& sink, const Mesh& m, const uint32_t* opaque, const uint32_t* clear, const UvSource& uv,
                   float w)
{
    MeshWriter<Textured, PerPoint, UvPerVertex> out(m, opaque, clear, uv, sink.z, w);
    int32_t drawn = 0;
    if (m.fringe && m.edges) {
        constexpr int32_t kEdgesPerChunk = VertexBuilder_MaxBatchVerts() / 6;
        for (int32_t done = 0; done < m.edgeCount && !sink.failed;) {
            const int32_t n = std::min(kEdgesPerChunk, m.edgeCount - done);
            sink.Reserve(6 * n);
            if (sink.out) {
                out.out = sink.out;
                for (int32_t k = done; k < done + n; ++k) {
                    const int32_t i = m.edges[2 * k], j = m.edges[2 * k + 1];
                    out.Inner(i), out.Inner(j), out.Outer(i);
                    out.Outer(i), out.Inner(j), out.Outer(j);
                }
                sink.out = out.out;
            }
            done += n;
        }
        drawn += 2 * m.edgeCount;
    }
    constexpr int32_t kTrianglesPerChunk = VertexBuilder_MaxBatchVerts() / 3;
    for (int32_t done = 0; done < m.triangleCount && !sink.failed;) {
        const int32_t n = std::min(kTrianglesPerChunk, m.triangleCount - done);
        sink.Reserve(3 * n);
        if (sink.out) {
            out.out = sink.out;
            for (int32_t k = 3 * done; k < 3 * (done + n); ++k)
                out.Inner(m.triangles[k]);
            sink.out = out.out;
        }
        done += n;
    }
    return drawn + m.triangleCount;
}

// Colours per point: one colour for all (colourCount 0) or colours[i].
int32_t EmitMesh(Sink& sink, const Mesh& m, const uint32_t* opaque, const uint32_t* clear, bool perPoint,
                 const UvSource& uv, float w)
{
    if (!sink.textured)
        return perPoint ? EmitMeshAs<false, true, false>(sink, m, opaque, clear, uv, w)
                        : EmitMeshAs<false, false, false>(sink, m, opaque, clear, uv, w);
    if (uv.perVertex)
        return perPoint ? EmitMeshAs<true, true, true>(sink, m, opaque, clear, uv, w)
                        : EmitMeshAs<true, false, true>(sink, m, opaque, clear, uv, w);
    return perPoint ? EmitMeshAs<true, true, false>(sink, m, opaque, clear, uv, w)
                    : EmitMeshAs<true, false, false>(sink, m, opaque, clear, uv, w);
}

void Transform(const float* in, int32_t n, const Matrix44& matrix, float* out)
{
    const float a = matrix.m[0], b = matrix.m[4], c = matrix.m[12];
    const float d = matrix.m[1], e = matrix.m[5], f = matrix.m[13];
    for (int32_t i = 0; i < n; ++i) {
        const float x = in[2 * i], y = in[2 * i + 1];
        out[2 * i] = x * a + y * b + c;
        out[2 * i + 1] = x * d + y * e + f;
    }
}

void FringePoints(const float* points, const float* offsets, int32_t n, const Matrix44& matrix, float w, float* out)
{
    const float a = matrix.m[0], b = matrix.m[4], d = matrix.m[1], e = matrix.m[5];
    for (int32_t i = 0; i < n; ++i) {
        const float ox = offsets[2 * i] * w, oy = offsets[2 * i + 1] * w;
        out[2 * i] = points[2 * i] + ox * a + oy * b;
        out[2 * i + 1] = points[2 * i + 1] + ox * d + oy * e;
    }
}

Matrix44 Scale(float sx, float sy)
{
    Matrix44 m;
    Matrix_BuildIdentity(&m);
    m.m[0] = sx;
    m.m[5] = sy;
    return m;
}
Matrix44 Translate(float tx, float ty)
{
    Matrix44 m;
    Matrix_BuildIdentity(&m);
    m.m[12] = tx;
    m.m[13] = ty;
    return m;
}
Matrix44 Mul(const Matrix44& a, const Matrix44& b)
{
    Matrix44 out;
    Matrix_Multiply(&out, a, b);
    return out;
}

struct RenderArgs {
    CSprite* sprite;
    const Matrix44* m;  // null: shape units (cache build)
    float w;
    bool fringe;
    bool textured;  // colour fills as textured vertices
    const Matrix44* g;
    ColourTransform ct;
    DeviceTexture* texture;
    float tu, tv;
    bool direct;
    bool skipped = false;  // a subshape was left out for too many offsets
};

// The page of sprite entry index, or null.
TexturePage* EntryPage(const CSprite* s, int32_t index, const TexturePageEntry** entry)
{
    if (!s->frameEntries || index < 0 || index >= s->frameEntryCount || !s->frameEntries[index])
        return nullptr;
    *entry = s->frameEntries[index];
    TexturePage* p = Texture_GetPage((*entry)->texturePage, false, false, false, true);
    return p && p->textureWidth && p->textureHeight ? p : nullptr;
}

// The texture and coordinate matrix of a gradient or bitmap fill. False
// with *skipGroup when a page cannot be had; false alone when the fill has
// nothing to draw with.
bool TexturedFill(const RenderArgs& a, const VectorFillStyle& style, DeviceTexture** texture, Matrix44* uvMatrix,
                  bool* skipGroup)
{
    Matrix44 tm;
    uint32_t address = 1;
    if (style.type == VECTOR_FILL_GRADIENT) {
        if (style.textureEntry < 0) {
            if (!style.gradientTexture)
                return false;
            *texture = style.gradientTexture;
            tm = *a.g;
        } else {
            const TexturePageEntry* e = nullptr;
            TexturePage* p = EntryPage(a.sprite, style.textureEntry, &e);
            if (!p) {
                *skipGroup = true;
                return false;
            }
            *texture = p->texture;
            const float tw = float(p->textureWidth), th = float(p->textureHeight);
            tm = Mul(Mul(*a.g, Scale((float(e->sourceWidth) - 1.0f) / tw, (float(e->sourceHeight) - 1.0f) / th)),
                     Translate(float(e->x) / tw, float(e->y) / th));
        }
    } else {
        const VectorSpriteData* d = a.sprite->vectorData;
        if (style.bitmapEntry < 0 || !d || style.bitmapEntry >= d->entryCount || !d->entries[style.bitmapEntry] ||
            d->entries[style.bitmapEntry]->kind != SWF_ENTRY_BITMAP)
            return false;
        const SWFBitmap& b = d->entries[style.bitmapEntry]->bitmap;
        const uint32_t mode = uint32_t(style.bitmapMode) & ~2u;
        if (b.textureEntry >= 0) {
            const TexturePageEntry* e = nullptr;
            TexturePage* p = EntryPage(a.sprite, b.textureEntry, &e);
            if (!p || e->untrimmedWidth <= 0 || e->untrimmedHeight <= 0) {
                *skipGroup = true;
                return false;
            }
            *texture = p->texture;
            const float rx = float(e->sourceWidth) / float(e->untrimmedWidth);
            const float ry = float(e->sourceHeight) / float(e->untrimmedHeight);
            if (rx <= 0.0f || ry <= 0.0f)
                return false;
            tm = Mul(Translate(float(e->x) / rx, float(e->y) / ry),
                     Scale(rx / float(p->textureWidth), ry / float(p->textureHeight)));
            address = mode;
        } else {
            if (!b.texture || b.width <= 0 || b.height <= 0)
                return false;
            *texture = b.texture;
            tm = Scale(1.0f / float(b.width), 1.0f / float(b.height));
            address = mode != 0 ? 1u : 0u;
        }
    }
    RenderStateManager::SetSamplerState(0, SS_ADDRESSU, address);
    RenderStateManager::SetSamplerState(0, SS_ADDRESSV, address);
    *uvMatrix = Mul(style.matrix, tm);
    return true;
}

int32_t RenderShape(RenderArgs& a, VectorShape* shape, Sink& colourSink)
{
    Scratch* s = ScratchArrays();
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    const Matrix44& m = a.m ? *a.m : identity;
    UvSource fixedUv;
    fixedUv.tu = a.tu;
    fixedUv.tv = a.tv;
    int32_t triangles = 0;
    for (uint32_t gi = 0; gi < shape->groupCount; ++gi) {
        const VectorShapeGroup& g = shape->groups[gi];
        bool skipGroup = false;
        for (uint32_t si = 0; si < g.subshapeCount && !skipGroup; ++si) {
            const VectorSubshape& sub = g.subshapes[si];
            if (sub.fillStyle >= 0 && sub.fillTriangleCount > 0) {
                // A cache build leaves reporting to the direct draw that follows.
                if (sub.fillVertexCount > kMaxSubshapeVerts) {
                    if (a.direct)
                        g_OutputConsole.Output("SWF/Vector subshape has too many verts!!");
                    a.skipped = true;
                    continue;
                }
                const bool fringe = a.fringe && sub.fillAAOffsetCount > 0 && sub.fillAAOffsets;
                if (fringe && sub.fillAAOffsetCount > kMaxSubshapeVerts) {
                    if (a.direct)
                        g_OutputConsole.Output("SWF/Vector subshape has too many aa verts!!");
                    a.skipped = true;
                    continue;
                }
                Transform(sub.fillVertices, sub.fillVertexCount, m, s->fill);
                if (fringe)
                    FringePoints(s->fill, sub.fillAAOffsets, sub.fillVertexCount, m, a.w, s->fillFringe);
                const VectorFillStyle* style = uint32_t(sub.fillStyle) < g.fillStyleCount ? g.fillStyles[sub.fillStyle]
                                                                                           : nullptr;
                Mesh mesh{sub.fillVertices, s->fill, fringe ? s->fillFringe : nullptr, sub.fillAAOffsets,
                          sub.fillVertexCount, sub.fillTriangles, sub.fillTriangleCount,
                          sub.fillAAEdges, fringe ? sub.fillAAEdgeCount : 0};
                const bool colourFill = style && (style->type == VECTOR_FILL_SOLID ||
                                                  (style->type == VECTOR_FILL_GRADIENT && sub.vertexColourCount > 0));
                if (colourFill) {
                    const bool perPoint = style->type == VECTOR_FILL_GRADIENT;
                    const int32_t n = perPoint ? sub.fillVertexCount : 1;
                    for (int32_t i = 0; i < n; ++i) {
                        s->opaque[i] = a.ct.Apply(perPoint ? sub.vertexColours[i] : style->colour);
                        s->clear[i] = s->opaque[i] & 0xFFFFFFu;
                    }
                    triangles += EmitMesh(colourSink, mesh, s->opaque, s->clear, perPoint, fixedUv, a.w);
                } else if (style && a.direct &&
                           (style->type == VECTOR_FILL_GRADIENT || style->type == VECTOR_FILL_BITMAP)) {
                    DeviceTexture* texture = nullptr;
                    UvSource uv;
                    uv.perVertex = true;
                    if (TexturedFill(a, *style, &texture, &uv.m, &skipGroup)) {
                        Sink sink{true, texture, colourSink.z, nullptr, true};
                        s->opaque[0] = a.ct.White();
                        s->clear[0] = s->opaque[0] & 0xFFFFFFu;
                        triangles += EmitMesh(sink, mesh, s->opaque, s->clear, false, uv, a.w);
                    }
                    if (skipGroup)
                        break;
                }
            }
            if (sub.lineStyle >= 0 && sub.lineTriangleCount > 0 && uint32_t(sub.lineStyle) < g.lineStyleCount) {
                const int32_t n = std::min(sub.lineVertexCount, kMaxSubshapeVerts);
                const bool fringe = a.fringe && sub.lineAAOffsetCount > 0 && sub.lineAAOffsets;
                Transform(sub.lineVertices, n, m, s->line);
                if (fringe)
                    FringePoints(s->line, sub.lineAAOffsets, std::min(n, sub.lineAAOffsetCount), m, a.w,
                                 s->lineFringe);
                s->opaque[0] = a.ct.Apply(g.lineColours[sub.lineStyle]);
                s->clear[0] = s->opaque[0] & 0xFFFFFFu;
                Mesh mesh{sub.lineVertices, s->line, fringe ? s->lineFringe : nullptr, sub.lineAAOffsets, n,
                          sub.lineTriangles, sub.lineTriangleCount, sub.lineAAEdges,
                          fringe ? sub.lineAAEdgeCount : 0};
                triangles += EmitMesh(colourSink, mesh, s->opaque, s->clear, false, fixedUv, a.w);
            }
        }
    }
    return triangles;
}

// The flat buffer cache builds write into (grown, never shrunk).
uint8_t* BuildBuffer(size_t bytes)
{
    static uint8_t* block = nullptr;
    static size_t capacity = 0;
    if (bytes > capacity) {
        uint8_t* grown = static_cast<uint8_t*>(MEM_REALLOC(block, bytes));
        if (!grown)
            return nullptr;
        block = grown;
        capacity = bytes;
    }
    return block;
}

// The shape in shape units into a new frozen buffer; false (nothing kept)
// when a subshape had to be left out, so no entry holds unwritten vertices.
bool BuildCache(RenderArgs a, VectorShape* shape, int32_t n, FrozenVertexBuffer* out)
{
    const int32_t stride = a.textured ? 24 : 16;
    uint8_t* bytes = BuildBuffer(size_t(n) * size_t(stride));
    if (!bytes)
        return false;
    std::memset(bytes, 0, size_t(n) * size_t(stride));
    a.m = nullptr;
    a.direct = false;
    Sink sink{a.textured, a.texture, Draw_Depth(), bytes, false};
    RenderShape(a, shape, sink);
    if (a.skipped || sink.out != bytes + size_t(n) * size_t(stride))
        return false;
    out->Create(stride, n, 0);
    out->Update(bytes, uint32_t(n) * uint32_t(stride));
    return true;
}

}  // namespace

int32_t VectorShape_Render(CSprite* sprite, VectorShape* shape, const Matrix44& m, float w, bool fringe,
                           bool textured, const Matrix44& g, uint32_t colour, const int32_t multipliers[4],
                           const int32_t offsets[4], DeviceTexture* texture, float tu, float tv)
{
    if (!sprite || !shape)
        return 0;
    RenderArgs a{sprite, &m, w, fringe, textured, &g, {}, texture, tu, tv, true};
    for (int k = 0; k < 4; ++k) {
        a.ct.e[k] = (((colour >> (8 * k)) & 0xFFu) + 1u) * uint32_t(multipliers[k]) >> 8;
        a.ct.o[k] = offsets[k];
    }
    if (s_cache.limit > 0 && !shape->textured) {
        if (!shape->cacheMap)
            shape->cacheMap = MapCreate();
        const uint64_t flag = textured ? 1u : 0u;
        uint16_t e16[4], o16[4];
        for (int k = 0; k < 4; ++k) {
            e16[k] = uint16_t(a.ct.e[k]);
            o16[k] = uint16_t(offsets[k]);
        }
        const uint64_t ek = uint64_t(e16[0]) << 48 | uint64_t(e16[1]) << 32 | uint64_t(e16[2]) << 16 | e16[3];
        const uint64_t ok = uint64_t(o16[0]) << 48 | uint64_t(o16[1]) << 32 | uint64_t(o16[2]) << 16 | o16[3];
        const uint64_t hash = flag ^ ek ^ ((ok << 8) | (ok >> 56));
        VectorCacheVariant* v = MapFind(shape->cacheMap, hash, e16, o16);
        if (!v) {
            v = new VectorCacheVariant{hash, uint32_t(flag), {}, {}, shape, nullptr, 0};
            std::memcpy(v->e, e16, sizeof e16);
            std::memcpy(v->o, o16, sizeof o16);
            MapInsert(shape->cacheMap, v);
        }
        const float width = fringe ? w : 0.0f;
        VectorCacheEntry* hit = nullptr;
        for (VectorCacheEntry* e = v->entries; e; e = e->next)
            if (e->width * 0.8f <= width && width <= e->width * 1.25f && e->buffer.Live()) {
                hit = e;
                break;
            }
        if (hit) {
            VariantUnlink(hit);
            VariantPush(v, hit);
        } else {
            const int32_t n = fringe ? shape->vertexCountAA : shape->vertexCount;
            const int32_t bytes = n * (textured ? 24 : 16);
            FrozenVertexBuffer buffer;
            if (n > 0 && MakeRoom(int64_t(bytes) + kEntryOverhead, true) && BuildCache(a, shape, n, &buffer)) {
                hit = new VectorCacheEntry{width, buffer, n, bytes, 0, v, nullptr, nullptr, nullptr, nullptr};
                VariantPush(v, hit);
                ++v->entryCount;
                GlobalAppend(hit);
                ++s_cache.count;
                s_cache.used += bytes + kEntryOverhead;
                s_cache.peak = std::max(s_cache.peak, s_cache.used);
            }
        }
        if (hit) {
            hit->lastUsed = Timing_GetCurrentFrame();
            GlobalUnlink(hit);
            GlobalAppend(hit);
            const Matrix44 saved = GR_GetMatrix(GR_MATRIX_WORLD);
            GR_SetMatrix(GR_MATRIX_WORLD, Mul(m, saved));
            VertexBuilder_Flush();
            VertexBuilder_DrawFrozen(PRIMITIVE_TRIANGLELIST, hit->vertexCount, 0, textured ? 24 : 16,
                                     textured ? texture : nullptr, &hit->buffer);
            GR_SetMatrix(GR_MATRIX_WORLD, saved);
            return hit->vertexCount / 3;
        }
    }
    Sink sink{textured, texture, Draw_Depth(), nullptr, true};
    return RenderShape(a, shape, sink);
}

void VectorShape_FreeCache(VectorShape* shape)
{
    VectorRenderKeyMap* map = shape->cacheMap;
    shape->cacheMap = nullptr;
    if (!map)
        return;
    for (uint32_t i = 0; i < map->buckets; ++i)
        if (VectorCacheVariant* v = map->slots[i]) {
            while (v->entries)
                RemoveEntry(v->entries);
            delete v;
        }
    MEM_FREE(map->slots);
    MEM_FREE(map);
}

void VectorSpriteCache_SetLimit(int32_t bytes)
{
    if (bytes < 0)
        bytes = 0;
    const bool unchanged = bytes == s_cache.limit;
    if (bytes < s_cache.used) {
        // Entries of the last frames go only when the old ones are not enough.
        const int32_t previous = s_cache.limit;
        s_cache.limit = bytes;
        if (!MakeRoom(0, true))
            MakeRoom(0, false);
        s_cache.limit = previous;
    }
    s_cache.limit = bytes;
    if (!unchanged)
        s_cache.peak = 0;
}

int32_t VectorSpriteCache_GetLimit() { return s_cache.limit; }
int32_t VectorSpriteCache_UsedBytes() { return s_cache.used; }
int32_t VectorSpriteCache_PeakBytes() { return s_cache.peak; }
int32_t VectorSpriteCache_EntryCount() { return s_cache.count; }

bool VectorSpriteCache_Evict(int32_t bytes, bool oldOnly)
{
    return MakeRoom(bytes < 0 ? 0 : bytes, oldOnly);
}

int32_t VectorSpriteCache_GetOldestEntryAge()
{
    if (!s_cache.oldest)
        return -1;
    const int64_t age = Timing_GetCurrentFrame() - s_cache.oldest->lastUsed;
    return age > INT32_MAX ? INT32_MAX : int32_t(age);
}

// Runs in the frame's pacing wait: back under the limit with entries not
// used lately, then a little ageing of entries long unused.
void VectorSpriteCache_Update()
{
    CallLog_Record("VectorSpriteCache_Update");  // the frame loop's order is checked through the log
    if (s_cache.used > s_cache.limit) {
        MakeRoom(0, true);
        s_cache.peak = s_cache.used;
    }
    const int64_t now = Timing_GetCurrentFrame();
    if (now < kAgeOutFrames)
        return;
    const int64_t budget = std::max<int64_t>(1, int64_t(double(s_cache.limit) * 0.01));
    int64_t freed = 0;
    while (s_cache.oldest && freed < budget && now - s_cache.oldest->lastUsed >= kAgeOutFrames) {
        freed += s_cache.oldest->bytes + kEntryOverhead;
        RemoveEntry(s_cache.oldest);
    }
}
