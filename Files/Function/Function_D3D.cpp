// The d3d script functions: 3D mode and render states, projections, the world
// transform and its stack, 3D primitives and shapes, lights and models; and
// the matrix and frustum functions.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Args.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Model3D.h"
#include "Graphics/Graphics_Primitive3D.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Maths.h"

#include <cmath>
#include <cstring>

namespace
{
// Planes left, right, top, bottom, near, far as (a, b, c, d); until the first
// frustum_build every point lies outside.
float g_frustum[6][4] = {{-99999.0f, -99999.0f, -99999.0f, 0.0f}, {-99999.0f, -99999.0f, -99999.0f, 0.0f},
                         {-99999.0f, -99999.0f, -99999.0f, 0.0f}, {-99999.0f, -99999.0f, -99999.0f, 0.0f},
                         {-99999.0f, -99999.0f, -99999.0f, 0.0f}, {-99999.0f, -99999.0f, -99999.0f, 0.0f}};

// ---- argument conversion ----
struct Args
{
    int argc;
    const SValue* args;
    float F(int i) const { return (float)ArgNumber(argc, args, i); }
    int Round(int i) const { return Real_RoundInt32(ArgNumber(argc, args, i)); }
    int Trunc(int i) const { return Real_TruncInt32(ArgNumber(argc, args, i)); }
    bool Flag(int i) const { return ArgNumber(argc, args, i) >= 0.5; }
    // A texture id or texture handle.
    int Texture(int i) const { return i < argc ? (int)Arg_GetPointerOrNumber(args, i) : -1; }
    bool IsReal(int i) const { return i < argc && Value_Kind(&args[i]) == VALUE_REAL; }
    bool IsString(int i) const { return i < argc && Value_Kind(&args[i]) == VALUE_STRING; }
    bool IsArray(int i) const { return i < argc && Value_Kind(&args[i]) == VALUE_ARRAY; }
};

void SetBool(SValue* r, bool b)
{
    Value_SetReal(r, b ? 1.0 : 0.0);
}

void MakeRealArray(SValue* r, const float* values, int n)
{
    Value_Free(r);
    r->pArray = Array_Create(r);
    r->kind = VALUE_ARRAY;
    for (int i = n - 1; i >= 0; --i)
    {
        SValue v;
        Value_SetReal(&v, values[i]);
        Array_SetElement(r, &v, i);
    }
}

// The first row of an array value as 16 single-precision elements; false
// unless it holds exactly 16.
bool ReadMatrix(const SValue* v, float out[16])
{
    if (Value_Kind(v) != VALUE_ARRAY || v->pArray == nullptr || v->pArray->length < 1) return false;
    const SValueArrayRow& row = v->pArray->pRows[0];
    if (row.length != 16 || row.pArray == nullptr) return false;
    for (int i = 0; i < 16; ++i)
        out[i] = (float)VarReal(&row.pArray[i]);
    return true;
}

void Fatal(const char* message)
{
    Error_ShowRuntime(message, true);
}

// ---- mode and render states ----
void F_D3DStart(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_SetMode(true);
    Value_SetReal(r, 1.0);
}
void F_D3DEnd(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_SetMode(false);
    Value_SetReal(r, 1.0);
}
void F_D3DSetPerspective(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetPerspective(Args{argc, args}.Flag(0));
}
void F_D3DSetHidden(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetHidden(Args{argc, args}.Flag(0));
}
void F_D3DSetDepth(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetDepth(Args{argc, args}.F(0));
}
void F_D3DSetLighting(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    bool on = Args{argc, args}.Flag(0);
    g_LightTable.lighting = on;
    GR_3D_SetLighting(on);
}
void F_D3DSetShading(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetShading(Args{argc, args}.Flag(0));
}
void F_D3DSetFog(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    // Only the low 16 bits of the truncated start and end reach the fog.
    GR_3D_SetFog(a.Flag(0), (uint32_t)a.Round(1), (int16_t)a.Trunc(2), (int16_t)a.Trunc(3));
}
void F_D3DSetCulling(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetCulling(Args{argc, args}.Flag(0));
}
void F_D3DSetZWriteEnable(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetZWriteEnable(Args{argc, args}.Flag(0));
}
void F_D3DSetProjection(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_SetProjection(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8));
}
void F_D3DSetProjectionExt(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_SetProjectionExt(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.F(9),
                           a.F(10), a.F(11), a.F(12));
}
void F_D3DSetProjectionOrtho(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_SetProjectionOrtho(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4));
}
void F_D3DSetProjectionPerspective(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_SetProjectionPerspective(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4));
}

