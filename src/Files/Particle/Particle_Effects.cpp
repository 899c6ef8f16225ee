// The ready-made effects: each call sets the fields of a few runner-owned
// types and makes particles of them at once, with speeds and lives scaled so
// that an effect lasts as long in seconds at any game speed above 30.
#include "Files/Particle/Particle_Effects.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Particle/Particle_Internal.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/Platform_Random.h"
#include "Platform/Platform_Timing.h"

#include <cmath>
#include <unordered_map>

namespace {

// Six explosion types (a pair per size), three for each of the nine kinds from ring to cloud, and
// one each for rain and snow: 6 + 9 * 3 + 2 = 35. A new kind must move this count and the
// positions below together.
constexpr int32_t kTypeCount = 35;
// Positions of each kind's first type among the 35.
constexpr int32_t kExplosion = 0, kRing = 6, kEllipse = 9, kFirework = 12, kSmoke = 15, kSmokeUp = 18, kStar = 21,
                  kSpark = 24, kFlare = 27, kCloud = 30, kRain = 33, kSnow = 34;

// The id is -1 until Effect_EnsureSystems makes the system. A script can destroy a shared system,
// so this may also name one that is gone; it is tested before it is kept.
int32_t g_Below = -1;
int32_t g_Above = -1;
// While this is false the ids in g_Types mean nothing, and Effect_EnsureSystems makes all of them
// anew.
bool g_TypesMade = false;
int32_t g_Types[kTypeCount];
// The effect system of each layer (by layer id) of the current room.
std::unordered_map<int32_t, int32_t> g_LayerSystems;

// Steps to live for n steps at 30 frames per second. At 60 the factor is 0.5, so 15 becomes 30;
// the result goes to the nearest whole step, as 20 / (30 / 58) = 38.67 gives 39.
int32_t Life(float n, float f) { return static_cast<int32_t>(std::nearbyint(n / f)); }

// Two types make one explosion: twenty coloured bits that fly out and slow down, and one still,
// black puff growing behind them. Particles keep their type's index, so each size has its own pair
// and a small explosion does not rewrite the types of a large one still on screen.
void Explosion(int32_t sys, int32_t s, float x, float y, int32_t colour, float f)
{
    static constexpr float kS[] = {0.1f, 0.3f, 0.4f}, kA[] = {0.05f, 0.1f, 0.2f}, kV[] = {2, 4, 7},
                           kK[] = {0.1f, 0.18f, 0.2f}, kL1[] = {10, 12, 15}, kL2[] = {15, 17, 20},
                           kB[] = {0.1f, 0.2f, 0.4f};
    const int32_t spray = g_Types[kExplosion + 2 * s], puff = g_Types[kExplosion + 2 * s + 1];
    ParticleType_SetShape(spray, 10);
    ParticleType_SetSize(spray, kS[s], kS[s], kA[s] * f, 0);
    ParticleType_SetOrientation(spray, 0, 360, 0, 0, false);
    ParticleType_SetDirection(spray, 0, 360, 0, 0);
    ParticleType_SetSpeed(spray, kV[s] * f, kV[s] * f, -kK[s] * f, 0);
    ParticleType_SetAlpha2(spray, 0.6f, 0.0f);
    ParticleType_SetLife(spray, Life(kL1[s], f), Life(kL2[s], f));
    ParticleSystem_CreateParticlesColour(sys, x, y, spray, colour, 20);
    ParticleType_SetShape(puff, 10);
    // Growth per step is scaled down as the life is scaled up, so the total stays the same: small
    // grows 15 * 0.1 = 1.5 at factor 1 and 30 * 0.05 = 1.5 at factor 0.5.
    ParticleType_SetSize(puff, kS[s], kS[s], kB[s] * f, 0);
    ParticleType_SetOrientation(puff, 0, 360, 0, 0, false);
    ParticleType_SetAlpha2(puff, 0.8f, 0.0f);
    ParticleType_SetLife(puff, Life(kL2[s], f), Life(kL2[s], f));
    ParticleSystem_CreateParticlesColour(sys, x, y, puff, 0, 1);
}

void RingOrEllipse(int32_t sys, int32_t s, float x, float y, int32_t colour, float f, bool ellipse)
{
    // Growth starts from size 0, so life times growth is the final size: a medium ring lives 13 to
    // 15 steps at 0.25 and ends between 3.25 and 3.75.
    static constexpr float kRingG[] = {0.15f, 0.25f, 0.4f}, kEllipseG[] = {0.2f, 0.35f, 0.6f}, kL1[] = {10, 13, 18},
                           kL2[] = {12, 15, 20};
    const int32_t t = g_Types[(ellipse ? kEllipse : kRing) + s];
    ParticleType_SetShape(t, 6);
    ParticleType_SetAlpha2(t, 1.0f, 0.0f);
    ParticleType_SetSize(t, 0, 0, (ellipse ? kEllipseG[s] : kRingG[s]) * f, 0);
    ParticleType_SetLife(t, Life(kL1[s], f), Life(kL2[s], f));
    // The ring types keep the scale they were created with; the two kinds have separate slots, so
    // the flattening does not leak into rings.
    if (ellipse)
        ParticleType_SetScale(t, 1.0f, 0.5f);
    ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, 1);
}

