// The shader script functions (shader_*), texture_set_stage and the texel
// sizes: argument checks, then the shader table and the device layer.
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Render/Render_API.h"

#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Variable/Variable_Convert.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
void Misuse(const char* text)
{
    Error_ShowRuntime(text, false);
}

void MisuseCount(const char* function)
{
    // The joined string is a temporary that lives until the call returns, so the text must not be
    // kept beyond it.
    Misuse((std::string(function) + ": Illegal argument count").c_str());
}

// The shader named by a real argument; null (reported) otherwise.
CShader* ShaderArg(int argc, const SValue* args, int i)
{
    if (!Arg_IsReal(argc, args, i))
    {
        Misuse("Illegal argument type");
        return nullptr;
    }
    // The fraction is dropped towards zero, so 2.9 names shader 2. The range is tested before the
    // cast because converting a larger value to int is undefined; NaN fails the same test and is
    // reported as an illegal handle.
    double d = std::trunc(Arg_Real(argc, args, i));
    CShader* s = std::fabs(d) < 2147483648.0 ? Shader_Get((int)d) : nullptr;
    if (s == nullptr) Misuse("Illegal shader handle");
    return s;
}

int Trunc(double d)
{
    // Infinities, NaN and values of 2147483648 or more in size become 0 instead of an undefined
    // conversion.
    return std::isfinite(d) && std::fabs(d) < 2147483648.0 ? (int)d : 0;
}

// Before a uniform is written: the batch is drawn and the selected shader applied.
void PrepareUniformWrite()
{
    // Batched vertices must be drawn with the old uniform values. Applying a waiting shader first
    // makes sure that the write reaches the shader the script selected and not the one before it.
    GraphicsFlush();
    if (Shader_Dirty()) Shader_Apply();
}

// The first row of an array argument, or null (reported).
const SValueArrayRow* FirstRow(int argc, const SValue* args, int i)
{
    // Only row 0 counts; further rows of the array are ignored. A non-null result can still have
    // no elements, so callers check its length and data themselves.
    const SValueArray* array = Arg_Array(argc, args, i);
    if (array == nullptr || array->length < 1 || array->pRows == nullptr)
    {
        Misuse("Illegal argument type");
        return nullptr;
    }
    return &array->pRows[0];
}

void F_ShaderSet(ZK_ARGS)
{
    // The result is set before the checks, so every early return gives the script -1. The other
    // functions here set their failure value first in the same way.
    Value_SetReal(result, -1);
    if (argc != 1) return MisuseCount("shader_set");
    if (!Arg_IsReal(argc, args, 0)) return Misuse("Illegal argument type");
    CShader* s = nullptr;
    // The value -1 selects no shader and is not an error; s stays null and the fixed function
    // draws. Anything else has to name a shader in the table, or the selection stays as it was.
    if (Trunc(Arg_Real(argc, args, 0)) != -1 && (s = ShaderArg(argc, args, 0)) == nullptr) return;
    Shader_SetPending(s);
    if (Shader_Dirty()) Shader_Apply();
}

void F_ShaderReset(ZK_ARGS)
{
    (void)args;
    Value_SetReal(result, -1);
    if (argc != 0) return MisuseCount("shader_reset");
    GraphicsFlush();
    Shader_SetPending(nullptr);
    // Nothing is bound when no shader was selected, since the pending shader then does not change.
    if (Shader_Dirty()) Shader_Apply();
}

void F_ShaderIsCompiled(ZK_ARGS)
{
    Value_SetReal(result, 0);
    if (argc != 1) return MisuseCount("shader_is_compiled");
    CShader* s = ShaderArg(argc, args, 0);
    // An illegal handle has already been reported and leaves the answer at 0. A shader counts as
    // compiled when it has no error text.
    if (s) Value_SetReal(result, s->errorText == nullptr ? 1 : 0);
}

// The shared body of the two lookups; sampler chooses between a sampler's register and a uniform's
// handle. The shader is the one named by the argument, which need not be the active one.
void FindUniform(SValue* result, int argc, SValue* args, const char* function, bool sampler)
{
    Value_SetReal(result, -1);
    if (argc != 2) return MisuseCount(function);
    CShader* s = ShaderArg(argc, args, 0);
    if (s == nullptr) return;
    if (!Arg_IsString(argc, args, 1)) return Misuse("Illegal argument type");
    const char* name = Arg_TextOrEmpty(argc, args, 1);
    Value_SetReal(result, sampler ? Shader_FindSamplerRegister(s, name) : Shader_FindUniform(s, name));
}

