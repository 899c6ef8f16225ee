// Instance geometry: the bounding box from the mask sprite or the collision
// skeleton, the point, rectangle, line, ellipse and instance tests (box
// first, then the mask's collision kind, then the precise mask), the
// rotated rectangles and the physics fixture made from the object's
// settings.
//
// Boxes are real-valued with exclusive right and bottom edges, or, under the
// integer-box option, whole pixels with inclusive edges (comparisons add 1
// and the precise tests take their inclusive forms).
#include "Files/Object/Object_Geometry.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Room.h"
#include "Files/Option/Option_Main.h"
#include "Files/Physics/Physics_Fixture.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>

namespace {

// Pulls the right or bottom limit slightly inward in real-valued mode, so that a shape starting on
// that exclusive edge does not count as inside.
constexpr float kEpsilon = 1e-5f;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// Index order of i_bbox. GetTransformedBBox and the skeleton's computeBBox fill their arrays in
// this same order, which lets the results be copied across by index.
enum { BOX_LEFT = 0, BOX_TOP = 1, BOX_RIGHT = 2, BOX_BOTTOM = 3 };

// The table or single entries of it may be null, so callers test both before a call. A shape test
// that needs a missing entry answers false.
const SkeletonServices* Skeletons() { return Skeleton_GetServices(); }

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
float RoundToInt(float v) { return std::round(v); }
// Rounds in the current floating-point mode, by default halves to even, so 2.5 becomes 2 here but
// 3 in RoundToInt.
int32_t IntOf(float v) { return int32_t(std::lrint(v)); }

// The mask sprite: i_maskindex, or the sprite when no mask is set.
CSprite* MaskSprite(const CInstance* instance)
{
    return Sprite_Get(instance->i_maskindex >= 0 ? instance->i_maskindex : instance->i_spriteindex);
}

// Accepts null, so the result of a failed sprite lookup can be passed straight in. An instance
// whose mask sprite has no frames fails the shape tests.
bool HasFrames(const CSprite* sprite) { return sprite && sprite->frameCount > 0; }

// Either flag is enough: an instance waiting for its timed destruction no longer collides,
// although it may still be in the room's lists.
bool Gone(const CInstance* instance)
{
    return (instance->m_Instflags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY)) != 0;
}

// Looks at the mask index alone. A skeleton sprite without a mask gives false here and is handled
// by UsesSkeletonMask.
bool IsSkeletalMask(const CInstance* instance)
{
    if (instance->i_maskindex < 0)
        return false;
    const CSprite* mask = Sprite_Get(instance->i_maskindex);
    return mask && mask->maskKind == SPRITE_COLLISION_SKELETON;
}

// Frame the skeleton tests use: 0 for a skeleton-driven mask, else the
// image index with the pending delta (which this consumes).
float SkeletonFrame(CInstance* instance)
{
    // Returns before the delta is touched, so a pending delta survives a test made with a skeleton
    // mask.
    if (IsSkeletalMask(instance))
        return 0.0f;
    // The sum is not written back to i_imageindex. With index 2 and delta 0.5 this call gives 2.5
    // and an immediate second call gives 2, so take the frame once and keep it.
    const float frame = instance->i_imageindex + instance->i_imagedelta;
    instance->i_imagedelta = 0.0f;
    return frame;
}

// Goes through SkeletonFrame and so may clear the pending delta, which is why the instance is not
// const. The shape tests call it just before the skeleton service, after the cheaper rejections.
SkeletonPlace PlaceOf(CInstance* instance)
{
    return {SkeletonFrame(instance), instance->i_x, instance->i_y, instance->i_imagescalex, instance->i_imagescaley,
            instance->i_imageangle};
}

// Extents of the mask rectangle relative to the origin, scaled.
void Extents(const CSprite* sprite, float scaleX, float scaleY, float& l, float& r, float& t, float& b)
{
    // The sprite's bbox edges are inclusive pixels, hence the 1 added on the far side before
    // scaling. Bbox 0 to 15 with origin 8 and scale 2 gives l = -16 and r = 16. A negative scale
    // leaves l greater than r, so callers must not assume an order.
    const float ox = float(sprite->xOrigin);
    const float oy = float(sprite->yOrigin);
    l = (std::min(sprite->bboxLeft, sprite->bboxRight) - ox) * scaleX;
    r = (std::max(sprite->bboxLeft, sprite->bboxRight) - ox + 1.0f) * scaleX;
    t = (std::min(sprite->bboxTop, sprite->bboxBottom) - oy) * scaleY;
    b = (std::max(sprite->bboxTop, sprite->bboxBottom) - oy + 1.0f) * scaleY;
}

// One NaN or infinite edge is enough to fail the box.
bool Finite(const float box[4])
{
    return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
}

// Projections of n points on an axis.
void Project(const float* xs, const float* ys, int n, float ax, float ay, float& lo, float& hi)
{
    // Seeded from the first point, so n must be at least 1.
    lo = hi = xs[0] * ax + ys[0] * ay;
    for (int i = 1; i < n; ++i) {
        const float p = xs[i] * ax + ys[i] * ay;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
}

// Strict comparisons: ranges that merely touch, such as 0 to 10 and 10 to 20, are not separated.
// The exclusive edges are enforced by the callers' earlier box tests.
bool Separated(float aLo, float aHi, float bLo, float bHi) { return aHi < bLo || bHi < aLo; }

// The two edge normals of a box (edges 0-1 and 1-2), unit length.
void Axes(const OrientedBox& box, float ax[2], float ay[2])
{
    // Two edges suffice because the opposite ones are parallel. An edge without length yields the
    // axis (0, 0), on which everything projects to 0 and nothing is separated, so the other axis
    // decides; dividing would give NaN instead.
    for (int e = 0; e < 2; ++e) {
        const float dx = box.x[e + 1] - box.x[e];
        const float dy = box.y[e + 1] - box.y[e];
        const float length = std::sqrt(dx * dx + dy * dy);
        ax[e] = length > 0.0f ? -dy / length : 0.0f;
        ay[e] = length > 0.0f ? dx / length : 0.0f;
    }
}

}  // namespace

