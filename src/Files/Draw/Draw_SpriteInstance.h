// A sprite drawn for an instance: at its position with its frame, and
// scaled, turned and blended as the instance is, or untransformed. The
// sprite's own halves do the drawing; this reads the instance. Main thread
// only.
#pragma once

class CInstance;
class CSprite;

// Nothing for a null instance or a sprite without frames. A skeletal sprite
// takes up the instance's pending image advance.
void Draw_SpriteInstance(CSprite* sprite, CInstance* instance);
// Scale 1, angle 0, white and opaque; the frame truncated, not floored.
void Draw_SpriteInstanceUntransformed(CSprite* sprite, CInstance* instance);
