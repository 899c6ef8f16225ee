// WEAPONS: the weapon definition (base statistics a gun is built from), the
// random pick by rarity tier and the gun pickup factory. Definitions are
// never copied; each one's modifiers array is shared by all who hold it.
#include "scripts/GameScripts.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"

namespace qfl {

namespace {

// Every member of the parameter set into the definition, replacing defaults.
void MergeParameters(CScriptFrame& frame, CInstance* self, CInstance* other, const RValue& params)
{
    frame.Line(29);
    // No parameter set leaves the constructor's defaults standing.
    if (IsUndefined(params))
        return;
    frame.Line(30);
    const RValue names = Call(fn_variable_struct_get_names, self, other, {&params});
    const RValue count = Call(fn_array_length, self, other, {&names});
    const RValue target = SelfValue(self);
    for (RValue i = Real(0); Less(i, count); ++i) {
        frame.Line(31);
        const RValue name = Call(fn_array_get_internal, self, other, {&names, &i});
        frame.Line(32);
        const RValue value = Call(fn_variable_struct_get, self, other, {&params, &name});
        // Written by name, so the set can replace any default, the modifiers array included, and
        // can also add members the constructor does not know.
        Call(fn_variable_struct_set, self, other, {&target, &name, &value});
        frame.Line(33);
    }
}

// Appends the definition under each name of the table to the pool; with a
// tier, only those of that rarity (-1: all).
void Collect(CScriptFrame& frame, const RValue& table, const RValue& names, const RValue& tier, const RValue& pool,
             bool everyTier, CInstance* self, CInstance* other)
{
    // One loop body serves both passes of randomWeapon. The flag everyTier switches off the rarity
    // test and also selects which script lines the frame reports.
    const RValue count = Call(fn_array_length, self, other, {&names});
    const RValue any = Real(-1);
    for (RValue i = Real(0); Less(i, count); ++i) {
        frame.Line(everyTier ? 66 : 57);
        const RValue name = Call(fn_array_get_internal, self, other, {&names, &i});
        const RValue definition = Call(fn_variable_struct_get, self, other, {&table, &name});
        if (!everyTier)
            frame.Line(58);
        // The tests run from cheap to costly: rarity is read from the definition only when neither
        // the flag nor a tier of -1 has already let it in.
        if (everyTier || Equal(tier, any) || Equal(VariableOf(definition, var_rarity, self, other), tier)) {
            frame.Line(everyTier ? 67 : 59);
            Call(fn_array_push, self, other, {&pool, &definition});
        }
    }
}

}  // namespace

// Publishes the constructor, the pickup factory and the random pick. The global weapons table that
// randomWeapon reads must be filled separately, before the first pick.
RValue& WEAPONS_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_WEAPONS");
    frame.Line(1);
    SetGlobal(var_Weapon, MethodValue(Weapon, nullptr, true));
    frame.Line(39);
    SetGlobal(var_createGunPickup, GlobalMethod(createGunPickup));
    frame.Line(51);
    SetGlobal(var_randomWeapon, GlobalMethod(randomWeapon));
    return result;
}

