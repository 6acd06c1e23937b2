// Game shaders: the SHDR chunk (bytes laid out by hand), compiling, the
// uniform table and its writes on the recording device, and drawing with a
// shader on the GL backend against the fixed-function picture.
#include "Code/Code_Error.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics_Fixture.h"
#include "Host/Shader/ShaderCompiler.h"
#include "Host/Window/Window.h"
#include "Platform/Platform_GameFile.h"
#include "support/Support_Console.h"
#include "support/Support_Golden.h"

#include <SDL.h>
#include <cstring>

namespace
{
// Transforms by the fifth matrix alone, but the whole array is one uniform: five matrices of four
// registers each, the 20 registers that the recorded device call is checked for.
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
// Texture colour times vertex colour, the same product as the plain textured draw it is compared
// with.
const char kFragment[] = R"(
struct PS_in { float4 Colour : COLOR0; float2 Texcoord : TEXCOORD0; };
sampler2D zt_BaseTexture;
float4 main(PS_in IN) : COLOR0 { return tex2D(zt_BaseTexture, IN.Texcoord) * IN.Colour; }
)";
// Both names are declared but main reads _u_tint, so a lookup of "u_tint" that took the exact
// match would set a value that changes nothing in the picture.
const char kTintFragment[] = R"(
struct PS_in { float4 Colour : COLOR0; float2 Texcoord : TEXCOORD0; };
sampler2D zt_BaseTexture;
float4 _u_tint;
float4 u_tint;
float4 main(PS_in IN) : COLOR0 { return tex2D(zt_BaseTexture, IN.Texcoord) * IN.Colour * _u_tint; }
)";
// Fails on an identifier that is not declared; the test looks for that name in the error text.
const char kBadFragment[] = R"(
float4 main(float4 c : COLOR0) : COLOR0 { return c * undeclared_thing; }
)";

// A game file image holding one SHDR chunk; shaders are (name, vertex HLSL,
// fragment HLSL) and go into the third source pair, the others left 0.
struct ShaderFile
{
    std::vector<uint8_t> bytes;
    GameFileChunk chunk{};

    void U32(uint32_t v)
    {
        // Appends the word least significant byte first.
        bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    void PutU32(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    // Length word, characters, NUL; returns the offset of the first character.
    uint32_t Text(const std::string& t)
    {
        U32((uint32_t)t.size());
        uint32_t at = (uint32_t)bytes.size();
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
        // Padding to a multiple of four keeps the words that follow aligned. "in_Position" is the
        // first text, after 8 header bytes: its length word is at 8, its characters start at 12,
        // and with the NUL it ends at 24, so it needs no padding.
        while (bytes.size() % 4)
            bytes.push_back(0);
        return at;
    }
    // Lays out the header, then the texts, then the chunk data: the shader count, a table of entry
    // offsets and the entries. The texts come first so that their offsets are known when the
    // entries are written. Offsets count from the start of bytes, not from the chunk, and
    // chunk.offset points at the shader count.
    explicit ShaderFile(const std::vector<std::array<std::string, 3>>& shaders, bool withExtension = false)
    {
        bytes.assign(8, 0); // "SHDR" and the size, filled below
        std::vector<std::array<uint32_t, 3>> texts;
        uint32_t attribute = Text("in_Position");
        // An empty source gets offset 0, the same as an unused slot, which is how "sh_empty" ends
        // up with no source at all.
        for (const auto& s : shaders)
            texts.push_back({Text(s[0]), s[1].empty() ? 0 : Text(s[1]), s[2].empty() ? 0 : Text(s[2])});
        chunk.offset = (uint32_t)bytes.size();
        U32((uint32_t)shaders.size());
        size_t table = bytes.size();
        // Reserves the table with zeros; each word is filled in once the position of its entry is
        // known.
        for (size_t i = 0; i < shaders.size(); ++i)
            U32(0);
        for (size_t i = 0; i < shaders.size(); ++i)
        {
            PutU32(table + 4 * i, (uint32_t)bytes.size());
            U32(texts[i][0]);                      // name
            // The top bit announces the version word and the data after the attributes. The loaded
            // shader is expected to report type 1 either way, so the bit must not reach its type.
            U32(withExtension ? 0x80000001u : 1u); // type
            // The pairs are (0, 1), (2, 3) and (4, 5), then (6, 7). Within an entry the sources
            // start at byte 8 and the attribute count is at byte 40; the test for refused chunks
            // relies on these positions.
            for (int k = 0; k < 8; ++k)            // sources: HLSL in the third pair
                U32(k == 4 ? texts[i][1] : k == 5 ? texts[i][2] : 0);
            U32(1); // one attribute
            U32(attribute);
            if (withExtension)
            {
                U32(2); // version 2: four (offset, size) pairs and two offsets
                // Every pair points at the attribute's name with size 4, which is the value
                // expected in blockSizes[3].
                for (int k = 0; k < 4; ++k)
                    U32(attribute), U32(4);
                U32(0), U32(0), U32(0), U32(0);
            }
        }
        chunk.size = (uint32_t)bytes.size() - chunk.offset;
        std::memcpy(bytes.data(), "SHDR", 4);
        PutU32(4, chunk.size);
    }
    // The view points into bytes, so this object must outlive it and must not grow while it is in
    // use.
    GameFileView View() { return GameFileView{bytes.data(), (uint32_t)bytes.size()}; }
};

class Shaders : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        Open();
        Shader_InstallHooks();
    }
    void TearDown() override
    {
        // Shaders go before the base fixture takes down the device they were created with.
        Shader_FreeAll();
        RecordedDevice::TearDown();
    }
};
} // namespace

