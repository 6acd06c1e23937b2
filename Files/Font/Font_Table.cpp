#include "Font/Font_Table.h"
#include "Object/Object_Sprite.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_UTF8.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct FontTable
{
    std::vector<CFontZT*> fonts; // null for an empty slot
    std::vector<char*> names;    // owned, parallel to fonts
    // The FONT chunk's character map, when the chunk holds one.
    bool hasMap = false;
    uint16_t map[256] = {};
};
FontTable g_fonts;

bool InRange(int index)
{
    return index >= 0 && (size_t)index < g_fonts.fonts.size();
}

int Append(CFontZT* font)
{
    const int index = (int)g_fonts.fonts.size();
    char name[32];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_fonts.fonts.push_back(font);
    g_fonts.names.push_back(Font_CopyName(name));
    return index;
}

void Put(int index, CFontZT* font)
{
    delete g_fonts.fonts[(size_t)index];
    g_fonts.fonts[(size_t)index] = font;
}

// UTF-8 text of consecutive codes (or of the chunk's map from first on): one
// character per frame. Codes 0 and codes past the map end the text.
std::string MapText(int first, int count, bool fromChunkMap)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        const long code = fromChunkMap ? Font_MapCharacter(first + i) : (long)first + i;
        if (code <= 0 || code > 0xFFFF) break;
        char bytes[4];
        char* out = bytes;
        utf8_add_char(&out, (uint16_t)code);
        text.append(bytes, out);
    }
    return text;
}

int FrameCount(int sprite)
{
    const CSprite* s = Sprite_Exists(sprite) ? Sprite_Get(sprite) : nullptr;
    return s != nullptr ? s->m_numb : 0;
}
} // namespace

void Font_Init()
{
    Font_InitFreeType();
    for (size_t i = 0; i < g_fonts.fonts.size(); ++i)
    {
        delete g_fonts.fonts[i];
        MemoryManager::Free(g_fonts.names[i]);
    }
    g_fonts.fonts.clear();
    g_fonts.names.clear();
    g_fonts.hasMap = false;
}

bool Font_LoadChunk(const GameFileView& f, const GameFileChunk& c)
{
    uint32_t n = 0;
    if (c.size < 4 || !f.U32(c.offset, &n) || n > (c.size - 4) / 4)
    {
        DebugConsole->Output("FONT: table of %u entries does not fit the chunk\n", n);
        return false;
    }
    for (size_t i = 0; i < g_fonts.fonts.size(); ++i)
    {
        delete g_fonts.fonts[i];
        MemoryManager::Free(g_fonts.names[i]);
    }
    g_fonts.fonts.assign(n, nullptr);
    g_fonts.names.assign(n, nullptr);
    // The character map is the chunk's last 512 bytes, when they follow the table.
    g_fonts.hasMap = c.size - 4 - 4ull * n >= 512;
    if (g_fonts.hasMap)
        for (int i = 0; i < 256; ++i)
        {
            const uint8_t* p = f.base + c.offset + c.size - 512 + 2 * i;
            g_fonts.map[i] = (uint16_t)(p[0] | p[1] << 8);
        }
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t entry = f.U32At(c.offset + 4 + 4ull * i);
        if (entry == 0) continue;
        CFontZT* font = new CFontZT();
        const uint32_t nameOffset = f.Has(entry, 4) ? f.U32At(entry) : 0;
        const char* name = f.String(nameOffset);
        if (!font->LoadFromChunk(f, entry) || (nameOffset != 0 && name == nullptr))
        {
            delete font;
            DebugConsole->Output("FONT: entry %u at offset %u is outside the file\n", i, entry);
            Font_Init();
            return false;
        }
        g_fonts.fonts[i] = font;
        g_fonts.names[i] = Font_CopyName(name != nullptr ? name : "");
    }
    return true;
}

void Font_InitTextures()
{
    for (CFontZT* font : g_fonts.fonts)
        if (font != nullptr) font->CreateTexture();
}

void Font_FreeTextures()
{
    for (CFontZT* font : g_fonts.fonts)
        if (font != nullptr) font->FreeTexture();
}

void Font_Shutdown()
{
    Font_FreeTextures();
    Font_Init();
    Font_DoneFreeType();
}

int Font_Count()
{
    return (int)g_fonts.fonts.size();
}

bool Font_Exists(int index)
{
    return InRange(index) && g_fonts.fonts[(size_t)index] != nullptr;
}

CFontZT* Font_Get(int index)
{
    return InRange(index) ? g_fonts.fonts[(size_t)index] : nullptr;
}

const char* Font_GetName(int index)
{
    return Font_Exists(index) && g_fonts.names[(size_t)index] != nullptr ? g_fonts.names[(size_t)index]
                                                                         : "<undefined>";
}

int Font_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_fonts.fonts.size(); ++i)
        if (g_fonts.fonts[i] != nullptr && g_fonts.names[i] != nullptr && std::strcmp(g_fonts.names[i], name) == 0)
            return (int)i;
    return -1;
}

uint16_t Font_MapCharacter(int i)
{
    return g_fonts.hasMap && i >= 0 && i < 256 ? g_fonts.map[i] : 0;
}

int Font_Add(const char* file, int size, bool bold, bool italic, int first, int last)
{
    return Append(new CFontZT(file, size, bold, italic, first, last));
}

int Font_AddSprite(int sprite, int first, bool proportional, int separation)
{
    return Font_AddSpriteExt(sprite, MapText(first, FrameCount(sprite), true).c_str(), proportional, separation);
}

int Font_AddSpriteExt(int sprite, const char* map, bool proportional, int separation)
{
    return Append(new CFontZT(sprite, map, proportional, separation));
}

bool Font_Replace(int index, const char* file, int size, bool bold, bool italic, int first, int last)
{
    if (!InRange(index)) return false;
    Put(index, new CFontZT(file, size, bold, italic, first, last));
    return true;
}

bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation)
{
    return Font_ReplaceSpriteExt(index, sprite, MapText(first, FrameCount(sprite), false).c_str(), proportional,
                                 separation);
}

bool Font_ReplaceSpriteExt(int index, int sprite, const char* map, bool proportional, int separation)
{
    if (!InRange(index)) return false;
    Put(index, new CFontZT(sprite, map, proportional, separation));
    return true;
}

bool Font_Delete(int index)
{
    if (!Font_Exists(index)) return false;
    delete g_fonts.fonts[(size_t)index];
    MemoryManager::Free(g_fonts.names[(size_t)index]);
    g_fonts.fonts[(size_t)index] = nullptr;
    g_fonts.names[(size_t)index] = nullptr;
    return true;
}
