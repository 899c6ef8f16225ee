// Skeletal bounds and collision: both bounds refreshed from the posed
// skeleton (which sits at the origin with the instance's scale), the rotated
// ones turned by the instance's angle; every test asks the rotated bounds
// with room coordinates moved by the instance's position.
#include "Files/Animation/Animation_Bounds.h"

#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/Skeletal/Skeletal.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kPi = 3.1415927f;

// Both ends must already be in the skeleton's own space, where the instance's position is (0, 0);
// the callers below subtract it first.
bool Crosses(const spine::SkeletonBounds& b, float x1, float y1, float x2, float y2)
{
    return b.IntersectsSegment(x1, y1, x2, y2) != nullptr;
}
}  // namespace

// Both bounds start from the same posed skeleton, and only rotatedBounds is then turned in place.
// bounds keeps the unturned box, which Skeleton_CollideEllipse compares against. Without a
// skeleton or either bounds object nothing is refreshed.
void Skeleton_UpdateWorld(CSkeletonInstance& s)
{
    if (!s.skeleton || !s.bounds || !s.rotatedBounds)
        return;
    s.skeleton->UpdateWorldTransform();
    s.bounds->Update(*s.skeleton, true);
    s.rotatedBounds->Update(*s.skeleton, true);
    // The angle is in degrees and negated. At 90, c is 0 and n is -1, so a vertex (10, 0) becomes
    // (0, -10), which is up where y grows downwards.
    const float t = -s.lastAngle * kPi / 180.0f;
    const float c = std::cos(t), n = std::sin(t);
    spine::SkeletonBounds& r = *s.rotatedBounds;
    // The box that Update found belongs to the unturned polygons, so it is emptied and grown again
    // from the turned vertices.
    r.minX = r.minY = 1e30f;
    r.maxX = r.maxY = -1e30f;
    for (std::vector<float>& poly : r.polygons)
        for (size_t i = 0; i + 1 < poly.size(); i += 2) {
            // Both old coordinates are read before either is written, since the second formula
            // still needs the old x.
            const float vx = poly[i], vy = poly[i + 1];
            poly[i] = c * vx - n * vy;
            poly[i + 1] = n * vx + c * vy;
            r.minX = std::min(r.minX, poly[i]);
            r.maxX = std::max(r.maxX, poly[i]);
            r.minY = std::min(r.minY, poly[i + 1]);
            r.maxY = std::max(r.maxY, poly[i + 1]);
        }
    // With no polygon the loop leaves the inverted start values, so the box is made a zero one.
    if (r.polygons.empty())
        r.minX = r.minY = r.maxX = r.maxY = 0;
}

// The position in at is not used here: the skeleton stays at the origin, and each caller shifts
// its room coordinates, or the bounds, by at.x and at.y. The instance keeps this pose afterwards.
static void Pose(CSkeletonInstance& s, const SkeletonPlace& at)
{
    s.Update(at.frame, at.scaleX, at.scaleY, at.angle, nullptr, nullptr);
    Skeleton_UpdateWorld(s);
}

// Unlike the collision tests this one passes the sprite on to Update. box is written only when the
// result is true.
bool Skeleton_ComputeBBox(CSkeletonInstance& s, float box[4], float frame, float x, float y, float xscale,
                          float yscale, float angle, const CSprite* sprite)
{
    if (!s.skeleton)
        return false;
    s.Update(frame, xscale, yscale, angle, nullptr, sprite);
    Skeleton_UpdateWorld(s);
    const spine::SkeletonBounds& r = *s.rotatedBounds;
    if (r.polygons.empty())
        return false;
    box[0] = x + r.minX;
    box[1] = y + r.minY;
    box[2] = x + r.maxX;
    box[3] = y + r.maxY;
    return true;
}

// Measures the pose the instance already has, without calling Update, and relative to its
// position. On false the four outputs are left as they were.
bool Skeleton_GetMinMax(CSkeletonInstance& s, float* minX, float* minY, float* maxX, float* maxY)
{
    Skeleton_UpdateWorld(s);
    if (!s.rotatedBounds || s.rotatedBounds->polygons.empty())
        return false;
    *minX = s.rotatedBounds->minX;
    *minY = s.rotatedBounds->minY;
    *maxX = s.rotatedBounds->maxX;
    *maxY = s.rotatedBounds->maxY;
    return true;
}

