// The d3d, matrix, frustum, vertex-format and vertex-buffer script functions
// from script source (no graphics device: matrices and drawing go nowhere).
#include "Function_Fixture.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Model3D.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Vertex.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// Drives the 3D, matrix, light, model and vertex functions through script source, then inspects
// the tables and buffers they leave in the engine. Reports runs a program through ErrorOf and
// looks for a message in the reported text, while Number is used for programs that should answer
// with a value. Vertex buffers, vertex formats, models and lights live outside the fixture, so
// TearDown clears them; the tests rely on this when they expect the first ids again. Script
// globals carry buffer and format ids from one program to the next within a test.
class D3DFunctions : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        // Each of the three groups is probed by a name of its own, so a group that is already
        // registered does not keep the others from being added.
        if (!Function_Find("matrix_build", &id)) InitD3DFunctions();
        if (!Function_Find("vertex_format_begin", &id)) InitVertexFormatFunctions();
        if (!Function_Find("vertex_begin", &id)) InitVertexBufferFunctions();
        // The checks are a global switch that one test turns off, so each test sets it rather than
        // relying on the state it finds.
        SetVertexChecking(true);
    }
    void TearDown() override
    {
        // Buffers are freed before the formats they were begun with.
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Model_FreeAll();
        g_LightTable = LightTable{};
        FunctionTest::TearDown();
    }
    // Runs a program expected to stop on a reported error; returns its text.
    std::string ErrorOf(const std::string& source)
    {
        m_world.RunNumber(source);
        return Reported();
    }
    // The report of a program holds the message.
    ::testing::AssertionResult Reports(const std::string& source, const std::string& message)
    {
        std::string text = ErrorOf(source);
        // A match anywhere in the text is enough, so the cases can leave out whatever surrounds
        // the message.
        if (text.find(message) != std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << source << " reported: " << text;
    }
};
} // namespace

TEST_F(D3DFunctions, MatricesAreBuiltRowByRow)
{
    // A quarter turn about z turns (1, 0, 0) into (0, -1, 0).
    const char* rotation = "var m; m = matrix_build(0, 0, 0, 0, 0, 90, 1, 1, 1); ";
    struct Case
    {
        // Elements are numbered by row, four to a row: element 4 is the first of the second row,
        // and 12 to 14 hold the translation.
        int element;
        double value;
    } cases[] = {{0, 0}, {1, -1}, {2, 0}, {4, 1}, {5, 0}, {10, 1}, {15, 1}};
    for (const Case& c : cases)
        EXPECT_NEAR(Number(std::string(rotation) + "return m[" + std::to_string(c.element) + "];"), c.value, 1e-6)
            << c.element;
    // Packs the three translation values into one number: 5 * 100 + 6 * 10 + 7 = 567, so a swapped
    // pair would change the result.
    EXPECT_EQ(Number("var m; m = matrix_build(5, 6, 7, 0, 0, 0, 1, 1, 1); return m[12] * 100 + m[13] * 10 + m[14];"),
              567);
    EXPECT_EQ(Number("var m; m = matrix_build(0, 0, 0, 0, 0, 0, 1, 1, 1); return array_length_1d(m);"), 16);
    // A times the identity is A.
    EXPECT_NEAR(Number("var a; a = matrix_build(1, 2, 3, 10, 20, 30, 1, 2, 3);"
                       "var i; i = matrix_build(0, 0, 0, 0, 0, 0, 1, 1, 1);"
                       "var p; p = matrix_multiply(a, i); var d; d = 0;"
                       "var k; for (k = 0; k < 16; k += 1) d += abs(p[k] - a[k]); return d;"),
                0.0, 1e-6);
}

