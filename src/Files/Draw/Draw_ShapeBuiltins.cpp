// The draw_* built-ins of shapes, clears and the primitive list: thin
// readers over the shape routines (Draw_Shape.h). Arguments are read into
// locals in their order, so that the first bad one is the one reported.
#include "Files/Draw/Draw_Builtins.h"

#include <cstdint>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Draw/Draw_Args.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"

namespace {

using DrawArgs::ColourArg;
using DrawArgs::Floats;
using DrawArgs::ReadFloats;

// draw_roundrect_ext and draw_triangle outline whenever the number is above
// 0 (0.5 included), where the other switches need above 0.5.
bool PositiveArg(RValue* args, int i) { return Arg_GetReal(args, i) > 0.0; }

// Radii of the plain rounded rectangles.
constexpr float kRoundRadius = 10.0f;

}  // namespace

// ---- Points, lines, rectangles ----

void F_draw_point(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // ReadFloats takes consecutive arguments from the given index, so this one line reads
    // arguments 0 and 1, and p.f holds them in the same order.
    const Floats<2> p = ReadFloats<2>(args, 0);
    Draw_Point(p.f[0], p.f[1]);
}

void F_draw_point_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<2> p = ReadFloats<2>(args, 0);
    // The single colour read can stay inside the call: both coordinates are already in p, so
    // nothing else is left to compete with it for order.
    Draw_PointColour(p.f[0], p.f[1], ColourArg(args, 2));
}

void F_draw_line(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    Draw_Line(p.f[0], p.f[1], p.f[2], p.f[3]);
}

void F_draw_line_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    // Two reads written straight into the call below could run in either order, since C++ does not
    // fix the order in which a call's arguments are evaluated. Declarators in one declaration run
    // left to right, so argument 4 is read before argument 5.
    const uint32_t c1 = ColourArg(args, 4), c2 = ColourArg(args, 5);
    Draw_LineColour(p.f[0], p.f[1], p.f[2], p.f[3], c1, c2);
}

void F_draw_line_width(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The width is the fifth float, so it is read in the same run as the two end points, and a bad
    // coordinate is met before a bad width.
    const Floats<5> p = ReadFloats<5>(args, 0);
    Draw_LineWidth(p.f[0], p.f[1], p.f[2], p.f[3], p.f[4]);
}

void F_draw_line_width_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<5> p = ReadFloats<5>(args, 0);
    // The width at index 4 pushes the colours to 5 and 6, one place later than in the plain
    // coloured line.
    const uint32_t c1 = ColourArg(args, 5), c2 = ColourArg(args, 6);
    Draw_LineWidthColour(p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], c1, c2);
}

void F_draw_arrow(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<5> p = ReadFloats<5>(args, 0);
    Draw_Arrow(p.f[0], p.f[1], p.f[2], p.f[3], p.f[4]);
}

void F_draw_rectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    // The outline switch goes through Arg_GetBool, which needs more than 0.5: a 0.5 passed here
    // fills the rectangle, while the same number passed to draw_triangle outlines it.
    Draw_Rectangle(p.f[0], p.f[1], p.f[2], p.f[3], Arg_GetBool(args, 4));
}

void F_draw_rectangle_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    uint32_t c[4];
    // The four corner colours are arguments 4 to 7, read by a loop to keep their order. They are
    // handed on in that order, and the outline switch at index 8 is read last.
    for (int n = 0; n < 4; ++n)
        c[n] = ColourArg(args, 4 + n);
    Draw_RectangleColour(p.f[0], p.f[1], p.f[2], p.f[3], c[0], c[1], c[2], c[3], Arg_GetBool(args, 8));
}

void F_draw_roundrect(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    // The one constant serves as both radii, so the corners are equally round in x and y. A script
    // that needs other radii uses the _ext form, which takes them as arguments 4 and 5.
    Draw_RoundRect(p.f[0], p.f[1], p.f[2], p.f[3], kRoundRadius, kRoundRadius, Arg_GetBool(args, 4));
}

void F_draw_roundrect_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    const uint32_t centre = ColourArg(args, 4), edge = ColourArg(args, 5);
    Draw_RoundRectColour(p.f[0], p.f[1], p.f[2], p.f[3], kRoundRadius, kRoundRadius, centre, edge,
                         Arg_GetBool(args, 6));
}

