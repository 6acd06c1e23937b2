// The GL backend, headless on the offscreen video driver: frames drawn
// through the device layer and read back.
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_View.h"
#include "Graphics_Fixture.h"
#include "Host/Device/GLDevice.h"
#include "Host/Window/Window.h"
#include "support/Support_Golden.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int kW = 96, kH = 64;

class GLDevice : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        if (!SDL_WasInit(SDL_INIT_VIDEO)) setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* driver = host::Video_Init() ? SDL_GetCurrentVideoDriver() : nullptr;
        if (driver == nullptr || std::strcmp(driver, "offscreen") != 0)
            GTEST_SKIP() << "no offscreen video driver";
        host::Device_SetBackend(host::DeviceBackend::GL);
        Open();
    }
    void TearDown() override
    {
        Close();
        RecordedDevice::TearDown();
        host::Device_SetTargetStorage(host::TargetStorage::BlueFirst);
    }
    // The window and the device on it, made anew.
    static void Open()
    {
        ASSERT_TRUE(host::GameWindow_Create(0, 0, kW, kH, host::kWindowFramed));
        g_Graphics = GraphicsGlobals{};
        g_GraphicsSettings = GraphicsSettings{};
        ASSERT_TRUE(GR_D3D_Init(host::GameWindow_Handle(), kW, kH, 0));
        ASSERT_NE(DeviceState.device, nullptr);
    }
    static void Close()
    {
        if (DeviceState.device) GR_D3D_Shutdown();
        host::GameWindow_Destroy();
    }
    // The back buffer, blue-green-red-alpha, rows top first.
    std::vector<uint8_t> Frame()
    {
        int w = kW, h = kH;
        uint8_t* p = Graphics::ReadScreenPixels(kW, kH, 0, 0, &w, &h);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        std::vector<uint8_t> out;
        if (p) out.assign(p, p + (size_t)kW * kH * 4);
        MemoryManager::Free(p);
        return out;
    }
    // How many pixels of a frame differ from the colour expected(x, y) gives
    // (0xAARRGGBB, as the frame's bytes read as one word).
    template <typename Expected> static int WrongPixels(const std::vector<uint8_t>& f, Expected expected)
    {
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
            {
                uint32_t got;
                std::memcpy(&got, &f[((size_t)y * kW + x) * 4], 4);
                if (got != expected(x, y)) ++wrong;
            }
        return wrong;
    }
    static void Quad(PlatformTexture* t, float x, float y, float w, float h, uint32_t argb)
    {
        BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, t, 24, 6));
        BatchVertex a{x, y, 0.5f, argb, 0, 0}, b{x + w, y, 0.5f, argb, 1, 0}, c{x, y + h, 0.5f, argb, 0, 1},
            d{x + w, y + h, 0.5f, argb, 1, 1};
        v[0] = a, v[1] = b, v[2] = c, v[3] = b, v[4] = d, v[5] = c;
    }
};
} // namespace

TEST_F(GLDevice, AClearedFrameHasTheColourInEveryPixel)
{
    Graphics::BeginFrame();
    Graphics::Clear(0xFF336699, 1.0f, 0, 7); // red 0x99, green 0x66, blue 0x33
    Graphics::EndFrame();
    std::vector<uint8_t> f = Frame();
    ASSERT_EQ(f.size(), (size_t)kW * kH * 4);
    int wrong = 0;
    for (size_t i = 0; i < f.size(); i += 4)
        if (f[i] != 0x33 || f[i + 1] != 0x66 || f[i + 2] != 0x99) ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(Graphics::Present());
}

// Drawn 1:1 at whole-pixel positions, every texel lands on its own pixel.
TEST_F(GLDevice, ATexturedQuadDrawnOneToOneIsPixelExact)
{
    std::vector<uint32_t> texels(16 * 8);
    for (int i = 0; i < 16 * 8; ++i)
        texels[(size_t)i] =
            0xFF000000u | (uint32_t)(i * 2) << 16 | (uint32_t)(255 - i) << 8 | (uint32_t)(i * 37 & 255);
    PlatformTexture* t = Graphics::CreateTexture(16, 8, 1, 0, 6);
    ASSERT_TRUE(Graphics::UploadTexture(t, 0, 16, 8, texels.data()));
    Graphics::BeginFrame();
    Graphics::Clear(0, 1.0f, 0, 7);
    Quad(t, 10, 20, 16, 8, 0xFFFFFFFFu);
    Graphics::EndFrame();
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    int wrong = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            uint32_t got;
            std::memcpy(&got, &f[((size_t)(20 + y) * kW + 10 + x) * 4], 4);
            if (got != texels[(size_t)y * 16 + x]) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    uint32_t outside;
    std::memcpy(&outside, &f[((size_t)19 * kW + 10) * 4], 4);
    EXPECT_EQ(outside & 0xFFFFFF, 0u);
    Graphics::FreeTexture(t);
}

TEST_F(GLDevice, ShapesMatchTheGoldenImage)
{
    Graphics::BeginFrame();
    Graphics::Clear(0xFF402010, 1.0f, 0, 7);
    // A triangle with a colour at each corner.
    BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, nullptr, 24, 3));
    v[0] = {4, 4, 0.5f, 0xFFFF0000u, 0, 0};
    v[1] = {44, 4, 0.5f, 0xFF00FF00u, 0, 0};
    v[2] = {4, 44, 0.5f, 0xFF0000FFu, 0, 0};
    // Half-transparent white over it, blended.
    Quad(nullptr, 20, 10, 30, 20, 0x80FFFFFFu);
    // Lines and points.
    struct P
    {
        float x, y, z;
        uint32_t c;
    };
    P* l = static_cast<P*>(Graphics::AllocVerts(2, nullptr, 16, 4));
    l[0] = {50.5f, 5.5f, 0, 0xFFFFFF00u};
    l[1] = {90.5f, 5.5f, 0, 0xFFFFFF00u};
    l[2] = {60.5f, 10.5f, 0, 0xFF00FFFFu};
    l[3] = {60.5f, 50.5f, 0, 0xFF00FFFFu};
    P* pt = static_cast<P*>(Graphics::AllocVerts(1, nullptr, 16, 2));
    pt[0] = {70.5f, 30.5f, 0, 0xFFFFFFFFu};
    pt[1] = {72.5f, 30.5f, 0, 0xFFFF00FFu};
    // Alpha test drops the faint quad.
    GR_SetAlphaTestRef(100);
    GR_SetAlphaTest(true);
    Quad(nullptr, 66, 40, 20, 20, 0x40FFFFFFu);
    Quad(nullptr, 70, 44, 8, 8, 0xC000FF00u);
    GraphicsFlush();
    GR_SetAlphaTest(false);
    // Additive blending.
    GR_SetBlendModeExt(5, 2);
    Quad(nullptr, 10, 48, 40, 10, 0xFF2020A0u);
    GR_SetBlendModeExt(5, 6);
    Graphics::EndFrame();
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("gl_shapes", f.data(), kW, kH, &message)) << message;
}