TEST_F(D3DFunctions, MatrixAndFrustumArgumentsAreChecked)
{
    // Before any frustum is built every sphere is outside.
    EXPECT_EQ(Number("return frustum_test_sphere(1, 1, 1, 0);"), 0);
    // Pairs each bad argument with its message. An array of 15 entries is one short of a matrix
    // and is called an illegal matrix, while a plain number in the same place is an illegal
    // argument type.
    struct Case
    {
        const char* source;
        const char* message;
    } cases[] = {
        {"matrix_get(3);", "Illegal matrix type"},
        {"matrix_get(-1);", "Illegal matrix type"},
        {"matrix_get(\"a\");", "Illegal argument type"},
        {"var a, i; for (i = 0; i < 15; i += 1) a[i] = 0; matrix_set(0, a);", "Illegal matrix"},
        {"matrix_set(0, 5);", "Illegal argument type"},
        {"matrix_multiply(1, 2);", "Illegal argument type"},
        {"matrix_build(0, 0, 0, 0, 0, \"x\", 1, 1, 1);", "Illegal argument type"},
        {"d3d_transform_vertex(1, \"y\", 3);", "Illegal argument type"},
        {"frustum_test_sphere(\"x\", 0, 0, 0);", "Illegal argument type"},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Reports(c.source, c.message));
    }
}

TEST_F(D3DFunctions, LightsKeepTheirTableAndRefuseBadIndices)
{
    EXPECT_EQ(Number("return d3d_light_define_direction(2, 0, 0, -1, c_white);"), -1);
    // The direction is stored negated: the script passes z = -1 and the table holds 1.
    EXPECT_EQ(g_LightTable.directions[2][2], 1.0f);
    // The fourth direction component marks the kind of light, 1 for a directional light and 0 for
    // a point light, as light 3 shows below.
    EXPECT_EQ(g_LightTable.directions[2][3], 1.0f);
    // Colour channels are stored scaled to the range 0 to 1, so the full red of white becomes 1.
    EXPECT_EQ(g_LightTable.colours[2][0], 1.0f);
    Number("d3d_light_define_point(3, 10, 20, 30, 100, 255);");
    // The fourth position component holds the range of a point light.
    EXPECT_EQ(g_LightTable.positions[3][3], 100.0f);
    EXPECT_EQ(g_LightTable.directions[3][3], 0.0f);
    Number("d3d_light_define_direction(3, 1, 0, 0, 255);");
    EXPECT_EQ(g_LightTable.positions[3][0], 0.0f); // the position went with the new kind
    for (const char* index : {"8", "-1"})
    {
        EXPECT_TRUE(Reports(std::string("d3d_light_enable(") + index + ", 1);",
                            "Light index out of range - must be between 0 and 7 (inclusive)"));
    }
    Number("d3d_light_enable(2, 1);");
    EXPECT_EQ(g_LightTable.enabled[2], 1.0f);
    // Fog start and end keep the low 16 bits of their whole parts.
    Number("d3d_set_fog(1, c_red, 10, 70000.9);");
    // The fraction is dropped first, then 70000 - 65536 = 4464 remains in the low 16 bits.
    EXPECT_EQ(g_GraphicsSettings.fogEnd, 4464.0f);
}

TEST_F(D3DFunctions, TheTransformStackAnswersThroughScripts)
{
    // The transform stack is not cleared by the fixture, so the test empties it to start counting
    // from nothing.
    GR_3D_TransformStackClear();
    // Each push answers 1 or 0, so the sum counts the successes: 51 of the 60 fit and the other
    // nine are refused. The pops below must give the same 51 before the stack runs out.
    EXPECT_EQ(Number("var n; n = 0; repeat (60) n += d3d_transform_stack_push(); return n;"), 51);
    EXPECT_EQ(Number("var n; n = 0; repeat (60) n += d3d_transform_stack_pop(); return n;"), 51);
    EXPECT_EQ(Number("return d3d_transform_stack_empty();"), 1);
}

