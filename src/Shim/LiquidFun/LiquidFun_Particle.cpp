#include "Shim/LiquidFun/LiquidFun_Particle.h"

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <cfloat>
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

// a < b ? a : b and a > b ? a : b by the minimum and maximum instructions,
// without a branch; b when a is not a number.
inline float Lesser(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }
inline float Greater(float a, float b) { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b))); }

// Pairs are listed up to this many diameters apart: those not yet touching
// may close the gap between them in a step and no more, so that a support
// reaches particles resting a diameter apart. The grid's cells are as wide.
constexpr float kReach = 1.1f;

}  // namespace

// Cells as wide as the pairs' reach: a pair within reach lies in the same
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
    const float inverseCell = 1.0f / (kReach * 2.0f * m_def.radius);
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    m_cellOf.resize(n);
    const b2Vec2* __restrict position = m_positions.data();
    uint64_t* __restrict cellOf = m_cellOf.data();
    for (size_t i = 0; i < n; ++i) {
        const int64_t x = CellCoordinate(position[i].x, inverseCell);
        const int64_t y = CellCoordinate(position[i].y, inverseCell);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        // Kept for the second pass: the column and row from the minimum
        // come once it is known.
        cellOf[i] = uint64_t(x + (int64_t(1) << 31)) << 32 | uint64_t(y + (int64_t(1) << 31));
    }
    m_rowStride = maxX - minX + 3;
    m_rows = uint64_t(maxY - minY + 1);
    const uint64_t cells = m_rows * uint64_t(m_rowStride);
    m_originX = uint64_t(minX + (int64_t(1) << 31)) - 1;
    m_originY = uint64_t(minY + (int64_t(1) << 31));
    const uint64_t originX = m_originX, originY = m_originY, rowStride = uint64_t(m_rowStride);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t x = cellOf[i] >> 32, y = cellOf[i] & 0xFFFFFFFFu;
        cellOf[i] = (y - originY) * rowStride + (x - originX);
    }
    m_order.resize(n);
    m_cellsCounted = cells <= uint64_t(n) * 4 + 1024;
    if (m_cellsCounted) {
        m_cellFill.assign(size_t(cells) + 1, 0);
        uint32_t* __restrict fill = m_cellFill.data();
        int32_t* __restrict order = m_order.data();
        for (size_t i = 0; i < n; ++i)
            ++fill[size_t(cellOf[i]) + 1];
        for (size_t c = 0; c < cells; ++c)
            fill[c + 1] += fill[c];
        // Each cell's count becomes its end.
        for (size_t i = 0; i < n; ++i)
            order[fill[size_t(cellOf[i])]++] = int32_t(i);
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
    m_x.resize(n);
    m_y.resize(n);
    m_vx.resize(n);
    m_vy.resize(n);
    m_endX.resize(n);
    m_endY.resize(n);
    const int32_t* __restrict order = m_order.data();
    const b2Vec2* __restrict velocity = m_velocities.data();
    uint64_t* __restrict sortedCell = m_sortedCell.data();
    float* __restrict sx = m_x.data();
    float* __restrict sy = m_y.data();
    float* __restrict svx = m_vx.data();
    float* __restrict svy = m_vy.data();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = size_t(order[k]);
        sortedCell[k] = cellOf[i];
        sx[k] = position[i].x;
        sy[k] = position[i].y;
        svx[k] = velocity[i].x + g.x;
        svy[k] = velocity[i].y + g.y;
    }
}