TEST_F(GLDevice, LightingAndFogMatchTheGoldenImage)
{
    Graphics::BeginFrame();
    Graphics::Clear(0xFF000000, 1.0f, 0, 7);
    struct V
    {
        float x, y, z, nx, ny, nz;
        uint32_t c;
        float u, v;
    };
    GR_3D_SetLighting(true);
    Graphics::SetAmbientLight(0x202020);
    Graphics::SetDirectionalLight(0, 0, 0, 1, 0xFFFFFF);
    Graphics::EnableLight(0, true);
    V* q = static_cast<V*>(Graphics::AllocVerts(5, nullptr, 36, 4));
    // Normals turning away from the light: bright to dark across the quad.
    q[0] = {4, 4, 0.5f, 0, 0, -1, 0xFFFF8000u, 0, 0};
    q[1] = {44, 4, 0.5f, 1, 0, 0, 0xFFFF8000u, 0, 0};
    q[2] = {4, 30, 0.5f, 0, 0, -1, 0xFFFF8000u, 0, 0};
    q[3] = {44, 30, 0.5f, 1, 0, 0, 0xFFFF8000u, 0, 0};
    GraphicsFlush();
    GR_3D_SetLighting(false);
    // Linear fog over depth (orthographic: device depth).
    GR_3D_SetFog(true, 0x0000FF, 0, 32000);
    BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(5, nullptr, 24, 4));
    v[0] = {50, 4, 0.0f, 0xFFFFFFFFu, 0, 0};
    v[1] = {90, 4, 0.0f, 0xFFFFFFFFu, 0, 0};
    v[2] = {50, 40, 16000.0f, 0xFFFFFFFFu, 0, 0};
    v[3] = {90, 40, 16000.0f, 0xFFFFFFFFu, 0, 0};
    GraphicsFlush();
    GR_3D_SetFog(false, 0, 0, 1);
    Graphics::EndFrame();
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("gl_light_fog", f.data(), kW, kH, &message)) << message;
}

TEST_F(GLDevice, RenderTargetsDrawAndResolve)
{
    PlatformTexture* rt = Graphics::CreateTexture(32, 32, 1, 1, 6);
    ASSERT_NE(rt, nullptr);
    Graphics::BeginFrame();
    Graphics::Clear(0, 1.0f, 0, 7);
    ASSERT_TRUE(Surface_PushTarget());
    ASSERT_TRUE(Graphics::SetRenderTargetTexture(0, rt));
    Graphics::Clear(0xFF00FF00, 1.0f, 0, 7); // green with red low: 0x0000FF00 is green either way
    ASSERT_TRUE(Surface_PopTarget());
    uint8_t* px = Graphics::ReadTexturePixels(rt, 0, 0, 4, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[0], 0);
    MemoryManager::Free(px);
    Quad(rt, 0, 0, 32, 32, 0xFFFFFFFFu);
    Graphics::EndFrame();
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[((size_t)5 * kW + 5) * 4 + 1], 255);
    EXPECT_EQ(f[((size_t)40 * kW + 40) * 4 + 1], 0);
    Graphics::FreeTexture(rt);
}

// The work handed to the driver (at each change of target, upload, read-back
// and Present) is held only until later work is seen done: over frames that
// do all of those, a few are held at a time, and once the driver has
// finished everything only the newest is. Every frame shows what it drew.
TEST_F(GLDevice, WorkHandedOverIsHeldOnlyUntilLaterWorkIsDone)
{
    auto* device = static_cast<host::gl::GLDevice*>(DeviceState.device);
    PlatformTexture* rt = Graphics::CreateTexture(32, 32, 1, 1, 6);
    PlatformTexture* t = Graphics::CreateTexture(2, 2, 1, 0, 6);
    ASSERT_NE(rt, nullptr);
    ASSERT_NE(t, nullptr);
    size_t most = 0;
    constexpr int kFrames = 60;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        const uint32_t green = (uint32_t)(frame * 4 + 8);
        const std::vector<uint32_t> texels(4, 0xFF000000u | green << 8);
        ASSERT_TRUE(Graphics::UploadTexture(t, 0, 2, 2, texels.data()));
        Graphics::BeginFrame();
        Graphics::Clear(0, 1.0f, 0, 7);
        ASSERT_TRUE(Surface_PushTarget());
        ASSERT_TRUE(Graphics::SetRenderTargetTexture(0, rt));
        Graphics::Clear(0xFF0000FF, 1.0f, 0, 7);
        Quad(t, 0, 0, 16, 32, 0xFFFFFFFFu);
        GraphicsFlush();
        ASSERT_TRUE(Surface_PopTarget());
        Quad(rt, 0, 0, 32, 32, 0xFFFFFFFFu);
        Graphics::EndFrame();
        const std::vector<uint8_t> f = Frame();
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f[((size_t)5 * kW + 5) * 4 + 1], green) << frame;
        EXPECT_EQ(f[((size_t)5 * kW + 20) * 4 + 1], 0) << frame;
        ASSERT_TRUE(Graphics::Present());
        most = std::max(most, device->HandOversHeld());
    }
    // Each frame hands over several pieces of work; the read-back waits for
    // them, so only those made since are still held.
    EXPECT_LE(most, 12u);
    glFinish();
    device->HandOver();
    EXPECT_EQ(device->HandOversHeld(), 1u);
    Graphics::FreeTexture(t);
    Graphics::FreeTexture(rt);
}

