// The game's own script files: DEBUG, FACTIONS, GAME, MODIFIERS,
// SPATIAL_HASH and WEAPONS. Script form: (self, other, result, argument
// count, argument pointers); each file's global script stores its functions
// in the globals of their names.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

#define QFL_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
// DEBUG
QFL_SCRIPT(DEBUG_GlobalScript);
QFL_SCRIPT(initDebug);
QFL_SCRIPT(updateDebug);
// FACTIONS
QFL_SCRIPT(FACTIONS_GlobalScript);
QFL_SCRIPT(canDamageTarget);
// GAME
QFL_SCRIPT(GAME_GlobalScript);
QFL_SCRIPT(spawnMob);
QFL_SCRIPT(createBlood);
QFL_SCRIPT(playSoundAt);
QFL_SCRIPT(createRandomPickup);
QFL_SCRIPT(showDeathScreen);
QFL_SCRIPT(getColorByRarity);
// MODIFIERS
QFL_SCRIPT(MODIFIERS_GlobalScript);
QFL_SCRIPT(Modifier);
QFL_SCRIPT(createModifierPickup);
QFL_SCRIPT(randomModifier);
QFL_SCRIPT(randomModifierOf);
// SPATIAL_HASH
QFL_SCRIPT(SPATIAL_HASH_GlobalScript);
QFL_SCRIPT(grid_clear);
QFL_SCRIPT(grid_insert);
QFL_SCRIPT(grid_get_nearby);
// WEAPONS
QFL_SCRIPT(WEAPONS_GlobalScript);
QFL_SCRIPT(Weapon);
QFL_SCRIPT(createGunPickup);
QFL_SCRIPT(randomWeapon);
#undef QFL_SCRIPT

}  // namespace qfl
