// QuesselUsefulFunctions: the drawing helpers. Text in one call of state,
// with outlines, shadows and a sprite panel; thick rectangles and circle
// arcs; the circular health bar; the radial fill of a texture or a sprite
// frame; a sprite drawn about an offset point. All of it goes through the
// drawing built-ins, in the order and with the values the script passes.
#include "QuesselUsefulFunctions.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"

#include <cmath>

namespace qfl {

namespace {

// Draws text, thick shapes, arcs and partly filled sprites through the runtime's drawing
// built-ins. Colour, font, alignment and alpha are state shared with whatever draws next: some
// scripts put the colour back, while DrawSetText and DrawTextSoftShadow leave their settings in
// force. The outlined texts share one procedure that takes the actual draw call as a callback, and
// points on circles come from one helper. Custom shapes are sent as vertices between a begin and
// an end call, where the order of the vertices decides the triangles. drawSpriteRadial only works
// out a rectangle and leaves the filling to drawTextureRadial.
constexpr double kPi = 3.141592653589793;
// All three colour channels at 255. As a tint it leaves a sprite's own colours as they are.
constexpr double kWhite = 16777215;

// Ends the scripts that draw and have nothing to give back, on their early exits as well.
RValue& Undefined(RValue& result)
{
    ResultUndefined(result);
    return result;
}

// A colour as the draw colour takes it: a 64-bit integer.
RValue Colour(const RValue& v) { return RValue::Int64(v.AsInt64()); }
// A font or an alignment: a number cut toward zero.
RValue Truncated(const RValue& v) { return Real(std::trunc(v.AsReal())); }

// The point at distance r in direction theta from (x, y).
struct Point {
    RValue x, y;
};
// Theta is in degrees and grows counter-clockwise on screen, where y points down: with r 10, an
// angle of 0 gives (x + 10, y) and 90 gives (x, y - 10).
Point Along(const RValue& x, const RValue& y, const RValue& r, const RValue& theta, CInstance* self, CInstance* other)
{
    return {x + Call(fn_lengthdir_x, self, other, {&r, &theta}), y + Call(fn_lengthdir_y, self, other, {&r, &theta})};
}

// Draws with the font, colour, alignment and alpha in force, so callers set those first.
void Text(const RValue& x, const RValue& y, const RValue& text, CInstance* self, CInstance* other)
{
    Call(fn_draw_text, self, other, {&x, &y, &text});
}

// The outline procedure: copies in the outline colour around the circle
// from 45 degrees in steps of 360 / copies, then the text in the colour of
// before. A count of 0 or less gives one copy at 45 degrees (a negative
// step would never reach 405), and so does a step too small to change the
// angle's double at all (a count past about 1e17).
template <typename DrawOne>
void Outline(const RValue& x, const RValue& y, const RValue& distance, const RValue& colour, const RValue& copies,
             CInstance* self, CInstance* other, DrawOne draw)
{
    // Read before the outline colour is set, because the main text is to be drawn in it.
    const RValue saved = Call(fn_draw_get_color, self, other);
    const RValue outline = Colour(colour);
    Call(fn_draw_set_colour, self, other, {&outline});
    // The end is 45 plus a full turn and is itself excluded, as it would repeat the first copy: 8
    // copies stand at 45, 90 and so on up to 360.
    const RValue end = Real(405), full = Real(360), zero = Real(0);
    for (RValue theta = Real(45); Less(theta, end);) {
        const Point p = Along(x, y, distance, theta, self, other);
        draw(p.x, p.y);
        // A count that is not whole gives the next whole number of copies: 2.5 makes a step of 144
        // and copies at 45, 189 and 333.
        const RValue step = Divide(full, copies);
        if (!Greater(copies, zero))
            break;
        const RValue next = theta + step;
        if (next.AsReal() == theta.AsReal())
            break;
        theta = next;
    }
    // The colour goes back before the main text, which is drawn last so that it lies on top of the
    // copies. This also leaves the caller's colour as it was.
    Call(fn_draw_set_colour, self, other, {&saved});
    draw(x, y);
}

}  // namespace

// ---- Text ----

RValue& DrawSetText(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // An undefined argument leaves its part of the state alone, so a caller can change the alpha
    // and nothing else. The earlier settings are not saved; these last until something sets them
    // again.
    CScriptFrame frame("qfl_Script_DrawSetText");
    const RValue& colour = Arg(argc, args, 0);
    const RValue& font = Arg(argc, args, 1);
    const RValue& halign = Arg(argc, args, 2);
    const RValue& valign = Arg(argc, args, 3);
    const RValue& alpha = Arg(argc, args, 4);
    if (!IsUndefined(colour)) {
        const RValue c = Colour(colour);
        Call(fn_draw_set_colour, self, other, {&c});
    }
    if (!IsUndefined(font)) {
        const RValue f = Truncated(font);
        Call(fn_draw_set_font, self, other, {&f});
    }
    if (!IsUndefined(halign)) {
        const RValue h = Truncated(halign);
        Call(fn_draw_set_halign, self, other, {&h});
    }
    if (!IsUndefined(valign)) {
        const RValue v = Truncated(valign);
        Call(fn_draw_set_valign, self, other, {&v});
    }
    if (!IsUndefined(alpha)) {
        // The alpha passes through single precision, so 0.1 reaches the built-in as the nearest
        // float and not as the double.
        const RValue a = Real(float(alpha.AsReal()));
        Call(fn_draw_set_alpha, self, other, {&a});
    }
    return Undefined(result);
}

// Takes x, y, text, distance, outline colour and number of copies. The callback draws the same
// text for each copy and for the main text, so the two cannot differ in anything but place and
// colour.
RValue& DrawTextOutline(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_DrawTextOutline");
    const RValue& text = Arg(argc, args, 2);
    Outline(Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 3), Arg(argc, args, 4), Arg(argc, args, 5), self,
            other, [&](const RValue& px, const RValue& py) { Text(px, py, text, self, other); });
    return Undefined(result);
}

