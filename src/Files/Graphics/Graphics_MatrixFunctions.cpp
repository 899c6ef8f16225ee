// The matrix, matrix-stack and light built-ins. Script matrices are arrays
// of 16 numbers, row major with row vectors (translation in 12..14), the
// device's own convention, so they pass to and from Matrix44 unchanged.
#include "Files/Graphics/Graphics_GPUInternal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Light.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"

#include <cmath>
#include <cstdio>

// Static storage starts as zeros, so slot 0 is a zero matrix rather than identity until
// MatrixStack_Reset has run; that reset must come before the first push or read.
MatrixStack g_MatrixStack;

namespace {

// Pi / 180 cut to nine decimals, so right angles are slightly off: the cosine of 90 degrees comes
// out near 4.7e-8 instead of 0.
constexpr double kDegToRad = 0.017453292;

// The light kinds draw_light_get answers with; the rest of each light's
// script copy is g_ScriptLightTable.
int32_t s_lightKinds[GR_LIGHT_COUNT];
// What draw_get_lighting answers with; the device is not asked.
bool s_lightingEnabled = false;

// Borrowed pointer to the value's array, or null when the value is no array, holds none, or
// differs in length. The match is exact: 17 elements are refused where 16 are wanted.
ValueArray* ArrayOf(const RValue& v, int32_t length)
{
    if (v.Kind() != VALUE_ARRAY || !v.arr || v.arr->Length() != length)
        return nullptr;
    return v.arr;
}

// Does no length check of its own, so callers pass an array that ArrayOf has already matched to
// 16. Script numbers are doubles and lose precision here on the way to float.
void ReadMatrix(const ValueArray* array, Matrix44* out)
{
    for (int i = 0; i < 16; ++i)
        out->m[i] = float(array->items[i].AsReal());
}

// A new array, or the 16 elements of target overwritten.
void WriteMatrix(RValue& result, const Matrix44& m, ValueArray* target)
{
    // With a target the script gets its answer through its own array, and result is left as it
    // was.
    if (target) {
        for (int i = 0; i < 16; ++i)
            target->items[i] = RValue::Real(m.m[i]);
        return;
    }
    double reals[16];
    for (int i = 0; i < 16; ++i)
        reals[i] = m.m[i];
    Value_MakeRealArray(&result, 16, reals);
}

// The optional result array at args[at]: false (reported) when it is
// passed but is not an array of 16.
bool ResultArray(const char* name, int argc, RValue* args, int at, ValueArray** target)
{
    *target = nullptr;
    // A null target together with true means "no array given", which WriteMatrix takes as the
    // request for a new one.
    if (argc <= at)
        return true;
    *target = ArrayOf(args[at], 16);
    if (!*target) {
        Error_Report("%s::Illegal result matrix, expecting an array with 16 elements", name);
        return false;
    }
    return true;
}

// The message must hold exactly one %d, which is filled with the count received.
bool CountIs(const char* message, int argc, int a, int b)
{
    if (argc == a || argc == b)
        return true;
    Error_Report(message, argc);
    return false;
}

// Reads the index from args[0]. It is written out even when refused, so callers may use it only
// after true; it then indexes the per-light tables directly.
bool LightIndex(RValue* args, int32_t* index)
{
    *index = Arg_GetInt32(args, 0);
    if (*index < 0 || *index >= GR_LIGHT_COUNT) {
        Error_Report("Light index out of range - must be between 0 and 7 (inclusive)");
        return false;
    }
    return true;
}

void StoreLightColour(int32_t index, uint32_t colour)
{
    // Alpha forced to 255.
    ScriptLight_SetColour(index, float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                          float((colour >> 16) & 0xFF) / 255.0f, 1.0f);
}

}  // namespace

void MatrixStack_Reset()
{
    // Slots above the top keep their old matrices. That does no harm, because a push writes its
    // slot before raising the top.
    g_MatrixStack.top = 0;
    Matrix_BuildIdentity(&g_MatrixStack.slots[0]);
}

