/*
 * Keeps 3D models as editable lists of primitives, addressed by integer index, and replays them
 * through the GR_3D drawing calls. The Model_ functions look up a model by index and append
 * primitives of ten slots each, which can also be written to and read back from a text format.
 * Drawing a model with a texture handle for the first time records the list into a
 * GraphicsRecorder, and later draws with that handle reuse the recorder. Slot order is shared
 * knowledge: the functions that add primitives, Model_IsIntegerSlot and CModel3D::Draw have to
 * agree on it.
 */
#include "Graphics/Graphics_Model3D.h"
#include "Platform/Platform_Replace.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Primitive3D.h"
#include "Graphics/Graphics_Texture.h"
#include "Render/Render_Recorder.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Owning table of models, where the position is the index callers hold. A null entry is a
// destroyed model whose index can be handed out again.
CModel3D** g_models = nullptr;
// The count covers every slot handed out so far, destroyed ones included, so it is the bound for
// loops rather than the number of live models.
int g_modelCount = 0, g_modelCapacity = 0;

// The kinds whose replay takes the current drawing colour.
bool UsesDrawColour(int kind)
{
    return kind == 2 || kind == 4 || kind == 6 || kind == 8 || (kind >= 10 && kind <= 15);
}

// One text line: separators are CR, LF and NUL; empty lines are skipped.
struct LineReader
{
    // Next advances p through text it does not own. The text needs no terminator, because each
    // read is checked against end first.
    const char* p;
    const char* end;
    bool Next(std::string& line)
    {
        while (p < end && (*p == '\r' || *p == '\n' || *p == '\0'))
            ++p;
        if (p >= end) return false;
        const char* start = p;
        while (p < end && *p != '\r' && *p != '\n' && *p != '\0')
            ++p;
        line.assign(start, p);
        return true;
    }
    // Lines still to come (an upper bound on the primitives the file can hold).
    int64_t Remaining() const
    {
        // Counts the starts of non-empty runs without moving p, so "a", CR, LF, CR, LF, "b" gives
        // 2, the same number of lines Next would return.
        int64_t n = 0;
        bool inLine = false;
        for (const char* q = p; q < end; ++q)
        {
            bool separator = *q == '\r' || *q == '\n' || *q == '\0';
            if (!separator && !inLine) ++n;
            inLine = !separator;
        }
        return n;
    }
};

// Accepts a whole line holding one decimal number, with blanks or tabs allowed after it: "12 "
// gives 12, while "12x" and a line without digits fail and leave count untouched.
bool ParseCount(const std::string& line, int64_t* count)
{
    const char* s = line.c_str();
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (end == s) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0') return false;
    *count = v;
    return true;
}

// Builds the ten slots from a list of floats and leaves the unlisted ones zero. An integer slot is
// truncated from its float, which is exact only up to 16777216, so primitives with a colour or
// step count go through AddSlots instead.
void AddFromValues(int index, int kind, std::initializer_list<float> floats)
{
    CModel3D* m = Model_Get(index);
    if (m == nullptr) return;
    ModelSlot slots[10] = {};
    int i = 0;
    for (float f : floats)
    {
        if (i >= 10) break;
        if (Model_IsIntegerSlot(kind, i))
            slots[i].i = (int32_t)f;
        else
            slots[i].f = f;
        ++i;
    }
    m->AddPrimitive(kind, slots);
}

// Same as AddFromValues, with the integer slots given as integers.
void AddSlots(int index, int kind, const ModelSlot (&slots)[10])
{
    CModel3D* m = Model_Get(index);
    if (m) m->AddPrimitive(kind, slots);
}

ModelSlot F(float f)
{
    ModelSlot s;
    s.f = f;
    return s;
}

ModelSlot I(int32_t i)
{
    ModelSlot s;
    s.i = i;
    return s;
}

// Resolves a handle at the moment of use: -1 means no texture, an existing texture wins, and
// anything else is tried as a texture page handle. The result is null if that fails too.
PlatformTexture* TextureOfHandle(int handle)
{
    if (handle == -1) return nullptr;
    if (GR_Texture_Exists(handle)) return GR_Texture_Get(handle);
    TexturePageEntry page;
    return GR_TexturePage_FromHandle(handle, &page) ? GR_Texture_Get(page.texture) : nullptr;
}
} // namespace

