// A writer-built game's room whose asset layer holds a particle element of
// a PSYS asset: room start makes its system, the frame's update steps it and
// the layer pass draws its particles through the system's matrix.
#include "DataWriter.h"
#include "Files/Graphics/DeviceFixture.h"
#include "ParticleFixture.h"

#include "Files/Base/Base_ImageRead.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Particle/Particle_Load.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_RoomChange.h"
#include "RunnerShapes.h"

#include <cstring>
#include <vector>

namespace {

using W = DataWriter;

// Takes a particle asset from a written game file to vertices on the recording device. The test
// loads the emitter, system and room chunks in that order, because each refers to the one before
// by position, then starts the room, updates once and draws its layers. Rooms, assets and particle
// systems sit in global tables, so SetUp empties them and TearDown ends the room before freeing
// what it uses.
struct ParticleFrame : NullDevice {
    void SetUp() override
    {
        NullDevice::SetUp();
        // Error texts are collected in one string, which the assertions print when a load fails.
        Error_SetHook([](const char* text) { ParticleErrors() += text; });
        ParticleErrors().clear();
        Room_FreeDefinitionTable();
        Room_ClearTable();
        CameraManager_Reset();
        Object_ResetDeferred();
        Room_ElementRemovals().Clear();
        LayerPools_Init();
        Particle_ResetAll();
        CreateRunnerShapeTextures();
    }
    void TearDown() override
    {
        Run_RoomEnd(true);
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        Room_FreeDefinitionTable();
        Room_ClearNames();
        ParticleSystem_DestroyAll();
        ParticleAssets_FreeAll();
        Particle_Shutdown();
        // The image is unset here while its bytes still exist; the vector itself goes later, with
        // the fixture.
        WAD_SetImage(nullptr, 0);
        Object_ResetDeferred();
        Room_ElementRemovals().Clear();
        Error_SetHook(nullptr);
        NullDevice::TearDown();
    }
    // A member and not a local of the test, so the bytes are still there while TearDown ends the
    // room.
    std::vector<uint8_t> image;
};

TEST_F(ParticleFrame, AnAssetElementOfARoomUpdatesAndDraws)
{
    W w;
    W::ParticleEmitterEntry stream;
    stream.name = "pe_stream";
    stream.number = 2;
    stream.shape = 2;
    // Equal bounds leave nothing to chance in the size.
    stream.sizeXMin = stream.sizeXMax = stream.sizeYMin = stream.sizeYMax = 0.25f;
    stream.centreX = 10;
    stream.centreY = 20;
    w.WritePSEM({stream});
    W::ParticleSystemEntry sys;
    sys.name = "ps_room";
    // Positions in the PSEM list, not type or emitter handles.
    sys.emitters = {0};
    w.WritePSYS({sys});
    W::RoomEntry room;
    room.name = "rm_particles";
    W::RoomLayer assets;
    assets.name = "Assets";
    assets.id = 7;
    assets.type = 3;
    assets.depth = 10;
    // systemId, asset, x, y, xscale, yscale, colour, angle
    assets.assets[3] = {{"ps", {0x900010u, 0, 100, 50, W::FloatWord(1.0f), W::FloatWord(1.0f), 0xFFFFFFFFu, 0}, ""}};
    room.layers = {assets};
    w.WriteROOM({room});
    image = w.Finish();
    WAD_SetImage(image.data(), image.size());
    for (const char* tag : {"PSEM", "PSYS"}) {
        const uint8_t* body;
        uint32_t length;
        ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), tag, &body, &length));
        // The third letter tells the tags apart: E in PSEM, Y in PSYS.
        ASSERT_TRUE(tag[2] == 'E' ? Particle_LoadPSEMChunk(body, length, image.data(), image.size())
                                  : Particle_LoadPSYSChunk(body, length, image.data(), image.size()));
    }
    const uint8_t* body;
    uint32_t length;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "ROOM", &body, &length));
    ASSERT_TRUE(Room_LoadChunk(body, length, image.data(), image.size(), 14, 60.0f)) << ParticleErrors();
    const int32_t order[] = {0};
    RoomOrder_Load(order, 1);
    Run_RoomStart(0, true);

    // Room start makes the system under the id written in the element, so it can be found without
    // asking the element for a handle.
    CParticleSystem* s = ParticleSystem_Find(0x900010);
    ASSERT_NE(s, nullptr) << ParticleErrors();
    EXPECT_EQ(s->depth, 10.0f);
    // One update of a stream of 2 makes exactly two particles.
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_CountParticles(0x900010), 2);
    // The element's position moves the particles: (10, 20) lands at (110, 70).
    EXPECT_FLOAT_EQ(s->matrix[12], 100.0f);
    EXPECT_FLOAT_EQ(s->matrix[13], 50.0f);

    // Empties the builder and the device first, so the vertices counted below come from the layer
    // pass.
    VertexBuilder_Flush();
    Take();
    // The rectangle reaches well past (110, 70), so culling cannot hide the particles.
    Draw_Layers(GRCullRect{-1000, -1000, 1000, 1000}, 3);
    VertexBuilder_Flush();
    size_t vertices = 0;
    for (const ShimNullDraw& d : ShimD3D11Null_TakeDraws())
        if (d.stride == 24)
            vertices += d.count;
    // Two particles of six vertices each.
    EXPECT_EQ(vertices, 12u);
}

}  // namespace