int32_t Skeleton_GetNumBounds(CSkeletonInstance& s)
{
    Skeleton_UpdateWorld(s);
    return s.rotatedBounds ? int32_t(s.rotatedBounds->polygons.size()) : 0;
}

// n counts from 0 to Skeleton_GetNumBounds - 1. boxes and polygons run in the same order, so one
// index serves both. The points come as x, y pairs, already turned but relative to the instance.
bool Skeleton_GetBounds(CSkeletonInstance& s, int32_t n, std::string* name, std::vector<float>* points)
{
    Skeleton_UpdateWorld(s);
    if (!s.rotatedBounds || n < 0 || size_t(n) >= s.rotatedBounds->polygons.size())
        return false;
    *name = s.rotatedBounds->boxes[size_t(n)]->name;
    *points = s.rotatedBounds->polygons[size_t(n)];
    return true;
}

// With the instance at x 100, a room point at x 112 is looked up at 12 in the turned polygons.
bool Skeleton_CollidePoint(CSkeletonInstance& s, const SkeletonPlace& at, float px, float py)
{
    Pose(s, at);
    return s.rotatedBounds && s.rotatedBounds->ContainsPoint(px - at.x, py - at.y);
}

bool Skeleton_CollideLine(CSkeletonInstance& s, const SkeletonPlace& at, float x1, float y1, float x2, float y2)
{
    Pose(s, at);
    return s.rotatedBounds && Crosses(*s.rotatedBounds, x1 - at.x, y1 - at.y, x2 - at.x, y2 - at.y);
}

bool Skeleton_CollideRect(CSkeletonInstance& s, const SkeletonPlace& at, float l, float t, float r, float b)
{
    Pose(s, at);
    if (!s.rotatedBounds)
        return false;
    l -= at.x, r -= at.x, t -= at.y, b -= at.y;
    const spine::SkeletonBounds& k = *s.rotatedBounds;
    // Tests stop at the first hit, so the edges are tried only when the diagonal misses.
    return Crosses(k, l, t, r, b) || Crosses(k, l, t, r, t) || Crosses(k, r, t, r, b) || Crosses(k, r, b, l, b) ||
           Crosses(k, l, b, l, t);
}

// Walks the whole pixels where the ellipse's box and the turned bounds overlap, and reports a hit
// at the first one that is inside both the ellipse and a polygon. The cost grows with the
// overlap's area.
bool Skeleton_CollideEllipse(CSkeletonInstance& s, const SkeletonPlace& at, float l, float t, float r, float b)
{
    Pose(s, at);
    if (!s.rotatedBounds || s.rotatedBounds->polygons.empty())
        return false;
    l -= at.x, r -= at.x, t -= at.y, b -= at.y;
    const spine::SkeletonBounds& k = *s.rotatedBounds;
    const spine::SkeletonBounds& plain = *s.bounds;
    // When the boxes are apart, the first index generally exceeds the last and the loops do not
    // run.
    const int32_t x0 = int32_t(std::max(k.minX, l)), x1 = int32_t(std::min(k.maxX, r));
    const int32_t y0 = int32_t(std::max(k.minY, t)), y1 = int32_t(std::min(k.maxY, b));
    const float cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    // A flat or reversed ellipse never collides; this also keeps the divisions below away from
    // zero.
    if (rx <= 0 || ry <= 0)
        return false;
    const float phi = at.angle * kPi / 180.0f;
    const float c = std::cos(phi), n = std::sin(phi);
    for (int32_t i = x0; i <= x1; ++i)
        for (int32_t j = y0; j <= y1; ++j) {
            // Distance in units of the radii, so 1 is the rim. With l = 0 and r = 10, cx and rx
            // are 5 and pixel 9 gives dx 0.8; together with dy 0.7 the sum is 1.13, which is
            // outside.
            const float dx = (float(i) - cx) / rx, dy = (float(j) - cy) / ry;
            if (dx * dx + dy * dy > 1)
                continue;
            // Turning the pixel by +angle undoes the turn made in Skeleton_UpdateWorld, so it can
            // be held against the unturned box. This rejects pixels in the corners of the turned
            // box before the polygon test.
            if (std::fabs(at.angle) >= 0.0001f) {
                const float ux = c * float(i) - n * float(j), uy = n * float(i) + c * float(j);
                if (ux < plain.minX || ux > plain.maxX || uy < plain.minY || uy > plain.maxY)
                    continue;
            }
            if (k.ContainsPoint(float(i), float(j)))
                return true;
        }
    return false;
}

