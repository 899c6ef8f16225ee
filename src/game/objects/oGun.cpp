// oGun: a held weapon. It floats beside its owner, keeps base statistics
// and up to max_slots modifiers, derives the shot statistics from them and
// fires projectiles, beams or grenades while its holder sets is_firing.
// Invariant kept by setStats: modifiers has exactly max_slots elements; a
// slot holds the very modifier struct handed in, or -4.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"
#include "utilities/QuesselSimpleCamera.h"

namespace qfl {
namespace gun {

namespace {

// Turns a set of base statistics plus modifier slots into projectiles. Create fills the instance
// with defaults and binds the other functions to it as methods; setStats then loads a definition
// and getStats packs one up again. The base_ variables are the lasting data, while the current
// ones are working copies that applyModifiers rebuilds from scratch, so a change to a current
// value lasts only until the next rebuild. Step follows the owner, counts fire_timer down and
// calls fireWeapon, which rebuilds the statistics itself before it reads them.
constexpr int32_t kShotSound = 6, kBeamSound = 2;
// Marks a slot without a modifier. The same number is the default owner, where it stands for no
// instance, so Step removes a gun that was never given an owner.
constexpr double kEmptySlot = -4;
constexpr double kFlashColour = 65535;  // yellow, 0xBBGGRR

RValue LengthdirX(CInstance* self, CInstance* other, const RValue& length, const RValue& angle)
{
    return Call(fn_lengthdir_x, self, other, {&length, &angle});
}
RValue LengthdirY(CInstance* self, CInstance* other, const RValue& length, const RValue& angle)
{
    return Call(fn_lengthdir_y, self, other, {&length, &angle});
}
RValue Element(CInstance* self, CInstance* other, const RValue& array, const RValue& index)
{
    return Call(fn_array_get_internal, self, other, {&array, &index});
}
void SetElement(CInstance* self, CInstance* other, const RValue& array, const RValue& index, const RValue& value)
{
    Call(fn_array_set, self, other, {&array, &index, &value});
}
RValue ArrayLength(CInstance* self, CInstance* other, const RValue& array)
{
    return Call(fn_array_length, self, other, {&array});
}
RValue RandomRange(CInstance* self, CInstance* other, const RValue& low, const RValue& high)
{
    return Call(fn_random_range, self, other, {&low, &high});
}
// A slot holds either a modifier struct or the number -4, so this test has to come before a member
// of the slot is read.
bool IsEmptySlot(const RValue& slot) { return EqualQuiet(slot, Real(kEmptySlot)); }

// Starts a shot's sound and, when the instance exists, gives it a random pitch.
void PlayShot(CScriptFrame& frame, CInstance* self, CInstance* other, int32_t soundIndex, const RValue* gain,
              int32_t line)
{
    // The value passed in belongs to the play call; the existence test and the pitch change report
    // the next two, so callers pass only the first.
    frame.Line(line);
    const RValue sound = SoundRef(soundIndex), priority = Real(1), loop = Bool(false);
    // Without a gain the argument is left out altogether, which keeps the runtime's default
    // loudness; the beam is the one shot that passes a gain.
    const RValue played = gain ? Call(fn_audio_play_sound, self, other, {&sound, &priority, &loop, gain})
                               : Call(fn_audio_play_sound, self, other, {&sound, &priority, &loop});
    frame.Line(line + 1);
    if (Truth(Call(fn_audio_exists, self, other, {&played}))) {
        frame.Line(line + 2);
        // The pitch is drawn anew for each sound, between 0.8 and 1.2 times normal, so rapid fire
        // does not repeat one identical sample.
        const RValue pitch = RandomRange(self, other, Real(0.8), Real(1.2));
        Call(fn_audio_sound_pitch, self, other, {&played, &pitch});
    }
}

// A member of the new bullet, in the order of the source lines from first.
struct BulletMember {
    // Points at a name slot that lives elsewhere; the struct does not own it.
    const NameSlot* slot;
    RValue value;
};
// Creates the projectile on the bullet layer at the muzzle and then writes the listed members into
// it. The caller works out the member values before this runs, and the instance's own Create event
// has finished by the time they are written, so they replace any defaults it set.
RValue MakeBullet(CScriptFrame& frame, CInstance* self, CInstance* other, int32_t object, const RValue& mx,
                  const RValue& my, int32_t line, std::initializer_list<BulletMember> members)
{
    frame.Line(line);
    const RValue layer = str::oGun_layBullets, kind = Real(object);
    const RValue bullet = Call(fn_instance_create_layer, self, other, {&mx, &my, &layer, &kind});
    for (const BulletMember& m : members) {
        // The counter goes up before each write: a call with 76 and nine members reports 77 for
        // the first and 85 for the last. Reordering a caller's list therefore shifts what is
        // reported.
        frame.Line(++line);
        SetVariableOf(bullet, *m.slot, m.value);
    }
    return bullet;
}

// applyModifiers' copies: current value from base value.
const NameSlot* const kCurrent[] = {&var_bullet_damage,   &var_bullet_speed,     &var_fire_rate,
                                    &var_bullet_spread,   &var_bullet_type,      &var_bullet_count,
                                    &var_multishot_angle, &var_grenade_lifetime, &var_explosion_radius,
                                    &var_explosion_damage, &var_knockback};
// Runs parallel to kCurrent: entry i here is the source for entry i there, and applyModifiers
// walks both with one index taken from kCurrent's length. Add, remove or move entries in both
// tables together.
const NameSlot* const kBase[] = {&var_base_damage,          &var_base_speed,           &var_base_fire_rate,
                                 &var_base_spread,          &var_base_bullet_type,     &var_base_bullet_count,
                                 &var_base_multishot_angle, &var_base_grenade_lifetime, &var_base_explosion_radius,
                                 &var_base_explosion_damage, &var_base_knockback};

// getStats' struct, in member order; each from the gun's variable of the name.
const NameSlot* const kStatsMembers[] = {
    &var_name,           &var_description,          &var_icon,
    &var_rarity,         &var_base_damage,          &var_base_speed,
    &var_base_fire_rate, &var_base_spread,          &var_base_bullet_type,
    &var_base_bullet_count, &var_base_multishot_angle, &var_base_grenade_lifetime,
    &var_base_explosion_radius, &var_base_explosion_damage, &var_faction,
    &var_friendly_fire,  &var_max_slots,            &var_modifiers,
};
// Sizes the value array in getStats and bounds the loop in Literal88. It is 18 now; the argument
// list that getStats writes out by hand, v[0] to v[17], has to grow or shrink with it.
constexpr int kStatsCount = int(sizeof kStatsMembers / sizeof kStatsMembers[0]);

// setStats' copies made without a test, in order.
const NameSlot* const kCopied[] = {&var_rarity,
                                   &var_base_damage,
                                   &var_base_speed,
                                   &var_base_fire_rate,
                                   &var_base_spread,
                                   &var_base_bullet_type,
                                   &var_base_bullet_count,
                                   &var_base_multishot_angle,
                                   &var_base_grenade_lifetime,
                                   &var_base_explosion_radius,
                                   &var_base_explosion_damage,
                                   &var_max_slots};

}  // namespace

// Sets up a gun that cannot shoot yet: bullet type -1 makes fireWeapon return false until setStats
// or a modifier supplies a type of 0 or more. The one-element modifiers array matches max_slots of
// 1.
void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oGun_Create_0");
    const RValue empty = Real(kEmptySlot);
    struct Variable {
        int32_t line;
        const NameSlot* slot;
        RValue value;
        // Null means that value is used as it stands.
        const NameSlot* from;  // a current statistic: copied from this base
    };
    // Order matters: rows with a from pointer read the base variable back from the instance, so
    // each base row must stand above the row that copies it.
    const Variable variables[] = {
        {2, &var_offset_distance, Real(40), nullptr},
        {3, &var_offset_angle_offset, Real(-70), nullptr},
        {4, &var_follow_speed, Real(40), nullptr},
        {5, &var_muzzle_distance, Real(30), nullptr},
        {6, &var_rarity, Real(-1), nullptr},
        {9, &var_owner, Real(-4), nullptr},
        {10, &var_faction, RValue::Int64(0), nullptr},
        {11, &var_friendly_fire, Bool(false), nullptr},
        {14, &var_base_damage, Real(10), nullptr},
        {15, &var_base_speed, Real(500), nullptr},
        {16, &var_base_fire_rate, Real(0.15), nullptr},
        {17, &var_base_spread, Real(5), nullptr},
        {18, &var_base_bullet_type, Real(-1), nullptr},
        {19, &var_base_knockback, Real(0), nullptr},
        {20, &var_base_grenade_lifetime, Real(2), nullptr},
        {21, &var_base_explosion_radius, Real(80), nullptr},
        {22, &var_base_explosion_damage, Real(30), nullptr},
        {23, &var_base_bullet_count, Real(1), nullptr},
        {24, &var_base_multishot_angle, Real(10), nullptr},
        {27, &var_bullet_damage, {}, &var_base_damage},
        {28, &var_bullet_speed, {}, &var_base_speed},
        {29, &var_fire_rate, {}, &var_base_fire_rate},
        {30, &var_bullet_spread, {}, &var_base_spread},
        {31, &var_bullet_type, {}, &var_base_bullet_type},
        {32, &var_knockback, {}, &var_base_knockback},
        {33, &var_grenade_lifetime, {}, &var_base_grenade_lifetime},
        {34, &var_explosion_radius, {}, &var_base_explosion_radius},
        {35, &var_explosion_damage, {}, &var_base_explosion_damage},
        {36, &var_bullet_count, {}, &var_base_bullet_count},
        {37, &var_multishot_angle, {}, &var_base_multishot_angle},
        {40, &var_fire_timer, Real(0), nullptr},
        {41, &var_is_firing, Bool(false), nullptr},
        {42, &var_bullet_lifetime, Real(2), nullptr},
        {43, &var_beam_length, Real(1000), nullptr},
        {46, &var_max_slots, Real(1), nullptr},
    };
    for (const Variable& v : variables) {
        frame.Line(v.line);
        Set(self, *v.slot, v.from ? Get(self, *v.from) : v.value);
    }
    frame.Line(47);
    Set(self, var_modifiers, ArrayLiteral({&empty}));

