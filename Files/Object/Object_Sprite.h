// The sprite and background records as the world model reads them, and their
// tables. The sprite record carries what collisions need: the frame size and
// origin, the bounding box with its mode, and the collision masks. The sprite
// engine puts its records into the tables; until it does they are empty and
// every lookup fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSkeletonSprite;
struct VectorData;
class CBitmap32;
class CStream;
class TBitmap;
struct TexturePageEntry;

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
    CSkeletonSprite* m_pSkeleton = nullptr; // skeleton data of a kind-2 sprite, owned (freed by Clear)
    // One texture-page entry per frame (null: that frame has none): into the
    // loaded game file for a page-backed sprite, else the sprite's own.
    std::vector<TexturePageEntry*> m_pageEntries;
    bool m_ownPageEntries = false;
    // Frames made at run time: one image and one texture id (-1 once freed)
    // per frame. The sprite engine makes and frees them.
    std::vector<CBitmap32*> m_bitmaps;
    std::vector<int> m_textureIds;
    int32_t m_index = 0; // the sprite's slot in the sprite table
    // Shapes and frames of a vector sprite (kind 1) with their textures; the
    // sprite engine fills and frees them. m_vectorFromGame is set while the
    // data come from the game file's record rather than a file.
    std::shared_ptr<VectorData> m_vector;
    bool m_vectorFromGame = false;
    float m_vectorBounds[4] = {}; // minimum x, maximum x, minimum y, maximum y of all frames (pixels)

    // --- Frames and textures (the sprite engine) -------------------------------
    // Releases what the sprite owns and resets it to an empty bitmap sprite.
    void Clear();
    // One texture per frame image (the old ones freed first).
    void CreateTextures();
    void FreeTextures();
    // One own page entry per frame image, covering the whole image.
    void InitLocalTPE();
    // A frame's texture handle: the page handle of a game-file page, else the
    // texture id; -1 without frames.
    int GetTexture(int frame) const;
    // Where a frame's content lies, {left, top, right, bottom}; all 0 outside
    // the frames.
    void GetFrameBounds(int frame, int32_t out[4]) const;
    // Copies a bitmap sprite: settings and masks, frame images (new textures)
    // or the shared game-file pages. Other kinds leave this sprite empty.
    void Assign(const CSprite& other);
    // Frame images read back from the game-file pages; false when the sprite
    // has images already or a page cannot be read.
    bool ReadBackFrames();
    // Drops shared game-file page entries without freeing them.
    void ForgetPageEntries();

    // --- Frames built at run time (the sprite engine) ---------------------------
    // Each builder ends with textures, own page entries, box and masks that
    // match the new frames. Keep alpha takes the image's own alpha; otherwise
    // the image is made opaque and, when transparent, loses its bottom-left
    // colour (and, when smooth, gets soft edges).
    // A PNG file from the save area or the bundle; false (sprite unchanged)
    // when it is in neither, does not read or does not decode.
    bool LoadFromFile(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload,
                      int xorig, int yorig, bool keepAlpha);
    // Image data split into frames side by side; false (sprite unchanged)
    // when the header declares a frame larger than the largest texture, or
    // the data do not decode or hold fewer columns than frames. Failure lines
    // name the source (a file name or a web address) when one is given.
    bool LoadPNG(const uint8_t* data, int size, int frames, bool precise, bool transparent, bool smooth,
                 int xorig, int yorig, bool keepAlpha, const char* source = nullptr);
    bool LoadJPEG(const uint8_t* data, int size, int frames, bool precise, bool transparent, bool smooth,
                  int xorig, int yorig, bool keepAlpha, const char* source = nullptr);
    bool LoadGIF(const uint8_t* data, int size, int frames, bool precise, bool transparent, bool smooth,
                 int xorig, int yorig, bool keepAlpha, const char* source = nullptr);
    // 32-bit pixels (0xAARRGGBB) of a strip of frames: frame width is the
    // image width / frames (frames below 1 count as 1; columns beyond the
    // last frame are dropped).
    bool LoadFromPixels(const uint32_t* pixels, int width, int height, int frames, bool precise, bool transparent,
                        bool smooth, int xorig, int yorig, bool keepAlpha);
    // As LoadFromPixels from a memory-manager block of pixels that the sprite
    // takes over (its frame image when there is one frame); the block is
    // freed when the strip is refused.
    bool LoadFromBlock(uint32_t* block, int width, int height, int frames, bool precise, bool transparent,
                       bool smooth, int xorig, int yorig, bool keepAlpha, const char* source);
    // The block's image as frames side by side (the block taken over as
    // above); false (sprite unchanged) when there is no image or it holds
    // fewer columns than frames.
    bool LoadStrip(uint32_t* block, int width, int height, bool transparent, bool smooth, int frames,
                   bool keepAlpha, const char* source);
    // One frame from a captured screen or surface.
    void CreateFromBitmap(TBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload, int xorig,
                          int yorig, bool keepAlpha);
    // Appends a frame stretched to the sprite's size. A sprite whose frames
    // are game-file pages gets its frames read back first; false (nothing
    // changed) when that fails or the sprite is not a bitmap sprite.
    bool AddFrameFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha);
    // Appends copies of the source's frames stretched to this sprite's size;
    // both must own their frame images (else a script error, nothing changed).
    bool Merge(const CSprite& source);
    // Alpha of each frame from the source's frame (i mod its frame count).
    bool SetAlphaFromSprite(const CSprite& source);
    // A new 32-bit bitmap (bytes red, green, blue, alpha) of an owned frame
    // image; null outside the frames or without images. The caller deletes it.
    TBitmap* GetFrameBitmap(int frame) const;
    // A sprite in its stream form (versions 542 and 800); false (sprite
    // cleared) for another version or data that end early or do not fit.
    bool LoadFromStream(CStream* stream);
    // The 542 stream form of a bitmap sprite (false for other kinds).
    bool SaveToStream(CStream* stream) const;

    // The pixels (0xAARRGGBB, rows from the top) of frame i of a sprite that
    // owns its frame images, null when it has none; the owner of run-time
    // frames overrides these.
    virtual int FrameBitmapCount() const { return 0; }
    virtual const uint32_t* FramePixels(int) const { return nullptr; }

    // --- Vector sprites (the sprite engine) ------------------------------------
    // Builds the vector state from vector data with the given origin: frames,
    // textures, size, box, masks and culling radius. False (the sprite
    // unchanged, the reason in *why) for null data or data that do not read.
    bool LoadVector(const uint8_t* data, size_t size, int xorigin, int yorigin, std::string* why = nullptr);
    // Reads a vector file from the save area, else the game's bundle; on
    // success the sprite is a vector sprite.
    bool LoadVectorFile(const char* path, int xorigin, int yorigin);
    void FreeVectorData();
    void DrawVector(int frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    void DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, float clipLeft, float clipTop,
                         float clipWidth, float clipHeight, uint32_t colour, float alpha);

    // --- Drawing (the sprite engine) -----------------------------------------
    // Angles in degrees, colours BGR, alpha 0..1. A frame index is taken
    // modulo the frame count (negatives folded up); a sprite without frames
    // draws nothing. SpriteDraw, SpriteDrawSimple and DrawGeneral skip a
    // sprite whose culling radius keeps it outside the view being drawn.
    void SpriteDraw(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                    float alpha);
    void SpriteDrawSimple(int frame, float x, float y);
    void DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour, float alpha);
    // Corners top-left, top-right, bottom-right, bottom-left.
    void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int frame, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     float alpha);
    void DrawTiled(int frame, float x, float y, float xscale, float yscale, bool hRepeat, bool vRepeat,
                   float clipLeft, float clipTop, float clipWidth, float clipHeight, uint32_t colour,
                   float alpha);
    // The frame index inside 0..frame count-1; -1 without frames.
    int WrapFrame(int frame) const
    {
        if (m_numb <= 0) return -1;
        int f = frame % m_numb;
        return f < 0 ? f + m_numb : f;
    }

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