void Lights_ResetScriptState()
{
    // Directional is therefore the kind draw_light_get reports for a light that was never defined.
    for (int32_t& kind : s_lightKinds)
        kind = GR_LIGHT_DIRECTIONAL;
    s_lightingEnabled = false;
    ScriptLight_Reset();
}

bool Matrix_SetFromScript(int32_t type, const Matrix44& m)
{
    switch (type) {
    case GR_MATRIX_WORLD: GR_SetMatrix(GR_MATRIX_WORLD, m); return true;
    case GR_MATRIX_PROJECTION:
        GR_SetMatrix(GR_MATRIX_PROJECTION, m);
        // The view area depends on view and projection together, so changing either one recomputes
        // it; the world matrix plays no part in it.
        GR_SetViewFromMatrices(GR_GetMatrix(GR_MATRIX_VIEW), m, nullptr, nullptr);
        return true;
    case GR_MATRIX_VIEW: {
        GR_SetMatrix(GR_MATRIX_VIEW, m);
        // The device projection of a 2D view carries the target's y-flip;
        // the view area is taken without it.
        Matrix44 projection = GR_GetMatrix(GR_MATRIX_PROJECTION);
        // A sign of -1 leaves the projection as read; otherwise y is negated. Only the local copy
        // changes, and the device keeps the projection it had.
        if (GR_GetRenderTargetVerticalSign() != -1.0f) {
            Matrix44 flip;
            Matrix_BuildIdentity(&flip);
            flip.m[5] = -1.0f;
            Matrix_MultiplySafe(&projection, flip, projection);
        }
        GR_SetViewFromMatrices(m, projection, nullptr, nullptr);
        return true;
    }
    default: return false;
    }
}

// ---- Matrices ----

void F_matrix_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!CountIs("matrix_get::Illegal argument count expected 1 or 2 got %d", argc, 1, 2))
        return;
    ValueArray* target;
    if (!ResultArray("matrix_get", argc, args, 1, &target))
        return;
    const int32_t type = Arg_GetInt32(args, 0);
    // The number goes straight to GR_GetMatrix below, so the range has to be settled first.
    if (type < 0 || type > 2) {
        Error_Report("Illegal matrix type");
        return;
    }
    WriteMatrix(result, GR_GetMatrix(type), target);
}

void F_matrix_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t type = Arg_GetInt32(args, 0);
    if (type < 0 || type > 2) {
        Error_Report("Illegal matrix type");
        return;
    }
    // Tested apart from the length because ArrayOf gives null for both, and the script is told
    // which of the two was wrong.
    if (args[1].Kind() != VALUE_ARRAY) {
        Error_Report("Illegal argument type, expecting matrix");
        return;
    }
    const ValueArray* array = ArrayOf(args[1], 16);
    if (!array) {
        Error_Report("Illegal matrix");
        return;
    }
    Matrix44 m;
    ReadMatrix(array, &m);
    // The returned bool can be dropped, since the type was already held to 0..2 above.
    Matrix_SetFromScript(type, m);
}

void F_matrix_build_identity(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Matrix44 m;
    Matrix_BuildIdentity(&m);
    WriteMatrix(result, m, nullptr);
}

