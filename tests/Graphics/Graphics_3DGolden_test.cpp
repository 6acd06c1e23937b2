// 3D drawing on the GL backend against golden images: lights, fog in
// perspective, a textured floor, a model from a model file and a vertex
// buffer in a format of its own.
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Model3D.h"
#include "Graphics/Graphics_Primitive3D.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Vertex.h"
#include "Graphics_Fixture.h"
#include "support/Support_Golden.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class GL3D : public GLFrame
{
  protected:
    void SetUp() override
    {
        g_Graphics3D = Graphics3DState{};
        GLFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        GR_3D_SetMode(true);
        GR_3D_TransformSetIdentity();
        Graphics::Clear(0xFF202040, 1.0f, 0, 7);
        GR_Draw_SetColour(0xFFFFFF);
        // Looking at the origin from (0, -60, -120), y up the screen.
        GR_3D_SetProjectionExt(0, -60, -120, 0, 0, 0, 0, 1, 0, 45, (float)kW / kH, 1, 1000);
    }
    void TearDown() override
    {
        GR_3D_SetLighting(false);
        GR_3D_SetFog(false, 0, 0, 1);
        GR_3D_SetMode(false);
        Model_FreeAll();
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        GLFrame::TearDown();
        g_Graphics3D = Graphics3DState{};
    }
    void ExpectGolden(const char* name)
    {
        std::vector<uint8_t> f = Frame();
        ASSERT_FALSE(f.empty());
        std::string message;
        EXPECT_TRUE(zktest::Golden_Compare(name, f.data(), kW, kH, &message)) << message;
    }
    // A 2 x 2 checker of white and dark red, 8 pixels a square.
    static int Checker()
    {
        std::vector<uint32_t> px(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                px[(size_t)y * 16 + x] = ((x / 8) ^ (y / 8)) ? 0xFFFFFFFFu : 0xFF800000u;
        return GR_Texture_CreateFromImage(16, 16, px.data(), 16 * 16 * 4);
    }
};
} // namespace

TEST_F(GL3D, ACubeLitByADirectionalAndAPointLight)
{
    GR_3D_SetLighting(true);
    Graphics::SetAmbientLight(0x202020);
    Graphics::SetDirectionalLight(0, 0.5f, 0.7f, 0.5f, 0x00C0FF); // orange from above-left
    Graphics::SetPointLight(1, 40, -40, -40, 200, 0xFF4000);       // blue from the right
    Graphics::EnableLight(0, true);
    Graphics::EnableLight(1, true);
    GR_3D_TransformSetRotationY(30);
    GR_3D_TransformAddRotationX(-20);
    GR_3D_DrawBlock(-20, -20, -20, 20, 20, 20, -1, 1, 1);
    Graphics::EnableLight(1, false);
    ExpectGolden("d3d_lit_cube");
}

TEST_F(GL3D, FogThickensWithDistanceInPerspective)
{
    GR_3D_SetFog(true, 0x808080, 100, 400);
    // Four walls across the view, each further away and to the right.
    const uint32_t colours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
    for (int i = 0; i < 4; ++i)
    {
        GR_Draw_SetColour(colours[i]);
        float x = -60.0f + i * 35.0f, z = -40.0f + i * 110.0f;
        GR_3D_DrawWall(x, -20, z, x + 30, -20, z, -1, 1, 1);
        GR_3D_DrawFloor(x, -20, z - 1, x + 30, 20, z - 1, -1, 1, 1);
    }
    ExpectGolden("d3d_fog_in_depth");
}

TEST_F(GL3D, ATexturedFloorRepeatsItsTexture)
{
    int tex = Checker();
    ASSERT_GE(tex, 0);
    GR_3D_SetProjectionExt(0, 80, -100, 0, 0, 60, 0, 1, 0, 60, (float)kW / kH, 1, 1000);
    GR_3D_DrawFloor(-100, -100, 0, 100, 200, 0, tex, 4, 4);
    ExpectGolden("d3d_textured_floor");
    GR_Texture_Free(tex);
}

TEST_F(GL3D, AModelLoadedFromAModelFileDraws)
{
    const std::string path = std::string(::testing::TempDir()) + "/golden_model.txt";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // A red-green-blue triangle, a cone and a block.
        std::fputs("100\r\n7\r\n"
                   "0 4 0 0 0 0 0 0 0 0 0\r\n"
                   "3 -50 -30 0 255 1 0 0 0 0 0\r\n"
                   "3 -10 -30 0 65280 1 0 0 0 0 0\r\n"
                   "3 -30 10 0 16711680 1 0 0 0 0 0\r\n"
                   "1 0 0 0 0 0 0 0 0 0 0\r\n"
                   "12 0 -20 0 30 10 -30 1 1 1 16\r\n"
                   "10 35 -20 -10 55 0 10 1 1 0 0\r\n",
                   f);
        std::fclose(f);
    }
    int m = Model_Create();
    ASSERT_TRUE(Model_Load(m, path.c_str()));
    GR_Draw_SetColour(0x00FFFF); // yellow for what takes the drawing colour
    Model_Draw(m, 0, 0, 0, -1);
    Model_Draw(m, 0, 25, 0, -1); // drawn again, lower, from the same compiled geometry
    std::remove(path.c_str());
    ExpectGolden("d3d_model_file");
}

TEST_F(GL3D, AVertexBufferOfItsOwnFormatDraws)
{
    // 2D position, colour; drawn in 2D over the frame.
    GR_3D_SetMode(false);
    GR_SetViewProjection(0, 0, (float)kW, (float)kH, 0);
    VertexFormat* f = new VertexFormat();
    VertexFormat_AddElement(f, 2, 1, 1);
    VertexFormat_AddElement(f, 5, 2, 2);
    VertexFormat_Register(f);
    VertexFormatElement list[2] = {{2, 1, 0}, {5, 2, 8}};
    f->declaration = VertexFormat_CreateDeclaration(list, 2);
    ASSERT_NE(f->declaration, nullptr);
    InitVertexFormatFunctions(); // the device finds the format through its id
    struct V
    {
        float x, y;
        uint32_t argb;
    };
    const V tri[6] = {{4, 4, 0xFFFF0000u},  {44, 4, 0xFF00FF00u},  {4, 60, 0xFF0000FFu},
                      {52, 10, 0xFFFFFF00u}, {92, 10, 0xFFFFFF00u}, {72, 58, 0xFF00FFFFu}};
    for (int frozen = 0; frozen < 2; ++frozen)
    {
        int id = VertexBuffer_Create(256);
        Buffer_Vertex* b = VertexBuffer_Get(id);
        std::memcpy(b->data, &tri[3 * frozen], sizeof(V) * 3);
        b->writeOffset = sizeof(V) * 3;
        b->vertexCount = 3;
        b->contents = f;
        if (frozen) VertexBuffer_Freeze(b);
        EXPECT_EQ(b->frozen, frozen == 1);
        VertexBuffer_Submit(b, 4, -1);
    }
    GraphicsFlush();
    ExpectGolden("d3d_vertex_format");
}
