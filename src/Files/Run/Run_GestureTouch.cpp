// Two-touch gestures: the per-touch sample histories, the pinch and rotate
// detectors over pairs of them, and the pinch and rotate recognisers.
#include <cmath>
#include <iterator>
#include <string>

#include "Files/Code/Code_DataStructures.h"
#include "Files/Input/Input_Gesture.h"
#include "Files/Input/Input_State.h"
#include "Files/Run/Run_GestureInternal.h"

namespace {

constexpr double kSeconds = 1000000.0;
constexpr float kPi = 3.14159265f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;
constexpr float kStill = 0.001f;  // inches: below this a touch has not moved
int32_t s_nextTrackerId = 0;

// Brings an angle difference to the short way round. Example: a turn from 6.2 to 0.1 gives -6.1,
// which becomes about 0.18, a small step forward across the zero line.
float Wrap(float a)
{
    while (a > kPi)
        a -= 2 * kPi;
    while (a < -kPi)
        a += 2 * kPi;
    return a;
}

// The angle of (vx, vy) from the y axis, 0 to 2 pi.
float AngleOf(float vx, float vy)
{
    // The vector must not be zero, or the division gives NaN; both callers rule out coinciding
    // points first. Examples: (0, 1) gives 0, (1, 0) gives pi / 2 and (-1, 0) gives 3 pi / 2.
    const float length = std::sqrt(vx * vx + vy * vy);
    float c = vy / length;
    // Rounding can push the quotient just past 1, where acos returns NaN.
    c = c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
    const float a = std::acos(c);
    return vx < 0.0f ? 2 * kPi - a : a;
}

// Needs at least one sample in the tracker.
GesturePoint Newest(const TouchTracker* t) { return {t->Back(0).x, t->Back(0).y}; }

// The ended test matters because a tracker stays in the list for the rest of the step in which its
// touch went up.
bool Live(const TouchTracker* t) { return t != nullptr && !t->ended && t->count > 0; }

// A pair is left alone when a multi-touch recogniser holds exactly one of
// its trackers; sameKind answers whether the pair already drives one of
// the detector's own kind.
template <typename SameKind>
bool PairFree(const TouchTracker* a, const TouchTracker* b, SameKind sameKind)
{
    // Example: while a pinch holds trackers 1 and 2, the pair 1 and 3 is refused, since it shares
    // just one of them. A rotation on 1 and 2 is allowed, as it holds the whole pair, so the same
    // two touches can pinch and rotate together.
    for (const CGesture* g : Gesture_List()) {
        if (g->state == GESTURE_STATE_FINISHED)
            continue;
        const bool ua = g->UsesTracker(a->id), ub = g->UsesTracker(b->id);
        if (ua && ub && sameKind(g))
            return false;
        if (g->TouchCount() > 1 && ua != ub)
            return false;
    }
    return true;
}

// Common part of pinch and rotate. It holds two tracker ids and looks the trackers up on each use,
// so a deleted tracker shows up as null and not as a dangling pointer.
class CGestureTwoTouch : public CGesture {
public:
    CGestureTwoTouch(int32_t a, int32_t b, int64_t now) : tracker1(a), tracker2(b)
    {
        state = GESTURE_STATE_NEW;
        startTime = lastUpdate = now;
    }
    // Claims both touches, which keeps Gesture_Step from starting a CGestureUnknown for them while
    // the pair is held.
    bool UsesTouch(int32_t touch) const override
    {
        const TouchTracker* a = Gesture_FindTracker(tracker1);
        const TouchTracker* b = Gesture_FindTracker(tracker2);
        return (a && a->touch == touch) || (b && b->touch == touch);
    }
    bool UsesTracker(int32_t id) const override { return id == tracker1 || id == tracker2; }
    int32_t TouchCount() const override { return 2; }

protected:
    // The map's first 15 reals, then the three spaces of the centre under
    // the given key prefix, then the two values.
    int32_t BuildMap(const char* centre, GesturePoint middle, const char* k1, double v1, const char* k2, double v2)
    {
        // A tracker that is gone gives touch -1 and the window position (0, 0), so the map has the
        // same keys in each case.
        const TouchTracker* a = Gesture_FindTracker(tracker1);
        const TouchTracker* b = Gesture_FindTracker(tracker2);
        const GesturePoint p1 = a && a->count ? Newest(a) : GesturePoint{}, p2 = b && b->count ? Newest(b) : GesturePoint{};
        const GesturePoint r1 = Gesture_RoomPoint(p1, viewIndex), r2 = Gesture_RoomPoint(p2, viewIndex);
        const GesturePoint g1 = Gesture_GuiPoint(p1), g2 = Gesture_GuiPoint(p2);
        const GesturePoint rm = Gesture_RoomPoint(middle, viewIndex), gm = Gesture_GuiPoint(middle);
        const std::string c = centre, C = std::string(1, char(centre[0] - 'a' + 'A')) + (centre + 1);
        // For "midpoint" the keys are midpointX, rawmidpointX, guimidpointX and their Y partners.
        // The strings must stay alive until CreateDsMap returns, because the triples only point
        // into them.
        const std::string keys[6] = {c + "X", c + "Y", "raw" + c + "X", "raw" + c + "Y", "gui" + c + "X", "gui" + c + "Y"};
        const DsMapTriple triples[] = {
            {"gesture", double(id), nullptr},
            {"touch1", a ? double(a->touch) : -1.0, nullptr},
            {"touch2", b ? double(b->touch) : -1.0, nullptr},
            {"posX1", r1.x, nullptr},
            {"posY1", r1.y, nullptr},
            {"rawposX1", p1.x, nullptr},
            {"rawposY1", p1.y, nullptr},
            {"guiposX1", g1.x, nullptr},
            {"guiposY1", g1.y, nullptr},
            {"posX2", r2.x, nullptr},
            {"posY2", r2.y, nullptr},
            {"rawposX2", p2.x, nullptr},
            {"rawposY2", p2.y, nullptr},
            {"guiposX2", g2.x, nullptr},
            {"guiposY2", g2.y, nullptr},
            {keys[0].c_str(), rm.x, nullptr},
            {keys[1].c_str(), rm.y, nullptr},
            {keys[2].c_str(), middle.x, nullptr},
            {keys[3].c_str(), middle.y, nullptr},
            {keys[4].c_str(), gm.x, nullptr},
            {keys[5].c_str(), gm.y, nullptr},
            {k1, v1, nullptr},
            {k2, v2, nullptr},
        };
        return CreateDsMap(int32_t(std::size(triples)), triples);
    }

