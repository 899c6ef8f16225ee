// The utility library's drawing helpers on a recording draw layer: the
// text state, outlines and shadows, thick rectangles and circle arcs, the
// circular health bar, the radial fill and the offset sprite.
#include "DrawRecorder.h"

#include "utilities/QuesselUsefulFunctions.h"

#include <cmath>

namespace gametest {
namespace {

using namespace qfl;

// Runs the drawing helpers and checks the calls they leave in DrawCalls(), with Of() picking them
// by name, and the draw state read back through the built-in getters. The list grows until a test
// clears it, while colour, alpha and alignment carry over from one call to the next inside a test.
// The tests rely on a starting colour of 0x123456 to see whether a helper puts the colour back.
// Curved shapes are compared as radius and angle through PolarOf. Alpha is compared within this
// one step of 1/255.
constexpr double kAlphaStep = 1.0 / 255;

// A vertex (x, y) about a centre as radius and angle in degrees (0 right,
// counter-clockwise on screen), the angle in 0..360 unless it is past 360.
struct Polar {
    double r, theta;
};
// The caller passes the angle of the vertex before, so that a walk round the circle keeps rising
// instead of falling back to 0 after a full turn.
Polar PolarOf(const DrawCall& c, double cx, double cy, double previous)
{
    // Screen y grows downward; the sign is turned so that angles run counter-clockwise as seen.
    const double dx = c.args[0] - cx, dy = -(c.args[1] - cy);
    double theta = std::atan2(dy, dx) * 180 / 3.141592653589793;
    // atan2 gives -180 to 180, so turns are added: with previous 359, a raw 1.8 becomes 361.8. The
    // one degree of slack keeps a repeated vertex, or one a rounding error lower, from gaining a
    // whole turn.
    while (theta < previous - 1)
        theta += 360;
    return {std::hypot(dx, dy), theta};
}

class UsefulDraw : public DrawTest {};

TEST_F(UsefulDraw, SetTextAppliesOnlyWhatIsGiven)
{
    // A value other than 0 is set first, so that a helper which resets the alignment would show.
    CallBuiltin("draw_set_halign", {R(2)});
    Run(DrawSetText, {});
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 0x123456);
    EXPECT_EQ(CallBuiltin("draw_get_halign", {}).AsReal(), 2);
    EXPECT_TRUE(Of("draw_set_font").empty());

    // The arguments are colour, font, horizontal alignment, vertical alignment and alpha.
    // Undefined ones, and those left off the end, leave their state alone.
    Run(DrawSetText, {U(), U(), R(1)});
    EXPECT_EQ(CallBuiltin("draw_get_halign", {}).AsReal(), 1);
    EXPECT_EQ(CallBuiltin("draw_get_valign", {}).AsReal(), 0);
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 0x123456);
    EXPECT_NEAR(CallBuiltin("draw_get_alpha", {}).AsReal(), 1, kAlphaStep);

    Run(DrawSetText, {R(255), U(), U(), U(), R(0.5)});
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 255);
    EXPECT_NEAR(CallBuiltin("draw_get_alpha", {}).AsReal(), 0.5, kAlphaStep);
    // Still 1 from the call before, since this one passed undefined for it.
    EXPECT_EQ(CallBuiltin("draw_get_halign", {}).AsReal(), 1);
    EXPECT_TRUE(Of("draw_set_font").empty());

    // Font and alignments cut toward zero.
    Run(DrawSetText, {U(), R(3.9), R(2.7), R(1.2)});
    // Rounding to the nearest would give font 4 and horizontal alignment 3 instead of 3 and 2.
    ASSERT_EQ(Of("draw_set_font").size(), 1u);
    EXPECT_EQ(Of("draw_set_font")[0].args[0], 3);
    EXPECT_EQ(CallBuiltin("draw_get_halign", {}).AsReal(), 2);
    EXPECT_EQ(CallBuiltin("draw_get_valign", {}).AsReal(), 1);
}

