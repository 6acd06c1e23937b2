// The background table, the BGND chunk reader, adding backgrounds from files
// and web addresses, copying and deleting them.
#include "Background/Background_Main.h"
#include "DS/DS_Map.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

ImageDownloadHooks g_ImageDownload;

namespace
{
struct Release
{
    void operator()(CBackground* b) const
    {
        b->Clear();
        delete b;
    }
};
using Record = std::unique_ptr<CBackground, Release>;

struct Slot
{
    Record record;
    std::string name;
};
std::vector<Slot> g_slots;

enum
{
    kEntrySize = 20,
    kFlagTransparent = 1,
    kFlagSmooth = 2,
    kFlagPreload = 4,
    kEventImageLoaded = 60,
};

void Resize(size_t count)
{
    for (size_t i = count; i < g_slots.size(); ++i)
        if (g_slots[i].record != nullptr) Background_Set((int)i, nullptr);
    g_slots.resize(count);
    Background_SetCount((int)count);
}

void Place(size_t i, Record record)
{
    g_slots[i].record = std::move(record);
    Background_Set((int)i, g_slots[i].record.get());
}

Slot* Existing(int index)
{
    if (index < 0 || (size_t)index >= g_slots.size() || g_slots[(size_t)index].record == nullptr) return nullptr;
    return &g_slots[(size_t)index];
}

bool InRange(int index)
{
    return index >= 0 && (size_t)index < g_slots.size();
}

CBackground* EnsureRecord(int index)
{
    Slot& slot = g_slots[(size_t)index];
    if (slot.record == nullptr) Place((size_t)index, Record(new CBackground()));
    return slot.record.get();
}

size_t NewSlot()
{
    const size_t i = g_slots.size();
    Resize(i + 1);
    g_slots[i].name = "__newbackground" + std::to_string(i);
    Place(i, Record(new CBackground()));
    return i;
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

int Flags(bool transparent, bool smooth, bool preload)
{
    return (transparent ? kFlagTransparent : 0) | (smooth ? kFlagSmooth : 0) | (preload ? kFlagPreload : 0);
}

bool StartDownload(const char* url, int index, int flags)
{
    return g_ImageDownload.get != nullptr && g_ImageDownload.get(url, Background_AddCallback, index, flags);
}

bool Fail(const char* why, uint32_t i)
{
    DebugConsole->Output("Background_LoadChunk: background %u: %s\n", i, why);
    Resize(0);
    return false;
}
} // namespace

bool Resource_IsWebAddress(const char* name)
{
    return name != nullptr && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

bool Background_LoadChunk(const GameFileView& file, const GameFileChunk& chunk)
{
    Resize(0);
    uint32_t count = 0;
    if (chunk.size < 4 || !file.Has(chunk.offset, chunk.size) || !file.U32(chunk.offset, &count) ||
        (uint64_t)count * 4 > (uint64_t)chunk.size - 4)
    {
        DebugConsole->Output("Background_LoadChunk: the background table lies outside the chunk\n");
        return false;
    }
    Resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t entry = file.U32At((uint64_t)chunk.offset + 4 + 4 * (uint64_t)i);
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
            b->m_width = b->m_pPageEntry->untrimmedWidth;
            b->m_height = b->m_pPageEntry->untrimmedHeight;
        }
        b->m_transparent = file.U32At((uint64_t)entry + 4) != 0;
        b->m_smooth = file.U32At((uint64_t)entry + 8) != 0;
        b->m_preload = file.U32At((uint64_t)entry + 12) != 0;
        g_slots[i].name = name;
        Place(i, std::move(b));
    }
    return true;
}

void Background_Init()
{
    Resize(0);
}

void Background_InitTextures()
{
    for (Slot& slot : g_slots)
        if (slot.record != nullptr) slot.record->CreateTexture();
}

void Background_FreeTextures()
{
    for (Slot& slot : g_slots)
        if (slot.record != nullptr) slot.record->FreeTexture();
}

void Background_Shutdown()
{
    Background_FreeTextures();
    Resize(0);
}

int Background_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_slots.size(); ++i)
        if (g_slots[i].record != nullptr && g_slots[i].name == name) return (int)i;
    return -1;
}

const char* Background_GetName(int index)
{
    const Slot* slot = Existing(index);
    return slot != nullptr ? slot->name.c_str() : "<undefined>";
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
        const size_t i = NewSlot();
        StartDownload(name, (int)i, Flags(transparent, smooth, preload));
        return (int)i;
    }
    char path[1024];
    if (!MapFile(name, path, sizeof(path))) return -1;
    const size_t i = NewSlot();
    if (!LoadMapped(g_slots[i].record.get(), path, transparent, smooth, preload, !transparent))
    {
        Resize(i);
        return -1;
    }
    return (int)i;
}

bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload)
{
    if (!InRange(index) || name == nullptr) return false;
    if (Resource_IsWebAddress(name))
    {
        EnsureRecord(index);
        StartDownload(name, index, Flags(transparent, smooth, preload));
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
    if (!LoadMapped(g_slots[i].record.get(), path, true, false, preload, true))
    {
        Resize(i);
        return -1;
    }
    return (int)i;
}

bool Background_ReplaceAlpha(int index, const char* name, bool preload)
{
    char path[1024];
    if (!InRange(index) || !MapFile(name, path, sizeof(path))) return false;
    return LoadMapped(EnsureRecord(index), path, true, false, preload, true);
}

bool Background_Delete(int index)
{
    Slot* slot = Existing(index);
    if (slot == nullptr) return false;
    Background_Set(index, nullptr);
    slot->record.reset();
    slot->name.clear();
    return true;
}

int Background_Duplicate(int index)
{
    if (Existing(index) == nullptr) return -1;
    const size_t i = NewSlot();
    CBackground* copy = g_slots[i].record.get();
    copy->Assign(*g_slots[(size_t)index].record);
    copy->ReadBackBitmap();
    return (int)i;
}

bool Background_Assign(int destination, int source)
{
    const Slot* from = Existing(source);
    if (from == nullptr || !InRange(destination)) return false;
    if (destination == source) return true;
    EnsureRecord(destination)->Assign(*from->record);
    return true;
}

int Background_AddCallback(const char* url, int httpStatus, const uint8_t* data, int length, int index,
                           int flags, int* map)
{
    const DsMapPair pairs[4] = {{"filename", 0, url != nullptr ? url : ""},
                                {"id", (double)index, nullptr},
                                {"http_status", (double)httpStatus, nullptr},
                                {"status", length > 0 ? 0.0 : -1.0, nullptr}};
    const int made = DsMap_FromPairs(4, pairs);
    if (map != nullptr) *map = made;
    Slot* slot = Existing(index);
    if (httpStatus == 200 && length > 0 && data != nullptr && slot != nullptr)
    {
        const bool transparent = (flags & kFlagTransparent) != 0;
        slot->record->LoadFromMemory(url != nullptr ? url : "", data, length, transparent,
                                     (flags & kFlagSmooth) != 0, (flags & kFlagPreload) != 0, !transparent);
    }
    return kEventImageLoaded;
}
