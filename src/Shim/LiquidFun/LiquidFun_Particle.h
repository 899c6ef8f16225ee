// LiquidFun's particle system, our own: Box2D 2.4 has none. Particles are
// kept in parallel buffers (flags, position, velocity, colour, user data)
// indexed by LiquidFun's particle index; a group is a contiguous run of
// indices. Destruction is delayed as LiquidFun's: a destroyed particle
// keeps its index and is counted until the next step compacts the buffers
// (indices of later particles shift then).
//
// The simulation is small and not LiquidFun's solver: gravity times the
// gravity scale, damping and a pressure term between neighbours (found
// through a uniform grid rebuilt each step), support from below so that a
// pile rests about a diameter apart, and collision of each particle's
// radius with the world's fixtures. Flag bits are stored and returned
// unchanged; what they mean for fluids is left alone.
// Main thread only, never while the world steps.
#pragma once

#include "Shim/LiquidFun/LiquidFun.h"

#include <box2d/b2_world.h>

#include <cstdint>
#include <vector>

struct LiquidFunParticleColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct LiquidFunParticleSystemDef {
    float radius = 1.0f;
    float density = 1.0f;
    float gravityScale = 1.0f;
    float dampingStrength = 1.0f;
    int32_t maxCount = 0;  // 0: no limit
    float pressureStrength = 0.5f;  // part of an overlap that pressure parts in a step
};

class LiquidFunParticleGroup;

struct LiquidFunParticleDef {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    LiquidFunParticleColor color;
    int32_t userData = 0;
};

struct LiquidFunParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    LiquidFunParticleColor color;
    float strength = 1.0f;
    const LiquidFunShape* shape = nullptr;  // circle or polygon
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

class LiquidFunParticleSystem;

class LiquidFunParticleGroup {
public:
    int32_t GetBufferIndex() const { return m_first; }
    int32_t GetParticleCount() const { return m_count; }
    uint32_t GetGroupFlags() const { return m_groupFlags; }
    void SetGroupFlags(uint32_t flags) { m_groupFlags = flags; }
    // Over the live particles: mass = count x density x (diameter)^2
    // (LiquidFun's particle stride), inertia about the centre.
    float GetMass() const;
    float GetInertia() const;
    b2Vec2 GetCenter() const;
    b2Vec2 GetLinearVelocity() const;
    float GetAngularVelocity() const;
    // The group's transform: the definition's, moved by the centre's motion.
    b2Vec2 GetPosition() const { return m_position; }
    float GetAngle() const { return m_angle; }

private:
    friend class LiquidFunParticleSystem;
    LiquidFunParticleSystem* m_system = nullptr;
    int32_t m_first = 0;
    int32_t m_count = 0;
    uint32_t m_groupFlags = 0;
    bool m_destroyAutomatically = true;
    b2Vec2 m_position{0.0f, 0.0f};
    float m_angle = 0.0f;
    b2Vec2 m_startCentre{0.0f, 0.0f};
};

class LiquidFunParticleSystem {
public:
    LiquidFunParticleSystem(b2World* world, const LiquidFunParticleSystemDef& def);
    ~LiquidFunParticleSystem();
    LiquidFunParticleSystem(const LiquidFunParticleSystem&) = delete;
    LiquidFunParticleSystem& operator=(const LiquidFunParticleSystem&) = delete;

    // The new particle's index, or -1 at the maximum count.
    int32_t CreateParticle(const LiquidFunParticleDef& def);
    // Marked now, removed at the next step. Checks the index.
    void DestroyParticle(int32_t index);
    // The particles inside the shape placed at the transform: the number
    // marked. A polygon of fewer than three points marks nothing.
    int32_t DestroyParticlesInShape(const LiquidFunShape& shape, const b2Transform& xf);
    // Particles on a lattice of one diameter over the shape, or null when
    // the shape holds none.
    LiquidFunParticleGroup* CreateParticleGroup(const LiquidFunParticleGroupDef& def);
    // B's particles move behind A's and B is freed.
    void JoinParticleGroups(LiquidFunParticleGroup* a, LiquidFunParticleGroup* b);
    // Marks the group's particles; the group goes at the next step.
    void DestroyParticleGroupParticles(LiquidFunParticleGroup* group);
    // Heard when a group empties and goes at a step (destroy-automatically).
    void SetGroupDestroyed(void (*callback)(void* user, LiquidFunParticleGroup* group), void* user);

