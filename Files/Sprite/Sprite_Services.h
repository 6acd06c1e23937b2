// What the runner core uses of sprites, backgrounds and fonts. Sprites come
// from the game file's SPRT chunk; backgrounds are not loaded yet:
// every lookup fails and every load succeeds. The records and tables the
// world reads are in Object_Sprite.h.
#pragma once
#include "Object/Object_Sprite.h"

struct GameFileView;
struct GameFileChunk;

// Reads the SPRT chunk into the sprite table; false (with the reason on the
// console, table empty) when a record, its frames or its masks lie outside
// the file.
bool Sprite_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);
int Sprite_Find(const char* name);
// The sprite's name, "<undefined>" for an empty slot.
const char* Sprite_GetName(int index);
int Background_Find(const char* name);
// Fonts: Font/Font_Table.h.
int Font_Find(const char* name);
void Sprite_Init();
void Background_Init();
void Font_Init();
void Sprite_InitTextures();
void Background_InitTextures();
void Font_InitTextures();
void Sprite_Shutdown();
void Background_Shutdown();
void Font_Shutdown();
