// SWF and SVG frames into the batch.
#include "Files/Sprite/Sprite_Main.h"

void CSprite::DrawSWF(int32_t, float, float, float, float, float, float, float, uint32_t, float) {}

void CSprite::DrawSVG(int32_t, float, float, float, float, float, float, float, uint32_t, float) {}
