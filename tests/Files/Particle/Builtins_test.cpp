// The particle built-ins as scripts call them: the registration table, the
// argument checks and their messages, emitter bursts, particle_add and the
// info structs.
#include "ParticleFixture.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Particle/Particle_Effects.h"
#include "Files/Particle/Particle_Functions.h"
#include "Files/Particle/Particle_Slots.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Attributes given to the members that the tests write into their structs.
constexpr uint32_t kFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// Calls the particle built-ins by name, the way a script does, on top of the state that
// ParticleRoom prepares.
struct ParticleBuiltins : ParticleRoom {
    void SetUp() override
    {
        ParticleRoom::SetUp();
        int32_t index;
        // The function table outlives a single test, so the built-ins are registered just once per
        // process. The count taken right before gives the index of the first particle function,
        // which the table test relies on.
        if (!Function_Find("part_type_create", &index)) {
            first = Code_FunctionBuiltinCount();
            Particle_RegisterFunctions();
        }
    }
    // Looks the name up and calls the routine through its table index. The arguments are passed by
    // value, and the pointers are collected once that vector is complete, so its elements no
    // longer move while the built-in uses them.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue::Undefined();
        Function_CallByIndex(nullptr, nullptr, result, int(pointers.size()), index, pointers.data());
        return result;
    }
    static RValue R(double d) { return RValue::Real(d); }
    // Index of the first particle built-in; stays -1 if they were registered before this fixture
    // got to do it.
    static inline int32_t first = -1;
};

// The low 32 bits of a reference hold its slot index, which is what the native particle functions
// take.
int32_t Low(const RValue& v) { return static_cast<int32_t>(v.v64 & 0xFFFFFFFF); }

TEST_F(ParticleBuiltins, RegistersEightyNamesInOrder)
{
    // Pairs of name and argument count, both as text. A count of -1 marks a variable number:
    // part_system_create is called below with no argument and with one.
    const char* const kGolden[][2] = {
        {"part_type_create", "0"}, {"part_type_destroy", "1"}, {"part_type_exists", "1"}, {"part_type_clear", "1"},
        {"part_type_shape", "2"}, {"part_type_sprite", "5"}, {"part_type_subimage", "2"}, {"part_type_size", "5"},
        {"part_type_size_x", "5"}, {"part_type_size_y", "5"}, {"part_type_scale", "3"}, {"part_type_life", "3"},
        {"part_type_step", "3"}, {"part_type_death", "3"}, {"part_type_speed", "5"}, {"part_type_direction", "5"},
        {"part_type_orientation", "6"}, {"part_type_gravity", "3"}, {"part_type_color_mix", "3"},
        {"part_type_colour_mix", "3"}, {"part_type_color_rgb", "7"}, {"part_type_colour_rgb", "7"},
        {"part_type_color_hsv", "7"}, {"part_type_colour_hsv", "7"}, {"part_type_color1", "2"},
        {"part_type_colour1", "2"}, {"part_type_color2", "3"}, {"part_type_colour2", "3"}, {"part_type_color3", "4"},
        {"part_type_colour3", "4"}, {"part_type_alpha1", "2"}, {"part_type_alpha2", "3"}, {"part_type_alpha3", "4"},
        {"part_type_blend", "2"}, {"part_system_create", "-1"}, {"part_system_create_layer", "-1"},
        {"part_system_destroy", "1"}, {"part_system_exists", "1"}, {"part_system_clear", "1"},
        {"part_system_draw_order", "2"}, {"part_system_depth", "2"}, {"part_system_color", "3"},
        {"part_system_colour", "3"}, {"part_system_position", "3"}, {"part_system_angle", "2"},
        {"part_system_automatic_update", "2"}, {"part_system_automatic_draw", "2"}, {"part_system_update", "1"},
        {"part_system_drawit", "1"}, {"part_system_get_layer", "1"}, {"part_system_layer", "2"},
        {"part_system_global_space", "2"}, {"part_system_get_info", "1"}, {"part_particles_create", "5"},
        {"part_particles_create_color", "6"}, {"part_particles_create_colour", "6"}, {"part_particles_burst", "4"},
        {"part_particles_clear", "1"}, {"part_particles_count", "1"}, {"part_emitter_create", "1"},
        {"part_emitter_destroy", "2"}, {"part_emitter_destroy_all", "1"}, {"part_emitter_enable", "3"},
        {"part_emitter_exists", "2"}, {"part_emitter_clear", "2"}, {"part_emitter_region", "8"},
        {"part_emitter_burst", "4"}, {"part_emitter_stream", "4"}, {"part_emitter_delay", "5"},
        {"part_emitter_interval", "5"}, {"part_emitter_relative", "3"}, {"particle_add", "1"},
        {"particle_delete", "1"}, {"particle_exists", "1"}, {"particle_get_info", "1"},
        {"effect_create_below", "5"}, {"effect_create_above", "5"}, {"effect_create_layer", "6"},
        {"effect_create_depth", "6"}, {"effect_clear", "0"},
    };
    ASSERT_EQ(std::size(kGolden), 80u);
    // Fails early if the fixture did not do the registering itself, as the indices below would
    // then start at -1.
    ASSERT_GE(first, 0);
    std::vector<BuiltinRoutine> routines;
    for (size_t i = 0; i < std::size(kGolden); ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int32_t argc = 0;
        // The table is read by position, so a name added, dropped or moved shows up as a mismatch.
        ASSERT_TRUE(Function_GetInfo(first + int32_t(i), &name, &routine, &argc));
        EXPECT_STREQ(name, kGolden[i][0]);
        EXPECT_EQ(std::to_string(argc), kGolden[i][1]) << name;
        if (std::find(routines.begin(), routines.end(), routine) == routines.end())
            routines.push_back(routine);
    }
    // Eight routines are registered twice, under the color and colour spellings: six pairs for
    // part types, one for systems and one for creating particles. 80 names less 8 leaves 72.
    EXPECT_EQ(routines.size(), 72u);
}

