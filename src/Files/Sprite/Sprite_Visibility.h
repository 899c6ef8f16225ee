// Sprite visibility against the current view frustum: the sprite drawing
// methods skip spheres that lie wholly outside it, and scripts ask through
// sphere_is_visible. Main thread only.
#pragma once

class CInstance;
struct RValue;

// A sphere is outside when it lies wholly behind one of the six planes
// (distance below -radius; touching counts as visible). With throughWorld
// the centre goes through the world matrix and the radius grows by its
// largest axis length.
bool Sprite_IsSphereInView(float x, float y, float z, float radius, bool throughWorld);

// sphere_is_visible(x, y, z, radius): the test without the world matrix.
void F_SphereIsVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