// ---- primitives and shapes ----
void F_D3DPrimitiveBegin(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_PrimitiveBegin(Args{argc, args}.Round(0), -1);
}
void F_D3DPrimitiveBeginTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_PrimitiveBegin(a.Round(0), a.Texture(1));
}
void F_D3DPrimitiveEnd(SValue*, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_PrimitiveEnd();
}
void F_D3DVertex(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_Vertex(a.F(0), a.F(1), a.F(2));
}
void F_D3DVertexColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_VertexColour(a.F(0), a.F(1), a.F(2), (uint32_t)a.Round(3), a.F(4));
}
void F_D3DVertexTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_VertexTexture(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4));
}
void F_D3DVertexTextureColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_VertexTextureColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), (uint32_t)a.Round(5), a.F(6));
}
void F_D3DVertexNormal(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_VertexNormal(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5));
}
void F_D3DVertexNormalColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_VertexNormalColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), (uint32_t)a.Round(6), a.F(7));
}
void F_D3DVertexNormalTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_VertexNormalTexture(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7));
}
void F_D3DVertexNormalTextureColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_VertexNormalTextureColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7),
                                    (uint32_t)a.Round(8), a.F(9));
}
void F_D3DDrawBlock(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_DrawBlock(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.Texture(6), a.F(7), a.F(8));
}
void F_D3DDrawCylinder(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_DrawCylinder(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.Texture(6), a.F(7), a.F(8), a.Flag(9),
                       a.Round(10));
}
void F_D3DDrawCone(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_DrawCone(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.Texture(6), a.F(7), a.F(8), a.Flag(9),
                   a.Round(10));
}
void F_D3DDrawEllipsoid(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_DrawEllipsoid(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.Texture(6), a.F(7), a.F(8),
                        a.Round(9));
}
void F_D3DDrawWall(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_DrawWall(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.Texture(6), a.F(7), a.F(8));
}
void F_D3DDrawFloor(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    GR_3D_DrawFloor(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.Texture(6), a.F(7), a.F(8));
}

// ---- world transform ----
void F_D3DTransformSetIdentity(SValue*, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_TransformSetIdentity();
}
template <void (*Core)(float, float, float)> void Transform3(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Core(a.F(0), a.F(1), a.F(2));
}
template <void (*Core)(float)> void Transform1(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Core(Args{argc, args}.F(0));
}
template <void (*Core)(float, float, float, float)>
void Transform4(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Core(a.F(0), a.F(1), a.F(2), a.F(3));
}
void F_D3DTransformStackClear(SValue*, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_TransformStackClear();
}
template <bool (*Core)()> void StackOp(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    SetBool(r, Core());
}