// Read from the option flags on each call, so a changed option takes effect at the next test.
// Boxes already stored keep their old form until they are recomputed.
bool Geometry_IntegerMode() { return (g_GameOptionFlags & GAME_OPTION_INTEGER_BOXES) != 0; }

// ---- OrientedBox ----

OrientedBox OrientedBox::FromInstance(const CInstance* instance, const CSprite* sprite)
{
    float l, r, t, b;
    // The nine-slice box comes back already scaled and relative to the instance position, so it
    // takes the place of Extents and is rotated in the same way.
    if (sprite->NineSliceEnabled()) {
        float box[4];
        sprite->GetTransformedBBox(instance->i_imagescalex, instance->i_imagescaley, box);
        l = box[0];
        t = box[1];
        r = box[2];
        b = box[3];
    } else {
        Extents(sprite, instance->i_imagescalex, instance->i_imagescaley, l, r, t, b);
    }
    const float angle = instance->i_imageangle * kDegreesToRadians;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The corners go round the perimeter: (l,t), (r,t), (r,b), (l,b). Axes relies on this, since
    // edges 0-1 and 1-2 must be neighbours and not a diagonal.
    const float us[4] = {l, r, r, l};
    const float vs[4] = {t, t, b, b};
    OrientedBox box;
    // Positive angles turn counter-clockwise on a screen whose y grows downwards: at 90 degrees
    // the offset (10, 0) lands at (0, -10), above the origin.
    for (int i = 0; i < 4; ++i) {
        box.x[i] = instance->i_x + us[i] * c + vs[i] * s;
        box.y[i] = instance->i_y + vs[i] * c - us[i] * s;
    }
    return box;
}

OrientedBox OrientedBox::FromRectangle(float x1, float y1, float x2, float y2)
{
    // Same corner order as FromInstance. The corners may be given in either order, because Project
    // finds the low and high ends itself.
    return OrientedBox{{x1, x2, x2, x1}, {y1, y1, y2, y2}};
}

// Separating-axis test: two convex shapes are disjoint exactly when the normal of some edge
// separates their projections. Two rectangles have two distinct normals each, so four axes settle
// it.
bool OrientedBox::Overlaps(const OrientedBox& other) const
{
    float ax[4], ay[4];
    Axes(*this, ax, ay);
    // Fills slots 2 and 3, behind this box's own two axes.
    Axes(other, ax + 2, ay + 2);
    for (int i = 0; i < 4; ++i) {
        float aLo, aHi, bLo, bHi;
        Project(x, y, 4, ax[i], ay[i], aLo, aHi);
        Project(other.x, other.y, 4, ax[i], ay[i], bLo, bHi);
        if (Separated(aLo, aHi, bLo, bHi))
            return false;
    }
    return true;
}

// A point is inside when its projection lies within the box's range on both edge normals. Points
// on the border count as inside.
bool OrientedBox::ContainsPoint(float px, float py) const
{
    float ax[2], ay[2];
    Axes(*this, ax, ay);
    for (int i = 0; i < 2; ++i) {
        float lo, hi;
        Project(x, y, 4, ax[i], ay[i], lo, hi);
        const float p = px * ax[i] + py * ay[i];
        if (p < lo || p > hi)
            return false;
    }
    return true;
}

bool OrientedBox::OverlapsLine(float x1, float y1, float x2, float y2) const
{
    float ax[3], ay[3];
    Axes(*this, ax, ay);
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A line without length is a point and has no normal. Slot 2 then stays unset, so the loop
    // must stop after the box's two axes.
    const int axes = length > 0.0f ? 3 : 2;
    if (length > 0.0f) {
        // The line's own normal catches a diagonal that passes a corner, where the ranges on both
        // box axes still overlap.
        ax[2] = -dy / length;
        ay[2] = dx / length;
    }
    const float lx[2] = {x1, x2};
    const float ly[2] = {y1, y2};
    for (int i = 0; i < axes; ++i) {
        float aLo, aHi, bLo, bHi;
        Project(x, y, 4, ax[i], ay[i], aLo, aHi);
        Project(lx, ly, 2, ax[i], ay[i], bLo, bHi);
        if (Separated(aLo, aHi, bLo, bHi))
            return false;
    }
    return true;
}

bool OrientedBox::OverlapsEllipse(float cx, float cy, float rx, float ry) const
{
    // Squeezing x by |ry / rx| turns the ellipse into a circle of radius |ry|.
    const float k = rx != 0.0f ? std::fabs(ry / rx) : 1.0f;
    // Works on a copy, since the box itself must stay unsqueezed. With rx 20 and ry 10, k is 0.5,
    // a centre x of 100 becomes 50 and the circle's radius is 10.
    OrientedBox squeezed = *this;
    for (float& v : squeezed.x)
        v *= k;
    const float ccx = cx * k;
    const float radius = std::fabs(ry);
    float ax[2], ay[2];
    // Taken after the squeeze: a rotated box is then a parallelogram whose normals differ from
    // those of the original.
    Axes(squeezed, ax, ay);
    for (int i = 0; i < 2; ++i) {
        float lo, hi;
        Project(squeezed.x, squeezed.y, 4, ax[i], ay[i], lo, hi);
        // On a unit axis a circle covers its projected centre plus and minus the radius, so no
        // points of it need projecting.
        const float p = ccx * ax[i] + cy * ay[i];
        if (Separated(lo, hi, p - radius, p + radius))
            return false;
    }
    return true;
}

// ---- Bounding box ----

CSkeletonInstance* CInstance::CollisionSkeleton()
{
    // A set mask hides the instance's own skeleton completely. The result is null when that mask
    // has no skeleton instance.
    if (i_maskindex >= 0)
        return pMaskSkeleton;
    const CSprite* sprite = Sprite_Get(i_spriteindex);
    CSkeletonInstance* const own = pSkeleton;
    return sprite && sprite->maskKind == SPRITE_COLLISION_SKELETON ? own : nullptr;
}

