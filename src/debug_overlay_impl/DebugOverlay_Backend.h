// The overlay's own Dear ImGui back ends: the platform back end
// "imgui_impl_QF" feeds the library the display size, the frame time and the
// engine's input (keys by virtual-key code, mouse, wheels, gamepads); the
// renderer back end "imgui_impl_qf_gfx" draws its lists through the
// render-state manager and the vertex batcher, one batch per command under
// its scissor, indices expanded into vertices. Also the font requests, the
// font texture and the screen-space bracket the virtual keys draw in.
// Main thread only.
#pragma once

#include "Shim/ImGui/ImGui.h"

#include <cstdint>

struct DeviceTexture;

// Installs both back ends with the overlay (start-up).
void DebugOverlayImpl_InstallBackends();

// The library key of a Windows virtual-key code; None for codes without one.
ImGuiShimKey DebugOverlay_KeyFromVirtualKey(int32_t code);

// One pad's 16 buttons (start, back, face left/right/up/down, d-pad
// left/right/up/down, L1, R1, L2, R2, L3, R3) and 4 axes (left horizontal
// and vertical, right horizontal and vertical) as library keys; an axis
// within -0.1 to 0.1 counts as 0.
void DebugOverlayImpl_SendGamepad(const bool* buttons, const float* axes);

void DebugOverlay_ApplyFontRequests();
void DebugOverlay_NewPlatformFrame();
void DebugOverlay_CreateFontTexture();
DeviceTexture* DebugOverlayImpl_FontTexture();
void DebugOverlay_RenderDrawData(ImDrawData* data);
void DebugOverlay_SetupRenderState();
// The screen-space bracket of the virtual-key drawing.
void DebugOverlay_SaveRenderState();
void DebugOverlay_RestoreRenderState();
// The texture of the runner's image 15 (made by the overlay's reset).
DeviceTexture* DebugOverlayImpl_Image15Texture();
// Frees that texture; the next reset makes it again (end of a game).
void DebugOverlayImpl_DropImage15Texture();