    // Both trackers live: their newest positions; false when ending.
    bool Positions(GesturePoint* p1, GesturePoint* p2, bool* moved) const
    {
        // On false the output values are left untouched, so callers test the result before using
        // them.
        const TouchTracker* a = Gesture_FindTracker(tracker1);
        const TouchTracker* b = Gesture_FindTracker(tracker2);
        if (!Live(a) || !Live(b))
            return false;
        *p1 = Newest(a);
        *p2 = Newest(b);
        // Compares the two newest samples exactly. A tracker with a single sample counts as not
        // moved.
        auto changed = [](const TouchTracker* t) {
            return t->count > 1 && (t->Back(0).x != t->Back(1).x || t->Back(0).y != t->Back(1).y);
        };
        *moved = changed(a) || changed(b);
        return true;
    }

    int32_t tracker1, tracker2;
    GesturePoint middle;
    int32_t viewIndex = -1;
};

// Reports how the distance between two touches changes. The targets, the midpoint and the view are
// fixed in the first update and used until one of the touches ends.
class CGesturePinch : public CGestureTwoTouch {
public:
    using CGestureTwoTouch::CGestureTwoTouch;

    void Update(int64_t) override
    {
        // Set here because the inherited constructor serves both recognisers and leaves kind at 0.
        if (kind == 0)
            kind = 4;
        GesturePoint p1, p2;
        bool moved = false;
        const bool live = Positions(&p1, &p2, &moved);
        if (state == GESTURE_STATE_NEW) {
            // The pair was detected in the previous step and one touch has gone up since. It
            // finishes without an event, so no end is reported for a pinch that never started.
            if (!live) {
                state = GESTURE_STATE_FINISHED;
                return;
            }
            middle = {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
            // One list for the four kinds, gathered round the midpoint; PerformEvents later passes
            // over objects that do not handle the kind in question.
            Gesture_CollectInstances(GESTURE_PINCH_IN, middle, instances, false);
            Gesture_CollectInstances(GESTURE_PINCH_OUT, middle, instances, true);
            Gesture_CollectInstances(GESTURE_PINCH_START, middle, instances, true);
            Gesture_CollectInstances(GESTURE_PINCH_END, middle, instances, true);
            startDistance = lastDistance = Gesture_Inches(p2.x - p1.x, p2.y - p1.y);
            viewIndex = Gesture_FindView(middle);
            Gesture_Queue(GESTURE_PINCH_START, Map(1.0, 1.0), instances);
            state = GESTURE_STATE_RUNNING;
            return;
        }
        if (!live) {
            // The end event carries neutral scales of 1, not the last ones reported. The ended
            // trackers are still listed in this step, so their final positions go into the map.
            Gesture_Queue(GESTURE_PINCH_END, Map(1.0, 1.0), instances);
            state = GESTURE_STATE_FINISHED;
            return;
        }
        if (!moved)
            return;
        const float d = Gesture_Inches(p2.x - p1.x, p2.y - p1.y);
        if (!(lastDistance > 0.0f))
            return;
        // Relative scale is against the last distance, absolute against the first. Example: a
        // start of 2 inches, a last distance of 3 and now 3.3 give 1.1 and 1.65, a pinch out. A
        // ratio of exactly 1 queues nothing.
        const float ratio = d / lastDistance;
        lastDistance = d;
        // startDistance is tested separately because it is the divisor here, as lastDistance is
        // above.
        const double absolute = startDistance == 0.0f ? 1.0 : double(d) / startDistance;
        if (ratio < 1.0f)
            Gesture_Queue(GESTURE_PINCH_IN, Map(ratio, absolute), instances);
        else if (ratio > 1.0f)
            Gesture_Queue(GESTURE_PINCH_OUT, Map(ratio, absolute), instances);
    }

private:
    int32_t Map(double relative, double absolute)
    {
        return BuildMap("midpoint", middle, "relativescale", relative, "absolutescale", absolute);
    }

    float startDistance = 0.0f, lastDistance = 0.0f;
};

// Reports the turn of the line from the first touch to the second. Like the pinch, it keeps the
// targets and pivot of its first update.
class CGestureRotate : public CGestureTwoTouch {
public:
    using CGestureTwoTouch::CGestureTwoTouch;