void Firework(int32_t sys, int32_t s, float x, float y, int32_t colour, float f)
{
    static constexpr float kV[] = {3, 6, 8}, kL1[] = {15, 20, 30}, kL2[] = {25, 30, 40}, kG[] = {0.1f, 0.15f, 0.17f};
    static constexpr int32_t kN[] = {75, 150, 250};
    const int32_t t = g_Types[kFirework + 1];
    ParticleType_SetShape(t, 8);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
    // The wide speed range fills the burst instead of making a hollow ring, and the gravity
    // towards 270 then bends the bits downwards.
    ParticleType_SetSpeed(t, 0.5f * f, kV[s] * f, 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    ParticleType_SetAlpha2(t, 1.0f, 0.4f);
    ParticleType_SetLife(t, Life(kL1[s], f), Life(kL2[s], f));
    ParticleType_SetGravity(t, kG[s] * f, 270);
    ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, kN[s]);
}

// Both smoke kinds scatter kN[s] single puffs in a square of side kR[s] around the point. Only the
// rising kind sets a speed, which is why it needs types of its own.
void Smoke(int32_t sys, int32_t s, float x, float y, int32_t colour, float f, bool rising)
{
    static constexpr float kS1[] = {0.2f, 0.4f, 0.4f}, kS2[] = {0.4f, 0.7f, 1.0f}, kL[] = {25, 30, 50},
                           kU[] = {3, 5, 6}, kW[] = {4, 6, 7};
    static constexpr int32_t kN[] = {6, 11, 16}, kR[] = {10, 30, 60};
    const int32_t t = g_Types[(rising ? kSmokeUp : kSmoke) + s];
    ParticleType_SetShape(t, 10);
    ParticleType_SetSize(t, kS1[s], kS2[s], -0.01f * f, 0);
    ParticleType_SetAlpha2(t, 0.4f, 0.0f);
    ParticleType_SetLife(t, Life(kL[s], f), Life(kL[s], f));
    if (rising) {
        ParticleType_SetSpeed(t, kU[s] * f, kW[s] * f, 0, 0);
        ParticleType_SetDirection(t, 90, 90, 0, 0);
    }
    const int32_t r = kR[s];
    for (int32_t i = 0; i < kN[s]; ++i) {
        // For r = 30 the offset runs from -15 to 14. The vertical offset is drawn before the
        // horizontal one, and swapping them would change what a seeded game shows.
        const float dy = float(Random_Int(r) - r / 2);
        const float dx = float(Random_Int(r) - r / 2);
        ParticleSystem_CreateParticlesColour(sys, x + dx, y + dy, t, colour, 1);
    }
}

void Glint(int32_t sys, int32_t s, float x, float y, int32_t colour, float f, int32_t first, int32_t shape)
{
    // The shrink is matched to size and life so that the particle has dwindled to nothing when it
    // dies: medium is 0.75 - 25 * 0.03 = 0, large 1.2 - 30 * 0.04 = 0. Change one table and the
    // others must follow.
    static constexpr float kS1[] = {0.4f, 0.75f, 1.2f}, kS2[] = {0.3f, 0.75f, 1.2f}, kC[] = {0.02f, 0.03f, 0.04f},
                           kL[] = {20, 25, 30};
    const int32_t t = g_Types[first + s];
    ParticleType_SetShape(t, shape);
    ParticleType_SetSize(t, kS1[s], kS2[s], -kC[s] * f, 0);
    ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
    ParticleType_SetLife(t, Life(kL[s], f), Life(kL[s], f));
    ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, 1);
}

