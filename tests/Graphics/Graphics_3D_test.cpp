// The 3D transform state: mode, 2D depth, projections, world transforms and
// the world-matrix stack, on the recording backend.
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics_Fixture.h"

#include <cmath>

namespace
{
class Transform3D : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        g_Graphics3D = Graphics3DState{};
        g_Graphics = GraphicsGlobals{};
        g_GraphicsSettings = GraphicsSettings{};
        DrawState.depth = 0.0f;
        GR_Surface_SetCullingOff(false);
        Open();
        GR_3D_TransformSetIdentity();
    }
    void TearDown() override
    {
        g_Graphics3D = Graphics3DState{};
        RecordedDevice::TearDown();
    }
    static void Transform(float x, float y, float z, float out[3])
    {
        out[0] = x, out[1] = y, out[2] = z;
        GR_3D_TransformVertex(&out[0], &out[1], &out[2]);
    }
};
} // namespace

TEST_F(Transform3D, TheDepthIsClampedInThreeDModeAndZeroOutsideIt)
{
    struct Case
    {
        bool mode;
        float given, stored;
    } cases[] = {{false, 20000, 0}, {false, -5, 0}, {true, 20000, 16000}, {true, -20000, -16000},
                 {true, 123.5f, 123.5f}, {true, NAN, 0}};
    for (const Case& c : cases)
    {
        GR_3D_SetMode(c.mode);
        GR_3D_SetDepth(c.given);
        EXPECT_EQ(DrawState.depth, c.stored) << c.mode << " " << c.given;
    }
}

TEST_F(Transform3D, SwitchingTheModeFlushesOnceAndSetsTheDepthTest)
{
    BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, nullptr, 24, 3));
    v[0] = v[1] = v[2] = BatchVertex{0, 0, 0, 0xFFFFFFFFu, 0, 0};
    EXPECT_TRUE(GR_3D_SetMode(true));
    EXPECT_EQ(g_Batch.type, -1); // the pending triangle went out
    EXPECT_TRUE(g_GraphicsSettings.perspective);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(1), 1u); // hidden-surface removal on in 3D
    v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, nullptr, 24, 3));
    v[0] = v[1] = v[2] = BatchVertex{0, 0, 0, 0xFFFFFFFFu, 0, 0};
    GR_3D_SetMode(true); // no change: the batch stays open
    EXPECT_EQ(g_Batch.type, 4);
    GR_3D_SetMode(false);
    EXPECT_FALSE(g_GraphicsSettings.perspective);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(1), 0u);
}

TEST_F(Transform3D, AddedTransformsApplyAfterTheCurrentOne)
{
    float p[3];
    GR_3D_TransformSetTranslation(10, 0, 0);
    GR_3D_TransformAddRotationZ(90);
    Transform(0, 0, 0, p);
    // (10, 0, 0) turned a quarter about z, not left at (10, 0, 0).
    EXPECT_NEAR(std::fabs(p[0]), 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(p[1]), 10.0f, 1e-4f);

    GR_3D_TransformSetScaling(2, 3, 4);
    GR_3D_TransformAddTranslation(1, 1, 1);
    Transform(1, 1, 1, p);
    EXPECT_FLOAT_EQ(p[0], 3);
    EXPECT_FLOAT_EQ(p[1], 4);
    EXPECT_FLOAT_EQ(p[2], 5);

    // The axis form turns the same way as the named-axis forms (its axis need not be a unit).
    float a[3], b[3];
    GR_3D_TransformSetRotationAxis(0, 0, 5, 30);
    Transform(1, 2, 3, a);
    GR_3D_TransformSetRotationZ(30);
    Transform(1, 2, 3, b);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-5f);
}

