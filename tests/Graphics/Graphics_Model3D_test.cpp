// The 3D primitive batch, the geometry recorder and 3D models, on the
// recording backend.
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Model3D.h"
#include "Graphics/Graphics_Primitive3D.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_Fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
class Model3D : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        g_Primitive3D.recorder = nullptr;
        g_GraphicsSettings = GraphicsSettings{};
        DrawState.colour = 0xFF0000FFu; // blue
        Open();
    }
    void TearDown() override
    {
        g_Primitive3D.recorder = nullptr;
        Model_FreeAll();
        RecordedDevice::TearDown();
    }
    // Adds n vertices to the open primitive, each at x = its number.
    static void Vertices(int from, int n)
    {
        for (int i = from; i < from + n; ++i)
            GR_3D_Vertex((float)i, 0, 0);
    }
};
} // namespace

TEST_F(Model3D, LongPrimitivesAreDrawnInPiecesAndStripsGoOn)
{
    GraphicsRecorder rec;
    g_Primitive3D.recorder = &rec;
    // A triangle list: pieces of 999, 999 and 502 vertices.
    GR_3D_PrimitiveBegin(4, -1);
    Vertices(0, 999);
    EXPECT_EQ(rec.triangles.count, 0);
    Vertices(999, 1);
    EXPECT_EQ(rec.triangles.count, 999);
    Vertices(1000, 999);
    EXPECT_EQ(rec.triangles.count, 1998);
    Vertices(1999, 501);
    GR_3D_PrimitiveEnd();
    EXPECT_EQ(rec.triangles.count, 2500);
    for (int i = 0; i < 2500; ++i)
        ASSERT_EQ(rec.triangles.vertices[i].x, (float)i);

    // A strip of 1500: every one of its 1498 triangles arrives, in its winding.
    GraphicsRecorder strip;
    g_Primitive3D.recorder = &strip;
    GR_3D_PrimitiveBegin(5, -1);
    Vertices(0, 1500);
    GR_3D_PrimitiveEnd();
    ASSERT_EQ(strip.triangles.count, 3 * 1498);
    const ModelVertex* t = strip.triangles.vertices;
    for (int k = 0; k < 1498; ++k)
    {
        // Triangle k of a strip is (k, k+1, k+2), odd ones turned round.
        float a = (float)k, c = (float)(k + 2);
        if (k % 2) std::swap(a, c);
        ASSERT_EQ(t[3 * k].x, a) << k;
        ASSERT_EQ(t[3 * k + 1].x, (float)(k + 1)) << k;
        ASSERT_EQ(t[3 * k + 2].x, c) << k;
    }

    // A fan of 1200: the second piece starts with the first vertex and the 1000th.
    GraphicsRecorder fan;
    g_Primitive3D.recorder = &fan;
    GR_3D_PrimitiveBegin(6, -1);
    Vertices(0, 1200);
    GR_3D_PrimitiveEnd();
    ASSERT_EQ(fan.triangles.count, 3 * 1198);
    EXPECT_EQ(fan.triangles.vertices[3 * 998].x, 0.0f);
    EXPECT_EQ(fan.triangles.vertices[3 * 998 + 1].x, 999.0f);
    EXPECT_EQ(fan.triangles.vertices[3 * 998 + 2].x, 1000.0f);
    g_Primitive3D.recorder = nullptr;
}

TEST_F(Model3D, TheRecorderExpandsPrimitivesAndRefusesShortOnes)
{
    ModelVertex v[5] = {};
    for (int i = 0; i < 5; ++i)
        v[i].x = (float)i;
    GraphicsRecorder r;
    r.AddPrimitive(5, 5, v); // strip of 5: 3 triangles
    ASSERT_EQ(r.triangles.count, 9);
    EXPECT_EQ(r.triangles.vertices[3].x, 3.0f); // second triangle: fourth, third, second
    EXPECT_EQ(r.triangles.vertices[4].x, 2.0f);
    EXPECT_EQ(r.triangles.vertices[5].x, 1.0f);
    r.AddPrimitive(3, 4, v); // line strip of 4: 3 segments
    EXPECT_EQ(r.lines.count, 6);
    // Too few vertices for one primitive, or a negative count: nothing.
    for (int type : {3, 5, 6})
        for (int n : {-7, 0, 1, 2})
            if (n < (type == 3 ? 2 : 3)) r.AddPrimitive(type, n, v);
    r.AddPrimitive(4, -3, v);
    r.AddPrimitive(1, -1, v);
    EXPECT_EQ(r.triangles.count, 9);
    EXPECT_EQ(r.lines.count, 6);
    EXPECT_EQ(r.points.count, 0);
    // Growth: a first append of 10 gives 10, one more doubles.
    GraphicsRecorder g;
    g.AddPrimitive(1, 5, v), g.AddPrimitive(1, 5, v);
    EXPECT_EQ(g.points.capacity, 10);
    g.AddPrimitive(1, 1, v);
    EXPECT_EQ(g.points.capacity, 20);
}