// Adds two scales ahead of the outline arguments and keeps the angle at 0. The scales act on the
// text only: at scale 2 a distance of 3 still sets the copies 3 units away.
RValue& DrawTextOutlineTransformed(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_DrawTextOutlineTransformed");
    const RValue& text = Arg(argc, args, 2);
    const RValue& xscale = Arg(argc, args, 3);
    const RValue& yscale = Arg(argc, args, 4);
    const RValue angle = Real(0);
    Outline(Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 5), Arg(argc, args, 6), Arg(argc, args, 7), self,
            other, [&](const RValue& px, const RValue& py) {
                Call(fn_draw_text_transformed, self, other, {&px, &py, &text, &xscale, &yscale, &angle});
            });
    return Undefined(result);
}

// Takes the angle as argument 5, which moves distance, colour and copies to 6, 7 and 8. The angle
// turns each copy about its own point, while the ring of copies still starts at 45 degrees.
RValue& DrawTextOutlineTransformedExt(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_DrawTextOutlineTransformedExt");
    const RValue& text = Arg(argc, args, 2);
    const RValue& xscale = Arg(argc, args, 3);
    const RValue& yscale = Arg(argc, args, 4);
    const RValue& angle = Arg(argc, args, 5);
    Outline(Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 6), Arg(argc, args, 7), Arg(argc, args, 8), self,
            other, [&](const RValue& px, const RValue& py) {
                Call(fn_draw_text_transformed, self, other, {&px, &py, &text, &xscale, &yscale, &angle});
            });
    return Undefined(result);
}

// Draws a black copy one unit right and down, then the text over it in the colour that was set
// before. That colour is still in force afterwards.
RValue& DrawTextShadow(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_DrawTextShadow");
    const RValue& x = Arg(argc, args, 0);
    const RValue& y = Arg(argc, args, 1);
    const RValue& text = Arg(argc, args, 2);
    const RValue saved = Call(fn_draw_get_colour, self, other);
    const RValue black = Real(0), one = Real(1);
    Call(fn_draw_set_colour, self, other, {&black});
    Text(x + one, y + one, text, self, other);
    Call(fn_draw_set_colour, self, other, {&saved});
    Text(x, y, text, self, other);
    return Undefined(result);
}

