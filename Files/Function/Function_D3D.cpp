// The d3d script functions: 3D mode and render states, projections, the world
// transform and its stack, 3D primitives and shapes, lights and models; and
// the matrix and frustum functions.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Args.h"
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

// Gives a yes-or-no answer as the real 1 or 0. The transform stack handlers use it to hand back
// the bool of the core function they wrap.
void SetBool(SValue* r, bool b)
{
    Value_SetReal(r, b ? 1.0 : 0.0);
}

// Turns r into a one-dimensional script array holding the n floats of values, each widened to a
// real. The vertex, matrix_get, matrix_build and matrix_multiply handlers return their results
// through it. With n of 0 the loop body never runs and r is left as a newly created array.
void MakeRealArray(SValue* r, const float* values, int n)
{
    // Releases what r held before pArray and kind are overwritten; after that the old contents
    // could no longer be reached through r.
    Value_Free(r);
    r->pArray = Array_Create(r);
    r->kind = VALUE_ARRAY;
    // Runs from the last index to the first, so the first store already names the highest index:
    // for a matrix that is element 15, and the remaining stores all fall below it.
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
    // The order of the tests matters: the kind is checked before pArray is used as an array, the
    // null test comes before length is read, and length is tested before pRows[0] is touched.
    if (Value_Kind(v) != VALUE_ARRAY || v->pArray == nullptr || v->pArray->length < 1) return false;
    const SValueArrayRow& row = v->pArray->pRows[0];
    if (row.length != 16 || row.pArray == nullptr) return false;
    // Each element goes through VarReal and is then narrowed to single precision. Since every test
    // comes before this loop, a false result leaves out unwritten, and callers must not use it.
    for (int i = 0; i < 16; ++i)
        out[i] = (float)VarReal(&row.pArray[i]);
    return true;
}

// Reports a script error with the flag set to true, where LightIndex passes false. It returns void
// so that a handler can write "return Fatal(...)" and leave in one statement. The handlers that
// use it have not touched r by then, so on an error the result keeps whatever the caller put
// there.
void Fatal(const char* message)
{
    Error_ShowRuntime(message, true);
}