TEST_F(ParticleBuiltins, ReferenceChecksReportExactly)
{
    // The system gets one emitter, with index 0, and no part type is made. That explains the
    // limits in the messages: "max is 1" for emitter 5 and "max is 0" for type 7.
    const RValue s = Call("part_system_create", {});
    Call("part_emitter_create", {s});
    Call("part_system_position", {R(99), R(1), R(2)});
    Call("part_emitter_enable", {s, R(5), R(1)});
    Call("part_type_life", {R(7), R(1), R(2)});
    // System and emitter are valid here, so the check gets as far as the fifth argument, where 3
    // is not a time source unit.
    Call("part_emitter_delay", {s, R(0), R(1), R(2), R(3)});
    Call("part_system_create_layer", {RValue::Real(4444)});
    // Messages are joined without separators, so this compares their wording, their order and the
    // fact that nothing else was reported. Argument numbers in them count from 1.
    EXPECT_EQ(ParticleErrors(),
              "part_system_position argument 1 invalid reference to (particle_system_instance) - requested 99"
              "part_emitter_enable argument 2 invalid reference to (particle_emitter) - requested 5 max is 1"
              "part_type_life argument 1 invalid reference to (particle_type) - requested 7 max is 0"
              "part_emitter_delay invalid argument 5 expecting a time source unit"
              "part_system_create_layer invalid argument 1 layer ID (4444) does not exist");
    // Destroyed emitters: exists says 0 without a report, enable passes the check.
    ParticleErrors().clear();
    // This emitter's slot has been used, unlike index 5 above, and that is enough for the
    // reference check to let it pass.
    Call("part_emitter_destroy", {s, R(0)});
    EXPECT_EQ(Call("part_emitter_exists", {s, R(0)}).real, 0.0);
    Call("part_emitter_enable", {s, R(0), R(0)});
    EXPECT_EQ(ParticleErrors(), "");
    // An unknown system is an ordinary question for the exists function, answered with 0.
    EXPECT_EQ(Call("part_system_exists", {R(77)}).real, 0.0);
}

