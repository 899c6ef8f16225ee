// Emission: counts and chances, region shapes and distributions, timers,
// and the order of random draws of a new particle.
#include "ParticleFixture.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Emit = ParticleRoom;

// Checks how many particles an emitter makes, where they land and which random numbers they use
// up. MakeEmitter builds a system, a type and one emitter with a region, and returns their handles
// in a Rig; the tests then burst into that emitter and read its particle array. Totals that depend
// on chance are held to wide bounds, while the field order is checked exactly by replaying the
// generator from a saved state.
struct Rig {
    int32_t system, emitter, type;
};

// The bounds come as both x values and then both y values, not as two corners. The caller destroys
// the system if it must not outlive a case.
Rig MakeEmitter(float x0, float x1, float y0, float y1, int32_t shape, int32_t distribution)
{
    Rig s;
    s.system = ParticleSystem_Create(-1, true);
    s.type = ParticleType_Create();
    s.emitter = ParticleEmitter_Create(s.system);
    ParticleEmitter_SetRegion(s.system, s.emitter, x0, x1, y0, y1, shape, distribution);
    return s;
}

TEST_F(Emit, NumbersAndChances)
{
    struct Case {
        float number;
        bool relative;
        float x1, y1;  // region from 0
        int32_t bursts;
        int32_t minTotal, maxTotal;  // over all bursts
        int32_t maxPerBurst;
    };
    // A negative number -n means one particle with a chance of 1 in n, so -1 emits on each burst
    // and -4 gives about 4000 / 4 = 1000. A fraction is the chance of one more: 2.5 over 2000
    // bursts gives about 5000. The bounds lie more than five standard deviations out.
    const Case cases[] = {
        {0.0f, false, 10, 10, 50, 0, 0, 0},
        {-1.0f, false, 10, 10, 50, 50, 50, 1},
        {-4.0f, false, 10, 10, 4000, 850, 1150, 1},  // about 1 in 4
        {2.5f, false, 10, 10, 2000, 4700, 5300, 3},  // 2 or 3, half each
        {10.0f, true, 100, 100, 10, 30, 30, 3},      // 10 x 100 x 100 x 3e-5
        {-0.5f, false, 10, 10, 100, 0, 0, 0},        // no chance at all
        {3.0f, false, -10, -10, 10, 30, 30, 3},      // a reversed region emits
    };
    for (const Case& c : cases) {
        Rig s = MakeEmitter(0, c.x1, 0, c.y1, 0, 0);
        ParticleEmitter_SetRelative(s.system, s.emitter, c.relative);
        int32_t total = 0, most = 0;
        for (int32_t b = 0; b < c.bursts; ++b) {
            ParticleEmitter* e = ParticleEmitter_Get(s.system, s.emitter);
            const int32_t before = e->count;
            ParticleEmitter_Burst(s.system, s.emitter, s.type, c.number);
            // Looked up again after the burst, so the count does not rest on a pointer taken
            // before particles were added.
            e = ParticleEmitter_Get(s.system, s.emitter);
            most = std::max(most, e->count - before);
            // The whole part is guaranteed; just the half is left to chance.
            if (c.number == 2.5f) {
                EXPECT_GE(e->count - before, 2);
            }
            total += e->count - before;
        }
        EXPECT_GE(total, c.minTotal) << c.number;
        EXPECT_LE(total, c.maxTotal) << c.number;
        EXPECT_LE(most, c.maxPerBurst) << c.number;
        ParticleSystem_Destroy(s.system);
    }
    // A disabled emitter does not burst.
    Rig s = MakeEmitter(0, 10, 0, 10, 0, 0);
    // Between -1 and 0, and a frame timer spread below one, draw nothing at all.
    RandomState before;
    // The whole generator state is compared before and after, so a single extra draw in either
    // call would show. Such a draw would shift every later random number.
    Random_SaveState(&before);
    ParticleEmitter_Burst(s.system, s.emitter, s.type, -0.5f);
    ParticleEmitter_SetDelay(s.system, s.emitter, 2.0f, 2.5f, TIMER_UNIT_FRAMES);
    RandomState after;
    Random_SaveState(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    ParticleEmitter_Enable(s.system, s.emitter, false);
    ParticleEmitter_Burst(s.system, s.emitter, s.type, 5.0f);
    // This also covers the burst of -0.5 above, which went to the same system while the emitter
    // was enabled.
    EXPECT_EQ(ParticleSystem_CountParticles(s.system), 0);
}

TEST_F(Emit, RegionShapesAndDistributions)
{
    struct Case {
        int32_t shape, distribution;
    };
    const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {3, 1}, {0, 2}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        Rig s = MakeEmitter(100, 200, 50, 150, c.shape, c.distribution);
        ParticleEmitter_Burst(s.system, s.emitter, s.type, 2000.0f);
        const ParticleEmitter* e = ParticleEmitter_Get(s.system, s.emitter);
        ASSERT_EQ(e->count, 2000);
        int32_t nearEdge = 0;
        for (int32_t i = 0; i < e->count; ++i) {
            // Maps the region, 100 to 200 by 50 to 150, onto 0 to 1 in both directions, so one set
            // of checks fits each shape.
            const float u = (e->particles[i].x - 100) / 100, v = (e->particles[i].y - 50) / 100;
            ASSERT_GE(u, 0.0f);
            ASSERT_LE(u, 1.0f);
            if (c.shape == 1) {
                // An ellipse filling the region becomes a circle of radius 0.5, whose square is
                // 0.25; the rest is room for rounding.
                ASSERT_LE((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f), 0.2501f);
            } else if (c.shape == 2) {
                // A diamond: the distances from the centre along both axes add up to at most 0.5.
                ASSERT_LE(std::fabs(u - 0.5f) + std::fabs(v - 0.5f), 0.5001f);
            } else if (c.shape == 3) {
                // A line from the first corner to the opposite one, so both fractions are equal.
                ASSERT_NEAR(u, v, 1e-4f);
            }
            // Counts the points within a tenth of a side. A uniform spread leaves 0.8 x 0.8 = 0.64
            // inside, so 0.36 of 2000, or 720, would count.
            nearEdge += std::min({u, 1 - u, v, 1 - v}) < 0.1f;
        }
        if (c.distribution == 2 && c.shape == 0) {
            EXPECT_GT(nearEdge, 1000);  // about 1120; uniform would give 720
        }
        ParticleSystem_Destroy(s.system);
    }
    // Width and height 0: every particle at the corner.
    Rig s = MakeEmitter(40, 40, 30, 30, 0, 1);
    ParticleEmitter_Burst(s.system, s.emitter, s.type, 5.0f);
    const ParticleEmitter* e = ParticleEmitter_Get(s.system, s.emitter);
    for (int32_t i = 0; i < e->count; ++i) {
        EXPECT_EQ(e->particles[i].x, 40.0f);
        EXPECT_EQ(e->particles[i].y, 30.0f);
    }
}

