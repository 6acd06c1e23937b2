#include "Path/Path_Load.h"
#include "Path/Path_Class.h"
#include "Code/Code_Error.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_String.h"
#include "Platform/Platform_Stream.h"

#include <cstdio>
#include <cstring>

namespace
{
CPath** g_paths = nullptr;
char** g_names = nullptr;
int g_count = 0;

// Both arrays are kept exactly as long as the count.
void Resize(int count)
{
    for (int i = count; i < g_count; ++i)
    {
        delete g_paths[i];
        ZK_FREE(g_names[i]);
    }
    if (count == 0)
    {
        ZK_FREE(g_paths);
        ZK_FREE(g_names);
        g_paths = nullptr;
        g_names = nullptr;
    }
    else
    {
        g_paths = static_cast<CPath**>(ZK_REALLOC(g_paths, sizeof(CPath*) * (size_t)count));
        g_names = static_cast<char**>(ZK_REALLOC(g_names, sizeof(char*) * (size_t)count));
        for (int i = g_count; i < count; ++i)
        {
            g_paths[i] = nullptr;
            g_names[i] = nullptr;
        }
    }
    g_count = count;
}

bool Fail(const char* format, uint32_t a, uint32_t b = 0)
{
    char text[160];
    std::snprintf(text, sizeof(text), format, a, b);
    DebugConsole->Output("Path_LoadChunk: %s\n", text);
    Resize(0);
    return false;
}

int AppendSlot()
{
    int index = g_count;
    Resize(g_count + 1);
    char number[16];
    std::snprintf(number, sizeof(number), "%d", index);
    g_names[index] = String_Join(nullptr, "__newpath", number);
    g_paths[index] = new CPath();
    return index;
}
} // namespace

void Path_PreInit()
{
    Resize(0);
}

void Path_Init()
{
    Resize(0);
}

void Path_FreeAll()
{
    Resize(0);
}

bool Path_LoadChunk(const GameFileView& file, const GameFileChunk& chunk)
{
    Resize(0);
    uint32_t count;
    if (chunk.size < 4 || !file.Has(chunk.offset, chunk.size) || !file.U32(chunk.offset, &count) ||
        (uint64_t)count * 4 > (uint64_t)chunk.size - 4)
        return Fail("the path table lies outside the chunk", 0);
    Resize((int)count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t entry = file.U32At((uint64_t)chunk.offset + 4 + 4 * (uint64_t)i);
        if (entry == 0) continue;
        if (!file.Has(entry, 20)) return Fail("path %u: entry at offset %u lies outside the file", i, entry);
        CPath* path = new CPath();
        g_paths[i] = path;
        if (!path->LoadFromChunk(file, entry)) return Fail("path %u: points lie outside the file", i);
        uint32_t nameOffset = file.U32At(entry);
        const char* name = nameOffset != 0 ? file.String(nameOffset) : "";
        if (name == nullptr) return Fail("path %u: name lies outside the file", i);
        g_names[i] = ZK_STRDUP(name);
    }
    return true;
}

namespace
{
// One slot of the stream table: an absent slot stays empty.
bool LoadStreamSlot(CStream* in, CPath** path, char** name)
{
    if (in->GetSize() - in->GetPosition() < 4) return false;
    if (!in->ReadBool()) return true;
    if (in->GetSize() - in->GetPosition() < 4) return false;
    char* text = nullptr;
    in->ReadString(&text);
    *name = text != nullptr ? text : ZK_STRDUP("");
    *path = new CPath();
    return (*path)->LoadFromStream(in);
}
} // namespace

bool Path_LoadStream(CStream* stream)
{
    constexpr int32_t kInline = 420, kCompressed = 800;
    if (stream == nullptr || stream->GetSize() - stream->GetPosition() < 8) return false;
    const int32_t version = stream->ReadInt32();
    if (version != kInline && version != kCompressed) return false;
    const int32_t count = stream->ReadInt32();
    // Every slot takes at least four bytes.
    if (count < 0 || count > (stream->GetSize() - stream->GetPosition()) / 4) return false;
    CPath** paths = static_cast<CPath**>(ZK_ALLOC(sizeof(CPath*) * ((size_t)count + 1)));
    char** names = static_cast<char**>(ZK_ALLOC(sizeof(char*) * ((size_t)count + 1)));
    for (int32_t i = 0; i < count; ++i)
    {
        paths[i] = nullptr;
        names[i] = nullptr;
    }
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i)
    {
        if (version == kCompressed)
        {
            CStream* sub = stream->ReadCompressedSubStream();
            ok = sub != nullptr && LoadStreamSlot(sub, &paths[i], &names[i]);
            CStream_Delete(sub);
        }
        else
            ok = LoadStreamSlot(stream, &paths[i], &names[i]);
    }
    if (!ok)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            delete paths[i];
            ZK_FREE(names[i]);
        }
        ZK_FREE(paths);
        ZK_FREE(names);
        DebugConsole->Output("Path_LoadStream: the path data are damaged\n");
        return false;
    }
    Resize(0);
    if (count == 0)
    {
        ZK_FREE(paths);
        ZK_FREE(names);
        return true;
    }
    g_paths = paths;
    g_names = names;
    g_count = count;
    return true;
}

int Path_Count()
{
    return g_count;
}

bool Path_Exists(int index)
{
    return index >= 0 && index < g_count && g_paths[index] != nullptr;
}

CPath* Path_Get(int index)
{
    return (index >= 0 && index < g_count) ? g_paths[index] : nullptr;
}

const char* Path_GetName(int index)
{
    if (!Path_Exists(index)) return "<undefined>";
    return g_names[index] != nullptr ? g_names[index] : "";
}

int Path_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < g_count; ++i)
        if (g_paths[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    return -1;
}

int Path_Add()
{
    return AppendSlot();
}

bool Path_Delete(int index)
{
    if (!Path_Exists(index)) return false;
    delete g_paths[index];
    g_paths[index] = nullptr;
    ZK_FREE(g_names[index]);
    g_names[index] = nullptr;
    return true;
}

int Path_Duplicate(int index)
{
    if (!Path_Exists(index)) return -1;
    int copy = AppendSlot();
    g_paths[copy]->Assign(g_paths[index]);
    return copy;
}

bool Path_Assign(int destination, int source)
{
    if (!Path_Exists(source) || destination < 0 || destination >= g_count) return false;
    if (destination == source)
    {
        Error_ShowRuntime("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    if (g_paths[destination] == nullptr) g_paths[destination] = new CPath();
    g_paths[destination]->Assign(g_paths[source]);
    return true;
}
