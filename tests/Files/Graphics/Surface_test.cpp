// Surfaces on the recording device: ids, the target stack against the
// render-target levels, freeing and resizing what the stack holds, and
// screenshots that reach outside the surface.
#include "DeviceFixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Function.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/TBitmap.h"

namespace {

// Holds the error texts in the order they were raised. It is a function-local static so that the
// hook, a lambda without captures, can reach it.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

struct Surfaces : NullDevice {
    void SetUp() override
    {
        // The base class sets up the device first; the sink comes after it, so that console output
        // ends up in DeviceDebugText, where the tests compare it.
        NullDevice::SetUp();
        Console_SetSink([](unsigned char, const char* text) { DeviceDebugText() += text; });
        Reports().clear();
        Error_SetHook([](const char* text) { Reports().emplace_back(text); });
    }
    void TearDown() override
    {
        // A test may end, or fail, with targets still set. They are popped while the surfaces they
        // name still exist, before the table is reset.
        while (GR_Surface_StackCount() > 0)
            GR_Surface_ResetTarget();
        Error_SetHook(nullptr);
        GR_Surface_ResetState();
        ApplicationSurface_Reset();
        NullDevice::TearDown();
    }
    // Reads the running count without emptying the record, so the tests compare it with a value
    // taken earlier.
    static int Targets() { return ShimD3D11Null_CallCount("OMSetRenderTargets"); }
};

// The third argument of GR_Surface_Create is -1 for a new id, or an existing id to build that
// surface anew. Ids come from a counter and are not handed out twice, so an old id can't come to
// mean another surface.
TEST_F(Surfaces, IdsGrowPastFreedOnesAndARecreatedSurfaceKeepsItsId)
{
    const int32_t a = GR_Surface_Create(8, 8, -1, 6);
    const int32_t b = GR_Surface_Create(8, 8, -1, 6);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    GR_Surface_Free(a, false);
    EXPECT_FALSE(GR_Surface_Exists(a));
    EXPECT_EQ(GR_Surface_Create(4, 4, -1, 6), 2);  // not 0: the counter is past it
    EXPECT_EQ(GR_Surface_Create(4, 4, a, 6), -1);   // no record to reuse
    // The resize rebuilds the textures under the same id and keeps the format.
    EXPECT_TRUE(GR_Surface_Resize(b, 5, 3));
    EXPECT_EQ(GR_Surface_GetWidth(b), 5);
    EXPECT_EQ(GR_Surface_GetHeight(b), 3);
    EXPECT_EQ(GR_Surface_GetFormat(b), 6);
    EXPECT_EQ(GR_Surface_GetWidth(a), -1);
    // A size the device refuses leaves no record.
    EXPECT_EQ(GR_Surface_Create(0, 8, -1, 6), -1);
    // 20000 is over the 16384 that Direct3D 11 allows for a side of a 2D texture.
    EXPECT_EQ(GR_Surface_Create(20000, 8, -1, 6), -1);
    // 3 and 4 are the ids the two refused creations would have taken.
    EXPECT_FALSE(GR_Surface_Exists(3));
    EXPECT_FALSE(GR_Surface_Exists(4));
}

TEST_F(Surfaces, FormatsAndDepth)
{
    // 6 and 9 to 15 are the eight usable formats; the loop also runs over the gap at 7 and 8 and
    // one past the end.
    for (int32_t format = 0; format <= 16; ++format)
        EXPECT_EQ(GR_Surface_IsValidFormat(format), format == 6 || (format >= 9 && format <= 15)) << format;
    EXPECT_STREQ(GR_Surface_FormatName(11), "surface_rgba4unorm");
    EXPECT_STREQ(GR_Surface_FormatName(7), "surface_unknown");
    const int32_t deep = GR_Surface_Create(8, 8, -1, 14);
    EXPECT_TRUE(GR_Surface_HasDepth(deep));
    EXPECT_EQ(GR_Surface_GetDepthDeviceTexture(deep)->format, 8);
    EXPECT_NE(GR_Surface_GetDepthTexture(deep), GR_Surface_GetTexture(deep));
    // The switch counts at creation: surfaces made after it have no depth, while the one above
    // keeps its own.
    GR_Surface_SetDepthEnabled(false);
    const int32_t flat = GR_Surface_Create(8, 8, -1, 6);
    EXPECT_FALSE(GR_Surface_HasDepth(flat));
    EXPECT_EQ(GR_Surface_GetDepthTexture(flat), -1);
    EXPECT_EQ(GR_Surface_GetDepthDeviceTexture(flat), nullptr);
    // Slot 0 with depth -1 draws without depth: no depth view is bound.
    Take();
    ASSERT_TRUE(GR_Surface_SetTarget(0, flat, -1));
    // In the recorded text the second number tells whether a depth view was bound: 0 here, and 1
    // below when the depth comes from another surface.
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "OMSetRenderTargets 4 0"), 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // Colour and depth may come from different surfaces. Both are 8 x 8 here, which matters
    // because Direct3D 11 wants the two views to be of the same size.
    ASSERT_TRUE(GR_Surface_SetTarget(0, flat, deep));  // another surface's depth
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "OMSetRenderTargets 4 1"), 1);
    EXPECT_EQ(GR_Surface_GetTargetDepth(), deep);
}

