// Emission: regions, distributions, chances and the creation of particles.
// The order of the random draws is part of the behaviour (a seeded game
// makes the same particles), so every draw below stays where it is.
#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Particle/Particle_Main.h"
#include "Platform/Platform_Random.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns a relative emitter's number into a count by area: a 100 by 100 region with number 10 gives
// 10000 * 10 * 3e-5 = 3 particles.
constexpr float kRelativeFactor = 3e-5f;
constexpr float kDegrees = 57.2957763671875f;

// Equal or reversed bounds give a and use up no random draw, so whether a type has a spread
// decides how many draws each of its particles takes.
float Pick(float a, float b)
{
    if (b - a <= 0.0f)
        return a;
    return static_cast<float>(Random_Real(1.0) * static_cast<double>(b - a) + static_cast<double>(a));
}

// The integer part of a float, clamped into int32 (NaN 0).
int32_t TruncInt(double v)
{
    // NaN is the one value that differs from itself. It and the out-of-range values are caught
    // first because the cast below is undefined for them.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

}  // namespace

// Distribution 1 gathers values around the middle of the range, 2 towards both ends, and other
// values spread them evenly. An empty or reversed range gives min without a draw.
float Particle_RandomInRange(float min, float max, int32_t distribution)
{
    const float range = max - min;
    if (range <= 0.0f)
        return min;
    if (distribution == 1 || distribution == 2) {
        float t;
        for (;;) {
            // Rejection sampling of a bell curve cut off at -3 and 3: a candidate t is kept with
            // the chance exp(-t * t / 2), so 0 is nearly always kept and 2 about one time in
            // seven. The number of draws therefore varies from call to call.
            t = static_cast<float>((Random_Real(1.0) - 0.5) * 6.0);
            const float p = expf(-(t * t) * 0.5f);
            if (static_cast<double>(p) > Random_Real(1.0))
                break;
        }
        if (distribution == 1)
            return (t + 3.0f) * 0.16666667f * range + min;
        // Moving the negative half up by 6 swaps the halves of the bell, so its peak lands on the
        // two ends: t = 0.5 becomes 0.08 of the range and t = -0.5 becomes 5.5 / 6 = 0.92.
        if (t < 0.0f)
            t += 6.0f;
        return t * 0.16666667f * range + min;
    }
    return static_cast<float>(Random_Real(1.0) * static_cast<double>(range) + static_cast<double>(min));
}

// Appends n particles at one point with their starting values drawn from the type. The point is
// taken as it is; moving it into global space is the caller's work.
void ParticleEmitter_CreateParticles(CParticleSystem* system, ParticleEmitter* emitter, float x, float y,
                                     int32_t type, int32_t n, bool useColour, int32_t colour)
{
    if (n <= 0)
        return;
    const ParticleType* t = ParticleType_Get(type);
    if (!t)
        return;
    // Room for the whole batch is made before the loop, so the particle pointers taken in it stay
    // good.
    ParticleEmitter_Reserve(emitter, emitter->count + n);
    for (int32_t k = 0; k < n; ++k) {
        Particle* p = &emitter->particles[emitter->count];
        p->x = p->xPrevious = x;
        p->y = p->yPrevious = y;
        p->alive = true;
        p->type = type;
        p->speed = Pick(t->speedMin, t->speedMax);
        p->direction = Pick(t->directionMin, t->directionMax);
        p->orientation = Pick(t->orientationMin, t->orientationMax);
        // The pick is made in floats and cut to whole steps: between 10 and 12 a draw of 0.7 gives
        // 11.4, a life of 11.
        p->lifetime = TruncInt(Pick(static_cast<float>(t->lifeMin), static_cast<float>(t->lifeMax)));
        p->age = 0;
        p->colourMode = t->colourMode;
        std::memcpy(p->colourParams, t->colourParams, sizeof p->colourParams);
        // The colour is worked out from the particle alone, so mode and parameters must already be
        // in it.
        Particle_UpdateColour(p);
        p->alpha = t->alpha1;
        // One draw serves both axes, so a particle large in x is equally far along its y range and
        // keeps its proportions.
        const float r = static_cast<float>(Random_Real(1.0));
        p->xSize = (t->xSizeMax - t->xSizeMin) * r + t->xSizeMin;
        p->ySize = (t->ySizeMax - t->ySizeMin) * r + t->ySizeMin;
        p->startFrame = t->randomFrame ? Random_Int(10000) : t->frame;
        p->frame = static_cast<float>(p->startFrame);
        // The matrix has turned the region, so the flight direction gets the same turn: equal,
        // positive entries 0 and 4 add 45 degrees.
        if (system->globalSpace)
            p->direction += atan2f(system->matrix[4], system->matrix[0]) * kDegrees;
        p->seed = Random_Int(100000);
        // A fixed colour replaces the type's colouring only after all draws are done, so a
        // coloured particle uses the same draws as a plain one. Mode, parameter and current colour
        // are all set so that they agree.
        if (useColour) {
            p->colourMode = 0;
            p->colourParams[0] = colour;
            p->colour = colour;
        }
        ++emitter->count;
    }
}