    void Update(int64_t) override
    {
        if (kind == 0)
            kind = 5;
        GesturePoint p1, p2;
        bool moved = false;
        const bool live = Positions(&p1, &p2, &moved);
        if (state == GESTURE_STATE_NEW) {
            if (!live) {
                state = GESTURE_STATE_FINISHED;
                return;
            }
            middle = {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
            Gesture_CollectInstances(GESTURE_ROTATING, middle, instances, false);
            Gesture_CollectInstances(GESTURE_ROTATE_START, middle, instances, true);
            Gesture_CollectInstances(GESTURE_ROTATE_END, middle, instances, true);
            // Coinciding touches have no direction, so the angles then stay at 0.
            if (!(p1 == p2))
                startAngle = lastAngle = AngleOf(p2.x - p1.x, p2.y - p1.y);
            viewIndex = Gesture_FindView(middle);
            Gesture_Queue(GESTURE_ROTATE_START, Map(0.0, 0.0), instances);
            state = GESTURE_STATE_RUNNING;
            return;
        }
        if (!live) {
            // Unlike the pinch, the end event carries the total turn, in degrees, with a relative
            // angle of 0.
            Gesture_Queue(GESTURE_ROTATE_END, Map(0.0, double(accumulated) * kRadToDeg), instances);
            state = GESTURE_STATE_FINISHED;
            return;
        }
        if (p1 == p2)
            return;
        const float angle = AngleOf(p2.x - p1.x, p2.y - p1.y);
        if (angle == lastAngle)
            return;
        // Without wrapping, a move from 350 to 10 degrees would count as -340 instead of 20. The
        // total is summed from these small steps and not wrapped, so one and a half turns read as
        // 540 degrees.
        const float delta = Wrap(angle - lastAngle);
        accumulated += delta;
        lastAngle = angle;
        Gesture_Queue(GESTURE_ROTATING, Map(double(delta) * kRadToDeg, double(accumulated) * kRadToDeg), instances);
    }

private:
    int32_t Map(double relative, double absolute)
    {
        return BuildMap("pivot", middle, "relativeangle", relative, "absoluteangle", absolute);
    }

    float startAngle = 0.0f, lastAngle = 0.0f, accumulated = 0.0f;
};

// Tested by class and not by kind, because kind stays 0 until the first update and a pinch
// appended earlier in the same detection must already count.
bool IsPinch(const CGesture* g) { return dynamic_cast<const CGesturePinch*>(g) != nullptr; }
bool IsRotate(const CGesture* g) { return dynamic_cast<const CGestureRotate*>(g) != nullptr; }

// Judges the whole movement in the sample history: at least one touch must have moved beyond
// pinchDistance, along the line between the two, and if both moved, in roughly opposite
// directions.
bool Pinches(const TouchTracker* t1, const TouchTracker* t2)
{
    const GestureSettings& s = g_GestureSettings;
    const TouchSample& n1 = t1->Back(0);
    const TouchSample& n2 = t2->Back(0);
    // Movement since each touch's first sample.
    const float m1x = n1.ix - t1->Oldest().ix, m1y = n1.iy - t1->Oldest().iy;
    const float m2x = n2.ix - t2->Oldest().ix, m2y = n2.iy - t2->Oldest().iy;
    const float l1 = std::sqrt(m1x * m1x + m1y * m1y), l2 = std::sqrt(m2x * m2x + m2y * m2y);
    if (!(l1 > s.pinchDistance) && !(l2 > s.pinchDistance))
        return false;
    // Unit vector from touch 1 to touch 2, the line the movements are compared with.
    float ux = n2.x - n1.x, uy = n2.y - n1.y;
    const float ul = std::sqrt(ux * ux + uy * uy);
    if (ul > 0.0f) {
        ux /= ul;
        uy /= ul;
    } else {
        // With touches at one point both cosines below are 0, which passes neither limit as long
        // as the towards and away angles are under 90 degrees.
        ux = uy = 0.0f;
    }
    // The cosine between a touch's movement and the line to the other touch. The sign of a2 is
    // turned round, so for both touches a positive value means towards the other and a negative
    // one away from it.
    const float a1 = l1 > 0.0f ? (m1x / l1) * ux + (m1y / l1) * uy : 0.0f;
    const float a2 = l2 > 0.0f ? -((m2x / l2) * ux + (m2y / l2) * uy) : 0.0f;
    // Angles become cosines so that no acos is needed. Example: 45 degrees towards gives T of
    // about 0.707, so a touch counts when its movement is within 45 degrees of the line.
    const float T = std::cos(s.pinchAngleTowards * kDegToRad);
    const float A = -std::cos(s.pinchAngleAway * kDegToRad);
    const float O = std::cos(s.pinchOppositionAngle * kDegToRad);
    auto counts = [T, A](float a) { return a > T || a < A; };
    // The direction of a touch that has barely moved is noise, so only the other one is judged.
    if (l1 < kStill)
        return counts(l2 < kStill ? a1 : a2);
    if (l2 < kStill)
        return counts(a1);
    // The cosine between the two movements. With an opposition angle of 45 degrees it must be
    // below about -0.707, so the directions must be more than 135 degrees apart; two touches
    // sliding side by side are refused.
    if (!((m1x * m2x + m1y * m2y) / (l1 * l2) < -O))
        return false;
    return counts(a1) || counts(a2);
}

// Walks both histories back from the newest samples and sums the turn of the line between the
// touches.
bool Rotates(const TouchTracker* t1, const TouchTracker* t2, int64_t now)
{
    const GestureSettings& s = g_GestureSettings;
    const int64_t horizon = now - s.rotateTime;
    int32_t i1 = 0, i2 = 0;
    bool havePrevious = false;
    float previous = 0.0f, sum = 0.0f;
    int64_t older = now;
    while (i1 < t1->count && i2 < t2->count) {
        const TouchSample& a = t1->Back(i1);
        const TouchSample& b = t2->Back(i2);
        if (a.time < horizon && b.time < horizon)
            break;
        const float vx = b.x - a.x, vy = b.y - a.y;
        // Coinciding samples have no angle; they are passed over and the last known angle is kept
        // for the next comparison.
        if (vx != 0.0f || vy != 0.0f) {
            const float angle = AngleOf(vx, vy);
            if (havePrevious) {
                // The walk goes back in time, so previous is the newer angle; newer minus older
                // gives the turn its true sign.
                const float next = sum + Wrap(previous - angle);
                // Stops where the summed turn would change sign, leaving that step out. Example: a
                // sum of 0.2 and a step of -0.3 would give -0.1, so the sum stays at 0.2.
                if ((sum > 0.0f && next < 0.0f) || (sum < 0.0f && next > 0.0f))
                    break;
                sum = next;
            }
            previous = angle;
            havePrevious = true;
        }
        older = a.time < b.time ? a.time : b.time;
        // Steps back in the history with the newer sample, or in both when the times are equal, so
        // that the samples compared lie close together in time.
        if (a.time >= b.time)
            ++i1;
        if (b.time >= a.time)
            ++i2;
    }
    return now - older >= s.rotateTime && std::fabs(sum) > s.rotateAngle * kDegToRad;
}

}  // namespace

void TouchTracker::Add(int64_t now, float x, float y, float dpiX, float dpiY)
{
    // Inches are worked out with the dpi of this moment and stored, so a later change of dpi does
    // not alter old samples.
    TouchSample sample{now, x, y, x / dpiX, y / dpiY, 0.0f, 0.0f};
    if (count > 0) {
        const TouchSample& last = Back(0);
        // The first sample, or one with no time since the last, keeps a velocity of 0 and avoids a
        // division by zero.
        if (now > last.time) {
            const float seconds = float(double(now - last.time) / kSeconds);
            sample.vx = (sample.ix - last.ix) / seconds;
            sample.vy = (sample.iy - last.iy) / seconds;
        }
    }
    // Drops the oldest sample at 63. Example: first 0 and count 63 become 1 and 62, the new sample
    // goes to slot 63 and count is 63 again. After that, Oldest no longer returns the point of
    // first contact, so a pinch is measured against the oldest sample kept.
    if (count == kRing - 1) {
        first = (first + 1) % kRing;
        --count;
    }
    samples[(first + count) % kRing] = sample;
    ++count;
}

// Must run before the recognisers' updates, which read the newest samples and the ended marks.
void Gesture_UpdateTrackers(int64_t now)
{
    std::vector<TouchTracker*>& trackers = Gesture_Trackers();
    // Trackers that ended in the previous step go now. They were kept until here so that pinch and
    // rotate could build their end events from the last positions.
    std::erase_if(trackers, [](TouchTracker* t) {
        if (!t->ended)
            return false;
        delete t;
        return true;
    });
    for (TouchTracker* t : trackers) {
        if (Gesture_TouchDown(t->touch)) {
            const GesturePoint p = Gesture_TouchPosition(t->touch);
            t->Add(now, p.x, p.y, Gesture_DpiX(), Gesture_DpiY());
        } else {
            // The samples stay as they are, and no sample is added for the release.
            t->ended = true;
            t->endTime = now;
        }
    }
    for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d) {
        if (!Gesture_TouchDown(d))
            continue;
        bool followed = false;
        for (const TouchTracker* t : trackers)
            followed = followed || t->touch == d;
        if (followed)
            continue;
        auto* t = new TouchTracker{};
        t->touch = d;
        // Ids are not reused. When a device is pressed again it gets a new tracker and id, so a
        // recogniser of the earlier contact cannot pick up the new one.
        t->id = s_nextTrackerId++;
        const GesturePoint p = Gesture_TouchPosition(d);
        t->Add(now, p.x, p.y, Gesture_DpiX(), Gesture_DpiY());
        trackers.push_back(t);
    }
}

// Tests each pair once. A pinch appended here is seen by PairFree at once: with three touches, if
// the first two start a pinch, the pairs with the third are refused in the same pass.
void Gesture_DetectPinch(int64_t now)
{
    const std::vector<TouchTracker*>& trackers = Gesture_Trackers();
    for (size_t i = 0; i < trackers.size(); ++i) {
        for (size_t j = i + 1; j < trackers.size(); ++j) {
            const TouchTracker* a = trackers[i];
            const TouchTracker* b = trackers[j];
            if (!Live(a) || !Live(b) || !PairFree(a, b, IsPinch) || !Pinches(a, b))
                continue;
            Gesture_Append(new CGesturePinch(a->id, b->id, now));
        }
    }
}

// Runs after the pinch detection, so a pinch found in this step already blocks a rotation of a
// pair that shares one of its touches, but not one of the same pair.
void Gesture_DetectRotate(int64_t now)
{
    const std::vector<TouchTracker*>& trackers = Gesture_Trackers();
    for (size_t i = 0; i < trackers.size(); ++i) {
        for (size_t j = i + 1; j < trackers.size(); ++j) {
            const TouchTracker* a = trackers[i];
            const TouchTracker* b = trackers[j];
            if (!Live(a) || !Live(b) || !PairFree(a, b, IsRotate) || !Rotates(a, b, now))
                continue;
            Gesture_Append(new CGestureRotate(a->id, b->id, now));
        }
    }
}

// Two-touch recognisers that outlive this would find null for both ids; Gesture_FreeAll deletes
// the recognisers first.
void Gesture_FreeTrackers()
{
    for (TouchTracker* t : Gesture_Trackers())
        delete t;
    Gesture_Trackers().clear();
}