TEST_F(D3DFunctions, ModelsFromScripts)
{
    EXPECT_EQ(Number("return d3d_model_create();"), 0);
    EXPECT_EQ(Number("d3d_model_block(0, 0, 0, 0, 1, 1, 1, 1, 1); d3d_model_cylinder(0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 24);"
                     "return d3d_model_load(0, \"no_such_model.d3d\");"),
              0);
    ASSERT_NE(Model_Get(0), nullptr);
    // Loading a file that does not exist answers 0 and leaves the block and the cylinder in the
    // model.
    EXPECT_EQ(Model_Get(0)->count, 2);
    // Slots hold the arguments after the model id, counted from 0. The cylinder's last argument,
    // 24, is the tenth of them and is read as an integer.
    EXPECT_EQ(Model_Get(0)->primitives[1]->slot[9].i, 24);
    // The file name is a number here, which is refused with -1.
    EXPECT_EQ(Number("return d3d_model_save(0, 5);"), -1);
    // The id of a destroyed model is handed out again, and the new model must start without the
    // old primitives.
    EXPECT_EQ(Number("d3d_model_destroy(0); return d3d_model_create();"), 0);
    EXPECT_EQ(Model_Get(0)->count, 0);
}

TEST_F(D3DFunctions, VertexFormatsGetIdsAndCheckTheirElements)
{
    // Format ids start at 16777216, which is 0x1000000, and go up by one. A plain index such as 0
    // is therefore not a format id, as the lookup below confirms.
    EXPECT_EQ(Number("vertex_format_begin(); vertex_format_add_position(); return vertex_format_end();"), 16777216);
    EXPECT_EQ(Number("vertex_format_begin(); vertex_format_add_colour(); return vertex_format_end();"), 16777217);
    EXPECT_EQ(VertexFormat_Get(0), nullptr);
    EXPECT_EQ(VertexFormat_Get(0x1000002), nullptr);
    // These cases build on each other and must stay in order. The third begins a format and leaves
    // it open, the next ones act on that open format, and the last fills it with 32 elements
    // before the 33rd is refused.
    struct Case
    {
        const char* source;
        const char* message;
    } cases[] = {
        {"return vertex_format_end();", "vertex_format_end(): Can't end format, you haven't started one yet."},
        {"vertex_format_add_normal();", "vertex_format_add_normal(): haven't started a new format."},
        {"vertex_format_begin(); vertex_format_add_custom(7, 1);", "vertex_format_add_custom(): illegal types"},
        {"vertex_format_add_custom(1, 0);", "vertex_format_add_custom(): illegal usage"},
        {"vertex_format_add_custom(1, \"a\");", "vertex_format_add_custom(): incorrect formats."},
        {"vertex_format_begin();", "vertex_format_begin(): Can't start a new format, still creating another one."},
        {"repeat (32) vertex_format_add_textcoord(); vertex_format_add_textcoord();",
         "vertex_format_add_textcoord(): Too many elements"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Reports(c.source, c.message));
    EXPECT_EQ(Number("return vertex_format_end();"), 16777218);
    // Exactly 32 elements show that the refused custom elements and the extra texture coordinate
    // added nothing. At 8 bytes for each texture coordinate, the stride is 32 * 8 = 256.
    EXPECT_EQ(VertexFormat_Get(16777218)->elementCount, 32);
    EXPECT_EQ(VertexFormat_Get(16777218)->stride, 256);
}

TEST_F(D3DFunctions, VertexBuffersCountWholeVerticesAndCheckEachWrite)
{
    // Position, colour, texture coordinate: offsets 0, 8, 12, stride 20.
    Number("vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour();"
           "vertex_format_add_textcoord(); global.fmt = vertex_format_end();"
           "global.vb = vertex_create_buffer(); vertex_begin(global.vb, global.fmt);");
    VertexFormat* f = VertexFormat_Get(0x1000000);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elements[2].offset, 12);
    EXPECT_EQ(f->stride, 20);
    Buffer_Vertex* b = VertexBuffer_Get(0);
    ASSERT_NE(b, nullptr);
    // Elements may be written in any order within a vertex. After two whole vertices, the third
    // gets its position from the two floats and its colour from the packed value, so it is still
    // incomplete and not counted.
    Number("repeat (2) { vertex_texcoord(global.vb, 0, 0); vertex_position(global.vb, 1, 2);"
           "vertex_colour(global.vb, c_red, 1); } vertex_float2(global.vb, 5, 6); vertex_argb(global.vb, 1);");
    EXPECT_EQ(b->vertexCount, 2u);
    Number("vertex_float2(global.vb, 7, 8);"); // the first free two-float element: the texture coordinate
    EXPECT_EQ(b->vertexCount, 3u);
    float xy[4];
    // The third vertex starts at 2 * 20 = 40, and its texture coordinate lies 12 bytes further on,
    // at 52.
    std::memcpy(xy, b->data + 40, 8);
    std::memcpy(xy + 2, b->data + 52, 8);
    EXPECT_EQ(xy[0], 5.0f);
    EXPECT_EQ(xy[3], 8.0f);
    // The order matters here too: the first case writes the position of a fourth vertex before its
    // second write is refused. That unfinished vertex is the reason the later end is refused.
    struct Case
    {
        const char* source;
        const char* message;
    } cases[] = {
        {"vertex_position(global.vb, 0, 0); vertex_position(global.vb, 0, 0);",
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"vertex_normal(global.vb, 0, 0, 1);", "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_end(global.vb);", "vertex_end: Must finish writing vertex before end."},
        {"vertex_position(99, 0, 0);", "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_submit(global.vb, pr_trianglelist, -1);",
         "vertex_submit: Must finish with vertex_end() before submitting."},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Reports(c.source, c.message));
    EXPECT_NE(b->building, nullptr); // still open after the refused end
    // Only colour and texture coordinate are missing, since the position written in the first case
    // above was kept. With them the fourth vertex is whole and the buffer can be ended.
    Number("vertex_argb(global.vb, 0); vertex_texcoord(global.vb, 0, 0); vertex_end(global.vb);");
    EXPECT_EQ(b->vertexCount, 4u);
    EXPECT_TRUE(Reports("vertex_submit(global.vb, 6, -1);", "vertex_submit: Primitive type error."));
    EXPECT_TRUE(Reports("vertex_submit(global.vb, 4, 12345);", "Illegal texture supplied."));
    // A texture of -1 means no texture and is accepted, unlike an id that does not exist.
    EXPECT_EQ(ErrorOf("vertex_submit(global.vb, 4, -1);"), "");
}

