// The frame step of particle systems: the matrix, then per emitter ageing
// with step and death spawns, compaction, motion, animation and timers.
#include "Files/Particle/Particle_Update.h"

#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Error.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Random.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.1415927f;

// The triangle wave of the wiggles: -1 at 0, 1 at 2, -1 at 4.
// f - 1 is the smaller of the two exactly when f <= 2, so the minimum is
// the same wave without a branch on the random phase.
inline float Tri(float f) { return std::min(f - 1.0f, 3.0f - f); }

// Vectors are rows, so the factors apply from left to right: move the pivot (origin plus position)
// to zero, rotate, then move to the final place. With origin (10, 0) and position (100, 50), a
// particle at (110, 50) lands on (100, 50) at any angle when there is no element.
void BuildMatrix(CParticleSystem* s, const CLayerParticleElement* e)
{
    Matrix44 to, tp, r, m;
    Matrix_BuildIdentity(&to);
    to.m[12] = -s->xOrigin;
    to.m[13] = -s->yOrigin;
    Matrix_BuildIdentity(&tp);
    tp.m[12] = -s->x;
    tp.m[13] = -s->y;
    if (e) {
        Matrix44 sc;
        Matrix_BuildIdentity(&sc);
        // Scale goes in ahead of the rotation, so it stretches along the system's unrotated axes.
        sc.m[0] = e->xscale;
        sc.m[5] = e->yscale;
        Matrix_BuildRotationZ(&r, e->angle + s->angle);
        Matrix_MultiplySafe(&m, tp, to);
        Matrix_MultiplySafe(&m, m, sc);
        Matrix_MultiplySafe(&m, m, r);
        // Added after the rotation, so the element's and the system's offsets are not themselves
        // turned or scaled.
        m.m[12] += e->x + s->x;
        m.m[13] += e->y + s->y;
    } else {
        Matrix_BuildRotationZ(&r, s->angle);
        Matrix_MultiplySafe(&m, to, tp);
        Matrix_MultiplySafe(&m, m, r);
        m.m[12] += s->x;
        m.m[13] += s->y;
    }
    std::memcpy(s->matrix, m.m, sizeof s->matrix);
}

// n < 0: one particle when (int)(Random_Real(1) x -n) is 0.
int32_t SpawnCount(int32_t n)
{
    // With n = -4 a draw below 0.25 truncates to 0 and gives one particle, a chance of one in
    // four.
    if (n < 0)
        return static_cast<int32_t>(Random_Real(1.0) * -static_cast<double>(n)) == 0 ? 1 : 0;
    return n;
}

}  // namespace

// Works in two phases. At age 0 it makes the random choice of modes 3 to 5, or takes the first
// colour; later calls recompute modes 1 and 2 from the age and leave modes 3 to 5 alone, since a
// new draw each step would make them flicker.
void Particle_UpdateColour(Particle* p)
{
    const int32_t* c = p->colourParams;
    if (p->age <= 0 || p->lifetime <= 0) {
        switch (p->colourMode) {
        case 3: {
            // The mask wraps values outside a byte, so 256 becomes 0, whereas mode 4 clamps them.
            const int32_t r = static_cast<int32_t>(Particle_RandomInRange(float(c[0]), float(c[1]), 0)) & 0xFF;
            const int32_t g = static_cast<int32_t>(Particle_RandomInRange(float(c[2]), float(c[3]), 0)) & 0xFF;
            const int32_t b = static_cast<int32_t>(Particle_RandomInRange(float(c[4]), float(c[5]), 0)) & 0xFF;
            p->colour = r + g * 256 + b * 65536;
            break;
        }
        case 4: {
            const int32_t h = std::clamp(static_cast<int32_t>(Particle_RandomInRange(float(c[0]), float(c[1]), 0)), 0, 255);
            const int32_t s = std::clamp(static_cast<int32_t>(Particle_RandomInRange(float(c[2]), float(c[3]), 0)), 0, 255);
            const int32_t v = std::clamp(static_cast<int32_t>(Particle_RandomInRange(float(c[4]), float(c[5]), 0)), 0, 255);
            p->colour = static_cast<int32_t>(Colour_HSVToRGB(Colour_MakeHSV(float(h), float(s), float(v))));
            break;
        }
        case 5:
            p->colour = static_cast<int32_t>(
                Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), static_cast<float>(Random_Real(1.0))));
            break;
        case 0:
        case 1:
        case 2: p->colour = c[0]; break;
        default: break;
        }
        return;
    }
    switch (p->colourMode) {
    case 0: p->colour = c[0]; break;
    case 1:
        p->colour = static_cast<int32_t>(
            Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), std::min(1.0f, float(p->age) / float(p->lifetime))));
        break;
    case 2: {
        // Runs from 0 to 2, one unit per colour pair. At age 45 of 60 it is 1.5, halfway between
        // the second and third colours.
        const float t = std::min(2.0f, 2.0f * float(p->age) / float(p->lifetime));
        p->colour = static_cast<int32_t>(t < 1.0f ? Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), t)
                                                  : Colour_Merge(uint32_t(c[1]), uint32_t(c[2]), t - 1.0f));
        break;
    }
    default: break;
    }
}

