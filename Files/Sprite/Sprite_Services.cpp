#include "Sprite/Sprite_Services.h"

#include <cstddef>
#include <vector>

namespace
{
std::vector<CSprite*> g_sprites;
}

CSprite* Sprite_Get(int index)
{
    if (index < 0 || (size_t)index >= g_sprites.size()) return nullptr;
    return g_sprites[(size_t)index];
}

void Sprite_Set(int index, CSprite* sprite)
{
    if (index < 0 || index > 0xFFFFF) return;
    if ((size_t)index >= g_sprites.size()) g_sprites.resize((size_t)index + 1, nullptr);
    g_sprites[(size_t)index] = sprite;
}

bool Sprite_Exists(int index) { return Sprite_Get(index) != nullptr; }
int Sprite_Find(const char*) { return -1; }
bool Background_Exists(int) { return false; }
int Background_Find(const char*) { return -1; }
int Font_Find(const char*) { return -1; }
void Sprite_Init() {}
void Background_Init() {}
void Font_Init() {}
void Sprite_InitTextures() {}
void Background_InitTextures() {}
void Font_InitTextures() {}
void Sprite_Shutdown() {}
void Background_Shutdown() {}
void Font_Shutdown() {}
CBackground* Background_Get(int) { return nullptr; }
