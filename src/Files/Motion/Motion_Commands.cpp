/*
 * Moves or turns one instance by asking the collision queries about trial positions and then
 * changing its position, direction or speed. The bounce probes where the current speed would lead
 * and turns the motion away from what blocks it; the contact and outside moves walk in unit steps
 * until the answer changes. Directions are in degrees and y grows downwards, which is why sines
 * are subtracted. The commands keep nothing between calls: what they work on is in the instance.
 */
#include "Files/Motion/Motion_Commands.h"

#include "Files/Base/Base_Error.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Query.h"

#include <cmath>

namespace {

constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;

bool IsInstance(CInstance* self)
{
    if (self && self->IsInstance())
        return true;
    Error_Report("current self is not an instance");
    return false;
}

bool FreeAt(CInstance* self, float x, float y, bool all)
{
    return all ? Query_PlaceEmpty(self, x, y, QUERY_ALL) : Query_PlaceFree(self, x, y);
}

// At most 1000 unit steps when no positive limit is given.
int32_t StepLimit(float maxDistance)
{
    // Written as a negation so that NaN also takes the default.
    if (!(maxDistance > 0.0f))
        return 1000;
    const float n = std::nearbyint(maxDistance);
    // Capped before the cast, since a larger float may not fit an int32_t. A limit of 0.3 rounds
    // to 0 and gives no step at all.
    return n > 1e9f ? 1000000000 : int32_t(n);
}

// Takes the heading to the nearest 10 degrees, looks for the first free heading on either side and
// mirrors the old one between them. Heading 320 onto a flat floor, with sideways moves free: c =
// 180, w = 360, and 180 + 360 + 180 - 320 = 400, the same as 40 degrees. With nothing free up to
// 350 degrees away the sum is a + 180, a turn straight back.
void AdvancedBounce(CInstance* self, bool blocked, bool all)
{
    const float x = self->i_x, y = self->i_y, speed = self->i_speed;
    const float a = std::nearbyint(self->i_direction / 10.0f) * 10.0f;
    auto freeToward = [&](float angle) {
        const float r = angle * kRadiansPerDegree;
        return FreeAt(self, x + std::cos(r) * speed, y - std::sin(r) * speed, all);
    };
    float c = a, w = a;
    bool firstClockwise = false, firstCounter = false;
    for (int k = 1; k <= 35; ++k) {
        c = a - 10.0f * float(k);
        if (freeToward(c)) {
            firstClockwise = k == 1;
            break;
        }
    }
    for (int k = 1; k <= 35; ++k) {
        w = a + 10.0f * float(k);
        if (freeToward(w)) {
            firstCounter = k == 1;
            break;
        }
    }
    // With both neighbours 10 degrees away free nothing is in front, so the heading stays, unless
    // the instance had to be put back from an overlap.
    if (!blocked && firstClockwise && firstCounter)
        return;
    self->SetDirection(c + w + 180.0f - a);
}

}  // namespace

void Command_MoveBounce(CInstance* self, bool advanced, bool all)
{
    if (!IsInstance(self))
        return;
    bool blocked = false;
    if (!FreeAt(self, self->i_x, self->i_y, all)) {
        // Must come before the bounce itself, which probes from the position the instance has by
        // then.
        self->SetPosition(self->i_xprevious, self->i_yprevious);
        blocked = true;
    }
    if (advanced) {
        AdvancedBounce(self, blocked, all);
        return;
    }
    // Both speeds are read before any setter runs, so the second one negates the old value. With
    // speeds 4 and 3 above a floor, (4, 0) is free and (0, 3) is not, and the vertical speed
    // becomes -3.
    const float x = self->i_x, y = self->i_y, hs = self->i_hspeed, vs = self->i_vspeed;
    const bool h = FreeAt(self, x + hs, y, all);
    const bool v = FreeAt(self, x, y + vs, all);
    if (!h) {
        self->SetHSpeed(-hs);
        if (!v)
            self->SetVSpeed(-vs);
        return;
    }
    // Each axis alone is free, so if the combined step is blocked the instance meets a corner, and
    // both speeds turn.
    if (v) {
        if (FreeAt(self, x + hs, y + vs, all))
            return;
        self->SetHSpeed(-hs);
        self->SetVSpeed(-vs);
        return;
    }
    self->SetVSpeed(-vs);
}

// Does nothing from an overlapping start. Each step is tested before it is taken, so the instance
// ends on the last free position, or at the limit.
void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all)
{
    if (!IsInstance(self) || !FreeAt(self, self->i_x, self->i_y, all))
        return;
    const float r = direction * kRadiansPerDegree;
    const float dx = std::cos(r), dy = -std::sin(r);
    for (int32_t n = StepLimit(maxDistance); n > 0; --n) {
        const float x = self->i_x + dx, y = self->i_y + dy;
        if (!FreeAt(self, x, y, all))
            return;
        self->SetPosition(x, y);
    }
}

void Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all)
{
    if (!IsInstance(self) || FreeAt(self, self->i_x, self->i_y, all))
        return;
    const float r = direction * kRadiansPerDegree;
    const float dx = std::cos(r), dy = -std::sin(r);
    for (int32_t n = StepLimit(maxDistance); n > 0; --n) {
        // Moves first and tests after, the reverse of Command_MoveContact. When the steps run out
        // the instance stays where it got to, still overlapping.
        self->SetPosition(self->i_x + dx, self->i_y + dy);
        if (FreeAt(self, self->i_x, self->i_y, all))
            return;
    }
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed)
{
    if (!self || !self->IsInstance())
        return;
    // The two components carry the raw offset to the point, such as 30 and 40, for its heading;
    // the wanted speed therefore has to be set last.
    self->SetHSpeed(x - self->i_x);
    self->SetVSpeed(y - self->i_y);
    self->SetSpeed(speed);
}

void Command_MoveSnap(CInstance* self, float hgrid, float vgrid)
{
    if (!IsInstance(self))
        return;
    // With a grid of 16, 37 / 16 = 2.31 rounds to 2 and gives 32. Halves go to the even multiple
    // in the default rounding mode: 8 gives 0 and 24 gives 32.
    const float x = hgrid > 0.0f ? std::nearbyint(self->i_x / hgrid) * hgrid : self->i_x;
    const float y = vgrid > 0.0f ? std::nearbyint(self->i_y / vgrid) * vgrid : self->i_y;
    self->SetPosition(x, y);
}
