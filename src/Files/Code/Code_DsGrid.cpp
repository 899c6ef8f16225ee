// The grid: width x height cells, column-major visiting (x outer, y inner)
// for every area method, so that first-match and tie rules are the same
// everywhere.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures_Internal.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Random.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

// Stores a two-dimensional array of values and runs writes, searches, totals, sorting and
// shuffling over it. Cells lie row after row, so cell (x, y) sits at x + y * width, while the area
// walks go column by column. ForRegion and ForDisk clip an area to the grid and pass its cells to
// a visitor: writers hand them to ApplyWithProxy, readers wrap the walk in an area object that
// Extreme, Search and the two totals call. A grid without a cell block is empty whatever its width
// and height say, so cells is tested first.
bool g_DsGridChecks = true;

namespace {

// A cell array of w x h real 0 cells; *ok false when the count overflows or
// the block cannot be had (null with ok true: no cells wanted).
RValue* NewCells(int32_t w, int32_t h, bool* ok)
{
    *ok = true;
    if (w <= 0 || h <= 0)
        return nullptr;
    const int64_t cells = int64_t(w) * h;
    // The product is taken in 64 bits so that it cannot wrap before this test: 50000 x 50000 =
    // 2500000000 is over INT32_MAX and is refused.
    if (cells > INT32_MAX) {
        *ok = false;
        return nullptr;
    }
    void* block = MemoryManager_Alloc(uint64_t(cells) * sizeof(RValue), __FILE__, __LINE__, true);
    *ok = block != nullptr;
    return static_cast<RValue*>(block);
}

int64_t CellCount(const CDS_Grid& g) { return g.cells ? int64_t(g.width) * g.height : 0; }

void ReleaseCells(RValue* cells, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        Ds_ReleaseSlot(&cells[i]);
}

struct Span {
    int32_t from, to;  // inclusive; empty when from > to
};

// Takes the corners in either order and clips them to 0..size-1. With size 4, corners 7 and 2 give
// 2..3; corners -5 and -2 give 0..-2, which is empty, so loops over it do not run.
Span RegionSpan(int32_t a, int32_t b, int32_t size)
{
    return {std::max(0, std::min(a, b)), std::min(size - 1, std::max(a, b))};
}

// Casting NaN or a double outside the int range is undefined in C++, so such values are settled
// before the cast; NaN becomes 0.
int32_t ClampToInt(double d)
{
    if (!(d == d))
        return 0;
    if (d < -2147483648.0)
        return INT_MIN;
    if (d > 2147483647.0)
        return INT_MAX;
    return static_cast<int32_t>(d);
}

// A visitor that returns false ends the whole walk, not just the column; Search stops at its first
// match this way.
template <typename F>
void ForRegion(CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, F&& visit)
{
    if (!g.cells)
        return;
    const Span sx = RegionSpan(x1, x2, g.width);
    const Span sy = RegionSpan(y1, y2, g.height);
    for (int32_t x = sx.from; x <= sx.to; ++x)
        for (int32_t y = sy.from; y <= sy.to; ++y)
            if (!visit(x, y, &g.cells[x + int64_t(y) * g.width]))
                return;
}

// Walks the square around the disk and keeps cells whose integer coordinates lie within r of the
// centre, rim included. Centre (2, 2) with r 1 takes (2, 2) and its four direct neighbours; (1, 1)
// has the squared distance 2, over 1, and is left out.
template <typename F>
void ForDisk(CDS_Grid& g, double cx, double cy, double r, F&& visit)
{
    if (!g.cells)
        return;
    const int32_t i0 = std::max(0, ClampToInt(std::floor(cx - r)));
    const int32_t i1 = std::min(g.width - 1, ClampToInt(std::ceil(cx + r)));
    const int32_t j0 = std::max(0, ClampToInt(std::floor(cy - r)));
    const int32_t j1 = std::min(g.height - 1, ClampToInt(std::ceil(cy + r)));
    const double r2 = r * r;
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
            const double dx = i - cx;
            const double dy = j - cy;
            if (dx * dx + dy * dy <= r2 && !visit(i, j, &g.cells[i + int64_t(j) * g.width]))
                return;
        }
}

inline bool IsString(const RValue& v) { return (v.kind & KIND_MASK) == VALUE_STRING; }

