#include "Shim/LiquidFun/LiquidFun_Particle.h"

#include <box2d/b2_fixture.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <xmmintrin.h>

namespace {

// LiquidFun's lattice spacing for groups, in diameters.
constexpr float kStride = 0.75f;

std::unordered_map<const b2World*, LiquidFunParticleSystem*>& Systems()
{
    static std::unordered_map<const b2World*, LiquidFunParticleSystem*> systems;
    return systems;
}

// The point in the shape's own frame inside it: circles and convex
// (counter-clockwise) polygons; anything else holds nothing.
bool Contains(const LiquidFunShape& shape, const b2Vec2& p)
{
    if (shape.type == LIQUIDFUN_SHAPE_CIRCLE)
        return (p - shape.centre).LengthSquared() <= shape.radius * shape.radius;
    if (shape.type != LIQUIDFUN_SHAPE_POLYGON || shape.count < 3)
        return false;
    for (int32_t i = 0; i < shape.count; ++i) {
        const b2Vec2& a = shape.vertices[i];
        const b2Vec2& b = shape.vertices[(i + 1) % shape.count];
        if (b2Cross(b - a, p - a) < 0.0f)
            return false;
    }
    return true;
}

bool Bounds(const LiquidFunShape& shape, b2Vec2* lower, b2Vec2* upper)
{
    if (shape.type == LIQUIDFUN_SHAPE_CIRCLE) {
        *lower = shape.centre - b2Vec2(shape.radius, shape.radius);
        *upper = shape.centre + b2Vec2(shape.radius, shape.radius);
        return true;
    }
    if (shape.type != LIQUIDFUN_SHAPE_POLYGON || shape.count < 3)
        return false;
    *lower = *upper = shape.vertices[0];
    for (int32_t i = 1; i < shape.count; ++i) {
        *lower = b2Min(*lower, shape.vertices[i]);
        *upper = b2Max(*upper, shape.vertices[i]);
    }
    return true;
}

}  // namespace

// ---- Groups ----

float LiquidFunParticleGroup::GetMass() const
{
    const float stride = kStride * 2.0f * m_system->m_def.radius;
    return float(m_count) * m_system->m_def.density * stride * stride;
}

b2Vec2 LiquidFunParticleGroup::GetCenter() const
{
    b2Vec2 c(0.0f, 0.0f);
    for (int32_t i = m_first; i < m_first + m_count; ++i)
        c += m_system->m_positions[i];
    return m_count ? (1.0f / float(m_count)) * c : c;
}

b2Vec2 LiquidFunParticleGroup::GetLinearVelocity() const
{
    b2Vec2 v(0.0f, 0.0f);
    for (int32_t i = m_first; i < m_first + m_count; ++i)
        v += m_system->m_velocities[i];
    return m_count ? (1.0f / float(m_count)) * v : v;
}

float LiquidFunParticleGroup::GetInertia() const
{
    if (!m_count)
        return 0.0f;
    const float m = GetMass() / float(m_count);
    const b2Vec2 c = GetCenter();
    float inertia = 0.0f;
    for (int32_t i = m_first; i < m_first + m_count; ++i)
        inertia += m * (m_system->m_positions[i] - c).LengthSquared();
    return inertia;
}

float LiquidFunParticleGroup::GetAngularVelocity() const
{
    const float inertia = GetInertia();
    if (inertia <= 0.0f)
        return 0.0f;
    const float m = GetMass() / float(m_count);
    const b2Vec2 c = GetCenter(), vc = GetLinearVelocity();
    float momentum = 0.0f;
    for (int32_t i = m_first; i < m_first + m_count; ++i)
        momentum += m * b2Cross(m_system->m_positions[i] - c, m_system->m_velocities[i] - vc);
    return momentum / inertia;
}

// ---- The system ----

LiquidFunParticleSystem::LiquidFunParticleSystem(b2World* world, const LiquidFunParticleSystemDef& def)
    : m_world(world), m_def(def)
{
}

LiquidFunParticleSystem::~LiquidFunParticleSystem()
{
    for (LiquidFunParticleGroup* g : m_groups)
        delete g;
}

