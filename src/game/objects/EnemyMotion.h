// What both enemy kinds' steps share: the push apart from nearby enemies,
// the knockback decay, the integration of their velocity and the bob; and
// their death (a chance of a pickup, the kill count, the end).
#pragma once

#include "Game_Compiled.h"

namespace qfl {
namespace enemy {

// Moves self by its own velocity (vx, vy) plus the push and the decayed
// knockback, then bobs; the frame reports line, line + 1, ... for the steps.
void Move(CScriptFrame& frame, int32_t line, CInstance* self, CInstance* other, const RValue& vx, const RValue& vy);
// onDeath's body for either kind, its frame already open at line.
void Die(CScriptFrame& frame, int32_t line, CInstance* self, CInstance* other);

}  // namespace enemy
}  // namespace qfl