TEST_F(Transform3D, TheStackHoldsFiftyOneMatrices)
{
    EXPECT_TRUE(GR_3D_TransformStackEmpty());
    EXPECT_FALSE(GR_3D_TransformStackPop());
    EXPECT_FALSE(GR_3D_TransformStackTop());
    EXPECT_FALSE(GR_3D_TransformStackDiscard());
    for (int i = 0; i < 51; ++i)
    {
        GR_3D_TransformSetTranslation((float)i, 0, 0);
        EXPECT_TRUE(GR_3D_TransformStackPush()) << i;
    }
    EXPECT_FALSE(GR_3D_TransformStackPush());
    float p[3];
    // Top applies the same matrix each time and keeps it.
    GR_3D_TransformSetIdentity();
    EXPECT_TRUE(GR_3D_TransformStackTop());
    EXPECT_TRUE(GR_3D_TransformStackTop());
    Transform(0, 0, 0, p);
    EXPECT_EQ(p[0], 50);
    for (int i = 50; i >= 0; --i)
    {
        EXPECT_TRUE(GR_3D_TransformStackPop()) << i;
        Transform(0, 0, 0, p);
        EXPECT_EQ(p[0], (float)i);
    }
    EXPECT_FALSE(GR_3D_TransformStackPop());
    // Discard drops the top without touching the world matrix.
    GR_3D_TransformSetTranslation(7, 0, 0);
    GR_3D_TransformStackPush();
    GR_3D_TransformSetIdentity();
    EXPECT_TRUE(GR_3D_TransformStackDiscard());
    Transform(0, 0, 0, p);
    EXPECT_EQ(p[0], 0);
    EXPECT_TRUE(GR_3D_TransformStackEmpty());
    GR_3D_TransformStackPush();
    GR_3D_TransformStackClear();
    EXPECT_TRUE(GR_3D_TransformStackEmpty());
}

// Projects a point through view and projection and divides by w.
static void Project(const float in[3], float out[3])
{
    float view[16], proj[16];
    Graphics::GetMatrix(kMatrixView, view);
    Graphics::GetMatrix(kMatrixProjection, proj);
    float v[4] = {in[0], in[1], in[2], 1}, t[4] = {}, c[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            t[j] += v[k] * view[4 * k + j];
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            c[j] += t[k] * proj[4 * k + j];
    for (int j = 0; j < 3; ++j)
        out[j] = c[j] / c[3];
}

TEST_F(Transform3D, TheViewProjectionsShowTheirRectangleAndSetTheFlags)
{
    g_DeviceStates.halfPixel = false;
    float p[3];
    // Perspective: the plane z = 0 shows exactly the rectangle (its height not
    // turned over, unlike the orthographic form).
    GR_3D_SetProjectionPerspective(100, 50, 200, 100, 0);
    EXPECT_FALSE(g_Graphics.orthographic);
    EXPECT_FALSE(GR_Surface_IsCullingOff());
    const float corner[3] = {100, 50, 0}, far[3] = {300, 150, 0};
    Project(corner, p);
    EXPECT_NEAR(p[0], -1, 1e-4f);
    EXPECT_NEAR(p[1], -1, 1e-4f);
    Project(far, p);
    EXPECT_NEAR(p[0], 1, 1e-4f);
    EXPECT_NEAR(p[1], 1, 1e-4f);

    GR_3D_SetProjectionOrtho(100, 50, 200, 100, 0);
    EXPECT_TRUE(g_Graphics.orthographic);
    EXPECT_TRUE(GR_Surface_IsCullingOff());
    EXPECT_EQ(g_Graphics.zNear, 1.0f);
    EXPECT_EQ(g_Graphics.zFar, 32000.0f);
    Project(corner, p);
    EXPECT_NEAR(p[0], -1, 1e-4f);
    EXPECT_NEAR(p[1], 1, 1e-4f);
    EXPECT_NEAR(p[2], 0.5f, 1e-3f); // z = 0 sits half-way between near and far

    // The camera form: looking down +z from the origin with a 90 degree field.
    GR_3D_SetProjectionExt(0, 0, 0, 0, 0, 1, 0, 1, 0, 90, 1, 1, 100);
    EXPECT_FALSE(GR_Surface_IsCullingOff());
    EXPECT_FALSE(g_Graphics.orthographic);
    EXPECT_EQ(g_Graphics.zFar, 100.0f);
    const float edge[3] = {10, 10, 10}, nearPoint[3] = {0, 0, 1};
    Project(edge, p);
    EXPECT_NEAR(p[0], 1, 1e-4f);
    EXPECT_NEAR(p[1], 1, 1e-4f);
    Project(nearPoint, p);
    EXPECT_NEAR(p[2], 0, 1e-5f);
}