// Arguments are position 0..2, angles in degrees 3..5 about x, y and z, scale 6..8, and an
// optional result array at 9.
void F_matrix_build(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!CountIs("matrix_build::Illegal argument count expected 9 or 10 got %d", argc, 9, 10))
        return;
    ValueArray* target;
    if (!ResultArray("matrix_build", argc, args, 9, &target))
        return;
    // The angles are negated, so a positive z angle turns +x towards -y, which looks
    // counter-clockwise where y points down.
    const double a = -Arg_GetReal(args, 3) * kDegToRad;
    const double b = -Arg_GetReal(args, 4) * kDegToRad;
    const double c = -Arg_GetReal(args, 5) * kDegToRad;
    const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    const double sc = std::sin(c), cc = std::cos(c);
    const double xs = Arg_GetReal(args, 6), ys = Arg_GetReal(args, 7), zs = Arg_GetReal(args, 8);
    // The product written out: turn about y, then x, then z, then scale, then move. Scales
    // multiply columns, not rows, so they act along the fixed axes after the turn. With z angle
    // 90, scale (1, 2, 1) and position (10, 0, 0), the point (1, 0, 0) turns to (0, -1, 0), scales
    // to (0, -2, 0) and lands at about (10, -2, 0).
    const double e[16] = {
        (cc * cb - sc * sa * sb) * xs, (sc * cb + sa * cc * sb) * ys, -sb * ca * zs, 0,
        -sc * ca * xs, cc * ca * ys, sa * zs, 0,
        (sc * sa * cb + cc * sb) * xs, (sc * sb - sa * cc * cb) * ys, cb * ca * zs, 0,
        Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), 1,
    };
    // The trigonometry stays in double and is narrowed once, here, so rounding does not build up
    // through the products.
    Matrix44 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = float(e[i]);
    WriteMatrix(result, m, target);
}

void F_matrix_build_lookat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!CountIs("matrix_build_lookat::Illegal argument count expected 9 or 10 got %d", argc, 9, 10))
        return;
    ValueArray* target;
    if (!ResultArray("matrix_build_lookat", argc, args, 9, &target))
        return;
    // Nine numbers in three groups: eye, target, up.
    Vector3 v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = {Arg_GetFloat(args, 3 * i), Arg_GetFloat(args, 3 * i + 1), Arg_GetFloat(args, 3 * i + 2)};
    Matrix44 m;
    Matrix_BuildLookAt(&m, v[0], v[1], v[2]);
    WriteMatrix(result, m, target);
}

namespace {

enum class Projection { Ortho, Perspective, PerspectiveFov };

// Shared body of the three projection built-ins: they differ in the builder called and the zero
// checks, while the argument count, the result array at args[4] and the near and far arguments are
// the same.
void BuildProjection(Projection kind, const char* name, RValue& result, int argc, RValue* args)
{
    char message[128];
    // The doubled percent sign survives this formatting as %d, which CountIs then fills with the
    // count.
    std::snprintf(message, sizeof message, "%s::Illegal argument count expected 4 or 5 got %%d", name);
    if (!CountIs(message, argc, 4, 5))
        return;
    ValueArray* target;
    if (!ResultArray(name, argc, args, 4, &target))
        return;
    const float p0 = Arg_GetFloat(args, 0), p1 = Arg_GetFloat(args, 1);
    const float zNear = Arg_GetFloat(args, 2), zFar = Arg_GetFloat(args, 3);
    Matrix44 m;
    switch (kind) {
    // No zero check is needed here, because the ortho builder falls back to identity.
    case Projection::Ortho: Matrix_BuildOrtho(&m, p0, p1, zNear, zFar); break;
    case Projection::Perspective:
        // Exact zeros alone are refused, as they would be divisors; negative sizes pass through.
        // On refusal neither result nor the target is written.
        if (p0 == 0.0f || p1 == 0.0f) {
            Error_Report("matrix_build_projection_perspective() - can't have width or height of zero");
            return;
        }
        Matrix_BuildPerspective(&m, p0, p1, zNear, zFar);
        break;
    case Projection::PerspectiveFov:
        if (p0 == 0.0f || p1 == 0.0f) {
            Error_Report("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
            return;
        }
        // Here p0 is the angle, given in degrees, and p1 the aspect: 60 becomes about 1.0471975
        // radians.
        Matrix_BuildPerspectiveFov(&m, float(double(p0) * kDegToRad), p1, zNear, zFar);
        break;
    }
    WriteMatrix(result, m, target);
}

}  // namespace

void F_matrix_build_projection_ortho(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuildProjection(Projection::Ortho, "matrix_build_projection_ortho", result, argc, args);
}

void F_matrix_build_projection_perspective(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuildProjection(Projection::Perspective, "matrix_build_projection_perspective", result, argc, args);
}

void F_matrix_build_projection_perspective_fov(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuildProjection(Projection::PerspectiveFov, "matrix_build_projection_perspective_fov", result, argc, args);
}

void F_matrix_multiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!CountIs("Illegal argument count expected 2 or 3 got %d", argc, 2, 3))
        return;
    if (args[0].Kind() != VALUE_ARRAY || args[1].Kind() != VALUE_ARRAY) {
        Error_Report("Illegal argument type expected array");
        return;
    }
    const ValueArray* a = ArrayOf(args[0], 16);
    const ValueArray* b = ArrayOf(args[1], 16);
    if (!a || !b) {
        Error_Report("Illegal matrix expected array with 16 elements");
        return;
    }
    ValueArray* target;
    if (!ResultArray("matrix_multiply", argc, args, 2, &target))
        return;
    // Both operands are copied out before anything is written, so the result array may be one of
    // the operand arrays. The first argument's transform is applied first.
    Matrix44 ma, mb, out;
    ReadMatrix(a, &ma);
    ReadMatrix(b, &mb);
    Matrix_Multiply(&out, ma, mb);
    WriteMatrix(result, out, target);
}

