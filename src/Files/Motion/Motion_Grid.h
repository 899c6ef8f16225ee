// Motion grids: rectangles of equal cells laid over the room, each cell
// free (0) or forbidden (-1), searched breadth-first for a shortest path
// through free cells. A grid index is a slot of the grid table; destroying
// a grid empties its slot, which the next create reuses. Main thread only;
// the search queue is shared, so searches are not reentrant.
#pragma once

#include <cstdint>

class CInstance;
class CPath;
struct RValue;

class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    // Forbids the cells the instance's box covers (tested against the
    // instance's shape unless the shape is its box).
    void AddInstance(CInstance* instance, bool precise);
    void ClearAll();
    // Fills the path from the exact start through cell centres to the exact
    // goal; false (path unchanged) when either end is outside or forbidden
    // or the goal cannot be reached.
    bool FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal);
    // Every cell with h1 <= h <= h2, v1 <= v <= v2 (clamped) gets value.
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);

    int32_t* Cell(int32_t h, int32_t v)
    {
        return h >= 0 && v >= 0 && h < columns && v < rows ? &cells[int64_t(h) * rows + v] : nullptr;
    }

    int32_t left;
    int32_t top;
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t columns;
    int32_t rows;
    int32_t* cells;  // column-major: (h, v) is h * rows + v
    int32_t cellCount;
};

// The new grid's index, or -1 (reported "mp_grid_create :: invalid grid
// size") for columns, rows or cell sizes below 1 or a cell count past 32 bits.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
void MPGrid_Destroy(int32_t index);
// Null outside the table or for an empty slot.
CGrid* MPGrid_Get(int32_t index);
void MPGrid_FreeAll();
// The number of grids; highest gets the largest used slot (-1 when none),
// slots the table's length.
int32_t MPGrid_GetStats(int32_t* highest, int32_t* slots = nullptr);

// Marks the cells of motion grid `grid` from data grid `dsGrid` of the
// same size: forbidden where the function (when given) answers true for
// (value, h, v), else where the cell's number is not 0. Both indices are
// checked here.
void MPGrid_FromDSGrid(int32_t grid, int32_t dsGrid, RValue* function);
// Writes 0 or -1 into every cell of a data grid of the same size.
void MPGrid_ToDSGrid(int32_t grid, int32_t dsGrid);

// The search queue's capacity (-1 before the first search), for tests.
int32_t MPGrid_QueueCapacity();