// The pairs closer than the reach, each once, from the particle sorted
// first: the later particles of its own cell and of the cell to its right
// (one run), then those of the three cells below (another); the runs are
// found once per cell. Candidates are tested and kept without a branch
// (about half are in reach, in no order a predictor could learn); each
// particle's pairs follow the previous particle's.
void LiquidFunParticleSystem::FindPairs()
{
    const size_t n = m_x.size();
    const float reach = kReach * 2.0f * m_def.radius;
    const float d2 = reach * reach;
    const uint64_t* __restrict cell = m_sortedCell.data();
    const float* __restrict x = m_x.data();
    const float* __restrict y = m_y.data();
    const uint64_t stride = uint64_t(m_rowStride);
    // After a counting sort each cell's end is kept, so a run's bounds are
    // read; after a radix sort they are found by walking the sorted cells.
    const bool counted = m_cellsCounted;
    const uint32_t* __restrict ends = m_cellFill.data();
    const uint64_t cells = m_rows * stride;
    auto start = [&](uint64_t c) -> size_t {
        c = std::min(c, cells);
        return c ? ends[c - 1] : 0;
    };
    m_pairStart.resize(n + 1);
    uint32_t* __restrict pairStart = m_pairStart.data();
    size_t count = 0;
    size_t below = 0;  // the first particle at or after the cell below-left
    for (size_t cellFirst = 0; cellFirst < n;) {
        const uint64_t c = cell[cellFirst];
        size_t cellEnd, sideEnd, belowEnd;
        if (counted) {
            cellEnd = start(c + 1);
            sideEnd = start(c + 2);
            below = start(c + stride - 1);
            belowEnd = start(c + stride + 2);
        } else {
            cellEnd = cellFirst + 1;
            while (cellEnd < n && cell[cellEnd] == c)
                ++cellEnd;
            sideEnd = cellEnd;
            while (sideEnd < n && cell[sideEnd] == c + 1)
                ++sideEnd;
            const uint64_t from = c + stride - 1, to = c + stride + 1;
            while (below < n && cell[below] < from)
                ++below;
            belowEnd = below;
            while (belowEnd < n && cell[belowEnd] <= to)
                ++belowEnd;
        }
        const size_t most = (cellEnd - cellFirst) * ((sideEnd - cellFirst) + (belowEnd - below));
        if (count + most > m_pairs.size())
            m_pairs.resize(std::max(m_pairs.size() * 2, count + most + 1024));
        Pair* __restrict out = m_pairs.data();
        for (size_t k = cellFirst; k < cellEnd; ++k) {
            pairStart[k] = uint32_t(count);
            const float ax = x[k], ay = y[k];
            auto test = [&](size_t m) {
                const float dx = x[m] - ax, dy = y[m] - ay;
                const float distanceSquared = dx * dx + dy * dy;
                out[count].a = uint32_t(k);
                out[count].b = uint32_t(m);
                count += size_t((distanceSquared < d2) & (distanceSquared > 0.0f));
            };
            for (size_t m = k + 1; m < sideEnd; ++m)
                test(m);
            for (size_t m = below; m < belowEnd; ++m)
                test(m);
        }
        cellFirst = cellEnd;
    }
    pairStart[n] = uint32_t(count);
    m_pairCount = count;
}

namespace {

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
    std::vector<LiquidFunParticleSystem::Candidate>* out = nullptr;
};

// The non-sensor fixture pieces whose boxes meet the particles' bounds
// grown by the reach.
void GatherNear(b2World* world, const float* x, const float* y, size_t n, float reach,
                std::vector<LiquidFunParticleSystem::Candidate>* out)
{
    out->clear();
    float lowerX = FLT_MAX, lowerY = FLT_MAX, upperX = -FLT_MAX, upperY = -FLT_MAX;
    for (size_t k = 0; k < n; ++k) {
        lowerX = Lesser(x[k], lowerX);
        lowerY = Lesser(y[k], lowerY);
        upperX = Greater(x[k], upperX);
        upperY = Greater(y[k], upperY);
    }
    if (!(lowerX <= upperX && lowerY <= upperY))
        return;
    b2AABB all;
    all.lowerBound.Set(lowerX - reach, lowerY - reach);
    all.upperBound.Set(upperX + reach, upperY + reach);
    Gather gather;
    gather.out = out;
    world->QueryAABB(&gather, all);
}

b2Vec2 ClosestOnSegment(const b2Vec2& a, const b2Vec2& b, const b2Vec2& p)
{
    const b2Vec2 e = b - a;
    const float length2 = e.LengthSquared();
    const float t = length2 > 0.0f ? std::clamp(b2Dot(p - a, e) / length2, 0.0f, 1.0f) : 0.0f;
    return a + t * e;
}