void F_matrix_inverse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1 && argc != 2) {
        Error_Report("matrix_inverse: Illegal argument count expected 1 got %d", argc);
        return;
    }
    if (args[0].Kind() != VALUE_ARRAY) {
        Error_Report("matrix_inverse: Illegal argument type expected array");
        return;
    }
    const ValueArray* source = ArrayOf(args[0], 16);
    if (!source) {
        Error_Report("matrix_inverse: Illegal matrix expected array with 16 elements");
        return;
    }
    ValueArray* target;
    if (!ResultArray("matrix_inverse", argc, args, 1, &target))
        return;
    Matrix44 m;
    ReadMatrix(source, &m);
    // A matrix without an inverse answers undefined. A result array, if passed, keeps its old
    // contents, so scripts that pass one have to look at the return value to notice.
    if (!Matrix_Inverse(&m)) {
        result.FreeValue();
        result = RValue::Undefined();
        return;
    }
    WriteMatrix(result, m, target);
}

void F_matrix_transform_vertex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A wrong count returns silently here, with result untouched.
    if (argc < 4 || argc > 6)
        return;
    if (args[0].Kind() != VALUE_ARRAY) {
        Error_Report("Illegal argument type");
        return;
    }
    // Every element below is read: a shorter array is refused rather than
    // read past its end.
    const ValueArray* array = ArrayOf(args[0], 16);
    if (!array) {
        Error_Report("Illegal matrix expected array with 16 elements");
        return;
    }
    Matrix44 m;
    ReadMatrix(array, &m);
    const double x = Arg_GetReal(args, 1), y = Arg_GetReal(args, 2), z = Arg_GetReal(args, 3);
    const float* e = m.m;
    // The short form takes w as 1 and returns three numbers without dividing by the resulting w.
    // Identity with translation (10, 20, 30) moves (1, 2, 3) to (11, 22, 33).
    if (argc == 4) {
        const double out[3] = {e[0] * x + e[4] * y + e[8] * z + e[12], e[1] * x + e[5] * y + e[9] * z + e[13],
                               e[2] * x + e[6] * y + e[10] * z + e[14]};
        Value_MakeRealArray(&result, 3, out);
        return;
    }
    // A result array may stand in w's place (w then 1).
    const RValue& last = args[argc - 1];
    // Five arguments are ambiguous, and the kind of the last one decides: a number is w, an array
    // is the target. With six, args[4] is w and the array follows it.
    const bool toArray = last.Kind() == VALUE_ARRAY;
    const bool hasW = argc == 6 || !toArray;
    // The hasW test comes first so that a target array is not read as a number. An undefined w
    // also counts as 1; a w of 0 drops the translation, which suits directions.
    const double w = !hasW || args[4].Kind() == VALUE_UNDEFINED ? 1.0 : Arg_GetReal(args, 4);
    const double out[4] = {e[0] * x + e[4] * y + e[8] * z + e[12] * w, e[1] * x + e[5] * y + e[9] * z + e[13] * w,
                           e[2] * x + e[6] * y + e[10] * z + e[14] * w, e[3] * x + e[7] * y + e[11] * z + e[15] * w};
    // The fourth number is handed back undivided, leaving any perspective divide to the script.
    if (!toArray) {
        Value_MakeRealArray(&result, 4, out);
        return;
    }
    // This target holds 4 elements, so ResultArray, which insists on 16, cannot be used.
    ValueArray* target = ArrayOf(last, 4);
    if (!target) {
        Error_Report("matrix_transform_vertex::Illegal result matrix, expecting an array with 4 elements");
        return;
    }
    for (int i = 0; i < 4; ++i)
        target->items[i] = RValue::Real(out[i]);
}

