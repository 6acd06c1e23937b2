// The sprite table of the game: the records, owned here and published to the
// world model's table by index, and their names; the SPRT chunk reader.
#include "Sprite/Sprite_Main.h"
#include "Background/Background_Main.h"
#include "DS/DS_Map.h"
#include "Graphics/Graphics_Texture.h"
#include "Object/Object_Skeleton.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_ResourceTable.h"
#include "Platform/Platform_Stream.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Publishes a record to the world model's table and tells it where it lives.
void Publish(int index, CSprite* sprite)
{
    if (sprite != nullptr) sprite->m_index = index;
    Sprite_Set(index, sprite);
}

using Table = CResourceTable<CSprite>;
using Slot = Table::Slot;
constinit Table g_table(Publish, Sprite_SetCount);

// A new slot at the end named "__newsprite" and its index, holding a new record.
size_t NewSlot()
{
    const size_t i = g_table.Count();
    return g_table.Append("__newsprite" + std::to_string(i), Table::Record(Sprite_NewRecord()));
}

// The record of a slot in range, made when the slot is empty. An empty slot's
// name is empty, and a record made there is found by that name.
CSprite* EnsureRecord(int index)
{
    if (g_table.Get(index) == nullptr)
    {
        g_table.SetName((size_t)index, "");
        g_table.Place((size_t)index, Table::Record(Sprite_NewRecord()));
    }
    return g_table.Get(index);
}

bool Fail(const char* format, uint32_t a, uint32_t b = 0)
{
    char text[160];
    std::snprintf(text, sizeof(text), format, a, b);
    DebugConsole->Output("Sprite_LoadChunk: %s\n", text);
    g_table.Resize(0);
    return false;
}

enum
{
    kRecordSize = 60,
};

// The skeleton of a kind-2 record: the lengths of its JSON text, atlas text
// and page image and the page size at offset 72, the three blocks from offset
// 92 on, all inside the chunk. Without a skeleton runtime the sprite stays
// without frames.
bool LoadSkeleton(const GameFileView& file, uint32_t r, CSprite* s, const char** why)
{
    int32_t v[5];
    for (int k = 0; k < 5; ++k)
        if (!file.S32((uint64_t)r + 72 + 4 * (uint64_t)k, &v[k]))
        {
            *why = "skeleton record lies outside the chunk";
            return false;
        }
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 ||
        !file.Has((uint64_t)r + 92, (uint64_t)v[0] + (uint64_t)v[1] + (uint64_t)v[2]))
    {
        *why = "skeleton texts lie outside the chunk";
        return false;
    }
    if (g_SkeletonHooks.fromData == nullptr) return true;
    s->m_pSkeleton = g_SkeletonHooks.fromData(file.base + r + 92, v[0], v[1], v[2], v[3], v[4]);
    if (s->m_pSkeleton == nullptr)
    {
        *why = "skeleton data cannot be read";
        return false;
    }
    s->m_numb = 2147483647;
    return true;
}

