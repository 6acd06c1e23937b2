#include "Graphics/Graphics_Vertex.h"
#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Variable/Variable_Convert.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/Platform_Memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// ---- formats ----
std::vector<VertexFormat*> g_formats;
VertexFormat* g_building = nullptr;
uint32_t g_nextBit = 0;

host::VertexDeclaration* FormatDeclaration(uint32_t id)
{
    VertexFormat* f = VertexFormat_Get((int)id);
    return f ? f->declaration : nullptr;
}

int FormatStride(uint32_t id)
{
    VertexFormat* f = VertexFormat_Get((int)id);
    return f ? f->stride : 0;
}

void RuntimeError(const std::string& text, bool fatal)
{
    Error_ShowRuntime(text.c_str(), fatal);
}

void F_VertexFormatBegin(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, -1.0);
    if (argc != 0) return RuntimeError("vertex_format_begin(): Illegal argument count", false);
    if (g_building)
        return RuntimeError("vertex_format_begin(): Can't start a new format, still creating another one.", false);
    g_building = new VertexFormat();
    g_nextBit = 1;
}

void F_VertexFormatEnd(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, -1.0);
    if (argc != 0) return RuntimeError("vertex_format_end(): Illegal argument count", false);
    if (g_building == nullptr)
        return RuntimeError("vertex_format_end(): Can't end format, you haven't started one yet.", false);
    VertexFormat* f = VertexFormat_Register(g_building);
    std::vector<VertexFormatElement> elements;
    for (int i = 0; i < f->elementCount; ++i)
        elements.push_back({f->elements[i].type, f->elements[i].usage, f->elements[i].offset});
    f->declaration = VertexFormat_CreateDeclaration(elements.data(), (int)elements.size());
    g_building = nullptr;
    g_nextBit = 0;
    Value_SetReal(r, f->id);
}

// The shared steps of every element function: the checks, then the element.
void AddElement(const char* name, int type, int usage)
{
    if (g_building == nullptr) return RuntimeError(std::string(name) + ": haven't started a new format.", false);
    if (g_nextBit == 0) return RuntimeError(std::string(name) + ": Too many elements", false);
    VertexFormat_AddElement(g_building, type, usage, (int)g_nextBit);
    g_nextBit <<= 1;
}

template <int Type, int Usage, const char* Name>
void F_VertexFormatAdd(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, -1.0);
    if (argc != 0) return RuntimeError(std::string(Name) + ": Illegal argument count", false);
    AddElement(Name, Type, Usage);
}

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
    if (g_building == nullptr) return RuntimeError(name + ": haven't started a new format.", false);
    if (g_nextBit == 0) return RuntimeError(name + ": Too many elements", false);
    int type = Arg_Truncated(argc, args, 0), usage = Arg_Truncated(argc, args, 1);
    if (type < 1 || type > 6) return RuntimeError(name + ": illegal types", false);
    if (usage < 1 || usage > 14) return RuntimeError(name + ": illegal usage", false);
    VertexFormat_AddElement(g_building, type, usage, (int)g_nextBit);
    g_nextBit <<= 1;
}

// ---- buffers ----
std::vector<Buffer_Vertex*> g_buffers;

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
            uint32_t c = ColourAlphaToARGB((uint32_t)Arg_Truncated(argc, args, 1), f(2));
            std::memcpy(out, &c, 4);
            return 4;
        }
        case kARGB:
        {
            uint32_t c = (uint32_t)Real_TruncInt64(Arg_Real(argc, args, 1));
            std::memcpy(out, &c, 4);
            return 4;
        }
        case kUByte4:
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
    for (int i = 0; i < n; ++i)
        v[i] = f(1 + i);
    std::memcpy(out, v, (size_t)n * 4);
    return n * 4;
}

Buffer_Vertex* BufferArg(int argc, const SValue* args)
{
    return VertexBuffer_Get(Arg_Truncated(argc, args, 0));
}

