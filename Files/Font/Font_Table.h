// The font table: the fonts of the game file's FONT chunk and those scripts
// add or replace. A font index is the table index; deleting leaves an empty
// slot and indices never move.
#pragma once
#include "Font/Font_Main.h"

struct GameFileView;
struct GameFileChunk;

// The process-wide FreeType library; false (and the message on the console)
// when it cannot be initialised.
bool Font_InitFreeType();
void Font_DoneFreeType();

// Initialises FreeType, then deletes every font and name.
void Font_Init();
// Reads the FONT chunk; false (with the reason on the console) when an entry,
// its glyph records or its names lie outside the file.
bool Font_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);
void Font_InitTextures();
void Font_FreeTextures();
void Font_Shutdown();
int Font_Count();
bool Font_Exists(int index);
CFontZT* Font_Get(int index);
// "<undefined>" when the index holds no font.
const char* Font_GetName(int index);
// Lowest index holding a font of exactly that name; -1 when none.
int Font_Find(const char* name);
// Character code i of the FONT chunk's map (used by Font_AddSprite); 0 when
// the chunk holds no map or i is outside it.
uint16_t Font_MapCharacter(int i);
// Each appends a slot named "__newfont<index>" and returns the index.
int Font_Add(const char* file, int size, bool bold, bool italic, int first, int last);
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* map, bool proportional, int separation);
// False when the index is out of range; the slot's name stays.
bool Font_Replace(int index, const char* file, int size, bool bold, bool italic, int first, int last);
bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int index, int sprite, const char* map, bool proportional, int separation);
bool Font_Delete(int index);