// Tells which member of a slot is valid, and so how it is saved, loaded and converted. A coloured
// vertex has x, y and z in slots 0 to 2, so its colour is slot 3; texture coordinates or a normal
// in between push it further back. A new kind with an integer value needs a case here, or its bits
// would be handled as a float.
bool Model_IsIntegerSlot(int kind, int slot)
{
    switch (kind)
    {
        case kModelVertexColour:
            return slot == 3;
        case kModelVertexTextureColour:
            return slot == 5;
        case kModelVertexNormalColour:
            return slot == 6;
        case kModelVertexNormalTextureColour:
            return slot == 8;
        case kModelCylinder:
        case kModelCone:
            return slot == 8 || slot == 9;
        case kModelEllipsoid:
            return slot == 8;
        default:
            return false;
    }
}

CModel3D::~CModel3D()
{
    Clear();
}

// Copies the ten slots into a newly allocated primitive that the model owns. The pointer array
// grows 32, 64, 128 and so on; false means it could not grow and nothing was added.
bool CModel3D::AddPrimitive(int kind, const ModelSlot values[10])
{
    if (count >= capacity)
    {
        int grown = capacity == 0 ? 32 : capacity * 2;
        if (grown <= capacity) return false;
        // The result goes into a separate pointer first, so if the call fails the model still
        // holds its old array and can release it.
        void* p = ZK_REALLOC(primitives, (size_t)grown * sizeof(ModelPrimitive*));
        if (p == nullptr) return false;
        primitives = static_cast<ModelPrimitive**>(p);
        capacity = grown;
    }
    ModelPrimitive* r = new ModelPrimitive{};
    r->kind = kind;
    std::memcpy(r->slot, values, sizeof r->slot);
    primitives[count++] = r;
    return true;
}

// Returns the model to its empty state, ready for new primitives. The recorders have to go along
// with the list, since they hold a replay of the old primitives and Draw would go on finding them
// by texture handle.
void CModel3D::Clear()
{
    for (int i = 0; i < count; ++i)
        delete primitives[i];
    ZK_FREE(primitives);
    primitives = nullptr;
    count = capacity = 0;
    GraphicsRecorder* n = head;
    while (n)
    {
        // The link is read before the node is deleted.
        GraphicsRecorder* next = n->next;
        delete n;
        n = next;
    }
    head = tail = nullptr;
    nodeCount = 0;
}

// Writes the line "100", the primitive count, then one line per primitive with its kind and all
// ten slots, used or not, because LoadFromText insists on eleven fields. The caller gets a
// terminated buffer to release with ZK_FREE; the length leaves out the terminator.
void CModel3D::SaveToText(char** text, size_t* length) const
{
    std::string out = "100\r\n" + std::to_string(count) + "\r\n";
    char field[64];
    for (int i = 0; i < count; ++i)
    {
        const ModelPrimitive& p = *primitives[i];
        out += std::to_string(p.kind);
        for (int s = 0; s < 10; ++s)
        {
            // A 32-bit integer fits a double exactly, so colour 16777215 is written as
            // 16777215.0000. Floats keep four decimals: 0.00004 is saved as 0.0000.
            double v = Model_IsIntegerSlot(p.kind, s) ? (double)p.slot[s].i : (double)p.slot[s].f;
            std::snprintf(field, sizeof field, " %10.4f", v);
            out += field;
        }
        out += "\r\n";
    }
    *length = out.size();
    *text = static_cast<char*>(ZK_ALLOC_NOCLEAR(out.size() + 1));
    std::memcpy(*text, out.c_str(), out.size() + 1);
}

bool CModel3D::Save(const char* path) const
{
    if (path == nullptr) return false;
    char* text = nullptr;
    size_t length = 0;
    SaveToText(&text, &length);
    bool ok = File_Replace(path, text, length);
    ZK_FREE(text);
    return ok;
}

// Tries the stream first, then opens the name directly. The old contents are dropped before either
// attempt, so a failed load leaves an empty model.
bool CModel3D::Load(const char* name)
{
    Clear();
    CStream stream;
    stream.LoadFromFile(name, 0);
    if (stream.GetSize() > 0 && stream.GetBuffer() != nullptr)
        return LoadFromText(reinterpret_cast<const char*>(stream.GetBuffer()), (size_t)stream.GetSize());
    // A path the caller has already resolved (d3d_model_load does) is read as it is.
    std::string text;
    // With glibc, the "e" in the mode keeps the descriptor from being inherited by programs
    // started through exec.
    FILE* f = name ? std::fopen(name, "rbe") : nullptr;
    if (f == nullptr) return false;
    char block[4096];
    size_t n;
    // The size is tested before each append, so the text can pass the limit by less than one
    // block.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0 && text.size() < MemoryManager::kMaxBlock)
        text.append(block, n);
    std::fclose(f);
    return LoadFromText(text.data(), text.size());
}