// Spreads a shadow out of size times size faint copies on a grid, which overlap most in the middle
// and so fade toward the edges. The main text follows at full alpha. Font, alpha 1 and the text
// colour stay set afterwards, since nothing here saves the earlier state.
RValue& DrawTextSoftShadow(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_DrawTextSoftShadow");
    const RValue& x = Arg(argc, args, 0);
    const RValue& y = Arg(argc, args, 1);
    const RValue& text = Arg(argc, args, 2);
    const RValue& xoffset = Arg(argc, args, 4);
    const RValue& yoffset = Arg(argc, args, 5);
    const RValue& size = Arg(argc, args, 6);
    const RValue font = Truncated(Arg(argc, args, 3));
    Call(fn_draw_set_font, self, other, {&font});
    // The shadow's strength is shared among the copies: strength 0.8 with size 4 gives each of the
    // 16 copies an alpha of 0.05.
    const RValue alpha = Real(float(Divide(Arg(argc, args, 8), size * size).AsReal()));
    Call(fn_draw_set_alpha, self, other, {&alpha});
    const RValue shadow = Colour(Arg(argc, args, 7));
    Call(fn_draw_set_colour, self, other, {&shadow});
    // Shifts the grid back by half its size so that it lies around the offset point: with size 4
    // the copies run from -2 to 1 on each axis.
    const RValue half = size.DivReal(2);
    for (RValue i = Real(0); Less(i, size); ++i)
        for (RValue j = Real(0); Less(j, size); ++j)
            Text(x - half + xoffset + i, y - half + yoffset + j, text, self, other);
    // The alpha has to go back up before the main text, or the text would be as faint as one
    // shadow copy.
    const RValue opaque = Real(1);
    Call(fn_draw_set_alpha, self, other, {&opaque});
    const RValue colour = Colour(Arg(argc, args, 9));
    Call(fn_draw_set_colour, self, other, {&colour});
    Text(x, y, text, self, other);
    return Undefined(result);
}

// Lays a half-transparent sprite panel behind a text. The panel is centred on (x, y), while the
// text follows the alignment in force, so the two share a middle only when the text is centred
// both ways.
RValue& DrawTextSpriteShadow(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_DrawTextSpriteShadow");
    const RValue& x = Arg(argc, args, 0);
    const RValue& y = Arg(argc, args, 1);
    const RValue& text = Arg(argc, args, 2);
    const RValue& sprite = Arg(argc, args, 3);
    // The width is measured in the current font, which must therefore be set before the call. A
    // text 30 wide gives a panel of 100, from x - 50 to x + 50; the height is a fixed 88, from y -
    // 44 to y + 44.
    const RValue w = Call(fn_string_width, self, other, {&text}) + Real(70);
    const RValue frameIndex = Real(0), left = x - w.DivReal(2), top = y - Real(44), height = Real(88);
    const RValue white = Real(kWhite), alpha = Real(0.5);
    Call(fn_draw_sprite_stretched_ext, self, other, {&sprite, &frameIndex, &left, &top, &w, &height, &white, &alpha});
    Text(x, y, text, self, other);
    return Undefined(result);
}

// ---- Shapes ----

RValue& DrawRectangleWidth(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // Builds the thickness out of rectangles one unit apart, the first on the given edges.
    // Argument 5 picks the side on which the others are added.
    CScriptFrame frame("qfl_Script_DrawRectangleWidth");
    const RValue& x1 = Arg(argc, args, 0);
    const RValue& y1 = Arg(argc, args, 1);
    const RValue& x2 = Arg(argc, args, 2);
    const RValue& y2 = Arg(argc, args, 3);
    const RValue& thickness = Arg(argc, args, 4);
    const RValue outline = RValue::Bool(Truth(Arg(argc, args, 6)));
    // Only false and 0 grow the frame outward; a missing argument does not.
    const int sign = Equal(Arg(argc, args, 5), RValue::Bool(false)) ? 1 : -1;
    // A thickness of 3 draws distances 0, 1 and 2; 2.5 does the same, as 2 is still below it; 0 or
    // less draws nothing.
    for (RValue i = Real(0); Less(i, thickness); ++i) {
        const RValue d = i.MulReal(sign);
        // A positive d moves all four edges outward: a side from 10 to 20 becomes 8 to 22 with d
        // 2, and 12 to 18 with d -2.
        const RValue a = x1 - d, b = y1 - d, c = x2 + d, e = y2 + d;
        Call(fn_draw_rectangle, self, other, {&a, &b, &c, &e, &outline});
    }
    return Undefined(result);
}

