// The sprite table: every sprite of the game by index, with its name. The
// game file's SPRT chunk fills it; scripts add, copy and delete sprites while
// the game runs. A deleted sprite leaves an empty slot and the indices of the
// others never change (only a failed add gives its new slot back). The records
// are published to the world model's table (Sprite_Get, Sprite_Exists).
#pragma once
#include "Object/Object_Sprite.h"

#include <cstdint>

class CStream;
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

// --- Sprites added while the game runs ---------------------------------------
// Each failed add gives its new slot back, so the next add reuses the index.
// A PNG file from the save area or the bundle split into frames side by side,
// or a web address: the new index at once, the image arrives with the
// image-loaded event (Sprite_AddCallback). A ".zks" file (any case) loads
// as a vector sprite. -1 when the file is missing or does not load.
int Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload, int xorig,
               int yorig);
// New frames for an existing slot (an empty slot gets a sprite); false for an
// index out of range, a missing or undecodable file, and at once for a web
// address (the frames change when the download decodes).
bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int xorig, int yorig);
// As add and replace for files only, keeping the image's alpha.
int Sprite_AddAlpha(const char* name, int frames, bool precise, bool preload, int xorig, int yorig);
bool Sprite_ReplaceAlpha(int index, const char* name, int frames, bool precise, bool preload, int xorig, int yorig);
// A new sprite from decoded 32-bit pixels (alpha kept); -1 on failure.
int Sprite_AddFromPixels(const uint32_t* pixels, int width, int height, int frames, bool precise, bool smooth,
                         int xorig, int yorig);
// Completion of a sprite download (request: what the add remembered of it):
// builds the event map ("filename", "id", "http_status", "status") into *map,
// decodes a 200 reply into the slot's sprite (JPEG, GIF or PNG by its first
// bytes) and returns the event number (60, image loaded).
int Sprite_AddCallback(const char* url, int httpStatus, const uint8_t* data, int length, int index, int request,
                       int* map);

// The whole table in its stream form (versions 400 and 800 read, 800
// written). Loading parses into a new table that replaces the old one only
// when every slot loaded; false leaves the table as it was.
bool Sprite_LoadFromStream(CStream* stream);
bool Sprite_SaveToStream(CStream* stream);
