// The particle library on the loaded game: systems and their settings,
// types, particles and wiggle, the step, emitters and bursts, the draw on a
// recording draw layer, the global script and the functions' frames. The
// clock (current_time, delta_time, fps) is the fixture's fake; random draws
// come from a fixed seed.
#include "LoadedGame.h"

#include "utilities/AdvancedParticleSystem.h"

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_StackTrace.h"

#include <cmath>
#include <set>

namespace gametest {
namespace {

using namespace qfl;

using Swap = BuiltinSwap;

// The recording draw layer.
struct DrawFake {
    // One string for each draw call in call order, the short name followed by the arguments, so a
    // test can compare a whole sequence at once.
    std::vector<std::string> calls;
    // The state Record changes and the two getters return, which lets a test see that code puts
    // back what it found.
    double colour = 16777215, alpha = 1;
};
DrawFake& Draw()
{
    // The replacements are plain functions with nowhere to carry a pointer, so they reach the
    // recorder through this static. SetUp resets it.
    static DrawFake fake;
    return fake;
}
std::string Num(const RValue& v)
{
    char text[32];
    // Six significant digits: 0.75 prints as 0.75, but 16777215 becomes 1.67772e+07. Expected
    // strings should keep to short numbers or compare just the beginning.
    std::snprintf(text, sizeof text, "%g", v.AsReal());
    return text;
}
template <int Which>
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The template argument indexes this list, so its order has to match the Record numbers in
    // SetUp.
    static const char* const names[] = {"sprite", "ext", "rect", "line", "colour", "alpha", "blend"};
    std::string call = names[Which];
    for (int i = 0; i < argc; ++i)
        call += " " + Num(args[i]);
    // The alpha noted here is the one in force before this call, which shows whether the colour
    // was changed before or after the alpha.
    if (Which == 4)
        call += " (alpha " + Num(RValue::Real(Draw().alpha)) + ")", Draw().colour = args[0].AsReal();
    if (Which == 5)
        Draw().alpha = args[0].AsReal();
    Draw().calls.push_back(call);
    result = RValue::Undefined();
}
void GetColour(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(Draw().colour); }
void GetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(Draw().alpha); }
// Gives every sprite four frames, the number behind the random frames 0 to 3 and the stretched
// animation that ends at 4.
void FourFrames(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(4); }

// What step functions saw: the self of each call.
std::vector<ZRObjectBase*>& StepSelves()
{
    // Kept for comparing identity, not for reading the objects.
    static std::vector<ZRObjectBase*> selves;
    return selves;
}
// Has the signature of a script function, unlike the draw replacements above, so MethodValue can
// wrap it as a particle's step function.
RValue& RecordStep(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    StepSelves().push_back(reinterpret_cast<ZRObjectBase*>(self));
    result = RValue::Undefined();
    return result;
}

// Starts a test with an empty recorder, replaced draw functions, a fixed seed and a fresh caller
// struct. On calls a method with the object as self, From calls a library function with the caller
// struct as self, and G reads a member, so most tests build a system and a type, create particles,
// step and read back.
class Particles : public LoadedGame {
protected:
    void SetUp() override
    {
        // Comes first, because the structs and built-in calls below need the loaded game.
        LoadedGame::SetUp();
        Draw() = DrawFake{};
        StepSelves().clear();
        swap.Replace("draw_sprite", Record<0>);
        swap.Replace("draw_sprite_ext", Record<1>);
        swap.Replace("draw_rectangle", Record<2>);
        swap.Replace("draw_line", Record<3>);
        swap.Replace("draw_set_colour", Record<4>);
        swap.Replace("draw_set_alpha", Record<5>);
        swap.Replace("gpu_set_blendmode", Record<6>);
        swap.Replace("draw_get_color", GetColour);
        swap.Replace("draw_get_alpha", GetAlpha);
        swap.Replace("sprite_get_number", FourFrames);
        CallBuiltin("random_set_seed", {R(85)});
        // The bursts keep their timers in the calling struct, so a new one means no timer is
        // carried over from another test.
        caller = Struct();
    }
    static RValue Struct()
    {
        RValue v;
        F_NewQFLObject(v, nullptr, nullptr, 0, nullptr);
        return v;
    }
    // Besides making a system this sets the shared frame time to 0, so tests that write that
    // global do so after the call.
    static RValue System() { return New(Global(var_advanced_part_system), nullptr, nullptr, {}); }
    static RValue Type() { return New(Global(var_advanced_part_type), nullptr, nullptr, {}); }
    // obj.method(args), as a script calls it.
    static RValue On(const RValue& obj, const NameSlot& method, std::vector<RValue> args = {})
    {
        // The arguments arrive by value, so the pointers refer to this call's own copies. They are
        // collected once the list is complete, as growing it could move the elements.
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue::Undefined();
        // The methods are not bound to an object, so the object is passed as self as well as being
        // searched for the method.
        Function_CallValue(reinterpret_cast<CInstance*>(obj.obj), nullptr, result, int(pointers.size()),
                           MemberGet(obj.obj, method), pointers.data());
        return result;
    }
    static RValue G(const RValue& obj, const NameSlot& slot) { return MemberGet(obj.obj, slot); }
    // Tells a member that does not exist from one that exists and holds undefined.
    static bool Has(const RValue& obj, const char* name)
    {
        return CallBuiltin("variable_struct_exists", {obj, S(name)}).AsBool();
    }
    static double Length(const RValue& array) { return CallBuiltin("array_length", {array}).AsReal(); }
    static RValue At(const RValue& array, int i) { return CallBuiltin("array_get", {array, R(i)}); }
    // A library function with the caller struct as self.
    RValue From(Script f, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue::Undefined();
        // Calls the C++ function directly, without looking up its global name.
        f(reinterpret_cast<CInstance*>(caller.obj), nullptr, result, int(pointers.size()), pointers.data());
        return result;
    }
    static RValue Emitter(std::vector<RValue> args)
    {
        std::vector<const RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue::Undefined();
        F_NewQFLObject(result, nullptr, nullptr, 0, nullptr);
        // The constructor leads the list and its arguments follow: system, left, right, top,
        // bottom, shape, distribution.
        std::vector<RValue> list{Global(var_advanced_part_emitter)};
        list.insert(list.end(), args.begin(), args.end());
        F_NewQFLObject(result, nullptr, nullptr, int(list.size()), list.data());
        return result;
    }
    // Returns the array of the particles just made; the system's own list receives them too.
    RValue Create(const RValue& sys, double x, double y, const RValue& type, double n)
    {
        return From(advanced_part_particles_create, {sys, R(x), R(y), type, R(n)});
    }
    Swap swap;
    RValue caller;
};

