// AdvancedParticleSystem: the system object and its settings, particle
// types and their setters, particles and wiggle, emitters and bursts, the
// creation at a point and the file's global script. The system's step and
// draw are in AdvancedParticleSystem_Step.cpp.
//
// Burst timers are ordinary variables of the caller's self named by the
// key; in delta-time mode the number is a rate per second and the fraction
// of an interval carries over in the timer.
#include "utilities/AdvancedParticleSystem_Internal.h"

#include "Game_Strings.h"

#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Object.h"

#include <cmath>
#include <iterator>

namespace qfl {

using namespace apsdetail;

namespace apsdetail {

// Creates particle systems, types, particles and emitters as script structs and works out how many
// particles a burst makes. A type holds ranges and switches filled by its setters; constructing a
// particle draws from the ranges once and copies other settings, so the particle carries its own
// values. Both ways of creating particles end in Hand, which appends to the system's
// particle_array and to the array the caller gets back. A burst runs BurstStart, BurstCount and
// BurstEnd in that order around its loop, sharing a timer stored on the caller.
RValue NewArray()
{
    RValue a;
    F_NewQFLArray(a, nullptr, nullptr, 0, nullptr);
    return a;
}

RValue NewParticle(const RValue& type, CInstance* self, CInstance* other)
{
    // New takes the constructor as a number, here the id of its slot; the particle constructor
    // below then runs with the type as argument 0.
    const RValue constructor = Real(Manifest_OwnSlot(kEntry_particle).id);
    return New(constructor, self, other, {&type});
}

RValue Element(const RValue& array, const RValue& index)
{
    // ElementAt runs on a local copy, so an answer equal to the copy's address can be told apart
    // from a real element. The element is returned by value because the copy ends with this
    // function.
    RValue held = array;
    const RValue* e = held.ElementAt(int32_t(index.AsReal()));
    // Not an array: the read reported it and answered the value itself.
    if (!e || e == &held)
        return RValue::Undefined();
    return *e;
}

int32_t CreationCount(const RValue& count)
{
    const double n = count.AsReal();
    // A NaN or infinite count makes no particles. A finite one goes through RepeatCount, and a
    // result of zero or less leaves the creation loops without a pass.
    return std::isfinite(n) ? RepeatCount(Real(n)) : 0;
}

}  // namespace apsdetail

namespace {

const RValue kWhite = RValue::Real(16777215);

RValue& Done(RValue& result)
{
    result = RValue::Undefined();
    return result;
}

RValue& ReturnSelf(RValue& result, CInstance* self)
{
    // Handing back self lets a script chain several setters on one object in a single expression.
    result.FreeValue();
    result.FromObject(Self(self));
    return result;
}

// The static structs of the four constructors, kept for the run.
ZRObjectBase* s_systemStatics = nullptr;
ZRObjectBase* s_typeStatics = nullptr;
ZRObjectBase* s_particleStatics = nullptr;
ZRObjectBase* s_emitterStatics = nullptr;

// A constructor's static methods are made at its first construction.
bool FirstConstruction(ZRObjectBase* statics, const NameSlot& firstMethod)
{
    // One method stands for the whole set, since a constructor installs its methods together. Null
    // statics answer false, so nothing is written through a null pointer.
    return statics && !statics->FindSlot(firstMethod.id);
}

// The type's members in creation order with their start values.
enum class Start { Undefined, Real, Bool };
// The value is ignored for Undefined, and for Bool anything but 0 means true.
struct TypeMember {
    const NameSlot* slot;
    Start kind;
    double value;
};
// A type whose setters were not called gives particles a life drawn from 60 to 120, size 1 and no
// speed. The -1 of part_step_func is not a method, so such particles get an undefined
// step_function.
const TypeMember kTypeMembers[] = {
    {&var_part_sprite, Start::Undefined, 0},
    {&var_part_subimg, Start::Real, 0},
    {&var_part_color, Start::Real, 16777215},
    {&var_part_animate, Start::Bool, 0},
    {&var_part_stretch, Start::Bool, 0},
    {&var_part_subimg_random, Start::Bool, 0},
    {&var_colors_enabled, Start::Bool, 0},
    {&var_part_color_1, Start::Real, 16777215},
    {&var_part_color_2, Start::Real, 16777215},
    {&var_part_color_3, Start::Real, 16777215},
    {&var_alpha_blend_enabled, Start::Bool, 0},
    {&var_part_alpha_1, Start::Real, 16777215},
    {&var_part_alpha_2, Start::Real, 16777215},
    {&var_part_alpha_3, Start::Real, 16777215},
    {&var_part_additiveblend, Start::Bool, 0},
    {&var_part_time_min, Start::Real, 60},
    {&var_part_time_max, Start::Real, 120},
    {&var_part_size_min, Start::Real, 1},
    {&var_part_size_max, Start::Real, 1},
    {&var_part_size_increase, Start::Real, 0},
    {&var_part_size_wiggle, Start::Real, 0},
    {&var_part_xscale, Start::Real, 1},
    {&var_part_yscale, Start::Real, 1},
    {&var_part_angle_min, Start::Real, 0},
    {&var_part_angle_max, Start::Real, 0},
    {&var_part_angle_increase, Start::Real, 0},
    {&var_part_angle_wiggle, Start::Real, 0},
    {&var_part_angle_relative, Start::Bool, 0},
    {&var_part_speed_min, Start::Real, 0},
    {&var_part_speed_max, Start::Real, 0},
    {&var_part_speed_increase, Start::Real, 0},
    {&var_part_speed_wiggle, Start::Real, 0},
    {&var_part_direction_min, Start::Real, 0},
    {&var_part_direction_max, Start::Real, 0},
    {&var_part_direction_increase, Start::Real, 0},
    {&var_part_direction_wiggle, Start::Real, 0},
    {&var_part_gravity_direction, Start::Real, 0},
    {&var_part_gravity_speed, Start::Real, 0},
    {&var_part_point_gravity_x, Start::Real, 0},
    {&var_part_point_gravity_y, Start::Real, 0},
    {&var_part_point_gravity_speed, Start::Real, 0},
    {&var_part_death_number, Start::Real, 0},
    {&var_part_death_type, Start::Undefined, 0},
    {&var_part_step_number, Start::Real, 0},
    {&var_part_step_type, Start::Undefined, 0},
    {&var_spawn_timer, Start::Real, 0},
    {&var_part_step_func, Start::Real, -1},
};

RValue StartValue(const TypeMember& m)
{
    switch (m.kind) {
    case Start::Undefined:
        return RValue::Undefined();
    case Start::Real:
        return Real(m.value);
    case Start::Bool:
        return RValue::Bool(m.value != 0);
    }
    return RValue::Undefined();
}

// A setter: the flag (when there is one) set true, then argument k into
// member k, a missing argument as undefined; the type is the result.
RValue& StoreSettings(CInstance* self, RValue& result, int argc, RValue** args, const NameSlot* flag,
                      std::initializer_list<const NameSlot*> members)
{
    // Without a self there is nothing to store into, and the answer is undefined instead of the
    // type.
    if (!self)
        return Done(result);
    ZRObjectBase* type = Self(self);
    if (flag)
        SetMember(type, *flag, RValue::Bool(true));
    // The member list's order is the script's argument order. A setter called with too few
    // arguments replaces the remaining members' values with undefined; surplus arguments are not
    // read.
    int k = 0;
    for (const NameSlot* m : members)
        SetMember(type, *m, Arg(argc, args, k++));
    return ReturnSelf(result, self);
}

// The burst rate accounting of both bursts: how many particles this call
// creates. The timer lives on self under the key.
struct BurstTimer {
    // The struct that carries the timer, wrapped as a value so that the variable functions can
    // address it by name.
    RValue holder;  // self as a value
    // Bursts that use the same key on the same self share one timer, and their carried fractions
    // mix.
    RValue key;
    // The time one particle costs, 1 / number: a rate of 20 gives 0.05.
    RValue interval;
};

BurstTimer BurstStart(const RValue& key, const RValue& defaultKey, const RValue& number, CInstance* self,
                      CInstance* other)
{
    BurstTimer b{SelfValue(self), IsUndefined(key) ? defaultKey : key, RValue::Undefined()};
    // The timer is set to 0 only when it does not exist yet. Resetting it on each call would throw
    // away the fraction carried over from the last burst.
    if (!Truth(Call(fn_variable_instance_exists, self, other, {&b.holder, &b.key}))) {
        const RValue zero = Real(0);
        Call(fn_variable_instance_set, self, other, {&b.holder, &b.key, &zero});
    }
    // Worked out in both modes, because BurstEnd takes the remainder by it whether or not delta
    // time is on.
    b.interval = Divide(Real(1), number);
    return b;
}

int32_t BurstCount(const BurstTimer& b, const RValue& system, const RValue& number, CInstance* self, CInstance* other)
{
    // In delta-time mode the timer first grows by the global delta. A timer of 0.03 plus 0.09 is
    // 0.12, and over an interval of 0.05 that is 2.4, so two particles are made.
    if (Equal(Read(system, var_part_system_deltatime_is_enabled, self, other), RValue::Bool(true))) {
        const RValue timer =
            Call(fn_variable_struct_get, self, other, {&b.holder, &b.key}) + GlobalRead(var_particle_system_deltatime);
        Call(fn_variable_struct_set, self, other, {&b.holder, &b.key, &timer});
    }
    if (Truth(Read(system, var_part_system_deltatime_is_enabled, self, other))) {
        const RValue timer = Call(fn_variable_struct_get, self, other, {&b.holder, &b.key});
        return CreationCount(Floor(fn_floor, self, other, Divide(timer, b.interval)));
    }
    // Without delta time the number is the count itself, and the timer is left alone.
    return CreationCount(number);
}

void BurstEnd(const BurstTimer& b, CInstance* self, CInstance* other)
{
    RValue timer = Call(fn_variable_struct_get, self, other, {&b.holder, &b.key});
    // Removes the intervals already paid out: 0.12 with an interval of 0.05 leaves 0.02 for the
    // next call. This must come after BurstCount, which would otherwise find less than one
    // interval in the timer and count nothing.
    timer %= b.interval;
    Call(fn_variable_struct_set, self, other, {&b.holder, &b.key, &timer});
}

// Appends the particle to the system's list and to the call's result.
void Hand(const RValue& system, const RValue& made, const RValue& list, CInstance* self, CInstance* other)
{
    // The array is read from the system each time because clear puts a new one in its place; a
    // kept reference would go on filling the old one.
    const RValue particles = Read(system, var_particle_array, self, other);
    Call(fn_array_push, self, other, {&particles, &made});
    Call(fn_array_push, self, other, {&list, &made});
}

// The position of a new particle inside the emitter's region, with the
// particle as self.
void PlaceInRegion(ZRObjectBase* p, const RValue& emitter, CInstance* self, CInstance* other)
{
    const RValue left = Read(emitter, var_x_left, self, other), right = Read(emitter, var_x_right, self, other);
    const RValue top = Read(emitter, var_y_top, self, other), down = Read(emitter, var_y_down, self, other);
    // Shape 1 is the ellipse inside the bounds and 3 is a line from corner to corner; any other
    // value falls through to the plain rectangle at the end.
    const RValue shape = Read(emitter, var_emitter_shape, self, other);
    const RValue half = Real(2);
    if (Equal(shape, Real(1))) {
        // Half the width and half the height, the ellipse's two half-axes: bounds from 0 to 100
        // give 50.
        RValue a = Divide(right - left, half);
        const RValue b = Divide(down - top, half);
        const RValue low = Neg(a);
        const RValue dx = Call(fn_random_range, self, other, {&low, &a});
        // A region of no width would divide 0 by 0 in the next step. The offset dx is already
        // drawn as 0, so with 1 as the divisor the quotient is 0 and y may span the full height.
        if (Equal(a, Real(0)))
            a = Real(1);
        // The ellipse equation solved for the half-height at dx. With a = 50, b = 20 and dx = 30
        // this is 400 * (1 - 900 / 2500) = 256, whose root 16 is the farthest y may lie from the
        // centre.
        const RValue square = b * b * (Real(1) - Divide(dx * dx, a * a));
        const RValue d = Call(fn_sqrt, self, other, {&square});
        // The centre is left + a, so dx = 30 in bounds starting at 0 with a = 50 gives x = 80.
        SetMember(p, var_x, left + dx + a);
        const RValue dlow = Neg(d);
        SetMember(p, var_y, top + b + Call(fn_random_range, self, other, {&dlow, &d}));
        return;
    }
    if (Equal(shape, Real(3))) {
        // A line of no width is the vertical from (left, top) to (left,
        // down): the slope formula divides 0 by 0 there.
        if (Equal(left, right)) {
            SetMember(p, var_x, left);
            SetMember(p, var_y, Call(fn_random_range, self, other, {&top, &down}));
            return;
        }
        const RValue a = Divide(right - left, half);
        const RValue b = Divide(down - top, half);
        const RValue low = Neg(a);
        const RValue dx = Call(fn_random_range, self, other, {&low, &a});
        SetMember(p, var_x, left + dx + a);
        // Dividing dx by width over height scales it to the line's slope. In a region 100 wide and
        // 40 high, dx = 25 gives x = left + 75 and y = top + 20 + 25 / 2.5 = top + 30, which is
        // three quarters along both axes.
        SetMember(p, var_y, top + b + Divide(dx, Divide(right - left, down - top)));
        return;
    }
    // The two axes are drawn independently, so the points spread over the whole rectangle.
    SetMember(p, var_x, Call(fn_random_range, self, other, {&left, &right}));
    SetMember(p, var_y, Call(fn_random_range, self, other, {&top, &down}));
}

// One particle of the type at (x, y), handed to the system.
void CreateAt(const RValue& system, const RValue& x, const RValue& y, const RValue& type, const RValue& list,
              CInstance* self, CInstance* other)
{
    // The constructor sets x and y to 0, so the position has to be written after it has run.
    const RValue made = NewParticle(type, self, other);
    Write(made, var_x, x);
    Write(made, var_y, y);
    Hand(system, made, list, self, other);
}

// The table file is included several times with its three macros defined differently. Here only
// the global rows produce an entry and the others expand to nothing; a new kind of row needs a
// definition at each include.
const ParticleGlobalBinding kBindings[] = {
#define QFL_SYSTEM_METHOD(name, position)
#define QFL_TYPE_SETTER(name, position, flag, ...)
#define QFL_GLOBAL(name, constructor) {#name, constructor},
#include "utilities/AdvancedParticleSystem_Tables.inc"
#undef QFL_SYSTEM_METHOD
#undef QFL_TYPE_SETTER
#undef QFL_GLOBAL
};

}  // namespace

// ---- The system object ----

RValue& advanced_part_system(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_advanced_part_system");
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_advanced_part_system), "advanced_part_system", s_systemStatics);
    if (!self)
        return result;  // called without new: reported, nothing to build
    // This include keeps only the system method rows. Each name must exist both as a function in
    // aps and as a var_ slot.
    if (FirstConstruction(s_systemStatics, var_enabledelta)) {
#define QFL_SYSTEM_METHOD(name, position) SetMember(s_systemStatics, var_##name, MethodValue(aps::name, nullptr));
#define QFL_TYPE_SETTER(name, position, flag, ...)
#define QFL_GLOBAL(name, constructor)
#include "utilities/AdvancedParticleSystem_Tables.inc"
#undef QFL_SYSTEM_METHOD
#undef QFL_TYPE_SETTER
#undef QFL_GLOBAL
    }
    ZRObjectBase* sys = Self(self);
    frame.Line(2);
    // Each system gets arrays of its own, so particles and emitters are not shared between
    // systems.
    SetMember(sys, var_particle_array, NewArray());
    SetMember(sys, var_emitters_array, NewArray());
    SetMember(sys, var_part_system_max_count, Real(1000));
    SetMember(sys, var_part_system_debug_mode, RValue::Bool(false));
    SetMember(sys, var_part_system_update_timer, Real(0));
    SetMember(sys, var_part_system_update_fps, Real(60));
    SetMember(sys, var_part_system_deltatime_is_enabled, RValue::Bool(false));
    // This is a global and not a member: constructing another system sets it back to 0 for all
    // systems, and BurstCount adds whatever it holds.
    SetGlobal(var_particle_system_deltatime, Real(0));
    SetMember(sys, var_minFPS, Real(10));
    SetMember(sys, var_scale, Real(1));
    // The built-in delta_time counts microseconds, so 16667 becomes 0.016667 seconds.
    SetMember(sys, var_dt, Divide(Builtin(var_delta_time, self), Real(1000000)));
    SetMember(sys, var_dtPrevious, MemberGet(sys, var_dt));
    SetMember(sys, var_dtRestored, RValue::Bool(false));
    return result;
}

