// Physics variables: the instance's rigid body and the contacts of the
// collision being handled. No instance carries a body yet (the physics
// objects come with the simulation), so these rows answer and refuse as
// they do for an instance without physics: getters undefined, setters
// reported with false.
#include "Files/Base/Base_Error.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Variable/Variable_Convert.h"
#include "Files/Variable/Variable_Instance.h"

namespace {

bool NoObject(CInstance* self)
{
    Error_Report("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                 Object_GetName(self->i_objectindex));
    return false;
}

// Setters that need only the body.
bool SetOnBody(CInstance* self)
{
    if (self->pPhysicsObject == nullptr)
        return NoObject(self);
    return true;
}

// Setters that need a room with a world and the body: nothing at all
// without a room.
bool SetInWorld(CInstance* self)
{
    if (g_pCurrentRoom == nullptr)
        return true;
    if (g_pCurrentRoom->physicsWorld == nullptr) {
        Error_Report("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    if (self->pPhysicsObject == nullptr)
        return NoObject(self);
    return true;
}

// A contact getter: undefined without a room; a negative index reported;
// undefined without a world; past the contacts the result stays unset.
bool ContactGetter(const char* name, int32_t arrayIndex, RValue* out)
{
    if (g_pCurrentRoom == nullptr)
        return Variable_OutUndefined(out);
    if (arrayIndex < 0) {
        Error_Report("Invalid index passed to %s %d", name, arrayIndex);
        return false;
    }
    if (g_pCurrentRoom->physicsWorld == nullptr)
        return Variable_OutUndefined(out);
    return true;
}

}  // namespace

#define PHYSICS_GET(name) \
    bool Variable_Get_##name(CInstance*, int32_t, RValue* out) { return Variable_OutUndefined(out); }
#define PHYSICS_SET(name, check) \
    bool Variable_Set_##name(CInstance* self, int32_t, RValue*) { return check(self); }

PHYSICS_GET(phy_rotation)
PHYSICS_SET(phy_rotation, SetOnBody)
PHYSICS_GET(phy_position_x)
PHYSICS_SET(phy_position_x, SetInWorld)
PHYSICS_GET(phy_position_y)
PHYSICS_SET(phy_position_y, SetInWorld)
PHYSICS_GET(phy_angular_velocity)
PHYSICS_SET(phy_angular_velocity, SetOnBody)
PHYSICS_GET(phy_linear_velocity_x)
PHYSICS_SET(phy_linear_velocity_x, SetInWorld)
PHYSICS_GET(phy_linear_velocity_y)
PHYSICS_SET(phy_linear_velocity_y, SetInWorld)
PHYSICS_GET(phy_speed_x)
PHYSICS_SET(phy_speed_x, SetInWorld)
PHYSICS_GET(phy_speed_y)
PHYSICS_SET(phy_speed_y, SetInWorld)
PHYSICS_GET(phy_angular_damping)
PHYSICS_SET(phy_angular_damping, SetOnBody)
PHYSICS_GET(phy_linear_damping)
PHYSICS_SET(phy_linear_damping, SetOnBody)
PHYSICS_GET(phy_bullet)
PHYSICS_SET(phy_bullet, SetOnBody)
PHYSICS_GET(phy_fixed_rotation)
PHYSICS_SET(phy_fixed_rotation, SetOnBody)
PHYSICS_GET(phy_active)
PHYSICS_SET(phy_active, SetOnBody)
PHYSICS_GET(phy_mass)
PHYSICS_GET(phy_inertia)
PHYSICS_GET(phy_com_x)
PHYSICS_GET(phy_com_y)
PHYSICS_GET(phy_speed)
PHYSICS_GET(phy_dynamic)
PHYSICS_GET(phy_kinematic)
PHYSICS_GET(phy_sleeping)
PHYSICS_GET(phy_position_xprevious)
PHYSICS_GET(phy_position_yprevious)

#undef PHYSICS_GET
#undef PHYSICS_SET

bool Variable_Get_phy_collision_points(CInstance*, int32_t, RValue* out)
{
    if (g_pCurrentRoom == nullptr || g_pCurrentRoom->physicsWorld == nullptr)
        return Variable_OutUndefined(out);
    return Variable_OutReal(out, 0.0);
}
bool Variable_Get_phy_collision_x(CInstance*, int32_t arrayIndex, RValue* out)
{
    return ContactGetter("phy_collision_x", arrayIndex, out);
}
bool Variable_Get_phy_collision_y(CInstance*, int32_t arrayIndex, RValue* out)
{
    return ContactGetter("phy_collision_y", arrayIndex, out);
}
bool Variable_Get_phy_col_normal_x(CInstance*, int32_t arrayIndex, RValue* out)
{
    return ContactGetter("phy_col_normal_x", arrayIndex, out);
}
bool Variable_Get_phy_col_normal_y(CInstance*, int32_t arrayIndex, RValue* out)
{
    return ContactGetter("phy_col_normal_y", arrayIndex, out);
}
