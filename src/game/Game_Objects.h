// The game's objects by their index in the game data (the order of the
// object table), as game code refers to them.
#pragma once

#include <cstdint>

namespace qfl {

enum GameObject : int32_t {
    oBlood,
    oBullet,
    oBulletBeam,
    oBulletGrenade,
    oBulletProjectile,
    oControl,
    oDeathScreen,
    oEnemy,
    oEnemyBoss,
    oExplosion,
    oFader,
    oGun,
    oGunPickup,
    oInit,
    oLevel1,
    oModifierPickup,
    oParentEnemy,
    oPickup,
    oPlayer,
    oPrepare1,
    oSteadyDeltaTime,
    kGameObjectCount
};

// Sprites the game's code names by index.
constexpr int32_t kSpriteMultishotIcon = 4;
constexpr int32_t kSpriteModifierIcon = 7;
constexpr int32_t kSpriteProjectileIcon = 10;
constexpr int32_t kSpriteGrenadeIcon = 24;
// The sprite reference type of asset values.
constexpr uint32_t kRefSprite = 0x1000001;

}  // namespace qfl
