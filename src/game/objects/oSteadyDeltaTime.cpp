// oSteadyDeltaTime: the game's time step, dt_steady, from the frame's
// delta_time. A frame longer than 1/minFPS repeats the previous step once,
// then is clamped to 1/minFPS until a normal frame comes:
//   normal   --long frame--> restored (dt = dtPrevious)
//   restored --long frame--> restored (dt = 1/minFPS)
//   either   --normal frame--> normal
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace steady {

namespace {

RValue FrameSeconds(CInstance* self) { return Divide(Builtin(var_delta_time, self), Real(1000000)); }

}  // namespace

void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oSteadyDeltaTime_Create_0");
    frame.Line(1);
    SetGlobal(var_dt_steady, Real(0));
    frame.Line(3);
    Set(self, var_minFPS, Real(15));
    frame.Line(4);
    Set(self, var_scale, Real(1));
    frame.Line(5);
    Set(self, var_dt, FrameSeconds(self));
    frame.Line(6);
    Set(self, var_dtPrevious, Get(self, var_dt));
    frame.Line(7);
    Set(self, var_dtRestored, Bool(false));
}

void BeginStep(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oSteadyDeltaTime_Step_1");
    frame.Line(1);
    Set(self, var_dtPrevious, Get(self, var_dt));
    frame.Line(2);
    Set(self, var_dt, FrameSeconds(self));
    frame.Line(4);
    if (Greater(Get(self, var_dt), Divide(Real(1), Get(self, var_minFPS)))) {
        frame.Line(5);
        if (!Truth(Get(self, var_dtRestored))) {
            frame.Line(6);
            Set(self, var_dt, Get(self, var_dtPrevious));
            frame.Line(7);
            Set(self, var_dtRestored, Bool(true));
        } else {
            frame.Line(9);
            Set(self, var_dt, Divide(Real(1), Get(self, var_minFPS)));
        }
    } else {
        frame.Line(12);
        Set(self, var_dtRestored, Bool(false));
    }
    frame.Line(15);
    SetGlobal(var_dt_steady, Get(self, var_dt) * Get(self, var_scale));
}

}  // namespace steady
}  // namespace qfl
