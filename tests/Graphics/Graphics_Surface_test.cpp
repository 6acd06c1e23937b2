// Surfaces on the recording device: the table, the target stack kept level
// with the device's, read-back and the BMP image.
#include "Graphics_Fixture.h"

#include "Buffer/Buffer_IBuffer.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_View.h"
#include "Platform/Platform_Bitmap.h"
#include "support/Support_Golden.h"

#include <cstring>
#include <memory>

namespace
{
// Runs the surface functions on the recording device with fresh global state for each test that
// uses this fixture. SetUp opens the device first, then resets the texture table and the graphics,
// application surface and room records. Binding a surface pushes onto two stacks, the surface
// code's and the device's, and the tests compare their depths after successes and failures.
// TearDown unwinds in dependency order: targets are unbound, then surfaces and textures are freed,
// and the device goes last.
class Surfaces : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        Open();
        GR_Texture_ClearTable();
        g_Graphics = GraphicsGlobals{};
        g_AppSurface = AppSurfaceState{};
        g_RoomDraw = RoomDrawState{};
        GR_Surface_InstallHooks();
    }
    void TearDown() override
    {
        GR_Surface_EmptyTargetStack();
        GR_Surface_FreeAll();
        GR_Texture_FreeAll();
        RecordedDevice::TearDown();
    }
};

TEST_F(Surfaces, IdsGoUpwardAndAreNotReusedWhileHeld)
{
    const int first = GR_Surface_Create(8, 8, -1);
    ASSERT_GE(first, 0);
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), first + 1);
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), first + 2);
    // Freeing the middle id leaves a gap that the next creation must not fill: it gets first + 3,
    // so an old id held by a script does not come to mean another surface.
    EXPECT_TRUE(GR_Surface_Free(first + 1, false));
    EXPECT_FALSE(GR_Surface_Exists(first + 1));
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), first + 3);
    EXPECT_EQ(GR_Surface_Count(), 3);
    // A texture the device cannot make leaves no record.
    host::Recording_Log().FailCall("CreateTexture");
    EXPECT_EQ(GR_Surface_Create(8, 8, -1), -1);
    EXPECT_EQ(GR_Surface_Count(), 3);
    // An id that was never handed out gives -1 from the getters.
    EXPECT_EQ(GR_Surface_GetWidth(1 << 30), -1);
    EXPECT_EQ(GR_Surface_GetTexture(1 << 30), -1);
}

TEST_F(Surfaces, TheApplicationSurfaceIsFreedOnlyByForce)
{
    int id = GR_Surface_Create(32, 16, -1);
    g_AppSurface.surfaceId = (uint32_t)id;
    // Resizing the application surface also updates the size kept in g_AppSurface, so the two
    // cannot disagree.
    ASSERT_TRUE(GR_Surface_Resize(id, 40, 20));
    EXPECT_EQ(GR_Surface_GetWidth(id), 40);
    EXPECT_EQ(g_AppSurface.portHeight, 20);
    // Without force the request is refused and the surface stays, which the forced call after it
    // relies on.
    EXPECT_FALSE(GR_Surface_Free(id, false));
    EXPECT_TRUE(GR_Surface_Free(id, true));
    GR_Surface_Create(4, 4, -1);
    GR_Surface_FreeAll();
    EXPECT_EQ(GR_Surface_Count(), 0);
    EXPECT_EQ(g_AppSurface.surfaceId, kNoSurface);
}

