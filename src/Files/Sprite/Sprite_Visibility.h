// Sprite visibility queries for scripts. sphere_is_visible reports that it
// is not available until the view frustum test is built here.
#pragma once

class CInstance;
struct RValue;

void F_SphereIsVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
