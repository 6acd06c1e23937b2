/*
 * Turns camera and transform parameters into matrices and hands them to the device, which is also
 * where the current world matrix is read back from. World transforms either replace that matrix or
 * multiply onto it, and a small stack keeps full copies for later. The projection setters first
 * place the camera, then record the near and far planes and the projection type in g_Graphics, and
 * finally set the projection matrix and the culling flag to match. The mode switch decides whether
 * a 2D depth is accepted or forced to 0.
 */
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Settings.h"
#include "Render/Render_API.h"
#include "Platform/Platform_Maths.h"

#include <cmath>
#include <cstring>

Graphics3DState g_Graphics3D;
LightTable g_LightTable;

namespace
{
void Identity(Matrix4& m)
{
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m.m, kIdentity, sizeof kIdentity);
}

void Translation(Matrix4& m, float x, float y, float z)
{
    Identity(m);
    // With row vectors the offset belongs in the last row, elements 12 to 14.
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
}

void Scaling(Matrix4& m, float x, float y, float z)
{
    Identity(m);
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
}

void RotationAxis(Matrix4& m, float x, float y, float z, float angle)
{
    Vec3 axis{x, y, z};
    // The angle is negated here for both the Set and the Add form, so callers pass it unchanged.
    // The X, Y and Z rotations give theirs directly to the matrix library.
    Matrix_RotateAxis(m, axis, -angle);
}

Matrix4 World()
{
    Matrix4 w;
    Graphics::GetMatrix(kMatrixWorld, w.m);
    return w;
}

void SetWorld(const Matrix4& m)
{
    Graphics::SetMatrix(kMatrixWorld, m.m);
}

// world := world x m: m applies after what is there.
void AddWorld(const Matrix4& m)
{
    Matrix4 out, w = World();
    // The order decides the result. After a move by 10, adding a scale of 2 takes x = 0 to 20;
    // with the factors swapped it would land at 10.
    Matrix_Multiply(out, w, m);
    SetWorld(out);
}

void SetView(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX, float upY,
             float upZ)
{
    Matrix4 view;
    Matrix_LookAt(view, Vec3{fromX, fromY, fromZ}, Vec3{toX, toY, toZ}, Vec3{upX, upY, upZ});
    Graphics::SetMatrix(kMatrixView, view.m);
}
} // namespace

bool GR_3D_SetMode(bool on)
{
    if (g_Graphics3D.mode3D != on)
    {
        // Drawing already batched belongs to the old mode, so it is sent out before perspective
        // and the depth test change.
        GraphicsFlush();
        g_Graphics3D.mode3D = on;
        GR_3D_SetPerspective(on);
        GR_3D_SetHidden(on);
    }
    return true;
}

bool GR_3D_GetMode()
{
    return g_Graphics3D.mode3D;
}

void GR_3D_SetDepth(float depth)
{
    // NaN fails both range comparisons and therefore reaches the last branch, which turns it into
    // 0. Infinities are caught by the clamps.
    if (!g_Graphics3D.mode3D)
        depth = 0.0f;
    else if (depth > 16000.0f)
        depth = 16000.0f;
    else if (depth < -16000.0f)
        depth = -16000.0f;
    else if (std::isnan(depth))
        depth = 0.0f;
    DrawState.depth = depth;
}

float GR_3D_GetDepth()
{
    return DrawState.depth;
}

void GR_3D_SetProjection(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                         float upY, float upZ)
{
    // Only the view changes; the projection matrix, the recorded planes and the culling flag stay
    // as they were.
    SetView(fromX, fromY, fromZ, toX, toY, toZ, upX, upY, upZ);
}

void GR_3D_SetProjectionExt(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                            float upY, float upZ, float angle, float aspect, float zNear, float zFar)
{
    SetView(fromX, fromY, fromZ, toX, toY, toZ, upX, upY, upZ);
    g_Graphics.zNear = zNear;
    g_Graphics.zFar = zFar;
    g_Graphics.orthographic = false;
    float sign = (float)g_Graphics3D.projectionSign;
    Matrix4 projection;
    // The sign goes into both the angle and the aspect. In the usual field-of-view matrix the two
    // cancel in the horizontal scale, so a sign of -1 flips only the vertical one.
    Matrix_PerspectiveFov(projection, angle * 0.01745329238474369f * sign, aspect * sign, zNear, zFar);
    Graphics::SetMatrix(kMatrixProjection, projection.m);
    GR_Surface_SetCullingOff(false);
}

void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    float cx = x + 0.5f * w, cy = y + 0.5f * h;
    float r = -angle * 3.1415927410125732f / 180.0f;
    // The eye stands 16000 before the plane z = 0 and the far plane is at 32000, so z from -15999
    // to 16000 is in view, nearly the whole range that GR_3D_SetDepth allows. The up vector
    // carries the rotation: angle 0 gives (0, 1), angle 90 gives (-1, 0).
    SetView(cx, cy, -16000.0f, cx, cy, 0.0f, std::sin(r), std::cos(r), 0.0f);
    g_Graphics.zNear = 1.0f;
    g_Graphics.zFar = 32000.0f;
    g_Graphics.orthographic = true;
    Matrix4 projection;
    Matrix_Ortho(projection, w, -h * (float)g_Graphics3D.projectionSign, 1.0f, 32000.0f);
    Graphics::SetMatrix(kMatrixProjection, projection.m);
    GR_Surface_SetCullingOff(true);
}

