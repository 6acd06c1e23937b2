// The script functions of the device layer: the shader functions (shader_*),
// texture_set_stage and the texel sizes; the vertex formats (vertex_format_*);
// the vertex buffers (vertex_*). Each handler checks its arguments, then calls
// the shader table (Graphics_Shader), the vertex engine (Graphics_Vertex) or
// the device layer.
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_Vertex.h"
#include "Render/Render_API.h"

#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Variable/Variable_Convert.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Reports with the fatal flag off, so a handler must store its default result beforehand and
// return straight after.
void Misuse(const char* text)
{
    Error_ShowRuntime(text, false);
}

void MisuseCount(const char* function)
{
    // The joined string is a temporary that lives until the end of the full expression, so its
    // pointer stays valid during the call.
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
    // The fraction is dropped and the size checked before the cast, as converting an out-of-range
    // double to int is undefined. Not a number fails the comparison as well and is reported as an
    // illegal handle.
    double d = std::trunc(Arg_Real(argc, args, i));
    CShader* s = std::fabs(d) < 2147483648.0 ? Shader_Get((int)d) : nullptr;
    if (s == nullptr) Misuse("Illegal shader handle");
    return s;
}

// Not a number, infinities and values beyond the int range become 0, so callers get a defined int
// from whatever number the script passes.
int Trunc(double d)
{
    return std::isfinite(d) && std::fabs(d) < 2147483648.0 ? (int)d : 0;
}

// Before a uniform is written: the batch is drawn and the selected shader applied.
void PrepareUniformWrite()
{
    // Vertices still waiting in the batch belong to the old uniform values, so they have to be
    // drawn before a value changes. Applying a pending shader next makes the write go to the
    // shader the script has selected.
    GraphicsFlush();
    if (Shader_Dirty()) Shader_Apply();
}

// The first row of an array argument, or null (reported).
const SValueArrayRow* FirstRow(int argc, const SValue* args, int i)
{
    // Only row 0 is ever used. The row itself may still be short or have no data, so callers check
    // its length and pArray.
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
    // The result is set before the checks, so the early returns leave a defined value for the
    // script.
    Value_SetReal(result, -1);
    if (argc != 1) return MisuseCount("shader_set");
    if (!Arg_IsReal(argc, args, 0)) return Misuse("Illegal argument type");
    CShader* s = nullptr;
    // -1 means no shader and leaves s null without a report. Any other number must name a shader;
    // if it does not, ShaderArg has already reported it and the current selection is kept.
    if (Trunc(Arg_Real(argc, args, 0)) != -1 && (s = ShaderArg(argc, args, 0)) == nullptr) return;
    Shader_SetPending(s);
    if (Shader_Dirty()) Shader_Apply();
}

void F_ShaderReset(ZK_ARGS)
{
    (void)args;
    Value_SetReal(result, -1);
    if (argc != 0) return MisuseCount("shader_reset");
    // Draws what is queued while the shader is still selected; flushed after the change, those
    // vertices would be drawn without it.
    GraphicsFlush();
    Shader_SetPending(nullptr);
    if (Shader_Dirty()) Shader_Apply();
}

void F_ShaderIsCompiled(ZK_ARGS)
{
    Value_SetReal(result, 0);
    if (argc != 1) return MisuseCount("shader_is_compiled");
    CShader* s = ShaderArg(argc, args, 0);
    // A shader counts as compiled when it holds no error text. A bad handle or argument count
    // leaves the 0 stored above.
    if (s) Value_SetReal(result, s->errorText == nullptr ? 1 : 0);
}

// Shared by the uniform and sampler lookups, which differ only in the table function called and
// the name used in the count message. Bad arguments give -1.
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

