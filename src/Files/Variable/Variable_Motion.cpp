// Position and motion variables: thirteen single-precision fields, the two
// motion forms kept consistent by the instance's setters, which also tell
// the collision index when the bounds may move.
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Variable/Variable_Instance.h"

// For fields that nothing else has to follow: the value is narrowed to single precision and
// stored, with no further call. A script that writes 0.1 therefore reads back about 0.10000000149.
// The index is ignored.
#define MOTION_FIELD(name, field)                                       \
    bool Variable_Get_##name(CInstance* self, int32_t, RValue* out)     \
    {                                                                   \
        return Code_VariableOutReal(out, self->field);                      \
    }                                                                   \
    bool Variable_Set_##name(CInstance* self, int32_t, RValue* value)   \
    {                                                                   \
        self->field = Code_VariableToSingle(value);                         \
        return true;                                                    \
    }
// For fields whose change must reach other state. The call argument has to use the name v, which
// holds the value converted once. The getter reads the field itself, so a script sees what the
// setter left there, which need not be the number it wrote.
#define MOTION_CALL(name, field, call)                                  \
    bool Variable_Get_##name(CInstance* self, int32_t, RValue* out)     \
    {                                                                   \
        return Code_VariableOutReal(out, self->field);                      \
    }                                                                   \
    bool Variable_Set_##name(CInstance* self, int32_t, RValue* value)   \
    {                                                                   \
        const float v = Code_VariableToSingle(value);                       \
        call;                                                           \
        return true;                                                    \
    }

// SetPosition takes both coordinates, so each setter passes the other one as it stands: with the
// instance at (10, 20), writing x = 15 calls SetPosition(15, 20).
MOTION_CALL(x, i_x, self->SetPosition(v, self->i_y))
MOTION_CALL(y, i_y, self->SetPosition(self->i_x, v))
MOTION_FIELD(xprevious, i_xprevious)
MOTION_FIELD(yprevious, i_yprevious)
MOTION_FIELD(xstart, i_xstart)
MOTION_FIELD(ystart, i_ystart)
MOTION_CALL(hspeed, i_hspeed, self->SetHSpeed(v))
MOTION_CALL(vspeed, i_vspeed, self->SetVSpeed(v))
MOTION_CALL(direction, i_direction, self->SetDirection(v))
MOTION_CALL(speed, i_speed, self->SetSpeed(v))
MOTION_FIELD(friction, i_friction)
MOTION_FIELD(gravity, i_gravity)
// Kept as written: no wrapping.
MOTION_FIELD(gravity_direction, i_gravitydir)

#undef MOTION_FIELD
#undef MOTION_CALL
