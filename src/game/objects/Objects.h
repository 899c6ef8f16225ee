// The objects' events and the functions nested in them. Event form:
// (self, other); the nested functions take the script form. oInit's are
// in oInit.h.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

// Gives the two C++ signatures that the objects' code is written against, grouped in one namespace
// per object so that names like Create, Step and explode can repeat without clashing. An event
// returns nothing and leaves its effects in self, in globals or in other instances. A nested
// function is reached through a value instead: a Create event wraps it as a method and stores it
// in an instance variable, or a struct literal is built by running it. Both macros exist only for
// this list and are undefined at its end, so including files don't inherit them.
#define QFL_EVENT_FN(name) void name(CInstance* self, CInstance* other)
// The caller owns result; the function fills it and returns the same reference. args holds argc
// pointers, so a body that takes no parameters may be called with 0 and null. The signature has to
// stay the one MethodValue and StructLiteral accept.
#define QFL_NESTED_FN(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)

namespace blood {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
}  // namespace blood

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
// Not the same function as explosion::explode: this one creates the oExplosion, fills it and then
// calls the explode variable of that instance.
QFL_NESTED_FN(explode);
QFL_EVENT_FN(Step);
}  // namespace grenade

namespace projectile {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
// Both collision events run one shared body, so a change to the hit rules reaches enemies and the
// player alike.
QFL_EVENT_FN(CollisionParentEnemy);
QFL_EVENT_FN(CollisionPlayer);
}  // namespace projectile

namespace control {
QFL_EVENT_FN(Create);
// The Literal functions are bodies of struct literals: each fills the new struct passed as self.
// 76 to 84 serve Create, 85 to 87 serve updateWeaponUI.
QFL_NESTED_FN(Literal76);
QFL_NESTED_FN(Literal77);
QFL_NESTED_FN(Literal78);
QFL_NESTED_FN(Literal79);
QFL_NESTED_FN(Literal80);
QFL_NESTED_FN(Literal81);
QFL_NESTED_FN(Literal82);
QFL_NESTED_FN(Literal83);
QFL_NESTED_FN(Literal84);
QFL_NESTED_FN(Literal85);
QFL_NESTED_FN(Literal86);
QFL_NESTED_FN(Literal87);
QFL_NESTED_FN(updateWeaponUI);
QFL_EVENT_FN(Step);
// The engine runs Begin Step for all instances before the first Step, so what this prepares is
// ready for the others' Step events.
QFL_EVENT_FN(BeginStep);
QFL_EVENT_FN(Draw);
QFL_EVENT_FN(DrawGui);
QFL_EVENT_FN(KeyPressEscape);
QFL_EVENT_FN(CleanUp);
}  // namespace control

namespace death_screen {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
QFL_EVENT_FN(DrawGui);
}  // namespace death_screen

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

namespace fader {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(Step);
}  // namespace fader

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

namespace gun_pickup {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(onPickup);
QFL_EVENT_FN(Step);
QFL_EVENT_FN(Draw);
}  // namespace gun_pickup

namespace level {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(closeRewardScreen);
QFL_NESTED_FN(Literal117);
QFL_NESTED_FN(onRewardDestroy);
QFL_NESTED_FN(Literal118);
QFL_NESTED_FN(Literal119);
QFL_NESTED_FN(Literal120);
QFL_NESTED_FN(Literal121);
QFL_NESTED_FN(Literal122);
QFL_NESTED_FN(onWeaponClick);
QFL_NESTED_FN(Literal123);
QFL_NESTED_FN(Literal124);
QFL_NESTED_FN(Literal125);
QFL_NESTED_FN(Literal126);
QFL_NESTED_FN(Literal127);
QFL_NESTED_FN(onModifierClick);
QFL_NESTED_FN(createReward);
QFL_EVENT_FN(Step);
}  // namespace level

namespace modifier_pickup {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(onPickup);
QFL_EVENT_FN(Step);
QFL_EVENT_FN(Draw);
}  // namespace modifier_pickup

namespace parent_enemy {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(takeDamage);
QFL_NESTED_FN(onDeath);
QFL_EVENT_FN(Draw);
}  // namespace parent_enemy

namespace pickup {
QFL_EVENT_FN(Create);
QFL_NESTED_FN(onPickup);
QFL_EVENT_FN(Step);
QFL_EVENT_FN(Draw);
}  // namespace pickup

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
QFL_EVENT_FN(DrawGui);
}  // namespace prepare

namespace steady {
QFL_EVENT_FN(Create);
QFL_EVENT_FN(BeginStep);
}  // namespace steady

#undef QFL_EVENT_FN
#undef QFL_NESTED_FN

}  // namespace qfl