// Tests each edge of the other skeleton's polygons against this one's bounds. Both instances are
// left posed at the places given.
bool Skeleton_CollideSkeleton(CSkeletonInstance& s, const SkeletonPlace& at, CSkeletonInstance& other,
                              const SkeletonPlace& otherAt)
{
    Pose(s, at);
    Pose(other, otherAt);
    if (!s.rotatedBounds || !other.rotatedBounds)
        return false;
    // Moves the other's vertices into this skeleton's space: at x 100 and 130 ox is 30, so the
    // other's vertex at 5 is tested at 35.
    const float ox = otherAt.x - at.x, oy = otherAt.y - at.y;
    for (const std::vector<float>& poly : other.rotatedBounds->polygons) {
        const size_t n = poly.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            // Wraps to vertex 0, so the closing edge is tested too.
            const size_t k = (i + 1) % n;
            if (Crosses(*s.rotatedBounds, poly[i * 2] + ox, poly[i * 2 + 1] + oy, poly[k * 2] + ox,
                        poly[k * 2 + 1] + oy))
                return true;
        }
    }
    return false;
}

// Here the bounds are moved into the room instead, because box and the other sprite's position
// (ox, oy) are room coordinates. A scale of 0 is refused since the mask lookup divides by it.
bool Skeleton_CollideSpriteMask(CSkeletonInstance& s, const SkeletonPlace& at, const CSprite* sprite,
                                float spriteFrame, const float box[4], float ox, float oy, float osx, float osy,
                                float oangle)
{
    if (!sprite || sprite->frameCount <= 0)
        return false;
    Pose(s, at);
    if (!s.rotatedBounds || s.rotatedBounds->polygons.empty() || osx == 0 || osy == 0)
        return false;
    const spine::SkeletonBounds& k = *s.rotatedBounds;
    const int32_t x0 = int32_t(std::max(k.minX + at.x, box[0])), x1 = int32_t(std::min(k.maxX + at.x, box[2]));
    const int32_t y0 = int32_t(std::max(k.minY + at.y, box[1])), y1 = int32_t(std::min(k.maxY + at.y, box[3]));
    const float psi = -oangle * 0.017453292f;
    const float c = std::cos(psi), n = std::sin(psi);
    const uint8_t* mask = sprite->GetMask(Sprite_WrapImage(spriteFrame, sprite->frameCount));
    for (int32_t i = x0; i <= x1; ++i)
        for (int32_t j = y0; j <= y1; ++j) {
            // Undoes the sprite's placement to find the mask pixel: subtract the position, turn
            // back, divide by the scale, add the origin. Unrotated, 10 pixels right of ox at scale
            // 2 with xOrigin 8 gives u = 13.
            const float u = ((float(j) - oy) * n + (float(i) - ox) * c) / osx + float(sprite->xOrigin);
            const float v = ((float(j) - oy) * c - (float(i) - ox) * n) / osy + float(sprite->yOrigin);
            if (sprite->MaskHit(u, v, mask, 1, 1, true) && k.ContainsPoint(float(i) - at.x, float(j) - at.y))
                return true;
        }
    return false;
}

// ---- Slots at a point ----

