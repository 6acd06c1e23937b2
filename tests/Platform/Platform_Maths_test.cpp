/*
 * Checks the vector and matrix maths against results worked out by hand or by a plain triple loop.
 * Matrices are sixteen floats stored row after row and applied to row vectors, so element 4 * row
 * + column holds each term and a translation sits in elements 12 to 14. Rotations are tested by
 * where they send a unit axis, which pins down their sign as well as their angle.
 */
#include "Platform/Platform_Maths.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
// Row vector (x, y, z, w) times m.
void Transform(const float v[4], const Matrix4& m, float out[4])
{
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m.m[j] + v[1] * m.m[4 + j] + v[2] * m.m[8 + j] + v[3] * m.m[12 + j];
}

void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tolerance = 1e-6f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

Matrix4 Identity()
{
    Matrix4 m = {};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}
} // namespace

TEST(Maths, VectorOperations)
{
    Vec3 a{1, 2, 3}, b{4, 5, 6}, out;
    EXPECT_FLOAT_EQ(a.Dot(b), 32.0f);
    a.Cross(b, out);
    EXPECT_FLOAT_EQ(out.x, -3.0f);
    EXPECT_FLOAT_EQ(out.y, 6.0f);
    EXPECT_FLOAT_EQ(out.z, -3.0f);
    Vec3_Sub(out, b, a);
    EXPECT_FLOAT_EQ(out.x, 3.0f);
    // The length is 5 (9 + 16 = 25), so the result is 0.6, 0, 0.8.
    Vec3{3, 0, 4}.Normalise(out);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    Vec3{0, 0, 0}.Normalise(out); // no guard: a zero vector has no direction
    EXPECT_FALSE(std::isfinite(out.x));
}

TEST(Maths, RotationsMapRowVectors)
{
    Matrix4 m;
    float out[4];
    const float x[4] = {1, 0, 0, 1}, y[4] = {0, 1, 0, 1};

    // Angles here are in degrees. A positive quarter turn takes +x to -y, so element 1 is minus
    // the sine.
    Matrix_RotateZ(m, 90.0f);
    Transform(x, m, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], -1.0f, 1e-6f);
    EXPECT_NEAR(out[2], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);

    Matrix_RotateX(m, 90.0f);
    Transform(y, m, out);
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);
    EXPECT_NEAR(out[2], -1.0f, 1e-6f);

    Matrix_RotateY(m, 90.0f);
    Transform(x, m, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[2], 1.0f, 1e-6f);
}

TEST(Maths, RotateAxisNormalisesTheCallersAxis)
{
    for (float degrees : {0.0f, 30.0f, 90.0f, -135.0f})
    {
        // Length 2 on purpose: the call must scale the caller's own vector to length 1, not just a
        // copy.
        Vec3 axis{0, 0, 2};
        Matrix4 about, z;
        Matrix_RotateAxis(about, axis, degrees);
        Matrix_RotateZ(z, degrees);
        EXPECT_FLOAT_EQ(axis.z, 1.0f);
        // The same rotation with the sine terms' signs reversed.
        z.m[1] = -z.m[1];
        z.m[4] = -z.m[4];
        ExpectMatrixNear(about, z);
    }
}

TEST(Maths, MultiplyAndTranspose)
{
    Matrix4 a, b, ab, expected;
    for (int i = 0; i < 16; ++i)
    {
        a.m[i] = float(i + 1);
        // Small whole numbers from -2 to 2 keep every sum exact in a float, which allows a
        // tolerance of zero below.
        b.m[i] = float((i * 7) % 5 - 2);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[4 * i + k] * b.m[4 * k + j];
            expected.m[4 * i + j] = sum;
        }
    Matrix_Multiply(ab, a, b);
    ExpectMatrixNear(ab, expected, 0.0f);
    Matrix_Multiply(a, a, b); // the output may be an input
    ExpectMatrixNear(a, expected, 0.0f);

    Matrix4 t;
    Matrix_Transpose(t, b);
    EXPECT_EQ(t.m[1], b.m[4]);
    EXPECT_EQ(t.m[14], b.m[11]);
    // In place, each mirrored pair must be swapped; a plain copy would overwrite one of the two
    // before it is read.
    Matrix_Transpose(t, t);
    ExpectMatrixNear(t, b, 0.0f);
}

TEST(Maths, LookAtAlongZ)
{
    Matrix4 m;
    // The eye at z = -10 must land on the origin, hence +10 in element 14.
    Matrix_LookAt(m, Vec3{0, 0, -10}, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    Matrix4 expected = Identity();
    expected.m[14] = 10.0f;
    ExpectMatrixNear(m, expected);

    // Looking along +x: the eye's right is -z.
    Matrix_LookAt(m, Vec3{0, 0, 0}, Vec3{5, 0, 0}, Vec3{0, 3, 0});
    const float v[4] = {0, 0, -1, 1};
    float out[4];
    Transform(v, m, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
}

TEST(Maths, Projections)
{
    Matrix4 m;
    // The angle is in radians here. Depth runs from 0 at the near plane to 1 at the far one: z =
    // 101 gives (102.01 - 1.01) / 101 = 1.
    Matrix_PerspectiveFov(m, float(M_PI / 2), 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(m.m[0], 0.5f, 1e-6f);
    EXPECT_NEAR(m.m[5], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.m[10], 101.0f / 100.0f);
    EXPECT_FLOAT_EQ(m.m[14], -101.0f / 100.0f);
    EXPECT_EQ(m.m[11], 1.0f);
    EXPECT_EQ(m.m[15], 0.0f);

    // Takes the view's size at the near plane instead of an angle: 2 * 1 / 4 = 0.5 across.
    Matrix_Perspective(m, 4.0f, 2.0f, 1.0f, 11.0f);
    EXPECT_FLOAT_EQ(m.m[0], 0.5f);
    EXPECT_FLOAT_EQ(m.m[5], 1.0f);
    EXPECT_FLOAT_EQ(m.m[10], 1.1f);
    EXPECT_FLOAT_EQ(m.m[14], -1.1f);
    EXPECT_EQ(m.m[11], 1.0f);
    EXPECT_EQ(m.m[15], 0.0f);

    // Depth is linear and w stays 1: z = -16000 gives 0, z = 0 gives 0.5 and z = 16000 gives 1.
    Matrix_Ortho(m, 640.0f, 480.0f, -16000.0f, 16000.0f);
    EXPECT_FLOAT_EQ(m.m[0], 2.0f / 640.0f);
    EXPECT_FLOAT_EQ(m.m[5], 2.0f / 480.0f);
    EXPECT_FLOAT_EQ(m.m[10], 1.0f / 32000.0f);
    EXPECT_FLOAT_EQ(m.m[14], 0.5f);
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(m.m[11], 0.0f);
}