template <int Kind> void CheckedWriter(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    const WriterInfo& w = kWriters[Kind];
    Value_SetReal(r, 0.0);
    if (argc != w.argc) return RuntimeError("VERTEX BUILDER: Illegal argument count", true);
    if (!Arg_AllReal(argc, args)) return RuntimeError("VERTEX BUILDER: Illegal argument type", true);
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr || b->frozen) return RuntimeError("VERTEX BUILDER: Illegal vertex buffer specified.", true);
    if (b->building == nullptr)
        return RuntimeError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer", true);
    if (b->writtenMask == 0 && !b->ReserveVertex()) return;
    bool seen = false;
    uint8_t* at = w.usage ? b->GetElement(w.usage, w.type, &seen) : b->GetElementOfType(w.type, &seen);
    if (at == nullptr)
        return RuntimeError(seen ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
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
template <int Kind> void UncheckedWriter(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (argc < kWriters[Kind].argc) return;
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr || b->frozen || b->building == nullptr) return;
    uint8_t bytes[16];
    int n = ElementBytes(Kind, argc, args, bytes);
    if (!b->Grow(b->writeOffset + (uint32_t)n)) return;
    std::memcpy(b->data + b->writeOffset, bytes, (size_t)n);
    b->writeOffset += (uint32_t)n;
    if (++b->elementsWritten >= b->elementCount)
    {
        ++b->vertexCount;
        b->elementsWritten = 0;
    }
}

// Resolves a texture handle for drawing; false for a value that is none of
// a texture id, -1 or a texture-page handle.
bool TextureOfHandle(int handle, PlatformTexture** out)
{
    *out = nullptr;
    if (handle == -1) return true;
    if (GR_Texture_Exists(handle))
    {
        *out = GR_Texture_Get(handle);
        return true;
    }
    const TexturePageEntry* page = GR_TexturePage_FromHandle(handle);
    if (page == nullptr) return false;
    *out = GR_Texture_Get(page->texture);
    return true;
}

void SubmitChecked(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (argc != 3) return RuntimeError("vertex_submit: Illegal argument count", true);
    uint32_t k = Arg_Kind(argc, args, 2);
    if (!Arg_IsReal(argc, args, 0) || !Arg_IsReal(argc, args, 1) ||
        (k != VALUE_REAL && k != VALUE_INT64 && k != VALUE_INT32 && k != VALUE_PTR))
        return RuntimeError("vertex_submit: Illegal argument type", true);
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr) return RuntimeError("vertex_submit: Illegal vertex buffer specified.", true);
    if (b->contents == nullptr) return RuntimeError("vertex_submit: Must finish with vertex_end() before submitting.", true);
    int type = Arg_Truncated(argc, args, 1);
    if (type < 1 || type > 5) return RuntimeError("vertex_submit: Primitive type error.", true);
    int texture = (int)Arg_GetPointerOrNumber(argc, args, 2);
    PlatformTexture* t;
    if (!TextureOfHandle(texture, &t)) return RuntimeError("Illegal texture supplied.", true);
    VertexBuffer_Submit(b, type, texture);
}

void SubmitUnchecked(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (argc < 3) return;
    Buffer_Vertex* b = BufferArg(argc, args);
    int type = Arg_Truncated(argc, args, 1);
    if (b == nullptr || b->contents == nullptr || type < 1 || type > 5) return;
    int texture = (int)Arg_GetPointerOrNumber(argc, args, 2);
    PlatformTexture* t;
    if (TextureOfHandle(texture, &t)) VertexBuffer_Submit(b, type, texture);
}

void FreezeChecked(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    if (argc != 1) return RuntimeError("vertex_freeze: Illegal argument count", true);
    if (!Arg_IsReal(argc, args, 0)) return RuntimeError("vertex_freeze: Illegal argument type", true);
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b && b->building) return RuntimeError("vertex_freeze: must end the vertex builder first", true);
    if (b == nullptr || b->frozen || b->contents == nullptr)
        return RuntimeError("vertex_freeze: Illegal vertex buffer specified.", true);
    VertexBuffer_Freeze(b);
}