// The first argument is the uniform and the next one to four are its components, hence the
// argument count of 2 to 5. The count passed on is argc - 1, and components not given stay 0.
void SetUniform(SValue* result, int argc, SValue* args, const char* function, bool integer)
{
    Value_SetReal(result, -1);
    if (argc < 2 || argc > 5) return MisuseCount(function);
    // The whole list is checked before PrepareUniformWrite, so a bad call neither flushes the
    // batch nor sets part of a uniform.
    for (int i = 0; i < argc; ++i)
        if (!Arg_IsReal(argc, args, i)) return Misuse("Illegal argument type");
    PrepareUniformWrite();
    float v[4] = {};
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
    // Values go up in groups of four, and a left-over part is ignored: a row of 10 sends 8. A row
    // of fewer than four gives 0 and is refused.
    int n = row->length > 0 && row->pArray ? row->length & ~3 : 0;
    if (n == 0) return Misuse("Illegal array count");
    PrepareUniformWrite();
    int uniform = Trunc(Arg_Real(argc, args, 0));
    if (integer)
    {
        std::vector<int> values((size_t)n);
        // Converted one at a time because the row holds script values, while the setter needs a
        // packed array.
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
    // The matrix sent is the device layer's current world matrix. With no shader active nothing is
    // written.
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
    // A matrix takes 16 values and an unfinished one is dropped: a row of 40 gives 32 values, sent
    // as two matrices.
    int n = row->length & ~15;
    std::vector<float> values((size_t)n);
    for (int i = 0; i < n; ++i)
        values[(size_t)i] = (float)VarReal(&row->pArray[i]);
    PrepareUniformWrite();
    // Read after PrepareUniformWrite, because applying a pending shader may change which one is
    // active.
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

// A texture handle may arrive as a pointer value as well as a number, so handles are tested here
// and not with Arg_IsReal alone.
bool IsHandleKind(int argc, const SValue* args, int i)
{
    uint32_t k = Arg_Kind(argc, args, i);
    return k == VALUE_REAL || k == VALUE_INT64 || k == VALUE_INT32 || k == VALUE_PTR;
}

// The texture of a handle: a texture id in use, or a page entry's texture.
// *known is false for a page entry whose texture is not in use.
PlatformTexture* TextureOfHandle(intptr_t handle, bool* known)
{
    *known = true;
    // Checked before the casts, so a wide pointer value cannot be cut down to an int that happens
    // to match a texture.
    if (handle >= INT32_MIN && handle <= INT32_MAX)
    {
        // Texture ids are tried before page handles. A number that is neither ends in null with
        // *known still true, which texture_set_stage passes on as no texture.
        if (GR_Texture_Exists((int)handle)) return GR_Texture_Get((int)handle);
        TexturePageEntry e;
        if (GR_TexturePage_FromHandle((int)handle, &e))
        {
            if (GR_Texture_Exists(e.texture)) return GR_Texture_Get(e.texture);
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
    // A stage outside 0 to 8 is ignored without a report.
    if (stage < 0 || stage > 8) return;
    // Queued vertices must be drawn with the texture the stage holds now, before it is replaced.
    GraphicsFlush();
    bool known = true;
    PlatformTexture* t = TextureOfHandle(Arg_GetPointerOrNumber(argc, args, 1), &known);
    // An entry whose texture is gone leaves the stage as it was, instead of clearing it.
    if (known) Graphics::SetTexture(stage, t);
}

// One texel as a fraction of the texture: 256 pixels give 1 / 256 = 0.00390625. For a page entry
// this is the size of the whole page, not of the entry's region. When no texture is found the
// result stays 1, and nothing is reported.
void TexelSize(SValue* result, int argc, SValue* args, bool height)
{
    Value_SetReal(result, 1);
    if (argc < 1 || !IsHandleKind(argc, args, 0)) return;
    bool known = true;
    PlatformTexture* t = TextureOfHandle(Arg_GetPointerOrNumber(argc, args, 0), &known);
    if (t == nullptr) return;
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

} // namespace

// A count of -1 marks the two functions that take a varying number of arguments; SetUniform does
// the counting for them.
void InitShaderFunctions()
{
    Function_Add("shader_set", F_ShaderSet, 1);
    Function_Add("shader_reset", F_ShaderReset, 0);
    Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1);
    Function_Add("shader_get_uniform", F_ShaderGetUniform, 2);
    Function_Add("shader_get_sampler_index", F_ShaderGetSamplerIndex, 2);
    Function_Add("shader_set_uniform_i", F_ShaderSetUniformI, -1);
    Function_Add("shader_set_uniform_f", F_ShaderSetUniformF, -1);
    Function_Add("shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2);
    Function_Add("shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2);
    Function_Add("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1);
    Function_Add("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2);
    Function_Add("shaders_are_supported", F_ShadersAreSupported, 0);
    Function_Add("texture_set_stage", F_TextureSetStage, 2);
    Function_Add("texture_get_texel_width", F_TextureGetTexelWidth, 1);
    Function_Add("texture_get_texel_height", F_TextureGetTexelHeight, 1);
}

// ---- vertex formats and vertex buffers ----

namespace
{
void RuntimeError(const std::string& text, bool fatal)
{
    Error_ShowRuntime(text.c_str(), fatal);
}

void F_VertexFormatBegin(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, -1.0);
    if (argc != 0) return RuntimeError("vertex_format_begin(): Illegal argument count", false);
    // One format is built at a time for the whole program, so a second begin is refused and the
    // unfinished format is kept.
    if (VertexFormat_Building())
        return RuntimeError("vertex_format_begin(): Can't start a new format, still creating another one.",
                            false);
    VertexFormat_BeginBuilding();
}

void F_VertexFormatEnd(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, -1.0);
    if (argc != 0) return RuntimeError("vertex_format_end(): Illegal argument count", false);
    if (VertexFormat_Building() == nullptr)
        return RuntimeError("vertex_format_end(): Can't end format, you haven't started one yet.", false);
    // The script receives the id of the finished format, which it later hands to vertex_begin.
    Value_SetReal(r, VertexFormat_EndBuilding()->id);
}

// The shared steps of every element function: the checks, then the element.
void AddElement(const char* name, int type, int usage)
{
    if (VertexFormat_Building() == nullptr)
        return RuntimeError(std::string(name) + ": haven't started a new format.", false);
    // Checked before adding, since the building format has a limit on its elements.
    if (VertexFormat_BuildingFull()) return RuntimeError(std::string(name) + ": Too many elements", false);
    VertexFormat_AddBuildingElement(type, usage);
}

// Each set of template arguments makes a separate routine without parameters of its own, which is
// what the function table needs. Type and Usage are the same codes the writers in kWriters look
// for.
template <int Type, int Usage, const char* Name>
void F_VertexFormatAdd(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, -1.0);
    if (argc != 0) return RuntimeError(std::string(Name) + ": Illegal argument count", false);
    AddElement(Name, Type, Usage);
}

// Template arguments cannot be string literals, so the names are arrays with static storage.
constexpr char kAddPosition[] = "vertex_format_add_position()";
constexpr char kAddPosition3D[] = "vertex_format_add_position_3d()";
constexpr char kAddNormal[] = "vertex_format_add_normal()";
constexpr char kAddColour[] = "vertex_format_add_colour()";
constexpr char kAddTexcoord[] = "vertex_format_add_textcoord()";

void F_VertexFormatAddCustom(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    const std::string name = "vertex_format_add_custom()";
    if (argc != 2) return RuntimeError(name + ": Illegal argument count", false);
    if (!Arg_AllReal(argc, args)) return RuntimeError(name + ": incorrect formats.", false);
    if (VertexFormat_Building() == nullptr)
        return RuntimeError(name + ": haven't started a new format.", false);
    if (VertexFormat_BuildingFull()) return RuntimeError(name + ": Too many elements", false);
    int type = Arg_Truncated(argc, args, 0), usage = Arg_Truncated(argc, args, 1);
    // Types 1 to 4 are that many floats, 5 is a packed colour and 6 is four bytes, as kWriters and
    // ElementBytes use them.
    if (type < 1 || type > 6) return RuntimeError(name + ": illegal types", false);
    if (usage < 1 || usage > 14) return RuntimeError(name + ": illegal usage", false);
    VertexFormat_AddBuildingElement(type, usage);
}

// The order is shared with kWriters and with both routine tables, which are indexed by these
// values. A new kind must be added at the same place in each of them.
enum ElementKind
{
    kPosition,
    kPosition3D,
    kColour,
    kARGB,
    kTexcoord,
    kNormal,
    kFloat1,
    kFloat2,
    kFloat3,
    kFloat4,
    kUByte4,
    kElementKinds
};

// Describes one vertex writer. Usage and type together pick the format element it fills, and name
// is the script function it is registered and replaced under.
struct WriterInfo
{
    const char* name;
    int argc; // registered count, the buffer included
    int usage;
    int type;
};
// usage 0: matched by type only.
const WriterInfo kWriters[kElementKinds] = {
    {"vertex_position", 3, 1, 2}, {"vertex_position_3d", 4, 1, 3}, {"vertex_colour", 3, 2, 5},
    {"vertex_argb", 2, 2, 5},     {"vertex_texcoord", 3, 4, 2},    {"vertex_normal", 4, 3, 3},
    {"vertex_float1", 2, 0, 1},   {"vertex_float2", 3, 0, 2},      {"vertex_float3", 4, 0, 3},
    {"vertex_float4", 5, 0, 4},   {"vertex_ubyte4", 5, 0, 6},
};

// The element's bytes from the arguments after the buffer.
int ElementBytes(int kind, int argc, const SValue* args, uint8_t out[16])
{
    auto f = [&](int i) { return Arg_Float(argc, args, i); };
    float v[4] = {};
    int n = 0;
    switch (kind)
    {
        case kColour:
        {
            // The script gives a BGR colour and a separate alpha, stored as one ARGB word. Red,
            // 0x0000FF, with alpha 1 becomes 0xFFFF0000.
            uint32_t c = ColourAlphaToARGB((uint32_t)Arg_Truncated(argc, args, 1), f(2));
            std::memcpy(out, &c, 4);
            return 4;
        }
        case kARGB:
        {
            // Goes through 64 bits because an opaque ARGB value does not fit a signed int:
            // 0xFF0000FF is 4278190335, above 2147483647. The cast then keeps the low 32 bits.
            uint32_t c = (uint32_t)Real_TruncInt64(Arg_Real(argc, args, 1));
            std::memcpy(out, &c, 4);
            return 4;
        }
        case kUByte4:
            // Each value keeps only its low eight bits, so 300 is stored as 44.
            for (int i = 0; i < 4; ++i)
                out[i] = (uint8_t)Arg_Truncated(argc, args, 1 + i);
            return 4;
        case kPosition:
        case kTexcoord:
        case kFloat2:
            n = 2;
            break;
        case kPosition3D:
        case kNormal:
        case kFloat3:
            n = 3;
            break;
        case kFloat1:
            n = 1;
            break;
        default:
            n = 4;
            break;
    }
    // Script arguments start at 1, as argument 0 is the buffer. At most four floats are written,
    // which is exactly the 16 bytes of out.
    for (int i = 0; i < n; ++i)
        v[i] = f(1 + i);
    std::memcpy(out, v, (size_t)n * 4);
    return n * 4;
}

Buffer_Vertex* BufferArg(int argc, const SValue* args)
{
    return VertexBuffer_Get(Arg_Truncated(argc, args, 0));
}

template <int Kind> void F_VertexWrite(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    const WriterInfo& w = kWriters[Kind];
    Value_SetReal(r, 0.0);
    if (argc != w.argc) return RuntimeError("VERTEX BUILDER: Illegal argument count", true);
    if (!Arg_AllReal(argc, args)) return RuntimeError("VERTEX BUILDER: Illegal argument type", true);
    // A frozen buffer is refused in the same way as a missing one, since its vertices can no
    // longer change.
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr || b->frozen)
        return RuntimeError("VERTEX BUILDER: Illegal vertex buffer specified.", true);
    if (b->building == nullptr)
        return RuntimeError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer", true);
    // A mask of 0 means no element of the current vertex is written yet, so room for a whole
    // vertex is reserved here. This comes before the element's address is taken, because that
    // address points into the buffer.
    if (b->writtenMask == 0 && !b->ReserveVertex()) return;
    bool seen = false;
    // Position, colour, texture coordinate and normal writers look for their own usage. The plain
    // float and byte writers have usage 0 and take an element by type, whatever its usage.
    uint8_t* at = w.usage ? b->GetElement(w.usage, w.type, &seen) : b->GetElementOfType(w.type, &seen);
    if (at == nullptr)
        return RuntimeError(
            seen ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                 : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n",
            true);
    uint8_t bytes[16];
    int n = ElementBytes(Kind, argc, args, bytes);
    std::memcpy(at, bytes, (size_t)n);
}

// The fast set: each call writes its element at the write offset and moves
// on. The script must write the format's elements in order; only the buffer
// and the bounds are checked, so a bad call is dropped instead of writing
// out of bounds.
template <int Kind> void F_VertexWriteUnchecked(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Extra arguments are tolerated here, while the checked writer wants the exact count.
    if (argc < kWriters[Kind].argc) return;
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr || b->frozen || b->building == nullptr) return;
    uint8_t bytes[16];
    int n = ElementBytes(Kind, argc, args, bytes);
    // The buffer must hold everything up to the end of this element before the copy; if it cannot
    // grow, the element is dropped and no counter moves.
    if (!b->Grow(b->writeOffset + (uint32_t)n)) return;
    std::memcpy(b->data + b->writeOffset, bytes, (size_t)n);
    b->writeOffset += (uint32_t)n;
    // Progress is counted in elements, not looked up in the format. With position, colour and
    // texture coordinate, three calls write 8 + 4 + 8 = 20 bytes, and the third completes the
    // vertex and resets the count.
    if (++b->elementsWritten >= b->elementCount)
    {
        ++b->vertexCount;
        b->elementsWritten = 0;
    }
}

void F_VertexSubmit(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (argc != 3) return RuntimeError("vertex_submit: Illegal argument count", true);
    uint32_t k = Arg_Kind(argc, args, 2);
    if (!Arg_IsReal(argc, args, 0) || !Arg_IsReal(argc, args, 1) ||
        (k != VALUE_REAL && k != VALUE_INT64 && k != VALUE_INT32 && k != VALUE_PTR))
        return RuntimeError("vertex_submit: Illegal argument type", true);
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr) return RuntimeError("vertex_submit: Illegal vertex buffer specified.", true);
    // contents is set by vertex_end, so a buffer that was never finished has no format to draw
    // with.
    if (b->contents == nullptr)
        return RuntimeError("vertex_submit: Must finish with vertex_end() before submitting.", true);
    int type = Arg_Truncated(argc, args, 1);
    if (type < 1 || type > 5) return RuntimeError("vertex_submit: Primitive type error.", true);
    int texture = (int)Arg_GetPointerOrNumber(argc, args, 2);
    PlatformTexture* t;
    // The looked-up texture is not used further; the call only proves the handle valid, and
    // VertexBuffer_Submit is given the handle itself.
    if (!VertexBuffer_TextureOfHandle(texture, &t)) return RuntimeError("Illegal texture supplied.", true);
    VertexBuffer_Submit(b, type, texture);
}

// Applies the same conditions on buffer, type and texture as F_VertexSubmit, but skips the draw
// quietly where that one reports an error.
void F_VertexSubmitUnchecked(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (argc < 3) return;
    Buffer_Vertex* b = BufferArg(argc, args);
    int type = Arg_Truncated(argc, args, 1);
    if (b == nullptr || b->contents == nullptr || type < 1 || type > 5) return;
    int texture = (int)Arg_GetPointerOrNumber(argc, args, 2);
    PlatformTexture* t;
    if (VertexBuffer_TextureOfHandle(texture, &t)) VertexBuffer_Submit(b, type, texture);
}

void F_VertexFreeze(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (argc != 1) return RuntimeError("vertex_freeze: Illegal argument count", true);
    if (!Arg_IsReal(argc, args, 0)) return RuntimeError("vertex_freeze: Illegal argument type", true);
    Buffer_Vertex* b = BufferArg(argc, args);
    // Tested first so that an unfinished buffer gets its own message instead of the general one
    // below.
    if (b && b->building) return RuntimeError("vertex_freeze: must end the vertex builder first", true);
    // Freezing works once, and only on a buffer finished with vertex_end.
    if (b == nullptr || b->frozen || b->contents == nullptr)
        return RuntimeError("vertex_freeze: Illegal vertex buffer specified.", true);
    VertexBuffer_Freeze(b);
}

void F_VertexFreezeUnchecked(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (argc < 1) return;
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b && !b->building && !b->frozen && b->contents) VertexBuffer_Freeze(b);
}

void F_VertexCreateBuffer(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, -1.0);
    if (argc != 0) return RuntimeError("vertex_create_buffer: Illegal argument count", true);
    // The result is the new buffer's id, which the other vertex functions take as their first
    // argument. The buffer starts at 32768 bytes, and the writers enlarge it as needed.
    Value_SetReal(r, VertexBuffer_Create(32768));
}