// What a draw that tests depth and stencil wrote is there for the next test,
// after untested draws (which leave the buffer as it is) and a frame between. A quad writes stencil 1 and
// depth 0.25 on the left half; an untested quad covers everything; in the
// next frame white passes the stencil test (equal to 1) on the left half
// only, and red at depth 0.75 passes the depth test on the right half only.
TEST_F(GLDevice, DepthAndStencilKeepWhatTestedDrawsWroteThroughUntestedOnes)
{
    host::Device* d = DeviceState.device;
    const auto quad = [](float x, float w, float z, uint32_t argb)
    {
        BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, nullptr, 24, 6));
        BatchVertex a{x, 0, z, argb, 0, 0}, b{x + w, 0, z, argb, 1, 0}, c{x, kH, z, argb, 0, 1},
            e{x + w, kH, z, argb, 1, 1};
        v[0] = a, v[1] = b, v[2] = c, v[3] = b, v[4] = e, v[5] = c;
        GraphicsFlush();
    };
    const auto states = [d](std::initializer_list<std::pair<uint32_t, uint32_t>> list)
    {
        for (const auto& [state, value] : list)
            ASSERT_EQ(d->SetRenderState(state, value), host::D3D_OK);
    };
    Graphics::BeginFrame();
    Graphics::Clear(0, 1.0f, 0, 7);
    GraphicsFlush();
    states({{host::RS_ZENABLE, 1},
            {host::RS_ZWRITEENABLE, 1},
            {host::RS_ZFUNC, 8},
            {host::RS_STENCILENABLE, 1},
            {host::RS_STENCILFUNC, 8},
            {host::RS_STENCILPASS, 3},
            {host::RS_STENCILREF, 1}});
    quad(0, kW / 2, 0.25f, 0xFF808080u);
    states({{host::RS_ZENABLE, 0}, {host::RS_STENCILENABLE, 0}});
    quad(0, kW, 0.5f, 0xFF00FF00u);
    Graphics::EndFrame();
    ASSERT_TRUE(Graphics::Present());
    Graphics::BeginFrame();
    quad(0, kW, 0.5f, 0xFF0000FFu);
    states({{host::RS_STENCILENABLE, 1}, {host::RS_STENCILFUNC, 3}, {host::RS_STENCILPASS, 1}});
    quad(0, kW, 0.5f, 0xFFFFFFFFu);
    states({{host::RS_STENCILENABLE, 0}, {host::RS_ZENABLE, 1}, {host::RS_ZFUNC, 4}, {host::RS_ZWRITEENABLE, 0}});
    quad(0, kW, 0.75f, 0xFFFF0000u);
    states({{host::RS_ZENABLE, 0}, {host::RS_ZWRITEENABLE, 1}, {host::RS_STENCILREF, 0}});
    Graphics::EndFrame();
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(WrongPixels(f, [](int x, int) { return x < kW / 2 ? 0xFFFFFFFFu : 0xFFFF0000u; }), 0);
    ASSERT_TRUE(Graphics::Present());
}

// A long frame reaches the driver in pieces, through several locks of one
// buffer (the texture changes every 1000 quads) and in several hand-overs of
// the work queued so far (over 100,000 vertices). The 2 x 2 quads step by one
// pixel, each covering parts of earlier ones, the first row and column lie
// half outside, and three passes cover the picture: every pixel must show
// the last quad drawn over it.
TEST_F(GLDevice, LongBatchesDrawEveryQuadInOrder)
{
    const std::vector<uint32_t> white(4, 0xFFFFFFFFu);
    PlatformTexture* t = Graphics::CreateTexture(2, 2, 1, 0, 6);
    ASSERT_TRUE(Graphics::UploadTexture(t, 0, 2, 2, white.data()));
    constexpr int kPasses = 3;
    auto colourIn = [](int pass, int x, int y)
    {
        return 0xFF000000u | (uint32_t)(x * 2 + 2) << 16 | (uint32_t)(y * 3 + 3) << 8 |
               (uint32_t)((x * y + pass * 85) & 255);
    };
    auto colour = [&](int x, int y) { return colourIn(kPasses - 1, x, y); };
    Graphics::BeginFrame();
    Graphics::Clear(0, 1.0f, 0, 7);
    int n = 0;
    for (int pass = 0; pass < kPasses; ++pass)
        for (int y = -1; y < kH; ++y)
            for (int x = -1; x < kW; ++x, ++n)
                Quad(n / 1000 % 2 ? t : nullptr, (float)x, (float)y, 2, 2, colourIn(pass, x, y));
    Graphics::EndFrame();
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(WrongPixels(f, colour), 0);
    Graphics::FreeTexture(t);
}

// Quads drawn through the shared index buffer give the frame their triangle
// list gives, byte for byte, split across either diagonal: a checker texture
// scaled and turned at half pixels (sample points on texel edges), corner
// colours (interpolation), and one request larger than a draw's index range.
TEST_F(GLDevice, QuadsDrawTheFrameOfTheirTriangleList)
{
    std::vector<uint32_t> checker(8 * 8);
    for (int i = 0; i < 64; ++i)
        checker[(size_t)i] = (i / 8 + i % 8) % 2 ? 0xFFE0A040u : 0x80206090u;
    PlatformTexture* t = Graphics::CreateTexture(8, 8, 1, 0, 6);
    ASSERT_TRUE(Graphics::UploadTexture(t, 0, 8, 8, checker.data()));
    constexpr int kMany = 17000; // more quads than one indexed draw takes
    auto corners = [](int i, BatchVertex q[4])
    {
        const float cx = (float)(i * 7 % kW) + (i % 2 ? 0.5f : 0.0f), cy = (float)(i * 5 % kH) + 0.5f;
        const float a = (float)(i % 8) * 0.3926991f, r = 3.0f + (float)(i % 5) * 2.5f;
        const uint32_t tint[4] = {0xFFFFFFFFu, 0xC0FF8040u, 0xFF40C0FFu, 0x80FFFFFFu};
        const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k)
        {
            const float ang = a + (float)k * 1.5707964f;
            q[k] = {cx + r * std::cos(ang),
                    cy + r * std::sin(ang),
                    0.5f,
                    tint[(k + i) % 4],
                    u[k] * 1.5f,
                    v[k] * 1.5f};
        }
    };
    static const int kOrder[2][6] = {{0, 1, 2, 2, 3, 0}, {0, 1, 3, 1, 2, 3}};
    for (uint32_t diagonal : {host::QUAD_DIAGONAL_02, host::QUAD_DIAGONAL_13})
    {
        std::vector<uint8_t> frames[2];
        for (int quads = 0; quads < 2; ++quads)
        {
            Graphics::BeginFrame();
            Graphics::Clear(0xFF000000u, 1.0f, 0, 7);
            GR_Texture_SetRepeat(true);
            for (int i = 0; i < 200; ++i)
            {
                BatchVertex q[4];
                corners(i, q);
                if (quads)
                    std::copy(q, q + 4,
                              static_cast<BatchVertex*>(Graphics::AllocQuads((int)diagonal, t, 24, 1)));
                else
                {
                    BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, t, 24, 6));
                    for (int k = 0; k < 6; ++k)
                        v[k] = q[kOrder[diagonal][k]];
                }
            }
            BatchVertex* v =
                static_cast<BatchVertex*>(quads ? Graphics::AllocQuads((int)diagonal, nullptr, 24, kMany)
                                                : Graphics::AllocVerts(4, nullptr, 24, kMany * 6));
            for (int i = 0; i < kMany; ++i)
            {
                BatchVertex q[4];
                corners(i, q);
                for (BatchVertex& c : q)
                    c.colour = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
                if (quads)
                    std::copy(q, q + 4, v + (size_t)i * 4);
                else
                    for (int k = 0; k < 6; ++k)
                        v[(size_t)i * 6 + k] = q[kOrder[diagonal][k]];
            }
            Graphics::EndFrame();
            frames[quads] = Frame();
            ASSERT_FALSE(frames[quads].empty());
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "diagonal " << diagonal;
    }
    GR_Texture_SetRepeat(false);
    Graphics::FreeTexture(t);
}