// One record at offset r, which with its frames and masks lies in the chunk;
// false with the reason in *why.
bool LoadRecord(const GameFileView& whole, const GameFileChunk& chunk, uint32_t r, CSprite* s,
                const char** why)
{
    const GameFileView file{whole.base, chunk.offset + chunk.size};
    if (r < chunk.offset || !file.Has(r, kRecordSize))
    {
        *why = "record lies outside the chunk";
        return false;
    }
    int32_t v[15];
    for (int k = 0; k < 15; ++k)
        file.S32((uint64_t)r + 4 * (uint64_t)k, &v[k]);
    s->m_width = v[1];
    s->m_height = v[2];
    s->m_bboxLeft = v[3];
    s->m_bboxRight = v[4];
    s->m_bboxBottom = v[5];
    s->m_bboxTop = v[6];
    s->m_transparent = v[7] != 0;
    s->m_smooth = v[8] != 0;
    s->m_preload = v[9] != 0;
    s->m_bboxmode = v[10];
    s->m_precise = v[11] != 0 ? 1 : 0;
    s->m_xorigin = v[12];
    s->m_yorigin = v[13];
    const int32_t frames = v[14];
    if (frames == -1)
    {
        // Versioned record: vector or skeleton data, whose frames their own
        // readers give.
        int32_t kind = 0;
        if (!file.S32((uint64_t)r + 64, &kind))
        {
            *why = "versioned record lies outside the chunk";
            return false;
        }
        s->m_kind = kind;
        s->m_numb = 0;
        // The record's size and origin give skeleton and vector sprites a
        // culling radius as they give bitmap sprites one.
        s->ComputeCullRadius();
        if (kind == 2) return LoadSkeleton(file, r, s, why);
        if (kind == 1)
        {
            // The vector data run from offset 72 to the end of the chunk.
            const uint64_t at = (uint64_t)r + 72;
            if (!file.Has(at, 0))
            {
                *why = "vector record lies outside the chunk";
                return false;
            }
            static std::string s_reason;
            s->m_vectorFromGame = true;
            if (!s->LoadVector(file.base + at, (size_t)(file.length - at), s->m_xorigin, s->m_yorigin, &s_reason))
            {
                s_reason = "vector data: " + s_reason;
                *why = s_reason.c_str();
                return false;
            }
        }
        return true;
    }
    if (frames < 0 || !file.Has((uint64_t)r + kRecordSize, 4 * (uint64_t)frames + 4))
    {
        *why = "frame table lies outside the chunk";
        return false;
    }
    s->m_kind = 0;
    s->m_numb = frames;
    s->m_pageBacked = true;
    s->m_pageEntries.assign((size_t)frames, nullptr);
    for (int32_t f = 0; f < frames; ++f)
    {
        const uint32_t entry = file.U32At((uint64_t)r + kRecordSize + 4 * (uint64_t)f);
        if (entry != 0 && !whole.Has(entry, sizeof(TexturePageEntry)))
        {
            *why = "page entry lies outside the file";
            return false;
        }
        // Used in place: the game file stays loaded while its sprites live.
        if (entry != 0) s->m_pageEntries[(size_t)f] = reinterpret_cast<TexturePageEntry*>(whole.base + entry);
    }
    s->ComputeCullRadius();
    const uint64_t at = (uint64_t)r + kRecordSize + 4 * (uint64_t)frames;
    const uint32_t masks = file.U32At(at);
    if (masks == 0) return true;
    if (s->m_width <= 0 || s->m_height <= 0)
    {
        *why = "masks of a sprite without size";
        return false;
    }
    const uint64_t rowBytes = ((uint64_t)s->m_width + 7) / 8;
    const uint64_t maskBytes = rowBytes * (uint64_t)s->m_height;
    if (!file.Has(at + 4, maskBytes * masks))
    {
        *why = "masks lie outside the chunk";
        return false;
    }
    const size_t cells = (size_t)s->m_width * (size_t)s->m_height;
    std::vector<uint8_t> unpacked((size_t)masks * cells);
    const uint8_t* bits = file.base + at + 4;
    for (uint32_t m = 0; m < masks; ++m)
        for (int32_t y = 0; y < s->m_height; ++y)
        {
            const uint8_t* row = bits + m * maskBytes + (uint64_t)y * rowBytes;
            uint8_t* out = unpacked.data() + m * cells + (size_t)y * (size_t)s->m_width;
            for (int32_t x = 0; x < s->m_width; ++x)
                out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    s->SetFileMasks((int)masks, s->m_width, s->m_height, std::move(unpacked));
    return true;
}
} // namespace

bool Sprite_LoadChunk(const GameFileView& file, const GameFileChunk& chunk)
{
    g_table.Resize(0);
    uint32_t count;
    if (chunk.size < 4 || !file.Has(chunk.offset, chunk.size) || !file.U32(chunk.offset, &count) ||
        (uint64_t)count * 4 > (uint64_t)chunk.size - 4)
        return Fail("the sprite table lies outside the chunk", 0);
    g_table.Resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t entry = file.U32At((uint64_t)chunk.offset + 4 + 4 * (uint64_t)i);
        if (entry == 0) continue;
        if (!file.Has(entry, kRecordSize))
            return Fail("sprite %u: record at offset %u lies outside the file", i, entry);
        uint32_t nameOffset = 0;
        file.U32(entry, &nameOffset);
        const char* name = nameOffset != 0 ? file.String(nameOffset) : "";
        if (name == nullptr) return Fail("sprite %u: name lies outside the file", i);
        std::unique_ptr<CSprite> sprite(Sprite_NewRecord());
        const char* why = "";
        if (!LoadRecord(file, chunk, entry, sprite.get(), &why))
        {
            DebugConsole->Output("Sprite_LoadChunk: sprite %u: %s\n", i, why);
            g_table.Resize(0);
            return false;
        }
        g_table.SetName(i, name);
        g_table.Place(i, std::move(sprite));
    }
    return true;
}

