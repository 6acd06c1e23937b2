// The shader table read from the SHDR chunk, the pending and active shader,
// and applying a shader with the engine's matrices, base-texture stage and
// lights.
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_3D.h"
#include "Render/Render_API.h"

#include "Code/Code_Error.h"
#include "Object/Object_Event.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

// Recognised by its address, not its content: SetErrorText stores this very pointer and never
// frees it, while any other text is a copy that the shader owns.
const char kInvalidShaderText[] = "Invalid shader";
ShaderTable g_Shaders;

namespace
{
CShader* g_pending = nullptr;
CShader* g_active = nullptr;
// Set when the pending shader comes to differ from the active one, and cleared by Shader_Apply.
// Choosing B and then A again while A is active leaves it set, so A is simply applied once more.
bool g_dirty = false;
// A copy of the active shader's base-texture register, which the batcher reads through a hook. It
// has to change together with g_active.
int g_baseStage = 0;
CShader* g_errorShader = nullptr; // the error report's shader context

// The format takes exactly one unsigned number. The result is always false, so that a loader check
// can report and refuse in one return statement.
bool Fail(const char* format, uint32_t a)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a);
    DebugConsole->Output("Shader_LoadChunk: %s\n", text);
    return false;
}

void UploadMatrices(const float* matrices)
{
    // A negative uniform means that the shader does not use the matrices, so nothing is sent.
    if (g_active && g_active->matricesUniform >= 0)
        Shader_SetUniformMatrices(g_active->matricesUniform, 5, matrices);
}
} // namespace

void CShader::SetErrorText(const char* text)
{
    // The old text is released before the new one is copied, so the argument must not point into
    // the current errorText.
    if (errorText != nullptr && errorText != kInvalidShaderText) ZK_FREE(errorText);
    if (text == nullptr)
        errorText = nullptr;
    else if (text == kInvalidShaderText)
        errorText = const_cast<char*>(kInvalidShaderText);
    else
        errorText = ZK_STRDUP(text);
}

CShader::~CShader()
{
    SetErrorText(nullptr);
    if (platform)
    {
        // The platform data lets go of what it holds before its record is deleted. Of the
        // attributes only the pointer array is freed below, because the names belong to whoever
        // supplied them.
        platform->Release();
        delete platform;
    }
    ZK_FREE(attributes);
}

CShader* Shader_Create(const char* name, int type, const char* const sources[8], int attributeCount,
                       const char* const* attributes)
{
    // Only pointers are stored for the name, the sources and the attribute names, so those texts
    // must outlive the shader. The attribute array itself is copied, and the caller may free its
    // own afterwards.
    auto* s = new CShader();
    s->name = name;
    s->type = type;
    for (int i = 0; i < 8; ++i)
        s->sources[i] = sources[i];
    if (attributeCount > 0)
    {
        s->attributes = static_cast<const char**>(ZK_ALLOC(sizeof(char*) * (size_t)attributeCount));
        for (int i = 0; i < attributeCount; ++i)
            s->attributes[i] = attributes[i];
        s->attributeCount = attributeCount;
    }
    // The array may move each time it grows, so a pointer into items does not stay valid across a
    // call; the CShader pointers themselves do. A shader's index is its position here.
    g_Shaders.items =
        static_cast<CShader**>(ZK_REALLOC(g_Shaders.items, sizeof(CShader*) * (size_t)(g_Shaders.count + 1)));
    s->index = g_Shaders.count;
    g_Shaders.items[g_Shaders.count++] = s;
    return s;
}

