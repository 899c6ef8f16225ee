// The particle library's step over 1,000 particles with gravity and the four
// wiggles (direction, speed, angle, size) on, through its compiled code
// (member slots, value arithmetic, the math built-ins through the function
// table, wiggle's frame), against a plain C++ loop doing the same arithmetic
// over a struct of doubles. Particles live for ever, so no call creates or
// deletes one; the clock advances 16 ms a step. Warm-up: the benchmark
// library's own.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "utilities/AdvancedParticleSystem.h"

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Win32/QuillforgeM_Functions.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace qfl;

// Runs one particle step through the compiled game functions and through a hand-written loop, so
// that their times can be compared. Clock feeds the compiled side a simulated time from s_timeMs,
// which only its benchmark advances. SetUpGame runs before MakeSystem, whose constructors and
// member slots rely on the registered built-ins and bound names. The plain loop touches none of
// this state and keeps its own clock.
double s_timeMs = 0;

// Returns false for an index it does not handle. Only current_time moves between steps; the other
// two are constants.
bool Clock(CInstance*, int32_t index, int32_t, RValue* out)
{
    if (index == var_current_time.id)
        out->FromReal(s_timeMs);
    else if (index == var_fps.id)
        out->FromReal(60);
    else if (index == var_delta_time.id)
        out->FromReal(16666);
    else
        return false;
    return true;
}

void SetUpGame()
{
    // The benchmark library may enter a benchmark function several times while choosing its
    // iteration count, so setup is limited to once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    InitQFLFunctions();
    Camera_RegisterBuiltins();
    RValue global;
    Value_MakeStruct(&global);
    GC_SetGlobalObject(global.obj);
    global.MakeUnset();
    // Static, like services below, because its address is handed to the runtime and the benchmark
    // runs after this function has returned.
    static CompiledLinkRecord record{};
    CompiledLink_Init(&record);
    Form_BindNames(&record);
    static const GameServices services = {Clock, nullptr, Variable_GetOnValueOrId};
    SetServices(&services);
}

// Looks the method up on the object and calls it with that object as self. The args vector owns
// the values and must not grow once pointers into it are taken.
RValue CallOn(const RValue& object, const NameSlot& method, std::vector<RValue> args)
{
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    Function_CallValue(reinterpret_cast<CInstance*>(object.obj), nullptr, result, int(pointers.size()),
                       MemberGet(object.obj, method), pointers.data());
    return result;
}

RValue MakeSystem()
{
    const RValue system = New(MethodValue(advanced_part_system, nullptr, true), nullptr, nullptr, {});
    const RValue type = New(MethodValue(advanced_part_type, nullptr, true), nullptr, nullptr, {});
    const RValue R0 = RValue::Real(0);
    CallOn(type, var_part_life, {RValue::Real(1e12), RValue::Real(1e12)});
    CallOn(type, var_part_speed, {RValue::Real(1), RValue::Real(3), R0, RValue::Real(0.5)});
    CallOn(type, var_part_direction, {R0, RValue::Real(360), R0, RValue::Real(4)});
    CallOn(type, var_part_orientation, {R0, RValue::Real(360), R0, RValue::Real(3), RValue::Bool(false)});
    CallOn(type, var_part_size, {RValue::Real(1), RValue::Real(2), R0, RValue::Real(0.1)});
    CallOn(type, var_part_gravity, {RValue::Real(0.05), RValue::Real(270)});
    const RValue constructor = MethodValue(particle, nullptr, true);
    // Particles are constructed from the one configured type and pushed onto the system's array
    // directly, without an emitter.
    const RValue list = MemberGet(system.obj, var_particle_array);
    for (int i = 0; i < 1000; ++i) {
        const RValue p = New(constructor, nullptr, nullptr, {&type});
        Call(fn_array_push, nullptr, nullptr, {&list, &p});
    }
    return system;
}

void BM_Step1000_Compiled(benchmark::State& state)
{
    SetUpGame();
    const RValue system = MakeSystem();
    // Fetched once, so the member lookup stays out of the timed loop.
    const RValue step = MemberGet(system.obj, var_step);
    RValue result;
    for (auto _ : state) {
        s_timeMs += 16;
        Function_CallValue(reinterpret_cast<CInstance*>(system.obj), nullptr, result, 0, step, nullptr);
    }
}
BENCHMARK(BM_Step1000_Compiled)->Unit(benchmark::kMicrosecond);

struct Plain {
    double x, y, xp, yp, direction, speed, gravity, gravityDirection, gravitySpeed, life, angle, xSize, ySize;
    double directionWiggle, speedWiggle, angleWiggle, sizeWiggle;
};

double Dcos(double d) { return std::cos(d * M_PI / 180); }
double Dsin(double d) { return std::sin(d * M_PI / 180); }
// A sine between from and to with a period of duration seconds; offset shifts it by whole turns.
// For -4 to 4 over 0.2 s at 16 ms, the phase is 0.08 turns and the result about 1.9.
double Wiggle(double from, double to, double duration, double offset, double nowMs)
{
    const double w = (to - from) * 0.5, t = nowMs * 0.001;
    return from + w + std::sin(((t + duration * offset) / duration) * 6.283185307179586) * w;
}

void BM_Step1000_Plain(benchmark::State& state)
{
    std::vector<Plain> ps(1000);
    // Speed 2 and size 1.5 are the midpoints of the ranges given to the compiled type.
    for (size_t i = 0; i < ps.size(); ++i)
        ps[i] = {0, 0, 0, 0, double(i % 360), 2, 0, 270, 0.05, 1e12, double(i % 360), 1.5, 1.5, 4, 0.5, 3, 0.1};
    double nowMs = 0;
    for (auto _ : state) {
        nowMs += 16;
        benchmark::DoNotOptimize(nowMs);
        const double t = 1;
        // Walks from index 999 down to 0; the test compares before decrementing, so the unsigned
        // index never wraps inside the body.
        for (size_t i = ps.size(); i-- > 0;) {
            Plain& p = ps[i];
            double dx = Dcos(p.direction) * p.speed * t, dy = -Dsin(p.direction) * p.speed * t;
            // Raised before use, so the first step already moves by 0.05. At 270 degrees Dsin is
            // -1, and the negation below makes gravity increase y.
            p.gravity += p.gravitySpeed * t;
            dx += Dcos(p.gravityDirection) * p.gravity * t;
            dy += -Dsin(p.gravityDirection) * p.gravity * t;
            p.xp = p.x;
            p.yp = p.y;
            p.x += dx;
            p.y += dy;
            // Life serves as the wiggle offset. At 1e12 a double still holds whole numbers
            // exactly, so each step shifts the phase by one full turn.
            p.life -= t;
            p.direction += Wiggle(-p.directionWiggle, p.directionWiggle, 0.2 * t, p.life, nowMs);
            // A particle whose speed falls to zero or below gets no further speed wiggle and keeps
            // that speed.
            if (p.speed > 0)
                p.speed += Wiggle(-p.speedWiggle, p.speedWiggle, 0.2 * t, p.life, nowMs);
            p.angle += Wiggle(-p.angleWiggle, p.angleWiggle, 0.2 * t, p.life, nowMs);
            p.xSize += Wiggle(-p.sizeWiggle, p.sizeWiggle, 0.2 * t, p.life, nowMs);
            p.ySize += Wiggle(-p.sizeWiggle, p.sizeWiggle, 0.2 * t, p.life, nowMs);
        }
        benchmark::DoNotOptimize(ps.data());
    }
}
BENCHMARK(BM_Step1000_Plain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
