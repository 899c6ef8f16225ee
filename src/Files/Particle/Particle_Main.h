// The classic particle engine's records and tables: particle types, systems
// that live on room layers, and the emitters inside a system that own their
// particles. Emission is Particle_Emit.cpp, the frame step Particle_Update.cpp,
// drawing Particle_Draw.cpp, the game file's assets Particle_Load.cpp.
//
// Handles: a type is its slot in the type table; a system id below 0x800000
// indexes the direct array, a larger one (from the game file's layer
// elements) lives in a second array sorted by id; an emitter is its slot in
// its system's emitter array. Every operation on a handle that names nothing
// does nothing (getters give -1, 0 or false). Main thread only.
#pragma once

#include <cstdint>

// One live particle (100 bytes). The update walks these in arrays, so the
// record holds only what a step reads or writes.
struct Particle {
    bool alive;
    int32_t type;
    int32_t age;       // steps lived
    int32_t lifetime;  // steps
    float x, y;
    float xPrevious, yPrevious;
    float speed;
    float direction;    // degrees
    float orientation;  // degrees
    int32_t colourMode;
    int32_t colourParams[6];
    int32_t colour;  // packed 0xBBGGRR now
    float alpha;
    float xSize, ySize;
    int32_t startFrame;
    float frame;
    int32_t seed;  // 0..99999, the phase of the wiggles
};
static_assert(sizeof(Particle) == 100);

struct ParticleType {
    int32_t sprite;  // -1: the shape is drawn
    int32_t frame;
    bool animate, stretch, randomFrame;
    int32_t shape;  // 0..13
    float xSizeMin, xSizeMax, ySizeMin, ySizeMax;
    float xSizeIncrement, ySizeIncrement;
    float xSizeWiggle, ySizeWiggle;
    float xScale, yScale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncrement, speedWiggle;
    float directionMin, directionMax, directionIncrement, directionWiggle;
    float gravityAmount, gravityDirection;
    float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
    bool orientationRelative;
    // 0 one colour, 1 two over life, 2 three over life, 3 random RGB
    // ranges, 4 random HSV ranges, 5 random mix of two.
    int32_t colourMode;
    int32_t colourParams[6];
    float alpha1, alpha2, alpha3;
    bool additive;
};

enum : int32_t { EMITTER_MODE_UNSET = -1, EMITTER_MODE_STREAM = 0, EMITTER_MODE_BURST = 1 };
enum : int32_t { TIMER_UNIT_SECONDS = 0, TIMER_UNIT_FRAMES = 1 };

// Also the template form inside particle-system assets (then its particle
// array stays empty).
struct ParticleEmitter {
    int32_t capacity;
    Particle* particles;  // owned; records past count are kept for reuse
    int32_t count;
    bool exists;
    bool lingering;  // destroyed but still holding particles
    char* name;      // owned or null
    bool enabled;
    int32_t mode;   // EMITTER_MODE_*
    float number;   // per emission; negative: a chance of one
    bool relative;  // number is per area
    double delayMin, delayMax, delayRemaining;
    int32_t delayUnit;  // TIMER_UNIT_*
    double intervalMin, intervalMax, intervalRemaining;
    int32_t intervalUnit;
    float xMin, xMax, yMin, yMax;
    int32_t distribution;  // 0 uniform, 1 centre-weighted, 2 edge-weighted
    int32_t shape;         // 0 rectangle, 1 ellipse, 2 diamond, 3 line
    int32_t type;
};

struct CParticleSystem {
    int32_t id;
    int32_t asset;  // -1: not made from an asset
    int32_t emitterSlots;
    ParticleEmitter* emitters;  // owned, emitterSlots records
    int32_t emitterCount;       // always emitterSlots
    bool oldToNew;
    float depth;
    float xOrigin, yOrigin;
    float x, y;
    bool automaticUpdate, automaticDraw;
    int32_t colour;
    float alpha;
    float angle;
    bool globalSpace;
    float matrix[16];  // row major, row vectors; recomputed by every update
    int32_t element;   // its layer element, -1 none
    bool destroyAtRoomEnd;
};