// Culling keeps the platform's sense of clockwise on the screen (y down).
TEST_F(GLDevice, CullingRemovesTheFacesOfTheChosenWinding)
{
    for (int culling : {0, 1, 2})
    {
        Graphics::BeginFrame();
        Graphics::Clear(0, 1.0f, 0, 7);
        g_RenderStateManager.SetRenderState(8, (uint32_t)culling);
        BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, nullptr, 24, 3));
        v[0] = {10, 10, 0.5f, 0xFFFFFFFFu, 0, 0}; // right, then down-left: clockwise on the screen
        v[1] = {30, 10, 0.5f, 0xFFFFFFFFu, 0, 0};
        v[2] = {10, 30, 0.5f, 0xFFFFFFFFu, 0, 0};
        GraphicsFlush();
        g_RenderStateManager.SetRenderState(8, 0);
        Graphics::EndFrame();
        std::vector<uint8_t> f = Frame();
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f[((size_t)12 * kW + 12) * 4], culling == 1 ? 0 : 255) << culling;
    }
}

// The application surface reaches the back buffer texel for texel, whether
// the device copies it (drawn one to one at a whole pixel: no draw call) or
// draws it (stretched: every pixel shows the texel under its centre); asked
// to clear the back buffer to the window colour first, the pixels it leaves
// show that colour, and a copy over all of the back buffer shows only texels.
TEST_F(GLDevice, TheApplicationSurfaceLandsTexelForTexelCopiedOrDrawn)
{
    Window_SetColour(0x2040A0);
    Graphics::BeginFrame();
    GR_SetViewport(0, 0, kW, kH);
    GR_Draw_Clear(Window_GetColour());
    Graphics::EndFrame();
    uint32_t windowColour = 0;
    {
        std::vector<uint8_t> f = Frame();
        ASSERT_FALSE(f.empty());
        std::memcpy(&windowColour, f.data(), 4);
    }
    // A 32 x 16 pattern at the surface's top left; the rest of the surface is cleared to 0.
    constexpr int pw = 32, ph = 16;
    std::vector<uint32_t> texels((size_t)pw * ph);
    for (int i = 0; i < pw * ph; ++i)
        texels[(size_t)i] = 0xFF000000u | (uint32_t)(i * 7 & 255) << 16 | (uint32_t)(i / pw * 9) << 8 |
                            (uint32_t)(i % pw * 5);
    PlatformTexture* pattern = Graphics::CreateTexture(pw, ph, 1, 0, 6);
    ASSERT_TRUE(Graphics::UploadTexture(pattern, 0, pw, ph, texels.data()));
    const struct
    {
        int x, y, scale, sw, sh;
        bool clear, copied;
    } cases[] = {{0, 0, 1, pw, ph, false, true},  {9, 5, 1, pw, ph, false, true},
                 {3, 2, 2, pw, ph, false, false}, {9, 5, 1, pw, ph, true, true},
                 {3, 2, 2, pw, ph, true, false},  {0, 0, 1, kW, kH, true, true}};
    for (const auto& c : cases)
    {
        const int sw = c.sw, sh = c.sh;
        const int id = GR_Surface_Create(sw, sh, -1);
        ASSERT_GE(id, 0);
        Graphics::BeginFrame();
        GR_SetViewport(0, 0, kW, kH);
        GR_SetViewProjection(0.0f, 0.0f, (float)kW, (float)kH, 0.0f);
        Graphics::Clear(0, 1.0f, 0, 7);
        ASSERT_TRUE(GR_Surface_SetTarget(id));
        Graphics::Clear(0, 1.0f, 0, 7);
        Quad(pattern, 0, 0, pw, ph, 0xFFFFFFFFu);
        ASSERT_TRUE(GR_Surface_ResetTarget());
        const int calls = g_Batch.drawCalls;
        GR_DrawAppSurfaceToWindow(id, (float)c.x, (float)c.y, (float)(sw * c.scale), (float)(sh * c.scale),
                                  false, false, true, c.clear);
        EXPECT_EQ(g_Batch.drawCalls == calls, c.copied) << c.x << "," << c.y << " x" << c.scale;
        Graphics::EndFrame();
        std::vector<uint8_t> f = Frame();
        ASSERT_FALSE(f.empty());
        auto expected = [&](int x, int y)
        {
            const int tx = (x - c.x) / c.scale, ty = (y - c.y) / c.scale;
            if (x < c.x || y < c.y || tx >= sw || ty >= sh) return c.clear ? windowColour : 0u;
            return tx < pw && ty < ph ? texels[(size_t)ty * pw + tx] : 0u;
        };
        EXPECT_EQ(WrongPixels(f, expected), 0)
            << c.x << "," << c.y << " x" << c.scale << " " << sw << "x" << sh << (c.clear ? " cleared" : "");
        GR_Surface_Free(id, true);
    }
    Graphics::FreeTexture(pattern);
    Window_SetColour(0);
}

