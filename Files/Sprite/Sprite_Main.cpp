// The sprite table of the game: the records, owned here and published to the
// world model's table by index, and their names; the SPRT chunk reader.
#include "Sprite/Sprite_Main.h"
#include "Graphics/Graphics_Texture.h"
#include "Object/Object_Skeleton.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_GameFile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Slot
{
    std::unique_ptr<CSprite> sprite;
    std::string name;
};
std::vector<Slot> g_slots;

void Resize(size_t count)
{
    for (size_t i = count; i < g_slots.size(); ++i)
        if (g_slots[i].sprite != nullptr) Sprite_Set((int)i, nullptr);
    g_slots.resize(count);
    Sprite_SetCount((int)count);
}

// Puts a record into a slot (replacing what was there) and tells it where it lives.
void Place(size_t i, std::unique_ptr<CSprite> sprite)
{
    CSprite* s = sprite.get();
    g_slots[i].sprite = std::move(sprite);
    if (s != nullptr) s->m_index = (int32_t)i;
    Sprite_Set((int)i, s);
}

Slot* Existing(int index)
{
    if (index < 0 || (size_t)index >= g_slots.size() || g_slots[(size_t)index].sprite == nullptr)
        return nullptr;
    return &g_slots[(size_t)index];
}

// A new slot at the end named "__newsprite" and its index, holding a new record.
size_t NewSlot()
{
    const size_t i = g_slots.size();
    Resize(i + 1);
    g_slots[i].name = "__newsprite" + std::to_string(i);
    Place(i, std::unique_ptr<CSprite>(Sprite_NewRecord()));
    return i;
}

bool Fail(const char* format, uint32_t a, uint32_t b = 0)
{
    char text[160];
    std::snprintf(text, sizeof(text), format, a, b);
    DebugConsole->Output("Sprite_LoadChunk: %s\n", text);
    Resize(0);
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
    Resize(0);
    uint32_t count;
    if (chunk.size < 4 || !file.Has(chunk.offset, chunk.size) || !file.U32(chunk.offset, &count) ||
        (uint64_t)count * 4 > (uint64_t)chunk.size - 4)
        return Fail("the sprite table lies outside the chunk", 0);
    Resize(count);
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
            Resize(0);
            return false;
        }
        g_slots[i].name = name;
        Place(i, std::move(sprite));
    }
    return true;
}

int Sprite_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_slots.size(); ++i)
        if (g_slots[i].sprite != nullptr && g_slots[i].name == name) return (int)i;
    return -1;
}

const char* Sprite_GetName(int index)
{
    const Slot* slot = Existing(index);
    return slot != nullptr ? slot->name.c_str() : "<undefined>";
}

void Sprite_Init()
{
    Resize(0);
}

void Sprite_InitTextures()
{
    for (Slot& slot : g_slots)
        if (slot.sprite != nullptr)
        {
            slot.sprite->CreateTextures();
            slot.sprite->InitLocalTPE();
        }
}

void Sprite_FreeTextures()
{
    for (Slot& slot : g_slots)
        if (slot.sprite != nullptr) slot.sprite->FreeTextures();
}

void Sprite_Finish() {}

void Sprite_Shutdown()
{
    Sprite_FreeTextures();
    Resize(0);
}

int Sprite_Create()
{
    return (int)NewSlot();
}

void Sprite_DropLast()
{
    if (!g_slots.empty()) Resize(g_slots.size() - 1);
}

bool Sprite_Delete(int index)
{
    Slot* slot = Existing(index);
    if (slot == nullptr) return false;
    Sprite_Set(index, nullptr);
    slot->sprite.reset();
    slot->name.clear();
    return true;
}

int Sprite_Duplicate(int index)
{
    if (Existing(index) == nullptr) return -1;
    const size_t i = NewSlot();
    CSprite* copy = g_slots[i].sprite.get();
    const CSprite* source = g_slots[(size_t)index].sprite.get();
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
    const Slot* from = Existing(source);
    if (from == nullptr || destination < 0 || (size_t)destination >= g_slots.size()) return false;
    if (destination == source) return true;
    Slot& to = g_slots[(size_t)destination];
    if (to.sprite == nullptr) Place((size_t)destination, std::unique_ptr<CSprite>(Sprite_NewRecord()));
    to.sprite->Assign(*from->sprite);
    to.sprite->m_index = destination;
    return true;
}