TEST_F(D3DFunctions, VertexBuffersGrowFreezeAndAreReused)
{
    // 24-byte vertices: the block grows by half plus a vertex when vertex 1366 starts.
    Number("vertex_format_begin(); vertex_format_add_position_3d(); vertex_format_add_custom(3, 3);"
           "global.fmt = vertex_format_end(); global.vb = vertex_create_buffer(); vertex_begin(global.vb, global.fmt);"
           "repeat (1365) { vertex_position_3d(global.vb, 1, 2, 3); vertex_float3(global.vb, 0, 0, 1); }");
    Buffer_Vertex* b = VertexBuffer_Get(0);
    // 1365 vertices of 24 bytes take 32760 bytes, so they still fit and the block has not grown.
    EXPECT_EQ(b->capacity, 32768u);
    Number("vertex_position_3d(global.vb, 1, 2, 3);");
    // One more vertex would need 32784 bytes. The new size is 32768 + 16384 + 24 = 49176.
    EXPECT_EQ(b->capacity, 49176u);
    // Freezing a finished buffer with no vertices leaves it as it is.
    Number("global.empty = vertex_create_buffer(); vertex_begin(global.empty, global.fmt); vertex_end(global.empty);"
           "vertex_freeze(global.empty);");
    EXPECT_FALSE(VertexBuffer_Get(1)->frozen);
    EXPECT_EQ(Reported(), "");
    // The lowest buffer id is free again after the delete and is used for the next buffer, even
    // though buffer 1 still exists.
    EXPECT_EQ(Number("vertex_delete_buffer(0); return vertex_create_buffer();"), 0);
    EXPECT_TRUE(Reports("vertex_delete_buffer(7);", "vertex_delete_buffer: Invalid vertex buffer specified"));
    // The fast writers do no checks, but a bad buffer is still not written.
    SetVertexChecking(false);
    EXPECT_EQ(ErrorOf("vertex_position(55, 1, 2); vertex_float4(-3, 1, 2, 3, 4);"), "");
    // Turns the checks back on for tests outside this fixture, which do not run its SetUp.
    SetVertexChecking(true);
}
