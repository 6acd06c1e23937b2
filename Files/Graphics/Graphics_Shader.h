// Game shaders: the records read from the SHDR chunk, the shader table, the
// shader a script selected (pending) and the one applied to the device
// (active), and applying a shader with the engine's built-in uniform values.
// Compiling, reflecting and writing uniforms is the device layer's
// (Render/Render_API.h, "shader programs and uniforms").
#pragma once
#include <cstdint>

struct GameFileView;
struct GameFileChunk;
struct ShaderPlatformData;

class CShader
{
  public:
    int index = -1;
    const char* name = nullptr;
    int type = 1;
    // Four (vertex, fragment) pairs; the third pair is the HLSL this platform compiles.
    const char* sources[8] = {};
    const uint8_t* blocks[6] = {};
    uint32_t blockSizes[4] = {};
    char* errorText = nullptr; // null: compiled; owned unless it is kInvalidShaderText
    uint8_t errorInFragment = 0;
    int attributeCount = 0;
    const char** attributes = nullptr;
    ShaderPlatformData* platform = nullptr;
    int baseTextureRegister = -1;
    int matricesUniform = -1;
    int lightsDirectionUniform = -1;
    int lightsPosRangeUniform = -1;
    int lightsColourUniform = -1;
    int ambientColourUniform = -1;
    int lightingEnabledUniform = -1;

    const char* VertexHLSL() const { return sources[4]; }
    const char* FragmentHLSL() const { return sources[5]; }
    void SetErrorText(const char* text);
    ~CShader();
};
extern const char kInvalidShaderText[]; // "Invalid shader"

struct ShaderTable
{
    int count = 0;
    CShader** items = nullptr;
};
extern ShaderTable g_Shaders;

bool Shader_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);
CShader* Shader_Create(const char* name, int type, const char* const sources[8], int attributeCount,
                       const char* const* attributes);
CShader* Shader_Get(int index);
bool Shader_Exists(int index);
void Shader_SetPending(CShader* shader);
CShader* Shader_Pending();
CShader* Shader_Active();
bool Shader_Dirty();
void Shader_Apply();
// The sampler stage the batcher binds textures at: 0 without a shader, -1
// when the active shader has no base-texture sampler.
int Shader_BaseTextureStage();
// The error context while a shader's compile error is reported.
const char* Shader_ErrorName();
bool Shader_ErrorIsFragment();
void Shader_SetErrorContext(CShader* shader);
// Fills the device layer's shader hooks (base-texture stage, matrices, the
// manual clear's taking and restoring of the active shader).
void Shader_InstallHooks();