namespace aps {

RValue& enabledelta(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_enabledelta@anon@2052@advanced_part_system@AdvancedParticleSystem");
    if (!self)
        return Done(result);
    // A call without an argument switches the mode on, and false switches it off. Bursts read the
    // member on each call, so a change counts from the next burst.
    SetMember(Self(self), var_part_system_deltatime_is_enabled, ArgOr(argc, args, 0, RValue::Bool(true)));
    return ReturnSelf(result, self);
}

RValue& set_max_count(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_set_max_count@anon@2257@advanced_part_system@AdvancedParticleSystem");
    if (!self)
        return Done(result);
    // Only stores the limit; the creation functions in this file do not consult it. Without an
    // argument it returns to the constructor's 1000.
    SetMember(Self(self), var_part_system_max_count, ArgOr(argc, args, 0, Real(1000)));
    return ReturnSelf(result, self);
}

RValue& set_update_fps(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_set_update_fps@anon@2469@advanced_part_system@AdvancedParticleSystem");
    if (!self)
        return Done(result);
    // Without an argument this returns to 60, the constructor's start value.
    SetMember(Self(self), var_part_system_update_fps, ArgOr(argc, args, 0, Real(60)));
    return ReturnSelf(result, self);
}

RValue& clear(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_clear@anon@2635@advanced_part_system@AdvancedParticleSystem");
    // The array is replaced and not emptied, so a reference taken earlier still holds the old
    // particles. Unlike the setters, this answers undefined and cannot be chained.
    if (self)
        SetMember(Self(self), var_particle_array, NewArray());
    return Done(result);
}

// ---- The type's setters ----

#define QFL_SYSTEM_METHOD(name, position)
// Each setter row becomes a complete function. The row's flag is the switch that StoreSettings
// sets to true, or null for none, and the names after it are the members filled from the arguments
// in that order.
#define QFL_TYPE_SETTER(name, position, flag, ...)                                                          \
    RValue& name(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)                      \
    {                                                                                                       \
        CScriptFrame frame("qfl_Script_" #name "@anon@" #position "@advanced_part_type@AdvancedParticleSystem"); \
        return StoreSettings(self, result, argc, args, flag, {__VA_ARGS__});                                \
    }
#define QFL_GLOBAL(name, constructor)
#include "utilities/AdvancedParticleSystem_Tables.inc"
#undef QFL_SYSTEM_METHOD
#undef QFL_TYPE_SETTER
#undef QFL_GLOBAL

// ---- wiggle ----

RValue& wiggle(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_wiggle@anon@19285@particle@AdvancedParticleSystem");
    const RValue& from = Arg(argc, args, 0);
    const RValue& to = Arg(argc, args, 1);
    const RValue& duration = Arg(argc, args, 2);
    const RValue& offset = Arg(argc, args, 3);
    // Half the span. From + w is the midpoint and the sine moves the result by at most w either
    // way: for 10 to 20, w is 5 and the result stays between 10 and 20.
    const RValue w = (to - from).MulReal(0.5);
    // The built-in current_time is in milliseconds; the factor turns it into seconds, so duration
    // is in seconds too.
    const RValue t = Builtin(var_current_time, self).MulReal(0.001);
    // The offset counts in whole periods, so 0.5 shifts the wave by half of one. With t = 1,
    // duration 2 and offset 0 the quotient is 0.5, the phase is pi and the result is the midpoint.
    const RValue phase = Divide(t + duration * offset, duration).MulReal(6.283185307179586);
    const RValue s = Call(fn_sin, self, nullptr, {&phase});
    result = from + w + s * w;
    return result;
}

}  // namespace aps

// ---- Particle types ----

RValue& advanced_part_type(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_advanced_part_type");
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_advanced_part_type), "advanced_part_type", s_typeStatics);
    if (!self)
        return result;
    // The same table again, now with only the type setter rows active; part_image stands for the
    // whole set in the test.
    if (FirstConstruction(s_typeStatics, var_part_image)) {
#define QFL_SYSTEM_METHOD(name, position)
#define QFL_TYPE_SETTER(name, position, flag, ...) SetMember(s_typeStatics, var_##name, MethodValue(aps::name, nullptr));
#define QFL_GLOBAL(name, constructor)
#include "utilities/AdvancedParticleSystem_Tables.inc"
#undef QFL_SYSTEM_METHOD
#undef QFL_TYPE_SETTER
#undef QFL_GLOBAL
    }
    frame.Line(2);
    // Members are written straight from the table, so a new setting with a start value needs only
    // a row there.
    for (const TypeMember& m : kTypeMembers)
        SetMember(Self(self), *m.slot, StartValue(m));
    return result;
}

