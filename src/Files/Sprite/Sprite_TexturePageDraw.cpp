// The quad routines: pages and entries into the batcher's 24-byte textured
// vertices, written straight into the reserved memory. Six vertices a quad
// in the order top-left, top-right, bottom-right, bottom-right, bottom-left,
// top-left (corners of the unrotated quad); sine and cosine only for
// rotated draws.
#include "Files/Sprite/Sprite_TexturePage.h"

#include "Files/Sprite/Sprite_QuadMath.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"

#include <algorithm>
#include <cmath>

using namespace SpriteQuad;

namespace {

// Keeps s_cameraIs3D callable from the start, so TexturePageEntry_DrawTiled needs no null test
// before asking it.
bool NoCamera() { return false; }
using CameraIs3DQuery = bool (*)();
// Constant initialisation puts the pointer in place before any start-up code runs, so a query
// installed by another file's static initialiser is not overwritten afterwards.
constinit CameraIs3DQuery s_cameraIs3D = &NoCamera;

// Corners and colours share one index order: 0 top-left, 1 top-right, 2 bottom-right, 3
// bottom-left. Texture edges go with the index and not with the place on screen, so a rotated or
// mirrored quad carries its image along. v needs room for six vertices.
inline void Emit(VertexTextured* v, const Corners& q, float uL, float vT, float uR, float vB, const uint32_t c[4],
                 float z)
{
    // The repeated corners are written from registers: copying them back out
    // of the just-written vertices stalls on store forwarding.
    const VertexTextured tl{uL, vT, c[0], q.x[0], q.y[0], z};
    const VertexTextured br{uR, vB, c[2], q.x[2], q.y[2], z};
    v[0] = tl;
    v[1] = {uR, vT, c[1], q.x[1], q.y[1], z};
    v[2] = br;
    v[3] = br;
    v[4] = {uL, vB, c[3], q.x[3], q.y[3], z};
    v[5] = tl;
}

// Inline so that the callers' values stay in registers across the reservation.
[[gnu::always_inline]] inline bool EmitQuad(DeviceTexture* texture, const Corners& q, float uL, float vT, float uR,
                                            float vB, const uint32_t c[4])
{
    // The stride of 24 has to equal the size of VertexTextured, because the reserved memory is
    // written through that type. Null means that there is no room to write to, and the caller
    // reports that nothing was drawn.
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, texture, 24, 6));
    if (!v)
        return false;
    Emit(v, q, uL, vT, uR, vB, c, Draw_Depth());
    return true;
}

// The page an entry draws with: a lent placeholder while its own loads.
TexturePage* EntryPage(const TexturePageEntry* entry)
{
    // A null entry is answered here, so the entry routines can test the page alone and read the
    // entry freely after it.
    return entry ? Texture_GetPageForDraw(entry->texturePage) : nullptr;
}

// The counterpart of EntryPage for draws by page index. No placeholder is asked for: while the
// page is not usable the result is null and the draw reports false.
TexturePage* DrawablePage(int32_t page)
{
    // The load question has to come first, as the lookup after it never starts a load.
    return Texture_EnsureLoaded(page, false, false, false, true) ? Texture_GetPageIfInUse(page) : nullptr;
}

// The entry's region in texture coordinates of its page.
inline void Region(const TexturePageEntry& e, const TexturePage& p, float* uL, float* vT, float* uR, float* vB)
{
    *uL = float(e.x) * p.texelWidth;
    *vT = float(e.y) * p.texelHeight;
    *uR = float(e.x + e.sourceWidth) * p.texelWidth;
    *vB = float(e.y + e.sourceHeight) * p.texelHeight;
}

// alpha is a byte, 0 to 255, and replaces whatever the colours hold in their top byte. Example:
// alpha 128 with colour 0x0000FF gives 0x800000FF.
void PackColours(uint32_t out[4], uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, uint32_t alpha)
{
    const uint32_t a = alpha << 24;
    out[0] = a | (c1 & 0xFFFFFFu);
    out[1] = a | (c2 & 0xFFFFFFu);
    out[2] = a | (c3 & 0xFFFFFFu);
    out[3] = a | (c4 & 0xFFFFFFu);
    // Comes last because it works on the finished values; the assignments above would overwrite
    // anything it had written.
    if (Graphics_API_CornerIdEnabled())
        Graphics_API_ApplyCornerId(out);
}

