/*
 * Draws a sprite at an instance's position, either with the instance's scale, angle, blend colour
 * and alpha or with plain defaults. Both paths first turn away a null instance or a sprite without
 * frames, then a sprite culled by its radius, and then split by kind. Skeletal sprites go through
 * one shared helper that uses up the pending image advance, while the rest draw a single wrapped
 * frame.
 */
#include "Files/Draw/Draw_SpriteInstance.h"

#include "Files/Debug/Debug_Main.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

// The pending image advance is taken up by the skeletal draw.
void DrawSkeleton(CSprite* s, CInstance* inst, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const float image = inst->CurrentFrame() + inst->i_imagedelta;
    // Cleared once it has been added in, so that a second draw does not apply the same advance
    // again.
    inst->i_imagedelta = 0.0f;
    s->DrawInstanceSkeleton(inst, image, inst->i_x, inst->i_y, xscale, yscale, angle, colour, alpha);
}

}  // namespace

void Draw_SpriteInstance(CSprite* s, CInstance* inst)
{
    if (!inst || s->frameCount < 1)
        return;
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_SPRITE_DRAW);
    const float x = inst->i_x, y = inst->i_y, xscale = inst->i_imagescalex, yscale = inst->i_imagescaley;
    if (s->InstanceCulled(x, y, s->ScaledRadius(xscale, yscale)))
        return;
    if (s->kind == SPRITE_KIND_SKELETAL) {
        DrawSkeleton(s, inst, xscale, yscale, inst->i_imageangle, inst->i_imageblend, inst->i_imagealpha);
        return;
    }
    s->DrawInstanceFrame(Sprite_WrapImage(inst->CurrentFrame(), s->frameCount), x, y, xscale, yscale,
                         inst->i_imageangle, inst->i_imageblend, inst->i_imagealpha);
}

void Draw_SpriteInstanceUntransformed(CSprite* s, CInstance* inst)
{
    if (!inst || s->frameCount < 1)
        return;
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_SPRITE_DRAW_SIMPLE);
    const float x = inst->i_x, y = inst->i_y;
    if (s->InstanceCulled(x, y, float(s->boundingRadius)))
        return;
    if (s->kind == SPRITE_KIND_SKELETAL) {
        DrawSkeleton(s, inst, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
        return;
    }
    // Truncating and flooring differ below zero: -0.5 truncates to 0 but floors to -1.
    s->DrawInstanceFramePlain(Sprite_TruncWrapImage(inst->CurrentFrame(), s->frameCount), x, y);
}