// ---- Particles ----

RValue& particle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_particle");
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_particle), "particle", s_particleStatics);
    if (!self)
        return result;
    if (FirstConstruction(s_particleStatics, var_wiggle))
        SetMember(s_particleStatics, var_wiggle, MethodValue(aps::wiggle, nullptr));
    ZRObjectBase* p = Self(self);
    const RValue type = Arg(argc, args, 0);
    auto T = [&](const NameSlot& slot) { return Read(type, slot, self, other); };
    // Each call makes a fresh draw. A value needed twice must be kept, as is done for life and
    // size below.
    auto Range = [&](const NameSlot& low, const NameSlot& high) {
        const RValue a = T(low), b = T(high);
        return Call(fn_random_range, self, other, {&a, &b});
    };
    frame.Line(2);
    SetMember(p, var_emitter, RValue::Undefined());
    // The type itself is kept next to the copied settings. A setter called on the type later does
    // not change the values this particle has already copied or drawn.
    SetMember(p, var_part_type, type);
    SetMember(p, var_sprite, T(var_part_sprite));
    SetMember(p, var_subimg, T(var_part_subimg));
    if (Truth(T(var_part_subimg_random))) {
        const RValue sprite = MemberGet(p, var_sprite);
        // The upper bound of irandom is included, so the frame count is lowered by one: 8 frames
        // give 0 to 7. The draw replaces the subimage copied just before.
        const RValue last = Call(fn_sprite_get_number, self, other, {&sprite}).SubInt(1);
        SetMember(p, var_subimg, Call(fn_irandom, self, other, {&last}));
    }
    frame.Line(8);
    SetMember(p, var_life, Range(var_part_time_min, var_part_time_max));
    // Takes the value already drawn and not a second draw, so both start equal.
    SetMember(p, var_life_max, MemberGet(p, var_life));
    SetMember(p, var_x, Real(0));
    SetMember(p, var_y, Real(0));
    SetMember(p, var_x_previous, MemberGet(p, var_x));
    SetMember(p, var_y_previous, MemberGet(p, var_y));
    frame.Line(16);
    SetMember(p, var_direction, Range(var_part_direction_min, var_part_direction_max));
    SetMember(p, var_direction_increase, T(var_part_direction_increase));
    SetMember(p, var_direction_wiggle, T(var_part_direction_wiggle));
    {
        const RValue zero = Real(0), drawn = Range(var_part_speed_min, var_part_speed_max);
        // A range may reach below zero, but the speed may not start there: a draw of -1.5 becomes
        // 0.
        SetMember(p, var_speed, Call(fn_max, self, other, {&zero, &drawn}));
    }
    SetMember(p, var_speed_increase, T(var_part_speed_increase));
    SetMember(p, var_speed_wiggle, T(var_part_speed_wiggle));
    frame.Line(24);
    SetMember(p, var_gravity, Real(0));
    SetMember(p, var_gravity_direction, T(var_part_gravity_direction));
    SetMember(p, var_gravity_speed, T(var_part_gravity_speed));
    SetMember(p, var_point_gravity, Real(0));
    SetMember(p, var_point_gravity_x, T(var_part_point_gravity_x));
    SetMember(p, var_point_gravity_y, T(var_part_point_gravity_y));
    SetMember(p, var_point_gravity_speed, T(var_part_point_gravity_speed));
    frame.Line(33);
    {
        // One size for both axes, scaled apart.
        const RValue size = Range(var_part_size_min, var_part_size_max);
        // A drawn size of 2 with scales 1 and 0.5 gives 2 across and 1 down.
        SetMember(p, var_x_size, size * T(var_part_xscale));
        SetMember(p, var_y_size, size * T(var_part_yscale));
    }
    SetMember(p, var_size_increase, T(var_part_size_increase));
    SetMember(p, var_size_wiggle, T(var_part_size_wiggle));
    frame.Line(39);
    SetMember(p, var_angle, Range(var_part_angle_min, var_part_angle_max));
    SetMember(p, var_angle_increase, T(var_part_angle_increase));
    SetMember(p, var_angle_wiggle, T(var_part_angle_wiggle));
    SetMember(p, var_angle_relative, T(var_part_angle_relative));
    frame.Line(45);
    SetMember(p, var_color, T(var_part_color));
    SetMember(p, var_alpha, Real(1));
    SetMember(p, var_colors_enabled, T(var_colors_enabled));
    // The three colours exist on the particle only when this switch is on, so readers must test it
    // first. The first of them then replaces the plain colour as the start colour.
    if (Truth(MemberGet(p, var_colors_enabled))) {
        SetMember(p, var_color1, T(var_part_color_1));
        SetMember(p, var_color2, T(var_part_color_2));
        SetMember(p, var_color3, T(var_part_color_3));
        SetMember(p, var_color, MemberGet(p, var_color1));
    }
    SetMember(p, var_alpha_blend_enabled, T(var_alpha_blend_enabled));
    // The same pattern for alpha: without the switch alpha stays 1 and alpha1 to alpha3 are not
    // created here.
    if (Truth(MemberGet(p, var_alpha_blend_enabled))) {
        SetMember(p, var_alpha1, T(var_part_alpha_1));
        SetMember(p, var_alpha2, T(var_part_alpha_2));
        SetMember(p, var_alpha3, T(var_part_alpha_3));
        SetMember(p, var_alpha, MemberGet(p, var_alpha1));
    }
    frame.Line(60);
    SetMember(p, var_additiveblend, T(var_part_additiveblend));
    SetMember(p, var_death_part, T(var_part_death_type));
    SetMember(p, var_death_number, T(var_part_death_number));
    const RValue function = T(var_part_step_func);
    // Only a method value is accepted; the type's start value of -1 ends in the undefined branch.
    if (Truth(Call(fn_is_method, self, other, {&function}))) {
        const RValue me = SelfValue(self);
        // Binds the function anew to this particle, so that it runs with the particle as self and
        // not with whatever it was bound to on the type.
        SetMember(p, var_step_function, Call(fn_method, self, other, {&me, &function}));
    } else {
        SetMember(p, var_step_function, RValue::Undefined());
    }
    return result;
}

