// The render-state manager's dirty tracking and GPU state stack, and the
// frame glue's view area, cull rectangle, view from matrices, frustum and
// inverse. Headless.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Main.h"
#include "Shim/D3D11/D3D11_Null.h"

namespace {

// Checks how render and sampler values become dirty, how a flush hands them to the device state
// block and how the state stack saves and restores them, then the cull rectangle, view, frustum,
// inverse and screen size. The fixture begins each state test from flushed defaults and gathers
// console text in this one string, which tests compare and clear as they go. The FrameGlue tests
// have no fixture, so they put the global frame state back themselves at their end.
std::string s_debug;

// After Init and Flush the current values equal the applied ones, so a test starts with no dirty
// bits and can read every later bit as its own doing.
struct RenderStates : testing::Test {
    void SetUp() override
    {
        RenderState_ClearAll();
        RenderStateManager::Init();
        RenderStateManager::Flush();
        s_debug.clear();
        // The string has static storage, so the lambda can append to it without a capture. Only
        // text sent with flag 1 is kept.
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 1)
                s_debug += text;
        });
    }
    void TearDown() override
    {
        // Without this, text printed by later tests would still be appended to the string.
        Console_SetSink(nullptr);
        RenderState_ClearAll();
    }
};

TEST_F(RenderStates, DirtyBitsFollowTheAppliedValues)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)();
        // Expected dirty masks. A sampler bit is stage times ten plus kind: stage 3, kind 1 is bit
        // 31 and stage 4, kind 0 is bit 40. Eight stages of ten kinds need 80 bits, hence two
        // 64-bit words.
        uint64_t render, sampler0, sampler1;
    };
    const Case cases[] = {
        {"state 6 to 2 and back to 5",
         [] {
             // The first call sets bit 6, the second clears it, since 5 is the value already
             // applied. Dirtiness is a comparison with the applied value, not a record of writes.
             RenderStateManager::SetRenderState(6, 2);
             RenderStateManager::SetRenderState(6, 5);
         },
         0, 0, 0},
        {"state 6 to 2", [] { RenderStateManager::SetRenderState(6, 2); }, uint64_t(1) << 6, 0, 0},
        {"kind 1 of stage 3 set and reset, kind 0 of stage 4 set",
         [] {
             RenderStateManager::SetSamplerState(4, 0, 0);
             RenderStateManager::SetSamplerState(3, 1, 0);
             RenderStateManager::SetSamplerState(3, 1, 1);
         },
         0, uint64_t(1) << 40, 0},
        {"out of range is ignored",
         [] {
             // Each index is just past its range. Kind 10 of stage 0, if let through, would land
             // on bit 10, which belongs to stage 1, kind 0.
             RenderStateManager::SetRenderState(38, 7);
             RenderStateManager::SetSamplerState(8, 0, 7);
             RenderStateManager::SetSamplerState(0, 10, 7);
         },
         0, 0, 0},
    };
    for (const Case& c : cases) {
        // A case leaves its changes pending, so the defaults are loaded and flushed again before
        // the next one.
        RenderStateManager::Init();
        RenderStateManager::Flush();
        c.change();
        const RenderStateData& d = g_RenderStates;
        EXPECT_EQ(d.renderDirty, c.render) << c.what;
        // Bit 31 (stage 3, kind 1) is cleared again; bit 40 (stage 4, kind 0) stays.
        EXPECT_EQ(d.samplerDirty[0], c.sampler0) << c.what;
        EXPECT_EQ(d.samplerDirty[1], c.sampler1) << c.what;
        EXPECT_EQ(RenderStateManager::AnyDirty(), d.renderDirty != 0 || d.samplerDirty[0] != 0) << c.what;
    }
}