bool CInstance::UsesSkeletonMask()
{
    // With a mask the kind of its sprite decides, even if no skeleton instance could be made for
    // it. A true result therefore does not promise that CollisionSkeleton is non-null.
    if (i_maskindex >= 0)
        return IsSkeletalMask(this);
    // Without a mask only a live skeleton can drive the box.
    if (!pSkeleton || !SkeletonIsValid())
        return false;
    const CSprite* sprite = Sprite_Get(i_spriteindex);
    return sprite && sprite->maskKind == SPRITE_COLLISION_SKELETON;
}

// Brings pMaskSkeleton in line with the current mask: drops it when the mask is no longer a
// skeleton or has other data, then creates one if needed. Both steps mark the box dirty, since it
// was measured from another shape.
void CInstance::EnsureMaskSkeleton()
{
    CSprite* mask = i_maskindex >= 0 ? Sprite_Get(i_maskindex) : nullptr;
    const bool wanted = mask && mask->maskKind == SPRITE_COLLISION_SKELETON;
    const SkeletonServices* s = Skeletons();
    if (pMaskSkeleton) {
        // Compares the data behind the instance with the mask's, so a mask whose data was replaced
        // gets a new skeleton although its index is unchanged. When the service cannot tell, the
        // data counts as different.
        const bool sameData = s && s->sourceData && mask && s->sourceData(pMaskSkeleton) == mask->skeletonData;
        if (!wanted || !sameData) {
            if (s && s->free)
                s->free(pMaskSkeleton);
            pMaskSkeleton = nullptr;
            m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
        }
    }
    // Runs after the drop above, so a changed mask is replaced within one call. If create yields
    // null, the next call tries again.
    if (wanted && !pMaskSkeleton && s && s->create && mask->skeletonData) {
        pMaskSkeleton = s->create(mask);
        m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
    }
}