// Every offset and count is checked against the file before it is used; a
// text offset that does not hold a whole text refuses the chunk.
bool Shader_LoadChunk(const GameFileView& file, const GameFileChunk& chunk)
{
    uint32_t count = 0;
    // The size is tested first so that the subtraction of 4 cannot wrap. The count is multiplied
    // in 64 bits, since 0x40000000 entries of 4 bytes would come to 0 in 32 bits and pass.
    if (chunk.size < 4 || !file.Has(chunk.offset, chunk.size) || !file.U32(chunk.offset, &count) ||
        (uint64_t)count * 4 > (uint64_t)chunk.size - 4)
        return Fail("the shader table lies outside the chunk (%u)", count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t entry = file.U32At((uint64_t)chunk.offset + 4 + 4 * (uint64_t)i);
        // An empty slot makes no record, so the table positions count only the entries that are
        // present.
        if (entry == 0) continue;
        // The fixed part is eleven words: name, type, eight sources and the attribute count. The
        // attribute names follow at byte 44.
        if (!file.Has(entry, 11 * 4)) return Fail("shader %u: the entry lies outside the file", i);
        auto text = [&](uint32_t offset, const char** out)
        {
            *out = nullptr;
            // Offset 0 means that the text is absent, which is allowed and gives null; only a
            // non-zero offset without a text is an error.
            if (offset == 0) return true;
            *out = file.String(offset);
            return *out != nullptr;
        };
        const char* name = nullptr;
        if (!text(file.U32At(entry), &name)) return Fail("shader %u: the name lies outside the file", i);
        uint32_t typeWord = file.U32At(entry + 4);
        const char* sources[8];
        for (int k = 0; k < 8; ++k)
            if (!text(file.U32At(entry + 8 + 4 * (uint64_t)k), &sources[k]))
                return Fail("shader %u: a source text lies outside the file", i);
        uint32_t attributeCount = file.U32At(entry + 40);
        // Tested before the allocation, so that the size of the array is bounded by what the file
        // really holds.
        if (!file.Has((uint64_t)entry + 44, (uint64_t)attributeCount * 4))
            return Fail("shader %u: the attribute names lie outside the file", i);
        const char** attributes = static_cast<const char**>(
            ZK_ALLOC(sizeof(char*) * (size_t)(attributeCount ? attributeCount : 1)));
        for (uint32_t k = 0; k < attributeCount; ++k)
            if (!text(file.U32At((uint64_t)entry + 44 + 4 * (uint64_t)k), &attributes[k]))
            {
                ZK_FREE(attributes);
                return Fail("shader %u: an attribute name lies outside the file", i);
            }
        // The top bit of the type word marks an extension and the other 31 bits are the type:
        // 0x80000001 is type 1 with an extension. The record joins the table here, so a refusal
        // further down leaves it there until Shader_FreeAll.
        CShader* s = Shader_Create(name ? name : "", (int)(typeWord & 0x7FFFFFFFu), sources,
                                   (int)attributeCount, attributes);
        ZK_FREE(attributes);
        if (typeWord & 0x80000000u)
        {
            // The extension begins right after the last attribute name, so its place varies with
            // the attribute count.
            uint64_t at = (uint64_t)entry + 44 + 4 * (uint64_t)attributeCount;
            uint32_t version = 0;
            if (!file.U32(at, &version)) return Fail("shader %u: the extension lies outside the file", i);
            if (version >= 1)
            {
                // Four pairs of offset and size, 8 bytes each, follow the version word.
                if (!file.Has(at + 4, 32)) return Fail("shader %u: the extension lies outside the file", i);
                for (int k = 0; k < 4; ++k)
                {
                    uint32_t offset = file.U32At(at + 4 + 8 * (uint64_t)k),
                             size = file.U32At(at + 8 + 8 * (uint64_t)k);
                    if (offset != 0 && !file.Has(offset, size))
                        return Fail("shader %u: a data block lies outside the file", i);
                    s->blocks[k] = offset ? file.base + offset : nullptr;
                    s->blockSizes[k] = offset ? size : 0;
                }
            }
            if (version >= 2)
            {
                // Version 2 adds two more offsets, at bytes 36 and 44 of the extension. They come
                // without a usable size, so only the start of each block is checked and no entry
                // in blockSizes is filled.
                if (!file.Has(at + 36, 12)) return Fail("shader %u: the extension lies outside the file", i);
                for (int k = 0; k < 2; ++k)
                {
                    uint32_t offset = file.U32At(at + 36 + 8 * (uint64_t)k);
                    if (offset != 0 && !file.Has(offset, 0))
                        return Fail("shader %u: a data block lies outside the file", i);
                    s->blocks[4 + k] = offset ? file.base + offset : nullptr;
                }
            }
        }
        // A shader that does not compile stays in the table and loading goes on, which keeps the
        // indexes of those after it. The general text is used only when the compiler left none of
        // its own.
        if (!Shader_Compile(s) && s->errorText == nullptr)
        {
            DebugConsole->Output(
                "Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name);
            s->SetErrorText(kInvalidShaderText);
        }
    }
    return true;
}

CShader* Shader_Get(int index)
{
    return index >= 0 && index < g_Shaders.count ? g_Shaders.items[index] : nullptr;
}

bool Shader_Exists(int index)
{
    return Shader_Get(index) != nullptr;
}

void Shader_SetPending(CShader* shader)
{
    // Only the choice is recorded here; the device sees nothing until Shader_Apply runs.
    if (shader == g_pending) return;
    g_pending = shader;
    if (g_pending != g_active) g_dirty = true;
}

CShader* Shader_Pending()
{
    return g_pending;
}

CShader* Shader_Active()
{
    return g_active;
}

bool Shader_Dirty()
{
    return g_dirty;
}

int Shader_BaseTextureStage()
{
    return g_baseStage;
}

void Shader_Apply()
{
    // What is already batched belongs to the previous shader and must be drawn before another is
    // bound.
    GraphicsFlush();
    g_active = g_pending;
    g_dirty = false;
    Shader_Bind(g_active);
    CShader* s = g_active;
    // A shader that failed to compile was not bound: the fixed function draws.
    if (s == nullptr || s->platform == nullptr)
    {
        g_baseStage = 0;
        return;
    }
    Shader_SetUniformMatrices(s->matricesUniform, 5, &g_DeviceStates.matrices[0][0]);
    g_baseStage = s->baseTextureRegister;
    // The light table the d3d light functions keep: its directions are already
    // negated for the shader's dot products, and every light colour has alpha 1.
    const LightTable& l = g_LightTable;
    // The lowest byte is red and the highest alpha: 0xFF0080FF gives about 1.0, 0.5, 0.0 and 1.0.
    float ambient[4] = {(float)(l.ambient & 255) / 255.0f, (float)((l.ambient >> 8) & 255) / 255.0f,
                        (float)((l.ambient >> 16) & 255) / 255.0f, (float)(l.ambient >> 24) / 255.0f};
    Shader_SetUniformFArray(s->ambientColourUniform, ambient, 4);
    Shader_SetUniformFArray(s->lightsDirectionUniform, &l.directions[0][0], 32);
    float colours[8][4];
    // A light whose enabled value is 0 gets four zeros as its colour, so all eight can be sent in
    // one array of 32 floats without a count.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            colours[i][k] = l.colours[i][k] * l.enabled[i];
    Shader_SetUniformFArray(s->lightsColourUniform, &colours[0][0], 32);
    Shader_SetUniformFArray(s->lightsPosRangeUniform, &l.positions[0][0], 32);
    Shader_SetUniformB(s->lightingEnabledUniform, 1, l.lighting ? 1.0f : 0.0f, 0, 0, 0);
}

void Shader_SetErrorContext(CShader* shader)
{
    // There is one saved set, so contexts do not nest: each call with a shader needs a call with
    // null before the next. The event values are replaced meanwhile so that the report does not
    // name the event that happens to be running.
    static int saved[4];
    if (shader != nullptr)
    {
        saved[0] = Event_Type, saved[1] = Event_Number, saved[2] = Event_Object, saved[3] = Event_Action;
        Event_Type = -1, Event_Number = 0, Event_Object = -1, Event_Action = 0;
        g_ErrorReport.shaderName = Shader_ErrorName;
        g_ErrorReport.shaderIsFragment = Shader_ErrorIsFragment;
    }
    else if (g_errorShader != nullptr)
        Event_Type = saved[0], Event_Number = saved[1], Event_Object = saved[2], Event_Action = saved[3];
    // Assigned last, because the branch above needs the old value to tell whether a context was
    // open.
    g_errorShader = shader;
}

const char* Shader_ErrorName()
{
    return g_errorShader && g_errorShader->name ? g_errorShader->name : "";
}

bool Shader_ErrorIsFragment()
{
    return g_errorShader && g_errorShader->errorInFragment;
}

void Shader_InstallHooks()
{
    g_GraphicsHooks.baseTextureStage = Shader_BaseTextureStage;
    g_GraphicsHooks.uploadMatrices = UploadMatrices;
    g_GraphicsHooks.shaderActive = [] { return g_active != nullptr && g_active->platform != nullptr; };
    g_GraphicsHooks.takeActiveShader = []() -> void*
    {
        // Only the active shader is taken away. The pending one and the dirty flag stay as they
        // are, so the caller must hand the returned pointer to restoreShader to bring both back
        // into step.
        CShader* was = g_active;
        g_active = nullptr;
        if (was != nullptr && was->platform != nullptr) Shader_Bind(nullptr);
        g_baseStage = 0; // the fixed function samples the first stage
        return was;
    };
    g_GraphicsHooks.restoreShader = [](void* shader)
    {
        if (shader == nullptr) return;
        g_active = static_cast<CShader*>(shader);
        // A shader without platform data was never bound, so putting back the pointer is enough
        // and the base stage stays 0.
        if (g_active->platform == nullptr) return;
        Shader_Bind(g_active);
        g_baseStage = g_active->baseTextureRegister;
        // The matrices may have changed while the shader was away, so they are sent again; the
        // light values are not.
        UploadMatrices(&g_DeviceStates.matrices[0][0]);
    };
}

void Shader_FreeAll()
{
    // The device must let go of the shader before its record is deleted. The table ends empty, so
    // the next chunk starts again at index 0.
    if (g_active != nullptr) Shader_Bind(nullptr);
    g_active = g_pending = nullptr;
    g_dirty = false;
    g_baseStage = 0;
    for (int i = 0; i < g_Shaders.count; ++i)
        delete g_Shaders.items[i];
    ZK_FREE(g_Shaders.items);
    g_Shaders.items = nullptr;
    g_Shaders.count = 0;
}