// ---- System and types ----

TEST_F(Particles, SystemSettingsChainAndRestoreTheirDefaults)
{
    const RValue sys = System();
    EXPECT_EQ(G(sys, var_part_system_max_count).AsReal(), 1000);
    EXPECT_EQ(G(sys, var_part_system_update_fps).AsReal(), 60);
    EXPECT_FALSE(G(sys, var_part_system_deltatime_is_enabled).AsBool());
    EXPECT_FALSE(G(sys, var_part_system_debug_mode).AsBool());
    EXPECT_EQ(G(sys, var_minFPS).AsReal(), 10);
    // A fixed six-digit value, not 1/60, so the comparison uses the same digits.
    EXPECT_DOUBLE_EQ(G(sys, var_dt).AsReal(), 0.016666);
    EXPECT_DOUBLE_EQ(G(sys, var_dtPrevious).AsReal(), 0.016666);

    // Without an argument this switches delta time on, although a new system starts with it off.
    RValue chained = On(sys, var_enabledelta);
    chained = On(chained, var_set_max_count, {R(500)});
    chained = On(chained, var_set_update_fps, {R(30)});
    EXPECT_EQ(chained.obj, sys.obj);
    EXPECT_TRUE(G(sys, var_part_system_deltatime_is_enabled).AsBool());
    EXPECT_EQ(G(sys, var_part_system_max_count).AsReal(), 500);
    EXPECT_EQ(G(sys, var_part_system_update_fps).AsReal(), 30);
    On(sys, var_enabledelta, {RValue::Bool(false)});
    EXPECT_FALSE(G(sys, var_part_system_deltatime_is_enabled).AsBool());
    // An undefined argument counts as a missing one. For the switch the default is true, so it
    // goes on again rather than back to the constructor's false.
    On(sys, var_enabledelta, {U()});
    On(sys, var_set_max_count);
    On(sys, var_set_update_fps, {U()});
    EXPECT_TRUE(G(sys, var_part_system_deltatime_is_enabled).AsBool());
    EXPECT_EQ(G(sys, var_part_system_max_count).AsReal(), 1000);
    EXPECT_EQ(G(sys, var_part_system_update_fps).AsReal(), 60);

    // clear: undefined, a new particle list, the rest kept.
    const RValue type = Type();
    Create(sys, 0, 0, type, 2);
    Emitter({sys, R(0), R(1), R(0), R(1), R(0), R(0)});
    // These two values differ from the ones a new system has, so a clear that reset them would
    // show.
    Member(sys.obj, var_part_system_update_timer) = R(3);
    Member(sys.obj, var_dt) = R(0.25);
    // Holds the array from before the clear; the same pointer afterwards proves that it was kept
    // and not rebuilt.
    const RValue emitters = G(sys, var_emitters_array);
    EXPECT_EQ(On(sys, var_clear).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Length(G(sys, var_particle_array)), 0);
    EXPECT_EQ(G(sys, var_emitters_array).arr, emitters.arr);
    EXPECT_EQ(Length(emitters), 1);
    EXPECT_EQ(G(sys, var_part_system_update_timer).AsReal(), 3);
    EXPECT_EQ(G(sys, var_dt).AsReal(), 0.25);

    // A second system resets the shared frame time while the first runs.
    On(sys, var_step);
    // Delta time is still on from above, so this step publishes its frame time. Making another
    // system is then enough to set it to 0.
    EXPECT_DOUBLE_EQ(Global(var_particle_system_deltatime).AsReal(), 0.016666);
    System();
    EXPECT_EQ(Global(var_particle_system_deltatime).AsReal(), 0);
    // The methods are the constructor's statics, shared and unbound.
    const RValue other = System();
    // FindSlot looks at the object's own members and finds nothing, while G also reaches the
    // constructor's statics and gets one shared function for both systems.
    EXPECT_FALSE(other.obj->FindSlot(var_step.id));
    EXPECT_EQ(G(other, var_step).obj, G(sys, var_step).obj);
}