void CInstance::ComputeBoundingBox(bool updateTree)
{
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_COMPUTE_BOUNDING_BOX);
    // Saved before anything writes i_bbox, because Collision_UpdateInstance is handed the former
    // box along with the instance.
    const float old[4] = {i_bbox[0], i_bbox[1], i_bbox[2], i_bbox[3]};
    CSprite* sprite = MaskSprite(this);
    const bool integer = Geometry_IntegerMode();
    bool update = updateTree;

    CSkeletonInstance* collision = CollisionSkeleton();
    CSkeletonInstance* const own = pSkeleton;
    // The mask skeleton comes first. The own skeleton is measured only when CollisionSkeleton
    // chose it, that is, with no mask set and a sprite of skeleton kind; otherwise the sprite's
    // rectangle is used below.
    CSkeletonInstance* measuring = pMaskSkeleton ? pMaskSkeleton : (own && collision == own ? own : nullptr);
    if (measuring) {
        const float frame = SkeletonFrame(this);
        const SkeletonServices* s = Skeletons();
        float box[4];
        // The current skeleton instance while measuring: this instance for
        // its own skeleton, none for the mask skeleton.
        struct CurrentSkeleton {
            CInstance* previous = g_SkeletonDrawInstance;
            explicit CurrentSkeleton(CInstance* now) { Sprite_SetSkeletonDrawInstance(now); }
            ~CurrentSkeleton() { Sprite_SetSkeletonDrawInstance(previous); }
        } current(measuring == pMaskSkeleton ? nullptr : this);
        if (s && s->computeBBox &&
            s->computeBBox(measuring, box, frame, i_x, i_y, i_imagescalex, i_imagescaley, i_imageangle)) {
            // The service writes to a local array, so a failed measurement leaves no half-written
            // box behind.
            for (int i = 0; i < 4; ++i)
                i_bbox[i] = box[i];
            // Set whatever the sprite's mask kind, because the rectangle, line and ellipse tests
            // go on to the skeleton only when they find this flag.
            m_Instflags |= INSTANCE_FLAG_PRECISE;
        } else {
            // Nothing could be measured, so the box shrinks to the instance's position.
            i_bbox[BOX_LEFT] = i_bbox[BOX_RIGHT] = i_x;
            i_bbox[BOX_TOP] = i_bbox[BOX_BOTTOM] = i_y;
            m_Instflags &= ~INSTANCE_FLAG_PRECISE;
            // Overrides the caller's request: a placeholder box is not passed on to the collision
            // structure.
            update = false;
        }
    } else if (!sprite) {
        // Without a sprite there is no extent either, and the same point box without an update
        // applies.
        i_bbox[BOX_LEFT] = i_bbox[BOX_RIGHT] = i_x;
        i_bbox[BOX_TOP] = i_bbox[BOX_BOTTOM] = i_y;
        m_Instflags &= ~INSTANCE_FLAG_PRECISE;
        update = false;
    } else {
        if (i_imageangle == 0.0f && sprite->NineSliceEnabled()) {
            float box[4];
            sprite->GetTransformedBBox(i_imagescalex, i_imagescaley, box);
            i_bbox[BOX_LEFT] = box[0] + i_x;
            i_bbox[BOX_TOP] = box[1] + i_y;
            i_bbox[BOX_RIGHT] = box[2] + i_x;
            i_bbox[BOX_BOTTOM] = box[3] + i_y;
        } else if (i_imageangle == 0.0f) {
            // Bbox 0 to 15, origin 8, scale 2 and x 100 give left 84 and right 2 * 16 + 84 = 116,
            // an exclusive edge. In integer mode the stored right edge is 115.
            float left = (sprite->bboxLeft - float(sprite->xOrigin)) * i_imagescalex + i_x;
            float right = i_imagescalex * (sprite->bboxRight - sprite->bboxLeft + 1.0f) + left;
            float top = (sprite->bboxTop - float(sprite->yOrigin)) * i_imagescaley + i_y;
            float bottom = i_imagescaley * (sprite->bboxBottom - sprite->bboxTop + 1.0f) + top;
            if (integer) {
                left = RoundToInt(left);
                right = RoundToInt(right);
                top = RoundToInt(top);
                bottom = RoundToInt(bottom);
            }
            // A negative scale puts left beyond right: scale -2 in the same example gives 116 and
            // 84, which the swap turns round.
            if (left > right)
                std::swap(left, right);
            if (top > bottom)
                std::swap(top, bottom);
            // Must follow the swap. Taken off earlier, the 1 would come off the wrong edge of a
            // mirrored instance.
            if (integer) {
                right -= 1.0f;
                bottom -= 1.0f;
            }
            i_bbox[BOX_LEFT] = left;
            i_bbox[BOX_TOP] = top;
            i_bbox[BOX_RIGHT] = right;
            i_bbox[BOX_BOTTOM] = bottom;
        } else {
            float l, r, t, b;
            if (sprite->NineSliceEnabled()) {
                float box[4];
                sprite->GetTransformedBBox(i_imagescalex, i_imagescaley, box);
                l = box[0];
                t = box[1];
                // Makes the right and bottom edges exclusive for the rotation, to match Extents.
                // The integer branch below takes the 1 off again after rounding.
                r = box[2] + (integer ? 1.0f : 0.0f);
                b = box[3] + (integer ? 1.0f : 0.0f);
            } else {
                Extents(sprite, i_imagescalex, i_imagescaley, l, r, t, b);
            }
            const float angle = i_imageangle * kDegreesToRadians;
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            // A corner's x is c * u + s * v, with u and v chosen independently, so the smallest
            // sum is the sum of the two smallest terms. This also holds when a negative scale has
            // exchanged l and r.
            float left = i_x + std::min(c * l, c * r) + std::min(s * t, s * b);
            float right = i_x + std::max(c * l, c * r) + std::max(s * t, s * b);
            // In y the s * u term is subtracted, so the top takes its maximum. At 90 degrees, with
            // l -2, r 6, t -1, b 3 and the instance at (100, 100), the box is 99 to 103 across and
            // 94 to 102 down.
            float top = i_y + std::min(c * t, c * b) - std::max(s * r, s * l);
            float bottom = i_y + std::max(c * t, c * b) - std::min(s * r, s * l);
            if (integer) {
                left = RoundToInt(left);
                top = RoundToInt(top);
                right = RoundToInt(right) - 1.0f;
                bottom = RoundToInt(bottom) - 1.0f;
            }
            i_bbox[BOX_LEFT] = left;
            i_bbox[BOX_TOP] = top;
            i_bbox[BOX_RIGHT] = right;
            i_bbox[BOX_BOTTOM] = bottom;
        }
        // The flag repeats the mask kind so that later tests need not look it up. It is rewritten
        // on each computation because the sprite may have changed.
        if (sprite->maskKind == SPRITE_COLLISION_PRECISE)
            m_Instflags |= INSTANCE_FLAG_PRECISE;
        else
            m_Instflags &= ~INSTANCE_FLAG_PRECISE;
    }

    // Cleared before the check below, so an invalid box is not computed and reported again at each
    // query; it takes a new change to mark it dirty.
    m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    if (!Finite(i_bbox)) {
        if (pObject)
            Error_Report("Attempting to set Instance id %d with Object Index %d (%s) with invalid bound top %f bottom "
                         "%f left %f right %f\n",
                         i_id, i_objectindex, pObject->m_pName ? pObject->m_pName : "", double(i_bbox[BOX_TOP]),
                         double(i_bbox[BOX_BOTTOM]), double(i_bbox[BOX_LEFT]), double(i_bbox[BOX_RIGHT]));
        else
            Error_Report("Attempting to set Instance id %d with Object Index %d with invalid bound top %f bottom %f "
                         "left %f right %f\n",
                         i_id, i_objectindex, double(i_bbox[BOX_TOP]), double(i_bbox[BOX_BOTTOM]),
                         double(i_bbox[BOX_LEFT]), double(i_bbox[BOX_RIGHT]));
        // Leaves before the update, so that NaN or infinite edges do not reach the collision
        // structure. The invalid values stay in i_bbox.
        return;
    }
    if (update)
        Collision_UpdateInstance(this, old);
}

void CInstance::RefreshBoundingBox(bool updateTree)
{
    // Has to come first: a replaced mask skeleton sets the dirty flag that the next line reads.
    EnsureMaskSkeleton();
    // A clean flag is not enough for a skeleton, whose pose can change without the instance being
    // marked. The service is asked to update the pose, and the box is kept when it returns false.
    if (!(m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)) {
        if (!UsesSkeletonMask())
            return;
        CSkeletonInstance* skeleton = CollisionSkeleton();
        const SkeletonServices* s = Skeletons();
        if (!skeleton || !s || !s->update)
            return;
        const float frame = FrameForSkeleton(skeleton == pSkeleton);
        if (!s->update(skeleton, frame, i_x, i_y, i_imagescalex, i_imagescaley, i_imageangle))
            return;
    }
    ComputeBoundingBox(updateTree);
}

// ---- Shape tests ----

