// Drawing on the recording device: the six vertices of a built-in shape,
// truncated centres, draw order, additive blending restored, and what is
// not drawn.
#include "Files/Graphics/DeviceFixture.h"
#include "ParticleFixture.h"

#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Particle/Particle_Update.h"
#include "RunnerShapes.h"

#include <cstring>
#include <vector>

namespace {

// Draws particles on a recording device and compares the vertices that come out. Each test puts
// particles into the fixture's one system with Add, calls Draw and reads the result back with
// Drawn, which also empties the device's list, so a later call sees just what was drawn after it.
// SetUp flushes and takes whatever is already pending for the same reason. TearDown releases the
// particle data before the room and the device.
struct ParticleDraw : NullDevice {
    void SetUp() override
    {
        NullDevice::SetUp();
        LayerPools_Init();
        Room_SetCurrentPointer(&room);
        Random_SeedShort(99);
        CreateRunnerShapeTextures();
        VertexBuilder_Flush();
        Take();
        system = ParticleSystem_Create(-1, true);
        type = ParticleType_Create();
        emitter = ParticleEmitter_Create(system);
    }
    void TearDown() override
    {
        ParticleSystem_DestroyAll();
        ParticleType_DestroyAll();
        Particle_Shutdown();
        room.ClearLayers();
        Room_SetCurrentPointer(nullptr);
        NullDevice::TearDown();
    }
    // Every vertex drawn since the last call.
    std::vector<VertexTextured> Drawn()
    {
        VertexBuilder_Flush();
        std::vector<VertexTextured> out;
        for (const ShimNullDraw& d : ShimD3D11Null_TakeDraws()) {
            // Draws with another stride hold another vertex layout, and their bytes would be
            // misread as VertexTextured.
            if (d.stride != 24)
                continue;
            const size_t n = d.bytes.size() / 24;
            const size_t at = out.size();
            out.resize(at + n);
            std::memcpy(&out[at], d.bytes.data(), n * 24);
        }
        return out;
    }
    // A negative t selects the fixture's own type, so a call without a type and one with a special
    // type share this helper.
    void Add(float x, float y, int32_t t = -1, int32_t colour = 0xFFFFFF)
    {
        ParticleSystem_CreateParticlesColour(system, x, y, t < 0 ? type : t, colour, 1);
    }
    void Draw() { ParticleSystem_Draw(ParticleSystem_Find(system), 0xFFFFFF, 1.0f); }
    CRoom room;
    int32_t system = -1, type = -1, emitter = -1;
};

TEST_F(ParticleDraw, BuiltInShapeIsSixVerticesWithCornerColours)
{
    ParticleType_SetShape(type, 1);
    ParticleType_SetSize(type, 0.5f, 0.5f, 0, 0);
    // x 10.7 truncates to 10 and the half width is 16, which gives -6 to 26. Rounding y down
    // instead would give -1 and move the shape to -17 and 15.
    Add(10.7f, -0.5f, -1, 0x204080);
    ParticleSystem_SetColour(system, 0xFFFFFF, 0.5f);
    Graphics_API_SetDepth(3.0f);
    Draw();
    const std::vector<VertexTextured> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // Centre (10, 0): -0.5 truncates toward zero.
    const float want[6][4] = {{0, 0, -6, -16}, {1, 0, 26, -16}, {1, 1, 26, 16},
                              {1, 1, 26, 16},  {0, 1, -6, 16},  {0, 0, -6, -16}};
    const CornerColours cc = Draw_GetCornerColours(0x204080, 0.5f);
    // The triangles 0-1-2 and 2-3-0 share corners 0 and 2, so four colours cover six vertices.
    const int32_t corner[6] = {0, 1, 2, 2, 3, 0};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].u, want[i][0]) << i;
        EXPECT_EQ(v[i].v, want[i][1]) << i;
        EXPECT_EQ(v[i].x, want[i][2]) << i;
        EXPECT_EQ(v[i].y, want[i][3]) << i;
        EXPECT_EQ(v[i].z, 3.0f);
        EXPECT_EQ(v[i].colour, cc.c[corner[i]]) << i;
    }
    // The depth is global state that outlives the test, so it is set back.
    Graphics_API_SetDepth(0.0f);
}

TEST_F(ParticleDraw, DrawOrderFollowsOldToNew)
{
    Add(0, 0);
    Add(100, 0);
    Draw();
    std::vector<VertexTextured> v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    // A particle takes six vertices, so v[0] and v[6] open the first and the second one drawn.
    EXPECT_LT(v[0].x, v[6].x);
    ParticleSystem_SetDrawOrder(system, false);
    Draw();
    v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_GT(v[0].x, v[6].x);  // the newest first
}

TEST_F(ParticleDraw, AdditiveThenNormalRestoresTheBlendStates)
{
    const int32_t states[4] = {6, 7, 34, 35};
    uint32_t before[4];
    for (int32_t i = 0; i < 4; ++i)
        before[i] = RenderStateManager::GetRenderState(states[i]);
    const int32_t glow = ParticleType_Create();
    ParticleType_SetBlend(glow, true);
    Add(0, 0, glow);
    Add(0, 0);
    Add(0, 0, glow);  // the last one additive: restored at the end
    Draw();
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(RenderStateManager::GetRenderState(states[i]), before[i]) << states[i];
    // Three batches: the state changes split them.
    VertexBuilder_Flush();
    // Drawn would join the batches into one list and lose their number, so the draws are counted
    // directly.
    EXPECT_EQ(ShimD3D11Null_TakeDraws().size(), 3u);
}

TEST_F(ParticleDraw, WhatIsNotDrawn)
{
    struct Case {
        int32_t shape, sprite;
        bool destroyType;
    };
    const Case cases[] = {{14, -1, false}, {-1, -1, false}, {1, -1, true}, {1, 4000, false}};
    for (const Case& c : cases) {
        const int32_t t = ParticleType_Create();
        ParticleType_SetShape(t, c.shape);
        ParticleType_SetSprite(t, c.sprite, false, false, false);
        // The particle is made while its type exists, so the third case draws a live particle
        // whose type is gone.
        Add(0, 0, t);
        if (c.destroyType)
            ParticleType_Destroy(t);
        ParticleEmitter_Enable(system, emitter, true);
        Draw();
        // A missing sprite falls back to the shape (1): drawn.
        EXPECT_EQ(Drawn().size(), c.sprite >= 0 ? 6u : 0u) << c.shape;
        ParticleSystem_ClearParticles(system);
    }
    // A disabled emitter draws nothing.
    Add(0, 0);
    // Disabled after Add, not before: points created while the only emitter is disabled go to a
    // new, enabled one and would be drawn.
    ParticleEmitter_Enable(system, emitter, false);
    Draw();
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(ParticleDraw, EveryShapeHasARunnerImageTexture)
{
    for (int32_t s = 0; s < 14; ++s)
        EXPECT_NE(Particle_ShapeTexture(s), nullptr) << s;
    EXPECT_EQ(Particle_ShapeTexture(14), nullptr);
}

}  // namespace