void LiquidFunParticleSystem::SetGroupDestroyed(void (*callback)(void*, LiquidFunParticleGroup*), void* user)
{
    m_groupDestroyed = callback;
    m_groupDestroyedUser = user;
}

void LiquidFunParticleSystem::SetRadius(float radius) { m_def.radius = radius > 0.0f ? radius : m_def.radius; }

int32_t LiquidFunParticleSystem::Append(const LiquidFunParticleDef& def)
{
    if (m_def.maxCount > 0 && GetParticleCount() >= m_def.maxCount)
        return -1;
    m_flags.push_back(def.flags);
    m_positions.push_back(def.position);
    m_velocities.push_back(def.velocity);
    m_colours.push_back(def.color);
    m_userData.push_back(def.userData);
    m_owner.push_back(nullptr);
    m_doomed.push_back(0);
    return GetParticleCount() - 1;
}

int32_t LiquidFunParticleSystem::CreateParticle(const LiquidFunParticleDef& def) { return Append(def); }

void LiquidFunParticleSystem::DestroyParticle(int32_t index)
{
    if (!LiquidFun_Check(index < GetParticleCount() && index >= 0, u"index<m_count && index>=0"))
        return;
    m_doomed[index] = 1;
    m_anyDoomed = true;
}

int32_t LiquidFunParticleSystem::DestroyParticlesInShape(const LiquidFunShape& shape, const b2Transform& xf)
{
    int32_t destroyed = 0;
    for (int32_t i = 0; i < GetParticleCount(); ++i)
        if (!m_doomed[i] && Contains(shape, b2MulT(xf, m_positions[i]))) {
            m_doomed[i] = 1;
            ++destroyed;
        }
    m_anyDoomed |= destroyed > 0;
    return destroyed;
}

LiquidFunParticleGroup* LiquidFunParticleSystem::CreateParticleGroup(const LiquidFunParticleGroupDef& def)
{
    b2Vec2 lower, upper;
    if (!def.shape || !Bounds(*def.shape, &lower, &upper))
        return nullptr;
    const float stride = kStride * 2.0f * m_def.radius;
    const b2Transform xf(def.position, b2Rot(def.angle));
    auto* group = new LiquidFunParticleGroup();
    group->m_system = this;
    group->m_first = GetParticleCount();
    group->m_groupFlags = def.groupFlags;
    group->m_destroyAutomatically = def.destroyAutomatically;
    group->m_position = def.position;
    group->m_angle = def.angle;
    for (float y = std::floor(lower.y / stride) * stride; y < upper.y; y += stride)
        for (float x = std::floor(lower.x / stride) * stride; x < upper.x; x += stride) {
            const b2Vec2 local(x, y);
            if (!Contains(*def.shape, local))
                continue;
            LiquidFunParticleDef p;
            p.flags = def.flags;
            p.position = b2Mul(xf, local);
            p.velocity = def.linearVelocity + b2Cross(def.angularVelocity, p.position - def.position);
            p.color = def.color;
            p.userData = def.userData;
            const int32_t index = Append(p);
            if (index < 0)
                break;
            m_owner[index] = group;
        }
    group->m_count = GetParticleCount() - group->m_first;
    if (!group->m_count) {
        delete group;
        return nullptr;
    }
    m_groups.push_back(group);
    return group;
}