// Builds a definition from a name and an optional parameter set: defaults, then the modifiers
// array, then the merge. The merge stays last so that its values win, even over the name given as
// argument.
RValue& Weapon(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_Weapon");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Weapon), "Weapon", statics);
    if (!self)
        return result;  // called without new: reported, nothing to build
    CArgDefaults a(argc, args, 2);
    frame.Line(1);
    if (IsUndefined(a[1]))
        a[1] = RValue::Undefined();
    ZRObjectBase* def = Self(self);
    // Marks a free slot in the modifiers array.
    const RValue empty = Real(-4);
    const struct {
        int32_t line;
        const NameSlot* slot;
        RValue value;
    } members[] = {
        {3, &var_name, a[0]},
        {4, &var_description, str::WEAPONS_empty},
        {5, &var_icon, Real(-1)},
        {6, &var_rarity, Real(1)},
        {9, &var_base_damage, Real(10)},
        {10, &var_base_speed, Real(500)},
        {11, &var_base_fire_rate, Real(0.4)},
        {12, &var_base_spread, Real(10)},
        {13, &var_base_bullet_type, Real(-1)},
        {14, &var_base_bullet_count, Real(1)},
        {15, &var_base_multishot_angle, Real(10)},
        {18, &var_base_grenade_lifetime, Real(2)},
        {19, &var_base_explosion_radius, Real(100)},
        {20, &var_base_explosion_damage, Real(30)},
        {23, &var_max_slots, Real(3)},
    };
    for (const auto& m : members) {
        frame.Line(m.line);
        SetMember(def, *m.slot, m.value);
    }
    frame.Line(26);
    // The array is made anew for each definition, so two weapons do not share slots by default.
    // Its three entries agree with the default max_slots of 3, but the two are separate members:
    // parameters that change one leave the other alone.
    SetMember(def, var_modifiers, ArrayLiteral({&empty, &empty, &empty}));
    MergeParameters(frame, self, other, a[1]);
    return result;
}

// Expects x, y and the weapon definition. The pickup keeps the definition and, beside it, its own
// rarity and a blend colour derived from that rarity.
RValue& createGunPickup(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_createGunPickup");
    result = RValue::Undefined();
    const RValue& definition = Arg(argc, args, 2);
    frame.Line(40);
    const RValue layer = str::WEAPONS_layPickups, object = Real(oGunPickup);
    const RValue pickup =
        Call(fn_instance_create_layer, self, other, {&Arg(argc, args, 0), &Arg(argc, args, 1), &layer, &object});
    frame.Line(41);
    // These members are set after the instance exists, so its Create event runs without them.
    SetVariableOf(pickup, var_weapon_stats, definition);
    frame.Line(42);
    // Kept in a local that is not const because getColorByRarity takes its arguments as an array
    // of plain pointers.
    RValue rarity = VariableOf(definition, var_rarity, self, other);
    SetVariableOf(pickup, var_rarity, rarity);
    frame.Line(43);
    RValue colour;
    RValue* colourArgs[] = {&rarity};
    getColorByRarity(self, other, colour, 1, colourArgs);
    SetVariableOf(pickup, var_image_blend, colour);
    frame.Line(44);
    result = pickup;
    return result;
}

// Picks evenly within one rarity tier, with -1 or no argument meaning the whole table. The tiers
// are not weighted here: whoever calls decides how often each is asked for.
RValue& randomWeapon(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_randomWeapon");
    result = RValue::Undefined();
    CArgDefaults a(argc, args, 1);
    frame.Line(51);
    if (IsUndefined(a[0]))
        a[0] = Real(-1);
    frame.Line(52);
    const RValue table = GlobalRead(var_weapons);
    const RValue names = Call(fn_variable_struct_get_names, self, other, {&table});
    frame.Line(53);
    const RValue pool = ArrayLiteral({});
    frame.Line(56);
    Collect(frame, table, names, a[0], pool, false, self, other);
    frame.Line(65);
    // An unknown tier leaves the pool empty, and the second pass then takes every definition. Of
    // 12 weapons with none of rarity 9, a request for 9 draws among all 12, so the result's rarity
    // can differ from the request.
    if (Equal(Call(fn_array_length, self, other, {&pool}), Real(0)))
        Collect(frame, table, names, a[0], pool, true, self, other);
    frame.Line(73);
    // The upper bound of irandom is inclusive: 12 entries give last = 11. With an empty weapons
    // table even the second pass adds nothing, so the table must hold at least one weapon.
    const RValue last = Call(fn_array_length, self, other, {&pool}).SubInt(1);
    const RValue index = Call(fn_irandom, self, other, {&last});
    result = Call(fn_array_get_internal, self, other, {&pool, &index});
    return result;
}

}  // namespace qfl
