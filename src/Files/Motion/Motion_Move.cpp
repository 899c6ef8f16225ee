// The motion built-ins of the calling instance: motion, the forwards to the
// motion commands, wrapping, random placement, paths and the sliding move.
#include "Files/Motion/Motion_Functions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Value.h"
#include "Files/Motion/Motion_Commands.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Query.h"
#include "Files/Object/Object_Room.h"
#include "Files/Path/Path_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Random.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kPathTag = 0x1000004;

inline bool IsInstance(const CInstance* i) { return i && i->IsInstance(); }

// Callers return at once on false, so the error is reported once and neither the instance nor the
// result is touched.
bool NeedInstance(CInstance* self, const char* message)
{
    if (IsInstance(self))
        return true;
    // The message goes through "%s" so that a percent sign in it could not be read as a format
    // directive.
    Error_Report("%s", message);
    return false;
}

// Stands in until a query is set, which lets F_MoveAndCollide call s_placeQuery without a null
// test.
int64_t NothingMet(CInstance*, float, float, RValue&) { return -1; }

// Answers the reference payload of what is met at a position, or a negative number for nothing. A
// payload of 0 counts as met.
MotionPlaceQuery s_placeQuery = NothingMet;

// The distinct references met, in the order met, as the result array.
class MetList {
public:
    explicit MetList(RValue& result) : m_result(result) {}
    void Add(int64_t payload)
    {
        // Negative payloads mean nothing was met. The linear search keeps the meeting order, which
        // a sorted set would lose.
        if (payload < 0 || std::find(m_met.begin(), m_met.end(), payload) != m_met.end())
            return;
        m_met.push_back(payload);
        RValue v;
        v.v64 = payload;
        v.kind = VALUE_REF;
        // The index is taken after the push, so the first reference lands in slot 0 and the array
        // stays in step with m_met.
        ValueArray_Put(&m_result, &v, nullptr, int32_t(m_met.size() - 1));
    }

private:
    // Held by reference: it must outlive the list and already be an array when the first Add
    // comes.
    RValue& m_result;
    std::vector<int64_t> m_met;
};

}  // namespace

// Null puts the default back, so s_placeQuery is never null.
void Motion_SetPlaceQuery(MotionPlaceQuery query) { s_placeQuery = query ? query : NothingMet; }

void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!NeedInstance(self, "motion_set() can only be called from an instance\n"))
        return;
    self->SetDirection(Arg_GetFloat(args, 0));
    self->SetSpeed(Arg_GetFloat(args, 1));
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!NeedInstance(self, "motion_add() can only be called from an instance\n"))
        return;
    self->AddMotion(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveTowardsPoint(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveSnap(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

// The solid and all forms of contact, outside and bounce differ only in the last flag they
// forward: false for solid, true for all.
void F_MoveContactSolid(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveContact(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), false);
}

void F_MoveContactAll(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveContact(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), true);
}

void F_MoveOutsideSolid(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveOutside(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), false);
}

void F_MoveOutsideAll(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveOutside(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), true);
}

void F_MoveBounceSolid(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveBounce(self, Arg_GetBool(args, 0), false);
}

