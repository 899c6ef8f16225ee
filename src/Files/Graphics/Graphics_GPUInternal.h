// The GPU-state, matrix and light built-ins (Graphics_GPUFunctions.cpp,
// Graphics_MatrixFunctions.cpp) and the state the matrix built-ins keep.
// Included by those files and their registration table only.
#pragma once

#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"

#include <cstdint>

struct RValue;
class CInstance;

// The script-side matrix stack: slot 0 always holds a matrix, "empty" is a
// top index of 0.
struct MatrixStack {
    static constexpr int32_t kTop = 50;
    Matrix44 slots[kTop + 1];
    int32_t top = 0;
};
// Owner Graphics; written only there.
extern MatrixStack g_MatrixStack;
// Top 0 with identity in slot 0.
void MatrixStack_Reset();
// The light kinds and lighting flag the getters answer with, back to the
// start (the device lights are the device's).
void Lights_ResetScriptState();
// matrix_set's work: world, projection (the view area follows) or view;
// false for a type outside 0..2.
bool Matrix_SetFromScript(int32_t type, const Matrix44& m);

#define QF_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
QF_BUILTIN(matrix_get)
QF_BUILTIN(matrix_set)
QF_BUILTIN(matrix_build_identity)
QF_BUILTIN(matrix_build)
QF_BUILTIN(matrix_build_lookat)
QF_BUILTIN(matrix_build_projection_ortho)
QF_BUILTIN(matrix_build_projection_perspective)
QF_BUILTIN(matrix_build_projection_perspective_fov)
QF_BUILTIN(matrix_multiply)
QF_BUILTIN(matrix_inverse)
QF_BUILTIN(matrix_transform_vertex)
QF_BUILTIN(matrix_stack_push)
QF_BUILTIN(matrix_stack_pop)
QF_BUILTIN(matrix_stack_set)
QF_BUILTIN(matrix_stack_clear)
QF_BUILTIN(matrix_stack_top)
QF_BUILTIN(matrix_stack_is_empty)
QF_BUILTIN(draw_light_define_ambient)
QF_BUILTIN(draw_light_define_direction)
QF_BUILTIN(draw_light_define_point)
QF_BUILTIN(draw_light_enable)
QF_BUILTIN(draw_set_lighting)
QF_BUILTIN(draw_light_get_ambient)
QF_BUILTIN(draw_light_get)
QF_BUILTIN(draw_get_lighting)
#undef QF_BUILTIN
