// oPrepare1: the preparation room's controller. It waits until no modifier
// pickup is left, counts start_timer down, then plays the start sound and
// goes to the level room; any key held goes there at once, without sound.
// room_goto only requests the change, so both may ask in one step.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace prepare {

namespace {

constexpr int32_t kLevelRoom = 1;
constexpr int32_t kStartSound = 0;
constexpr double kAnyKey = 1;

}  // namespace

void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oPrepare1_Create_0");
    frame.Line(1);
    Set(self, var_start_timer, Real(60));
    frame.Line(2);
    Set(self, var_start_timer_on, Bool(false));
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oPrepare1_Step_0");
    frame.Line(1);
    const RValue dt = GlobalRead(var_dt_steady);
    frame.Line(3);
    const RValue pickup = Real(oModifierPickup);
    if (!Truth(Call(fn_instance_exists, self, other, {&pickup})) && !Truth(Get(self, var_start_timer_on))) {
        frame.Line(4);
        Set(self, var_start_timer_on, Bool(true));
    }
    frame.Line(7);
    if (Truth(Get(self, var_start_timer_on))) {
        frame.Line(8);
        Set(self, var_start_timer, Get(self, var_start_timer) - dt);
        frame.Line(9);
        if (LessEqual(Get(self, var_start_timer), Real(0))) {
            frame.Line(10);
            const RValue sound = SoundRef(kStartSound), priority = Real(1), loop = Bool(false), gain = Real(0.25);
            Call(fn_audio_play_sound, self, other, {&sound, &priority, &loop, &gain});
            frame.Line(11);
            const RValue room = RoomRef(kLevelRoom);
            Call(fn_room_goto, self, other, {&room});
        }
    }
    frame.Line(15);
    const RValue key = Real(kAnyKey);
    if (Truth(Call(fn_keyboard_check, self, other, {&key}))) {
        frame.Line(16);
        const RValue room = RoomRef(kLevelRoom);
        Call(fn_room_goto, self, other, {&room});
    }
}

}  // namespace prepare
}  // namespace qfl