void LiquidFunParticleSystem::JoinParticleGroups(LiquidFunParticleGroup* a, LiquidFunParticleGroup* b)
{
    if (!a || !b || a == b)
        return;
    // A stable reorder: B's run moves to just behind A's.
    const int32_t n = GetParticleCount();
    std::vector<int32_t> order;
    order.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        if (m_owner[i] == b)
            continue;
        order.push_back(i);
        if (i == a->m_first + a->m_count - 1)
            for (int32_t k = b->m_first; k < b->m_first + b->m_count; ++k)
                order.push_back(k);
    }
    auto permute = [&](auto& v) {
        auto copy = v;
        for (size_t i = 0; i < order.size(); ++i)
            v[i] = copy[size_t(order[i])];
    };
    permute(m_flags);
    permute(m_positions);
    permute(m_velocities);
    permute(m_colours);
    permute(m_userData);
    permute(m_owner);
    permute(m_doomed);
    for (int32_t i = 0; i < n; ++i)
        if (m_owner[i] == b)
            m_owner[i] = a;
    a->m_groupFlags |= b->m_groupFlags;
    m_groups.erase(std::find(m_groups.begin(), m_groups.end(), b));
    delete b;
    // Runs from the owners.
    for (LiquidFunParticleGroup* g : m_groups)
        g->m_count = 0;
    for (int32_t i = n - 1; i >= 0; --i)
        if (LiquidFunParticleGroup* g = m_owner[i]) {
            g->m_first = i;
            ++g->m_count;
        }
}

void LiquidFunParticleSystem::DestroyParticleGroupParticles(LiquidFunParticleGroup* group)
{
    if (!group)
        return;
    for (int32_t i = group->m_first; i < group->m_first + group->m_count; ++i)
        m_doomed[i] = 1;
    // Gone at the next step with its particles, without a callback.
    group->m_destroyAutomatically = false;
    m_anyDoomed |= group->m_count > 0;
    if (!group->m_count) {
        m_groups.erase(std::find(m_groups.begin(), m_groups.end(), group));
        delete group;
    }
}

void LiquidFunParticleSystem::SetParticleFlags(int32_t index, uint32_t flags)
{
    if (index >= 0 && index < GetParticleCount())
        m_flags[size_t(index)] = flags;
}

void LiquidFunParticleSystem::SetParticleVelocity(int32_t index, const b2Vec2& v)
{
    if (index >= 0 && index < GetParticleCount())
        m_velocities[size_t(index)] = v;
}

void LiquidFunParticleSystem::Compact()
{
    if (!m_anyDoomed)
        return;
    m_anyDoomed = false;
    const size_t n = m_flags.size();
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
        if (m_doomed[i])
            continue;
        m_flags[w] = m_flags[i];
        m_positions[w] = m_positions[i];
        m_velocities[w] = m_velocities[i];
        m_colours[w] = m_colours[i];
        m_userData[w] = m_userData[i];
        m_owner[w] = m_owner[i];
        m_doomed[w] = 0;
        ++w;
    }
    m_flags.resize(w);
    m_positions.resize(w);
    m_velocities.resize(w);
    m_colours.resize(w);
    m_userData.resize(w);
    m_owner.resize(w);
    m_doomed.resize(w);
    for (LiquidFunParticleGroup* g : m_groups)
        g->m_count = 0;
    for (size_t i = w; i-- > 0;)
        if (LiquidFunParticleGroup* g = m_owner[i]) {
            g->m_first = int32_t(i);
            ++g->m_count;
        }
    // Emptied groups go; the automatic ones are announced first.
    std::vector<LiquidFunParticleGroup*> kept;
    for (LiquidFunParticleGroup* g : m_groups) {
        if (g->m_count) {
            kept.push_back(g);
            continue;
        }
        if (g->m_destroyAutomatically && m_groupDestroyed)
            m_groupDestroyed(m_groupDestroyedUser, g);
        delete g;
    }
    m_groups.swap(kept);
}

namespace {

// A cell coordinate kept well inside 32 bits, also for a position far out
// or not a number.
inline int64_t CellCoordinate(float position, float inverseCell)
{
    const float c = std::floor(position * inverseCell);
    return int64_t(c >= -1.0e9f ? (c <= 1.0e9f ? c : 1.0e9f) : -1.0e9f);
}

// a < b ? a : b (std::min with its arguments swapped) by the minimum
// instruction: about half the pairs approach, in no order a branch could
// learn, and the compiler keeps a branch for the plain comparison.
inline float Lesser(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }

}  // namespace

