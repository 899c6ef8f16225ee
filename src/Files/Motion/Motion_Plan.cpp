/*
 * Steers an instance toward a goal, straight or by turning around obstacles, as a single step or a
 * whole planned path. A step works out a candidate position, asks PlaceIsFree about it and moves
 * the instance only when it is free. The path planners repeat such steps on the real instance and
 * record a point for each, while SavedPlace puts it back on return. The turning variants share
 * g_Potential, so a change of settings affects later steps of every instance. The built-ins at the
 * end choose the target from the script arguments and answer 1 or 0.
 */
#include "Files/Motion/Motion_Plan.h"

#include "Files/Motion/Motion_Functions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Query.h"
#include "Files/Path/Path_Main.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

PotentialSettings g_Potential;

// Nothing in the way at (px, py), as the target asks.
bool PlaceIsFree(CInstance* self, float px, float py, int32_t target, bool all)
{
    // The all flag matters only for QUERY_ALL, where it picks the emptiness test over the free
    // test. For a specific target it is ignored, so the object built-ins simply pass true.
    if (target == QUERY_ALL)
        return all ? Query_PlaceEmpty(self, px, py, QUERY_ALL) : Query_PlaceFree(self, px, py);
    return !Query_PlaceMeeting(self, target, px, py);
}

void MoveTo(CInstance* self, float px, float py)
{
    // The direction is taken before the position changes. Afterwards both points would be the same
    // and the direction would come out as 0.
    self->SetDirection(MotionPlan_PointDirection(self->i_x, self->i_y, px, py));
    self->SetPosition(px, py);
}

// The candidate of a linear step: the goal when within reach (true), else
// one step along the line to it.
bool LinearCandidate(const CInstance* self, float xg, float yg, float step, float* px, float* py)
{
    const float dx = xg - self->i_x, dy = yg - self->i_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // For a step of 0 or more this also catches d = 0, so the division below is never by zero. A
    // goal (30, 40) away is at d = 50, and a step of 5 moves by (3, 4).
    if (d <= step) {
        *px = xg;
        *py = yg;
        return true;
    }
    *px = self->i_x + dx * step / d;
    *py = self->i_y + dy * step / d;
    return false;
}

// Puts position and direction back when the planning ends.
class SavedPlace {
public:
    // Create it before the first move of a planner, since it copies the place as it is at that
    // moment.
    explicit SavedPlace(CInstance* self) : m_self(self), m_x(self->i_x), m_y(self->i_y), m_direction(self->i_direction)
    {
    }
    // Runs on every way out of the planner, failures included, so the planners need no clean-up at
    // their returns.
    ~SavedPlace()
    {
        m_self->SetPosition(m_x, m_y);
        m_self->SetDirection(m_direction);
    }
    SavedPlace(const SavedPlace&) = delete;
    SavedPlace& operator=(const SavedPlace&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y, m_direction;
};

// Drops the old points before planning starts, so a plan that fails leaves its partial route in
// the path rather than the former one. The first point is the instance's own position.
void StartPlannedPath(CPath* path, const CInstance* self)
{
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(self->i_x, self->i_y, 100);
}

inline bool IsInstance(const CInstance* i) { return i && i->IsInstance(); }

}  // namespace

// Answers degrees from 0 up to but not including 360, counter-clockwise on screen. Since y grows
// downward, the sign of atan2 is turned around: (10, -10) gives -45 and so 45, while (10, 10)
// gives 45 and so 315.
float MotionPlan_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx != 0) {
        const float a = std::atan2(dy, dx) * 180 / kPi;
        return a <= 0 ? -a : 360 - a;
    }
    // Straight down is 270, straight up is 90, and two equal points give 0.
    return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
}

void MotionPlan_SetPotentialSettings(float maxRotation, float rotateStep, float ahead, bool onSpot)
{
    g_Potential.maxRotation = std::max(maxRotation, 1.0f);
    // The minimum of 1 matters most here: PotentialTurnAndStep adds this to its angle each time
    // round, and with 0 its loop would not end while every try fails.
    g_Potential.rotateStep = std::max(rotateStep, 1.0f);
    g_Potential.ahead = std::max(ahead, 1.0f);
    g_Potential.onSpot = onSpot;
}

const PotentialSettings& MotionPlan_GetPotentialSettings() { return g_Potential; }

