// The mp_grid_* built-ins. Every one that takes a grid index does nothing
// (or answers as stated) for an index outside the table or an empty slot.
#include "Files/Motion/Motion_Functions.h"
#include "Files/Motion/Motion_Grid.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Path/Path_Main.h"

namespace {

// The low byte holds red and the next byte green, so 0x8000 is green at 128 of 255.
constexpr uint32_t kRed = 255, kGreen = 0x8000;

CGrid* GridArg(RValue* args) { return MPGrid_Get(Arg_GetInt32(args, 0)); }

// A cell outside the grid is ignored, because CGrid::Cell answers null for it and nothing is
// written.
void Cell(RValue* args, int32_t value)
{
    if (CGrid* g = GridArg(args))
        if (int32_t* cell = g->Cell(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)))
            *cell = value;
}

// Unlike Cell, this needs no bounds test: SetRectangle clamps the corners to the grid itself.
void Rectangle(RValue* args, int32_t value)
{
    if (CGrid* g = GridArg(args))
        g->SetRectangle(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), value);
}

}  // namespace

void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromReal(MPGrid_Create(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                  Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), Arg_GetInt32(args, 5)));
}

void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_Destroy(Arg_GetInt32(args, 0)); }

void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CGrid* g = GridArg(args))
        g->ClearAll();
}

void F_MpGridAddCell(RValue&, CInstance*, CInstance*, int, RValue* args) { Cell(args, -1); }
void F_MpGridClearCell(RValue&, CInstance*, CInstance*, int, RValue* args) { Cell(args, 0); }

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGrid* g = GridArg(args);
    const int32_t* cell = g ? g->Cell(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)) : nullptr;
    // A missing grid or a cell outside it reads as -1, the same answer as a forbidden cell.
    result.FromReal(cell ? *cell : -1);
}

void F_MpGridAddRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) { Rectangle(args, -1); }
void F_MpGridClearRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) { Rectangle(args, 0); }

void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    CGrid* g = GridArg(args);
    if (!g)
        return;
    const int32_t target = Arg_GetInt32(args, 1);
    const bool precise = Arg_GetBool(args, 2);
    // The cells are marked from where the instances stand now. The grid keeps no link to them, so
    // an instance that moves later leaves its old cells forbidden until they are cleared.
    for (InstanceIterator it(target, self, other, false); CInstance* i = it.Current(); it.Next())
        if ((i->m_Instflags & INSTANCE_FLAGS_SKIP_PASS) == 0)
            g->AddInstance(i, precise);
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t path = Arg_GetInt32(args, 1);
    // The path is checked before the grid: a bad path reports an error and leaves the result
    // untouched, while a bad grid quietly answers 0.
    if (!Path_Exists(path)) {
        Error_Report("Trying to assign to a non-existing path.");
        return;
    }
    CGrid* g = GridArg(args);
    // The grid test comes first, so with no grid the remaining arguments are not read and the path
    // stays as it was.
    const bool found = g && g->FindPath(Path_Get(path), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                                        Arg_GetInt32(args, 4), Arg_GetInt32(args, 5), Arg_GetBool(args, 6));
    result.FromReal(found ? 1 : 0);
}

void F_MpGridDraw(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CGrid* g = GridArg(args);
    if (!g)
        return;
    for (int32_t h = 0; h < g->columns; ++h)
        for (int32_t v = 0; v < g->rows; ++v) {
            // Cell cannot answer null here, since both loops stay inside columns and rows.
            const uint32_t c = *g->Cell(h, v) < 0 ? kRed : kGreen;
            // Cell (2, 1) of a grid at (10, 0) with 32 by 32 cells starts at x = 10 + 2 * 32 = 74
            // and y = 0 + 1 * 32 = 32.
            const float x = float(g->left + h * g->cellWidth), y = float(g->top + v * g->cellHeight);
            Draw_RectangleColour(x, y, x + float(g->cellWidth), y + float(g->cellHeight), c, c, c, c, false);
        }
}

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    MPGrid_ToDSGrid(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
