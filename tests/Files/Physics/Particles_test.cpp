// The stand-in's particle step over a bare world: walls hold particles in,
// and neighbours in every direction across the grid's cells are found.
#include "Shim/LiquidFun/LiquidFun.h"
#include "Shim/LiquidFun/LiquidFun_Particle.h"

#include <box2d/b2_body.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kRadius = 0.05f;
constexpr float kDt = 1.0f / 60.0f;

class ParticleWorld : public ::testing::Test {
protected:
    void SetUp() override { m_world = LiquidFun_CreateWorld(b2Vec2(0.0f, 10.0f)); }
    void TearDown() override { LiquidFun_DestroyWorld(m_world); }

    LiquidFunParticleSystem* System()
    {
        LiquidFunParticleSystem* s = LiquidFun_GetParticleSystem(m_world);
        s->SetRadius(kRadius);
        return s;
    }
    // Four walls 0.2 m thick whose inner faces bound [0, side] x [0, side].
    void Box(float side)
    {
        b2BodyDef def;
        b2Body* walls = m_world->CreateBody(&def);
        const float h = side / 2.0f, t = 0.1f;
        const b2Vec2 centres[4] = {{h, -t}, {h, side + t}, {-t, h}, {side + t, h}};
        const b2Vec2 halves[4] = {{h + 2 * t, t}, {h + 2 * t, t}, {t, h + 2 * t}, {t, h + 2 * t}};
        for (int i = 0; i < 4; ++i) {
            b2PolygonShape box;
            box.SetAsBox(halves[i].x, halves[i].y, centres[i], 0.0f);
            walls->CreateFixture(&box, 0.0f);
        }
    }
    void Add(float x, float y, float vx = 0.0f, float vy = 0.0f)
    {
        LiquidFunParticleDef def;
        def.position.Set(x, y);
        def.velocity.Set(vx, vy);
        System()->CreateParticle(def);
    }
    void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            LiquidFun_Step(m_world, kDt, 8, 3);
    }
    b2World* m_world = nullptr;
};

// A packed block whose last row and column start on the walls' faces (as a
// lattice laid from the box's corner does), fast particles thrown at each
// wall, and one whose position is not a number: after many steps under
// gravity (down, up and sideways) every other centre is inside.
TEST_F(ParticleWorld, NoneLeaveAClosedBox)
{
    const float side = 2.0f, d = 2.0f * kRadius;
    for (const b2Vec2 gravity : {b2Vec2(0.0f, 10.0f), b2Vec2(0.0f, -10.0f), b2Vec2(10.0f, 0.0f)}) {
        SCOPED_TRACE(testing::Message() << "gravity " << gravity.x << ", " << gravity.y);
        LiquidFun_DestroyWorld(m_world);
        m_world = LiquidFun_CreateWorld(gravity);
        Box(side);
        for (int row = 0; row < 20; ++row)
            for (int col = 0; col < 20; ++col)
                Add(side - float(col) * d, side - float(row) * d);
        // Each crosses more than a wall's thickness in one step.
        const float fast = 30.0f;
        Add(1.0f, 0.5f, fast, 0.0f);
        Add(1.0f, 0.5f, -fast, 0.0f);
        Add(1.0f, 0.3f, 0.0f, fast);
        Add(1.0f, 0.3f, 0.0f, -fast);
        const int32_t lost = System()->GetParticleCount();
        Add(std::nanf(""), 1.0f);
        LiquidFunParticleSystem* system = System();
        for (int round = 0; round < 6; ++round) {
            Steps(50);
            const b2Vec2* p = system->GetPositionBuffer();
            int outside = 0;
            for (int32_t i = 0; i < system->GetParticleCount(); ++i) {
                if (i == lost)
                    continue;
                ASSERT_TRUE(std::isfinite(p[i].x) && std::isfinite(p[i].y)) << i;
                const bool in = p[i].x > 0.0f && p[i].x < side && p[i].y > 0.0f && p[i].y < side;
                outside += !in;
                EXPECT_TRUE(in) << "particle " << i << " at (" << p[i].x << ", " << p[i].y << ") after "
                                << (round + 1) * 50 << " steps";
            }
            ASSERT_EQ(outside, 0);
        }
    }
}

// Particles over a two-sided edge floor stay above it: falling, starting
// just above it, and thrown at it faster than a diameter a step.
TEST_F(ParticleWorld, EdgesHoldParticlesOnTheirSide)
{
    b2BodyDef def;
    b2Body* floor = m_world->CreateBody(&def);
    b2EdgeShape edge;
    edge.SetTwoSided(b2Vec2(-5.0f, 1.0f), b2Vec2(5.0f, 1.0f));
    floor->CreateFixture(&edge, 0.0f);
    Add(0.0f, 0.5f);
    Add(0.5f, 1.0f - 1e-4f);
    Add(1.0f, 0.9f, 0.0f, 40.0f);
    Steps(120);
    const b2Vec2* p = System()->GetPositionBuffer();
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(p[i].y, 1.0f - 0.9f * kRadius) << i;
        EXPECT_GT(p[i].y, 0.8f) << i;
    }
}

// Two particles closer than a diameter, the second in each direction from
// the first, over first places spread across two diameters (so that the
// pair falls in one cell, or across a cell's side or corner, whatever the
// grid's width): each pair parts, the same on both sides. Alone, and with
// far particles that make the grid's bounds too wide for a count per cell.
TEST_F(ParticleWorld, NeighboursInEveryDirectionPart)
{
    const float d = 2.0f * kRadius;
    for (const bool wide : {false, true}) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                for (int place = 0; place < 49; ++place) {
                    const b2Vec2 first((0.05f + 0.3f * float(place % 7)) * d, (0.05f + 0.3f * float(place / 7)) * d);
                    SCOPED_TRACE(testing::Message() << (wide ? "wide, " : "") << "direction " << dx << ", " << dy
                                                    << " from " << first.x << ", " << first.y);
                    LiquidFun_DestroyWorld(m_world);
                    m_world = LiquidFun_CreateWorld(b2Vec2(0.0f, 0.0f));
                    const b2Vec2 offset = dx || dy ? (0.8f * d / std::sqrt(float(dx * dx + dy * dy))) *
                                                         b2Vec2(float(dx), float(dy))
                                                   : b2Vec2(0.3f * d, 0.0f);
                    const b2Vec2 second = first + offset;
                    // Two out of reach of the pair set the grid's bounds.
                    Add(wide ? -3.0f : first.x - 2.0f * d, wide ? -3.0f : first.y);
                    Add(wide ? 3.0f : first.x + 3.0f * d, wide ? 3.0f : first.y + 3.0f * d);
                    Add(first.x, first.y);
                    Add(second.x, second.y);
                    Steps(1);
                    const b2Vec2* p = System()->GetPositionBuffer();
                    const float before = offset.Length();
                    ASSERT_GT((p[3] - p[2]).Length(), before + 0.25f * (d - before));
                    // Apart along their line, by equal moves.
                    const b2Vec2 moveA = p[2] - first, moveB = p[3] - second;
                    ASSERT_NEAR(moveA.x, -moveB.x, 1e-6f);
                    ASSERT_NEAR(moveA.y, -moveB.y, 1e-6f);
                    ASSERT_GT(b2Dot(moveB, offset), 0.0f);
                }
    }
}

}  // namespace