    const struct {
        int32_t line;
        const NameSlot* slot;
        CompiledScriptFunction function;
    } methods[] = {
        {50, &var_fireWeapon, fireWeapon},       {138, &var_createMuzzleFlash, createMuzzleFlash},
        {150, &var_applyModifiers, applyModifiers}, {195, &var_addModifier, addModifier},
        {208, &var_removeModifier, removeModifier}, {216, &var_clearModifiers, clearModifiers},
        {224, &var_getStats, getStats},           {260, &var_setStats, setStats},
    };
    for (const auto& m : methods) {
        frame.Line(m.line);
        // Each function is bound to this gun, so when another object calls it, as oGunPickup does
        // with setStats, it still works on the gun's variables.
        Set(self, *m.slot, MethodValue(m.function, Self(self)));
    }
}

// Fires one volley and returns true, or returns false without any effect but the refreshed
// statistics when the bullet type is negative. Step uses the answer to decide on the camera shake.
// Types 0, 1 and 2 make a bullet, a beam and a grenade; a higher type creates nothing, yet still
// flashes and returns true.
RValue& fireWeapon(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@1076@qfl_Object_oGun_Create_0", 50);
    ResultUndefined(result);
    frame.Line(52);
    // Must come first, since everything below reads current statistics. A base value or modifier
    // member changed directly since the last shot is picked up here.
    CallOwn(self, other, var_applyModifiers);
    frame.Line(55);
    if (Less(Get(self, var_bullet_type), Real(0))) {
        frame.Line(56);
        result = Bool(false);
        return result;
    }
    frame.Line(60);
    const RValue angle = Get(self, var_image_angle), muzzle = Get(self, var_muzzle_distance);
    // The muzzle lies muzzle_distance ahead of the gun along image_angle, 30 px by default. All
    // projectiles of a volley start from this one point.
    const RValue mx = Get(self, var_x) + LengthdirX(self, other, muzzle, angle);
    frame.Line(61);
    const RValue my = Get(self, var_y) + LengthdirY(self, other, muzzle, Get(self, var_image_angle));
    frame.Line(64);
    // The fan has one gap fewer than it has bullets. With 3 bullets and an angle of 10, total is
    // 20 and start is image_angle - 10, giving directions of -10, 0 and +10 around the aim. A
    // single bullet gives total 0 and flies straight along the aim.
    const RValue total = Get(self, var_bullet_count).SubInt(1) * Get(self, var_multishot_angle);
    frame.Line(65);
    const RValue start = Get(self, var_image_angle) - Divide(total, Real(2));
    frame.Line(68);
    // A count of 0 or less skips the loop, and the flash and the true result still follow.
    for (RValue i = Real(0); Less(i, Get(self, var_bullet_count)); ++i) {
        frame.Line(70);
        const RValue a = start + i * Get(self, var_multishot_angle);
        frame.Line(73);
        const RValue spread = Get(self, var_bullet_spread);
        // Spread is a half-width in degrees and is drawn separately for each projectile: a spread
        // of 5 turns each one by anything from -5 to +5 from its place in the fan.
        const RValue d = a + RandomRange(self, other, spread.MulReal(-1), spread);
        frame.Line(76);
        const RValue type = Get(self, var_bullet_type);
        if (Equal(type, Real(0))) {
            const RValue speed = Get(self, var_bullet_speed);
            // The speed is split into x and y parts here, along the scattered direction d;
            // image_angle gets the same d so that the sprite points the way it flies.
            MakeBullet(frame, self, other, oBulletProjectile, mx, my, 76,
                       {{&var_h_speed, LengthdirX(self, other, speed, d)},
                        {&var_v_speed, LengthdirY(self, other, speed, d)},
                        {&var_damage, Get(self, var_bullet_damage)},
                        {&var_lifetime, Get(self, var_bullet_lifetime)},
                        {&var_owner, Get(self, var_owner)},
                        {&var_faction, Get(self, var_faction)},
                        {&var_friendly_fire, Get(self, var_friendly_fire)},
                        {&var_image_angle, d},
                        {&var_knockback, Get(self, var_knockback)}});
            // Played inside the loop, so a volley of three starts three sounds, each with its own
            // pitch.
            PlayShot(frame, self, other, kShotSound, nullptr, 88);
        } else if (frame.Line(92), Equal(type, Real(1))) {
            const RValue length = Get(self, var_beam_length);
            // The end is measured from the gun's own position, the start is the muzzle.
            MakeBullet(frame, self, other, oBulletBeam, mx, my, 92,
                       {{&var_direction, d},
                        {&var_damage, Get(self, var_bullet_damage)},
                        {&var_owner, Get(self, var_owner)},
                        {&var_faction, Get(self, var_faction)},
                        {&var_friendly_fire, Bool(false)},
                        {&var_start_x, mx},
                        {&var_start_y, my},
                        {&var_end_x, Get(self, var_x) + LengthdirX(self, other, length, d)},
                        {&var_end_y, Get(self, var_y) + LengthdirY(self, other, length, d)},
                        {&var_knockback, Get(self, var_knockback)}});
            const RValue gain = Real(4);
            PlayShot(frame, self, other, kBeamSound, &gain, 105);
        } else if (frame.Line(109), Equal(type, Real(2))) {
            // Grenades leave at a quarter of the bullet speed, so the default 500 becomes 125.
            // Modifiers to bullet speed still count, as this reads the current value.
            const RValue speed = Get(self, var_bullet_speed).MulReal(0.25);
            MakeBullet(frame, self, other, oBulletGrenade, mx, my, 109,
                       {{&var_h_speed, LengthdirX(self, other, speed, d)},
                        {&var_v_speed, LengthdirY(self, other, speed, d)},
                        {&var_damage, Get(self, var_bullet_damage)},
                        {&var_lifetime, Get(self, var_bullet_lifetime)},
                        {&var_owner, Get(self, var_owner)},
                        {&var_faction, Get(self, var_faction)},
                        {&var_friendly_fire, Get(self, var_friendly_fire)},
                        {&var_explosion_radius, Get(self, var_explosion_radius)},
                        {&var_explosion_damage, Get(self, var_explosion_damage)},
                        {&var_grenade_lifetime, Get(self, var_grenade_lifetime)},
                        {&var_knockback, Get(self, var_knockback)}});
            PlayShot(frame, self, other, kShotSound, nullptr, 124);
        }
        frame.Line(68);
    }
    frame.Line(132);
    // One flash for the whole volley, after the loop, at the shared muzzle point.
    CallOwn(self, other, var_createMuzzleFlash, {&mx, &my});
    frame.Line(134);
    result = Bool(true);
    return result;
}

// Arguments 0 and 1 are the centre of the flash, a filled circle of radius 8. Alpha is drawing
// state shared by later draws, so it is put back to 1 afterwards, not to whatever it was before
// the call.
RValue& createMuzzleFlash(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // Drawn where it is called, in the step: the colour stays yellow after.
    CScriptFrame frame("qfl_Script_anon@4683@qfl_Object_oGun_Create_0", 138);
    ResultUndefined(result);
    frame.Line(140);
    const RValue faint = Real(0.8), colour = Real(kFlashColour), radius = Real(8), outline = Bool(false),
                 opaque = Real(1);
    Call(fn_draw_set_alpha, self, other, {&faint});
    frame.Line(141);
    Call(fn_draw_set_colour, self, other, {&colour});
    frame.Line(142);
    Call(fn_draw_circle, self, other, {&Arg(argc, args, 0), &Arg(argc, args, 1), &radius, &outline});
    frame.Line(143);
    Call(fn_draw_set_alpha, self, other, {&opaque});
    return result;
}

// Starts again from the base values on each call, so calling it twice gives the same result as
// once and removing a modifier needs no undo step. Filled slots are then applied in index order:
// factors multiply and additions add up. Base damage 10 with factors 2 and 1.5 gives 30, whichever
// comes first.
RValue& applyModifiers(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@5079@qfl_Object_oGun_Create_0", 150);
    ResultUndefined(result);
    for (size_t i = 0; i < sizeof kCurrent / sizeof kCurrent[0]; ++i) {
        frame.Line(152 + int32_t(i));
        Set(self, *kCurrent[i], Get(self, *kBase[i]));
    }
    frame.Line(165);
    for (RValue i = Real(0); Less(i, ArrayLength(self, other, Get(self, var_modifiers))); ++i) {
        frame.Line(166);
        const RValue m = Element(self, other, Get(self, var_modifiers), i);
        if (IsEmptySlot(m))
            continue;
        auto of = [&](const NameSlot& slot) { return VariableOf(m, slot, self, other); };
        frame.Line(169);
        Set(self, var_bullet_damage, Get(self, var_bullet_damage) * of(var_damage_mult));
        frame.Line(170);
        Set(self, var_bullet_speed, Get(self, var_bullet_speed) * of(var_speed_mult));
        frame.Line(171);
        // fire_rate is the time in seconds between shots, so a factor below 1 makes the gun fire
        // faster: 0.15 times 0.5 is 0.075.
        Set(self, var_fire_rate, Get(self, var_fire_rate) * of(var_fire_rate_mult));
        frame.Line(172);
        Set(self, var_bullet_spread, Get(self, var_bullet_spread) + of(var_spread_add));
        frame.Line(173);
        Set(self, var_knockback, Get(self, var_knockback) + of(var_knockback_force));
        frame.Line(176);
        // A negative override means no change. Zero has to pass, because type 0 is the plain
        // bullet. Where several modifiers override the type, the one in the highest slot wins.
        if (GreaterEqual(of(var_bullet_type_override), Real(0))) {
            frame.Line(177);
            Set(self, var_bullet_type, of(var_bullet_type_override));
        }
        frame.Line(181);
        Set(self, var_bullet_count, Get(self, var_bullet_count) + of(var_multishot_add));
        frame.Line(182);
        // Replaces the angle instead of adding to it, and 0 or less leaves it alone; here too the
        // last modifier with a value wins.
        if (Greater(of(var_multishot_angle), Real(0))) {
            frame.Line(183);
            Set(self, var_multishot_angle, of(var_multishot_angle));
        }
        frame.Line(187);
        Set(self, var_grenade_lifetime, Get(self, var_grenade_lifetime) * of(var_grenade_lifetime_mult));
        frame.Line(188);
        Set(self, var_explosion_radius, Get(self, var_explosion_radius) * of(var_explosion_radius_mult));
        frame.Line(189);
        Set(self, var_explosion_damage, Get(self, var_explosion_damage) * of(var_explosion_damage_mult));
        frame.Line(165);
    }
    return result;
}

// Puts the modifier into the first empty slot and refreshes the statistics at once. Returns false
// and changes nothing when no slot is empty. There is no check for duplicates: the same modifier
// added twice takes two slots and counts twice.
RValue& addModifier(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@6673@qfl_Object_oGun_Create_0", 195);
    ResultUndefined(result);
    frame.Line(197);
    for (RValue i = Real(0); Less(i, ArrayLength(self, other, Get(self, var_modifiers))); ++i) {
        frame.Line(198);
        if (IsEmptySlot(Element(self, other, Get(self, var_modifiers), i))) {
            frame.Line(199);
            SetElement(self, other, Get(self, var_modifiers), i, Arg(argc, args, 0));
            frame.Line(200);
            CallOwn(self, other, var_applyModifiers);
            frame.Line(201);
            result = Bool(true);
            return result;
        }
        frame.Line(197);
    }
    frame.Line(204);
    result = Bool(false);
    return result;
}

// Empties one slot by index. The array is not closed up, so the other modifiers keep their indices
// and the gap can be filled by a later addModifier. An index below 0 or past the end is ignored,
// without a rebuild.
RValue& removeModifier(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@7030@qfl_Object_oGun_Create_0", 208);
    ResultUndefined(result);
    const RValue& index = Arg(argc, args, 0);
    frame.Line(209);
    if (GreaterEqual(index, Real(0)) && Less(index, ArrayLength(self, other, Get(self, var_modifiers)))) {
        frame.Line(210);
        SetElement(self, other, Get(self, var_modifiers), index, Real(kEmptySlot));
        frame.Line(211);
        CallOwn(self, other, var_applyModifiers);
    }
    return result;
}

// Overwrites the slots in place, so the array keeps its length. The rebuild afterwards finds
// nothing to apply and leaves the current statistics equal to the base ones.
RValue& clearModifiers(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@7247@qfl_Object_oGun_Create_0", 216);
    ResultUndefined(result);
    frame.Line(217);
    for (RValue i = Real(0); Less(i, ArrayLength(self, other, Get(self, var_modifiers))); ++i) {
        frame.Line(218);
        SetElement(self, other, Get(self, var_modifiers), i, Real(kEmptySlot));
        frame.Line(217);
    }
    frame.Line(220);
    CallOwn(self, other, var_applyModifiers);
    return result;
}

// Constructor of the struct that getStats returns. Argument i goes to the member named by
// kStatsMembers[i], so the caller must pass its values in exactly that order.
RValue& Literal88(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___88@anon@7434@qfl_Object_oGun_Create_0", 230);
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_oGun_struct88), "___struct___88", statics);
    if (!self)
        return result;
    for (int i = 0; i < kStatsCount; ++i)
        SetMember(Self(self), *kStatsMembers[i], Arg(argc, args, i));
    return result;
}

