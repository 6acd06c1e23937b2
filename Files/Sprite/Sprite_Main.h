// The sprite table: every sprite of the game by index, with its name. The
// game file's SPRT chunk fills it; scripts add, copy and delete sprites while
// the game runs. Slots are never removed: a deleted sprite leaves an empty
// slot and the indices of the others never change. The records themselves
// are published to the world model's table (Sprite_Get, Sprite_Exists).
#pragma once
#include "Object/Object_Sprite.h"

struct GameFileView;
struct GameFileChunk;

// Reads the SPRT chunk into the sprite table; false (with the reason on the
// console, table empty) when a record, its frames or its masks lie outside
// the file.
bool Sprite_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);
// Deletes every sprite and name; the table is empty afterwards.
void Sprite_Init();
// Textures and own page entries of every sprite with frame images.
void Sprite_InitTextures();
void Sprite_FreeTextures();
void Sprite_Finish();
void Sprite_Shutdown();

// The first index whose slot holds a sprite of exactly that name; -1 when none.
int Sprite_Find(const char* name);
// The sprite's name, "<undefined>" for an empty slot.
const char* Sprite_GetName(int index);

// A new, empty record of the kind the table holds (its frame images, textures
// and own page entries are released with it).
CSprite* Sprite_NewRecord();
// Appends a slot holding a new empty sprite named "__newsprite" and its
// index; returns the index.
int Sprite_Create();
// Gives the last slot back (a failed add): the count drops by one and the
// next new slot reuses the index.
void Sprite_DropLast();
bool Sprite_Delete(int index);
// A copy in a new slot; -1 when the index holds no sprite. A copy of a sprite
// whose frames are game-file pages gets frame images of its own, read back
// from the pages.
int Sprite_Duplicate(int index);
// Copies the source's frames into the destination slot (made when empty); the
// destination keeps its own name. False when either index is out of range or
// the source slot is empty.
bool Sprite_Assign(int destination, int source);