TEST_F(UsefulDraw, OutlineCopiesGoRoundFrom45DegreesThenTheTextOnTop)
{
    const double d = std::sqrt(2.0);  // distance 2 at 45 degrees: (1.414, -1.414)
    struct Case {
        double copies;
        // Offsets from the text's position, in drawing order.
        std::vector<std::pair<double, double>> offsets;
    };
    // The copies start at 45 degrees and step by 360 / copies, so 4 gives 45, 135, 225 and 315.
    // Zero and negative counts still draw the first copy. For 1e18 the step is 3.6e-16, less than
    // the gap between neighbouring doubles at 45, so adding it leaves the angle unchanged and a
    // loop waiting for 360 would not end.
    const Case cases[] = {
        {4, {{d, -d}, {-d, -d}, {-d, d}, {d, d}}},
        {8, {{d, -d}, {0, -2}, {-d, -d}, {-2, 0}, {-d, d}, {0, 2}, {d, d}, {2, 0}}},
        {0, {{d, -d}}},
        {-1, {{d, -d}}},  // a negative count would step back for ever
        {-4, {{d, -d}}},
        {1e18, {{d, -d}}},  // a step that no longer moves the angle
    };
    for (const Case& c : cases) {
        DrawCalls().clear();
        Run(DrawTextOutline, {R(100), R(50), S("hi"), R(2), R(0xFF), R(c.copies)});
        const std::vector<DrawCall> texts = Of("draw_text");
        // One more than the copies, for the text itself.
        ASSERT_EQ(texts.size(), c.offsets.size() + 1) << c.copies;
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_NEAR(texts[i].args[0], 100 + c.offsets[i].first, 1e-4) << c.copies << " copy " << i;
            EXPECT_NEAR(texts[i].args[1], 50 + c.offsets[i].second, 1e-4) << c.copies << " copy " << i;
            EXPECT_EQ(texts[i].colour, 0xFF);
            EXPECT_EQ(texts[i].text, "hi");
        }
        // The text has to come last or the copies would cover it. It uses the colour that was set
        // before the call, which must also be in place afterwards.
        EXPECT_EQ(texts.back().args[0], 100);
        EXPECT_EQ(texts.back().args[1], 50);
        EXPECT_EQ(texts.back().colour, 0x123456);
        EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 0x123456);
    }
    // Seven copies are exactly seven.
    DrawCalls().clear();
    Run(DrawTextOutline, {R(0), R(0), S("x"), R(1), R(0), R(7)});
    // 360 / 7 is not exact in binary, so a sum of seven steps may fall just short of the full
    // turn. That must not add an eighth copy; the eighth call here is the text.
    EXPECT_EQ(Of("draw_text").size(), 8u);
}

TEST_F(UsefulDraw, TransformedOutlinesKeepScreenSpaceOffsets)
{
    // After the string come the two scales, the angle, the distance, the outline colour and the
    // number of copies.
    Run(DrawTextOutlineTransformedExt, {R(10), R(20), S("t"), R(2), R(3), R(90), R(4), R(0xFF00), R(4)});
    const std::vector<DrawCall> texts = Of("draw_text_transformed");
    ASSERT_EQ(texts.size(), 5u);
    // Distance 4 at 45 degrees is 2.83 on both axes. The scales 2 and 3 and the turn by 90 must
    // not alter it, so the first copy stands at (12.83, 17.17).
    const double k = 4 / std::sqrt(2.0);
    // The last row is the text itself, without an offset.
    const double at[][2] = {{k, -k}, {-k, -k}, {-k, k}, {k, k}, {0, 0}};
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_NEAR(texts[i].args[0], 10 + at[i][0], 1e-4) << i;
        EXPECT_NEAR(texts[i].args[1], 20 + at[i][1], 1e-4) << i;
        EXPECT_EQ(texts[i].args[3], 2);
        EXPECT_EQ(texts[i].args[4], 3);
        EXPECT_EQ(texts[i].args[5], 90);
        EXPECT_EQ(texts[i].colour, i < 4 ? 0xFF00 : 0x123456);
    }
    DrawCalls().clear();
    // This form takes no angle: the 4 after the scales is the distance, and the text is drawn at
    // angle 0.
    Run(DrawTextOutlineTransformed, {R(10), R(20), S("t"), R(2), R(3), R(4), R(0xFF00), R(4)});
    ASSERT_EQ(Of("draw_text_transformed").size(), 5u);
    EXPECT_NEAR(Of("draw_text_transformed")[0].args[0], 10 + k, 1e-4);
    EXPECT_EQ(Of("draw_text_transformed")[0].args[5], 0);
}