// ---- Emitters ----

RValue& advanced_part_emitter(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_advanced_part_emitter");
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_advanced_part_emitter), "advanced_part_emitter", s_emitterStatics);
    if (!self)
        return result;
    ZRObjectBase* e = Self(self);
    // Arguments follow this order: system, left, right, top, down, shape and distribution.
    const NameSlot* members[] = {&var_part_sys, &var_x_left, &var_x_right, &var_y_top,
                                 &var_y_down,   &var_emitter_shape, &var_emitter_distr};
    for (int i = 0; i < int(std::size(members)); ++i)
        SetMember(e, *members[i], Arg(argc, args, i));
    frame.Line(9);
    const RValue list = Read(MemberGet(e, var_part_sys), var_emitters_array, self, other);
    const RValue me = SelfValue(self);
    // The emitter enters itself in its system's list, so the system must be constructed first. The
    // list's reference also keeps the emitter alive when the caller drops its own.
    Call(fn_array_push, self, other, {&list, &me});
    return result;
}

RValue& advanced_part_emitter_region(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_advanced_part_emitter_region");
    // with over the emitter: a struct runs the block once; any other value
    // names no struct and the block runs on nothing.
    const RValue& emitter = Arg(argc, args, 0);
    if (emitter.Kind() == VALUE_OBJECT && emitter.obj) {
        ZRObjectBase* e = emitter.obj;
        // The arguments come as left, right, top, down but are written as left, top, right, down,
        // so the indices do not run in sequence. The new bounds apply from the next particle
        // placed, since PlaceInRegion reads them each time.
        SetMember(e, var_x_left, Arg(argc, args, 1));
        SetMember(e, var_y_top, Arg(argc, args, 3));
        SetMember(e, var_x_right, Arg(argc, args, 2));
        SetMember(e, var_y_down, Arg(argc, args, 4));
        SetMember(e, var_emitter_shape, Arg(argc, args, 5));
        SetMember(e, var_emitter_distr, Arg(argc, args, 6));
    }
    return Done(result);
}