// Depth clears reach the depth buffer in the order asked, the clear of all of
// it waiting for the first draw that tests depth: a frame cleared to depth 0,
// then to depth 1 in part (a rectangle, or the whole of a smaller viewport as
// each view of a split screen clears), shows a depth-tested quad only there; a
// later clear of all of it to 0 hides the quad again, and a quad that tests no
// depth is not cut to the rectangle cleared last. Before each case the target
// goes through frames of whole-pixel quads that test no depth.
TEST_F(GLDevice, DepthClearsApplyInOrderBeforeADepthTestedDraw)
{
    host::Device* d = DeviceState.device;
    const host::Rect all{0, 0, kW, kH}, none{0, 0, 0, 0};
    const struct
    {
        const char* name;
        host::Rect port;
        bool rectangle;  // a rectangle in the port, or all of the port
        bool clearAgain; // all of the buffer to 0 after the part
        bool tested;
        host::Rect white; // where the quad shows
    } cases[] = {
        {"rectangle", all, true, false, true, {10, 12, 30, 40}},
        {"rectangle, then all", all, true, true, true, none},
        {"view port", {40, 8, 80, 48}, false, false, true, {40, 8, 80, 48}},
        {"rectangle in a view port", {20, 20, 60, 60}, true, false, true, {20, 20, 30, 40}},
        {"rectangle, then an untested quad", all, true, false, false, all},
    };
    for (const auto& c : cases)
    {
        for (int frame = 0; frame < 40; ++frame)
        {
            Graphics::BeginFrame();
            Graphics::Clear(0, 1.0f, 0, 7);
            Quad(nullptr, 0, 0, 8, 8, 0xFF808080u);
            Graphics::EndFrame();
            ASSERT_TRUE(Graphics::Present());
        }
        Graphics::BeginFrame();
        GraphicsFlush();
        ASSERT_EQ(
            d->Clear(0, nullptr, host::CLEAR_TARGET | host::CLEAR_ZBUFFER | host::CLEAR_STENCIL, 0, 0.0f, 0),
            host::D3D_OK);
        const host::Viewport port{(uint32_t)c.port.left,
                                  (uint32_t)c.port.top,
                                  (uint32_t)(c.port.right - c.port.left),
                                  (uint32_t)(c.port.bottom - c.port.top),
                                  0.0f,
                                  1.0f},
            whole{0, 0, kW, kH, 0.0f, 1.0f};
        const bool ported = port.Width != (uint32_t)kW || port.Height != (uint32_t)kH;
        if (ported)
        {
            ASSERT_EQ(d->SetViewport(&port), host::D3D_OK);
        }
        const host::Rect r{10, 12, 30, 40};
        ASSERT_EQ(d->Clear(c.rectangle ? 1 : 0, c.rectangle ? &r : nullptr, host::CLEAR_ZBUFFER, 0, 1.0f, 0),
                  host::D3D_OK);
        if (ported)
        {
            ASSERT_EQ(d->SetViewport(&whole), host::D3D_OK);
        }
        if (c.clearAgain)
        {
            ASSERT_EQ(d->Clear(0, nullptr, host::CLEAR_ZBUFFER, 0, 0.0f, 0), host::D3D_OK);
        }
        if (c.tested) g_RenderStateManager.SetRenderState(1, 1); // depth test, passing at less or equal
        Quad(nullptr, 0, 0, kW, kH, 0xFFFFFFFFu);
        GraphicsFlush();
        g_RenderStateManager.SetRenderState(1, 0);
        Graphics::EndFrame();
        std::vector<uint8_t> f = Frame();
        ASSERT_FALSE(f.empty());
        auto expected = [&](int x, int y)
        {
            const host::Rect& w = c.white;
            const bool inside = x >= w.left && x < w.right && y >= w.top && y < w.bottom;
            return inside ? 0xFFFFFFFFu : 0u;
        };
        EXPECT_EQ(WrongPixels(f, expected), 0) << c.name;
        ASSERT_TRUE(Graphics::Present());
    }
}

TEST_F(GLDevice, TexturesMadeWithTheirImageHoldItWhereverItIsRead)
{
    EXPECT_EQ(ImageTextureFaults(DeviceState.device), std::vector<std::string>{});
}

// Making or uploading a texture between two draws leaves the stage-0 texture
// the caller set: the second draw of the same stream, with no new
// SetTexture, still samples it. Each route binds GL textures its own way.
TEST_F(GLDevice, MakingOrUploadingATextureKeepsTheBoundStageTexture)
{
    host::Device* d = DeviceState.device;
    constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
    std::vector<uint32_t> red(8 * 8, kRed), green(8 * 8, kGreen);
    PlatformTexture* a = Graphics::CreateTexture(8, 8, 1, 0, 6);
    ASSERT_TRUE(Graphics::UploadTexture(a, 0, 8, 8, red.data()));
    enum Route
    {
        ManagedWithImage,
        DefaultWithImage,
        DynamicLocked,
        BlockFormat,
        Updated,
        RenderTarget,
    };
    for (Route route : {ManagedWithImage, DefaultWithImage, DynamicLocked, BlockFormat, Updated, RenderTarget})
    {
        Graphics::BeginFrame();
        Graphics::Clear(0, 1.0f, 0, 7);
        Quad(a, 8, 8, 8, 8, 0xFFFFFFFFu);
        GraphicsFlush(); // drawn: stage 0 holds a, the stream the quad
        host::Texture* b = nullptr;
        host::Surface* s = nullptr;
        switch (route)
        {
            case ManagedWithImage:
            case DefaultWithImage:
                ASSERT_EQ(d->CreateTextureWithImage(8, 8, 1, 0, host::FMT_A8R8G8B8,
                                                    route == ManagedWithImage ? host::POOL_MANAGED
                                                                              : host::POOL_DEFAULT,
                                                    green.data(), 8, 8, 32, &b),
                          host::D3D_OK);
                break;
            case DynamicLocked:
            case BlockFormat:
            {
                const bool block = route == BlockFormat;
                ASSERT_EQ(d->CreateTexture(8, 8, 1, block ? 0u : host::USAGE_DYNAMIC,
                                           block ? host::FMT_DXT1 : host::FMT_A8R8G8B8, host::POOL_MANAGED, &b,
                                           nullptr),
                          host::D3D_OK);
                host::LockedRect l{};
                ASSERT_EQ(b->LockRect(0, &l, nullptr, 0), host::D3D_OK);
                if (!block)
                    for (int y = 0; y < 8; ++y)
                        std::memcpy(static_cast<uint8_t*>(l.pBits) + y * l.Pitch, green.data(), 32);
                ASSERT_EQ(b->UnlockRect(0), host::D3D_OK);
                break;
            }
            case Updated:
            {
                host::Texture* staging = nullptr;
                ASSERT_EQ(d->CreateTextureWithImage(8, 8, 1, 0, host::FMT_A8R8G8B8, host::POOL_SYSTEMMEM,
                                                    green.data(), 8, 8, 32, &staging),
                          host::D3D_OK);
                ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, host::FMT_A8R8G8B8, host::POOL_DEFAULT, &b, nullptr),
                          host::D3D_OK);
                ASSERT_EQ(d->UpdateTexture(staging, b), host::D3D_OK);
                staging->Release();
                break;
            }
            case RenderTarget:
            {
                // Made and cleared green, then the back buffer is the target again.
                host::Surface* back = nullptr;
                ASSERT_EQ(d->GetBackBuffer(0, 0, 0, &back), host::D3D_OK);
                ASSERT_EQ(d->CreateRenderTarget(8, 8, host::FMT_A8R8G8B8, 0, 0, 1, &s, nullptr), host::D3D_OK);
                ASSERT_EQ(d->SetRenderTarget(0, s), host::D3D_OK);
                ASSERT_EQ(d->Clear(0, nullptr, host::CLEAR_TARGET, kGreen, 1.0f, 0), host::D3D_OK);
                ASSERT_EQ(d->SetRenderTarget(0, back), host::D3D_OK);
                back->Release();
                break;
            }
        }
        ASSERT_EQ(d->DrawPrimitive(host::PT_TRIANGLELIST, 0, 2), host::D3D_OK);
        Graphics::EndFrame();
        std::vector<uint8_t> f = Frame();
        ASSERT_FALSE(f.empty());
        uint32_t got;
        std::memcpy(&got, &f[((size_t)12 * kW + 12) * 4], 4);
        EXPECT_EQ(got, kRed) << route;
        if (b) b->Release();
        if (s) s->Release();
    }
    Graphics::FreeTexture(a);
}