// Draws part of a circle from start over arc degrees, cut into equal divisions. Argument 7 chooses
// between a band, laid as a strip between an inner and an outer edge, and a filled slice, laid as
// a fan around the centre.
RValue& DrawCircleCurve(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_DrawCircleCurve");
    const RValue& x = Arg(argc, args, 0);
    const RValue& y = Arg(argc, args, 1);
    const RValue& radius = Arg(argc, args, 2);
    const RValue& start = Arg(argc, args, 4);
    const RValue& arc = Arg(argc, args, 5);
    const RValue& thickness = Arg(argc, args, 6);
    const RValue three = Real(3);
    // At least three divisions are used, so a small count still gives a rounded shape: an arc of
    // 90 with 1 division is drawn in steps of 30.
    const RValue divisions = Call(fn_max, self, other, {&three, &Arg(argc, args, 3)});
    const RValue step = Divide(arc, divisions);
    // The thickness is split evenly over both sides of the radius: radius 50 and thickness 10 run
    // from 45 to 55. The slice uses the outer radius too, so thickness makes it larger.
    const RValue half = thickness.DivReal(2);
    const RValue outer = radius + half, inner = radius - half, end = start + arc;
    auto vertex = [&](const RValue& r, const RValue& theta) {
        const Point p = Along(x, y, r, theta, self, other);
        Call(fn_draw_vertex, self, other, {&p.x, &p.y});
    };
    const bool band = Truth(Arg(argc, args, 7));
    // The runtime's primitive kinds: 5 is a triangle strip and 6 a triangle fan.
    const RValue kind = Real(band ? 5 : 6);
    Call(fn_draw_primitive_begin, self, other, {&kind});
    // The first vertex sets the shape: a fan's triangles all share it, so the slice must begin at
    // the centre, while the strip begins on the inner edge.
    if (band)
        vertex(inner, start);
    else
        Call(fn_draw_vertex, self, other, {&x, &y});
    // The outer vertex sits at the start of the division and the inner one at its end, so a strip
    // zigzags between the edges. With start 0 and step 30 it goes inner 0, outer 0, inner 30,
    // outer 30, inner 60.
    for (RValue i = Real(1); LessEqual(i, divisions); ++i) {
        const RValue a = start + step * i;
        vertex(outer, a - step);
        if (band)
            vertex(inner, a);
    }
    // The loop's last outer vertex is one step short of the end, so this one closes the final
    // division.
    vertex(outer, end);
    if (band)
        vertex(inner, end);
    Call(fn_draw_primitive_end, self, other);
    return Undefined(result);
}

// ---- The circular health bar ----