bool CInstance::CollisionPoint(float px, float py, bool precise)
{
    // Refreshing may also update the collision structure, so a query like this one can change
    // shared state.
    RefreshBoundingBox(true);
    const bool integer = Geometry_IntegerMode();
    // Integer boxes include their last pixel: with edges 84 and 115, x 115 is inside because it is
    // below 116. In real-valued mode the right edge itself is outside.
    const float e = integer ? 1.0f : 0.0f;
    if (px >= i_bbox[BOX_RIGHT] + e || px < i_bbox[BOX_LEFT] || py >= i_bbox[BOX_BOTTOM] + e || py < i_bbox[BOX_TOP])
        return false;
    if (Gone(this))
        return false;
    const CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite))
        return false;
    // The upright box of a rotated rectangle has empty corners, so the point is tested again
    // against the rectangle proper, for imprecise queries too.
    if (sprite->maskKind == SPRITE_COLLISION_ROTATED_RECTANGLE &&
        !OrientedBox::FromInstance(this, sprite).ContainsPoint(px, py))
        return false;
    if (!precise)
        return true;
    // Once a skeleton drives the collision its answer is final; there is no fallback to the
    // sprite's mask.
    if (CSkeletonInstance* skeleton = CollisionSkeleton()) {
        const SkeletonServices* s = Skeletons();
        const SkeletonPlace frame = PlaceOf(this);
        return s && s->collidePoint && s->collidePoint(skeleton, frame, px, py);
    }
    // For the other mask kinds the box, or the rotated rectangle above, is already the exact
    // shape.
    if (sprite->maskKind != SPRITE_COLLISION_PRECISE)
        return true;
    if (integer)
        return sprite->CollidePointInclusive(i_imageindex, i_bbox, IntOf(i_x), IntOf(i_y), i_imagescalex,
                                             i_imagescaley, i_imageangle, IntOf(px), IntOf(py));
    return sprite->CollidePoint(i_imageindex, i_bbox, i_x, i_y, i_imagescalex, i_imagescaley, i_imageangle, px, py);
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    RefreshBoundingBox(true);
    const bool integer = Geometry_IntegerMode();
    const float e = integer ? 1.0f : 0.0f;
    // The corners may come in either order. The precise calls below still receive them as given.
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    // The instance's far edges are exclusive in real-valued mode, while the query's are inclusive.
    // A rectangle ending exactly on the left edge passes here and is dropped by the pixel test at
    // the end unless a precise mask decides.
    if (minX >= i_bbox[BOX_RIGHT] + e || i_bbox[BOX_LEFT] > maxX || minY >= i_bbox[BOX_BOTTOM] + e ||
        i_bbox[BOX_TOP] > maxY)
        return false;
    if (Gone(this))
        return false;
    const CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite))
        return false;
    if (sprite->maskKind == SPRITE_COLLISION_ROTATED_RECTANGLE &&
        !OrientedBox::FromRectangle(x1, y1, x2, y2).Overlaps(OrientedBox::FromInstance(this, sprite)))
        return false;
    // Tests the flag and not the mask kind, because a measured skeleton sets it as well.
    if (precise && (m_Instflags & INSTANCE_FLAG_PRECISE)) {
        if (CSkeletonInstance* skeleton = CollisionSkeleton()) {
            const SkeletonServices* s = Skeletons();
            const SkeletonPlace frame = PlaceOf(this);
            return s && s->collideRect && s->collideRect(skeleton, frame, x1, y1, x2, y2);
        }
        if (integer)
            return sprite->CollideRectInclusive(i_imageindex, i_bbox, IntOf(i_x), IntOf(i_y), i_imagescalex,
                                                i_imagescaley, i_imageangle, IntOf(x1), IntOf(y1), IntOf(x2),
                                                IntOf(y2));
        return sprite->CollideRect(i_imageindex, i_bbox, i_x, i_y, i_imagescalex, i_imagescaley, i_imageangle, x1,
                                   y1, x2, y2);
    }
    // Whole-pixel boxes that overlap share at least one pixel, so the sliver test does not apply.
    if (integer)
        return true;
    // A sliver thinner than half a pixel in either direction covers no pixel.
    auto f = [](float v) { return std::floor(v + 0.5f); };
    // Rounding both ends of the overlap shows whether it takes in a pixel centre. From 10.1 to
    // 10.4 both ends give 10, a miss; from 10.4 to 10.6 they give 10 and 11, a hit in this
    // direction.
    if (f(std::max(minX, i_bbox[BOX_LEFT])) == f(std::min(maxX, i_bbox[BOX_RIGHT])))
        return false;
    return f(std::max(minY, i_bbox[BOX_TOP])) != f(std::min(maxY, i_bbox[BOX_BOTTOM]));
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise)
{
    RefreshBoundingBox(true);
    const bool integer = Geometry_IntegerMode();
    const float left = i_bbox[BOX_LEFT], top = i_bbox[BOX_TOP];
    const float right = i_bbox[BOX_RIGHT], bottom = i_bbox[BOX_BOTTOM];
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    // Compares the line's own bounding rectangle with the box first, which settles most distant
    // lines without a division.
    if (integer ? (minX >= right + 1.0f || left > maxX || minY >= bottom + 1.0f)
                : (right <= minX || left > maxX || bottom <= minY))
        return false;
    if (top > maxY)
        return false;

    // With x ascending, the left edge can cut only the first end and the right edge only the
    // second.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // A vertical line gets slope 0. It needs no clipping in x, since the test above already placed
    // it between the left and right edges.
    const float slope = x2 != x1 ? (y2 - y1) / (x2 - x1) : 0.0f;
    // Moves the start along the line to the left edge. From (0, 0) to (20, 10) with left at 4, the
    // slope is 0.5 and the start becomes (4, 2).
    if (left > x1) {
        y1 += (left - x1) * slope;
        x1 = left;
    }
    // The clipping limit on the right: one past the last pixel for inclusive boxes, just inside
    // the edge for exclusive ones.
    const float g = integer ? right + 1.0f : right - kEpsilon;
    // The line's y at that limit. In the same example, a limit of 14 gives 10 + (14 - 20) * 0.5 =
    // 7.
    const float r = x2 > g ? y2 + (g - x2) * slope : y2;
    const float below = integer ? bottom + 1.0f : bottom;
    // Between the clipped ends the line is straight, so it misses if both lie above the box or
    // both below. One end above and one below means that it crosses.
    if ((y1 < top && r < top) || (y1 >= below && r >= below))
        return false;

    if (Gone(this))
        return false;
    const CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite))
        return false;
    // Belongs with r as the clipped end point. From here on the tests get the clipped segment, so
    // x1, y1, endX and r must be changed together.
    const float endX = std::min(x2, g);
    if (sprite->maskKind == SPRITE_COLLISION_ROTATED_RECTANGLE &&
        !OrientedBox::FromInstance(this, sprite).OverlapsLine(x1, y1, endX, r))
        return false;
    // The flag is off for plain and rotated rectangles, whose shape has been tested in full by
    // now.
    if (!precise || !(m_Instflags & INSTANCE_FLAG_PRECISE))
        return true;
    if (CSkeletonInstance* skeleton = CollisionSkeleton()) {
        const SkeletonServices* s = Skeletons();
        const SkeletonPlace frame = PlaceOf(this);
        return s && s->collideLine && s->collideLine(skeleton, frame, x1, y1, endX, r);
    }
    if (integer)
        return sprite->CollideLineInclusive(i_imageindex, i_bbox, IntOf(i_x), IntOf(i_y), i_imagescalex,
                                            i_imagescaley, i_imageangle, IntOf(x1), IntOf(y1), IntOf(endX), IntOf(r));
    return sprite->CollideLine(i_imageindex, i_bbox, i_x, i_y, i_imagescalex, i_imagescaley, i_imageangle, x1, y1,
                               endX, r);
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    RefreshBoundingBox(true);
    const bool integer = Geometry_IntegerMode();
    // In integer mode the last pixel counts. In real-valued mode the limit lies just inside the
    // exclusive edge.
    const float e = integer ? 1.0f : -kEpsilon;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (minX >= i_bbox[BOX_RIGHT] + e || i_bbox[BOX_LEFT] > maxX || minY >= i_bbox[BOX_BOTTOM] + e ||
        i_bbox[BOX_TOP] > maxY)
        return false;
    // A flat ellipse is its rectangle.
    if (std::round(x1) == std::round(x2) || std::round(y1) == std::round(y2))
        return CollisionRectangle(x1, y1, x2, y2, precise);

    // Computed in double, and in integer mode on rounded corners, so that the centre and radii
    // match whole pixels.
    double qx1 = x1, qy1 = y1, qx2 = x2, qy2 = y2;
    if (integer) {
        qx1 = std::round(qx1);
        qy1 = std::round(qy1);
        qx2 = std::round(qx2);
        qy2 = std::round(qy2);
    }
    const double cx = (qx1 + qx2) / 2.0, cy = (qy1 + qy2) / 2.0;
    // Neither radius can be 0: ellipses whose rounded corners coincide in x or y were handed to
    // the rectangle test, so the divisions below have non-zero divisors.
    const double rx = std::fabs(qx1 - qx2) / 2.0, ry = std::fabs(qy1 - qy2) / 2.0;
    const bool outsideX = cx < i_bbox[BOX_LEFT] || cx > i_bbox[BOX_RIGHT];
    const bool outsideY = cy < i_bbox[BOX_TOP] || cy > i_bbox[BOX_BOTTOM];
    // If the centre is within the box's span in one direction, the overlap of the bounding
    // rectangles already means contact. Only a centre outside in both directions leaves a corner
    // as the nearest point.
    if (outsideX && outsideY) {
        // Off a corner of the box: that corner must lie in the ellipse.
        bool inside = false;
        // Bit 0 picks right over left and bit 1 bottom over top, so corner 2 is the bottom left.
        for (int corner = 0; corner < 4 && !inside; ++corner) {
            const double dx = (corner & 1 ? i_bbox[BOX_RIGHT] : i_bbox[BOX_LEFT]) - cx;
            const double dy = (corner & 2 ? i_bbox[BOX_BOTTOM] : i_bbox[BOX_TOP]) - cy;
            // Offsets are measured in radii. For centre (10, 5) and radii 10 and 5, a corner at
            // (18, 9) gives 0.64 + 0.64 = 1.28, outside, though it lies within the ellipse's
            // bounding rectangle.
            inside = (dx / rx) * (dx / rx) + (dy / ry) * (dy / ry) <= 1.0;
        }
        if (!inside)
            return false;
    }
    if (Gone(this))
        return false;
    const CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite))
        return false;
    if (sprite->maskKind == SPRITE_COLLISION_ROTATED_RECTANGLE &&
        !OrientedBox::FromInstance(this, sprite)
             .OverlapsEllipse((x1 + x2) / 2.0f, (y1 + y2) / 2.0f, std::fabs(x1 - x2) / 2.0f, std::fabs(y2 - y1) / 2.0f))
        return false;
    if (!precise || !(m_Instflags & INSTANCE_FLAG_PRECISE))
        return true;
    if (CSkeletonInstance* skeleton = CollisionSkeleton()) {
        const SkeletonServices* s = Skeletons();
        const SkeletonPlace frame = PlaceOf(this);
        return s && s->collideEllipse &&
               s->collideEllipse(skeleton, frame, float(std::round(x1)), float(std::round(y1)), float(std::round(x2)),
                                 float(std::round(y2)));
    }
    // The ellipse test has one form for both box modes: position and corners are passed as whole
    // numbers even when boxes are real-valued.
    return sprite->CollideEllipse(i_imageindex, i_bbox, IntOf(i_x), IntOf(i_y), i_imagescalex, i_imagescaley,
                                  i_imageangle, IntOf(x1), IntOf(y1), IntOf(x2), IntOf(y2));
}

