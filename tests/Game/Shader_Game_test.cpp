// Whole games with a SHDR chunk: shaders asked about and used by script, a
// fragment program that does not compile, and what a shader receives from
// the game (the light table, every vertex element, the pixel position), read
// back from the pixels it draws on the GL device.
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"

#include <array>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
const char kVertex[] = R"(
struct VS_in { float4 Position : POSITION; float4 Colour : COLOR0; float2 Texcoord : TEXCOORD0; };
struct VS_out { float4 Position : POSITION; float4 Colour : COLOR0; float2 Texcoord : TEXCOORD0; };
float4x4 zt_Matrices[5];
VS_out main(VS_in IN)
{
    VS_out o;
    o.Position = mul(zt_Matrices[4], float4(IN.Position.xyz, 1.0));
    o.Colour = IN.Colour;
    o.Texcoord = IN.Texcoord;
    return o;
}
)";
const char kFragment[] = R"(
struct PS_in { float4 Colour : COLOR0; float2 Texcoord : TEXCOORD0; };
sampler2D zt_BaseTexture;
float4 u_tint;
float4 main(PS_in IN) : COLOR0 { return tex2D(zt_BaseTexture, IN.Texcoord) * IN.Colour * u_tint; }
)";
const char kBadFragment[] = "float4 main(float4 c : COLOR0) : COLOR0 { return c * undeclared_thing; }";
const char kBadVertex[] = "float4 main() : POSITION { return nope; }";
const char kColourFragment[] = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }";

// Each light uniform as a colour, chosen by u_which; directions are moved
// from -1..1 to 0..1.
const char kLightsFragment[] = R"(
float4 zt_Lights_Direction[8];
float4 zt_Lights_PosRange[8];
float4 zt_Lights_Colour[8];
float4 zt_AmbientColour;
float u_which;
float4 main(float4 c : COLOR0) : COLOR0
{
    if (u_which < 0.5) return zt_Lights_Direction[0] * 0.5 + 0.5;
    if (u_which < 1.5) return zt_Lights_Direction[1] * 0.5 + 0.5;
    if (u_which < 2.5) return zt_Lights_Colour[0];
    if (u_which < 3.5) return zt_Lights_Colour[1];
    if (u_which < 4.5) return zt_Lights_PosRange[2] / 100.0;
    if (u_which < 5.5) return zt_Lights_Direction[2];
    return zt_AmbientColour;
}
)";

// Lights each vertex as the fixed function does with a white vertex colour.
const char kLitVertex[] = R"(
struct VS_in { float4 Position : POSITION; float3 Normal : NORMAL; float4 Colour : COLOR0; };
struct VS_out { float4 Position : POSITION; float4 Colour : COLOR0; };
float4x4 zt_Matrices[5];
float4 zt_Lights_Direction[8];
float4 zt_Lights_Colour[8];
float4 zt_AmbientColour;
VS_out main(VS_in IN)
{
    VS_out o;
    o.Position = mul(zt_Matrices[4], float4(IN.Position.xyz, 1.0));
    float3 c = zt_AmbientColour.rgb;
    for (int i = 0; i < 8; i++)
        c += zt_Lights_Colour[i].rgb * max(0.0, dot(IN.Normal, zt_Lights_Direction[i].xyz));
    o.Colour = float4(c * IN.Colour.rgb, IN.Colour.a);
    return o;
}
)";

