// oInit's modifier and weapon tables. The tables are data: a row per
// definition gives its constructor's arguments and its parameter set's
// keys; each struct literal body sets its keys in source order, constants
// inline and the rest from its arguments in order.
#include "objects/oInit.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "scripts/GameScripts.h"

#include "Files/Code/Code_Array.h"

namespace qfl {
namespace oinit {

namespace {

// Turns two constant tables into the global modifiers and weapons structs. BuildTables evaluates
// one struct literal per row for its parameter set, passes that set to the row's constructor, and
// hands the finished definitions to a table literal. Each literal is a Literal<N> that forwards to
// RunBody, which asks KeysOf for the keys of that number and sets them one by one. A literal's
// number ties everything together: it selects the row, the holder, the names and the manifest
// entry, so these must stay in the same order. Modifiers come first because the weapons' starting
// slots are read from the finished modifier table.
enum class KeyKind { Number, Text, Sprite, Argument };

// One member to set on a struct. The kind decides which of the other fields counts; an Argument
// key uses neither number nor text, since its value arrives with the call.
struct Key {
    // Null marks an unused entry of a modifier row, which KeysOf skips.
    const NameSlot* slot;
    KeyKind kind;
    double number;       // Number: the value; Sprite: the sprite index
    const RValue* text;  // Text
};

constexpr Key Num(const NameSlot& slot, double value) { return {&slot, KeyKind::Number, value, nullptr}; }
// Keeps the address of the text, not a copy, so the text must outlive the key; a temporary would
// leave a dangling pointer.
constexpr Key Txt(const NameSlot& slot, const RValue& text) { return {&slot, KeyKind::Text, 0, &text}; }
// The index travels as a double and RunBody casts it back; a double holds every int32_t exactly.
constexpr Key Spr(const NameSlot& slot, int32_t sprite) { return {&slot, KeyKind::Sprite, double(sprite), nullptr}; }
// Hides qfl::Arg inside this namespace, which is why RunBody has to qualify its call.
constexpr Key Arg(const NameSlot& slot) { return {&slot, KeyKind::Argument, 0, nullptr}; }

// kWeapons also sizes the buffers in RunBody and BuildTables, which serve modifiers too, so it
// must not drop below kModifiers or below the ten keys of the fullest weapon set.
constexpr int kModifiers = 10, kWeapons = 15;
// The numbers run without gaps: 91 + 10 modifier sets ends at 100, then the weapon table, then 102
// + 15 weapon sets ends at 116. An added modifier would shift everything from 101 on.
constexpr int kModifierTable = 90, kFirstModifierSet = 91, kWeaponTable = 101, kFirstWeaponSet = 102;

// ---- The modifier table, in the literal's order ----
struct ModifierRow {
    const NameSlot* key;
    const RValue* name;
    const RValue* type;
    // Four is the widest set in use: multishot fills it with description, icon, multishot_add and
    // multishot_angle.
    Key set[4];  // the parameter set's keys; unused ones have no slot
};
// Row i belongs to literal 91 + i and to argument i of the modifier table. Moving a row therefore
// changes which literal builds it, and accuracy has to stay at index 3, where BuildTables supplies
// its argument.
const ModifierRow kModifierRows[kModifiers] = {
    {&var_power, &str::oInit_Power, &str::oInit_passive,
     {Txt(var_description, str::oInit_PowerText), Num(var_damage_mult, 1.5)}},
    {&var_speed, &str::oInit_Speed, &str::oInit_passive,
     {Txt(var_description, str::oInit_SpeedText), Num(var_speed_mult, 1.3)}},
    {&var_rapid, &str::oInit_Rapid, &str::oInit_passive,
     {Txt(var_description, str::oInit_RapidText), Num(var_fire_rate_mult, 0.7)}},
    // -3 is an expression, not a constant: the literal takes it as its argument.
    {&var_accuracy, &str::oInit_Accuracy, &str::oInit_passive,
     {Txt(var_description, str::oInit_AccuracyText), Arg(var_spread_add)}},
    {&var_beam, &str::oInit_Beam, &str::oInit_active,
     {Txt(var_description, str::oInit_BeamText), Num(var_bullet_type_override, 1)}},
    {&var_projectile, &str::oInit_Projectile, &str::oInit_active,
     {Txt(var_description, str::oInit_ProjectileText), Spr(var_icon, kSpriteProjectileIcon),
      Num(var_bullet_type_override, 0)}},
    {&var_grenade, &str::oInit_Grenade, &str::oInit_active,
     {Txt(var_description, str::oInit_GrenadeText), Spr(var_icon, kSpriteGrenadeIcon),
      Num(var_bullet_type_override, 2)}},
    {&var_multishot, &str::oInit_Multishot, &str::oInit_passive,
     {Txt(var_description, str::oInit_MultishotText), Spr(var_icon, kSpriteMultishotIcon), Num(var_multishot_add, 1),
      Num(var_multishot_angle, 10)}},
    {&var_knockback, &str::oInit_Knockback, &str::oInit_passive,
     {Txt(var_description, str::oInit_KnockbackText), Num(var_knockback_force, 200)}},
    {&var_heavy_hit, &str::oInit_HeavyHit, &str::oInit_passive,
     {Txt(var_description, str::oInit_HeavyHitText), Num(var_knockback_force, 600), Num(var_damage_mult, 0.8)}},
};

// ---- The weapon table, in the literal's order ----
struct WeaponRow {
    const NameSlot* key;
    const RValue* name;
    double rarity;
    const RValue* description;
    double damage, speed, fireRate, spread;
    double bullets, angle;  // 0: not in the set (the defaults 1 and 10)
    // Serves both as the max_slots member and as the length of the starting array. BuildTables has
    // room for six slots, so the value must not exceed 6.
    double maxSlots;
    const NameSlot* first;   // the starting modifiers, the rest of the slots -4
    const NameSlot* second = nullptr;  // null: -4
};
// Row i belongs to literal 102 + i. For example rusty_shotgun, at index 2, is built by literal 104
// with two bullets at angle 12 and the slots projectile and multishot.
const WeaponRow kWeaponRows[kWeapons] = {
    {&var_rusty_pistol, &str::oInit_RustyPistol, 0, &str::oInit_RustyPistolText, 8, 2500, 0.5, 8, 0, 0, 1,
     &var_projectile},
    {&var_makeshift_blaster, &str::oInit_MakeshiftBlaster, 1, &str::oInit_MakeshiftBlasterText, 12, 2000, 0.6, 12, 0,
     0, 2, &var_beam},
    {&var_rusty_shotgun, &str::oInit_RustyShotgun, 1, &str::oInit_RustyShotgunText, 8, 3000, 1, 20, 2, 12, 2,
     &var_projectile, &var_multishot},
    {&var_pistol, &str::oInit_Pistol, 2, &str::oInit_PistolText, 15, 3500, 0.35, 5, 0, 0, 3, &var_projectile},
    {&var_shotgun, &str::oInit_Shotgun, 2, &str::oInit_ShotgunText, 10, 3000, 0.8, 15, 2, 12, 3, &var_projectile,
     &var_multishot},
    {&var_scrap_cannon, &str::oInit_ScrapCannon, 2, &str::oInit_ScrapCannonText, 25, 2500, 0.9, 10, 0, 0, 3,
     &var_grenade},
    {&var_smg, &str::oInit_Smg, 3, &str::oInit_SmgText, 8, 4000, 0.12, 10, 0, 0, 4, &var_projectile},
    {&var_assault_rifle, &str::oInit_AssaultRifle, 3, &str::oInit_AssaultRifleText, 18, 4500, 0.2, 6, 0, 0, 4,
     &var_projectile},
    {&var_rail_gun, &str::oInit_RailGun, 3, &str::oInit_RailGunText, 35, 8000, 0.7, 0, 0, 0, 4, &var_beam},
    {&var_heavy_repeater, &str::oInit_HeavyRepeater, 4, &str::oInit_HeavyRepeaterText, 22, 5000, 0.15, 8, 0, 0, 5,
     &var_beam},
    {&var_plasma_rifle, &str::oInit_PlasmaRifle, 4, &str::oInit_PlasmaRifleText, 30, 6000, 0.25, 4, 0, 0, 5,
     &var_beam},
    {&var_tactical_launcher, &str::oInit_TacticalLauncher, 4, &str::oInit_TacticalLauncherText, 40, 7000, 1.2, 5, 0,
     0, 5, &var_grenade},
    {&var_experimental_prototype, &str::oInit_ExperimentalPrototype, 5, &str::oInit_ExperimentalPrototypeText, 35,
     5500, 0.18, 6, 0, 0, 6, &var_projectile},
    {&var_omega_cannon, &str::oInit_OmegaCannon, 5, &str::oInit_OmegaCannonText, 45, 7000, 0.22, 3, 0, 0, 6,
     &var_grenade},
    {&var_singularity_driver, &str::oInit_SingularityDriver, 5, &str::oInit_SingularityDriverText, 50, 6500, 0.3, 2, 0,
     0, 6, &var_grenade},
};

// A weapon's parameter set: rarity, description, its base values, its
// bullets and angle where the row has them, max_slots, the modifiers array.
struct WeaponSet {
    // At most ten are filled: eight that each weapon has, plus the bullet count and the angle.
    Key keys[11];
    int count;
};
WeaponSet WeaponKeys(const WeaponRow& w)
{
    // The empty braces zero count, so the first add lands at index 0 and later ones follow in call
    // order.
    WeaponSet s{};
    auto add = [&s](Key k) { s.keys[s.count++] = k; };
    add(Num(var_rarity, w.rarity));
    add(Txt(var_description, *w.description));
    add(Num(var_base_damage, w.damage));
    add(Num(var_base_speed, w.speed));
    add(Num(var_base_fire_rate, w.fireRate));
    add(Num(var_base_spread, w.spread));
    // A zero leaves the member out instead of storing 0. So rusty_pistol gets eight keys and
    // rusty_shotgun ten.
    if (w.bullets != 0)
        add(Num(var_base_bullet_count, w.bullets));
    if (w.angle != 0)
        add(Num(var_base_multishot_angle, w.angle));
    add(Num(var_max_slots, w.maxSlots));
    // The one key of a weapon set that is not constant, so each weapon literal is called with
    // exactly one argument, the slots array.
    add(Arg(var_modifiers));
    return s;
}

// The literals' holders and bodies, 90 to 116.
const NameSlot* const kHolders[] = {
    &var____struct___90,  &var____struct___91,  &var____struct___92,  &var____struct___93,  &var____struct___94,
    &var____struct___95,  &var____struct___96,  &var____struct___97,  &var____struct___98,  &var____struct___99,
    &var____struct___100, &var____struct___101, &var____struct___102, &var____struct___103, &var____struct___104,
    &var____struct___105, &var____struct___106, &var____struct___107, &var____struct___108, &var____struct___109,
    &var____struct___110, &var____struct___111, &var____struct___112, &var____struct___113, &var____struct___114,
    &var____struct___115, &var____struct___116,
};
// Indexed by n - 90, like kHolders, kFrameNames and kClassNames. The four lists must keep the same
// 27 entries in the same order, or a literal would run under another one's name.
const CompiledScriptFunction kBodies[] = {
    Literal<90>,  Literal<91>,  Literal<92>,  Literal<93>,  Literal<94>,  Literal<95>,  Literal<96>,
    Literal<97>,  Literal<98>,  Literal<99>,  Literal<100>, Literal<101>, Literal<102>, Literal<103>,
    Literal<104>, Literal<105>, Literal<106>, Literal<107>, Literal<108>, Literal<109>, Literal<110>,
    Literal<111>, Literal<112>, Literal<113>, Literal<114>, Literal<115>, Literal<116>,
};
// The macro puts the comma inside each expansion, so the uses below need none between them.
constexpr const char* kFrameNames[] = {
#define QFL_NAME(n) "qfl_Script____struct___" #n "@qfl_Object_oInit_Create_0",
    QFL_NAME(90) QFL_NAME(91) QFL_NAME(92) QFL_NAME(93) QFL_NAME(94) QFL_NAME(95) QFL_NAME(96) QFL_NAME(97)
    QFL_NAME(98) QFL_NAME(99) QFL_NAME(100) QFL_NAME(101) QFL_NAME(102) QFL_NAME(103) QFL_NAME(104) QFL_NAME(105)
    QFL_NAME(106) QFL_NAME(107) QFL_NAME(108) QFL_NAME(109) QFL_NAME(110) QFL_NAME(111) QFL_NAME(112)
    QFL_NAME(113) QFL_NAME(114) QFL_NAME(115) QFL_NAME(116)
#undef QFL_NAME
};
constexpr const char* kClassNames[] = {
#define QFL_NAME(n) "___struct___" #n,
    QFL_NAME(90) QFL_NAME(91) QFL_NAME(92) QFL_NAME(93) QFL_NAME(94) QFL_NAME(95) QFL_NAME(96) QFL_NAME(97)
    QFL_NAME(98) QFL_NAME(99) QFL_NAME(100) QFL_NAME(101) QFL_NAME(102) QFL_NAME(103) QFL_NAME(104) QFL_NAME(105)
    QFL_NAME(106) QFL_NAME(107) QFL_NAME(108) QFL_NAME(109) QFL_NAME(110) QFL_NAME(111) QFL_NAME(112)
    QFL_NAME(113) QFL_NAME(114) QFL_NAME(115) QFL_NAME(116)
#undef QFL_NAME
};

// The keys of literal n, in source order.
int KeysOf(int n, Key* out)
{
    // The caller's buffer must hold kWeapons entries, since the weapon table writes 15 keys, more
    // than the modifier table's 10 or a weapon set's 10.
    int count = 0;
    if (n == kModifierTable) {
        // A table literal has one argument per row, so the order of the rows is also the order in
        // which definitions have to be passed.
        for (const ModifierRow& m : kModifierRows)
            out[count++] = Arg(*m.key);
    } else if (n < kWeaponTable) {
        // Here n is 91 to 100; 94, for instance, selects row 3, accuracy.
        for (const Key& k : kModifierRows[n - kFirstModifierSet].set)
            if (k.slot)
                out[count++] = k;
    } else if (n == kWeaponTable) {
        for (const WeaponRow& w : kWeaponRows)
            out[count++] = Arg(*w.key);
    } else {
        const WeaponSet s = WeaponKeys(kWeaponRows[n - kFirstWeaponSet]);
        for (int i = 0; i < s.count; ++i)
            out[count++] = s.keys[i];
    }
    return count;
}

// The shared body of the 27 literals. The statics pointer comes in by reference from Literal<N>,
// so each literal keeps its own although the code is common.
RValue& RunBody(int n, ZRObjectBase*& statics, CInstance* self, int argc, RValue** args, RValue& result)
{
    CScriptFrame frame(kFrameNames[n - kModifierTable]);
    // The body reports the line of the table step that evaluates it.
    frame.Line(n < kWeaponTable ? 25 : 85);
    // Adds the offset to the entry of struct 90, which requires the manifest entries for 90 to 116
    // to be consecutive.
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_oInit_struct90 + (n - kModifierTable)), kClassNames[n - kModifierTable],
                     statics);
    if (!self)
        return result;
    Key keys[kWeapons];
    const int count = KeysOf(n, keys);
    // Advances on Argument keys alone, so constants in between do not consume arguments. In
    // literal 94 the description is the first key, yet spread_add still takes argument 0.
    int argument = 0;
    for (int i = 0; i < count; ++i) {
        const Key& k = keys[i];
        switch (k.kind) {
        case KeyKind::Number:
            SetMember(Self(self), *k.slot, Real(k.number));
            break;
        case KeyKind::Text:
            SetMember(Self(self), *k.slot, *k.text);
            break;
        case KeyKind::Sprite:
            SetMember(Self(self), *k.slot, RValue::Ref(kRefSprite, int32_t(k.number)));
            break;
        case KeyKind::Argument:
            SetMember(Self(self), *k.slot, qfl::Arg(argc, args, argument++));
            break;
        }
    }
    return result;
}

// Evaluates literal n from this file's lists; n must be within 90 to 116, as the index is not
// checked. The arguments have to match the literal's Argument keys in number and order.
RValue LiteralOf(int n, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args)
{
    return StructLiteral(*kHolders[n - kModifierTable], kBodies[n - kModifierTable], self, other, args);
}

}  // namespace

