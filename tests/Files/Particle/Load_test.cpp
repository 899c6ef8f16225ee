// The PSEM and PSYS readers on writer-built files, systems made from their
// assets, and the entries they refuse.
#include "ParticleFixture.h"

#include "DataWriter.h"
#include "Files/Particle/Particle_Load.h"
#include "Files/Particle/Particle_Update.h"

#include <vector>

namespace {

// Reads written PSEM and PSYS chunks and checks the assets they give, the systems made from those
// assets and the entries that are refused. Load turns the writer's content into an image and runs
// the emitter reader before the system reader, since a system names its emitters by their position
// in the first list. The tests then look at the assets directly, or create a system and update it
// to see when its particles appear.
struct ParticleLoad : ParticleRoom {
    bool Load(DataWriter& w)
    {
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        // Stays true when a chunk is absent, so a file with neither chunk counts as loaded.
        bool ok = true;
        if (DataWriter_FindChunk(image.data(), image.size(), "PSEM", &body, &length))
            ok = Particle_LoadPSEMChunk(body, length, image.data(), image.size());
        // After a failed PSEM the PSYS is not read, so the error text names the chunk that failed
        // first.
        if (ok && DataWriter_FindChunk(image.data(), image.size(), "PSYS", &body, &length))
            ok = Particle_LoadPSYSChunk(body, length, image.data(), image.size());
        return ok;
    }
    std::vector<uint8_t> image;
};

// Mode 0 streams the number on each update; mode 1 bursts it once, after the delay if there is
// one.
DataWriter::ParticleEmitterEntry Entry(const char* name, int32_t mode, float number)
{
    DataWriter::ParticleEmitterEntry e;
    e.name = name;
    e.mode = mode;
    e.number = number;
    return e;
}

TEST_F(ParticleLoad, EntriesKeepTheirPositionsAndInstancesPairThemReversed)
{
    // This type takes a slot before the load, so a type's handle differs from its entry's position
    // and a mix-up of the two would show.
    const int32_t before = ParticleType_Create();  // the types made take the next free slots
    DataWriter w;
    DataWriter::ParticleEmitterEntry first = Entry("first", 1, 4);
    first.centreX = 50;
    first.centreY = 60;
    // The top byte is the alpha: 0x80 is 128, which becomes 128/255 in alpha1.
    first.colours[0] = 0x80FF0000u;
    // Lives and frames are cut to whole numbers, not rounded: 7.9 becomes 7, 9.2 becomes 9 and 2.7
    // becomes 2.
    first.lifeMin = 7.9f;
    first.lifeMax = 9.2f;
    first.frame = 2.7f;
    first.speedMin = 1.5f;
    first.gravityDirection = 45;
    first.stepType = 3;
    first.stepNumber = -2;
    DataWriter::ParticleEmitterEntry last = Entry("", 1, 2);
    // The region is laid around the centre, here 0: a width of 20 starts at -10 and a height of 10
    // ends at 5.
    last.width = 20;
    last.height = 10;
    last.delayMin = last.delayMax = 2;
    DataWriter::ParticleEmitterEntry empty;
    // A missing entry still takes up position 1, so the last emitter remains entry 2.
    empty.missing = true;
    w.WritePSEM({first, empty, last});
    DataWriter::ParticleSystemEntry sys;
    sys.name = "ps_sparks";
    sys.xOrigin = 5;
    sys.yOrigin = -6;
    // Draw order 1 means newest first, so the system made from it has oldToNew false.
    sys.drawOrder = 1;
    sys.emitters = {0, 1, 2};
    DataWriter::ParticleSystemEntry none;
    none.missing = true;
    w.WritePSYS({none, sys});
    ASSERT_TRUE(Load(w)) << ParticleErrors();

    ASSERT_EQ(ParticleEmitterAsset_Count(), 3);
    EXPECT_EQ(ParticleEmitterAsset_Get(1), nullptr);
    const ParticleEmitter* a = ParticleEmitterAsset_Get(0);
    const ParticleEmitter* c = ParticleEmitterAsset_Get(2);
    EXPECT_STREQ(a->name, "first");
    EXPECT_STREQ(c->name, "");
    EXPECT_EQ(a->type, before + 1);
    EXPECT_EQ(c->type, before + 2);  // the next free slot, not the entry's position
    EXPECT_EQ(a->xMin, 50.0f);
    EXPECT_EQ(c->xMin, -10.0f);
    EXPECT_EQ(c->yMax, 5.0f);
    const ParticleType* t = ParticleType_Get(a->type);
    EXPECT_EQ(t->colourMode, 2);
    EXPECT_EQ(uint32_t(t->colourParams[0]), 0x80FF0000u);
    EXPECT_NEAR(t->alpha1, 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(t->alpha2, 1.0f);
    EXPECT_EQ(t->lifeMin, 7);
    EXPECT_EQ(t->lifeMax, 9);
    EXPECT_EQ(t->frame, 2);
    EXPECT_EQ(t->speedMin, 1.5f);
    EXPECT_EQ(t->gravityDirection, 45.0f);
    EXPECT_EQ(t->stepType, 3);
    EXPECT_EQ(t->stepNumber, -2);

    ASSERT_EQ(ParticleSystemAsset_Count(), 2);
    EXPECT_EQ(ParticleSystemAsset_Get(0), nullptr);
    const ParticleSystemAsset* asset = ParticleSystemAsset_Get(1);
    EXPECT_STREQ(asset->name, "ps_sparks");
    EXPECT_EQ(asset->index, 1);
    EXPECT_EQ(asset->drawOrder, 1);

    // The emitter list 0, 1, 2 is walked from its end: entry 2 lands in slot 0, entry 1 has no
    // data, and entry 0 lands in slot 1.
    const int32_t s = ParticleSystem_CreateFromAsset(1, -1, true, nullptr, -1);
    ASSERT_GE(s, 0);
    const CParticleSystem* ps = ParticleSystem_Find(s);
    EXPECT_FALSE(ps->oldToNew);
    EXPECT_EQ(ps->xOrigin, 5.0f);
    ASSERT_EQ(ps->emitterSlots, 2);  // the empty template is skipped
    EXPECT_STREQ(ps->emitters[0].name, "");  // entry 2 first
    EXPECT_STREQ(ps->emitters[1].name, "first");
    // The burst without delay went off at creation; the one with a delay of
    // two frames on the second update.
    EXPECT_EQ(ps->emitters[1].count, 4);
    EXPECT_EQ(ps->emitters[0].count, 0);
    ParticleSystem_Update(s);
    // The first update leaves one of the two frames of delay, so nothing is emitted yet.
    EXPECT_EQ(ParticleSystem_Find(s)->emitters[0].count, 0);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_Find(s)->emitters[0].count, 2);
    // Width and height 0 emit at the centre (the first one's particles
    // moved since at speed 1.5 along direction 0: y stays).
    EXPECT_EQ(ParticleSystem_Find(s)->emitters[1].particles[0].y, 60.0f);
}

TEST_F(ParticleLoad, BadEntriesFailTheLoadNamingTheChunk)
{
    struct Case {
        const char* what;
        int32_t position;   // a PSYS emitter position
        // Wider than the 32-bit field, so -1 can mean no override while any 32-bit pattern can
        // still be written.
        int64_t count;      // a PSYS emitter count override
        bool cutPsem;       // the PSEM body cut short
    };
    // The file holds one emitter, so positions 5 and -1 are both outside the list. The count
    // 0x40000000 is positive, but times four bytes it is 2 to the power 32, which wraps to 0 in
    // 32-bit arithmetic.
    const Case cases[] = {
        {"emitter position", 5, -1, false},
        {"emitter position", -1, -1, false},
        {"emitter count", 0, 0xFFFFFFFDll, false},  // -3
        {"emitter count", 0, 0x40000000, false},
        {"entries need more", 0, -1, true},
    };
    for (const Case& c : cases) {
        ParticleErrors().clear();
        // Assets of an earlier case would spoil the count of 0 checked at the end.
        ParticleAssets_FreeAll();
        DataWriter w;
        if (c.cutPsem) {
            w.BeginChunk("PSEM");
            w.U32(1);
            w.U32(50);  // 50 entries in an 8-byte body
            w.EndChunk();
        } else {
            w.WritePSEM({Entry("a", 0, 1)});
            DataWriter::ParticleSystemEntry sys;
            sys.emitters = {c.position};
            sys.emitterCountOverride = c.count;
            w.WritePSYS({sys});
        }
        EXPECT_FALSE(Load(w)) << c.what;
        EXPECT_NE(ParticleErrors().find(c.cutPsem ? "PSEM" : "PSYS"), std::string::npos) << ParticleErrors();
        // The case's label is also the words looked for, so the entry must be refused for the
        // expected reason.
        EXPECT_NE(ParticleErrors().find(c.what), std::string::npos) << ParticleErrors();
        // A refused file leaves no system asset behind.
        EXPECT_EQ(ParticleSystemAsset_Count(), 0);
    }
}

TEST_F(ParticleLoad, RoomElementOfTheAssetMakesItsSystemAtRoomStart)
{
    DataWriter w;
    w.WritePSEM({Entry("stream", 0, 1)});
    DataWriter::ParticleSystemEntry sys;
    sys.emitters = {0};
    w.WritePSYS({sys});
    ASSERT_TRUE(Load(w));
    // Set before the element is added, because adding it below is what makes the system, through
    // this hook.
    Room_SetParticleElementStartHook(ParticleSystem_StartElement);
    CLayer* layer = room->CreateLayer(10, "Fx");
    CLayerParticleElement* e = LayerElement_NewParticleSystem();
    e->systemAsset = 0;
    // The id is chosen beforehand, and the system is made under it.
    e->systemId = 0x900001;
    ASSERT_GE(room->AddElementToLayer(layer, e, true), 0);
    const CParticleSystem* s = ParticleSystem_Find(0x900001);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->element, e->id);
    EXPECT_EQ(s->depth, 10.0f);
    ParticleSystem_UpdateAll();
    // One particle for each of the two updates.
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_CountParticles(0x900001), 2);
    // Room end: not persistent, on the room's own layer, so the element stays.
    ParticleSystem_DetachFromRoom();
    // The system goes when the room ends, but its element remains on the layer.
    EXPECT_EQ(ParticleSystem_Find(0x900001), nullptr);
    EXPECT_EQ(layer->elements.count, 1);
}

}  // namespace