// Passes on one of the vertex's elements as its colour, chosen by u_which.
const char kElementsVertex[] = R"(
struct VS_in
{
    float4 Position : POSITION; float4 Colour : COLOR0; float2 Tex0 : TEXCOORD0; float2 Tex1 : TEXCOORD1;
    float4 Colour1 : COLOR1; float4 Weight : BLENDWEIGHT0; float4 Tangent : TANGENT0; float3 Binormal : BINORMAL0;
};
struct VS_out { float4 Position : POSITION; float4 Colour : COLOR0; };
float4x4 zt_Matrices[5];
float u_which;
VS_out main(VS_in IN)
{
    VS_out o;
    o.Position = mul(zt_Matrices[4], float4(IN.Position.xyz, 1.0));
    float4 v = IN.Colour;
    if (u_which > 0.5) v = float4(IN.Tex0, 0.0, 1.0);
    if (u_which > 1.5) v = float4(IN.Tex1, 0.0, 1.0);
    if (u_which > 2.5) v = IN.Colour1;
    if (u_which > 3.5) v = IN.Weight;
    if (u_which > 4.5) v = IN.Tangent / 255.0;
    if (u_which > 5.5) v = float4(IN.Binormal, 1.0);
    o.Colour = v;
    return o;
}
)";

// The pixel position as red and green; the second also reads SV_POSITION.
const char kVposFragment[] =
    "float4 main(float2 vp : VPOS) : COLOR0 { return float4(vp / 255.0, 0.0, 1.0); }";
const char kVposAndPositionFragment[] = R"(
float4 main(float4 c : COLOR0, float2 vp : VPOS, float4 sv : SV_POSITION) : COLOR0
{
    return float4(vp.x / 255.0, (sv.y - 0.5) / 255.0, c.b, 1.0);
}
)";

// Script that prints the ARGB pixel value of an expression as "r g b a".
std::string Print(const std::string& pixel)
{
    return "p = " + pixel +
           "; show_debug_message(string(p mod 256) + \" \" + string(floor(p / 256) mod 256) + \" \" + "
           "string(floor(p / 65536) mod 256) + \" \" + string(floor(p / 16777216)));\n";
}

typedef std::array<int, 4> Pixel; // red, green, blue, alpha

std::vector<Pixel> PrintedPixels(const std::string& output)
{
    std::vector<Pixel> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
    {
        Pixel p;
        std::istringstream fields(line);
        if (fields >> p[0] >> p[1] >> p[2] >> p[3]) out.push_back(p);
    }
    return out;
}

bool Near(const Pixel& a, const Pixel& b, int tolerance)
{
    for (int k = 0; k < 4; ++k)
        if (std::abs(a[k] - b[k]) > tolerance) return false;
    return true;
}

std::string Show(const Pixel& p)
{
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " +
           std::to_string(p[3]);
}