void F_VertexCreateBufferExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (argc != 1) return RuntimeError("vertex_create_buffer: Illegal argument count", true);
    if (!Arg_IsReal(argc, args, 0)) return RuntimeError("vertex_create_buffer: Illegal argument type", true);
    int size = Arg_Truncated(argc, args, 0);
    // Negative sizes as well as small ones start at 256 bytes.
    if (size < 256) size = 256;
    Value_SetReal(r, VertexBuffer_Create(size));
}

void F_VertexDeleteBuffer(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (argc != 1) return RuntimeError("vertex_delete_buffer: Illegal argument count", true);
    if (!Arg_IsReal(argc, args, 0)) return RuntimeError("vertex_delete_buffer: Illegal argument type", true);
    // Takes the id and not the buffer, so the success flag alone tells whether such a buffer
    // existed.
    if (!VertexBuffer_Delete(Arg_Truncated(argc, args, 0)))
        RuntimeError("vertex_delete_buffer: Invalid vertex buffer specified", true);
}

void F_VertexBegin(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (argc != 2) return RuntimeError("vertex_begin: Illegal argument count", true);
    if (!Arg_AllReal(argc, args)) return RuntimeError("vertex_begin: Illegal argument type", true);
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr || b->frozen)
        return RuntimeError("vertex_begin: Illegal vertex buffer specified.", true);
    VertexFormat* f = VertexFormat_Get(Arg_Truncated(argc, args, 1));
    if (f == nullptr) return RuntimeError("vertex_begin: Illegal vertex format specified.", true);
    // Starts writing again from the beginning of the buffer, so vertices from an earlier begin are
    // overwritten.
    b->writtenMask = b->writeOffset = b->vertexCount = b->elementsWritten = 0;
    b->building = f;
    // Kept in the buffer for the fast writers, which compare their count with it to see when a
    // vertex is complete.
    b->elementCount = (uint32_t)f->elementCount;
}

