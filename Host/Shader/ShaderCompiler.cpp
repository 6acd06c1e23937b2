// HLSL to SPIR-V with glslang (HLSL mode, Direct3D 9 compatibility), then
// SPIR-V to GLSL 3.30 with SPIRV-Cross, whose reflection gives the constant
// table and lets the stage interfaces be named and placed so that a vertex
// and a pixel stage compiled apart link together:
// - vertex inputs sit at the fixed-function attribute locations (position 0,
//   normal 1, colour 2, first texture coordinate 3, the rest from 4), and each
//   is listed with the element usage and index its semantic names, so that
//   the device feeds it the vertex element of the same usage and index;
// - a pixel input with the VPOS semantic reads the pixel's position: whole
//   numbers at pixel centres, y downwards from the target's top row;
// - values passed between the stages are named after their semantic;
// - the constant block is named per stage;
// - the vertex stage ends with the same half-pixel move, y flip and depth
//   mapping as the fixed-function vertex stage.
#include "Host/Shader/ShaderCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

namespace host
{
namespace
{
// The platform's constant-table class and type codes.
enum : uint32_t
{
    kClassScalar = 0,
    kClassVector = 1,
    kClassMatrixRows = 2,
    kClassMatrixColumns = 3,
    kClassObject = 4,
    kClassStruct = 5,
    kTypeVoid = 0,
    kTypeBool = 1,
    kTypeInt = 2,
    kTypeFloat = 3,
    kTypeSampler1D = 11,
    kTypeSampler2D = 12,
    kTypeSampler3D = 13,
    kTypeSamplerCube = 14,
};

void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// "texcoord" -> "TEXCOORD0"; "SV_Target" -> "SV_TARGET0".
std::string Semantic(const char* s)
{
    std::string r;
    for (const char* p = s ? s : ""; *p; ++p)
        r += (char)std::toupper((unsigned char)*p);
    if (r.empty() || !std::isdigit((unsigned char)r.back())) r += '0';
    return r;
}

bool IsPositionSemantic(const std::string& s)
{
    return s == "POSITION0" || s == "SV_POSITION0" || s == "POSITIONT0";
}

// The attribute location of a vertex input.
uint32_t InputLocation(const std::string& s, uint32_t* next)
{
    if (IsPositionSemantic(s)) return 0;
    if (s == "NORMAL0") return 1;
    if (s == "COLOR0") return 2;
    if (s == "TEXCOORD0") return 3;
    return (*next)++;
}

// The element usage and usage index a vertex input's semantic names
// ("TEXCOORD1" -> texture coordinate 1); DECLUSAGE_NONE for any other name.
void InputUsage(const std::string& s, ShaderInput* in)
{
    static const struct
    {
        const char* name;
        uint8_t usage;
    } kUsages[] = {
        {"POSITION", DECLUSAGE_POSITION},
        {"SV_POSITION", DECLUSAGE_POSITION},
        {"BLENDWEIGHT", DECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", DECLUSAGE_BLENDINDICES},
        {"NORMAL", DECLUSAGE_NORMAL},
        {"PSIZE", DECLUSAGE_PSIZE},
        {"TEXCOORD", DECLUSAGE_TEXCOORD},
        {"TANGENT", DECLUSAGE_TANGENT},
        {"BINORMAL", DECLUSAGE_BINORMAL},
        {"TESSFACTOR", DECLUSAGE_TESSFACTOR},
        {"POSITIONT", DECLUSAGE_POSITIONT},
        {"COLOR", DECLUSAGE_COLOR},
        {"FOG", DECLUSAGE_FOG},
        {"DEPTH", DECLUSAGE_DEPTH},
        {"SAMPLE", DECLUSAGE_SAMPLE},
    };
    in->usage = DECLUSAGE_NONE;
    in->usageIndex = 0;
    size_t digits = s.size();
    while (digits > 0 && std::isdigit((unsigned char)s[digits - 1]))
        --digits;
    if (s.size() - digits > 2) return; // usage indices run from 0 to 15
    unsigned index = 0;
    for (size_t i = digits; i < s.size(); ++i)
        index = index * 10 + (unsigned)(s[i] - '0');
    if (index > 15) return;
    for (const auto& k : kUsages)
        if (s.compare(0, digits, k.name) == 0 && std::strlen(k.name) == digits)
        {
            in->usage = k.usage;
            in->usageIndex = (uint8_t)index;
        }
}

// A valid GLSL identifier part made from a semantic.
std::string Identifier(const std::string& s)
{
    std::string r;
    for (char c : s)
        r += std::isalnum((unsigned char)c) ? c : '_';
    return r;
}

struct Context
{
    spvc_context ctx = nullptr;
    std::string error;
    ~Context()
    {
        if (ctx) spvc_context_destroy(ctx);
    }
};

void OnError(void* user, const char* text)
{
    static_cast<Context*>(user)->error = text ? text : "";
}

// Fills the numeric constants from the members of the stage's constant block.
void ReflectBlock(spvc_compiler c, spvc_type_id blockType, ShaderCode* out, uint32_t next[3])
{
    spvc_type t = spvc_compiler_get_type_handle(c, blockType);
    unsigned members = spvc_type_get_num_member_types(t);
    size_t size = 0;
    if (spvc_compiler_get_declared_struct_size(c, t, &size) == SPVC_SUCCESS) out->blockSize = (uint32_t)size;
    for (unsigned m = 0; m < members; ++m)
    {
        ShaderConstantSlot k{};
        const char* name = spvc_compiler_get_member_name(c, blockType, m);
        k.name = name ? name : "";
        spvc_type mt = spvc_compiler_get_type_handle(c, spvc_type_get_member_type(t, m));
        unsigned offset = 0;
        spvc_compiler_type_struct_member_offset(c, t, m, &offset);
        k.offset = offset;
        unsigned dims = spvc_type_get_num_array_dimensions(mt);
        k.elements = 1;
        if (dims == 1)
        {
            k.elements = spvc_type_get_array_dimension(mt, 0);
            unsigned stride = 0;
            spvc_compiler_type_struct_member_array_stride(c, t, m, &stride);
            k.arrayStride = stride;
        }
        spvc_basetype base = spvc_type_get_basetype(mt);
        unsigned vec = spvc_type_get_vector_size(mt), cols = spvc_type_get_columns(mt);
        bool usable = dims <= 1 && k.elements > 0 && vec >= 1 && vec <= 4 && cols >= 1 && cols <= 4;
        switch (base)
        {
            case SPVC_BASETYPE_FP32:
                k.registerSet = REGSET_FLOAT4, k.type = kTypeFloat;
                break;
            case SPVC_BASETYPE_INT32:
                k.registerSet = REGSET_INT4, k.type = kTypeInt;
                break;
            case SPVC_BASETYPE_BOOLEAN:
            case SPVC_BASETYPE_UINT32:
                k.registerSet = REGSET_BOOL, k.type = kTypeBool;
                break;
            default: // structures and the rest: listed, never written
                k.registerSet = REGSET_FLOAT4, k.type = kTypeVoid, k.cls = kClassStruct;
                usable = false;
                break;
        }
        if (usable)
        {
            if (cols > 1)
            {
                unsigned matrixStride = 16;
                spvc_compiler_type_struct_member_matrix_stride(c, t, m, &matrixStride);
                k.registerStride = matrixStride;
                // The source's column_major matrices arrive as row-major
                // GLSL matrices: each stored row is one register.
                bool rowMajor = spvc_compiler_has_member_decoration(c, blockType, m, SpvDecorationRowMajor);
                k.registersPerElement = rowMajor ? vec : cols;
                k.components = rowMajor ? cols : vec;
                k.cls = rowMajor ? kClassMatrixColumns : kClassMatrixRows;
                k.columns = rowMajor ? k.registersPerElement : k.components;
                k.rows = rowMajor ? k.components : k.registersPerElement;
            }
            else
            {
                k.registersPerElement = 1;
                k.components = k.registerSet == REGSET_BOOL ? 1 : vec;
                k.cls = vec > 1 ? kClassVector : kClassScalar;
                k.rows = 1;
                k.columns = vec;
            }
            k.bytes = k.elements * k.rows * k.columns * 4;
            k.registerCount = k.elements * k.registersPerElement;
            k.registerIndex = next[k.registerSet];
            next[k.registerSet] += k.registerCount;
        }
        out->constants.push_back(k);
    }
}

// The end of the text's leading preprocessor lines.
size_t AfterPreprocessor(const std::string& glsl)
{
    size_t at = 0;
    while (at < glsl.size() && glsl[at] == '#')
    {
        size_t eol = glsl.find('\n', at);
        if (eol == std::string::npos) break;
        at = eol + 1;
    }
    return at;
}

// The VPOS input becomes a variable that main fills from the fragment's
// window position first thing. The vertex stage's y flip puts the target's
// top row at window row 0, so that position already counts y downwards, as
// SV_POSITION does; VPOS holds whole numbers at pixel centres, as the
// half-pixel offset of the vertex stage expects.
bool ReadVPos(std::string* glsl, unsigned size)
{
    static const char* const kTypes[5] = {"", "float", "vec2", "vec3", "vec4"};
    static const char* const kSwizzles[5] = {"", ".x", ".xy", ".xyz", ""};
    if (size < 1 || size > 4) return false;
    std::string& t = *glsl;
    size_t name = t.find(" zk_VPos;");
    size_t main = t.find("\nvoid main()\n{\n");
    if (name == std::string::npos) return true; // declared but never read
    if (main == std::string::npos || name > main) return false;
    size_t start = t.rfind('\n', name) + 1, end = t.find('\n', name);
    std::string fill =
        std::string("    zk_VPos = vec4(gl_FragCoord.xy - vec2(0.5), 0.0, 1.0)") + kSwizzles[size] + ";\n";
    t.insert(main + std::strlen("\nvoid main()\n{\n"), fill);
    t.replace(start, end - start, std::string(kTypes[size]) + " zk_VPos;");
    return true;
}

bool ToGLSL(const std::vector<uint32_t>& spirv, bool vertex, ShaderCode* out, std::string* messages)
{
    Context cx;
    if (spvc_context_create(&cx.ctx) != SPVC_SUCCESS) return false;
    spvc_context_set_error_callback(cx.ctx, OnError, &cx);
    spvc_parsed_ir ir = nullptr;
    spvc_compiler c = nullptr;
    spvc_resources res = nullptr;
    if (spvc_context_parse_spirv(cx.ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(cx.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &c) !=
            SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(c, &res) != SPVC_SUCCESS)
    {
        *messages = cx.error;
        return false;
    }
    const spvc_reflected_resource* list = nullptr;
    size_t n = 0;
    uint32_t next[3] = {0, 0, 0};

    // Constants: the block of loose uniforms.
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &n);
    for (size_t i = 0; i < n; ++i)
    {
        if (!out->blockName.empty()) break; // one block: the loose uniforms
        out->blockName = vertex ? "zk_VSConstants" : "zk_PSConstants";
        spvc_compiler_set_name(c, list[i].base_type_id, out->blockName.c_str());
        spvc_compiler_set_name(c, list[i].id, vertex ? "zk_vc" : "zk_pc");
        ReflectBlock(c, list[i].base_type_id, out, next);
    }

    // Samplers: explicit registers first, the rest take the lowest free stage.
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &n);
    uint32_t taken = 0;
    std::vector<size_t> slots;
    for (size_t i = 0; i < n; ++i)
    {
        ShaderConstantSlot k{};
        k.name = list[i].name ? list[i].name : "";
        k.glslName = "zk_sampler" + std::to_string(i);
        spvc_compiler_set_name(c, list[i].id, k.glslName.c_str());
        k.registerSet = REGSET_SAMPLER;
        k.cls = kClassObject;
        spvc_type st = spvc_compiler_get_type_handle(c, list[i].type_id);
        switch (spvc_type_get_image_dimension(st))
        {
            case SpvDim1D:
                k.type = kTypeSampler1D;
                break;
            case SpvDim3D:
                k.type = kTypeSampler3D;
                break;
            case SpvDimCube:
                k.type = kTypeSamplerCube;
                break;
            default:
                k.type = kTypeSampler2D;
                break;
        }
        k.rows = k.columns = k.elements = 1;
        k.bytes = 4;
        k.registerCount = 1;
        k.registerIndex = UINT32_MAX;
        if (spvc_compiler_has_decoration(c, list[i].id, SpvDecorationBinding))
        {
            uint32_t b = spvc_compiler_get_decoration(c, list[i].id, SpvDecorationBinding);
            if (b < 16 && !(taken & (1u << b))) k.registerIndex = b, taken |= 1u << b;
        }
        spvc_compiler_unset_decoration(c, list[i].id, SpvDecorationBinding);
        slots.push_back(out->constants.size());
        out->constants.push_back(k);
    }
    for (size_t s : slots)
    {
        ShaderConstantSlot& k = out->constants[s];
        if (k.registerIndex != UINT32_MAX) continue;
        uint32_t b = 0;
        while (b < 16 && (taken & (1u << b)))
            ++b;
        if (b == 16)
        {
            *messages = "error: too many samplers\n";
            return false;
        }
        k.registerIndex = b;
        taken |= 1u << b;
    }

    // Stage interfaces.
    std::string positionOut;
    unsigned vposSize = 0; // components of the pixel stage's VPOS input, 0 without one
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &n);
    uint32_t nextLocation = 4;
    for (size_t i = 0; i < n; ++i)
    {
        std::string sem =
            Semantic(spvc_compiler_get_decoration_string(c, list[i].id, SpvDecorationHlslSemanticGOOGLE));
        spvc_type type = spvc_compiler_get_type_handle(c, list[i].type_id);
        if (vertex)
        {
            uint32_t loc = InputLocation(sem, &nextLocation);
            if (loc > 15)
            {
                *messages = "error: too many vertex inputs\n";
                return false;
            }
            spvc_compiler_set_decoration(c, list[i].id, SpvDecorationLocation, loc);
            ShaderInput in;
            InputUsage(sem, &in);
            in.location = loc;
            spvc_basetype base = spvc_type_get_basetype(type);
            in.integer = base == SPVC_BASETYPE_INT32 ? 1 : base == SPVC_BASETYPE_UINT32 ? 2 : 0;
            out->inputs.push_back(in);
        }
        else if (sem == "VPOS0" && spvc_type_get_basetype(type) == SPVC_BASETYPE_FP32 &&
                 spvc_type_get_num_array_dimensions(type) == 0 && spvc_type_get_columns(type) == 1)
        {
            spvc_compiler_unset_decoration(c, list[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(c, list[i].id, "zk_VPos");
            vposSize = spvc_type_get_vector_size(type);
        }
        else
        {
            spvc_compiler_unset_decoration(c, list[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(c, list[i].id, ("zk_v_" + Identifier(sem)).c_str());
        }
    }
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &n);
    for (size_t i = 0; i < n; ++i)
    {
        std::string sem =
            Semantic(spvc_compiler_get_decoration_string(c, list[i].id, SpvDecorationHlslSemanticGOOGLE));
        if (vertex)
        {
            spvc_compiler_unset_decoration(c, list[i].id, SpvDecorationLocation);
            std::string name = IsPositionSemantic(sem) ? "zk_OutPosition" : "zk_v_" + Identifier(sem);
            if (IsPositionSemantic(sem)) positionOut = name;
            spvc_compiler_set_name(c, list[i].id, name.c_str());
        }
        else
        {
            // COLORn and SV_TARGETn write render target n.
            uint32_t target = (uint32_t)(sem.back() - '0');
            spvc_compiler_set_decoration(c, list[i].id, SpvDecorationLocation, target);
        }
    }

    spvc_compiler_options o = nullptr;
    spvc_compiler_create_compiler_options(c, &o);
    spvc_compiler_options_set_uint(o, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(o, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(o, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    spvc_compiler_install_compiler_options(c, o);
    const char* text = nullptr;
    if (spvc_compiler_compile(c, &text) != SPVC_SUCCESS || text == nullptr)
    {
        *messages = cx.error;
        return false;
    }
    std::string glsl = text;
    if (vposSize != 0 && !ReadVPos(&glsl, vposSize))
    {
        *messages = "error: VPOS cannot be read here\n";
        return false;
    }
    if (vertex)
    {
        // After the last leading preprocessor line: the viewport's half pixel.
        glsl.insert(AfterPreprocessor(glsl), "uniform vec2 zk_HalfPixel;\n");
        size_t close = glsl.rfind('}');
        if (close == std::string::npos) return false;
        std::string tail;
        if (!positionOut.empty()) tail += "    gl_Position = " + positionOut + ";\n";
        tail += "    gl_Position.x += gl_Position.w * zk_HalfPixel.x;\n"
                "    gl_Position.y -= gl_Position.w * zk_HalfPixel.y;\n"
                "    gl_Position = vec4(gl_Position.x, -gl_Position.y, 2.0 * gl_Position.z - gl_Position.w, "
                "gl_Position.w);\n";
        glsl.insert(close, tail);
    }
    out->glsl = std::move(glsl);
    return true;
}
} // namespace

bool Shader_CompileHLSL(const char* text, size_t length, bool vertex, ShaderCode* out, std::string* messages)
{
    messages->clear();
    *out = ShaderCode{};
    out->vertex = vertex;
    if (text == nullptr || length == 0 || length > (size_t)INT32_MAX) return false;
    InitOnce();
    EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char* strings[1] = {text};
    const int lengths[1] = {(int)length};
    const char* names[1] = {""};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    shader.setAutoMapLocations(true);
    EShMessages flags =
        (EShMessages)(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgHlslOffsets | EShMsgSpvRules);
    bool ok = shader.parse(GetDefaultResources(), 100, false, flags);
    *messages = shader.getInfoLog();
    if (!ok) return false;
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(flags) || !program.mapIO())
    {
        *messages += program.getInfoLog();
        return false;
    }
    std::vector<uint32_t> spirv;
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &options);
    if (spirv.empty()) return false;
    std::string crossMessages;
    if (!ToGLSL(spirv, vertex, out, &crossMessages))
    {
        *messages += crossMessages;
        return false;
    }
    return true;
}
} // namespace host
