/*
 * Dot, cross and matrix products are summed in double and rounded to float once, when stored. The
 * rotation and projection builders clear the matrix and set the elements that matter, while the
 * look-at and combined builders assign all sixteen. No state is kept between calls. A positive
 * angle turns one way in the single-axis builders and the opposite way in the axis and combined
 * ones, so their angles can't be swapped without a sign change.
 */
#include "Platform/Platform_Maths.h"

#include <cmath>
#include <cstring>

namespace
{
// pi / 180 held in single precision; the product is rounded to single
// precision before the sine and cosine are taken.
constexpr float kDegToRad = 0.017453292f;

void SinCosDegrees(float degrees, float& s, float& c)
{
    const float radians = degrees * kDegToRad;
    s = static_cast<float>(std::sin(static_cast<double>(radians)));
    c = static_cast<float>(std::cos(static_cast<double>(radians)));
}

// Callers then write just the elements that differ from zero, so this must run before the first of
// them.
void Clear(Matrix4& out)
{
    std::memset(out.m, 0, sizeof(out.m));
}
} // namespace

float Vec3::Dot(const Vec3& v) const
{
    return static_cast<float>(double(x) * v.x + double(y) * v.y + double(z) * v.z);
}

void Vec3::Normalise(Vec3& out) const
{
    const float lengthSq = static_cast<float>(double(x) * x + double(y) * y + double(z) * z);
    const float root = static_cast<float>(std::sqrt(static_cast<double>(lengthSq)));
    // Taken before out is written, so out may be this vector, as the axis and look-at builders
    // need. (3, 4, 0) has root 5 and gives about (0.6, 0.8, 0).
    const float inv = 1.0f / root;
    out.x = x * inv;
    out.y = y * inv;
    out.z = z * inv;
}

void Vec3::Cross(const Vec3& src, Vec3& out) const
{
    // Computed into locals first, so out may be this or src.
    const float cx = static_cast<float>(double(y) * src.z - double(z) * src.y);
    const float cy = static_cast<float>(double(z) * src.x - double(x) * src.z);
    const float cz = static_cast<float>(double(x) * src.y - double(y) * src.x);
    out.x = cx;
    out.y = cy;
    out.z = cz;
}

void Vec3_Sub(Vec3& out, const Vec3& a, const Vec3& b)
{
    out.x = a.x - b.x;
    out.y = a.y - b.y;
    out.z = a.z - b.z;
}

void Matrix_Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    // Built in a local so that out may also be one of the inputs.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += double(a.m[4 * i + k]) * b.m[4 * k + j];
            r.m[4 * i + j] = static_cast<float>(sum);
        }
    out = r;
}

void Matrix_Transpose(Matrix4& out, const Matrix4& m)
{
    // With out the same as m, writing element 1 directly would lose the value element 4 still
    // needs.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[4 * i + j] = m.m[4 * j + i];
    out = r;
}

void Matrix_RotateX(Matrix4& out, float degrees)
{
    float s, c;
    SinCosDegrees(degrees, s, c);
    Clear(out);
    out.m[0] = 1.0f;
    out.m[5] = c;
    // As points are row vectors, 90 degrees takes (0, 1, 0) to about (0, 0, -1); the axis builder
    // with (1, 0, 0) takes it to (0, 0, 1).
    out.m[6] = -s;
    out.m[9] = s;
    out.m[10] = c;
    out.m[15] = 1.0f;
}

void Matrix_RotateY(Matrix4& out, float degrees)
{
    float s, c;
    SinCosDegrees(degrees, s, c);
    Clear(out);
    out.m[0] = c;
    out.m[2] = s;
    out.m[5] = 1.0f;
    out.m[8] = -s;
    out.m[10] = c;
    out.m[15] = 1.0f;
}

void Matrix_RotateZ(Matrix4& out, float degrees)
{
    float s, c;
    SinCosDegrees(degrees, s, c);
    Clear(out);
    out.m[0] = c;
    out.m[1] = -s;
    out.m[4] = s;
    out.m[5] = c;
    out.m[10] = 1.0f;
    out.m[15] = 1.0f;
}

void Matrix_RotateAxis(Matrix4& out, Vec3& axis, float degrees)
{
    axis.Normalise(axis);
    float s, c;
    SinCosDegrees(degrees, s, c);
    const double x = axis.x, y = axis.y, z = axis.z;
    // Terms in t keep the part of a point along the axis fixed, which holds only for a unit axis;
    // a zero axis gives non-finite elements.
    const double t = 1.0 - double(c);
    Clear(out);
    out.m[0] = static_cast<float>(c + x * x * t);
    out.m[1] = static_cast<float>(x * y * t + z * s);
    out.m[2] = static_cast<float>(x * z * t - y * s);
    out.m[4] = static_cast<float>(x * y * t - z * s);
    out.m[5] = static_cast<float>(c + y * y * t);
    out.m[6] = static_cast<float>(y * z * t + x * s);
    out.m[8] = static_cast<float>(x * z * t + y * s);
    out.m[9] = static_cast<float>(y * z * t - x * s);
    out.m[10] = static_cast<float>(c + z * z * t);
    out.m[15] = 1.0f;
}