namespace {

// (y[k+1] - y[k]) (px - x[k]) - (x[k+1] - x[k]) (py - y[k]) of every edge
// of the polygon, the closing one included, has the sign asked.
bool AllEdges(const float* v, size_t n, float px, float py, bool positive)
{
    if (n < 3)
        return false;
    for (size_t k = 0; k < n; ++k) {
        const size_t j = (k + 1) % n;
        // For the triangle (0, 0), (10, 0), (0, 10) and the point (2, 2) the values are -20, -60
        // and -20, so it is inside when negative is asked. A point on an edge gives 0 and counts
        // as outside, as does NaN. The test suits convex shapes of one winding.
        const float c = (v[j * 2 + 1] - v[k * 2 + 1]) * (px - v[k * 2]) - (v[j * 2] - v[k * 2]) * (py - v[k * 2 + 1]);
        if (positive ? !(c > 0) : !(c < 0))
            return false;
    }
    return true;
}

// The slot must have an attachment and a bone, which GetSlotsAtPoint checks first. Bounding boxes
// are tested for the opposite sign from regions and mesh triangles.
bool SlotHolds(const spine::Slot& slot, float px, float py)
{
    const spine::Attachment* a = slot.attachment;
    switch (a->type) {
    case spine::AttachmentType::BoundingBox: {
        const auto* box = static_cast<const spine::BoundingBoxAttachment*>(a);
        std::vector<float> v(box->vertices.size());
        box->ComputeWorldVertices(slot, v.data());
        return AllEdges(v.data(), v.size() / 2, px, py, true);
    }
    case spine::AttachmentType::Region: {
        float v[8];
        static_cast<const spine::RegionAttachment*>(a)->ComputeWorldVertices(*slot.bone, v, 0, 2);
        return AllEdges(v, 4, px, py, false);
    }
    case spine::AttachmentType::Mesh: {
        const auto* m = static_cast<const spine::MeshAttachment*>(a);
        std::vector<float> v(m->vertices.size());
        m->ComputeWorldVertices(slot, v.data());
        const size_t n = v.size() / 2;
        for (size_t t = 0; t + 2 < m->triangles.size(); t += 3) {
            float tri[6];
            bool inside = true;
            for (size_t c = 0; c < 3; ++c) {
                const size_t i = m->triangles[t + c];
                // A triangle naming a vertex that does not exist is passed over, and the next ones
                // are still tried.
                if (i >= n) {
                    inside = false;
                    break;
                }
                tri[c * 2] = v[i * 2];
                tri[c * 2 + 1] = v[i * 2 + 1];
            }
            if (inside && AllEdges(tri, 3, px, py, false))
                return true;
        }
        return false;
    }
    case spine::AttachmentType::Clipping:
        return false;
    }
    return false;
}

}  // namespace

void CSkeletonSpriteData::GetSlotsAtPoint(CSkeletonInstance* instance, const char* animation, const char* skin,
                                          float frame, float xscale, float yscale, float angle, float px, float py,
                                          CDS_List* list, const CSprite* sprite)
{
    if (!list)
        return;
    // Cleared before anything can fail, so a skeleton that cannot be built leaves an empty list
    // and no old names.
    list->Clear();
    spine::SetYDown(true);
    // Declared at function level so that s can point to it until the end. A given instance is used
    // directly instead, and keeps the animation, skin and pose set here.
    CSkeletonInstance temporary;
    CSkeletonInstance* s = instance;
    if (s) {
        if (animation)
            s->SetAnimation(animation, true);
        if (skin)
            s->SetSkinByName(skin);
    } else {
        temporary.Init(this);
        s = &temporary;
        if (animation)
            s->SetAnimation(animation, true);
        if (skin)
            s->SetSkinByName(skin);
    }
    if (!s->skeleton)
        return;
    s->Update(frame, xscale, yscale, angle, nullptr, sprite);
    s->skeleton->UpdateWorldTransform();
    std::vector<const char*> found;
    for (const spine::Slot* slot : s->skeleton->drawOrder)
        if (slot && slot->attachment && slot->bone && SlotHolds(*slot, px, py))
            found.push_back(slot->data->name.c_str());
    // Names are added from the end of the draw order, so the slot drawn last, on top, comes first
    // in the list.
    for (size_t i = found.size(); i-- > 0;) {
        RValue name;
        name.MakeUnset();
        Value_MakeString(&name, found[i]);
        list->Add(name);
        name.FreeValue();
    }
}

// True means the search ran, even if no slot was hit. On false the list has not been touched.
bool CSkeletonInstance::FindSlotsAtPoint(CInstance* instance, float x, float y, CDS_List* list)
{
    const CSprite* sprite = instance ? Sprite_Get(instance->i_spriteindex) : nullptr;
    if (!sprite || sprite->kind != SPRITE_KIND_SKELETAL || !list || !sprite->skeletonData)
        return false;
    CSkeletonInstance* s = instance->EnsureSkeleton();
    if (!s)
        return false;
    float frame = instance->CurrentFrame();
    const float frames = s->GetTrackFrame(sprite, 0);
    // Brings the frame into the length of the animation on track 0 before posing.
    frame = Math_FloatWrap(frame, frames);
    // Null names leave the instance's own animation and skin in place, and the point goes in
    // relative to the instance.
    sprite->skeletonData->GetSlotsAtPoint(s, nullptr, nullptr, frame, instance->i_imagescalex, instance->i_imagescaley,
                                          instance->i_imageangle, x - instance->i_x, y - instance->i_y, list, sprite);
    return true;
}