void F_VertexEnd(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (argc != 1) return RuntimeError("vertex_end: Illegal argument count", true);
    if (!Arg_IsReal(argc, args, 0)) return RuntimeError("vertex_end: Illegal argument type", true);
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr || b->frozen) return RuntimeError("vertex_end: Illegal vertex buffer specified.", true);
    // A mask other than 0 means the last vertex has only some of its elements, and drawing it
    // would read values never written.
    if (b->writtenMask != 0) return RuntimeError("vertex_end: Must finish writing vertex before end.", true);
    // Moving the format from building to contents is what switches the buffer over: the writers
    // refuse it from now on, and submit and freeze accept it.
    b->contents = b->building;
    b->building = nullptr;
}

// Turns a kind known only at run time into the matching template routine. The entries follow
// ElementKind, and so do those in UncheckedRoutine.
TRoutine CheckedRoutine(int kind)
{
    static const TRoutine k[kElementKinds] = {F_VertexWrite<0>, F_VertexWrite<1>, F_VertexWrite<2>,
                                              F_VertexWrite<3>, F_VertexWrite<4>, F_VertexWrite<5>,
                                              F_VertexWrite<6>, F_VertexWrite<7>, F_VertexWrite<8>,
                                              F_VertexWrite<9>, F_VertexWrite<10>};
    return k[kind];
}

