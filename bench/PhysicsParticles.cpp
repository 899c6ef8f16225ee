// The world's particles against plain loops over the same data: a step of
// 10,000 particles resting in a box (gravity, the grid's neighbour pressure
// and collision with the box's four walls) against a plain C++ step of the
// same pile doing the same work (BM_PlainParticleStep, the row's baseline;
// the integration loop alone, BM_PlainIntegration, finds no pairs); drawing 10,000 particles with a sprite frame into the
// vertex batch against a memcpy of the same vertex bytes; and writing every
// data field of 10,000 particles into a grow buffer against a loop that
// appends the same fields to a std::vector. Each timed iteration is one
// step, one draw or one write; the scene is built and settled first.
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_World.h"
#include "Shim/LiquidFun/LiquidFun.h"
#include "Shim/LiquidFun/LiquidFun_Particle.h"

#include <box2d/b2_polygon_shape.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A grow buffer of alignment at most 4: after the first 4-byte field the
// position is aligned for every later one, so the rest go in as bytes.
bool PhysicsBuffer_WriteRun(void* opaque, int32_t firstType, double firstValue, const uint32_t* rest,
                            int32_t restCount)
{
    auto* buffer = static_cast<IBuffer*>(opaque);
    if (buffer->type != BUFFER_GROW || buffer->alignment > 4)
        return false;
    const RValue v = RValue::Real(firstValue);
    if (buffer->Write(firstType, &v) != 0)
        return true;
    buffer->WriteArray(BUFFER_U8, reinterpret_cast<const uint8_t*>(rest), restCount * 4);
    return true;
}

constexpr int kParticles = 10000;
constexpr float kScale = 0.1f;
std::vector<uint8_t> s_vertices;

void InstallHost()
{
    PhysicsHost h = Physics_DefaultHost();
    h.spriteFrame = [](int32_t, int32_t* subimage, PhysicsSpriteFrame* out) {
        *subimage = 0;
        *out = {nullptr, 0.0f, 0.0f, 1.0f, 1.0f, -2.0f, -2.0f, 4.0f, 4.0f, 1};
        return true;
    };
    h.allocVertices = [](void*, int32_t count) -> void* {
        s_vertices.resize(size_t(count) * 24);
        return s_vertices.data();
    };
    h.maxBatchVertices = []() { return 0x4000; };
    h.bufferWrite = [](void* buffer, int32_t type, double value) {
        const RValue v = RValue::Real(value);
        static_cast<IBuffer*>(buffer)->Write(type, &v);
    };
    h.bufferTell = [](void* buffer) { return static_cast<IBuffer*>(buffer)->position; };
    h.bufferSeek = [](void* buffer, uint32_t p) { static_cast<IBuffer*>(buffer)->Seek(0, int32_t(p)); };
    h.bufferWriteRun = PhysicsBuffer_WriteRun;
    Physics_SetHost(h);
}

// A world of 100 x 100 particles (radius 0.05 m) packed a diameter apart
// in a box of four walls (inner faces 0.1 and 11.9 m), the block's edges a
// metre from the walls, settled for some steps (600, ten seconds, for the
// step: the block has fallen, broken up and come to rest as a pile).
struct ParticleScene {
    explicit ParticleScene(int settle = 60)
    {
        InstallHost();
        world.Init(kScale, 60);
        b2BodyDef def;
        b2Body* walls = world.m_pWorld->CreateBody(&def);
        const float w = 6.0f;
        const b2Vec2 centres[4] = {{w, 0}, {w, 2 * w}, {0, w}, {2 * w, w}};
        const b2Vec2 halves[4] = {{w, 0.1f}, {w, 0.1f}, {0.1f, w}, {0.1f, w}};
        for (int i = 0; i < 4; ++i) {
            b2PolygonShape box;
            box.SetAsBox(halves[i].x, halves[i].y, centres[i], 0.0f);
            walls->CreateFixture(&box, 0.0f);
        }
        LiquidFunParticleSystem* system = world.Particles();
        system->SetRadius(0.05f);
        for (int i = 0; i < kParticles; ++i)
            world.CreateParticle(0, 10.5f + float(i % 100) * 1.0f, 10.5f + float(i / 100) * 1.0f, 0, 0, 0xFF, 1.0f,
                                 i % 4);
        for (int i = 0; i < settle; ++i)
            LiquidFun_Step(world.m_pWorld, 1.0f / 60.0f, 10, 10);
    }
    ~ParticleScene()
    {
        world.DestroyAll();
        Physics_SetHost(Physics_DefaultHost());
    }
    CPhysicsWorld world;
};