void F_MoveBounceAll(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Command_MoveBounce(self, Arg_GetBool(args, 0), true);
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Only an instance has a position to wrap.
    if (!IsInstance(self) || !g_pCurrentInstances)
        return;
    const bool horizontal = Arg_GetBool(args, 0), vertical = Arg_GetBool(args, 1);
    const float m = Arg_GetFloat(args, 2);
    const float w = float(g_pCurrentInstances->width), h = float(g_pCurrentInstances->height);
    if (horizontal) {
        // The overshoot is carried across. With w = 640 and m = 16, x = -20 becomes 640 - 20 + 32
        // = 652, which is 4 inside the far limit of 656, so the next test does not send it back.
        if (self->i_x < -m)
            self->SetPosition(w + self->i_x + 2 * m, self->i_y);
        // The mirror case: x = 660 becomes 660 - 640 - 32 = -12. One call shifts by one lap of w +
        // 2 * m, however far out the instance is.
        if (self->i_x > w + m)
            self->SetPosition(self->i_x - w - 2 * m, self->i_y);
    }
    if (vertical) {
        if (self->i_y < -m)
            self->SetPosition(self->i_x, h + self->i_y + 2 * m);
        if (self->i_y > h + m)
            self->SetPosition(self->i_x, self->i_y - h - 2 * m);
    }
}

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!NeedInstance(self, "move_random() can only be called from an instance\n") || !g_pCurrentInstances)
        return;
    const int32_t hsnap = Arg_GetInt32(args, 0), vsnap = Arg_GetInt32(args, 1);
    const float w = float(g_pCurrentInstances->width), h = float(g_pCurrentInstances->height);
    int32_t xlow = 0, xhigh = int32_t(w), ylow = 0, yhigh = int32_t(h);
    // Without a sprite or mask there is no box to keep inside, and the origin may land anywhere in
    // the room's range.
    if (Sprite_Exists(self->i_spriteindex) || Sprite_Exists(self->i_maskindex)) {
        // The limits below are offsets between origin and box edges, so the box has to match the
        // current position first. With x = 100, a box from 84 to 116 and w = 640, the origin
        // ranges from 16 to 624.
        self->RefreshBoundingBox(true);
        const float* box = self->i_bbox;
        // Ties to even (the default rounding mode), so the whole box stays in.
        xlow = int32_t(std::nearbyint(self->i_x - box[0]));
        xhigh = int32_t(std::nearbyint(w + self->i_x - box[2]));
        ylow = int32_t(std::nearbyint(self->i_y - box[1]));
        yhigh = int32_t(std::nearbyint(h + self->i_y - box[3]));
    }
    // Gives up after 100 draws without a free place. The instance then stays where it was and no
    // error is reported.
    for (int attempt = 0; attempt < 100; ++attempt) {
        double nx = xlow + Random_Int(xhigh - xlow);
        // Snaps down to a multiple: with hsnap 32, 100 becomes 96. Zero or a negative snap leaves
        // the draw alone.
        if (hsnap > 0)
            nx = hsnap * std::floor(nx / hsnap);
        double ny = ylow + Random_Int(yhigh - ylow);
        if (vsnap > 0)
            ny = vsnap * std::floor(ny / vsnap);
        if (Query_PlaceFree(self, float(nx), float(ny))) {
            self->SetPosition(float(nx), float(ny));
            return;
        }
    }
}

void F_PathStart(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (!NeedInstance(self, "path_start :: function cannot be called from outside the scope of an instance"))
        return;
    const int32_t path = Arg_GetRef(args, 0, kPathTag, Path_Count(), nullptr, false, false);
    // Arguments 2 and 3 change places on the way to StartPath, and argument 3 goes in negated.
    self->StartPath(path, Arg_GetFloat(args, 1), 1, 0, !Arg_GetBool(args, 3), Arg_GetInt32(args, 2));
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (!NeedInstance(self, "path_end :: function cannot be called from outside the scope of an instance"))
        return;
    self->StartPath(-1, 0, 1, 0, false, 0);
}

