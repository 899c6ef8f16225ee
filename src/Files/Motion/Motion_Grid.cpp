/*
 * Keeps the path-finding grids behind integer ids and finds routes through them. A cell holds 0
 * when free and -1 when forbidden; while a search runs, positive values are step counts, and they
 * are set back to 0 before it returns. Rectangles, instances and data grids fill the cells, a
 * breadth-first search numbers them outwards from the start, and a walk back from the goal yields
 * the points of the path. Cells lie column after column, so a neighbouring column is rows entries
 * away and a neighbouring row is 1 away. All searches share one queue, so two must not run at the
 * same time.
 */
#include "Files/Motion/Motion_Grid.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Path/Path_Class.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The position in this vector is the grid's id. It owns the grids; a null entry is a destroyed one
// whose id can be given out again.
std::vector<CGrid*> g_Grids;

// The breadth-first queue shared by every search: a ring of cell indices
// whose capacity is a power of two, grown by doubling and never shrunk.
struct SearchQueue {
    int32_t* items = nullptr;
    // Stays -1 until the first push allocates the array.
    int32_t capacity = -1;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t count = 0;

    void Clear() { head = tail = count = 0; }
    // Copies the entries in queue order to the front of the new array. If head is 4000 in a ring
    // of 4096, entries 4000 to 4095 land at 0 to 95 and the wrapped ones follow from 96. Head and
    // tail are reset because the old positions mean nothing under the new mask.
    void Grow()
    {
        const int32_t size = capacity <= 0 ? 4096 : capacity * 2;
        auto* grown = new int32_t[size];
        for (int32_t k = 0; k < count; ++k)
            grown[k] = items[(head + k) & (capacity - 1)];
        delete[] items;
        items = grown;
        capacity = size;
        head = 0;
        tail = count;
    }
    void Push(int32_t cell)
    {
        // One entry is left unused, so that a full ring does not look like an empty one with head
        // equal to tail: 4096 entries hold 4095 cells.
        if (capacity <= 0 || ((tail + 1) & (capacity - 1)) == head)
            Grow();
        items[tail] = cell;
        tail = (tail + 1) & (capacity - 1);
        ++count;
    }
    // Does not test for an empty queue; count must be above 0.
    int32_t Pop()
    {
        const int32_t cell = items[head];
        head = (head + 1) & (capacity - 1);
        --count;
        return cell;
    }
};

SearchQueue g_Queue;

}  // namespace

// Expects sizes that MPGrid_Create has checked, since the cell count is a 32-bit product. The
// trailing () sets all cells to 0, free.
CGrid::CGrid(int32_t left_, int32_t top_, int32_t columns_, int32_t rows_, int32_t cellWidth_, int32_t cellHeight_)
    : left(left_), top(top_), cellWidth(cellWidth_), cellHeight(cellHeight_), columns(columns_), rows(rows_),
      cells(new int32_t[size_t(columns_) * size_t(rows_)]()), cellCount(columns_ * rows_)
{
}

CGrid::~CGrid() { delete[] cells; }

void CGrid::ClearAll() { std::fill(cells, cells + cellCount, 0); }

// The corners may come in either order and both end cells are included: with left 0 and cells 16
// wide, x from 20 to 50 covers columns 1 to 3. The ends are clamped to the grid before the cast
// back to 32 bits, and a rectangle wholly to the right or below leaves the loops empty.
void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    // 64-bit differences: coordinates from scripts may be far apart.
    const int32_t hfirst = int32_t(std::max<int64_t>(0, (int64_t(std::min(x1, x2)) - left) / cellWidth));
    const int32_t hlast = int32_t(std::min<int64_t>(columns - 1, (int64_t(std::max(x1, x2)) - left) / cellWidth));
    const int32_t vfirst = int32_t(std::max<int64_t>(0, (int64_t(std::min(y1, y2)) - top) / cellHeight));
    const int32_t vlast = int32_t(std::min<int64_t>(rows - 1, (int64_t(std::max(y1, y2)) - top) / cellHeight));
    for (int32_t h = hfirst; h <= hlast; ++h)
        for (int32_t v = vfirst; v <= vlast; ++v)
            cells[int64_t(h) * rows + v] = value;
}