struct ParticleSystemAsset {
    char* name;  // owned or null
    int32_t xOrigin, yOrigin;
    int32_t drawOrder;  // 0 old to new, else new to old
    bool globalSpace;
    int32_t* ownedEmitters;  // emitter-asset indices freed with the asset
    int32_t ownedEmitterCount;
    int32_t* ownedTypes;  // type indices destroyed with the asset
    int32_t ownedTypeCount;
    int32_t index;
    int32_t* emitters;  // emitter-asset indices in asset order
    int32_t emitterCount;
};

constexpr int32_t PARTICLE_DIRECT_ID_LIMIT = 0x7FFFFF;

// ---- Types ----
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t type);
bool ParticleType_Exists(int32_t type);
void ParticleType_Clear(int32_t type);
void ParticleType_DestroyAll();
// Null outside the table or for an empty slot.
ParticleType* ParticleType_Get(int32_t type);
// The slots (null for empty ones), ParticleType_SlotCount of them.
ParticleType* const* ParticleType_Table();
void ParticleType_SetDefaults(ParticleType* t);
// Live types, the last live index (-1 none) and the slot count.
void ParticleType_CountLive(int32_t* live, int32_t* lastIndex, int32_t* slots);

void ParticleType_SetShape(int32_t type, int32_t shape);
void ParticleType_SetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool randomFrame);
void ParticleType_SetFrame(int32_t type, int32_t frame);
void ParticleType_SetSize(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetSizeX(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetSizeY(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t type, float x, float y);
void ParticleType_SetLife(int32_t type, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t type, int32_t number, int32_t stepType);
void ParticleType_SetDeath(int32_t type, int32_t number, int32_t deathType);
void ParticleType_SetSpeed(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t type, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t type, float amount, float direction);
void ParticleType_SetColour1(int32_t type, int32_t c1);
void ParticleType_SetColour2(int32_t type, int32_t c1, int32_t c2);
void ParticleType_SetColour3(int32_t type, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_SetColourRGB(int32_t type, int32_t rMin, int32_t rMax, int32_t gMin, int32_t gMax, int32_t bMin,
                               int32_t bMax);
void ParticleType_SetColourHSV(int32_t type, int32_t hMin, int32_t hMax, int32_t sMin, int32_t sMax, int32_t vMin,
                               int32_t vMax);
void ParticleType_SetColourMix(int32_t type, int32_t c1, int32_t c2);
void ParticleType_SetAlpha1(int32_t type, float a);
void ParticleType_SetAlpha2(int32_t type, float a1, float a2);
void ParticleType_SetAlpha3(int32_t type, float a1, float a2, float a3);
void ParticleType_SetBlend(int32_t type, bool additive);

// ---- Systems ----
// Layer id -1: the current room's managed layer at depth 0. id -1 takes the
// next free direct slot; a game-file id goes to the sorted array. -1 when
// the layer or room is missing or the id is taken.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent, int32_t id = -1);
struct CLayerParticleElement;
// With an element, that element shows the system and the layer id is
// ignored.
int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layerId, bool persistent,
                                       CLayerParticleElement* element, int32_t id);
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t id);
CParticleSystem* ParticleSystem_Find(int32_t id);
void ParticleSystem_Clear(int32_t id, bool reattach);
void ParticleSystem_SetDepth(int32_t id, float depth);
void ParticleSystem_SetLayer(int32_t id, int32_t layerId);
int32_t ParticleSystem_GetLayer(int32_t id);
void ParticleSystem_SetPosition(int32_t id, float x, float y);
void ParticleSystem_SetAngle(int32_t id, float degrees);
void ParticleSystem_SetColour(int32_t id, int32_t colour, float alpha);
void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew);
void ParticleSystem_SetGlobalSpace(int32_t id, bool on);
void ParticleSystem_SetAutomaticUpdate(int32_t id, bool on);
void ParticleSystem_SetAutomaticDraw(int32_t id, bool on);
void ParticleSystem_SetMatrix(int32_t id, const float matrix[16]);
void ParticleSystem_ClearParticles(int32_t id);
int32_t ParticleSystem_CountParticles(int32_t id);
void ParticleSystem_CountLive(int32_t* live, int32_t* lastIndex, int32_t* slots);
// The direct slots plus the sorted count.
int32_t ParticleSystem_TotalSlots();
// The system at a walk position: direct slots first, then the sorted array.
CParticleSystem* ParticleSystem_AtSlot(int32_t slot);
// Room for records in the sorted array (tests).
int32_t ParticleSystem_SortedCapacity();

