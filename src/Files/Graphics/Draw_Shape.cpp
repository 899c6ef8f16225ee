/*
 * Turns shape calls into vertices written straight into the shared batch. The public functions
 * settle the colours, taking the draw colour word as it stands or joining an explicit colour to
 * the draw alpha, and pass on to helpers that add the offsets, reserve vertices and fill them. A
 * reservation that comes back null drops that piece of drawing silently. Clears flush the batch
 * first, so that shapes queued earlier stay under them. The primitive list is separate: Begin
 * resets one static buffer, the vertex calls append to it, and End copies it into the batch
 * without emptying it, so a second End submits the same vertices again.
 */
#include "Files/Graphics/Draw_Shape.h"

#include "Files/Base/Base_Error.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cmath>
#include <cstring>

namespace {

// Shapes without a texture use the white texture, which the batch binds for
// null; the textured form's coordinates are then irrelevant and left 0.
DeviceTexture* const kWhite = nullptr;

inline uint32_t WithDrawAlpha(uint32_t colour) { return Colour_CombineAlpha(colour, g_DrawState.alpha); }

// The 16 passed as vertex size is three position floats and a colour word; it has to follow the
// struct, since callers index the result as an array. Null means nothing was reserved, and callers
// must test for it.
VertexPositionColour* Plain(int32_t kind, int32_t count)
{
    return static_cast<VertexPositionColour*>(VertexBuilder_Alloc(kind, kWhite, 16, count));
}
// As Plain, with 24 bytes: two texture coordinates, the colour and three position floats.
VertexTextured* Textured(int32_t kind, int32_t count)
{
    return static_cast<VertexTextured*>(VertexBuilder_Alloc(kind, kWhite, 24, count));
}
// The two overloads hide that the layouts order their fields differently: here position comes
// first, in the textured form the coordinates and the colour do.
inline void Put(VertexPositionColour& v, float x, float y, float z, uint32_t colour) { v = {x, y, z, colour}; }
inline void Put(VertexTextured& v, float x, float y, float z, uint32_t colour) { v = {0.0f, 0.0f, colour, x, y, z}; }

// True for negative whole numbers as well; NaN compares unequal and gives false.
bool IsWhole(float f) { return std::floor(f) == f; }

// The ellipse around (cx, cy) with half-axes rx, ry from the circle table.
void Draw_EllipseShape(float cx, float cy, float rx, float ry, uint32_t centre, uint32_t edge, bool outline)
{
    // The tables are read up to index n, one past the number of sides, and that last entry has to
    // repeat the first direction for the shape to close.
    const int32_t n = g_DrawState.circlePrecision;
    const float* cosT = g_DrawState.circleCos;
    const float* sinT = g_DrawState.circleSin;
    const float z = GR_GetDepth();
    if (outline) {
        VertexPositionColour* v = Plain(PRIMITIVE_LINESTRIP, n + 1);
        if (!v)
            return;
        for (int32_t i = 0; i <= n; ++i)
            Put(v[i], cx + rx * cosT[i], cy + ry * sinT[i], z, edge);
        return;
    }
    // Three vertices a side, with the centre repeated in each triangle, so separate ellipses can
    // follow one another in the batch without joining up.
    VertexPositionColour* v = Plain(PRIMITIVE_TRIANGLELIST, 3 * n);
    if (!v)
        return;
    // The previous rim point is carried from side to side, so neighbouring triangles share exactly
    // the same edge and leave no gap.
    float px = cx + rx * cosT[0], py = cy + ry * sinT[0];
    for (int32_t i = 0; i < n; ++i, v += 3) {
        const float qx = cx + rx * cosT[i + 1], qy = cy + ry * sinT[i + 1];
        Put(v[0], cx, cy, z, centre);
        Put(v[1], px, py, z, edge);
        Put(v[2], qx, qy, z, edge);
        px = qx;
        py = qy;
    }
}

void EllipseOfRect(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    // The centre moves with the offsets; the radii do not.
    const float cx = (x1 + x2) / 2.0f + g_DrawState.offsetX;
    const float cy = (y1 + y2) / 2.0f + g_DrawState.offsetY;
    // The absolute differences let the corners come in either order: x1 = 15, x2 = 5 gives a
    // radius of 5 around 10, just as 5 and 15 do. A negative circle radius therefore draws like a
    // positive one.
    Draw_EllipseShape(cx, cy, std::fabs(x1 - x2) / 2.0f, std::fabs(y1 - y2) / 2.0f, centre, edge, outline);
}

// Expects left <= right and top <= bottom, which RoundRectOf sees to. The offsets go into the
// centre, so the whole outline moves by them.
void Draw_RoundRectShape(float left, float top, float right, float bottom, float rx, float ry, uint32_t centre,
                    uint32_t edge, bool outline)
{
    const float ox = g_DrawState.offsetX, oy = g_DrawState.offsetY;
    const float cx = (left + right) / 2.0f + ox, cy = (top + bottom) / 2.0f + oy;
    const float w = right - left, h = bottom - top;
    // ex and ey are full corner widths and heights, not radii. A shape 100 wide with rx = 20 puts
    // the corner centres at dx = 50 - 10 = 40 from the middle, and the radius of 10 then reaches
    // the edge at 50. When rx is at least the width, dx becomes 0 and left and right corners meet.
    const float ex = std::fmin(w, rx), ey = std::fmin(h, ry);
    const float dx = w / 2.0f - ex / 2.0f, dy = h / 2.0f - ey / 2.0f;
    const int32_t n = g_DrawState.circlePrecision;
    const float* cosT = g_DrawState.circleCos;
    const float* sinT = g_DrawState.circleSin;

    // Four quarter ellipses, each with its n/4 + 1 points, then the first
    // point again: n + 5 points at most 69, so on the stack.
    struct Point {
        float x, y;
    };
    Point p[DRAW_MAX_CIRCLE_PRECISION + 6];
    int32_t count = 0;
    // Signs for the corner centres in table order, matching the signs of cosine and sine in each
    // quarter turn. The last point of one quarter and the first of the next use the same table
    // entry around different centres, so the step between them is the straight side.
    const float sx[4] = {dx, -dx, -dx, dx}, sy[4] = {dy, dy, -dy, -dy};
    for (int32_t q = 0; q < 4; ++q)
        for (int32_t i = q * n / 4; i <= (q + 1) * n / 4; ++i)
            p[count++] = {cx + sx[q] + ex / 2.0f * cosT[i], cy + sy[q] + ey / 2.0f * sinT[i]};
    // Closes the ring, so that the fill below can pair each p[k] with p[k + 1] without wrapping
    // round.
    p[count++] = p[0];

    const float z = GR_GetDepth();
    if (outline) {
        VertexTextured* v = Textured(PRIMITIVE_LINESTRIP, count);
        if (!v)
            return;
        for (int32_t k = 0; k < count; ++k)
            Put(v[k], p[k].x, p[k].y, z, edge);
        return;
    }
    // Some triangles are as thin as nothing when dx or dy is 0; they cover no pixels and need no
    // special case.
    const int32_t triangles = count - 1;
    VertexTextured* v = Textured(PRIMITIVE_TRIANGLELIST, 3 * triangles);
    if (!v)
        return;
    for (int32_t k = 0; k < triangles; ++k, v += 3) {
        Put(v[0], cx, cy, z, centre);
        Put(v[1], p[k].x, p[k].y, z, edge);
        Put(v[2], p[k + 1].x, p[k + 1].y, z, edge);
    }
}

void RoundRectOf(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                 bool outline)
{
    // Sorted before the shape is built, since a negative width would turn the corner sizes
    // negative in the clamp.
    const float left = std::fmin(x1, x2), top = std::fmin(y1, y2);
    float right = std::fmax(x1, x2), bottom = std::fmax(y1, y2);
    // The test looks at the edge before the full offset is added, unlike in Draw_RectangleColour:
    // right = 10 with an offset of 0.5 becomes 10.005 here, and the shape then moves by 0.5 as a
    // whole.
    if (IsWhole(right))
        right += g_DrawState.offsetX * 0.01f;
    if (IsWhole(bottom))
        bottom += g_DrawState.offsetY * 0.01f;
    Draw_RoundRectShape(left, top, right, bottom, rx, ry, centre, edge, outline);
}

// The six corners of a wide line (A B C C D A) in two colours.
void WideLine(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    const float ddx = x2 - x1, ddy = y2 - y1;
    const float len = std::sqrt(ddx * ddx + ddy * ddy);
    // Has to come before the division by len below; a line without length has no direction to
    // widen across.
    if (len == 0.0f)
        return;
    x1 += g_DrawState.offsetX;
    x2 += g_DrawState.offsetX;
    y1 += g_DrawState.offsetY;
    y2 += g_DrawState.offsetY;
    const float h = width / 2.0f;
    // (px, py) is the line's direction scaled to half the width, and (-py, px) is that turned a
    // quarter. From (0, 0) to (10, 0) with width 4, px = 2 and py = 0, giving the corners (0, 2),
    // (10, 2), (10, -2) and (0, -2).
    const float px = ddx * h / len, py = ddy * h / len;
    VertexPositionColour* v = Plain(PRIMITIVE_TRIANGLELIST, 6);
    if (!v)
        return;
    const float z = GR_GetDepth();
    Put(v[0], x1 - py, y1 + px, z, c1);
    Put(v[1], x2 - py, y2 + px, z, c2);
    Put(v[2], x2 + py, y2 - px, z, c2);
    v[3] = v[2];
    Put(v[4], x1 + py, y1 - px, z, c1);
    v[5] = v[0];
}

// A list of pairs, not a strip, so consecutive lines in the batch stay unconnected.
void ThinLine(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    VertexPositionColour* v = Plain(PRIMITIVE_LINELIST, 2);
    if (!v)
        return;
    const float z = GR_GetDepth();
    Put(v[0], x1 + g_DrawState.offsetX, y1 + g_DrawState.offsetY, z, c1);
    Put(v[1], x2 + g_DrawState.offsetX, y2 + g_DrawState.offsetY, z, c2);
}

void Point(float x, float y, uint32_t colour)
{
    VertexPositionColour* v = Plain(PRIMITIVE_POINTLIST, 1);
    if (v)
        Put(v[0], x + g_DrawState.offsetX, y + g_DrawState.offsetY, GR_GetDepth(), colour);
}

// Colours already carry their alpha byte.
void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
              bool outline)
{
    const float ox = g_DrawState.offsetX, oy = g_DrawState.offsetY;
    // An outline needs a fourth vertex, because a strip does not return to its start by itself.
    VertexTextured* v = Textured(outline ? PRIMITIVE_LINESTRIP : PRIMITIVE_TRIANGLELIST, outline ? 4 : 3);
    if (!v)
        return;
    const float z = GR_GetDepth();
    Put(v[0], x1 + ox, y1 + oy, z, c1);
    Put(v[1], x2 + ox, y2 + oy, z, c2);
    Put(v[2], x3 + ox, y3 + oy, z, c3);
    if (outline)
        v[3] = v[0];
}

