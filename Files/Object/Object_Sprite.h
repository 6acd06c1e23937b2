// The sprite and background records as the world model reads them, and their
// tables. The sprite record carries what collisions need: the frame size and
// origin, the bounding box with its mode, and the collision masks. The sprite
// engine puts its records into the tables; until it does they are empty and
// every lookup fails.
#pragma once
#include <cstdint>
#include <vector>

class CSkeletonSprite;

// Mask shapes of CSprite::SetCollisionMask.
enum
{
    MASK_PRECISE = 0,
    MASK_RECTANGLE = 1,
    MASK_ELLIPSE = 2,
    MASK_DIAMOND = 3,
};

class CSprite
{
  public:
    CSprite() = default;
    virtual ~CSprite() = default;
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    int32_t m_bboxmode = 0; // 0 automatic, 1 full image, 2 manual
    int32_t m_bboxLeft = 0, m_bboxTop = 0, m_bboxRight = 0, m_bboxBottom = 0; // inclusive, frame pixels
    int32_t m_numb = 0;                                                       // frame count
    int32_t m_width = 0, m_height = 0;
    int32_t m_xorigin = 0, m_yorigin = 0;
    int32_t m_cullRadius = 0;
    uint8_t m_precise = 0;
    bool m_transparent = true;
    bool m_smooth = false;
    bool m_preload = true;
    int32_t m_kind = 0; // 0 bitmap, 1 vector, 2 skeleton
    // The frames are page entries of the game data: there are no pixels to
    // build masks from, only the masks the game file brought.
    bool m_pageBacked = false;
    CSkeletonSprite* m_pSkeleton = nullptr; // skeleton data of a kind-2 sprite, not owned
    // File offsets of the frames' texture-page entries (0: none) of a
    // page-backed sprite.
    std::vector<uint32_t> m_pageEntries;

    // The pixels (0xAARRGGBB, rows from the top) of frame i of a sprite that
    // owns its frame images, null when it has none; the owner of run-time
    // frames overrides these.
    virtual int FrameBitmapCount() const { return 0; }
    virtual const uint32_t* FramePixels(int) const { return nullptr; }

    // --- Collision masks -----------------------------------------------------
    // Masks in use: m_maskCount masks of m_maskWidth x m_maskHeight cells, row
    // by row, one byte per cell (non-zero solid). Without masks the whole box
    // is solid. The tests use a mask only while its size is the sprite's.
    bool HasMasks() const { return m_maskCount > 0; }
    int MaskCount() const { return m_maskCount; }
    // The mask of a frame (frame mod mask count, negatives folded up); null
    // when there are none or they no longer fit the sprite's size.
    const uint8_t* MaskForFrame(int frame) const;
    // Replaces the masks in use: count masks of width x height cells each.
    // False (masks unchanged) when the cells are not exactly count x width x
    // height bytes or the size is not the sprite's.
    bool SetMasks(int count, int width, int height, std::vector<uint8_t> cells);
    // As SetMasks, and keeps a copy as the game file's masks, which stay when
    // the masks in use are freed or rebuilt.
    bool SetFileMasks(int count, int width, int height, std::vector<uint8_t> cells);
    void FreeMasks();

    // --- Bounding box and mask building ---------------------------------------
    void SetBBoxMode(int mode);
    void SetBBox(const int32_t rect[4]);
    void ComputeBoundingBox();
    void ComputeCullRadius();
    void SetPrecise(bool precise);
    // Rebuilds the automatic masks from the frame pixels (or, for a sprite
    // without pixels, takes the game file's masks again).
    void CreateMask();
    void SetCollisionMask(bool separate, int bboxMode, const int32_t rect[4], int kind, int tolerance);
    // Masks of a vector sprite from run-length data: each byte b gives
    // (b & 0x7F) + 1 cells of value b >> 7.
    void CreateVectorMasks(const uint8_t* const* data, const int* lengths, int count);

    // --- Mask tests of one frame placed at (x, y) with scales and angle ---------
    // box is the placing instance's bounding box (left, top, right, bottom).
    bool PointCollision(int frame, const int32_t box[4], int x, int y, float xscale, float yscale,
                        float angle, int px, int py) const;
    bool RectangleCollision(int frame, const int32_t box[4], int x, int y, float xscale, float yscale,
                            float angle, const int32_t rect[4]) const;
    // The ellipse inscribed in rect.
    bool EllipseCollision(int frame, const int32_t box[4], int x, int y, float xscale, float yscale,
                          float angle, const int32_t rect[4]) const;
    bool LineCollision(int frame, const int32_t box[4], int x, int y, float xscale, float yscale, float angle,
                       int x1, int y1, int x2, int y2) const;

  private:
    std::vector<uint8_t> m_masks;
    int32_t m_maskCount = 0;
    int32_t m_maskWidth = 0, m_maskHeight = 0;
    std::vector<uint8_t> m_fileMasks;
    int32_t m_fileMaskCount = 0;
};

// Fills one mask of width x height cells with a shape (MASK_*) from the frame
// pixels (kind 0; null pixels give an empty mask) or from the box (kinds 1 to
// 3; cells outside the mask are left out); then every solid cell of first
// (same size, may be null) is set as well.
void Sprite_FillMask(uint8_t* mask, int width, int height, const uint32_t* pixels, int kind, int tolerance,
                     const int32_t box[4], const uint8_t* first);

// True when solid cells of the two placed frames overlap. A sprite without
// masks is solid over its whole frame.
bool PreciseCollision(const CSprite* first, int frame1, const int32_t box1[4], int x1, int y1, float xscale1,
                      float yscale1, float angle1, const CSprite* second, int frame2, const int32_t box2[4],
                      int x2, int y2, float xscale2, float yscale2, float angle2);

// The record at a sprite index; null when there is none.
CSprite* Sprite_Get(int index);
// Puts a record (not owned) at an index of the sprite table, null to clear it.
void Sprite_Set(int index, CSprite* sprite);
// Number of slots in the sprite table.
int Sprite_Count();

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