// Forbids the cells an instance covers and frees none, so instances can be added one after
// another. The bounding box picks the candidate cells; the collision test then decides each one,
// unless the box alone is enough.
void CGrid::AddInstance(CInstance* instance, bool precise)
{
    // Pulls the box in slightly, so that an edge lying exactly on a cell border does not claim the
    // next cell: with cells 16 wide, a right edge at 32 gives 31.9999 / 16 and so column 1, not 2.
    const float e = (g_GameOptionFlags & GAME_OPTION_INTEGER_BOXES) ? 0.0f : 0.0001f;
    if (instance->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        instance->ComputeBoundingBox(true);
    const float* box = instance->i_bbox;
    const float cw = float(cellWidth), ch = float(cellHeight);
    // Clamped in float first so that a far box cannot overflow the casts.
    const float lastH = float(columns - 1), lastV = float(rows - 1);
    // The upper bound is one past the last column, so a box to the right of the grid starts beyond
    // hlast and the loop does not run.
    const int32_t hfirst = int32_t(std::clamp((e + box[0] - float(left)) / cw, 0.0f, lastH + 1));
    const float hl = (box[2] - e - float(left)) / cw;
    // A box more than one cell to the left ends at -1, which also leaves the loop empty.
    const int32_t hlast = hl < -1.0f ? -1 : int32_t(std::min(hl, lastH));
    const int32_t vfirst = int32_t(std::clamp((e + box[1] - float(top)) / ch, 0.0f, lastV + 1));
    const float vl = (box[3] - e - float(top)) / ch;
    const int32_t vlast = vl < -1.0f ? -1 : int32_t(std::min(vl, lastV));

    // Without the precise test the whole box is forbidden, with one exception: an instance that
    // has no mask sprite and shows a skeletal sprite still gets the collision test for each cell.
    bool boxOnly = false;
    if (!precise) {
        if (Sprite_Exists(instance->i_maskindex))
            boxOnly = true;
        else {
            const CSprite* sprite = Sprite_Exists(instance->i_spriteindex) ? Sprite_Get(instance->i_spriteindex) : nullptr;
            boxOnly = sprite == nullptr || sprite->kind != SPRITE_KIND_SKELETAL;
        }
    }
    for (int32_t h = hfirst; h <= hlast; ++h)
        for (int32_t v = vfirst; v <= vlast; ++v) {
            int32_t& cell = cells[int64_t(h) * rows + v];
            if (boxOnly) {
                cell = -1;
                continue;
            }
            // A cell that is already forbidden cannot change, so the collision test is saved.
            if (cell < 0)
                continue;
            const float x1 = float(left + h * cellWidth), y1 = float(top + v * cellHeight);
            // The far edges are inclusive: a cell 16 wide at 0 is tested from 0 to 15, so it does
            // not share a border with its neighbour.
            if (instance->CollisionRectangle(x1, y1, x1 + cw - 1, y1 + ch - 1, true))
                cell = -1;
        }
}

// Numbers the cells by distance from the start, walks back from the goal and puts the route into
// path. On failure it returns false with path unchanged. With start and goal in one cell the walk
// is empty and the path is just the two given points.
bool CGrid::FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal)
{
    if (!path)
        return false;
    const int32_t hs = int32_t((int64_t(xstart) - left) / cellWidth), vs = int32_t((int64_t(ystart) - top) / cellHeight);
    const int32_t hg = int32_t((int64_t(xgoal) - left) / cellWidth), vg = int32_t((int64_t(ygoal) - top) / cellHeight);
    int32_t* start = Cell(hs, vs);
    int32_t* goal = Cell(hg, vg);
    // Leaves before any cell is marked, so there is nothing to set back.
    if (!start || !goal || *start == -1 || *goal == -1)
        return false;

    // With 10 rows, column 3 and row 4 give index 34. The start cell then gets 1, not 0, because 0
    // means free and not yet reached.
    const int32_t startIndex = hs * rows + vs, goalIndex = hg * rows + vg;
    *start = 1;
    g_Queue.Clear();
    g_Queue.Push(startIndex);
    // The queue's fields and the grid in locals: each cell written could
    // otherwise be the queue's head or tail, reloaded after every store.
    int32_t* const grid = cells;
    const int32_t gridRows = rows, lastColumn = columns - 1, lastRow = rows - 1;
    int32_t* items = g_Queue.items;
    int32_t mask = g_Queue.capacity - 1;
    int32_t head = g_Queue.head, tail = g_Queue.tail, count = g_Queue.count;
    // A cell is numbered as it enters the queue, not as it leaves, so it cannot be queued twice.
    auto reach = [&](int32_t n, int32_t value) {
        grid[n] = value;
        if (__builtin_expect(((tail + 1) & mask) == head, 0)) {
            // Grow works on the shared fields, so the locals are written back first and read again
            // after: the array, the mask and both positions change. count does not.
            g_Queue.head = head, g_Queue.tail = tail, g_Queue.count = count;
            g_Queue.Grow();
            items = g_Queue.items, mask = g_Queue.capacity - 1, head = g_Queue.head, tail = g_Queue.tail;
        }
        items[tail] = n;
        tail = (tail + 1) & mask;
        ++count;
    };
    bool found = false;
    while (count > 0) {
        const int32_t c = items[head];
        head = (head + 1) & mask;
        --count;
        // Cells leave the queue in order of distance, so the search can stop at the goal without
        // looking at farther cells.
        if (c == goalIndex) {
            found = true;
            break;
        }
        const int32_t h = c / gridRows, v = c % gridRows;
        const int32_t next = grid[c] + 1;
        // The edge tests come first: without them, row 0 minus 1 would land in the last row of the
        // column before, and the outer columns would reach outside the array.
        const bool l = h > 0 && grid[c - gridRows] == 0;
        const bool r = h < lastColumn && grid[c + gridRows] == 0;
        const bool u = v > 0 && grid[c - 1] == 0;
        const bool d = v < lastRow && grid[c + 1] == 0;
        // All tests are made before any cell is written.
        bool ld = false, lu = false, rd = false, ru = false;
        if (diagonal) {
            // A diagonal step also needs both straight neighbours beside it to be free and not yet
            // reached, so a route does not cut the corner of a forbidden cell. It counts as one
            // step, like a straight one.
            ld = d && l && grid[c - gridRows + 1] == 0;
            lu = u && l && grid[c - gridRows - 1] == 0;
            rd = d && r && grid[c + gridRows + 1] == 0;
            ru = u && r && grid[c + gridRows - 1] == 0;
        }
        if (l)
            reach(c - gridRows, next);
        if (r)
            reach(c + gridRows, next);
        if (u)
            reach(c - 1, next);
        if (d)
            reach(c + 1, next);
        if (diagonal) {
            if (ld)
                reach(c - gridRows + 1, next);
            if (lu)
                reach(c - gridRows - 1, next);
            if (rd)
                reach(c + gridRows + 1, next);
            if (ru)
                reach(c + gridRows - 1, next);
        }
    }
    g_Queue.head = head, g_Queue.tail = tail, g_Queue.count = count;

    // The walk back: collected first, so that a broken walk leaves the path.
    std::vector<int32_t> walk;
    // Each step goes to a neighbour numbered one lower. A goal numbered 5 leads over 4, 3 and 2 to
    // the start at 1, and those three cells are collected, from the goal's end.
    if (found) {
        int32_t c = goalIndex;
        while (c != startIndex) {
            const int32_t h = c / rows, v = c % rows;
            const int32_t want = cells[c] - 1;
            auto value = [&](int32_t dh, int32_t dv) {
                const int32_t* p = Cell(h + dh, v + dv);
                // Outside the grid reads as -1, like a forbidden cell. A wanted number is at least
                // 1 in a valid walk, so neither can match.
                return p ? *p : -1;
            };
            int32_t to = -1;
            // Straight neighbours are tried before diagonal ones, so where both hold the wanted
            // number the route takes the straight step.
            if (h > 0 && value(-1, 0) == want)
                to = c - rows;
            else if (value(1, 0) == want)
                to = c + rows;
            else if (value(0, -1) == want)
                to = c - 1;
            else if (value(0, 1) == want)
                to = c + 1;
            else if (diagonal) {
                // The two cells beside a diagonal step must not be forbidden or outside. Cells
                // already numbered are allowed here, unlike in the search, because by now the
                // surroundings have been reached.
                if (value(-1, 1) == want && value(0, 1) >= 0 && value(-1, 0) >= 0)
                    to = c - rows + 1;
                else if (value(1, 1) == want && value(0, 1) >= 0 && value(1, 0) >= 0)
                    to = c + rows + 1;
                else if (value(-1, -1) == want && value(0, -1) >= 0 && value(-1, 0) >= 0)
                    to = c - rows - 1;
                else if (value(1, -1) == want && value(0, -1) >= 0 && value(1, 0) >= 0)
                    to = c + rows - 1;
            }
            // No neighbour fits, so the walk is given up and the search counts as failed.
            if (to < 0 || want < 1) {
                found = false;
                break;
            }
            c = to;
            // The start cell is left out, as the path begins at the exact start position and not
            // at that cell's centre.
            if (c != startIndex)
                walk.push_back(c);
        }
    }
    // Reached cells back to free, forbidden ones kept: one pass over locals.
    for (int32_t *p = grid, *const end = grid + cellCount; p != end; ++p) {
        const int32_t value = *p;
        *p = value > 0 ? 0 : value;
    }
    // Tested after the cells are set back: numbers left over from a failed search would look
    // occupied to the next one.
    if (!found)
        return false;

    // Start, the intermediate centres in walk order reversed, goal; set at
    // once so the positions are computed a single time.
    std::vector<PathPoint> points;
    points.reserve(walk.size() + 2);
    points.push_back({float(xstart), float(ystart), 100});
    for (auto c = walk.rbegin(); c != walk.rend(); ++c) {
        const int32_t h = *c / rows, v = *c % rows;
        // The centre of the cell: with left 0 and cells 16 wide, column 2 gives 32 + 8 = 40.
        points.push_back({float(left + h * cellWidth) + float(cellWidth) * 0.5f,
                          float(top + v * cellHeight) + float(cellHeight) * 0.5f, 100});
    }
    points.push_back({float(xgoal), float(ygoal), 100});
    // The old points go here and no earlier, once a route is certain.
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->SetPoints(points.data(), int32_t(points.size()));
    return true;
}