void FreezeUnchecked(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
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
    if (!VertexBuffer_Delete(Arg_Truncated(argc, args, 0)))
        RuntimeError("vertex_delete_buffer: Invalid vertex buffer specified", true);
}

void F_VertexBegin(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (argc != 2) return RuntimeError("vertex_begin: Illegal argument count", true);
    if (!Arg_AllReal(argc, args)) return RuntimeError("vertex_begin: Illegal argument type", true);
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr || b->frozen) return RuntimeError("vertex_begin: Illegal vertex buffer specified.", true);
    VertexFormat* f = VertexFormat_Get(Arg_Truncated(argc, args, 1));
    if (f == nullptr) return RuntimeError("vertex_begin: Illegal vertex format specified.", true);
    b->writtenMask = b->writeOffset = b->vertexCount = b->elementsWritten = 0;
    b->building = f;
    b->elementCount = (uint32_t)f->elementCount;
}

void F_VertexEnd(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (argc != 1) return RuntimeError("vertex_end: Illegal argument count", true);
    if (!Arg_IsReal(argc, args, 0)) return RuntimeError("vertex_end: Illegal argument type", true);
    Buffer_Vertex* b = BufferArg(argc, args);
    if (b == nullptr || b->frozen) return RuntimeError("vertex_end: Illegal vertex buffer specified.", true);
    if (b->writtenMask != 0) return RuntimeError("vertex_end: Must finish writing vertex before end.", true);
    b->contents = b->building;
    b->building = nullptr;
}

TRoutine CheckedRoutine(int kind)
{
    static const TRoutine k[kElementKinds] = {
        CheckedWriter<0>, CheckedWriter<1>, CheckedWriter<2>, CheckedWriter<3>, CheckedWriter<4>, CheckedWriter<5>,
        CheckedWriter<6>, CheckedWriter<7>, CheckedWriter<8>, CheckedWriter<9>, CheckedWriter<10>};
    return k[kind];
}

TRoutine UncheckedRoutine(int kind)
{
    static const TRoutine k[kElementKinds] = {UncheckedWriter<0>, UncheckedWriter<1>, UncheckedWriter<2>,
                                              UncheckedWriter<3>, UncheckedWriter<4>, UncheckedWriter<5>,
                                              UncheckedWriter<6>, UncheckedWriter<7>, UncheckedWriter<8>,
                                              UncheckedWriter<9>, UncheckedWriter<10>};
    return k[kind];
}

void FreeDeviceBuffer(Buffer_Vertex* b)
{
    if (b->deviceBuffer)
    {
        b->deviceBuffer->ReleaseBuffer();
        delete b->deviceBuffer;
        b->deviceBuffer = nullptr;
    }
}
} // namespace

// ---- formats ----

int VertexFormat_TypeSize(int type)
{
    static const int kSize[7] = {0, 4, 8, 12, 16, 4, 4};
    return type >= 1 && type <= 6 ? kSize[type] : 0;
}

int VertexFormat_AddElement(VertexFormat* f, int type, int usage, int bit)
{
    void* p = ZK_REALLOC(f->elements, sizeof(VertexFormatElementRecord) * (size_t)(f->elementCount + 1));
    f->elements = static_cast<VertexFormatElementRecord*>(p);
    f->elements[f->elementCount++] = {f->stride, type, usage, bit};
    f->mask |= bit;
    f->stride += VertexFormat_TypeSize(type);
    return f->stride;
}

VertexFormat* VertexFormat_Register(VertexFormat* f)
{
    f->id = (int32_t)g_formats.size() | (int32_t)kVertexFormatIdBit;
    g_formats.push_back(f);
    return f;
}

VertexFormat* VertexFormat_Get(int id)
{
    if (id < 0 || !(id & (int)kVertexFormatIdBit)) return nullptr;
    size_t index = (size_t)(id & ~(int)kVertexFormatIdBit);
    return index < g_formats.size() ? g_formats[index] : nullptr;
}

