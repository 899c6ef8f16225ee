// The particle hot paths on 100,000 particles in one emitter:
// - the update of a system (ageing, motion, animation) with and without
//   gravity, against a plain loop doing the same arithmetic on the same
//   records;
// - drawing 100,000 built-in shapes into the vertex batch (recording device,
//   recording off; one frame per iteration), against a memcpy of the same
//   vertex bytes;
// - compaction with every other particle dying, against std::vector's
//   erase-remove of the same records.
// Lives are long enough that nothing dies while timed, except in the
// compaction pair, which refills its records before every step (untimed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Main.h"
#include "Shim/D3D11/D3D11_Null.h"

namespace {

constexpr int32_t kParticles = 100000;

// The ids that the Create calls return, not pointers; the benchmarks look the records up through
// them.
struct Scene {
    int32_t system, emitter, type;
};

// Builds the scene on the first call and hands out the same one afterwards. The update benchmarks
// and the drawing one share its particles, so ages, speeds and positions carry over from one to
// the next.
Scene& World()
{
    static Scene scene = [] {
        // The backend is chosen before GR_Init, which creates the device. With recording off, long
        // drawing runs don't pile up recorded calls.
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetRecording(false);
        GR_Init(nullptr, 320, 240, 0);
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        GR_SetMatrices(&identity, &identity, &identity);
        LayerPools_Init();
        // Static because the current room pointer is still in use after this lambda returns; a
        // local room would leave it dangling.
        static CRoom room;
        Room_SetCurrentPointer(&room);
        Particle_CreateShapeTextures();
        Scene s;
        s.system = ParticleSystem_Create(-1, true);
        s.type = ParticleType_Create();
        s.emitter = ParticleEmitter_Create(s.system);
        // Shortest and longest life are both 1,073,741,824 updates, far more than a run makes, so
        // the count stays at kParticles.
        ParticleType_SetLife(s.type, 1 << 30, 1 << 30);
        ParticleType_SetSpeed(s.type, 1, 2, 0.01f, 0);
        ParticleType_SetDirection(s.type, 0, 360, 0.5f, 0);
        ParticleType_SetShape(s.type, 1);
        ParticleType_SetSize(s.type, 0.1f, 0.2f, 0.0001f, 0);
        ParticleEmitter_SetRegion(s.system, s.emitter, 0, 320, 0, 240, 0, 0);
        // One burst fills the emitter; 100,000 is exact as a float.
        ParticleEmitter_Burst(s.system, s.emitter, s.type, float(kParticles));
        return s;
    }();
    return scene;
}

// Changes the shared type, so a benchmark must call it before it updates or copies that type. An
// amount of 0 makes PlainUpdate skip its gravity branch. Direction 270 pulls down the screen: its
// sine is -1, and the y velocity subtracts the sine term.
void SetGravity(bool on)
{
    ParticleType_SetGravity(World().type, on ? 0.1f : 0.0f, 270.0f);
}

// A triangle wave over f from 0 to 4: -1 at 0, 0 at 1, 1 at 2, 0 at 3 and back to -1 at 4.
inline float Tri(float f) { return std::min(f - 1.0f, 3.0f - f); }

// What one update does to a particle of mode-0 colour and no sprite, written
// out without tables or calls.
void PlainUpdate(Particle* p, int32_t n, const ParticleType& t)
{
    constexpr float kPi = 3.1415927f;
    // Ageing is a pass of its own, so the motion and alpha below see the new age. A particle whose
    // age reaches its lifetime is only marked dead; nothing is removed here.
    for (int32_t i = 0; i < n; ++i) {
        ++p[i].age;
        p[i].alive = p[i].age < p[i].lifetime;
    }
    for (int32_t i = 0; i < n; ++i) {
        Particle& q = p[i];
        q.xPrevious = q.x;
        q.yPrevious = q.y;
        // A negative increment stops the particle at 0 instead of sending it backwards.
        q.speed = std::max(0.0f, q.speed + t.speedIncrement);
        q.direction += t.directionIncrement;
        q.orientation += t.orientationIncrement;
        if (t.gravityAmount != 0.0f) {
            // Adds velocity and gravity as vectors, then turns the sum back into a direction and a
            // speed. Directions run anticlockwise in degrees while y grows downwards, hence the
            // minus signs on the sines.
            const float d = q.direction * kPi / 180.0f, e = t.gravityDirection * kPi / 180.0f;
            const float vx = cosf(d) * q.speed + cosf(e) * t.gravityAmount;
            const float vy = -(sinf(d) * q.speed) - sinf(e) * t.gravityAmount;
            const float a = atan2f(vy, vx) * 180.0f / kPi;
            // atan2f gives -180 to 180 with the sign of the downward y, so it is flipped: -90 (up)
            // becomes 90, and 90 (down) becomes 270.
            q.direction = a <= 0.0f ? -a : 360.0f - a;
            // Wraps into 0 to 360. It also catches a tiny positive a, for which 360 - a rounds to
            // 360 itself.
            q.direction -= floorf(q.direction / 360.0f) * 360.0f;
            q.speed = sqrtf(vx * vx + vy * vy);
        }
        // The wiggles repeat after 24 and 20 updates, and the seed shifts each particle's phase so
        // they don't swing together. At (age + 3 * seed) % 24 == 12, f is 2 and the wiggle is at
        // its full +1.
        const float w1 = Tri(float((q.age + 3 * q.seed) % 24) / 6.0f);
        const float w2 = Tri(float((q.age + 4 * q.seed) % 20) / 5.0f);
        // The wiggle goes into this step's angle and speed only. Stored in q.direction or q.speed,
        // it would add up from update to update.
        const float angle = (w1 * t.directionWiggle + q.direction) * kPi / 180.0f;
        const float speed = w2 * t.speedWiggle + q.speed;
        q.x += cosf(angle) * speed;
        q.y -= sinf(angle) * speed;
    }
    for (int32_t i = 0; i < n; ++i) {
        Particle& q = p[i];
        q.xSize = std::max(0.0f, q.xSize + t.xSizeIncrement);
        q.ySize = std::max(0.0f, q.ySize + t.ySizeIncrement);
        q.colour = q.colourParams[0];
        // Runs from 0 at birth to 2 at the end of life. Below 1 it blends alpha1 into alpha2, from
        // there alpha2 into alpha3: 0.5 gives half of alpha1 and alpha2 each, 1.5 half of alpha2
        // and alpha3.
        const float f = 2.0f * float(q.age) / float(q.lifetime);
        q.alpha = f < 1.0f ? (1.0f - f) * t.alpha1 + f * t.alpha2 : (f - 1.0f) * t.alpha3 + (2.0f - f) * t.alpha2;
    }
}

void BM_Update(benchmark::State& state)
{
    SetGravity(state.range(0) != 0);
    const Scene& s = World();
    for (auto _ : state)
        ParticleSystem_Update(s.system);
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_Update)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UpdatePlainLoop(benchmark::State& state)
{
    SetGravity(state.range(0) != 0);
    const Scene& s = World();
    // The emitter's own array, so the plain loop works in place on the very records that BM_Update
    // moves.
    ParticleEmitter* e = ParticleEmitter_Get(s.system, s.emitter);
    // Copied after SetGravity, so that the copy holds the gravity of this run.
    const ParticleType t = *ParticleType_Get(s.type);
    for (auto _ : state) {
        PlainUpdate(e->particles, e->count, t);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_UpdatePlainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DrawShapes(benchmark::State& state)
{
    const Scene& s = World();
    CParticleSystem* system = ParticleSystem_Find(s.system);
    for (auto _ : state) {
        ParticleSystem_Draw(system, 0xFFFFFF, 1.0f);
        // The flush is timed along with the drawing, so vertices still waiting in the batch are
        // counted in the frame that made them.
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();  // the batch's buffers are reused frame to frame
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_DrawShapes)->Unit(benchmark::kMicrosecond);

void BM_DrawMemcpy(benchmark::State& state)
{
    // Six vertices a particle, as two triangles take, so 600,000 in all. Both vectors are written
    // before the loop, which keeps first-touch page faults out of the timing.
    std::vector<VertexTextured> from(size_t(kParticles) * 6), to(size_t(kParticles) * 6);
    for (size_t i = 0; i < from.size(); ++i)
        from[i] = {0.0f, 1.0f, 0xFFFFFFFFu, float(i), 2.0f, 0.0f};
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(VertexTextured));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_DrawMemcpy)->Unit(benchmark::kMicrosecond);

// Every other record dead, as after an ageing pass.
void FillHalfDead(Particle* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        // The whole record is reset, as compaction may have moved others over it. Even indices
        // live, so 50,000 of 100,000 survive, and the seed keeps the index a record started at.
        p[i] = Particle{};
        p[i].alive = (i & 1) == 0;
        p[i].seed = i;
    }
}

void BM_Compact(benchmark::State& state)
{
    // Belongs to no system, so its array is reserved here and freed by hand below. std::free fits
    // only as long as ParticleEmitter_Reserve allocates with malloc or realloc.
    ParticleEmitter e{};
    ParticleEmitter_Reserve(&e, kParticles);
    for (auto _ : state) {
        state.PauseTiming();
        FillHalfDead(e.particles, kParticles);
        // Compaction lowers the count, so it is set back along with the records.
        e.count = kParticles;
        state.ResumeTiming();
        ParticleEmitter_Compact(&e);
        benchmark::DoNotOptimize(e.count);
    }
    std::free(e.particles);
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_Compact)->Unit(benchmark::kMicrosecond);

void BM_CompactEraseRemove(benchmark::State& state)
{
    std::vector<Particle> v(kParticles);
    for (auto _ : state) {
        state.PauseTiming();
        // The erase left 50,000 records. The capacity stays, so growing back does not reallocate.
        v.resize(kParticles);
        FillHalfDead(v.data(), kParticles);
        state.ResumeTiming();
        // remove_if moves the survivors forward in their order, and erase then cuts off the tail.
        v.erase(std::remove_if(v.begin(), v.end(), [](const Particle& p) { return !p.alive; }), v.end());
        benchmark::DoNotOptimize(v.size());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_CompactEraseRemove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