// The 24-bit draw colour, for routines that pass it on as an explicit colour.
inline uint32_t DrawColour24() { return g_DrawState.colour & 0xFFFFFFu; }

}  // namespace

// ---- Points and lines ----

void Draw_Point(float x, float y) { Point(x, y, g_DrawState.colour); }
void Draw_PointColour(float x, float y, uint32_t colour) { Point(x, y, WithDrawAlpha(colour)); }

void Draw_Line(float x1, float y1, float x2, float y2)
{
    ThinLine(x1, y1, x2, y2, g_DrawState.colour, g_DrawState.colour);
}
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2)
{
    ThinLine(x1, y1, x2, y2, WithDrawAlpha(colour1), WithDrawAlpha(colour2));
}
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    WideLine(x1, y1, x2, y2, width, g_DrawState.colour, g_DrawState.colour);
}
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2)
{
    WideLine(x1, y1, x2, y2, width, WithDrawAlpha(colour1), WithDrawAlpha(colour2));
}

// The shaft runs the full length and the head is laid over its end. ThinLine and Triangle both add
// the offsets, so the points are worked out without them here.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float ddx = x2 - x1, ddy = y2 - y1;
    const float len = std::sqrt(ddx * ddx + ddy * ddy);
    if (len == 0.0f)
        return;
    const uint32_t c = g_DrawState.colour;
    ThinLine(x1, y1, x2, y2, c, c);
    // Keeps the head from reaching back beyond the first point. From (0, 0) to (30, 0) with size
    // 12, hx = 12 and hy = 0, so the head is (18, 4), (30, 0), (18, -4): two thirds as wide as it
    // is long.
    const float s = std::fmin(len, size);
    const float hx = ddx * s / len, hy = ddy * s / len;
    Triangle(x2 - hx - hy / 3.0f, y2 - hy + hx / 3.0f, x2, y2, x2 - hx + hy / 3.0f, y2 - hy - hx / 3.0f, c, c, c,
             false);
}