// Cells one diameter wide: a pair closer than one diameter lies in the same
// or an adjacent cell. A cell's number is its row times the row stride plus
// its column, with an empty column at either side of the bounds, so that
// the cells to the left and right of one are the numbers beside it and the
// three below it are consecutive numbers one stride on. The particles are
// sorted by cell (a counting sort; a radix sort when the bounds hold far
// more cells than particles) and copied in that order, gravity added to the
// velocities.
void LiquidFunParticleSystem::SortIntoCells(float dt)
{
    const size_t n = m_positions.size();
    const float inverseCell = 1.0f / (2.0f * m_def.radius);
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    m_cellOf.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const int64_t x = CellCoordinate(m_positions[i].x, inverseCell);
        const int64_t y = CellCoordinate(m_positions[i].y, inverseCell);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        // Kept for the second pass: the column and row from the minimum
        // come once it is known.
        m_cellOf[i] = uint64_t(x + (int64_t(1) << 31)) << 32 | uint64_t(y + (int64_t(1) << 31));
    }
    m_rowStride = maxX - minX + 3;
    const uint64_t rows = uint64_t(maxY - minY + 1);
    const uint64_t cells = rows * uint64_t(m_rowStride);
    const uint64_t originX = uint64_t(minX + (int64_t(1) << 31)) - 1, originY = uint64_t(minY + (int64_t(1) << 31));
    for (size_t i = 0; i < n; ++i) {
        const uint64_t x = m_cellOf[i] >> 32, y = m_cellOf[i] & 0xFFFFFFFFu;
        m_cellOf[i] = (y - originY) * uint64_t(m_rowStride) + (x - originX);
    }
    m_order.resize(n);
    if (cells <= uint64_t(n) * 4 + 1024) {
        m_cellFill.assign(size_t(cells) + 1, 0);
        for (size_t i = 0; i < n; ++i)
            ++m_cellFill[size_t(m_cellOf[i]) + 1];
        for (size_t c = 0; c < cells; ++c)
            m_cellFill[c + 1] += m_cellFill[c];
        for (size_t i = 0; i < n; ++i)
            m_order[m_cellFill[size_t(m_cellOf[i])]++] = int32_t(i);
    } else {
        // Too many cells for a count each: a radix sort of the cell
        // numbers, 11 bits a pass. Each pass is stable, so the particles of
        // one cell stay in index order, as above.
        constexpr uint32_t kDigitBits = 11, kDigits = 1u << kDigitBits;
        m_radixScratch.resize(n);
        int32_t* from = m_order.data();
        int32_t* to = m_radixScratch.data();
        for (size_t i = 0; i < n; ++i)
            from[i] = int32_t(i);
        m_cellFill.resize(kDigits);
        for (uint32_t shift = 0; shift < 64 && ((cells - 1) >> shift) != 0; shift += kDigitBits) {
            std::fill(m_cellFill.begin(), m_cellFill.end(), 0u);
            for (size_t i = 0; i < n; ++i)
                ++m_cellFill[size_t(m_cellOf[i] >> shift) & (kDigits - 1)];
            uint32_t sum = 0;
            for (uint32_t& count : m_cellFill) {
                const uint32_t here = count;
                count = sum;
                sum += here;
            }
            for (size_t k = 0; k < n; ++k) {
                const int32_t i = from[k];
                to[m_cellFill[size_t(m_cellOf[size_t(i)] >> shift) & (kDigits - 1)]++] = i;
            }
            std::swap(from, to);
        }
        if (from != m_order.data())
            std::copy(from, from + n, m_order.data());
    }
    const b2Vec2 g = (dt * m_def.gravityScale) * m_world->GetGravity();
    m_sortedCell.resize(n);
    m_sortedPosition.resize(n);
    m_sortedVelocity.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t i = size_t(m_order[k]);
        m_sortedCell[k] = m_cellOf[i];
        m_sortedPosition[k] = m_positions[i];
        m_sortedVelocity[k] = m_velocities[i] + g;
    }
}

