// 3D transform state: the 3D mode switch, the depth given to 2D drawing, the
// camera and projection setters, the world-matrix builders and the stack of
// saved world matrices. The matrices live in the device (view 0, projection 1,
// world 2); this layer only computes them. Matrices are row-major for row
// vectors; angles are degrees.
#pragma once
#include <cstdint>

// The highest stack slot; the stack holds kTransformStackSlots matrices.
constexpr int kTransformStackSlots = 51;

struct Graphics3DState
{
    bool mode3D = false;
    // Multiplies the vertical extent of every projection this layer builds.
    int projectionSign = 1;
    float stack[kTransformStackSlots][16] = {};
    int stackTop = -1;
};
extern Graphics3DState g_Graphics3D;

// Flushes the batch and switches perspective and the depth test with the mode,
// only when the mode changes. Always true.
bool GR_3D_SetMode(bool on);
bool GR_3D_GetMode();
// 0 outside 3D mode; otherwise clamped to -16000 .. 16000. The depth is the z
// of every 2D vertex.
void GR_3D_SetDepth(float depth);
float GR_3D_GetDepth();

void GR_3D_SetProjection(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                         float upY, float upZ);
void GR_3D_SetProjectionExt(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                            float upY, float upZ, float angle, float aspect, float zNear, float zFar);
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);

void GR_3D_TransformSetIdentity();
void GR_3D_TransformSetTranslation(float x, float y, float z);
void GR_3D_TransformSetScaling(float x, float y, float z);
void GR_3D_TransformSetRotationX(float angle);
void GR_3D_TransformSetRotationY(float angle);
void GR_3D_TransformSetRotationZ(float angle);
void GR_3D_TransformSetRotationAxis(float x, float y, float z, float angle);
// The Add forms apply the new transform after the current world matrix.
void GR_3D_TransformAddTranslation(float x, float y, float z);
void GR_3D_TransformAddScaling(float x, float y, float z);
void GR_3D_TransformAddRotationX(float angle);
void GR_3D_TransformAddRotationY(float angle);
void GR_3D_TransformAddRotationZ(float angle);
void GR_3D_TransformAddRotationAxis(float x, float y, float z, float angle);

void GR_3D_TransformStackClear();
bool GR_3D_TransformStackEmpty();
// False when full.
bool GR_3D_TransformStackPush();
// The next three are false on an empty stack.
bool GR_3D_TransformStackPop();
bool GR_3D_TransformStackTop();
bool GR_3D_TransformStackDiscard();
// (x, y, z, 1) x world, with no perspective division.
void GR_3D_TransformVertex(float* x, float* y, float* z);

// The culling-off flag the projection setters set and clear is the surfaces' (Graphics_Surface.h).

// The light table the d3d light functions keep beside the device's lights
// (shaders upload it): colours as 0..1 reals, directions (negated unit vector,
// 1) of directional lights, positions and ranges of point lights, and the
// on/off factor of each of the eight lights.
struct LightTable
{
    uint32_t ambient = 0xFFFFFFFFu;
    float colours[8][4] = {};
    float directions[8][4] = {};
    float positions[8][4] = {};
    float enabled[8] = {};
    bool lighting = false;
};
extern LightTable g_LightTable;
