// The grid container: areas, cell actions, region copies, extremes, sums,
// searches, sorting and resizing.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fills small grids, applies disk, region and single-cell operations to them and reads the results
// back from the cells or from an RValue that the grid writes into. The console sink keeps only
// text sent with flag 1 and collects it in one string, which a test clears between two warnings to
// compare each in full. Many cases turn on the edges: areas that reach past the grid or miss it,
// strings among numbers, and sizes that are refused.
std::string g_Debug;

RValue Str(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}

// The grids are locals of the tests, so only the console sink has to be set up and taken down.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Debug.clear();
        Console_SetSink([](unsigned char flag, const char* t) {
            if (flag == 1)
                g_Debug += t;
        });
    }
    void TearDown() override { Console_SetSink(nullptr); }
    // Cells numbered x * 10 + y.
    static void Number(CDS_Grid& g)
    {
        for (int32_t x = 0; x < g.width; ++x)
            for (int32_t y = 0; y < g.height; ++y)
                *g.Cell(x, y) = RValue::Real(x * 10 + y);
    }
};

TEST_F(GridTest, DiskOfRadiusZeroCoversOnlyAnIntegerCentre)
{
    CDS_Grid grid;
    grid.Resize(6, 6);
    // Covered cells go from 0 to 1, so the sum is their number. Radius 1 at (2, 3) covers the
    // centre and four neighbours, 5 in all; at the corner (0, 0) two neighbours fall outside,
    // leaving 3. With radius 0 a centre at x 2.5 is half a cell from the nearest one and covers
    // none. A radius of 1e300 fits no int32_t, yet must cover all 36 cells.
    struct Case {
        double x, y, r;
        double count;
    } cases[] = {{2, 3, 0, 1}, {2.5, 3, 0, 0}, {2, 3, 1, 5}, {0, 0, 1, 3}, {-5, -5, 1, 0}, {2, 2, 1e300, 36}};
    for (const Case& c : cases) {
        grid.SetAll(RValue::Real(0));
        grid.ApplyDisk(DS_GRID_ADD, c.x, c.y, c.r, RValue::Real(1));
        RValue sum;
        grid.RegionSum(&sum, 0, 0, 5, 5);
        EXPECT_EQ(sum.real, c.count) << c.x << "," << c.y << " r " << c.r;
    }
}

TEST_F(GridTest, SearchesFindTheFirstCellInColumnOrder)
{
    CDS_Grid grid;
    grid.Resize(5, 5);
    *grid.Cell(3, 1) = RValue::Real(7);
    *grid.Cell(1, 4) = RValue::Real(7);
    RValue out;
    // Two cells hold a 7. The search goes down one column before the next, so (1, 4) is found
    // before (3, 1) although it lies in a lower row.
    grid.RegionValueX(&out, 4, 4, 0, 0, RValue::Real(7));  // corners in either order
    EXPECT_EQ(out.real, 1.0);
    grid.RegionValueY(&out, 0, 0, 4, 4, RValue::Real(7));
    EXPECT_EQ(out.real, 4.0);
    // The corner (9, 9) lies outside the 5 by 5 grid; the region is cut back to the grid and still
    // contains (3, 1).
    grid.RegionValueExists(&out, 2, 0, 9, 9, RValue::Real(7));
    EXPECT_EQ(out.real, 1.0);
    // Column 0 holds no 7. The searches for a position answer -1 then, the ones for existence 0.
    grid.RegionValueX(&out, 0, 0, 0, 4, RValue::Real(7));
    EXPECT_EQ(out.real, -1.0);
    grid.DiskValueX(&out, 3, 1, 0.5, RValue::Real(7));
    EXPECT_EQ(out.real, 3.0);
    grid.DiskValueExists(&out, 0, 0, 1, RValue::Real(7));
    EXPECT_EQ(out.real, 0.0);
}