RValue& DrawHealthbarCircular(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // Bends a sprite into a ring and draws as much of it as value says, where 100 is a full turn.
    // The ring is one textured strip whose vertices alternate between the inner and the outer
    // edge, with a running angle that grows by a fixed step.
    CScriptFrame frame("qfl_Script_DrawHealthbarCircular");
    const RValue& x = Arg(argc, args, 0);
    const RValue& y = Arg(argc, args, 1);
    const RValue& radius = Arg(argc, args, 2);
    const RValue& start = Arg(argc, args, 3);
    const RValue& value = Arg(argc, args, 4);
    const RValue& sprite = Arg(argc, args, 5);
    const RValue zero = Real(0);
    const RValue texture = Call(fn_sprite_get_texture, self, other, {&sprite, &zero});
    const RValue steps = Real(200);
    const RValue h = Call(fn_sprite_get_height, self, other, {&sprite});
    // The number of steps to fill, fractions included: value 50 gives 100 of the 200.
    const RValue filled = steps * Divide(value, Real(100));
    const RValue chords = Call(fn_ceil, self, other, {&filled});
    // A value of 0 or less leaves nothing to draw. Leaving here, before the colour is changed,
    // means there is nothing to put back.
    if (!GreaterEqual(chords, Real(1)))
        return Undefined(result);
    const RValue saved = Call(fn_draw_get_color, self, other);
    const RValue white = Real(kWhite);
    Call(fn_draw_set_colour, self, other, {&white});

    // 360 / 200 is 1.8 degrees for each step.
    const RValue d = Divide(Real(360), steps);
    // The sprite's height becomes the ring's width, centred on the radius: radius 50 with height
    // 10 runs from 45 to 55.
    const RValue innerRadius = radius - h.DivReal(2);
    // V(side, theta): side 0 the inner edge with texture (0, 0), 1 the outer with (1, 1).
    double side = 0;
    // Takes the edge from side as it stands at the moment of the call, so the flips between calls
    // decide where each vertex goes.
    auto vertex = [&](const RValue& theta) {
        const RValue s = Real(side);
        const Point p = Along(x, y, innerRadius + h * s, theta, self, other);
        Call(fn_draw_vertex_texture, self, other, {&p.x, &p.y, &s, &s});
    };
    auto flip = [&] { side = side != 0 ? 0 : 1; };
    RValue a = start;
    const RValue strip = Real(5);
    Call(fn_draw_primitive_begin_texture, self, other, {&strip, &texture});
    // Opens the strip with its first triangle: both edges at the start angle, then the inner edge
    // one step on. a itself does not move here, so the loop's first vertex is the outer one at
    // that same step.
    vertex(a);
    flip();
    vertex(a);
    flip();
    vertex(a + d);
    flip();
    // acc grows by this share per round, so that a small part of value is still left over when the
    // last round comes.
    const RValue vstep = Divide(value, chords + Real(1));
    RValue acc = Real(0);
    const RValue lastPlus = filled + Real(1);
    // One round more than the steps to fill, for the closing vertices.
    const RValue last = Call(fn_ceil, self, other, {&lastPlus});
    const RValue cap = start + Real(360);
    RValue count = Real(0);
    for (int32_t n = RepeatCount(last); n > 0; --n) {
        ++count;
        // With value 50, last is 101. A hundred rounds take a to start + 180, and acc is then
        // about 49.505, so this adds 1.8 * 0.495 / 2, about 0.45 degrees, before a vertex is
        // placed on each edge at that angle.
        if (Equal(count, last)) {
            a = a + Divide(d * (value - acc), Real(2));
            // At value 100 the 200 rounds already make a full turn, and the small addition would
            // go past it, so this pair is held at start + 360.
            if (Greater(a, cap))
                a = cap;
            vertex(a);
            flip();
            vertex(a);
        }
        // Each round adds one vertex, which makes a triangle with the two before it. The flip
        // after it is what keeps the strip changing edges.
        a = a + d;
        vertex(a);
        flip();
        acc = acc + vstep;
    }
    Call(fn_draw_primitive_end, self, other);
    Call(fn_draw_set_colour, self, other, {&saved});
    return Undefined(result);
}

// ---- Radial and offset sprites ----