RValue& advanced_part_emitter_burst(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_advanced_part_emitter_burst");
    const RValue system = Arg(argc, args, 0), emitter = Arg(argc, args, 1), type = Arg(argc, args, 2);
    const RValue number = Arg(argc, args, 3);
    // The key is optional. Several emitters burst from the same self without one share the default
    // timer, so separate rates need separate keys.
    const BurstTimer timer = BurstStart(Arg(argc, args, 4), str::AdvancedParticleSystem_emitterKey, number, self, other);
    frame.Line(9);
    // The count is settled before the loop starts, so nothing done while creating particles
    // changes it.
    const int32_t count = BurstCount(timer, system, number, self, other);
    const RValue list = NewArray();
    for (int32_t n = 0; n < count; ++n) {
        frame.Line(12);
        const RValue made = NewParticle(type, self, other);
        // Only a struct can be given an emitter and a position; the pointer test guards the writes
        // below.
        if (made.Kind() == VALUE_OBJECT && made.obj) {
            // with over the new particle: self is the particle.
            CInstance* p = reinterpret_cast<CInstance*>(made.obj);
            // Replaces the undefined left by the constructor. Particles created at a point keep
            // that undefined, which tells the two apart.
            SetMember(made.obj, var_emitter, emitter);
            PlaceInRegion(made.obj, emitter, p, self);
        }
        Hand(system, made, list, self, other);
    }
    frame.Line(40);
    // Runs even when no particle was due, so every burst ends with less than one interval in the
    // timer.
    BurstEnd(timer, self, other);
    result = list;
    return result;
}