TEST_F(UsefulDraw, ShadowsHardSoftAndSpritePanel)
{
    // An alpha other than 1 shows whether the helper leaves it as it was.
    CallBuiltin("draw_set_alpha", {R(0.6)});
    Run(DrawTextShadow, {R(10), R(20), S("s")});
    std::vector<DrawCall> texts = Of("draw_text");
    ASSERT_EQ(texts.size(), 2u);
    // The shadow is drawn first, one pixel right and down in colour 0, and the text goes over it.
    EXPECT_EQ(texts[0].args[0], 11);
    EXPECT_EQ(texts[0].args[1], 21);
    EXPECT_EQ(texts[0].colour, 0);
    EXPECT_EQ(texts[1].args[0], 10);
    EXPECT_EQ(texts[1].colour, 0x123456);
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 0x123456);
    EXPECT_NEAR(CallBuiltin("draw_get_alpha", {}).AsReal(), 0.6, kAlphaStep);

    // Size 2, offsets (3, 3), alpha 0.8: a 2 x 2 grid at 0.2, x outer.
    DrawCalls().clear();
    Run(DrawTextSoftShadow, {R(0), R(0), S("s"), R(1), R(3), R(3), R(2), R(0x0000FF), R(0.8), R(0x00FF00)});
    texts = Of("draw_text");
    ASSERT_EQ(texts.size(), 5u);
    // The grid ends at the offset 3 and begins at 2. The shadow's alpha is shared out among its
    // copies: 0.8 / 4 = 0.2.
    const double grid[][2] = {{2, 2}, {2, 3}, {3, 2}, {3, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[size_t(i)].args[0], grid[i][0]) << i;
        EXPECT_EQ(texts[size_t(i)].args[1], grid[i][1]) << i;
        EXPECT_NEAR(texts[size_t(i)].alpha, 0.2, kAlphaStep);
        EXPECT_EQ(texts[size_t(i)].colour, 0x0000FF);
    }
    // The text is drawn at full alpha, not at the 0.6 set above.
    EXPECT_NEAR(texts[4].alpha, 1, kAlphaStep);
    EXPECT_EQ(texts[4].colour, 0x00FF00);
    EXPECT_EQ(Of("draw_set_font")[0].args[0], 1);
    // Unlike DrawTextShadow, this helper leaves its text colour set.
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 0x00FF00);
    // Size 0: only the text; 2.5: a 3 x 3 grid.
    for (const auto& [size, count] : {std::pair{0.0, 1u}, std::pair{2.5, 10u}}) {
        // A size of 2.5 takes the steps 0, 1 and 2 on each axis: nine copies and the text make
        // ten.
        DrawCalls().clear();
        Run(DrawTextSoftShadow, {R(0), R(0), S("s"), R(1), R(3), R(3), R(size), R(0), R(0.8), R(0)});
        EXPECT_EQ(Of("draw_text").size(), count) << size;
    }

    // A 100-pixel text at (200, 300): the panel from (115, 256), 170 x 88.
    DrawCalls().clear();
    // The soft shadows above left their own text colour behind, so the colour is set again for the
    // check at the end.
    CallBuiltin("draw_set_colour", {R(0x123456)});
    Run(DrawTextSpriteShadow, {R(200), R(300), S("panel"), R(7)});
    ASSERT_EQ(DrawCalls().size(), 2u);
    const DrawCall& panel = DrawCalls()[0];
    EXPECT_EQ(panel.name, "draw_sprite_stretched_ext");
    // The panel is centred on the text's position: 115 + 170 / 2 = 200 and 256 + 88 / 2 = 300. Its
    // width is the text's 100 pixels plus 70.
    EXPECT_EQ(panel.args, (std::vector<double>{7, 0, 115, 256, 170, 88, 16777215, 0.5}));
    EXPECT_EQ(DrawCalls()[1].name, "draw_text");
    EXPECT_EQ(DrawCalls()[1].args[0], 200);
    EXPECT_EQ(DrawCalls()[1].args[1], 300);
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 0x123456);
}