void Cloud(int32_t sys, int32_t s, float x, float y, int32_t colour, float f)
{
    static constexpr float kS[] = {2, 4, 8};
    const int32_t t = g_Types[kCloud + s];
    ParticleType_SetShape(t, 10);
    ParticleType_SetSize(t, kS[s], kS[s], 0, 0);
    ParticleType_SetScale(t, 1.0f, 0.5f);
    // Three alphas make the cloud fade in from nothing, peak at 0.3 and fade out again, so it
    // neither pops up nor vanishes abruptly.
    ParticleType_SetAlpha3(t, 0.0f, 0.3f, 0.0f);
    ParticleType_SetLife(t, Life(100, f), Life(100, f));
    ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, 1);
}

// Takes no position: drops start above the top of the current room, across its width. One call
// adds a few drops, so steady weather needs a call each step. Size changes only the number of
// drops, hence one type per kind.
void Weather(int32_t sys, int32_t s, int32_t colour, float f, bool snow)
{
    const CRoom* room = g_pCurrentRoom;
    if (!room)
        return;
    const float width = static_cast<float>(room->width), height = static_cast<float>(room->height);
    const int32_t t = g_Types[snow ? kSnow : kRain];
    int32_t n;
    if (snow) {
        static constexpr int32_t kN[] = {1, 3, 7};
        ParticleType_SetShape(t, 13);
        ParticleType_SetSize(t, 0.1f, 0.25f, 0, 0);
        ParticleType_SetAlpha1(t, 0.6f);
        ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
        ParticleType_SetSpeed(t, 2.5f * f, 3.0f * f, 0, 0);
        ParticleType_SetDirection(t, 240, 300, 0, 20);
        // Life follows the room height so that flakes can reach the bottom: a height of 480 gives
        // 240 steps, and at 2.5 a step that is a path of 600.
        const int32_t life = Life(height * 0.5f, f);
        ParticleType_SetLife(t, life, life);
        n = kN[s];
    } else {
        static constexpr int32_t kN[] = {2, 5, 9};
        ParticleType_SetShape(t, 3);
        ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
        ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
        ParticleType_SetSpeed(t, 7.0f * f, 7.0f * f, 0, 0);
        ParticleType_SetDirection(t, 260, 260, 0, 0);
        ParticleType_SetAlpha1(t, 0.4f);
        // Rain is faster and needs fewer steps: a height of 480 gives 96, a path of 672 at 7 a
        // step.
        const int32_t life = Life(height * 0.2f, f);
        ParticleType_SetLife(t, life, life);
        n = kN[s];
    }
    for (int32_t i = 0; i < n; ++i) {
        // The start band is a fifth wider than the room. Rain slants left at 260 degrees, so its
        // spare part lies on the right; snow drifts both ways and is moved 60 to the left. For a
        // width of 1000 that is 0 to 1200 for rain and -60 to 1140 for snow.
        const float x = static_cast<float>(width * Random_Real(1.0) * 1.2 - (snow ? 60.0 : 0.0));
        const float y = static_cast<float>(Random_Real(20.0) - 30.0);
        ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, 1);
    }
}

int32_t MakeShared(float depth)
{
    const int32_t id = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(id, depth);
    return id;
}

}  // namespace

float Effect_SpeedFactor()
{
    // The measured rate is clamped before the cast, since converting a double too large for int32
    // is undefined.
    const double clock = g_MainFrameClock.GetFps();
    const int32_t now = clock >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(clock);
    if (now <= 30)
        return 1.0f;
    const int32_t fps = g_FrameTiming.fps;
    if (fps <= 30)
        return 1.0f;
    // The measured rate is used while it stays below 1.2 times the set rate; beyond that the set
    // rate counts. With 60 set, a measured 58 gives 30 / 58 = 0.52, while a measured 90 gives 30 /
    // 60 = 0.5.
    if (static_cast<float>(now) / static_cast<float>(fps) < 1.2f)
        return 30.0f / static_cast<float>(now);
    return 30.0f / static_cast<float>(fps);
}

