// oFader: the dash's after-image. Its opacity is the time it has left, from
// 0.1 s, and it goes when that runs out; the runtime draws its sprite.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace fader {

void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oFader_Create_0");
    frame.Line(1);
    Set(self, var_timer, Real(0.1));
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oFader_Step_0");
    frame.Line(1);
    Set(self, var_timer, Get(self, var_timer) - GlobalRead(var_dt_steady));
    frame.Line(2);
    Set(self, var_image_alpha, Get(self, var_timer));
    frame.Line(3);
    if (LessEqual(Get(self, var_timer), Real(0))) {
        frame.Line(4);
        Call(fn_instance_destroy, self, other);
    }
}

}  // namespace fader
}  // namespace qfl