// Replaces the contents with the parsed text. It succeeds completely or leaves the model empty;
// lines beyond the declared count are ignored.
bool CModel3D::LoadFromText(const char* text, size_t length)
{
    Clear();
    if (text == nullptr) return false;
    LineReader lines{text, text + length};
    std::string line;
    if (!lines.Next(line) || line != "100") return false;
    int64_t declared = 0;
    if (!lines.Next(line) || !ParseCount(line, &declared)) return false;
    // A count of zero or less is a valid empty model, not an error.
    if (declared <= 0) return true;
    // The count cannot promise more primitives than there are lines left.
    if (declared > lines.Remaining()) return false;
    // The array is reserved at its final size, so AddPrimitive does not have to grow it in the
    // loop. count is still 0 here and rises with each addition, which lets Clear free exactly what
    // was added if a later line is bad.
    capacity = (int)declared;
    primitives = static_cast<ModelPrimitive**>(ZK_ALLOC((size_t)capacity * sizeof(ModelPrimitive*)));
    for (int64_t n = 0; n < declared; ++n)
    {
        int kind = 0;
        float v[10] = {};
        // The kind and all ten values must be present, and the kind must lie between kModelBegin
        // and kModelFloor. A kind added outside that range would be refused on load.
        if (!lines.Next(line) || std::sscanf(line.c_str(), "%d %f %f %f %f %f %f %f %f %f %f", &kind, &v[0],
                                             &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                                             &v[9]) != 11 ||
            kind < kModelBegin || kind > kModelFloor)
        {
            Clear();
            return false;
        }
        ModelSlot slots[10];
        for (int s = 0; s < 10; ++s)
        {
            // Integers come back as floats, which hold 24-bit colours exactly. The test runs
            // before the cast because converting a NaN or an out-of-range float to int32_t is
            // undefined; such values become 0.
            if (Model_IsIntegerSlot(kind, s))
                slots[s].i = std::isfinite(v[s]) && std::fabs(v[s]) < 2147483520.0f ? (int32_t)v[s] : 0;
            else
                slots[s].f = v[s];
        }
        AddPrimitive(kind, slots);
    }
    return true;
}