template <int N>
RValue& Literal(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // Each instantiation has its own static, which is what keeps the literals apart inside
    // RunBody.
    static ZRObjectBase* statics = nullptr;
    return RunBody(N, statics, self, argc, args, result);
}

// The header declares these instantiations extern and the template's body is visible only here, so
// other units link against the ones made by this list.
#define QFL_LITERAL(n) template RValue& Literal<n>(CInstance*, CInstance*, RValue&, int, RValue**);
QFL_LITERAL(90) QFL_LITERAL(91) QFL_LITERAL(92) QFL_LITERAL(93) QFL_LITERAL(94) QFL_LITERAL(95) QFL_LITERAL(96)
QFL_LITERAL(97) QFL_LITERAL(98) QFL_LITERAL(99) QFL_LITERAL(100) QFL_LITERAL(101) QFL_LITERAL(102)
QFL_LITERAL(103) QFL_LITERAL(104) QFL_LITERAL(105) QFL_LITERAL(106) QFL_LITERAL(107) QFL_LITERAL(108)
QFL_LITERAL(109) QFL_LITERAL(110) QFL_LITERAL(111) QFL_LITERAL(112) QFL_LITERAL(113) QFL_LITERAL(114)
QFL_LITERAL(115) QFL_LITERAL(116)
#undef QFL_LITERAL