RValue& drawTextureRadial(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // Fills a rectangle with a texture like a clock hand sweeping clockwise from the top middle,
    // with value as the part of the turn from 0 to 1. The filled area is cut into triangles that
    // meet in the centre: one per corner passed, and one up to the hand itself.
    CScriptFrame frame("qfl_Script_drawTextureRadial");
    const RValue& texture = Arg(argc, args, 0);
    const RValue& value = Arg(argc, args, 1);
    const RValue& x1 = Arg(argc, args, 2);
    const RValue& y1 = Arg(argc, args, 3);
    const RValue& x2 = Arg(argc, args, 4);
    const RValue& y2 = Arg(argc, args, 5);
    const RValue& colour = Arg(argc, args, 6);
    const RValue& alpha = Arg(argc, args, 7);
    // Checked before the primitive is begun, so nothing is left open on this exit.
    if (LessEqual(value, Real(0)))
        return Undefined(result);
    // u and v run from 0 to 1 over the rectangle. Colour and alpha go with each vertex, so the
    // shared draw colour is not touched.
    auto vertex = [&](const RValue& vx, const RValue& vy, double u, double v) {
        const RValue ru = Real(u), rv = Real(v);
        Call(fn_draw_vertex_texture_color, self, other, {&vx, &vy, &ru, &rv, &colour, &alpha});
    };
    // Kind 4 is a triangle list: each three vertices stand alone, which is why shared points are
    // sent again.
    const RValue list = Real(4);
    Call(fn_draw_primitive_begin_texture, self, other, {&list, &texture});
    // A full turn needs no hand, so two triangles that share a diagonal cover the rectangle.
    if (GreaterEqual(value, Real(1))) {
        vertex(x1, y1, 0, 0);
        vertex(x2, y1, 1, 0);
        vertex(x1, y2, 0, 1);
        vertex(x2, y1, 1, 0);
        vertex(x1, y2, 0, 1);
        vertex(x2, y2, 1, 1);
        Call(fn_draw_primitive_end, self, other);
        return Undefined(result);
    }
    const RValue xc = (x1 + x2).DivReal(2), yc = (y1 + y2).DivReal(2);
    // Opens the first triangle with the centre and the top middle. The next vertex closes it, be
    // it a corner or the end point.
    vertex(xc, yc, 0.5, 0.5);
    vertex(xc, y1, 0.5, 0);
    // The corners clockwise from the top-right, each passed once value reaches it.
    const struct {
        const RValue &x, &y;
        double u, v, threshold;
    } corners[] = {
        {x2, y1, 1, 0, 0.125},
        {x2, y2, 1, 1, 0.375},
        {x1, y2, 0, 1, 0.625},
        {x1, y1, 0, 0, 0.875},
    };
    // A corner closes the open triangle, then the centre and the same corner open the next, so one
    // triangle is always waiting for its last vertex. Value 0.5 passes two corners: 2 + 3 * 2
    // vertices and the end point make 9, which is three triangles.
    for (const auto& c : corners)
        if (GreaterEqual(value, Real(c.threshold))) {
            vertex(c.x, c.y, c.u, c.v);
            vertex(xc, yc, 0.5, 0.5);
            vertex(c.x, c.y, c.u, c.v);
        }
    // The end point: the ray at the value's angle pushed out onto the square.
    const double angle = (value.AsReal() * 2 - 0.5) * kPi;
    // Value 0 gives (0, -1), the top, and 0.25 gives (1, 0), the right side. With y pointing down,
    // a growing angle turns clockwise on screen.
    double dx = std::cos(angle), dy = std::sin(angle);
    // Dividing by the larger part brings it to 1 in size, which puts the point on the border.
    // Value 0.0625 gives about (0.383, -0.924), pushed out to (0.414, -1). Sine and cosine are
    // never both 0, so m is not 0 either.
    const double m = std::fmax(std::fabs(dx), std::fabs(dy));
    if (Less(Real(m), Real(1))) {
        dx /= m;
        dy /= m;
    }
    // Brings -1..1 to 0..1. The same pair places the vertex in the rectangle and in the texture,
    // so the picture is not bent; in a rectangle that is not square the hand's angle is stretched
    // with it.
    const double u = (1 + dx) / 2, v = (1 + dy) / 2;
    const double ax = x1.AsReal(), ay = y1.AsReal();
    vertex(Real(ax + (x2.AsReal() - ax) * u), Real(ay + (y2.AsReal() - ay) * v), u, v);
    Call(fn_draw_primitive_end, self, other);
    return Undefined(result);
}

