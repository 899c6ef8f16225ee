// The motion built-ins (motion and moves, grids, planners), entered by
// Game_RegisterFunctions.
#pragma once

class CInstance;
struct RValue;

#define QF_MOTION_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

QF_MOTION_BUILTIN(F_MpGridCreate);
QF_MOTION_BUILTIN(F_MpGridDestroy);
QF_MOTION_BUILTIN(F_MpGridClearAll);
QF_MOTION_BUILTIN(F_MpGridClearCell);
QF_MOTION_BUILTIN(F_MpGridClearRectangle);
QF_MOTION_BUILTIN(F_MpGridAddCell);
QF_MOTION_BUILTIN(F_MpGridGetCell);
QF_MOTION_BUILTIN(F_MpGridAddRectangle);
QF_MOTION_BUILTIN(F_MpGridAddInstances);
QF_MOTION_BUILTIN(F_MpGridPath);
QF_MOTION_BUILTIN(F_MpGridDraw);
QF_MOTION_BUILTIN(F_MpGridToDsGrid);

#undef QF_MOTION_BUILTIN