void BuildTables(CScriptFrame& frame, CInstance* self, CInstance* other)
{
    // modifiers: the ten parameter sets, the ten definitions, the table.
    frame.Line(25);
    // Both arrays serve twice: the modifiers use the first ten places, then the weapons overwrite
    // them and use all fifteen.
    RValue sets[kWeapons], definitions[kWeapons];
    const RValue spread = Real(-3);
    for (int i = 0; i < kModifiers; ++i) {
        const int n = kFirstModifierSet + i;
        // Index 3 is accuracy, the one modifier set with an Argument key; it receives -3 for
        // spread_add. The other nine consist of constants and take nothing.
        sets[i] = n == kFirstModifierSet + 3 ? LiteralOf(n, self, other, {&spread}) : LiteralOf(n, self, other, {});
    }
    const RValue modifier = Real(Manifest_OwnSlot(kEntry_Modifier).id);
    for (int i = 0; i < kModifiers; ++i) {
        const RValue name = *kModifierRows[i].name, type = *kModifierRows[i].type;
        definitions[i] = New(modifier, self, other, {&name, &type, &sets[i]});
    }
    // Points into definitions without copying, so the weapon table further down sees the weapons
    // that have replaced the modifiers by then.
    const RValue* d = definitions;
    SetGlobal(var_modifiers, LiteralOf(kModifierTable, self, other,
                                       {&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9]}));

    // weapons: per weapon its modifiers array and its set, then the
    // definitions, then the table.
    frame.Line(85);
    const RValue empty = Real(-4);
    for (int i = 0; i < kWeapons; ++i) {
        const WeaponRow& w = kWeaponRows[i];
        // Reads back the global set just above; without that step there would be no entries to put
        // into the slots.
        const RValue table = GlobalRead(var_modifiers);
        RValue slots[6];
        RValue* pointers[6];
        const int n = int(w.maxSlots);
        for (int s = 0; s < n && s < 6; ++s) {
            // Slot 0 takes the first modifier, slot 1 the second if the row names one, and the
            // rest -4. The shotgun with three slots gets projectile, multishot, -4; a pistol with
            // three gets projectile, -4, -4.
            const NameSlot* key = s == 0 ? w.first : s == 1 ? w.second : nullptr;
            slots[s] = key ? VariableOf(table, *key, self, other) : empty;
            pointers[s] = &slots[s];
        }
        RValue array;
        // Takes n pointers, so the loop above must have filled that many; this is where a
        // max_slots above 6 would read past the array.
        ValueArray_FromValues(&array, nullptr, n, pointers);
        sets[i] = LiteralOf(kFirstWeaponSet + i, self, other, {&array});
    }
    const RValue weapon = Real(Manifest_OwnSlot(kEntry_Weapon).id);
    for (int i = 0; i < kWeapons; ++i) {
        const RValue name = *kWeaponRows[i].name;
        // A weapon's constructor takes the name and the set, while a modifier's takes the type
        // between them.
        definitions[i] = New(weapon, self, other, {&name, &sets[i]});
    }
    SetGlobal(var_weapons, LiteralOf(kWeaponTable, self, other,
                                     {&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10],
                                      &d[11], &d[12], &d[13], &d[14]}));
}

}  // namespace oinit
}  // namespace qfl