// The distance from p to a segment, negative once p has crossed it from
// the side `from` lies on, and the normal toward that side.
float SegmentDistance(const b2Vec2& a, const b2Vec2& b, const b2Vec2& p, const b2Vec2& from, b2Vec2* normal)
{
    b2Vec2 across(b.y - a.y, a.x - b.x);  // a right-hand normal of a to b
    const float length = across.Normalize();
    if (length == 0.0f)
        across.Set(0.0f, -1.0f);
    if (b2Dot(from - a, across) < 0.0f)
        across = -across;
    const b2Vec2 c = ClosestOnSegment(a, b, p);
    const b2Vec2 e = p - c;
    const float distance = e.Length();
    if (b2Dot(e, across) < 0.0f) {
        *normal = across;
        return -distance;
    }
    *normal = distance > 0.0f ? (1.0f / distance) * e : across;
    return distance;
}

// The signed distance from the particle's centre p (which was at `from`
// before this step's move) to a fixture's piece, negative inside, and the
// unit normal out of the surface toward the particle. Circles, convex
// polygons, edges and chains (both sides of a line).
float SurfaceDistance(const b2Fixture* fixture, int32_t child, const b2Vec2& p, const b2Vec2& from,
                      b2Vec2* normal)
{
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    const b2Vec2 q = b2MulT(xf, p), o = b2MulT(xf, from);
    const b2Shape* shape = fixture->GetShape();
    b2Vec2 local(0.0f, -1.0f);
    float distance = FLT_MAX;
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        const b2Vec2 e = q - circle->m_p;
        const float length = e.Length();
        if (length > 0.0f)
            local = (1.0f / length) * e;
        distance = length - circle->m_radius;
        break;
    }
    case b2Shape::e_polygon: {
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        // Inside: the face of the greatest separation.
        float separation = -FLT_MAX;
        int32_t face = 0;
        for (int32_t i = 0; i < polygon->m_count; ++i) {
            const float s = b2Dot(polygon->m_normals[i], q - polygon->m_vertices[i]);
            if (s > separation) {
                separation = s;
                face = i;
            }
        }
        if (separation <= 0.0f) {
            local = polygon->m_normals[face];
            distance = separation;
            break;
        }
        // Outside: the nearest point of the outline.
        for (int32_t i = 0; i < polygon->m_count; ++i) {
            const b2Vec2 c = ClosestOnSegment(polygon->m_vertices[i],
                                              polygon->m_vertices[(i + 1) % polygon->m_count], q);
            const float d = (q - c).Length();
            if (d < distance) {
                distance = d;
                local = d > 0.0f ? (1.0f / d) * (q - c) : polygon->m_normals[i];
            }
        }
        break;
    }
    case b2Shape::e_edge: {
        const auto* edge = static_cast<const b2EdgeShape*>(shape);
        distance = SegmentDistance(edge->m_vertex1, edge->m_vertex2, q, o, &local);
        break;
    }
    case b2Shape::e_chain: {
        b2EdgeShape edge;
        static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
        distance = SegmentDistance(edge.m_vertex1, edge.m_vertex2, q, o, &local);
        break;
    }
    default:
        break;
    }
    *normal = b2Mul(xf.q, local);
    return distance;
}

}  // namespace