TEST_F(RenderStates, FlushHandsOnOnlyWhatChanged)
{
    RenderState_Init();
    RenderStateManager::SetRenderState(RS_CULLMODE, 2);
    RenderStateManager::SetSamplerState(7, SS_MAXANISO, 4);
    RenderState_Set(8, 99);  // the block's cull mode
    RenderStateManager::Flush();
    // The 99 was written straight into the block. The manager's cull mode is still dirty, so the
    // flush overwrites it with 2.
    EXPECT_EQ(g_DeviceStateBlock.cullMode, 2u);
    EXPECT_EQ(g_DeviceStateBlock.maxAnisotropy[7], 4u);
    EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(7, SS_MAXANISO), 4u);
    EXPECT_FALSE(RenderStateManager::AnyDirty());
    // A value equal to the current one costs nothing and dirties nothing.
    RenderStateManager::SetRenderState(RS_CULLMODE, 2);
    EXPECT_FALSE(RenderStateManager::AnyDirty());
    // ApplyAllStates hands everything on again.
    RenderState_Set(6, 0);  // the block's source blend
    // The manager still holds 5 as applied, so a plain flush would leave the 0 in the block. This
    // call hands over the values whether dirty or not.
    RenderStateManager::ApplyAllStates();
    EXPECT_EQ(g_DeviceStateBlock.srcBlend, 5u);
    EXPECT_EQ(g_DeviceStateBlock.maxMip[0], 16.0f);
}

TEST_F(RenderStates, TheStackHoldsThirtyOneLevels)
{
    // Each level saves its own number as the stencil reference, so a later read shows which slot
    // it came from.
    for (uint32_t level = 0; level < 31; ++level) {
        RenderStateManager::SetRenderState(RS_STENCILREF, level);
        RenderStateManager::SaveStates();
    }
    EXPECT_EQ(RenderStateManager_SavedDepth(), 31);
    EXPECT_EQ(s_debug, "");
    RenderStateManager::SetRenderState(RS_STENCILREF, 100);
    // The 32nd save is refused: it prints the message, the depth stays at 31, and the 100 is not
    // stored, so the top still reads 30.
    RenderStateManager::SaveStates();
    EXPECT_EQ(s_debug, "GPU state stack has run out of space\n");
    EXPECT_EQ(RenderStateManager_SavedDepth(), 31);
    EXPECT_EQ(RenderStateManager::PeekPrevState(RS_STENCILREF), 30u);
    EXPECT_EQ(RenderStateManager::PeekPrevState(38), 0u);
    RenderStateManager::RestoreStates(false);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_STENCILREF), 30u);  // the 31st level
    // Thirty levels are left. The last one popped is the first one saved, whose reference was 0.
    while (RenderStateManager_SavedDepth() > 0)
        RenderStateManager::RestoreStates(false);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_STENCILREF), 0u);
    s_debug.clear();
    RenderStateManager::SetRenderState(RS_STENCILREF, 55);
    // A restore on an empty stack reports the error and still loads slot 0, so the 55 is lost and
    // the depth does not go below 0.
    RenderStateManager::RestoreStates(false);
    EXPECT_EQ(s_debug, "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_STENCILREF), 0u);  // slot 0 again
    EXPECT_EQ(RenderStateManager_SavedDepth(), 0);
    s_debug.clear();
    EXPECT_EQ(RenderStateManager::PeekPrevState(1), 0u);
    EXPECT_EQ(s_debug, "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
}

TEST_F(RenderStates, StackTexturesAreForgottenAndRestored)
{
    DeviceTexture a, b;
    RenderStateManager::SetStageTexture(2, &a);
    RenderStateManager::SaveStates();
    RenderStateManager::SetStageTexture(2, &b);
    RenderStateManager::SaveStates();
    // The first saved level holds a, the second b. Forgetting a turns its stack entry into null,
    // so a restore cannot bring back a pointer to a freed texture, while b is untouched.
    RenderStateManager::ForgetTexture(&a);
    RenderStateManager::RestoreStates(true);
    EXPECT_EQ(RenderStateManager::GetStageTexture(2), &b);
    RenderStateManager::RestoreStates(true);
    EXPECT_EQ(RenderStateManager::GetStageTexture(2), nullptr);  // a was freed
}

TEST_F(RenderStates, WriteStatesWritesThirtySevenWordsAndTheSettersMapModes)
{
    // One word more than the 37 expected, filled with a pattern, so a write past the end shows.
    uint8_t bytes[37 * 4 + 4];
    std::memset(bytes, 0xAB, sizeof bytes);
    EXPECT_EQ(RenderStateManager::WriteStates(bytes), 37);
    // Without a buffer the count is still returned, so a caller can ask for the size first.
    EXPECT_EQ(RenderStateManager::WriteStates(nullptr), 37);
    EXPECT_EQ(bytes[37 * 4], 0xAB);  // nothing past the 37 words
    uint32_t first = 0;
    // The words start with state 1, so state n is at word n - 1.
    std::memcpy(&first, bytes + 5 * 4, 4);  // state 6
    EXPECT_EQ(first, 5u);

    // Source and destination factors for blend modes 0 to 4. The setter must write the same pair
    // to states 6 and 7 and to states 34 and 35.
    const uint32_t expected[][2] = {{5, 6}, {5, 2}, {5, 4}, {1, 4}, {5, 6}};
    for (int mode = 0; mode < 5; ++mode) {
        GR_SetBlendMode(mode);
        EXPECT_EQ(RenderStateManager::GetRenderState(6), expected[mode][0]) << mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(7), expected[mode][1]) << mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(34), expected[mode][0]) << mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(35), expected[mode][1]) << mode;
    }
    GR_SetTextureInterpolation(false);
    EXPECT_FALSE(GR_GetTextureInterpolation());
    // Stage 7 is the last one, so the setter has to reach beyond stage 0.
    EXPECT_EQ(RenderStateManager::GetSamplerState(7, SS_MINFILTER), 0u);
    GR_SetTextureInterpolation(true);
    EXPECT_TRUE(GR_GetTextureInterpolation());
}