// Runs a game whose only object does its work in the first draw event on the
// GL device and ends; returns the pixels it printed.
std::vector<Pixel> DrawAndRead(const std::vector<ShaderText>& shaders, const std::string& create,
                               const std::string& draw)
{
    ObjectSource o;
    o.name = "obj_probe";
    o.events = {{0, 0, create}, {8, 0, draw + "game_end();"}};
    GameSource g = OneRoomGame({o});
    g.addChunks = ShaderChunk(shaders);
    RunOptions options;
    // The GL driver keeps a few blocks from the programs it compiles for game
    // shaders until the process ends, under stacks naming no module a leak
    // suppression could match: as in the in-process GL tests, no leak check.
    // The runs on the recording device above keep it for the shader code.
    options.environment = {{"SDL_VIDEODRIVER", "offscreen"},
                           {"ZK_DEVICE", "gl"},
                           {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"}};
    RunResult r = RunGame(BuildGameOrFail(g), options);
    ExpectCleanExit(r);
    EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
    return PrintedPixels(r.output);
}

void ExpectPixels(const std::vector<Pixel>& got, const std::vector<Pixel>& want, int tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(Near(got[i], want[i], tolerance))
            << "case " << i << ": " << Show(got[i]) << ", want " << Show(want[i]);
}
} // namespace

TEST(ShaderGame, CompiledStateLoggedTextsAndUniformWrites)
{
    ObjectSource probe;
    probe.name = "obj_probe";
    probe.events = {{0, 0,
                     "show_debug_message(shader_is_compiled(0));"
                     "show_debug_message(shader_is_compiled(1));"
                     "show_debug_message(shader_is_compiled(2));"
                     "var u; u = shader_get_uniform(0, \"u_tint\");"
                     "show_debug_message(u >= 1);"
                     "show_debug_message(shader_get_uniform(0, \"nothing\"));"
                     "show_debug_message(shader_get_sampler_index(0, \"zt_BaseTexture\"));"
                     "shader_set(0);"
                     "shader_set_uniform_f(u, 0.5, 2);"
                     "shader_reset();"
                     "show_debug_message(shader_is_compiled(7));"
                     "game_end();"}};
    GameSource g = OneRoomGame({probe});
    g.addChunks = ShaderChunk(
        {{"sh_tint", kVertex, kFragment}, {"sh_bad", kBadVertex, kFragment}, {"sh_empty", "", ""}});
    TempDir dir;
    RunOptions o;
    o.environment["ZK_DEVICE_LOG"] = dir.Path() + "/device.log";
    RunResult r = RunGameIn(dir, BuildGameOrFail(g), o);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.output.rfind("1\n0\n0\n1\n-1\n0\n", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("Illegal shader handle"), std::string::npos) << r.output;
    EXPECT_NE(r.console.find("Error in vertex shader \"sh_bad\":\n\n "), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("nope"), std::string::npos);
    EXPECT_NE(
        r.console.find("Invalid shader (is it marked as incompatible type for this target?) \"sh_empty\":"),
        std::string::npos);
    std::string log = dir.Read("device.log");
    EXPECT_NE(log.find("SetVertexShader shader"), std::string::npos);
    EXPECT_NE(log.find("SetPixelShaderConstantF 0 1 0.5 2 0 0"), std::string::npos);
    EXPECT_NE(log.find("SetPixelShader null"), std::string::npos);
}

// A fragment program that does not compile ends the game as the shaders are
// read, before any of its code runs; a vertex program's error waits for the
// shader to be selected.
TEST(ShaderGame, AFragmentErrorIsFatalAtLoadAndAVertexErrorWhenSelected)
{
    struct Case
    {
        const char* vertex;
        const char* fragment;
        const char* report;
        const char* message;
        bool created; // the create event ran
    };
    const Case cases[] = {
        {kVertex, kBadFragment, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_bad",
         "undeclared_thing", false},
        {kBadVertex, kFragment, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_bad", "nope",
         true},
    };
    for (const Case& c : cases)
    {
        ObjectSource probe;
        probe.name = "obj_probe";
        probe.events = {{0, 0, "show_debug_message(\"created\"); shader_set(0); game_end();"}};
        GameSource g = OneRoomGame({probe});
        g.addChunks = ShaderChunk({{"sh_bad", c.vertex, c.fragment}});
        RunResult r = RunGame(BuildGameOrFail(g));
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find(c.report), std::string::npos) << r.console;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
        EXPECT_EQ(r.output.find("created") != std::string::npos, c.created) << r.output;
        EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
    }
}