bool CInstance::LinearStep(float xg, float yg, float step, int32_t target, bool all)
{
    if (i_x == xg && i_y == yg)
        return true;
    float px, py;
    const bool reached = LinearCandidate(this, xg, yg, step, &px, &py);
    if (PlaceIsFree(this, px, py, target, all))
        MoveTo(this, px, py);
    // True says that the goal was within one step, not that the instance stands on it: when the
    // goal is blocked the instance stays put.
    return reached;
}

bool CInstance::LinearPath(CPath* path, float xg, float yg, float step, int32_t target, bool all)
{
    // A step of 0 or less would never bring the goal nearer. Refusing here leaves the path
    // untouched.
    if (!path || step <= 0)
        return false;
    SavedPlace saved(this);
    StartPlannedPath(path, this);
    for (;;) {
        if (i_x == xg && i_y == yg) {
            path->AddPoint(xg, yg, 100);
            return true;
        }
        // Kept for the comparison below: an unchanged position means the step was blocked.
        const float x = i_x, y = i_y;
        float px, py;
        const bool reached = LinearCandidate(this, xg, yg, step, &px, &py);
        if (PlaceIsFree(this, px, py, target, all))
            MoveTo(this, px, py);
        // The goal becomes the last point even when it is not free.
        if (reached) {
            path->AddPoint(xg, yg, 100);
            return true;
        }
        // The next try would test the same candidate again, so a blocked line ends the plan. The
        // points made so far stay in the path.
        if (i_x == x && i_y == y)
            return false;
        path->AddPoint(i_x, i_y, 100);
    }
}

bool CInstance::PotentialTryDirection(float a, float step, int32_t target, bool all)
{
    // Normalised only for the comparison with the current direction. The sine, cosine and
    // SetDirection below take a as given, which may lie outside 0 to 360.
    float h = a;
    while (h <= 0)
        h += 360;
    while (h >= 360)
        h -= 360;
    float f = i_direction;
    while (f < 0)
        f += 360;
    while (f >= 360)
        f -= 360;
    // Takes the shorter way round: 350 against 10 differs by 340, which becomes 20.
    float difference = std::fabs(f - h);
    if (difference > 180)
        difference = 360 - difference;
    if (difference > g_Potential.maxRotation)
        return false;
    const float r = a * kPi / 180;
    const float c = std::cos(r), s = std::sin(r);
    // Looks ahead first, so the instance turns away before it touches anything: with ahead 3 and a
    // step of 4 it tests 12 units out. The sine is subtracted because y grows downward.
    if (!PlaceIsFree(this, i_x + c * step * g_Potential.ahead, i_y - s * step * g_Potential.ahead, target, all))
        return false;
    // The longer look says nothing about the nearer place, so the landing spot gets its own test.
    // Places in between are not tested.
    const float px = i_x + c * step, py = i_y - s * step;
    if (!PlaceIsFree(this, px, py, target, all))
        return false;
    SetDirection(a);
    SetPosition(px, py);
    return true;
}

