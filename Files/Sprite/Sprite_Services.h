// What the runner core uses of sprites, backgrounds and fonts. The records
// and tables the world reads are in Object_Sprite.h.
#pragma once
#include "Background/Background_Main.h"
#include "Sprite/Sprite_Main.h"

// Fonts: Font/Font_Table.h.
int Font_Find(const char* name);
void Font_Init();
void Font_InitTextures();
void Font_Shutdown();
