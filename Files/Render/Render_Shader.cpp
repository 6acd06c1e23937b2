// Game shaders on the device: compiling a shader's vertex and fragment HLSL
// (Host/Shader), creating the device shaders, one uniform table over both
// constant tables, the built-in uniforms, binding, and writing uniform values
// into the active shader's registers.
#include "Graphics/Graphics_Shader.h"
#include "Render/Render_API.h"
#include "Host/Shader/ShaderCompiler.h"

#include "Code/Code_Error.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cmath>
#include <cstring>
#include <string>

// Turns a shader's two HLSL texts into a pair of device shaders and one flat uniform array, and
// routes uniform writes to the right registers. Shader_Compile builds both stages into a fresh
// ShaderPlatformData, attaches it to the shader, then has Shader_Reflect fill the array and look
// up the built-in uniforms. An index into that array is the uniform handle. The setters resolve it
// against whichever shader is active at the time of the call, so a handle has meaning only while
// its own shader is active. A failed stage goes through Fail, which leaves an error text on the
// shader for Shader_Bind to report.
void ShaderPlatformData::Release()
{
    if (vertexShader) vertexShader->Release();
    if (pixelShader) pixelShader->Release();
    delete vertexTable;
    delete pixelTable;
    // The names are separate copies made in Shader_Reflect, so they go before the array that
    // points to them. A failed compile gets here before any reflection and relies on the pointers
    // starting null and the count starting at 0.
    for (int i = 0; i < uniformCount; ++i)
        ZK_FREE(uniforms[i].name);
    ZK_FREE(uniforms);
    vertexShader = nullptr;
    pixelShader = nullptr;
    vertexTable = pixelTable = nullptr;
    uniforms = nullptr;
    uniformCount = 0;
}

namespace
{
const char kCompileFailed[] = "D3DXCompile failed - result\n";

// One stage: compiles the text and creates the device shader. Returns false
// with the messages (empty when the compiler gave none).
bool CompileStage(const char* text, bool vertex, ShaderPlatformData* data, std::string* messages)
{
    // This function owns the code until it is stored as the stage's table at the end. The failure
    // paths above that point delete it themselves, and afterwards ShaderPlatformData::Release
    // does.
    auto* code = new host::ShaderCode();
    bool ok = host::Shader_CompileHLSL(text, std::strlen(text), vertex, code, messages);
    // Warnings on a successful compile fail the shader as errors do.
    if (!ok || !messages->empty())
    {
        delete code;
        return false;
    }
    host::Device* d = DeviceState.device;
    // Starting from a failure code sends a missing device down the same cleanup path as a refused
    // create.
    host::HRESULT hr = host::D3DERR_INVALIDCALL;
    if (d != nullptr)
        hr = vertex ? d->CreateVertexShader(code, &data->vertexShader)
                    : d->CreatePixelShader(code, &data->pixelShader);
    // The messages are empty here, because a non-empty string has already failed the stage. Fail
    // therefore reports its fixed text for a device refusal.
    if (host::Failed(hr))
    {
        delete code;
        return false;
    }
    (vertex ? data->vertexTable : data->pixelTable) = code;
    return true;
}

// A vertex error is kept and reported when the shader is bound; a fragment
// error with messages is reported at once, as fatal, and kept as well.
bool Fail(CShader* shader, ShaderPlatformData* data, const std::string& messages, bool fragment)
{
    // This also drops a vertex shader that was already created when the fragment stage fails. The
    // shader's platform pointer needs no reset, because Shader_Compile sets it only after both
    // stages succeed.
    data->Release();
    delete data;
    shader->errorInFragment = 0;
    if (messages.empty())
    {
        shader->SetErrorText(kCompileFailed);
        return false;
    }
    shader->SetErrorText(messages.c_str());
    const char* name = shader->name ? shader->name : "";
    if (!fragment)
    {
        DebugConsole->Output("Error in vertex shader \"%s\":\n\n %s\n", name, messages.c_str());
        return false;
    }
    DebugConsole->Output("Error in fragment shader \"%s\"\n\n %s\n", name, messages.c_str());
    shader->errorInFragment = 1;
    Shader_SetErrorContext(shader);
    Error_ShowRuntime(shader->errorText, true);
    Shader_SetErrorContext(nullptr);
    return false;
}

// The table entry of an index in the active shader, or null.
const ShaderUniform* ActiveUniform(int index)
{
    CShader* s = Shader_Active();
    // A lookup that found nothing gives -1, and it is turned away here, so writing to an absent
    // uniform just returns false.
    if (index < 0 || s == nullptr || s->platform == nullptr || index >= s->platform->uniformCount)
        return nullptr;
    return &s->platform->uniforms[index];
}

bool WriteF(const ShaderUniform* u, const float* values, uint32_t count)
{
    host::Device* d = DeviceState.device;
    // Nothing to write counts as success. For example, an array of 3 floats supplies 3 / 4 = 0
    // whole registers. The values must hold four floats for each register counted.
    if (d == nullptr || count == 0) return true;
    if (u->vertex)
        d->SetVertexShaderConstantF(u->registerIndex, values, count);
    else
        d->SetPixelShaderConstantF(u->registerIndex, values, count);
    return true;
}

bool WriteI(const ShaderUniform* u, const int32_t* values, uint32_t count)
{
    host::Device* d = DeviceState.device;
    if (d == nullptr || count == 0) return true;
    if (u->vertex)
        d->SetVertexShaderConstantI(u->registerIndex, values, count);
    else
        d->SetPixelShaderConstantI(u->registerIndex, values, count);
    return true;
}

// A boolean register takes one value, so count is a number of ints here, whereas in WriteF and
// WriteI it is a number of four-value registers.
bool WriteB(const ShaderUniform* u, const int32_t* values, uint32_t count)
{
    host::Device* d = DeviceState.device;
    if (d == nullptr || count == 0) return true;
    if (u->vertex)
        d->SetVertexShaderConstantB(u->registerIndex, values, count);
    else
        d->SetPixelShaderConstantB(u->registerIndex, values, count);
    return true;
}

// A uniform may span more registers than the data supplies: only the
// supplied registers are written.
uint32_t Registers(const ShaderUniform* u, uint32_t supplied)
{
    // A uniform of 4 registers given one vector writes 1 register, and a uniform of 1 register
    // given 4 vectors also writes 1, so neighbouring uniforms are not overwritten.
    return u->registerCount < supplied ? u->registerCount : supplied;
}

// The whole table is searched for the name with a leading underscore before the plain name is
// tried. Vertex entries are stored first, so a name used in both stages gives the vertex entry.
int Lookup(CShader* shader, const char* name, bool wantRegister)
{
    if (shader == nullptr || shader->platform == nullptr || name == nullptr) return -1;
    const ShaderPlatformData* p = shader->platform;
    std::string underscored = std::string("_") + name;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < p->uniformCount; ++i)
            if (std::strcmp(p->uniforms[i].name, pass == 0 ? underscored.c_str() : name) == 0)
                return wantRegister ? (int)p->uniforms[i].registerIndex : i;
    return -1;
}
} // namespace

