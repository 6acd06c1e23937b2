/*
 * Keeps the program's fonts in one table, where a font is known by its index. The table is filled
 * from the game file's FONT chunk, and fonts made at run time from a font file or a sprite are
 * appended to it or placed over an existing slot. The chunk's optional character map is kept
 * beside the table and supplies the codes for sprite fonts added by a first character. Textures
 * are created and freed in separate passes over the table, apart from loading.
 */
#include "Font/Font_Table.h"
#include "Object/Object_Sprite.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_ResourceTable.h"
#include "Platform/Platform_UTF8.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct FontTable
{
    CResourceTable<CFontZT> table;
    // The FONT chunk's character map, when the chunk holds one.
    bool hasMap = false;
    // Meaningful only while hasMap is set; Font_Init clears the flag and leaves the old values
    // here.
    uint16_t map[256] = {};
};
FontTable g_fonts;

int Append(CFontZT* font)
{
    // The count before the append is the number in the name, so with three slots the new one is
    // called __newfont3.
    const size_t index = g_fonts.table.Count();
    return (int)g_fonts.table.Append("__newfont" + std::to_string(index),
                                     CResourceTable<CFontZT>::Record(font));
}

// A new font in a slot in range; the slot keeps its name (none when it was empty).
void Put(int index, CFontZT* font)
{
    g_fonts.table.Place((size_t)index, CResourceTable<CFontZT>::Record(font));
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
        // A 16-bit code takes at most three bytes in UTF-8.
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
    g_fonts.table.Resize(0);
    g_fonts.hasMap = false;
}

bool Font_LoadChunk(const GameFileView& f, const GameFileChunk& c)
{
    uint32_t n = 0;
    // Dividing the size instead of multiplying n keeps a huge count from overflowing: a chunk of
    // 12 bytes allows at most 2 entries. This check also keeps the subtraction for hasMap below
    // from wrapping.
    if (c.size < 4 || !f.U32(c.offset, &n) || n > (c.size - 4) / 4)
    {
        DebugConsole->Output("FONT: table of %u entries does not fit the chunk\n", n);
        return false;
    }
    // Going through zero first drops the fonts of an earlier load, so entries skipped below are
    // empty slots.
    g_fonts.table.Resize(0);
    g_fonts.table.Resize(n);
    // The character map is the chunk's last 512 bytes, when they follow the table.
    g_fonts.hasMap = c.size - 4 - 4ull * n >= 512;
    if (g_fonts.hasMap)
        for (int i = 0; i < 256; ++i)
        {
            // Codes are stored low byte first; reading them by bytes works at any alignment.
            const uint8_t* p = f.base + c.offset + c.size - 512 + 2 * i;
            g_fonts.map[i] = (uint16_t)(p[0] | p[1] << 8);
        }
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t entry = f.U32At(c.offset + 4 + 4ull * i);
        // A zero offset leaves its slot empty, so the fonts after it keep their indices.
        if (entry == 0) continue;
        CFontZT* font = new CFontZT();
        const uint32_t nameOffset = f.Has(entry, 4) ? f.U32At(entry) : 0;
        const char* name = f.String(nameOffset);
        // A name offset of 0 may come without a name, but any other offset has to lead to a
        // string.
        if (!font->LoadFromChunk(f, entry) || (nameOffset != 0 && name == nullptr))
        {
            delete font;
            DebugConsole->Output("FONT: entry %u at offset %u is outside the file\n", i, entry);
            // Loading is all or nothing: the fonts already placed are dropped along with the
            // failed one, which is not in the table yet and is deleted by hand.
            Font_Init();
            return false;
        }
        g_fonts.table.Place(i, CResourceTable<CFontZT>::Record(font));
        g_fonts.table.SetName(i, name != nullptr ? name : "");
    }
    return true;
}

void Font_InitTextures()
{
    g_fonts.table.ForEach([](CFontZT* font) { font->CreateTexture(); });
}

void Font_FreeTextures()
{
    g_fonts.table.ForEach([](CFontZT* font) { font->FreeTexture(); });
}

void Font_Shutdown()
{
    // Textures go while the fonts are still in the table to be visited. FreeType is closed last,
    // because faces must not outlive their library and Font_Init calls its start-up again.
    Font_FreeTextures();
    Font_Init();
    Font_DoneFreeType();
}

int Font_Count()
{
    return (int)g_fonts.table.Count();
}

bool Font_Exists(int index)
{
    return g_fonts.table.Get(index) != nullptr;
}

CFontZT* Font_Get(int index)
{
    return g_fonts.table.Get(index);
}

const char* Font_GetName(int index)
{
    const char* name = g_fonts.table.Name(index);
    return name != nullptr ? name : "<undefined>";
}

int Font_Find(const char* name)
{
    return g_fonts.table.Find(name);
}

uint16_t Font_MapCharacter(int i)
{
    // An index out of range and a missing map both give 0, the value that ends the text in
    // MapText.
    return g_fonts.hasMap && i >= 0 && i < 256 ? g_fonts.map[i] : 0;
}

int Font_Add(const char* file, int size, bool bold, bool italic, int first, int last)
{
    return Append(new CFontZT(file, size, bold, italic, first, last));
}

int Font_AddSprite(int sprite, int first, bool proportional, int separation)
{
    // Here first is an index into the chunk's map, whereas Font_ReplaceSprite takes it as the
    // character code itself.
    return Font_AddSpriteExt(sprite, MapText(first, FrameCount(sprite), true).c_str(), proportional, separation);
}

int Font_AddSpriteExt(int sprite, const char* map, bool proportional, int separation)
{
    // A sprite that does not exist still takes a slot, with a font that has no glyphs.
    return Append(new CFontZT(sprite, map, proportional, separation));
}

bool Font_Replace(int index, const char* file, int size, bool bold, bool italic, int first, int last)
{
    // Checked before the font is built, so a bad index allocates nothing. True tells only that the
    // slot was in range, not that the file opened.
    if (!g_fonts.table.InRange(index)) return false;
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
    if (!g_fonts.table.InRange(index)) return false;
    Put(index, new CFontZT(sprite, map, proportional, separation));
    return true;
}

bool Font_Delete(int index)
{
    return g_fonts.table.Delete(index);
}