TEST(ShaderGame, ShadersReadTheLightTable)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::string create =
        "d3d_light_define_direction(0, 0, 0, -1, c_red); d3d_light_enable(0, true);"
        "d3d_light_define_direction(1, 2, 0, -2, c_white);"
        "d3d_light_define_point(2, 10, 20, 30, 50, c_white); d3d_light_enable(2, true);";
    std::string draw =
        "s = surface_create(64, 16); surface_set_target(s); draw_clear_alpha(c_black, 0);"
        "draw_enable_alphablend(false); shader_set(0); u = shader_get_uniform(0, \"u_which\");";
    for (int i = 0; i < 7; ++i)
        draw += "shader_set_uniform_f(u, " + std::to_string(i) + "); draw_rectangle(" +
                std::to_string(i * 4) + ", 0, " + std::to_string(i * 4 + 3) + ", 3, false);";
    // The ambient the game sets reaches the shader when it is next selected.
    draw += "shader_reset(); d3d_light_define_ambient(make_colour_rgb(64, 128, 192)); shader_set(0);"
            "shader_set_uniform_f(u, 6); draw_rectangle(28, 4, 31, 7, false);"
            "shader_reset(); surface_reset_target();";
    for (int i = 0; i < 7; ++i)
        draw += Print("surface_getpixel_ext(s, " + std::to_string(i * 4 + 1) + ", 1)");
    draw += Print("surface_getpixel_ext(s, 29, 5)");
    std::vector<Pixel> got = DrawAndRead({{"sh_lights", kVertex, kLightsFragment}}, create, draw);
    ExpectPixels(got,
                 {
                     {128, 128, 255, 255}, // (0, 0, -1) is stored negated, with w 1
                     {37, 128, 218, 255},  // (2, 0, -2) is made unit length first
                     {255, 0, 0, 255},     // a light's colour has alpha 1
                     {0, 0, 0, 0},         // a light never enabled has factor 0
                     {26, 51, 77, 128},    // a point light's position and range
                     {0, 0, 0, 0},         // and no direction
                     {255, 255, 255, 255}, // the ambient starts white
                     {64, 128, 192, 0},    // the ambient as set, alpha from its top byte
                 },
                 1);
}

// Three normals (towards the light, away from it, and at an angle) lit by the
// fixed function above and by a shader below; both give ambient plus the
// light's colour times the cosine.
TEST(ShaderGame, ALitShaderIsLitFromTheSameSideAsTheFixedFunction)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::string create =
        "d3d_set_lighting(true); d3d_light_define_ambient(make_colour_rgb(32, 32, 32));"
        "d3d_light_define_direction(0, -1, 0, 0, make_colour_rgb(200, 100, 50));"
        "d3d_light_enable(0, true);";
    const char* normals[3] = {"1, 0, 0", "-1, 0, 0", "0.6, 0, 0.8"};
    std::string quads;
    for (int row = 0; row < 2; ++row)
    {
        if (row == 1) quads += "shader_set(0);";
        for (int k = 0; k < 3; ++k)
        {
            int x0 = k * 8, y0 = row * 8, x1 = x0 + 8, y1 = y0 + 8;
            quads += "d3d_primitive_begin(pr_trianglelist);";
            const int corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
            for (const auto& c : corners)
                quads += "d3d_vertex_normal_colour(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) +
                         ", 0, " + normals[k] + ", c_white, 1);";
            quads += "d3d_primitive_end();";
        }
    }
    std::string draw = "s = surface_create(32, 16); surface_set_target(s); draw_clear_alpha(c_black, 1);" +
                       quads + "shader_reset(); surface_reset_target();";
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 3; ++k)
            draw += Print("surface_getpixel_ext(s, " + std::to_string(k * 8 + 4) + ", " +
                          std::to_string(row * 8 + 4) + ")");
    std::vector<Pixel> got = DrawAndRead({{"sh_lit", kLitVertex, kColourFragment}}, create, draw);
    const std::vector<Pixel> lit = {{232, 132, 82, 255}, {32, 32, 32, 255}, {152, 92, 62, 255}};
    ASSERT_EQ(got.size(), 6u);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_TRUE(Near(got[k], lit[k], 2)) << "fixed function " << k << ": " << Show(got[k]);
        EXPECT_TRUE(Near(got[3 + k], lit[k], 2)) << "shader " << k << ": " << Show(got[3 + k]);
    }
}