// Overlapping neighbours part by their overlap each step, half from each
// side, as a move of this step only (no speed is gained); approaching pairs
// lose part of their closing speed. Each pair is visited once, from the
// particle sorted first: the later particles of its own cell and of the
// cell to its right, then those of the three cells below.
void LiquidFunParticleSystem::SolvePressure(float dt)
{
    const size_t n = m_sortedPosition.size();
    const float diameter = 2.0f * m_def.radius;
    const float pressure = (1.0f + m_def.pressureStrength) * diameter / dt;
    const float damping = m_def.dampingStrength;
    const float d2 = diameter * diameter;
    const uint64_t* cell = m_sortedCell.data();
    b2Vec2* position = m_sortedPosition.data();
    b2Vec2* velocity = m_sortedVelocity.data();
    m_push.assign(n, b2Vec2(0.0f, 0.0f));
    b2Vec2* push = m_push.data();
    // The candidates of one particle are tested first and those in reach
    // listed without a branch (about half are, in no order a predictor
    // could learn); the list is then worked through in candidate order.
    m_touching.resize(n);
    uint32_t* touching = m_touching.data();
    const float inverseDiameter = 1.0f / diameter;
    const uint64_t stride = uint64_t(m_rowStride);
    size_t below = 0;  // the first particle at or after the cell below-left
    for (size_t k = 0; k < n; ++k) {
        const uint64_t c = cell[k];
        const b2Vec2 a = position[k];
        size_t count = 0;
        auto test = [&](size_t m) {
            const float dx = position[m].x - a.x, dy = position[m].y - a.y;
            const float distanceSquared = dx * dx + dy * dy;
            touching[count] = uint32_t(m);
            count += size_t((distanceSquared < d2) & (distanceSquared > 0.0f));
        };
        for (size_t m = k + 1; m < n && cell[m] <= c + 1; ++m)
            test(m);
        const uint64_t from = c + stride - 1, to = c + stride + 1;
        while (below < n && cell[below] < from)
            ++below;
        for (size_t m = below; m < n && cell[m] <= to; ++m)
            test(m);
        // This particle's push and velocity stay in registers over its
        // contacts (each m is later than k): the same sums in the same
        // order, without a store and a reload per contact.
        b2Vec2 pushK = push[k];
        b2Vec2 velocityK = velocity[k];
        for (size_t t = 0; t < count; ++t) {
            const size_t m = touching[t];
            const b2Vec2 d = position[m] - a;
            const float distance = std::sqrt(d.LengthSquared());
            const float w = 1.0f - distance * inverseDiameter;
            const b2Vec2 normal = (1.0f / distance) * d;
            const b2Vec2 part = (0.5f * pressure * w) * normal;
            pushK -= part;
            push[m] += part;
            // Only an approaching pair brakes (a parting one adds nothing).
            const float closing = Lesser(b2Dot(velocity[m] - velocityK, normal), 0.0f);
            const b2Vec2 brake = (0.5f * Lesser(damping * w, 1.0f) * closing) * normal;
            velocityK += brake;
            velocity[m] -= brake;
        }
        push[k] = pushK;
        velocity[k] = velocityK;
    }
}

namespace {

// The fixtures (by child) under the particles' reach this step.
struct Candidate {
    b2Fixture* fixture;
    int32_t child;
    b2AABB box;
};

class Gather final : public b2QueryCallback {
public:
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (fixture->IsSensor())
            return true;
        for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child)
            out->push_back({fixture, child, fixture->GetAABB(child)});
        return true;
    }
    std::vector<Candidate>* out = nullptr;
};

bool Overlaps(const b2AABB& a, const b2Vec2& lower, const b2Vec2& upper)
{
    return !(upper.x < a.lowerBound.x || upper.y < a.lowerBound.y || lower.x > a.upperBound.x ||
             lower.y > a.upperBound.y);
}

}  // namespace

