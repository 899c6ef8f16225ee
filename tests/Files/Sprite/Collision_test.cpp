// The precise tests in both sets, with hand-made masks: overlaps of one
// column, touching boxes, null masks, zero scales, the two angle
// thresholds, mirroring, degenerate lines, and the tilemap routines over
// mirrored, flipped and rotated tile corners.
#include "SpriteFixture.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Function/Function_Math.h"

#include <cmath>

namespace {

struct PreciseCollisionTest : SpriteFixture {
    double epsilon = 0;
    void SetUp() override
    {
        SpriteFixture::SetUp();
        epsilon = MathEpsilon;
    }
    void TearDown() override
    {
        Code_SetMathEpsilon(epsilon);
        SpriteFixture::TearDown();
    }
    // An instance of the sprite at (x, y), unscaled, unrotated.
    struct Inst {
        const CSprite* s;
        float x, y, sx = 1, sy = 1, angle = 0;
        float box[4];
    };
    // Default-set box: [x - ox, x - ox + w) (scale 1).
    static Inst At(const CSprite* s, float x, float y)
    {
        Inst i{s, x, y, 1, 1, 0, {}};
        i.box[0] = x - float(s->xOrigin) + s->bboxLeft;
        i.box[1] = y - float(s->yOrigin) + s->bboxTop;
        i.box[2] = i.box[0] + s->bboxRight - s->bboxLeft + 1;
        i.box[3] = i.box[1] + s->bboxBottom - s->bboxTop + 1;
        return i;
    }
    // Inclusive box: right and bottom one less.
    static Inst AtInclusive(const CSprite* s, float x, float y)
    {
        Inst i = At(s, x, y);
        i.box[2] -= 1;
        i.box[3] -= 1;
        return i;
    }
    static bool Pair(const Inst& a, const Inst& b, bool inclusive)
    {
        return a.s->CollideSprite(0, a.box, a.x, a.y, a.sx, a.sy, a.angle, b.s, 0, b.box, b.x, b.y, b.sx, b.sy,
                                  b.angle, inclusive);
    }
};

TEST_F(PreciseCollisionTest, SpritePairs)
{
    CSprite* a = SolidSprite(8, 8);
    CSprite* b = SolidSprite(8, 8);
    CSprite* empty = Make(8, 8, 0, 0, 7, 7);
    AddMasks(empty, 1);
    CSprite* maskless = Make(8, 8, 0, 0, 7, 7);

    // One shared column collides in both sets; touching default boxes sample nothing.
    EXPECT_TRUE(Pair(At(a, 0, 0), At(b, 7, 0), false));
    EXPECT_FALSE(Pair(At(a, 0, 0), At(b, 8, 0), false));
    EXPECT_TRUE(Pair(AtInclusive(a, 0, 0), AtInclusive(b, 7, 0), true));
    EXPECT_FALSE(Pair(AtInclusive(a, 0, 0), AtInclusive(b, 8, 0), true));
    // A null mask is solid; an all-clear one never is.
    EXPECT_TRUE(Pair(At(maskless, 0, 0), At(b, 4, 4), false));
    EXPECT_TRUE(Pair(AtInclusive(b, 0, 0), AtInclusive(maskless, 4, 4), true));
    EXPECT_FALSE(Pair(At(empty, 0, 0), At(b, 4, 4), false));
    EXPECT_FALSE(Pair(AtInclusive(empty, 0, 0), AtInclusive(b, 4, 4), true));
    // A zero scale on either side.
    for (bool inclusive : {false, true}) {
        Inst i = At(a, 0, 0), j = At(b, 4, 4);
        j.sy = 0;
        EXPECT_FALSE(Pair(i, j, inclusive));
        i.sx = 0;
        j.sy = 1;
        EXPECT_FALSE(Pair(i, j, inclusive));
    }
    // Without frames the inclusive set answers false.
    b->frameCount = 0;
    EXPECT_FALSE(Pair(AtInclusive(a, 0, 0), AtInclusive(b, 4, 4), true));
    b->frameCount = 1;

    // Rotated 45 degrees about its centre: the box corner is off the square.
    CSprite* square = SolidSprite(8, 8);
    square->xOrigin = square->yOrigin = 4;
    CSprite* dot = SolidSprite(1, 1);
    Inst r = At(square, 20, 20);
    r.angle = 45;
    r.box[0] = r.box[1] = 20 - 5.66f;
    r.box[2] = r.box[3] = 20 + 5.66f;
    EXPECT_FALSE(Pair(r, At(dot, 15, 15), false));
    EXPECT_TRUE(Pair(r, At(dot, 20, 15), false));
    EXPECT_TRUE(Pair(At(dot, 20, 15), r, false));
}

TEST_F(PreciseCollisionTest, AngleThresholds)
{
    // The inclusive pair test rounds positions unless rotated: a 1 x 1 dot
    // at x 0.4 covers pixel 0, and rotated (mapped from 0.4) it does not.
    CSprite* dot = SolidSprite(1, 1);
    CSprite* wide = SolidSprite(8, 8);
    Inst a = AtInclusive(dot, 0.4f, 0);
    a.box[0] = a.box[2] = 0;
    a.box[1] = a.box[3] = 0;
    a.angle = 0.00005f;
    const Inst b = AtInclusive(wide, 0, 0);
    Code_SetMathEpsilon(0.0001);  // as math_set_epsilon(0.0001) sets it
    EXPECT_TRUE(Pair(a, b, true));
    Code_SetMathEpsilon(0.000001);
    EXPECT_FALSE(Pair(a, b, true));
    a.angle = 0;
    EXPECT_TRUE(Pair(a, b, true));

    // The point test ignores angles below 0.0001 whatever the epsilon: a
    // sample straight above the origin would fall just left of column 0.
    CSprite* s = SolidSprite(8, 8);
    s->yOrigin = 8;
    const float box[4] = {10, 2, 18, 10};
    EXPECT_TRUE(s->CollidePoint(0, box, 10, 10, 1, 1, -0.00005f, 10, 5));
    EXPECT_FALSE(s->CollidePoint(0, box, 10, 10, 1, 1, -0.0002f, 10, 5));
    EXPECT_TRUE(s->CollidePointInclusive(0, box, 10, 10, 1, 1, -0.00005f, 10, 5));
    EXPECT_TRUE(s->CollideRectInclusive(0, box, 10, 10, 1, 1, -0.00005f, 10, 5, 10, 5));
    EXPECT_TRUE(s->CollideEllipse(0, box, 10, 10, 1, 1, -0.00005f, 9, 4, 11, 6));
}

TEST_F(PreciseCollisionTest, MirrorsLinesAndShapes)
{
    // 8 x 1, only pixel 0 solid; mirrored at x 10 that pixel lies left of 10.
    CSprite* s = Make(8, 1, 0, 0, 7, 0);
    AddMasks(s, 1);
    Solid(s, 0, 0, 0);
    const float box[4] = {2, 0, 10, 1};
    EXPECT_TRUE(s->CollidePoint(0, box, 10, 0, -1, 1, 0, 9.5f, 0.5f));
    EXPECT_FALSE(s->CollidePoint(0, box, 10, 0, -1, 1, 0, 2.5f, 0.5f));
    EXPECT_FALSE(s->CollidePoint(0, box, 10, 0, 1, 1, 0, 9.5f, 0.5f));
    EXPECT_TRUE(s->CollideRect(0, box, 10, 0, -1, 1, 0, 9, 0, 10, 1));
    EXPECT_FALSE(s->CollideRect(0, box, 10, 0, -1, 1, 0, 3, 0, 8, 1));

    // The inclusive pair test shifts a mirrored position by one pixel.
    CSprite* dot = SolidSprite(1, 1);
    Inst m{s, 10, 0, -1, 1, 0, {2, 0, 10, 0}};
    EXPECT_TRUE(Pair(m, AtInclusive(dot, 9, 0), true));
    EXPECT_FALSE(Pair(m, AtInclusive(dot, 10, 0), true));

    // A zero-length line is a point; an inclusive horizontal line a
    // one-pixel-high rectangle. One solid pixel at (3, 2).
    CSprite* p = Make(8, 8, 0, 0, 7, 7);
    AddMasks(p, 1);
    Solid(p, 0, 3, 2);
    const float pbox[4] = {10, 20, 18, 28};
    EXPECT_TRUE(p->CollideLine(0, pbox, 10.7f, 20.2f, 1, 1, 0, 13.5f, 22.5f, 13.5f, 22.5f));
    EXPECT_FALSE(p->CollideLine(0, pbox, 10.7f, 20.2f, 1, 1, 0, 14.5f, 22.5f, 14.5f, 22.5f));
    EXPECT_TRUE(p->CollideLine(0, pbox, 10, 20, 1, 1, 0, 10, 20.5f, 18, 24.5f));
    EXPECT_TRUE(p->CollideLine(0, pbox, 10, 20, 1, 1, 0, 13.5f, 20, 13.5f, 28));  // steep
    EXPECT_FALSE(p->CollideLine(0, pbox, 10, 20, 1, 1, 0, 14.5f, 20, 14.5f, 28));
    const float ibox[4] = {10, 20, 17, 27};
    EXPECT_TRUE(p->CollideLineInclusive(0, ibox, 10, 20, 1, 1, 0, 0, 22, 20, 22));
    EXPECT_FALSE(p->CollideLineInclusive(0, ibox, 10, 20, 1, 1, 0, 0, 23, 20, 23));
    EXPECT_TRUE(p->CollideLineInclusive(0, ibox, 10, 20, 1, 1, 0, 11, 20, 15, 24));
    EXPECT_TRUE(p->CollideRectInclusive(0, ibox, 10, 20, 1, 1, 0, 13, 22, 13, 22));
    EXPECT_FALSE(p->CollideRectInclusive(0, ibox, 10, 20, 1, 1, 0, 14, 22, 17, 27));
    EXPECT_TRUE(p->CollideRectInclusive(0, ibox, 10, 20, 2, 1, 0, 16, 22, 17, 22));  // scaled: pixel 3 at 16..17
    EXPECT_TRUE(p->CollideEllipse(0, ibox, 10, 20, 1, 1, 0, 11, 20, 15, 24));
    EXPECT_FALSE(p->CollideEllipse(0, ibox, 10, 20, 1, 1, 0, 14, 23, 18, 27));
    EXPECT_TRUE(p->CollideRect(0, pbox, 10, 20, 1, 1, 0, 13.2f, 22.2f, 13.8f, 22.8f));
    EXPECT_FALSE(p->CollideRect(0, pbox, 10, 20, 1, 1, 0, 14, 22, 18, 28));
    // The rectangle test without a mask passes; without frames it fails.
    CSprite* none = Make(8, 8, 0, 0, 7, 7);
    EXPECT_TRUE(none->CollideRect(0, pbox, 10, 20, 1, 1, 0, 14, 22, 18, 28));
    none->frameCount = 0;
    EXPECT_FALSE(none->CollidePoint(0, pbox, 10, 20, 1, 1, 0, 14, 22));
}

TEST_F(PreciseCollisionTest, TileCellsWithoutMasks)
{
    CSprite* s = Make(1, 1, 0, 0, 0, 0);
    const float cell[4] = {10, 0, 20, 10};
    EXPECT_TRUE(s->CollideTilemapLine(cell, 40, 5, 0, 6));
    EXPECT_TRUE(s->CollideTilemapLine(cell, 15, -5, 16, 20));
    EXPECT_FALSE(s->CollideTilemapLine(cell, 0, 12, 40, 15));
    EXPECT_TRUE(s->CollideTilemapLine(cell, 10, 5, 10, 5));
    EXPECT_FALSE(s->CollideTilemapLine(cell, 20, 5, 20, 5));  // the far edges are open
    EXPECT_TRUE(s->CollideTilemapEllipse(cell, 18, 2, 26, 8));
    EXPECT_FALSE(s->CollideTilemapEllipse(cell, 20.5f, 10.5f, 30, 20));  // off the cell's corner
}

TEST_F(PreciseCollisionTest, TileMasksFollowTheirCorners)
{
    // A 16 x 16 tile mask with one solid pixel at tile (1, 2); the cell
    // spans world (32, 48)-(48, 64).
    CSprite* tiles = Make(16, 16, 0, 0, 15, 15);
    AddMasks(tiles, 1);
    Solid(tiles, 0, 1, 2);
    const uint8_t* mask = tiles->GetMask(0);
    const float quad[8] = {32, 48, 48, 48, 48, 64, 32, 64};
    struct Case {
        const char* name;
        float local[8];
        float wx, wy;  // the world pixel centre of tile pixel (1, 2)
    };
    const Case cases[] = {
        {"plain", {0, 0, 16, 0, 16, 16, 0, 16}, 33.5f, 50.5f},
        {"mirrored", {16, 0, 0, 0, 0, 16, 16, 16}, 46.5f, 50.5f},
        {"flipped", {0, 16, 16, 16, 16, 0, 0, 0}, 33.5f, 61.5f},
        {"rotated", {0, 16, 0, 0, 16, 0, 16, 16}, 45.5f, 49.5f},
    };
    CSprite* body = SolidSprite(2, 2);
    CSprite* hollow = Make(2, 2, 0, 0, 1, 1);
    AddMasks(hollow, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float x = c.wx, y = c.wy;
        EXPECT_TRUE(tiles->CollideTilemapRect(mask, quad, c.local, x - 0.5f, y - 0.5f, x + 0.5f, y + 0.5f));
        EXPECT_FALSE(tiles->CollideTilemapRect(mask, quad, c.local, x + 0.5f, y - 0.5f, x + 3.5f, y + 0.5f));
        EXPECT_TRUE(tiles->CollideTilemapEllipseMask(mask, quad, c.local, x - 1.5f, y - 1.5f, x + 1.5f, y + 1.5f));
        EXPECT_FALSE(tiles->CollideTilemapEllipseMask(mask, quad, c.local, x + 1, y + 1, x + 5, y + 5));
        EXPECT_TRUE(tiles->CollideTilemapLineMask(mask, quad, c.local, x, y, x, y));
        EXPECT_FALSE(tiles->CollideTilemapLineMask(mask, quad, c.local, x + 2, y, x + 2, y));
        EXPECT_TRUE(tiles->CollideTilemapLineMask(mask, quad, c.local, x, 40, x, 70));  // steep through it
        EXPECT_FALSE(tiles->CollideTilemapLineMask(mask, quad, c.local, x + 3, 40, x + 3, 70));
        const float box[4] = {x - 1, y - 1, x + 1, y + 1};
        EXPECT_TRUE(body->CollideTilemapInstance(0, box, x - 1, y - 1, 1, 1, 0, quad, c.local, mask, tiles));
        EXPECT_FALSE(hollow->CollideTilemapInstance(0, box, x - 1, y - 1, 1, 1, 0, quad, c.local, mask, tiles));
        // The middle of the cell: clear in the tile mask, solid without one.
        const float away[4] = {39, 55, 41, 57};
        EXPECT_FALSE(body->CollideTilemapInstance(0, away, 39, 55, 1, 1, 0, quad, c.local, mask, tiles));
        EXPECT_TRUE(body->CollideTilemapInstance(0, away, 39, 55, 1, 1, 0, quad, c.local, nullptr, tiles));
    }
    // A point on the far edge of the tile reads the last pixel inside.
    Solid(tiles, 0, 15, 15);
    const float* plain = cases[0].local;
    EXPECT_TRUE(tiles->CollideTilemapLineMask(mask, quad, plain, 48, 64, 48, 64));
}

// Script positions far outside any room, or NaN: every test ends quickly
// with an answer and converts no out-of-range real to an integer.
TEST_F(PreciseCollisionTest, FarAndNaNCoordinatesEnd)
{
    CSprite* a = SolidSprite(8, 8);
    const float far = 3.0e7f, nan = std::nanf("");
    for (float v : {far, -far, nan}) {
        SCOPED_TRACE(v);
        const float box[4] = {v, v, v + 8, v + 8};
        Inst i{a, v, v, 1, 1, 0, {v, v, v + 8, v + 8}};
        Inst j{a, v, v, 1, 1, 30, {v - 6, v - 6, v + 14, v + 14}};
        Pair(i, j, false);
        Pair(i, j, true);
        a->CollidePoint(0, box, v, v, 1, 1, 0, v, v);
        a->CollideRect(0, box, v, v, 1, 1, 0, v, v, v + 4, v + 4);
        a->CollideRectInclusive(0, box, 0, 0, 1, 1, 0, 0, 0, 4, 4);
        a->CollideLine(0, box, v, v, 1, 1, 0, v, v, v + 8, v + 3);
        a->CollideLine(0, box, v, v, 1, 1, 0, v, v, v + 3, v + 8);
        a->CollideEllipse(0, box, 0, 0, 1, 1, 0, 0, 0, 4, 4);
        const float quad[8] = {v, v, v + 16, v, v + 16, v + 16, v, v + 16};
        const float local[8] = {0, 0, 16, 0, 16, 16, 0, 16};
        a->CollideTilemapRect(a->GetMask(0), quad, local, v, v, v + 4, v + 4);
        a->CollideTilemapLineMask(a->GetMask(0), quad, local, v, v, v + 3, v + 9);
        a->CollideTilemapInstance(0, box, v, v, 1, 1, 0, quad, local, a->GetMask(0), a);
        a->CollideTilemapLine(box, v, v, v + 8, v + 3);
    }
    // A span wider than the bounds is clipped, not walked past them.
    const float huge[4] = {-1e30f, 0, 1e30f, 1};
    EXPECT_TRUE(a->CollideRect(0, huge, 0, 0, 1, 1, 0, -1e30f, 0, 1e30f, 1));
}

TEST_F(PreciseCollisionTest, ProfiledRoutinesCloseTheirSections)
{
    CSprite* a = SolidSprite(8, 8);
    Profiler_Start(nullptr, 0);
    Profiler_SetEnabled(true);
    Profiler_StartFrame();
    const int32_t open = Profiler_OpenSections();
    EXPECT_TRUE(Pair(At(a, 0, 0), At(a, 4, 4), false));
    EXPECT_FALSE(Pair(At(a, 0, 0), At(a, 8, 8), false));
    EXPECT_EQ(Profiler_OpenSections(), open);
    Profiler_EndFrame();
    Profiler_SetEnabled(false);
}

}  // namespace