// Extremes: sign +1 for the maximum. The best moves to a later cell when
// compare(best, cell) is negative (max, the not-comparable -2 included) or
// positive (min).
template <typename Area>
void Extreme(RValue* out, int32_t sign, const char* warning, Area&& area)
{
    RValue* best = nullptr;
    bool mixed = false;
    area([&](int32_t, int32_t, RValue* cell) {
        if (!best) {
            best = cell;
            return true;
        }
        // Each cell is tested against the best so far. The mix is only noted here and reported
        // once after the walk; g_DsGridChecks turns the test off.
        if (g_DsGridChecks && IsString(*best) != IsString(*cell))
            mixed = true;
        const int32_t c = Ds_Compare(*best, *cell);
        if (sign > 0 ? c < 0 : c > 0)
            best = cell;
        return true;
    });
    if (mixed)
        g_DebugOutputConsole.Output("%s", warning);
    // If the area held no cell, out keeps what the caller had in it.
    if (best)
        *out = *best;
}

// Finds the first visited cell that compares equal to value. With what 0 the answer is 1 or 0 for
// found or not; with 1 it is the cell's x and otherwise its y, or -1 when nothing matched.
template <typename Area>
void Search(RValue* out, int32_t what, const RValue& value, Area&& area)
{
    int32_t fx = -1, fy = -1;
    area([&](int32_t x, int32_t y, RValue* cell) {
        if (Ds_Compare(*cell, value) != 0)
            return true;
        fx = x;
        fy = y;
        return false;
    });
    // Freed only after the walk, so out may be the same RValue as value.
    out->FreeValue();
    if (what == 0)
        out->FromReal(fx >= 0 ? 1.0 : 0.0);
    else
        out->FromReal(fx < 0 ? -1.0 : what == 1 ? fx : fy);
}

}  // namespace

void DsGrid_ApplyOp(int32_t action, RValue* cell, const RValue& value)
{
    switch (action) {
    case DS_GRID_SET:
        *cell = value;
        break;
    // Two strings are joined, two values that are neither strings nor objects are summed as reals,
    // and other pairs replace the cell: 5 plus "a" leaves "a".
    case DS_GRID_ADD: {
        const uint32_t ck = cell->kind & KIND_MASK;
        const uint32_t vk = value.kind & KIND_MASK;
        if (cell->kind == VALUE_STRING && value.kind == VALUE_STRING) {
            std::string text = Value_StringText(cell);
            text += Value_StringText(&value);
            Value_MakeString(cell, text.c_str());
        } else if (ck != VALUE_STRING && ck != VALUE_OBJECT && vk != VALUE_STRING && vk != VALUE_OBJECT) {
            // Summed before the cell is freed, because value is this very cell when a grid region
            // is applied onto itself without a shift.
            const double sum = Value_ToReal(cell) + Value_ToReal(&value);
            cell->FreeValue();
            cell->FromReal(sum);
        } else {
            *cell = value;
        }
        break;
    }
    case DS_GRID_MULTIPLY: {
        if (IsString(*cell) || IsString(value))
            break;
        const double product = Value_ToReal(cell) * Value_ToReal(&value);
        cell->FreeValue();
        cell->FromReal(product);
        break;
    }
    default:
        break;
    }
}

CDS_Grid* DsGrid_Init(int32_t w, int32_t h)
{
    CDS_Grid* grid = new CDS_Grid();
    grid->Resize(w, h);
    return grid;
}

// Drops the old contents. The new block is obtained first, so a false result leaves the old grid
// whole, and the old cells are released before width and height change because CellCount reads
// both.
bool CDS_Grid::Resize(int32_t w, int32_t h)
{
    bool ok = false;
    RValue* fresh = NewCells(w, h, &ok);
    if (!ok)
        return false;
    ReleaseCells(cells, CellCount(*this));
    MemoryManager_Free(cells);
    cells = fresh;
    width = w;
    height = h;
    return true;
}