namespace {

// The rest of a potential step once the goal is not straight ahead: the
// widening tries, then the turn.
void PotentialTurnAndStep(CInstance* self, float xg, float yg, float step, int32_t target, bool all)
{
    const float g = MotionPlan_PointDirection(self->i_x, self->i_y, xg, yg);
    // The nearest directions to the goal come first. With g = 90 and a rotateStep of 10 the order
    // is 90, 80, 100, 70, 110 and so on, and the first success ends the search.
    for (float m = 0; m < 180; m += g_Potential.rotateStep)
        if (self->PotentialTryDirection(g - m, step, target, all) || self->PotentialTryDirection(g + m, step, target, all))
            return;
    // With no way open, turning brings other directions within maxRotation for the next call.
    // Without onSpot the instance keeps both place and direction.
    if (g_Potential.onSpot)
        self->SetDirection(self->i_direction + g_Potential.maxRotation);
}

float Distance(const CInstance* self, float xg, float yg)
{
    const float dx = xg - self->i_x, dy = yg - self->i_y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

bool CInstance::PotentialStep(float xg, float yg, float step, int32_t target, bool all)
{
    if (i_x == xg && i_y == yg)
        return true;
    // As in LinearStep, true means within reach, even when the goal is blocked. The turn limit
    // does not apply to this last move.
    if (Distance(this, xg, yg) <= step) {
        if (PlaceIsFree(this, xg, yg, target, all))
            MoveTo(this, xg, yg);
        return true;
    }
    PotentialTurnAndStep(this, xg, yg, step, target, all);
    return false;
}

bool CInstance::PotentialPath(CPath* path, float xg, float yg, float step, float factor, int32_t target, bool all)
{
    // A factor below 1 would allow less than the straight distance, which no route can keep to.
    if (!path || factor < 1 || step <= 0)
        return false;
    SavedPlace saved(this);
    // Measured from the start, before anything moves: a goal 100 away with factor 4 allows a route
    // of 400.
    const float limit = Distance(this, xg, yg) * factor;
    StartPlannedPath(path, this);
    float previous = 0;
    int32_t stalls = 0;
    for (;;) {
        if (i_x == xg && i_y == yg) {
            path->AddPoint(xg, yg, 100);
            return true;
        }
        if (Distance(this, xg, yg) <= step) {
            if (PlaceIsFree(this, xg, yg, target, all))
                MoveTo(this, xg, yg);
            path->AddPoint(xg, yg, 100);
            return true;
        }
        PotentialTurnAndStep(this, xg, yg, step, target, all);
        path->AddPoint(i_x, i_y, 100);
        const float length = path->GetLength();
        // Checked after the point is added, so a failed path still holds the point that went past
        // the limit.
        if (length > limit)
            return false;
        // Turning on the spot leaves the length unchanged, so up to 100 such rounds in a row are
        // allowed. With a maxRotation of 30, twelve of them make a full circle. The next one after
        // 100 ends the plan.
        if (length != previous)
            stalls = 0;
        else if (++stalls > 100)
            return false;
        previous = length;
    }
}

// ---- Built-ins ----
// The step and path planners act only on an instance: anything else answers
// 0 and nothing moves.

namespace {

// Null means the error has been reported already. The callers then return without writing a
// result.
CPath* PathArg(RValue* args)
{
    const int32_t path = Arg_GetInt32(args, 0);
    if (!Path_Exists(path)) {
        Error_Report("Trying to assign to a non-existing path.");
        return nullptr;
    }
    return Path_Get(path);
}

}  // namespace

void F_MpLinearStep(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool done = IsInstance(self) && self->LinearStep(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                                           Arg_GetFloat(args, 2), QUERY_ALL, Arg_GetBool(args, 3));
    result.FromReal(done ? 1 : 0);
}

void F_MpLinearStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool done = IsInstance(self) && self->LinearStep(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                                           Arg_GetFloat(args, 2), Arg_GetInt32(args, 3), true);
    result.FromReal(done ? 1 : 0);
}

void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // The path is checked before the instance, so a bad path is reported whoever calls.
    CPath* path = PathArg(args);
    if (!path)
        return;
    const bool done = IsInstance(self) && self->LinearPath(path, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                                                           Arg_GetFloat(args, 3), QUERY_ALL, Arg_GetBool(args, 4));
    result.FromReal(done ? 1 : 0);
}

void F_MpLinearPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (!path)
        return;
    const bool done = IsInstance(self) && self->LinearPath(path, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                                                           Arg_GetFloat(args, 3), Arg_GetInt32(args, 4), true);
    result.FromReal(done ? 1 : 0);
}

void F_MpPotentialStep(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool done = IsInstance(self) && self->PotentialStep(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                                              Arg_GetFloat(args, 2), QUERY_ALL, Arg_GetBool(args, 3));
    result.FromReal(done ? 1 : 0);
}

void F_MpPotentialStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool done = IsInstance(self) && self->PotentialStep(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1),
                                                              Arg_GetFloat(args, 2), Arg_GetInt32(args, 3), true);
    result.FromReal(done ? 1 : 0);
}

void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (!path)
        return;
    const bool done =
        IsInstance(self) && self->PotentialPath(path, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                                Arg_GetFloat(args, 4), QUERY_ALL, Arg_GetBool(args, 5));
    result.FromReal(done ? 1 : 0);
}

void F_MpPotentialPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (!path)
        return;
    const bool done =
        IsInstance(self) && self->PotentialPath(path, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                                Arg_GetFloat(args, 4), Arg_GetInt32(args, 5), true);
    result.FromReal(done ? 1 : 0);
}

// Needs no instance, because the settings belong to the whole program rather than to the caller.
void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    MotionPlan_SetPotentialSettings(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                                    Arg_GetBool(args, 3));
}