TEST_F(UsefulDraw, RectangleWidthNestsOutlinesOutwardOrInward)
{
    using Rects = std::vector<std::vector<double>>;
    struct Case {
        const char* what;
        std::vector<RValue> args;
        // Each entry is the two corners followed by the outline flag.
        Rects rects;
    };
    // The arguments are two corners, thickness, inside and outline. Each further rectangle moves
    // every side by one pixel, so 10, 10, 50, 30 grows to 9, 9, 51, 31. An omitted inside means
    // inward, while a given 0 means outward; an omitted outline means filled. No thickness draws
    // nothing, and 2.5 takes the steps 0, 1 and 2.
    const Case cases[] = {
        {"outward", {R(10), R(10), R(50), R(30), R(3), RValue::Bool(false), RValue::Bool(true)},
         {{10, 10, 50, 30, 1}, {9, 9, 51, 31, 1}, {8, 8, 52, 32, 1}}},
        {"inward", {R(10), R(10), R(50), R(30), R(3), RValue::Bool(true), RValue::Bool(true)},
         {{10, 10, 50, 30, 1}, {11, 11, 49, 29, 1}, {12, 12, 48, 28, 1}}},
        {"inside omitted", {R(10), R(10), R(50), R(30), R(3), U(), RValue::Bool(true)},
         {{10, 10, 50, 30, 1}, {11, 11, 49, 29, 1}, {12, 12, 48, 28, 1}}},
        {"0 grows outward, filled", {R(10), R(10), R(50), R(30), R(2), R(0)}, {{10, 10, 50, 30, 0}, {9, 9, 51, 31, 0}}},
        {"thickness 0", {R(10), R(10), R(50), R(30), R(0)}, {}},
        {"no thickness", {R(10), R(10), R(50), R(30)}, {}},
        {"2.5 draws three", {R(0), R(0), R(9), R(9), R(2.5), R(0)}, {{0, 0, 9, 9, 0}, {-1, -1, 10, 10, 0}, {-2, -2, 11, 11, 0}}},
    };
    for (const Case& c : cases) {
        DrawCalls().clear();
        Run(DrawRectangleWidth, c.args);
        Rects got;
        for (const DrawCall& r : Of("draw_rectangle"))
            got.push_back(r.args);
        // The lists are compared in order, so the given rectangle must come first.
        EXPECT_EQ(got, c.rects) << c.what;
    }
}

TEST_F(UsefulDraw, CircleCurveBandAndSector)
{
    // Radius 50 and width 10 put the edges at 45 and 55. Four divisions of the 90 degrees make
    // steps of 22.5.
    Run(DrawCircleCurve, {R(100), R(100), R(50), R(4), R(0), R(90), R(10), RValue::Bool(true)});
    ASSERT_EQ(Of("draw_primitive_begin").size(), 1u);
    EXPECT_EQ(Of("draw_primitive_begin")[0].args[0], 5);
    std::vector<DrawCall> v = Of("draw_vertex");
    // Inner and outer vertices alternate over five angles, and the last inner one is repeated: 2 *
    // 4 + 3 = 11.
    const double band[][2] = {{45, 0},    {55, 0},  {45, 22.5}, {55, 22.5}, {45, 45}, {55, 45},
                              {45, 67.5}, {55, 67.5}, {45, 90}, {55, 90},   {45, 90}};
    ASSERT_EQ(v.size(), 11u);
    for (size_t i = 0; i < v.size(); ++i) {
        const Polar p = PolarOf(v[i], 100, 100, 0);
        EXPECT_NEAR(p.r, band[i][0], 1e-3) << i;
        EXPECT_NEAR(p.theta, band[i][1], 1e-3) << i;
    }
    EXPECT_EQ(Of("draw_primitive_end").size(), 1u);

    DrawCalls().clear();
    Run(DrawCircleCurve, {R(100), R(100), R(50), R(4), R(0), R(90), R(10), RValue::Bool(false)});
    EXPECT_EQ(Of("draw_primitive_begin")[0].args[0], 6);
    v = Of("draw_vertex");
    // Without the band flag the shape is a sector: the centre, then five vertices on the outer
    // edge, 55 and not 50.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].args, (std::vector<double>{100, 100}));
    for (size_t i = 1; i < v.size(); ++i) {
        const Polar p = PolarOf(v[i], 100, 100, 0);
        EXPECT_NEAR(p.r, 55, 1e-3) << i;
        EXPECT_NEAR(p.theta, 22.5 * double(i - 1), 1e-3) << i;
    }
    // One to three divisions draw three: the band's 2n + 3 vertices.
    for (double divisions : {1.0, 2.0, 3.0}) {
        DrawCalls().clear();
        // Fewer than three divisions are raised to three, hence 2 * 3 + 3 = 9 vertices.
        Run(DrawCircleCurve, {R(0), R(0), R(10), R(divisions), R(0), R(90), R(2), RValue::Bool(true)});
        EXPECT_EQ(Of("draw_vertex").size(), 9u) << divisions;
    }
}

