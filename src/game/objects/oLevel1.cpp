// oLevel1: runs the level. Its Create makes the player, puts the camera on
// it, lays the first weapon and stores the reward screen's two methods
// (oLevel1_Reward.cpp); its Step counts down the waves, spawns them (a boss
// every tenth) and opens the reward when a wave is cleared with more than
// 5 s left.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"
#include "utilities/QuesselSimpleCamera.h"

namespace qfl {
namespace level {

namespace {

// 500 + irandom(room_width): both coordinates come from the room's width.
RValue SpawnCoordinate(CInstance* self, CInstance* other)
{
    // irandom includes its upper bound, so a room 1000 wide gives 500 to 1500.
    const RValue width = Builtin(var_room_width, self);
    return Real(500) + Call(fn_irandom, self, other, {&width});
}

void Spawn(CInstance* self, CInstance* other, int32_t object)
{
    // Named locals fix the order of the draws, x before y.
    const RValue x = SpawnCoordinate(self, other);
    const RValue y = SpawnCoordinate(self, other);
    CallScript(spawnMob, self, other, {x, y, Real(object)});
}

}  // namespace

void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oLevel1_Create_0");
    frame.Line(1);
    // cx also places the first weapon further down; cy is used for the player alone.
    const RValue cx = Divide(Builtin(var_room_width, self), Real(2));
    const RValue cy = Divide(Builtin(var_room_height, self), Real(2));
    {
        const RValue layer = str::oLevel1_layPlayer, object = Real(oPlayer);
        Call(fn_instance_create_layer, self, other, {&cx, &cy, &layer, &object});
    }
    frame.Line(2);
    {
        // getQuessCamera returns the camera through this variable. The player must already exist
        // here, because its position is read next.
        RValue camera = RValue::Undefined();
        getQuessCamera(self, other, camera, 0, nullptr);
        const RValue player = Real(oPlayer);
        const RValue px = VariableOf(player, var_x, self, other), py = VariableOf(player, var_y, self, other);
        CallMember(camera, var_setPosition, self, {&px, &py});
    }
    frame.Line(4);
    // The first wave comes after 5, not after wave_time, which first applies to the countdown that
    // follows that wave.
    Set(self, var_wave_timer, Real(5));
    frame.Line(5);
    Set(self, var_wave_time, Real(60));
    frame.Line(6);
    Set(self, var_wave_count, Real(0));
    frame.Line(7);
    Set(self, var_wave_pause, Bool(false));
    frame.Line(10);
    {
        const RValue above = Divide(Builtin(var_room_height, self), Real(2)) - RValue::Int64(100);
        // Needs the weapon table that oInit's Create stored before it changed the room.
        const RValue weapon = VariableOf(GlobalRead(var_weapons), var_omega_cannon, self, other);
        CallScript(createGunPickup, self, other, {cx, above, weapon});
    }
    frame.Line(12);
    // Means that there is no screen; closeRewardScreen compares against this value before it
    // destroys anything.
    Set(self, var_reward_screen, Real(-1));
    frame.Line(14);
    // Bound to this instance, so the method finds reward_screen here, whoever calls it.
    Set(self, var_closeRewardScreen, MethodValue(closeRewardScreen, Self(self)));
    frame.Line(22);
    Set(self, var_createReward, MethodValue(createReward, Self(self)));
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oLevel1_Step_0");
    frame.Line(1);
    // The pause stops just the subtraction; the checks below still run in each step.
    if (!Truth(Get(self, var_wave_pause))) {
        frame.Line(2);
        Set(self, var_wave_timer, Get(self, var_wave_timer) - GlobalRead(var_dt_steady));
    }
    frame.Line(5);
    const RValue enemies = Real(oParentEnemy);
    // Strictly more than 5, so that setting the timer to 5 keeps the reward from opening again in
    // the next step. It also prevents a reward before the first wave, whose countdown starts at 5.
    if (!Truth(Call(fn_instance_exists, self, other, {&enemies})) && Greater(Get(self, var_wave_timer), Real(5))) {
        frame.Line(6);
        Set(self, var_wave_timer, Real(5));
        frame.Line(7);
        // Half the wave count, rounded up and capped at 5: wave 1 asks for rarity 1, wave 3 for 2,
        // and wave 9 or later for 5.
        const RValue half = Divide(Get(self, var_wave_count), Real(2));
        const RValue up = Call(fn_ceil, self, other, {&half}), most = Real(5);
        const RValue rarity = Call(fn_min, self, other, {&up, &most});
        CallOwn(self, other, var_createReward, {&rarity});
    }
    frame.Line(10);
    if (!LessEqual(Get(self, var_wave_timer), Real(0)))
        return;
    frame.Line(11);
    // Counted before the spawn, so the first wave is 1 and the first boss comes with wave 10.
    Set(self, var_wave_count, Get(self, var_wave_count) + Real(1));
    frame.Line(13);
    RValue remainder = Get(self, var_wave_count);
    const RValue ten = Real(10);
    // Works in place, hence the copy; wave_count itself must keep its value.
    Operator_ModAssign(&remainder, &ten);
    if (Equal(remainder, Real(0))) {
        frame.Line(15);
        Spawn(self, other, oEnemyBoss);
    } else {
        frame.Line(17);
        // The count is taken once before the loop: four enemies per wave number, so 4 in wave 1
        // and 12 in wave 3.
        for (int32_t n = RepeatCount(Get(self, var_wave_count).MulReal(4)); n > 0; --n) {
            frame.Line(18);
            Spawn(self, other, oEnemy);
            frame.Line(17);
        }
    }
    // The overshoot of the step is not carried over.
    frame.Line(21);
    // Takes the length before it grows, so wave 1 is followed by 60 and wave 2 by 70.
    Set(self, var_wave_timer, Get(self, var_wave_time));
    frame.Line(22);
    Set(self, var_wave_time, Get(self, var_wave_time) + Real(10));
}

}  // namespace level
}  // namespace qfl