// ---- Instance tests ----

namespace {

// Only a live skeleton can drive the box (the mask skeleton follows the
// mask, see SetMaskIndex); the common instance has neither, and its test
// reads no cold field and looks up no sprite.
inline bool MaySkeletonMask(const CInstance* instance)
{
    // May say yes when no skeleton drives the box, so a true result still needs UsesSkeletonMask.
    return instance->pSkeleton || instance->pMaskSkeleton;
}

inline bool BoxesApart(const float* a, const float* b, float e)
{
    // With e = 0, boxes 0 to 10 and 10 to 20 are apart. With e = 1, 0 to 9 and 10 to 19 are apart,
    // while 0 to 10 and 10 to 19 share column 10.
    return b[BOX_LEFT] >= a[BOX_RIGHT] + e || a[BOX_LEFT] >= b[BOX_RIGHT] + e || b[BOX_TOP] >= a[BOX_BOTTOM] + e ||
           a[BOX_TOP] >= b[BOX_BOTTOM] + e;
}

// The mask tests, once the boxes overlap.
__attribute__((noinline)) bool CollideMasks(CInstance* self, CInstance* other, bool integer)
{
    const float* a = self->i_bbox;
    const float* b = other->i_bbox;
    const CSprite* mine = MaskSprite(self);
    const CSprite* theirs = MaskSprite(other);
    // Overlapping boxes are not enough: both instances need a mask sprite with at least one frame.
    if (!HasFrames(mine) || !HasFrames(theirs))
        return false;
    const bool preciseEither =
        mine->maskKind == SPRITE_COLLISION_PRECISE || theirs->maskKind == SPRITE_COLLISION_PRECISE;
    const bool rotatedEither = mine->maskKind == SPRITE_COLLISION_ROTATED_RECTANGLE ||
                               theirs->maskKind == SPRITE_COLLISION_ROTATED_RECTANGLE;
    // For a rotated rectangle this is the shape test itself. For turned precise masks it is a
    // cheap rejection before the masks are compared, because the upright box of a turned sprite
    // has empty corners.
    if (rotatedEither || (preciseEither && (self->i_imageangle != 0.0f || other->i_imageangle != 0.0f))) {
        if (!OrientedBox::FromInstance(self, mine).Overlaps(OrientedBox::FromInstance(other, theirs)))
            return false;
    }
    // One precise mask is enough to need the mask comparison; the other sprite takes part with its
    // own kind, frame and transform.
    if (preciseEither)
        return mine->CollideSprite(self->i_imageindex, a, self->i_x, self->i_y, self->i_imagescalex,
                                   self->i_imagescaley, self->i_imageangle, theirs, other->i_imageindex, b, other->i_x,
                                   other->i_y, other->i_imagescalex, other->i_imagescaley, other->i_imageangle,
                                   integer);
    if (integer)
        return true;
    // Overlaps thinner than half a pixel cover no pixel.
    if (std::floor(std::max(a[BOX_LEFT], b[BOX_LEFT]) + 0.49999f) ==
        std::floor(std::min(a[BOX_RIGHT], b[BOX_RIGHT]) + 0.5f))
        return false;
    // The low edge adds slightly less than a half, so an overlap starting exactly on a pixel
    // centre keeps that pixel: 10.5 to 10.9 gives 10 and 11, a hit, where adding 0.5 to both would
    // give 11 twice.
    return std::floor(std::max(a[BOX_TOP], b[BOX_TOP]) + 0.49999f) !=
           std::floor(std::min(a[BOX_BOTTOM], b[BOX_BOTTOM]) + 0.5f);
}

}  // namespace