// Returns the new grid's id, or -1 after reporting an invalid size. 50000 by 50000 cells is
// refused: 2500000000 does not fit a 32-bit index.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
{
    // Every coordinate mapping divides by the cell size, and the cell
    // indices are 32-bit.
    if (columns <= 0 || rows <= 0 || cellWidth <= 0 || cellHeight <= 0 || int64_t(columns) * rows > INT32_MAX) {
        Error_Report("mp_grid_create :: invalid grid size");
        return -1;
    }
    auto* grid = new CGrid(left, top, columns, rows, cellWidth, cellHeight);
    // The first empty slot is filled before the vector grows, so the id of a destroyed grid can
    // come back for a new one.
    for (size_t k = 0; k < g_Grids.size(); ++k)
        if (!g_Grids[k]) {
            g_Grids[k] = grid;
            return int32_t(k);
        }
    g_Grids.push_back(grid);
    return int32_t(g_Grids.size() - 1);
}

// Null for an id out of range and for a destroyed grid, so callers need one test for both.
CGrid* MPGrid_Get(int32_t index)
{
    return index >= 0 && size_t(index) < g_Grids.size() ? g_Grids[size_t(index)] : nullptr;
}

void MPGrid_Destroy(int32_t index)
{
    if (CGrid* grid = MPGrid_Get(index)) {
        delete grid;
        // The slot is emptied, not erased: erasing would shift the later grids and change their
        // ids. Destroying the same id twice does nothing.
        g_Grids[size_t(index)] = nullptr;
    }
}