TRoutine UncheckedRoutine(int kind)
{
    static const TRoutine k[kElementKinds] = {
        F_VertexWriteUnchecked<0>, F_VertexWriteUnchecked<1>, F_VertexWriteUnchecked<2>,
        F_VertexWriteUnchecked<3>, F_VertexWriteUnchecked<4>, F_VertexWriteUnchecked<5>,
        F_VertexWriteUnchecked<6>, F_VertexWriteUnchecked<7>, F_VertexWriteUnchecked<8>,
        F_VertexWriteUnchecked<9>, F_VertexWriteUnchecked<10>};
    return k[kind];
}
} // namespace

// The type and usage pairs here have to equal those in kWriters, or a writer would not find its
// element: colour is type 5 with usage 2 in both places.
void InitVertexFormatFunctions()
{
    VertexFormat_InstallHooks();
    Function_Add("vertex_format_begin", F_VertexFormatBegin, 0);
    Function_Add("vertex_format_end", F_VertexFormatEnd, 0);
    Function_Add("vertex_format_add_position", F_VertexFormatAdd<2, 1, kAddPosition>, 0);
    Function_Add("vertex_format_add_position_3d", F_VertexFormatAdd<3, 1, kAddPosition3D>, 0);
    Function_Add("vertex_format_add_normal", F_VertexFormatAdd<3, 3, kAddNormal>, 0);
    Function_Add("vertex_format_add_colour", F_VertexFormatAdd<5, 2, kAddColour>, 0);
    Function_Add("vertex_format_add_textcoord", F_VertexFormatAdd<2, 4, kAddTexcoord>, 0);
    Function_Add("vertex_format_add_custom", F_VertexFormatAddCustom, 2);
}