// A released texture of a glyph page's kind (managed, 256 KB and more) is
// kept, GL storage and memory alike, and serves the next one of its size and
// format at once. Whichever way a texture comes, it starts as a new one does:
// its memory cleared, no texel of the earlier one on screen, and what is
// written into it and uploaded is what is drawn.
TEST_F(GLDevice, ATextureMadeFromAKeptOneStartsAsANewOneDoes)
{
    constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBackground = 0xFF800000u;
    auto draw = [&](PlatformTexture* t, int size)
    {
        Graphics::BeginFrame();
        Graphics::Clear(0xFF000080u, 1.0f, 0, 7); // red 0x80: kBackground
        Quad(t, 0, 0, (float)size, (float)size, 0xFFFFFFFFu);
        Graphics::EndFrame();
        std::vector<uint8_t> f = Frame();
        EXPECT_TRUE(Graphics::Present());
        return f;
    };
    // The one kept: red all over, drawn, then released.
    PlatformTexture* red = Graphics::CreateTexture(512, 512, 1, 0, 6);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(red->pixels, nullptr);
    uint8_t* kept = red->pixels;
    std::vector<uint32_t> redTexels(512 * 512, kRed);
    ASSERT_TRUE(Graphics::UploadTexture(red, 0, 512, 512, redTexels.data()));
    draw(red, 512);
    Graphics::FreeTexture(red);

    // A texture drawn last stays set on its stage, so it is released when
    // the next texture is drawn: the red one with the first case's, which
    // is made new, and the next one takes it in the same frame.
    struct Case
    {
        const char* name;
        int size, framesBefore;
        bool fromKept;
    } cases[] = {
        {"the kept one still set: a new one", 512, 1, false},
        {"released just now: the kept one", 512, 0, true},
        {"another size: a new one", 1024, 0, false},
    };
    std::vector<uint8_t> first;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.framesBefore; ++i)
        {
            Graphics::BeginFrame();
            Graphics::EndFrame();
            ASSERT_TRUE(Graphics::Present());
        }
        PlatformTexture* t = Graphics::CreateTexture(c.size, c.size, 1, 0, 6);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->pixels, nullptr);
        EXPECT_EQ(t->pixels == kept, c.fromKept);
        const uint32_t* words = reinterpret_cast<const uint32_t*>(t->pixels);
        EXPECT_EQ(std::count(words, words + (size_t)c.size * c.size, 0u), (long)c.size * c.size);
        // Drawn before anything is written into it: nothing of the red one.
        std::vector<uint8_t> untouched = draw(t, c.size);
        ASSERT_FALSE(untouched.empty());
        EXPECT_EQ(WrongPixels(untouched, [](int, int) { return kBackground; }), 0);
        // A glyph's way in: written into the memory level, that region uploaded.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                std::memcpy(t->pixels + ((size_t)y * c.size + x) * 4, &kGreen, 4);
        ASSERT_TRUE(Graphics::UploadTextureRegion(t, 0, 0, 8, 8));
        std::vector<uint8_t> f = draw(t, c.size);
        ASSERT_FALSE(f.empty());
        uint32_t corner, beside;
        std::memcpy(&corner, &f[((size_t)4 * kW + 4) * 4], 4);
        std::memcpy(&beside, &f[((size_t)20 * kW + 20) * 4], 4);
        EXPECT_EQ(corner, kGreen);
        EXPECT_EQ(beside, kBackground);
        if (first.empty())
            first = f;
        else
            EXPECT_EQ(f, first); // the same frame however the texture came
        Graphics::FreeTexture(t);
    }
}

