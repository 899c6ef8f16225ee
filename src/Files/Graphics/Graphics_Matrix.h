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
// out = a * b (a applied first). out may alias a or b.
void Matrix_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b);
// Left-handed look-at view. When the eye sits on the target, or the up
// vector is parallel to the view direction, there is no basis: identity.
void Matrix_BuildLookAt(Matrix44* out, const Vector3& eye, const Vector3& target, const Vector3& up);
// Left-handed orthographic projection centred on the eye. A zero argument
// (and near == far, which would divide by zero) gives identity.
void Matrix_BuildOrtho(Matrix44* out, float width, float height, float zNear, float zFar);
// (p, 1) * m with the result divided by w (w of an affine matrix is 1).
Vector3 Matrix_TransformPoint(const Matrix44& m, const Vector3& p);