namespace {

// Profiling, skeletons or dirty boxes to refresh.
__attribute__((noinline)) bool CollideInstancesSlow(CInstance* self, CInstance* other, bool refresh, bool integer)
{
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_COLLISION_INSTANCE);
    // The instance whose skeleton drives the box becomes the receiver, so the second call swaps
    // the two. The pair test refreshes both boxes itself, whatever refresh says.
    if (MaySkeletonMask(self) && self->UsesSkeletonMask())
        return self->CollisionSkeletonPair(other, true);
    if (MaySkeletonMask(other) && other->UsesSkeletonMask())
        return other->CollisionSkeletonPair(self, true);
    // Without refresh the stored boxes are compared as they are, even if marked dirty.
    if (refresh) {
        if (other->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
            other->ComputeBoundingBox(true);
        if (self->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
            self->ComputeBoundingBox(true);
    }
    if (BoxesApart(self->i_bbox, other->i_bbox, integer ? 1.0f : 0.0f))
        return false;
    return CollideMasks(self, other, integer);
}

}  // namespace

bool CInstance::CollisionInstance(CInstance* other, bool refresh)
{
    // The common case (no profiling, no skeleton, boxes clean) is the box
    // test and nothing else.
    constexpr uint32_t gone = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY;
    // An instance does not collide with itself, and null is accepted as no partner.
    if (other == this || !other)
        return false;
    // ORing both flag words lets one test cover both instances. The result tells that a flag is
    // set, not on which side.
    const uint32_t flags = m_Instflags | other->m_Instflags;
    if (flags & gone)
        return false;
    const bool integer = Geometry_IntegerMode();
    // One test for every reason to take the slow path.
    const uintptr_t skeletons = uintptr_t(static_cast<CSkeletonInstance*>(pSkeleton)) | uintptr_t(pMaskSkeleton) |
                                uintptr_t(static_cast<CSkeletonInstance*>(other->pSkeleton)) |
                                uintptr_t(other->pMaskSkeleton);
    // A dirty box matters only if the caller wants it refreshed; otherwise the fast path uses the
    // stored one.
    const bool dirty = refresh && (flags & INSTANCE_FLAG_BBOX_DIRTY) != 0;
    // The operands are joined with | and not ||, so all of them are evaluated and a single branch
    // remains.
    if (__builtin_expect((skeletons != 0) | Profiler_FrameActive | dirty, 0))
        return CollideInstancesSlow(this, other, refresh, integer);
    // The same box and mask steps end the slow path. A change to one must be made in the other, or
    // results would depend on whether profiling is on.
    if (BoxesApart(i_bbox, other->i_bbox, integer ? 1.0f : 0.0f))
        return false;
    return CollideMasks(this, other, integer);
}

bool CInstance::CollisionSkeletonPair(CInstance* other, bool precise)
{
    // Both refreshes come before any skeleton is fetched, because a refresh may free a mask
    // skeleton and create another.
    RefreshBoundingBox(true);
    other->RefreshBoundingBox(true);
    const float bias = Geometry_IntegerMode() ? 1.0f : -kEpsilon;
    const float* a = i_bbox;
    const float* b = other->i_bbox;
    if (b[BOX_LEFT] >= a[BOX_RIGHT] + bias || a[BOX_LEFT] >= b[BOX_RIGHT] + 1.0f ||
        b[BOX_TOP] >= a[BOX_BOTTOM] + bias || a[BOX_TOP] >= b[BOX_BOTTOM] + 1.0f)
        return false;
    const CSprite* theirs = MaskSprite(other);
    if (!HasFrames(theirs))
        return false;
    if (!precise)
        return true;
    const SkeletonServices* s = Skeletons();
    // Can be null when the mask is of skeleton kind but no instance of it was created. The calls
    // below check it and report no collision.
    CSkeletonInstance* mine = CollisionSkeleton();
    // With skeletons on both sides the service compares the two directly and the sprite mask of
    // the other is not consulted.
    if (CSkeletonInstance* their = other->CollisionSkeleton()) {
        const SkeletonPlace frame = PlaceOf(this);
        const SkeletonPlace otherFrame = PlaceOf(other);
        return s && s->collideSkeleton && mine && s->collideSkeleton(mine, frame, their, otherFrame);
    }
    // Against a mask that is not precise, the overlap of the boxes is the answer.
    if (theirs->maskKind != SPRITE_COLLISION_PRECISE)
        return true;
    const SkeletonPlace frame = PlaceOf(this);
    return s && s->collideSpriteMask && mine &&
           s->collideSpriteMask(mine, frame, theirs, other->i_imageindex, b, other->i_x, other->i_y,
                                other->i_imagescalex, other->i_imagescaley, other->i_imageangle);
}

// ---- Physics ----

void CInstance::CreatePhysicsFixture(CPhysicsWorld* world)
{
    // Needs an object with physics enabled, an existing sprite and a world; otherwise there is
    // nothing to build.
    if (!pObject || !pObject->m_physics.usesPhysics || !Sprite_Exists(i_spriteindex) || !world)
        return;
    const float scale = world->pixelToMetreScale;
    const ObjectPhysics& physics = pObject->m_physics;
    if (physics.vertexCount <= 0 || !physics.vertices) {
        g_OutputConsole.Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    const char* name = pObject->m_pName ? pObject->m_pName : "";
    CPhysicsFixture* fixture = PhysicsFixture_New();
    // Kept because the fixture is deleted by id, both on the error exits and after binding.
    const int32_t id = fixture->id;
    float offsetX = 0.0f, offsetY = 0.0f;
    switch (physics.shape) {
    case OBJECT_SHAPE_CIRCLE: {
        // Vertices are stored as x, y pairs, so two of them guarantee the third number, the
        // radius, read below.
        if (physics.vertexCount < 2) {
            Error_Report("Corrupt shape data for %s\n", name);
            PhysicsFixture_Delete(id);
            return;
        }
        // A circle has one radius and cannot stretch. Differences below 1e-4 pass as rounding,
        // after which the x scale stands for both.
        if (std::fabs(i_imagescalex - i_imagescaley) >= 1e-4f) {
            Error_Report("Image scale for physics object using circle collision should not vary across axes: %s\n",
                         name);
            PhysicsFixture_Delete(id);
            return;
        }
        const float centreX = physics.vertices[0];
        const float centreY = physics.vertices[1];
        const float r = physics.vertices[2];
        // Radius in world units: 16 pixels at image scale 2 and 0.1 metres per pixel give 3.2.
        fixture->SetCircleShape(scale * r * i_imagescalex);
        // The circle shape carries no centre, so its position is passed to BindFixture as the
        // negated, scaled offset. Unlike the radius, it stays in pixels.
        offsetX = -centreX * i_imagescalex;
        offsetY = -centreY * i_imagescalex;
        break;
    }
    case OBJECT_SHAPE_BOX:
    case OBJECT_SHAPE_POLYGON: {
        fixture->SetPolygonShape();
        // A mirrored instance winds the other way; reversing keeps the order
        // the world expects.
        const bool reversed = i_imagescalex * i_imagescaley < 0.0f;
        for (int32_t i = 0; i < physics.vertexCount; ++i) {
            // Reversed, four vertices are added in the order 3, 2, 1, 0.
            const int32_t p = reversed ? physics.vertexCount - 1 - i : i;
            fixture->AddPoint(scale * physics.vertices[2 * p] * i_imagescalex,
                              scale * physics.vertices[2 * p + 1] * i_imagescaley);
        }
        break;
    }
    default:
        break;
    }
    fixture->linearDamping = physics.linearDamping;
    fixture->angularDamping = physics.angularDamping;
    fixture->def.isSensor = physics.sensor != 0;
    // The filter holds the group in 16 bits, so the object's value has to fit that range.
    fixture->def.filter.groupIndex = static_cast<int16_t>(physics.collisionGroup);
    fixture->def.density = physics.density;
    fixture->def.restitution = physics.restitution;
    fixture->def.friction = physics.friction;
    fixture->awake = physics.awake != 0;
    if (physics.kinematic)
        fixture->kinematic = true;
    // Comes after all the settings above, since the fixture exists just for this one binding.
    world->BindFixture(fixture, this, offsetX, offsetY, true);
    // The fixture made here is deleted on each way out, so nothing may keep a pointer to it.
    PhysicsFixture_Delete(id);
}

void Instance_RefreshSpriteBounds(int32_t sprite)
{
    // Without current instances there are no boxes to refresh.
    CRoomInstances* room = g_pCurrentInstances;
    if (!room)
        return;
    // Deactivated instances are included, so that their boxes are not stale once they become
    // active again.
    for (const RoomInstanceList* list : {&room->active, &room->deactivated})
        for (CInstance* instance = list->head; instance; instance = instance->m_pNext) {
            // The same choice as MaskSprite: an instance that shows this sprite but collides with
            // another mask is left alone.
            const int32_t shown = instance->i_maskindex >= 0 ? instance->i_maskindex : instance->i_spriteindex;
            if (shown != sprite)
                continue;
            // The box is only marked here. RefreshBoundingBox recomputes it at the next query, so
            // several changes to a sprite cost one computation.
            instance->m_Instflags |= INSTANCE_FLAG_BBOX_DIRTY;
            Collision_MarkInstanceDirty(instance);
        }
}