// Ids start again from 0 afterwards. The search queue keeps its array.
void MPGrid_FreeAll()
{
    for (CGrid* grid : g_Grids)
        delete grid;
    g_Grids.clear();
    g_Grids.shrink_to_fit();
}

// Returns the number of live grids. highest receives the largest id in use, -1 when there is none,
// and slots counts the empty ones too; either pointer may be null.
int32_t MPGrid_GetStats(int32_t* highest, int32_t* slots)
{
    int32_t count = 0, top = -1;
    for (size_t k = 0; k < g_Grids.size(); ++k)
        if (g_Grids[k]) {
            ++count;
            top = int32_t(k);
        }
    if (highest)
        *highest = top;
    if (slots)
        *slots = int32_t(g_Grids.size());
    return count;
}

// -1 until a first search has queued a cell; after that it does not go down, as the queue keeps
// its array between searches.
int32_t MPGrid_QueueCapacity() { return g_Queue.capacity; }

namespace {

// Fetches the pool anew at each call, so the answer holds after script code has created or freed
// data grids. Null for an unknown id.
CDS_Grid* DataGrid(int32_t index)
{
    int32_t count = 0;
    CDS_Grid** pool = DsGrid_GetPool(&count);
    return pool && index >= 0 && index < count ? pool[index] : nullptr;
}

}  // namespace

