// oBulletBeam: one hit test along its line in its first step, the damage
// halved from each listed target to the next, drawn as a red line with a
// faint halo for its short life.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"

namespace qfl {
namespace beam {

// Turns one shot into damage along a line and then shows that line briefly. Create runs the
// parent's Create first and overrides its lifetime, then puts both ends of the line on the
// instance, so the code that fires has to move end_x and end_y before the first Step or the line
// has no length. Step adds to the life timer, does the hit test if hit_recorded is still false,
// and only then checks the lifetime, so the test takes place even when the first step outlasts the
// beam. Draw only reads what the other two have set.
void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBulletBeam_Create_0");
    frame.Line(2);
    Call(fn_event_inherited, self, other);
    frame.Line(5);
    Set(self, var_beam_width, Real(4));
    frame.Line(8);
    Set(self, var_start_x, Get(self, var_x));
    frame.Line(9);
    Set(self, var_start_y, Get(self, var_y));
    frame.Line(10);
    Set(self, var_end_x, Get(self, var_x));
    frame.Line(11);
    Set(self, var_end_y, Get(self, var_y));
    frame.Line(14);
    // Replaces the 2 seconds from the parent's Create, so it has to come after the inherited call.
    // A step of 1/60 s already exceeds it; at 240 steps a second the timer needs three steps,
    // reaching 0.0125.
    Set(self, var_lifetime, Real(0.01));
    frame.Line(16);
    Set(self, var_hit_recorded, Bool(false));
}

void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBulletBeam_Step_0");
    frame.Line(2);
    Set(self, var_life_timer, Get(self, var_life_timer) + GlobalRead(var_dt_steady));
    frame.Line(4);
    if (!Truth(Get(self, var_hit_recorded))) {
        frame.Line(5);
        // A ds_list isn't garbage collected: it has to be destroyed by hand below, on the path
        // with no hits too.
        const RValue list = Call(fn_ds_list_create, self, other);
        frame.Line(6);
        const RValue enemies = Real(oParentEnemy), player = Real(oPlayer);
        // Passing both objects in one array gives a single list, so enemies and the player share
        // one order along the beam.
        const RValue objects = ArrayLiteral({&enemies, &player});
        // Not precise means bounding boxes are tested instead of pixels. The ordered flag sorts
        // the list by distance from the start of the line, and the halving below depends on that.
        const RValue sx = Get(self, var_start_x), sy = Get(self, var_start_y), ex = Get(self, var_end_x),
                     ey = Get(self, var_end_y), precise = Bool(false), notme = Bool(true), ordered = Bool(true);
        const RValue n = Call(fn_collision_line_list, self, other,
                              {&sx, &sy, &ex, &ey, &objects, &precise, &notme, &list, &ordered});
        frame.Line(7);
        if (Greater(n, Real(0))) {
            frame.Line(8);
            for (RValue i = Real(0); Less(i, n); ++i) {
                frame.Line(9);
                const RValue target = Call(fn_ds_list_find_value, self, other, {&list, &i});
                // Every listed instance halves the damage, hurt or not.
                frame.Line(10);
                const RValue two = Real(2);
                // The divisor is 2 to the power of the list position. With damage 30 the nearest
                // target is dealt 30, the second 15 and the third 7.5, and the third still gets
                // 7.5 when the second may not be hurt.
                const RValue hit = Divide(Get(self, var_damage), Call(fn_power, self, other, {&two, &i}));
                frame.Line(11);
                const RValue allowed = CallScript(canDamageTarget, self, other,
                                                  {Get(self, var_faction), VariableOf(target, var_faction, self, other),
                                                   Get(self, var_friendly_fire)});
                if (Truth(allowed)) {
                    frame.Line(12);
                    const RValue x0 = Get(self, var_start_x), y0 = Get(self, var_start_y),
                                 knockback = Get(self, var_knockback);
                    // The beam's start is passed as the origin of the hit, so the target gets the
                    // shooter's end of the line and not the point of contact.
                    CallOf(target, var_takeDamage, self, other, {&hit, &x0, &y0, &knockback});
                }
                // Reports the loop's own line again before its increment and test run.
                frame.Line(8);
            }
        }
        frame.Line(16);
        Call(fn_ds_list_destroy, self, other, {&list});
        frame.Line(17);
        // Keeps a beam that lives for several steps from hurting its targets again.
        Set(self, var_hit_recorded, Bool(true));
    }
    frame.Line(20);
    if (GreaterEqual(Get(self, var_life_timer), Get(self, var_lifetime))) {
        frame.Line(21);
        Call(fn_instance_destroy, self, other);
    }
}

void Draw(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oBulletBeam_Draw_0");
    const RValue sx = Get(self, var_start_x), sy = Get(self, var_start_y), ex = Get(self, var_end_x),
                 ey = Get(self, var_end_y);
    frame.Line(2);
    // Colours are stored blue, green, red from the high byte down, so 255 is full red.
    const RValue red = Real(255);
    Call(fn_draw_set_colour, self, other, {&red});
    frame.Line(3);
    const RValue width = Get(self, var_beam_width);
    Call(fn_draw_line_width, self, other, {&sx, &sy, &ex, &ey, &width});
    frame.Line(6);
    const RValue faint = Real(0.3);
    Call(fn_draw_set_alpha, self, other, {&faint});
    frame.Line(7);
    // Twice the beam's width, 8 at the default of 4, so the faint line shows on both sides of the
    // solid one.
    const RValue halo = Get(self, var_beam_width).MulReal(2);
    Call(fn_draw_line_width, self, other, {&sx, &sy, &ex, &ey, &halo});
    frame.Line(8);
    // The alpha is drawing state shared by later draws, which would come out at 0.3 without this
    // reset.
    const RValue opaque = Real(1);
    Call(fn_draw_set_alpha, self, other, {&opaque});
}

}  // namespace beam
}  // namespace qfl
