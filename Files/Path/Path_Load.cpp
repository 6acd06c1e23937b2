/*
 * Keeps paths in one shared table addressed by index, filled from the game file or an older stream
 * and then changed at run time. The chunk loader fills the table in place and empties it on
 * failure, while the stream loader builds its slots aside and hands them over only once they have
 * loaded. Points are read by CPath itself; this code handles slots, names and bounds.
 */
#include "Path/Path_Load.h"
#include "Path/Path_Class.h"
#include "Code/Code_Error.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_ResourceTable.h"
#include "Platform/Platform_Stream.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A path made in an emptied slot (path_assign) has no name and is not found by one.
using Table = CResourceTable<CPath>;
Table g_table;

// Returns false so that a loader can leave through it in one statement. Both numbers go to
// snprintf even if the format uses fewer; the surplus is ignored.
bool Fail(const char* format, uint32_t a, uint32_t b = 0)
{
    char text[160];
    std::snprintf(text, sizeof(text), format, a, b);
    DebugConsole->Output("Path_LoadChunk: %s\n", text);
    g_table.Resize(0);
    return false;
}

// The index is read before the append so that name and slot agree: with three slots in the table,
// the new path is __newpath3 at index 3.
int AppendSlot()
{
    const size_t index = g_table.Count();
    return (int)g_table.Append("__newpath" + std::to_string(index), Table::Record(new CPath()));
}
} // namespace

void Path_PreInit()
{
    g_table.Resize(0);
}

void Path_Init()
{
    g_table.Resize(0);
}

void Path_FreeAll()
{
    g_table.Resize(0);
}

bool Path_LoadChunk(const GameFileView& file, const GameFileChunk& chunk)
{
    g_table.Resize(0);
    uint32_t count;
    // The size test comes first so that size - 4 cannot wrap below zero. The product is taken in
    // 64 bits, since a count of 0x40000000 times 4 would be 0 in 32 bits and pass. A chunk of 12
    // bytes allows at most two entries.
    if (chunk.size < 4 || !file.Has(chunk.offset, chunk.size) || !file.U32(chunk.offset, &count) ||
        (uint64_t)count * 4 > (uint64_t)chunk.size - 4)
        return Fail("the path table lies outside the chunk", 0);
    g_table.Resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t entry = file.U32At((uint64_t)chunk.offset + 4 + 4 * (uint64_t)i);
        // A zero offset leaves the slot empty but still uses up its index.
        if (entry == 0) continue;
        if (!file.Has(entry, 20)) return Fail("path %u: entry at offset %u lies outside the file", i, entry);
        CPath* path = new CPath();
        // The table holds the path before it loads, so the Resize in Fail drops it too.
        g_table.Place(i, Table::Record(path));
        if (!path->LoadFromChunk(file, entry)) return Fail("path %u: points lie outside the file", i);
        uint32_t nameOffset = file.U32At(entry);
        const char* name = nameOffset != 0 ? file.String(nameOffset) : "";
        if (name == nullptr) return Fail("path %u: name lies outside the file", i);
        g_table.SetName(i, name);
    }
    return true;
}

namespace
{
// One slot of the stream table: an absent slot stays empty.
bool LoadStreamSlot(CStream* in, Table::Slot* slot)
{
    if (in->GetSize() - in->GetPosition() < 4) return false;
    if (!in->ReadBool()) return true;
    if (in->GetSize() - in->GetPosition() < 4) return false;
    char* text = nullptr;
    in->ReadString(&text);
    slot->name = text != nullptr ? text : "";
    slot->named = true;
    ZK_FREE(text);
    slot->record.reset(new CPath());
    return slot->record->LoadFromStream(in);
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
    std::vector<Table::Slot> slots((size_t)count);
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i)
    {
        if (version == kCompressed)
        {
            // Each block unpacks to its own stream, so the size checks in LoadStreamSlot measure
            // that block alone.
            CStream* sub = stream->ReadCompressedSubStream();
            ok = sub != nullptr && LoadStreamSlot(sub, &slots[(size_t)i]);
            CStream_Delete(sub);
        }
        else
            ok = LoadStreamSlot(stream, &slots[(size_t)i]);
    }
    if (!ok)
    {
        DebugConsole->Output("Path_LoadStream: the path data are damaged\n");
        return false;
    }
    g_table.Adopt(std::move(slots));
    return true;
}

int Path_Count()
{
    return (int)g_table.Count();
}

bool Path_Exists(int index)
{
    return g_table.Get(index) != nullptr;
}

CPath* Path_Get(int index)
{
    return g_table.Get(index);
}

const char* Path_GetName(int index)
{
    if (!Path_Exists(index)) return "<undefined>";
    const char* name = g_table.Name(index);
    return name != nullptr ? name : "";
}

int Path_FindByName(const char* name)
{
    return g_table.Find(name);
}

int Path_Add()
{
    return AppendSlot();
}

bool Path_Delete(int index)
{
    return g_table.Delete(index);
}

int Path_Duplicate(int index)
{
    if (!Path_Exists(index)) return -1;
    int copy = AppendSlot();
    // Both paths are looked up by index after the append, so no pointer is held while the table
    // grows.
    g_table.Get(copy)->Assign(g_table.Get(index));
    return copy;
}

bool Path_Assign(int destination, int source)
{
    if (!Path_Exists(source) || !g_table.InRange(destination)) return false;
    if (destination == source)
    {
        Error_ShowRuntime("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    // An emptied slot gets a fresh path; an existing one keeps its object and name and only has
    // its contents replaced.
    if (g_table.Get(destination) == nullptr) g_table.Place((size_t)destination, Table::Record(new CPath()));
    g_table.Get(destination)->Assign(g_table.Get(source));
    return true;
}