void F_draw_roundrect_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<6> p = ReadFloats<6>(args, 0);
    // The radii are the last two of the six floats. The switch uses PositiveArg, so 0.3 outlines
    // here but fills in draw_roundrect, although both end in the same Draw_RoundRect.
    Draw_RoundRect(p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], PositiveArg(args, 6));
}

void F_draw_roundrect_colour_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<6> p = ReadFloats<6>(args, 0);
    const uint32_t centre = ColourArg(args, 6), edge = ColourArg(args, 7);
    // Unlike draw_roundrect_ext, the coloured form reads its switch with Arg_GetBool, so 0.3 fills
    // here. Sharing one reader between the two would change what existing scripts draw.
    Draw_RoundRectColour(p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], centre, edge, Arg_GetBool(args, 8));
}

// ---- Triangles, circles, ellipses, widgets ----

void F_draw_triangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<6> p = ReadFloats<6>(args, 0);
    // The three corners are x, y pairs in p.f[0] to p.f[5]. PositiveArg makes any number above 0
    // an outline.
    Draw_Triangle(p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], PositiveArg(args, 6));
}

void F_draw_triangle_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<6> p = ReadFloats<6>(args, 0);
    const uint32_t c1 = ColourArg(args, 6), c2 = ColourArg(args, 7), c3 = ColourArg(args, 8);
    // The switch moves to index 9 behind the three corner colours and is read with Arg_GetBool, so
    // 0.5 outlines draw_triangle but fills this one.
    Draw_TriangleColour(p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5], c1, c2, c3, Arg_GetBool(args, 9));
}

void F_draw_circle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<3> p = ReadFloats<3>(args, 0);
    Draw_Circle(p.f[0], p.f[1], p.f[2], Arg_GetBool(args, 3));
}

void F_draw_circle_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<3> p = ReadFloats<3>(args, 0);
    // Only two colours are taken, centre first and then edge, the same pair and order as in the
    // coloured ellipse and rounded rectangles.
    const uint32_t centre = ColourArg(args, 3), edge = ColourArg(args, 4);
    Draw_CircleColour(p.f[0], p.f[1], p.f[2], centre, edge, Arg_GetBool(args, 5));
}

void F_draw_ellipse(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    Draw_Ellipse(p.f[0], p.f[1], p.f[2], p.f[3], Arg_GetBool(args, 4));
}

void F_draw_ellipse_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    const uint32_t centre = ColourArg(args, 4), edge = ColourArg(args, 5);
    Draw_EllipseColour(p.f[0], p.f[1], p.f[2], p.f[3], centre, edge, Arg_GetBool(args, 6));
}

void F_draw_button(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    Draw_Button(p.f[0], p.f[1], p.f[2], p.f[3], Arg_GetBool(args, 4));
}

void F_draw_healthbar(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<5> p = ReadFloats<5>(args, 0);
    const uint32_t back = ColourArg(args, 5), low = ColourArg(args, 6), high = ColourArg(args, 7);
    const int32_t direction = Arg_GetInt32(args, 8);
    // Both switches are read after the direction and in argument order, so they get locals too
    // instead of being read inside the long call.
    const bool showBack = Arg_GetBool(args, 9), showBorder = Arg_GetBool(args, 10);
    // The routine takes four colours but scripts pass three: the one between low and high is made
    // here as their merge at 0.5, halfway between the two.
    Draw_Healthbar(p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], back, low, Colour_Merge(low, high, 0.5f), high, direction,
                   showBack, showBorder);
}

// ---- The primitive list ----

void F_draw_primitive_begin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The list gets -1 in the place where draw_primitive_begin_texture passes its texture, which
    // makes it an untextured one.
    Draw_PrimitiveBegin(Arg_GetInt32(args, 0), -1);
}

// The texture is a page index or an entry address; the list checks which.
void F_draw_primitive_begin_texture(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t kind = Arg_GetInt32(args, 0);
    // The value is widened to 64 bits, because an entry address would not fit in the int32_t used
    // for the kind.
    Draw_PrimitiveBegin(kind, int64_t(Arg_GetPtrOrInt(args, 1)));
}