TEST_F(Surfaces, BindingTwiceKeepsOneFrameAndResettingRestoresTheView)
{
    GR_SetViewport(5, 6, 70, 80);
    GR_SetViewProjection(10.5f, 20.25f, 300.0f, 200.0f, 0.0f);
    int id = GR_Surface_Create(64, 32, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(id));
    // Binding the surface that is already on top succeeds but pushes nothing, so one reset is
    // enough to get back.
    EXPECT_TRUE(GR_Surface_SetTarget(id));
    EXPECT_EQ(GR_Surface_StackDepth(), 1);
    EXPECT_EQ(GR_Surface_IsCullingOff(), 1);
    // Binding replaces both the viewport and the view with the surface's own size; the earlier
    // ones are kept for the reset.
    EXPECT_EQ(g_Graphics.viewportWidth, 64);
    EXPECT_EQ(g_Graphics.viewWidth, 64.0f);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
    EXPECT_EQ(Surface_TargetDepth(), 0);
    EXPECT_EQ(GR_Surface_IsCullingOff(), 0);
    EXPECT_EQ(g_Graphics.viewportX, 5);
    EXPECT_EQ(g_Graphics.viewportHeight, 80);
    // The view comes back as the whole numbers the frame keeps.
    EXPECT_EQ(g_Graphics.viewX, 10.0f);
    EXPECT_EQ(g_Graphics.viewY, 20.0f);
    // With nothing bound, a reset reports false and has no level to take off.
    EXPECT_FALSE(GR_Surface_ResetTarget());
}

// The device holds 8 levels: the ninth binding fails and must leave both
// stacks as they were; a binding the device refuses likewise.
TEST_F(Surfaces, AFailedPushLeavesBothStacksLevel)
{
    int ids[9];
    for (int& id : ids)
        id = GR_Surface_Create(4, 4, -1);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(GR_Surface_SetTarget(ids[i])) << i;
    EXPECT_FALSE(GR_Surface_SetTarget(ids[8]));
    EXPECT_EQ(GR_Surface_StackDepth(), 8);
    EXPECT_EQ(Surface_TargetDepth(), 8);
    // Eight resets must succeed: a level left behind by the refused ninth binding would show up
    // here as a wrong count.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(GR_Surface_ResetTarget()) << i;
    EXPECT_EQ(GR_Surface_StackDepth(), 0);

    // The failure is used up by one call, so binding the same surface again afterwards succeeds
    // and proves that nothing was left half bound.
    host::Recording_Log().FailCall("SetRenderTarget");
    EXPECT_FALSE(GR_Surface_SetTarget(ids[0]));
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
    EXPECT_EQ(Surface_TargetDepth(), 0);
    EXPECT_TRUE(GR_Surface_SetTarget(ids[0]));
}

TEST_F(Surfaces, AnUnbalancedStackIsEmptiedAndFreeingABoundSurfaceUnbindsIt)
{
    GR_SetViewport(0, 0, 640, 480);
    int a = GR_Surface_Create(4, 4, -1), b = GR_Surface_Create(8, 8, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(a));
    ASSERT_TRUE(GR_Surface_SetTarget(b));
    // Two levels are open, so the viewport must return to the one set before the first binding,
    // not to the 4 x 4 of the surface underneath.
    GR_Surface_EmptyTargetStack();
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
    EXPECT_EQ(Surface_TargetDepth(), 0);
    EXPECT_EQ(g_Graphics.viewportWidth, 640);

    ASSERT_TRUE(GR_Surface_SetTarget(a));
    // The surface is the current target here. Freeing it takes its level off the stack first, and
    // its id can no longer be bound.
    EXPECT_TRUE(GR_Surface_Free(a, false));
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
    EXPECT_FALSE(GR_Surface_SetTarget(a));
}

TEST_F(Surfaces, PixelsDrawnIntoASurfaceReadBack)
{
    int id = GR_Surface_Create(6, 3, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(id));
    GR_Draw_Clear(0xFF0000FF); // opaque red, BGR
    ASSERT_TRUE(GR_Surface_ResetTarget());

    // The caller owns the bitmap, so it goes straight into a unique_ptr.
    std::unique_ptr<TBitmap> bitmap(GR_Surface_ToTBitmap(id, 0, 0, 6, 3));
    ASSERT_NE(bitmap, nullptr);
    uint8_t* line = nullptr;
    int stride = 0;
    // Row 2 is the last of 3, and byte 20 starts pixel 5, the last of 6, so the far corner is
    // checked.
    bitmap->GetScanLine(2, &line, &stride);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line[20], 0x00); // blue
    EXPECT_EQ(line[22], 0xFF); // red
    EXPECT_EQ(line[23], 0xFF); // alpha

    ASSERT_TRUE(g_BufferSurface.exists(id));
    int w = 0, h = 0;
    // The buffer code's route to the same pixels: it fills in the size and hands over a block that
    // the caller frees with MemoryManager::Free.
    unsigned char* pixels = g_BufferSurface.readPixels(id, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(pixels[2], 0xFF);
    MemoryManager::Free(pixels);
    EXPECT_EQ(GR_Surface_ToTBitmap(99, 0, 0, 6, 3), nullptr);
}