int Sprite_Find(const char* name)
{
    return g_table.Find(name);
}

const char* Sprite_GetName(int index)
{
    const char* name = g_table.Name(index);
    return name != nullptr ? name : "<undefined>";
}

void Sprite_Init()
{
    g_SpriteNameOf = Sprite_GetName;
    g_table.Resize(0);
}

void Sprite_InitTextures()
{
    g_table.ForEach(
        [](CSprite* s)
        {
            s->CreateTextures();
            s->InitLocalTPE();
        });
}

void Sprite_FreeTextures()
{
    g_table.ForEach([](CSprite* s) { s->FreeTextures(); });
}

void Sprite_Finish() {}

void Sprite_Shutdown()
{
    Sprite_FreeTextures();
    g_table.Resize(0);
}

int Sprite_Create()
{
    return (int)NewSlot();
}

void Sprite_DropLast()
{
    if (g_table.Count() != 0) g_table.Resize(g_table.Count() - 1);
}

bool Sprite_Delete(int index)
{
    return g_table.Delete(index);
}

int Sprite_Duplicate(int index)
{
    if (g_table.Get(index) == nullptr) return -1;
    const size_t i = NewSlot();
    CSprite* copy = g_table.Get((int)i);
    const CSprite* source = g_table.Get(index);
    copy->Assign(*source);
    // A copy of game-file pages gets frames of its own, so deleting or
    // changing either sprite leaves the other alone.
    if (copy->m_bitmaps.empty() && copy->ReadBackFrames())
    {
        copy->ForgetPageEntries();
        copy->CreateTextures();
        copy->InitLocalTPE();
    }
    return (int)i;
}

bool Sprite_Assign(int destination, int source)
{
    const CSprite* from = g_table.Get(source);
    if (from == nullptr || !g_table.InRange(destination)) return false;
    if (destination == source) return true;
    CSprite* to = EnsureRecord(destination);
    to->Assign(*from);
    to->m_index = destination;
    return true;
}

// ---------------------------------------------------------------------------
// Sprites added while the game runs

namespace
{
enum
{
    kFlagPrecise = 1,
    kFlagTransparent = 2,
    kFlagSmooth = 4,
    kFlagPreload = 8,
    kEventImageLoaded = 60,
    kTableVersionInline = 400,
    kTableVersion = 800,
};

// What a web add or replace remembers until its download completes.
struct WebRequest
{
    int frames, xorig, yorig, flags;
};
std::map<int, WebRequest> g_webRequests;
int g_nextWebRequest = 1;

void StartDownload(const char* url, int index, const WebRequest& request)
{
    if (g_ImageDownload.get == nullptr) return;
    const int id = g_nextWebRequest++;
    g_webRequests[id] = request;
    g_ImageDownload.get(url, Sprite_AddCallback, index, id);
}

int Flags(bool precise, bool transparent, bool smooth, bool preload)
{
    return (precise ? kFlagPrecise : 0) | (transparent ? kFlagTransparent : 0) | (smooth ? kFlagSmooth : 0) |
           (preload ? kFlagPreload : 0);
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

bool IsVectorFile(const char* path)
{
    const size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".zks") == 0;
}

// Decodes a file already found by MapFile into the sprite (it is not looked
// up a second time: a mapped path outside the working folders would be
// refused). False, the sprite as it was, when it does not read or decode.
// A ".json" file (in any letter case) with "<name>.atlas" beside it makes
// the sprite a skeleton sprite; false, the sprite untouched, when it is not
// one or does not read.
bool LoadSkeletonFile(CSprite* s, const char* path)
{
    const size_t n = std::strlen(path);
    if (n < 5 || strcasecmp(path + n - 5, ".json") != 0 || g_SkeletonHooks.fromFile == nullptr) return false;
    CSkeletonSprite* skeleton = g_SkeletonHooks.fromFile(path);
    if (skeleton == nullptr) return false;
    s->Clear();
    s->m_kind = 2;
    s->m_pSkeleton = skeleton;
    s->m_numb = 2147483647;
    // The file gives no size to cull by: such a sprite is never culled.
    s->m_cullRadius = 1 << 20;
    return true;
}

bool LoadMapped(CSprite* s, const char* path, int frames, bool precise, bool transparent, bool smooth,
                bool preload, int xorig, int yorig, bool keepAlpha)
{
    (void)preload;
    // A skeleton that does not read is tried as an image.
    if (LoadSkeletonFile(s, path))
    {
        s->m_xorigin = xorig;
        s->m_yorigin = yorig;
        return true;
    }
    size_t size = 0;
    unsigned char* data = File_LoadWhole(path, &size);
    if (data == nullptr) return false;
    const bool ok = size <= 0x7FFFFFFF && s->LoadPNG(data, (int)size, frames, precise, transparent, smooth,
                                                     xorig, yorig, keepAlpha, path);
    MemoryManager::Free(data);
    return ok;
}

bool StartsWith(const uint8_t* data, int length, const char* magic, int n)
{
    return length >= n && std::memcmp(data, magic, (size_t)n) == 0;
}
} // namespace

int Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload, int xorig,
               int yorig)
{
    if (name == nullptr) return -1;
    const size_t i = NewSlot();
    if (Resource_IsWebAddress(name))
    {
        StartDownload(name, (int)i, {frames, xorig, yorig, Flags(precise, transparent, smooth, preload)});
        return (int)i;
    }
    char path[1024];
    // Vector files (".zks" in any case) load as vector sprites; they look the
    // name up themselves.
    CSprite* s = g_table.Get((int)i);
    const bool ok = MapFile(name, path, sizeof(path)) &&
                    (IsVectorFile(path) ? s->LoadVectorFile(name, xorig, yorig)
                                        : LoadMapped(s, path, frames, precise, transparent, smooth, preload, xorig,
                                                     yorig, !transparent));
    if (!ok)
    {
        g_table.Resize(i);
        return -1;
    }
    return (int)i;
}

bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int xorig, int yorig)
{
    if (!g_table.InRange(index) || name == nullptr) return false;
    if (Resource_IsWebAddress(name))
    {
        EnsureRecord(index);
        StartDownload(name, index, {frames, xorig, yorig, Flags(precise, transparent, smooth, preload)});
        return false;
    }
    char path[1024];
    if (!MapFile(name, path, sizeof(path))) return false;
    CSprite* s = EnsureRecord(index);
    const bool ok = LoadMapped(s, path, frames, precise, transparent, smooth, preload, xorig, yorig, !transparent);
    s->m_index = index;
    return ok;
}

int Sprite_AddAlpha(const char* name, int frames, bool precise, bool preload, int xorig, int yorig)
{
    char path[1024];
    if (!MapFile(name, path, sizeof(path))) return -1;
    const size_t i = NewSlot();
    if (!LoadMapped(g_table.Get((int)i), path, frames, precise, true, false, preload, xorig, yorig, true))
    {
        g_table.Resize(i);
        return -1;
    }
    return (int)i;
}

bool Sprite_ReplaceAlpha(int index, const char* name, int frames, bool precise, bool preload, int xorig, int yorig)
{
    char path[1024];
    if (!g_table.InRange(index) || !MapFile(name, path, sizeof(path))) return false;
    CSprite* s = EnsureRecord(index);
    const bool ok = LoadMapped(s, path, frames, precise, true, false, preload, xorig, yorig, true);
    s->m_index = index;
    return ok;
}

int Sprite_AddFromPixels(const uint32_t* pixels, int width, int height, int frames, bool precise, bool smooth,
                         int xorig, int yorig)
{
    const size_t i = NewSlot();
    if (!g_table.Get((int)i)->LoadFromPixels(pixels, width, height, frames, precise, false, smooth, xorig,
                                             yorig, true))
    {
        g_table.Resize(i);
        return -1;
    }
    return (int)i;
}