    int32_t GetParticleCount() const { return int32_t(m_flags.size()); }
    int32_t GetParticleGroupCount() const { return int32_t(m_groups.size()); }
    const uint32_t* GetFlagsBuffer() const { return m_flags.data(); }
    const b2Vec2* GetPositionBuffer() const { return m_positions.data(); }
    const b2Vec2* GetVelocityBuffer() const { return m_velocities.data(); }
    const LiquidFunParticleColor* GetColorBuffer() const { return m_colours.data(); }
    const int32_t* GetUserDataBuffer() const { return m_userData.data(); }
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetParticleVelocity(int32_t index, const b2Vec2& v);

    float GetRadius() const { return m_def.radius; }
    void SetRadius(float radius);
    float GetDensity() const { return m_def.density; }
    void SetDensity(float density) { m_def.density = density; }
    float GetDamping() const { return m_def.dampingStrength; }
    void SetDamping(float damping) { m_def.dampingStrength = damping; }
    float GetGravityScale() const { return m_def.gravityScale; }
    void SetGravityScale(float scale) { m_def.gravityScale = scale; }
    int32_t GetMaxParticleCount() const { return m_def.maxCount; }
    void SetMaxParticleCount(int32_t count) { m_def.maxCount = count; }

    // One sub-step after the world's: removal of marked particles first.
    void Step(float dt);

private:
    friend class LiquidFunParticleGroup;
    void Compact();
    void SortIntoCells(float dt);
    void FindPairs();
    void FindSurfaces();
    template <class Visit>
    void ForEachNear(const b2AABB& box, float reach, Visit&& visit) const;
    void SolvePairs(float dt);
    void SolveCollision();
    int32_t Append(const LiquidFunParticleDef& def);

    b2World* m_world;
    LiquidFunParticleSystemDef m_def;
    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_positions;
    std::vector<b2Vec2> m_velocities;
    std::vector<LiquidFunParticleColor> m_colours;
    std::vector<int32_t> m_userData;
    std::vector<LiquidFunParticleGroup*> m_owner;  // group of each particle, or null
    std::vector<uint8_t> m_doomed;
    bool m_anyDoomed = false;
    std::vector<LiquidFunParticleGroup*> m_groups;
    void (*m_groupDestroyed)(void*, LiquidFunParticleGroup*) = nullptr;
    void* m_groupDestroyedUser = nullptr;
    // A step's scratch, kept between steps so that a step allocates
    // nothing once they have grown: the particles sorted by cell (cells as
    // wide as the pairs' reach, numbered row by row over the particles'
    // bounds) and the particle each sorted place holds; in sorted order, the
    // cells and the positions and velocities as separate arrays (start and
    // end of the step); the pairs within reach (sorted places, a < b, in
    // the order of a).
    int64_t m_rowStride = 0;  // cells from one row to the next
    uint64_t m_rows = 0;
    uint64_t m_originX = 0, m_originY = 0;  // biased cell coordinates of cell 0
    std::vector<uint64_t> m_cellOf;  // by particle
    std::vector<uint32_t> m_cellFill;  // after a counting sort, each cell's end
    bool m_cellsCounted = false;
    std::vector<int32_t> m_radixScratch;  // bounds too wide for a counting sort
    std::vector<int32_t> m_order;
    std::vector<uint64_t> m_sortedCell;
    std::vector<float> m_x, m_y, m_vx, m_vy, m_endX, m_endY;
    struct Pair {
        uint32_t a, b;
    };
    std::vector<Pair> m_pairs;
    std::vector<uint32_t> m_pairStart;  // each sorted particle's first pair
    size_t m_pairCount = 0;
    // Particles near a fixture's surface at the step's start (sorted
    // places), the surface's normal and the gap between it and the radius.
    std::vector<uint32_t> m_surfaceOf;
    std::vector<b2Vec2> m_surfaceNormal;
    std::vector<float> m_surfaceGap;
    size_t m_surfaceCount = 0;
    std::vector<uint8_t> m_supported;  // held from below this step

public:
    struct Candidate {  // a fixture's piece and its box
        b2Fixture* fixture;
        int32_t child;
        b2AABB box;
    };

private:
    std::vector<Candidate> m_candidates;  // fixture pieces near the particles
};

// The world's system, made on first use with the defaults; null without a
// world. Freed by LiquidFun_DestroyWorld; stepped by LiquidFun_Step.
LiquidFunParticleSystem* LiquidFun_GetParticleSystem(b2World* world);
// Without making one.
LiquidFunParticleSystem* LiquidFun_FindParticleSystem(b2World* world);
// Used by the world code of this layer.
void LiquidFunParticle_ReleaseWorld(b2World* world);
void LiquidFunParticle_Step(b2World* world, float dt);
