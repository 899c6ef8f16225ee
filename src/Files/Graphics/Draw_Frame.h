// The per-frame draw and the layer effects' step. Until the drawing
// subsystem exists the frame is cleared in the window colour and the
// effects' step is a recorded call. Main thread only.
#pragma once

struct CRoom;

// draw_enable_drawevent: while off, the frame neither draws nor presents.
extern bool g_DrawEventEnabled;

void Draw_Frame();

class EffectsManager {
public:
    static void StepEffects(CRoom* room);
};
