// Whole games with a SHDR chunk: a valid shader, one whose fragment program
// does not compile and one with empty texts, asked about and used by script.
#include "support/Support_Game.h"

#include <gtest/gtest.h>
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

// The SHDR chunk word by word: count, entry offsets, then per entry the name,
// type, eight source offsets (HLSL in the third pair) and the attributes.
void AddShaders(GameFileWriter& w)
{
    struct Shader
    {
        const char *name, *vertex, *fragment;
    };
    const Shader shaders[] = {
        {"sh_tint", kVertex, kFragment}, {"sh_bad", kVertex, kBadFragment}, {"sh_empty", "", ""}};
    ChunkBuilder& c = w.AddChunk("SHDR");
    c.U32(3);
    uint32_t slots[3];
    for (uint32_t& s : slots)
        s = c.LocalRefSlot();
    for (int i = 0; i < 3; ++i)
    {
        c.SetLocalRef(slots[i], c.Pos());
        c.StringRef(shaders[i].name).U32(1);
        for (int k = 0; k < 8; ++k)
        {
            if (k == 4)
                c.StringRef(shaders[i].vertex);
            else if (k == 5)
                c.StringRef(shaders[i].fragment);
            else
                c.U32(0);
        }
        c.U32(2).StringRef("in_Position").StringRef("in_Colour");
    }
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
    g.addChunks = AddShaders;
    TempDir dir;
    RunOptions o;
    o.environment["ZK_DEVICE_LOG"] = dir.Path() + "/device.log";
    RunResult r = RunGameIn(dir, BuildGameOrFail(g), o);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.output.rfind("1\n0\n0\n1\n-1\n0\n", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("Illegal shader handle"), std::string::npos) << r.output;
    EXPECT_NE(r.console.find("Error in fragment shader \"sh_bad\"\n\n "), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("undeclared_thing"), std::string::npos);
    EXPECT_NE(
        r.console.find("Invalid shader (is it marked as incompatible type for this target?) \"sh_empty\":"),
        std::string::npos);
    std::string log = dir.Read("device.log");
    EXPECT_NE(log.find("SetVertexShader shader"), std::string::npos);
    EXPECT_NE(log.find("SetPixelShaderConstantF 0 1 0.5 2 0 0"), std::string::npos);
    EXPECT_NE(log.find("SetPixelShader null"), std::string::npos);
}