// ---- Creation at a point ----

RValue& advanced_part_particles_create(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_advanced_part_particles_create");
    const RValue system = Arg(argc, args, 0), x = Arg(argc, args, 1), y = Arg(argc, args, 2), type = Arg(argc, args, 3);
    const RValue list = NewArray();
    // A plain count without a timer: the delta-time mode has no effect here, and a call on each
    // step makes this many particles on each step.
    const int32_t count = CreationCount(Arg(argc, args, 4));
    for (int32_t n = 0; n < count; ++n) {
        frame.Line(3);
        CreateAt(system, x, y, type, list, self, other);
    }
    result = list;
    return result;
}

RValue& advanced_part_particles_burst(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_advanced_part_particles_burst");
    const RValue system = Arg(argc, args, 0), x = Arg(argc, args, 1), y = Arg(argc, args, 2), type = Arg(argc, args, 3);
    const RValue number = Arg(argc, args, 4);
    // The same accounting as in the emitter's burst, with the key as argument 5 and a default of
    // its own.
    const BurstTimer timer =
        BurstStart(Arg(argc, args, 5), str::AdvancedParticleSystem_particlesKey, number, self, other);
    frame.Line(9);
    // In delta-time mode at 60 calls a second, a number of 30 adds about half an interval per
    // call, so roughly every second call makes one particle.
    const int32_t count = BurstCount(timer, system, number, self, other);
    const RValue list = NewArray();
    for (int32_t n = 0; n < count; ++n) {
        frame.Line(12);
        CreateAt(system, x, y, type, list, self, other);
    }
    frame.Line(20);
    BurstEnd(timer, self, other);
    result = list;
    return result;
}

// ---- The global script ----

RValue& AdvancedParticleSystem_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_AdvancedParticleSystem");
#define QFL_SYSTEM_METHOD(name, position)
#define QFL_TYPE_SETTER(name, position, flag, ...)
// Constructors are bound to no object, since New supplies the self; plain functions are bound to
// the self of this script.
#define QFL_GLOBAL(name, constructor) \
    SetGlobal(var_##name, MethodValue(name, (constructor) ? nullptr : Self(self), (constructor)));
#include "utilities/AdvancedParticleSystem_Tables.inc"
#undef QFL_SYSTEM_METHOD
#undef QFL_TYPE_SETTER
#undef QFL_GLOBAL
    return result;
}

int32_t AdvancedParticleSystem_BindingCount() { return int32_t(std::size(kBindings)); }

const ParticleGlobalBinding& AdvancedParticleSystem_Binding(int32_t index)
{
    // An index out of range answers row 0 and not an error, so a caller must stay below
    // AdvancedParticleSystem_BindingCount to get the row it asked for.
    return kBindings[index >= 0 && index < AdvancedParticleSystem_BindingCount() ? index : 0];
}

}  // namespace qfl