// Packs the gun into a struct that setStats accepts. It takes base values, not current ones;
// otherwise modifiers would be counted again when the struct is loaded into another gun.
RValue& getStats(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@7434@qfl_Object_oGun_Create_0", 224);
    ResultUndefined(result);
    frame.Line(225);
    const RValue slots = Get(self, var_max_slots);
    // A separate array, so later changes to this gun's slots do not show in the returned struct.
    // The modifier structs inside are the same ones, not copies.
    const RValue mods = Call(fn_array_create, self, other, {&slots});
    frame.Line(226);
    for (RValue i = Real(0); Less(i, Get(self, var_max_slots)); ++i) {
        frame.Line(227);
        SetElement(self, other, mods, i, Element(self, other, Get(self, var_modifiers), i));
        frame.Line(226);
    }
    frame.Line(230);
    RValue values[kStatsCount];
    // The last entry, modifiers, is left out of the loop because it gets the new array instead of
    // the gun's own. It must stay last in kStatsMembers for this to hold.
    for (int i = 0; i < kStatsCount - 1; ++i)
        values[i] = Get(self, *kStatsMembers[i]);
    values[kStatsCount - 1] = mods;
    const RValue* v = values;
    result = StructLiteral(var____struct___88, Literal88, self, other,
                           {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
                            &v[12], &v[13], &v[14], &v[15], &v[16], &v[17]});
    return result;
}