// Recorders are looked up by the handle as passed in, not by the texture it resolves to. The list
// is walked into a recorder only when no node has this handle yet; the position is not part of the
// recording and goes to the recorder's own Draw each time.
void CModel3D::Draw(float x, float y, float z, int texture)
{
    GraphicsRecorder* node = head;
    while (node && node->textureHandle != texture)
        node = node->next;
    // The low bit is cleared here for both new and existing nodes, so the comparison below is
    // between like values.
    const uint32_t colour = DrawState.colour & ~1u;
    if (node)
    {
        // One primitive that takes the drawing colour is enough to require an update. A model
        // whose vertices all carry their own colours keeps its recording as it is.
        bool takesColour = false;
        for (int i = 0; i < count && !takesColour; ++i)
            takesColour = UsesDrawColour(primitives[i]->kind);
        if (takesColour && node->colour != colour) node->SetColour(colour);
        // The pointer is looked up again on each draw, so the node does not rely on the one found
        // during an earlier draw.
        node->texture = TextureOfHandle(texture);
        node->Draw(x, y, z);
        return;
    }
    // The new node joins the tail of the list, which owns it from here on; Clear deletes it.
    node = new GraphicsRecorder();
    node->colour = colour;
    node->textureHandle = texture;
    node->previous = tail;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++nodeCount;
    Primitive3DBatch& batch = g_Primitive3D;
    // The recorder already in place is remembered and put back after the loop, so a recording that
    // was under way continues with its own recorder.
    GraphicsRecorder* outer = batch.recorder;
    batch.recorder = node;
    for (int i = 0; i < count; ++i)
    {
        const ModelPrimitive& p = *primitives[i];
        const ModelSlot* s = p.slot;
        auto f = [&](int k) { return s[k].f; };
        switch (p.kind)
        {
            case kModelBegin:
                // Model_PrimitiveBegin stored the type as a float, so 4 is held as 4.0 and rounded
                // back to 4 here. The texture comes from the draw call and is not stored in the
                // model, which is why one model can be drawn with several.
                GR_3D_PrimitiveBegin((int)std::lrint(f(0)), texture);
                break;
            case kModelEnd:
                GR_3D_PrimitiveEnd();
                break;
            case kModelVertex:
                GR_3D_Vertex(f(0), f(1), f(2));
                break;
            case kModelVertexColour:
                GR_3D_VertexColour(f(0), f(1), f(2), (uint32_t)s[3].i, f(4));
                break;
            case kModelVertexTexture:
                GR_3D_VertexTexture(f(0), f(1), f(2), f(3), f(4));
                break;
            case kModelVertexTextureColour:
                GR_3D_VertexTextureColour(f(0), f(1), f(2), f(3), f(4), (uint32_t)s[5].i, f(6));
                break;
            case kModelVertexNormal:
                GR_3D_VertexNormal(f(0), f(1), f(2), f(3), f(4), f(5));
                break;
            case kModelVertexNormalColour:
                GR_3D_VertexNormalColour(f(0), f(1), f(2), f(3), f(4), f(5), (uint32_t)s[6].i, f(7));
                break;
            case kModelVertexNormalTexture:
                GR_3D_VertexNormalTexture(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
                break;
            case kModelVertexNormalTextureColour:
                GR_3D_VertexNormalTextureColour(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), (uint32_t)s[8].i,
                                                f(9));
                break;
            case kModelBlock:
                GR_3D_DrawBlock(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7));
                break;
            case kModelCylinder:
                // Slot 8 is the closed flag stored as 0 or 1, and slot 9 the step count. The
                // ellipsoid has no flag, so its steps sit in slot 8.
                GR_3D_DrawCylinder(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), s[8].i != 0, s[9].i);
                break;
            case kModelCone:
                GR_3D_DrawCone(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), s[8].i != 0, s[9].i);
                break;
            case kModelEllipsoid:
                GR_3D_DrawEllipsoid(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), s[8].i);
                break;
            case kModelWall:
                GR_3D_DrawWall(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7));
                break;
            case kModelFloor:
                GR_3D_DrawFloor(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7));
                break;
            default:
                break;
        }
    }
    batch.recorder = outer;
    node->texture = TextureOfHandle(texture);
    node->Draw(x, y, z);
}

// Unlike Clear, this keeps the primitives and leaves the nodes linked, so the next Draw still
// finds a recorder for its texture handle.
void CModel3D::ReleaseBuffers()
{
    for (GraphicsRecorder* n = head; n; n = n->next)
        n->ReleaseBuffers();
}

// Reuses the lowest freed index before extending the table. With models 0, 1 and 2 and model 1
// destroyed, the next two calls return 1 and then 3.
int Model_Create()
{
    for (int i = 0; i < g_modelCount; ++i)
        if (g_models[i] == nullptr)
        {
            g_models[i] = new CModel3D();
            return i;
        }
    if (g_modelCount >= g_modelCapacity)
    {
        // Entries past g_modelCount are not initialised by this growth, so they must not be read
        // until a model is stored there.
        g_modelCapacity += 16;
        g_models = static_cast<CModel3D**>(ZK_REALLOC(g_models, (size_t)g_modelCapacity * sizeof(CModel3D*)));
    }
    g_models[g_modelCount] = new CModel3D();
    return g_modelCount++;
}

// Null for an index that is out of range or destroyed. The functions that take an index rely on
// this, so a bad one does nothing or returns false.
CModel3D* Model_Get(int index)
{
    return index >= 0 && index < g_modelCount ? g_models[index] : nullptr;
}

void Model_Destroy(int index)
{
    CModel3D* m = Model_Get(index);
    if (m == nullptr) return;
    delete m;
    // The slot is emptied rather than closed up, so the indices of other models stay valid and
    // Model_Create can find the gap.
    g_models[index] = nullptr;
}

// The index stays in use, unlike after Model_Destroy.
void Model_Clear(int index)
{
    if (CModel3D* m = Model_Get(index)) m->Clear();
}

bool Model_Save(int index, const char* path)
{
    CModel3D* m = Model_Get(index);
    return m && m->Save(path);
}

bool Model_Load(int index, const char* name)
{
    CModel3D* m = Model_Get(index);
    return m && m->Load(name);
}

void Model_Draw(int index, float x, float y, float z, int texture)
{
    if (CModel3D* m = Model_Get(index)) m->Draw(x, y, z, texture);
}