// ---- Frame glue ----

void ExpectCull(float l, float t, float r, float b)
{
    const GRCullRect c = GR_GetCullRect();
    EXPECT_NEAR(c.left, l, 1e-3f);
    EXPECT_NEAR(c.top, t, 1e-3f);
    EXPECT_NEAR(c.right, r, 1e-3f);
    EXPECT_NEAR(c.bottom, b, 1e-3f);
}

TEST(FrameGlue, CullRectangleAndViewFromMatrices)
{
    // The centre is (50, 25). A quarter turn swaps the half sizes 50 and 25, giving x from 25 to
    // 75 and y from -25 to 75.
    GR_UpdateCullRect(0, 0, 100, 50, 90);
    ExpectCull(25, -25, 75, 75);
    // Without a turn the rectangle is the area widened by 0.999 on each side: 10 to 110 becomes
    // 9.001 to 110.999.
    GR_UpdateCullRect(10, 20, 100, 50, 0);
    ExpectCull(9.001f, 19.001f, 110.999f, 70.999f);

    struct Case {
        float x, y, w, h, angle;
    };
    // The view area's projection has a negated height (y grows downwards),
    // so the derived up direction points to -y: an area at angle a comes
    // back at 180 - a (worked by hand for 0, 30 and 90), with its position
    // and size unchanged.
    const Case cases[] = {{0, 0, 640, 480, 0}, {100, 50, 320, 240, 0}, {40, 30, 200, 100, 90}, {10, 20, 300, 100, 30}};
    for (const Case& c : cases) {
        GR_SetViewArea(c.x, c.y, c.w, c.h, c.angle);
        const Matrix44 view = GR_GetMatrix(GR_MATRIX_VIEW), projection = GR_GetMatrix(GR_MATRIX_PROJECTION);
        // Overwrites the stored area, so the values checked below can only come from the two
        // matrices.
        GR_SetViewArea(0, 0, 1, 1, 0);
        GR_SetViewFromMatrices(view, projection, nullptr, nullptr);
        const GRViewArea a = GR_GetViewArea();
        EXPECT_NEAR(a.x, c.x, 1e-2f) << c.angle;
        EXPECT_NEAR(a.y, c.y, 1e-2f) << c.angle;
        EXPECT_NEAR(a.width, c.w, 1e-2f) << c.angle;
        EXPECT_NEAR(a.height, c.h, 1e-2f) << c.angle;
        // 540 - a is 180 - a plus a full turn, which keeps fmod's argument positive: 30 gives 510,
        // then 150.
        EXPECT_NEAR(std::fmod(a.angle + 360.0f, 360.0f), std::fmod(540.0f - c.angle, 360.0f), 1e-2f) << c.angle;
    }

    // A perspective projection gives the room's size, 1 x 1 without a room.
    Matrix44 identity, perspective;
    Matrix_BuildIdentity(&identity);
    Matrix_BuildIdentity(&perspective);
    // With m[11] at 1 and m[15] at 0, w becomes z instead of 1, which makes the projection a
    // perspective one.
    perspective.m[11] = 1.0f;
    perspective.m[15] = 0.0f;
    CRoom* previous = g_pCurrentRoom;
    Room_SetCurrentPointer(nullptr);
    GR_SetViewFromMatrices(identity, perspective, nullptr, nullptr);
    EXPECT_FLOAT_EQ(GR_GetViewArea().width, 1.0f);
    EXPECT_FLOAT_EQ(GR_GetViewArea().height, 1.0f);
    CRoom room;
    room.width = 1366;
    room.height = 768;
    Room_SetCurrentPointer(&room);
    GR_SetViewFromMatrices(identity, perspective, nullptr, nullptr);
    EXPECT_FLOAT_EQ(GR_GetViewArea().width, 1366.0f);
    EXPECT_FLOAT_EQ(GR_GetViewArea().height, 768.0f);
    // The room is a local, so the global pointer must be put back before it goes out of scope.
    Room_SetCurrentPointer(previous);
    GR_Frame_ResetState();
}

