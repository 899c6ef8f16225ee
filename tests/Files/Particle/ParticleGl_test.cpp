// A few particles on the OpenGL device: the built-in square shape lights
// its pixels in the particle's colour, additive ones add, the system's
// alpha fades them.
#include "Files/Graphics/GlFixture.h"
#include "ParticleFixture.h"

#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Particle/Particle_Update.h"
#include "RunnerShapes.h"

namespace {

constexpr int kSize = 32;

// The camera maps room units one to one onto the 32 x 32 target, so a particle at (8, 8) is read
// back with Pixel(8, 8). The room is a member and outlives each test body.
struct ParticleGl : OffscreenGl {
    void SetUp() override
    {
        Open(kSize, true);
        Matrix44 view, projection;
        const float h = kSize / 2.0f;
        // The eye sits 16000 units before the plane z = 0, which lies inside the 1 to 32000 depth
        // range of the projection below.
        Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
        Matrix_BuildOrtho(&projection, kSize, -kSize, 1.0f, 32000.0f);
        GR_SetMatrix(GR_MATRIX_VIEW, view);
        GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
        LayerPools_Init();
        Room_SetCurrentPointer(&room);
        CreateRunnerShapeTextures();
    }
    void TearDown() override
    {
        ParticleSystem_DestroyAll();
        ParticleType_DestroyAll();
        Particle_Shutdown();
        room.ClearLayers();
        Room_SetCurrentPointer(nullptr);
        // The base tears down last, because the particle shutdown above still runs against the
        // open device.
        OffscreenGl::TearDown();
    }
    CRoom room;
};

TEST_F(ParticleGl, SquaresInTheirColours)
{
    Draw_ClearAlpha(0x000000, 0.0f);
    const int32_t system = ParticleSystem_Create(-1, true);
    const int32_t square = ParticleType_Create();
    ParticleType_SetShape(square, 2);
    // An 8 pixel square reaches 4 pixels either side of its centre: at (8, 8) it covers 4 to 12,
    // which leaves (0, 0) and (16, 24) black.
    ParticleType_SetSize(square, 0.125f, 0.125f, 0, 0);  // 8 x 8 pixels
    const int32_t glow = ParticleType_Create();
    ParticleType_SetShape(glow, 2);
    ParticleType_SetSize(glow, 0.125f, 0.125f, 0, 0);
    ParticleType_SetBlend(glow, true);
    // Colours hold red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
    ParticleSystem_CreateParticlesColour(system, 8, 8, square, 0x0000FF, 1);
    ParticleSystem_CreateParticlesColour(system, 24, 8, square, 0x00FF00, 1);
    ParticleSystem_CreateParticlesColour(system, 24, 8, glow, 0xFF0000, 1);  // adds blue
    ParticleSystem_Draw(ParticleSystem_Find(system), 0xFFFFFF, 1.0f);
    ExpectNear(Pixel(8, 8) & 0xFFFFFF, 0x0000FF, "red");
    ExpectNear(Pixel(24, 8) & 0xFFFFFF, 0xFFFF00, "green plus blue");
    EXPECT_EQ(Pixel(16, 24), 0u);
    EXPECT_EQ(Pixel(0, 0), 0u);

    // Half the system's alpha over black: half the colour.
    ParticleSystem_ClearParticles(system);
    ParticleSystem_SetColour(system, 0xFFFFFF, 0.5f);
    // No second clear is needed, since nothing has been drawn at (16, 24) so far. White at alpha
    // 0.5 gives 255 / 2 = 127.5 per channel, hence 128 with a tolerance of 2.
    ParticleSystem_CreateParticlesColour(system, 16, 24, square, 0xFFFFFF, 1);
    ParticleSystem_Draw(ParticleSystem_Find(system), 0xFFFFFF, 1.0f);
    const uint32_t p = Pixel(16, 24);
    // The shifts 0, 8 and 16 visit the three colour bytes and leave the alpha byte out.
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(int((p >> shift) & 0xFF), 128, 2) << std::hex << p;
}

}  // namespace