// Two counts are kept apart: the surface stack gets an entry for each successful set, while the
// render-target level rises only when the target really changes. This lets nested sets of one
// surface skip the device.
TEST_F(Surfaces, TheSameTargetTwicePushesTwoEntriesAndOneLevel)
{
    const int32_t a = GR_Surface_Create(16, 8, -1, 6);
    const int before = Targets();
    ASSERT_TRUE(GR_Surface_SetTarget(0, a, -1));
    ASSERT_TRUE(GR_Surface_SetTarget(0, a, -1));
    EXPECT_EQ(GR_Surface_StackCount(), 2);
    EXPECT_EQ(GR_RenderTargetLevel(), 1);
    EXPECT_EQ(Targets(), before + 1);
    EXPECT_EQ(GR_Surface_GetTarget(), a);
    // Setting a target also makes the viewport as large as the surface.
    EXPECT_EQ(GR_GetViewport().width, 16);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(Targets(), before + 1);  // the inner reset does not touch the device
    EXPECT_EQ(GR_RenderTargetLevel(), 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // The outermost reset is the one that goes back to the device, hence one more call than
    // before.
    EXPECT_EQ(Targets(), before + 2);
    EXPECT_EQ(GR_RenderTargetLevel(), 0);
    EXPECT_EQ(GR_Surface_GetTarget(), -1);
    EXPECT_EQ(GR_GetViewport().width, 64);  // the viewport came back

    EXPECT_FALSE(GR_Surface_ResetTarget());
    EXPECT_FALSE(GR_Surface_SetTarget(0, 99, -1));
    // The colour surface exists, but 98 names no depth surface, so the set is refused with a
    // message of its own.
    EXPECT_FALSE(GR_Surface_SetTarget(0, a, 98));
    EXPECT_FALSE(GR_Surface_SetTarget(4, a, -1));
    // Four calls were refused but only three raised an error. The invalid slot 4 is reported on
    // the debug console alone.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "Unbalanced surface stack. you are trying to pop a surface that has not been set.",
                             "Trying to set a surface target that does not exist.",
                             "Trying to use a depth buffer of a surface target that does not exist."}));
    EXPECT_NE(DeviceDebugText().find("surface_set_target failing as stage not valid 4 0\n"), std::string::npos);

    // Slots 1 to 3 push no entry.
    const int32_t b = GR_Surface_Create(16, 8, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, a, -1));
    ASSERT_TRUE(GR_Surface_SetTarget(1, b, -1));
    EXPECT_EQ(GR_Surface_StackCount(), 1);
    EXPECT_EQ(GR_Surface_GetTargetExt(1), b);
    EXPECT_EQ(GR_GetColourTarget(1), GR_Surface_GetDeviceTexture(b));
    // One reset takes back slot 0 and clears the extra slot with it, although slot 1 never had an
    // entry of its own.
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(GR_Surface_GetTargetExt(1), -1);
    EXPECT_EQ(GR_GetColourTarget(1), nullptr);
}