TEST_F(ParticleBuiltins, EmitterBurstTruncatesItsNumber)
{
    const RValue s = Call("part_system_create", {});
    const RValue e = Call("part_emitter_create", {s});
    const RValue t = Call("part_type_create", {});
    Call("part_emitter_region", {s, e, R(0), R(10), R(0), R(10), R(0), R(0)});
    // The fraction is dropped, not rounded: 2.9 makes 2 particles.
    Call("part_emitter_burst", {s, e, t, R(2.9)});
    EXPECT_EQ(Call("part_particles_count", {s}).real, 2.0);
    // A negative number is a chance instead of a count: -2.5 becomes -2, which makes one particle
    // in one call out of two. Over 2000 calls about 1000 hits are expected. Rounding to -3 would
    // give about 667, below the lower bound, so the range also proves the truncation.
    int32_t hits = 0;
    for (int32_t i = 0; i < 2000; ++i) {
        const double before = Call("part_particles_count", {s}).real;
        Call("part_emitter_burst", {s, e, t, R(-2.5)});
        // Particles pile up during the loop, so the result of one burst is the difference between
        // the counts before and after it.
        const double made = Call("part_particles_count", {s}).real - before;
        ASSERT_LE(made, 1.0);
        hits += int32_t(made);
    }
    EXPECT_GT(hits, 850);  // one in two
    EXPECT_LT(hits, 1150);
}

// A struct with the reals given, and optionally one more member.
RValue MakeStruct(std::vector<std::pair<const char*, double>> reals)
{
    RValue v;
    // The pointer refers to the struct that v now holds, so members written through it are in the
    // value returned.
    ZRObjectBase* o = Value_MakeStruct(&v);
    for (const auto& [key, value] : reals)
        o->SetRealByName(key, value, kFlags);
    return v;
}

TEST_F(ParticleBuiltins, ParticleAddAndItsInfo)
{
    // One emitter whose part type is a struct; oldtonew false.
    RValue type = MakeStruct({{"life_min", 5}, {"life_max", 9}, {"shape", 3}, {"speed_min", 1.5}});
    // These values are looked for again in the info struct further down; the number 4 also decides
    // how many particles an instance starts with.
    RValue emitter = MakeStruct({{"number", 4}, {"xmax", 20}, {"mode", 1}});
    // The part type is given as a struct, not as the id of an existing type, so particle_add has
    // to create a type of its own for the asset.
    emitter.obj->SetValueByName("parttype", &type, kFlags);
    RValue list;
    Value_MakeArray(&list);
    Value_SetElement(&list, &emitter, nullptr, 0);
    RValue desc = MakeStruct({{"xorigin", 3.7}});
    RValue no = RValue::Bool(false);
    desc.obj->SetValueByName("oldtonew", &no, kFlags);
    desc.obj->SetValueByName("emitters", &list, kFlags);

    // "mode" 2 first: refused, its slot left empty.
    RValue bad = MakeStruct({{"mode", 2}});
    RValue badList;
    Value_MakeArray(&badList);
    Value_SetElement(&badList, &bad, nullptr, 0);
    RValue badDesc = MakeStruct({});
    badDesc.obj->SetValueByName("emitters", &badList, kFlags);
    // Taken before either call to particle_add, to tell a type made by it from earlier ones.
    const int32_t typesBefore = ParticleType_SlotCount();
    RValue failed = Call("particle_add", {badDesc});
    EXPECT_NE(ParticleErrors().find("particle_add emitters[0].mode invalid value (2) needs to be a valid particle "
                                    "emitter mode constant"),
              std::string::npos)
        << ParticleErrors();
    // The refused description still uses up asset slot 0, with nothing in it, and no emitter asset
    // remains. The next asset therefore gets index 1.
    ASSERT_EQ(ParticleSystemAsset_Count(), 1);
    EXPECT_EQ(ParticleSystemAsset_Get(0), nullptr);
    EXPECT_EQ(ParticleEmitterAsset_Count(), 0);

    ParticleErrors().clear();
    const RValue added = Call("particle_add", {desc});
    EXPECT_EQ(ParticleErrors(), "");
    ASSERT_EQ(added.kind, uint32_t(VALUE_REF));
    EXPECT_EQ(Low(added), 1);
    const ParticleSystemAsset* a = ParticleSystemAsset_Get(1);
    ASSERT_NE(a, nullptr);
    // The origin is cut to a whole number, 3.7 becoming 3, and an "oldtonew" of false is stored as
    // draw order 1.
    EXPECT_EQ(a->xOrigin, 3);
    EXPECT_EQ(a->drawOrder, 1);
    // The asset records the type it created as its own, which is why deleting the asset later
    // removes the type too.
    ASSERT_EQ(a->ownedTypeCount, 1);
    const int32_t madeType = a->ownedTypes[0];
    EXPECT_GE(madeType, typesBefore);

    // The way back: the asset is turned into a struct again, and the members given at the start
    // must reappear with the same values.
    RValue info = Call("particle_get_info", {added});
    ASSERT_EQ(info.kind & KIND_MASK, uint32_t(VALUE_OBJECT));
    const RValue* oldToNew = info.obj->FindSlotByName("oldtonew");
    ASSERT_NE(oldToNew, nullptr);
    EXPECT_EQ(oldToNew->real, 0.0);
    const RValue* emitters = info.obj->FindSlotByName("emitters");
    ASSERT_NE(emitters, nullptr);
    ASSERT_EQ(emitters->arr->Length(), 1);
    // This local hides the fixture's index of the same name for the rest of the test.
    const RValue* first = emitters->arr->ItemAt(0);
    EXPECT_EQ(first->obj->FindSlotByName("number")->real, 4.0);
    EXPECT_EQ(first->obj->FindSlotByName("mode")->real, 1.0);
    const RValue* pt = first->obj->FindSlotByName("parttype");
    ASSERT_EQ(pt->kind & KIND_MASK, uint32_t(VALUE_OBJECT));
    EXPECT_EQ(pt->obj->FindSlotByName("life_max")->real, 9.0);
    EXPECT_EQ(pt->obj->FindSlotByName("shape")->real, 3.0);
    EXPECT_EQ(pt->obj->FindSlotByName("speed_min")->real, 1.5);
    // The description never set a colour mode, so this 2 is what a newly made type starts with.
    EXPECT_EQ(pt->obj->FindSlotByName("color_mode")->real, 2.0);

    // An instance of it, and particle_delete freeing its type.
    const RValue s = Call("part_system_create", {added});
    // No update has run, so the emitter's 4 particles were made while the instance was being
    // created.
    EXPECT_EQ(Call("part_particles_count", {s}).real, 4.0);
    RValue sysInfo = Call("part_system_get_info", {s});
    EXPECT_EQ(sysInfo.obj->FindSlotByName("emitters")->arr->Length(), 1);
    Call("particle_delete", {added});
    // The type is looked up by the id saved earlier, because the asset that owned it is gone by
    // now.
    EXPECT_EQ(Call("part_type_exists", {R(madeType)}).real, 0.0);
    EXPECT_FALSE(Call("particle_exists", {added}).real != 0.0);
    info.FreeValue();
    sysInfo.FreeValue();
    desc.FreeValue();
    badDesc.FreeValue();
    failed.FreeValue();
}

