// LiquidFun's rigid bodies over Box2D 2.4. LiquidFun kept Box2D 2.3's body
// and world interface; 2.4 keeps it too, with the same semantics and
// numbers, except that a body's "active" state is called "enabled" there
// (an inactive body leaves the broad phase and loses its contacts). The
// body, world, shape and vector types are Box2D's own; the calls whose
// names differ are here. Particles, LiquidFun's own addition, are not
// built yet. Main thread only, and not while the world steps (Box2D asserts
// that the world is unlocked).
#pragma once

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

inline bool LiquidFun_IsActive(const b2Body* body) { return body->IsEnabled(); }
inline void LiquidFun_SetActive(b2Body* body, bool active) { body->SetEnabled(active); }
