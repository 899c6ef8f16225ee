// Primitive drawing. Filled and outlined rectangles are a recorded call
// (Base_CallLog.h) that also keeps its arguments, until primitive drawing
// is built here. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct DrawRectangleRecord {
    float x1, y1, x2, y2;
    uint32_t colours[4];
    bool outline;
};

// The calls made while the call log is on, oldest first.
std::vector<DrawRectangleRecord>& Draw_RectangleRecords();

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline);
