// Shapes drawn in the current colour. Main thread only.
#pragma once

// A circle of radius r around (x, y), filled unless outline (a recorded
// call until the shape batcher is built).
void Draw_Circle(float x, float y, float r, bool outline);