// A page or entry without size draws as 8 x 8.
void MakeEightByEight(TexturePage* p)
{
    // The page record itself is changed, so later readers see the 8 x 8 size too. With 0.125 =
    // 1/8, width x texelWidth is 1 and a whole-page quad spans the full texture.
    p->width = p->height = 8;
    p->texelWidth = p->texelHeight = 0.125f;
    p->textureWidth = p->textureHeight = 8;
}

}  // namespace

// The lowest entry point: corners in the order top-left, top-right, bottom-right, bottom-left,
// finished texture coordinates, and colours that already carry their alpha in the top byte. No
// page is looked up and no corner codes are added here.
bool Texture_DrawGeneralOnDevice(DeviceTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2,
                                 uint32_t c3, uint32_t c4)
{
    const uint32_t c[4] = {c1, c2, c3, c4};
    return EmitQuad(texture, {{x1, x2, x3, x4}, {y1, y2, y3, y4}}, uL, vT, uR, vB, c);
}

bool Texture_Draw(int32_t page, float x, float y)
{
    // Must precede every read of the size, since the page may not be usable yet.
    TexturePage* p = DrawablePage(page);
    if (!p)
        return false;
    const CornerColours c = Draw_GetCornerColours(0xFFFFFF, Draw_GetAlpha());
    const float w = float(p->width), h = float(p->height);
    // The right and bottom coordinates fall below 1 when the image fills part of the device
    // texture. Example: 100 pixels of a 128 wide texture end at 100 / 128 = 0.78125.
    return EmitQuad(p->texture, {{x, x + w, x + w, x}, {y, y, y + h, y + h}}, 0.0f, 0.0f, w * p->texelWidth,
                    h * p->texelHeight, c.c);
}

bool TexturePageEntry_Draw(TexturePageEntry* entry, float x, float y)
{
    TexturePage* p = EntryPage(entry);
    if (!p)
        return false;
    // The correction is written back into the entry and therefore lasts. Without it a zero crop
    // would give a quad without area.
    if (entry->cropWidth == 0)
        entry->cropWidth = 1;
    if (entry->cropHeight == 0)
        entry->cropHeight = 1;
    const CornerColours c = Draw_GetCornerColours(0xFFFFFF, Draw_GetAlpha());
    // x and y place the untrimmed image, so the trimmed region is moved in by its offsets.
    // Example: x 10, xOffset 3 and cropWidth 20 give a quad from 13 to 33.
    const float l = x + float(entry->xOffset), t = y + float(entry->yOffset);
    const float r = l + float(entry->cropWidth), b = t + float(entry->cropHeight);
    float uL, vT, uR, vB;
    Region(*entry, *p, &uL, &vT, &uR, &vB);
    return EmitQuad(p->texture, {{l, r, r, l}, {t, t, b, b}}, uL, vT, uR, vB, c.c);
}

bool Texture_DrawExt(int32_t page, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha)
{
    TexturePage* p = DrawablePage(page);
    if (!p)
        return false;
    // Has to run before w and h are read below, or the quad would keep the zero size.
    if (p->width == 0 || p->height == 0)
        MakeEightByEight(p);
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    const float w = float(p->width), h = float(p->height);
    // The box is given as scaled offsets from the origin, which lands on x, y and is the point the
    // quad turns about. Example: width 32, xorigin 16 and xscale 2 give offsets -32 to 32.
    const Corners q = Box(x, y, -xorigin * xscale, -yorigin * yscale, (w - xorigin) * xscale, (h - yorigin) * yscale,
                          angle, kRotated);
    return EmitQuad(p->texture, q, 0.0f, 0.0f, w * p->texelWidth, h * p->texelHeight, c.c);
}