int Sprite_AddCallback(const char* url, int httpStatus, const uint8_t* data, int length, int index, int request,
                       int* map)
{
    const DsMapPair pairs[4] = {{"filename", 0, url != nullptr ? url : ""},
                                {"id", (double)index, nullptr},
                                {"http_status", (double)httpStatus, nullptr},
                                {"status", length > 0 ? 0.0 : -1.0, nullptr}};
    const int made = DsMap_FromPairs(4, pairs);
    if (map != nullptr) *map = made;
    WebRequest r{1, 0, 0, kFlagTransparent};
    const auto found = g_webRequests.find(request);
    if (found != g_webRequests.end())
    {
        r = found->second;
        g_webRequests.erase(found);
    }
    CSprite* s = g_table.Get(index);
    if (httpStatus == 200 && length > 0 && data != nullptr && s != nullptr)
    {
        const bool precise = (r.flags & kFlagPrecise) != 0, transparent = (r.flags & kFlagTransparent) != 0,
                   smooth = (r.flags & kFlagSmooth) != 0;
        bool ok = false;
        if (StartsWith(data, length, "\xFF\xD8\xFF", 3))
            ok = s->LoadJPEG(data, length, r.frames, precise, transparent, smooth, r.xorig, r.yorig,
                             !transparent, url);
        if (!ok && StartsWith(data, length, "GIF8", 4))
            ok = s->LoadGIF(data, length, r.frames, precise, transparent, smooth, r.xorig, r.yorig,
                            !transparent, url);
        if (!ok && StartsWith(data, length, "\x89PNG", 4))
            ok = s->LoadPNG(data, length, r.frames, precise, transparent, smooth, r.xorig, r.yorig,
                            !transparent, url);
        if (!ok) DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", url != nullptr ? url : "");
    }
    return kEventImageLoaded;
}

// ---------------------------------------------------------------------------
// The table's stream form: a version, the slot count, then per slot a flag
// saying whether it holds a sprite and, when it does, its name and the
// sprite's own stream form. Version 800 packs each slot into a compressed
// sub-stream; 400 writes the slots inline.

namespace
{
// One slot from the stream; false when its data are bad.
bool LoadSlot(CStream* in, Slot* slot)
{
    if (in->GetSize() - in->GetPosition() < 4) return false;
    if (!in->ReadBool()) return true;
    char* name = nullptr;
    in->ReadString(&name);
    slot->name = name != nullptr ? name : "";
    slot->named = true;
    MemoryManager::Free(name);
    slot->record.reset(Sprite_NewRecord());
    return slot->record->LoadFromStream(in);
}
} // namespace

bool Sprite_LoadFromStream(CStream* stream)
{
    if (stream == nullptr || stream->GetSize() - stream->GetPosition() < 8) return false;
    const int32_t version = stream->ReadInt32();
    if (version != kTableVersionInline && version != kTableVersion) return false;
    const int32_t count = stream->ReadInt32();
    // Every slot takes at least four bytes.
    if (count < 0 || count > (stream->GetSize() - stream->GetPosition()) / 4) return false;
    std::vector<Slot> fresh((size_t)count);
    for (int32_t i = 0; i < count; ++i)
    {
        bool ok;
        if (version == kTableVersion)
        {
            CStream* sub = stream->ReadCompressedSubStream();
            ok = sub != nullptr && LoadSlot(sub, &fresh[(size_t)i]);
            CStream_Delete(sub);
        }
        else
            ok = LoadSlot(stream, &fresh[(size_t)i]);
        if (!ok) return false;
    }
    g_table.Adopt(std::move(fresh));
    return true;
}

bool Sprite_SaveToStream(CStream* stream)
{
    if (stream == nullptr) return false;
    stream->WriteInt32(kTableVersion);
    stream->WriteInt32((int32_t)g_table.Count());
    bool ok = true;
    for (size_t i = 0; i < g_table.Count(); ++i)
    {
        const Slot* slot = g_table.Existing((int)i);
        CStream sub(0);
        sub.WriteBool(slot != nullptr ? 1 : 0);
        if (slot != nullptr)
        {
            sub.WriteString(slot->name.c_str());
            // Sprites whose frames are game-file pages or vector data have no
            // stream form: they are stored empty.
            if (!slot->record->SaveToStream(&sub))
            {
                std::unique_ptr<CSprite> empty(Sprite_NewRecord());
                empty->Clear();
                empty->SaveToStream(&sub);
                ok = false;
            }
        }
        sub.SetPosition(0);
        stream->WriteCompressed(&sub);
    }
    return ok;
}