// A cell keeps its (x, y), not its index. Going from 3 x 2 to 2 x 4, cell (1, 1) moves from index
// 4 to index 3, column 2 is released, and rows 2 and 3 keep their zero fill.
bool CDS_Grid::ResizeKeep(int32_t w, int32_t h)
{
    bool ok = false;
    RValue* fresh = NewCells(w, h, &ok);
    if (!ok)
        return false;
    if (cells) {
        // Kept cells move over as they are; the rest are released.
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y) {
                RValue* old = &cells[x + int64_t(y) * width];
                if (fresh && x < w && y < h) {
                    // A move of bytes leaves reference counts alone; zeroing the old slot then
                    // leaves a single holder of the value.
                    std::memcpy(static_cast<void*>(&fresh[x + int64_t(y) * w]), old, sizeof(RValue));
                    std::memset(static_cast<void*>(old), 0, sizeof(RValue));
                } else {
                    Ds_ReleaseSlot(old);
                }
            }
        MemoryManager_Free(cells);
    }
    cells = fresh;
    width = w;
    height = h;
    return true;
}

void CDS_Grid::Release()
{
    ReleaseCells(cells, CellCount(*this));
    MemoryManager_Free(cells);
    cells = nullptr;
    width = height = 0;
    DsProxy_Detach(&proxy);
}

void CDS_Grid::SetAll(const RValue& value)
{
    const int64_t n = CellCount(*this);
    for (int64_t i = 0; i < n; ++i)
        Ds_Store(&cells[i], value, &proxy, DS_KIND_GRID, this);
}

void CDS_Grid::CopyFrom(const CDS_Grid* source)
{
    // Copying onto itself has to stop here, since Resize would release the very cells to be read.
    // A refused Resize leaves this grid unchanged.
    if (!source || source == this || !Resize(source->width, source->height))
        return;
    if (source->proxy)
        DsProxy_Ensure(&proxy, DS_KIND_GRID, this);
    const int64_t n = CellCount(*this);
    for (int64_t i = 0; i < n; ++i)
        Ds_Store(&cells[i], source->cells[i], &proxy, DS_KIND_GRID, this);
}

namespace {

void ApplyWithProxy(CDS_Grid* g, int32_t action, RValue* cell, const RValue& value)
{
    // Multiply stores nothing but reals, so it brings in no collected value and needs no new
    // proxy.
    if (action == DS_GRID_SET || action == DS_GRID_ADD)
        if (Kind_IsCollected(value.kind))
            DsProxy_Ensure(&g->proxy, DS_KIND_GRID, g);
    // The change runs with the proxy as current owner. It can be null even after DsProxy_Ensure,
    // which may be refused one.
    if (g->proxy) {
        ContextStackScope owner(g->proxy);
        DsGrid_ApplyOp(action, cell, value);
    } else {
        DsGrid_ApplyOp(action, cell, value);
    }
}

}  // namespace

void CDS_Grid::ApplyAt(int32_t gridIndex, int32_t action, int32_t x, int32_t y, const RValue& value)
{
    RValue* cell = Cell(x, y);
    if (!cell) {
        g_DebugOutputConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex, x, y,
                                    width, height);
        return;
    }
    ApplyWithProxy(this, action, cell, value);
}

void CDS_Grid::ApplyRegion(int32_t action, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value)
{
    ForRegion(*this, x1, y1, x2, y2, [&](int32_t, int32_t, RValue* cell) {
        ApplyWithProxy(this, action, cell, value);
        return true;
    });
}

void CDS_Grid::ApplyDisk(int32_t action, double x, double y, double r, const RValue& value)
{
    ForDisk(*this, x, y, r, [&](int32_t, int32_t, RValue* cell) {
        ApplyWithProxy(this, action, cell, value);
        return true;
    });
}