TEST_F(Shaders, TheChunkGivesCompiledFailedAndInvalidShaders)
{
    ShaderFile f({{"sh_good", kVertex, kFragment}, {"sh_bad", kVertex, kBadFragment}, {"sh_empty", "", ""}},
                 true);
    ScopedDebugCapture capture;
    ASSERT_TRUE(Shader_LoadChunk(f.View(), f.chunk));
    // A shader that fails to compile or has no source does not fail the load. It keeps its place,
    // so indices still match the order in the chunk.
    ASSERT_EQ(g_Shaders.count, 3);
    CShader* good = Shader_Get(0);
    CShader* bad = Shader_Get(1);
    CShader* empty = Shader_Get(2);
    EXPECT_STREQ(good->name, "sh_good");
    EXPECT_EQ(good->errorText, nullptr);
    ASSERT_NE(good->platform, nullptr);
    EXPECT_EQ(good->attributeCount, 1);
    EXPECT_STREQ(good->attributes[0], "in_Position");
    EXPECT_EQ(good->type, 1);
    EXPECT_EQ(good->blockSizes[3], 4u);

    ASSERT_NE(bad->errorText, nullptr);
    EXPECT_NE(std::string(bad->errorText).find("undeclared_thing"), std::string::npos) << bad->errorText;
    // Its vertex source is the one that compiles for sh_good, so the failure can come from the
    // fragment alone.
    EXPECT_EQ(bad->errorInFragment, 1);
    EXPECT_EQ(bad->platform, nullptr);
    // The fragment error was reported as the chunk was read, as fatal.
    EXPECT_TRUE(Error_FatalShown);
    // Error_Last may be null, and a std::string must not be built from a null pointer.
    const std::string report = Error_Last != nullptr ? Error_Last : "";
    EXPECT_NE(report.find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_bad\n\n\n"),
              std::string::npos)
        << report;
    // Clears the fatal error this test caused on purpose, so that it does not carry over; the
    // report was copied first.
    Error_Reset();
    EXPECT_STREQ(empty->errorText, "Invalid shader");
    const std::string& log = capture.console.text;
    EXPECT_NE(log.find("Error in fragment shader \"sh_bad\"\n\n "), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid shader (is it marked as incompatible type for this target?) \"sh_empty\":\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Shader_Get(3), nullptr);
    EXPECT_FALSE(Shader_Exists(-1));
}

TEST_F(Shaders, AVertexErrorIsKeptWithItsText)
{
    // The fragment source is valid, so the error and its flag must come from the vertex program.
    ShaderFile f({{"sh_v", "float4 main() : POSITION { return nope; }", kFragment}});
    ScopedDebugCapture capture;
    ASSERT_TRUE(Shader_LoadChunk(f.View(), f.chunk));
    CShader* s = Shader_Get(0);
    ASSERT_NE(s->errorText, nullptr);
    EXPECT_EQ(s->errorInFragment, 0);
    EXPECT_NE(capture.console.text.find("Error in vertex shader \"sh_v\":\n\n "), std::string::npos);
}

TEST_F(Shaders, AChunkThatDoesNotFitIsRefused)
{
    ShaderFile good({{"sh", kVertex, kFragment}});
    struct Case
    {
        const char* what;
        size_t word; // byte offset from the chunk start of the word to change
        uint32_t value;
    };
    uint32_t entry;
    // Reads the entry's offset back from the table's first word, just after the count. With one
    // shader the entry starts 8 bytes into the chunk, so the source word changed below is at 8 + 8
    // + 16 = 32 and the attribute count at 48.
    std::memcpy(&entry, &good.bytes[good.chunk.offset + 4], 4);
    uint32_t entryInChunk = entry - good.chunk.offset;
    // Several values are picked to catch overflow in 32-bit checks: 0xFFFFFFF0 wraps once an
    // entry's length is added, and 0x40000000 attributes of four bytes come to exactly 2^32, which
    // wraps to 0. Source offset 3 leaves no room for the length word that must stand before a
    // text.
    const Case cases[] = {
        {"shader count past the chunk", 0, 1000},
        {"entry outside the file", 4, 0xFFFFFFF0u},
        {"name offset outside the file", entryInChunk, 0x7FFFFFFFu},
        {"source offset not at a text", entryInChunk + 8 + 16, 3},
        {"attribute count past the file", entryInChunk + 40, 0x40000000u},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a fresh copy, so exactly one word is wrong at a time.
        ShaderFile f = good;
        f.PutU32(f.chunk.offset + c.word, c.value);
        ScopedDebugCapture capture;
        EXPECT_FALSE(Shader_LoadChunk(f.View(), f.chunk)) << c.what;
        // Drops whatever a refused load may have left before the next case runs.
        Shader_FreeAll();
    }
}

TEST_F(Shaders, UniformsListVertexFirstAndPreferTheUnderscoredName)
{
    ShaderFile f({{"sh", kVertex, kTintFragment}});
    ASSERT_TRUE(Shader_LoadChunk(f.View(), f.chunk));
    CShader* s = Shader_Get(0);
    ASSERT_NE(s->platform, nullptr);
    EXPECT_EQ(s->matricesUniform, 0);
    EXPECT_EQ(s->lightsColourUniform, -1);
    EXPECT_EQ(s->baseTextureRegister, 0);
    int underscored = Shader_FindUniform(s, "u_tint");
    ASSERT_GE(underscored, 1); // after the vertex program's uniform
    EXPECT_STREQ(s->platform->uniforms[underscored].name, "_u_tint");
    // Zero marks a uniform of the fragment program, which is why its writes below must appear as
    // pixel shader constants.
    EXPECT_EQ(s->platform->uniforms[underscored].vertex, 0);
    EXPECT_EQ(Shader_FindUniform(s, "missing"), -1);
    EXPECT_EQ(Shader_FindSamplerRegister(s, "zt_BaseTexture"), 0);

    // Writes go to the active shader only, each to its program's registers.
    EXPECT_FALSE(Shader_SetUniformF(underscored, 2, 1, 2, 3, 4));
    Shader_SetPending(s);
    // Setting the shader pending just records the choice; Apply makes the device calls checked
    // next.
    Shader_Apply();
    EXPECT_EQ(Lines("SetVertexShader ").back(), "SetVertexShader shader");
    ASSERT_EQ(Lines("SetVertexShaderConstantF 0 20").size(), 1u); // the five matrices
    const ShaderUniform& u = s->platform->uniforms[underscored];
    Calls().clear();
    EXPECT_TRUE(Shader_SetUniformF(underscored, 2, 1, 2, 3, 4));
    // With two components given, the 3 and 4 are dropped and the rest of the register is sent as
    // 0.
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetPixelShaderConstantF " + std::to_string(u.registerIndex) +
                                                " 1 1 2 0 0"});
    // uniformCount is the first index past the end, and -1 is what a failed lookup returns; both
    // must be refused, so a script may pass on a missing uniform.
    EXPECT_FALSE(Shader_SetUniformF(s->platform->uniformCount, 1, 0, 0, 0, 0));
    EXPECT_FALSE(Shader_SetUniformF(-1, 1, 0, 0, 0, 0));
    Calls().clear();
    float six[6] = {1, 2, 3, 4, 5, 6};
    // The uniform is a single float4, which fills one register, so one device call is enough.
    EXPECT_TRUE(Shader_SetUniformFArray(underscored, six, 4));
    EXPECT_EQ(Count("SetPixelShaderConstantF"), 1);

    // Selecting no shader unbinds and gives the batcher stage 0 again.
    Shader_SetPending(nullptr);
    Shader_Apply();
    EXPECT_EQ(Lines("SetPixelShader ").back(), "SetPixelShader null");
    EXPECT_EQ(Shader_BaseTextureStage(), 0);
}

