// Three-float vectors and 4x4 float matrices for the world, view and
// projection transforms handed to the graphics device. Matrices are row-major
// with the translation in the last row (elements 12, 13, 14); points are row
// vectors multiplied on the left (v' = v x M); view and projection matrices
// are left-handed. Angles are degrees unless a name says otherwise.
#pragma once

struct Vec3
{
    float x, y, z;

    float Dot(const Vec3& v) const;
    // out = this / |this|; a zero vector gives non-finite components.
    void Normalise(Vec3& out) const;
    // out = this x src.
    void Cross(const Vec3& src, Vec3& out) const;
};

struct Matrix4
{
    float m[16]; // element [4 * row + column]
};

void Vec3_Sub(Vec3& out, const Vec3& a, const Vec3& b);

// out = a . b (a applied first, then b, for row vectors).
void Matrix_Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);
void Matrix_Transpose(Matrix4& out, const Matrix4& m);
void Matrix_RotateX(Matrix4& out, float degrees);
void Matrix_RotateY(Matrix4& out, float degrees);
void Matrix_RotateZ(Matrix4& out, float degrees);
// Normalises the axis in place (the caller's vector changes) and builds the
// rotation about it.
void Matrix_RotateAxis(Matrix4& out, Vec3& axis, float degrees);
void Matrix_LookAt(Matrix4& out, const Vec3& eye, const Vec3& target, const Vec3& up);
void Matrix_PerspectiveFov(Matrix4& out, float fovRadians, float aspect, float zNear, float zFar);
void Matrix_Perspective(Matrix4& out, float width, float height, float zNear, float zFar);
void Matrix_Ortho(Matrix4& out, float width, float height, float zNear, float zFar);
// Translation, rotations about x, y and z (radians) and scales in one
// transform, each product in single precision.
void Matrix_Build(Matrix4& out, float x, float y, float z, float xRotation, float yRotation, float zRotation,
                  float xScale, float yScale, float zScale);