// ---- matrices and the frustum ----
void F_D3DTransformVertex(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 3) return Fatal("Illegal argument count or type");
    Args a{argc, args};
    if (!a.IsReal(0) || !a.IsReal(1) || !a.IsReal(2)) return Fatal("Illegal argument type");
    float p[3] = {a.F(0), a.F(1), a.F(2)};
    GR_3D_TransformVertex(&p[0], &p[1], &p[2]);
    MakeRealArray(r, p, 3);
}
void F_MatrixGet(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 1) return Fatal("Illegal argument count");
    Args a{argc, args};
    if (!a.IsReal(0)) return Fatal("Illegal argument type");
    uint32_t type = (uint32_t)a.Trunc(0);
    if (type > 2) return Fatal("Illegal matrix type");
    float m[16];
    Graphics::GetMatrix((int)type, m);
    MakeRealArray(r, m, 16);
}
void F_MatrixSet(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 2) return Fatal("Illegal argument count");
    Args a{argc, args};
    if (!a.IsReal(0) || !a.IsArray(1)) return Fatal("Illegal argument type");
    uint32_t type = (uint32_t)a.Trunc(0);
    if (type > 2) return Fatal("Illegal matrix type");
    float m[16];
    if (!ReadMatrix(&args[1], m)) return Fatal("Illegal matrix");
    Graphics::SetMatrix((int)type, m);
}
void F_MatrixBuild(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 9) return Fatal("Illegal argument count or type");
    Args a{argc, args};
    for (int i = 0; i < 9; ++i)
        if (!a.IsReal(i)) return Fatal("Illegal argument type");
    const float toRadians = 0.01745329238474369f;
    Matrix4 m;
    Matrix_Build(m, a.F(0), a.F(1), a.F(2), -(a.F(3) * toRadians), -(a.F(4) * toRadians),
                 -(a.F(5) * toRadians), a.F(6), a.F(7), a.F(8));
    MakeRealArray(r, m.m, 16);
}
void F_MatrixMultiply(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 2) return Fatal("Illegal argument count");
    Args a{argc, args};
    if (!a.IsArray(0) || !a.IsArray(1)) return Fatal("Illegal argument type");
    Matrix4 x, y, out;
    if (!ReadMatrix(&args[0], x.m) || !ReadMatrix(&args[1], y.m)) return Fatal("Illegal matrix");
    Matrix_Multiply(out, x, y);
    MakeRealArray(r, out.m, 16);
}
void F_FrustumBuild(SValue*, CInstance*, CInstance*, int argc, SValue*)
{
    if (argc != 0) return Fatal("Illegal argument count or type");
    Matrix4 v, p, m;
    Graphics::GetMatrix(kMatrixView, v.m);
    Graphics::GetMatrix(kMatrixProjection, p.m);
    Matrix_Multiply(m, v, p);
    auto column = [&](int row, int c) { return m.m[4 * row + c]; };
    for (int row = 0; row < 4; ++row)
    {
        float c0 = column(row, 0), c1 = column(row, 1), c2 = column(row, 2), c3 = column(row, 3);
        g_frustum[0][row] = c3 + c0;
        g_frustum[1][row] = c3 - c0;
        g_frustum[2][row] = c3 - c1;
        g_frustum[3][row] = c1 + c3;
        g_frustum[4][row] = c2;
        g_frustum[5][row] = c3 - c2;
    }
    for (auto& plane : g_frustum)
    {
        Vec3 n{plane[0], plane[1], plane[2]};
        n.Normalise(n);
        plane[0] = n.x, plane[1] = n.y, plane[2] = n.z;
    }
}
void F_FrustumTestSphere(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 4) return Fatal("Illegal argument count");
    Args a{argc, args};
    if (!a.IsReal(0)) return Fatal("Illegal argument type");
    float x = a.F(0), y = a.F(1), z = a.F(2), radius = a.F(3);
    for (const auto& plane : g_frustum)
    {
        float s = (float)((double)plane[0] * x + (double)plane[1] * y + (double)plane[2] * z);
        s = s + plane[3];
        s = s + radius;
        if (s < 0.0f) return Value_SetReal(r, 0.0);
    }
    Value_SetReal(r, 1.0);
}

// ---- lights ----
bool LightIndex(int index)
{
    if ((uint32_t)index <= 7) return true;
    Error_ShowRuntime("Light index out of range - must be between 0 and 7 (inclusive)", false);
    return false;
}
void LightColour(int index, uint32_t colour)
{
    const float k = 0.003921568859368563f;
    float* c = g_LightTable.colours[index];
    c[0] = (float)(colour & 0xFF) * k;
    c[1] = (float)((colour >> 8) & 0xFF) * k;
    c[2] = (float)((colour >> 16) & 0xFF) * k;
    c[3] = 1.0f;
}
void F_D3DLightDefineAmbient(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    if (!a.IsReal(0)) return;
    uint32_t colour = (uint32_t)a.Trunc(0);
    g_LightTable.ambient = colour;
    Graphics::SetAmbientLight(colour);
}
void F_D3DLightDefineDirection(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    Args a{argc, args};
    int index = a.Trunc(0);
    if (!LightIndex(index)) return;
    uint32_t colour = (uint32_t)a.Trunc(4) | 0xFF000000u;
    Vec3 d{a.F(1), a.F(2), a.F(3)};
    d.Normalise(d);
    LightColour(index, colour);
    float* dir = g_LightTable.directions[index];
    dir[0] = -d.x, dir[1] = -d.y, dir[2] = -d.z, dir[3] = 1.0f;
    std::memset(g_LightTable.positions[index], 0, sizeof g_LightTable.positions[index]);
    Graphics::SetDirectionalLight(index, d.x, d.y, d.z, colour);
}
void F_D3DLightDefinePoint(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    Args a{argc, args};
    int index = a.Trunc(0);
    if (!LightIndex(index)) return;
    uint32_t colour = (uint32_t)a.Trunc(5) | 0xFF000000u;
    LightColour(index, colour);
    std::memset(g_LightTable.directions[index], 0, sizeof g_LightTable.directions[index]);
    float* p = g_LightTable.positions[index];
    p[0] = a.F(1), p[1] = a.F(2), p[2] = a.F(3), p[3] = a.F(4);
    Graphics::SetPointLight(index, p[0], p[1], p[2], p[3], colour);
}
void F_D3DLightEnable(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    Args a{argc, args};
    int index = a.Trunc(0);
    if (!LightIndex(index)) return;
    bool on = a.Flag(1);
    g_LightTable.enabled[index] = on ? 1.0f : 0.0f;
    Graphics::EnableLight(index, on);
}