TEST_F(ParticleBuiltins, EffectBelowReachesTheSystemMadeAgain)
{
    // A script system in slot 0, the shared ones in 1 and 2; then slots 0
    // and 1 are freed, so the below system made again takes slot 0, not the
    // id it had.
    const RValue script = Call("part_system_create", {});
    // The first effect call creates the shared systems, and the script's system already holds slot
    // 0, so the one below lands in slot 1.
    Call("effect_create_below", {R(1), R(0), R(0), R(0), R(0xFF)});
    const int32_t below = Effect_BelowSystem();
    EXPECT_EQ(below, Low(script) + 1);
    Call("part_system_destroy", {script});
    // Destroying the shared system by its plain number leaves the effect code with an id that no
    // longer refers to a live system.
    Call("part_system_destroy", {R(below)});
    // The same call again must notice this, create a new system and use the id that one receives.
    // It is now 0, as the lowest free slot is taken first.
    Call("effect_create_below", {R(1), R(0), R(0), R(0), R(0xFF)});
    EXPECT_EQ(Effect_BelowSystem(), Low(script));
    // The single particle has to be in the new system, and the console must hold no complaint
    // about a missing one, which a call with the old id 1 would cause.
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_BelowSystem()), 1);
    EXPECT_EQ(ParticleConsole().find("does not exist"), std::string::npos) << ParticleConsole();
    // The replacement also needs its depth set again; 50 places it below.
    EXPECT_EQ(ParticleSystem_Find(Effect_BelowSystem())->depth, 50.0f);
}

}  // namespace