TEST_F(Emit, ANewParticleDrawsItsFieldsInTheFixedOrder)
{
    const int32_t sys = ParticleSystem_Create(-1, true);
    const int32_t type = ParticleType_Create();
    // Each range has a real spread, so a field drawn out of turn gets a different value and fails
    // the exact comparison.
    ParticleType_SetSpeed(type, 1, 3, 0, 0);
    ParticleType_SetDirection(type, 10, 50, 0, 0);
    ParticleType_SetOrientation(type, 0, 90, 0, 0, false);
    ParticleType_SetLife(type, 20, 40);
    ParticleType_SetColourMix(type, 0x0000FF, 0xFF0000);
    ParticleType_SetSize(type, 0.5f, 1.5f, 0, 0);
    ParticleType_SetSizeY(type, 2.0f, 4.0f, 0, 0);
    ParticleType_SetSprite(type, -1, true, false, true);
    ParticleType_SetAlpha3(type, 0.25f, 0.5f, 1.0f);

    // The state saved here is restored after the particles are made, so the test draws the same
    // numbers as the emitter did.
    Random_SeedShort(777);
    RandomState state;
    Random_SaveState(&state);
    ParticleSystem_CreateParticles(sys, 5.0f, 6.0f, type, 2);

    Random_RestoreState(state);
    // The system had no emitter, so the particles went to a new one in slot 0.
    const ParticleEmitter* e = ParticleEmitter_Get(sys, 0);
    ASSERT_EQ(e->count, 2);
    // The second particle proves the number of draws as well as their order: one too many or too
    // few in the first would shift all its fields.
    for (int32_t i = 0; i < 2; ++i) {
        const Particle& p = e->particles[i];
        // The sum is done in double and narrowed once at the end, because the results are compared
        // for exact equality.
        const auto pick = [](float a, float b) { return float(Random_Real(1) * double(b - a) + double(a)); };
        EXPECT_EQ(p.speed, pick(1, 3));
        EXPECT_EQ(p.direction, pick(10, 50));
        EXPECT_EQ(p.orientation, pick(0, 90));
        EXPECT_EQ(p.lifetime, int32_t(pick(20, 40)));
        const float mix = float(Random_Real(1));
        EXPECT_EQ(uint32_t(p.colour), Colour_Merge(0x0000FF, 0xFF0000, mix));
        // One draw serves both sizes, which keeps them in step: 0.5 would give 1.0 across and 3.0
        // down.
        const float r = float(Random_Real(1));
        EXPECT_EQ(p.xSize, (1.5f - 0.5f) * r + 0.5f);
        EXPECT_EQ(p.ySize, (4.0f - 2.0f) * r + 2.0f);
        EXPECT_EQ(p.startFrame, Random_Int(10000));
        EXPECT_EQ(p.frame, float(p.startFrame));
        EXPECT_EQ(p.seed, Random_Int(100000));
        EXPECT_EQ(p.alpha, 0.25f);
        EXPECT_EQ(p.x, 5.0f);
        EXPECT_EQ(p.yPrevious, 6.0f);
        EXPECT_EQ(p.age, 0);
    }
}