// ---- The matrix stack ----

void F_matrix_stack_push(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    MatrixStack& s = g_MatrixStack;
    // The top is an index, not a count: 51 slots allow 50 pushes above slot 0, and this check
    // keeps top + 1 within the array.
    if (s.top >= MatrixStack::kTop) {
        Error_Report("matrix_stack_push() - stack is full");
        return;
    }
    if (argc == 0) {
        // A push without arguments duplicates the top, giving the script a copy to change and
        // later pop.
        s.slots[s.top + 1] = s.slots[s.top];
        ++s.top;
        return;
    }
    if (args[0].Kind() != VALUE_ARRAY) {
        Error_Report("matrix_stack_push() - argument must be matrix");
        return;
    }
    const ValueArray* array = ArrayOf(args[0], 16);
    if (!array) {
        Error_Report("matrix_stack_push() - matrix not valid");
        return;
    }
    Matrix44 m;
    ReadMatrix(array, &m);
    // The pushed matrix is applied first, then everything beneath it. With a move by (10, 0, 0) on
    // top, pushing a scale of 2 takes (1, 0, 0) to (2, 0, 0) and then to (12, 0, 0).
    Matrix_Multiply(&s.slots[s.top + 1], m, s.slots[s.top]);
    ++s.top;
}

void F_matrix_stack_pop(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Slot 0 is never removed. Popping an empty stack instead returns it to identity, discarding
    // whatever matrix_stack_set had put there.
    if (g_MatrixStack.top > 0)
        --g_MatrixStack.top;
    else
        Matrix_BuildIdentity(&g_MatrixStack.slots[0]);
}

void F_matrix_stack_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (args[0].Kind() != VALUE_ARRAY) {
        Error_Report("matrix_stack_set() - expects matrix");
        return;
    }
    const ValueArray* array = ArrayOf(args[0], 16);
    if (!array) {
        Error_Report("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Replaces the top outright, with no multiplication by the slot below. On an empty stack this
    // changes slot 0.
    ReadMatrix(array, &g_MatrixStack.slots[g_MatrixStack.top]);
}

void F_matrix_stack_clear(RValue&, CInstance*, CInstance*, int, RValue*) { MatrixStack_Reset(); }

void F_matrix_stack_top(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The script gets a fresh array, so editing it does not alter the stack.
    WriteMatrix(result, g_MatrixStack.slots[g_MatrixStack.top], nullptr);
}

void F_matrix_stack_is_empty(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    // Judged by the index alone: a stack whose slot 0 was replaced by matrix_stack_set still
    // counts as empty.
    result = RValue::Bool(g_MatrixStack.top == 0);
}

// ---- Lights ----

void F_draw_light_define_ambient(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Stored twice, once in the script table that the getter reads and once for the device, and
    // passed on unchanged, without the forced alpha the numbered lights get.
    const uint32_t colour = Arg_GetUInt32(args, 0);
    ScriptLight_SetAmbient(colour);
    Light_SetAmbient(colour);
}

void F_draw_light_define_direction(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t i;
    if (!LightIndex(args, &i))
        return;
    float dx = Arg_GetFloat(args, 1), dy = Arg_GetFloat(args, 2), dz = Arg_GetFloat(args, 3);
    // A zero direction stays zero instead of becoming NaN.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A direction of (0, 0, 2) becomes (0, 0, 1); the given length has no effect on the light.
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
        dz /= length;
    }
    const uint32_t colour = Arg_GetUInt32(args, 4);
    s_lightKinds[i] = GR_LIGHT_DIRECTIONAL;
    // The script table holds the reversed direction, while the device call below takes it
    // unreversed. draw_light_get turns the sign back, so all three places must change together.
    ScriptLight_SetDirection(i, -dx, -dy, -dz, 1.0f);
    // Clears what an earlier point definition of the same index may have left.
    ScriptLight_SetPositionRange(i, 0.0f, 0.0f, 0.0f, 0.0f);
    StoreLightColour(i, colour);
    Light_DefineDirection(i, dx, dy, dz, colour | 0xFF000000u);
}

