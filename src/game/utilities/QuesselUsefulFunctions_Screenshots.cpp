// QuesselUsefulFunctions: screenshots. A numbered PNG of the screen in the
// working directory's Screenshots folder, and an opaque sprite copy of the
// application surface. Paths go through the file layer's save-area mapping
// in the built-ins (directory_create, file_exists, screen_save), which
// refuses a name that climbs out of the area.
#include "QuesselUsefulFunctions.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Strings.h"

namespace qfl {

RValue& SaveScreenshot(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_SaveScreenshot");
    const RValue& name = Arg(argc, args, 0);
    const RValue home = Builtin(var_working_directory, self);
    const RValue folder = home + str::QuesselUsefulFunctions_screenshots;
    if (!Truth(Call(fn_directory_exists, self, other, {&folder})))
        Call(fn_directory_create, self, other, {&folder});
    // The lowest free number, also below one taken.
    RValue n = Real(0), path;
    do {
        const RValue number = Call(fn_string, self, other, {&n});
        path = home + str::QuesselUsefulFunctions_screenshotsFolder + name + str::QuesselUsefulFunctions_underscore +
               number + str::QuesselUsefulFunctions_png;
        ++n;
    } while (Truth(Call(fn_file_exists, self, other, {&path})));
    Call(fn_screen_save, self, other, {&path});
    result = Call(fn_file_exists, self, other, {&path});
    return result;
}

// The colour channels come from the application surface drawn over black,
// the alpha channel from the black rectangle alone (alpha writes are off
// while the surface is drawn), so the copy is opaque at the default alpha.
RValue& MakeScreenshot(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_MakeScreenshot");
    const RValue app = Builtin(var_application_surface, self);
    const RValue w = Call(fn_surface_get_width, self, other, {&app});
    const RValue h = Call(fn_surface_get_height, self, other, {&app});
    const RValue surface = Call(fn_surface_create, self, other, {&w, &h});
    Call(fn_surface_set_target, self, other, {&surface});
    const RValue saved = Call(fn_gpu_get_colorwriteenable, self, other);
    const RValue on = RValue::Bool(true), off = RValue::Bool(false);
    Call(fn_gpu_set_colorwriteenable, self, other, {&on, &on, &on, &on});
    const RValue white = Real(16777215), zero = Real(0);
    Call(fn_draw_clear_alpha, self, other, {&white, &zero});
    Call(fn_draw_rectangle_colour, self, other, {&zero, &zero, &w, &h, &zero, &zero, &zero, &zero, &off});
    Call(fn_gpu_set_colorwriteenable, self, other, {&on, &on, &on, &off});
    Call(fn_draw_surface, self, other, {&app, &zero, &zero});
    const RValue sprite = Call(fn_sprite_create_from_surface, self, other,
                               {&surface, &zero, &zero, &w, &h, &off, &off, &zero, &zero});
    Call(fn_surface_reset_target, self, other);
    RValue flags[4];
    for (int i = 0; i < 4; ++i) {
        const RValue index = Real(i);
        flags[i] = Call(fn_array_get_internal, self, other, {&saved, &index});
    }
    Call(fn_gpu_set_colorwriteenable, self, other, {&flags[0], &flags[1], &flags[2], &flags[3]});
    Call(fn_surface_free, self, other, {&surface});
    result = sprite;
    return result;
}

}  // namespace qfl
