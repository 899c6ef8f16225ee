// The objects' events and the functions nested in them. Event form:
// (self, other); the nested functions take the script form. oInit's are
// in oInit.h.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

#define QFL_EVENT_FN(name) void name(CInstance* self, CInstance* other)
#define QFL_NESTED_FN(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)

namespace bullet {
QFL_EVENT_FN(Create);
}  // namespace bullet

namespace beam {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
QFL_EVENT_FN(Draw);
}  // namespace beam

namespace grenade {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(explode);
QFL_EVENT_FN(Step);
}  // namespace grenade

namespace projectile {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
QFL_EVENT_FN(CollisionParentEnemy);
QFL_EVENT_FN(CollisionPlayer);
}  // namespace projectile

namespace enemy {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(onDeath);
QFL_EVENT_FN(Step);
}  // namespace enemy

namespace boss {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(onDeath);
QFL_NESTED_FN(copyPlayerWeapon);
QFL_EVENT_FN(Step);
}  // namespace boss

namespace explosion {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(explode);
QFL_EVENT_FN(Step);
QFL_EVENT_FN(Draw);
}  // namespace explosion

namespace gun {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
QFL_NESTED_FN(fireWeapon);
QFL_NESTED_FN(createMuzzleFlash);
QFL_NESTED_FN(applyModifiers);
QFL_NESTED_FN(addModifier);
QFL_NESTED_FN(removeModifier);
QFL_NESTED_FN(clearModifiers);
QFL_NESTED_FN(getStats);
QFL_NESTED_FN(setStats);
QFL_NESTED_FN(Literal88);
}  // namespace gun

namespace level {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
}  // namespace level

namespace parent_enemy {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(takeDamage);
QFL_NESTED_FN(onDeath);
QFL_EVENT_FN(Draw);
}  // namespace parent_enemy

namespace player {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
QFL_EVENT_FN(CollisionParentEnemy);
QFL_EVENT_FN(Draw);
QFL_NESTED_FN(takeDamage);
QFL_NESTED_FN(startDash);
QFL_NESTED_FN(dropGun);
QFL_NESTED_FN(takeGun);
QFL_NESTED_FN(takeMod);
QFL_NESTED_FN(pickupNearestItem);
QFL_NESTED_FN(Literal128);
}  // namespace player

namespace prepare {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
}  // namespace prepare

namespace steady {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(BeginStep);
}  // namespace steady

#undef QFL_EVENT_FN
#undef QFL_NESTED_FN

}  // namespace qfl