// A float truncated toward zero into an i32: out-of-range values clamp to the
// nearest end, NaN gives 0 (bounds read from files can hold anything).
int32_t Sprite_TruncToInt(float v);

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
// Sets the number of slots (new ones empty, dropped ones forgotten).
void Sprite_SetCount(int count);

bool Sprite_Exists(int index);
bool Background_Exists(int index);
// Names live with the sprite engine, which fills this in when it starts;
// null before then.
extern const char* (*g_SpriteNameOf)(int index);

// A background: one image, either a region of a game-file texture page
// (page entry set, no bitmap, texture id -1) or an image made at run time
// (bitmap and its texture, no page entry). The background engine owns the
// records and defines the operations below; the world reads the size.
class CBackground
{
  public:
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool GetTransparent() const { return m_transparent != 0; }
    bool GetSmooth() const { return m_smooth != 0; }
    bool GetPreload() const { return m_preload != 0; }

    int32_t m_width = 0;
    int32_t m_height = 0;
    uint8_t m_transparent = 0, m_smooth = 0, m_preload = 0;
    int32_t m_textureId = -1;
    CBitmap32* m_pBitmap = nullptr;         // owned
    TexturePageEntry* m_pPageEntry = nullptr; // in the loaded game file, not owned

    // --- The background engine -------------------------------------------------
    // Deletes the bitmap, frees the texture and returns to the empty state.
    void Clear();
    // The page handle when page-backed, else the texture id.
    int GetTexture() const;
    void FreeTexture();
    void CreateTexture();
    // Copies another background: its size, flags and shared page entry, and a
    // new copy of its bitmap with a texture of its own.
    void Assign(const CBackground& other);
    // Turns a page-backed background into a bitmap-backed one; false when it
    // has a bitmap already or the page cannot be read.
    bool ReadBackBitmap();
    // Size as given, opaque colour (BGR) or gradient (kinds of CBitmap32).
    void CreateColour(int width, int height, uint32_t colour, bool preload);
    void CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload);
    // 32-bit pixels (0xAARRGGBB); images above the largest texture size become
    // an opaque blue placeholder of the clamped size.
    bool CreateFromPixels(const uint32_t* pixels, int width, int height, bool transparent, bool smooth,
                          bool preload, bool keepAlpha);
    // As CreateFromPixels from a memory-manager block that becomes the
    // background's image (freed when it is not used).
    bool CreateFromBlock(uint32_t* block, int width, int height, bool transparent, bool smooth, bool preload,
                         bool keepAlpha);
    // A captured screen or surface image (any size check and stand-in as
    // above); alpha kept or made opaque, then background removal and
    // smoothing by the flags. False when the bitmap gives no image.
    bool CreateFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha);
    // Each pixel's alpha becomes the lower of its own and the other image's
    // brightness; both must have images of their own (else logged, nothing changed).
    void SetAlphaFromBackground(const CBackground& other);
    // JPEG, GIF or PNG data chosen by their first bytes; false (logged with
    // the name) when none decodes, the background unchanged.
    bool LoadFromMemory(const char* name, const uint8_t* data, int size, bool transparent, bool smooth,
                        bool preload, bool keepAlpha);
    // The file from the save area or the game's bundle.
    bool LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha);

    // Drawing: angles in degrees, colours BGR, alpha 0..1.
    void Draw(float x, float y);
    void DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha);
    void DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawTiled(float x, float y, float xscale, float yscale, bool hRepeat, bool vRepeat, float clipLeft,
                   float clipTop, float clipWidth, float clipHeight, uint32_t colour, float alpha);
};
// The background record, null when the index is out of range or the slot is empty.
CBackground* Background_Get(int index);
// Puts a record (not owned) at an index of the background table, null to clear it.
void Background_Set(int index, CBackground* background);
int Background_Count();
void Background_SetCount(int count);