void CDS_Grid::ApplyGridRegion(int32_t action, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t x, int32_t y)
{
    if (!source || !source->cells || !cells)
        return;
    const Span rx = RegionSpan(x1, x2, source->width);
    const Span ry = RegionSpan(y1, y2, source->height);
    int64_t sx1 = rx.from, sx2 = rx.to, sy1 = ry.from, sy2 = ry.to;
    int64_t dx1 = x, dy1 = y;
    // A target left of the grid skips as many source columns: columns 0..4 placed at x = -2 become
    // columns 2..4 placed at 0..2.
    if (dx1 < 0) {
        sx1 -= dx1;
        dx1 = 0;
    }
    if (dy1 < 0) {
        sy1 -= dy1;
        dy1 = 0;
    }
    // Cuts the end to the room left in the target: with width 10 and a start at 8, columns 0..4
    // shrink to 0..1. A start at or past the width leaves an empty range, caught below.
    sx2 = std::min(sx2, sx1 + (width - 1 - dx1));
    sy2 = std::min(sy2, sy1 + (height - 1 - dy1));
    if (sx1 > sx2 || sy1 > sy2)
        return;
    const int64_t dx = dx1 - sx1;
    const int64_t dy = dy1 - sy1;
    if (source->proxy)
        DsProxy_Ensure(&proxy, DS_KIND_GRID, this);
    // Walk against the shift so that a copy onto itself reads each source
    // cell before it is overwritten.
    const bool xDown = sx1 < dx1;
    // For a shift of one to the right over columns 0..2 the order is 2, 1, 0. Going upwards,
    // column 0 would overwrite column 1 before it was read.
    const bool yDown = sy1 < dy1;
    for (int64_t i = 0; i <= sx2 - sx1; ++i) {
        const int64_t sx = xDown ? sx2 - i : sx1 + i;
        for (int64_t j = 0; j <= sy2 - sy1; ++j) {
            const int64_t sy = yDown ? sy2 - j : sy1 + j;
            const int64_t tx = sx + dx, ty = sy + dy;
            if (sx < 0 || sy < 0 || sx >= source->width || sy >= source->height || tx < 0 || ty < 0 || tx >= width ||
                ty >= height)
                continue;
            ApplyWithProxy(this, action, &cells[tx + ty * width], source->cells[sx + sy * source->width]);
        }
    }
}

// Wraps a walk as a callable that takes the visitor. It captures by reference, so it has to be
// called before the enclosing method returns.
#define DS_GRID_REGION(x1, y1, x2, y2) [&](auto&& f) { ForRegion(*this, x1, y1, x2, y2, f); }
#define DS_GRID_DISK(x, y, r) [&](auto&& f) { ForDisk(*this, x, y, r, f); }

void CDS_Grid::RegionMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Extreme(out, 1, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n",
            DS_GRID_REGION(x1, y1, x2, y2));
}

void CDS_Grid::RegionMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Extreme(out, -1, "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n",
            DS_GRID_REGION(x1, y1, x2, y2));
}

void CDS_Grid::DiskMax(RValue* out, double x, double y, double r)
{
    Extreme(out, 1, "Warning:: ds_grid_get_disk_max called on grid with mix of strings and numerical values\n",
            DS_GRID_DISK(x, y, r));
}

void CDS_Grid::DiskMin(RValue* out, double x, double y, double r)
{
    Extreme(out, -1, "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n",
            DS_GRID_DISK(x, y, r));
}

namespace {

template <typename Area>
void RegionTotal(RValue* out, bool mean, Area&& area)
{
    double sum = 0;
    int64_t n = 0;
    area([&](int32_t, int32_t, RValue* cell) {
        sum += Arg_GetReal(cell, 0);
        ++n;
        return true;
    });
    out->FreeValue();
    // An empty area has the mean 0 instead of the NaN of 0 / 0.
    out->FromReal(mean ? (n ? sum / double(n) : 0.0) : sum);
}

// Unlike RegionTotal, counts only cells whose kind is exactly VALUE_REAL, in the sum and the
// divisor alike: 2, 4 and a string have the mean 3.
template <typename Area>
void DiskTotal(RValue* out, bool mean, Area&& area)
{
    double sum = 0;
    int64_t n = 0;
    area([&](int32_t, int32_t, RValue* cell) {
        if (cell->kind == VALUE_REAL) {
            sum += cell->real;
            ++n;
        }
        return true;
    });
    out->FreeValue();
    out->FromReal(mean ? (n ? sum / double(n) : 0.0) : sum);
}

}  // namespace

void CDS_Grid::RegionMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    RegionTotal(out, true, DS_GRID_REGION(x1, y1, x2, y2));
}

void CDS_Grid::RegionSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    RegionTotal(out, false, DS_GRID_REGION(x1, y1, x2, y2));
}

void CDS_Grid::DiskMean(RValue* out, double x, double y, double r) { DiskTotal(out, true, DS_GRID_DISK(x, y, r)); }

void CDS_Grid::DiskSum(RValue* out, double x, double y, double r) { DiskTotal(out, false, DS_GRID_DISK(x, y, r)); }

void CDS_Grid::RegionValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value)
{
    Search(out, 0, value, DS_GRID_REGION(x1, y1, x2, y2));
}

