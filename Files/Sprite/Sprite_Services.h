// What the runner core uses of sprites, backgrounds and fonts. Until those
// tables exist they are empty: every lookup fails and every load succeeds.
// The records and tables the world reads are in Object_Sprite.h.
#pragma once
#include "Object/Object_Sprite.h"

int Sprite_Find(const char* name);
int Background_Find(const char* name);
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
