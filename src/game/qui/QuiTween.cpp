// QuiTween: the tween and the thirty easing curves of Ease.
//
// Each curve is written once, as a template over its number type: a real
// argument (every call a tween makes) runs on doubles, anything else on
// values, so that arithmetic on another kind reports the runtime's own type
// error at the step where the script would meet it. Both forms evaluate the
// same operations in the same order, and this build keeps -ffp-contract=off,
// so no product and sum are fused: the doubles match the script's bit for
// bit.
#include "qui/QuiTween.h"

#include "qui/Qui_Internal.h"

#include "Files/Code/Code_Object.h"

#include <cmath>

namespace qfl {

using namespace qui;

namespace {

ZRObjectBase* s_statics = nullptr;

constexpr double kPi = 3.141592653589793;
constexpr double kW3 = 2.0943951023931953;    // 2 pi / 3
constexpr double kW45 = 1.3962634015954636;   // 2 pi / 4.5

// ---- Doubles ----
bool Eq(double a, double b) { return Real_Compare(a, b, Epsilon()) == 0; }
bool Lt(double a, double b) { return Real_Compare(a, b, Epsilon()) == -1; }
double Power(double x, double n) { return std::pow(x, n); }
double Sin(double x) { return __builtin_sin(x); }
double Cos(double x) { return __builtin_cos(x); }
double Sqrt(double x)
{
    // The built-in's own answer near 0; below -epsilon it reports, and the
    // curve goes on with NaN where the script would hold no number.
    if (x >= -Epsilon())
        return std::sqrt(x > 0 ? x : 0.0);
    const RValue v = Real(x);
    const RValue r = Call(fn_sqrt, nullptr, nullptr, {&v});
    return r.kind == VALUE_REAL ? r.real : std::nan("");
}

// ---- Values ----
struct Val {
    RValue v;
    Val(double d) : v(RValue::Real(d)) {}
    explicit Val(const RValue& r) : v(r) {}
};
Val operator+(const Val& a, const Val& b) { return Val(a.v + b.v); }
Val operator-(const Val& a, const Val& b) { return Val(a.v - b.v); }
Val operator*(const Val& a, const Val& b) { return Val(a.v * b.v); }
Val operator/(const Val& a, const Val& b) { return Val(Divide(a.v, b.v)); }
Val operator-(const Val& a)
{
    if (a.v.kind == VALUE_REAL)
        return Val(-a.v.real);
    return Val(a.v * Real(-1));
}
bool Lt(const Val& a, const Val& b) { return Less(a.v, b.v); }
bool Eq(const Val& a, double b) { return Equal(a.v, Real(b)); }
bool Lt(const Val& a, double b) { return Less(a.v, Real(b)); }
Val Power(const Val& x, const Val& n)
{
    if ((x.v.kind | n.v.kind) == VALUE_REAL)
        return Val(std::pow(x.v.real, n.v.real));
    return Val(Call(fn_power, nullptr, nullptr, {&x.v, &n.v}));
}
Val Sin(const Val& x) { return x.v.kind == VALUE_REAL ? Val(Sin(x.v.real)) : Val(Call(fn_sin, nullptr, nullptr, {&x.v})); }
Val Cos(const Val& x) { return x.v.kind == VALUE_REAL ? Val(Cos(x.v.real)) : Val(Call(fn_cos, nullptr, nullptr, {&x.v})); }
Val Sqrt(const Val& x)
{
    if (x.v.kind == VALUE_REAL && x.v.real >= -Epsilon())
        return Val(Sqrt(x.v.real));
    return Val(Call(fn_sqrt, nullptr, nullptr, {&x.v}));
}
// OutBounce of the struct the calling curve is bound to, read on every call.
Val Bounce(CInstance* self, const Val& x) { return Val(CallMember(SelfValue(self), var_OutBounce, self, {&x.v})); }

// While that member still holds the struct's own OutBounce, the bounces call
// its formula directly: on a real it cannot fail, so skipping the call (and
// its frame) changes no result.
template <typename T>
T Curve_OutBounce(CInstance*, T t);
bool NativeBounce(CInstance* self)
{
    const RValue member = MemberGet(Self(self), var_OutBounce);
    return member.Kind() == VALUE_OBJECT && member.obj && member.obj->IsMethod() &&
           static_cast<CScriptRef*>(member.obj)->compiledFunction == ease::OutBounce;
}
double Bounce(CInstance*, double x) { return Curve_OutBounce<double>(nullptr, x); }

#define QFL_EASE_FRAME(position) "qfl_Script_anon@" #position "@___struct___62@_quiInitEaseFunctions@QuiTween"

#define QFL_EASE(member, position, body)                                                     \
    template <typename T>                                                                     \
    T Curve_##member(CInstance*, T t)                                                         \
    {                                                                                         \
        body                                                                                  \
    }
#define QFL_EASE_MEMBER(member, position, body) \
    template <typename T>                         \
    T Curve_##member(CInstance* self, T t)        \
    {                                             \
        body                                      \
    }
#include "qui/QuiTween_Curves.inc"
#undef QFL_EASE
#undef QFL_EASE_MEMBER

}  // namespace

namespace ease {

#define QFL_EASE(member, position, body)                                                      \
    RValue& member(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)       \
    {                                                                                          \
        CScriptFrame frame(QFL_EASE_FRAME(position));                                          \
        const RValue& t = Arg(argc, args, 0);                                                  \
        if (t.kind == VALUE_REAL)                                                              \
            return ReturnReal(result, Curve_##member<double>(self, t.real));                   \
        result = Curve_##member<Val>(self, Val(t)).v;                                          \
        return result;                                                                         \
    }
// A replaced OutBounce may hand back any value: then on values.
#define QFL_EASE_MEMBER(member, position, body)                                          \
    RValue& member(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)  \
    {                                                                                     \
        CScriptFrame frame(QFL_EASE_FRAME(position));                                     \
        const RValue& t = Arg(argc, args, 0);                                             \
        if (t.kind == VALUE_REAL && NativeBounce(self))                                   \
            return ReturnReal(result, Curve_##member<double>(self, t.real));              \
        result = Curve_##member<Val>(self, Val(t)).v;                                     \
        return result;                                                                    \
    }
#include "qui/QuiTween_Curves.inc"
#undef QFL_EASE
#undef QFL_EASE_MEMBER

}  // namespace ease

RValue& QuiTween_struct62(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script____struct___62@_quiInitEaseFunctions@QuiTween");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___62", statics);
#define QFL_EASE(member, position, body) SetM(self, var_##member, MethodValue(ease::member, Self(self)));
#define QFL_EASE_MEMBER(member, position, body) QFL_EASE(member, position, body)
#include "qui/QuiTween_Curves.inc"
#undef QFL_EASE
#undef QFL_EASE_MEMBER
    return result;
}

RValue& _quiInitEaseFunctions(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script__quiInitEaseFunctions");
    SetGlobal(var_Ease, StructLiteral(var____struct___62, QuiTween_struct62, self, other, {}));
    return Done(result);
}

RValue& QuiTween(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiTween");
    if (ConstructorEnter(self, "QuiTween", s_statics))
        SetMember(s_statics, var_update, MethodValue(quitween::update, nullptr));
    frame.Line(2);
    const RValue &target = Arg(argc, args, 0), &property = Arg(argc, args, 1);
    SetM(self, var_target, target);
    SetM(self, var_property, property);
    SetM(self, var_start_value, Call(fn_variable_struct_get, self, other, {&target, &property}));
    SetM(self, var_end_value, Arg(argc, args, 2));
    const RValue least = Real(0.01);
    SetM(self, var_duration, Call(fn_max, self, other, {&least, &Arg(argc, args, 3)}));
    SetM(self, var_easing_func, Arg(argc, args, 4));
    SetM(self, var_elapsed_time, Real(0));
    SetM(self, var_is_finished, RValue::Bool(false));
    return result;
}

namespace quitween {

RValue& update(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_update@anon@813@QuiTween@QuiTween");
    SetM(self, var_elapsed_time, M(self, var_elapsed_time) + Arg(argc, args, 0));
    frame.Line(2);
    const RValue ratio = Divide(M(self, var_elapsed_time), M(self, var_duration));
    const RValue zero = Real(0), one = Real(1);
    const RValue t = Call(fn_clamp, self, other, {&ratio, &zero, &one});
    frame.Line(3);
    const RValue e = CallMember(SelfValue(self), var_easing_func, self, {&t});
    const RValue start = M(self, var_start_value), end = M(self, var_end_value);
    const RValue v = Call(fn_lerp, self, other, {&start, &end, &e});
    const RValue target = M(self, var_target), property = M(self, var_property);
    Call(fn_variable_struct_set, self, other, {&target, &property, &v});
    frame.Line(6);
    if (GreaterEqual(t, one)) {
        // The curve's last bits aside, the member ends on the end value.
        Call(fn_variable_struct_set, self, other, {&target, &property, &end});
        SetM(self, var_is_finished, RValue::Bool(true));
        result = RValue::Bool(false);
        return result;
    }
    result = RValue::Bool(true);
    return result;
}

}  // namespace quitween

RValue& QuiTween_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiTween");
    SetGlobal(var_QuiTween, MethodValue(QuiTween, nullptr, true));
    SetGlobal(var__quiInitEaseFunctions, MethodValue(_quiInitEaseFunctions, nullptr));
    return result;
}

}  // namespace qfl