// Loads a definition, such as one from getStats. The five members in the optional table may be
// missing, in which case the gun keeps what it had; those in kCopied and modifiers are read
// without a test and must be present.
RValue& setStats(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@8451@qfl_Object_oGun_Create_0", 260);
    ResultUndefined(result);
    const RValue& stats = Arg(argc, args, 0);
    const struct {
        int32_t line;
        const NameSlot* slot;
        const RValue* key;
    } optional[] = {
        {262, &var_name, &str::oGun_name},
        {263, &var_description, &str::oGun_description},
        {264, &var_icon, &str::oGun_icon},
        {267, &var_faction, &str::oGun_faction},
        {268, &var_friendly_fire, &str::oGun_friendly_fire},
    };
    for (const auto& o : optional) {
        frame.Line(o.line);
        if (!Truth(Call(fn_variable_struct_exists, self, other, {&stats, o.key})))
            continue;
        Set(self, *o.slot, VariableOf(stats, *o.slot, self, other));
        // Only the icon row has a follow-up: an icon of 0 or more also becomes the gun's sprite,
        // while a negative one is stored but leaves the sprite as it was.
        if (o.slot == &var_icon) {
            frame.Line(265);
            if (GreaterEqual(Get(self, var_icon), Real(0))) {
                frame.Line(266);
                Set(self, var_sprite_index, Get(self, var_icon));
            }
        }
    }
    for (size_t i = 0; i < sizeof kCopied / sizeof kCopied[0]; ++i) {
        frame.Line(271 + int32_t(i));
        Set(self, *kCopied[i], VariableOf(stats, *kCopied[i], self, other));
    }
    frame.Line(287);
    // Read after the copies above, because max_slots is one of them; sizing the array earlier
    // would use the old number of slots.
    const RValue slots = Get(self, var_max_slots);
    Set(self, var_modifiers, Call(fn_array_create, self, other, {&slots}));
    frame.Line(288);
    const RValue given = VariableOf(stats, var_modifiers, self, other);
    for (RValue i = Real(0); Less(i, Get(self, var_max_slots)); ++i) {
        frame.Line(289);
        // Fits the given list to the slot count. With 3 slots and one modifier the result is that
        // modifier, -4, -4; with 2 slots and five modifiers the last three are dropped.
        if (Less(i, ArrayLength(self, other, given))) {
            frame.Line(290);
            SetElement(self, other, Get(self, var_modifiers), i, Element(self, other, given, i));
        } else {
            frame.Line(292);
            SetElement(self, other, Get(self, var_modifiers), i, Real(kEmptySlot));
        }
        frame.Line(288);
    }
    frame.Line(297);
    CallOwn(self, other, var_applyModifiers);
    return result;
}