// Two limits are tested: 8 render-target levels, used up by different targets, and 17 entries on
// the surface stack, which repeated sets of the current target can reach.
TEST_F(Surfaces, EightLevelsFillTheRenderTargetStack)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 9; ++i)
        ids.push_back(GR_Surface_Create(4, 4, -1, 6));
    // Each surface differs from the one before, so each set takes a level.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(GR_Surface_SetTarget(0, ids[size_t(i)], -1)) << i;
    EXPECT_FALSE(GR_Surface_SetTarget(0, ids[8], -1));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0],
              "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // The entry stays and its reset leaves the device alone.
    EXPECT_EQ(GR_Surface_StackCount(), 9);
    const int before = Targets();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(Targets(), before);
    EXPECT_EQ(GR_RenderTargetLevel(), 8);
    // Setting what is current pushes entries only, up to 17.
    for (int i = GR_Surface_StackCount(); i < 17; ++i)
        ASSERT_TRUE(GR_Surface_SetTarget(0, ids[7], -1));
    // The stack was filled from 8 to 17 entries with the current target, so this is the
    // eighteenth.
    EXPECT_FALSE(GR_Surface_SetTarget(0, ids[7], -1));
    // This message starts with a capital letter, unlike the one for the levels; the texts tell the
    // two limits apart.
    EXPECT_EQ(Reports().back(),
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
}

TEST_F(Surfaces, WhatTheStackHoldsIsNotResizedOrFreed)
{
    const int32_t a = GR_Surface_Create(8, 8, -1, 6);
    const int32_t b = GR_Surface_Create(8, 8, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, a, -1));
    // b is now the current target and a lies below it, still needed when b is reset.
    ASSERT_TRUE(GR_Surface_SetTarget(0, b, -1));
    EXPECT_TRUE(GR_Surface_IsInUse(a));
    EXPECT_FALSE(GR_Surface_Resize(a, 4, 4));
    EXPECT_EQ(Reports().back(), "Surface in use via surface_set_target(). It can not be resized until it has been "
                                "removed from the surface stack.");
    EXPECT_EQ(GR_Surface_GetWidth(a), 8);
    // A deeper target is refused and kept whole, so it can be freed later.
    DeviceTexture* colour = GR_Surface_GetDeviceTexture(a);
    // Taken while both surfaces are alive, to be compared after both have been freed.
    const int32_t live = GR_GetDeviceCounters().texturesLive;
    GR_Surface_Free(a, false);
    EXPECT_EQ(Reports().back(), "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    EXPECT_TRUE(GR_Surface_Exists(a));
    EXPECT_EQ(GR_Surface_GetDeviceTexture(a), colour);
    // The refused free left the current target alone.
    EXPECT_EQ(GR_GetColourTarget(0), GR_Surface_GetDeviceTexture(b));
    // Freeing the current target pops it first.
    GR_Surface_Free(b, false);
    EXPECT_EQ(GR_Surface_StackCount(), 1);
    // Popping b made a the target again, which works only because a and its texture were kept
    // above.
    EXPECT_EQ(GR_GetColourTarget(0), colour);
    // Now current, it is popped and its texture goes with it.
    GR_Surface_Free(a, false);
    EXPECT_FALSE(GR_Surface_Exists(a));
    EXPECT_EQ(GR_Surface_StackCount(), 0);
    // Fewer textures than at the start shows that the refusal earlier did not leave them behind
    // for good.
    EXPECT_LT(GR_GetDeviceCounters().texturesLive, live);
}