// A surface drawn into, then drawn on the back buffer plain and stretched.
TEST_F(GLFrame, ASurfaceDrawnIntoAndThenDrawnMatchesTheGoldenImage)
{
    // This test uses the GL fixture and not the one above, so it resets the shared records itself.
    g_AppSurface = AppSurfaceState{};
    g_RoomDraw = RoomDrawState{};
    DrawState = DrawStateRecord{};
    GR_Draw_Init();
    int id = GR_Surface_Create(32, 32, -1);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(id));
    GR_Draw_ClearAlpha(0x804000, 1); // dark blue
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Rectangle(4, 4, 15, 27, false);
    GR_Draw_SetColour(0x00FFFF);
    GR_Draw_Circle(23, 16, 6, false);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(g_Graphics.viewportWidth, kW);
    GR_Draw_ClearAlpha(0x206020, 1);
    // The three copies do not overlap: 32 x 32 at the left, 48 x 24 at the upper right, and 48 x
    // 16 below that from the scales 1.5 and 0.5.
    GR_Surface_Draw(id, 4, 4);
    GR_Surface_DrawStretched(id, 44, 8, 48, 24, 0xFFFFFF, 1);
    // The green tint keeps just the green channel: the red rectangle turns black, the yellow
    // circle turns green and the background keeps its 0x40 of green.
    GR_Surface_DrawExt(id, 44, 40, 1.5f, 0.5f, 0, 0x00FF00, 1);
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("surface_drawn", f.data(), kW, kH, &message)) << message;
    // The GL fixture is not the one that frees surfaces in its TearDown, so it is done here.
    GR_Surface_FreeAll();
}

TEST(SurfaceBmp, RowsArePaddedToFourBytesAndStoredBottomFirst)
{
    uint32_t pixels[5 * 2];
    for (int i = 0; i < 10; ++i)
        pixels[i] = 0xFF000000u | (uint32_t)(i < 5 ? 0x112233 : 0x445566);
    int size = 0;
    uint8_t* bmp = GR_MakeBMP(reinterpret_cast<const uint8_t*>(pixels), 5, 2, &size, 4);
    ASSERT_NE(bmp, nullptr);
    // Five pixels of 3 bytes make 15, padded to 16 a row; two rows and 54 bytes of headers give
    // 86.
    EXPECT_EQ(size, 54 + 16 * 2);
    EXPECT_EQ(std::memcmp(bmp, "BM", 2), 0);
    int32_t width, height, imageSize;
    // The fields at 18, 22 and 34 are not aligned for a 4-byte read, so they are copied out.
    std::memcpy(&width, bmp + 18, 4);
    std::memcpy(&height, bmp + 22, 4);
    std::memcpy(&imageSize, bmp + 34, 4);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(imageSize, 32);
    // 24 bits per pixel: the alpha of the source is dropped.
    EXPECT_EQ(bmp[28], 24);
    // The bottom source row comes first: blue, green, red of 0x445566.
    EXPECT_EQ(bmp[54], 0x66);
    EXPECT_EQ(bmp[56], 0x44);
    EXPECT_EQ(bmp[54 + 15], 0); // the pad byte
    // The second stored row begins 16 bytes on and is the top source row, starting with the blue
    // of 0x112233.
    EXPECT_EQ(bmp[54 + 16], 0x33);
    MemoryManager::Free(bmp);
    // Without pixels there is no image, and the size is set to 0 instead of keeping the 86 of the
    // call before.
    EXPECT_EQ(GR_MakeBMP(nullptr, 5, 2, &size, 4), nullptr);
    EXPECT_EQ(size, 0);
}
} // namespace
