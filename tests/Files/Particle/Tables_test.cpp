// The system, type and emitter tables, and systems on room layers across
// room changes.
#include "ParticleFixture.h"

#include "Files/Particle/Particle_Slots.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Layer.h"

#include <cstring>

namespace {

using Tables = ParticleRoom;

// A freed low id is handed out again before the table grows: with b still alive, the next system
// gets the id of a. A large id is passed in by the caller as the third argument and is found by
// lookup instead of by slot.
TEST_F(Tables, DirectIdsAreReusedAndLargeIdsAreFoundThroughTheCache)
{
    const int32_t a = ParticleSystem_Create(-1, true);
    const int32_t b = ParticleSystem_Create(-1, true);
    EXPECT_EQ(b, a + 1);
    ParticleSystem_Destroy(a);
    EXPECT_FALSE(ParticleSystem_Exists(a));
    EXPECT_EQ(ParticleSystem_Create(-1, true), a);

    const int32_t big = 0x900000;
    ASSERT_EQ(ParticleSystem_Create(-1, true, big), big);
    ASSERT_NE(ParticleSystem_Find(big), nullptr);
    EXPECT_EQ(ParticleSystem_Find(big)->id, big);
    EXPECT_EQ(ParticleSystem_Find(big), ParticleSystem_Find(big));  // the cached one
    // Asking for an id that is in use fails with -1 and leaves the existing system alone.
    EXPECT_EQ(ParticleSystem_Create(-1, true, big), -1);            // taken
    ParticleSystem_Destroy(big);
    EXPECT_EQ(ParticleSystem_Find(big), nullptr);
    EXPECT_EQ(ParticleSystem_Find(-1), nullptr);
    EXPECT_EQ(ParticleSystem_Find(12345), nullptr);
    EXPECT_EQ(g_ParticleSystemSlots, ParticleSystem_TotalSlots());
}

// The array behind the large ids grows when it is full and shrinks when a removal leaves a quarter
// of its capacity or less in use. The gap between the two limits keeps alternating inserts and
// removals from resizing it each time.
TEST_F(Tables, SortedArrayDoublesFromTwoAndHalvesAtAQuarter)
{
    const int32_t base = 0x800000;
    // Inserted out of order: lookups still find each one.
    const int32_t order[] = {5, 1, 7, 3, 2, 8, 6, 4, 9};
    int32_t made = 0;
    // Entry i is the capacity after i + 1 inserts: the third insert takes 2 to 4, the fifth 4 to 8
    // and the ninth 8 to 16.
    const int32_t rooms[] = {2, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int32_t k : order) {
        ASSERT_EQ(ParticleSystem_Create(-1, true, base + k), base + k);
        EXPECT_EQ(ParticleSystem_SortedCapacity(), rooms[made++]);
    }
    for (int32_t k = 1; k <= 9; ++k)
        ASSERT_NE(ParticleSystem_Find(base + k), nullptr) << k;
    // Removals: 9 -> 8 ... room 16 halves once 4 or fewer remain.
    for (int32_t k = 9; k >= 6; --k)
        ParticleSystem_Destroy(base + k);
    // Five entries are left and a quarter of 16 is 4, so nothing shrinks yet. Removing one more
    // leaves 4 and halves the capacity to 8; at 2 left it becomes 4, and at 1 left it becomes 2.
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 16);
    ParticleSystem_Destroy(base + 5);
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 8);
    ParticleSystem_Destroy(base + 4);
    ParticleSystem_Destroy(base + 3);
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 4);
    ParticleSystem_Destroy(base + 2);
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 2);
    ASSERT_NE(ParticleSystem_Find(base + 1), nullptr);
}

// The slot count can be checked against exactly 2 because the fixture empties the type table after
// each test.
TEST_F(Tables, TypeSlotsAreReusedAndClearKeepsAdditiveAndTheLastColours)
{
    const int32_t t0 = ParticleType_Create(), t1 = ParticleType_Create();
    EXPECT_EQ(t1, t0 + 1);
    EXPECT_EQ(g_ParticleTypeSlots, 2);
    ParticleType_Destroy(t0);
    EXPECT_FALSE(ParticleType_Exists(t0));
    EXPECT_EQ(ParticleType_Create(), t0);

    ParticleType_SetBlend(t1, true);
    ParticleType_SetColourRGB(t1, 1, 2, 3, 4, 5, 6);
    ParticleType_SetLife(t1, 5, 6);
    ParticleType_Clear(t1);
    const ParticleType* t = ParticleType_Get(t1);
    EXPECT_TRUE(t->additive);
    // Clear puts the first colour parameter back to white, but the later ones keep what
    // SetColourRGB stored, here 4 and 6 out of 1 to 6.
    EXPECT_EQ(t->colourParams[3], 4);
    EXPECT_EQ(t->colourParams[5], 6);
    EXPECT_EQ(t->colourParams[0], 0xFFFFFF);
    EXPECT_EQ(t->colourMode, 0);
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_EQ(t->gravityDirection, 270.0f);
    ParticleType_SetAlpha2(t1, 1.0f, 0.0f);
    // Two alphas are stored as three, with the middle one halfway: (1.0 + 0.0) / 2 = 0.5. The
    // pointer taken above sees the change because it refers to the type in the table.
    EXPECT_EQ(t->alpha2, 0.5f);
    ParticleType_SetLife(99, 1, 1);  // no such slot: nothing
}

