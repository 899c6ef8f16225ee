// Geometry predicates (points and rectangles against circles, rectangles
// and triangles) and the distances from the caller's box to a point or to
// the nearest instance of a target.
#include "Files/Function/Function_GameCollision.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Stands for "no distance": the answer for pairs that can't be measured and the starting best of
// the nearest search, so that search never reports a finite distance above it.
constexpr float kFar = 1000000.0f;

// One set bit of the mask is enough to make an instance not live.
inline bool Live(const CInstance* i) { return (i->m_Instflags & COLLISION_DEAD_MASK) == 0; }

// Must run before i_bbox is read, as the box may be stale while the dirty flag is set; a clean box
// costs only the flag test.
inline void Refresh(CInstance* i)
{
    if (i->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        i->ComputeBoundingBox(true);
}

// Needs x1 <= x2 and y1 <= y2: with swapped corners no point can pass. RectInRect orders its
// corners first, while F_PointInRectangle passes its arguments as given.
inline bool InRect(float px, float py, float x1, float y1, float x2, float y2)
{
    return px >= x1 && px <= x2 && py >= y1 && py <= y2;
}

// 0 outside, 1 the source wholly inside the destination, 2 overlapping;
// both normalised, edges included.
int32_t RectInRect(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2)
{
    // Both rectangles are ordered here because InRect below depends on it; callers may give
    // opposite corners in either order.
    if (sx1 > sx2)
        std::swap(sx1, sx2);
    if (sy1 > sy2)
        std::swap(sy1, sy2);
    if (dx1 > dx2)
        std::swap(dx1, dx2);
    if (dy1 > dy2)
        std::swap(dy1, dy2);
    const float s[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
    const float d[4][2] = {{dx1, dy1}, {dx2, dy1}, {dx2, dy2}, {dx1, dy2}};
    int32_t inside = 0;
    for (const auto& p : s)
        inside += InRect(p[0], p[1], dx1, dy1, dx2, dy2);
    // Edges count as inside, so two identical rectangles answer 1, not 2.
    if (inside == 4)
        return 1;
    if (inside > 0)
        return 2;
    // Catches a destination lying within the source, where no source corner is inside it: source
    // (0,0)-(10,10) with destination (2,2)-(4,4) answers 2.
    for (const auto& p : d)
        if (InRect(p[0], p[1], sx1, sy1, sx2, sy2))
            return 2;
    // Crossings: an x edge of one with a y edge of the other, inside both.
    const float sxs[2] = {sx1, sx2}, sys[2] = {sy1, sy2}, dxs[2] = {dx1, dx2}, dys[2] = {dy1, dy2};
    // Needed for a cross shape, where neither rectangle holds a corner of the other: source
    // (0,4)-(10,6) and destination (4,0)-(6,10) meet at (4,4), found by the second test.
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            if (InRect(sxs[a], dys[b], sx1, sy1, sx2, sy2) && InRect(sxs[a], dys[b], dx1, dy1, dx2, dy2))
                return 2;
            if (InRect(dxs[a], sys[b], sx1, sy1, sx2, sy2) && InRect(dxs[a], sys[b], dx1, dy1, dx2, dy2))
                return 2;
        }
    return 0;
}

}  // namespace

bool Geometry_PointInTriangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3)
{
    // Writes the point as corner 1 plus u times edge a plus v times edge b and solves for u and v
    // through dot products. The winding of the corners therefore doesn't matter.
    const double ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1, qx = px - x1, qy = py - y1;
    const double aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    const double ap = ax * qx + ay * qy, bp = bx * qx + by * qy;
    const double det = aa * bb - ab * ab;
    // A degenerate triangle: inv would be infinite and the answers NaN.
    if (det == 0.0)
        return false;
    const double inv = 1.0 / det;
    const double v = (aa * bp - ap * ab) * inv;
    const double u = (ap * bb - bp * ab) * inv;
    // The two edges leaving corner 1 are included, the edge opposite it is not. With (0,0),
    // (10,0), (0,10), the point (0,0) gives u = v = 0 and is inside, while (5,5) gives u + v = 1
    // and is outside.
    return v >= 0.0 && u >= 0.0 && u + v < 1.0;
}