TEST_F(GridTest, CellActionsOnStringsAndNumbers)
{
    // Adding joins two strings or sums two numbers; with mixed kinds the new value replaces the
    // cell. Multiplying needs two numbers, so 2 times the string "3" stays 2. An action code the
    // grid does not know, such as 9, leaves the cell alone.
    struct Case {
        RValue cell;
        int32_t action;
        RValue value;
        const char* text;  // null: a real is expected
        double real;
    } cases[] = {
        {Str("ab"), DS_GRID_ADD, Str("cd"), "abcd", 0},
        {Str("ab"), DS_GRID_ADD, RValue::Real(1), nullptr, 1},
        {RValue::Real(2), DS_GRID_ADD, Str("x"), "x", 0},
        {RValue::Real(2), DS_GRID_ADD, RValue::Int32(3), nullptr, 5},
        {Str("ab"), DS_GRID_MULTIPLY, RValue::Real(3), "ab", 0},
        {RValue::Real(2), DS_GRID_MULTIPLY, Str("3"), nullptr, 2},
        {RValue::Real(2), DS_GRID_MULTIPLY, RValue::Real(4), nullptr, 8},
        {RValue::Real(2), 9, RValue::Real(4), nullptr, 2},
        {RValue::Real(2), DS_GRID_SET, Str("s"), "s", 0},
    };
    for (Case& c : cases) {
        CDS_Grid grid;
        grid.Resize(1, 1);
        *grid.Cell(0, 0) = c.cell;
        grid.ApplyAt(0, c.action, 0, 0, c.value);
        RValue* cell = grid.Cell(0, 0);
        // No case expects -999, so a cell that is not a real fails the comparison instead of
        // having the wrong member read.
        if (c.text)
            EXPECT_STREQ(Value_StringText(cell), c.text);
        else
            EXPECT_EQ(cell->kind == VALUE_REAL ? cell->real : -999, c.real);
    }
    CDS_Grid grid;
    grid.Resize(2, 3);
    // Column 2 is one past the end of a grid two wide. The first argument serves as the grid
    // number in the message; this grid itself has no handle.
    grid.ApplyAt(4, DS_GRID_SET, 2, 0, RValue::Real(1));
    EXPECT_EQ(g_Debug, "Grid 4, index out of bounds writing [2,0] - size is [2,3]\n");
}

TEST_F(GridTest, RegionCopiesOntoItselfAndClipsToBothGrids)
{
    CDS_Grid grid;
    grid.Resize(4, 3);
    Number(grid);
    // Source and target overlap. Copying in place from left to right would spread column 0 over
    // the whole grid, but column 2 must receive the old column 1. Source column 3 would land on x
    // 4 and is dropped.
    grid.ApplyGridRegion(DS_GRID_SET, &grid, 0, 0, 3, 2, 1, 0);  // shift right by one
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(grid.Cell(x, y)->real, (x == 0 ? 0 : x - 1) * 10 + y) << x << "," << y;
    Number(grid);
    // The opposite direction is needed as well: a copy that runs from the far end gets the shift
    // above right and would read overwritten cells here.
    grid.ApplyGridRegion(DS_GRID_SET, &grid, 1, 1, 3, 2, 0, 0);  // shift left and up
    EXPECT_EQ(grid.Cell(0, 0)->real, 11.0);
    EXPECT_EQ(grid.Cell(2, 1)->real, 32.0);

    CDS_Grid small;
    small.Resize(2, 2);
    // A target x of -1 skips source column 0, so (1, 0) goes to (0, 1) and (2, 0) to (1, 1). Row 0
    // of the target is not reached.
    small.ApplyGridRegion(DS_GRID_ADD, &grid, 0, 0, 3, 2, -1, 1);  // negative x moves the source start
    EXPECT_EQ(small.Cell(0, 1)->real, grid.Cell(1, 0)->real);
    EXPECT_EQ(small.Cell(1, 1)->real, grid.Cell(2, 0)->real);
    EXPECT_EQ(small.Cell(0, 0)->real, 0.0);
}

