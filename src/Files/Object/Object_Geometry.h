// Rotated rectangles of the collision tests: an instance's mask rectangle
// turned and placed with it, and the separating-axis tests against another
// one, a point, a line piece and an ellipse. Touching counts as overlap.
#pragma once

#include <cstdint>

class CInstance;
class CSprite;

struct OrientedBox {
    // Corners in order: (left, top), (right, top), (right, bottom),
    // (left, bottom) of the rectangle before it is turned.
    float x[4];
    float y[4];

    static OrientedBox FromInstance(const CInstance* instance, const CSprite* sprite);
    static OrientedBox FromRectangle(float x1, float y1, float x2, float y2);
    bool Overlaps(const OrientedBox& other) const;
    bool ContainsPoint(float px, float py) const;
    bool OverlapsLine(float x1, float y1, float x2, float y2) const;
    // The ellipse of centre (cx, cy) and radii rx, ry.
    bool OverlapsEllipse(float cx, float cy, float rx, float ry) const;
};

// Whole-pixel boxes (option bit 27).
bool Geometry_IntegerMode();

// The instances of the current room (active and deactivated) that show
// the sprite, as mask or else as sprite, recompute their boxes and
// collision entries: its frames were replaced.
void Instance_RefreshSpriteBounds(int32_t sprite);
