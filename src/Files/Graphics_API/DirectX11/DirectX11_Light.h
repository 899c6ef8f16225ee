// The eight device-level light slots behind the built-in lighting shader,
// the ambient colour, and the script's own light table that the lighting
// built-ins keep for the uniforms of game shaders. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t GR_LIGHT_COUNT = 8;

enum GRLightKind : int32_t {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_POINT = 1,
};

struct GRLight {
    float colour[4];    // red, green, blue from the word's bytes 0..2 / 255; alpha 1
    float position[3];  // or direction
    float range;        // set by point definitions only
    int32_t kind;
    bool enabled;
};

struct GRLights {
    GRLight slots[GR_LIGHT_COUNT];
    float ambient[4];  // (0, 0, 0, 1) at start
};
// Owner Graphics_API; written only there.
extern GRLights g_Lights;

// A slot above 7 is ignored. The range of a direction definition is left as
// it was. Each marks the light constants for upload.
void Light_DefineDirection(int32_t slot, float dx, float dy, float dz, uint32_t colour);
void Light_DefinePoint(int32_t slot, float x, float y, float z, float range, uint32_t colour);
void Light_Enable(int32_t slot, bool on);
void Light_SetAmbient(uint32_t colour);
// All slots disabled and zero, ambient (0, 0, 0, 1).
void Light_ResetAll();

// The lighting built-ins' copy, read when a game shader is applied.
struct ScriptLightTable {
    float enabled[GR_LIGHT_COUNT];         // 0 or 1
    float direction[GR_LIGHT_COUNT][4];    // x, y, z, w
    float positionRange[GR_LIGHT_COUNT][4];  // x, y, z, range
    float colour[GR_LIGHT_COUNT][4];
    uint32_t ambient;  // bytes red, green, blue, alpha
    uint8_t lighting;  // draw_set_lighting
};
// Owner Graphics_API; other modules write it only through the setters below
// (the lighting built-ins). slot is 0..GR_LIGHT_COUNT - 1.
extern ScriptLightTable g_ScriptLightTable;
inline void ScriptLight_Reset() { g_ScriptLightTable = ScriptLightTable{}; }
inline void ScriptLight_SetAmbient(uint32_t colour) { g_ScriptLightTable.ambient = colour; }
inline void ScriptLight_SetEnabled(int32_t slot, bool on) { g_ScriptLightTable.enabled[slot] = on ? 1.0f : 0.0f; }
inline void ScriptLight_SetLighting(bool on) { g_ScriptLightTable.lighting = on ? 1 : 0; }
inline void ScriptLight_SetFour(float* to, float a, float b, float c, float d)
{
    to[0] = a;
    to[1] = b;
    to[2] = c;
    to[3] = d;
}
inline void ScriptLight_SetDirection(int32_t slot, float x, float y, float z, float w)
{
    ScriptLight_SetFour(g_ScriptLightTable.direction[slot], x, y, z, w);
}
inline void ScriptLight_SetPositionRange(int32_t slot, float x, float y, float z, float range)
{
    ScriptLight_SetFour(g_ScriptLightTable.positionRange[slot], x, y, z, range);
}
inline void ScriptLight_SetColour(int32_t slot, float red, float green, float blue, float alpha)
{
    ScriptLight_SetFour(g_ScriptLightTable.colour[slot], red, green, blue, alpha);
}