// A managed texture's unlock uploads only what its locks since the last one
// covered: after each write, every texel drawn 1:1 is the texture's memory,
// whichever way it was written (a glyph's region, two locks before one
// unlock, a rectangle reaching past the edge, the whole level).
TEST_F(GLDevice, WritesThroughLocksReachTheDrawnTextureExactly)
{
    constexpr int kTw = 64, kTh = 32, kX = 16, kY = 16;
    std::vector<uint32_t> memory(kTw * kTh);
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] =
            0xFF000000u | (uint32_t)(i * 7 & 255) << 16 | (uint32_t)(i * 13 & 255) << 8 | (uint32_t)(i & 255);
    PlatformTexture* t = Graphics::CreateTexture(kTw, kTh, 1, 0, 6);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->pixels, nullptr);
    ASSERT_TRUE(Graphics::UploadTexture(t, 0, kTw, kTh, memory.data()));
    enum Route
    {
        GlyphRegion, // written into the pixel copy, that region uploaded
        TwoLocks,    // two rectangles locked and written, then one unlock
        LockWhole,
    };
    struct Case
    {
        const char* name;
        Route route;
        host::Rect a, b;
        uint32_t colour;
    } cases[] = {
        {"a cell inside", GlyphRegion, {5, 3, 12, 9}, {}, 0xFF10E020u},
        {"a cell past the right and bottom edges", GlyphRegion, {58, 28, 72, 40}, {}, 0xFF2040F0u},
        {"two corners, one unlock", TwoLocks, {0, 0, 4, 4}, {57, 26, 64, 32}, 0xFFF0F000u},
        {"a rectangle from before the left edge", TwoLocks, {-6, 10, 3, 14}, {20, 0, 22, 32}, 0xFF804020u},
        {"the whole level", LockWhole, {0, 0, kTw, kTh}, {}, 0xFF0000FFu},
    };
    const auto fill = [&](const host::Rect& r, uint32_t colour)
    {
        for (int y = std::max(r.top, 0); y < std::min<int>(r.bottom, kTh); ++y)
            for (int x = std::max(r.left, 0); x < std::min<int>(r.right, kTw); ++x)
                memory[(size_t)y * kTw + x] = colour ^ (uint32_t)(x * 3 + y);
    };
    const auto lockAndWrite = [&](const host::Rect* r)
    {
        host::LockedRect l{};
        ASSERT_EQ(t->texture->LockRect(0, &l, r, 0), host::D3D_OK);
        const host::Rect c{r ? std::max(r->left, 0) : 0, r ? std::max(r->top, 0) : 0,
                           r ? std::min<int>(r->right, kTw) : kTw, r ? std::min<int>(r->bottom, kTh) : kTh};
        for (int y = c.top; y < c.bottom; ++y)
            std::memcpy(static_cast<uint8_t*>(l.pBits) + (size_t)(y - c.top) * l.Pitch,
                        &memory[(size_t)y * kTw + c.left], (size_t)(c.right - c.left) * 4);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fill(c.a, c.colour);
        if (c.route == GlyphRegion)
        {
            std::memcpy(t->pixels, memory.data(), memory.size() * 4);
            ASSERT_TRUE(Graphics::UploadTextureRegion(t, c.a.left, c.a.top, c.a.right - c.a.left,
                                                      c.a.bottom - c.a.top));
        }
        else if (c.route == TwoLocks)
        {
            fill(c.b, ~c.colour | 0xFF000000u);
            lockAndWrite(&c.a);
            lockAndWrite(&c.b);
            ASSERT_EQ(t->texture->UnlockRect(0), host::D3D_OK);
        }
        else
        {
            lockAndWrite(nullptr);
            ASSERT_EQ(t->texture->UnlockRect(0), host::D3D_OK);
        }
        Graphics::BeginFrame();
        Graphics::Clear(0, 1.0f, 0, 7);
        Quad(t, kX, kY, kTw, kTh, 0xFFFFFFFFu);
        Graphics::EndFrame();
        std::vector<uint8_t> f = Frame();
        ASSERT_FALSE(f.empty());
        EXPECT_TRUE(Graphics::Present());
        int wrong = 0;
        for (int y = 0; y < kTh; ++y)
            for (int x = 0; x < kTw; ++x)
            {
                uint32_t got;
                std::memcpy(&got, &f[((size_t)(kY + y) * kW + kX + x) * 4], 4);
                wrong += got != memory[(size_t)y * kTw + x];
            }
        EXPECT_EQ(wrong, 0);
    }
    Graphics::FreeTexture(t);
}

// A render target's texture, the colour target drawn into and its depth
// buffer are kept when released and serve the next target of their size at
// once, cleared as the driver clears new storage (colour, depth and stencil
// all zero). Draws handed to the device before the release still read the
// old texels.
TEST_F(GLDevice, ATargetMadeFromKeptStorageStartsAsANewOneDoes)
{
    constexpr int kSize = 512;
    struct Names
    {
        GLuint texture, target, depth;
    };
    const auto names = [](PlatformTexture* t)
    {
        return Names{static_cast<host::gl::GLTexture*>(t->texture)->m_texture,
                     static_cast<host::gl::GLSurface*>(t->surface)->texture,
                     static_cast<host::gl::GLSurface*>(t->depth)->renderbuffer};
    };
    // What the three hold, read straight from GL.
    const auto contents = [&](PlatformTexture* t)
    {
        const Names n = names(t);
        std::vector<uint32_t> out((size_t)kSize * kSize * 3);
        glBindTexture(GL_TEXTURE_2D, n.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, n.target);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data() + (size_t)kSize * kSize);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, n.depth);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, kSize, kSize, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, out.data() + (size_t)kSize * kSize * 2);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return out;
    };
    // Every texel and depth value written, as draws would.
    const auto dirty = [&](PlatformTexture* t)
    {
        const Names n = names(t);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        for (GLuint texture : {n.texture, n.target})
        {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, n.depth);
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            glClearColor(1, 0, 0, 1);
            glClearDepth(0.7);
            glClearStencil(5);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
    };

    PlatformTexture* a = Graphics::CreateTexture(kSize, kSize, 1, 1, 6);
    ASSERT_NE(a, nullptr);
    const Names first = names(a);
    const std::vector<uint32_t> fresh = contents(a);
    dirty(a);
    ASSERT_NE(contents(a), fresh);
    // A frame draws the red texture a holds, then a goes and b takes its
    // storage before the frame is shown.
    Graphics::BeginFrame();
    Graphics::Clear(0xFF000080u, 1.0f, 0, 7);
    Quad(a, 0, 0, 40, 40, 0xFFFFFFFFu);
    GraphicsFlush();
    Graphics::SetTexture(0, nullptr);
    Graphics::FreeTexture(a);
    PlatformTexture* b = Graphics::CreateTexture(kSize, kSize, 1, 1, 6);
    ASSERT_NE(b, nullptr);
    const Names second = names(b);
    EXPECT_EQ(second.texture, first.texture);
    EXPECT_EQ(second.target, first.target);
    EXPECT_EQ(second.depth, first.depth);
    Quad(b, 50, 0, 40, 40, 0xFFFFFFFFu);
    Graphics::EndFrame();
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    uint32_t left, right;
    std::memcpy(&left, &f[((size_t)20 * kW + 20) * 4], 4);
    std::memcpy(&right, &f[((size_t)20 * kW + 70) * 4], 4);
    EXPECT_EQ(left, 0xFFFF0000u);  // the old texels
    EXPECT_EQ(right, 0xFF800000u); // nothing over the background: the new one is clear
    EXPECT_TRUE(Graphics::Present());
    EXPECT_TRUE(contents(b) == fresh);
    Graphics::FreeTexture(b);
}