// Deletes the models and the table itself. With both counters back at zero, older indices no
// longer resolve and numbering starts again at 0.
void Model_FreeAll()
{
    for (int i = 0; i < g_modelCount; ++i)
        delete g_models[i];
    ZK_FREE(g_models);
    g_models = nullptr;
    g_modelCount = g_modelCapacity = 0;
}

void Model_ReleaseAllBuffers()
{
    // Destroyed models leave null entries within the count, hence the test.
    for (int i = 0; i < g_modelCount; ++i)
        if (g_models[i]) g_models[i]->ReleaseBuffers();
}

void Model_PrimitiveBegin(int index, int type)
{
    AddFromValues(index, kModelBegin, {(float)type});
}

void Model_PrimitiveEnd(int index)
{
    // The empty list still produces a primitive with ten zero slots, as the text format expects.
    AddFromValues(index, kModelEnd, {});
}

void Model_Vertex(int index, float x, float y, float z)
{
    AddFromValues(index, kModelVertex, {x, y, z});
}

void Model_VertexColour(int index, float x, float y, float z, int colour, float alpha)
{
    // The colour travels as an integer and so keeps all 32 bits; Draw casts it back to unsigned.
    // Slots left out of the braces are zero.
    AddSlots(index, kModelVertexColour, {F(x), F(y), F(z), I(colour), F(alpha)});
}

void Model_VertexTexture(int index, float x, float y, float z, float u, float v)
{
    AddFromValues(index, kModelVertexTexture, {x, y, z, u, v});
}

void Model_VertexTextureColour(int index, float x, float y, float z, float u, float v, int colour, float alpha)
{
    AddSlots(index, kModelVertexTextureColour, {F(x), F(y), F(z), F(u), F(v), I(colour), F(alpha)});
}

void Model_VertexNormal(int index, float x, float y, float z, float nx, float ny, float nz)
{
    AddFromValues(index, kModelVertexNormal, {x, y, z, nx, ny, nz});
}

void Model_VertexNormalColour(int index, float x, float y, float z, float nx, float ny, float nz, int colour,
                              float alpha)
{
    AddSlots(index, kModelVertexNormalColour, {F(x), F(y), F(z), F(nx), F(ny), F(nz), I(colour), F(alpha)});
}

void Model_VertexNormalTexture(int index, float x, float y, float z, float nx, float ny, float nz, float u,
                               float v)
{
    AddFromValues(index, kModelVertexNormalTexture, {x, y, z, nx, ny, nz, u, v});
}

void Model_VertexNormalTextureColour(int index, float x, float y, float z, float nx, float ny, float nz,
                                     float u, float v, int colour, float alpha)
{
    AddSlots(index, kModelVertexNormalTextureColour,
             {F(x), F(y), F(z), F(nx), F(ny), F(nz), F(u), F(v), I(colour), F(alpha)});
}

void Model_Block(int index, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v)
{
    AddFromValues(index, kModelBlock, {x1, y1, z1, x2, y2, z2, h, v});
}

void Model_Cylinder(int index, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v,
                    bool closed, int steps)
{
    // All ten slots are in use, so this kind has no room for another value without widening the
    // slot array, the text format and its parser.
    AddSlots(index, kModelCylinder,
             {F(x1), F(y1), F(z1), F(x2), F(y2), F(z2), F(h), F(v), I(closed ? 1 : 0), I(steps)});
}

void Model_Cone(int index, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v,
                bool closed, int steps)
{
    AddSlots(index, kModelCone, {F(x1), F(y1), F(z1), F(x2), F(y2), F(z2), F(h), F(v), I(closed ? 1 : 0), I(steps)});
}

void Model_Ellipsoid(int index, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v,
                     int steps)
{
    AddSlots(index, kModelEllipsoid, {F(x1), F(y1), F(z1), F(x2), F(y2), F(z2), F(h), F(v), I(steps)});
}

void Model_Wall(int index, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v)
{
    AddFromValues(index, kModelWall, {x1, y1, z1, x2, y2, z2, h, v});
}

// Has the same slot layout as the block and the wall, so the kind alone decides which shape Draw
// makes of it.
void Model_Floor(int index, float x1, float y1, float z1, float x2, float y2, float z2, float h, float v)
{
    AddFromValues(index, kModelFloor, {x1, y1, z1, x2, y2, z2, h, v});
}
