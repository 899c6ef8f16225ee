// Skeletal bounds and the instance collision tests over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSkeletonInstance;
class CSprite;
struct SkeletonPlace;

// Refreshes the world transform and both bounds; the rotated ones are turned
// by -(last angle).
void Skeleton_UpdateWorld(CSkeletonInstance& s);
// (x + min x, y + min y, x + max x, y + max y) of the rotated box; false
// without polygons.
bool Skeleton_ComputeBBox(CSkeletonInstance& s, float box[4], float frame, float x, float y, float xscale,
                          float yscale, float angle, const CSprite* sprite);
bool Skeleton_GetMinMax(CSkeletonInstance& s, float* minX, float* minY, float* maxX, float* maxY);
int32_t Skeleton_GetNumBounds(CSkeletonInstance& s);
bool Skeleton_GetBounds(CSkeletonInstance& s, int32_t n, std::string* name, std::vector<float>* points);
bool Skeleton_CollidePoint(CSkeletonInstance& s, const SkeletonPlace& at, float px, float py);
bool Skeleton_CollideLine(CSkeletonInstance& s, const SkeletonPlace& at, float x1, float y1, float x2, float y2);
// The diagonal, then the four edges: a polygon wholly inside is not found.
bool Skeleton_CollideRect(CSkeletonInstance& s, const SkeletonPlace& at, float l, float t, float r, float b);
bool Skeleton_CollideEllipse(CSkeletonInstance& s, const SkeletonPlace& at, float l, float t, float r, float b);
bool Skeleton_CollideSkeleton(CSkeletonInstance& s, const SkeletonPlace& at, CSkeletonInstance& other,
                              const SkeletonPlace& otherAt);
bool Skeleton_CollideSpriteMask(CSkeletonInstance& s, const SkeletonPlace& at, const CSprite* sprite,
                                float spriteFrame, const float box[4], float ox, float oy, float osx, float osy,
                                float oangle);