TEST(ShaderCompiler, MatricesTakeOneRegisterPerColumnAndSamplersKeepTheirRegister)
{
    const char ps[] = R"(
sampler2D a : register(s2);
sampler2D b;
float scale;
float4x4 m;
float4 colours[3];
float4 main(float2 t : TEXCOORD0) : COLOR0 { return mul(m, tex2D(a, t) + tex2D(b, t)) * scale + colours[2]; }
)";
    host::ShaderCode code;
    std::string messages;
    ASSERT_TRUE(host::Shader_CompileHLSL(ps, sizeof ps - 1, false, &code, &messages)) << messages;
    EXPECT_EQ(messages, "");
    // Returns a pointer into code.constants, or null for a name that is not listed; it holds as
    // long as code is not compiled into again.
    auto find = [&](const char* name) -> const host::ShaderConstantSlot*
    {
        for (const auto& c : code.constants)
            if (c.name == name) return &c;
        return nullptr;
    };
    const auto *a = find("a"), *b = find("b"), *scale = find("scale"), *m = find("m"),
               *colours = find("colours");
    ASSERT_TRUE(a && b && scale && m && colours);
    // Samplers and float constants are numbered separately. Sampler a keeps its s2 and b takes the
    // free s0, while scale takes c0, m c1 to c4 and colours c5 to c7.
    EXPECT_EQ(a->registerIndex, 2u);
    EXPECT_EQ(b->registerIndex, 0u);
    EXPECT_EQ(scale->registerIndex, 0u);
    EXPECT_EQ(m->registerIndex, 1u);
    EXPECT_EQ(m->registerCount, 4u);
    EXPECT_EQ(colours->registerIndex, 5u);
    EXPECT_EQ(colours->registerCount, 3u);
    EXPECT_EQ(colours->elements, 3u);

    // Registers land in the constant block where the program reads them.
    host::ShaderRegisters r(host::kPixelFloatRegisters);
    // Component k of register n holds 4n + k, so a value read from the block tells which register
    // it came from.
    float values[9 * 4];
    for (int i = 0; i < 9 * 4; ++i)
        values[i] = (float)i;
    ASSERT_EQ(r.SetF(0, values, 9), host::D3D_OK);
    // Two registers starting at the last one run past the end, so the write is refused.
    EXPECT_EQ(r.SetF(host::kPixelFloatRegisters - 1, values, 2), host::D3DERR_INVALIDCALL);
    std::vector<uint8_t> block;
    r.FillBlock(code, block);
    ASSERT_EQ(block.size(), code.blockSize);
    auto at = [&](uint32_t offset)
    {
        float v;
        std::memcpy(&v, &block[offset], 4);
        return v;
    };
    EXPECT_EQ(at(scale->offset), 0.0f);
    EXPECT_EQ(at(m->offset), 4.0f);                                   // register 1
    // The fourth vector of m is register 1 + 3 = 4, and w lies 12 bytes into it: 4 * 4 + 3 = 19.
    // Offsets and strides are taken from the slot, so the check does not assume how the block is
    // packed.
    EXPECT_EQ(at(m->offset + 3 * m->registerStride + 12), 19.0f);     // register 4, w
    EXPECT_EQ(at(colours->offset + 2 * colours->arrayStride), 28.0f); // register 7
}

