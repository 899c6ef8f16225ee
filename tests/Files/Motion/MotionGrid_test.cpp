// Motion grids: the table, the cell rules, the breadth-first search and its
// walk back, the conversions and the built-ins over them.
#include "Files/Function/GameFixture.h"

#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Motion/Motion_Functions.h"
#include "Files/Motion/Motion_Grid.h"
#include "Files/Path/Path_Main.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The fixture gives each test one fresh path in m_path and calls the script built-ins directly,
// passing their arguments as RValues. Grids, paths and game options are process-wide tables, so
// the teardown empties them before the next test runs.
class MotionGridTest : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // Emptied first, so that the path added next is the one path in the table and m_path + 1
        // names none, which MissingPathIsReported relies on.
        Path_Free();
        m_path = Path_Add();
    }
    void TearDown() override
    {
        // SetUp does not empty the grid table, so it must happen here:
        // CreateRefusesBadSizesAndReusesSlots expects to start with no slots, and its first grid
        // to get index 0.
        MPGrid_FreeAll();
        Path_Free();
        Code_SetGameOptionFlags(0);
        GameFixture::TearDown();
    }
    using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);
    // The arguments are taken by value because a built-in gets a mutable pointer to them. The
    // result starts as a default RValue, so a built-in that sets nothing leaves it VALUE_UNSET, as
    // MissingPathIsReported checks.
    RValue Call(Builtin f, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue result;
        f(result, self, nullptr, int(args.size()), args.data());
        return result;
    }
    double Get(int32_t grid, int32_t h, int32_t v) { return Call(F_MpGridGetCell, {Num(grid), Num(h), Num(v)}).real; }
    // Each search writes to the same m_path, so PathPoints shows the last successful search until
    // another one replaces it.
    double Path(int32_t grid, double xs, double ys, double xg, double yg, bool diagonal)
    {
        return Call(F_MpGridPath, {Num(grid), Num(m_path), Num(xs), Num(ys), Num(xg), Num(yg), Num(diagonal)}).real;
    }
    std::vector<std::pair<float, float>> PathPoints()
    {
        std::vector<std::pair<float, float>> points;
        const CPath* p = Path_Get(m_path);
        for (int32_t n = 0; n < p->GetNumber(); ++n)
            points.emplace_back(p->GetPoint(n).x, p->GetPoint(n).y);
        return points;
    }
    // Only 0 and -1 may be left in the cells between calls.
    static void ExpectClean(const CGrid* g)
    {
        // ASSERT_TRUE leaves only this helper, at the first bad cell; the calling test carries on
        // with the failure recorded.
        for (int32_t k = 0; k < g->cellCount; ++k)
            ASSERT_TRUE(g->cells[k] == 0 || g->cells[k] == -1) << k;
    }
    int32_t m_path = -1;
};

using Points = std::vector<std::pair<float, float>>;

TEST_F(MotionGridTest, CreateRefusesBadSizesAndReusesSlots)
{
    // Each row is columns, rows, cell width and cell height. In the last one each number is valid
    // alone, but 65536 * 65536 = 2^32 cells does not fit in 32 bits.
    const int32_t bad[][4] = {{0, 3, 32, 32}, {3, -1, 32, 32}, {3, 3, 0, 32}, {3, 3, 32, -2}, {65536, 65536, 1, 1}};
    for (const auto& b : bad) {
        // Cleared for each row, so that the count of one report below belongs to that row alone.
        ClearReports();
        EXPECT_EQ(Call(F_MpGridCreate, {Num(0), Num(0), Num(b[0]), Num(b[1]), Num(b[2]), Num(b[3])}).real, -1);
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0], "mp_grid_create :: invalid grid size");
    }
    // Highest starts at 0 so that the -1 expected below can only have been written by the call.
    int32_t highest = 0, slots = 0;
    EXPECT_EQ(MPGrid_GetStats(&highest, &slots), 0);
    EXPECT_EQ(highest, -1);
    EXPECT_EQ(slots, 0) << "a refused grid takes no slot";

    EXPECT_EQ(MPGrid_Create(0, 0, 2, 2, 8, 8), 0);
    EXPECT_EQ(MPGrid_Create(0, 0, 2, 2, 8, 8), 1);
    EXPECT_EQ(MPGrid_Create(0, 0, 2, 2, 8, 8), 2);
    // Slots 0 to 2 are in use. Destroying the middle one leaves two grids, but the highest index
    // stays 2 and the table keeps its three slots.
    Call(F_MpGridDestroy, {Num(1)});
    EXPECT_EQ(MPGrid_GetStats(&highest, &slots), 2);
    EXPECT_EQ(highest, 2);
    EXPECT_EQ(slots, 3);
    EXPECT_EQ(MPGrid_Create(0, 0, 2, 2, 8, 8), 1) << "the emptied slot is reused";
    Call(F_MpGridDestroy, {Num(2)});
    Call(F_MpGridDestroy, {Num(7)});  // no grid: nothing
    // Grids 0 and 1 remain. Emptying the top slot lowers the highest index from 2 to 1, whereas
    // emptying slot 1 earlier left it alone.
    EXPECT_EQ(MPGrid_GetStats(&highest), 2);
    EXPECT_EQ(highest, 1);
}