namespace {

// Takes the draws that the quick paths turn down, upright or rotated. It fetches the page through
// EntryPage, which may lend a placeholder, repairs zero sizes and reserves its vertices with the
// general call.
[[gnu::noinline]] bool EntryDrawExtGeneral(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y,
                                           float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    TexturePage* p = EntryPage(entry);
    if (!p)
        return false;
    if (p->width == 0 || p->height == 0)
        MakeEightByEight(p);
    if (entry->cropWidth == 0)
        entry->cropWidth = 1;
    if (entry->cropHeight == 0)
        entry->cropHeight = 1;
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    // Left and top edges relative to the origin, scaled. Example: xOffset 4, xorigin 16 and xscale
    // 2 give -24; a cropWidth of 20 then puts the right edge at -24 + 40 = 16.
    const float a0 = (float(entry->xOffset) - xorigin) * xscale, b0 = (float(entry->yOffset) - yorigin) * yscale;
    const Corners q =
        Box(x, y, a0, b0, a0 + float(entry->cropWidth) * xscale, b0 + float(entry->cropHeight) * yscale, angle, kRotated);
    float uL, vT, uR, vB;
    Region(*entry, *p, &uL, &vT, &uR, &vB);
    return EmitQuad(p->texture, q, uL, vT, uR, vB, c.c);
}

}  // namespace

namespace {

// The rotated quick path: sine and cosine first, so that only the arguments
// wait across that call.
[[gnu::noinline]] bool EntryDrawExtRotated(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y,
                                           float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const float s = std::sin(angle), c = std::cos(angle);
    if (QuickEntry(entry)) {
        if (const TexturePage* p = QuickPage(*entry)) {
            // The reservation comes after the entry and page tests, so a refusal by either leaves
            // no unwritten vertices in the batch and the general routine can still draw the quad.
            if (void* v = VertexBuilder_AllocInBatch(PRIMITIVE_TRIANGLELIST, p->texture, 24, 6)) {
                const EntryLanes l = EntryQuadLanes(*entry, *p, xorigin, yorigin, xscale, yscale);
                const __m128 as = BoxXs(l.box), bs = BoxYs(l.box);
                const __m128 vs = _mm_set1_ps(s), vc = _mm_set1_ps(c);
                // Each lane is one corner: x + a cos + b sin, and y - a sin + b cos below. With y
                // pointing down, positive angles turn counter-clockwise: at a quarter turn the
                // offset (10, 0) lands at (x, y - 10).
                const __m128 xs = _mm_add_ps(_mm_add_ps(_mm_set1_ps(x), _mm_mul_ps(as, vc)), _mm_mul_ps(bs, vs));
                const __m128 ys = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(y), _mm_mul_ps(as, vs)), _mm_mul_ps(bs, vc));
                StoreQuad(static_cast<float*>(v), l.uv, xs, ys,
                          Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha)));
                return true;
            }
        }
    }
    return EntryDrawExtGeneral(entry, xorigin, yorigin, x, y, xscale, yscale, angle, colour, alpha);
}

}  // namespace

bool TexturePageEntry_DrawExt(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                              float yscale, float angle, uint32_t colour, float alpha)
{
    // Most draws: an entry of a loaded page without corner codes into the
    // open batch; everything else takes the general routine.
    if (!(std::fabs(angle) < kRotated))
        return EntryDrawExtRotated(entry, xorigin, yorigin, x, y, xscale, yscale, angle, colour, alpha);
    // Angles below kRotated get here; a NaN angle fails that comparison and takes the rotated
    // routine. A true result means the quad is already written, so going on would draw it twice.
    if (DrawExtUpright(entry, xorigin, yorigin, x, y, xscale, yscale, colour, alpha))
        return true;
    return EntryDrawExtGeneral(entry, xorigin, yorigin, x, y, xscale, yscale, angle, colour, alpha);
}

bool Texture_DrawPart(int32_t page, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha)
{
    TexturePage* p = DrawablePage(page);
    if (!p)
        return false;
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    // The part's own top-left corner sits at x, y and is the pivot of the rotation; there is no
    // origin here. left and top select texels and do not move the quad.
    const Corners q = Box(x, y, 0.0f, 0.0f, width * xscale, height * yscale, angle, kRotated);
    // The part is not clipped to the image. Example: left 32 and width 16 with texelWidth 1/128
    // give 0.25 to 0.375.
    return EmitQuad(p->texture, q, left * p->texelWidth, top * p->texelHeight, (left + width) * p->texelWidth,
                    (top + height) * p->texelHeight, c.c);
}

