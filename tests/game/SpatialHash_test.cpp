// SPATIAL_HASH: cells of 40 pixels over 0..4000, one instance or an array.
#include "LoadedGame.h"

#include "scripts/GameScripts.h"

#include <map>

namespace gametest {
namespace {

using namespace qfl;

// LoadedGame fails a test on any report: a cell already holding an array is
// compared with -4 on the third insertion.
class SpatialHash : public LoadedGame {
protected:
    void SetUp() override
    {
        // The base set-up comes first because grid_clear is a script of the loaded game. Each test
        // then starts with a cleared grid.
        LoadedGame::SetUp();
        Run(grid_clear, {});
    }
    // An instance stand-in: a struct with x and y, kept by the collector's root.
    static RValue At(double x, double y)
    {
        RValue made;
        Value_MakeStruct(&made);
        // The tests keep raw obj pointers and compare them after further scripts have run, so the
        // struct must outlive the local RValue.
        GC_AddToRootContainer(made.obj);
        *made.obj->GetOrCreateSlot(var_x.id) = R(x);
        *made.obj->GetOrCreateSlot(var_y.id) = R(y);
        return made;
    }
    // Column comes first, then row, in the order of x and y.
    static RValue Cell(double column, double row) { return CallBuiltin("ds_grid_get", {Global(var_grid), R(column), R(row)}); }
    static std::vector<ZRObjectBase*> Objects(const RValue& array)
    {
        std::vector<ZRObjectBase*> out;
        // The elements' obj pointers are taken without a look at their kind, so the array may hold
        // objects only.
        const int32_t n = int32_t(CallBuiltin("array_length", {array}).AsReal());
        for (int32_t i = 0; i < n; ++i)
            out.push_back(CallBuiltin("array_get", {array, R(i)}).obj);
        return out;
    }
};

TEST_F(SpatialHash, InsertStoresInsideTheGridOnly)
{
    // 3999.9 / 40 cuts to column 99, while 4000 would be column 100, one past the end. -0.1 must
    // be refused, not cut toward zero into column 0. A coordinate of exactly 40 opens the second
    // cell.
    const struct {
        double x, y;
        double column, row;  // -1: not stored
    } cases[] = {
        {3999.9, 10, 99, 0}, {4000, 10, -1, -1}, {-0.1, 10, -1, -1}, {10, 4000, -1, -1}, {39.9, 40, 0, 1},
    };
    for (const auto& c : cases) {
        Run(grid_clear, {});
        const RValue a = At(c.x, c.y);
        EXPECT_EQ(Run(grid_insert, {a}).Kind(), VALUE_UNDEFINED);
        // The whole grid is scanned, not just the expected cell, so a stray second store or a
        // store of a refused point is found too.
        int stored = 0;
        for (int column = 0; column < 100; ++column)
            for (int row = 0; row < 100; ++row)
                if (Cell(column, row).Kind() == VALUE_OBJECT) {
                    ++stored;
                    EXPECT_EQ(column, c.column) << c.x << "," << c.y;
                    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
                }
        EXPECT_EQ(stored, c.column < 0 ? 0 : 1) << c.x << "," << c.y;
    }
}

TEST_F(SpatialHash, ACellGrowsFromTheInstanceToAnArray)
{
    const RValue a = At(5, 5), b = At(6, 6), c = At(7, 7);
    Run(grid_insert, {a});
    EXPECT_EQ(Cell(0, 0).obj, a.obj);
    Run(grid_insert, {b});
    // Objects needs an array, so the test stops here if the second insertion did not make one.
    ASSERT_EQ(Cell(0, 0).Kind(), VALUE_ARRAY);
    EXPECT_EQ(Objects(Cell(0, 0)), (std::vector<ZRObjectBase*>{a.obj, b.obj}));
    Run(grid_insert, {c});
    EXPECT_EQ(Objects(Cell(0, 0)), (std::vector<ZRObjectBase*>{a.obj, b.obj, c.obj}));
}

TEST_F(SpatialHash, QueriesReadTheNineCellsColumnByColumn)
{
    // One instance in each cell of columns 0 to 3, rows 0 to 3, and a second in (1, 1).
    std::vector<RValue> held;
    std::map<std::pair<int, int>, std::vector<ZRObjectBase*>> byCell;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            // Cell centres: column 2 gives x = 100.
            held.push_back(At(column * 40 + 20, row * 40 + 20));
            Run(grid_insert, {held.back()});
            byCell[{column, row}].push_back(held.back().obj);
        }
    // 45 / 40 cuts to 1, so this joins the instance at (60, 60) and turns that cell into an array.
    // The query below must therefore flatten a mix of single instances and an array.
    held.push_back(At(45, 45));
    Run(grid_insert, {held.back()});
    byCell[{1, 1}].push_back(held.back().obj);

    // (60, 60) lies in cell (1, 1), so columns and rows 0 to 2 count and index 3 is left out: ten
    // instances from nine cells.
    std::vector<ZRObjectBase*> expected;
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            for (ZRObjectBase* o : byCell[{column, row}])
                expected.push_back(o);
    EXPECT_EQ(Objects(Run(grid_get_nearby, {R(60), R(60)})), expected);
    // At (-20, -20) only column 0 row 0 is inside.
    const std::vector<ZRObjectBase*> corner = byCell[{0, 0}];
    // -20 has to round down to cell -1, whose neighbours end at 0. Cutting toward zero would give
    // cell 0 and bring in (0, 1), (1, 0) and (1, 1).
    EXPECT_EQ(Objects(Run(grid_get_nearby, {R(-20), R(-20)})), corner);
    // 4100 is cell 102, and its neighbours 101 to 103 all lie past 99. The result is still an
    // array, only empty.
    EXPECT_TRUE(Objects(Run(grid_get_nearby, {R(4100), R(4100)})).empty());

    Run(grid_clear, {});
    for (const auto& q : {std::pair{60.0, 60.0}, std::pair{-20.0, -20.0}, std::pair{100.0, 20.0}})
        EXPECT_TRUE(Objects(Run(grid_get_nearby, {R(q.first), R(q.second)})).empty());
}

}  // namespace
}  // namespace gametest