bool Shader_Compile(CShader* shader)
{
    const char* vs = shader->VertexHLSL();
    const char* fs = shader->FragmentHLSL();
    if (vs == nullptr || fs == nullptr || *vs == '\0' || *fs == '\0') return false;
    auto* data = new ShaderPlatformData();
    std::string messages;
    if (!CompileStage(vs, true, data, &messages)) return Fail(shader, data, messages, false);
    // The same string can serve the second stage, since the first one succeeds only when it leaves
    // the string empty.
    if (!CompileStage(fs, false, data, &messages)) return Fail(shader, data, messages, true);
    shader->platform = data;
    // Reflection reads the tables through shader->platform, so it must follow the assignment.
    Shader_Reflect(shader);
    return true;
}

void Shader_Reflect(CShader* shader)
{
    ShaderPlatformData* p = shader->platform;
    if (p == nullptr) return;
    const host::ShaderCode* tables[2] = {p->vertexTable, p->pixelTable};
    int count = 0;
    for (const host::ShaderCode* t : tables)
        if (t) count += (int)t->constants.size();
    // One allocation covers both tables. A shader without constants still gets room for one entry,
    // while uniformCount stays 0.
    p->uniforms =
        static_cast<ShaderUniform*>(ZK_ALLOC(sizeof(ShaderUniform) * (size_t)(count > 0 ? count : 1)));
    p->uniformCount = 0;
    for (int k = 0; k < 2; ++k)
    {
        if (tables[k] == nullptr) continue;
        for (const host::ShaderConstantSlot& c : tables[k]->constants)
        {
            ShaderUniform& u = p->uniforms[p->uniformCount];
            u.name = ZK_STRDUP(c.name.c_str());
            u.handle = p->uniformCount;
            u.vertex = k == 0 ? 1 : 0;
            u.registerIndex = c.registerIndex;
            u.registerCount = c.registerCount;
            u.cls = c.cls;
            u.type = c.type;
            u.bytes = c.bytes;
            u.columns = c.columns;
            u.elements = c.elements;
            u.registerSet = c.registerSet;
            ++p->uniformCount;
        }
    }
    // The base texture is kept as a sampler register, while the built-ins below it are kept as
    // table indexes. A name the shader does not use gives -1 in both cases.
    shader->baseTextureRegister = Shader_FindSamplerRegister(shader, "zt_BaseTexture");
    shader->matricesUniform = Shader_FindUniform(shader, "zt_Matrices");
    shader->lightsDirectionUniform = Shader_FindUniform(shader, "zt_Lights_Direction");
    shader->lightsPosRangeUniform = Shader_FindUniform(shader, "zt_Lights_PosRange");
    shader->lightsColourUniform = Shader_FindUniform(shader, "zt_Lights_Colour");
    shader->ambientColourUniform = Shader_FindUniform(shader, "zt_AmbientColour");
    shader->lightingEnabledUniform = Shader_FindUniform(shader, "zt_LightingEnabled");
}

