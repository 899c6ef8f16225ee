// The motion built-ins (motion and moves, grids, planners), entered by
// Game_RegisterFunctions.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// move_and_collide asks "what is at (x, y)" of the collision queries, which
// know tilemaps and sit above the motion built-ins: start-up installs
// Collision_PlaceQuery. Until then nothing is met, and the move is free.
using MotionPlaceQuery = int64_t (*)(CInstance* self, float x, float y, RValue& target);
void Motion_SetPlaceQuery(MotionPlaceQuery query);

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

#define QF_MOTION_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

QF_MOTION_BUILTIN(F_MotionSet);
QF_MOTION_BUILTIN(F_MotionAdd);
QF_MOTION_BUILTIN(F_MoveTowardsPoint);
QF_MOTION_BUILTIN(F_MoveSnap);
QF_MOTION_BUILTIN(F_MoveContactSolid);
QF_MOTION_BUILTIN(F_MoveContactAll);
QF_MOTION_BUILTIN(F_MoveOutsideSolid);
QF_MOTION_BUILTIN(F_MoveOutsideAll);
QF_MOTION_BUILTIN(F_MoveBounceSolid);
QF_MOTION_BUILTIN(F_MoveBounceAll);
QF_MOTION_BUILTIN(F_MoveWrap);
QF_MOTION_BUILTIN(F_MoveRandom);
QF_MOTION_BUILTIN(F_MoveAndCollide);
QF_MOTION_BUILTIN(F_PathStart);
QF_MOTION_BUILTIN(F_PathEnd);

#undef QF_MOTION_BUILTIN

#define QF_MOTION_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

QF_MOTION_BUILTIN(F_MpLinearStep);
QF_MOTION_BUILTIN(F_MpLinearPath);
QF_MOTION_BUILTIN(F_MpLinearStepObject);
QF_MOTION_BUILTIN(F_MpLinearPathObject);
QF_MOTION_BUILTIN(F_MpPotentialSettings);
QF_MOTION_BUILTIN(F_MpPotentialStep);
QF_MOTION_BUILTIN(F_MpPotentialPath);
QF_MOTION_BUILTIN(F_MpPotentialStepObject);
QF_MOTION_BUILTIN(F_MpPotentialPathObject);

#undef QF_MOTION_BUILTIN