// Each vertex input is listed with the element usage and index its semantic
// names; the four the fixed function feeds keep its attribute locations.
TEST(ShaderCompiler, VertexInputsListTheirUsageIndexAndLocation)
{
    const char vs[] = R"(
struct VS_in
{
    float4 p : POSITION; float2 t1 : TEXCOORD1; float4 c : COLOR0; float4 c1 : COLOR1; int4 bi : BLENDINDICES;
    float3 n : NORMAL; float ps : PSIZE; float2 t0 : TEXCOORD0; float4 t12 : TEXCOORD12; float4 other : FOO3;
};
float4 main(VS_in i) : POSITION
{
    return i.p + float4(i.t1, i.t0) + i.c + i.c1 + float4(i.bi) + float4(i.n, i.ps) + i.t12 + i.other;
}
)";
    host::ShaderCode code;
    std::string messages;
    ASSERT_TRUE(host::Shader_CompileHLSL(vs, sizeof vs - 1, true, &code, &messages)) << messages;
    struct Want
    {
        // Usage and index identify an input. The location is compared just when fixedLocation is
        // set; in the other rows its 0 means nothing.
        uint8_t usage, index;
        bool fixedLocation; // location 0-3
        uint32_t location;
        uint8_t integer;
    };
    // POSITION, NORMAL, COLOR0 and TEXCOORD0 hold locations 0 to 3 in that order. A semantic that
    // is not known, FOO3, is listed as NONE with index 0, its digit dropped.
    const Want want[] = {
        {host::DECLUSAGE_POSITION, 0, true, 0, 0},      {host::DECLUSAGE_TEXCOORD, 1, false, 0, 0},
        {host::DECLUSAGE_COLOR, 0, true, 2, 0},         {host::DECLUSAGE_COLOR, 1, false, 0, 0},
        {host::DECLUSAGE_BLENDINDICES, 0, false, 0, 1}, {host::DECLUSAGE_NORMAL, 0, true, 1, 0},
        {host::DECLUSAGE_PSIZE, 0, false, 0, 0},        {host::DECLUSAGE_TEXCOORD, 0, true, 3, 0},
        {host::DECLUSAGE_TEXCOORD, 12, false, 0, 0},    {host::DECLUSAGE_NONE, 0, false, 0, 0},
    };
    ASSERT_EQ(code.inputs.size(), std::size(want));
    uint32_t seen = 0;
    for (const Want& w : want)
    {
        const host::ShaderInput* in = nullptr;
        // Searches by usage and index, so the order in which the compiler lists the inputs does
        // not matter.
        for (const host::ShaderInput& x : code.inputs)
            if (x.usage == w.usage && x.usageIndex == w.index) in = &x;
        ASSERT_NE(in, nullptr) << (int)w.usage << " " << (int)w.index;
        EXPECT_EQ(in->integer, w.integer) << (int)w.usage;
        if (w.fixedLocation)
            EXPECT_EQ(in->location, w.location) << (int)w.usage;
        else
            EXPECT_TRUE(in->location >= 4 && in->location < 16) << (int)w.usage;
        // One bit per location: a second input at location 5 would find bit 5 already set.
        EXPECT_FALSE(seen & (1u << in->location)) << (int)w.usage;
        seen |= 1u << in->location;
    }
}

