// 4x4 transforms in the device's convention: row vectors (v' = v * M), row
// major, translation in the last row, left-handed eye space looking down +z,
// depth mapped to 0..1.
#pragma once

struct Vector3 {
    float x, y, z;
};

// m[row * 4 + column].
struct Matrix44 {
    float m[16];
};
static_assert(sizeof(Matrix44) == 64, "Matrix44 is uploaded as 16 packed floats");

void Matrix_BuildIdentity(Matrix44* out);
// out = a * b (a applied first). Callers keep out apart from a and b (this
// one happens to tolerate aliasing; Matrix_MultiplySafe promises it).
void Matrix_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b);
// The same product, reading both inputs whole first: out may be a or b.
Matrix44* Matrix_MultiplySafe(Matrix44* out, const Matrix44& a, const Matrix44& b);
// Left-handed look-at view. When the eye sits on the target, or the up
// vector is parallel to the view direction, there is no basis: identity.
void Matrix_BuildLookAt(Matrix44* out, const Vector3& eye, const Vector3& target, const Vector3& up);
// Left-handed projections, depth 0 at near and 1 at far. A zero width or
// height (field of view or aspect) or near == far gives identity.
void Matrix_BuildOrtho(Matrix44* out, float width, float height, float zNear, float zFar);
void Matrix_BuildPerspective(Matrix44* out, float width, float height, float zNear, float zFar);
void Matrix_BuildPerspectiveFov(Matrix44* out, float fovRadians, float aspect, float zNear, float zFar);
// Rotation about z by degrees: (x, y) -> (x cos a + y sin a, -x sin a + y cos a).
void Matrix_BuildRotationZ(Matrix44* out, float degrees);
// (p, 1) * m with the result divided by w (w of an affine matrix is 1).
Vector3 Matrix_TransformPoint(const Matrix44& m, const Vector3& p);
