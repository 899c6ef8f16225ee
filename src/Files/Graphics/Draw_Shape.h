// Shapes, clears and the primitive list, written straight into the vertex
// batch: each shape is one or two reservations filled in place. Colours
// are 24-bit (0xBBGGRR); explicit colours take the draw alpha, the others
// use the draw colour word. Coordinates get the primitive offsets as each
// shape describes; every z is the drawing depth. Untextured shapes use the
// white texture (no texture). Main thread only.
#pragma once

#include <cstdint>

// ---- Points and lines ----
void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
// Two triangles width wide; a zero-length line draws nothing.
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2);
// A thin line with a filled head at the second point, at most as long as
// the line.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);

// ---- Rectangles and triangles ----
// Only the far corner is offset; a whole right or bottom edge is nudged by
// a hundredth of the offset. Corners c1..c4: top-left, top-right,
// bottom-right, bottom-left.
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline);
// rx and ry are the width and height of each corner, clamped to the shape.
void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                          uint32_t edge, bool outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline);

// ---- Circles and ellipses (circle-precision sides) ----
void Draw_Circle(float x, float y, float r, bool outline);
void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline);
// The ellipse inside the rectangle.
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);

// ---- Widgets ----
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
// amount 0..100 (clamped); direction 0 from the left, 1 from the right, 2
// from the top, 3 from the bottom.
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);

// ---- Clears (each submits the batch first) ----
// The colour word as given, depth 1, stencil 0, everything.
void Draw_Clear(uint32_t word);
void Draw_ClearAlpha(uint32_t colour, float alpha);
void Draw_ClearDepth(float depth);
void Draw_ClearStencil(int32_t stencil);
// Only what is given is cleared; values not given are 0.
void Draw_ClearExt(bool hasColour, uint32_t word, bool hasDepth, float depth, bool hasStencil, int32_t stencil);

// ---- The primitive list (at most 1001 vertices) ----
// texture: a page index, -1 for none, or the address of a known texture
// page entry; anything else up to 16384 reports "Illegal texture
// supplied." and larger unknown values are refused the same way.
void Draw_PrimitiveBegin(int32_t kind, int64_t texture);
// Positions are taken as they are (no offset).
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
// (u, v) is mapped into the entry's region when the list has an entry.
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
// Hands every vertex to the batch when at least one whole shape is there;
// the list stays as it is.
void Draw_PrimitiveEnd();