// The first point seeds both ends, so count must be at least 1. The axis isn't normalised: ranges
// can be compared only when they were projected on the same axis.
void Geometry_ProjectPoints(const float* points, int32_t count, const float axis[2], float* min, float* max)
{
    *min = *max = points[0] * axis[0] + points[1] * axis[1];
    for (int32_t k = 1; k < count; ++k) {
        const float d = points[2 * k] * axis[0] + points[2 * k + 1] * axis[1];
        if (d < *min)
            *min = d;
        else if (d > *max)
            *max = d;
    }
}

float Instance_BoxDistance(CInstance* instance, CInstance* other)
{
    // A null other also answers kFar, but only instance is tested for being live.
    if (!instance || instance == other || !Live(instance) || !other)
        return kFar;
    Refresh(instance);
    Refresh(other);
    const float* a = instance->i_bbox;
    const float* b = other->i_bbox;
    // Each axis keeps 0 where the boxes overlap or touch. The sign of a gap is lost in the
    // squaring: gaps of -3 and -4 give a distance of 5, and overlapping boxes give 0.
    float dx = 0.0f, dy = 0.0f;
    if (a[2] < b[0])
        dx = a[2] - b[0];
    else if (a[0] > b[2])
        dx = a[0] - b[2];
    if (a[3] < b[1])
        dy = a[3] - b[1];
    else if (a[1] > b[3])
        dy = a[1] - b[3];
    return std::sqrt(dx * dx + dy * dy);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float dx = Arg_GetFloat(args, 0) - Arg_GetFloat(args, 2);
    const float dy = Arg_GetFloat(args, 1) - Arg_GetFloat(args, 3);
    // A point exactly on the circle counts as inside; a negative radius always answers 0, since
    // the root is never below zero.
    result.AssignReal(std::sqrt(dx * dx + dy * dy) <= Arg_GetFloat(args, 4) ? 1.0 : 0.0);
}

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const bool in = InRect(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                           Arg_GetFloat(args, 3), Arg_GetFloat(args, 4), Arg_GetFloat(args, 5));
    result.AssignReal(in ? 1.0 : 0.0);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double a[8];
    for (int k = 0; k < 8; ++k)
        a[k] = Arg_GetReal(args, k);
    result.AssignReal(Geometry_PointInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]) ? 1.0 : 0.0);
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float a[8];
    for (int k = 0; k < 8; ++k)
        a[k] = Arg_GetFloat(args, k);
    result.AssignReal(RectInRect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float sx1 = Arg_GetFloat(args, 0), sy1 = Arg_GetFloat(args, 1);
    const float sx2 = Arg_GetFloat(args, 2), sy2 = Arg_GetFloat(args, 3);
    const float cx = Arg_GetFloat(args, 4), cy = Arg_GetFloat(args, 5), r = Arg_GetFloat(args, 6);
    // Clamping the centre to the rectangle gives its nearest point, which needs sx1 <= sx2 and sy1
    // <= sy2. For (0,0)-(10,10) and centre (13,14) that is (10,10), at squared distance 25; radius
    // 5 just touches and is not rejected below.
    const float dx = std::min(sx2, std::max(sx1, cx)) - cx;
    const float dy = std::min(sy2, std::max(sy1, cy)) - cy;
    const float r2 = r * r;
    if (r2 < dx * dx + dy * dy) {
        result.AssignReal(0.0);
        return;
    }
    // A circle is convex, so four corners inside it mean the whole rectangle is; otherwise the
    // nearest point already proved contact and the answer is 2.
    const float corners[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
    bool all = true;
    for (const auto& p : corners) {
        const float ex = p[0] - cx, ey = p[1] - cy;
        all = all && ex * ex + ey * ey <= r2;
    }
    result.AssignReal(all ? 1.0 : 2.0);
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double a[10];
    for (int k = 0; k < 10; ++k)
        a[k] = Arg_GetReal(args, k);
    const double corners[4][2] = {{a[0], a[1]}, {a[2], a[1]}, {a[2], a[3]}, {a[0], a[3]}};
    int32_t inside = 0;
    for (const auto& p : corners)
        inside += Geometry_PointInTriangle(p[0], p[1], a[4], a[5], a[6], a[7], a[8], a[9]);
    // A corner inside settles the answer before the axis tests, which treat mere touching as
    // apart.
    if (inside == 4 || inside > 0) {
        result.AssignReal(inside == 4 ? 1.0 : 2.0);
        return;
    }
    // Separating axes in floats: the two box axes, then each edge's normal.
    float tri[6], rect[8];
    for (int k = 0; k < 6; ++k)
        tri[k] = float(a[4 + k]);
    for (int k = 0; k < 4; ++k) {
        rect[2 * k] = float(corners[k][0]);
        rect[2 * k + 1] = float(corners[k][1]);
    }
    float axes[5][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    // The normal of edge (dx, dy) is (-dy, dx); its length is left as it is, since both shapes are
    // projected on the same axis.
    for (int e = 0; e < 3; ++e) {
        const int n = (e + 1) % 3;
        axes[2 + e][0] = -(tri[2 * n + 1] - tri[2 * e + 1]);
        axes[2 + e][1] = tri[2 * n] - tri[2 * e];
    }
    for (const auto& axis : axes) {
        float tmin, tmax, rmin, rmax;
        Geometry_ProjectPoints(tri, 3, axis, &tmin, &tmax);
        Geometry_ProjectPoints(rect, 4, axis, &rmin, &rmax);
        // One axis with a gap proves the shapes apart, and ranges that only touch count as a gap.
        // Rectangle (0,0)-(10,10) and triangle (10,2), (20,2), (10,8) meet at x = 10 on the second
        // axis and answer 0. A repeated corner makes a zero axis, where all projections are 0, and
        // so also answers 0.
        if (tmin >= rmax || rmin >= tmax) {
            result.AssignReal(0.0);
            return;
        }
    }
    // Reached without any corner inside, for example when the triangle lies wholly within the
    // rectangle.
    result.AssignReal(2.0);
}

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // Only instances have a box to measure from; on this path result is not assigned.
    if (!self || !self->IsInstance()) {
        Error_Report("distance_to_point() can only be called from an instance\n");
        return;
    }
    Refresh(self);
    const double x = Arg_GetReal(args, 0), y = Arg_GetReal(args, 1);
    const float* b = self->i_bbox;
    // A coordinate within the box's range adds nothing, so a point inside the box or on its edge
    // is at distance 0.
    double dx = 0.0, dy = 0.0;
    if (x < b[0])
        dx = x - b[0];
    else if (x > b[2])
        dx = x - b[2];
    if (y < b[1])
        dy = y - b[1];
    else if (y > b[3])
        dy = y - b[3];
    result.AssignReal(std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // Self's box is read below: a struct has none.
    if (!self || !self->IsInstance()) {
        Error_Report("distance_to_object() can only be called from an instance\n");
        return;
    }
    // Stays at kFar when the target yields no live instance other than self, so the caller gets
    // 1000000 then.
    float best = kFar;
    for (InstanceIterator it(Arg_GetInt32(args, 0), self, other, false); CInstance* i = it.Current(); it.Next()) {
        if (!i->IsInstance() || !Live(i))
            continue;
        // Self can be among the targets, for example when its own object is named; kFar keeps it
        // from winning with distance 0.
        const float candidate = i == self ? kFar : Instance_BoxDistance(i, self);
        if (!(best < candidate))
            best = Instance_BoxDistance(i, self);
    }
    result.AssignReal(best);
}