TEST(ShaderCompiler, EmptyOrBrokenTextFails)
{
    host::ShaderCode code;
    std::string messages;
    EXPECT_FALSE(host::Shader_CompileHLSL("", 0, true, &code, &messages));
    EXPECT_FALSE(host::Shader_CompileHLSL("float4 main(", 12, true, &code, &messages));
    EXPECT_FALSE(messages.empty());
}

namespace
{
class ShaderFrame : public GLFrame
{
  protected:
    void TearDown() override
    {
        // Frees the shaders before the base fixture is torn down.
        Shader_FreeAll();
        GLFrame::TearDown();
    }
    PlatformTexture* Checker()
    {
        // Neighbouring texels differ, so a shifted or flipped texture coordinate shows up in the
        // picture. The caller frees the texture.
        std::vector<uint32_t> texels(8 * 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                texels[(size_t)y * 8 + x] = ((x + y) & 1) ? 0xFFE08020u : 0xFF3060C0u;
        PlatformTexture* t = Graphics::CreateTexture(8, 8, 1, 0, 6);
        Graphics::UploadTexture(t, 0, 8, 8, texels.data());
        return t;
    }
    // A quad in room coordinates, with the default 2D projection of the device layer.
    std::vector<uint8_t> Draw(PlatformTexture* t)
    {
        Graphics::BeginFrame();
        Graphics::Clear(0xFF101010, 1.0f, 0, 7);
        BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(4, t, 24, 6));
        BatchVertex a{20, 8, 0.5f, 0xFFFFFFFF, 0, 0}, b{76, 8, 0.5f, 0xFF80FFFF, 1, 0},
            c{20, 56, 0.5f, 0xFFFFFF80, 0, 1}, d{76, 56, 0.5f, 0xFFFFFFFF, 1, 1};
        // Two triangles share the diagonal from b to c. The quad covers x 20 to 76 and y 8 to 56,
        // so each texel is 7 pixels wide and 6 high; the tint test loops over the same bounds.
        v[0] = a, v[1] = b, v[2] = c, v[3] = b, v[4] = d, v[5] = c;
        return Frame();
    }
    void Use(CShader* s)
    {
        // This fixture installs the hooks here, not in SetUp, so a picture drawn before Use comes
        // from the fixed function.
        Shader_InstallHooks();
        Shader_SetPending(s);
        Shader_Apply();
    }
};

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs((int)a[i] - (int)b[i]));
    // Pictures of different sizes give 256, more than two bytes can differ, so they fail any
    // tolerance below that. Two empty pictures give 0, which is why the caller checks for an empty
    // one first.
    return a.size() == b.size() ? worst : 256;
}
} // namespace