TEST_F(Model3D, ShapesMakeThePrimitivesTheirStepsAsk)
{
    GraphicsRecorder rec;
    g_Primitive3D.recorder = &rec;
    GR_3D_DrawCylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, true, 3);
    // Fans of 5 (3 triangles each) and a strip of 8 (6 triangles).
    EXPECT_EQ(rec.triangles.count, 3 * (3 + 6 + 3));
    GraphicsRecorder many, few, ball;
    g_Primitive3D.recorder = &many;
    GR_3D_DrawCylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, false, 200); // 128 steps: a strip of 258
    EXPECT_EQ(many.triangles.count, 3 * 256);
    g_Primitive3D.recorder = &few;
    GR_3D_DrawCylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, false, 1); // 3 steps
    EXPECT_EQ(few.triangles.count, 3 * 6);
    g_Primitive3D.recorder = &ball;
    GR_3D_DrawEllipsoid(0, 0, 0, 10, 10, 10, -1, 1, 1, 5); // 3 rings of 12
    EXPECT_EQ(ball.triangles.count, 3 * 3 * 10);
    GraphicsRecorder none;
    g_Primitive3D.recorder = &none;
    GR_Texture_SetRepeat(false);
    GR_3D_DrawWall(5, 5, 0, 5, 5, 10, -1, 1, 1);
    EXPECT_EQ(none.triangles.count, 0);
    EXPECT_FALSE(GR_Texture_GetRepeat());
    GR_3D_DrawBlock(0, 0, 0, 1, 1, 1, -1, 1, 1);
    EXPECT_EQ(none.triangles.count, 36);
    g_Primitive3D.recorder = nullptr;
}

TEST_F(Model3D, PageTextureCoordinatesMapIntoTheEntry)
{
    int id = GR_Texture_Create(256, 256, false);
    ASSERT_GE(id, 0);
    TexturePageEntry e{64, 32, 32, 32, 0, 0, 32, 32, 32, 32, (int16_t)id};
    int handle = GR_TexturePage_Handle(&e);
    GraphicsRecorder rec;
    g_Primitive3D.recorder = &rec;
    GR_3D_PrimitiveBegin(1, handle);
    GR_3D_VertexTexture(0, 0, 0, 1, 1);
    GR_3D_PrimitiveEnd();
    ASSERT_EQ(rec.points.count, 1);
    EXPECT_FLOAT_EQ(rec.points.vertices[0].u, 0.375f);
    EXPECT_FLOAT_EQ(rec.points.vertices[0].v, 0.25f);
    g_Primitive3D.recorder = nullptr;
    GR_TexturePage_ForgetHandles();
    GR_Texture_Free(id);
}

TEST_F(Model3D, DrawingCompilesOncePerTextureAndFollowsTheColour)
{
    int m = Model_Create();
    EXPECT_EQ(m, 0);
    Model_PrimitiveBegin(m, 4);
    Model_Vertex(m, 0, 0, 0);
    Model_Vertex(m, 1, 0, 0);
    Model_VertexColour(m, 0, 1, 0, 0x0000FF, 1.0f); // its own red
    Model_PrimitiveEnd(m);
    int tex = GR_Texture_Create(4, 4, false);
    Model_Draw(m, 0, 0, 0, -1);
    Model_Draw(m, 0, 0, 0, tex);
    Model_Draw(m, 5, 5, 5, tex);
    CModel3D* model = Model_Get(m);
    ASSERT_EQ(model->nodeCount, 2);
    EXPECT_EQ(Count("DrawPrimitive"), 3);
    EXPECT_EQ(Count("CreateVertexBuffer"), 2); // the third draw reused its buffer
    const ModelVertex* v = model->head->triangles.vertices;
    EXPECT_EQ(v[0].colour, 0xFF0000FEu);
    EXPECT_EQ(v[2].colour, 0xFFFF0000u); // its own red
    // A new drawing colour re-colours the drawing-colour vertices only, and rebuilds the buffer.
    DrawState.colour = 0xFF00FF00u;
    Calls().clear();
    Model_Draw(m, 0, 0, 0, -1);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    EXPECT_EQ(v[2].colour, 0xFFFF0000u);
    EXPECT_EQ(Count("CreateVertexBuffer"), 1);
    // The slot comes back after a destroy; other calls on it do nothing.
    Model_Destroy(m);
    Model_Draw(m, 0, 0, 0, -1);
    EXPECT_FALSE(Model_Save(m, "/nonexistent"));
    EXPECT_EQ(Model_Create(), 0);
    GR_Texture_Free(tex);
}

