// The background table, the BGND chunk reader, adding backgrounds from files
// and web addresses, copying and deleting them.
#include "Background/Background_Main.h"
#include "DS/DS_Map.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_ResourceTable.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Keeps the backgrounds in one table, where a slot's index is the id callers use.
// Background_LoadChunk fills it with records that draw from the game file's texture pages, and the
// add functions append a slot, decode a file into it and drop the slot again on failure. A web
// address takes a longer path: the slot is returned at once, the download hook is started, and
// Background_AddCallback decodes the data into that slot when it arrives. Textures can be freed
// and rebuilt apart from the records, since the bitmaps stay.
ImageDownloadHooks g_ImageDownload;

namespace
{
// How the table disposes of a record: Clear lets go of the texture and the page entry before the
// memory goes.
struct Release
{
    void operator()(CBackground* b) const
    {
        b->Clear();
        delete b;
    }
};
using Table = CResourceTable<CBackground, Release>;
using Record = Table::Record;
constinit Table g_table(Background_Set, Background_SetCount);

enum
{
    // Five 32-bit fields: name offset at 0, transparent at 4, smooth at 8, preload at 12 and page
    // entry offset at 16.
    kEntrySize = 20,
    kFlagTransparent = 1,
    kFlagSmooth = 2,
    kFlagPreload = 4,
    kEventImageLoaded = 60,
};

// The record of a slot in range, made when the slot is empty. An empty slot's
// name is empty, and a record made there is found by that name.
CBackground* EnsureRecord(int index)
{
    // The index must be in range, which callers check first. A record already there is kept, so
    // its old image stays until a new one decodes.
    if (g_table.Get(index) == nullptr)
    {
        g_table.SetName((size_t)index, "");
        g_table.Place((size_t)index, Record(new CBackground()));
    }
    return g_table.Get(index);
}

size_t NewSlot()
{
    // Read before the append, so the number in the name matches the new index: with 12 slots the
    // next is "__newbackground12" at index 12. Empty slots are not reused.
    const size_t i = g_table.Count();
    return g_table.Append("__newbackground" + std::to_string(i), Record(new CBackground()));
}

// The path of a file found in the save area or else the bundle; false when neither has it.
bool MapFile(const char* name, char* path, size_t size)
{
    if (name == nullptr) return false;
    if (File_ExistsSave(name))
        File_SavePath(path, size, name);
    else if (File_ExistsBundle(name))
        File_BundlePath(path, size, name);
    else
        return false;
    return true;
}

// Decodes a file already mapped by MapFile into the background; false (the
// background as it was) when it does not read or decode. The path is not
// mapped a second time: a mapped path outside the working folders would be refused.
bool LoadMapped(CBackground* b, const char* path, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    size_t size = 0;
    unsigned char* data = File_LoadWhole(path, &size);
    if (data == nullptr) return false;
    const bool ok =
        size <= 0x7FFFFFFF && b->LoadFromMemory(path, data, (int)size, transparent, smooth, preload, keepAlpha);
    MemoryManager::Free(data);
    return ok;
}

// Packs the options into one integer to travel with the download; transparent with preload gives 1
// + 4 = 5. Background_AddCallback unpacks them.
int Flags(bool transparent, bool smooth, bool preload)
{
    return (transparent ? kFlagTransparent : 0) | (smooth ? kFlagSmooth : 0) | (preload ? kFlagPreload : 0);
}

// Without a hook nothing starts and the result is false; a slot already made for the image keeps
// what it had.
bool StartDownload(const char* url, int index, int flags)
{
    return g_ImageDownload.get != nullptr && g_ImageDownload.get(url, Background_AddCallback, index, flags);
}

bool Fail(const char* why, uint32_t i)
{
    DebugConsole->Output("Background_LoadChunk: background %u: %s\n", i, why);
    // Empties the whole table, so a bad entry never leaves a half-read one behind.
    g_table.Resize(0);
    return false;
}
} // namespace

// The prefix match is case-sensitive, and null counts as no address.
bool Resource_IsWebAddress(const char* name)
{
    return name != nullptr && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

bool Background_LoadChunk(const GameFileView& file, const GameFileChunk& chunk)
{
    g_table.Resize(0);
    uint32_t count = 0;
    // The tests run in this order because the subtraction would wrap for a chunk under 4 bytes. A
    // count of 3 needs 12 bytes after the count itself, so a chunk of at least 16. The product is
    // taken in 64 bits, as a count of 0x40000000 would wrap to 0 in 32.
    if (chunk.size < 4 || !file.Has(chunk.offset, chunk.size) || !file.U32(chunk.offset, &count) ||
        (uint64_t)count * 4 > (uint64_t)chunk.size - 4)
    {
        DebugConsole->Output("Background_LoadChunk: the background table lies outside the chunk\n");
        return false;
    }
    g_table.Resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t entry = file.U32At((uint64_t)chunk.offset + 4 + 4 * (uint64_t)i);
        // A zero offset leaves the slot empty but keeps its place, so later backgrounds hold the
        // indices the file gives them.
        if (entry == 0) continue;
        if (!file.Has(entry, kEntrySize)) return Fail("entry lies outside the file", i);
        const uint32_t nameOffset = file.U32At(entry);
        const char* name = nameOffset != 0 ? file.String(nameOffset) : "";
        if (name == nullptr) return Fail("name lies outside the file", i);
        const uint32_t page = file.U32At((uint64_t)entry + 16);
        if (page != 0 && !file.Has(page, sizeof(TexturePageEntry))) return Fail("page entry lies outside the file", i);
        Record b(new CBackground());
        if (page != 0)
        {
            // Used in place: the game file stays loaded while its backgrounds live.
            b->m_pPageEntry = reinterpret_cast<TexturePageEntry*>(file.base + page);
            // The size reported is that of the image before trimming, not of the rectangle stored
            // on the page.
            b->m_width = b->m_pPageEntry->untrimmedWidth;
            b->m_height = b->m_pPageEntry->untrimmedHeight;
        }
        b->m_transparent = file.U32At((uint64_t)entry + 4) != 0;
        b->m_smooth = file.U32At((uint64_t)entry + 8) != 0;
        b->m_preload = file.U32At((uint64_t)entry + 12) != 0;
        g_table.SetName(i, name);
        // Ownership moves to the table here; b must not be used afterwards.
        g_table.Place(i, std::move(b));
    }
    return true;
}