void ParticleEmitter_Compact(ParticleEmitter* e)
{
    Particle* p = e->particles;
    const int32_t n = e->count;
    int32_t live = 0;
    // The leading live run needs no copy.
    while (live < n && p[live].alive)
        ++live;
    // Here live is the first dead slot, or n. For live, dead, live, live the records at 2 and 3
    // move to 1 and 2, and the count becomes 3.
    for (int32_t i = live + 1; i < n; ++i)
        if (p[i].alive)
            p[live++] = p[i];
    e->count = live;
}

// Dead records stay in place until the loop ends, so the index stays valid while spawns add to the
// array; one compaction then removes them all.
void ParticleEmitter_AgeAndSpawn(CParticleSystem* system, ParticleEmitter* e)
{
    bool anyDied = false;
    // The count is read again each round, so records that a spawn adds are visited in this same
    // pass.
    for (int32_t i = 0; i < e->count; ++i) {
        // Fetched anew each round because a spawn can grow, and so move, the particle array. For
        // the same reason p must not be used after ParticleEmitter_CreateParticles, and x and y
        // are copied first.
        Particle* p = &e->particles[i];
        const ParticleType* t = ParticleType_Get(p->type);
        ++p->age;
        // The age was just raised, so a lifetime of 1 ends on the first step.
        if (p->age >= p->lifetime) {
            p->alive = false;
            anyDied = true;
            if (t) {
                const int32_t n = SpawnCount(t->deathNumber);
                if (n > 0) {
                    const float x = p->x, y = p->y;
                    ParticleEmitter_CreateParticles(system, e, x, y, t->deathType, n, false, 0);
                }
            }
            continue;
        }
        // A particle whose type is gone still ages and dies, but spawns nothing.
        if (!t)
            continue;
        const int32_t n = SpawnCount(t->stepNumber);
        if (n <= 0)
            continue;
        // A type that spawned itself every step would multiply without end, so the spawn is
        // refused and the particle lives on.
        if (t->stepType == p->type) {
            Error_Report("Error: a particle cannot spawn another of the same type");
            continue;
        }
        const float x = p->x, y = p->y;
        ParticleEmitter_CreateParticles(system, e, x, y, t->stepType, n, false, 0);
    }
    if (anyDied)
        ParticleEmitter_Compact(e);
}