TEST_F(MotionGridTest, CellsAndRectangles)
{
    // Four columns and three rows of 10 x 10 cells from the origin (10, 20), so the grid covers x
    // 10 to 50 and y 20 to 50. The origin is off zero so that a conversion that forgets to
    // subtract it gives other cells.
    const int32_t g = MPGrid_Create(10, 20, 4, 3, 10, 10);
    Call(F_MpGridAddCell, {Num(g), Num(1), Num(2)});
    Call(F_MpGridAddCell, {Num(g), Num(4), Num(0)});  // outside: nothing
    EXPECT_EQ(Get(g, 1, 2), -1);
    // A cell's index is h * rows + v, here 1 * 3 + 2 = 5.
    EXPECT_EQ(MPGrid_Get(g)->cells[1 * 3 + 2], -1) << "column-major";
    // Reading outside the grid, or from a grid that does not exist, gives the same -1 as a blocked
    // cell, so a caller cannot tell these cases apart.
    EXPECT_EQ(Get(g, 4, 0), -1) << "h = columns";
    EXPECT_EQ(Get(g, 0, -1), -1);
    EXPECT_EQ(Get(g + 1, 0, 0), -1) << "no grid";
    Call(F_MpGridClearCell, {Num(g), Num(1), Num(2)});
    EXPECT_EQ(Get(g, 1, 2), 0);

    // Corners inclusive, clamped to the grid; swapped corners mark the same cells.
    auto marked = [&] {
        // Copies the 4 * 3 = 12 cells before clearing them, so that each rectangle is compared on
        // its own and the next starts on an empty grid.
        std::vector<int32_t> cells(MPGrid_Get(g)->cells, MPGrid_Get(g)->cells + 12);
        Call(F_MpGridClearAll, {Num(g)});
        return cells;
    };
    // x 20 gives column (20 - 10) / 10 = 1 and x -100 clamps to column 0; y 25 gives row 0 and y
    // 30 gives row (30 - 20) / 10 = 1.
    Call(F_MpGridAddRectangle, {Num(g), Num(-100), Num(25), Num(20), Num(30)});
    const std::vector<int32_t> straight = marked();
    Call(F_MpGridAddRectangle, {Num(g), Num(20), Num(30), Num(-100), Num(25)});
    EXPECT_EQ(marked(), straight);
    // Columns 0..1, rows 0..1 (y 30 is row 1).
    EXPECT_EQ(straight, (std::vector<int32_t>{-1, -1, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0}));
    Call(F_MpGridAddRectangle, {Num(g), Num(0), Num(0), Num(1000), Num(1000)});
    // With every cell blocked, x 30 to 39 falls wholly in column 2 and y 20 to 29 in row 0. One
    // cell is cleared, and its right and lower neighbours show that the rectangle did not spill
    // over.
    Call(F_MpGridClearRectangle, {Num(g), Num(30), Num(20), Num(39), Num(29)});
    EXPECT_EQ(Get(g, 2, 0), 0);
    EXPECT_EQ(Get(g, 3, 0), -1);
    EXPECT_EQ(Get(g, 2, 1), -1);
}

