// The effects manager's entry points: the effect-type table and effect
// creation (Shader_Effects.h has the types), and the chunk, frame and room
// hooks the runner calls. Kept free of includes: the frame and chunk code
// include it.
#pragma once

#include <cstdint>

struct CRoom;
struct RValue;
struct EffectDefinition;
class EffectInstance;

class EffectsManager {
public:
    // Registers (replacing one of the same name); the table owns it.
    static void RegisterDefinition(const char* name, EffectDefinition&& definition);
    // The definition of the name; an unknown one is made and registered:
    // "effect_" and "_effect_" names are script effects, the rest filters
    // over the shader named after them with "_shader".
    static const EffectDefinition* GetDefinition(const char* name);
    // A new effect of the type with its defaults, or null (no shader for a
    // filter, no script for a script effect).
    static EffectInstance* CreateEffect(const char* name);
    // An array of the parameter names into result; unchanged for an
    // effect without host or parameters.
    static void GetParameterNames(const EffectInstance* effect, RValue* result);
    // Forgets every definition (game end, tests).
    static void ClearDefinitions();

    // Chunk, frame and room hooks (recorded calls until effects draw).
    static bool LoadFEDS(const uint8_t* body, uint32_t length, const uint8_t* image);
    static void StepEffects(CRoom* room);
    static void CallLayerEvent(CRoom* room, const char* event);
    static void RoomStart(CRoom* room);
    static void ClearRoomEffects();
    // The effect instance a layer's effect value names, null for none.
    static void* FindEffect(const RValue& value);
    // Calls the effect's named callback ("layer_begin", "layer_end") with
    // the layer id.
    static void CallEffect(void* effect, const char* name, int32_t layerId);
};
