// SPATIAL_HASH: a fixed 100 x 100 grid of 40-pixel cells over room
// coordinates 0 to 4000, rebuilt every step. A cell holds -4 (empty), its
// one instance itself, or an array of two or more in insertion order: an
// array is made only when a second occupant arrives. A cell is tested
// against -4 without the array report: an array cell is simply not empty.
#include "scripts/GameScripts.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"

namespace qfl {

namespace {

// Marks a cell without occupants. grid_clear writes it and both grid_insert and grid_get_nearby
// compare against it, so the three must share this one value.
const RValue kEmpty = RValue::Real(-4);
const RValue kCells = RValue::Real(100);
// Together with kCells this fixes the covered area: 100 cells of 40 pixels make 4000. Changing
// either constant moves the border beyond which instances are ignored.
const RValue kCellSize = RValue::Real(40);
const RValue kZero = RValue::Real(0);

// The upper bounds are exclusive: a position of 3999 gives cell 99 and passes, while 4000 gives
// cell 100 and fails.
bool Inside(const RValue& column, const RValue& row)
{
    return GreaterEqual(column, kZero) && Less(column, kCells) && GreaterEqual(row, kZero) && Less(row, kCells);
}

}  // namespace

RValue& SPATIAL_HASH_GlobalScript(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_SPATIAL_HASH");
    frame.Line(7);
    // The new grid is not yet filled with the empty marker. grid_clear has to run before the first
    // insert, or the initial cell values would be taken for occupants.
    SetGlobal(var_grid, Call(fn_ds_grid_create, self, other, {&kCells, &kCells}));
    frame.Line(10);
    SetGlobal(var_grid_clear, GlobalMethod(grid_clear));
    frame.Line(15);
    SetGlobal(var_grid_insert, GlobalMethod(grid_insert));
    frame.Line(33);
    SetGlobal(var_grid_get_nearby, GlobalMethod(grid_get_nearby));
    return result;
}

// Has to come before the inserts of a step. Without it, instances stay in the cells of earlier
// steps and are added again beside their old entries.
RValue& grid_clear(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_grid_clear");
    result = RValue::Undefined();
    frame.Line(11);
    const RValue grid = GlobalRead(var_grid);
    Call(fn_ds_grid_clear, self, other, {&grid, &kEmpty});
    return result;
}

// Files the instance under the one cell that holds its position: x = 130 and y = 85 give 3.25 and
// 2.125, so column 3 and row 2. Its size plays no part, and inserting it twice in a step lists it
// twice.
RValue& grid_insert(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_grid_insert");
    result = RValue::Undefined();
    const RValue& instance = Arg(argc, args, 0);
    frame.Line(16);
    const RValue x = VariableOf(instance, var_x, self, other);
    const RValue xCells = Divide(x, kCellSize);
    // Rounding down, not toward zero, keeps positions left of the room out: x = -10 gives -0.25
    // and so column -1, which Inside rejects.
    const RValue column = Floor(fn_floor, self, other, xCells);
    frame.Line(17);
    const RValue y = VariableOf(instance, var_y, self, other);
    const RValue yCells = Divide(y, kCellSize);
    const RValue row = Floor(fn_floor, self, other, yCells);
    frame.Line(19);
    // An instance outside the grid is dropped without a report, so no lookup finds it during this
    // step.
    if (!Inside(column, row))
        return result;
    frame.Line(21);
    const RValue grid = GlobalRead(var_grid);
    const RValue cell = Call(fn_ds_grid_get, self, other, {&grid, &column, &row});
    frame.Line(23);
    if (EqualQuiet(cell, kEmpty)) {
        frame.Line(24);
        Call(fn_ds_grid_set, self, other, {&grid, &column, &row, &instance});
        return result;
    }
    frame.Line(25);
    if (Truth(Call(fn_is_array, self, other, {&cell}))) {
        frame.Line(26);
        // The push changes the array the cell already refers to, so the cell need not be written
        // back.
        Call(fn_array_push, self, other, {&cell, &instance});
        return result;
    }
    frame.Line(28);
    const RValue pair = ArrayLiteral({&cell, &instance});
    Call(fn_ds_grid_set, self, other, {&grid, &column, &row, &pair});
    return result;
}

// Gathers the occupants of the 3 x 3 block around the position into one flat array. For x = 130
// the centre column is 3, and columns 2 to 4 cover x from 80 up to 200. No distance is measured,
// so corners of the block count too, and an asking instance finds itself if it was inserted.
RValue& grid_get_nearby(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_grid_get_nearby");
    result = RValue::Undefined();
    frame.Line(34);
    const RValue xCells = Divide(Arg(argc, args, 0), kCellSize);
    const RValue centreColumn = Floor(fn_floor, self, other, xCells);
    frame.Line(35);
    const RValue yCells = Divide(Arg(argc, args, 1), kCellSize);
    const RValue centreRow = Floor(fn_floor, self, other, yCells);
    frame.Line(36);
    // A new array for each call: the caller may change it without touching the grid, and gets an
    // empty one when nothing is near.
    const RValue found = ArrayLiteral({});
    const RValue grid = GlobalRead(var_grid);
    const RValue one = Real(1);
    frame.Line(38);
    for (RValue dc = Real(-1); LessEqual(dc, one); ++dc) {
        frame.Line(39);
        for (RValue dr = Real(-1); LessEqual(dr, one); ++dr) {
            frame.Line(40);
            const RValue column = centreColumn + dc;
            frame.Line(41);
            const RValue row = centreRow + dr;
            frame.Line(43);
            // Near the border the block shrinks: around (10, 10) only 4 of the 9 cells exist. A
            // position outside the grid still finds occupants when it is within one cell of the
            // edge.
            if (!Inside(column, row))
                continue;
            frame.Line(44);
            const RValue cell = Call(fn_ds_grid_get, self, other, {&grid, &column, &row});
            frame.Line(45);
            if (EqualQuiet(cell, kEmpty))
                continue;
            frame.Line(46);
            if (Truth(Call(fn_is_array, self, other, {&cell}))) {
                const RValue n = Call(fn_array_length, self, other, {&cell});
                for (RValue i = Real(0); Less(i, n); ++i) {
                    frame.Line(48);
                    const RValue occupant = Call(fn_array_get_internal, self, other, {&cell, &i});
                    Call(fn_array_push, self, other, {&found, &occupant});
                }
            } else {
                frame.Line(51);
                Call(fn_array_push, self, other, {&found, &cell});
            }
        }
    }
    frame.Line(58);
    result = found;
    return result;
}

}  // namespace qfl