// ---- Emitters ----
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t index);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t index);
void ParticleEmitter_Clear(int32_t system, int32_t index);
void ParticleEmitter_Enable(int32_t system, int32_t index, bool on);
void ParticleEmitter_SetRelative(int32_t system, int32_t index, bool on);
void ParticleEmitter_SetRegion(int32_t system, int32_t index, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_InitDefaults(ParticleEmitter* e);
// Null unless the system exists and the index is inside its array.
ParticleEmitter* ParticleEmitter_Get(int32_t system, int32_t index);
int32_t ParticleEmitter_LiveCount();

// ---- Emission (Particle_Emit.cpp) ----
float Particle_RandomInRange(float min, float max, int32_t distribution);
void ParticleEmitter_CreateParticles(CParticleSystem* system, ParticleEmitter* emitter, float x, float y,
                                     int32_t type, int32_t n, bool useColour, int32_t colour);
void ParticleEmitter_EmitInRegion(CParticleSystem* system, ParticleEmitter* emitter, float x0, float y0,
                                  float width, float height, int32_t shape, int32_t distribution, int32_t type,
                                  float number);
void ParticleEmitter_Burst(int32_t system, int32_t index, int32_t type, float number);
void ParticleEmitter_SetStream(int32_t system, int32_t index, int32_t type, float number);
void ParticleEmitter_SetDelay(int32_t system, int32_t index, float min, float max, int32_t unit);
void ParticleEmitter_SetInterval(int32_t system, int32_t index, float min, float max, int32_t unit);
void ParticleEmitter_PickTimerValue(ParticleEmitter* e);
void ParticleEmitter_PickInterval(ParticleEmitter* e);
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t n);
void ParticleSystem_BurstAsset(int32_t system, float x, float y, int32_t asset);
// Grows the particle array to hold at least `wanted` records.
void ParticleEmitter_Reserve(ParticleEmitter* e, int32_t wanted);

// ---- Update and drawing (Particle_Update.cpp, Particle_Draw.cpp) ----
void ParticleSystem_Update(int32_t id);
void Particle_UpdateColour(Particle* p);
void ParticleEmitter_AgeAndSpawn(CParticleSystem* system, ParticleEmitter* e);
void ParticleEmitter_Move(ParticleEmitter* e);
void ParticleEmitter_Animate(ParticleEmitter* e);
void ParticleEmitter_RunTimers(int32_t system, int32_t index);
// Copies the live records down, order kept; the count becomes theirs.
void ParticleEmitter_Compact(ParticleEmitter* e);
void ParticleEmitter_DrawParticles(CParticleSystem* system, ParticleEmitter* e, int32_t first, int32_t end,
                                   int32_t step, uint32_t colour, float alpha);
struct DeviceTexture;
DeviceTexture* Particle_ShapeTexture(int32_t shape);

// ---- Assets (Particle_Load.cpp) ----
int32_t ParticleEmitterAsset_Count();
ParticleEmitter* ParticleEmitterAsset_Get(int32_t index);
// Into the first empty slot, else appended; the index.
int32_t ParticleEmitterAsset_Add(ParticleEmitter* templ);
void ParticleEmitterAsset_Free(int32_t index);
int32_t ParticleSystemAsset_Count();
ParticleSystemAsset* ParticleSystemAsset_Get(int32_t index);
int32_t ParticleSystemAsset_Append(ParticleSystemAsset* asset);
// Puts an asset into an empty slot (its index becomes the slot's).
void ParticleSystemAsset_Set(int32_t index, ParticleSystemAsset* asset);
// Frees the asset with what it owns; its slot becomes empty.
void ParticleSystemAsset_Delete(int32_t index);
void ParticleAssets_FreeAll();
void ParticleEmitter_FreeTemplate(ParticleEmitter* e);