TEST_F(GridTest, SumsMeansAndExtremes)
{
    CDS_Grid grid;
    grid.Resize(3, 1);
    *grid.Cell(0, 0) = Str("12");
    *grid.Cell(1, 0) = RValue::Real(3);
    RValue out;
    // The region sum reads the string "12" as a number: 12 + 3 = 15. The disk below covers the
    // same two cells but leaves the string out, for both the sum and the number of cells in the
    // mean: 3 / 1.
    grid.RegionSum(&out, 0, 0, 1, 0);
    EXPECT_EQ(out.real, 15.0);
    grid.DiskSum(&out, 0.5, 0, 1);
    EXPECT_EQ(out.real, 3.0);
    grid.DiskMean(&out, 0.5, 0, 1);
    EXPECT_EQ(out.real, 3.0);
    // The third cell still has the real 0 from Resize and counts: 15 / 3 = 5.
    grid.RegionMean(&out, 0, 0, 2, 0);
    EXPECT_EQ(out.real, 5.0);
    // A disk that covers no cell gives 0 and does not divide by zero.
    grid.DiskMean(&out, 50, 50, 1);
    EXPECT_EQ(out.real, 0.0);

    CDS_Grid g;
    g.Resize(1, 3);
    *g.Cell(0, 0) = RValue::Real(2);
    *g.Cell(0, 1) = Str("first");
    *g.Cell(0, 2) = RValue::Real(5);
    // Replace the string by a 5 that can be told apart from the last one.
    *g.Cell(0, 1) = RValue::Int32(5);
    // Both fives are equal in value and differ in kind. Getting the Int32 back shows that a tie
    // goes to the cell met first.
    g.RegionMax(&out, 0, 0, 0, 2);
    EXPECT_EQ(out.kind, VALUE_INT32);
    g.RegionMin(&out, 0, 0, 0, 2);
    EXPECT_EQ(out.real, 2.0);
    // If the region misses the grid, the result is not written at all, so a caller keeps whatever
    // it passed in.
    RValue untouched = Str("keep");
    g.RegionMax(&untouched, 5, 5, 9, 9);
    EXPECT_STREQ(Value_StringText(&untouched), "keep");
    EXPECT_TRUE(g_Debug.empty());

    *g.Cell(0, 1) = Str("s");
    g.RegionMax(&out, 0, 0, 0, 2);
    EXPECT_EQ(g_Debug, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    g_Debug.clear();
    g.DiskMin(&out, 0, 1, 2);
    EXPECT_EQ(g_Debug, "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
    g_Debug.clear();
    // The switch is not tied to one grid, so it is turned on again straight after the call;
    // otherwise later warnings would be missing.
    DsGrid_SetChecks(false);  // release mode
    g.RegionMin(&out, 0, 0, 0, 2);
    DsGrid_SetChecks(true);
    EXPECT_TRUE(g_Debug.empty());
}

TEST_F(GridTest, ResizeKeepSortShuffleAndRefusedSizes)
{
    CDS_Grid grid;
    grid.Resize(3, 2);
    Number(grid);
    *grid.Cell(2, 1) = Str("dropped");
    // Cells that both sizes share are kept. Going from 3 by 2 to 2 by 4 drops column 2 with its
    // string, and rows 2 and 3 start as real 0.
    ASSERT_TRUE(grid.ResizeKeep(2, 4));
    EXPECT_EQ(grid.width, 2);
    EXPECT_EQ(grid.height, 4);
    EXPECT_EQ(grid.Cell(1, 1)->real, 11.0);
    EXPECT_EQ(grid.Cell(0, 3)->real, 0.0);

    // Refused: the grid keeps its size and cells.
    EXPECT_FALSE(grid.Resize(0x10000, 0x10000));
    // In 32 bits this product wraps to 1 and the one above to 0, so a wrapped cell count would
    // pass for a tiny grid.
    EXPECT_FALSE(grid.ResizeKeep(0x7FFFFFFF, 0x7FFFFFFF));
    EXPECT_EQ(grid.width, 2);
    EXPECT_EQ(grid.Cell(1, 1)->real, 11.0);
    // A new grid has no earlier size to fall back on: the caller still gets an object to delete,
    // with null cells and a width of 0.
    CDS_Grid* huge = DsGrid_Init(0x40000000, 0x40000000);
    EXPECT_EQ(huge->cells, nullptr);
    EXPECT_EQ(huge->width, 0);
    delete huge;
    // A size without cells still records itself.
    EXPECT_TRUE(grid.Resize(-2, 3));
    // The width can thus be negative. Cell then gives null, and Shuffle must cope with a grid that
    // has no cells.
    EXPECT_EQ(grid.width, -2);
    EXPECT_EQ(grid.Cell(0, 0), nullptr);
    grid.Shuffle();

    CDS_Grid s;
    s.Resize(2, 3);
    for (int32_t y = 0; y < 3; ++y) {
        *s.Cell(0, y) = RValue::Real(3 - y);
        *s.Cell(1, y) = RValue::Real(y);
    }
    s.Sort(0, 1);
    EXPECT_EQ(s.Cell(0, 0)->real, 1.0);
    EXPECT_EQ(s.Cell(1, 0)->real, 2.0);  // rows move whole
    // Column 1 already reads 2, 1, 0 after the first sort, so sorting it in descending order
    // changes nothing.
    s.Sort(1, -1);
    EXPECT_EQ(s.Cell(1, 0)->real, 2.0);
    s.Sort(5, 1);  // outside: nothing
    s.Shuffle();
    RValue sum;
    // The order after a shuffle is not predicted. The sum is, since moving cells around keeps it:
    // 3 + 2 + 1 + 0 + 1 + 2 = 9.
    s.RegionSum(&sum, 0, 0, 1, 2);
    EXPECT_EQ(sum.real, 9.0);
}

}  // namespace