void BM_ParticleStep(benchmark::State& state)
{
    ParticleScene scene(600);
    LiquidFunParticleSystem* system = scene.world.Particles();
    for (auto _ : state)
        system->Step(1.0f / 60.0f);
    benchmark::DoNotOptimize(system->GetPositionBuffer()[0]);
    // The scene after the runs: neighbours closer than a diameter per
    // particle, pairs within 1.1 diameters (the step's pair list) per
    // particle, and particles outside the walls.
    const b2Vec2* p = system->GetPositionBuffer();
    const int32_t n = system->GetParticleCount();
    const float d = 2.0f * system->GetRadius();
    int64_t contacts = 0, near = 0, outside = 0;
    for (int32_t i = 0; i < n; ++i) {
        outside += !(p[i].x > 0.1f && p[i].x < 11.9f && p[i].y > 0.1f && p[i].y < 11.9f);
        for (int32_t j = i + 1; j < n; ++j) {
            const float d2 = (p[i] - p[j]).LengthSquared();
            contacts += d2 < d * d;
            near += d2 < 1.21f * d * d;
        }
    }
    state.counters["contacts"] = 2.0 * double(contacts) / double(n);
    state.counters["pairs"] = double(near) / double(n);
    state.counters["outside"] = double(outside);
}
BENCHMARK(BM_ParticleStep)->Unit(benchmark::kMicrosecond);

