// MODIFIERS: the modifier definition (multipliers and additions a gun
// applies while the modifier sits in one of its slots), the random picks
// from the global table and the pickup factory. Nothing here copies a
// definition: callers get the table's own structs.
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
    // Without a parameter set the definition keeps the defaults its constructor has just written.
    if (IsUndefined(params))
        return;
    frame.Line(30);
    const RValue names = Call(fn_variable_struct_get_names, self, other, {&params});
    const RValue count = Call(fn_array_length, self, other, {&names});
    // The target is the struct under construction. The writes go by name through
    // variable_struct_set, so a parameter whose name is not among the defaults is added as a new
    // member instead of being refused.
    const RValue target = SelfValue(self);
    for (RValue i = Real(0); Less(i, count); ++i) {
        frame.Line(31);
        const RValue name = Call(fn_array_get_internal, self, other, {&names, &i});
        frame.Line(32);
        const RValue value = Call(fn_variable_struct_get, self, other, {&params, &name});
        Call(fn_variable_struct_set, self, other, {&target, &name, &value});
        frame.Line(33);
    }
}

// The pool element at irandom(length - 1), read through the bounds check.
RValue PickFrom(const RValue& pool, CInstance* self, CInstance* other)
{
    // irandom includes its upper bound, hence the length less one: a pool of 4 gives last = 3 and
    // an index from 0 to 3. An empty pool gives -1 and has no element to read, so a caller must
    // bring at least one entry.
    const RValue last = Call(fn_array_length, self, other, {&pool}).SubInt(1);
    const RValue index = Call(fn_irandom, self, other, {&last});
    return Call(fn_array_get_internal, self, other, {&pool, &index});
}

}  // namespace

// Publishes the constructor and the three functions as globals. The global modifiers table is not
// filled here, though both random picks read it, so it has to exist before either of them is
// called.
RValue& MODIFIERS_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_MODIFIERS");
    frame.Line(2);
    SetGlobal(var_Modifier, MethodValue(Modifier, nullptr, true));
    frame.Line(39);
    SetGlobal(var_createModifierPickup, GlobalMethod(createModifierPickup));
    frame.Line(48);
    SetGlobal(var_randomModifier, GlobalMethod(randomModifier));
    frame.Line(66);
    SetGlobal(var_randomModifierOf, GlobalMethod(randomModifierOf));
    return result;
}

// Builds one definition in two passes: the default table first, then the parameter set over it.
// The order decides who wins: parameters that hold a member called type replace even the type
// passed as the second argument.
RValue& Modifier(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_Modifier");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Modifier), "Modifier", statics);
    if (!self)
        return result;  // called without new: reported, nothing to build
    CArgDefaults a(argc, args, 3);
    frame.Line(2);
    if (IsUndefined(a[2]))
        a[2] = RValue::Undefined();
    ZRObjectBase* def = Self(self);
    // Each entry pairs a member with its default and the script line reported while it is set. The
    // _mult members start at 1 and the _add members at 0, so a modifier that names only
    // damage_mult leaves those other figures neutral.
    const struct {
        int32_t line;
        const NameSlot* slot;
        RValue value;
    } members[] = {
        {4, &var_name, a[0]},
        {5, &var_type, a[1]},
        {6, &var_description, str::MODIFIERS_empty},
        {7, &var_icon, RValue::Ref(kRefSprite, kSpriteModifierIcon)},
        {9, &var_damage_mult, Real(1)},
        {10, &var_speed_mult, Real(1)},
        {11, &var_fire_rate_mult, Real(1)},
        {12, &var_spread_add, Real(0)},
        {14, &var_bullet_type_override, Real(-1)},
        {16, &var_grenade_lifetime_mult, Real(1)},
        {17, &var_explosion_radius_mult, Real(1)},
        {18, &var_explosion_damage_mult, Real(1)},
        {20, &var_multishot_add, Real(0)},
        {21, &var_multishot_angle, Real(10)},
        {26, &var_knockback_force, Real(100)},
    };
    for (const auto& m : members) {
        frame.Line(m.line);
        SetMember(def, *m.slot, m.value);
    }
    // Has to follow the loop above; run earlier, its values would be overwritten by the defaults.
    MergeParameters(frame, self, other, a[2]);
    return result;
}

// Takes the position as arguments 0 and 1 and the definition as argument 2, and returns the new
// instance.
RValue& createModifierPickup(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_createModifierPickup");
    result = RValue::Undefined();
    frame.Line(40);
    const RValue layer = str::MODIFIERS_layPickups, object = Real(oModifierPickup);
    const RValue pickup =
        Call(fn_instance_create_layer, self, other, {&Arg(argc, args, 0), &Arg(argc, args, 1), &layer, &object});
    frame.Line(41);
    // Set once instance_create_layer has returned, so the pickup's Create event has already run
    // and cannot read the modifier yet.
    SetVariableOf(pickup, var_modifier, Arg(argc, args, 2));
    frame.Line(42);
    result = pickup;
    return result;
}

// Gives each entry of the table the same chance: the names are turned into a pool of definitions
// and one index is drawn over it. It reads no arguments, which lets randomModifierOf call it with
// none.
RValue& randomModifier(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_randomModifier");
    result = RValue::Undefined();
    frame.Line(49);
    const RValue table = GlobalRead(var_modifiers);
    const RValue names = Call(fn_variable_struct_get_names, self, other, {&table});
    frame.Line(50);
    const RValue pool = ArrayLiteral({});
    frame.Line(53);
    const RValue count = Call(fn_array_length, self, other, {&names});
    for (RValue i = Real(0); Less(i, count); ++i) {
        frame.Line(54);
        const RValue name = Call(fn_array_get_internal, self, other, {&names, &i});
        const RValue definition = Call(fn_variable_struct_get, self, other, {&table, &name});
        // The pool holds the definition structs themselves, not their names, so the picked element
        // can be returned without another table lookup.
        Call(fn_array_push, self, other, {&pool, &definition});
        frame.Line(55);
    }
    frame.Line(59);
    result = PickFrom(pool, self, other);
    return result;
}

// Draws evenly among the definitions whose type equals argument 0, and falls back to the whole
// table when there are none. A caller can therefore receive a modifier of another type and must
// not rely on the match.
RValue& randomModifierOf(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_randomModifierOf");
    result = RValue::Undefined();
    const RValue& type = Arg(argc, args, 0);
    frame.Line(67);
    const RValue table = GlobalRead(var_modifiers);
    const RValue names = Call(fn_variable_struct_get_names, self, other, {&table});
    frame.Line(68);
    const RValue pool = ArrayLiteral({});
    frame.Line(71);
    const RValue count = Call(fn_array_length, self, other, {&names});
    for (RValue i = Real(0); Less(i, count); ++i) {
        frame.Line(72);
        const RValue name = Call(fn_array_get_internal, self, other, {&names, &i});
        const RValue definition = Call(fn_variable_struct_get, self, other, {&table, &name});
        frame.Line(73);
        if (Equal(VariableOf(definition, var_type, self, other), type)) {
            frame.Line(74);
            Call(fn_array_push, self, other, {&pool, &definition});
        }
        frame.Line(75);
    }
    frame.Line(80);
    // PickFrom needs at least one entry, so an empty pool must be caught before it. With 8
    // definitions and none of the type asked for, the draw is made over all 8.
    if (Equal(Call(fn_array_length, self, other, {&pool}), Real(0))) {
        frame.Line(81);
        return randomModifier(self, other, result, 0, nullptr);
    }
    frame.Line(84);
    result = PickFrom(pool, self, other);
    return result;
}

}  // namespace qfl