// Overwrites each cell with -1 or 0, from the function's answer when one is given and otherwise
// from whether the number is not 0. Works row by row, which is the order in which the function
// sees the cells.
void MPGrid_FromDSGrid(int32_t gridIndex, int32_t dsGrid, RValue* function)
{
    CGrid* grid = MPGrid_Get(gridIndex);
    CDS_Grid* data = DataGrid(dsGrid);
    if (!grid || !data) {
        Error_Report("ds_grid_to_mp_grid :: Invalid source or destination grid");
        return;
    }
    if (data->width != grid->columns || data->height != grid->rows) {
        Error_Report("ds_grid_to_mp_grid :: Error, grid sizes do not match");
        return;
    }
    for (int32_t v = 0; v < grid->rows; ++v)
        for (int32_t h = 0; h < grid->columns; ++h) {
            // The function may resize or free the data grid: look again.
            data = DataGrid(dsGrid);
            const RValue* cell = data ? data->Cell(h, v) : nullptr;
            // Stops when the data grid, or this cell of it, is gone. Cells converted so far keep
            // their new values.
            if (!cell)
                return;
            bool blocked;
            if (function) {
                // The function receives the value, then the column, then the row.
                RValue args[3] = {*cell, RValue::Real(h), RValue::Real(v)};
                RValue result;
                Method_CallBound(nullptr, nullptr, result, *function, 3, args);
                blocked = Value_ToBool(&result);
            } else {
                const double n = cell->kind == VALUE_REAL ? cell->real : Value_ToReal(cell);
                blocked = n != 0.0;  // NaN too
            }
            // The function may also have destroyed the path grid, so the pointer from before the
            // call cannot be used.
            grid = MPGrid_Get(gridIndex);
            if (!grid)
                return;
            *grid->Cell(h, v) = blocked ? -1 : 0;
        }
}

// Writes the cells as numbers, 0 for free and -1 for forbidden, so a grid copied out and back
// through MPGrid_FromDSGrid without a function comes out the same.
void MPGrid_ToDSGrid(int32_t gridIndex, int32_t dsGrid)
{
    CGrid* grid = MPGrid_Get(gridIndex);
    CDS_Grid* data = DataGrid(dsGrid);
    if (!grid || !data) {
        Error_Report("Invalid source or destination grid");
        return;
    }
    if (data->width != grid->columns || data->height != grid->rows) {
        Error_Report("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    // The push and the pop below are tied to the same test, and nothing in between returns, so the
    // context stack stays balanced.
    if (data->proxy)
        ContextStack_Push(data->proxy);
    for (int32_t h = 0; h < grid->columns; ++h)
        for (int32_t v = 0; v < grid->rows; ++v) {
            RValue* cell = data->Cell(h, v);
            // The old value is released before it is overwritten, as it may hold a string or
            // another counted value.
            Value_Release(cell);
            cell->FromReal(double(*grid->Cell(h, v)));
        }
    if (data->proxy)
        ContextStack_PopOne();
}