TEST_F(Particles, TypeStartsWithItsDefaultsAndEverySetterStoresByPosition)
{
    const RValue type = Type();
    EXPECT_EQ(G(type, var_part_sprite).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(G(type, var_part_time_min).AsReal(), 60);
    EXPECT_EQ(G(type, var_part_time_max).AsReal(), 120);
    EXPECT_EQ(G(type, var_part_size_min).AsReal(), 1);
    EXPECT_EQ(G(type, var_part_size_max).AsReal(), 1);
    // With both speed limits at 0, particles of an unchanged type stand still.
    EXPECT_EQ(G(type, var_part_speed_max).AsReal(), 0);
    EXPECT_EQ(G(type, var_part_step_number).AsReal(), 0);
    EXPECT_EQ(G(type, var_part_death_type).Kind(), VALUE_UNDEFINED);
    // The stop starts with the number 16777215, but a particle does not take it over until
    // part_alpha3 has been called: until then its alpha is 1.
    EXPECT_EQ(G(type, var_part_alpha_1).AsReal(), 16777215);
    // A type marks "no step function" with -1, while its particles hold undefined.
    EXPECT_EQ(G(type, var_part_step_func).AsReal(), -1);

    // For each setter, the flag it switches on, if it has one, and the members in the order of its
    // arguments.
    const struct {
        const NameSlot* setter;
        const NameSlot* flag;
        std::vector<const NameSlot*> members;
    } setters[] = {
        {&var_part_image, nullptr,
         {&var_part_sprite, &var_part_subimg, &var_part_color, &var_part_animate, &var_part_stretch,
          &var_part_subimg_random}},
        {&var_part_color3, &var_colors_enabled, {&var_part_color_1, &var_part_color_2, &var_part_color_3}},
        {&var_part_alpha3, &var_alpha_blend_enabled, {&var_part_alpha_1, &var_part_alpha_2, &var_part_alpha_3}},
        {&var_part_blend, nullptr, {&var_part_additiveblend}},
        {&var_part_size, nullptr, {&var_part_size_min, &var_part_size_max, &var_part_size_increase, &var_part_size_wiggle}},
        {&var_part_scale, nullptr, {&var_part_xscale, &var_part_yscale}},
        {&var_part_orientation, nullptr,
         {&var_part_angle_min, &var_part_angle_max, &var_part_angle_increase, &var_part_angle_wiggle,
          &var_part_angle_relative}},
        {&var_part_life, nullptr, {&var_part_time_min, &var_part_time_max}},
        {&var_part_gravity, nullptr, {&var_part_gravity_speed, &var_part_gravity_direction}},
        {&var_part_point_gravity, nullptr,
         {&var_part_point_gravity_speed, &var_part_point_gravity_x, &var_part_point_gravity_y}},
        {&var_part_speed, nullptr,
         {&var_part_speed_min, &var_part_speed_max, &var_part_speed_increase, &var_part_speed_wiggle}},
        {&var_part_direction, nullptr,
         {&var_part_direction_min, &var_part_direction_max, &var_part_direction_increase,
          &var_part_direction_wiggle}},
        {&var_part_step, nullptr, {&var_part_step_number, &var_part_step_type}},
        {&var_part_death, nullptr, {&var_part_death_number, &var_part_death_type}},
        {&var_part_step_function, nullptr, {&var_part_step_func}},
    };
    for (const auto& s : setters) {
        const RValue t = Type();
        std::vector<RValue> args;
        // The arguments count up from 2, so two swapped members are noticed, and no argument
        // equals a default of 0 or 1.
        for (size_t k = 0; k < s.members.size(); ++k)
            args.push_back(R(double(k) + 2));
        EXPECT_EQ(On(t, *s.setter, args).obj, t.obj) << s.setter->name;
        for (size_t k = 0; k < s.members.size(); ++k) {
            EXPECT_EQ(G(t, *s.members[k]).AsReal(), double(k) + 2) << s.setter->name << " " << s.members[k]->name;
        }
        if (s.flag) {
            EXPECT_EQ(G(t, *s.flag).Kind(), VALUE_BOOL);
        }
        // Missing arguments store undefined; a flag is set all the same.
        const RValue bare = Type();
        On(bare, *s.setter);
        for (const NameSlot* m : s.members) {
            EXPECT_EQ(G(bare, *m).Kind(), VALUE_UNDEFINED) << s.setter->name << " " << m->name;
        }
        if (s.flag) {
            EXPECT_TRUE(G(bare, *s.flag).AsBool()) << s.setter->name;
        }
    }
    // part_life(10) leaves the maximum undefined; a chain sets both groups.
    On(type, var_part_life, {R(10)});
    EXPECT_EQ(G(type, var_part_time_min).AsReal(), 10);
    EXPECT_EQ(G(type, var_part_time_max).Kind(), VALUE_UNDEFINED);
    // The second setter is called on what the first returned, so both groups must end up in the
    // same type.
    const RValue chained = On(On(Type(), var_part_size, {R(1), R(2), R(0), R(0)}), var_part_life, {R(30), R(40)});
    EXPECT_EQ(G(chained, var_part_size_max).AsReal(), 2);
    EXPECT_EQ(G(chained, var_part_time_max).AsReal(), 40);
}

// ---- Particles ----

TEST_F(Particles, ParticlesDrawTheirStartFromTheType)
{
    const RValue sys = System();
    const RValue type = Type();
    // The whole range is below 0, so whatever is drawn has to be raised to 0.
    On(type, var_part_speed, {R(-5), R(-1), R(0), R(0)});
    On(type, var_part_size, {R(2), R(2), R(0), R(0)});
    On(type, var_part_scale, {R(3), R(0.5)});
    RValue p = At(Create(sys, 7, 8, type, 1), 0);
    EXPECT_EQ(G(p, var_speed).AsReal(), 0);
    // The drawn size is multiplied by the type's scale on each axis: 2 by 3 gives 6, and 2 by 0.5
    // gives 1.
    EXPECT_EQ(G(p, var_x_size).AsReal(), 6);
    EXPECT_EQ(G(p, var_y_size).AsReal(), 1);
    EXPECT_EQ(G(p, var_x).AsReal(), 7);
    // The previous position is not filled in at creation; the first step copies the old place into
    // it.
    EXPECT_EQ(G(p, var_x_previous).AsReal(), 0);
    EXPECT_EQ(G(p, var_y_previous).AsReal(), 0);
    EXPECT_EQ(G(p, var_emitter).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(G(p, var_part_type).obj, type.obj);
    EXPECT_EQ(G(p, var_alpha).AsReal(), 1);
    EXPECT_EQ(G(p, var_color).AsReal(), 16777215);
    // The stops exist on the particle only when the type has colours or alpha blending enabled.
    EXPECT_FALSE(Has(p, "color1"));
    EXPECT_FALSE(Has(p, "alpha1"));
    EXPECT_EQ(G(p, var_step_function).Kind(), VALUE_UNDEFINED);

    // Colour and alpha stops are copied and start the particle.
    On(type, var_part_color3, {R(10), R(20), R(30)});
    On(type, var_part_alpha3, {R(0.5), R(1), R(0)});
    p = At(Create(sys, 0, 0, type, 1), 0);
    EXPECT_EQ(G(p, var_color).AsReal(), 10);
    EXPECT_EQ(G(p, var_color3).AsReal(), 30);
    EXPECT_EQ(G(p, var_alpha).AsReal(), 0.5);
    EXPECT_EQ(G(p, var_alpha2).AsReal(), 1);

    // A random frame of a 4-frame sprite.
    On(type, var_part_image, {R(3), R(0), R(16777215), RValue::Bool(false), RValue::Bool(false), RValue::Bool(true)});
    std::set<double> frames;
    // With four equally likely frames, one of them is absent from 60 draws about three times in a
    // hundred million, and the seed makes the result repeatable.
    const RValue many = Create(sys, 0, 0, type, 60);
    for (int i = 0; i < 60; ++i)
        frames.insert(G(At(many, i), var_subimg).AsReal());
    EXPECT_EQ(frames, (std::set<double>{0, 1, 2, 3}));

    // A script function as step function is bound to the particle; the
    // update calls it with the particle as self.
    On(type, var_part_step_function, {Global(var_initDebug)});
    // This function serves merely to show the binding: the clear below removes the particle before
    // a step could call it.
    p = At(Create(sys, 0, 0, type, 1), 0);
    const RValue f = G(p, var_step_function);
    ASSERT_TRUE(f.Kind() == VALUE_OBJECT && f.obj->IsMethod());
    EXPECT_EQ(CallBuiltin("method_get_self", {f}).obj, p.obj);
    On(sys, var_clear);
    On(type, var_part_step_function, {MethodValue(RecordStep, nullptr)});
    p = At(Create(sys, 0, 0, type, 1), 0);
    On(sys, var_step);
    // The clear also removed the earlier particles, so the single recorded call belongs to the new
    // one.
    ASSERT_EQ(StepSelves().size(), 1u);
    EXPECT_EQ(StepSelves()[0], p.obj);
}

TEST_F(Particles, RangesAreDrawnInTheOrderLifeDirectionSpeedSizeAngle)
{
    // The five ranges do not overlap, so a value stored in the wrong member is out of place as
    // well as unequal.
    const RValue sys = System();
    const RValue type = Type();
    On(type, var_part_life, {R(10), R(20)});
    On(type, var_part_direction, {R(30), R(40), R(0), R(0)});
    On(type, var_part_speed, {R(50), R(60), R(0), R(0)});
    On(type, var_part_size, {R(70), R(80), R(0), R(0)});
    On(type, var_part_orientation, {R(90), R(100), R(0), R(0), RValue::Bool(false)});
    // Seeded directly before the particle is made, then seeded alike for the comparison, so both
    // sides see the same sequence of random numbers.
    CallBuiltin("random_set_seed", {R(4321)});
    const RValue p = At(Create(sys, 0, 0, type, 1), 0);
    CallBuiltin("random_set_seed", {R(4321)});
    const double lows[] = {10, 30, 50, 70, 90};
    const NameSlot* members[] = {&var_life, &var_direction, &var_speed, &var_x_size, &var_angle};
    // Repeats the draws in the expected order. A draw that was added, left out or moved would
    // change the values after it. The size can be compared through x_size because the scale is 1.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(G(p, *members[i]).AsReal(), CallBuiltin("random_range", {R(lows[i]), R(lows[i] + 10)}).AsReal())
            << members[i]->name;
    EXPECT_EQ(G(p, var_life_max).AsReal(), G(p, var_life).AsReal());
}

TEST_F(Particles, WiggleSwingsBetweenItsBoundsOverItsPeriod)
{
    // The duration and the offset are in seconds or parts of a period, the clock in milliseconds.
    auto Wiggle = [](double from, double to, double duration, double offset) {
        return Run(aps::wiggle, {R(from), R(to), R(duration), R(offset)}).AsReal();
    };
    // With a period of 2 s, whole periods such as 2000 or 60000 ms return to the middle of 0 and
    // 10.
    for (double ms : {0.0, 2000.0, 4000.0, 60000.0}) {
        Clock().time = ms;
        EXPECT_NEAR(Wiggle(0, 10, 2, 0), 5, 1e-9) << ms;
    }
    // 37 has no common factor with the 2000 ms period, so the second period is sampled at other
    // phases than the first.
    for (double ms = 0; ms < 4000; ms += 37) {
        Clock().time = ms;
        const double w = Wiggle(0, 10, 2, 0);
        EXPECT_GE(w, 0);
        EXPECT_LE(w, 10);
    }
    // A quarter of the period, where the swing is at its top. An offset of 0.5 moves it by half a
    // period, to the bottom.
    Clock().time = 500;
    EXPECT_NEAR(Wiggle(0, 10, 2, 0), 10, 1e-9);
    EXPECT_NEAR(Wiggle(0, 10, 2, 0.5), 0, 1e-9);
    // A duration of 0 yields not-a-number.
    EXPECT_TRUE(std::isnan(Wiggle(0, 10, 0, 0)));
}

// ---- Step ----

TEST_F(Particles, TheCapDropsTheExcessAndThePassWalksTheRest)
{
    const RValue sys = System();
    const RValue type = Type();
    On(type, var_part_step_function, {MethodValue(RecordStep, nullptr)});
    // Creation ignores the cap, so five more than the default of 1000 are in the list until the
    // step cuts it.
    const RValue made = Create(sys, 0, 0, type, 1005);
    On(sys, var_step);
    const RValue list = G(sys, var_particle_array);
    EXPECT_EQ(Length(list), 1000);
    // The cut comes before the walk: the five dropped particles do not get a call.
    EXPECT_EQ(StepSelves().size(), 1000u);
    // The walk runs from the last particle down.
    EXPECT_EQ(StepSelves().front(), At(list, 999).obj);
    EXPECT_EQ(StepSelves().back(), At(list, 0).obj);
    // Equal sets together with equal counts show that no kept particle was called twice or left
    // out. Which five are dropped stays open.
    std::set<ZRObjectBase*> kept;
    for (int i = 0; i < 1000; ++i)
        kept.insert(At(list, i).obj);
    EXPECT_EQ(kept, std::set<ZRObjectBase*>(StepSelves().begin(), StepSelves().end()));
    (void)made;
}

TEST_F(Particles, TheUpdateRateGatesThePassAndScalesTheTimeStep)
{
    const RValue sys = System();
    // At 30 updates for 60 steps, every second call makes a pass, with a time step of 2 so that
    // life still falls by 1 a call on average.
    On(sys, var_set_update_fps, {R(30)});
    // Empty: the timer stays.
    On(sys, var_step);
    EXPECT_EQ(G(sys, var_part_system_update_timer).AsReal(), 0);
    const RValue p = At(Create(sys, 0, 0, Type(), 1), 0);
    // The start life is drawn from 60 to 120, so the test compares what was spent.
    const double life = G(p, var_life).AsReal();
    const struct {
        // The timer after the call and the life spent since the start: the first call just counts
        // to 1, the second resets to 0 and spends 2, and the next two repeat this up to 4.
        double timer, spent;
    } calls[] = {{1, 0}, {0, 2}, {1, 2}, {0, 4}};
    for (const auto& c : calls) {
        On(sys, var_step);
        EXPECT_EQ(G(sys, var_part_system_update_timer).AsReal(), c.timer);
        EXPECT_DOUBLE_EQ(life - G(p, var_life).AsReal(), c.spent);
    }
    // Fixed steps neither read nor write the global; scale does nothing.
    Global(var_particle_system_deltatime) = R(7);
    // Together with the 7 above this would change the result if fixed steps used either value. At
    // 60 updates the next call is a pass that spends exactly 1.
    Member(sys.obj, var_scale) = R(5);
    On(sys, var_set_update_fps, {R(60)});
    const double before = G(p, var_life).AsReal();
    On(sys, var_step);
    EXPECT_DOUBLE_EQ(before - G(p, var_life).AsReal(), 1);
    EXPECT_EQ(Global(var_particle_system_deltatime).AsReal(), 7);
}

TEST_F(Particles, TheFrameClockReplacesAHitchThenCutsIt)
{
    const RValue sys = System();
    On(sys, var_enabledelta);
    // The scale applies to the published frame time and leaves dt as it is: 1/60 is published as
    // 1/30.
    Member(sys.obj, var_scale) = R(2);
    // Deltas are in microseconds. The first half second is replaced by the frame time before it
    // and marked as restored. A second one in a row is accepted but cut to 0.1, one frame at the
    // minimum rate of 10. A normal frame clears the mark.
    const struct {
        double delta, dt;
        bool restored;
    } frames[] = {
        {1e6 / 60, 1.0 / 60, false}, {500000, 1.0 / 60, true}, {500000, 0.1, true}, {1e6 / 60, 1.0 / 60, false}};
    for (const auto& f : frames) {
        Clock().delta = f.delta;
        On(sys, var_step);
        EXPECT_DOUBLE_EQ(G(sys, var_dt).AsReal(), f.dt) << f.delta;
        EXPECT_EQ(G(sys, var_dtRestored).AsBool(), f.restored) << f.delta;
        EXPECT_DOUBLE_EQ(Global(var_particle_system_deltatime).AsReal(), f.dt * 2) << f.delta;
        // Empty: the update timer stays.
        EXPECT_EQ(G(sys, var_part_system_update_timer).AsReal(), 0);
    }
    // With a particle, t is the published frame time.
    const RValue p = At(Create(sys, 0, 0, Type(), 1), 0);
    // With delta time on, life falls by the published time, 1/60 doubled by the scale, and not by
    // a whole step.
    const double life = G(p, var_life).AsReal();
    On(sys, var_step);
    EXPECT_NEAR(life - G(p, var_life).AsReal(), 2.0 / 60, 1e-12);
}

TEST_F(Particles, DeathReplacesInPlaceOrRemoves)
{
    const RValue sys = System();
    const RValue dying = Type(), death = Type();
    // A life of 1 is used up by a single fixed step.
    On(dying, var_part_life, {R(1), R(1)});
    On(dying, var_part_death, {R(3), death});
    const RValue emitter = Emitter({sys, R(0), R(1), R(0), R(1), R(0), R(0)});
    RValue p = At(Create(sys, 12, 34, dying, 1), 0);
    // Set by hand, because particles created directly have no emitter and the replacements have to
    // be seen to take it over.
    Member(p.obj, var_emitter) = emitter;
    On(sys, var_step);
    RValue list = G(sys, var_particle_array);
    // One particle becomes three: the first takes the dead one's place and two more are added.
    ASSERT_EQ(Length(list), 3);
    for (int i = 0; i < 3; ++i) {
        const RValue d = At(list, i);
        EXPECT_EQ(G(d, var_part_type).obj, death.obj);
        EXPECT_EQ(G(d, var_x).AsReal(), 12);
        EXPECT_EQ(G(d, var_y).AsReal(), 34);
        EXPECT_EQ(G(d, var_emitter).obj, emitter.obj);
        EXPECT_EQ(G(d, var_life).AsReal(), G(d, var_life_max).AsReal());  // not updated
        EXPECT_EQ(G(d, var_x_previous).AsReal(), 0);
    }
    // Without a death type the particle is removed.
    On(sys, var_clear);
    // The system stays the same and only the type differs, so the empty list comes from the absent
    // death type.
    Create(sys, 0, 0, On(Type(), var_part_life, {R(1), R(1)}), 1);
    On(sys, var_step);
    EXPECT_EQ(Length(G(sys, var_particle_array)), 0);
}

TEST_F(Particles, StepEmissionAndStretchedAnimation)
{
    const RValue sys = System();
    const RValue parent = Type(), child = Type();
    // Two parents that emit two children each in one pass give 2 + 2 * 2 = 6 particles.
    On(parent, var_part_step, {R(2), child});
    Create(sys, 30, 40, parent, 2);
    On(sys, var_step);
    RValue list = G(sys, var_particle_array);
    ASSERT_EQ(Length(list), 6);
    // The children stand after the parents. The walk started at the last parent and went down, so
    // they keep their full life until the next pass.
    for (int i = 2; i < 6; ++i) {
        const RValue c = At(list, i);
        EXPECT_EQ(G(c, var_part_type).obj, child.obj);
        EXPECT_EQ(G(c, var_x).AsReal(), 30);
        EXPECT_EQ(G(c, var_y).AsReal(), 40);
        EXPECT_EQ(G(c, var_life).AsReal(), G(c, var_life_max).AsReal());
    }
    // This timer belongs to the type, not to a particle, so the particles of one type share it.
    EXPECT_EQ(G(parent, var_spawn_timer).AsReal(), 0);

    // Stretched over a life of 100: just above 0 first, 4 frames at the end.
    On(sys, var_clear);
    const RValue stretched = Type();
    // The last three switches are animate, stretch and random frame: the animation is fitted to
    // the life and starts without a random frame.
    On(stretched, var_part_image, {R(3), R(0), R(16777215), RValue::Bool(true), RValue::Bool(true), RValue::Bool(false)});
    On(stretched, var_part_life, {R(100), R(100)});
    const RValue p = At(Create(sys, 0, 0, stretched, 1), 0);
    On(sys, var_step);
    // One hundredth of the life times four frames gives 0.04.
    EXPECT_NEAR(G(p, var_subimg).AsReal(), 0.04, 1e-12);
    // Ninety-nine more steps end the life. The particle leaves the list in the last one but is
    // held here, so its final frame can still be read.
    for (int i = 1; i < 100; ++i)
        On(sys, var_step);
    EXPECT_NEAR(G(p, var_subimg).AsReal(), 4, 1e-9);
    EXPECT_EQ(Length(G(sys, var_particle_array)), 0);
}

TEST_F(Particles, MotionGravityWigglesAndStops)
{
    const RValue sys = System();
    const RValue type = Type();
    // Equal limits take chance out of the test, so the positions can be given exactly.
    On(type, var_part_speed, {R(2), R(2), R(0), R(0)});
    On(type, var_part_direction, {R(90), R(90), R(0), R(0)});
    On(type, var_part_gravity, {R(0.5), R(0)});
    On(type, var_part_color3, {R(255), R(65280), R(16711680)});
    On(type, var_part_alpha3, {R(1), R(0.5), R(0)});
    On(type, var_part_life, {R(4), R(4)});
    const RValue p = At(Create(sys, 10, 10, type, 1), 0);
    On(sys, var_step);
    // Up by the speed, right by the gravity gained (0.5 after one step).
    EXPECT_NEAR(G(p, var_x).AsReal(), 10.5, 1e-12);
    EXPECT_NEAR(G(p, var_y).AsReal(), 8, 1e-12);
    EXPECT_EQ(G(p, var_x_previous).AsReal(), 10);
    EXPECT_EQ(G(p, var_gravity).AsReal(), 0.5);
    // A quarter of the life spent: halfway from the first stop to the second.
    EXPECT_EQ(G(p, var_color).AsReal(), CallBuiltin("merge_colour", {R(255), R(65280), R(0.5)}).AsReal());
    EXPECT_DOUBLE_EQ(G(p, var_alpha).AsReal(), 0.75);
    On(sys, var_step);
    On(sys, var_step);
    // After three steps three quarters are spent, midway between the second stop 0.5 and the third
    // stop 0.
    EXPECT_DOUBLE_EQ(G(p, var_alpha).AsReal(), 0.25);

    // A speed at 0 ignores its growth and its wiggle; the angle grows.
    const RValue still = Type();
    // A growth of 1 and a wiggle of 3 would both show if they were applied to a standing particle.
    On(still, var_part_speed, {R(0), R(0), R(1), R(3)});
    On(still, var_part_orientation, {R(0), R(0), R(2), R(0), RValue::Bool(false)});
    const RValue q = At(Create(sys, 0, 0, still, 1), 0);
    On(sys, var_step);
    EXPECT_EQ(G(q, var_speed).AsReal(), 0);
    EXPECT_EQ(G(q, var_angle).AsReal(), 2);
}

// ---- Emitters and bursts ----

TEST_F(Particles, BurstsPlaceParticlesInsideTheirRegion)
{
    const RValue sys = System();
    const RValue type = Type();
    // Makes an emitter for the region and 40 particles from it. Going by the checks below, shape 0
    // fills a rectangle, 1 an ellipse and 3 a line from left and top to right and bottom.
    auto Burst = [&](double l, double r, double t, double b, double shape) {
        const RValue e = Emitter({sys, R(l), R(r), R(t), R(b), R(shape), R(0)});
        return From(advanced_part_emitter_burst, {sys, e, type, R(40)});
    };
    // Includes edges given in reverse, a region without height, and lines that are vertical or
    // level.
    const struct {
        double l, r, t, b, shape;
    } regions[] = {{10, 20, 5, 5, 0}, {20, 10, 9, 1, 0}, {0, 100, 0, 50, 1}, {100, 0, 50, 0, 1},
                   {0, 100, 0, 50, 3}, {10, 10, 0, 50, 3}, {0, 100, 7, 7, 3}};
    for (const auto& g : regions) {
        const RValue made = Burst(g.l, g.r, g.t, g.b, g.shape);
        ASSERT_EQ(Length(made), 40);
        for (int i = 0; i < 40; ++i) {
            const double x = G(At(made, i), var_x).AsReal(), y = G(At(made, i), var_y).AsReal();
            // Reversed edges describe the same region, so the limits are sorted before they are
            // compared.
            const double x0 = std::min(g.l, g.r), x1 = std::max(g.l, g.r), y0 = std::min(g.t, g.b), y1 = std::max(g.t, g.b);
            EXPECT_GE(x, x0) << g.l << " " << g.shape;
            EXPECT_LE(x, x1) << g.l << " " << g.shape;
            EXPECT_GE(y, y0) << g.l << " " << g.shape;
            EXPECT_LE(y, y1) << g.l << " " << g.shape;
            // With its edges in order the rectangle leaves out the right edge itself.
            if (g.shape == 0 && g.l < g.r) {
                EXPECT_LT(x, x1);
            }
            if (g.shape == 1) {
                // Both ellipse regions span 100 by 50, so the centre is (50, 25) and the radii are
                // 50 and 25. The small allowance covers rounding at the rim.
                const double ex = (x - 50) / 50, ey = (y - 25) / 25;
                EXPECT_LE(ex * ex + ey * ey, 1 + 1e-9);
            }
            if (g.shape == 3 && g.l != g.r) {
                // The line's height follows from x: in the region 0 to 100 by 0 to 50, x = 50
                // gives y = 25. A vertical line is checked separately, as its width of 0 cannot
                // divide.
                EXPECT_NEAR(y, g.t + (x - g.l) * (g.b - g.t) / (g.r - g.l), 1e-9);
            }
            if (g.shape == 3 && g.l == g.r) {
                EXPECT_EQ(x, g.l);
            }
        }
        // A burst records its emitter in the particle, which direct creation leaves undefined.
        EXPECT_EQ(G(At(made, 0), var_emitter).Kind(), VALUE_OBJECT);
    }
    // An emitter adds itself to its system when it is constructed, so the seven regions leave
    // seven entries.
    EXPECT_EQ(Length(G(sys, var_emitters_array)), 7);
    EXPECT_EQ(Length(G(sys, var_particle_array)), 7 * 40);

    // The region's setter takes left, right, top, bottom.
    const RValue e = Emitter({sys, R(0), R(1), R(0), R(1), R(0), R(0)});
    // Sets the region of an existing emitter. The values are all different, so an exchange of two
    // edges would be noticed.
    EXPECT_EQ(From(advanced_part_emitter_region, {e, R(5), R(6), R(7), R(8), R(1), R(2)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(G(e, var_x_left).AsReal(), 5);
    EXPECT_EQ(G(e, var_x_right).AsReal(), 6);
    EXPECT_EQ(G(e, var_y_top).AsReal(), 7);
    EXPECT_EQ(G(e, var_y_down).AsReal(), 8);
    EXPECT_EQ(G(e, var_emitter_shape).AsReal(), 1);
    EXPECT_EQ(G(e, var_emitter_distr).AsReal(), 2);
}

TEST_F(Particles, BurstsCountByCallOrByRate)
{
    const RValue sys = System();
    const RValue type = Type();
    // The cap is applied by the step, and this test makes none, so the bursts can go past 2.
    On(sys, var_set_max_count, {R(2)});
    const RValue e = Emitter({sys, R(0), R(1), R(0), R(1), R(0), R(0)});
    // A timer is a member of the calling struct, named by the burst's key.
    auto Timer = [&](const char* key) { return CallBuiltin("variable_struct_get", {caller, S(key)}); };
    // Fixed steps: the number on every call, above the cap too; the
    // default keys' timers are made at 0.
    EXPECT_EQ(Length(From(advanced_part_emitter_burst, {sys, e, type, R(5)})), 5);
    EXPECT_EQ(Length(G(sys, var_particle_array)), 5);
    EXPECT_EQ(Length(From(advanced_part_particles_burst, {sys, R(1), R(2), type, R(4)})), 4);
    EXPECT_EQ(Timer("emitter_burst").AsReal(), 0);
    EXPECT_EQ(Timer("particles_burst").AsReal(), 0);
    // A fraction is cut off, so 2.9 makes two, and a negative number makes none.
    EXPECT_EQ(Length(Create(sys, 0, 0, type, 2.9)), 2);
    EXPECT_EQ(Length(Create(sys, 0, 0, type, -1)), 0);
    // The total of the calls so far: 5 + 4 + 2 + 0.
    EXPECT_EQ(Length(G(sys, var_particle_array)), 11);

    // Delta time: 4 a second at 1/8 s a call is 0, 1, 0, 1.
    On(sys, var_enabledelta);
    // Written by hand, since no step runs here that would publish a frame time of its own.
    Global(var_particle_system_deltatime) = R(0.125);
    // Four a second means one every 0.25 s. The first call brings the timer to 0.125 and makes
    // nothing; the second reaches 0.25, makes one and leaves a remainder of 0.
    const struct {
        double made, timer;
    } calls[] = {{0, 0.125}, {1, 0}, {0, 0.125}, {1, 0}};
    for (const auto& c : calls) {
        EXPECT_EQ(Length(From(advanced_part_particles_burst, {sys, R(1), R(2), type, R(4), S("points")})), c.made);
        EXPECT_DOUBLE_EQ(Timer("points").AsReal(), c.timer);
    }
    // Number 0 makes nothing and the timer keeps growing; another key keeps
    // its own timer.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Length(From(advanced_part_emitter_burst, {sys, e, type, R(0), S("idle")})), 0);
        EXPECT_DOUBLE_EQ(Timer("idle").AsReal(), 0.125 * i);
    }
    // The calls with the other key have not touched this timer.
    EXPECT_DOUBLE_EQ(Timer("points").AsReal(), 0);
    // The timer stood at 0.375 and this call adds 0.125. Half a second at 8 a second makes four,
    // with nothing left over.
    EXPECT_EQ(Length(From(advanced_part_emitter_burst, {sys, e, type, R(8), S("idle")})), 4);
    EXPECT_DOUBLE_EQ(Timer("idle").AsReal(), 0);

    // An infinite number: the remainder by 0 is reported, nothing is made.
    for (bool delta : {true, false}) {
        On(sys, var_enabledelta, {RValue::Bool(delta)});
        // Emptied first, so the report checked below comes from this call.
        Errors().clear();
        const RValue made = From(advanced_part_particles_burst, {sys, R(1), R(2), type, R(INFINITY)});
        EXPECT_EQ(Length(made), 0);
        ASSERT_FALSE(Errors().empty());
        EXPECT_NE(Errors()[0].find("unable to mod by 0"), std::string::npos) << Errors()[0];
        Errors().clear();
    }
}

// ---- Draw ----

TEST_F(Particles, DrawPicksTheCallAndSwitchesBlendOnlyForAdditive)
{
    const RValue sys = System();
    const RValue type = Type();
    // Frame 1 without animation, stretching or a random start, so the expected frame is fixed.
    On(type, var_part_image, {R(3), R(1), R(16777215), RValue::Bool(false), RValue::Bool(false), RValue::Bool(false)});
    const RValue p = At(Create(sys, 5, 6, type, 1), 0);
    On(sys, var_draw);
    // An unchanged particle, with size 1, angle 0, white and alpha 1, takes the shorter draw call.
    ASSERT_EQ(Draw().calls, (std::vector<std::string>{"sprite 3 1 5 6"}));
    // Each of these changes by itself is enough to need the extended call.
    const struct {
        const NameSlot* member;
        double value;
    } changes[] = {{&var_x_size, 2}, {&var_y_size, 0.5}, {&var_angle, 45}, {&var_color, 255}, {&var_alpha, 0.5}};
    for (const auto& c : changes) {
        // Put back at the end of the round, so the changes are tested one at a time.
        const RValue saved = G(p, *c.member);
        Member(p.obj, *c.member) = R(c.value);
        Draw().calls.clear();
        On(sys, var_draw);
        ASSERT_EQ(Draw().calls.size(), 1u) << c.member->name;
        // Compares the beginning only, because the arguments that follow differ from round to
        // round.
        EXPECT_EQ(Draw().calls[0].rfind("ext 3 1 5 6", 0), 0u) << Draw().calls[0];
        Member(p.obj, *c.member) = saved;
    }
    // Nothing for alpha 0 or no sprite, not even the blend mode.
    Member(p.obj, var_additiveblend) = RValue::Bool(true);
    // The particle is additive by now, so a blend call would be recorded if the mode were switched
    // before the alpha is looked at.
    Member(p.obj, var_alpha) = R(0);
    Draw().calls.clear();
    On(sys, var_draw);
    EXPECT_TRUE(Draw().calls.empty());
    // Visible again, so the absent sprite alone has to stop the drawing.
    Member(p.obj, var_alpha) = R(1);
    Member(p.obj, var_sprite) = U();
    On(sys, var_draw);
    EXPECT_TRUE(Draw().calls.empty());
    // Additive: blend 1 around the sprite, then back to normal.
    Member(p.obj, var_sprite) = R(3);
    On(sys, var_draw);
    EXPECT_EQ(Draw().calls, (std::vector<std::string>{"blend 1", "sprite 3 1 5 6", "blend 0"}));
}

TEST_F(Particles, DebugModeOutlinesEmittersAndRestoresTheDrawState)
{
    const RValue sys = System();
    Member(sys.obj, var_part_system_debug_mode) = RValue::Bool(true);
    On(sys, var_draw);
    EXPECT_TRUE(Draw().calls.empty());  // no particles, no emitters
    Emitter({sys, R(0), R(100), R(0), R(50), R(0), R(0)});
    // Values no drawing step uses, so finding them again means that they were restored and not set
    // to a default.
    Draw().colour = 1234;
    Draw().alpha = 0.75;
    On(sys, var_draw);
    // The first colour call still sees alpha 0.75, so the colour changes first. The region gets an
    // outline and two diagonals that start one pixel outside it. The restore keeps the same order:
    // the colour returns while alpha is 0.5, then alpha.
    EXPECT_EQ(Draw().calls, (std::vector<std::string>{"colour 255 (alpha 0.75)", "alpha 0.5", "rect 0 0 100 50 1",
                                                       "line -1 -1 100 50", "line -1 50 100 -1",
                                                       "colour 1234 (alpha 0.5)", "alpha 0.75"}));
    EXPECT_EQ(Draw().colour, 1234);
    EXPECT_EQ(Draw().alpha, 0.75);
}

// ---- The global script and the frames ----

TEST_F(Particles, TheGlobalScriptBindsTheEightFunctions)
{
    const char* const order[] = {"advanced_part_system", "advanced_part_type", "particle",
                                 "advanced_part_emitter", "advanced_part_emitter_region",
                                 "advanced_part_emitter_burst", "advanced_part_particles_create",
                                 "advanced_part_particles_burst"};
    // Has to hold before the loops below, which index the bindings from 0 to 7.
    ASSERT_EQ(AdvancedParticleSystem_BindingCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(AdvancedParticleSystem_Binding(i).name, order[i]);
        // The four constructors come first, followed by the four plain functions.
        EXPECT_EQ(AdvancedParticleSystem_Binding(i).constructor, i < 4) << order[i];
    }
    // Script_Prepare ran the global script: the names are globals.
    RValue global;
    // Wraps the global object in a value, so that the built-in can list its member names.
    global.FromObject(g_pGlobalObject);
    const RValue names = CallBuiltin("variable_struct_get_names", {global});
    std::set<std::string> present;
    for (int i = 0; i < int(Length(names)); ++i) {
        const RValue n = At(names, i);
        present.insert(Value_StringText(&n));
    }
    for (const char* name : order) {
        EXPECT_TRUE(present.count(name)) << name;
    }
    // In the order of the names above, since the loop uses one index for both.
    const NameSlot* slots[] = {&var_advanced_part_system,         &var_advanced_part_type,
                               &var_particle,                     &var_advanced_part_emitter,
                               &var_advanced_part_emitter_region, &var_advanced_part_emitter_burst,
                               &var_advanced_part_particles_create, &var_advanced_part_particles_burst};
    for (int i = 0; i < 8; ++i) {
        const RValue v = Global(*slots[i]);
        ASSERT_TRUE(v.Kind() == VALUE_OBJECT && v.obj->IsMethod()) << order[i];
        const RValue& bound = static_cast<CScriptRef*>(v.obj)->boundSelf;
        // The plain functions are bound to the global object; the constructors stay unbound.
        EXPECT_EQ(bound.Kind() == VALUE_OBJECT && bound.obj == g_pGlobalObject, i >= 4) << order[i];
    }
    // New takes pointers to its arguments, so the type and the system are named variables that
    // outlive the calls.
    const RValue type = New(Global(var_advanced_part_type), nullptr, nullptr, {});
    const RValue made = New(Global(var_particle), nullptr, nullptr, {&type});
    const RValue sys = New(Global(var_advanced_part_system), nullptr, nullptr, {});
    const RValue emitter = New(Global(var_advanced_part_emitter), nullptr, nullptr, {&sys});
    for (const RValue* v : {&type, &made, &sys, &emitter}) {
        EXPECT_TRUE(CallBuiltin("is_struct", {*v}).AsBool());
    }
    EXPECT_EQ(G(made, var_part_type).obj, type.obj);
}

// The hook below captures nothing, so it stores the names in this static list.
std::vector<std::string>& FrameNames()
{
    static std::vector<std::string> names;
    return names;
}

TEST_F(Particles, ErrorsNameTheLibrarysFrames)
{
    // Runs while the error is being reported, when the failing function's frame is still the head
    // of the stack trace. A frame without a name is stored as an empty string.
    const ErrorHook saved = Error_SetHook([](const char*) {
        FrameNames().push_back(StackTraceHead && StackTraceHead->name ? StackTraceHead->name : "");
    });
    FrameNames().clear();
    const RValue sys = System();
    const RValue p = At(Create(sys, 0, 0, Type(), 1), 0);
    // A text in place of the life makes the arithmetic of the step fail.
    Member(p.obj, var_life) = S("long");
    On(sys, var_step);
    ASSERT_FALSE(FrameNames().empty());
    // Only the first report is compared, since further ones may follow from the same step.
    EXPECT_EQ(FrameNames()[0], "qfl_Script_step@anon@2770@advanced_part_system@AdvancedParticleSystem");
    FrameNames().clear();
    Run(aps::wiggle, {S("a"), R(1), R(1), R(0)});
    ASSERT_FALSE(FrameNames().empty());
    EXPECT_EQ(FrameNames()[0], "qfl_Script_wiggle@anon@19285@particle@AdvancedParticleSystem");
    // The earlier hook goes back, so later errors do not end up in this list.
    Error_SetHook(saved);
}

// The step function empties the list: the next read of the pass is out of
// bounds, a script error and nothing worse.
RValue s_clearedSystem;
// As a step function it gets the particle as self, so the system to clear comes from the static
// above.
RValue& ClearSystem(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    RValue r;
    Function_CallValue(reinterpret_cast<CInstance*>(s_clearedSystem.obj), nullptr, r, 0,
                       MemberGet(s_clearedSystem.obj, var_clear), nullptr);
    result = RValue::Undefined();
    return result;
}

TEST_F(Particles, AStepFunctionThatShortensTheListEndsInAnIndexReport)
{
    s_clearedSystem = System();
    const RValue type = Type();
    On(type, var_part_step_function, {MethodValue(ClearSystem, nullptr)});
    // With three particles the walk begins at index 2. That one's step function empties the list,
    // so the next read asks for index 1 of a list of size 0, the two numbers in the message.
    Create(s_clearedSystem, 0, 0, type, 3);
    On(s_clearedSystem, var_step);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors()[0].find("index out of bounds request 1 maximum size is 0"), 0u) << Errors()[0];
    Errors().clear();
    // Lets go of the system, so the static does not hold a value of this game after the test.
    s_clearedSystem = RValue::Undefined();
}

}  // namespace
}  // namespace gametest