// ---- mode and render states ----
void F_D3DStart(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_SetMode(true);
    // The result is a constant and does not report how the mode switch went; d3d_end answers 1 in
    // the same way.
    Value_SetReal(r, 1.0);
}
void F_D3DEnd(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_SetMode(false);
    Value_SetReal(r, 1.0);
}
// Like the other handlers here that leave the first parameter unnamed, this one writes no result.
// The script gets whatever the caller had stored in the result beforehand.
void F_D3DSetPerspective(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetPerspective(Arg_Flag(argc, args, 0));
}
void F_D3DSetHidden(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetHidden(Arg_Flag(argc, args, 0));
}
void F_D3DSetDepth(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetDepth(Arg_Float(argc, args, 0));
}
void F_D3DSetLighting(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    bool on = Arg_Flag(argc, args, 0);
    // The switch is kept in the shared light table as well as being passed to the render state.
    // Both must change together, or code that reads the table would disagree with the state that
    // was set.
    g_LightTable.lighting = on;
    GR_3D_SetLighting(on);
}
void F_D3DSetShading(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetShading(Arg_Flag(argc, args, 0));
}
// Takes a flag, a rounded colour, and a truncated start and end. The casts to int16_t wrap large
// distances instead of clamping them: a start of 70000 becomes 70000 - 65536 = 4464, and an end of
// 40000 becomes 40000 - 65536 = -25536. Values from -32768 to 32767 pass through unchanged.
void F_D3DSetFog(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // Only the low 16 bits of the truncated start and end reach the fog.
    GR_3D_SetFog(Arg_Flag(argc, args, 0), (uint32_t)Arg_Rounded(argc, args, 1),
                 (int16_t)Arg_Truncated(argc, args, 2), (int16_t)Arg_Truncated(argc, args, 3));
}
void F_D3DSetCulling(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetCulling(Arg_Flag(argc, args, 0));
}
void F_D3DSetZWriteEnable(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetZWriteEnable(Arg_Flag(argc, args, 0));
}
// This and the next three projection handlers forward their floats in script order and test
// nothing themselves, so the argument positions here are the whole contract between the script
// call and the GR_3D function.
void F_D3DSetProjection(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetProjection(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                        Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                        Arg_Float(argc, args, 6), Arg_Float(argc, args, 7), Arg_Float(argc, args, 8));
}
void F_D3DSetProjectionExt(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetProjectionExt(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                           Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                           Arg_Float(argc, args, 6), Arg_Float(argc, args, 7), Arg_Float(argc, args, 8),
                           Arg_Float(argc, args, 9), Arg_Float(argc, args, 10), Arg_Float(argc, args, 11),
                           Arg_Float(argc, args, 12));
}
void F_D3DSetProjectionOrtho(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetProjectionOrtho(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                             Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
void F_D3DSetProjectionPerspective(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_SetProjectionPerspective(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                   Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                                   Arg_Float(argc, args, 4));
}

// ---- primitives and shapes ----
void F_D3DPrimitiveBegin(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // Passes -1 as the texture, meaning none. This opens the primitive that the d3d_vertex
    // handlers then fill and d3d_primitive_end closes.
    GR_3D_PrimitiveBegin(Arg_Rounded(argc, args, 0), -1);
}
void F_D3DPrimitiveBeginTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // The argc test keeps a call without a second argument from reading past the arguments; it
    // then gets -1, just like d3d_primitive_begin. Arg_GetPointerOrNumber is used because a
    // texture may arrive as a pointer value or as a plain number. The shape handlers treat their
    // argument 6 the same way.
    GR_3D_PrimitiveBegin(Arg_Rounded(argc, args, 0),
                         (argc > 1 ? (int)Arg_GetPointerOrNumber(argc, args, 1) : -1));
}
void F_D3DPrimitiveEnd(SValue*, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_PrimitiveEnd();
}
void F_D3DVertex(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_Vertex(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}
// In the vertex handlers the colour is the one argument that is rounded to an integer, with one
// more float after it. Here it sits at index 3; normals and texture coordinates push it further
// back, up to index 8 in F_D3DVertexNormalTextureColour.
void F_D3DVertexColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_VertexColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                       (uint32_t)Arg_Rounded(argc, args, 3), Arg_Float(argc, args, 4));
}
void F_D3DVertexTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_VertexTexture(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                        Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
void F_D3DVertexTextureColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_VertexTextureColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                              Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                              (uint32_t)Arg_Rounded(argc, args, 5), Arg_Float(argc, args, 6));
}
void F_D3DVertexNormal(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_VertexNormal(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                       Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5));
}
void F_D3DVertexNormalColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_VertexNormalColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                             Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                             (uint32_t)Arg_Rounded(argc, args, 6), Arg_Float(argc, args, 7));
}
void F_D3DVertexNormalTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_VertexNormalTexture(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                              Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                              Arg_Float(argc, args, 6), Arg_Float(argc, args, 7));
}
void F_D3DVertexNormalTextureColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_VertexNormalTextureColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                    Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                                    Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                                    Arg_Float(argc, args, 6), Arg_Float(argc, args, 7),
                                    (uint32_t)Arg_Rounded(argc, args, 8), Arg_Float(argc, args, 9));
}
// Block, wall and floor share one layout: six floats at 0 to 5, the texture at 6 and two more
// floats at 7 and 8. A call with six or fewer arguments draws with texture -1.
void F_D3DDrawBlock(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_DrawBlock(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                    Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                    (argc > 6 ? (int)Arg_GetPointerOrNumber(argc, args, 6) : -1), Arg_Float(argc, args, 7),
                    Arg_Float(argc, args, 8));
}
// Starts with the same nine arguments as the block, then adds a flag at 9 and a rounded integer at
// 10. The cone reads its arguments identically.
void F_D3DDrawCylinder(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_DrawCylinder(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                       Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                       (argc > 6 ? (int)Arg_GetPointerOrNumber(argc, args, 6) : -1), Arg_Float(argc, args, 7),
                       Arg_Float(argc, args, 8), Arg_Flag(argc, args, 9), Arg_Rounded(argc, args, 10));
}
void F_D3DDrawCone(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_DrawCone(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                   Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                   (argc > 6 ? (int)Arg_GetPointerOrNumber(argc, args, 6) : -1), Arg_Float(argc, args, 7),
                   Arg_Float(argc, args, 8), Arg_Flag(argc, args, 9), Arg_Rounded(argc, args, 10));
}
// Has no flag argument, so the rounded integer that the cylinder and cone take at index 10 is at
// index 9 here.
void F_D3DDrawEllipsoid(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_DrawEllipsoid(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                        Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                        (argc > 6 ? (int)Arg_GetPointerOrNumber(argc, args, 6) : -1),
                        Arg_Float(argc, args, 7), Arg_Float(argc, args, 8), Arg_Rounded(argc, args, 9));
}
void F_D3DDrawWall(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_DrawWall(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                   Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                   (argc > 6 ? (int)Arg_GetPointerOrNumber(argc, args, 6) : -1), Arg_Float(argc, args, 7),
                   Arg_Float(argc, args, 8));
}
void F_D3DDrawFloor(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    GR_3D_DrawFloor(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                    Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                    (argc > 6 ? (int)Arg_GetPointerOrNumber(argc, args, 6) : -1), Arg_Float(argc, args, 7),
                    Arg_Float(argc, args, 8));
}

