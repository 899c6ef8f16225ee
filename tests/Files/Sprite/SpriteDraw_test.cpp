// The sprite drawing methods on the recording device: frame choice, the view
// cull, the nine-slice refusals, the console texts of failing draws and the
// vector tiling positions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Draw/Draw_SpriteInstance.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Visibility.h"
#include "Platform/MemoryManager.h"

namespace {

// Draws a small sprite on the NullDevice fixture and judges each draw by what it leaves behind:
// the change in the reservation counter, the last vertices, or the texts that came out. SetUp
// makes the texture page, the sprite and a 64 x 64 view, then routes errors and console output
// into the two stores here; TearDown takes the routes away again before it frees the tables. The
// stores are function statics because the lambdas that fill them capture nothing. Counter and
// stores keep growing within a test, so tests compare with a count taken beforehand and clear a
// store before they look for a new text.
std::vector<std::string>& Errors()
{
    static std::vector<std::string> e;
    return e;
}
// Console text is appended call after call, so a test that compares the whole string must clear it
// first.
std::string& Output()
{
    static std::string o;
    return o;
}

// A 4-frame 8 x 8 sprite on a 32 x 8 page; frame i lies at x = 8 i, so the
// first vertex's u tells the frame drawn.
struct SpriteDraw : NullDevice {
    CSprite* sprite = nullptr;
    int32_t page = -1;
    // The sprite only borrows these arrays: frameEntries points at frames, and its elements point
    // at entries. A change made here by a test, such as frames[0] = nullptr, reaches the sprite at
    // once.
    TexturePageEntry entries[4];
    TexturePageEntry* frames[4];
    // The hook found in place by SetUp, put back in TearDown so that later tests do not report
    // into Errors().
    ErrorHook oldHook = nullptr;