void VertexFormat_FreeAll()
{
    for (VertexFormat* f : g_formats)
    {
        if (f->declaration) f->declaration->Release();
        ZK_FREE(f->elements);
        delete f;
    }
    g_formats.clear();
    if (g_building)
    {
        ZK_FREE(g_building->elements);
        delete g_building;
        g_building = nullptr;
    }
    g_nextBit = 0;
}

void InitVertexFormatFunctions()
{
    g_GraphicsHooks.formatDeclaration = FormatDeclaration;
    g_GraphicsHooks.formatStride = FormatStride;
    Function_Add("vertex_format_begin", F_VertexFormatBegin, 0);
    Function_Add("vertex_format_end", F_VertexFormatEnd, 0);
    Function_Add("vertex_format_add_position", F_VertexFormatAdd<2, 1, kAddPosition>, 0);
    Function_Add("vertex_format_add_position_3d", F_VertexFormatAdd<3, 1, kAddPosition3D>, 0);
    Function_Add("vertex_format_add_normal", F_VertexFormatAdd<3, 3, kAddNormal>, 0);
    Function_Add("vertex_format_add_colour", F_VertexFormatAdd<5, 2, kAddColour>, 0);
    Function_Add("vertex_format_add_textcoord", F_VertexFormatAdd<2, 4, kAddTexcoord>, 0);
    Function_Add("vertex_format_add_custom", F_VertexFormatAddCustom, 2);
}

// ---- buffers ----

bool Buffer_Vertex::Grow(uint32_t needed)
{
    if (needed <= capacity) return true;
    uint64_t grown = capacity;
    uint32_t stride = building ? (uint32_t)building->stride : 0;
    while (grown < needed)
        grown = grown + grown / 2 + (stride ? stride : 16);
    if (grown > MemoryManager::kMaxBlock) return false;
    void* p = ZK_REALLOC(data, (size_t)grown);
    if (p == nullptr) return false;
    std::memset(static_cast<uint8_t*>(p) + capacity, 0, (size_t)(grown - capacity));
    data = static_cast<uint8_t*>(p);
    capacity = (uint32_t)grown;
    return true;
}

bool Buffer_Vertex::ReserveVertex()
{
    return building && Grow(writeOffset + (uint32_t)building->stride);
}

uint8_t* Buffer_Vertex::GetElement(int usage, int type, bool* seen)
{
    *seen = false;
    if (building == nullptr) return nullptr;
    for (int i = 0; i < building->elementCount; ++i)
    {
        const VertexFormatElementRecord& e = building->elements[i];
        if ((usage && e.usage != usage) || e.type != type) continue;
        if (writtenMask & (uint32_t)e.bit)
        {
            *seen = true;
            continue;
        }
        if (writeOffset + (uint32_t)e.offset + (uint32_t)VertexFormat_TypeSize(e.type) > capacity) return nullptr;
        uint8_t* at = data + writeOffset + e.offset;
        writtenMask |= (uint32_t)e.bit;
        if (writtenMask == (uint32_t)building->mask)
        {
            writtenMask = 0;
            ++vertexCount;
            writeOffset += (uint32_t)building->stride;
        }
        return at;
    }
    return nullptr;
}

uint8_t* Buffer_Vertex::GetElementOfType(int type, bool* seen)
{
    return GetElement(0, type, seen);
}

int VertexBuffer_Create(int size)
{
    if (size < 0) size = 0;
    Buffer_Vertex* b = new Buffer_Vertex();
    b->data = static_cast<uint8_t*>(ZK_ALLOC((size_t)(size ? size : 1)));
    b->capacity = (uint32_t)size;
    for (size_t i = 0; i < g_buffers.size(); ++i)
        if (g_buffers[i] == nullptr)
        {
            g_buffers[i] = b;
            return (int)i;
        }
    size_t at = g_buffers.size();
    g_buffers.resize(at == 0 ? 32 : at * 2, nullptr);
    g_buffers[at] = b;
    return (int)at;
}

