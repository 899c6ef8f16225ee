// The sprite's precise collision tests. Frame masks are not built yet, so
// each answer comes from the installed hooks (a test's fixed answer) or is
// true: the caller has already passed the box test, and a sprite without a
// mask collides as its box.
#include "Files/Sprite/Sprite_Main.h"

namespace {
const SpriteCollisionHooks s_defaults;
const SpriteCollisionHooks* s_hooks = &s_defaults;
}  // namespace

const SpriteCollisionHooks* Sprite_SetCollisionHooks(const SpriteCollisionHooks* hooks)
{
    const SpriteCollisionHooks* old = s_hooks == &s_defaults ? nullptr : s_hooks;
    s_hooks = hooks ? hooks : &s_defaults;
    return old;
}

bool CSprite::CollidePoint(float, const float*, float, float, float, float, float, float, float) const
{
    return s_hooks->point ? s_hooks->point(this, false) : true;
}

bool CSprite::CollidePointInclusive(float, const float*, int32_t, int32_t, float, float, float, int32_t, int32_t) const
{
    return s_hooks->point ? s_hooks->point(this, true) : true;
}

bool CSprite::CollideRect(float, const float*, float, float, float, float, float, float, float, float, float) const
{
    return s_hooks->rect ? s_hooks->rect(this, false) : true;
}

bool CSprite::CollideRectInclusive(float, const float*, int32_t, int32_t, float, float, float, int32_t, int32_t,
                                   int32_t, int32_t) const
{
    return s_hooks->rect ? s_hooks->rect(this, true) : true;
}

bool CSprite::CollideLine(float, const float*, float, float, float, float, float, float, float, float, float) const
{
    return s_hooks->line ? s_hooks->line(this, false) : true;
}

bool CSprite::CollideLineInclusive(float, const float*, int32_t, int32_t, float, float, float, int32_t, int32_t,
                                   int32_t, int32_t) const
{
    return s_hooks->line ? s_hooks->line(this, true) : true;
}

bool CSprite::CollideEllipse(float, const float*, int32_t, int32_t, float, float, float, int32_t, int32_t, int32_t,
                             int32_t) const
{
    return s_hooks->ellipse ? s_hooks->ellipse(this) : true;
}

bool CSprite::CollideSprite(float, const float*, float, float, float, float, float, const CSprite* other, float,
                            const float*, float, float, float, float, float, bool inclusive) const
{
    return s_hooks->sprite ? s_hooks->sprite(this, other, inclusive) : true;
}

void CSprite::GetTransformedBBox(float scaleX, float scaleY, float box[4]) const
{
    if (s_hooks->nineSliceBox) {
        s_hooks->nineSliceBox(this, scaleX, scaleY, box);
        return;
    }
    box[0] = (bboxLeft - float(xOrigin)) * scaleX;
    box[1] = (bboxTop - float(yOrigin)) * scaleY;
    box[2] = (bboxRight - float(xOrigin) + 1.0f) * scaleX;
    box[3] = (bboxBottom - float(yOrigin) + 1.0f) * scaleY;
}