// Radius 50, sprite height 10: inner 45 and outer 55.
void ExpectBand(const std::vector<DrawCall>& v, const std::vector<std::pair<bool, double>>& want, double start)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(v.size(), want.size());
    // start must lie close to the first expected angle, because it decides which turn the first
    // vertex is counted in.
    double previous = start;
    for (size_t i = 0; i < v.size(); ++i) {
        const Polar p = PolarOf(v[i], 200, 100, previous);
        previous = p.theta;
        EXPECT_NEAR(p.r, want[i].first ? 55 : 45, 1e-3) << i;
        // Some expected angles are written with three decimals, so the tolerance is wider than for
        // the radius.
        EXPECT_NEAR(p.theta, want[i].second, 2e-3) << i;
        // Both texture coordinates are 0 on the inner edge and 1 on the outer.
        const double side = want[i].first ? 1 : 0;
        EXPECT_EQ(v[i].args[2], side) << i;
        EXPECT_EQ(v[i].args[3], side) << i;
        EXPECT_EQ(v[i].colour, 16777215) << i;
    }
}

TEST_F(UsefulDraw, HealthbarBandsFollowTheirVertexLists)
{
    CallBuiltin("draw_set_alpha", {R(0.4)});
    // The fifth argument is the percentage. At 0 the helper must return before it draws or changes
    // anything.
    Run(DrawHealthbarCircular, {R(200), R(100), R(50), R(0), R(0), R(7)});
    EXPECT_TRUE(DrawCalls().empty());
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 0x123456);

    const bool in = false, out = true;
    // The regular vertices are 1.8 degrees apart, 200 to the circle. The list closes with one
    // vertex 1.8 past the end on the same edge as the one before it: 1.935 + 1.8 = 3.735.
    Run(DrawHealthbarCircular, {R(200), R(100), R(50), R(0), R(0.3), R(7)});
    ASSERT_EQ(Of("draw_primitive_begin_texture").size(), 1u);
    EXPECT_EQ(Of("draw_primitive_begin_texture")[0].args, (std::vector<double>{5, 99}));
    ExpectBand(Of("draw_vertex_texture"),
               {{in, 0}, {out, 0}, {in, 1.8}, {out, 1.8}, {in, 1.935}, {out, 1.935}, {out, 3.735}}, 0);
    EXPECT_NEAR(Of("draw_vertex_texture")[0].alpha, 0.4, kAlphaStep);
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 0x123456);

    DrawCalls().clear();
    // The start angle is added to all angles. One percent is 3.6 degrees, so the regular part ends
    // at 93.6, and the corrected end follows at 93.9.
    Run(DrawHealthbarCircular, {R(200), R(100), R(50), R(90), R(1), R(7)});
    ExpectBand(Of("draw_vertex_texture"),
               {{in, 90}, {out, 90}, {in, 91.8}, {out, 91.8}, {in, 93.6}, {out, 93.9}, {in, 93.9}, {in, 95.7}}, 90);

    // 50 percent: 106 vertices; the regular part ends on the inner edge at 180.
    DrawCalls().clear();
    Run(DrawHealthbarCircular, {R(200), R(100), R(50), R(0), R(50), R(7)});
    std::vector<DrawCall> v = Of("draw_vertex_texture");
    ASSERT_EQ(v.size(), 106u);
    std::vector<std::pair<bool, double>> want = {{in, 0}, {out, 0}, {in, 1.8}};
    // Odd steps lie on the inner edge and even ones on the outer. Step 1 repeats the inner vertex
    // at 1.8 that the opening three already hold.
    for (int k = 1; k <= 100; ++k)
        want.push_back({k % 2 == 1, 1.8 * k});
    // Step 100 is even and would fall on the outer edge, so it is replaced. With three opening and
    // three closing vertices the list has 3 + 100 + 3 = 106.
    want.back() = {in, 180};
    want.push_back({out, 180.446});
    want.push_back({in, 180.446});
    want.push_back({in, 182.246});
    ExpectBand(v, want, 0);

    // 100 percent: the corrected angle is capped at 360.
    DrawCalls().clear();
    Run(DrawHealthbarCircular, {R(200), R(100), R(50), R(0), R(100), R(7)});
    v = Of("draw_vertex_texture");
    // The same count with 200 steps: 3 + 200 + 3.
    ASSERT_EQ(v.size(), 206u);
    const std::vector<DrawCall> last(v.end() - 3, v.end());
    // Starting from 359 makes the vertex at the circle's start count as 360 instead of 0. The
    // closing vertex still goes 1.8 past the cap.
    ExpectBand(last, {{out, 360}, {in, 360}, {in, 361.8}}, 359);
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).AsReal(), 0x123456);
}