TEST_F(ShaderFrame, AShaderWithTheBuiltInsDrawsAsTheFixedFunctionDoes)
{
    ShaderFile f({{"sh_plain", kVertex, kFragment}});
    ASSERT_TRUE(Shader_LoadChunk(f.View(), f.chunk));
    ASSERT_EQ(Shader_Get(0)->errorText, nullptr);
    PlatformTexture* t = Checker();
    // Drawn before Use, because nothing in this test deselects the shader afterwards.
    std::vector<uint8_t> fixed = Draw(t);
    Use(Shader_Get(0));
    std::vector<uint8_t> shaded = Draw(t);
    ASSERT_FALSE(shaded.empty());
    // One step per channel is allowed, as the two paths may round differently.
    EXPECT_LE(MaxDifference(fixed, shaded), 1);
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("shader_quad", shaded.data(), kW, kH, &message)) << message;
    Graphics::FreeTexture(t);
}

TEST_F(ShaderFrame, ATintUniformScalesEveryPixel)
{
    ShaderFile f({{"sh_tint", kVertex, kTintFragment}});
    ASSERT_TRUE(Shader_LoadChunk(f.View(), f.chunk));
    CShader* s = Shader_Get(0);
    ASSERT_EQ(s->errorText, nullptr);
    PlatformTexture* t = Checker();
    std::vector<uint8_t> fixed = Draw(t);
    Use(s);
    // Must come after Use, since a write to a shader that is not active is refused.
    ASSERT_TRUE(Shader_SetUniformF(Shader_FindUniform(s, "u_tint"), 4, 0.5f, 1.0f, 0.25f, 1.0f));
    std::vector<uint8_t> tinted = Draw(t);
    ASSERT_EQ(tinted.size(), fixed.size());
    // Outside the quad the clear colour stays; inside red halves and blue quarters.
    int wrong = 0;
    for (int y = 8; y < 56; ++y)
        for (int x = 20; x < 76; ++x)
        {
            size_t i = ((size_t)y * kW + x) * 4;
            // Pixels are stored blue first, so the tint's 0.25 for blue applies to byte 0 and its
            // 0.5 for red to byte 2. Integer division cuts off where the device may round: 255 / 4
            // gives 63 but 63.75 may be stored as 64, hence the tolerance of 1 below.
            int expect[3] = {fixed[i] / 4, fixed[i + 1], fixed[i + 2] / 2}; // blue, green, red
            for (int k = 0; k < 3; ++k)
                if (std::abs(tinted[i + k] - expect[k]) > 1) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // The top left pixel lies outside the quad, so the tint must leave the clear colour there
    // alone.
    EXPECT_EQ(tinted[0], fixed[0]);
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("shader_tint", tinted.data(), kW, kH, &message)) << message;
    Graphics::FreeTexture(t);
}