TEST_F(MotionGridTest, PathsOnASmallGrid)
{
    const int32_t g = MPGrid_Create(0, 0, 3, 3, 32, 32);
    // Several shortest routes tie, so the points also pin which one is chosen: the straight case
    // goes down column 0, then along row 2. With cell (1, 0) blocked, the diagonal out of (0, 0)
    // lacks an open side, so the path goes down first, takes the diagonal from (0, 1) to (1, 2),
    // then goes right.
    struct Case {
        const char* name;
        bool diagonal;
        bool forbidOneZero;
        Points points;
    } cases[] = {
        {"straight", false, false, {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}},
        {"diagonal", true, false, {{16, 16}, {48, 48}, {80, 80}}},
        {"no corner cutting", true, true, {{16, 16}, {16, 48}, {48, 80}, {80, 80}}},
    };
    for (const Case& c : cases) {
        // The cell blocked for one case must not carry over into the next.
        Call(F_MpGridClearAll, {Num(g)});
        if (c.forbidOneZero)
            Call(F_MpGridAddCell, {Num(g), Num(1), Num(0)});
        EXPECT_EQ(Path(g, 16, 16, 80, 80, c.diagonal), 1) << c.name;
        EXPECT_EQ(PathPoints(), c.points) << c.name;
        EXPECT_EQ(Path_Get(m_path)->GetKind(), 0);
        EXPECT_FALSE(Path_Get(m_path)->GetClosed());
        ExpectClean(MPGrid_Get(g));
    }

    // One cell: the two exact points. x = -5 still maps to column 0.
    EXPECT_EQ(Path(g, -5, 3, 20, 30, false), 1);
    // Start and goal share a cell, so no centre such as (16, 16) appears; the path holds the
    // coordinates as they were passed in.
    EXPECT_EQ(PathPoints(), (Points{{-5, 3}, {20, 30}}));

    // Failures leave the path as it was.
    Call(F_MpGridClearAll, {Num(g)});
    Call(F_MpGridAddCell, {Num(g), Num(2), Num(2)});
    // Holds the two points of the one-cell search above; every failing search below has to leave
    // exactly these.
    const Points before = PathPoints();
    EXPECT_EQ(Path(g, 16, 16, 80, 80, true), 0) << "goal forbidden";
    EXPECT_EQ(Path(g, 80, 80, 16, 16, true), 0) << "start forbidden";
    // The division by the cell size drops the fraction towards zero: -40 / 32 = -1.25 gives column
    // -1, outside, while the -5 used above gives column 0.
    EXPECT_EQ(Path(g, -40, 16, 16, 16, true), 0) << "x = -40 maps to column -1";
    EXPECT_EQ(Path(g, 16, 16, 16, 100, true), 0) << "goal below the grid";
    // Row 2 is blocked from column 0 to 95 / 32 = 2, then (2, 1) as well, and the goal (2, 2) is
    // freed again. Start and goal are both free now, so the search has to run until it has nothing
    // left: both straight ways into the goal are blocked, and the diagonal from (1, 1) needs those
    // same two cells open.
    Call(F_MpGridAddRectangle, {Num(g), Num(0), Num(64), Num(95), Num(64)});
    Call(F_MpGridAddCell, {Num(g), Num(2), Num(1)});
    Call(F_MpGridClearCell, {Num(g), Num(2), Num(2)});
    EXPECT_EQ(Path(g, 16, 16, 80, 80, true), 0) << "walled off";
    EXPECT_EQ(PathPoints(), before);
    // A search that ran and found nothing must also take its marks out of the cells; otherwise the
    // next search would see them as blocked.
    ExpectClean(MPGrid_Get(g));
    // A missing grid gives a plain 0, unlike a missing path, which is reported and gives no
    // result.
    EXPECT_EQ(Call(F_MpGridPath, {Num(g + 5), Num(m_path), Num(0), Num(0), Num(0), Num(0), Num(0)}).real, 0);
}