// Turns a number into a whole count, then places that many particles one by one in the region. A
// negative number means at most one particle, by chance.
void ParticleEmitter_EmitInRegion(CParticleSystem* system, ParticleEmitter* emitter, float x0, float y0,
                                  float width, float height, int32_t shape, int32_t distribution, int32_t type,
                                  float number)
{
    float n = number;
    if (emitter->relative)
        n = width * height * n * kRelativeFactor;
    if (!(n == n))
        return;
    if (n < 0.0f) {
        // A chance of one in k; between -1 and 0 there is no chance at all.
        const int32_t k = TruncInt(-n);
        if (k <= 0 || Random_Int(k) != 0)
            return;
        n = 1.0f;
    }
    int32_t m = TruncInt(n);
    // The fraction is the chance of one more: 2.25 makes 2 particles and a third one time in four.
    // Whole numbers use no draw here.
    const float f = n - static_cast<float>(m);
    if (f > 0.0f && !(static_cast<double>(f) < Random_Real(1.0)))
        ++m;
    if (m <= 0)
        return;
    ParticleEmitter_Reserve(emitter, emitter->count + m);

    // The region is a corner plus two edge vectors, so each point is corner + u * width edge + v *
    // height edge. In global space the system's matrix moves the corner and turns the edges, and a
    // turned region needs no further case.
    float cx = x0, cy = y0, wx = width, wy = 0.0f, hx = 0.0f, hy = height;
    if (system->globalSpace) {
        const float* M = system->matrix;
        const float px = x0 + system->x, py = y0 + system->y;
        cx = px * M[0] + py * M[4] + M[12];
        cy = px * M[1] + py * M[5] + M[13];
        wx = width * M[0];
        wy = width * M[1];
        hx = height * M[4];
        hy = height * M[5];
    }
    for (int32_t made = 0; made < m;) {
        float u = Particle_RandomInRange(0.0f, 1.0f, distribution);
        float v = Particle_RandomInRange(0.0f, 1.0f, distribution);
        // With both coordinates near an end the particles would crowd the corners. Making one of
        // them even again spreads them along the edges. The line shape is left out as it uses u
        // alone.
        if (distribution == 2 && shape != 3) {
            if (Random_Real(1.0) < 0.5)
                u = static_cast<float>(Random_Real(1.0));
            else
                v = static_cast<float>(Random_Real(1.0));
        }
        float px, py;
        // Ellipse and diamond are tested in the unit square, so they fit a region of any
        // proportions. A point outside is drawn again without being counted: u = v = 0.9 gives
        // 0.32, more than 0.25, and is refused by the ellipse.
        if (shape == 1) {
            if ((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f)
                continue;
        } else if (shape == 2) {
            if (std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f)
                continue;
        }
        // Using u for both edges keeps the point on the diagonal from the first corner to the
        // opposite one; v has been drawn all the same.
        if (shape == 3) {
            px = cx + u * wx + u * hx;
            py = cy + u * wy + u * hy;
        } else {
            px = cx + u * wx + v * hx;
            py = cy + u * wy + v * hy;
        }
        ParticleEmitter_CreateParticles(system, emitter, px, py, type, 1, false, 0);
        ++made;
    }
}

void ParticleEmitter_Burst(int32_t system, int32_t index, int32_t type, float number)
{
    CParticleSystem* s = ParticleSystem_Find(system);
    ParticleEmitter* e = ParticleEmitter_Get(system, index);
    if (!s || !e || !e->exists || !e->enabled)
        return;
    ParticleEmitter_EmitInRegion(s, e, e->xMin, e->yMin, e->xMax - e->xMin, e->yMax - e->yMin, e->shape,
                                 e->distribution, type, number);
}

void ParticleEmitter_SetStream(int32_t system, int32_t index, int32_t type, float number)
{
    if (!ParticleSystem_Find(system)) {
        g_OutputConsole.Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    ParticleEmitter* e = ParticleEmitter_Get(system, index);
    if (!e) {
        g_OutputConsole.Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    // Nothing is emitted here; number and type are only stored in the emitter.
    e->number = number;
    e->type = type;
}

namespace {
// A frame timer whose spread is below one frame takes its lower bound
// (Random_Int(0) is never asked).
double PickTimer(double min, double max, int32_t unit)
{
    // Reversed bounds are put in order first, so 20 and 10 act like 10 and 20.
    const double lo = min < max ? min : max;
    const double d = (min < max ? max : min) - lo;
    if (d == 0.0 || !(d == d))
        return lo;
    if (unit == TIMER_UNIT_FRAMES) {
        // The upper bound is left out for frames: 10 and 20 give 10 to 19.
        const int32_t span = TruncInt(d);
        return span > 0 ? lo + Random_Int(span) : lo;
    }
    return lo + Random_Real(d);
}
}  // namespace

void ParticleEmitter_PickTimerValue(ParticleEmitter* e)
{
    e->delayRemaining = PickTimer(e->delayMin, e->delayMax, e->delayUnit);
}

void ParticleEmitter_PickInterval(ParticleEmitter* e)
{
    e->intervalRemaining = PickTimer(e->intervalMin, e->intervalMax, e->intervalUnit);
}

// Picks a fresh delay at once, so the new bounds replace a delay that was already running.
void ParticleEmitter_SetDelay(int32_t system, int32_t index, float min, float max, int32_t unit)
{
    ParticleEmitter* e = ParticleEmitter_Get(system, index);
    if (!e || !e->exists)
        return;
    e->delayMin = min;
    e->delayMax = max;
    e->delayUnit = unit;
    ParticleEmitter_PickTimerValue(e);
}

void ParticleEmitter_SetInterval(int32_t system, int32_t index, float min, float max, int32_t unit)
{
    ParticleEmitter* e = ParticleEmitter_Get(system, index);
    if (!e || !e->exists)
        return;
    e->intervalMin = min;
    e->intervalMax = max;
    e->intervalUnit = unit;
    ParticleEmitter_PickInterval(e);
}

namespace {
void CreateAtPoint(int32_t system, float x, float y, int32_t type, int32_t n, bool useColour, int32_t colour)
{
    CParticleSystem* s = ParticleSystem_Find(system);
    if (!s) {
        g_OutputConsole.Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (!ParticleType_Exists(type)) {
        g_OutputConsole.Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    int32_t index = 0;
    // Loose particles also need an emitter to live in: the first one that is both enabled and
    // existing takes them, and one is made when there is none.
    while (index < s->emitterSlots && !(s->emitters[index].enabled && s->emitters[index].exists))
        ++index;
    if (index == s->emitterSlots)
        index = ParticleEmitter_Create(system);
    // The emitter array is read only now, as creating an emitter may have moved it.
    ParticleEmitter_CreateParticles(s, &s->emitters[index], x, y, type, n, useColour, colour);
}
}  // namespace

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n)
{
    CreateAtPoint(system, x, y, type, n, false, 0);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t n)
{
    CreateAtPoint(system, x, y, type, n, true, colour);
}

void ParticleSystem_BurstAsset(int32_t system, float x, float y, int32_t asset)
{
    CParticleSystem* s = ParticleSystem_Find(system);
    if (!s) {
        g_OutputConsole.Output("part_particles_burst :: particle system does not exist!\n");
        return;
    }
    const ParticleSystemAsset* a = ParticleSystemAsset_Get(asset);
    if (!a) {
        g_OutputConsole.Output("part_particles_burst :: particle system asset does not exist!\n");
        return;
    }
    std::vector<int32_t> listed;
    for (int32_t i = 0; i < s->emitterSlots; ++i)
        if (s->emitters[i].enabled)
            listed.push_back(i);
    // The asset's emitters are paired with the system's enabled ones by position, and the system
    // is given new ones until each has a partner.
    while (static_cast<int32_t>(listed.size()) < a->emitterCount)
        listed.push_back(ParticleEmitter_Create(system));
    const int32_t count = a->emitterCount;
    for (int32_t k = 0; k < count; ++k) {
        // The asset's list is walked from its end, so the last asset emitter goes into the first
        // listed emitter of the system.
        const ParticleEmitter* t = ParticleEmitterAsset_Get(a->emitters[count - 1 - k]);
        if (!t || !t->enabled)
            continue;
        // Creation may have moved the array: look the emitter up each turn.
        ParticleEmitter* e = &s->emitters[listed[k]];
        // The template supplies region, type and number, shifted by the burst point, while the
        // particles, and the choice of relative counting, belong to the system's emitter.
        ParticleEmitter_EmitInRegion(s, e, t->xMin + x, t->yMin + y, t->xMax - t->xMin, t->yMax - t->yMin, t->shape,
                                     t->distribution, t->type, t->number);
    }
}