// Each particle's path this step (its velocity and its push) against the
// fixtures: a particle that would reach one stops a radius short of it and
// loses the speed into it. The results go back to the particles' own
// places.
void LiquidFunParticleSystem::SolveCollision(float dt)
{
    const float radius = m_def.radius;
    const size_t n = m_sortedPosition.size();
    // One broad-phase query for the whole cloud's reach (a path ends within
    // two radii of its move), then each path against the candidates'
    // boxes: fewer tree walks than one per particle.
    b2AABB all;
    all.lowerBound = all.upperBound = m_sortedPosition[0];
    for (size_t k = 0; k < n; ++k) {
        const b2Vec2 p = m_sortedPosition[k];
        const b2Vec2 end = p + (dt * m_sortedVelocity[k] + dt * m_push[k]);
        all.lowerBound = b2Min(all.lowerBound, b2Min(p, end));
        all.upperBound = b2Max(all.upperBound, b2Max(p, end));
    }
    const b2Vec2 reachAll(2.0f * radius, 2.0f * radius);
    all.lowerBound -= reachAll;
    all.upperBound += reachAll;
    static std::vector<Candidate> candidates;
    candidates.clear();
    Gather gather;
    gather.out = &candidates;
    m_world->QueryAABB(&gather, all);
    for (size_t k = 0; k < n; ++k) {
        b2Vec2 p = m_sortedPosition[k];
        b2Vec2 v = m_sortedVelocity[k];
        const b2Vec2 move = dt * v + dt * m_push[k];
        // The path's box lies within two radii of the move's: far from
        // every candidate the particle just moves.
        const b2Vec2 end = p + move;
        const b2Vec2 looseLower = b2Min(p, end) - reachAll, looseUpper = b2Max(p, end) + reachAll;
        bool near = false;
        for (const Candidate& c : candidates)
            near |= Overlaps(c.box, looseLower, looseUpper);
        if (!near) {
            p = end;
        } else {
            const float length = move.Length();
            // The path reaches one radius ahead, so the particle stops a
            // radius short of the surface.
            const b2Vec2 reach = length > 0.0f ? (1.0f / length) * move : b2Vec2(0.0f, 1.0f);
            b2RayCastInput input;
            input.p1 = p;
            input.p2 = p + move + radius * reach;
            input.maxFraction = 1.0f;
            const b2Vec2 lower = b2Min(input.p1, input.p2) - b2Vec2(radius, radius);
            const b2Vec2 upper = b2Max(input.p1, input.p2) + b2Vec2(radius, radius);
            float best = 2.0f;
            b2Vec2 normal(0.0f, 0.0f);
            for (const Candidate& c : candidates) {
                if (!Overlaps(c.box, lower, upper))
                    continue;
                b2RayCastOutput out;
                if (c.fixture->RayCast(&out, input, c.child) && out.fraction < best) {
                    best = out.fraction;
                    normal = out.normal;
                }
            }
            if (best <= 1.0f) {
                const b2Vec2 hit = input.p1 + best * (input.p2 - input.p1);
                p = hit + radius * normal;
                const float into = b2Dot(v, normal);
                if (into < 0.0f)
                    v -= into * normal;
            } else {
                p += move;
            }
        }
        const size_t i = size_t(m_order[k]);
        m_positions[i] = p;
        m_velocities[i] = v;
    }
}

void LiquidFunParticleSystem::Step(float dt)
{
    Compact();
    if (dt <= 0.0f || m_positions.empty())
        return;
    SortIntoCells(dt);
    SolvePressure(dt);
    SolveCollision(dt);
}

LiquidFunParticleSystem* LiquidFun_GetParticleSystem(b2World* world)
{
    if (!world)
        return nullptr;
    LiquidFunParticleSystem*& system = Systems()[world];
    if (!system)
        system = new LiquidFunParticleSystem(world, LiquidFunParticleSystemDef());
    return system;
}

LiquidFunParticleSystem* LiquidFun_FindParticleSystem(b2World* world)
{
    auto it = Systems().find(world);
    return it == Systems().end() ? nullptr : it->second;
}

void LiquidFunParticle_ReleaseWorld(b2World* world)
{
    auto it = Systems().find(world);
    if (it == Systems().end())
        return;
    delete it->second;
    Systems().erase(it);
}

void LiquidFunParticle_Step(b2World* world, float dt)
{
    if (LiquidFunParticleSystem* system = LiquidFun_FindParticleSystem(world))
        system->Step(dt);
}