void CDS_Grid::RegionValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value)
{
    Search(out, 1, value, DS_GRID_REGION(x1, y1, x2, y2));
}

void CDS_Grid::RegionValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value)
{
    Search(out, 2, value, DS_GRID_REGION(x1, y1, x2, y2));
}

void CDS_Grid::DiskValueExists(RValue* out, double x, double y, double r, const RValue& value)
{
    Search(out, 0, value, DS_GRID_DISK(x, y, r));
}

void CDS_Grid::DiskValueX(RValue* out, double x, double y, double r, const RValue& value)
{
    Search(out, 1, value, DS_GRID_DISK(x, y, r));
}

void CDS_Grid::DiskValueY(RValue* out, double x, double y, double r, const RValue& value)
{
    Search(out, 2, value, DS_GRID_DISK(x, y, r));
}

#undef DS_GRID_REGION
#undef DS_GRID_DISK

namespace {

// qsort has no context argument; sorts run on the main thread.
const CDS_Grid* g_SortGrid = nullptr;
int32_t g_SortColumn = 0;
int32_t g_SortSign = 1;

int CompareRows(const void* a, const void* b)
{
    const int32_t ra = *static_cast<const int32_t*>(a);
    const int32_t rb = *static_cast<const int32_t*>(b);
    const RValue* cells = g_SortGrid->cells;
    const int64_t w = g_SortGrid->width;
    return Ds_Compare(cells[g_SortColumn + ra * w], cells[g_SortColumn + rb * w]) * g_SortSign;
}

}  // namespace

// Sorts whole rows by one column, descending when direction is negative. qsort orders only row
// numbers, and the rows are then laid out from a copy: column values 30, 10, 20 give the rows 1,
// 2, 0, so new row 0 is old row 1. Rows that compare equal land in no promised order, as qsort
// need not be stable.
void CDS_Grid::Sort(int32_t column, int32_t direction)
{
    if (column < 0 || column >= width || !cells || height < 2)
        return;
    int32_t* rows = static_cast<int32_t*>(MemoryManager_Alloc(uint64_t(height) * sizeof(int32_t), __FILE__, __LINE__, false));
    RValue* copy = static_cast<RValue*>(MemoryManager_Alloc(uint64_t(CellCount(*this)) * sizeof(RValue), __FILE__, __LINE__, false));
    if (rows && copy) {
        for (int32_t r = 0; r < height; ++r)
            rows[r] = r;
        g_SortGrid = this;
        g_SortColumn = column;
        g_SortSign = direction < 0 ? -1 : 1;
        std::qsort(rows, size_t(height), sizeof(int32_t), CompareRows);
        g_SortGrid = nullptr;
        // Byte copies suffice because each old row is used exactly once, so no value gains or
        // loses a holder. The copy is later freed as raw memory, without releasing values.
        std::memcpy(static_cast<void*>(copy), cells, size_t(CellCount(*this)) * sizeof(RValue));
        for (int32_t r = 0; r < height; ++r)
            std::memcpy(static_cast<void*>(&cells[int64_t(r) * width]), &copy[int64_t(rows[r]) * width],
                        size_t(width) * sizeof(RValue));
    }
    MemoryManager_Free(rows);
    MemoryManager_Free(copy);
}

// Swaps random pairs of cells with eight tries per cell, so a 10 x 10 grid makes 800.
void CDS_Grid::Shuffle()
{
    if (!cells)
        return;
    const int64_t steps = CellCount(*this) * 8;
    for (int64_t s = 0; s < steps; ++s) {
        const int32_t x1 = Random_Int(width);
        const int32_t x2 = Random_Int(width);
        const int32_t y1 = Random_Int(height);
        const int32_t y2 = Random_Int(height);
        // All four numbers are drawn before this test, so each step asks for the same amount of
        // randomness. A cell is not swapped with itself, since memcpy must not get overlapping
        // blocks.
        if (x1 == x2 && y1 == y2)
            continue;
        RValue* a = &cells[x1 + int64_t(y1) * width];
        RValue* b = &cells[x2 + int64_t(y2) * width];
        alignas(RValue) unsigned char t[sizeof(RValue)];
        std::memcpy(t, a, sizeof(RValue));
        std::memcpy(static_cast<void*>(a), b, sizeof(RValue));
        std::memcpy(static_cast<void*>(b), t, sizeof(RValue));
    }
}