// Calls visit(k) for each sorted particle whose cell lies in the box grown
// by the reach: the particles of each row of those cells are one run of
// the sorted cells.
template <class Visit>
void LiquidFunParticleSystem::ForEachNear(const b2AABB& box, float reach, Visit&& visit) const
{
    const size_t n = m_sortedCell.size();
    const float inverseCell = 1.0f / (kReach * 2.0f * m_def.radius);
    const uint64_t stride = uint64_t(m_rowStride);
    const auto column = [&](float at) {
        const int64_t x = CellCoordinate(at, inverseCell) + (int64_t(1) << 31) - int64_t(m_originX);
        return uint64_t(std::clamp<int64_t>(x, 0, int64_t(stride) - 1));
    };
    const auto row = [&](float at) {
        const int64_t y = CellCoordinate(at, inverseCell) + (int64_t(1) << 31) - int64_t(m_originY);
        return std::clamp<int64_t>(y, -1, int64_t(m_rows));
    };
    const int64_t top = row(box.lowerBound.y - reach), bottom = row(box.upperBound.y + reach);
    if (bottom < 0 || top >= int64_t(m_rows))
        return;
    const uint64_t left = column(box.lowerBound.x - reach), right = column(box.upperBound.x + reach);
    const uint64_t firstRow = uint64_t(std::max<int64_t>(top, 0));
    const uint64_t lastRow = uint64_t(std::min<int64_t>(bottom, int64_t(m_rows) - 1));
    if (lastRow - firstRow + 1 > n) {
        // More rows than particles: every particle.
        for (size_t k = 0; k < n; ++k)
            visit(k);
        return;
    }
    const uint64_t* begin = m_sortedCell.data();
    const uint64_t* end = begin + n;
    for (uint64_t r = firstRow; r <= lastRow; ++r) {
        const uint64_t from = r * stride + left, to = r * stride + right;
        for (const uint64_t* it = std::lower_bound(begin, end, from); it != end && *it <= to; ++it)
            visit(size_t(it - begin));
    }
}

// The particles within a radius and a margin of a fixture at the start of
// the step, with the surface's normal and the gap left to it.
void LiquidFunParticleSystem::FindSurfaces()
{
    const float radius = m_def.radius;
    const float margin = radius;
    const size_t n = m_x.size();
    GatherNear(m_world, m_x.data(), m_y.data(), n, 2.0f * radius + margin, &m_candidates);
    m_surfaceCount = 0;
    for (const Candidate& c : m_candidates)
        ForEachNear(c.box, radius + margin, [&](size_t k) {
            b2Vec2 normal;
            const b2Vec2 p(m_x[k], m_y[k]);
            const float gap = SurfaceDistance(c.fixture, c.child, p, p, &normal) - radius;
            if (gap >= margin)
                return;
            if (m_surfaceCount == m_surfaceOf.size()) {
                const size_t grown = std::max<size_t>(m_surfaceOf.size() * 2, 256);
                m_surfaceOf.resize(grown);
                m_surfaceNormal.resize(grown);
                m_surfaceGap.resize(grown);
            }
            m_surfaceOf[m_surfaceCount] = uint32_t(k);
            m_surfaceNormal[m_surfaceCount] = normal;
            m_surfaceGap[m_surfaceCount] = gap;
            ++m_surfaceCount;
        });
}