TEST_F(MotionGridTest, MissingPathIsReported)
{
    const int32_t g = MPGrid_Create(0, 0, 3, 3, 32, 32);
    // Grid, start and goal are all usable here, so the missing path is the only reason to stop.
    RValue r = Call(F_MpGridPath, {Num(g), Num(m_path + 1), Num(16), Num(16), Num(80), Num(80), Num(0)});
    EXPECT_EQ(r.kind, VALUE_UNSET) << "no result";
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Trying to assign to a non-existing path.");
}

TEST_F(MotionGridTest, QueueGrowsAndKeepsItsOrder)
{
    // 128 x 128: every cell passes through the 4096-slot ring several times.
    const int32_t small = MPGrid_Create(0, 0, 128, 128, 1, 1);
    // Without diagonals the way takes 127 + 127 = 254 moves, which makes 255 points.
    EXPECT_EQ(Path(small, 0, 0, 127, 127, false), 1);
    EXPECT_EQ(PathPoints().size(), 255u) << "start, 253 centres, goal";
    // A lower bound only; the exact capacity is checked after the larger search below.
    EXPECT_GE(MPGrid_QueueCapacity(), 4096);
    // A front wider than 4096 cells doubles it; the search stays shortest.
    const int32_t big = MPGrid_Create(0, 0, 1536, 1536, 1, 1);
    // From the middle, the cells at distance d form a square ring of 8 * d cells: at d = 600 that
    // is 4800, more than 4096 slots. The widest full ring, 8 * 767 = 6136, still fits in 8192, so
    // the queue doubles once.
    EXPECT_EQ(Path(big, 768, 768, 0, 0, true), 1);
    EXPECT_EQ(MPGrid_QueueCapacity(), 8192);
    // 768 diagonal moves and the start point. Cells lost or put out of order while the ring was
    // copied would give a longer path or none.
    EXPECT_EQ(PathPoints().size(), 769u);
    ExpectClean(MPGrid_Get(big));
}