// The argument lists of the coloured, textured vertices in drawing order: x, y, the two texture
// coordinates, colour and alpha.
std::vector<std::vector<double>> Vertices()
{
    std::vector<std::vector<double>> out;
    for (const DrawCall& c : DrawCalls())
        if (c.name == "draw_vertex_texture_color")
            out.push_back(c.args);
    return out;
}

TEST_F(UsefulDraw, RadialFillsFromTheTopClockwise)
{
    // value, x1, y1, x2, y2 = 0, 0, 100, 100; colour 5, alpha 0.5.
    auto fill = [&](double value) {
        // Cleared on each call, so later checks through Of() see the latest fill only.
        DrawCalls().clear();
        Run(drawTextureRadial, {R(99), R(value), R(0), R(0), R(100), R(100), R(5), R(0.5)});
        return Vertices();
    };
    // 0.000005 is close enough to 0 to count as nothing, as 0.999995 below counts as whole. The
    // helper must then make no call at all, not even begin a primitive.
    for (double nothing : {0.0, -1.0, 0.000005}) {
        fill(nothing);
        EXPECT_TRUE(DrawCalls().empty()) << nothing;
    }
    // A whole fill is two triangles that share the diagonal from (100, 0) to (0, 100), without the
    // centre vertex used by partial fills. Values above 1 are treated as 1.
    const std::vector<std::vector<double>> full = {{0, 0, 0, 0, 5, 0.5},     {100, 0, 1, 0, 5, 0.5},
                                                   {0, 100, 0, 1, 5, 0.5},   {100, 0, 1, 0, 5, 0.5},
                                                   {0, 100, 0, 1, 5, 0.5},   {100, 100, 1, 1, 5, 0.5}};
    for (double whole : {1.0, 3.0, 0.999995}) {
        EXPECT_EQ(fill(whole), full) << whole;
        EXPECT_EQ(Of("draw_primitive_begin_texture")[0].args, (std::vector<double>{4, 99}));
        EXPECT_EQ(Of("draw_primitive_end").size(), 1u);
    }
    const std::vector<std::vector<double>> half = fill(0.5);
    ASSERT_EQ(half.size(), 9u);
    // Half a turn is three triangles from the centre: top middle to the right corner, down the
    // right side, then back to the bottom middle.
    const double want[][4] = {{50, 50, 0.5, 0.5}, {50, 0, 0.5, 0},   {100, 0, 1, 0},
                              {50, 50, 0.5, 0.5}, {100, 0, 1, 0},    {100, 100, 1, 1},
                              {50, 50, 0.5, 0.5}, {100, 100, 1, 1},  {50, 100, 0.5, 1}};
    for (size_t i = 0; i < half.size(); ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(half[i][size_t(k)], want[i][k], 1e-9) << i << "," << k;
    // Exactly at the first corner: it ends on it.
    const std::vector<std::vector<double>> corner = fill(0.125);
    // 0.125 of a turn is 45 degrees, which meets the corner of a square. A second triangle is
    // begun there, but its last vertex stays on the corner.
    ASSERT_EQ(corner.size(), 6u);
    EXPECT_NEAR(corner.back()[0], 100, 1e-9);
    EXPECT_NEAR(corner.back()[1], 0, 1e-9);
    // Half-way to it in value: the angle's ray, not half the edge.
    const std::vector<std::vector<double>> eighth = fill(0.0625);
    ASSERT_EQ(eighth.size(), 3u);
    // 0.0625 of a turn is 22.5 degrees. The ray meets the top edge at 50 + 50 * tan(22.5) = 70.71,
    // or 0.7071 across the texture; halving the edge would give 75.
    EXPECT_NEAR(eighth.back()[2], (1 + std::tan(3.141592653589793 / 8)) / 2, 1e-9);
    EXPECT_NEAR(eighth.back()[2], 0.7071, 1e-4);
    EXPECT_NEAR(eighth.back()[3], 0, 1e-9);
    EXPECT_NEAR(eighth.back()[0], 70.71, 1e-2);
}

TEST_F(UsefulDraw, SpriteRadialTakesTheBoundingBoxUnlessToldNot)
{
    // Origin (4, 6), box 1..8 x 2..11, frame 10 x 10; at (100, 200) scaled 2, 3.
    const std::vector<double> box = {100 + 2 * (1 - 4), 200 + 3 * (2 - 6), 100 + 2 * (9 - 4), 200 + 3 * (12 - 6)};
    // The whole frame gives (92, 182) to (112, 212). The box gives (94, 188) to (110, 218),
    // because its last column 8 and row 11 belong to it and its far edges are therefore 9 and 12.
    const std::vector<double> frame = {100 - 2 * 4, 200 - 3 * 6, 100 - 2 * 4 + 20, 200 - 3 * 6 + 30};
    struct Case {
        RValue useBox;
        int argc;
        std::vector<double> rect;
    };
    const Case cases[] = {{U(), 9, box}, {U(), 10, box}, {RValue::Bool(true), 10, box}, {RValue::Bool(false), 10, frame}};
    for (const Case& c : cases) {
        DrawCalls().clear();
        std::vector<RValue> args = {R(7), R(0), R(1), R(100), R(200), R(2), R(3), R(5), R(1), c.useBox};
        // With 9 the flag is truly absent, while the second case passes it as undefined; both must
        // choose the box.
        args.resize(size_t(c.argc));
        Run(drawSpriteRadial, args);
        const std::vector<std::vector<double>> v = Vertices();
        ASSERT_EQ(v.size(), 6u);
        // At value 1 the first vertex is the top left corner and the sixth the bottom right, so
        // these two give the rectangle.
        EXPECT_EQ((std::vector<double>{v[0][0], v[0][1], v[5][0], v[5][1]}), c.rect);
    }
}

TEST_F(UsefulDraw, SpriteOffsetTurnsTheOffsetPointWithTheSprite)
{
    // The last two arguments are the offset point. Turned by 90 degrees, (10, 0) points 10 pixels
    // up the screen, so the sprite is drawn 10 lower, at y = 70, and the point itself lands on
    // (50, 60).
    Run(DrawSpriteOffset, {R(7), R(1), R(50), R(60), U(), U(), R(90), U(), U(), R(10), R(0)});
    ASSERT_EQ(Of("draw_sprite_ext").size(), 1u);
    std::vector<double> a = Of("draw_sprite_ext")[0].args;
    EXPECT_NEAR(a[2], 50, 1e-9);
    EXPECT_NEAR(a[3], 70, 1e-9);
    // The undefined scales, colour and alpha become 1, 1, 16777215 and 1.
    EXPECT_EQ((std::vector<double>{a[4], a[5], a[6], a[7], a[8]}), (std::vector<double>{1, 1, 90, 16777215, 1}));

    // Without offsets it is draw_sprite_ext with the same arguments.
    DrawCalls().clear();
    Run(DrawSpriteOffset, {R(7), R(2), R(50.25), R(60.5), R(2), R(3), R(33), R(255), R(0.5)});
    EXPECT_EQ(Of("draw_sprite_ext")[0].args, (std::vector<double>{7, 2, 50.25, 60.5, 2, 3, 33, 255, 0.5}));
}

}  // namespace
}  // namespace gametest