bool TexturePageEntry_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                               float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    TexturePage* p = EntryPage(entry);
    if (!p)
        return false;
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    // Computed for upright draws as well, because ClipPart takes both values; PartCorners then
    // reuses them.
    const float s = std::sin(angle), co = std::cos(angle);
    // A part with nothing left to draw still counts as done and returns true; false is kept for a
    // missing page or a failed reservation.
    if (!ClipPart(*entry, left, top, width, height, x, y, xscale, yscale, s, co))
        return true;
    const Corners q = PartCorners(x, y, width * xscale, height * yscale, angle, kRotated, s, co);
    // A zero crop would divide by zero: such an entry is taken as 1 pixel.
    const float rx = float(entry->sourceWidth) / float(std::max<int16_t>(entry->cropWidth, 1));
    const float ry = float(entry->sourceHeight) / float(std::max<int16_t>(entry->cropHeight, 1));
    // rx and ry turn image pixels into page pixels, for regions stored at another size than they
    // cover. Example: sourceWidth 50 over cropWidth 100 gives 0.5, so left 20 starts 10 page
    // pixels into the region.
    const float u0 = float(entry->x) + left * rx, v0 = float(entry->y) + top * ry;
    return EmitQuad(p->texture, q, u0 * p->texelWidth, v0 * p->texelHeight, (u0 + width * rx) * p->texelWidth,
                    (v0 + height * ry) * p->texelHeight, c.c);
}

bool Texture_DrawGeneral(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    TexturePage* p = DrawablePage(page);
    if (!p)
        return false;
    uint32_t c[4];
    // The caller supplies a colour per corner, so PackColours takes the place of
    // Draw_GetCornerColours; one alpha holds for all four.
    PackColours(c, c1, c2, c3, c4, AlphaByte(alpha, false));
    const Corners q = Box(x, y, 0.0f, 0.0f, width * xscale, height * yscale, angle, kRotatedGeneral);
    return EmitQuad(p->texture, q, left * p->texelWidth, top * p->texelHeight, (left + width) * p->texelWidth,
                    (top + height) * p->texelHeight, c);
}

bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                  float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                  uint32_t c3, uint32_t c4, float alpha)
{
    TexturePage* p = EntryPage(entry);
    if (!p)
        return false;
    uint32_t c[4];
    PackColours(c, c1, c2, c3, c4, AlphaByte(alpha, true));
    const float s = std::sin(angle), co = std::cos(angle);
    // As in TexturePageEntry_DrawPart, an empty result is a finished draw and not a failure.
    if (!ClipPart(*entry, left, top, width, height, x, y, xscale, yscale, s, co))
        return true;
    const Corners q = PartCorners(x, y, width * xscale, height * yscale, angle, kRotatedGeneral, s, co);
    const float u0 = float(entry->x) + left, v0 = float(entry->y) + top;
    // c went through PackColours above, which matters because the device routine takes colours as
    // they are.
    return Texture_DrawGeneralOnDevice(p->texture, q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3],
                                       u0 * p->texelWidth, v0 * p->texelHeight, (u0 + width) * p->texelWidth,
                                       (v0 + height) * p->texelHeight, c[0], c[1], c[2], c[3]);
}

// Stretches the whole region over four free corners, given from the top-left clockwise; offsets
// and crop size play no part. The quad is split from corner 1 to corner 3, so in a shape that is
// no parallelogram the image bends along that diagonal.
bool TexturePageEntry_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                              float x4, float y4, uint32_t colour, float alpha)
{
    TexturePage* p = EntryPage(entry);
    if (!p)
        return false;
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    float uL, vT, uR, vB;
    Region(*entry, *p, &uL, &vT, &uR, &vB);
    return EmitQuad(p->texture, {{x1, x2, x3, x4}, {y1, y2, y3, y4}}, uL, vT, uR, vB, c.c);
}

