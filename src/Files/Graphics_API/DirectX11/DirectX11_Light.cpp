/*
 * Keeps the built-in lighting's slots and ambient colour in one global record, which the
 * definitions, the switch and the reset change in place. Each change marks the light constants
 * dirty; a slot outside 0..7 changes and marks nothing. Defining a light does not enable it, and
 * switching it off keeps its definition, so the two calls can come in either order.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_Light.h"

#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

namespace {

GRLights MakeStart()
{
    GRLights l{};
    l.ambient[3] = 1.0f;
    return l;
}

void SetColour(float out[4], uint32_t colour)
{
    // The low byte is red and the top byte is ignored: 0x000080FF gives (1.0, 0.502, 0.0) with
    // alpha 1.
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

}  // namespace

GRLights g_Lights = MakeStart();
ScriptLightTable g_ScriptLightTable{};

void Light_DefineDirection(int32_t slot, float dx, float dy, float dz, uint32_t colour)
{
    if (slot < 0 || slot >= GR_LIGHT_COUNT)
        return;
    GRLight& l = g_Lights.slots[slot];
    l.kind = GR_LIGHT_DIRECTIONAL;
    SetColour(l.colour, colour);
    l.position[0] = dx;
    l.position[1] = dy;
    l.position[2] = dz;
    StateManager_MarkDirty(STATE_DIRTY_LIGHTS);
}

void Light_DefinePoint(int32_t slot, float x, float y, float z, float range, uint32_t colour)
{
    if (slot < 0 || slot >= GR_LIGHT_COUNT)
        return;
    GRLight& l = g_Lights.slots[slot];
    l.kind = GR_LIGHT_POINT;
    SetColour(l.colour, colour);
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.range = range;
    StateManager_MarkDirty(STATE_DIRTY_LIGHTS);
}

void Light_Enable(int32_t slot, bool on)
{
    if (slot < 0 || slot >= GR_LIGHT_COUNT)
        return;
    g_Lights.slots[slot].enabled = on;
    StateManager_MarkDirty(STATE_DIRTY_LIGHTS);
}

void Light_SetAmbient(uint32_t colour)
{
    SetColour(g_Lights.ambient, colour);
    StateManager_MarkDirty(STATE_DIRTY_LIGHTS);
}

void Light_ResetAll()
{
    g_Lights = MakeStart();
    StateManager_MarkDirty(STATE_DIRTY_LIGHTS);
}