TEST(FrameGlue, FrustumPlanesHaveUnitNormalsAndInverseRefusesSingular)
{
    GR_SetViewArea(0, 0, 640, 480, 30);
    const GRFrustum& f = GR_GetFrustum();
    for (const auto& p : f.planes)
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-5f);

    Matrix44 m;
    Matrix_BuildIdentity(&m);
    m.m[0] = 2;
    m.m[13] = 5;
    // The inverse is computed in place, so the original stays in m for the product. In that
    // product, indices divisible by 5 are the diagonal.
    Matrix44 inv = m;
    ASSERT_TRUE(Matrix_Inverse(&inv));
    Matrix44 product;
    Matrix_Multiply(&product, m, inv);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6f);

    Matrix44 singular = m;
    for (int c = 0; c < 4; ++c)
        singular.m[4 + c] = 0.0f;  // a zero row
    // A refused inverse must leave its argument as it was, byte for byte.
    const Matrix44 before = singular;
    EXPECT_FALSE(Matrix_Inverse(&singular));
    EXPECT_EQ(std::memcmp(&before, &singular, sizeof before), 0);
    GR_Frame_ResetState();
}

TEST(FrameGlue, ScreenSizeOfTheCurrentSizeChangesNothing)
{
    ShimD3D11_ForceBackend("null");
    ShimD3D11Null_Reset();
    ASSERT_TRUE(GR_Init(nullptr, 320, 200, 0));
    GR_SetScreenSize(160, 100);
    EXPECT_EQ(GR_GetViewport().width, 160);
    // Taking the calls also empties the log, so the next check sees only what the repeated size
    // causes.
    ShimD3D11Null_TakeCalls();
    GR_SetScreenSize(160, 100);
    EXPECT_TRUE(ShimD3D11Null_TakeCalls().empty());
    GR_SetScreenSize(4000, 4000);  // clamped to the back buffer
    int32_t w = 0, h = 0;
    GR_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    const std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    // Guards the index below: size() - 2 would wrap around on a shorter log.
    ASSERT_GE(calls.size(), 2u);
    // The scissor follows the viewport.
    EXPECT_EQ(calls[calls.size() - 2], "RSSetViewports 0,0 320x200");
    EXPECT_EQ(calls.back(), "RSSetScissorRects 0,0 320x200");
    GR_Shutdown();
    GR_Display_ResetState();
    GR_Frame_ResetState();
    ShimD3D11_ForceBackend(nullptr);
}

}  // namespace
