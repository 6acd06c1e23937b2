#include "Sprite/Sprite_Services.h"

int Background_Find(const char*)
{
    return -1;
}
int Font_Find(const char*)
{
    return -1;
}
void Background_Init() {}
void Font_Init() {}
void Sprite_InitTextures() {}
void Background_InitTextures() {}
void Font_InitTextures() {}
void Background_Shutdown() {}
void Font_Shutdown() {}