// Over the step's surfaces and pairs, in velocity: a particle near a
// surface loses the speed that would take it closer than a radius (and is
// held when the surface faces up against gravity); then one pass over the
// pairs, starting where gravity points (the pile's bottom), in which an
// approaching pair loses its closing speed beyond its gap (the damping
// strength, at most 1, says how much of it): a pair more up and down than
// across whose lower particle is held holds the upper one, which takes the
// whole change; any other pair shares it. A pile's support so reaches its
// top in one step. Each pair also parts by the pressure strength's part of
// its overlap, half from each side, as a move of this step only (no speed
// is gained).
void LiquidFunParticleSystem::SolvePairs(float dt)
{
    const size_t n = m_x.size();
    const float diameter = 2.0f * m_def.radius;
    const float damping = Lesser(Greater(m_def.dampingStrength, 0.0f), 1.0f);
    const float part = 0.5f * m_def.pressureStrength;
    const float inverseDt = 1.0f / dt;
    const Pair* __restrict pair = m_pairs.data();
    const uint32_t* __restrict pairStart = m_pairStart.data();
    const float* __restrict x = m_x.data();
    const float* __restrict y = m_y.data();
    float* __restrict vx = m_vx.data();
    float* __restrict vy = m_vy.data();
    float* __restrict endX = m_endX.data();
    float* __restrict endY = m_endY.data();
    b2Vec2 down = m_world->GetGravity();
    if (down.Normalize() == 0.0f || m_def.gravityScale == 0.0f)
        down.SetZero();
    if (m_def.gravityScale < 0.0f)
        down = -down;
    m_supported.assign(n, 0);
    uint8_t* __restrict supported = m_supported.data();
    for (size_t s = 0; s < m_surfaceCount; ++s) {
        const size_t k = m_surfaceOf[s];
        const b2Vec2 normal = m_surfaceNormal[s];
        const float allowed = -Greater(m_surfaceGap[s], 0.0f) * inverseDt;
        const float into = vx[k] * normal.x + vy[k] * normal.y;
        const float change = Greater(allowed - into, 0.0f);
        vx[k] += change * normal.x;
        vy[k] += change * normal.y;
        supported[k] |= uint8_t(normal.x * down.x + normal.y * down.y < -0.5f);
    }
    // The lower particle of a held pair keeps its velocity.
    std::fill(endX, endX + n, 0.0f);
    std::fill(endY, endY + n, 0.0f);
    // One particle's pairs with its velocity, push and hold in registers;
    // the pair's normal is from it (a) to the other (b).
    auto group = [&](size_t a, size_t begin, size_t end, bool backward) {
        float vax = vx[a], vay = vy[a], pushX = 0.0f, pushY = 0.0f;
        uint8_t heldA = supported[a];
        for (size_t i = 0; i < end - begin; ++i) {
            const size_t p = backward ? end - 1 - i : begin + i;
            const uint32_t b = pair[p].b;
            const float dx = x[b] - x[a], dy = y[b] - y[a];
            const float distance = std::sqrt(dx * dx + dy * dy);
            const float inverse = 1.0f / distance;
            const float nx = dx * inverse, ny = dy * inverse;
            const float gap = Greater(distance - diameter, 0.0f) * inverseDt;
            const float move = part * Greater(diameter - distance, 0.0f);
            const float mx = move * nx, my = move * ny;
            pushX -= mx;
            pushY -= my;
            endX[b] += mx;
            endY[b] += my;
            // Without a branch (which pairs are held, and which side is
            // up, depends on the pile): the choices are 0 or 1 and blend.
            const float along = nx * down.x + ny * down.y;
            const uint8_t aboveB = uint8_t(along > 0.0f);
            const uint8_t lowerHeld = uint8_t((supported[b] & aboveB) | (heldA & (aboveB ^ 1)));
            const uint8_t heldBit = uint8_t(lowerHeld & uint8_t(std::fabs(along) >= 0.5f));
            const float up = float(aboveB), held = float(heldBit);
            const float towardB = vax * nx + vay * ny, bAway = vx[b] * nx + vy[b] * ny;
            // Along the normal from the upper particle to the lower one.
            const float lowerAway = up * bAway - (1.0f - up) * towardB;
            const float upperToward = up * towardB - (1.0f - up) * bAway;
            const float away = lowerAway + held * (Greater(lowerAway, 0.0f) - lowerAway);
            const float j = damping * Lesser(away - upperToward + gap, 0.0f);
            const float upperShare = 0.5f + 0.5f * held, lowerShare = 1.0f - upperShare;
            const float shareA = up * upperShare + (1.0f - up) * lowerShare;
            const float shareB = 1.0f - shareA;
            vax += shareA * j * nx;
            vay += shareA * j * ny;
            vx[b] -= shareB * j * nx;
            vy[b] -= shareB * j * ny;
            heldA |= uint8_t(heldBit & aboveB);
            supported[b] |= uint8_t(heldBit & (aboveB ^ 1));
        }
        vx[a] = vax;
        vy[a] = vay;
        endX[a] += pushX;
        endY[a] += pushY;
        supported[a] = heldA;
    };
    // Sorted by row and by column within a row: the pile's bottom is at the
    // far end when gravity points mostly down the rows, or mostly along
    // them to the right.
    const bool fromTheEnd = std::fabs(down.y) >= std::fabs(down.x) ? down.y >= 0.0f : down.x > 0.0f;
    if (fromTheEnd)
        for (size_t k = n; k-- > 0;)
            group(k, pairStart[k], pairStart[k + 1], true);
    else
        for (size_t k = 0; k < n; ++k)
            group(k, pairStart[k], pairStart[k + 1], false);
    for (size_t k = 0; k < n; ++k) {
        endX[k] += x[k] + dt * vx[k];
        endY[k] += y[k] + dt * vy[k];
    }
}