void F_draw_light_define_point(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t i;
    if (!LightIndex(args, &i))
        return;
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), z = Arg_GetFloat(args, 3);
    const float range = Arg_GetFloat(args, 4);
    const uint32_t colour = Arg_GetUInt32(args, 5);
    // The kind has to change along with the table, because draw_light_get uses it to choose
    // between position and direction.
    s_lightKinds[i] = GR_LIGHT_POINT;
    // All four numbers are zero, where a directional light stores 1 in the last.
    ScriptLight_SetDirection(i, 0.0f, 0.0f, 0.0f, 0.0f);
    ScriptLight_SetPositionRange(i, x, y, z, range);
    StoreLightColour(i, colour);
    Light_DefinePoint(i, x, y, z, range, colour | 0xFF000000u);
}

void F_draw_light_enable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t i;
    if (!LightIndex(args, &i))
        return;
    const bool on = Arg_GetBool(args, 1);
    // Both copies are told, so the getter and the device agree. Kind, colour and placement stay as
    // they were.
    ScriptLight_SetEnabled(i, on);
    Light_Enable(i, on);
}

void F_draw_set_lighting(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Three holders are kept in step: the flag the getter reads, the script table and the device.
    s_lightingEnabled = Arg_GetBool(args, 0);
    ScriptLight_SetLighting(s_lightingEnabled);
    GR_SetLighting(s_lightingEnabled);
}

void F_draw_light_get_ambient(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    result = RValue::Real(g_ScriptLightTable.ambient);
}

void F_draw_light_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        Error_Report("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    // The range is checked here rather than through LightIndex so that the message names this
    // function.
    const int32_t i = Arg_GetInt32(args, 0);
    if (i < 0 || i >= GR_LIGHT_COUNT) {
        Error_Report("draw_light_get() - light index out of range");
        return;
    }
    const ScriptLightTable& t = g_ScriptLightTable;
    // Layout of the answer: enabled, kind, four numbers of placement, colour. For a point light
    // the four are x, y, z and range; for a directional one, the direction as normalised when
    // defined, then 1.
    double v[7];
    v[0] = t.enabled[i];
    v[1] = s_lightKinds[i];
    if (s_lightKinds[i] == GR_LIGHT_POINT) {
        for (int k = 0; k < 4; ++k)
            v[2 + k] = t.positionRange[i][k];
    } else {
        for (int k = 0; k < 3; ++k)
            v[2 + k] = -t.direction[i][k] + 0.0f;  // no negative zero
        v[5] = 1;
    }
    uint32_t packed = 0;
    // Packs red into the lowest byte and alpha into the highest. Defined lights store alpha as 1,
    // so a light defined with 0x0000FF reads back as 0xFF0000FF, not as the number passed in; a
    // double holds it exactly.
    for (int k = 0; k < 4; ++k)
        packed |= uint32_t(int32_t(t.colour[i][k] * 255.0f)) << (8 * k);
    v[6] = packed;
    Value_MakeRealArray(&result, 7, v);
}

void F_draw_get_lighting(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    // Answers the number 1 or 0, not a bool value as matrix_stack_is_empty does.
    result = RValue::Real(s_lightingEnabled ? 1 : 0);
}