// A format with two texture coordinates, two colours and custom elements:
// each reaches the shader input of its semantic and index.
TEST(ShaderGame, EveryVertexElementReachesItsShaderInput)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::string create =
        "vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour();"
        "vertex_format_add_textcoord(); vertex_format_add_textcoord(); vertex_format_add_colour();"
        "vertex_format_add_custom(4, 5); vertex_format_add_custom(6, 7); vertex_format_add_custom(3, 9);"
        "f = vertex_format_end(); b = vertex_create_buffer(); vertex_begin(b, f);"
        "for (i = 0; i < 6; i += 1) {"
        "  vertex_position(b, (i == 1 || i == 3 || i == 4) * 4, (i == 2 || i == 4 || i == 5) * 4);"
        "  vertex_colour(b, c_white, 1); vertex_texcoord(b, 0.25, 0.75); vertex_texcoord(b, 1, 0.5);"
        "  vertex_colour(b, make_colour_rgb(10, 20, 30), 0.5); vertex_float4(b, 0.1, 0.2, 0.3, 0.4);"
        "  vertex_ubyte4(b, 40, 80, 120, 160); vertex_float3(b, 0.5, 0.25, 1);"
        "}"
        "vertex_end(b);";
    std::string draw =
        "s = surface_create(32, 8); surface_set_target(s); draw_clear_alpha(c_black, 0);"
        "draw_enable_alphablend(false); shader_set(0); u = shader_get_uniform(0, \"u_which\");";
    for (int i = 0; i < 7; ++i)
        draw += "shader_set_uniform_f(u, " + std::to_string(i) + "); d3d_transform_set_translation(" +
                std::to_string(i * 4) + ", 0, 0); vertex_submit(b, pr_trianglelist, -1);";
    draw += "d3d_transform_set_identity(); shader_reset(); surface_reset_target();";
    for (int i = 0; i < 7; ++i)
        draw += Print("surface_getpixel_ext(s, " + std::to_string(i * 4 + 1) + ", 1)");
    std::vector<Pixel> got = DrawAndRead({{"sh_elements", kElementsVertex, kColourFragment}}, create, draw);
    ExpectPixels(got,
                 {
                     {255, 255, 255, 255}, // COLOR0
                     {64, 191, 0, 255},    // TEXCOORD0
                     {255, 128, 0, 255},   // TEXCOORD1
                     {10, 20, 30, 128},    // COLOR1
                     {26, 51, 77, 102},    // BLENDWEIGHT0: a custom float4 of usage 5
                     {40, 80, 120, 160},   // TANGENT0: four bytes of usage 7, read as 0..255
                     {128, 64, 255, 255},  // BINORMAL0: a float3 of usage 9
                 },
                 1);
}

// VPOS gives the pixel's whole coordinates, y downwards, on a surface and on
// the screen, alone and beside SV_POSITION.
TEST(ShaderGame, VPOSGivesThePixelPosition)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    std::string draw = "draw_enable_alphablend(false); draw_set_colour(c_black); shader_set(0);"
                       "draw_rectangle(0, 0, 64, 48, false);";
    draw += Print("draw_getpixel_ext(20, 30)");
    draw += "s = surface_create(64, 48); surface_set_target(s); draw_clear_alpha(c_black, 1);"
            "draw_rectangle(0, 0, 64, 48, false); shader_set(1); draw_set_colour(c_blue);"
            "draw_rectangle(32, 0, 64, 48, false); shader_reset(); surface_reset_target();";
    draw += Print("surface_getpixel_ext(s, 0, 0)") + Print("surface_getpixel_ext(s, 10, 3)") +
            Print("surface_getpixel_ext(s, 31, 47)") + Print("surface_getpixel_ext(s, 40, 5)") +
            Print("surface_getpixel_ext(s, 63, 40)");
    std::vector<Pixel> got = DrawAndRead(
        {{"sh_vpos", kVertex, kVposFragment}, {"sh_vpos_sv", kVertex, kVposAndPositionFragment}}, "", draw);
    ExpectPixels(got,
                 {
                     {20, 30, 0, 255},
                     {0, 0, 0, 255},
                     {10, 3, 0, 255},
                     {31, 47, 0, 255},
                     {40, 5, 255, 255},
                     {63, 40, 255, 255},
                 },
                 0);
}
