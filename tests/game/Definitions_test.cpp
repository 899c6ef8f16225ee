// MODIFIERS and WEAPONS: the definitions, oInit's tables against golden
// copies of their rows, the seeded random picks and the pickup factories.
#include "LoadedGame.h"

#include "Game_Objects.h"
#include "scripts/GameScripts.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_StackTrace.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>

namespace gametest {
namespace {

using namespace qfl;

// The order here is the column order of each modifier row in the golden file, so moving an entry
// changes every modifier row.
const NameSlot* const kModifierMembers[] = {
    &var_name, &var_type, &var_description, &var_icon, &var_damage_mult, &var_speed_mult, &var_fire_rate_mult,
    &var_spread_add, &var_bullet_type_override, &var_grenade_lifetime_mult, &var_explosion_radius_mult,
    &var_explosion_damage_mult, &var_multishot_add, &var_multishot_angle, &var_knockback_force,
};
// The weapon's modifiers member is left out on purpose: it holds an array of structs, which Dump
// writes separately by key.
const NameSlot* const kWeaponMembers[] = {
    &var_name, &var_description, &var_icon, &var_rarity, &var_base_damage, &var_base_speed, &var_base_fire_rate,
    &var_base_spread, &var_base_bullet_type, &var_base_bullet_count, &var_base_multishot_angle,
    &var_base_grenade_lifetime, &var_base_explosion_radius, &var_base_explosion_damage, &var_max_slots,
};
// Used for the row order, for finding a modifier's key and as the full pool of the random picks. A
// new table entry has to be added here too, and the expected counts of 10 raised.
const NameSlot* const kModifierKeys[] = {&var_power,      &var_speed,    &var_rapid,     &var_accuracy,
                                         &var_beam,       &var_projectile, &var_grenade, &var_multishot,
                                         &var_knockback,  &var_heavy_hit};
// Row order of the weapons and the pool for draws from every tier; the expected counts of 15 go
// with it.
const NameSlot* const kWeaponKeys[] = {
    &var_rusty_pistol, &var_makeshift_blaster, &var_rusty_shotgun, &var_pistol, &var_shotgun,
    &var_scrap_cannon, &var_smg, &var_assault_rifle, &var_rail_gun, &var_heavy_repeater,
    &var_plasma_rifle, &var_tactical_launcher, &var_experimental_prototype, &var_omega_cannon,
    &var_singularity_driver,
};

// Gives a value one fixed text form for the golden file. Strings are quoted but not escaped, and
// numbers use 15 digits, so 0.4 reads 0.4 without its binary tail. Kinds without a case of their
// own are written as numbers.
std::string Show(const RValue& v)
{
    char buffer[64];
    switch (v.Kind()) {
    case VALUE_STRING:
        return std::string("\"") + Value_StringText(&v) + "\"";
    case VALUE_REF:
        // The upper half of the 64 bits is printed in hex and the lower half as a signed index, so
        // upper bits 0x1000001 with index 7 read "ref 1000001 7".
        std::snprintf(buffer, sizeof buffer, "ref %x %d", uint32_t(uint64_t(v.v64) >> 32), int32_t(v.v64));
        return buffer;
    case VALUE_UNDEFINED:
        return "undefined";
    default:
        std::snprintf(buffer, sizeof buffer, "%.15g", v.AsReal());
        return buffer;
    }
}

// The key of the modifier table whose entry is m, or "?".
std::string ModifierKey(const RValue& m)
{
    // Matches by address, so a copy with equal members is not taken for the table's entry and
    // shows as "?".
    for (const NameSlot* key : kModifierKeys)
        if (m.Kind() == VALUE_OBJECT && LoadedGame::Entry(var_modifiers, *key).obj == m.obj)
            return key->name;
    // An empty slot holds a number, not a struct, and comes out as -4.
    return m.Kind() == VALUE_OBJECT ? "?" : Show(m);
}

// Writes one line for each definition, modifiers first. The text depends only on the key and
// member lists and the values, so two runs on equal tables give equal text.
std::string Dump()
{
    std::ostringstream out;
    for (const NameSlot* key : kModifierKeys) {
        const RValue m = LoadedGame::Entry(var_modifiers, *key);
        out << "modifiers." << key->name << ":";
        for (const NameSlot* member : kModifierMembers)
            out << " " << member->name << "=" << Show(LoadedGame::Get(m, *member));
        out << "\n";
    }
    for (const NameSlot* key : kWeaponKeys) {
        const RValue w = LoadedGame::Entry(var_weapons, *key);
        out << "weapons." << key->name << ":";
        for (const NameSlot* member : kWeaponMembers)
            out << " " << member->name << "=" << Show(LoadedGame::Get(w, *member));
        // Slots are written by key, so a row shows which table entry a slot refers to instead of
        // repeating its members. A projectile followed by two empties reads modifiers=[projectile,
        // -4, -4].
        const RValue slots = LoadedGame::Get(w, var_modifiers);
        out << " modifiers=[";
        const int32_t n = int32_t(CallBuiltin("array_length", {slots}).AsReal());
        for (int32_t i = 0; i < n; ++i)
            out << (i ? ", " : "") << ModifierKey(CallBuiltin("array_get", {slots, GameTest::R(i)}));
        out << "]\n";
    }
    return out.str();
}

// A file that can't be opened gives an empty string, so a missing golden file shows up as a failed
// comparison.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Works on the tables the loaded game already holds; NewStruct supplies an empty struct for tests
// that need a parameter set.
class Definitions : public LoadedGame {
protected:
    static RValue NewStruct()
    {
        RValue v;
        Value_MakeStruct(&v);
        return v;
    }
};

TEST_F(Definitions, TheTablesMatchTheirGoldenRows)
{
    const std::string path = std::string(QF_GAME_GOLDEN_DIR) + "/Tables_golden.txt";
    const std::string actual = Dump();
    // With QF_UPDATE_GOLDEN starting with 1, the file is rewritten from the current tables. The
    // temporary stream closes at the end of its statement, so the comparison below reads the new
    // text and passes; read the file's diff after such a run.
    if (const char* update = std::getenv("QF_UPDATE_GOLDEN"); update && update[0] == '1')
        std::ofstream(path) << actual;
    EXPECT_EQ(actual, ReadAll(path));
    // The tables hold exactly their keys.
    EXPECT_DOUBLE_EQ(CallBuiltin("variable_struct_names_count", {Global(var_modifiers)}).AsReal(), 10);
    // Dump walks only the listed keys, so a sixteenth weapon would leave the golden text
    // unchanged. The counts catch it.
    EXPECT_DOUBLE_EQ(CallBuiltin("variable_struct_names_count", {Global(var_weapons)}).AsReal(), 15);
    // The starting modifier is the table's own struct: a change through one is seen through the other.
    const RValue rusty = Entry(var_weapons, var_rusty_pistol);
    const RValue first = CallBuiltin("array_get", {Get(rusty, var_modifiers), R(0)});
    const RValue projectile = Entry(var_modifiers, var_projectile);
    ASSERT_EQ(first.Kind(), VALUE_OBJECT);
    EXPECT_EQ(first.obj, projectile.obj);
}

TEST_F(Definitions, TheTableStepsRunInTheCreateFrameAndRebuildTheTables)
{
    const RValue before = Entry(var_weapons, var_omega_cannon);
    {
        // BuildTables is handed the caller's frame instead of a name of its own, so a stack trace
        // from inside it names the Create event. The braces end the frame before the remaining
        // checks.
        CScriptFrame frame("qfl_Object_oInit_Create_0");
        oinit::BuildTables(frame, nullptr, nullptr);
        EXPECT_STREQ(StackTraceHead->name, "qfl_Object_oInit_Create_0");
        // The line is left at the last one the table steps recorded, which shows that they wrote
        // to this frame.
        EXPECT_EQ(StackTraceHead->line, 85);
    }
    // Assigned afresh: new definitions, each weapon's slot on the new table.
    const RValue after = Entry(var_weapons, var_omega_cannon);
    EXPECT_NE(before.obj, after.obj);
    const RValue first = CallBuiltin("array_get", {Get(after, var_modifiers), R(0)});
    // The weapons must be built after the modifiers: a slot filled too early would still point at
    // an entry of the old table.
    EXPECT_EQ(first.obj, Entry(var_modifiers, var_grenade).obj);
}

TEST_F(Definitions, ANameOnlyDefinitionCarriesTheDefaults)
{
    // New takes its arguments by address, so every string needs a variable that outlives the call.
    const RValue plain = S("Plain"), passive = S("passive"), nameA = S("A"), nameB = S("B"), nameC = S("C");
    const RValue m = New(Global(var_Modifier), nullptr, nullptr, {&plain, &passive});
    // Multipliers default to 1 and additions to 0, so a modifier that names no effect leaves those
    // values unchanged; -1 is the default bullet type override.
    const struct {
        const NameSlot* member;
        double value;
    } modifierDefaults[] = {
        {&var_damage_mult, 1},       {&var_speed_mult, 1},           {&var_fire_rate_mult, 1},
        {&var_spread_add, 0},        {&var_bullet_type_override, -1}, {&var_grenade_lifetime_mult, 1},
        {&var_explosion_radius_mult, 1}, {&var_explosion_damage_mult, 1}, {&var_multishot_add, 0},
        {&var_multishot_angle, 10},  {&var_knockback_force, 100},
    };
    for (const auto& d : modifierDefaults)
        EXPECT_DOUBLE_EQ(Get(m, *d.member).AsReal(), d.value) << d.member->name;
    EXPECT_EQ(Show(Get(m, var_icon)), "ref 1000001 7");
    EXPECT_EQ(Show(Get(m, var_description)), "\"\"");

    const RValue a = New(Global(var_Weapon), nullptr, nullptr, {&nameA});
    // A second weapon is made only to compare slot arrays. If the default array were shared,
    // fitting a modifier to one weapon would fit it to the other as well.
    const RValue b = New(Global(var_Weapon), nullptr, nullptr, {&nameB});
    EXPECT_DOUBLE_EQ(Get(a, var_rarity).AsReal(), 1);
    EXPECT_DOUBLE_EQ(Get(a, var_base_fire_rate).AsReal(), 0.4);
    EXPECT_DOUBLE_EQ(Get(a, var_max_slots).AsReal(), 3);
    const RValue slotsA = Get(a, var_modifiers), slotsB = Get(b, var_modifiers);
    // The kind is checked first, because arr has a meaning only for an array value.
    ASSERT_EQ(slotsA.Kind(), VALUE_ARRAY);
    EXPECT_NE(slotsA.arr, slotsB.arr);
    EXPECT_DOUBLE_EQ(CallBuiltin("array_length", {slotsA}).AsReal(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(CallBuiltin("array_get", {slotsA, R(i)}).AsReal(), -4);

    // A parameter set overrides and adds.
    RValue set = NewStruct();
    // One name exists among the defaults and one doesn't: rarity goes from 1 to 4, and
    // extra_member is added as a new member.
    CallBuiltin("variable_struct_set", {set, S("rarity"), R(4)});
    CallBuiltin("variable_struct_set", {set, S("extra_member"), S("kept")});
    const RValue c = New(Global(var_Weapon), nullptr, nullptr, {&nameC, &set});
    EXPECT_DOUBLE_EQ(Get(c, var_rarity).AsReal(), 4);
    EXPECT_EQ(Show(CallBuiltin("variable_struct_get", {c, S("extra_member")})), "\"kept\"");
    // Not named in the set, so the default stays.
    EXPECT_DOUBLE_EQ(Get(c, var_base_damage).AsReal(), 10);
}

TEST_F(Definitions, AConstructorCalledWithoutNewIsReported)
{
    // Static because the hook is a plain function pointer: its lambda can't capture a local, but
    // it can use this one. It is cleared at once since it outlives a single run of the test.
    static std::vector<std::string> reports;
    reports.clear();
    const ErrorHook saved = Error_SetHook([](const char* text) { reports.push_back(text); });
    Run(Weapon, {S("Direct")});
    Run(Modifier, {S("Direct"), S("active")});
    // Restored before the assertions, so a failing ASSERT that leaves the test early can't leave
    // the hook installed.
    Error_SetHook(saved);
    // One report for each direct call, so neither constructor stays silent or reports twice.
    ASSERT_EQ(reports.size(), 2u);
    for (const std::string& r : reports)
        EXPECT_NE(r.find("constructors should only be called using new"), std::string::npos) << r;
}

// Shares of each pick over 2,000 seeded draws.
std::map<ZRObjectBase*, int> Draws(GameTest::Script pick, std::vector<RValue> args)
{
    // The fixed seed makes the tallies the same on every run, so the tolerances below can't fail
    // by chance from one run to the next.
    CallBuiltin("random_set_seed", {GameTest::R(12345)});
    // Keyed by struct address: a pick that returned a copy would open a new key and break the
    // expected sizes.
    std::map<ZRObjectBase*, int> shares;
    for (int i = 0; i < 2000; ++i) {
        const RValue r = GameTest::Run(pick, args);
        EXPECT_EQ(r.Kind(), VALUE_OBJECT);
        ++shares[r.obj];
    }
    return shares;
}

// Checks that exactly these members were drawn, in about equal numbers. Equal sizes plus finding
// each member rule out strangers. With three members the share is 666.7, give or take 66.7; with
// two it is 1000, give or take 100.
void ExpectUniform(const std::map<ZRObjectBase*, int>& shares, const std::vector<ZRObjectBase*>& members,
                   const char* what)
{
    EXPECT_EQ(shares.size(), members.size()) << what;
    const double expected = 2000.0 / double(members.size());
    for (ZRObjectBase* m : members) {
        auto it = shares.find(m);
        // Stops before the missing entry is read. A fatal assertion needs a void function and
        // leaves only this helper, so the calling test goes on.
        ASSERT_NE(it, shares.end()) << what;
        // Within 10 % of the share (5 points of the tier-1 halves).
        EXPECT_NEAR(it->second, expected, expected * 0.1) << what;
    }
}

TEST_F(Definitions, RandomWeaponDrawsFromItsTier)
{
    auto weapon = [](const NameSlot& key) { return Entry(var_weapons, key).obj; };
    // Tier 0 has a single weapon, so all 2000 draws must land on it.
    EXPECT_EQ(Draws(randomWeapon, {R(0)}), (std::map<ZRObjectBase*, int>{{weapon(var_rusty_pistol), 2000}}));
    ExpectUniform(Draws(randomWeapon, {R(1)}), {weapon(var_makeshift_blaster), weapon(var_rusty_shotgun)}, "tier 1");
    // The tier is given as text here and must select the same pool as the number 2 would.
    ExpectUniform(Draws(randomWeapon, {S("2")}), {weapon(var_pistol), weapon(var_shotgun), weapon(var_scrap_cannon)},
                  "tier \"2\"");
    std::vector<ZRObjectBase*> all;
    for (const NameSlot* key : kWeaponKeys)
        all.push_back(weapon(*key));
    const struct {
        const char* what;
        std::vector<RValue> args;
    } everyTier[] = {{"none", {}}, {"-1", {R(-1)}}, {"6", {R(6)}}, {"2.5", {R(2.5)}}};
    for (const auto& c : everyTier) {
        const auto shares = Draws(randomWeapon, c.args);
        // Fifteen different results, each found in the full list, mean that every weapon came up.
        // Only reach is checked here, not even shares: an even draw would give each about 133.
        EXPECT_EQ(shares.size(), 15u) << c.what;
        for (const auto& s : shares)
            EXPECT_NE(std::find(all.begin(), all.end(), s.first), all.end()) << c.what;
    }
}

TEST_F(Definitions, RandomModifierOfDrawsFromItsType)
{
    auto modifier = [](const NameSlot& key) { return Entry(var_modifiers, key).obj; };
    ExpectUniform(Draws(randomModifierOf, {S("active")}),
                  {modifier(var_beam), modifier(var_projectile), modifier(var_grenade)}, "active");
    std::vector<ZRObjectBase*> all;
    for (const NameSlot* key : kModifierKeys)
        all.push_back(modifier(*key));
    // An unknown type and a missing one both fall back on the whole table of ten.
    for (const auto& args : {std::vector<RValue>{S("x")}, std::vector<RValue>{}, std::vector<RValue>{}}) {
        const auto shares = Draws(randomModifierOf, args);
        EXPECT_EQ(shares.size(), 10u);
    }
    // The pick without a type has the same pool as that fallback.
    const auto plain = Draws(randomModifier, {});
    EXPECT_EQ(plain.size(), 10u);
    for (const auto& s : plain)
        EXPECT_NE(std::find(all.begin(), all.end(), s.first), all.end());
}

TEST_F(Definitions, PickupsHoldTheirDefinitionItself)
{
    // Two ends of the rarity scale. The tints 33023 and 8421504 are the colours the reward's
    // weapon card takes for rarity 5 and for no rarity.
    const struct {
        const NameSlot* key;
        double rarity, tint;
    } guns[] = {{&var_omega_cannon, 5, 33023}, {&var_rusty_pistol, 0, 8421504}};
    for (const auto& g : guns) {
        // Emptied for each gun, so entry 0 is the pickup made in this round.
        CreatedInstances().clear();
        const RValue definition = Entry(var_weapons, *g.key);
        const RValue pickup = Run(createGunPickup, {R(11), R(12), definition});
        ASSERT_EQ(CreatedInstances().size(), 1u);
        EXPECT_EQ(CreatedInstances()[0].layer, "layPickups");
        EXPECT_DOUBLE_EQ(CreatedInstances()[0].object, oGunPickup);
        // The factory returns the instance it created, so a caller can go on to set it up.
        EXPECT_EQ(pickup.obj, CreatedInstances()[0].instance.obj);
        // The pickup refers to the table's own struct, so a later change to the definition is seen
        // through the pickup too.
        EXPECT_EQ(Get(pickup, var_weapon_stats).obj, definition.obj) << g.key->name;
        EXPECT_DOUBLE_EQ(Get(pickup, var_rarity).AsReal(), g.rarity) << g.key->name;
        EXPECT_DOUBLE_EQ(Get(pickup, var_image_blend).AsReal(), g.tint) << g.key->name;
    }
    CreatedInstances().clear();
    const RValue heavy = Entry(var_modifiers, var_heavy_hit);
    const RValue pickup = Run(createModifierPickup, {R(1), R(2), heavy});
    ASSERT_EQ(CreatedInstances().size(), 1u);
    EXPECT_DOUBLE_EQ(CreatedInstances()[0].object, oModifierPickup);
    // As with guns, the modifier is held by reference and not copied.
    EXPECT_EQ(Get(pickup, var_modifier).obj, heavy.obj);
}

}  // namespace
}  // namespace gametest