// Seeded random grids against a plain breadth-first search with the same
// moves (a diagonal only past two open sides): found or not, the path has
// the plain search's length, and every step is a legal move.
TEST_F(MotionGridTest, PathsMatchAPlainSearchOnRandomGrids)
{
    // A fixed seed makes each run build the same grids. The upper 16 bits are used because the low
    // bits of such a generator repeat after short periods. Adding, removing or reordering a next()
    // call changes everything drawn after it.
    uint32_t seed = 2024;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 60; ++round) {
        const int32_t columns = 5 + int32_t(next() % 40), rows = 5 + int32_t(next() % 40);
        const bool diagonal = round % 2 == 1;
        const int32_t g = MPGrid_Create(0, 0, columns, rows, 4, 4);
        CGrid* grid = MPGrid_Get(g);
        // The cells are written directly; about 35 in 100 are blocked, which gives both reachable
        // and walled-off goals a chance.
        for (int32_t k = 0; k < grid->cellCount; ++k)
            grid->cells[k] = next() % 100 < 35 ? -1 : 0;
        const int32_t hs = int32_t(next() % uint32_t(columns)), vs = int32_t(next() % uint32_t(rows));
        const int32_t hg = int32_t(next() % uint32_t(columns)), vg = int32_t(next() % uint32_t(rows));
        // Start and goal are freed after the fill, so a failed search can only be due to the walls
        // between them. They may be the same cell, which gives the distance 0.
        grid->cells[hs * rows + vs] = grid->cells[hg * rows + vg] = 0;
        // The bounds are tested before the index is formed, since h * rows + v with v = -1 would
        // land in the neighbouring column. It reads the live cells, so its answers after a search
        // depend on the search having restored them.
        auto isFree = [&](int32_t h, int32_t v) {
            return h >= 0 && v >= 0 && h < columns && v < rows && grid->cells[h * rows + v] == 0;
        };
        // Holds the number of moves from the start, -1 meaning not reached. It is indexed
        // column-major like the grid's own cells.
        std::vector<int32_t> distance(size_t(columns * rows), -1);
        std::vector<int32_t> queue = {hs * rows + vs};
        distance[size_t(queue[0])] = 0;
        // A side counts as open while free and not reached yet, tested before
        // the cell's own moves are made; moves in the grid's order.
        auto open = [&](int32_t h, int32_t v) { return isFree(h, v) && distance[size_t(h * rows + v)] < 0; };
        // Walks by index because the push_back below may move the vector's storage, which would
        // invalidate an iterator.
        for (size_t head = 0; head < queue.size(); ++head) {
            const int32_t c = queue[head], h = c / rows, v = c % rows;
            // All four sides are sampled before any move is made. Tested later, a side just
            // entered from this very cell would count as reached and rule out the diagonals beside
            // it.
            const bool l = open(h - 1, v), r = open(h + 1, v), u = open(h, v - 1), d = open(h, v + 1);
            // Each entry belongs to the same row of steps below. A diagonal needs both sides it
            // passes between, so left-down needs l and d, and its own cell open as well. Since
            // reached sides count as closed, the result can be longer than the true shortest path;
            // the grid search is held to this same length.
            const bool moves[8] = {l, r, u, d,
                                   diagonal && l && d && open(h - 1, v + 1), diagonal && l && u && open(h - 1, v - 1),
                                   diagonal && r && d && open(h + 1, v + 1), diagonal && r && u && open(h + 1, v - 1)};
            const int32_t steps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
            for (int k = 0; k < 8; ++k)
                if (moves[k]) {
                    const int32_t n = (h + steps[k][0]) * rows + v + steps[k][1];
                    distance[size_t(n)] = distance[size_t(c)] + 1;
                    queue.push_back(n);
                }
        }
        const int32_t want = distance[size_t(hg * rows + vg)];
        // A failed search leaves the path alone, so points from an earlier round are removed here.
        Path_Get(m_path)->Clear();
        // Cells are 4 wide, so hs * 4 + 1 and hg * 4 + 2 both fall inside their cell: column 3
        // gives 13 and 14, and each divided by 4 is 3 again.
        const bool found = Path(g, hs * 4 + 1, vs * 4 + 1, hg * 4 + 2, vg * 4 + 2, diagonal) == 1;
        ASSERT_EQ(found, want >= 0) << round;
        ExpectClean(grid);
        // With distance 0 the path has two points, not want + 1 = 1, so that case is left out.
        if (found && want > 0) {
            const Points points = PathPoints();
            ASSERT_EQ(points.size(), size_t(want) + 1) << round;
            int32_t h = hs, v = vs;
            // Only the inner points are walked, as the first and last are the exact start and
            // goal. An inner point is a cell centre: column 3 has x = 14, and 14 / 4 gives 3.
            for (size_t k = 1; k + 1 < points.size(); ++k) {
                const int32_t nh = int32_t(points[k].first) / 4, nv = int32_t(points[k].second) / 4;
                EXPECT_LE(std::abs(nh - h) + std::abs(nv - v), diagonal ? 2 : 1) << round;
                EXPECT_TRUE(isFree(nh, nv)) << round;
                h = nh, v = nv;
            }
        }
        MPGrid_Destroy(g);
    }
}

TEST_F(MotionGridTest, AddInstancesUsesTheEdgeMargin)
{
    // The box is 8 wide and ends at x = 32, exactly where column 1 begins, so whether the right
    // edge counts decides if one or two columns are blocked.
    CInstance* i = Place(m_a, 24, 0);
    auto box = [&] {
        // With the dirty flag cleared the box counts as up to date, so the values set by hand are
        // the ones read and are not worked out again from the sprite.
        i->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
        i->i_bbox[0] = 24, i->i_bbox[1] = 0, i->i_bbox[2] = 32, i->i_bbox[3] = 8;
    };
    // With integer boxes the right edge 32 is itself covered and 32 / 32 = 1 blocks column 1;
    // without them the box stops just short of it, in column 0.
    for (const bool integerBoxes : {false, true}) {
        Code_SetGameOptionFlags(integerBoxes ? GAME_OPTION_INTEGER_BOXES : 0);
        const int32_t g = MPGrid_Create(0, 0, 3, 3, 32, 32);
        box();
        Call(F_MpGridAddInstances, {Num(g), Num(m_a->m_index), Num(0)});
        EXPECT_EQ(Get(g, 0, 0), -1);
        EXPECT_EQ(Get(g, 1, 0), integerBoxes ? -1 : 0) << "the right edge lies on a cell edge";
        EXPECT_EQ(Get(g, 0, 1), 0);
        MPGrid_Destroy(g);
    }
    // Deactivated instances are passed over.
    Code_SetGameOptionFlags(0);
    const int32_t g = MPGrid_Create(0, 0, 3, 3, 32, 32);
    i->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    box();
    Call(F_MpGridAddInstances, {Num(g), Num(-3), Num(0)});
    EXPECT_EQ(Get(g, 0, 0), 0);
    i->m_Instflags &= ~INSTANCE_FLAG_DEACTIVATED;
}