TEST_F(Surfaces, TheApplicationSurfaceGoesOnlyWithForce)
{
    Graphics_SetApplicationSurfaceId(0);  // the id the next surface takes
    ASSERT_EQ(GR_Surface_Create(32, 16, -1, 6), 0);
    EXPECT_EQ(g_ApplicationSurface.width, 32);
    // Building the application surface anew with a size the device refuses returns -1, and its
    // recorded size drops to 1 x 1 instead of staying at 32 x 16.
    EXPECT_EQ(GR_Surface_Create(20000, 16, 0, 6), -1);  // a failed re-creation: 1 x 1
    EXPECT_EQ(g_ApplicationSurface.width, 1);
    Graphics_SetApplicationSurfaceId(GR_Surface_Create(32, 16, -1, 6));
    const int32_t id = g_ApplicationSurface.id;
    // Without force the call leaves the application surface standing; the same call with true
    // removes it.
    GR_Surface_Free(id, false);
    EXPECT_TRUE(GR_Surface_Exists(id));
    GR_Surface_Free(id, true);
    EXPECT_FALSE(GR_Surface_Exists(id));
    const int32_t other = GR_Surface_Create(4, 4, -1, 6);
    Graphics_SetApplicationSurfaceId(other);
    // Freeing all surfaces includes the application surface and also resets the remembered id, so
    // nothing goes on pointing at a surface that is gone.
    GR_Surface_FreeAll();
    EXPECT_FALSE(GR_Surface_Exists(other));
    EXPECT_EQ(g_ApplicationSurface.id, APPLICATION_SURFACE_NONE);
}

// The part starts at (-1, 2) and is 3 x 3, so it covers columns -1 to 1 and rows 2 to 4 of a 4 x 4
// surface. The bitmap keeps the full size and only the pixels inside are copied.
TEST_F(Surfaces, AScreenshotPartlyOutsideIsZeroOutside)
{
    const int32_t id = GR_Surface_Create(4, 4, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, id, -1));
    GR_D3D_Clear(0xFF3020A0u, 1.0f, 0, 1);  // the recording device keeps the clear
    ASSERT_TRUE(GR_Surface_ResetTarget());
    DeviceDebugText().clear();
    TBitmap* shot = GR_Surface_Screenshot_Part(id, -1, 2, 3, 3);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->GetWidth(), 3);
    EXPECT_EQ(shot->GetFormat(), 7);
    EXPECT_EQ(DeviceDebugText(), "Trying to grab data from outside surface bounds: x = -1, y = 2, w = 3, h = 3\n");
    int32_t pitch = 0;
    const uint8_t* p = shot->Lock(0, nullptr, &pitch);
    // The pitch is the distance between rows in bytes and comes from the lock, so it is used
    // instead of the width times 4.
    auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, p + y * pitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(at(0, 0), 0u);           // column -1
    EXPECT_EQ(at(1, 0), 0xFF3020A0u);  // (0, 2)
    EXPECT_EQ(at(2, 1), 0xFF3020A0u);  // (1, 3)
    EXPECT_EQ(at(1, 2), 0u);           // row 4
    // The screenshot belongs to the caller.
    delete shot;

    // A float format is refused before a bitmap is made, with the reason on the debug console.
    const int32_t floaty = GR_Surface_Create(4, 4, -1, 10);
    DeviceDebugText().clear();
    EXPECT_EQ(GR_Surface_Screenshot_Part(floaty, 0, 0, 2, 2), nullptr);
    EXPECT_EQ(DeviceDebugText(),
              "GR_Surface_Screenshot_Part - can't add surface with format surface_r32float, must be surface_rgba8unorm\n");
    EXPECT_EQ(GR_Surface_Screenshot_Part(77, 0, 0, 2, 2), nullptr);
}

