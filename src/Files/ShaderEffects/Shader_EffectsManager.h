// The effects manager's entry points: the effect-type table and effect
// creation (Shader_Effects.h has the types), the FEDS chunk, binding the
// rooms' layers at game start, the per-frame step, the room start and end
// calls, the pool of temporary surfaces and the filter drawing around a
// layer. Kept free of includes: the frame and chunk code include it.
// Main thread only.
#pragma once

#include <cstdint>

struct CRoom;
struct RValue;
struct EffectDefinition;
class EffectInstance;
class FilterHost;
class CInstance;

class EffectsManager {
public:
    // The FEDS chunk: every entry's type registered from its JSON text.
    // Offsets that leave the image fail the load, naming FEDS.
    static bool LoadFEDS(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
    // Fills the definition from its JSON text; "JSON parse error" is
    // reported for text that is not JSON (the definition stays unfilled).
    static void ParseDefinition(EffectDefinition* definition, const char* text);
    // Registers (replacing one of the same name); the table owns it.
    static void RegisterDefinition(const char* name, EffectDefinition&& definition);
    // The definition of the name; an unknown one is read from a global
    // "<name>_info" text when one is set, else made plain: "effect_" and
    // "_effect_" names are script effects, the rest filters over the shader
    // named after them with "_shader".
    static const EffectDefinition* GetDefinition(const char* name);
    // A new effect of the type with its defaults, or null (no shader for a
    // filter, no script for a script effect, a type of kind 0).
    static EffectInstance* CreateEffect(const char* name);
    // An array of the parameter names into result; unchanged for an
    // effect without host or parameters.
    static void GetParameterNames(const EffectInstance* effect, RValue* result);
    // Forgets every definition (tests).
    static void ClearDefinitions();

    // Game start: the effects of every room's layers, once until
    // ClearRoomEffects.
    static void RoomStart();
    // The host method of that name on every effect layer of the room (null:
    // the current room); visibleOnly skips invisible layers.
    static void CallLayerEvent(CRoom* room, const char* event, bool visibleOnly = false);
    // Once per frame: enabled flags copied, each visible effect stepped
    // once, the pool swept, the frame counted.
    static void StepEffects(CRoom* room);
    // Game end: every effect layer cleared, the script runner and the pool
    // given up; a restart binds again.
    static void ClearRoomEffects();

    // Temporary surfaces, reused by exact size; a released one stays one
    // more frame. -1 when the device refuses the size.
    static int32_t AcquireTempSurface(int32_t width, int32_t height);
    static void ReleaseTempSurface(int32_t surface);
    // A filter's "layer_begin" and "layer_end" (Draw event only).
    static void BeginFilterLayer(FilterHost* host);
    static void ApplyFilter(FilterHost* host);

    // State for the draw and tests.
    static int32_t Frame();
    static int32_t PooledSurfaceCount();
    static bool Bound();
    static CInstance* ScriptRunner();
};
