// Motion-planning grids as data grids see them. A recorded call
// (Base_CallLog.h) until the grids exist. Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// Marks the cells of motion grid `grid` from data grid `dsGrid` of the
// same size: blocked where the function (when given) answers true for
// (value, x, y), else where the cell's number is not 0. Both indices are
// checked here.
void MPGrid_FromDSGrid(int32_t grid, int32_t dsGrid, RValue* function);
