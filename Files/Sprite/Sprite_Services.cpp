#include "Sprite/Sprite_Services.h"

int Font_Find(const char*)
{
    return -1;
}
void Font_Init() {}
void Font_InitTextures() {}
void Font_Shutdown() {}