// Applies the increments, then gravity, then the wiggles. Angles run counter-clockwise while y
// grows downwards, hence the minus signs on the sines.
void ParticleEmitter_Move(ParticleEmitter* e)
{
    Particle* const end = e->particles + e->count;
    for (Particle* p = e->particles; p != end; ++p) {
        const ParticleType* t = ParticleType_Get(p->type);
        if (!t)
            continue;
        p->xPrevious = p->x;
        p->yPrevious = p->y;
        p->speed += t->speedIncrement;
        // Slowing down ends at rest rather than turning into backward motion.
        if (p->speed < 0.0f)
            p->speed = 0.0f;
        p->direction += t->directionIncrement;
        p->orientation += t->orientationIncrement;
        // Adds gravity as a vector and converts back to speed and direction. Speed 3 at 0 degrees
        // with gravity 4 at 270 gives vx = 3, vy = 4, so speed 5 and direction about 306.9.
        if (t->gravityAmount != 0.0f) {
            const float d = p->direction * kPi / 180.0f;
            const float g = t->gravityAmount;
            const float ge = t->gravityDirection * kPi / 180.0f;
            const float vx = cosf(d) * p->speed + cosf(ge) * g;
            const float vy = -(sinf(d) * p->speed) - sinf(ge) * g;
            // Straight vertical motion is set directly; with both parts zero the old direction is
            // kept.
            if (vx != 0.0f) {
                const float a = atan2f(vy, vx) * 180.0f / kPi;
                p->direction = a <= 0.0f ? -a : 360.0f - a;
            } else if (vy > 0.0f) {
                p->direction = 270.0f;
            } else if (vy < 0.0f) {
                p->direction = 90.0f;
            }
            p->direction -= floorf(p->direction / 360.0f) * 360.0f;
            p->speed = sqrtf(vx * vx + vy * vy);
        }
        // The waves repeat every 24 and 20 steps, and the seed shifts their phase so that
        // particles born together do not sway in unison. With seed 0 at age 12, w1 is 1 and w2 is
        // 0.6.
        const float w1 = Tri(static_cast<float>((p->age + 3 * p->seed) % 24) / 6.0f);
        const float w2 = Tri(static_cast<float>((p->age + 4 * p->seed) % 20) / 5.0f);
        // The wiggles bend only this step's movement and are not stored, so they do not build up
        // in direction or speed.
        const float angle = (w1 * t->directionWiggle + p->direction) * kPi / 180.0f;
        const float speed = w2 * t->speedWiggle + p->speed;
        p->x += cosf(angle) * speed;
        p->y -= sinf(angle) * speed;
    }
}

void ParticleEmitter_Animate(ParticleEmitter* e)
{
    Particle* const end = e->particles + e->count;
    for (Particle* p = e->particles; p != end; ++p) {
        const ParticleType* t = ParticleType_Get(p->type);
        if (!t)
            continue;
        p->xSize = std::max(0.0f, p->xSize + t->xSizeIncrement);
        p->ySize = std::max(0.0f, p->ySize + t->ySizeIncrement);
        Particle_UpdateColour(p);
        const float f = p->lifetime > 0 ? 2.0f * float(p->age) / float(p->lifetime) : 1.0f;
        // Goes from alpha1 through alpha2 at half life to alpha3; at age 45 of 60, f is 1.5 and
        // the result is the mean of alpha2 and alpha3. Without a lifetime f is 1, which gives
        // alpha2.
        p->alpha = f < 1.0f ? (1.0f - f) * t->alpha1 + f * t->alpha2 : (f - 1.0f) * t->alpha3 + (2.0f - f) * t->alpha2;
        if (t->sprite < 0)
            continue;
        const CSprite* sprite = Sprite_Get(t->sprite);
        if (!sprite || sprite->frameCount < 1)
            continue;
        const bool skeletal = sprite->skeletonData != nullptr;
        if (!t->animate) {
            p->frame = static_cast<float>(p->startFrame);
        } else if (t->stretch) {
            // A skeletal sprite counts seconds of its first animation.
            const float length = skeletal ? sprite->skeletonData->FirstAnimationDuration()
                                          : static_cast<float>(sprite->frameCount);
            // Spreads one run of the animation over the whole life: 8 frames at age 10 of 40 give
            // 2, plus the start frame.
            p->frame = p->lifetime > 0 ? float(p->age) * length / float(p->lifetime) + float(p->startFrame)
                                       : float(p->startFrame);
        } else {
            // A plain sprite advances one frame per step, a skeletal one by the seconds of a step;
            // a rate of zero leaves the frame as it is.
            const double s = skeletal ? g_MainFrameClock.GetFps() : 1.0;
            if (s > 0.0)
                p->frame += static_cast<float>(1.0 / s);
        }
    }
}