void F_draw_primitive_end(RValue&, CInstance*, CInstance*, int, RValue*) { Draw_PrimitiveEnd(); }

void F_draw_vertex(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Vertices belong between a draw_primitive_begin and its draw_primitive_end. This form gives
    // only a position, with no colour, alpha or texture coordinates.
    const Floats<2> p = ReadFloats<2>(args, 0);
    Draw_Vertex(p.f[0], p.f[1]);
}

void F_draw_vertex_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<2> p = ReadFloats<2>(args, 0);
    // The colour is read into a local first so that a bad colour is met before a bad alpha at
    // index 3.
    const uint32_t colour = ColourArg(args, 2);
    Draw_VertexColour(p.f[0], p.f[1], colour, Arg_GetFloat(args, 3));
}

void F_draw_vertex_texture(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    // The first pair is the position and the second the texture coordinates; both are passed on as
    // read.
    Draw_VertexTexture(p.f[0], p.f[1], p.f[2], p.f[3]);
}

void F_draw_vertex_texture_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Floats<4> p = ReadFloats<4>(args, 0);
    const uint32_t colour = ColourArg(args, 4);
    Draw_VertexTextureColour(p.f[0], p.f[1], p.f[2], p.f[3], colour, Arg_GetFloat(args, 5));
}

// ---- Clears ----

void F_draw_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Always opaque, whatever the top byte of the number.
    Draw_Clear(ColourArg(args, 0) | 0xFF000000u);
}

void F_draw_clear_alpha(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const uint32_t colour = ColourArg(args, 0);
    // The alpha travels as its own float and the colour is passed on unchanged, where draw_clear
    // forces the top byte to 0xFF.
    Draw_ClearAlpha(colour, Arg_GetFloat(args, 1));
}

void F_draw_clear_depth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count is tested before args is touched, so a call without arguments reads nothing. A
    // wrong count reports the error and leaves the depth buffer as it was.
    if (argc != 1) {
        Error_Report("draw_clear_depth() - should be passed a single parameter");
        return;
    }
    Draw_ClearDepth(float(Arg_GetReal(args, 0)));
}

void F_draw_clear_stencil(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        Error_Report("draw_clear_stencil() - should be passed a single parameter");
        return;
    }
    Draw_ClearStencil(Arg_GetInt32(args, 0));
}

// [colour], [alpha], [depth], [stencil]: an argument counts when it is
// passed and not undefined; colour and alpha come as a pair.
void F_draw_clear_ext(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The length test comes first and cuts the expression short, so args[i] is not read beyond
    // what was passed.
    auto given = [&](int i) { return i < argc && Value_Kind(&args[i]) != VALUE_UNDEFINED; };
    const bool hasColour = given(0), hasAlpha = given(1), hasDepth = given(2), hasStencil = given(3);
    // The two pair tests run before any value is converted or cleared, so a colour without an
    // alpha, or the reverse, also drops a depth or stencil given in the same call.
    if (hasColour && !hasAlpha) {
        Error_Report("draw_clear_ext() - argument alpha must be specified if argument col is not undefined");
        return;
    }
    if (hasAlpha && !hasColour) {
        Error_Report("draw_clear_ext() - argument col must be specified if argument alpha is not undefined");
        return;
    }
    uint32_t word = 0;
    if (hasColour) {
        const uint32_t colour = ColourArg(args, 0);
        // The shift binds tighter than the or, so the alpha byte lands in bits 24 to 31 above the
        // colour: 0x80 with colour 0x0000FF gives 0x800000FF.
        word = colour | Colour_AlphaToByte(Arg_GetFloat(args, 1)) << 24;
    }
    // The zeros for a missing depth or stencil are only fillers. The has flags tell Draw_ClearExt
    // which parts count, so a passed 0 differs from an undefined argument.
    const float depth = hasDepth ? float(Arg_GetReal(args, 2)) : 0.0f;
    const int32_t stencil = hasStencil ? Arg_GetInt32(args, 3) : 0;
    Draw_ClearExt(hasColour, word, hasDepth, depth, hasStencil, stencil);
}