// Splits the move (dx, dy) into n equal steps. Each round tries straight ahead, then ever wider
// deflections, and moves the instance to the first place where the query meets nothing. The result
// collects whatever blocked a try, even when the instance got around it.
void F_MoveAndCollide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!NeedInstance(self, "Error:: move_and_collide::current self is not an instance"))
        return;
    // Must come before MetList, which writes into this array. Every return from here on therefore
    // answers an array, empty when nothing was met.
    result = RValue();
    Value_MakeArray(&result);
    MetList met(result);

    const float dx = Arg_GetFloat(args, 0), dy = Arg_GetFloat(args, 1);
    auto given = [&](int i) { return args[i].Kind() != VALUE_UNDEFINED; };
    const int32_t n = argc >= 4 && given(3) ? Arg_GetInt32(args, 3) : 4;
    // A negative limit means no limit on that axis. Offsets and limits are read in pairs, at six
    // and at eight arguments, and an undefined one keeps its default.
    float xoff = 0, yoff = 0, xlimit = -1, ylimit = -1;
    if (argc >= 6) {
        if (given(4))
            xoff = Arg_GetFloat(args, 4);
        if (given(5))
            yoff = Arg_GetFloat(args, 5);
    }
    if (argc >= 8) {
        if (given(6))
            xlimit = Arg_GetFloat(args, 6);
        if (given(7))
            ylimit = Arg_GetFloat(args, 7);
    }
    RValue& target = args[2];
    // Self (-1) and other (-2) are replaced in the argument itself by the instance's id, since
    // every query below gets this same value. With -4 there is nothing to collide with, and the
    // call ends without moving.
    if (target.kind == VALUE_REAL) {
        if (target.real == -1.0)
            target.real = self->i_id;
        else if (target.real == -2.0 && IsInstance(other))
            target.real = other->i_id;
        else if (target.real == -4.0)
            return;
    }

    const float x0 = self->i_x, y0 = self->i_y;
    // An instance that already overlaps the target does not move: the result holds just that one
    // reference.
    const int64_t first = s_placeQuery(self, x0, y0, target);
    if (first >= 0) {
        met.Add(first);
        return;
    }
    const bool xlimited = xlimit >= 0, ylimited = ylimit >= 0;
    // Limits are measured from the starting position, not per step: xlimit 3 from x0 = 100 keeps x
    // within 97 to 103, and a limit of 0 pins the axis.
    auto clampX = [&](float x) { return xlimited ? std::clamp(x, x0 - xlimit, x0 + xlimit) : x; };
    auto clampY = [&](float y) { return ylimited ? std::clamp(y, y0 - ylimit, y0 + ylimit) : y; };

    // Keeps the division by length below away from zero. It follows the first query, so a call
    // with no movement still reports an overlap.
    if (std::fabs(double(dx)) < MathEpsilon && std::fabs(double(dy)) < MathEpsilon)
        return;
    const bool slide = xoff != 0 || yoff != 0;
    float sx = 0, sy = 0;
    if (slide) {
        const float len = std::sqrt(xoff * xoff + yoff * yoff);
        sx = xoff / len;
        sy = yoff / len;
    }
    if (n <= 0)
        return;
    // For dx = 8, dy = 0 and n = 4 this gives the heading (1, 0) and steps of 2.
    const float length = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / length, uy = dy / length;
    const float step = length / float(n);
    float remaining = length;
    // The square root of one half. Heading plus an equal sideways part is root 2 long, so at k = 1
    // this brings the deflected move back to one step. Larger k reach further: about 1.58 steps at
    // k = 2 when the sideways part is perpendicular.
    constexpr float c = 0.70710677f;
    // Moves there when nothing is met, else notes what was met.
    auto tryAt = [&](float px, float py) {
        // Clamping comes before the query so that the place tested is the place taken. A try
        // clamped back to the current position still succeeds and uses up distance.
        px = clampX(px);
        py = clampY(py);
        const int64_t hit = s_placeQuery(self, px, py, target);
        if (hit < 0) {
            self->SetPosition(px, py);
            return true;
        }
        met.Add(hit);
        return false;
    };
    // Bounds the deflections, which shrink each round: k runs up to n in the first round and only
    // to 1 in the last.
    int32_t j = n + 1;
    for (int32_t round = 0; round < n; ++round, --j) {
        float s = step;
        // Deflected moves can use up more than one step, so the distance may run short before the
        // rounds do.
        if (step > remaining) {
            if (remaining <= 0)
                return;
            s = remaining;
        }
        const float x = self->i_x, y = self->i_y;
        if (tryAt(x + s * ux, y + s * uy)) {
            remaining -= s;
            continue;
        }
        bool moved = false;
        for (int32_t k = 1; k < j && !moved; ++k) {
            // Given offsets deflect to that one side only. Otherwise both perpendiculars are
            // tried: heading (1, 0) at k = 1 tries (c, -c) times s, up the screen, and then (c, c)
            // times s.
            const float fk = float(k);
            if (slide)
                moved = tryAt(x + (ux + fk * sx) * c * s, y + (uy + fk * sy) * c * s);
            else
                moved = tryAt(x + (ux + fk * uy) * c * s, y + (uy - fk * ux) * c * s) ||
                        tryAt(x + (ux - fk * uy) * c * s, y + (uy + fk * ux) * c * s);
            // Wider deflections cost more: k = 3 with a step of 2 takes 6 off the remaining
            // distance.
            if (moved)
                remaining -= fk * s;
        }
        // Another round would start from the same place with fewer deflections, so it could not do
        // better.
        if (!moved)
            return;
    }
}