TEST_F(MotionGridTest, ConversionsWithDataGrids)
{
    const int32_t g = MPGrid_Create(0, 0, 2, 2, 8, 8);
    // Empties the data structure tables first, so that the grid created next takes slot 0.
    DS_FreeAll();
    DsGrid_Create(2, 2);
    const int32_t slot = 0;
    int32_t count = 0;
    CDS_Grid* data = DsGrid_GetPool(&count)[slot];
    ASSERT_EQ(count, 1);
    // Any value other than 0 blocks the cell; 3 stands for an ordinary number.
    data->Cell(1, 0)->FromReal(3);
    data->Cell(0, 1)->FromReal(std::nan(""));
    MPGrid_FromDSGrid(g, slot, nullptr);
    EXPECT_EQ(Get(g, 0, 0), 0);
    EXPECT_EQ(Get(g, 1, 0), -1);
    EXPECT_EQ(Get(g, 0, 1), -1) << "NaN is not 0";
    EXPECT_EQ(Get(g, 1, 1), 0);

    // Clearing one of the two blocked cells makes the way back visible: the 3 at (1, 0) must
    // become 0 and the NaN at (0, 1) must become -1.
    Call(F_MpGridClearCell, {Num(g), Num(1), Num(0)});
    Call(F_MpGridToDsGrid, {Num(g), Num(slot)});
    EXPECT_EQ(data->Cell(1, 0)->real, 0);
    EXPECT_EQ(data->Cell(0, 1)->real, -1);

    // Three columns against the data grid's two. Both directions must refuse, each with its own
    // message, and copy nothing.
    const int32_t other = MPGrid_Create(0, 0, 3, 2, 8, 8);
    ClearReports();
    Call(F_MpGridToDsGrid, {Num(other), Num(slot)});
    MPGrid_FromDSGrid(other, slot, nullptr);
    MPGrid_FromDSGrid(g, slot + 100, nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Error, grid sizes do not match (mp_grid_to_ds_grid) ",
                                                   "ds_grid_to_mp_grid :: Error, grid sizes do not match",
                                                   "ds_grid_to_mp_grid :: Invalid source or destination grid"}));
    EXPECT_EQ(data->Cell(0, 1)->real, -1) << "unchanged";
    DS_FreeAll();
}

TEST_F(MotionGridTest, DrawFillsOneRectanglePerCell)
{
    const int32_t g = MPGrid_Create(4, 8, 2, 1, 10, 20);
    Call(F_MpGridAddCell, {Num(g), Num(1), Num(0)});
    // The counter keeps running across tests, so only the difference matters: two cells with two
    // triangles each, 2 * 6 = 12 vertices. The free cell is drawn too.
    const int32_t before = GR_GetDeviceCounters().verticesAllocated;
    Call(F_MpGridDraw, {Num(g)});
    EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated - before, 12);
    // The last is the blocked cell, red: x 14..24 with the far corner offset.
    int32_t count = 0;
    const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
    ASSERT_EQ(count, 6);
    // The cell's left edge is 4 + 1 * 10 = 14. The right edge is 14 + 10 = 24, and the far corner
    // offset of 1.01 makes it 25.01.
    EXPECT_EQ(v[0].x, 14.0f);
    EXPECT_EQ(v[0].y, 8.0f);
    EXPECT_EQ(v[1].x, 25.01f);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
}

}  // namespace