// Swaps the routines behind the writers, submit and freeze, leaving their script names as they
// are. Create, delete, begin and end have one form only and keep their checks in both modes.
void SetVertexChecking(bool checked)
{
    for (int k = 0; k < kElementKinds; ++k)
        Function_Replace(kWriters[k].name, checked ? CheckedRoutine(k) : UncheckedRoutine(k));
    Function_Replace("vertex_submit", checked ? F_VertexSubmit : F_VertexSubmitUnchecked);
    Function_Replace("vertex_freeze", checked ? F_VertexFreeze : F_VertexFreezeUnchecked);
}

// The argument is true while testing, so true selects the checked routines even though the name
// speaks of release.
void Vertex_SetReleaseMode(bool testing)
{
    SetVertexChecking(testing);
}

// Registers the checked routines, so checking is on until SetVertexChecking replaces them. The
// writers' argument counts come from kWriters, the same numbers the routines test against.
void InitVertexBufferFunctions()
{
    Function_Add("vertex_create_buffer", F_VertexCreateBuffer, 0);
    Function_Add("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1);
    Function_Add("vertex_delete_buffer", F_VertexDeleteBuffer, 1);
    Function_Add("vertex_begin", F_VertexBegin, 2);
    Function_Add("vertex_end", F_VertexEnd, 1);
    for (int k = 0; k < kElementKinds; ++k)
        Function_Add(kWriters[k].name, CheckedRoutine(k), kWriters[k].argc);
    Function_Add("vertex_submit", F_VertexSubmit, 3);
    Function_Add("vertex_freeze", F_VertexFreeze, 1);
}