    void SetUp() override
    {
        NullDevice::SetUp();
        // Textures and sprites live in global tables, so leftovers of an earlier test go before
        // new ones are made.
        Texture_FreeAll();
        Sprite_FreeTable();
        std::vector<uint32_t> pixels(32 * 8, 0xFFFFFFFFu);
        page = Texture_CreateFromPixels(32, 8, pixels.data(), 32 * 8 * 4, 6, 0);
        ASSERT_GE(page, 0);
        for (int i = 0; i < 4; ++i) {
            // Frame i starts at pixel 8 i of 32, so its left u is i / 4: frame 3 gives 24 / 32 =
            // 0.75, which LastFrame multiplies by 4 to get 3 back.
            entries[i] = {int16_t(8 * i), 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
            frames[i] = &entries[i];
        }
        sprite = Sprite_Get(Sprite_AddEmpty("spr_test"));
        sprite->width = sprite->height = 8;
        sprite->frameCount = 4;
        sprite->frameEntries = frames;
        sprite->frameEntryCount = 4;
        // Covers the 8 x 8 frame seen from its corner: the diagonal is sqrt(128), about 11.3,
        // rounded up.
        sprite->boundingRadius = 12;
        Sprite_SetCull(true);
        // The view runs from 0 to 64 in x and y; the positions in the culling tests are chosen
        // against these edges.
        Draw_ApplySurfaceCamera(0, 0, 64, 64, 0);
        VertexBuilder_Flush();
        Errors().clear();
        Output().clear();
        oldHook = Error_SetHook([](const char* text) { Errors().emplace_back(text); });
        Console_SetSink([](unsigned char flag, const char* text) {
            // Text sent with another flag is dropped, so Output() holds only the flag 0 texts.
            if (flag == 0)
                Output() += text;
        });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Error_SetHook(oldHook);
        sprite->frameEntries = nullptr;  // the fixture's own arrays
        sprite->frameEntryCount = 0;
        Sprite_FreeTable();
        Texture_FreeAll();
        Sprite_ResetState();
        NullDevice::TearDown();
    }
    // Page-index frames instead of entries.
    void UsePages()
    {
        // With the entries gone the draws must find their page through framePages. The array is
        // allocated for the sprite and left to it: TearDown takes back only the borrowed entry
        // pointer.
        sprite->frameEntries = nullptr;
        sprite->frameEntryCount = 0;
        sprite->framePages = static_cast<int32_t*>(MEM_ALLOC(4 * sizeof(int32_t)));
        for (int i = 0; i < 4; ++i)
            sprite->framePages[i] = page;
        sprite->framePageCount = 4;
    }
    // A running total that these tests never reset. Take it before a draw and compare: one more
    // for a draw that reached the batcher, the same for one that was culled or refused.
    static int32_t Reservations() { return GR_GetDeviceCounters().reservations; }
    // The frame the last reservation drew, from its first vertex's u.
    static int LastFrame()
    {
        int32_t count = 0;
        const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
        if (!v || count < 1)
            return -1;
        // The smallest u is the left edge of the quad, whichever corner comes first. Rounding
        // absorbs float error: 0.7499 x 4 = 2.9996 still gives 3.
        float u = v[0].u;
        for (int32_t i = 1; i < count; ++i)
            u = std::fmin(u, v[i].u);
        return int(std::lround(u * 4.0f));
    }
    static void EnableNineSlice(CSprite* s)
    {
        // The object is handed to the sprite and not deleted here. Borders of 2 on each side leave
        // a 4 x 4 middle in the 8 x 8 frame.
        auto* n = new CNineSliceData();
        n->left = n->top = n->right = n->bottom = 2;
        n->enabled = true;
        s->SetNineSlice(n);
    }
};

TEST_F(SpriteDraw, FrameChoiceByMethod)
{
    auto* inst = new CInstance(20, 20, 100001, -1, false);
    struct Case {
        const char* what;
        bool sequence;
        // Goes both into the instance and to the lambda: the instance draws take it from
        // i_imageindex, the sprite's own methods from their argument.
        float image;
        std::function<void(CSprite*, CInstance*, float)> draw;
        int frame;  // -1: nothing drawn
    };
    // With 4 frames, 5, 6 and 7 wrap to 1, 2 and 3. Flooring -0.5 gives -1, which wraps to 3,
    // while truncating gives 0. With a sequence, -1 draws nothing through the sprite's own
    // methods, but the instance draws still come to frame 3.
    const Case cases[] = {
        {"Draw wraps 5 to 1", false, 5.0f, [](CSprite* s, CInstance*, float i) { s->Draw(i, 20, 20); }, 1},
        {"DrawExt floors -0.5 to frame 3", false, -0.5f,
         [](CSprite* s, CInstance*, float i) { s->DrawExt(i, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, 3},
        {"DrawInstance floors", false, -0.5f,
         [](CSprite* s, CInstance* in, float) { Draw_SpriteInstance(s, in); }, 3},
        {"DrawInstanceUntransformed truncates -0.5 to 0", false, -0.5f,
         [](CSprite* s, CInstance* in, float) { Draw_SpriteInstanceUntransformed(s, in); }, 0},
        {"a sequence sprite at -1 draws nothing", true, -1.0f,
         [](CSprite* s, CInstance*, float i) { s->DrawExt(i, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, -1},
        {"nor through Draw", true, -1.0f, [](CSprite* s, CInstance*, float i) { s->Draw(i, 20, 20); }, -1},
        {"the instance draws its current frame", true, -1.0f,
         [](CSprite* s, CInstance* in, float) { Draw_SpriteInstance(s, in); }, 3},
        {"untransformed likewise", true, -1.0f,
         [](CSprite* s, CInstance* in, float) { Draw_SpriteInstanceUntransformed(s, in); }, 3},
        {"DrawPart", false, 6.0f,
         [](CSprite* s, CInstance*, float i) { s->DrawPart(i, 0, 0, 4, 4, 20, 20, 1, 1, 0xFFFFFF, 1); }, 2},
        {"DrawStretched", false, 7.0f,
         [](CSprite* s, CInstance*, float i) { s->DrawStretched(i, 20, 20, 16, 16, 0xFFFFFF, 1); }, 3},
        {"DrawStretched with w 0", false, 0.0f,
         [](CSprite* s, CInstance*, float i) { s->DrawStretched(i, 20, 20, 0, 16, 0xFFFFFF, 1); }, -1},
        {"DrawPos", false, 1.0f,
         [](CSprite* s, CInstance*, float i) { s->DrawPos(i, 0, 0, 8, 0, 8, 8, 0, 8, 0xFFFFFF, 1); }, 1},
        {"a NaN image is frame 0", false, std::nanf(""),
         [](CSprite* s, CInstance*, float i) { s->Draw(i, 20, 20); }, 0},
    };
    CSequence sequence;
    for (const Case& c : cases) {
        sprite->sequence = c.sequence ? &sequence : nullptr;
        inst->i_imageindex = c.image;
        // Taken anew in each round, since some cases add a reservation and others do not.
        const int32_t before = Reservations();
        c.draw(sprite, inst, c.image);
        if (c.frame < 0) {
            EXPECT_EQ(Reservations(), before) << c.what;
        } else {
            // The count matters as much as the frame: had nothing been drawn, LastFrame could
            // still see the vertices of an earlier case.
            EXPECT_EQ(Reservations(), before + 1) << c.what;
            EXPECT_EQ(LastFrame(), c.frame) << c.what;
        }
    }
    // The sequence is a local and is gone before TearDown frees the sprite, so the sprite must not
    // keep its address.
    sprite->sequence = nullptr;
    EXPECT_TRUE(Output().empty()) << Output();
    EXPECT_TRUE(Errors().empty());
    delete inst;
}

TEST_F(SpriteDraw, CullingAgainstTheView)
{
    const int32_t before = Reservations();
    // At x = 200 a radius of 12 reaches back to 188, far beyond the edge at 64. Being culled is no
    // failure, so the console must stay empty too.
    sprite->Draw(0, 200, 20);
    sprite->DrawExt(0, 200, 20, 1, 1, 0, 0xFFFFFF, 1);
    sprite->DrawGeneral(0, 0, 0, 8, 8, 200, 20, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_EQ(Reservations(), before) << "outside the view";
    EXPECT_TRUE(Output().empty());
    // Radius 10 scaled by -3 reaches 30 to the left of x = 93, inside.
    sprite->boundingRadius = 10;
    // The scale counts by its magnitude: 3 x 10 = 30, and 93 - 30 = 63 lies within 64. Taken with
    // its sign, the radius would be negative and the sprite lost.
    sprite->DrawExt(0, 93, 20, -3, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Reservations(), before + 1) << "radius 30";
    // 95 - 30 = 65 is beyond 64, so the count stays where it was.
    sprite->DrawExt(0, 95, 20, -3, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Reservations(), before + 1) << "just past radius 30";
    // DrawGeneral culls the part's box: 8 x 8 scaled by 10 from x = -70
    // has its middle at 10, inside.
    sprite->DrawGeneral(0, 0, 0, 8, 8, -70, 20, 10, 10, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_EQ(Reservations(), before + 2);
    // Without culling everything goes to the batcher.
    Sprite_SetCull(false);
    // The same call that was dropped at the start of the test now adds its reservation.
    sprite->Draw(0, 200, 20);
    EXPECT_EQ(Reservations(), before + 3);
}

// Profiling keeps the view cache stale, so every draw takes the path that
// opens the sections; culling and drawing are as without it.
TEST_F(SpriteDraw, ProfilingTakesTheGeneralPath)
{
    const int32_t before = Reservations();
    sprite->DrawExt(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    // Shows that a draw does fill the cache; otherwise the checks for a stale cache below would
    // also hold for one that never becomes current.
    ASSERT_TRUE(Sprite_ViewCacheCurrent());
    Profiler_Start(nullptr, 0);
    Profiler_SetEnabled(true);
    Profiler_StartFrame();
    EXPECT_FALSE(Sprite_ViewCacheCurrent());
    sprite->DrawExt(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    sprite->DrawExt(0, 200, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(Sprite_ViewCacheCurrent());
    // One draw before profiling and one inside the view during it make 2; the one at x = 200 must
    // still be culled.
    EXPECT_EQ(Reservations(), before + 2);
    // The culled draw, too, must close whatever section it opened.
    EXPECT_EQ(Profiler_OpenSections(), 0);
    Profiler_EndFrame();
    Profiler_SetEnabled(false);
    // Profiling is off again, and one ordinary draw is enough to make the cache current.
    sprite->DrawExt(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Sprite_ViewCacheCurrent());
    EXPECT_EQ(Reservations(), before + 3);
}

// The sphere test through the world matrix, plain and moved, including the
// non-finite centres and radii scripts can pass: a NaN or infinite
// coordinate turns the moved centre into NaN, which no plane rejects.
TEST_F(SpriteDraw, SphereThroughTheWorldMatrix)
{
    const float inf = INFINITY, nan = std::nanf("");
    Matrix44 moved;
    Matrix_BuildIdentity(&moved);
    moved.m[12] = 100.0f;  // x + 100
    // A point lands at 2 x + 100 and 2 y: x = -45 becomes 10, inside the view, and x = 10 becomes
    // 120, outside.
    moved.m[0] = moved.m[5] = 2.0f;  // and twice the size: radius x 2
    struct Case {
        const char* what;
        bool identity;
        float x, y, z, radius;
        bool visible;
    };
    // A sphere is out when its distance to some plane is below -radius. x = 65 with radius 1 lies
    // at -1 from the right edge, which is not below -1, so touching counts as visible. A
    // comparison with NaN is false and rejects nothing; infinity times a zero in the matrix is
    // NaN. Radius -20 asks for 20 of room inside the planes, which x = 10 lacks. Moved, x = -53
    // becomes -6: radius 6 reaches 0, radius 5.8 stops at -0.2.
    const Case cases[] = {
        {"inside", true, 10, 10, 0, 1, true},
        {"outside", true, 200, 10, 0, 1, false},
        {"touching the right edge", true, 65, 10, 0, 1, true},
        {"NaN x", true, nan, 10, 0, 1, true},
        {"infinite x", true, inf, 10, 0, 1, true},
        {"minus infinite y", true, 10, -inf, 0, 1, true},
        {"infinite depth", true, 200, 10, inf, 1, true},
        {"NaN radius", true, 200, 10, 0, nan, true},
        {"infinite radius", true, 200, 10, 0, inf, true},
        {"minus infinite radius", true, 10, 10, 0, -inf, false},
        {"negative radius", true, 10, 10, 0, -20, false},
        {"moved out", false, 10, 10, 0, 1, false},
        {"moved in", false, -45, 10, 0, 1, true},
        {"radius 3 doubled reaches back to 0", false, -53, 10, 0, 3, true},
        {"radius 2.9 doubled does not", false, -53, 10, 0, 2.9f, false},
        {"moved NaN x", false, nan, 10, 0, 1, true},
        {"moved infinite y", false, -45, inf, 0, 1, true},
        {"moved minus infinite radius", false, -45, 10, 0, -inf, false},
    };
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    for (const Case& c : cases) {
        // Halfway through the table the world changes from identity to moved with no draw in
        // between, and the sphere test must follow.
        GR_SetMatrix(GR_MATRIX_WORLD, c.identity ? identity : moved);
        EXPECT_EQ(Sprite_IsSphereInView(c.x, c.y, c.z, c.radius, true), c.visible) << c.what;
    }
    GR_SetMatrix(GR_MATRIX_WORLD, identity);
}

// The cached test against the plain sum a x + b y + c z + d < -radius over
// the six planes, in views whose planes split into upright and depth-facing
// ones (2D, also rotated) and in a perspective view whose planes do not.
TEST_F(SpriteDraw, SphereTestMatchesThePlanesInEveryView)
{
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    // The plain sum below uses no world matrix, so the world must be identity for both sides to
    // test the same point.
    GR_SetMatrix(GR_MATRIX_WORLD, identity);
    struct View {
        const char* what;
        bool split;
        std::function<void()> apply;
    };
    const View views[] = {
        {"2D", true, [] { Draw_ApplySurfaceCamera(0, 0, 64, 64, 0); }},
        {"2D rotated", true, [] { Draw_ApplySurfaceCamera(10, 20, 64, 48, 30); }},
        {"perspective", false,
         [] {
             Matrix44 view, projection;
             Matrix_BuildLookAt(&view, {32, 32, -100}, {40, 32, 0}, {0.2f, -1, 0});
             Matrix_BuildPerspectiveFov(&projection, 1.0f, 1.0f, 1.0f, 500.0f);
             GR_SetMatrices(nullptr, &view, &projection);
         }},
    };
    for (const View& v : views) {
        v.apply();
        // Taken after apply, because the planes belong to the view just set.
        const GRFrustum f = GR_GetFrustum();
        // Mismatches are counted rather than checked one by one: a view tests 6 x 3 x 32 x 32 =
        // 18432 spheres, and one wrong plane would flood the log.
        int32_t in = 0, out = 0, mismatches = 0;
        // Depths of 30000 either way give weight to the c z term, which hardly shows near z = 0.
        for (float z : {-30000.0f, -2.0f, 0.0f, 0.5f, 60.0f, 30000.0f})
            for (float r : {0.0f, 3.0f, 40.0f})
                for (float y = -80.0f; y <= 140.0f; y += 7.0f)
                    for (float x = -80.0f; x <= 140.0f; x += 7.0f) {
                        // One rejecting plane is enough; a sum equal to -r still counts as
                        // visible.
                        bool expected = true;
                        for (const float* p : f.planes)
                            if (p[0] * x + p[1] * y + p[2] * z + p[3] < -r)
                                expected = false;
                        const bool visible = Sprite_IsSphereInView(x, y, z, r, true);
                        (expected ? in : out) += 1;
                        mismatches += visible != expected;
                    }
        // Read after the sphere calls, so that it describes the view they were tested in.
        EXPECT_EQ(g_SpriteViewCache.split, v.split) << v.what;
        EXPECT_EQ(mismatches, 0) << v.what;
        // Both outcomes must occur: with no sphere outside, a test that always answers yes would
        // pass.
        EXPECT_GT(in, 0) << v.what;
        EXPECT_GT(out, 0) << v.what;
    }
    Draw_ApplySurfaceCamera(0, 0, 64, 64, 0);
}

TEST_F(SpriteDraw, NineSliceRefusals)
{
    EnableNineSlice(sprite);
    // These methods refuse before anything is reserved and report through the error hook, not the
    // console, one report for each call.
    const std::function<void(CSprite*)> refused[] = {
        [](CSprite* s) { s->DrawPart(0, 0, 0, 4, 4, 20, 20, 1, 1, 0xFFFFFF, 1); },
        [](CSprite* s) { s->DrawGeneral(0, 0, 0, 4, 4, 20, 20, 1, 1, 0, 1, 1, 1, 1, 1); },
        [](CSprite* s) { s->DrawPos(0, 0, 0, 8, 0, 8, 8, 0, 8, 0xFFFFFF, 1); },
        [](CSprite* s) { s->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1); },
    };
    const int32_t before = Reservations();
    for (const auto& draw : refused)
        draw(sprite);
    EXPECT_EQ(Reservations(), before);
    ASSERT_EQ(Errors().size(), 4u);
    for (const std::string& e : Errors())
        EXPECT_EQ(e, "This function can't be used to draw sprites that have nine-slice drawing enabled");
    // Draw, DrawExt and DrawStretched draw the nine slices: 54 vertices.
    sprite->DrawStretched(0, 10, 10, 30, 20, 0xFFFFFF, 1);
    int32_t count = 0;
    // Nine slices of two triangles make 9 x 6 = 54. A plain quad would have far fewer, so the
    // count alone tells the two ways of drawing apart.
    GR_GetLastVertices(&count);
    EXPECT_EQ(count, 54);
    // Scaling moves the slices but does not change how many there are.
    sprite->DrawExt(0, 10, 10, 2, 2, 0, 0xFFFFFF, 1);
    GR_GetLastVertices(&count);
    EXPECT_EQ(count, 54);
}

TEST_F(SpriteDraw, ConsoleTextsOfFailingDraws)
{
    // A null entry, then entries and pages that the quads cannot draw.
    frames[0] = nullptr;
    // A null entry has a text of its own, without a code. The slot is filled again afterwards
    // because the cases below need frame 0 to get as far as its page.
    sprite->Draw(0, 20, 20);
    EXPECT_EQ(Output(), "Error: Texture page for spr_test is not loaded\n");
    frames[0] = &entries[0];

    struct Case {
        std::function<void(CSprite*)> draw;
        // The code printed when the page comes from an entry; an empty string stands for a text
        // without a code.
        const char* entryText;
        // The same for a page from framePages, except that null means the draw must print nothing.
        const char* pageText;
    };
    const Case cases[] = {
        {[](CSprite* s) { s->Draw(0, 20, 20); }, "(7)", "(6)"},
        {[](CSprite* s) { s->DrawExt(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1); }, "", ""},
        {[](CSprite* s) { s->DrawStretched(0, 20, 20, 8, 8, 0xFFFFFF, 1); }, "(10)", "(11)"},
        {[](CSprite* s) { s->DrawPart(0, 0, 0, 4, 4, 20, 20, 1, 1, 0xFFFFFF, 1); }, "(12)", "(13)"},
        {[](CSprite* s) { s->DrawGeneral(0, 0, 0, 4, 4, 20, 20, 1, 1, 0, 1, 1, 1, 1, 1); }, "(14)", "(15)"},
        {[](CSprite* s) { s->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1); }, "(16)", "(17)"},
        {[](CSprite* s) { s->DrawPos(0, 0, 0, 8, 0, 8, 8, 0, 8, 0xFFFFFF, 1); }, "(5)", nullptr},
    };
    // "(7)" gives "Error attempting to draw sprite (7) spr_test", and "" gives the same without
    // the code and its space.
    auto text = [](const char* code) {
        return std::string("Error attempting to draw sprite ") + (*code ? std::string(code) + " " : "") +
               "spr_test\n";
    };
    entries[0].texturePage = 999;  // no such page
    for (const Case& c : cases) {
        // Cleared for each case so that the comparison covers everything printed: the right text,
        // and only once.
        Output().clear();
        c.draw(sprite);
        EXPECT_EQ(Output(), text(c.entryText));
    }
    // Takes the damaged entry out of play, so the errors that follow can only come from the page
    // array.
    UsePages();
    sprite->framePages[0] = 999;
    for (const Case& c : cases) {
        Output().clear();
        c.draw(sprite);
        EXPECT_EQ(Output(), c.pageText ? text(c.pageText) : "") << "page path";
    }
    // The instance methods.
    auto* inst = new CInstance(20, 20, 100001, -1, false);
    // The sprite is still on its page array. Both draws print into one string, so the order of (4)
    // and (8) is checked as well.
    Output().clear();
    Draw_SpriteInstance(sprite, inst);
    Draw_SpriteInstanceUntransformed(sprite, inst);
    EXPECT_EQ(Output(), text("(4)") + text("(8)"));
    delete inst;
}

TEST_F(SpriteDraw, PosOfAPageSpriteIsSilent)
{
    UsePages();
    const int32_t before = Reservations();
    sprite->DrawPos(0, 0, 0, 8, 0, 8, 8, 0, 8, 0xFFFFFF, 1);
    EXPECT_EQ(Reservations(), before);
    EXPECT_TRUE(Output().empty());
    // The same sprite does draw this way, so the silence above belongs to DrawPos and not to an
    // unusable page.
    sprite->DrawStretched(0, 0, 0, 16, 8, 0xFFFFFF, 1);
    EXPECT_EQ(Reservations(), before + 1) << "the page path of the other methods draws";
}

TEST_F(SpriteDraw, SkeletalSpritesGoToTheSkeletonDraw)
{
    sprite->kind = SPRITE_KIND_SKELETAL;
    SkeletalDataHooks hooks{};
    // Leaves a trace in the call log, which the test counts at the end.
    hooks.drawFrame = [](CSprite*, float, float, float, float, float, float, uint32_t, float) {
        CallLog_Record("CSkeletonSpriteData::DrawFrame");
    };
    // The hooks are a local, so the previous pointer has to be back before the test returns; a
    // later skeletal draw would otherwise call through a dead object.
    const SkeletalDataHooks* previous = Skeleton_SetDataHooks(&hooks);
    g_CallLogOn = true;
    CallLog_Entries().clear();
    auto* inst = new CInstance(500, 500, 100001, -1, false);  // far outside: skeletons are not culled
    // Not zero, so that the zero found afterwards shows the instance draw took it.
    inst->i_imagedelta = 0.5f;
    sprite->Draw(0, 500, 500);
    Draw_SpriteInstance(sprite, inst);
    EXPECT_EQ(inst->i_imagedelta, 0.0f) << "the pending advance is taken up";
    // Must be null again after the draw: a pointer left here would outlive the instance, which is
    // deleted below.
    EXPECT_EQ(g_SkeletonDrawInstance, nullptr);
    g_CallLogOn = false;
    // One call from each draw, although both stand at 500 in a 64 wide view with culling on.
    EXPECT_EQ(CallLog_Entries().size(), 2u);
    CallLog_Entries().clear();
    Skeleton_SetDataHooks(previous);
    delete inst;
}

}  // namespace