// ---- Rectangles and triangles ----

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline)
{
    const float ox = g_DrawState.offsetX, oy = g_DrawState.offsetY;
    x2 += ox;
    y2 += oy;
    const float left = std::fmin(x1, x2), top = std::fmin(y1, y2);
    // The whole test below sees the edge with its offset already in: a right edge of 9.5 with an
    // offset of 0.5 arrives as 10 and becomes 10.005.
    float right = std::fmax(x1, x2), bottom = std::fmax(y1, y2);
    // A whole edge is nudged inside its last pixel column and row.
    if (IsWhole(right))
        right += ox * 0.01f;
    if (IsWhole(bottom))
        bottom += oy * 0.01f;
    const uint32_t tl = WithDrawAlpha(c1), tr = WithDrawAlpha(c2), br = WithDrawAlpha(c3), bl = WithDrawAlpha(c4);
    const float z = GR_GetDepth();
    if (!outline) {
        VertexTextured* v = Textured(PRIMITIVE_TRIANGLELIST, 6);
        if (!v)
            return;
        // Both triangles share the diagonal from top left to bottom right, so with four different
        // colours the blend along it depends on those two corners alone.
        Put(v[0], left, top, z, tl);
        Put(v[1], right, top, z, tr);
        Put(v[2], right, bottom, z, br);
        v[3] = v[2];
        Put(v[4], left, bottom, z, bl);
        v[5] = v[0];
        return;
    }
    VertexTextured* v = Textured(PRIMITIVE_LINESTRIP, 5);
    if (!v)
        return;
    Put(v[0], left, top, z, tl);
    Put(v[1], right, top, z, tr);
    Put(v[2], right, bottom, z, br);
    Put(v[3], left, bottom, z, bl);
    v[4] = v[0];
    // The corners again as points, so that the corner pixels are always lit.
    VertexTextured corners[4] = {v[0], v[1], v[2], v[3]};
    // Filled from the stack copy, not from v, so nothing relies on the first reservation staying
    // readable once a second one is made. If this one fails, the outline is still drawn.
    VertexTextured* p = Textured(PRIMITIVE_POINTLIST, 4);
    if (p)
        std::memcpy(p, corners, sizeof corners);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    // The alpha byte is stripped because Draw_RectangleColour adds the draw alpha itself.
    const uint32_t c = DrawColour24();
    Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline)
{
    RoundRectOf(x1, y1, x2, y2, rx, ry, g_DrawState.colour, g_DrawState.colour, outline);
}
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                          bool outline)
{
    RoundRectOf(x1, y1, x2, y2, rx, ry, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const uint32_t c = g_DrawState.colour;
    Triangle(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

// ---- Circles and ellipses ----

void Draw_Circle(float x, float y, float r, bool outline)
{
    EllipseOfRect(x - r, y - r, x + r, y + r, g_DrawState.colour, g_DrawState.colour, outline);
}
void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline)
{
    EllipseOfRect(x - r, y - r, x + r, y + r, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    EllipseOfRect(x1, y1, x2, y2, g_DrawState.colour, g_DrawState.colour, outline);
}
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    EllipseOfRect(x1, y1, x2, y2, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

// ---- Widgets ----

void Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    // Swapping the two shades is all that separates a raised button from a pressed one: the
    // upper-left half takes light, the lower-right half dark, and the face covers all but a
    // two-unit rim.
    const uint32_t light = up ? 0xFFFFFFu : 0x808080u, dark = up ? 0x808080u : 0xFFFFFFu;
    Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    const uint32_t c = DrawColour24();
    Draw_RectangleColour(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, c, c, c, c, false);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder)
{
    if (showBack) {
        Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder)
            Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    const float a = amount > 100.0f ? 100.0f : amount > 0.0f ? amount : 0.0f;  // NaN gives 0
    // An empty bar stops here, leaving the background and its border if those were asked for.
    if (a == 0.0f)
        return;
    const float f = a / 100.0f;
    // Each case moves one edge and keeps the opposite one fixed. With x1 = 0, x2 = 200 and amount
    // 25, the default gives x2 = 50, while case 1 gives x1 = 150.
    switch (direction) {
    case 1:
        x1 = x2 - (x2 - x1) * f;
        break;
    case 2:
        y2 = y1 + (y2 - y1) * f;
        break;
    case 3:
        y1 = y2 - (y2 - y1) * f;
        break;
    default:
        x2 = x1 + (x2 - x1) * f;
        break;
    }
    // Each half of the range is stretched to a full 0..1 weight: 25 merges minColour and midColour
    // at 0.5, 75 merges midColour and maxColour at 0.5.
    const uint32_t c =
        a <= 50.0f ? Colour_Merge(minColour, midColour, a / 50.0f) : Colour_Merge(midColour, maxColour, (a - 50.0f) / 50.0f);
    Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
    if (showBorder)
        Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// ---- Clears ----

void Draw_Clear(uint32_t word)
{
    VertexBuilder_Flush();
    // The mask is a sum of bits, as Draw_ClearExt builds it: 1 colour, 2 depth, 4 stencil, so 7
    // takes in all three.
    GR_D3D_Clear(word, 1.0f, 0, 7);
}

void Draw_ClearAlpha(uint32_t colour, float alpha)
{
    VertexBuilder_Flush();
    GR_D3D_Clear(Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha)), 1.0f, 0, 7);
}

void Draw_ClearDepth(float depth)
{
    VertexBuilder_Flush();
    GR_D3D_Clear(0, depth, 0, 2);
}

void Draw_ClearStencil(int32_t stencil)
{
    VertexBuilder_Flush();
    GR_D3D_Clear(0, 1.0f, stencil, 4);
}

void Draw_ClearExt(bool hasColour, uint32_t word, bool hasDepth, float depth, bool hasStencil, int32_t stencil)
{
    VertexBuilder_Flush();
    const uint32_t mask = (hasColour ? 1u : 0u) | (hasDepth ? 2u : 0u) | (hasStencil ? 4u : 0u);
    GR_D3D_Clear(hasColour ? word : 0, hasDepth ? depth : 0.0f, hasStencil ? stencil : 0, mask);
}

// ---- The primitive list ----

namespace {

constexpr int32_t kPrimitiveCapacity = 1001;
// Values up to this are page indices; larger ones entry addresses.
constexpr int64_t kLargestPageValue = 16384;

using PrimitiveVertex = VertexTextured;  // copied into the batch byte for byte

// State kept from Begin to End. A page of -1 means untextured; entry is set only when the texture
// was given as an entry address, and the page size is meaningful only then.
struct PrimitiveList {
    int32_t kind = 0;
    int32_t page = -1;
    const TexturePageEntry* entry = nullptr;
    float pageWidth = 1.0f, pageHeight = 1.0f;
    int32_t count = 0;
    PrimitiveVertex vertices[kPrimitiveCapacity];
};
PrimitiveList s_list;

void Draw_PrimitiveTexCoord(float& u, float& v)
{
    const TexturePageEntry* e = s_list.entry;
    u = (static_cast<float>(e->cropWidth) * u + static_cast<float>(e->x)) / s_list.pageWidth;
    v = (static_cast<float>(e->cropHeight) * v + static_cast<float>(e->y)) / s_list.pageHeight;
}

void AddVertex(float x, float y, float u, float v, uint32_t colour, bool mapped)
{
    if (s_list.count >= kPrimitiveCapacity)
        return;  // later vertices are dropped without a word
    if (mapped && s_list.entry)
        Draw_PrimitiveTexCoord(u, v);
    // The depth is read for each vertex as it is added, so a depth change between Begin and End
    // affects the later vertices only.
    s_list.vertices[s_list.count++] = {u, v, colour, x, y, GR_GetDepth()};
}

}  // namespace

void Draw_PrimitiveBegin(int32_t kind, int64_t texture)
{
    // Reset before the texture is looked at, so a refused texture leaves an empty, untextured list
    // rather than remains of the previous one.
    s_list.kind = kind;
    s_list.count = 0;
    s_list.entry = nullptr;
    s_list.page = -1;
    if (texture == -1)
        return;
    if (texture >= 0 && texture <= kLargestPageValue) {
        // Given as a page index, the list keeps a null entry, and the caller's coordinates then
        // pass through unmapped as fractions of the whole page.
        if (Texture_EnsureLoaded(static_cast<int32_t>(texture), false, false, false, true)) {
            s_list.page = static_cast<int32_t>(texture);
            return;
        }
    } else if (texture > kLargestPageValue) {
        // Only an entry of the game file or one registered at run time: a
        // forged number is never read as an address.
        const auto* entry = reinterpret_cast<const TexturePageEntry*>(static_cast<intptr_t>(texture));
        if (Texture_IsKnownEntry(entry)) {
            const TexturePage* page = Texture_GetPageIfInUse(entry->texturePage);
            if (page) {
                s_list.entry = entry;
                s_list.page = entry->texturePage;
                // A page size of 0 is replaced by 1, since the mapping divides by it.
                s_list.pageWidth = page->width ? static_cast<float>(page->width) : 1.0f;
                s_list.pageHeight = page->height ? static_cast<float>(page->height) : 1.0f;
                return;
            }
        }
    }
    Error_Report("Illegal texture supplied.");
}

void Draw_Vertex(float x, float y) { AddVertex(x, y, 0.0f, 0.0f, g_DrawState.colour, false); }
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha)
{
    AddVertex(x, y, 0.0f, 0.0f, Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha)), false);
}
void Draw_VertexTexture(float x, float y, float u, float v) { AddVertex(x, y, u, v, g_DrawState.colour, true); }
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    AddVertex(x, y, u, v, Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha)), true);
}

