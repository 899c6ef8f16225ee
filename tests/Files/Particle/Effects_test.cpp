// The ready-made effects: the speed factor, their types and counts, the
// shared systems and the systems kept per layer.
#include "ParticleFixture.h"

#include "Files/Particle/Particle_Effects.h"
#include "Files/Particle/Particle_Update.h"
#include "Platform/Platform_Timing.h"

namespace {

// Runs the ready-made effects at a chosen frame rate and reads back the types and particle counts
// they leave. The clock and the measured rate are globals shared with other tests, so SetUp saves
// them, Pace overwrites them and TearDown puts them back. The starting pace of 30 gives a speed
// factor of 1, so the tests that never call Pace see unscaled lives and sizes.
struct Effects : ParticleRoom {
    void SetUp() override
    {
        ParticleRoom::SetUp();
        savedFixed = g_MainFrameClock.fixed;
        savedRate = g_MainFrameClock.rate;
        savedFps = g_FrameTiming.fps;
        Pace(30, 30);
    }
    void TearDown() override
    {
        Platform_SetMainClockFixed(savedFixed);
        g_MainFrameClock.SetFps(savedRate);
        Platform_SetMeasuredFps(savedFps);
        ParticleRoom::TearDown();
    }
    static void Pace(double clock, int32_t measured)
    {
        Platform_SetMainClockFixed(true);
        g_MainFrameClock.SetFps(clock);
        Platform_SetMeasuredFps(measured);
    }
    uint8_t savedFixed = 0;
    double savedRate = 0;
    int32_t savedFps = 0;
};

TEST_F(Effects, SpeedFactorFollowsTheClockAndTheMeasuredRate)
{
    struct Case {
        double clock;
        int32_t measured;
        float f;
    };
    // The factor is 30 divided by a rate. A clock of 90 with 60 measured gives 30/60, while 66
    // with 60 measured keeps the clock and gives 30/66. With 20 measured, 30/20 would be 1.5, but
    // 1 is expected.
    const Case cases[] = {{30, 999, 1.0f}, {60, 60, 0.5f}, {90, 60, 0.5f}, {60, 20, 1.0f}, {66, 60, 30.0f / 66}};
    for (const Case& c : cases) {
        Pace(c.clock, c.measured);
        EXPECT_FLOAT_EQ(Effect_SpeedFactor(), c.f) << c.clock << " " << c.measured;
    }
}

TEST_F(Effects, RingLivesAndGrowsByTheFactor)
{
    struct Case {
        double clock;
        int32_t lifeMin, lifeMax;
        float grow;
    };
    // Halving the factor doubles the life and halves the growth, so the ring reaches the same
    // size: 12 steps of 0.15 and 24 steps of 0.075 both add 1.8.
    const Case cases[] = {{30, 10, 12, 0.15f}, {60, 20, 24, 0.075f}};
    for (const Case& c : cases) {
        Pace(c.clock, int32_t(c.clock));
        Effect_EnsureSystems();
        Effect_Create(Effect_BelowSystem(), EFFECT_RING, 5, 6, 0, 0xFF);
        // The type is read after each Effect_Create, which sets its life and growth again for the
        // current pace.
        const ParticleType* t = ParticleType_Get(Effect_Type(6));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->lifeMin, c.lifeMin);
        EXPECT_EQ(t->lifeMax, c.lifeMax);
        EXPECT_FLOAT_EQ(t->xSizeIncrement, c.grow);
        EXPECT_EQ(t->shape, 6);
    }
    // One ring from each pass: calling Effect_EnsureSystems again keeps the system and its
    // particles.
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_BelowSystem()), 2);
}

TEST_F(Effects, CountsSizesAndClearing)
{
    Effect_EnsureSystems();
    const int32_t below = Effect_BelowSystem(), above = Effect_AboveSystem();
    EXPECT_EQ(ParticleSystem_Find(below)->depth, 50.0f);
    EXPECT_EQ(ParticleSystem_Find(above)->depth, -15000.0f);
    Effect_Create(above, EFFECT_FIREWORK, 0, 0, 2, 0xFFFFFF);
    EXPECT_EQ(ParticleSystem_CountParticles(above), 250);
    Effect_Create(below, EFFECT_EXPLOSION, 0, 0, 0, 0x00FF00);
    EXPECT_EQ(ParticleSystem_CountParticles(below), 21);
    Effect_Create(below, 12, 0, 0, 0, 0);  // no such kind
    EXPECT_EQ(ParticleSystem_CountParticles(below), 21);

    // Sizes 1, 3 and -1 are all medium: the medium ring type.
    for (int32_t size : {1, 3, -1}) {
        // The life is zeroed first, so the 13 below can come from this Effect_Create alone and not
        // from an earlier size.
        ParticleType_SetLife(Effect_Type(7), 0, 0);
        Effect_Create(below, EFFECT_RING, 0, 0, size, 0);
        EXPECT_EQ(ParticleType_Get(Effect_Type(7))->lifeMin, 13) << size;
    }

    // A layer's own effect system survives effect_clear.
    CLayer* layer = room->CreateLayer(100, "fx");
    const int32_t own = Effect_LayerSystem(layer->id);
    ASSERT_GE(own, 0);
    // The second call finds the system made by the first instead of making another.
    EXPECT_EQ(Effect_LayerSystem(layer->id), own);
    Effect_Create(own, EFFECT_STAR, 0, 0, 1, 0);
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_CountParticles(below), 0);
    EXPECT_EQ(ParticleSystem_CountParticles(above), 0);
    EXPECT_EQ(ParticleSystem_CountParticles(own), 1);

    // Rain falls from above the room whatever point is given.
    Effect_Create(below, EFFECT_RAIN, 999, 999, 2, 0);
    const ParticleEmitter* e = ParticleEmitter_Get(below, 0);
    // Effect_Clear emptied this system above, so the nine particles are all rain.
    ASSERT_EQ(e->count, 9);
    for (int32_t i = 0; i < e->count; ++i)
        EXPECT_LT(e->particles[i].y, -10.0f);
}

TEST_F(Effects, TypesAreMadeAgainAfterDestroyAll)
{
    Effect_EnsureSystems();
    EXPECT_GE(Effect_Type(34), 0);
    ParticleType_DestroyAll();
    // Destroying all types also makes the effects' own handles invalid, so a stale one is not
    // handed out.
    EXPECT_EQ(Effect_Type(0), -1);
    // No Effect_EnsureSystems call comes before this: Effect_Create has to make the missing types
    // itself.
    Effect_Create(Effect_BelowSystem(), EFFECT_SNOW, 0, 0, 0, 0);
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_BelowSystem()), 1);
}

}  // namespace
