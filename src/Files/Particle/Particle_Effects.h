// The twelve ready-made effects in three sizes, drawn into two shared
// systems (below at depth 50, above at depth -15000) or a system kept per
// room layer. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    EFFECT_EXPLOSION, EFFECT_RING,  EFFECT_ELLIPSE, EFFECT_FIREWORK, EFFECT_SMOKE, EFFECT_SMOKE_UP,
    EFFECT_STAR,      EFFECT_SPARK, EFFECT_FLARE,   EFFECT_CLOUD,    EFFECT_RAIN,  EFFECT_SNOW,
};

// Remakes a destroyed shared system and the effect types when they are gone.
void Effect_EnsureSystems();
// Kinds outside 0..11 do nothing. Size 0 small, 2 large, else medium.
void Effect_Create(int32_t system, int32_t kind, float x, float y, int32_t size, int32_t colour);
// 1 at 30 frames per second or less; scales speeds and lives to seconds.
float Effect_SpeedFactor();
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
// The effect system of a layer of the current room, made when it has none
// (not persistent); -1 without a layer.
int32_t Effect_LayerSystem(int32_t layerId);
// The managed layer at the depth in the target room, made when missing.
int32_t Effect_DepthLayer(int32_t depth);
// The i-th of the 35 effect types (tests), -1 before they are made.
int32_t Effect_Type(int32_t i);