// The delay runs first and holds back everything below it. When it ends the emitter fires once;
// after that a burst emitter is done, while the others go on firing by interval.
void ParticleEmitter_RunTimers(int32_t system, int32_t index)
{
    ParticleEmitter* e = ParticleEmitter_Get(system, index);
    if (!e)
        return;
    const double frameSeconds = static_cast<float>(static_cast<double>(g_FrameTiming.deltaTime) * 1e-6);
    if (e->delayRemaining > 0.0) {
        e->delayRemaining -= e->delayUnit == TIMER_UNIT_FRAMES ? 1.0 : frameSeconds;
        if (e->delayRemaining <= 0.0)
            ParticleEmitter_Burst(system, index, e->type, e->number);
        return;
    }
    // EMITTER_MODE_UNSET takes this path too, as only burst mode is excluded.
    if (e->mode != EMITTER_MODE_BURST) {
        e->intervalRemaining -= e->intervalUnit == TIMER_UNIT_FRAMES ? 1.0 : frameSeconds;
        // One step fires at most once, however far the interval has overrun.
        if (e->intervalRemaining <= 0.0) {
            ParticleEmitter_Burst(system, index, e->type, e->number);
            // The burst may have moved the emitter array, so the old pointer cannot be used.
            e = ParticleEmitter_Get(system, index);
            if (!e)
                return;
            ParticleEmitter_PickInterval(e);
        }
    }
    // Once the last particle is gone, a destroyed emitter stops lingering and
    // ParticleSystem_Update skips its slot.
    if (e->count == 0)
        e->lingering = false;
}

void ParticleSystem_Update(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s)
        return;
    // Without a current room or a matching element, the matrix is built from the system's own
    // values alone.
    const CLayerElement* element =
        (s->element >= 0 && g_pCurrentRoom) ? g_pCurrentRoom->GetElementById(s->element) : nullptr;
    BuildMatrix(s, element && element->Kind() == LAYER_ELEMENT_PARTICLE_SYSTEM
                       ? static_cast<const CLayerParticleElement*>(element)
                       : nullptr);
    for (int32_t i = 0; i < s->emitterSlots; ++i) {
        ParticleEmitter* e = &s->emitters[i];
        // A disabled emitter is frozen: its particles neither age nor move, and its timers stand
        // still.
        if (!e->enabled || !(e->exists || e->lingering))
            continue;
        // Must come first: the move and animation steps do not test alive and rely on the
        // compaction having left only live records.
        ParticleEmitter_AgeAndSpawn(s, e);
        ParticleEmitter_Move(e);
        ParticleEmitter_Animate(e);
        ParticleEmitter_RunTimers(id, i);
        // A burst may have grown the emitter array.
        s = ParticleSystem_Find(id);
        if (!s)
            return;
    }
}

void ParticleSystem_UpdateAll()
{
    CallLog_Record("ParticleSystem_UpdateAll");
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_PARTICLE_UPDATE_ALL);
    // The total is read again each round, and the id is passed on so that the update looks the
    // system up itself.
    for (int32_t slot = 0; slot < ParticleSystem_TotalSlots(); ++slot) {
        const CParticleSystem* s = ParticleSystem_AtSlot(slot);
        if (s && s->automaticUpdate)
            ParticleSystem_Update(s->id);
    }
}

bool ParticleSystem_DrawsAutomatically(const CParticleSystem* system) { return system && system->automaticDraw; }

// Points into the system rather than at a copy, so the values change with its next update.
const float* ParticleSystem_Matrix(const CParticleSystem* system) { return system ? system->matrix : nullptr; }