// Destroying an emitter that still has particles only marks its slot as lingering. Exists and the
// live count then ignore it, while Get still returns it so that the particles can be updated to
// their end.
TEST_F(Tables, DestroyedEmitterLingersUntilItsParticlesDie)
{
    const int32_t s = ParticleSystem_Create(-1, true);
    const int32_t type = ParticleType_Create();
    ParticleType_SetLife(type, 3, 3);
    const int32_t e = ParticleEmitter_Create(s);
    ASSERT_EQ(e, 0);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 1);
    ParticleEmitter_Burst(s, e, type, 4.0f);
    ParticleEmitter_Destroy(s, e);
    EXPECT_FALSE(ParticleEmitter_Exists(s, e));
    EXPECT_EQ(ParticleEmitter_LiveCount(), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 1);  // the lingering slot is not taken

    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleEmitter_Get(s, e)->count, 4);  // they go on
    ParticleSystem_Update(s);
    // The third update brings the particles to their life of 3. With the count at 0 the slot stops
    // lingering, and the next emitter takes index 0 again.
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleEmitter_Get(s, e)->count, 0);
    EXPECT_FALSE(ParticleEmitter_Get(s, e)->lingering);
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    // The two are the new emitter in slot 0 and the one made in slot 1 during the lingering;
    // destroying the system takes both off the count.
    EXPECT_EQ(ParticleEmitter_LiveCount(), 2);
    ParticleSystem_Destroy(s);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 0);
}

// Leaving a room destroys systems that are not persistent and detaches the others, which keep
// their depth and the name of their layer. Attaching looks for that name in the new room and
// creates the layer if there is none.
TEST_F(Tables, PersistentSystemFollowsItsLayerNameIntoTheNextRoom)
{
    CLayer* named = room->CreateLayer(50, "Effects");
    CLayer* design = room->CreateLayer(60, "Design");
    const int32_t kept = ParticleSystem_Create(named->id, true);
    const int32_t lost = ParticleSystem_Create(design->id, false);
    const int32_t keptElsewhere = ParticleSystem_Create(-1, true);
    ASSERT_GE(kept, 0);
    ASSERT_GE(lost, 0);
    EXPECT_EQ(ParticleSystem_Find(kept)->depth, 50.0f);
    EXPECT_EQ(ParticleSystem_GetLayer(lost), design->id);

    ParticleSystem_DetachFromRoom();
    EXPECT_TRUE(ParticleSystem_Exists(kept));
    EXPECT_FALSE(ParticleSystem_Exists(lost));
    EXPECT_EQ(ParticleSystem_Find(kept)->element, -1);
    // The design layer keeps its element and frees it with the room (once).
    EXPECT_EQ(design->elements.count, 1);
    room->ClearLayers();

    // Next room: one with a layer of that name, then one without.
    CRoom next;
    Room_SetCurrentPointer(&next);
    // The name differs in case from "Effects" and still matches. The depth differs as well, so a
    // match by depth cannot pass for a match by name.
    CLayer* again = next.CreateLayer(10, "effects");
    ParticleSystem_AttachToLayers();
    EXPECT_EQ(ParticleSystem_GetLayer(kept), again->id);
    // A system created with layer -1 has no named layer to look for, so it gets an element on a
    // managed layer of the new room.
    ASSERT_GE(ParticleSystem_Find(keptElsewhere)->element, 0);
    CLayer* layer = nullptr;
    next.GetElementById(ParticleSystem_Find(keptElsewhere)->element, &layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->managed);

    ParticleSystem_DetachFromRoom();
    CRoom third;
    Room_SetCurrentPointer(&third);
    ParticleSystem_AttachToLayers();
    CLayer* made = third.GetLayerById(ParticleSystem_GetLayer(kept));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "effects");  // the name of the layer it left
    // The system kept its depth of 50 while it was on the layer at depth 10, so the created layer
    // takes its name from the last room but its depth from the system.
    EXPECT_EQ(made->depth, 50);
    // Both extra rooms are locals that end with this function. The systems must go while their
    // room exists, and the fixture's room must be current again before TearDown, or the current
    // pointer would refer to a dead object.
    ParticleSystem_DestroyAll();
    third.ClearLayers();
    next.ClearLayers();
    Room_SetCurrentPointer(room);
}

TEST_F(Tables, ClearMovesTheSystemToTheManagedLayerAtDepthZero)
{
    CLayer* deep = room->CreateLayer(200, "Deep");
    const int32_t s = ParticleSystem_Create(deep->id, true);
    EXPECT_EQ(ParticleSystem_Find(s)->depth, 200.0f);
    ParticleSystem_Clear(s, true);
    CLayer* layer = room->GetLayerById(ParticleSystem_GetLayer(s));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->depth, 0);
    EXPECT_TRUE(layer->managed);
    // The move takes the element off the old layer, so the system is not held by two layers at
    // once.
    EXPECT_EQ(deep->elements.count, 0);

    // A depth change waits for the deferred pass, queued once.
    ParticleSystem_SetDepth(s, 33.7f);
    ParticleSystem_SetDepth(s, 40.9f);
    EXPECT_EQ(ParticleSystem_PendingMoves(), 1);
    ParticleSystem_FlushDepthMoves();
    // The second request replaced the first, and the fraction is cut off: 40.9 becomes layer depth
    // 40, not 41.
    EXPECT_EQ(room->GetLayerById(ParticleSystem_GetLayer(s))->depth, 40);
    EXPECT_EQ(ParticleSystem_Create(12345, true), -1);  // no such layer
}

}  // namespace