void Matrix_LookAt(Matrix4& out, const Vec3& eye, const Vec3& target, const Vec3& up)
{
    Vec3 zAxis, u, xAxis, yAxis;
    Vec3_Sub(zAxis, target, eye);
    zAxis.Normalise(zAxis);
    up.Normalise(u);
    // Up need not be perpendicular to the view, hence the second normalise, but it must not be
    // parallel to it: the cross product would be zero.
    u.Cross(zAxis, xAxis);
    xAxis.Normalise(xAxis);
    zAxis.Cross(xAxis, yAxis);
    yAxis.Normalise(yAxis);

    // The axes fill columns, so a point's product with each is its view coordinate.
    out.m[0] = xAxis.x;
    out.m[1] = yAxis.x;
    out.m[2] = zAxis.x;
    out.m[3] = 0.0f;
    out.m[4] = xAxis.y;
    out.m[5] = yAxis.y;
    out.m[6] = zAxis.y;
    out.m[7] = 0.0f;
    out.m[8] = xAxis.z;
    out.m[9] = yAxis.z;
    out.m[10] = zAxis.z;
    out.m[11] = 0.0f;
    // Moves the eye to the origin: eye (0, 0, -5) looking along +z gives element 14 the value 5.
    out.m[12] = -eye.Dot(xAxis);
    out.m[13] = -eye.Dot(yAxis);
    out.m[14] = -eye.Dot(zAxis);
    out.m[15] = 1.0f;
}

void Matrix_PerspectiveFov(Matrix4& out, float fovRadians, float aspect, float zNear, float zFar)
{
    // The angle is vertical; a quarter turn gives h = 1, and aspect 2 halves the x scale.
    const double h = 1.0 / std::tan(double(fovRadians) / 2.0);
    const double range = double(zFar) - zNear;
    Clear(out);
    out.m[0] = static_cast<float>(h / aspect);
    out.m[5] = static_cast<float>(h);
    out.m[10] = static_cast<float>(zFar / range);
    out.m[11] = 1.0f;
    // Element 11 copies z into w. With near 1 and far 101, depth after the divide is 0 at z = 1
    // and 1 at z = 101.
    out.m[14] = static_cast<float>(-double(zNear) * zFar / range);
}

void Matrix_Perspective(Matrix4& out, float width, float height, float zNear, float zFar)
{
    const double range = double(zFar) - zNear;
    Clear(out);
    // Width and height are measured at the near plane, where x = width / 2 lands on 1 after the
    // divide.
    out.m[0] = static_cast<float>(2.0 * zNear / width);
    out.m[5] = static_cast<float>(2.0 * zNear / height);
    out.m[10] = static_cast<float>(zFar / range);
    out.m[11] = 1.0f;
    out.m[14] = static_cast<float>(-double(zNear) * zFar / range);
}

void Matrix_Ortho(Matrix4& out, float width, float height, float zNear, float zFar)
{
    Clear(out);
    out.m[0] = static_cast<float>(2.0 / width);
    out.m[5] = static_cast<float>(2.0 / height);
    out.m[10] = static_cast<float>(1.0 / (double(zFar) - zNear));
    // Maps zNear to 0 and zFar to 1 with w left at 1, so size doesn't change with distance.
    out.m[14] = static_cast<float>(double(zNear) / (double(zNear) - zFar));
    out.m[15] = 1.0f;
}

void Matrix_Build(Matrix4& out, float x, float y, float z, float xRotation, float yRotation, float zRotation,
                  float xScale, float yScale, float zScale)
{
    const float sX = std::sin(xRotation), cX = std::cos(xRotation);
    const float sY = std::sin(yRotation), cY = std::cos(yRotation);
    const float sZ = std::sin(zRotation), cZ = std::cos(zRotation);
    float* m = out.m;
    // Rotates about y, then x, then z. Each scale multiplies a column, so it acts after rotation:
    // a quarter turn about z sends (1, 0, 0) to y, where yScale applies, not xScale.
    m[0] = (cY * cZ - sX * sY * sZ) * xScale;
    m[1] = (cY * sZ + sX * sY * cZ) * yScale;
    m[2] = -sY * cX * zScale;
    m[3] = 0.0f;
    m[4] = -cX * sZ * xScale;
    m[5] = cX * cZ * yScale;
    m[6] = sX * zScale;
    m[7] = 0.0f;
    m[8] = (sY * cZ + sX * cY * sZ) * xScale;
    m[9] = (sY * sZ - sX * cY * cZ) * yScale;
    m[10] = cX * cY * zScale;
    m[11] = 0.0f;
    // Stored unscaled, so the scales don't move the position.
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1.0f;
}
