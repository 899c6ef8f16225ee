// Skeletal drawing into the vertex batch.
#pragma once

#include <cstdint>

class CSprite;
class CSkeletonSpriteData;
namespace spine {
struct Skeleton;
struct SkeletonBounds;
}  // namespace spine

// The posed skeleton at (x, y) turned by angle (degrees), tinted by colour
// (0xBBGGRR) and alpha. The four blend states are restored afterwards.
void Skeleton_DrawSkeleton(CSkeletonSpriteData& data, spine::Skeleton& skeleton, float x, float y, uint32_t colour,
                           float alpha, float angle);
// The rotated box and every polygon as lines, moved by (x, y).
void Skeleton_DrawBounds(const spine::SkeletonBounds& bounds, float x, float y);
// Sprite drawing's entry: the current instance's skeleton, else a temporary.
void Skeleton_DrawFrame(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