void F_ShaderGetUniform(ZK_ARGS)
{
    FindUniform(result, argc, args, "shader_get_uniform", false);
}

void F_ShaderGetSamplerIndex(ZK_ARGS)
{
    FindUniform(result, argc, args, "shader_get_sampler_index", true);
}

void SetUniform(SValue* result, int argc, SValue* args, const char* function, bool integer)
{
    Value_SetReal(result, -1);
    // The uniform comes first, followed by one to four values.
    if (argc < 2 || argc > 5) return MisuseCount(function);
    // Every argument is checked before the batch is flushed, so a refused call changes nothing on
    // the device.
    for (int i = 0; i < argc; ++i)
        if (!Arg_IsReal(argc, args, i)) return Misuse("Illegal argument type");
    PrepareUniformWrite();
    float v[4] = {};
    // Value i lands in v[i - 1] and the rest stay 0: a call with the uniform, 3 and 4 sends a
    // count of 2 with 3, 4, 0, 0.
    for (int i = 1; i < argc; ++i)
        v[i - 1] = Arg_Float(argc, args, i);
    int uniform = Trunc(Arg_Real(argc, args, 0));
    if (integer)
        Shader_SetUniformI(uniform, argc - 1, v[0], v[1], v[2], v[3]);
    else
        Shader_SetUniformF(uniform, argc - 1, v[0], v[1], v[2], v[3]);
}

void F_ShaderSetUniformI(ZK_ARGS)
{
    SetUniform(result, argc, args, "shader_set_uniform_i", true);
}

void F_ShaderSetUniformF(ZK_ARGS)
{
    SetUniform(result, argc, args, "shader_set_uniform_f", false);
}

void SetUniformArray(SValue* result, int argc, SValue* args, bool integer)
{
    Value_SetReal(result, -1);
    if (argc != 2) return MisuseCount(integer ? "shader_set_uniform_i_array" : "shader_set_uniform_f_array");
    if (!Arg_IsReal(argc, args, 0)) return Misuse("Illegal argument type");
    const SValueArrayRow* row = FirstRow(argc, args, 1);
    if (row == nullptr) return;
    // The length is rounded down to whole groups of four: 10 elements send 8, and fewer than 4 are
    // refused.
    int n = row->length > 0 && row->pArray ? row->length & ~3 : 0;
    if (n == 0) return Misuse("Illegal array count");
    PrepareUniformWrite();
    int uniform = Trunc(Arg_Real(argc, args, 0));
    if (integer)
    {
        // The script's values are converted into a plain block first, because the device layer
        // takes a run of ints or floats and not script values.
        std::vector<int> values((size_t)n);
        for (int i = 0; i < n; ++i)
            values[(size_t)i] = Trunc(VarReal(&row->pArray[i]));
        Shader_SetUniformIArray(uniform, values.data(), n);
    }
    else
    {
        std::vector<float> values((size_t)n);
        for (int i = 0; i < n; ++i)
            values[(size_t)i] = (float)VarReal(&row->pArray[i]);
        Shader_SetUniformFArray(uniform, values.data(), n);
    }
}

void F_ShaderSetUniformIArray(ZK_ARGS)
{
    SetUniformArray(result, argc, args, true);
}

void F_ShaderSetUniformFArray(ZK_ARGS)
{
    SetUniformArray(result, argc, args, false);
}

// Both matrix functions write into the active shader's matrices uniform,
// whatever uniform the argument names.
void F_ShaderSetUniformMatrix(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (argc < 1 || !Arg_IsReal(argc, args, 0)) return Misuse("Illegal argument type");
    PrepareUniformWrite();
    CShader* s = Shader_Active();
    // Sends one matrix, the current world matrix; the argument is only checked for its type.
    if (s) Shader_SetUniformMatrices(s->matricesUniform, 1, g_DeviceStates.matrices[kMatrixWorld]);
}