void Draw_PrimitiveEnd()
{
    // Only decides whether at least one whole shape exists. With too few vertices a strip or fan
    // goes to 0 or below: an empty line strip gives -1, hence the test for <= 0.
    const int32_t n = s_list.count;
    int32_t shapes;
    switch (s_list.kind) {
    case PRIMITIVE_POINTLIST:
        shapes = n;
        break;
    case PRIMITIVE_LINELIST:
        shapes = n / 2;
        break;
    case PRIMITIVE_LINESTRIP:
        shapes = n - 1;
        break;
    case PRIMITIVE_TRIANGLELIST:
        shapes = n / 3;
        break;
    case PRIMITIVE_TRIANGLESTRIP:
    case PRIMITIVE_TRIANGLEFAN:
        shapes = n - 2;
        break;
    default:
        return;
    }
    if (shapes <= 0)
        return;
    // The page is looked up again here because Begin stores its index, not a pointer. If it cannot
    // be had now, the texture stays null and the vertices are drawn with the white texture.
    DeviceTexture* texture = nullptr;
    if (s_list.page >= 0)
        if (TexturePage* page = Texture_GetPageForDraw(s_list.page))
            texture = page->texture;
    // All n vertices go in, leftovers too: seven in a triangle list make two triangles and one
    // stray vertex, which the check at the end deals with.
    void* v = VertexBuilder_Alloc(s_list.kind, texture, 24, n);
    if (!v)
        return;
    std::memcpy(v, s_list.vertices, sizeof(PrimitiveVertex) * static_cast<size_t>(n));
    // A partial shape of a list kind would pair with the next drawing of the
    // same kind and texture: the batch ends here instead.
    if ((s_list.kind == PRIMITIVE_LINELIST && n % 2) || (s_list.kind == PRIMITIVE_TRIANGLELIST && n % 3))
        VertexBuilder_Flush();
}