void Effect_EnsureSystems()
{
    if (!ParticleSystem_Exists(g_Below))
        g_Below = MakeShared(50.0f);
    if (!ParticleSystem_Exists(g_Above))
        g_Above = MakeShared(-15000.0f);
    if (!g_TypesMade) {
        for (int32_t& t : g_Types)
            t = ParticleType_Create();
        g_TypesMade = true;
    }
}

int32_t Effect_BelowSystem() { return g_Below; }
int32_t Effect_AboveSystem() { return g_Above; }
// The made flag is tested first, so stale ids are not handed out after Effect_MarkTypesStale.
int32_t Effect_Type(int32_t i) { return g_TypesMade && i >= 0 && i < kTypeCount ? g_Types[i] : -1; }

void Effect_Create(int32_t system, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // The types must exist before a kind is set up. A shared system may be remade here under a new
    // id, but the system argument was read earlier, so callers have to ensure first and fetch the
    // id afterwards.
    Effect_EnsureSystems();
    const int32_t s = size == 0 ? 0 : size == 2 ? 2 : 1;
    const float f = Effect_SpeedFactor();
    switch (kind) {
    case EFFECT_EXPLOSION: Explosion(system, s, x, y, colour, f); break;
    case EFFECT_RING: RingOrEllipse(system, s, x, y, colour, f, false); break;
    case EFFECT_ELLIPSE: RingOrEllipse(system, s, x, y, colour, f, true); break;
    case EFFECT_FIREWORK: Firework(system, s, x, y, colour, f); break;
    case EFFECT_SMOKE: Smoke(system, s, x, y, colour, f, false); break;
    case EFFECT_SMOKE_UP: Smoke(system, s, x, y, colour, f, true); break;
    case EFFECT_STAR: Glint(system, s, x, y, colour, f, kStar, 4); break;
    case EFFECT_SPARK: Glint(system, s, x, y, colour, f, kSpark, 9); break;
    case EFFECT_FLARE: Glint(system, s, x, y, colour, f, kFlare, 8); break;
    case EFFECT_CLOUD: Cloud(system, s, x, y, colour, f); break;
    case EFFECT_RAIN: Weather(system, s, colour, f, false); break;
    case EFFECT_SNOW: Weather(system, s, colour, f, true); break;
    default: break;
    }
}

int32_t Effect_LayerSystem(int32_t layerId)
{
    CRoom* room = Layer_GetTargetRoom();
    if (!room || !room->GetLayerById(layerId))
        return -1;
    const auto at = g_LayerSystems.find(layerId);
    // A remembered system may have been destroyed since, so the entry counts only while its system
    // exists; otherwise a new id overwrites it.
    if (at != g_LayerSystems.end() && ParticleSystem_Exists(at->second))
        return at->second;
    const int32_t id = ParticleSystem_Create(layerId, false);
    g_LayerSystems[layerId] = id;
    return id;
}

int32_t Effect_DepthLayer(int32_t depth)
{
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return -1;
    CLayer* layer = room->FindLayerAtDepth(depth, true);
    if (!layer)
        layer = room->GetOrCreateLayerAtDepth(depth);
    return layer ? layer->id : -1;
}

// Entries are keyed by layer id alone, so they must go before the ids of another room are looked
// up.
void Effect_ForgetLayers() { g_LayerSystems.clear(); }

// Drops the ids without destroying any system; the next Effect_EnsureSystems makes new shared
// ones.
void Effect_ForgetSystems()
{
    g_Below = g_Above = -1;
    g_LayerSystems.clear();
}

// Destroys nothing. The next Effect_EnsureSystems overwrites the old ids, so call this only once
// those types are gone.
void Effect_MarkTypesStale() { g_TypesMade = false; }

// Empties the two shared systems only; particles in the layer systems live on.
void Effect_Clear()
{
    CallLog_Record("Effect_Clear");
    ParticleSystem_ClearParticles(g_Below);
    ParticleSystem_ClearParticles(g_Above);
}