namespace {

// The first tile start at or before `from` in steps of `tile`, from the
// rounded position's remainder (sign of the position).
int64_t TileStart(float at, int64_t tile, float from)
{
    // Positions beyond any area are taken at the edge of the int range.
    const float clamped = std::clamp(std::nearbyint(at), -1e15f, 1e15f);
    // tile must be at least 1. After the correction below, p lies above -tile and at most at 0.
    // Example: position 100 with tile 32 leaves 4, which becomes -28.
    int64_t p = int64_t(clamped) % tile;
    if (p >= 1)
        p -= tile;
    // Covers a long distance in one division instead of a step per tile. Example: from p = -28
    // with tile 32 towards 1000, the gap is 996, so 31 tiles are added and p is 964.
    const double gap = double(from) - double(p + tile);
    if (gap > 0.0)
        p += int64_t(std::min(gap / double(tile), 1e15 / double(tile))) * tile;
    // Makes up the steps that the division left over: 964 moves on to 996, and 1028 would pass
    // 1000. The bound on p ends the loop when the target is infinite.
    while (float(p + tile) < from && p < int64_t(1e15))
        p += tile;
    return p;
}

// An area far larger than any target ends the tiling after this many tiles.
constexpr int64_t kMostTiles = int64_t(1) << 22;

}  // namespace

bool Texture_DrawTiled(int32_t page, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       bool htiled, bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                       uint32_t colour, float alpha)
{
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    TexturePage* p = DrawablePage(page);
    if (!p)
        return false;
    const float tw = float(p->width) * xscale, th = float(p->height) * yscale;
    // Far outside an int: no tile size.
    if (!(tw >= 1.0f && th >= 1.0f && tw < 2147483648.0f && th < 2147483648.0f))
        return false;
    // Both are at least 1 after the test above, so the loops advance and TileStart does not divide
    // by zero. Steps are whole pixels while quads keep their exact size: tiles 10.5 wide step by
    // 10 and overlap by half a pixel.
    const int64_t tileW = int64_t(tw), tileH = int64_t(th);
    const float uR = float(p->width) * p->texelWidth, vB = float(p->height) * p->texelHeight;
    const float z = Draw_Depth();
    const float rightEdge = areaLeft + areaWidth, bottomEdge = areaTop + areaHeight;
    int64_t tiles = 0;
    // An axis that is not tiled starts at the rounded position and leaves its loop after one pass
    // through the break at its end.
    for (int64_t cx = htiled ? TileStart(x, tileW, areaLeft) : int64_t(std::nearbyint(x)); float(cx) < rightEdge;
         cx += tileW) {
        for (int64_t cy = vtiled ? TileStart(y, tileH, areaTop) : int64_t(std::nearbyint(y)); float(cy) < bottomEdge;
             cy += tileH) {
            // A fan names each corner once, so four vertices make the quad instead of the six of a
            // triangle list.
            auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLEFAN, p->texture, 24, 4));
            // Stopping part way still returns true, as the tiles written before remain in the
            // batch.
            if (!v || ++tiles > kMostTiles)
                return true;
            const float l = float(cx) - xscale * xorigin, r = float(cx) + float(p->width) * xscale - xscale * xorigin;
            const float t = float(cy) - yscale * yorigin, b = float(cy) + float(p->height) * yscale - yscale * yorigin;
            v[0] = {0.0f, 0.0f, c.c[0], l, t, z};
            v[1] = {uR, 0.0f, c.c[1], r, t, z};
            v[2] = {uR, vB, c.c[2], r, b, z};
            v[3] = {0.0f, vB, c.c[3], l, b, z};
            if (!vtiled)
                break;
        }
        if (!htiled)
            break;
    }
    return true;
}

// Null puts the default answer back, which keeps the pointer callable.
void Texture_SetCameraIs3DQuery(bool (*query)()) { s_cameraIs3D = query ? query : &NoCamera; }

bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                                float yscale, bool htiled, bool vtiled, uint32_t colour, float alpha)
{
    if (!entry)
        return false;
    // A scale this close to zero shows nothing, so the call is done before the page is even asked
    // for.
    if (std::fabs(xscale) < 0.0001f || std::fabs(yscale) < 0.0001f)
        return true;
    TexturePage* p = EntryPage(entry);
    if (!p)
        return false;
    if (s_cameraIs3D() || (!htiled && !vtiled))
        return TexturePageEntry_DrawExt(entry, xorigin, yorigin, x, y, xscale, yscale, 0.0f, colour, alpha);
    // Tile steps use the size of the scale without its sign, so the walk goes right and down for
    // mirrored sprites too; the sign returns in spanW and spanH.
    const float ax = std::fabs(xscale), ay = std::fabs(yscale);
    const float tileW = float(entry->untrimmedWidth) * ax, tileH = float(entry->untrimmedHeight) * ay;
    if (!(tileW > 0.0f && tileH > 0.0f))
        return true;  // a tile of no size covers nothing
    const GRViewArea area = GR_GetViewArea();
    const float left = area.x, top = area.y, right = area.x + area.width, bottom = area.y + area.height;
    float spanX = tileW, startX = x, spanY = tileH, startY = y;
    if (htiled) {
        // Enough tiles for the view plus spare ones for the shifted start. Example: view 320 and
        // tile 64 give 383 / 64 + 2 = 7.98, which is cut to 7 columns.
        spanX = ((right - left + tileW - 1.0f) / tileW + 2.0f) * tileW;
        // Brings the start close to the view's left edge. Example: x 100, left 0 and tile 64 give
        // 36, less one tile -28. A mirrored quad extends to the left of its start and needs no
        // such step back.
        startX = std::fmod(x - left, tileW) + left - (xscale >= 0.0f ? tileW : 0.0f);
    }
    // Without tiling the span stays one tile and the start stays at y, so the row count below
    // comes to 1.
    if (vtiled) {
        spanY = ((bottom - top + tileH - 1.0f) / tileH + 2.0f) * tileH;
        startY = std::fmod(y - top, tileH) + top - (yscale >= 0.0f ? tileH : 0.0f);
    }
    // A view area far larger than any screen with tiny tiles is capped so
    // that the counts stay integers.
    constexpr float kMostSide = 4096.0f;
    const float fc = spanX / tileW, fr = spanY / tileH;
    // The negated comparison also catches NaN, which would otherwise reach the integer conversion.
    // With both sides capped at 4096 there are at most 16,777,216 tiles.
    const int64_t columns = !(fc >= 0.0f) ? 0 : int64_t(std::min(fc, kMostSide));
    const int64_t rows = !(fr >= 0.0f) ? 0 : int64_t(std::min(fr, kMostSide));
    if (rows < 1 || columns < 1)
        return true;
    const CornerColours c = Draw_GetCornerColours(colour, alpha);
    float uL, vT, uR, vB;
    Region(*entry, *p, &uL, &vT, &uR, &vB);
    const float z = Draw_Depth();
    // Steps use the untrimmed size while quads cover the crop, which keeps the trimmed borders as
    // gaps. Example: untrimmed 64, crop 50, offset 4 and scale 1 give 4 to 54, then 68 to 118.
    const float stepX = float(entry->untrimmedWidth) * ax, stepY = float(entry->untrimmedHeight) * ay;
    const float spanW = float(entry->cropWidth) * xscale, spanH = float(entry->cropHeight) * yscale;
    // Vertices still to be written. It falls together with room, so the last reservation asks for
    // exactly what is left.
    int64_t remaining = rows * columns * 6;
    VertexTextured* v = nullptr;
    int64_t room = 0;
    float top0 = startY + float(entry->yOffset) * ay;
    for (int64_t r = 0; r < rows; ++r, top0 += stepY) {
        float l = startX + float(entry->xOffset) * ax;
        for (int64_t col = 0; col < columns; ++col, l += stepX) {
            if (room == 0) {
                // One reservation may not exceed a batch, so large tilings are split, and each
                // piece is cut to whole quads. Example: a limit of 1000 would give 996 vertices,
                // or 166 quads.
                int64_t chunk = std::min<int64_t>(remaining, VertexBuilder_MaxBatchVerts());
                if (chunk > 6)
                    chunk -= chunk % 6;
                v = static_cast<VertexTextured*>(
                    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, p->texture, 24, int32_t(chunk)));
                // Pieces already filled stay drawn, so this ends the tiling without reporting a
                // failure.
                if (!v)
                    return true;
                room = chunk;
            }
            const float rr = l + spanW, b = top0 + spanH;
            v[0] = {uL, vT, c.c[0], l, top0, z};
            v[1] = {uR, vT, c.c[1], rr, top0, z};
            v[2] = {uR, vB, c.c[2], rr, b, z};
            // The second triangle runs top-left, bottom-right, bottom-left: the one Emit writes,
            // begun at another corner, with the same winding.
            v[3] = v[0];
            v[4] = v[2];
            v[5] = {uL, vB, c.c[3], l, b, z};
            v += 6;
            room -= 6;
            remaining -= 6;
        }
    }
    return true;
}
