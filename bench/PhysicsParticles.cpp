// The world's particles against plain loops over the same data: a step of
// 10,000 particles resting in a box (gravity, the grid's neighbour pressure
// and collision with the box's four walls) against an integration loop over
// the same positions; drawing 10,000 particles with a sprite frame into the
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
