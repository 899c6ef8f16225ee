// GAME: the rules many objects share: enemies, blood and the death screen
// on their layers, positional sound with the game's falloff, the random
// modifier drop and the colour of a rarity.
#include "scripts/GameScripts.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"

namespace qfl {

// Stores six functions in globals of their own names, so it has to run before script code calls
// them that way. The spawning functions hand self and other on to the instance built-in together
// with a fixed layer name. The sound and pickup functions also read globals at each call (snd_Ref,
// snd_Max and modifiers), which must be set by then. The colour lookup uses no game state, only
// its argument and a constant table.
RValue& GAME_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_GAME");
    frame.Line(1);
    SetGlobal(var_spawnMob, GlobalMethod(spawnMob));
    frame.Line(5);
    SetGlobal(var_createBlood, GlobalMethod(createBlood));
    frame.Line(13);
    SetGlobal(var_playSoundAt, GlobalMethod(playSoundAt));
    frame.Line(17);
    SetGlobal(var_createRandomPickup, GlobalMethod(createRandomPickup));
    frame.Line(23);
    SetGlobal(var_showDeathScreen, GlobalMethod(showDeathScreen));
    frame.Line(31);
    SetGlobal(var_getColorByRarity, GlobalMethod(getColorByRarity));
    return result;
}

// Takes x, y and the object; the layer name is slipped in before the object because the built-in
// expects it third. The new instance is not handed back, so the result stays undefined.
RValue& spawnMob(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_spawnMob");
    result = RValue::Undefined();
    frame.Line(2);
    const RValue layer = str::GAME_layMobs;
    Call(fn_instance_create_layer, self, other, {&Arg(argc, args, 0), &Arg(argc, args, 1), &layer, &Arg(argc, args, 2)});
    return result;
}

RValue& createBlood(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_createBlood");
    result = RValue::Undefined();
    CArgDefaults a(argc, args, 5);
    frame.Line(5);
    // The colour is optional: a missing or undefined fifth argument becomes 255 before it is
    // stored as the blend.
    if (IsUndefined(a[4]))
        a[4] = Real(255);
    frame.Line(6);
    const RValue layer = str::GAME_Instances, object = Real(oBlood);
    const RValue blood = Call(fn_instance_create_layer, self, other, {&a[0], &a[1], &layer, &object});
    frame.Line(8);
    // The third and fourth arguments are a length and a direction in degrees, split here into
    // horizontal and vertical parts. With y growing downwards, length 4 at direction 90 gives
    // about 0 across and -4 down, which is upwards on screen.
    SetVariableOf(blood, var_h_speed, Call(fn_lengthdir_x, self, other, {&a[2], &a[3]}));
    frame.Line(9);
    SetVariableOf(blood, var_v_speed, Call(fn_lengthdir_y, self, other, {&a[2], &a[3]}));
    frame.Line(10);
    SetVariableOf(blood, var_image_blend, a[4]);
    return result;
}

RValue& playSoundAt(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_playSoundAt", 13);
    result = RValue::Undefined();
    const RValue reference = GlobalRead(var_snd_Ref);
    const RValue maximum = GlobalRead(var_snd_Max);
    CArgDefaults a(argc, args, 4);
    frame.Line(13);
    if (IsUndefined(a[3]))
        a[3] = Real(1);
    frame.Line(14);
    // One factor scales both distances, so their ratio is kept: a reference of 100 and a maximum
    // of 300 with factor 2 become 200 and 600. Without the fourth argument the factor is 1.
    const RValue z = Real(0), near = reference * a[3], far = maximum * a[3], falloff = Real(1), loop = Real(0),
                 priority = Real(0);
    // The built-in's answer is passed on, so the caller can use it to control the playing sound.
    result = Call(fn_audio_play_sound_at, self, other, {&a[0], &a[1], &a[2], &z, &near, &far, &falloff, &loop, &priority});
    return result;
}

RValue& createRandomPickup(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_createRandomPickup");
    result = RValue::Undefined();
    frame.Line(18);
    const RValue table = GlobalRead(var_modifiers);
    const RValue power = VariableOf(table, var_power, self, other), speed = VariableOf(table, var_speed, self, other),
                 beam = VariableOf(table, var_beam, self, other), grenade = VariableOf(table, var_grenade, self, other),
                 projectile = VariableOf(table, var_projectile, self, other),
                 rapid = VariableOf(table, var_rapid, self, other),
                 accuracy = VariableOf(table, var_accuracy, self, other),
                 multishot = VariableOf(table, var_multishot, self, other),
                 knockback = VariableOf(table, var_knockback, self, other),
                 heavy = VariableOf(table, var_heavy_hit, self, other);
    // Each of the ten has the same chance. A further modifier needs both a read above and a place
    // in this list.
    const RValue chosen = Call(fn_choose, self, other,
                               {&power, &speed, &beam, &grenade, &projectile, &rapid, &accuracy, &multishot,
                                &knockback, &heavy});
    frame.Line(20);
    RValue x = Builtin(var_x, self), y = Builtin(var_y, self), made;
    // Script arguments are pointers to non-const values, so the const pick is copied before its
    // address is passed.
    RValue chosenCopy = chosen;
    RValue* pickupArgs[] = {&x, &y, &chosenCopy};
    createModifierPickup(self, other, made, 3, pickupArgs);
    return result;
}

RValue& showDeathScreen(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_showDeathScreen");
    result = RValue::Undefined();
    frame.Line(24);
    const RValue zero = Real(0), layer = str::GAME_layUI, object = Real(oDeathScreen);
    Call(fn_instance_create_layer, self, other, {&zero, &zero, &layer, &object});
    return result;
}

RValue& getColorByRarity(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_getColorByRarity");
    ResultUndefined(result);
    frame.Line(32);
    static const CSwitchTable cases({1, 2, 3, 4, 5, 6});
    // {colour, line} per case; the last row is the default.
    static constexpr struct {
        double colour;
        int32_t line;
    } kColours[] = {{11842740, 34}, {65310, 37},   {14512128, 40}, {15611299, 43},
                    {33023, 46},    {4210943, 49}, {8421504, 52}};
    // Select gives the position of the matching case, or a negative number for none, so the rows
    // must keep the order of the case list. Rarity 3 is position 2 and gives 14512128; rarity 9
    // matches nothing and takes row 6, 8421504.
    const int c = cases.Select(Arg(argc, args, 0));
    const auto& row = kColours[c < 0 ? 6 : c];
    frame.Line(row.line);
    return ReturnReal(result, row.colour);
}

}  // namespace qfl