int Shader_FindUniform(CShader* shader, const char* name)
{
    return Lookup(shader, name, false);
}

int Shader_FindSamplerRegister(CShader* shader, const char* name)
{
    return Lookup(shader, name, true);
}

void Shader_Bind(CShader* shader)
{
    host::Device* d = DeviceState.device;
    // A shader with a stored error is reported whenever it is bound, even without a device, and
    // then treated as no shader, so both stages are set to null below.
    if (shader != nullptr && shader->errorText != nullptr)
    {
        Shader_SetErrorContext(shader);
        Error_ShowRuntime(shader->errorText, true);
        Shader_SetErrorContext(nullptr);
        shader = nullptr;
    }
    if (d == nullptr) return;
    ShaderPlatformData* p = shader ? shader->platform : nullptr;
    d->SetVertexShader(p ? p->vertexShader : nullptr);
    d->SetPixelShader(p ? p->pixelShader : nullptr);
}

bool Shader_SetUniformF(int index, int n, float x, float y, float z, float w)
{
    const ShaderUniform* u = ActiveUniform(index);
    if (u == nullptr) return false;
    // Components past n become zero: n = 2 sends x, y, 0, 0.
    float v[4] = {x, n > 1 ? y : 0.0f, n > 2 ? z : 0.0f, n > 3 ? w : 0.0f};
    return WriteF(u, v, Registers(u, 1));
}

bool Shader_SetUniformI(int index, int n, float x, float y, float z, float w)
{
    const ShaderUniform* u = ActiveUniform(index);
    if (u == nullptr) return false;
    // Converting a float outside the int range is undefined in C++, so infinities, NaN and
    // magnitudes from 2147483520 up become 0. Other values lose their fraction: 2.9 gives 2.
    auto t = [](float f) { return std::isfinite(f) && std::fabs(f) < 2147483520.0f ? (int32_t)f : 0; };
    int32_t v[4] = {t(x), n > 1 ? t(y) : 0, n > 2 ? t(z) : 0, n > 3 ? t(w) : 0};
    // Boolean registers hold one value, so the four values may fill up to four of them. An integer
    // register takes all four at once.
    if (u->registerSet == host::REGSET_BOOL) return WriteB(u, v, Registers(u, 4));
    return WriteI(u, v, Registers(u, 1));
}

bool Shader_SetUniformB(int index, int n, float x, float y, float z, float w)
{
    const ShaderUniform* u = ActiveUniform(index);
    if (u == nullptr) return false;
    auto t = [](float f) { return std::isfinite(f) && std::fabs(f) < 2147483520.0f ? (int32_t)f : 0; };
    int32_t v[4] = {t(x), n > 1 ? t(y) : 0, n > 2 ? t(z) : 0, n > 3 ? t(w) : 0};
    return WriteB(u, v, Registers(u, 4));
}

bool Shader_SetUniformFArray(int index, const float* values, int count)
{
    const ShaderUniform* u = ActiveUniform(index);
    if (u == nullptr || values == nullptr || count < 0) return false;
    // Only whole registers are sent: 10 floats give 10 / 4 = 2 registers, and the last two floats
    // are dropped.
    return WriteF(u, values, Registers(u, (uint32_t)count / 4));
}

bool Shader_SetUniformIArray(int index, const int* values, int count)
{
    const ShaderUniform* u = ActiveUniform(index);
    if (u == nullptr || values == nullptr || count < 0) return false;
    if (u->registerSet == host::REGSET_BOOL) return WriteB(u, values, Registers(u, (uint32_t)count));
    return WriteI(u, values, Registers(u, (uint32_t)count / 4));
}

bool Shader_SetUniformMatrices(int index, int matrices, const float* values)
{
    const ShaderUniform* u = ActiveUniform(index);
    if (u == nullptr || values == nullptr || matrices <= 0) return false;
    // A matrix fills four registers, so 3 matrices supply 12 registers from 48 floats, cut to what
    // the uniform spans.
    return WriteF(u, values, Registers(u, (uint32_t)matrices * 4));
}