// Each drawing routine's quad on a 16 x 8 surface: positions, texture
// corners and colours, with the surface's texture bound.
TEST_F(Surfaces, DrawingGoesThroughThePageQuads)
{
    const int32_t id = GR_Surface_Create(16, 8, -1, 6);
    ASSERT_GE(id, 0);
    // An alpha of 0.5 becomes 127, or 0x7F: 127.5 is cut, not rounded. It sits in the high byte
    // above the colour 0xFF, which is red.
    const uint32_t white = 0xFFFFFFFFu, half = 0x7F0000FFu;
    struct Case {
        const char* name;
        std::function<bool()> draw;
        float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
        float uL, vT, uR, vB;
        uint32_t colours[4];
    };
    // In the turned case the surface is scaled to 32 x 8 about its top-left corner (10, 20). A
    // quarter turn counterclockwise sends the top edge upwards, so the top-right corner lands at
    // 20 - 32 = -12, while the 8 pixels of height now run to the right, up to 18. DrawGeneral gets
    // four different colours to show which corner each one goes to.
    const Case cases[] = {
        {"Draw", [&] { return GR_Surface_Draw(id, 10, 20); }, {10, 26, 26, 10}, {20, 20, 28, 28}, 0, 0, 1, 1,
         {white, white, white, white}},
        {"DrawExt, a quarter turn in degrees", [&] { return GR_Surface_DrawExt(id, 10, 20, 2, 1, 90, 0xFF, 0.5f); },
         {10, 10, 18, 18}, {20, -12, -12, 20}, 0, 0, 1, 1, {half, half, half, half}},
        {"DrawStretched", [&] { return GR_Surface_DrawStretched(id, 0, 0, 32, 4, 0xFF, 0.5f); }, {0, 32, 32, 0},
         {0, 0, 4, 4}, 0, 0, 1, 1, {half, half, half, half}},
        {"DrawPart", [&] { return GR_Surface_DrawPart(id, 4, 2, 8, 4, 10, 10, 1, 2, 0xFF, 0.5f); },
         {10, 18, 18, 10}, {10, 10, 18, 18}, 0.25f, 0.25f, 0.75f, 0.75f, {half, half, half, half}},
        {"DrawGeneral", [&] { return GR_Surface_DrawGeneral(id, 0, 0, 16, 8, 0, 0, 1, 1, 0, 1, 2, 3, 4, 1); },
         {0, 16, 16, 0}, {0, 0, 8, 8}, 0, 0, 1, 1, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.draw());
        // The texture has to be read before the next case draws, and it must be the surface's own.
        EXPECT_EQ(GR_GetDeviceCounters().lastTexture, GR_Surface_GetDeviceTexture(id));
        int32_t n = 0;
        const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&n));
        ASSERT_EQ(n, 6);
        // A quad is two triangles, top-left, top-right, bottom-right and bottom-right,
        // bottom-left, top-left. This maps the six vertices back to the four corners in the table.
        const int corner[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; ++i) {
            // The turned case goes through a sine and cosine, so the positions are compared with a
            // tolerance.
            EXPECT_NEAR(v[i].x, c.x[corner[i]], 1e-3) << i;
            EXPECT_NEAR(v[i].y, c.y[corner[i]], 1e-3) << i;
            EXPECT_EQ(v[i].colour, c.colours[corner[i]]) << i;
        }
        // Vertices 0 and 2 are opposite corners and together give all four texture edges. For
        // DrawPart they are 4/16 = 0.25 and (4 + 8)/16 = 0.75 across, 2/8 = 0.25 and (2 + 4)/8 =
        // 0.75 down.
        EXPECT_FLOAT_EQ(v[0].u, c.uL);
        EXPECT_FLOAT_EQ(v[0].v, c.vT);
        EXPECT_FLOAT_EQ(v[2].u, c.uR);
        EXPECT_FLOAT_EQ(v[2].v, c.vB);
    }
    // Tiled: 2 x 2 fans of 16 x 8 over a 32 x 16 area.
    VertexBuilder_Flush();
    // Drops the draws of the cases above so that only the tiles are counted.
    ShimD3D11Null_TakeDraws();
    ASSERT_TRUE(GR_Surface_DrawTiled(id, 0, 0, 1, 1, true, true, 0, 0, 32, 16, 0xFFFFFF, 1));
    EXPECT_EQ(GR_GetDeviceCounters().lastPrimitive, PRIMITIVE_TRIANGLEFAN);
    VertexBuilder_Flush();
    // 32/16 by 16/8 makes four tiles. Direct3D 11 has no fan topology, and each fan comes out as a
    // draw of its own.
    EXPECT_EQ(ShimD3D11Null_TakeDraws().size(), 4u);

    // Nothing for a missing surface or an empty stretch; DrawPart says why.
    const int reservations = GR_GetDeviceCounters().reservations;
    EXPECT_FALSE(GR_Surface_Draw(99, 0, 0));
    EXPECT_FALSE(GR_Surface_DrawExt(99, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Surface_DrawStretched(id, 0, 0, 0, 4, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Surface_DrawTiled(99, 0, 0, 1, 1, true, true, 0, 0, 32, 16, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Surface_DrawPart(99, 0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFF, 1));
    EXPECT_EQ(Reports().back(), "Trying to use non-existing surface.");
    EXPECT_EQ(GR_GetDeviceCounters().reservations, reservations);
}

struct SurfaceBuiltins : Surfaces {
    void SetUp() override
    {
        Surfaces::SetUp();
        Function_Free();  // only these families, whatever a test before left
        Graphics_InitFunctions();
        Surface_InitFunctions();
    }
    void TearDown() override
    {
        // The function table is emptied first, then the base class takes the surfaces and the
        // device down.
        Function_Free();
        Surfaces::TearDown();
    }
    // The result starts out undefined, so a built-in that sets nothing can be told from one that
    // answers 0; the refused resize below relies on that.
    static RValue Call(const char* name, std::vector<RValue> args = {})
    {
        const int32_t index = Code_FunctionFindBuiltin(name);
        EXPECT_GE(index, 0) << name;
        RValue result = RValue::Undefined();
        Code_FunctionGetBuiltin(index)->routine(result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    }
};

// Walks one surface through the script functions, where bad arguments give an error text and a
// result instead of reaching the device.
TEST_F(SurfaceBuiltins, CreateFreeTargetsAndPixels)
{
    EXPECT_EQ(Call("surface_create", {RValue::Real(8), RValue::Real(8), RValue::Real(7)}).real, 0.0);
    EXPECT_EQ(Reports().back(), "Surface can't be created with format 7\n");
    EXPECT_EQ(Call("surface_create", {RValue::Real(0), RValue::Real(8)}).real, 0.0);
    EXPECT_EQ(Reports().back(),
              "Can't create a surface with either a width or height with a value less than or equal to zero");
    const RValue s = Call("surface_create", {RValue::Real(4), RValue::Real(4)});
    ASSERT_EQ(s.kind, VALUE_REF);
    // The high half of the reference is the tag for surfaces and the low half the id, which is why
    // int32_t(s.v64) is used as the id below.
    EXPECT_EQ(uint64_t(s.v64) >> 32, 0x08000004u);
    EXPECT_EQ(Call("surface_get_width", {s}).real, 4.0);
    EXPECT_EQ(Call("surface_exists", {RValue::Real(double(int32_t(s.v64)))}).real, 1.0);  // a plain number too

    // One argument: the surface is its own depth target.
    EXPECT_EQ(Call("surface_set_target", {s}).real, 1.0);
    EXPECT_EQ(Call("surface_get_target_depth").real, double(int32_t(s.v64)));
    GR_D3D_Clear(0xFFFF0000u, 1.0f, 0, 1);  // opaque pure blue
    // The built-in refuses a surface that is a target, while GR_Surface_Free would pop the current
    // one and go on.
    Call("surface_free", {s});
    EXPECT_EQ(Reports().back(), "Surface in use via surface_set_target(). It can not be freed until it has been "
                                "removed from the surface stack.");
    EXPECT_EQ(Call("surface_exists", {s}).real, 1.0);
    EXPECT_EQ(Call("surface_reset_target").real, 1.0);
    // Blue is the third byte: 0xFF0000 is 16711680. The ext form adds the alpha byte, and
    // 0xFFFF0000 is 4294901760.
    EXPECT_EQ(Call("surface_getpixel", {s, RValue::Real(1), RValue::Real(1)}).real, 16711680.0);
    EXPECT_EQ(Call("surface_getpixel_ext", {s, RValue::Real(1), RValue::Real(1)}).real, 4294901760.0);

    const RValue other = Call("surface_create", {RValue::Real(4), RValue::Real(4)});
    // Slot 1 is set with no surface on the stack, so the target depth has never been given and
    // reads -1.
    EXPECT_EQ(Call("surface_set_target_ext", {RValue::Real(1), other}).real, 1.0);
    EXPECT_EQ(Call("surface_get_target_ext", {RValue::Real(1)}).real, double(int32_t(other.v64)));
    EXPECT_EQ(Call("surface_get_target_depth").real, -1.0);  // left unset
    // 8193 is one over the limit. The refusal sets no result, so the value is still undefined.
    EXPECT_EQ(Call("surface_resize", {s, RValue::Real(8193), RValue::Real(1)}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(Reports().back(), "Invalid surface dimensions");
    Call("surface_depth_disable", {RValue::Bool(true)});
    EXPECT_EQ(Call("surface_get_depth_disable").real, 1.0);
    // The free that was refused above now works, since s is off the stack.
    Call("surface_free", {s});
    EXPECT_EQ(Call("surface_exists", {s}).real, 0.0);
}

// A surface's textures are run-time texture pages: the built-ins answer
// their ids, freeing the surface releases them, and releasing every page
// at game end takes the surfaces with it.
// The in-place read answers what the three built-ins answer for a surface
// reference; any other value, or a replaced built-in, is left to them.
TEST_F(SurfaceBuiltins, SizeReadInPlaceAgreesWithTheBuiltins)
{
    // Surface_ReadSize takes the function indices in this order: exists, width, height.
    const int32_t builtins[3] = {Code_FunctionFindBuiltin("surface_exists"), Code_FunctionFindBuiltin("surface_get_width"),
                                 Code_FunctionFindBuiltin("surface_get_height")};
    const RValue s = Call("surface_create", {RValue::Real(6), RValue::Real(3)});
    const RValue freed = Call("surface_create", {RValue::Real(2), RValue::Real(2)});
    Call("surface_free", {freed});
    Call("surface_resize", {s, RValue::Real(5), RValue::Real(7)});
    // The freed reference is included because the in-place read must answer for it as well, with
    // exists false and the same sizes as the built-ins.
    for (const RValue& v : {s, freed}) {
        // -5 is an answer neither side gives, so a value that was never written would show.
        bool exists = false;
        int32_t w = -5, h = -5;
        ASSERT_TRUE(Surface_ReadSize(v, builtins, &exists, &w, &h));
        EXPECT_EQ(exists, Call("surface_exists", {v}).real != 0);
        EXPECT_EQ(w, Call("surface_get_width", {v}).real);
        EXPECT_EQ(h, Call("surface_get_height", {v}).real);
    }
    bool exists = false;
    int32_t w = -5, h = -5;
    // A plain number is accepted by surface_exists itself, but the in-place read declines it and
    // leaves it to the built-in.
    EXPECT_FALSE(Surface_ReadSize(RValue::Real(double(int32_t(s.v64))), builtins, &exists, &w, &h));
    EXPECT_FALSE(Surface_ReadSize(RValue::Undefined(), builtins, &exists, &w, &h));
    // The original routine is kept so that it can be put back for the tests that follow.
    const BuiltinRoutine own = Code_FunctionGetBuiltin(builtins[2])->routine;
    Function_Replace("surface_get_height", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(1); });
    // Replacing one of the three is enough for the read to decline, even though the other two are
    // unchanged.
    EXPECT_FALSE(Surface_ReadSize(s, builtins, &exists, &w, &h));
    Function_Replace("surface_get_height", own);
    // A declined read leaves its outputs as they were.
    EXPECT_EQ(w, -5);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SurfaceBuiltins, TexturesAreTexturePages)
{
    const RValue s = Call("surface_create", {RValue::Real(8), RValue::Real(4)});
    const int32_t id = int32_t(s.v64);
    const RValue colour = Call("surface_get_texture", {s});
    const RValue depth = Call("surface_get_texture_depth", {s});
    ASSERT_EQ(colour.kind, VALUE_INT64);
    ASSERT_EQ(depth.kind, VALUE_INT64);
    const TexturePage* page = Texture_GetPageIfInUse(int32_t(colour.v64));
    const TexturePage* depthPage = Texture_GetPageIfInUse(int32_t(depth.v64));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(depthPage, nullptr);
    EXPECT_EQ(page->texture, GR_Surface_GetDeviceTexture(id));
    // The link runs both ways: the page names the texture and the texture its page index.
    EXPECT_EQ(page->texture->pageIndex, int32_t(colour.v64));
    EXPECT_EQ(page->width, 8);
    EXPECT_EQ(page->fileIndex, -1);
    EXPECT_NE(depthPage->texture->flags & DEVICE_TEXTURE_DEPTH, 0u);
    EXPECT_DOUBLE_EQ(Texture_GetWidth(colour.v64), 1.0);
    EXPECT_EQ(Call("surface_get_texture", {RValue::Real(99)}).v64, -1);
    EXPECT_EQ(Call("surface_get_texture_depth", {RValue::Real(99)}).v64, -1);

    Call("surface_depth_disable", {RValue::Bool(true)});
    const RValue flat = Call("surface_create", {RValue::Real(4), RValue::Real(4)});
    // Without a depth texture there is no page to name, so the answer is the same -1 as for a
    // missing surface.
    EXPECT_EQ(Call("surface_get_texture_depth", {flat}).v64, -1);
    EXPECT_GE(Call("surface_get_texture", {flat}).v64, 0);

    const int live = GR_GetDeviceCounters().texturesLive;
    Call("surface_free", {s});
    EXPECT_EQ(Texture_GetPageIfInUse(int32_t(colour.v64)), nullptr);
    EXPECT_EQ(Texture_GetPageIfInUse(int32_t(depth.v64)), nullptr);
    // Two textures go, colour and depth, each with its page.
    EXPECT_EQ(GR_GetDeviceCounters().texturesLive, live - 2);

    // Game end: the pages go, and the surface table after them.
    Texture_FreeAll();
    EXPECT_TRUE(GR_Surface_Exists(int32_t(flat.v64))) << "the texture table leaves the surfaces alone";
    // Must come after the pages: the surface table still has its record once the textures are
    // freed, and this drops it.
    GR_Surface_ClearTable();
    EXPECT_FALSE(GR_Surface_Exists(int32_t(flat.v64)));
    // The third texture is the colour of flat, which was made without depth.
    EXPECT_EQ(GR_GetDeviceCounters().texturesLive, live - 3);
}

}  // namespace

// Buffers move whole surfaces: pixels written from a buffer read back into
// another; a range past the buffer's end or a missing surface does nothing.
TEST_F(Surfaces, BuffersWriteAndReadBackSurfacePixels)
{
    const int32_t id = GR_Surface_Create(4, 2, -1, 6);
    ASSERT_GE(id, 0);
    // 4 x 2 pixels of four bytes are 32 bytes. The pattern i * 7 + 1 runs from 1 to 218 without
    // wrapping, so the bytes are all different and non-zero, and a shifted or swapped row would
    // show.
    Buffer_Standard source(32, BUFFER_FIXED, 1);
    for (int32_t i = 0; i < 32; ++i)
        source.data[i] = uint8_t(i * 7 + 1);
    source.SetSurface(id, 1);  // 1 + 32 bytes is past the end: nothing written
    // Starts with a single byte, so reading the surface back has to grow it to 32. The 0 in the
    // first byte proves the refused write left the surface empty, since the pattern starts with 1.
    Buffer_Standard untouched(1, BUFFER_GROW, 1);
    untouched.GetSurface(id);
    ASSERT_EQ(untouched.usedSize, 32);
    EXPECT_EQ(untouched.data[0], 0);

    // The same write from offset 0 fits exactly.
    source.SetSurface(id, 0);
    Buffer_Standard read(1, BUFFER_GROW, 1);
    read.GetSurface(id);
    ASSERT_EQ(read.usedSize, 32);
    EXPECT_EQ(std::memcmp(read.data, source.data, 32), 0);

    Buffer_Standard none(1, BUFFER_GROW, 1);
    // No surface has the next id, so the buffer stays empty instead of being grown or filled with
    // zeros.
    none.GetSurface(id + 1);
    EXPECT_EQ(none.usedSize, 0);
    EXPECT_FALSE(none.GetSurfaceDepth(id + 1));
    EXPECT_FALSE(source.SetSurfaceDepth(id, 4));  // 4 + 32 bytes is past the end
    // The depth calls report success, unlike the colour calls above, so both the fitting and the
    // overlong offset can be checked directly.
    EXPECT_TRUE(source.SetSurfaceDepth(id, 0));
    Buffer_Standard depth(1, BUFFER_GROW, 1);
    EXPECT_TRUE(depth.GetSurfaceDepth(id));
    EXPECT_EQ(depth.usedSize, 32);  // 4 x 2 floats
}
