// What the runner core uses of sprites, backgrounds and fonts. Until those
// tables exist they are empty: every lookup fails and every load succeeds.
#pragma once
#include <cstdint>

class CSkeletonSprite;

// The fields of a sprite that the world model reads.
class CSprite
{
  public:
    int32_t m_bboxLeft = 0, m_bboxTop = 0, m_bboxRight = 0, m_bboxBottom = 0;
    int32_t m_numb = 0; // frame count
    int32_t m_width = 0, m_height = 0;
    int32_t m_xorigin = 0, m_yorigin = 0;
    uint8_t m_precise = 0;
    int32_t m_kind = 0; // 2: a skeleton sprite
    CSkeletonSprite* m_pSkeleton = nullptr; // skeleton data of a kind-2 sprite, not owned
};

// The record at a sprite index; null when there is none.
CSprite* Sprite_Get(int index);
// Puts a record (not owned) at an index of the sprite table, null to clear it.
// Until the SPRT reader exists this is how records get into the table.
void Sprite_Set(int index, CSprite* sprite);

bool Sprite_Exists(int index);
int Sprite_Find(const char* name);
bool Background_Exists(int index);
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

// A background resource as the world model reads it: its size in pixels.
class CBackground
{
  public:
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int m_width = 0;
    int m_height = 0;
};
// The background record, null when the index is out of range or the slot is empty.
CBackground* Background_Get(int index);
