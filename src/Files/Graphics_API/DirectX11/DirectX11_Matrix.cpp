/*
 * Builds and combines the 4x4 transforms for views, projections and rotation, as plain arithmetic
 * with no state kept between calls. The projection and rotation builders start from identity and
 * overwrite the elements that differ, so a projection with unusable sizes can return early with a
 * valid matrix. The look-at view instead fills all sixteen elements from three perpendicular axes,
 * or falls back to identity.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"

#include <cmath>

namespace {

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// False for a zero (or non-finite) vector, which has no direction.
bool Normalise(Vector3* v)
{
    float length = std::sqrt(Dot(*v, *v));
    // The test is negated so that a NaN length, which fails the comparison, is refused too.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    float inv = 1.0f / length;
    v->x *= inv;
    v->y *= inv;
    v->z *= inv;
    return true;
}

}  // namespace

void Matrix_BuildIdentity(Matrix44* out)
{
    for (int i = 0; i < 16; ++i)
        out->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Matrix_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    Matrix44 r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row * 4 + k] * b.m[k * 4 + col];
            r.m[row * 4 + col] = sum;
        }
    }
    *out = r;
}

Matrix44* Matrix_MultiplySafe(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    // Aliasing works because Matrix_Multiply fills a local matrix and copies it out at the end;
    // writing into out as it goes would break the promise.
    Matrix_Multiply(out, a, b);
    return out;
}

void Matrix_BuildLookAt(Matrix44* out, const Vector3& eye, const Vector3& target, const Vector3& up)
{
    Vector3 zAxis = Sub(target, eye);
    if (!Normalise(&zAxis)) {
        Matrix_BuildIdentity(out);
        return;
    }
    Vector3 xAxis = Cross(up, zAxis);
    if (!Normalise(&xAxis)) {
        Matrix_BuildIdentity(out);
        return;
    }
    // Both inputs are unit length and perpendicular, so the result needs no normalising.
    Vector3 yAxis = Cross(zAxis, xAxis);

    float* m = out->m;
    m[0] = xAxis.x; m[1] = yAxis.x; m[2] = zAxis.x; m[3] = 0.0f;
    m[4] = xAxis.y; m[5] = yAxis.y; m[6] = zAxis.y; m[7] = 0.0f;
    m[8] = xAxis.z; m[9] = yAxis.z; m[10] = zAxis.z; m[11] = 0.0f;
    // Moves the eye to the origin: with the eye at (0, 0, -10) looking at (0, 0, 0), m[14] is 10
    // and the target lands at z 10.
    m[12] = -Dot(xAxis, eye);
    m[13] = -Dot(yAxis, eye);
    m[14] = -Dot(zAxis, eye);
    m[15] = 1.0f;
}

void Matrix_BuildOrtho(Matrix44* out, float width, float height, float zNear, float zFar)
{
    Matrix_BuildIdentity(out);
    if (width == 0.0f || height == 0.0f || zNear == zFar)
        return;
    out->m[0] = 2.0f / width;
    out->m[5] = 2.0f / height;
    // Near 1 and far 101 give 0.01 here and -0.01 in m[14], so z 1 maps to 0 and z 101 to 1.
    out->m[10] = 1.0f / (zFar - zNear);
    out->m[14] = zNear / (zNear - zFar);
}

void Matrix_BuildPerspective(Matrix44* out, float width, float height, float zNear, float zFar)
{
    Matrix_BuildIdentity(out);
    if (width == 0.0f || height == 0.0f || zNear == zFar)
        return;
    float* m = out->m;
    // Width and height are the view's size at the near plane.
    m[0] = 2.0f * zNear / width;
    m[5] = 2.0f * zNear / height;
    m[10] = zFar / (zFar - zNear);
    // Copies eye z into w, the later divisor that makes distant points smaller.
    m[11] = 1.0f;
    m[14] = -zNear * zFar / (zFar - zNear);
    m[15] = 0.0f;
}

void Matrix_BuildPerspectiveFov(Matrix44* out, float fovRadians, float aspect, float zNear, float zFar)
{
    Matrix_BuildIdentity(out);
    if (fovRadians == 0.0f || aspect == 0.0f || zNear == zFar)
        return;
    // The angle is the vertical one: 90 degrees gives s = 1, and the aspect then scales x alone.
    const float s = 1.0f / std::tan(fovRadians / 2.0f);
    float* m = out->m;
    m[0] = s / aspect;
    m[5] = s;
    m[10] = zFar / (zFar - zNear);
    m[11] = 1.0f;
    m[14] = -zNear * zFar / (zFar - zNear);
    m[15] = 0.0f;
}

void Matrix_BuildRotationZ(Matrix44* out, float degrees)
{
    const float a = degrees * 0.017453292f;
    Matrix_BuildIdentity(out);
    // At 90 degrees (1, 0) goes to (0, -1).
    out->m[0] = std::cos(a);
    out->m[1] = -std::sin(a);
    out->m[4] = std::sin(a);
    out->m[5] = std::cos(a);
}

Vector3 Matrix_TransformPoint(const Matrix44& m, const Vector3& p)
{
    const float* a = m.m;
    float x = p.x * a[0] + p.y * a[4] + p.z * a[8] + a[12];
    float y = p.x * a[1] + p.y * a[5] + p.z * a[9] + a[13];
    float z = p.x * a[2] + p.y * a[6] + p.z * a[10] + a[14];
    float w = p.x * a[3] + p.y * a[7] + p.z * a[11] + a[15];
    // A w of 0 cannot be divided by, so the point is then returned undivided.
    if (w != 0.0f && w != 1.0f) {
        float inv = 1.0f / w;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    return {x, y, z};
}