// ---- world transform ----
void F_D3DTransformSetIdentity(SValue*, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_TransformSetIdentity();
}
// The core function is a template argument, not a run-time one, so each instantiation is a
// separate plain function with the handler signature and can be given to Function_Add directly.
// There is one such template for each argument count the transforms need: three, one and four
// floats.
template <void (*Core)(float, float, float)>
void F_D3DTransform3(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Core(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}
template <void (*Core)(float)> void F_D3DTransform1(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Core(Arg_Float(argc, args, 0));
}
template <void (*Core)(float, float, float, float)>
void F_D3DTransform4(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Core(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
         Arg_Float(argc, args, 3));
}
void F_D3DTransformStackClear(SValue*, CInstance*, CInstance*, int, SValue*)
{
    GR_3D_TransformStackClear();
}
// Wraps the five stack operations that take nothing and answer with a bool. Clearing the stack has
// its own handler because it gives no result.
template <bool (*Core)()> void F_D3DTransformStack(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    SetBool(r, Core());
}

// ---- matrices and the frustum ----
void F_D3DTransformVertex(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 3) return Fatal("Illegal argument count or type");
    if (!Arg_IsReal(argc, args, 0) || !Arg_IsReal(argc, args, 1) || !Arg_IsReal(argc, args, 2))
        return Fatal("Illegal argument type");
    // p holds copies of the arguments, so the transform below can write its result in place
    // without changing the script's own values. MakeRealArray then copies p into the result, so
    // nothing keeps a pointer to this local array.
    float p[3] = {Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2)};
    GR_3D_TransformVertex(&p[0], &p[1], &p[2]);
    MakeRealArray(r, p, 3);
}
void F_MatrixGet(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 1) return Fatal("Illegal argument count");
    if (!Arg_IsReal(argc, args, 0)) return Fatal("Illegal argument type");
    // The cast to unsigned lets the single test below reject negative types too: -1 becomes
    // 4294967295, which is greater than 2. Only types 0, 1 and 2 get through.
    uint32_t type = (uint32_t)Arg_Truncated(argc, args, 0);
    if (type > 2) return Fatal("Illegal matrix type");
    // The matrix as the game (or the room drawing) set it: setting it back
    // changes nothing, where the stored projection would be corrected twice.
    float m[16];
    Graphics::GetMatrixAsSet((int)type, m);
    MakeRealArray(r, m, 16);
}
// Count, types, matrix type and array length are all checked before Graphics::SetMatrix is
// reached, so a rejected call leaves the current matrix as it was. The elements are taken in the
// flat order that F_MatrixGet returns, which lets a script save a matrix and set it again later.
void F_MatrixSet(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 2) return Fatal("Illegal argument count");
    if (!Arg_IsReal(argc, args, 0) || !Arg_IsArray(argc, args, 1)) return Fatal("Illegal argument type");
    uint32_t type = (uint32_t)Arg_Truncated(argc, args, 0);
    if (type > 2) return Fatal("Illegal matrix type");
    float m[16];
    if (!ReadMatrix(&Arg_At(argc, args, 1), m)) return Fatal("Illegal matrix");
    Graphics::SetMatrix((int)type, m);
}
// Builds a matrix from nine reals: the first three go in as given, the next three are angles in
// degrees, and the last three go in as given. All nine are checked for type before any is used.
void F_MatrixBuild(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 9) return Fatal("Illegal argument count or type");
    for (int i = 0; i < 9; ++i)
        if (!Arg_IsReal(argc, args, i)) return Fatal("Illegal argument type");
    const float toRadians = 0.01745329238474369f;
    Matrix4 m;
    // Angles are converted to radians and negated, so the script's direction of rotation is the
    // opposite of the one Matrix_Build takes. An argument of 90 reaches it as about -1.5708.
    // Dropping the minus signs would mirror every rotation scripts ask for.
    Matrix_Build(m, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                 -(Arg_Float(argc, args, 3) * toRadians), -(Arg_Float(argc, args, 4) * toRadians),
                 -(Arg_Float(argc, args, 5) * toRadians), Arg_Float(argc, args, 6), Arg_Float(argc, args, 7),
                 Arg_Float(argc, args, 8));
    MakeRealArray(r, m.m, 16);
}
void F_MatrixMultiply(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 2) return Fatal("Illegal argument count");
    if (!Arg_IsArray(argc, args, 0) || !Arg_IsArray(argc, args, 1)) return Fatal("Illegal argument type");
    // The product goes to a third matrix, so neither input is overwritten while it is still being
    // read. The operand order is the script's argument order and matters, since matrix
    // multiplication is not commutative.
    Matrix4 x, y, out;
    if (!ReadMatrix(&Arg_At(argc, args, 0), x.m) || !ReadMatrix(&Arg_At(argc, args, 1), y.m))
        return Fatal("Illegal matrix");
    Matrix_Multiply(out, x, y);
    MakeRealArray(r, out.m, 16);
}
// Recomputes the six planes that frustum_test_sphere reads from the view and projection matrices
// current at this moment. The planes are a snapshot: a later change to either matrix has no effect
// on the tests until a script calls frustum_build again.
void F_FrustumBuild(SValue*, CInstance*, CInstance*, int argc, SValue*)
{
    if (argc != 0) return Fatal("Illegal argument count or type");
    Matrix4 v, p, m;
    // Uses GetMatrix, not the GetMatrixAsSet of F_MatrixGet: the planes should match the
    // projection as it is stored, not the form the script supplied.
    Graphics::GetMatrix(kMatrixView, v.m);
    Graphics::GetMatrix(kMatrixProjection, p.m);
    // View comes first and projection second, because points are treated as row vectors multiplied
    // from the left: a world point goes through the view and then through the projection.
    Matrix_Multiply(m, v, p);
    // Reads one element of the combined matrix, stored row by row. With row vectors, clip
    // component c of a point is the dot product of (x, y, z, 1) with column c.
    auto column = [&](int row, int c) { return m.m[4 * row + c]; };
    for (int row = 0; row < 4; ++row)
    {
        // Each pass collects one coefficient of all six planes: rows 0 to 2 give a, b and c, and
        // row 3 gives d. The planes restate the clip limits -w <= x <= w, -w <= y <= w and 0 <= z
        // <= w as sums that are not negative inside. For an identity matrix the left plane is (1,
        // 0, 0, 1), meaning x >= -1, and the far plane is (0, 0, -1, 1), meaning z <= 1.
        float c0 = column(row, 0), c1 = column(row, 1), c2 = column(row, 2), c3 = column(row, 3);
        g_frustum[0][row] = c3 + c0;
        g_frustum[1][row] = c3 - c0;
        g_frustum[2][row] = c3 - c1;
        g_frustum[3][row] = c1 + c3;
        // The near plane is column 2 alone because Direct3D clip depth starts at 0. With a range
        // starting at -w it would need c3 + c2.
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
    if (!Arg_IsReal(argc, args, 0)) return Fatal("Illegal argument type");
    float x = Arg_Float(argc, args, 0), y = Arg_Float(argc, args, 1), z = Arg_Float(argc, args, 2),
          radius = Arg_Float(argc, args, 3);
    // Each plane can reject the sphere by itself, so the loop stops at the first one that does; 1
    // means that no plane rejected it. With a left plane of (1, 0, 0, 1), a sphere at x = -3 with
    // radius 1 gives -3 + 1 + 1 = -1 and the answer is 0. At x = -2 the sum is exactly 0, which
    // still counts as inside.
    for (const auto& plane : g_frustum)
    {
        // The three products are summed in double and rounded to single precision once; the
        // plane's last term and the radius are then added in single precision. Changing this mix
        // can flip results for spheres that just touch a plane.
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
    // The unsigned cast folds both limits into one comparison, since a negative index turns into a
    // very large number. Callers must run this before they index g_LightTable, whose entries are
    // addressed directly by the light number.
    if ((uint32_t)index <= 7) return true;
    Error_ShowRuntime("Light index out of range - must be between 0 and 7 (inclusive)", false);
    return false;
}
// Stores a packed colour as four floats, with the lowest byte first. The factor is 1/255, so
// 0xFF8000 becomes 0 for the low byte, about 0.502 for the middle byte (128) and about 1 for the
// high byte. Bits 24 to 31 are ignored and the fourth component is fixed at 1.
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
    // An argument that is not a real is skipped silently: neither the table nor the device light
    // changes and no error is shown.
    if (!Arg_IsReal(argc, args, 0)) return;
    uint32_t colour = (uint32_t)Arg_Truncated(argc, args, 0);
    // The packed colour is stored as it is, unlike the light colours that LightColour splits into
    // floats. Table and device are updated together, as the other light handlers do.
    g_LightTable.ambient = colour;
    Graphics::SetAmbientLight(colour);
}
// Arguments are the light index, the three parts of the direction, and the colour. The result is
// -1 on every path, so a script can't use it to tell whether the light was defined. Defining a
// light does not turn it on; d3d_light_enable does that.
void F_D3DLightDefineDirection(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    int index = Arg_Truncated(argc, args, 0);
    if (!LightIndex(index)) return;
    // Forces the top byte to 255 for the device call. LightColour doesn't look at that byte, so
    // the table entry is the same with or without it.
    uint32_t colour = (uint32_t)Arg_Truncated(argc, args, 4) | 0xFF000000u;
    Vec3 d{Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3)};
    d.Normalise(d);
    LightColour(index, colour);
    float* dir = g_LightTable.directions[index];
    // The table holds the reversed unit direction, pointing towards the light, while the device
    // call below gets the direction as the light travels. A script direction of (0, 0, -2) is
    // normalised to (0, 0, -1), stored as (0, 0, 1, 1) and sent to the device as (0, 0, -1).
    dir[0] = -d.x, dir[1] = -d.y, dir[2] = -d.z, dir[3] = 1.0f;
    // Clears the position a point light may have left at this index. F_D3DLightDefinePoint clears
    // the direction in return, so an index that changes kind does not keep the data of both.
    std::memset(g_LightTable.positions[index], 0, sizeof g_LightTable.positions[index]);
    Graphics::SetDirectionalLight(index, d.x, d.y, d.z, colour);
}
// Takes the index, a position at 1 to 3, the range at 4 and the colour at 5, one place later than
// for a directional light. The range is kept as the fourth float of the table position. The result
// is -1 on every path here as well.
void F_D3DLightDefinePoint(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    int index = Arg_Truncated(argc, args, 0);
    if (!LightIndex(index)) return;
    uint32_t colour = (uint32_t)Arg_Truncated(argc, args, 5) | 0xFF000000u;
    LightColour(index, colour);
    std::memset(g_LightTable.directions[index], 0, sizeof g_LightTable.directions[index]);
    float* p = g_LightTable.positions[index];
    p[0] = Arg_Float(argc, args, 1), p[1] = Arg_Float(argc, args, 2), p[2] = Arg_Float(argc, args, 3),
    p[3] = Arg_Float(argc, args, 4);
    Graphics::SetPointLight(index, p[0], p[1], p[2], p[3], colour);
}
void F_D3DLightEnable(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    int index = Arg_Truncated(argc, args, 0);
    if (!LightIndex(index)) return;
    bool on = Arg_Flag(argc, args, 1);
    // Stored as 1 or 0 in a float, not a bool. Only the light's switch changes; its colour and its
    // position or direction stay, so a light can be turned off and on without defining it again.
    g_LightTable.enabled[index] = on ? 1.0f : 0.0f;
    Graphics::EnableLight(index, on);
}

