// oBullet: the parent of the three bullet kinds; its Create gives every
// bullet the variables the gun's shot then overwrites.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace bullet {

void Create(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oBullet_Create_0");
    const struct {
        int32_t line;
        const NameSlot* slot;
        RValue value;
    } variables[] = {
        {2, &var_h_speed, Real(0)},
        {3, &var_v_speed, Real(0)},
        {6, &var_damage, Real(1)},
        {7, &var_lifetime, Real(2)},
        {8, &var_life_timer, Real(0)},
        {9, &var_knockback, Real(0)},
        {12, &var_owner, Real(-4)},
        {13, &var_faction, RValue::Int64(0)},
        {14, &var_friendly_fire, Bool(false)},
    };
    for (const auto& v : variables) {
        frame.Line(v.line);
        Set(self, *v.slot, v.value);
    }
}

}  // namespace bullet
}  // namespace qfl