void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle)
{
    float cx = x + 0.5f * w, cy = y + 0.5f * h;
    float r = -angle * 0.01745329238474369f;
    // The distance to z = 0 equals the width. For 640 x 480 the window at distance 1 is 1 x 0.75,
    // and 640 times that at the plane. The width must not be 0, as the ratio below divides by it.
    SetView(cx, cy, -w, cx, cy, 0.0f, std::sin(r), std::cos(r), 0.0f);
    g_Graphics.zNear = 1.0f;
    g_Graphics.zFar = 32000.0f;
    g_Graphics.orthographic = false;
    // A 1-unit-wide window at distance 1: the plane z = 0, w away from the
    // eye, shows exactly w x h.
    Matrix4 projection;
    Matrix_Perspective(projection, 1.0f, (h / w) * (float)g_Graphics3D.projectionSign, 1.0f, 32000.0f);
    Graphics::SetMatrix(kMatrixProjection, projection.m);
    GR_Surface_SetCullingOff(false);
}

void GR_3D_TransformSetIdentity()
{
    Matrix4 m;
    Identity(m);
    SetWorld(m);
}

void GR_3D_TransformSetTranslation(float x, float y, float z)
{
    Matrix4 m;
    Translation(m, x, y, z);
    SetWorld(m);
}

void GR_3D_TransformSetScaling(float x, float y, float z)
{
    Matrix4 m;
    Scaling(m, x, y, z);
    SetWorld(m);
}

void GR_3D_TransformSetRotationX(float angle)
{
    Matrix4 m;
    Matrix_RotateX(m, angle);
    SetWorld(m);
}

void GR_3D_TransformSetRotationY(float angle)
{
    Matrix4 m;
    Matrix_RotateY(m, angle);
    SetWorld(m);
}

void GR_3D_TransformSetRotationZ(float angle)
{
    Matrix4 m;
    Matrix_RotateZ(m, angle);
    SetWorld(m);
}

void GR_3D_TransformSetRotationAxis(float x, float y, float z, float angle)
{
    Matrix4 m;
    RotationAxis(m, x, y, z, angle);
    SetWorld(m);
}

void GR_3D_TransformAddTranslation(float x, float y, float z)
{
    Matrix4 m;
    Translation(m, x, y, z);
    AddWorld(m);
}

void GR_3D_TransformAddScaling(float x, float y, float z)
{
    Matrix4 m;
    Scaling(m, x, y, z);
    AddWorld(m);
}

void GR_3D_TransformAddRotationX(float angle)
{
    Matrix4 m;
    Matrix_RotateX(m, angle);
    AddWorld(m);
}

void GR_3D_TransformAddRotationY(float angle)
{
    Matrix4 m;
    Matrix_RotateY(m, angle);
    AddWorld(m);
}

void GR_3D_TransformAddRotationZ(float angle)
{
    Matrix4 m;
    Matrix_RotateZ(m, angle);
    AddWorld(m);
}

void GR_3D_TransformAddRotationAxis(float x, float y, float z, float angle)
{
    Matrix4 m;
    RotationAxis(m, x, y, z, angle);
    AddWorld(m);
}

void GR_3D_TransformStackClear()
{
    // Only the top index is reset; the old matrices stay in their slots until a push overwrites
    // them.
    g_Graphics3D.stackTop = -1;
}

bool GR_3D_TransformStackEmpty()
{
    return g_Graphics3D.stackTop < 0;
}

bool GR_3D_TransformStackPush()
{
    Graphics3DState& s = g_Graphics3D;
    // The slots run from 0 to 50, so a push is refused once the top is 50, and the world matrix
    // and the stack stay unchanged.
    if (s.stackTop >= kTransformStackSlots - 1) return false;
    ++s.stackTop;
    Graphics::GetMatrix(kMatrixWorld, s.stack[s.stackTop]);
    return true;
}

bool GR_3D_TransformStackPop()
{
    Graphics3DState& s = g_Graphics3D;
    if (s.stackTop < 0) return false;
    // The matrix is read at the current top before the top is lowered; the other order would
    // restore the wrong slot.
    Graphics::SetMatrix(kMatrixWorld, s.stack[s.stackTop]);
    --s.stackTop;
    return true;
}

bool GR_3D_TransformStackTop()
{
    Graphics3DState& s = g_Graphics3D;
    if (s.stackTop < 0) return false;
    // The saved matrix stays on the stack, so it can be restored again and again, for instance
    // before each of several objects.
    Graphics::SetMatrix(kMatrixWorld, s.stack[s.stackTop]);
    return true;
}

bool GR_3D_TransformStackDiscard()
{
    Graphics3DState& s = g_Graphics3D;
    if (s.stackTop < 0) return false;
    // Drops the saved copy without touching the current world matrix.
    --s.stackTop;
    return true;
}

void GR_3D_TransformVertex(float* x, float* y, float* z)
{
    Matrix4 w = World();
    const float* m = w.m;
    // The inputs are copied first because x is overwritten while y and z still need its old value.
    float px = *x, py = *y, pz = *z;
    *x = px * m[0] + py * m[4] + pz * m[8] + m[12];
    *y = px * m[1] + py * m[5] + pz * m[9] + m[13];
    *z = px * m[2] + py * m[6] + pz * m[10] + m[14];
}