// ---- models ----
void F_D3DModelCreate(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Model_Create());
}
void F_D3DModelDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_Destroy(Args{argc, args}.Round(0));
}
void F_D3DModelClear(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_Clear(Args{argc, args}.Round(0));
}
void F_D3DModelLoad(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    Args a{argc, args};
    if (!a.IsReal(0) || !a.IsString(1)) return;
    const char* name = args[1].str ? args[1].str : "";
    char path[1024] = {};
    bool found = true;
    if (File_ExistsSave(name))
        File_SavePath(path, sizeof path, name);
    else if (File_ExistsBundle(name))
        File_BundlePath(path, sizeof path, name);
    else
        found = false;
    Value_SetReal(r, found ? 1.0 : 0.0);
    if (found)
        Model_Load(a.Round(0), path);
    else
        DebugConsole->Output("d3d_model_load - unable to find file %s\n", name);
}
void F_D3DModelSave(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    Args a{argc, args};
    if (!a.IsReal(0) || !a.IsString(1)) return;
    char path[1024] = {};
    File_SavePath(path, sizeof path, args[1].str ? args[1].str : "");
    File_CreateParentDirectories(path);
    Model_Save(a.Round(0), path);
}
void F_D3DModelDraw(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_Draw(a.Round(0), a.F(1), a.F(2), a.F(3), a.Texture(4));
}
void F_D3DModelPrimitiveBegin(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_PrimitiveBegin(a.Round(0), a.Round(1));
}
void F_D3DModelPrimitiveEnd(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_PrimitiveEnd(Args{argc, args}.Round(0));
}
void F_D3DModelVertex(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_Vertex(a.Round(0), a.F(1), a.F(2), a.F(3));
}
void F_D3DModelVertexColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_VertexColour(a.Round(0), a.F(1), a.F(2), a.F(3), a.Round(4), a.F(5));
}
void F_D3DModelVertexTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_VertexTexture(a.Round(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5));
}
void F_D3DModelVertexTextureColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_VertexTextureColour(a.Round(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.Round(6), a.F(7));
}
void F_D3DModelVertexNormal(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_VertexNormal(a.Round(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6));
}
void F_D3DModelVertexNormalColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_VertexNormalColour(a.Round(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.Round(7), a.F(8));
}
void F_D3DModelVertexNormalTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_VertexNormalTexture(a.Round(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8));
}
void F_D3DModelVertexNormalTextureColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_VertexNormalTextureColour(a.Round(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8),
                                    a.Round(9), a.F(10));
}
template <void (*Core)(int, float, float, float, float, float, float, float, float)>
void ModelBox(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Core(a.Round(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8));
}
template <void (*Core)(int, float, float, float, float, float, float, float, float, bool, int)>
void ModelRound(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Core(a.Round(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.Flag(9), a.Round(10));
}
void F_D3DModelEllipsoid(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Args a{argc, args};
    Model_Ellipsoid(a.Round(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.Round(9));
}

void F_DrawTextureFlush(SValue*, CInstance*, CInstance*, int, SValue*)
{
    GraphicsFlush();
    GR_Texture_Flush();
}
} // namespace

void InitD3DFunctions()
{
    // Mode and render states.
    Function_Add("d3d_start", F_D3DStart, 0);
    Function_Add("d3d_end", F_D3DEnd, 0);
    Function_Add("d3d_set_perspective", F_D3DSetPerspective, 1);
    Function_Add("d3d_set_hidden", F_D3DSetHidden, 1);
    Function_Add("d3d_set_depth", F_D3DSetDepth, 1);
    Function_Add("d3d_set_lighting", F_D3DSetLighting, 1);
    Function_Add("d3d_set_shading", F_D3DSetShading, 1);
    Function_Add("d3d_set_fog", F_D3DSetFog, 4);
    Function_Add("d3d_set_culling", F_D3DSetCulling, 1);
    Function_Add("d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1);
    // Primitives and vertices.
    Function_Add("d3d_primitive_begin", F_D3DPrimitiveBegin, 1);
    Function_Add("d3d_primitive_begin_texture", F_D3DPrimitiveBeginTexture, 2);
    Function_Add("d3d_primitive_end", F_D3DPrimitiveEnd, 0);
    Function_Add("d3d_vertex", F_D3DVertex, 3);
    Function_Add("d3d_vertex_color", F_D3DVertexColour, 5);
    Function_Add("d3d_vertex_colour", F_D3DVertexColour, 5);
    Function_Add("d3d_vertex_texture", F_D3DVertexTexture, 5);
    Function_Add("d3d_vertex_texture_color", F_D3DVertexTextureColour, 7);
    Function_Add("d3d_vertex_texture_colour", F_D3DVertexTextureColour, 7);
    Function_Add("d3d_vertex_normal", F_D3DVertexNormal, 6);
    Function_Add("d3d_vertex_normal_color", F_D3DVertexNormalColour, 8);
    Function_Add("d3d_vertex_normal_colour", F_D3DVertexNormalColour, 8);
    Function_Add("d3d_vertex_normal_texture", F_D3DVertexNormalTexture, 8);
    Function_Add("d3d_vertex_normal_texture_color", F_D3DVertexNormalTextureColour, 10);
    Function_Add("d3d_vertex_normal_texture_colour", F_D3DVertexNormalTextureColour, 10);
    // Shapes.
    Function_Add("d3d_draw_block", F_D3DDrawBlock, 9);
    Function_Add("d3d_draw_cylinder", F_D3DDrawCylinder, 11);
    Function_Add("d3d_draw_cone", F_D3DDrawCone, 11);
    Function_Add("d3d_draw_ellipsoid", F_D3DDrawEllipsoid, 10);
    Function_Add("d3d_draw_wall", F_D3DDrawWall, 9);
    Function_Add("d3d_draw_floor", F_D3DDrawFloor, 9);
    // Projections.
    Function_Add("d3d_set_projection", F_D3DSetProjection, 9);
    Function_Add("d3d_set_projection_ext", F_D3DSetProjectionExt, 13);
    Function_Add("d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5);
    Function_Add("d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5);
    // The world transform and its stack.
    Function_Add("d3d_transform_set_identity", F_D3DTransformSetIdentity, 0);
    Function_Add("d3d_transform_set_translation", Transform3<GR_3D_TransformSetTranslation>, 3);
    Function_Add("d3d_transform_set_scaling", Transform3<GR_3D_TransformSetScaling>, 3);
    Function_Add("d3d_transform_set_rotation_x", Transform1<GR_3D_TransformSetRotationX>, 1);
    Function_Add("d3d_transform_set_rotation_y", Transform1<GR_3D_TransformSetRotationY>, 1);
    Function_Add("d3d_transform_set_rotation_z", Transform1<GR_3D_TransformSetRotationZ>, 1);
    Function_Add("d3d_transform_set_rotation_axis", Transform4<GR_3D_TransformSetRotationAxis>, 4);
    Function_Add("d3d_transform_add_translation", Transform3<GR_3D_TransformAddTranslation>, 3);
    Function_Add("d3d_transform_add_scaling", Transform3<GR_3D_TransformAddScaling>, 3);
    Function_Add("d3d_transform_add_rotation_x", Transform1<GR_3D_TransformAddRotationX>, 1);
    Function_Add("d3d_transform_add_rotation_y", Transform1<GR_3D_TransformAddRotationY>, 1);
    Function_Add("d3d_transform_add_rotation_z", Transform1<GR_3D_TransformAddRotationZ>, 1);
    Function_Add("d3d_transform_add_rotation_axis", Transform4<GR_3D_TransformAddRotationAxis>, 4);
    Function_Add("d3d_transform_stack_clear", F_D3DTransformStackClear, 0);
    Function_Add("d3d_transform_stack_empty", StackOp<GR_3D_TransformStackEmpty>, 0);
    Function_Add("d3d_transform_stack_push", StackOp<GR_3D_TransformStackPush>, 0);
    Function_Add("d3d_transform_stack_pop", StackOp<GR_3D_TransformStackPop>, 0);
    Function_Add("d3d_transform_stack_top", StackOp<GR_3D_TransformStackTop>, 0);
    Function_Add("d3d_transform_stack_discard", StackOp<GR_3D_TransformStackDiscard>, 0);
    Function_Add("d3d_transform_vertex", F_D3DTransformVertex, 3);
    // Matrices and the frustum.
    Function_Add("matrix_get", F_MatrixGet, 1);
    Function_Add("matrix_set", F_MatrixSet, 2);
    Function_Add("matrix_build", F_MatrixBuild, 9);
    Function_Add("matrix_multiply", F_MatrixMultiply, 2);
    Function_Add("frustum_build", F_FrustumBuild, 0);
    Function_Add("frustum_test_sphere", F_FrustumTestSphere, 4);
    // Lights.
    Function_Add("d3d_light_define_ambient", F_D3DLightDefineAmbient, 1);
    Function_Add("d3d_light_define_direction", F_D3DLightDefineDirection, 5);
    Function_Add("d3d_light_define_point", F_D3DLightDefinePoint, 6);
    Function_Add("d3d_light_enable", F_D3DLightEnable, 2);
    // Models.
    Function_Add("d3d_model_create", F_D3DModelCreate, 0);
    Function_Add("d3d_model_destroy", F_D3DModelDestroy, 1);
    Function_Add("d3d_model_clear", F_D3DModelClear, 1);
    Function_Add("d3d_model_load", F_D3DModelLoad, 2);
    Function_Add("d3d_model_save", F_D3DModelSave, 2);
    Function_Add("d3d_model_draw", F_D3DModelDraw, 5);
    Function_Add("d3d_model_primitive_begin", F_D3DModelPrimitiveBegin, 2);
    Function_Add("d3d_model_primitive_end", F_D3DModelPrimitiveEnd, 1);
    Function_Add("d3d_model_vertex", F_D3DModelVertex, 4);
    Function_Add("d3d_model_vertex_color", F_D3DModelVertexColour, 6);
    Function_Add("d3d_model_vertex_colour", F_D3DModelVertexColour, 6);
    Function_Add("d3d_model_vertex_texture", F_D3DModelVertexTexture, 6);
    Function_Add("d3d_model_vertex_texture_color", F_D3DModelVertexTextureColour, 8);
    Function_Add("d3d_model_vertex_texture_colour", F_D3DModelVertexTextureColour, 8);
    Function_Add("d3d_model_vertex_normal", F_D3DModelVertexNormal, 7);
    Function_Add("d3d_model_vertex_normal_color", F_D3DModelVertexNormalColour, 9);
    Function_Add("d3d_model_vertex_normal_texture", F_D3DModelVertexNormalTexture, 9);
    Function_Add("d3d_model_vertex_normal_texture_color", F_D3DModelVertexNormalTextureColour, 11);
    Function_Add("d3d_model_vertex_normal_texture_colour", F_D3DModelVertexNormalTextureColour, 11);
    Function_Add("d3d_model_block", ModelBox<Model_Block>, 9);
    Function_Add("d3d_model_cylinder", ModelRound<Model_Cylinder>, 11);
    Function_Add("d3d_model_cone", ModelRound<Model_Cone>, 11);
    Function_Add("d3d_model_ellipsoid", F_D3DModelEllipsoid, 10);
    Function_Add("d3d_model_wall", ModelBox<Model_Wall>, 9);
    Function_Add("d3d_model_floor", ModelBox<Model_Floor>, 9);
    InitAlphaBlendFunctions();
    Function_Add("draw_texture_flush", F_DrawTextureFlush, 0);
}