TEST_F(Emit, TimersAndConsoleMessages)
{
    Rig s = MakeEmitter(0, 10, 0, 10, 0, 0);
    ParticleEmitter* e = ParticleEmitter_Get(s.system, s.emitter);
    // Frames with a spread below one take the lower bound, in either order.
    ParticleEmitter_SetDelay(s.system, s.emitter, 3.6f, 3.2f, TIMER_UNIT_FRAMES);
    EXPECT_FLOAT_EQ(float(e->delayRemaining), 3.2f);
    // A spread of one or more gives a whole number of frames, from the lower bound up to but not
    // including the upper.
    ParticleEmitter_SetInterval(s.system, s.emitter, 2.0f, 6.0f, TIMER_UNIT_FRAMES);
    EXPECT_GE(e->intervalRemaining, 2.0);
    EXPECT_LT(e->intervalRemaining, 6.0);
    EXPECT_EQ(e->intervalRemaining, std::floor(e->intervalRemaining));
    // Seconds keep their fraction, and reversed bounds are put in order.
    ParticleEmitter_SetInterval(s.system, s.emitter, 0.5f, 0.25f, TIMER_UNIT_SECONDS);
    EXPECT_GE(e->intervalRemaining, 0.25);
    EXPECT_LT(e->intervalRemaining, 0.5);

    ParticleEmitter_SetStream(s.system + 50, 0, s.type, 1);
    ParticleEmitter_SetStream(s.system, 7, s.type, 1);
    ParticleSystem_CreateParticles(s.system + 50, 0, 0, s.type, 1);
    ParticleSystem_CreateParticles(s.system, 0, 0, s.type + 9, 1);
    ParticleSystem_BurstAsset(s.system, 0, 0, 3);
    // The whole text is compared, so a missing, extra or reordered message fails.
    EXPECT_EQ(ParticleConsole(),
              "part_emitter_stream :: particle system does not exist!\n"
              "part_emitter_stream :: specified emitter does not exist\n"
              "part_particles_create :: particle system does not exist!\n"
              "part_particles_create :: particle type does not exist!\n"
              "part_particles_burst :: particle system asset does not exist!\n");

    // Points go to a new emitter when the only one is disabled.
    ParticleEmitter_Enable(s.system, s.emitter, false);
    ParticleSystem_CreateParticlesColour(s.system, 1, 2, s.type, 0x123456, 3);
    // The disabled emitter keeps slot 0 and the new one takes slot 1.
    EXPECT_EQ(ParticleSystem_Find(s.system)->emitterSlots, 2);
    const ParticleEmitter* second = ParticleEmitter_Get(s.system, 1);
    ASSERT_EQ(second->count, 3);
    EXPECT_EQ(second->particles[2].colour, 0x123456);
    EXPECT_EQ(second->particles[2].colourMode, 0);
}

}  // namespace
