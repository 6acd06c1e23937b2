/*
 * Stubs: a background lookup finds nothing and the setup calls do nothing.
 */
#include "Sprite/Sprite_Services.h"

int Background_Find(const char*)
{
    return -1;
}
void Background_Init() {}
void Sprite_InitTextures() {}
void Background_InitTextures() {}
void Background_Shutdown() {}