namespace
{
std::string TempPath(const char* name)
{
    return std::string(::testing::TempDir()) + "/" + name;
}

std::string ReadAll(const std::string& path)
{
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}
} // namespace

// Written by hand from the file layout: "100", the count, one line per call.
TEST_F(Model3D, AHandWrittenModelFileLoads)
{
    const char text[] = "100\r\n"
                        "4\r\n"
                        "0 4.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000\r\n"
                        "\n"
                        "3 1.5000 -2.0000 3.0000 255.0000 0.5000 0.0000 0.0000 0.0000 0.0000 0.0000\r\n"
                        "11 0 0 0 10 10 10 1 1 1.0000 24.0000\n"
                        "1 0 0 0 0 0 0 0 0 0 0";
    CModel3D m;
    ASSERT_TRUE(m.LoadFromText(text, sizeof text - 1));
    ASSERT_EQ(m.count, 4);
    EXPECT_EQ(m.capacity, 4);
    EXPECT_EQ(m.primitives[0]->slot[0].f, 4.0f);
    EXPECT_EQ(m.primitives[1]->kind, 3);
    EXPECT_EQ(m.primitives[1]->slot[1].f, -2.0f);
    EXPECT_EQ(m.primitives[1]->slot[3].i, 255);
    EXPECT_EQ(m.primitives[2]->slot[8].i, 1);
    EXPECT_EQ(m.primitives[2]->slot[9].i, 24);
    // Saved again: integer slots as whole numbers, each value in ten characters.
    char* out = nullptr;
    size_t length = 0;
    m.SaveToText(&out, &length);
    std::string saved(out, length);
    MemoryManager::Free(out);
    EXPECT_NE(saved.find("\r\n3     1.5000    -2.0000     3.0000   255.0000     0.5000"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\n11     0.0000"), std::string::npos);
    EXPECT_NE(saved.find("     1.0000    24.0000\r\n1 "), std::string::npos);
}

TEST_F(Model3D, BadModelFilesAreRefusedAndLeaveTheModelEmpty)
{
    const char* bad[] = {
        "",
        "101\n1\n1 0 0 0 0 0 0 0 0 0 0\n",                   // not the version
        "100\n",                                             // no count
        "100\nmany\n",                                       // garbage count
        "100\n3\n1 0 0 0 0 0 0 0 0 0 0\n",                   // ends early
        "100\n2000000000\n1 0 0 0 0 0 0 0 0 0 0\n",          // count far beyond the lines
        "100\n1\n1 0 0 0 zero 0 0 0 0 0 0\n",                // garbage values
        "100\n1\n99 0 0 0 0 0 0 0 0 0 0\n",                  // unknown kind
        "100\n2\n1 0 0 0 0 0 0 0 0 0 0\n2 0 0 0\n",          // short line
    };
    for (const char* text : bad)
    {
        CModel3D m;
        ModelSlot zero[10] = {};
        m.AddPrimitive(1, zero);
        EXPECT_FALSE(m.LoadFromText(text, std::strlen(text))) << text;
        EXPECT_EQ(m.count, 0) << text;
    }
    CModel3D empty;
    EXPECT_TRUE(empty.LoadFromText("100\n0\n", 6));
    EXPECT_EQ(empty.count, 0);
}

TEST_F(Model3D, AModelSavedAndLoadedBackIsByteIdentical)
{
    int m = Model_Create();
    Model_PrimitiveBegin(m, 5);
    Model_VertexNormalTextureColour(m, 1.25f, -3.5f, 100, 0, 0, 1, 0.5f, 0.75f, 16777215, 0.3f);
    Model_VertexTextureColour(m, 2, 3, 4, 1, 1, 255, 1);
    Model_PrimitiveEnd(m);
    Model_Cylinder(m, 0, 0, 0, 32, 32, 64, 2, 1, true, 24);
    Model_Ellipsoid(m, -1, -1, -1, 1, 1, 1, 1, 1, 12);
    Model_Floor(m, 0, 0, 0, 100, 100, 0, 4, 4);
    std::string a = TempPath("model_a.txt"), b = TempPath("model_b.txt");
    ASSERT_TRUE(Model_Save(m, a.c_str()));
    int n = Model_Create();
    ASSERT_TRUE(Model_Load(n, a.c_str()));
    ASSERT_TRUE(Model_Save(n, b.c_str()));
    std::string first = ReadAll(a), second = ReadAll(b);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.compare(0, 8, "100\r\n7\r\n"), 0);
    EXPECT_EQ(Model_Get(n)->primitives[4]->slot[9].i, 24);
    std::remove(a.c_str());
    std::remove(b.c_str());
    EXPECT_FALSE(Model_Load(n, a.c_str())); // gone: false and empty
    EXPECT_EQ(Model_Get(n)->count, 0);
}
