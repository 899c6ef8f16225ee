// The frame step: ageing with spawns, compaction, motion with gravity,
// alpha and colour over life, types destroyed under live particles, and
// the stream and burst timers.
#include "ParticleFixture.h"

#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_CallLog.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/Skeletal/Skeletal.h"

#include <cmath>
#include <vector>

namespace {

using Update = ParticleRoom;

// The ids of one system with one emitter and one type. P and Count look the emitter up on each
// call, so they stay right after an update has moved or compacted the particles. P does not check
// its index, so the caller must know that the particle exists.
struct One {
    int32_t system, emitter, type;
    Particle& P(int32_t i = 0) const { return ParticleEmitter_Get(system, emitter)->particles[i]; }
    int32_t Count() const { return ParticleEmitter_Get(system, emitter)->count; }
};

One MakeOne()
{
    One o;
    o.system = ParticleSystem_Create(-1, true);
    o.type = ParticleType_Create();
    o.emitter = ParticleEmitter_Create(o.system);
    return o;
}

// The burst takes its number as a float and emits at once, so the particles can be inspected
// before the first update.
void Emit(const One& o, int32_t n) { ParticleEmitter_Burst(o.system, o.emitter, o.type, float(n)); }

// Each of the three particles reaches age 1, which is its whole life, and leaves two children: 3 x
// 2 = 6. The dead ones are compacted away in the same update, so indices 0 to 5 hold children
// only.
TEST_F(Update, LifeOneDiesInTheNextUpdateAfterItsDeathSpawn)
{
    One o = MakeOne();
    const int32_t child = ParticleType_Create();
    ParticleType_SetLife(o.type, 1, 1);
    ParticleType_SetDeath(o.type, 2, child);
    ParticleType_SetLife(child, 50, 50);
    Emit(o, 3);
    ParticleSystem_Update(o.system);
    ASSERT_EQ(o.Count(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(o.P(i).type, child);
    // Spawns made during the pass age in it too.
    EXPECT_EQ(o.P(0).age, 1);
}

// The check is made for each particle, so two particles give two reports, joined without a
// separator. The particles themselves live on.
TEST_F(Update, StepSpawnOfTheSameTypeIsReportedAndSpawnsNothing)
{
    One o = MakeOne();
    ParticleType_SetStep(o.type, 1, o.type);
    Emit(o, 2);
    ParticleSystem_Update(o.system);
    EXPECT_EQ(o.Count(), 2);
    EXPECT_EQ(ParticleErrors(), "Error: a particle cannot spawn another of the same type"
                                "Error: a particle cannot spawn another of the same type");
    // A step type that does not exist spawns nothing and says nothing.
    ParticleErrors().clear();
    ParticleType_SetStep(o.type, 1, 12345);
    ParticleSystem_Update(o.system);
    EXPECT_EQ(o.Count(), 2);
    EXPECT_EQ(ParticleErrors(), "");
}

// Gravity is added to the velocity as a vector, and speed and direction are then worked out again
// from the sum.
TEST_F(Update, MotionGravityAndWrap)
{
    struct Case {
        float speed, direction, gravity, gravityDirection;
        float wantSpeed, wantDirection;
    };
    // First row: (2, 0) plus one unit at 90 degrees has length sqrt(5) = 2.236 and angle atan(1 /
    // 2) = 26.565. In the second the sum is zero and has no angle, so the old one stays. In the
    // last, 400 would have become 40 if gravity had triggered the recalculation.
    const Case cases[] = {
        {2, 0, 1, 90, 2.2360680f, 26.565051f},
        {1, 0, -1, 0, 0.0f, 0.0f},  // cancelled: direction kept
        {0, 0, 2, 270, 2.0f, 270.0f},
        {3, 400, 0, 0, 3.0f, 400.0f},  // no gravity: no wrap
    };
    for (const Case& c : cases) {
        One o = MakeOne();
        ParticleType_SetSpeed(o.type, c.speed, c.speed, 0, 0);
        ParticleType_SetDirection(o.type, c.direction, c.direction, 0, 0);
        ParticleType_SetGravity(o.type, c.gravity, c.gravityDirection);
        Emit(o, 1);
        ParticleSystem_Update(o.system);
        EXPECT_NEAR(o.P().speed, c.wantSpeed, 1e-4f) << c.gravity;
        EXPECT_NEAR(o.P().direction, c.wantDirection, 1e-3f) << c.gravity;
        ParticleSystem_Destroy(o.system);
    }
}

// The three alphas and colours apply at the start, the middle and the end of the life, with a
// linear blend between neighbours.
TEST_F(Update, AlphaAndColourOverLife)
{
    One o = MakeOne();
    ParticleType_SetLife(o.type, 100, 100);
    ParticleType_SetAlpha3(o.type, 1.0f, 0.5f, 0.0f);
    ParticleType_SetColour3(o.type, 0x0000FF, 0x00FF00, 0xFF0000);
    Emit(o, 1);
    EXPECT_EQ(o.P().colour, 0x0000FF);
    // Age 50 of 100 is exactly the middle, so the second alpha and the second colour come out
    // unblended.
    for (int32_t i = 0; i < 50; ++i)
        ParticleSystem_Update(o.system);
    EXPECT_EQ(o.P().age, 50);
    EXPECT_FLOAT_EQ(o.P().alpha, 0.5f);
    EXPECT_EQ(o.P().colour, 0x00FF00);
    for (int32_t i = 0; i < 49; ++i)
        ParticleSystem_Update(o.system);
    // At age 99 the second half is 49 / 50 done: 0.5 x (1 - 0.98) = 0.01. The next update reaches
    // the life of 100 and removes the particle, so the final alpha of 0 is not seen.
    EXPECT_NEAR(o.P().alpha, 0.01f, 1e-5f);
    EXPECT_EQ(o.Count(), 1);
    ParticleSystem_Update(o.system);
    EXPECT_EQ(o.Count(), 0);
}

// A stretched animation spreads the sprite's length over the life: frames
// for an image sprite, seconds of the first animation for a skeletal one.
TEST_F(Update, AStretchedParticleAtHalfItsLife)
{
    struct Case {
        const char* name;
        bool skeletal;
        int32_t frames;
        std::vector<float> durations;  // the skeleton's animations
        float frame;
    } cases[] = {
        {"image of 4 frames", false, 4, {}, 2.0f},
        {"skeleton of a 3 s animation", true, 1, {3.0f, 8.0f}, 1.5f},
        {"skeleton without animations", true, 1, {}, 0.0f},
    };
    for (const Case& c : cases) {
        const int32_t id = Sprite_AddEmpty(nullptr);
        CSprite* sprite = Sprite_Get(id);
        ASSERT_NE(sprite, nullptr);
        sprite->frameCount = c.frames;
        CSkeletonSpriteData skeleton;
        if (c.skeletal) {
            sprite->kind = SPRITE_KIND_SKELETAL;
            skeleton.data = new spine::SkeletonData();
            for (float seconds : c.durations) {
                auto* animation = new spine::Animation();
                animation->duration = seconds;
                skeleton.data->animations.push_back(animation);
            }
            sprite->skeletonData = &skeleton;
        }
        One o = MakeOne();
        ParticleType_SetLife(o.type, 20, 20);
        ParticleType_SetSprite(o.type, id, true, true, false);
        Emit(o, 1);
        for (int32_t i = 0; i < 10; ++i)
            ParticleSystem_Update(o.system);
        EXPECT_EQ(o.P().age, 10) << c.name;
        EXPECT_FLOAT_EQ(o.P().frame, c.frame) << c.name;
        // The skeleton data is a local of this loop and the frame count has no frames behind it,
        // so both are taken back before the sprite is deleted.
        sprite->skeletonData = nullptr;
        sprite->frameCount = 0;
        ParticleSystem_Destroy(o.system);
        ParticleType_Destroy(o.type);
        Sprite_Delete(id);
    }
}

// Position, speed, age and life belong to the particle, but it needs its type to move. Without one
// it only ages: x stays at 1 while the age goes from 1 to 2.
TEST_F(Update, DestroyedTypeFreezesItsParticlesUntilANewTypeTakesTheSlot)
{
    One o = MakeOne();
    ParticleType_SetSpeed(o.type, 1, 1, 0, 0);
    ParticleType_SetLife(o.type, 10, 10);
    ParticleType_SetDeath(o.type, 1, o.type);
    Emit(o, 1);
    ParticleSystem_Update(o.system);
    const float x = o.P().x;
    EXPECT_EQ(x, 1.0f);
    ParticleType_Destroy(o.type);
    ParticleSystem_Update(o.system);
    EXPECT_EQ(o.P().x, x);
    EXPECT_EQ(o.P().age, 2);
    ASSERT_EQ(ParticleType_Create(), o.type);
    // The new speed applies to particles emitted from now on. The existing one keeps its speed of
    // 1 and goes from x = 1 to 2.
    ParticleType_SetSpeed(o.type, 5, 5, 0, 0);
    ParticleSystem_Update(o.system);
    EXPECT_EQ(o.P().x, x + 1.0f);  // moving again, at the particle's own speed
    ParticleType_Destroy(o.type);
    // Three updates have passed, so seven more bring the age to 10. The death spawn belonged to
    // the destroyed type and no longer applies.
    for (int32_t i = 0; i < 7; ++i)
        ParticleSystem_Update(o.system);
    EXPECT_EQ(o.Count(), 0);  // died at 10 without a death spawn
}

TEST_F(Update, StreamsEmitEveryIntervalAndBurstsOnceAfterTheirDelay)
{
    One o = MakeOne();
    ParticleType_SetLife(o.type, 1000, 1000);
    ParticleEmitter_SetStream(o.system, o.emitter, o.type, 2);
    ParticleSystem_Update(o.system);
    ParticleSystem_Update(o.system);
    EXPECT_EQ(o.Count(), 4);  // interval 0: every update

    One b = MakeOne();
    ParticleType_SetLife(b.type, 1000, 1000);
    ParticleEmitter* e = ParticleEmitter_Get(b.system, b.emitter);
    // The fields are set by hand because ParticleEmitter_Burst would emit at once and bypass the
    // delay timer.
    e->mode = EMITTER_MODE_BURST;
    e->number = 3;
    e->type = b.type;
    // Equal minimum and maximum make the delay exactly 2 frames: the first update emits nothing
    // and the second emits all 3.
    ParticleEmitter_SetDelay(b.system, b.emitter, 2, 2, TIMER_UNIT_FRAMES);
    ParticleSystem_Update(b.system);
    EXPECT_EQ(b.Count(), 0);
    ParticleSystem_Update(b.system);
    EXPECT_EQ(b.Count(), 3);
    for (int32_t i = 0; i < 5; ++i)
        ParticleSystem_Update(b.system);
    EXPECT_EQ(b.Count(), 3);

    // Systems without automatic update are left alone by the frame step.
    ParticleSystem_SetAutomaticUpdate(b.system, false);
    ParticleSystem_UpdateAll();
    // The stream had its third update and holds 3 x 2 particles. The burst's particles had five
    // updates after the one that emitted them, so an emitted particle starts ageing in the next
    // update, unlike one spawned by another particle.
    EXPECT_EQ(o.Count(), 6);
    EXPECT_EQ(b.P().age, 5);
}

// The seed serves as a label. Indices 1, 4 and 7 are dead, and the survivors must close up without
// changing places.
TEST_F(Update, CompactionKeepsOrder)
{
    ParticleEmitter e{};
    ParticleEmitter_Reserve(&e, 8);
    e.count = 8;
    for (int32_t i = 0; i < 8; ++i) {
        e.particles[i].alive = (i % 3) != 1;
        e.particles[i].seed = i;
    }
    ParticleEmitter_Compact(&e);
    ASSERT_EQ(e.count, 5);
    const int32_t want[] = {0, 2, 3, 5, 6};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(e.particles[i].seed, want[i]);
    // This emitter belongs to no system, so no table frees its array and the test has to.
    std::free(e.particles);
}

TEST_F(Update, TheMatrixFollowsTheSystemAndItsElement)
{
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_SetPosition(s, 10, 20);
    ParticleSystem_SetAngle(s, 90);
    ParticleSystem_Update(s);
    // (u, v) = (11, 20), one right of the position: turned 90 degrees
    // about it lands one above (screen y down).
    const float* m = ParticleSystem_Find(s)->matrix;
    // The point is a row vector (u, v, 0, 1) times the matrix, so the translation sits in elements
    // 12 and 13.
    const float x = 11 * m[0] + 20 * m[4] + m[12], y = 11 * m[1] + 20 * m[5] + m[13];
    EXPECT_NEAR(x, 10.0f, 1e-4f);
    EXPECT_NEAR(y, 19.0f, 1e-4f);
}

}  // namespace