// The device stores render targets blue-first or red-first as it is asked,
// and a frame gives the same pixels either way: a background tiled at half
// scale and a stretched sprite with tint and alpha drawn into a surface with
// its depth buffer and into one without (the window's size, with the first
// surface drawn in it scaled down with alpha); copies from a texture into a
// surface and from a surface into a texture; the surfaces drawn as sprites
// with tint and alpha, scaled down and stretched with linear filtering; the
// back buffer and both surfaces read back.
TEST_F(GLDevice, TargetsStoredBlueFirstOrRedFirstGiveTheSamePixels)
{
    const auto texture = [](int w, int h, uint32_t seed)
    {
        std::vector<uint32_t> texels((size_t)w * h);
        for (size_t i = 0; i < texels.size(); ++i)
        {
            const uint32_t v = (uint32_t)i * 2654435761u ^ seed;
            texels[i] = (v & 0x00FFFFFFu) | (seed & 1 ? (uint32_t)(i * 255 / texels.size()) << 24 : 0xFF000000u);
        }
        PlatformTexture* t = Graphics::CreateTexture(w, h, 1, 0, 6);
        EXPECT_TRUE(Graphics::UploadTexture(t, 0, w, h, texels.data()));
        return t;
    };
    const auto read = [](PlatformTexture* t, int w, int h)
    {
        std::vector<uint8_t> out;
        uint8_t* p = Graphics::ReadTexturePixels(t, 0, 0, w, h);
        EXPECT_NE(p, nullptr);
        if (p) out.assign(p, p + (size_t)w * h * 4);
        MemoryManager::Free(p);
        return out;
    };
    // How the driver stores a target's texels: the order it reads them in best.
    const auto Storage = [](host::Surface* target)
    {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        static_cast<host::gl::GLSurface*>(target)->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
        GLint order = 0;
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &order);
        glDeleteFramebuffers(1, &fbo);
        return order;
    };
    struct Result
    {
        GLint order = 0; // how the driver stores the surface and the back buffer
        std::vector<uint8_t> frame, surface, bare;
    };
    const auto scene = [&]
    {
        Result r;
        PlatformTexture* tile = texture(16, 16, 0x5A5A5A);
        PlatformTexture* sprite = texture(8, 8, 0x123457);
        PlatformTexture* plain = texture(32, 32, 0x0F0F0E);
        PlatformTexture* surface = Graphics::CreateTexture(48, 32, 1, 1, 6);
        PlatformTexture* bare = Graphics::CreateTexture(96, 64, 1, 1, 6);
        const auto background = [&](float x, float y, int columns, int rows)
        {
            for (int j = 0; j < rows; ++j)
                for (int i = 0; i < columns; ++i)
                    Quad(tile, x + (float)i * 8, y + (float)j * 8, 8, 8, 0xFFFFFFFFu);
        };
        Graphics::BeginFrame();
        Graphics::Clear(0xFF203040u, 1.0f, 0, 7);
        Graphics::SetRenderStateRaw(host::RS_ALPHABLENDENABLE, 1);
        Graphics::SetRenderStateRaw(host::RS_SRCBLEND, 5); // source alpha
        Graphics::SetRenderStateRaw(host::RS_DESTBLEND, 6); // one less source alpha
        for (PlatformTexture* t : {surface, bare})
        {
            EXPECT_TRUE(Surface_PushTarget());
            EXPECT_TRUE(Graphics::SetRenderTargetTexture(0, t));
            if (t == bare) DeviceState.device->SetDepthStencilSurface(nullptr);
            Graphics::Clear(0x80102030u, 1.0f, 0, 7);
            background(0, 0, 6, 4);
            Quad(sprite, 5, 3, 27, 21, 0xA0FF8040u);
            if (t == bare) Quad(surface, 40, 20, 24, 16, 0x70FFFFFFu); // a surface drawn in another
            EXPECT_TRUE(Surface_PopTarget());
        }
        EXPECT_EQ(Graphics::CopyTextureRegion(surface, 30, 2, tile, 3, 5, 12, 9), host::D3D_OK);
        EXPECT_EQ(Graphics::CopyTextureRegion(plain, 4, 4, surface, 10, 6, 20, 14), host::D3D_OK);
        background(0, 0, 12, 8);
        Quad(surface, 3, 7, 48, 32, 0xC080FFFFu);
        Quad(bare, 40, 20, 24, 16, 0x70FFFFFFu);
        Quad(plain, 60, 30, 32, 32, 0xFFFFFFFFu);
        GraphicsFlush();
        Graphics::SetSamplerStateRaw(0, host::SAMP_MAGFILTER, host::TEXF_LINEAR);
        Graphics::SetSamplerStateRaw(0, host::SAMP_MINFILTER, host::TEXF_LINEAR);
        Quad(surface, 50.5f, 2, 41, 27, 0xE0FFFFFFu);
        GraphicsFlush();
        Graphics::SetSamplerStateRaw(0, host::SAMP_MAGFILTER, host::TEXF_POINT);
        Graphics::SetSamplerStateRaw(0, host::SAMP_MINFILTER, host::TEXF_POINT);
        Graphics::EndFrame();
        r.frame = Frame();
        r.order = Storage(surface->surface);
        host::Surface* back = nullptr;
        EXPECT_EQ(DeviceState.device->GetBackBuffer(0, 0, 0, &back), host::D3D_OK);
        EXPECT_EQ(Storage(back), r.order);
        back->Release();
        r.surface = read(surface, 48, 32);
        r.bare = read(bare, 96, 64);
        EXPECT_TRUE(Graphics::Present());
        for (PlatformTexture* t : {tile, sprite, plain, surface, bare})
            Graphics::FreeTexture(t);
        return r;
    };
    const Result blueFirst = scene();
    Close();
    host::Device_SetTargetStorage(host::TargetStorage::RedFirst);
    Open();
    const Result redFirst = scene();
    EXPECT_EQ(blueFirst.order, GL_BGRA);
    EXPECT_EQ(redFirst.order, GL_RGBA);
    const auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        EXPECT_EQ(a.size(), b.size());
        int n = 0;
        for (size_t i = 0; i + 4 <= a.size() && i + 4 <= b.size(); i += 4)
            if (std::memcmp(&a[i], &b[i], 4) != 0) ++n;
        return n;
    };
    ASSERT_FALSE(redFirst.frame.empty());
    EXPECT_EQ(differing(blueFirst.frame, redFirst.frame), 0);
    EXPECT_EQ(differing(blueFirst.surface, redFirst.surface), 0);
    EXPECT_EQ(differing(blueFirst.bare, redFirst.bare), 0);
    // The scene shows what it drew: the surfaces differ from their clear colour and from each other.
    EXPECT_NE(blueFirst.surface, blueFirst.bare);
}