// Follows the owner, then handles firing. It does not turn the gun itself: fireWeapon aims along
// whatever image_angle holds.
void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oGun_Step_0");
    frame.Line(2);
    const RValue owner = Get(self, var_owner);
    // Checked before anything else, as the lines below read the owner's position and angle. The
    // return is needed because destroying an instance does not end the running event.
    if (!Truth(Call(fn_instance_exists, self, other, {&owner}))) {
        frame.Line(3);
        Call(fn_instance_destroy, self, other);
        frame.Line(4);
        return;
    }
    const RValue dt = GlobalRead(var_dt_steady);
    frame.Line(8);
    // The resting place turns with the owner. For an owner facing 0, the defaults of 40 px at -70
    // degrees put it about 14 px to the right and 38 px down.
    const RValue angle = VariableOf(owner, var_image_angle, self, other) + Get(self, var_offset_angle_offset);
    frame.Line(9);
    const RValue distance = Get(self, var_offset_distance);
    const RValue tx = VariableOf(owner, var_x, self, other) + LengthdirX(self, other, distance, angle);
    frame.Line(10);
    const RValue ty = VariableOf(owner, var_y, self, other) + LengthdirY(self, other, distance, angle);
    frame.Line(13);
    const RValue exponent = (Get(self, var_follow_speed) * dt).MulReal(-1);
    // Exponential smoothing: the share of the gap closed depends on the time passed, not on the
    // number of steps. With follow_speed 40 and a step of 1/60 s, t is about 0.49; two half steps
    // towards a fixed target end at the same place as one whole step.
    const RValue t = Real(1) - Call(fn_exp, self, other, {&exponent});
    frame.Line(14);
    {
        const RValue x = Get(self, var_x);
        Set(self, var_x, Call(fn_lerp, self, other, {&x, &tx, &t}));
    }
    frame.Line(15);
    {
        const RValue y = Get(self, var_y);
        Set(self, var_y, Call(fn_lerp, self, other, {&y, &ty, &t}));
    }
    frame.Line(18);
    // Runs on below zero while the trigger is up, so the first shot after a pause comes without
    // delay.
    Set(self, var_fire_timer, Get(self, var_fire_timer) - dt);
    frame.Line(21);
    if (Truth(Get(self, var_is_firing)) && LessEqual(Get(self, var_fire_timer), Real(0))) {
        frame.Line(22);
        if (Truth(CallOwn(self, other, var_fireWeapon))) {
            frame.Line(23);
            RValue camera = RValue::Undefined();
            getQuessCamera(self, other, camera, 0, nullptr);
            const RValue strength = Real(6), length = Real(0.1);
            CallMember(camera, var_applyShake, self, {&strength, &length});
        }
        // Set, not added to: the step's overshoot is dropped.
        frame.Line(25);
        // Also set when fireWeapon returned false, so a gun without a bullet type tries again only
        // after the interval. The rate read here is the one fireWeapon has just rebuilt. At 0.15
        // with steps of 0.02 s, shots come every eighth step, 0.16 s apart.
        Set(self, var_fire_timer, Get(self, var_fire_rate));
    }
}

}  // namespace gun
}  // namespace qfl