void BM_PlainIntegration(benchmark::State& state)
{
    std::vector<b2Vec2> p(kParticles), v(kParticles);
    for (int i = 0; i < kParticles; ++i)
        p[size_t(i)].Set(float(i % 100) * 0.1f, float(i / 100) * 0.1f);
    const b2Vec2 g(0.0f, 10.0f / 60.0f);
    for (auto _ : state) {
        for (int i = 0; i < kParticles; ++i) {
            v[size_t(i)] += g;
            v[size_t(i)] *= 0.99f;
            p[size_t(i)] += (1.0f / 60.0f) * v[size_t(i)];
            if (p[size_t(i)].y > 12.0f) {
                p[size_t(i)].y = 12.0f;
                v[size_t(i)].y = 0.0f;
            }
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainIntegration)->Unit(benchmark::kMicrosecond);

// The step's work in plain C++ over the same settled pile, knowing what the
// world's step must find out: the box is four axis-aligned walls of a known
// size, so the grid is fixed (a cell of the pair reach, 1.1 diameters) and a
// wall is a plane. Per step: gravity, a counting sort into the cells, the
// pairs within reach found from each particle's own cell, the next cell and
// the three below (each pair once), the walls' speed limits and the floor's
// hold, one pass over the pairs from the pile's bottom up with the same
// damping, support and pressure rules as the world's, the move, a clamp to
// the walls, and the results back in the particles' order. The world's
// step does this and more (fixtures of any shape through the broad phase,
// swept paths): this is the floor under it, written plainly, not tuned.
struct PlainPile {
    std::vector<float> x, y, vx, vy;
    std::vector<float> sx, sy, svx, svy, endX, endY;
    std::vector<uint32_t> cellOf, fill, cellStart, order, pairB, first;
    std::vector<uint8_t> held;
};

// Out of line, so that callgrind can count one step alone.
[[gnu::noinline]] void PlainParticleStep(PlainPile& s, float dt)
{
    constexpr float kDiameter = 0.1f, kRadius = 0.05f, kReach = 1.1f * kDiameter;
    constexpr float kLow = 0.1f + kRadius, kHigh = 11.9f - kRadius;
    constexpr int kCells = int(12.0f / kReach) + 2;
    const size_t n = s.x.size();
    s.fill.assign(size_t(kCells) * kCells + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        const int cx = std::clamp(int(s.x[i] / kReach), 0, kCells - 2);
        const int cy = std::clamp(int(s.y[i] / kReach), 0, kCells - 2);
        s.cellOf[i] = uint32_t(cy * kCells + cx);
        ++s.fill[s.cellOf[i] + 1];
    }
    for (size_t c = 0; c + 1 < s.fill.size(); ++c)
        s.fill[c + 1] += s.fill[c];
    s.cellStart.assign(s.fill.begin(), s.fill.end());
    for (size_t i = 0; i < n; ++i)
        s.order[s.fill[s.cellOf[i]]++] = uint32_t(i);
    const float g = 10.0f * dt;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t i = s.order[k];
        s.sx[k] = s.x[i];
        s.sy[k] = s.y[i];
        s.svx[k] = s.vx[i];
        s.svy[k] = s.vy[i] + g;
    }
    // Pairs from each sorted particle to later ones in reach.
    const uint32_t* cellStart = s.cellStart.data();
    uint32_t* first = s.first.data();
    s.pairB.clear();
    for (size_t k = 0; k < n; ++k) {
        first[k] = uint32_t(s.pairB.size());
        const uint32_t c = s.cellOf[s.order[k]];
        auto scan = [&](uint32_t from, uint32_t to) {
            for (uint32_t j = from; j < to; ++j) {
                const float dx = s.sx[j] - s.sx[k], dy = s.sy[j] - s.sy[k];
                if (dx * dx + dy * dy < kReach * kReach)
                    s.pairB.push_back(j);
            }
        };
        scan(uint32_t(k + 1), cellStart[c + 2]);  // the rest of this cell and the next
        scan(cellStart[c + kCells - 1], cellStart[c + kCells + 2]);  // the three below
    }
    first[n] = uint32_t(s.pairB.size());
    const float inverseDt = 1.0f / dt;
    // The walls within a radius of reach: speed toward a wall beyond its
    // gap is taken, and a particle on the floor is held.
    std::fill(s.held.begin(), s.held.end(), uint8_t(0));
    for (size_t k = 0; k < n; ++k) {
        const float gaps[4] = {s.sx[k] - kLow, kHigh - s.sx[k], s.sy[k] - kLow, kHigh - s.sy[k]};
        const float nxs[4] = {1, -1, 0, 0}, nys[4] = {0, 0, 1, -1};
        for (int w = 0; w < 4; ++w) {
            if (gaps[w] >= kRadius)
                continue;
            const float allowed = -std::max(gaps[w], 0.0f) * inverseDt;
            const float into = s.svx[k] * nxs[w] + s.svy[k] * nys[w];
            const float change = std::max(allowed - into, 0.0f);
            s.svx[k] += change * nxs[w];
            s.svy[k] += change * nys[w];
            s.held[k] |= uint8_t(w == 3);
        }
    }
    std::fill(s.endX.begin(), s.endX.end(), 0.0f);
    std::fill(s.endY.begin(), s.endY.end(), 0.0f);
    // From the pile's bottom (the sorted end) up: an approaching pair loses
    // its closing speed beyond its gap; a pair more up and down than across
    // whose lower particle is held holds the upper one, which takes the
    // whole change; an overlapping pair parts by a quarter of its overlap
    // from each side.
    for (size_t a = n; a-- > 0;)
        for (uint32_t p = first[a + 1]; p-- > first[a];) {
            const uint32_t b = s.pairB[p];  // sorted after a: level with it or lower
            const float dx = s.sx[b] - s.sx[a], dy = s.sy[b] - s.sy[a];
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (!(distance > 0.0f))
                continue;  // no normal: the world's step passes over these too
            const float nx = dx / distance, ny = dy / distance;
            const float gap = std::max(distance - kDiameter, 0.0f) * inverseDt;
            const bool bLower = ny > 0.0f;
            const uint32_t upper = bLower ? uint32_t(a) : b, lower = bLower ? b : uint32_t(a);
            // The normal from the upper particle to the lower one.
            const float ux = bLower ? nx : -nx, uy = bLower ? ny : -ny;
            const bool held = s.held[lower] && std::fabs(ny) >= 0.5f;
            float lowerAway = s.svx[lower] * ux + s.svy[lower] * uy;
            if (held)
                lowerAway = std::max(lowerAway, 0.0f);
            const float upperToward = s.svx[upper] * ux + s.svy[upper] * uy;
            const float j = std::min(lowerAway - upperToward + gap, 0.0f);
            const float upperShare = held ? 1.0f : 0.5f;
            s.svx[upper] += upperShare * j * ux;
            s.svy[upper] += upperShare * j * uy;
            s.svx[lower] -= (1.0f - upperShare) * j * ux;
            s.svy[lower] -= (1.0f - upperShare) * j * uy;
            s.held[upper] |= uint8_t(held);
            const float move = 0.25f * std::max(kDiameter - distance, 0.0f);
            s.endX[a] -= move * nx;
            s.endY[a] -= move * ny;
            s.endX[b] += move * nx;
            s.endY[b] += move * ny;
        }
    for (size_t k = 0; k < n; ++k) {
        float ex = s.endX[k] + s.sx[k] + dt * s.svx[k], ey = s.endY[k] + s.sy[k] + dt * s.svy[k];
        if (ex < kLow || ex > kHigh) {
            ex = std::clamp(ex, kLow, kHigh);
            s.svx[k] = 0.0f;
        }
        if (ey < kLow || ey > kHigh) {
            ey = std::clamp(ey, kLow, kHigh);
            s.svy[k] = 0.0f;
        }
        const uint32_t i = s.order[k];
        s.x[i] = ex;
        s.y[i] = ey;
        s.vx[i] = s.svx[k];
        s.vy[i] = s.svy[k];
    }
}

void BM_PlainParticleStep(benchmark::State& state)
{
    PlainPile pile;
    {
        ParticleScene scene(600);
        const LiquidFunParticleSystem* system = scene.world.Particles();
        const int32_t n = system->GetParticleCount();
        const b2Vec2* p = system->GetPositionBuffer();
        const b2Vec2* v = system->GetVelocityBuffer();
        for (int32_t i = 0; i < n; ++i) {
            pile.x.push_back(p[i].x);
            pile.y.push_back(p[i].y);
            pile.vx.push_back(v[i].x);
            pile.vy.push_back(v[i].y);
        }
    }
    const size_t n = pile.x.size();
    for (auto* v : {&pile.sx, &pile.sy, &pile.svx, &pile.svy, &pile.endX, &pile.endY})
        v->resize(n);
    pile.cellOf.resize(n);
    pile.order.resize(n);
    pile.first.resize(n + 1);
    pile.held.resize(n);
    for (auto _ : state) {
        PlainParticleStep(pile, 1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    state.counters["pairs"] = double(pile.pairB.size()) / double(n);
    int64_t outside = 0;
    for (size_t i = 0; i < n; ++i)
        outside += !(pile.x[i] > 0.1f && pile.x[i] < 11.9f && pile.y[i] > 0.1f && pile.y[i] < 11.9f);
    state.counters["outside"] = double(outside);
}
BENCHMARK(BM_PlainParticleStep)->Unit(benchmark::kMicrosecond);

void BM_DrawParticles(benchmark::State& state)
{
    ParticleScene scene;
    for (auto _ : state) {
        scene.world.DrawParticles(0xFFFFFFFFu, 0, 0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawParticles)->Unit(benchmark::kMicrosecond);

void BM_MemcpyVertices(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kParticles) * 6 * 24, 1), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyVertices)->Unit(benchmark::kMicrosecond);

void BM_WriteAllParticleData(benchmark::State& state)
{
    ParticleScene scene;
    IBuffer buffer(1024, 1, 1);  // a grow buffer
    for (auto _ : state) {
        scene.world.WriteAllParticleData(&buffer, 1 | 2 | 4 | 8 | 16);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteAllParticleData)->Unit(benchmark::kMicrosecond);

void BM_PlainDataLoop(benchmark::State& state)
{
    ParticleScene scene;
    LiquidFunParticleSystem* system = scene.world.Particles();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        const uint32_t* f = system->GetFlagsBuffer();
        const b2Vec2* p = system->GetPositionBuffer();
        const b2Vec2* v = system->GetVelocityBuffer();
        const LiquidFunParticleColor* c = system->GetColorBuffer();
        const int32_t* u = system->GetUserDataBuffer();
        auto put = [&out](const void* bytes) {
            const auto* b = static_cast<const uint8_t*>(bytes);
            out.insert(out.end(), b, b + 4);
        };
        for (int i = 0; i < system->GetParticleCount(); ++i) {
            const float fields[4] = {p[i].x / kScale, p[i].y / kScale, v[i].x / kScale, v[i].y / kScale};
            const uint32_t colour = uint32_t(c[i].a) << 24 | uint32_t(c[i].r) << 16 | uint32_t(c[i].g) << 8 | c[i].b;
            put(&f[i]);
            for (const float& x : fields)
                put(&x);
            put(&colour);
            put(&u[i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainDataLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