// ---- models ----
void F_D3DModelCreate(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    // The number returned is the id that the other d3d_model handlers expect as argument 0.
    Value_SetReal(r, Model_Create());
}
void F_D3DModelDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_Destroy(Arg_Rounded(argc, args, 0));
}
void F_D3DModelClear(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_Clear(Arg_Rounded(argc, args, 0));
}
// The result is -1 when the argument types are wrong, 0 when the file is in neither place and 1
// when it was found.
void F_D3DModelLoad(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (!Arg_IsReal(argc, args, 0) || !Arg_IsString(argc, args, 1)) return;
    const char* name = Arg_TextOrEmpty(argc, args, 1);
    char path[1024] = {};
    bool found = true;
    // The save area is searched before the bundle, so a file the game has written takes the place
    // of a bundled one with the same name.
    if (File_ExistsSave(name))
        File_SavePath(path, sizeof path, name);
    else if (File_ExistsBundle(name))
        File_BundlePath(path, sizeof path, name);
    else
        found = false;
    // Set before Model_Load runs, so 1 means that the file was located, not that its contents were
    // loaded.
    Value_SetReal(r, found ? 1.0 : 0.0);
    if (found)
        Model_Load(Arg_Rounded(argc, args, 0), path);
    else
        DebugConsole->Output("d3d_model_load - unable to find file %s\n", name);
}
// Writes only to the save area, the place F_D3DModelLoad searches first, so loading the same name
// afterwards picks up the saved model. The result is -1 whether or not a file was written.
void F_D3DModelSave(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (!Arg_IsReal(argc, args, 0) || !Arg_IsString(argc, args, 1)) return;
    char path[1024] = {};
    File_SavePath(path, sizeof path, Arg_TextOrEmpty(argc, args, 1));
    // Must come before Model_Save, so that a name with folders in it, such as "levels/a.d3d", has
    // a directory to be written into.
    File_CreateParentDirectories(path);
    Model_Save(Arg_Rounded(argc, args, 0), path);
}
void F_D3DModelDraw(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // The texture is chosen when the model is drawn, not when it is built. Leaving out the fifth
    // argument gives -1, meaning no texture.
    Model_Draw(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
               Arg_Float(argc, args, 3), (argc > 4 ? (int)Arg_GetPointerOrNumber(argc, args, 4) : -1));
}
void F_D3DModelPrimitiveBegin(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_PrimitiveBegin(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}
void F_D3DModelPrimitiveEnd(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_PrimitiveEnd(Arg_Rounded(argc, args, 0));
}
// The model vertex handlers mirror the d3d_vertex ones with the model id put in front, so every
// other argument moves up one place: the colour at index 3 in F_D3DVertexColour is at index 4 in
// F_D3DModelVertexColour. When one set changes, its counterpart usually has to follow.
void F_D3DModelVertex(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_Vertex(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                 Arg_Float(argc, args, 3));
}
void F_D3DModelVertexColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_VertexColour(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                       Arg_Float(argc, args, 3), Arg_Rounded(argc, args, 4), Arg_Float(argc, args, 5));
}
void F_D3DModelVertexTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_VertexTexture(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                        Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5));
}
void F_D3DModelVertexTextureColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_VertexTextureColour(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                              Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                              Arg_Rounded(argc, args, 6), Arg_Float(argc, args, 7));
}
void F_D3DModelVertexNormal(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_VertexNormal(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                       Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                       Arg_Float(argc, args, 6));
}
void F_D3DModelVertexNormalColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_VertexNormalColour(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                             Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                             Arg_Float(argc, args, 6), Arg_Rounded(argc, args, 7), Arg_Float(argc, args, 8));
}
void F_D3DModelVertexNormalTexture(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_VertexNormalTexture(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                              Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                              Arg_Float(argc, args, 6), Arg_Float(argc, args, 7), Arg_Float(argc, args, 8));
}
void F_D3DModelVertexNormalTextureColour(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_VertexNormalTextureColour(
        Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
        Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
        Arg_Float(argc, args, 6), Arg_Float(argc, args, 7), Arg_Float(argc, args, 8),
        Arg_Rounded(argc, args, 9), Arg_Float(argc, args, 10));
}
// Serves the block, wall and floor. It reads nine arguments like F_D3DDrawBlock, but in a
// different layout: the id is at 0, the six floats move to 1 to 6, and there is no texture, since
// that is given to d3d_model_draw. The last two floats are at 7 and 8 in both.
template <void (*Core)(int, float, float, float, float, float, float, float, float)>
void F_D3DModelBox(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Core(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
         Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
         Arg_Float(argc, args, 6), Arg_Float(argc, args, 7), Arg_Float(argc, args, 8));
}
// Adds the flag at 9 and the rounded integer at 10 that the cylinder and cone need. Here too the
// id takes up the place freed by the missing texture, so the count stays at 11.
template <void (*Core)(int, float, float, float, float, float, float, float, float, bool, int)>
void F_D3DModelRound(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Core(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
         Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
         Arg_Float(argc, args, 6), Arg_Float(argc, args, 7), Arg_Float(argc, args, 8),
         Arg_Flag(argc, args, 9), Arg_Rounded(argc, args, 10));
}
void F_D3DModelEllipsoid(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Model_Ellipsoid(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                    Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                    Arg_Float(argc, args, 6), Arg_Float(argc, args, 7), Arg_Float(argc, args, 8),
                    Arg_Rounded(argc, args, 9));
}

