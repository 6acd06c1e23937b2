// The sprite and background records as the world model reads them, and their
// tables. The sprite engine puts its records into the tables; until it does
// they are empty and every lookup fails.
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
    // Collision masks, one per frame, each m_width * m_height bytes (non-zero
    // is solid), not owned. Without masks every cell of the box is solid.
    const uint8_t* const* m_ppMasks = nullptr;
    int32_t m_maskCount = 0;

    // Mask tests of one frame placed at (x, y) with scales and angle; box is
    // the placing instance's bounding box (left, top, right, bottom).
    bool PointCollision(int frame, const int32_t box[4], int x, int y, float xscale, float yscale,
                        float angle, int px, int py) const;
    bool RectangleCollision(int frame, const int32_t box[4], int x, int y, float xscale, float yscale,
                            float angle, const int32_t rect[4]) const;
    // The ellipse inscribed in rect.
    bool EllipseCollision(int frame, const int32_t box[4], int x, int y, float xscale, float yscale,
                          float angle, const int32_t rect[4]) const;
    bool LineCollision(int frame, const int32_t box[4], int x, int y, float xscale, float yscale, float angle,
                       int x1, int y1, int x2, int y2) const;
};

// True when solid cells of the two placed frames overlap.
bool PreciseCollision(const CSprite* first, int frame1, const int32_t box1[4], int x1, int y1, float xscale1,
                      float yscale1, float angle1, const CSprite* second, int frame2, const int32_t box2[4],
                      int x2, int y2, float xscale2, float yscale2, float angle2);

// The record at a sprite index; null when there is none.
CSprite* Sprite_Get(int index);
// Puts a record (not owned) at an index of the sprite table, null to clear it.
// Until the SPRT reader exists this is how records get into the table.
void Sprite_Set(int index, CSprite* sprite);

bool Sprite_Exists(int index);
bool Background_Exists(int index);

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