Buffer_Vertex* VertexBuffer_Get(int index)
{
    return index >= 0 && (size_t)index < g_buffers.size() ? g_buffers[(size_t)index] : nullptr;
}

bool VertexBuffer_Delete(int index)
{
    Buffer_Vertex* b = VertexBuffer_Get(index);
    if (b == nullptr) return false;
    ZK_FREE(b->data);
    FreeDeviceBuffer(b);
    delete b;
    g_buffers[(size_t)index] = nullptr;
    return true;
}

void VertexBuffer_Freeze(Buffer_Vertex* b)
{
    if (b == nullptr || b->frozen || b->contents == nullptr || b->vertexCount == 0) return;
    BatchVertexBuffer* d = new BatchVertexBuffer{};
    if (!d->Create((uint32_t)b->contents->id, (int)b->vertexCount, 0))
    {
        d->ReleaseBuffer();
        delete d;
        return;
    }
    uint64_t bytes = (uint64_t)b->vertexCount * (uint32_t)b->contents->stride;
    if (bytes > b->capacity) bytes = b->capacity;
    d->Write(b->data, (int)bytes);
    d->used = (int)b->vertexCount;
    b->deviceBuffer = d;
    b->frozen = true;
    ZK_FREE(b->data);
    b->data = nullptr;
    b->capacity = 0;
}

void VertexBuffer_Submit(Buffer_Vertex* b, int type, int texture)
{
    if (b == nullptr || b->contents == nullptr || b->vertexCount == 0) return;
    PlatformTexture* t = nullptr;
    if (!TextureOfHandle(texture, &t)) return;
    if (b->frozen)
    {
        Graphics::DrawVertexBuffer(type, (int)b->vertexCount, t, b->deviceBuffer);
        return;
    }
    // Whole vertices only: a half-written last vertex is not drawn.
    uint64_t bytes = (uint64_t)b->vertexCount * (uint32_t)b->contents->stride;
    if (bytes > b->capacity || bytes > 0x7FFFFFFF) return;
    void* out = Graphics::AllocVerts(type, t, (uint32_t)b->contents->id, (int)b->vertexCount);
    if (out) std::memcpy(out, b->data, (size_t)bytes);
}

void VertexBuffer_FreeDeviceBuffers()
{
    for (Buffer_Vertex* b : g_buffers)
        if (b) FreeDeviceBuffer(b);
}

void VertexBuffer_FreeAll()
{
    for (size_t i = 0; i < g_buffers.size(); ++i)
        VertexBuffer_Delete((int)i);
    g_buffers.clear();
}

void SetVertexChecking(bool checked)
{
    for (int k = 0; k < kElementKinds; ++k)
        Function_Replace(kWriters[k].name, checked ? CheckedRoutine(k) : UncheckedRoutine(k));
    Function_Replace("vertex_submit", checked ? SubmitChecked : SubmitUnchecked);
    Function_Replace("vertex_freeze", checked ? FreezeChecked : FreezeUnchecked);
}

void Vertex_SetReleaseMode(bool testing)
{
    SetVertexChecking(testing);
}

void InitVertexBufferFunctions()
{
    Function_Add("vertex_create_buffer", F_VertexCreateBuffer, 0);
    Function_Add("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1);
    Function_Add("vertex_delete_buffer", F_VertexDeleteBuffer, 1);
    Function_Add("vertex_begin", F_VertexBegin, 2);
    Function_Add("vertex_end", F_VertexEnd, 1);
    for (int k = 0; k < kElementKinds; ++k)
        Function_Add(kWriters[k].name, CheckedRoutine(k), kWriters[k].argc);
    Function_Add("vertex_submit", SubmitChecked, 3);
    Function_Add("vertex_freeze", FreezeChecked, 1);
}