// Each particle's path this step against the fixture pieces near it: one
// whose path meets a piece stops a radius short of it; one closer than a
// radius to its surface (or inside it) is moved out to a radius along the
// surface's normal. Either loses its speed into the surface. The results
// go back to the particles' own places.
void LiquidFunParticleSystem::SolveCollision()
{
    const float radius = m_def.radius;
    const size_t n = m_x.size();
    float* endX = m_endX.data();
    float* endY = m_endY.data();
    float* vx = m_vx.data();
    float* vy = m_vy.data();
    // The farthest a particle's end lies from its start.
    float farthest = 0.0f;
    const float* __restrict startX = m_x.data();
    const float* __restrict startY = m_y.data();
    for (size_t k = 0; k < n; ++k) {
        const float dx = endX[k] - startX[k], dy = endY[k] - startY[k];
        farthest = Greater(dx * dx + dy * dy, farthest);  // not a number: passed over
    }
    const float reach = radius + std::sqrt(farthest);
    GatherNear(m_world, m_x.data(), m_y.data(), n, reach + radius, &m_candidates);
    auto collide = [&](const Candidate& c, size_t k) {
        const b2Vec2 start(m_x[k], m_y[k]);
        b2Vec2 end(endX[k], endY[k]);
        const b2Vec2 lower = b2Min(start, end) - b2Vec2(radius, radius);
        const b2Vec2 upper = b2Max(start, end) + b2Vec2(radius, radius);
        if (upper.x < c.box.lowerBound.x || upper.y < c.box.lowerBound.y || lower.x > c.box.upperBound.x ||
            lower.y > c.box.upperBound.y)
            return;
        b2Vec2 v(vx[k], vy[k]);
        const b2Vec2 move = end - start;
        const float length = move.Length();
        if (length > 0.0f) {
            // The path reaches one radius ahead, so the particle stops a
            // radius short of the surface.
            b2RayCastInput input;
            input.p1 = start;
            input.p2 = end + (radius / length) * move;
            input.maxFraction = 1.0f;
            b2RayCastOutput out;
            if (c.fixture->RayCast(&out, input, c.child)) {
                end = input.p1 + out.fraction * (input.p2 - input.p1) + radius * out.normal;
                v -= Lesser(b2Dot(v, out.normal), 0.0f) * out.normal;
            }
        }
        b2Vec2 normal;
        const float distance = SurfaceDistance(c.fixture, c.child, end, start, &normal);
        if (distance < radius) {
            end += (radius - distance) * normal;
            v -= Lesser(b2Dot(v, normal), 0.0f) * normal;
        }
        endX[k] = end.x;
        endY[k] = end.y;
        vx[k] = v.x;
        vy[k] = v.y;
    };
    for (const Candidate& c : m_candidates)
        ForEachNear(c.box, reach, [&](size_t k) { collide(c, k); });
    const int32_t* __restrict order = m_order.data();
    b2Vec2* __restrict position = m_positions.data();
    b2Vec2* __restrict velocity = m_velocities.data();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = size_t(order[k]);
        position[i].Set(endX[k], endY[k]);
        velocity[i].Set(vx[k], vy[k]);
    }
}

void LiquidFunParticleSystem::Step(float dt)
{
    Compact();
    if (dt <= 0.0f || m_positions.empty())
        return;
    SortIntoCells(dt);
    FindPairs();
    FindSurfaces();
    SolvePairs(dt);
    SolveCollision();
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