void Background_Init()
{
    g_table.Resize(0);
}

void Background_InitTextures()
{
    // Records that draw from a page have no bitmap, so for them this only sets the texture id to
    // -1.
    g_table.ForEach([](CBackground* b) { b->CreateTexture(); });
}

void Background_FreeTextures()
{
    g_table.ForEach([](CBackground* b) { b->FreeTexture(); });
}

void Background_Shutdown()
{
    Background_FreeTextures();
    g_table.Resize(0);
}

int Background_Find(const char* name)
{
    return g_table.Find(name);
}

const char* Background_GetName(int index)
{
    const char* name = g_table.Name(index);
    // A slot without a name gives this fixed text, so callers never receive null.
    return name != nullptr ? name : "<undefined>";
}

int Background_Create()
{
    return (int)NewSlot();
}

int Background_Add(const char* name, bool transparent, bool smooth, bool preload)
{
    if (name == nullptr) return -1;
    if (Resource_IsWebAddress(name))
    {
        // The index is returned before the image exists; until the callback runs the record is
        // empty.
        const size_t i = NewSlot();
        StartDownload(name, (int)i, Flags(transparent, smooth, preload));
        return (int)i;
    }
    char path[1024];
    if (!MapFile(name, path, sizeof(path))) return -1;
    const size_t i = NewSlot();
    // Alpha from the file is kept only when no transparency was asked for.
    if (!LoadMapped(g_table.Get((int)i), path, transparent, smooth, preload, !transparent))
    {
        // The new slot is the last one, so shrinking to i removes just that slot.
        g_table.Resize(i);
        return -1;
    }
    return (int)i;
}

bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload)
{
    if (!g_table.InRange(index) || name == nullptr) return false;
    if (Resource_IsWebAddress(name))
    {
        EnsureRecord(index);
        StartDownload(name, index, Flags(transparent, smooth, preload));
        // False even when a download has started, because nothing has been replaced yet.
        return false;
    }
    char path[1024];
    if (!MapFile(name, path, sizeof(path))) return false;
    return LoadMapped(EnsureRecord(index), path, transparent, smooth, preload, !transparent);
}

int Background_AddAlpha(const char* name, bool preload)
{
    char path[1024];
    if (!MapFile(name, path, sizeof(path))) return -1;
    const size_t i = NewSlot();
    // The fixed arguments mean transparent, not smooth, and the file's own alpha kept.
    if (!LoadMapped(g_table.Get((int)i), path, true, false, preload, true))
    {
        g_table.Resize(i);
        return -1;
    }
    return (int)i;
}

bool Background_ReplaceAlpha(int index, const char* name, bool preload)
{
    char path[1024];
    if (!g_table.InRange(index) || !MapFile(name, path, sizeof(path))) return false;
    return LoadMapped(EnsureRecord(index), path, true, false, preload, true);
}

bool Background_Delete(int index)
{
    return g_table.Delete(index);
}

int Background_Duplicate(int index)
{
    if (g_table.Get(index) == nullptr) return -1;
    const size_t i = NewSlot();
    CBackground* copy = g_table.Get((int)i);
    copy->Assign(*g_table.Get(index));
    // Assign shares the page entry, so the copy is given its own pixels here. If the read-back
    // fails, the copy goes on drawing from the page.
    copy->ReadBackBitmap();
    return (int)i;
}

bool Background_Assign(int destination, int source)
{
    const CBackground* from = g_table.Get(source);
    if (from == nullptr || !g_table.InRange(destination)) return false;
    if (destination == source) return true;
    // Unlike Background_Duplicate, this does no read-back: a page-backed source leaves both
    // records on the same page entry.
    EnsureRecord(destination)->Assign(*from);
    return true;
}

int Background_AddCallback(const char* url, int httpStatus, const uint8_t* data, int length, int index,
                           int flags, int* map)
{
    // The status pair depends on the length alone: a 404 reply with a body still reports 0, an
    // empty reply -1. The map is made whether or not an image follows.
    const DsMapPair pairs[4] = {{"filename", 0, url != nullptr ? url : ""},
                                {"id", (double)index, nullptr},
                                {"http_status", (double)httpStatus, nullptr},
                                {"status", length > 0 ? 0.0 : -1.0, nullptr}};
    const int made = DsMap_FromPairs(4, pairs);
    if (map != nullptr) *map = made;
    CBackground* b = g_table.Get(index);
    // The background may have been deleted while the download ran; its data is then dropped.
    if (httpStatus == 200 && length > 0 && data != nullptr && b != nullptr)
    {
        const bool transparent = (flags & kFlagTransparent) != 0;
        b->LoadFromMemory(url != nullptr ? url : "", data, length, transparent, (flags & kFlagSmooth) != 0,
                          (flags & kFlagPreload) != 0, !transparent);
    }
    return kEventImageLoaded;
}