void F_DrawTextureFlush(SValue*, CInstance*, CInstance*, int, SValue*)
{
    // Pending drawing is flushed before the textures, so that queued work relying on them is sent
    // out first. The two calls should stay in this order.
    GraphicsFlush();
    GR_Texture_Flush();
}
} // namespace

// Binds each script name to its handler and argument count. The count has to agree with what the
// handler reads: one more than its highest index, so F_D3DVertexNormalTextureColour, which reads
// index 9, is registered with 10. For handlers that compare argc themselves, such as F_MatrixBuild
// with 9, a different count here would make every call of that length fail.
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
    // Two spellings share one handler, so a change to the handler reaches scripts that use either
    // name.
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
    // The template fixes only the argument types. Translation and scaling have the same signature,
    // so naming the wrong core here would still compile; check each script name against its core
    // when editing this list.
    Function_Add("d3d_transform_set_translation", F_D3DTransform3<GR_3D_TransformSetTranslation>, 3);
    Function_Add("d3d_transform_set_scaling", F_D3DTransform3<GR_3D_TransformSetScaling>, 3);
    Function_Add("d3d_transform_set_rotation_x", F_D3DTransform1<GR_3D_TransformSetRotationX>, 1);
    Function_Add("d3d_transform_set_rotation_y", F_D3DTransform1<GR_3D_TransformSetRotationY>, 1);
    Function_Add("d3d_transform_set_rotation_z", F_D3DTransform1<GR_3D_TransformSetRotationZ>, 1);
    Function_Add("d3d_transform_set_rotation_axis", F_D3DTransform4<GR_3D_TransformSetRotationAxis>, 4);
    Function_Add("d3d_transform_add_translation", F_D3DTransform3<GR_3D_TransformAddTranslation>, 3);
    Function_Add("d3d_transform_add_scaling", F_D3DTransform3<GR_3D_TransformAddScaling>, 3);
    Function_Add("d3d_transform_add_rotation_x", F_D3DTransform1<GR_3D_TransformAddRotationX>, 1);
    Function_Add("d3d_transform_add_rotation_y", F_D3DTransform1<GR_3D_TransformAddRotationY>, 1);
    Function_Add("d3d_transform_add_rotation_z", F_D3DTransform1<GR_3D_TransformAddRotationZ>, 1);
    Function_Add("d3d_transform_add_rotation_axis", F_D3DTransform4<GR_3D_TransformAddRotationAxis>, 4);
    Function_Add("d3d_transform_stack_clear", F_D3DTransformStackClear, 0);
    Function_Add("d3d_transform_stack_empty", F_D3DTransformStack<GR_3D_TransformStackEmpty>, 0);
    Function_Add("d3d_transform_stack_push", F_D3DTransformStack<GR_3D_TransformStackPush>, 0);
    Function_Add("d3d_transform_stack_pop", F_D3DTransformStack<GR_3D_TransformStackPop>, 0);
    Function_Add("d3d_transform_stack_top", F_D3DTransformStack<GR_3D_TransformStackTop>, 0);
    Function_Add("d3d_transform_stack_discard", F_D3DTransformStack<GR_3D_TransformStackDiscard>, 0);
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
    Function_Add("d3d_model_block", F_D3DModelBox<Model_Block>, 9);
    Function_Add("d3d_model_cylinder", F_D3DModelRound<Model_Cylinder>, 11);
    Function_Add("d3d_model_cone", F_D3DModelRound<Model_Cone>, 11);
    Function_Add("d3d_model_ellipsoid", F_D3DModelEllipsoid, 10);
    Function_Add("d3d_model_wall", F_D3DModelBox<Model_Wall>, 9);
    Function_Add("d3d_model_floor", F_D3DModelBox<Model_Floor>, 9);
    // Runs a further registration step from here, so whoever calls InitD3DFunctions does not have
    // to call it separately.
    InitAlphaBlendFunctions();
    Function_Add("draw_texture_flush", F_DrawTextureFlush, 0);
}
