// The physics debug drawing on the engine's host and the recording device:
// the transform's two lines in their colours, the draw colour put back, and
// a channel of 1.0 drawn as 255.
#include "Files/Graphics/DeviceFixture.h"

#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Physics/Physics_Debug.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Run/Run_Physics.h"
#include "Shim/LiquidFun/LiquidFun.h"

#include <cstring>
#include <vector>

namespace {

struct PhysicsDebugDraw : NullDevice {
    void SetUp() override
    {
        NullDevice::SetUp();
        Run_InstallPhysicsHost();
        Graphics_API_SetPrimitiveOffsets(0.0f, 0.0f);
        Draw_SetAlpha(1.0f);
        world.Init(0.1f, 60);
        b2BodyDef def;
        def.position.Set(1.0f, 2.0f);
        world.m_pWorld->CreateBody(&def);
    }
    void TearDown() override
    {
        world.DestroyAll();
        Physics_SetHost(Physics_DefaultHost());
        Draw_SetColour(0xFFFFFF);
        NullDevice::TearDown();
    }
    // The last reservation's vertices as (x, y, colour).
    struct V {
        float x, y;
        uint32_t colour;
    };
    static std::vector<V> Last()
    {
        int32_t count = 0;
        const auto* bytes = static_cast<const uint8_t*>(GR_GetLastVertices(&count));
        std::vector<V> out;
        for (int32_t i = 0; i < count; ++i) {
            VertexPositionColour p;
            std::memcpy(&p, bytes + sizeof p * size_t(i), sizeof p);
            out.push_back({p.x, p.y, p.colour});
        }
        return out;
    }
    CPhysicsWorld world;
};

TEST_F(PhysicsDebugDraw, TransformLinesColoursAndTheSavedColour)
{
    Draw_SetColour(0x123456);
    const uint32_t saved = Draw_GetColour();
    const GRDeviceCounters before = GR_GetDeviceCounters();
    world.DrawDebug(4);  // centres of mass
    EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated - before.verticesAllocated, 4);
    EXPECT_EQ(GR_GetDeviceCounters().lastPrimitive, PRIMITIVE_LINELIST);
    const std::vector<V> y = Last();
    ASSERT_EQ(y.size(), 2u);
    // The y axis, 0.4 m long, in 0xFF0000 (blue in the engine's order).
    EXPECT_FLOAT_EQ(y[0].x, 10.0f);
    EXPECT_FLOAT_EQ(y[0].y, 20.0f);
    EXPECT_FLOAT_EQ(y[1].x, 10.0f);
    EXPECT_FLOAT_EQ(y[1].y, 24.0f);
    EXPECT_EQ(y[0].colour, 0xFFFF0000u);
    EXPECT_EQ(Draw_GetColour(), saved) << "put back";

    for (uint32_t flags : {16u, 32u}) {
        const GRDeviceCounters quiet = GR_GetDeviceCounters();
        world.DrawDebug(flags);
        EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated, quiet.verticesAllocated) << flags;
    }

    // White stays white.
    world.debugRender->DrawSegment(b2Vec2(0, 0), b2Vec2(1, 0), b2Color(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(Last()[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(Draw_GetColour(), saved);
}

}  // namespace