void F_ShaderSetUniformMatrixArray(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (argc != 2) return MisuseCount("shader_set_uniform_matrix_array");
    if (!Arg_IsReal(argc, args, 0)) return Misuse("Illegal argument type");
    const SValueArrayRow* row = FirstRow(argc, args, 1);
    if (row == nullptr) return;
    if (row->length < 16 || row->pArray == nullptr) return Misuse("Illegal array count");
    // Rounded down to whole 4 x 4 matrices: 35 elements give 32 floats, which are sent as 2
    // matrices.
    int n = row->length & ~15;
    std::vector<float> values((size_t)n);
    for (int i = 0; i < n; ++i)
        values[(size_t)i] = (float)VarReal(&row->pArray[i]);
    PrepareUniformWrite();
    // Read only after PrepareUniformWrite, which may have just made another shader active.
    CShader* s = Shader_Active();
    if (s) Shader_SetUniformMatrices(s->matricesUniform, n / 16, values.data());
}

void F_ShadersAreSupported(ZK_ARGS)
{
    (void)args;
    Value_SetReal(result, 0);
    if (argc != 0) return MisuseCount("shaders_are_supported");
    Value_SetReal(result, Graphics::ShadersSupported() ? 1 : 0);
}

bool IsHandleKind(int argc, const SValue* args, int i)
{
    // Texture handles can be pointers or integers as well as reals, so the plain test for a real
    // would refuse valid ones.
    uint32_t k = Arg_Kind(argc, args, i);
    return k == VALUE_REAL || k == VALUE_INT64 || k == VALUE_INT32 || k == VALUE_PTR;
}

// The texture of a handle: a texture id in use, or a page entry's texture.
// *known is false for a page entry whose texture is not in use.
PlatformTexture* TextureOfHandle(intptr_t handle, bool* known)
{
    *known = true;
    // Table ids and page handles are 32-bit numbers, so a wider value is not looked up and gives
    // null with *known still true. A plain texture id is tried before a page handle and wins when
    // a number could be both.
    if (handle >= INT32_MIN && handle <= INT32_MAX)
    {
        if (GR_Texture_Exists((int)handle)) return GR_Texture_Get((int)handle);
        if (TexturePageEntry* e = GR_TexturePage_FromHandle((int)handle))
        {
            if (GR_Texture_Exists(e->texture)) return GR_Texture_Get(e->texture);
            *known = false;
        }
    }
    return nullptr;
}

void F_TextureSetStage(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (argc != 2) return MisuseCount("texture_set_stage");
    if (!Arg_IsReal(argc, args, 0) || !IsHandleKind(argc, args, 1)) return Misuse("Illegal argument type");
    int stage = Trunc(Arg_Real(argc, args, 0));
    if (stage < 0 || stage > 8) return;
    GraphicsFlush();
    bool known = true;
    PlatformTexture* t = TextureOfHandle(Arg_GetPointerOrNumber(argc, args, 1), &known);
    // A null texture with known true is passed on and empties the stage. A page entry whose
    // texture is not in use leaves the stage with what it had.
    if (known) Graphics::SetTexture(stage, t);
}

void TexelSize(SValue* result, int argc, SValue* args, bool height)
{
    // The answer stays 1, without an error, when the argument is missing, is of the wrong kind or
    // leads to no texture.
    Value_SetReal(result, 1);
    if (argc < 1 || !IsHandleKind(argc, args, 0)) return;
    bool known = true;
    PlatformTexture* t = TextureOfHandle(Arg_GetPointerOrNumber(argc, args, 0), &known);
    if (t == nullptr) return;
    // One texel as a fraction of the whole texture, not of the page entry's own area: a width of
    // 256 gives 0.00390625.
    Value_SetReal(result, 1.0 / (height ? t->Height() : t->Width()));
}

void F_TextureGetTexelWidth(ZK_ARGS)
{
    TexelSize(result, argc, args, false);
}

void F_TextureGetTexelHeight(ZK_ARGS)
{
    TexelSize(result, argc, args, true);
}

struct Entry
{
    const char* name;
    TRoutine routine;
    // The two functions registered with -1 take a varying number of arguments and check the count
    // themselves in SetUniform.
    int argumentCount;
};
const Entry kFunctions[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_reset", F_ShaderReset, 0},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shader_get_uniform", F_ShaderGetUniform, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
    {"shader_set_uniform_i", F_ShaderSetUniformI, -1},
    {"shader_set_uniform_f", F_ShaderSetUniformF, -1},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
};
} // namespace

void InitShaderFunctions()
{
    // The table is the single list of what scripts can call from here; a function left out of it
    // is not registered.
    for (const Entry& e : kFunctions)
        Function_Add(e.name, e.routine, e.argumentCount);
}