// Works out where a sprite frame would lie on screen and fills that rectangle radially. The
// picture is stretched over the whole rectangle, whichever way it is found.
RValue& drawSpriteRadial(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_drawSpriteRadial");
    const RValue& sprite = Arg(argc, args, 0);
    const RValue& subimg = Arg(argc, args, 1);
    const RValue& x = Arg(argc, args, 3);
    const RValue& y = Arg(argc, args, 4);
    const RValue& xscale = Arg(argc, args, 5);
    const RValue& yscale = Arg(argc, args, 6);
    const RValue useBox = ArgOr(argc, args, 9, RValue::Bool(true));
    auto query = [&](const NameSlot& slot) { return Call(slot, self, other, {&sprite}); };
    RValue x1, y1, x2, y2;
    // Uses the sprite's bounding box, measured from its origin. The right and bottom bounds are
    // the last pixels inside, so one is added: left 2, right 9, origin 4, x 100 and scale 1 give
    // 98 to 106, which is 8 pixels.
    if (Truth(useBox)) {
        const RValue one = Real(1);
        const RValue xo = query(fn_sprite_get_xoffset);
        const RValue yo = query(fn_sprite_get_yoffset);
        x1 = x + xscale * (query(fn_sprite_get_bbox_left) - xo);
        x2 = x + xscale * (query(fn_sprite_get_bbox_right) + one - xo);
        y1 = y + yscale * (query(fn_sprite_get_bbox_top) - yo);
        y2 = y + yscale * (query(fn_sprite_get_bbox_bottom) + one - yo);
    } else {
        // Without the box the sprite's full size counts, starting at its scaled origin. A negative
        // scale puts x2 left of x1, which mirrors the picture.
        x1 = x - xscale * query(fn_sprite_get_xoffset);
        x2 = x1 + xscale * query(fn_sprite_get_width);
        y1 = y - yscale * query(fn_sprite_get_yoffset);
        y2 = y1 + yscale * query(fn_sprite_get_height);
    }
    RValue texture = Call(fn_sprite_get_texture, self, other, {&sprite, &subimg});
    RValue value = Arg(argc, args, 2), colour = Arg(argc, args, 7), alpha = Arg(argc, args, 8);
    // The order must match the positions at which drawTextureRadial reads its arguments. The
    // values are local copies because the script form takes pointers that are not const.
    RValue* radial[] = {&texture, &value, &x1, &y1, &x2, &y2, &colour, &alpha};
    RValue scratch;
    drawTextureRadial(self, other, scratch, 8, radial);
    return Undefined(result);
}

// Draws a sprite so that a point at (xoff, yoff) from its origin lands on (x, y) and stays there
// as the sprite turns. It does so by turning the offset and placing the origin that far away from
// (x, y).
RValue& DrawSpriteOffset(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_DrawSpriteOffset");
    const RValue& sprite = Arg(argc, args, 0);
    const RValue& subimg = Arg(argc, args, 1);
    const RValue& x = Arg(argc, args, 2);
    const RValue& y = Arg(argc, args, 3);
    // With the defaults the sprite is drawn at (x, y) in its own size and colours, not turned and
    // fully opaque.
    const RValue xscale = ArgOr(argc, args, 4, Real(1));
    const RValue yscale = ArgOr(argc, args, 5, Real(1));
    const RValue rot = ArgOr(argc, args, 6, Real(0));
    const RValue colour = ArgOr(argc, args, 7, Real(kWhite));
    const RValue alpha = ArgOr(argc, args, 8, Real(1));
    const RValue xoff = ArgOr(argc, args, 9, Real(0));
    const RValue yoff = ArgOr(argc, args, 10, Real(0));
    // Both functions take degrees, the unit in which the draw call takes rot.
    const RValue c = Call(fn_dcos, self, other, {&rot});
    const RValue s = Call(fn_dsin, self, other, {&rot});
    // Turns the offset counter-clockwise with y pointing down. With rot 90 and offset (10, 0), dx
    // is 0 and dy is -10, so the origin goes to y + 10 and the point 10 units above it is at y.
    // The scales do not act on the offset, so it is given in drawn units and not in sprite pixels.
    const RValue dx = xoff * c + yoff * s;
    const RValue dy = yoff * c - xoff * s;
    const RValue px = x - dx, py = y - dy;
    Call(fn_draw_sprite_ext, self, other, {&sprite, &subimg, &px, &py, &xscale, &yscale, &rot, &colour, &alpha});
    return Undefined(result);
}

}  // namespace qfl
